#!/usr/bin/env bash
# Full screen on a virtual X display: one 1280 x 800 monitor (screenshots
# BUILD/artefacts/fullscreen*.png), then two side by side with Xinerama
# (without RandR, which would show the two as one screen to the program).
set -euo pipefail
build=$1
work="$build/test-fullscreen-screens"
rm -rf "$work"
mkdir -p "$work/run" "$build/artefacts"
chmod 700 "$work/run"
clip="$work/FILE0001.MOV"
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=30" -f lavfi -i sine=frequency=440 \
  -t 20 -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac -shortest -f mov "$clip"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export KAMVOR_AUDIO_SINK=fakesink KAMVOR_MAP_VIEW=0 TZ=UTC LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/player/FullScreenScreens" "$clip" "$build/artefacts"
rm -rf "$work/config"
xvfb-run -a -s "-screen 0 1280x800x24 -screen 1 1280x800x24 +xinerama -extension RANDR" \
  "$build/tests/player/FullScreenScreens" "$clip" "$build/artefacts" span
