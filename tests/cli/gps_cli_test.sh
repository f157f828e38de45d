#!/usr/bin/env bash
# kamvor-cli gps dump / convert on hand-made DOD files.
set -u
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
passes=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then passes=$((passes + 1)); else
    failures=$((failures + 1)); echo "FAIL: $1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -20; fi
}

printf '[G]\t2012-05-06 07:08:09\tS33.868820\tW151.209300\t54\t180\r\n[S]\t1\t-2\t1012\r\n[B]\t--------\r\n[G]\t2012-05-06 07:08:10\tN59.939123\tE30.315500\r\n' > FILE0001.DAT
printf '2012-05-06 07:08:09\tN59.939123\tE30.315500\t12.5\t54\t180\n2012-05-06 07:08:10\tN59.939200\tE30.315600\n' > trip.log

check "dump dat" "$(printf 'DOD GS600, Carcam Q3\n1\t2012-05-06 07:08:09.000\t-33.868820\t-151.209300\t0.000000\t180.000000\t54.000000\n2\t\t0.001000\t-0.002000\t1.012000\n1\t2012-05-06 07:08:10.000\t59.939123\t30.315500\t0.000000\t-1.000000\t-1.000000')" \
  "$("$cli" gps dump FILE0001.DAT)"
check "dump log" "$(printf 'GPS Log (DOD GS600, Carcam Q3)\n1\t2012-05-06 07:08:09.000\t59.939123\t30.315500\t12.500000\t180.000000\t54.000000\n1\t2012-05-06 07:08:10.000\t59.939200\t30.315600\t0.000000\t-1.000000\t-1.000000')" \
  "$("$cli" gps dump trip.log)"

printf 'hello world\n' > notes.txt
out=$("$cli" gps dump notes.txt 2>&1); rc=$?
check "dump of a non-GPS file fails" "1 kamvor-cli: \"notes.txt\" is not a GPS file of a supported format" "$rc $out"
printf '<?xml version="1.0"?>\n<gpx version="1.0">\n<trk><trkseg>\n<trkpt lat="91.5" lon="30.3"><time>2012-05-06T09:00:00Z</time></trkpt>\n</trkseg></trk></gpx>\n' > bad.gpx
out=$("$cli" gps dump bad.gpx 2>&1); rc=$?
check "dump says why a file was refused" "1 kamvor-cli: \"bad.gpx\": GPX: line 4: latitude 91.5 out of range" "$rc $out"
out=$("$cli" gps convert --to kml bad.gpx bad.kml 2>&1); rc=$?
check "convert says why" "1 kamvor-cli: \"bad.gpx\": GPX: line 4: latitude 91.5 out of range" "$rc $out"
out=$("$cli" track dump bad.gpx 2>&1); rc=$?
check "track dump says why" "1 kamvor-cli: no track in \"bad.gpx\": GPX: line 4: latitude 91.5 out of range" "$rc $out"
out=$("$cli" gps dump missing.dat 2>&1); rc=$?
check "dump of a missing file fails" "1" "$rc"

# Converting goes through the track model: fixes only, gaps in speed and course
# filled, and a second pass changes nothing.
printf '[G]\t2012-05-06 07:08:09\tN59.939123\tE30.315500\t54\t180\r\n[S]\t1\t-2\t1012\r\n[B]\t--------\r\n[G]\t2012-05-06 07:08:10\tN59.939213\tE30.315500\r\n[S]\t3\t-2\t1010\r\n[G]\t2012-05-06 07:08:11\tN59.939303\tE30.315680\t40\t45\r\n' > trip.dat
"$cli" gps convert --to dat trip.dat once.dat; rc1=$?
"$cli" gps convert --to dat once.dat twice.dat; rc2=$?
check "converts succeed" "0 0" "$rc1 $rc2"
check "first pass" "$(printf '[G]\t2012-05-06 07:08:09\tN59.939123\tE30.315500\t54\t180\r\n[G]\t2012-05-06 07:08:10\tN59.939213\tE30.315500\t44\t45\r\n[G]\t2012-05-06 07:08:11\tN59.939303\tE30.315680\t40\t45\r')" "$(cat once.dat)"
check "second pass is the same" "$(cat once.dat)" "$(cat twice.dat)"

# No overwrite without --force; failures leave no file.
printf 'keep' > exists.dat
out=$("$cli" gps convert --to dat trip.dat exists.dat 2>&1); rc=$?
check "refuses to replace" "1 keep" "$rc $(cat exists.dat)"
"$cli" gps convert --to dat --force trip.dat exists.dat; rc=$?
check "replaces with --force" "0 $(cat once.dat)" "$rc $(cat exists.dat)"
"$cli" gps convert --to kmz FILE0001.DAT new.kmz 2>/dev/null; rc=$?
check "unknown format" "1 absent" "$rc $([ -e new.kmz ] && echo present || echo absent)"
"$cli" gps convert --to dat notes.txt new.dat 2>/dev/null; rc=$?
check "unreadable input leaves no file" "1 absent" "$rc $([ -e new.dat ] && echo present || echo absent)"
mkdir sub
"$cli" gps convert --to dat FILE0001.DAT nodir/x.dat 2>/dev/null; rc=$?
check "missing folder" "1" "$rc"
# The name checked is the name written: one the user never named is not replaced.
printf 'keep' > 'a_b.dat'
"$cli" gps convert --to dat trip.dat 'a?b.dat'; rc=$?
check "a name with ? is written as given" "0 keep $(cat once.dat)" "$rc $(cat a_b.dat) $(cat 'a?b.dat')"
printf 'keep' > 'c?d.dat'
out=$("$cli" gps convert --to dat trip.dat 'c?d.dat' 2>&1); rc=$?
check "and is refused when it exists" "1 keep" "$rc $(cat 'c?d.dat')"

# Never onto the source, under its own name, a hard link or a symbolic link.
cp trip.dat self.dat
ln self.dat hard.dat
ln -s self.dat soft.dat
for target in self.dat hard.dat soft.dat ./self.dat; do
  out=$("$cli" gps convert --to dat --force self.dat "$target" 2>&1); rc=$?
  check "refuses to rewrite its source as $target" "1 $(cat trip.dat)" "$rc $(cat self.dat)"
done
check "says why" "kamvor-cli: \"soft.dat\" is the source file itself; choose another output name" \
  "$("$cli" gps convert --to dat --force self.dat soft.dat 2>&1)"

# "--" ends the options.
cp FILE0001.DAT ./--force.dat
"$cli" gps convert --to dat -- --force.dat dashed.dat; rc=$?
check "-- before a name that looks like an option" "0 yes" "$rc $([ -s dashed.dat ] && echo yes)"
check "gps dump --" "$("$cli" gps dump FILE0001.DAT)" "$("$cli" gps dump -- FILE0001.DAT)"
check "track dump --" "$("$cli" track dump FILE0001.DAT)" "$("$cli" track dump -- FILE0001.DAT)"

check "no temporary files left" "" "$(ls -A | grep '^\.' )"
"$cli" gps bogus >/dev/null 2>&1; rc=$?
check "usage error" "2" "$rc"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
