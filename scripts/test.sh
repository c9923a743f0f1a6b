#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite
# under one virtual X display with OpenAL's null driver, then the threaded
# tests again under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

# One X server for the whole run; its display number is chosen by Xvfb.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$displayfile" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$displayfile"' EXIT
for _ in $(seq 1 100); do
  [ -s "$displayfile" ] && break
  sleep 0.1
done
if [ ! -s "$displayfile" ]; then
  echo "test.sh: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$displayfile")"
export ALSOFT_DRIVERS=null

status=0
ctest --test-dir build --output-on-failure -j"$jobs" -E RealInput || status=1
# Cases that move the display's one pointer and keyboard run alone.
ctest --test-dir build --output-on-failure -R RealInput || status=1

# The threaded match and the shared services once more under ThreadSanitizer.
if [ -f scripts/tsan_targets ]; then
  targets=$(grep -v '^#' scripts/tsan_targets | xargs)
  if [ -n "$targets" ]; then
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_SANITIZE=thread -DVH_BENCHMARKS=OFF >/dev/null
    # shellcheck disable=SC2086
    cmake --build build-tsan -j"$jobs" --target $targets
    labels=$(echo "$targets" | sed 's/test_//g; s/ /|/g')
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
      ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L "^($labels)\$" -R 'Concurren|Thread' || status=1
  fi
fi
exit $status
