#!/usr/bin/env bash
# Starts the viewer. Without file names it first makes the small sample trip
# (once, in the build folder) and opens it; with names it opens those.
# Usage: run.sh BUILD_DIR [FILE...]
set -euo pipefail
build=${1:-build}
shift || true
viewer="$build/src/player/kamvor-viewer"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "kamvor-viewer needs a display: no DISPLAY or WAYLAND_DISPLAY is set." >&2
  echo "Run it from a desktop session, or under xvfb-run: xvfb-run -a make run" >&2
  exit 1
fi
if [ $# -eq 0 ]; then
  trip=$(bash "$(dirname "$0")/make-sample-trip.sh" "$build")
  set -- "$trip/FILE0001.MOV" "$trip/FILE0002.MOV"
fi
exec "$viewer" "$@"
