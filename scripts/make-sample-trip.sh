#!/usr/bin/env bash
# Makes a small sample trip once: two consecutive 30-second recordings with
# DOD ".dat" GPS side files along a drive, the files' times matching the track.
# Usage: make-sample-trip.sh BUILD_DIR [SECONDS [DIR [SIZE]]]   (prints the trip folder)
set -euo pipefail
build=${1:-build}
seconds=${2:-30}
cli="$build/src/cli/kamvor-cli"
dir=${3:-$build/sample-trip}
size=${4:-640x360}
if [ -f "$dir/.done-$seconds" ]; then echo "$dir"; exit 0; fi
rm -rf "$dir"
mkdir -p "$dir"
tmp="$dir/.tmp"
mkdir -p "$tmp"

# The trip starts on the hour, an hour ago, so the times look like today.
start=$(( ($(date +%s) / 3600 - 1) * 3600 ))
for part in 1 2; do
  name=$(printf 'FILE%04d' "$part")
  t0=$(( start + (part - 1) * seconds ))
  # A drive along a gentle curve at about 50 km/h, one fix a second.
  python3 - "$t0" "$seconds" "$part" > "$tmp/$name.gpx" <<'PY'
import math, sys, datetime
t0, n, part = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
lat0, lon0 = 55.7512, 37.6184
print('<?xml version="1.0" encoding="UTF-8"?>')
print('<gpx version="1.1" creator="sample" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>')
for i in range(n + 1):
    k = (part - 1) * n + i
    a = k / 120.0
    lat = lat0 + 0.00012 * k * math.cos(a * 0.3)
    lon = lon0 + 0.00020 * k * math.sin(a * 0.2 + 0.5)
    t = datetime.datetime.fromtimestamp(t0 + i, datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
    print(f'<trkpt lat="{lat:.7f}" lon="{lon:.7f}"><ele>{150 + 5 * math.sin(a):.1f}</ele><time>{t}</time></trkpt>')
print('</trkseg></trk></gpx>')
PY
  "$cli" gps convert --to dat --force "$tmp/$name.gpx" "$dir/$name.dat" >/dev/null
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=$size:rate=30" -f lavfi -i "sine=frequency=$((330 + part * 110)):sample_rate=48000" \
    -t "$seconds" -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -shortest \
    -metadata creation_time="$(date -u -d "@$t0" +%Y-%m-%dT%H:%M:%SZ)" -f mov "$tmp/$name.MOV"
  mv "$tmp/$name.MOV" "$dir/$name.MOV"
  # A recorder closes the file when the recording ends.
  touch -d "@$(( t0 + seconds ))" "$dir/$name.MOV" "$dir/$name.dat"
done
rm -rf "$tmp"
touch "$dir/.done-$seconds"
echo "$dir"
