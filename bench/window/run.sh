#!/usr/bin/env bash
# Runs the window benchmark under a private Wine display and prefix, with a compositing
# manager so that the layered window is blended as on a desktop.
set -euo pipefail
bench=$1 control=$2 movie=$3 title=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
state=$(mktemp -d /tmp/vantor-bench.XXXXXX)
harness=$root/cmake/wine/harness
"$harness" setup "$state" >/dev/null
compositor=
trap '[ -n "$compositor" ] && kill "$compositor" 2>/dev/null; "$harness" teardown "$state" >/dev/null 2>&1; rm -rf "$state"' EXIT
eval "$("$harness" env "$state")"
if command -v xcompmgr >/dev/null; then xcompmgr >/dev/null 2>&1 & compositor=$!; fi
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
/usr/lib/wine/wine64 "$bench" "$(windows_path "$control")" "$(windows_path "$movie")" "$(windows_path "$title")" \
    "${RUNS:-40}" 2>/dev/null
