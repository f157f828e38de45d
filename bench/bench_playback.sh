#!/usr/bin/env bash
# Plays a 1080p30 H.264 clip for 10 s in a window on a virtual display and
# prints the figures of bench_playback. Usage: bench/bench_playback.sh [BUILD]
set -euo pipefail
build=${1:-build}
clip="$build/bench-clips/clip1080p30.mov"
if [ ! -f "$clip" ]; then
  mkdir -p "$(dirname "$clip")"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 12 -c:v libx264 -preset veryfast -g 30 \
    -pix_fmt yuv420p -c:a aac -shortest "$clip.part.mov"
  mv "$clip.part.mov" "$clip"
fi
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/bench_playback" "$clip" 10

# ---- video presentation modes ----
# BENCH_MODES=1 plays the same clip once per presentation mode and prints, beside
# the Letterbox run, CPU seconds per second of video and frames presented.
if [ "${BENCH_MODES:-0}" = 1 ]; then
  secs=${BENCH_MODE_SECONDS:-8}
  run_mode() {
    BENCH_MODE=$1 xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/bench_playback" "$clip" "$secs" 2>/dev/null
  }
  base=""
  printf '%-12s %10s %8s %10s %8s\n' mode "CPU s/s" "x Lbox" presented "lost"
  for m in letterbox custom200 custom1600 panandscan stretch notlinear vmrflips; do
    out=$(run_mode "$m")
    cpu=$(sed -n 's/^CPU per video second \([0-9.]*\) s.*/\1/p' <<<"$out")
    shown=$(sed -n 's/^frames presented *\([0-9]*\)/\1/p' <<<"$out")
    expected=$(sed -n 's/^expected at 30 fps *\([0-9]*\)/\1/p' <<<"$out")
    [ -z "$base" ] && base=$cpu
    ratio=$(awk -v a="$cpu" -v b="$base" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-12s %10s %8s %10s %8s\n' "$m" "$cpu" "$ratio" "$shown" "$((expected - shown))"
  done
fi

# ---- rate 4 and full screen ----
# BENCH_RATES=1 adds, beside a 1x windowed run, a 4x run and a full-screen
# run on a 1280 x 800 screen, with the position advance and the CPU per wall
# second, and their ratios to the 1x windowed run.
if [ "${BENCH_RATES:-0}" = 1 ]; then
  secs=${BENCH_RATE_SECONDS:-8}
  # The 12 s clip lasts 3 s at 4x: that run is 2.5 s long.
  run() { env "$@" xvfb-run -a -s "-screen 0 1280x800x24" "$build/bench/bench_playback" "$clip" "$len" 2>/dev/null; }
  figure() { sed -n "s/^$1 \([0-9.]*\).*/\1/p"; }
  printf '%-22s %12s %10s %8s\n' run "advance s/s" "CPU s/s" "x 1x"
  base=""
  for spec in "1x-window BENCH_RATE=1" "4x-window BENCH_RATE=4" "1x-fullscreen BENCH_FULLSCREEN=1"; do
    name=${spec%% *}
    len=$secs
    [ "$name" = 4x-window ] && len=2.5
    out=$(run ${spec#* })
    adv=$(figure "position per wall second" <<<"$out")
    cpu=$(figure "CPU per wall second" <<<"$out")
    [ -z "$base" ] && base=$cpu
    ratio=$(awk -v a="$cpu" -v b="$base" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-22s %12s %10s %8s\n' "$name" "$adv" "$cpu" "$ratio"
  done
fi
