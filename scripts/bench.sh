#!/usr/bin/env bash
# Builds and runs the benchmarks on two cores: the match step, the computer
# player and rollback (match_bench), the rollback session library
# (ggpo_bench), the online match (net_game_bench), the character drawing and
# the character select screen with the default data set on a 1280x720 window
# (draw_bench), and our lobby server's requests per second (lobby_bench). Each
# match, online and drawing figure is also printed as a share of a 16.67 ms
# frame.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
# Every option is named (play.sh configures build/ without the benchmarks);
# several benchmarks build their players with the tests' kits.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_TESTS=ON -DVH_BENCHMARKS=ON -DVH_SANITIZE= >/dev/null
cmake --build build -j"$(nproc)" --target match_bench ggpo_bench net_game_bench draw_bench lobby_bench
export ALSOFT_DRIVERS=null
# The global window object needs an X display even when nothing is drawn.
if [ -z "${DISPLAY:-}" ]; then
  displayfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$displayfile" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$displayfile"' EXIT
  for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$displayfile")"
fi
# Each in an empty folder whose public-address lookup goes nowhere, so no
# benchmark waits on the network.
for bench in match_bench ggpo_bench net_game_bench draw_bench lobby_bench; do
  (cd "$(mktemp -d)" && mkdir save && printf 'http://127.0.0.1:9/\n' >save/ipEchoServer &&
    taskset -c 0,1 "$root/build/bench/$bench" "$@")
done
