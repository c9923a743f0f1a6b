#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the game needs.
# Does nothing (and asks no package server) when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libsfml-dev libimgui-dev libstb-dev nlohmann-json3-dev libcurl4-openssl-dev libboost-dev
  libgl1-mesa-dev libgl1-mesa-dri
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-apps mesa-utils libx11-dev libxtst-dev libxdamage-dev
  sox libsox-fmt-all espeak-ng python3 python3-pil
  fonts-dejavu-extra fonts-bebas-neue
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
