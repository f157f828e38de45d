#!/usr/bin/env bash
# The window keeps its place from start to start under a window manager that
# puts a frame around it (twm): three starts in a row, each reading the place
# the one before stored, must show the client area at the same spot. Storing
# the client area and restoring the frame there would move it by the frame's
# width and title bar each time. A screenshot of the third start is kept as
# BUILD/artefacts/placement-twm.png.
set -euo pipefail
build=$(cd "$1" && pwd)
command -v twm >/dev/null || { echo "SKIP: twm is not installed (Debian package twm)"; exit 0; }
work="$build/test-placement"
rm -rf "$work"
mkdir -p "$work/config/kamvor-viewer" "$build/artefacts"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export KAMVOR_MAP_VIEW=0 KAMVOR_AUDIO_SINK=fakesink
unset QT_QPA_PLATFORM
# A stored place away from the first bounds, so the restore is what is seen.
cat > "$XDG_CONFIG_HOME/kamvor-viewer/kamvor-viewer.ini" <<'INI'
[General]
pos_Left=200
pos_Top=150
pos_Width=900
pos_Height=560
pos_State=0
INI

# Xvfb has only its built-in "fixed" font; twm's default fonts would leave it
# without any and it would manage no window.
cat > "$work/twmrc" <<'TWMRC'
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
TWMRC

cat > "$work/inner.sh" <<'INNER'
set -euo pipefail
viewer=$1; work=$2
twm -f "$work/twmrc" > "$work/twm.txt" 2>&1 &
wm=$!
sleep 1
for run in 1 2 3; do
  # A name that is no file: no disk search, an empty list.
  "$viewer" "$work/none.MOV" 2> "$work/viewer$run.txt" &
  pid=$!
  id=""
  for _ in $(seq 1 100); do
    id=$(xwininfo -root -tree 2>/dev/null | awk '/"Kamvor Viewer": \("kamvor-viewer"/ {print $1; exit}')
    [ -n "$id" ] && break
    sleep 0.1
  done
  # The window manager's moves and the stored place settle.
  sleep 1.5
  # twm must have put its frame around the window, or the test shows nothing.
  if [ -n "$id" ] && xwininfo -id "$id" -tree | grep -q "Parent window id: 0x[0-9a-f]* (has no name)"; then
    x=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print $4}')
    y=$(xwininfo -id "$id" | awk '/Absolute upper-left Y/ {print $4}')
    echo "$x $y" >> "$work/places.txt"
  else
    echo "none" >> "$work/places.txt"
  fi
  [ "$run" = 3 ] && xwd -root -silent > "$work/shot.xwd"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  grep -E '^pos_(Left|Top)=' "$work/config/kamvor-viewer/kamvor-viewer.ini" | tr '\n' ' ' >> "$work/stored.txt"
  echo >> "$work/stored.txt"
done
kill "$wm" 2>/dev/null || true
INNER
xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/inner.sh" "$build/src/player/kamvor-viewer" "$work"

ffmpeg -nostdin -loglevel error -y -i "$work/shot.xwd" "$build/artefacts/placement-twm.png" || true
echo "client area per start:" >&2
cat "$work/places.txt" >&2
echo "stored after each start:" >&2
cat "$work/stored.txt" >&2
if grep -q none "$work/places.txt"; then
  echo "FAIL: the window did not appear" >&2
  cat "$work"/viewer*.txt >&2
  exit 1
fi
[ "$(sort -u "$work/places.txt" | wc -l)" = 1 ] || { echo "FAIL: the window moved between starts" >&2; exit 1; }
[ "$(sort -u "$work/stored.txt" | wc -l)" = 1 ] || { echo "FAIL: the stored place changed between starts" >&2; exit 1; }
[ "$(cat "$work/places.txt" | head -1)" = "200 150" ] || { echo "FAIL: the client area is not at the stored place" >&2; exit 1; }
echo "the window stays at $(head -1 "$work/places.txt") over three starts"
