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
