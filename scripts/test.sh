#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite
# under one virtual X display with OpenAL's null driver; then the test
# binaries that run threads (scripts/tsan_targets) again under
# ThreadSanitizer, and the whole suite once more under AddressSanitizer with
# UndefinedBehaviorSanitizer. Each build has its own folder: build/,
# build-tsan/, build-asan/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

jobs=$(nproc)
# Every option the suite relies on is named: play.sh configures the same
# folder without the tests, and CMake would keep what it was given last.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_TESTS=ON -DVH_BENCHMARKS=ON -DVH_SANITIZE= >/dev/null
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
# run_suite <build folder> [ctest options]: every selected case, those that
# move the display's one pointer and keyboard alone, after the others. A run
# that finds no test fails.
run_suite() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" -E RealInput "$@" || status=1
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -R RealInput "$@" || status=1
}
run_suite build

# The sanitizer builds: the tests without the benchmarks, optimised as the
# game is, with line tables only (all a sanitizer's report prints; full debug
# information costs a third of these builds' time on two cores).
configure_sanitized() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVH_TESTS=ON -DVH_BENCHMARKS=OFF -DVH_SANITIZE="$2" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
}
# The software renderer is not built with the sanitizers: what it does
# inside is not ours to check (and checking it would cost most of the time).
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"

# ThreadSanitizer: every case of the binaries that run threads, selected by
# their labels (a binary's label is its folder). Listed binaries that do not
# exist yet are left out.
configure_sanitized build-tsan thread
available=$(cmake --build build-tsan --target help | sed -n 's/^\.\.\. //p')
targets=""
for target in $(grep -v '^#' scripts/tsan_targets); do
  if grep -qx "$target" <<<"$available"; then targets="$targets $target"; fi
done
if [ -z "$targets" ]; then
  echo "test.sh: none of the binaries in scripts/tsan_targets exists" >&2
  status=1
else
  # shellcheck disable=SC2086
  cmake --build build-tsan -j"$jobs" --target $targets
  labels=$(echo $targets | sed 's/test_//g; s/ /|/g')
  run_suite build-tsan -L "^($labels)\$"
fi

# AddressSanitizer and UndefinedBehaviorSanitizer: the whole suite. The GL
# driver unloads itself at exit, before the leak check, which would then take
# what it still holds for leaks; preloaded, it stays until the end.
configure_sanitized build-asan address,undefined
cmake --build build-asan -j"$jobs"
driver=$(find /usr/lib -path '*/dri/swrast_dri.so' -print -quit 2>/dev/null || true)
LD_PRELOAD=$driver ASAN_OPTIONS="detect_leaks=1 verify_asan_link_order=0" run_suite build-asan

exit $status
