#!/usr/bin/env bash
# Builds the default data set into a folder the game runs from:
#
#   scripts/make_data.sh <folder>
#
# <folder>/data is made anew from data_src/ (fonts from the Debian font
# packages, images drawn by a script, sounds and music made with sox and
# espeak-ng, the move files and the outline shader copied). <folder>/save
# gets the default characters and settings, and save/ipEchoServer the URL
# that save/serverList names first, but a file that is already there (a
# player's own characters and settings) is never replaced.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: make_data.sh <folder>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
src="$root/data_src"
mkdir -p "$1"
dest=$(cd "$1" && pwd)
python=/usr/bin/python3

for tool in sox espeak-ng "$python"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "make_data.sh: $tool is missing; scripts/setup.sh installs it" >&2
    exit 1
  fi
done
if ! "$python" -c 'import PIL' 2>/dev/null; then
  echo "make_data.sh: python3-pil is missing; scripts/setup.sh installs it" >&2
  exit 1
fi

# A font file of a Debian package, found by its file name.
font() {
  local found
  found=$(find /usr/share/fonts -name "$1" -print -quit 2>/dev/null || true)
  if [ -z "$found" ]; then
    echo "make_data.sh: font $1 not found ($2); scripts/setup.sh installs it" >&2
    exit 1
  fi
  echo "$found"
}
anton=$(font BebasNeue-Regular.otf fonts-bebas-neue)
fight=$(font DejaVuSansCondensed-Bold.ttf fonts-dejavu-extra)

# Built beside the old data and swapped in at the end, so a failed run
# leaves the previous data set as it was.
new="$dest/data.new"
rm -rf "$new"
mkdir -p "$new"/{clothing,moves,sounds,musics,fonts,stages,shaders,licences}

cp "$anton" "$new/fonts/Anton-Regular.otf"
cp "$fight" "$new/fonts/fight.ttf"
cp "$src"/fonts/*.txt "$new/licences/"

cp "$src"/moves/*.json "$new/moves/"
if [ -f "$src/shaders/outline.fs" ]; then
  cp "$src/shaders/outline.fs" "$new/shaders/"
else
  echo "make_data.sh: data_src/shaders/outline.fs is missing; characters will have no outline" >&2
fi

"$python" "$src/gen_images.py" "$new"
bash "$src/sounds.sh" "$new"

rm -rf "$dest/data.old"
if [ -d "$dest/data" ]; then mv "$dest/data" "$dest/data.old"; fi
mv "$new" "$dest/data"
rm -rf "$dest/data.old"

mkdir -p "$dest/save"
for file in "$src"/save/*; do
  target="$dest/save/$(basename "$file")"
  if [ ! -e "$target" ]; then
    cp "$file" "$target"
  fi
done

# The public address is asked of the lobby server the list names first (it
# answers GET / with the caller's address), so a start asks no one else.
if [ ! -e "$dest/save/ipEchoServer" ]; then
  lobby=$(head -n 1 "$dest/save/serverList" 2>/dev/null | tr -d '\r' || true)
  if [ -n "$lobby" ]; then printf '%s\n' "$lobby" >"$dest/save/ipEchoServer"; fi
fi
