#!/usr/bin/env bash
# Builds and runs every test, in this order: the core under AddressSanitizer +
# UndefinedBehaviorSanitizer (build-asan, with the MOV fuzz run), the concurrency
# tests under ThreadSanitizer (build-tsan), libFuzzer on every GPS reader
# (build-fuzz, clang), then the normal build with every test (build).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== ASan + UBSan build of the core"
configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DKAMVOR_CORE_ONLY=ON \
  -DKAMVOR_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE "bench|large"

echo "== ThreadSanitizer build of the concurrency tests"
configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAMVOR_CORE_ONLY=ON \
  -DKAMVOR_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L concurrency

echo "== Fuzzing the GPS readers (libFuzzer, ASan + UBSan, a fixed 4000 inputs each, side by side)"
FUZZ_RUNS=4000 FUZZ_SEED=1 bash bench/gps_fuzz.sh 120 build-fuzz

echo "== Normal build"
configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs" -LE "bench|large"

