#!/bin/bash
# kamvor-cli card cfg judged by cmp and xxd: an edit changes bytes 6..10 only,
# --create writes the checked-in default, and a read-only or full card fails
# with exit 1 and leaves the old file byte-equal. The cards are small tmpfs
# mounts in a private mount namespace (we run as root, so mode bits prove
# nothing); where that is refused those cases are skipped with a message.
set -u
CLI=$1
DATA=$2
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi; }

# 300 random bytes: only offsets 6..10 (cmp counts from 1: 7..11) may differ.
mkdir "$T/card"
head -c 300 /dev/urandom > "$T/card/SETUP.CFG"
printf '\x05\x00\x00\x00\x00' | dd of="$T/card/SETUP.CFG" bs=1 seek=6 conv=notrunc status=none
cp "$T/card/SETUP.CFG" "$T/orig"
"$CLI" card cfg "$T/card" --frame 17 --zone 5 --gsensor 1,2,3 > "$T/out"
check "edit exits 0" "[ $? -eq 0 ]"
check "length kept" "[ \$(stat -c %s '$T/card/SETUP.CFG') -eq 300 ]"
check "name kept" "[ -f '$T/card/SETUP.CFG' ] && [ ! -e '$T/card/setup.cfg' ]"
changed=$(cmp -l "$T/orig" "$T/card/SETUP.CFG" | awk '{print $1}' | tr '\n' ' ')
check "only offsets 6-10 changed (got: $changed)" "[ '$changed' = '7 8 9 10 11 ' ]"
check "fields printed" "grep -q \$'zone\\t5\\tGMT+5' '$T/out' && grep -q \$'gsensor\\t1,2,3' '$T/out'"
check "no temporary file left" "[ \$(ls -A '$T/card' | wc -l) -eq 1 ]"

# --create where no file is: exactly the default bytes.
mkdir "$T/empty"
"$CLI" card cfg "$T/empty" > /dev/null 2>&1
check "missing file without --create exits 1" "[ $? -eq 1 ] && [ ! -e '$T/empty/setup.cfg' ]"
"$CLI" card cfg "$T/empty" --create > /dev/null
check "--create exits 0" "[ $? -eq 0 ]"
check "--create writes the default" "xxd '$T/empty/setup.cfg' | diff -q - '$DATA/setup_default.hex' > /dev/null"
head -c 8 /dev/zero > "$T/empty/setup.cfg"
"$CLI" card cfg "$T/empty" --zone 1 > /dev/null 2>&1
check "an 8-byte file is refused" "[ $? -eq 1 ] && [ \$(stat -c %s '$T/empty/setup.cfg') -eq 8 ]"
"$CLI" card cfg "$T/empty" --frame 300 > /dev/null 2>&1
check "a frame code over 255 is refused" "[ $? -eq 1 ]"

# Read-only and full cards.
if ! unshare -m true 2> /dev/null; then
  echo "SKIP: no private mount namespace here: read-only and full cards not tested"
else
  cp "$T/orig" "$T/ro-orig"
  unshare -m bash -c '
    set -u
    mkdir -p "$1/ro" && mount -t tmpfs -o size=1m tmpfs "$1/ro" || exit 77
    cp "$1/ro-orig" "$1/ro/setup.cfg"
    mount -o remount,ro "$1/ro" || exit 77
    "$2" card cfg "$1/ro" --zone 3 2> "$1/ro-err"; rc=$?
    cmp -s "$1/ro-orig" "$1/ro/setup.cfg" || rc=99
    echo "$rc" > "$1/ro-rc"
    mkdir -p "$1/full" && mount -t tmpfs -o size=16k tmpfs "$1/full" || exit 77
    cp "$1/ro-orig" "$1/full/setup.cfg"
    dd if=/dev/zero of="$1/full/filler" bs=4k status=none 2> /dev/null
    "$2" card cfg "$1/full" --zone 3 2> "$1/full-err"; rc=$?
    cmp -s "$1/ro-orig" "$1/full/setup.cfg" || rc=99
    [ "$(ls -A "$1/full" | wc -l)" -eq 2 ] || rc=98
    echo "$rc" > "$1/full-rc"
  ' _ "$T" "$CLI"
  if [ $? -eq 77 ]; then
    echo "SKIP: tmpfs mounts refused: read-only and full cards not tested"
  else
    check "read-only card exits 1, file untouched ($(cat "$T/ro-err"))" "[ \$(cat '$T/ro-rc') -eq 1 ] && grep -qi 'read-only' '$T/ro-err'"
    check "full card exits 1, file untouched, no temporary ($(cat "$T/full-err"))" "[ \$(cat '$T/full-rc') -eq 1 ] && grep -qi 'space' '$T/full-err'"
  fi
fi
exit $fail
