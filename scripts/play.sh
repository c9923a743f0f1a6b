#!/usr/bin/env bash
# Installs what is missing, builds the game and its default data set into
# run/, and starts the game there. Saved characters and settings already in
# run/save are kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_TESTS=OFF -DVH_BENCHMARKS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target varnhollow
bash scripts/make_data.sh "$root/run"
cd "$root/run"
exec "$root/build/varnhollow"
