#!/usr/bin/env bash
# Runs the projector benchmark under a private Wine display and prefix.
set -euo pipefail
bench=$1 title=$2 bare=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
state=$(mktemp -d /tmp/vantor-bench.XXXXXX)
harness=$root/cmake/wine/harness
"$harness" setup "$state" >/dev/null
trap '"$harness" teardown "$state" >/dev/null 2>&1; rm -rf "$state"' EXIT
eval "$("$harness" env "$state")"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
/usr/lib/wine/wine64 "$bench" "$(windows_path "$title")" "$(windows_path "$bare")" "${RUNS:-5}" 2>/dev/null
