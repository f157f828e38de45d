#!/usr/bin/env bash
# Playing 1080p30 H.264 on a virtual display (software OpenGL), side by side:
#  1. bench_playback: the engine into the video surface alone (frames, CPU, tick);
#  2. the program on a trip with GPS, with the map view and without it, and
#     gst-play-1.0 on the same clip: the CPU over 10 s of playing and the
#     memory (PSS) of all their processes, by process name.
# Usage: bench/bench_playback.sh [BUILD [SECONDS [SIZE]]]
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
size=${3:-1920x1080}
here=$(cd "$(dirname "$0")" && pwd)
clip="$build/bench-clips/clip1080p30.mov"
if [ ! -f "$clip" ]; then
  mkdir -p "$(dirname "$clip")"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 12 -c:v libx264 -preset veryfast -g 30 \
    -pix_fmt yuv420p -c:a aac -shortest "$clip.part.mov"
  mv "$clip.part.mov" "$clip"
fi
xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/bench_playback" "$clip" "$seconds"

trip=$(bash "$here/../scripts/make-sample-trip.sh" "$build" 30 "$build/bench-trip-$size" "$size")
work="$(cd "$build" && pwd)/bench-viewer"
rm -rf "$work"
mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export XDG_CACHE_HOME="$work/cache" KAMVOR_TRACE=1 KAMVOR_AUDIO_SINK=fakesink
# Running as root the browser needs its sandbox off; no network for tiles here.
export QTWEBENGINE_DISABLE_SANDBOX=1
unset QT_QPA_PLATFORM
viewer="$build/src/player/kamvor-viewer"
run() {
  xvfb-run -a -s "-screen 0 1920x1080x24" python3 "$here/viewer_figures.py" --measure "$seconds" "$@"
}
echo
echo "$size, $seconds s of playing after 2 s; CPU and memory over all processes of each player:"
run --label "kamvor-viewer with map" -- "$viewer" "$trip/FILE0001.MOV"
KAMVOR_MAP_VIEW=0 run --label "kamvor-viewer without map" -- "$viewer" "$trip/FILE0001.MOV"
GST_DEBUG_NO_COLOR=1 GST_DEBUG=ximagesink:6 run --label "gst-play-1.0" --mark XShmPutImage -- \
  gst-play-1.0 --audiosink=fakesink "$trip/FILE0001.MOV"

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
