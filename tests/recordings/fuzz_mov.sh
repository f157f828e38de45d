#!/usr/bin/env bash
# Builds the MOV fuzz target with clang (libFuzzer + ASan + UBSan) and runs it
# for a bounded time on a seed corpus of small real files.
#   fuzz_mov.sh CLANGXX SOURCE_DIR BINARY_DIR SECONDS TESTDATA_DIR FOUNDATION_SOURCES...
# CMake passes the foundation's sources (tests/recordings/CMakeLists.txt).
set -euo pipefail
cxx=$1 src=$2 bin=$3 secs=$4 testdata=$5
shift 5
foundation=("$@")
work="$bin/fuzz-mov"
# A repeatable run: a corpus that starts from the seed files alone, a fixed seed and a
# fixed number of inputs (SECONDS only caps the time).
rm -rf "$work/corpus"
mkdir -p "$work/corpus"
exe="$work/fuzz_mov"
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$src/src" \
  "$src/tests/recordings/FuzzMOV.cpp" "$src/src/recordings/UnitMOV.cpp" "$src/src/recordings/UnitMovFormat.cpp" \
  "${foundation[@]}" -pthread -ldl -o "$exe"
for f in "$testdata/mov/"*; do
  if [ -f "$f" ] && [ "$(stat -c %s "$f")" -lt 20000 ]; then cp -f "$f" "$work/corpus/"; fi
done
cd "$work"
TMPDIR="$work" ASAN_OPTIONS=detect_leaks=1 "$exe" -max_total_time="$secs" -runs="${FUZZ_RUNS:-15000}" -seed=1 -max_len=32768 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 corpus 2>&1 | tail -n 25
