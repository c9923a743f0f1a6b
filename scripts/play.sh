#!/usr/bin/env bash
# Installs what is missing, builds the game and its default data set into
# run/, and starts the game there. Saved characters and settings already in
# run/save are kept.
#
#   scripts/play.sh [--build-only]    (--build-only: stop before starting the game)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
start=1
case "${1:-}" in
  "") ;;
  --build-only) start=0 ;;
  *) echo "usage: play.sh [--build-only]" >&2; exit 2 ;;
esac
bash scripts/setup.sh
# Every option is named, so that the order in which play.sh, test.sh and
# bench.sh share build/ does not matter.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_TESTS=OFF -DVH_BENCHMARKS=OFF -DVH_SANITIZE= >/dev/null
cmake --build build -j"$(nproc)" --target varnhollow
bash scripts/make_data.sh "$root/run"
[ "$start" = 1 ] || exit 0
cd "$root/run"
exec "$root/build/varnhollow"
