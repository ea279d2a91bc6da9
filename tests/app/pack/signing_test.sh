#!/usr/bin/env bash
# Signs a packed title with a throw-away certificate: the signature verifies, inspect and
# extract still see the extra files, and a title packed from the signed one carries no stale
# signature and equals the title packed from the plain stub.
set -uo pipefail
tool=$1 stub=$2 fixture=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAILED: $*"; exit 1; }

"$tool" build "$fixture/title/project.json" -o "$work/title.exe" --stub "$stub" || fail "build"
[ $(( $(stat -c %s "$work/title.exe") % 8 )) -eq 0 ] || fail "the title does not end on eight bytes"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Vantor Test Signer" >/dev/null 2>&1 || fail "making the certificate"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "Packed Title" -h sha256 \
  -in "$work/title.exe" -out "$work/signed.exe" >/dev/null || fail "signing"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" > "$work/verify.txt" 2>&1 ||
  fail "verify: $(cat "$work/verify.txt")"
grep -q "Signature verification: ok" "$work/verify.txt" || fail "verify said: $(cat "$work/verify.txt")"

"$tool" inspect "$work/signed.exe" > "$work/inspect.txt" || fail "inspect"
for line in "readme.txt  15 bytes" "tones.bin  40000 bytes" "signature: certificate table of"; do
  grep -qF "$line" "$work/inspect.txt" || fail "inspect lacks \"$line\": $(cat "$work/inspect.txt")"
done
"$tool" extract "$work/signed.exe" -o "$work/out" || fail "extract"
cmp -s "$work/out/extra/media/tones.bin" "$fixture/title/extra/media/tones.bin" || fail "extracted tones.bin differs"
cmp -s "$work/out/extra/docs/readme.txt" "$fixture/title/extra/docs/readme.txt" || fail "extracted readme.txt differs"

# The signature covered the old content: packing drops it instead of leaving a broken one.
"$tool" build "$fixture/title/project.json" -o "$work/again.exe" --stub "$work/signed.exe" || fail "build on a signed stub"
cmp -s "$work/again.exe" "$work/title.exe" || fail "a title packed from the signed title differs from the original"
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/again.exe" >/dev/null 2>&1; then fail "stale signature verifies"; fi
"$tool" inspect "$work/again.exe" > "$work/again.txt" || fail "inspect of the repacked title"
grep -q "signature:" "$work/again.txt" && fail "inspect shows a signature on the repacked title"
rm -rf "$work"
echo "ok"
