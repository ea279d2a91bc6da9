#!/usr/bin/env bash
# Packs the probe program with the Windows build of vantor-pack, then runs the title: it
# reads all its resources and its appended archive back itself. Then the same title signed
# with a throw-away certificate: the signature verifies and the title still finds its extra
# files.
set -euo pipefail
tool=$1 probe=$2 project=$3 out=$4
rm -f "$out"
"$VANTOR_WINE_RUN" "$tool" build "$project" -o "$out" --stub "$probe"
"$VANTOR_WINE_RUN" "$tool" inspect "$out" >/dev/null
"$VANTOR_WINE_RUN" "$out"

keys=$(mktemp -d)
trap 'rm -rf "$keys"' EXIT
signed="${out%.exe}_signed.exe"
rm -f "$signed"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/key.pem" -out "$keys/cert.pem" -days 2 \
  -subj "/CN=Vantor Test Signer" >/dev/null 2>&1
osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -n "Packed Title" -h sha256 \
  -in "$out" -out "$signed" >/dev/null
osslsigncode verify -CAfile "$keys/cert.pem" -in "$signed" > "$keys/verify.txt"
grep -q "Signature verification: ok" "$keys/verify.txt"
"$VANTOR_WINE_RUN" "$tool" inspect "$signed" > "$keys/inspect.txt"
tr -d '\r' < "$keys/inspect.txt" | grep -q "tones.bin  40000 bytes"
"$VANTOR_WINE_RUN" "$signed"
