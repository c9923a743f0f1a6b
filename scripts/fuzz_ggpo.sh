#!/usr/bin/env bash
# Builds the libFuzzer target for the rollback library's datagram decoder
# with clang and runs it for a bounded time (default 60 s):
#   scripts/fuzz_ggpo.sh [seconds]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
out="$root/build-fuzz"
mkdir -p "$out/corpus"
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" "$root/tests/ggpo/fuzz/ggpo_decode_fuzz.cpp" "$root/platform/ggpo/protocol.cpp" \
  -o "$out/ggpo_decode_fuzz"
"$out/ggpo_decode_fuzz" -max_total_time="$seconds" -max_len=600 -print_final_stats=1 "$out/corpus"
