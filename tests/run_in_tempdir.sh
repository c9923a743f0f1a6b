#!/usr/bin/env bash
# Runs one test process in a fresh, empty working directory, so the store the
# program builds before main finds no data/ of another test, and removes it
# afterwards. The public-address lookup is pointed at a closed loopback port
# so no test ever waits on the network.
set -u
dir=$(mktemp -d "${TMPDIR:-/tmp}/vh-test.XXXXXX")
mkdir -p "$dir/save"
printf 'http://127.0.0.1:9/\n' > "$dir/save/ipEchoServer"
cd "$dir" || exit 1
"$@"
rc=$?
cd / && rm -rf "$dir"
exit $rc
