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
