#!/usr/bin/env bash
# The command line: a good build and inspect succeed; a project with a mistake fails with
# exit code 1, a message pointing at the line and column, and no output file.
set -uo pipefail
tool=$1 stub=$2 fixture=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
fail() { echo "FAILED: $*"; exit 1; }

"$tool" build "$fixture/title/project.json" -o "$work/title.exe" --stub "$stub" || fail "build"
"$tool" inspect "$work/title.exe" --json > "$work/inspect.json" || fail "inspect --json"
grep -q '"caption": "Packed Title"' "$work/inspect.json" || fail "inspect --json: $(cat "$work/inspect.json")"

printf '{\n  "settings": {\n    "sizeAndPos": { "pos": "middle" }\n  }\n}\n' > "$work/bad.json"
"$tool" build "$work/bad.json" -o "$work/bad.exe" --stub "$stub" 2> "$work/err.txt"
rc=$?
[ $rc -eq 1 ] || fail "exit code $rc"
grep -q "bad.json:3:28: error: bad value \"middle\" for settings.sizeAndPos.pos (allowed: topLeft," "$work/err.txt" ||
  fail "message: $(cat "$work/err.txt")"
[ ! -e "$work/bad.exe" ] && [ ! -e "$work/bad.exe.part" ] || fail "output left behind"

# A cursor named as the title's icon: a clear message and no output either.
printf '\0\0\2\0\1\0' > "$work/cursor.ico"
printf '{ "icon": "cursor.ico" }\n' > "$work/icon.json"
"$tool" build "$work/icon.json" -o "$work/icon.exe" --stub "$stub" 2> "$work/err.txt"
rc=$?
[ $rc -eq 1 ] || fail "bad icon exit code $rc"
grep -q "cursor.ico: error: a cursor file, not an icon file" "$work/err.txt" || fail "bad icon message: $(cat "$work/err.txt")"
[ ! -e "$work/icon.exe" ] && [ ! -e "$work/icon.exe.part" ] || fail "output left behind for a bad icon"

"$tool" frobnicate 2>/dev/null
[ $? -eq 2 ] || fail "usage exit code"
rm -rf "$work"
echo "ok"
