#!/usr/bin/env bash
# The video modes on a virtual X display: a wide PAL recording (720 x 576 at
# pixel aspect 64:45) played in the program's window; screenshots of the
# modes are kept as BUILD/artefacts/video-*.png.
set -euo pipefail
build=$1
work="$build/test-video-screens"
rm -rf "$work"
mkdir -p "$work/run" "$build/artefacts"
chmod 700 "$work/run"
clip="$work/FILE0001.MOV"
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=720x576:rate=25,setsar=64/45" -t 8 \
  -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -f mov "$clip"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export KAMVOR_AUDIO_SINK=fakesink KAMVOR_MAP_VIEW=0 TZ=UTC LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/player/VideoScreens" "$clip" "$build/artefacts"
