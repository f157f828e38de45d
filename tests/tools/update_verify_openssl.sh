#!/usr/bin/env bash
# A version file signed with the openssl command line and hashed with sha256sum
# is accepted by kamvor-cli update verify; one byte flipped in either file is not.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c 70000 /dev/urandom > kv-new
openssl genpkey -algorithm ed25519 -out update-key.pem 2>/dev/null
key=$(openssl pkey -in update-key.pem -pubout -outform DER | tail -c 32 | base64 -w0)
printf 'version=3.1\r\ndownloadurl=http://127.0.0.1:8080/bin/kv?x=1\r\nsize=%s\r\nsha256=%s\r\n' \
  "$(stat -c %s kv-new)" "$(sha256sum kv-new | cut -d' ' -f1)" > manifest
openssl pkeyutl -sign -rawin -inkey update-key.pem -in manifest -out sig.bin
{ cat manifest; printf 'signature=%s\r\n' "$(base64 -w0 sig.bin)"; } > kamvorviewer.ini
rm update-key.pem

fail() { echo "FAIL: $*"; exit 1; }

out=$("$cli" update verify --key "$key" kamvorviewer.ini kv-new) || fail "a good manifest was refused"
grep -qx 'version=3.1' <<<"$out" || fail "no version in: $out"
grep -qx "sha256=$(sha256sum kv-new | cut -d' ' -f1)" <<<"$out" || fail "no sha256 in: $out"
grep -qx 'payload=verified' <<<"$out" || fail "payload not verified: $out"

flip() {  # flips one byte of $1 at offset $2
  local b
  b=$(dd if="$1" bs=1 skip="$2" count=1 2>/dev/null | od -An -tu1 | tr -d ' ')
  printf "\\$(printf '%03o' $(( b ^ 1 )))" | dd of="$1" bs=1 seek="$2" count=1 conv=notrunc 2>/dev/null
}
cp kamvorviewer.ini m2; flip m2 10
if "$cli" update verify --key "$key" m2 2>err.txt; then fail "a changed manifest was accepted"; fi
grep -q 'signature does not match' err.txt || fail "reason: $(cat err.txt)"
cp kv-new p2; flip p2 1234
if "$cli" update verify --key "$key" kamvorviewer.ini p2 2>err.txt; then fail "a changed payload was accepted"; fi
grep -q 'checksum differs' err.txt || fail "reason: $(cat err.txt)"
other=$(openssl genpkey -algorithm ed25519 2>/dev/null | openssl pkey -pubout -outform DER | tail -c 32 | base64 -w0)
if "$cli" update verify --key "$other" kamvorviewer.ini 2>/dev/null; then fail "another key was accepted"; fi
# Two keys (rotation): either may have signed.
"$cli" update verify --key "$other" --key "$key" kamvorviewer.ini >/dev/null || fail "the second key was not tried"
echo "ok"
