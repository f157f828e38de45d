#!/usr/bin/env bash
# The program on a virtual X display with the map view, started on a settings file
# holding the values a hand edit can leave (sizes far beyond the screen, a ratio
# of 1e308): it plays, stays up, and its window fits the screen. The screenshot is
# kept as BUILD/artefacts/viewer-hand-edited-settings.png.
set -euo pipefail
src=$1
build=$2
work="$build/test-viewer-settings"
rm -rf "$work"
mkdir -p "$work/config/kamvor-viewer" "$build/artefacts"
trip=$(bash "$src/scripts/make-sample-trip.sh" "$build" 8 "$build/test-trip")
source "$(dirname "$0")/viewer_map_env.sh"
cat > "$work/config/kamvor-viewer/kamvor-viewer.ini" <<'INI'
[General]
panel_Right=2147483647
panel_Bottom=2147483647
panel_Browser=1e308
pos_Left=0
pos_Top=0
pos_Width=32767
pos_Height=32767
col5_w=2147483647
INI

cat > "$work/inner.sh" <<'INNER'
set -euo pipefail
viewer=$1; work=$2; shift 2
"$viewer" "$@" 2> "$work/trace.txt" &
pid=$!
for _ in $(seq 1 600); do
  grep -q "part 0 of 2" "$work/trace.txt" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 4
alive=no
kill -0 "$pid" 2>/dev/null && alive=yes
xwininfo -root -tree > "$work/windows.txt" 2>&1 || true
xwd -root -silent > "$work/shot.xwd"
echo "$alive" > "$work/alive.txt"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/inner.sh" "$build/src/player/kamvor-viewer" "$work" \
  "$trip/FILE0001.MOV" "$trip/FILE0002.MOV"
ffmpeg -nostdin -loglevel error -y -i "$work/shot.xwd" "$build/artefacts/viewer-hand-edited-settings.png"
echo "screenshot: $build/artefacts/viewer-hand-edited-settings.png" >&2
fails=0
[ "$(cat "$work/alive.txt")" = yes ] || { echo "FAIL: the viewer did not stay up" >&2; cat "$work/trace.txt" >&2; fails=1; }
grep -q "part 0 of 2" "$work/trace.txt" || { echo "FAIL: playback did not start" >&2; fails=1; }
# The main window (the "Kamvor Viewer" top level) is no larger than the screen.
python3 - "$work/windows.txt" <<'PY' || fails=1
import re, sys
sizes = [(int(w), int(h)) for w, h in re.findall(r'"Kamvor Viewer[^"]*"[^\n]*?(\d+)x(\d+)\+', open(sys.argv[1]).read())]
print(f"main window sizes: {sizes}", file=sys.stderr)
sys.exit(0 if sizes and all(w <= 1280 and h <= 800 for w, h in sizes) else 1)
PY
exit $fails
