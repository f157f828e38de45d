#!/usr/bin/env bash
# Fuzzes every GPS reader with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, all targets side by side.
#   bench/gps_fuzz.sh [SECONDS per target, default 600] [BUILD_DIR, default build-fuzz]
# Seeds: tests/gps/fuzz/seeds/<reader>/ and the real files of $KAMVOR_TESTDATA_DIR/gps
# (default ../shared/testdata).
# New inputs collect in BUILD_DIR/fuzz-corpus/<reader>/, crashes in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build=${2:-build-fuzz}
testdata=${KAMVOR_TESTDATA_DIR:-../shared/testdata}/gps

cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAMVOR_CORE_ONLY=ON \
  -DKAMVOR_SANITIZE=address,undefined,fuzzer-no-link -DKAMVOR_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target gps_fuzz_all

mkdir -p "$build/fuzz-artifacts" "$build/fuzz-logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

seed_dirs() {  # the read-only seed folders of one reader
  local name=$1
  [ -d "tests/gps/fuzz/seeds/$name" ] && echo "tests/gps/fuzz/seeds/$name"
  case $name in
    GPX) [ -d "$testdata/gpsbabel" ] && { mkdir -p "$build/fuzz-seeds/GPX"; cp "$testdata"/gpsbabel/*.gpx "$build/fuzz-seeds/GPX/"; echo "$build/fuzz-seeds/GPX"; } ;;
    PLT) [ -d "$testdata/gpsbabel" ] && { mkdir -p "$build/fuzz-seeds/PLT"; cp "$testdata"/gpsbabel/*.plt "$build/fuzz-seeds/PLT/"; echo "$build/fuzz-seeds/PLT"; } ;;
    BlackVue)
      if [ -d "$testdata/blackvue" ]; then
        mkdir -p "$build/fuzz-seeds/BlackVue"
        # Small logs only, each with the first 60 records of its .3gf.
        for f in "$testdata"/blackvue/20170709_084652_P "$testdata"/blackvue/20170708_221449_N; do
          { printf '\x3c'; cat "$f.gps"; head -c 600 "$f.3gf"; } > "$build/fuzz-seeds/BlackVue/$(basename "$f").bin"
        done
        echo "$build/fuzz-seeds/BlackVue"
      fi ;;
  esac
  return 0
}

pids=()
# Every target the build made (tests/gps/fuzz/CMakeLists.txt lists the readers).
names=()
for f in "$build"/tests/gps/fuzz/gps_fuzz_*; do [ -x "$f" ] && names+=("${f##*/gps_fuzz_}"); done
if [ ${#names[@]} -eq 0 ]; then echo "gps_fuzz.sh: no fuzz targets in $build/tests/gps/fuzz" >&2; exit 1; fi
# FUZZ_RUNS set (as `make test` does): a repeatable run, the same inputs on every machine
# — a fixed seed, a fixed number of inputs, a corpus that starts from the seeds alone.
corpus=fuzz-corpus
extra=()
if [ -n "${FUZZ_RUNS:-}" ]; then
  corpus=fuzz-corpus-repeatable
  rm -rf "${build:?}/$corpus"
  extra=(-runs="$FUZZ_RUNS" -seed="${FUZZ_SEED:-1}")
fi
for name in "${names[@]}"; do
  mkdir -p "$build/$corpus/$name"
  # shellcheck disable=SC2046
  "$build/tests/gps/fuzz/gps_fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -artifact_prefix="$build/fuzz-artifacts/$name-" "${extra[@]}" \
    "$build/$corpus/$name" $(seed_dirs "$name") >"$build/fuzz-logs/$name.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!names[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -Eo '#[0-9]+' "$build/fuzz-logs/${names[$i]}.log" | tail -1 | tr -d '#') runs, no finding"
  else
    failed=1
    echo "fuzz ${names[$i]}: FAILED (log $build/fuzz-logs/${names[$i]}.log)"
    tail -40 "$build/fuzz-logs/${names[$i]}.log"
  fi
done
exit $failed
