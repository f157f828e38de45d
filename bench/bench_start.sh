#!/usr/bin/env bash
# Start to first picture on a virtual display: the program started on a 1080p30
# clip with GPS, with the map view and without, beside gst-play-1.0 on the same
# clip; the time from the launch to the line each prints once its first
# picture is on screen. Caches (GStreamer registry, fonts) warmed by one
# unmeasured round; the median of RUNS starts each is printed.
# Usage: bench/bench_start.sh [BUILD [RUNS [SIZE]]]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
size=${3:-1920x1080}
here=$(cd "$(dirname "$0")" && pwd)
trip=$(bash "$here/../scripts/make-sample-trip.sh" "$build" 30 "$build/bench-trip-$size" "$size")
work="$(cd "$build" && pwd)/bench-start"
rm -rf "$work"
mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" XDG_CACHE_HOME="$work/cache"
export KAMVOR_TRACE=1 KAMVOR_AUDIO_SINK=fakesink QTWEBENGINE_DISABLE_SANDBOX=1
unset QT_QPA_PLATFORM
viewer="$build/src/player/kamvor-viewer"
clip="$trip/FILE0001.MOV"
# One start; prints its time to first picture (nothing when it showed none).
once() {  # MARK CMD...
  local mark=$1
  shift
  # A fresh settings folder each start: the first start's window.
  rm -rf "$work/config"
  XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 1920x1080x24" \
    python3 "$here/viewer_figures.py" --measure 0 --mark "$mark" -- "$@" | sed -n 's/.*first picture *\([0-9.]*\) s.*/\1/p'
}
summary() {  # LABEL FILE
  sort -n "$2" | awk -v l="$1" '{t[NR]=$1} END {
    if (NR == 0) { printf "%-28s no first picture\n", l; exit }
    printf "%-28s median %.3f s   (min %.3f, max %.3f, %d starts)\n", l, t[int((NR + 1) / 2)], t[1], t[NR], NR }'
}
# The three take turns, so that a change in the machine's load falls on all of
# them alike; round 0 warms the caches and is not counted.
: >"$work/map.txt"
: >"$work/nomap.txt"
: >"$work/gst.txt"
for i in $(seq 0 "$runs"); do
  a=$(once "first picture" "$viewer" "$clip")
  b=$(KAMVOR_MAP_VIEW=0 once "first picture" "$viewer" "$clip")
  c=$(GST_DEBUG_NO_COLOR=1 GST_DEBUG=ximagesink:6 once XShmPutImage gst-play-1.0 --audiosink=fakesink "$clip")
  if [ "$i" -gt 0 ]; then
    [ -n "$a" ] && echo "$a" >>"$work/map.txt"
    [ -n "$b" ] && echo "$b" >>"$work/nomap.txt"
    [ -n "$c" ] && echo "$c" >>"$work/gst.txt"
  fi
done
echo "start to first picture, $size:"
summary "kamvor-viewer with map" "$work/map.txt"
summary "kamvor-viewer without map" "$work/nomap.txt"
summary "gst-play-1.0" "$work/gst.txt"
