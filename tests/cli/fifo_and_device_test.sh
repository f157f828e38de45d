#!/usr/bin/env bash
# kamvor-cli on FIFOs and devices (each must finish, refusing them) and on names
# holding TAB, newline and backslash (scan escapes them).
source "$(dirname "$0")/checks.sh"
# Runs the command with a time limit; prints its exit status (124 when it hung).
status() {
  timeout 20 "$@" >out.txt 2>err.txt </dev/null
  echo $?
}

mkfifo pipe.dat pipe.MOV
ln -s /dev/zero zero.dat
for f in pipe.dat zero.dat; do
  check "gps dump $f" "1" "$(status "$cli" gps dump "$f")"
  check "track dump $f" "1" "$(status "$cli" track dump "$f")"
  check "gps convert $f" "1 absent" "$(status "$cli" gps convert --to gpx "$f" out.gpx) $([ -e out.gpx ] && echo present || echo absent)"
done
check "mov info of a FIFO" "1" "$(status "$cli" mov info pipe.MOV)"
check "says why" "yes" "$(grep -q 'Not a regular file' out.txt err.txt && echo yes)"
check "mov cut from a FIFO" "1 absent" "$(status "$cli" mov cut cut.MOV pipe.MOV:0:1) $([ -e cut.MOV ] && echo present || echo absent)"

# A recording whose GPS side file is a FIFO, and a FIFO named as a recording.
mkdir card
printf 'junk' > card/FILE0001.MOV
mkfifo card/FILE0001.dat card/FILE0002.MOV
check "scan beside FIFOs" "0" "$(status "$cli" scan card)"
check "the recording is listed" "1" "$(grep -c 'FILE0001.MOV' out.txt)"

# Names cannot forge rows.
mkdir names
printf 'junk' > names/$'tab\there.MOV'
printf 'junk' > names/$'new\nline.MOV'
printf 'junk' > names/'back\slash.MOV'
status "$cli" scan -- names >/dev/null
check "escaped names" "$(printf '%s\n' 'names/back\\slash.MOV' 'names/new\nline.MOV' 'names/tab\there.MOV')" \
  "$(grep $'^\tnames/' out.txt | cut -f2 | sort)"
check "one part row per file" "3" "$(grep -c $'^\tnames/' out.txt)"

# A plain user error is one line, not a report with a call stack.
truncate -s 300M big.dat
check "a file too large for a GPS file" "1 1" "$(status "$cli" gps dump big.dat) $(wc -l < err.txt)"
check "and says so" "yes" "$(grep -q 'too large' err.txt && echo yes)"
check "track dump too" "1 1" "$(status "$cli" track dump big.dat) $(wc -l < err.txt)"
rm big.dat
check "a FIFO is one line too" "1 1" "$(status "$cli" gps dump pipe.dat) $(wc -l < err.txt)"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
