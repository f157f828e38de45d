#!/usr/bin/env bash
# A fatal fault of the viewer leaves its report in the XDG state folder, and the
# next start takes it (to show it once in the report box) so a third finds none.
set -euo pipefail
build=$(cd "$1" && pwd)
work="$build/test-crash-report"
rm -rf "$work"
mkdir -p "$work"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export QT_QPA_PLATFORM=offscreen KAMVOR_MAP_VIEW=0 KAMVOR_AUDIO_SINK=fakesink
report="$XDG_STATE_HOME/kamvor-viewer/crash-report.txt"
viewer="$build/src/player/kamvor-viewer"

start() {
  "$viewer" "$work/none.MOV" 2> "$work/stderr$1.txt" &
  pid=$!
  for _ in $(seq 1 50); do
    [ -d "$XDG_STATE_HOME/kamvor-viewer" ] && break
    sleep 0.1
  done
  sleep 1
}

start 1
kill -SEGV "$pid"
wait "$pid" && { echo "FAIL: the viewer did not end on SIGSEGV" >&2; exit 1; } || true
[ -f "$report" ] || { echo "FAIL: no report file after the fault" >&2; cat "$work/stderr1.txt" >&2; exit 1; }
head -2 "$report" >&2
grep -q "^Thread: main:$" "$report" || { echo "FAIL: the report lacks its thread line" >&2; exit 1; }
grep -q "^ => " "$report" || { echo "FAIL: the report lacks its stack" >&2; exit 1; }
cmp -s "$report" <(grep -A1000 "^Thread: main:$" "$work/stderr1.txt") || {
  echo "FAIL: the file differs from the report on standard error" >&2; exit 1; }
[ ! -e "$report.part" ] || { echo "FAIL: the temporary was left" >&2; exit 1; }

start 2
[ ! -e "$report" ] || { echo "FAIL: the next start left the report to be shown again" >&2; exit 1; }
kill "$pid"
wait "$pid" || true
echo "the fault's report was kept and taken by the next start"
