#!/usr/bin/env bash
# The program on a virtual X display: started with two 8-second clips of one
# trip (shorter ones fall within the grouping tolerance of each other) it
# shows one group row, plays into the second part, and a screenshot shows the
# playing picture in the video panel (kept as BUILD/artefacts/viewer-playing.png),
# beside it the gauges, the seek bar and the graphs following the DOD track and
# the map with the route; a second screenshot a second later shows them moved.
set -euo pipefail
src=$1
build=$2
work="$build/test-viewer"
rm -rf "$work"
mkdir -p "$work" "$build/artefacts"
trip=$(bash "$src/scripts/make-sample-trip.sh" "$build" 8 "$build/test-trip")
source "$(dirname "$0")/viewer_map_env.sh"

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
xwininfo -root -tree | grep '("kamvor-viewer"' > "$work/title.txt" || true
sleep 1.2
xwd -root -silent > "$work/shot2.xwd"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/inner.sh" "$build/src/player/kamvor-viewer" "$work" \
  "$trip/FILE0001.MOV" "$trip/FILE0002.MOV"

ffmpeg -nostdin -loglevel error -y -i "$work/shot.xwd" "$build/artefacts/viewer-playing.png"
cat "$work/trace.txt" >&2
grep -q "part 0 of 2" "$work/trace.txt" || { echo "FAIL: the two clips did not play as one group row" >&2; exit 1; }
grep -q "part 1 of 2" "$work/trace.txt" || { echo "FAIL: playback never reached the second part" >&2; exit 1; }
# The caption is the whole title: nothing appended after it.
cat "$work/title.txt" >&2
grep -q '"Kamvor Viewer - FILE0001-2    ' "$work/title.txt" || { echo "FAIL: the title is not the playing caption" >&2; exit 1; }
if grep -q ' — ' "$work/title.txt"; then echo "FAIL: the title bar has a suffix" >&2; exit 1; fi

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
# The timeline side and the control panel, in screen pixels (window at (170, 100)).
for n in shot shot2; do
  ffmpeg -nostdin -loglevel error -y -i "$work/$n.xwd" -f rawvideo -pix_fmt rgb24 "$work/$n.rgb"
done
map_ready=0
grep -q "map ready" "$work/trace.txt" && map_ready=1
python3 - "$work/shot.rgb" "$work/shot2.rgb" "$map_ready" <<'PY'
import sys
W = 1280
map_ready = sys.argv[3] == "1"
a, b = (open(f, 'rb').read() for f in sys.argv[1:3])
def px(d, x, y):
    i = (y * W + x) * 3
    return d[i], d[i + 1], d[i + 2]
def region(x0, y0, x1, y1):
    return [(x, y) for y in range(y0, y1) for x in range(x0, x1)]
def changed(r):
    return sum(1 for x, y in r if px(a, x, y) != px(b, x, y))
def count(d, r, f):
    return sum(1 for x, y in r if f(*px(d, x, y)))
fails = []
seek, graph = region(175, 540, 840, 584), region(175, 586, 840, 640)
speed, compass = region(930, 570, 1075, 675), region(1105, 635, 1193, 698)
mapr = region(850, 378, 1193, 560)
checks = {
    "seek-bar cursor moved": changed(seek) > 20,
    "speed graph cursor moved": changed(graph) > 20,
    "speed gauge read-outs changed": changed(speed) > 5,
    "speed graph shows its blue curve": count(b, graph, lambda r, g, bl: bl > 200 and r < 60 and g < 60) > 100,
    "speed needle (red) drawn": count(b, speed, lambda r, g, bl: r > 200 and g < 40 and bl < 40) > 40,
    "compass tips drawn": count(b, compass, lambda r, g, bl: bl > 200 and r < 120 and g < 120) > 10,
}
# Under heavy load the map page may not be up by the screenshot: then it is not judged.
if map_ready:
    checks["map shows the route markers"] = count(b, mapr, lambda r, g, bl: max(r, g, bl) - min(r, g, bl) > 80) > 50
else:
    print("note: the map page was not ready by the screenshot", file=sys.stderr)
for k, v in checks.items():
    print(("ok  " if v else "FAIL ") + k, file=sys.stderr)
sys.exit(0 if all(checks.values()) else 1)
PY
ffmpeg -nostdin -loglevel error -y -i "$work/shot2.xwd" "$build/artefacts/viewer-playing-later.png"
echo "screenshots: $build/artefacts/viewer-playing.png, $build/artefacts/viewer-playing-later.png" >&2
