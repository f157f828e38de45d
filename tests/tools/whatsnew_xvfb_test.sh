#!/usr/bin/env bash
# kamvor-viewer started with /whatsnew shows What's New as a second top-level
# window with no owner (its own task-bar entry), beside the main window.
#   whatsnew_xvfb_test.sh VIEWER ARTEFACTS_DIR   (run under xvfb-run)
set -euo pipefail
viewer=$1
artefacts=$2
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data KAMVOR_MAP_VIEW=0 KAMVOR_AUDIO_SINK=fakesink
mkdir -p "$artefacts"
"$viewer" /whatsnew >"$work/out.txt" 2>&1 &
pid=$!
title="What's New? - Kamvor Viewer 3.0"
for _ in $(seq 150); do
  xwininfo -root -tree 2>/dev/null | grep -qF "\"$title" && xwininfo -root -tree | grep -qF '"Kamvor Viewer": ("kamvor-viewer"' && break
  sleep 0.2
done
tree=$(xwininfo -root -tree)
# The desktop adds the application name to a title: the window's own title comes first.
whatsnew=$(grep -F "\"$title" <<<"$tree" | head -1 | awk '{print $1}' || true)
main=$(grep -F '"Kamvor Viewer": ("kamvor-viewer"' <<<"$tree" | head -1 | awk '{print $1}' || true)
[ -n "$whatsnew" ] || { echo "FAIL: no What's New window"; cat "$work/out.txt"; exit 1; }
[ -n "$main" ] || { echo "FAIL: no main window"; exit 1; }
[ "$whatsnew" != "$main" ] || { echo "FAIL: one window"; exit 1; }
if xprop -id "$whatsnew" WM_TRANSIENT_FOR | grep -q 'window id'; then
  echo "FAIL: What's New is owned by another window"; exit 1
fi
sleep 0.5
import -window root "$artefacts/whatsnew-start.png"
echo ok
