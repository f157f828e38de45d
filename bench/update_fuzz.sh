#!/usr/bin/env bash
# Fuzzes the update reply parser, version file and manifest check with libFuzzer
# under AddressSanitizer and UndefinedBehaviorSanitizer.
#   bench/update_fuzz.sh [SECONDS, default 600] [BUILD_DIR, default build-fuzz]
# FUZZ_RUNS (and FUZZ_SEED) make a repeatable run, as `make test` does.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${2:-build-fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAMVOR_CORE_ONLY=ON \
  -DKAMVOR_SANITIZE=address,undefined,fuzzer-no-link -DKAMVOR_FUZZ=ON >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target update_fuzz
mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
corpus=$build/fuzz-corpus/update
extra=()
if [ -n "${FUZZ_RUNS:-}" ]; then
  corpus=$build/fuzz-corpus-repeatable/update
  rm -rf "$corpus"
  extra=(-runs="$FUZZ_RUNS" -seed="${FUZZ_SEED:-1}")
fi
mkdir -p "$corpus"
if "$build/tests/tools/update_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
     -artifact_prefix="$build/fuzz-artifacts/update-" "${extra[@]}" "$corpus" tests/tools/fuzz_seeds/update \
     >"$build/fuzz-logs/update.log" 2>&1; then
  echo "fuzz update: $(grep -Eo '#[0-9]+' "$build/fuzz-logs/update.log" | tail -1 | tr -d '#') runs, no finding"
else
  echo "fuzz update: FAILED (log $build/fuzz-logs/update.log)"
  tail -40 "$build/fuzz-logs/update.log"
  exit 1
fi
