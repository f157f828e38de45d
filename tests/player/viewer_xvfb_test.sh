#!/usr/bin/env bash
# The program on a virtual X display: started with two 8-second clips of one
# trip (shorter ones fall within the grouping tolerance of each other) it
# shows one group row, plays into the second part, and a screenshot shows the
# playing picture in the video panel (kept as BUILD/artefacts/viewer-playing.png).
set -euo pipefail
src=$1
build=$2
work="$build/test-viewer"
rm -rf "$work"
mkdir -p "$work" "$build/artefacts"
trip=$(bash "$src/scripts/make-sample-trip.sh" "$build" 8 "$build/test-trip")
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export KAMVOR_TRACE=1 KAMVOR_AUDIO_SINK=fakesink
unset QT_QPA_PLATFORM

cat > "$work/inner.sh" <<'INNER'
set -euo pipefail
viewer=$1; work=$2; shift 2
"$viewer" "$@" 2> "$work/trace.txt" &
pid=$!
for _ in $(seq 1 600); do
  grep -q "part 1 of 2" "$work/trace.txt" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 0.7
xwd -root -silent > "$work/shot.xwd"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/inner.sh" "$build/src/player/kamvor-viewer" "$work" \
  "$trip/FILE0001.MOV" "$trip/FILE0002.MOV"

ffmpeg -nostdin -loglevel error -y -i "$work/shot.xwd" "$build/artefacts/viewer-playing.png"
cat "$work/trace.txt" >&2
grep -q "part 0 of 2" "$work/trace.txt" || { echo "FAIL: the two clips did not play as one group row" >&2; exit 1; }
grep -q "part 1 of 2" "$work/trace.txt" || { echo "FAIL: playback never reached the second part" >&2; exit 1; }

# The window sits at its first bounds (no window manager): 1024x600 at (170, 100).
# The middle of the video panel must show the colourful test picture, not black.
ffmpeg -nostdin -loglevel error -y -i "$work/shot.xwd" -vf "crop=240:140:390:200,format=gray" -f rawvideo "$work/video.gray"
python3 - "$work/video.gray" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
lit = sum(1 for b in data if b > 40) / len(data)
levels = len(set(data))
print(f"video panel: {lit:.0%} lit, {levels} grey levels", file=sys.stderr)
sys.exit(0 if lit > 0.5 and levels > 20 else 1)
PY
echo "screenshot: $build/artefacts/viewer-playing.png" >&2
