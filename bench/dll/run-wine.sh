#!/usr/bin/env bash
# Usage: run-wine.sh DLL_CALL_BENCH LIBRARY. Runs the call benchmark under a private Wine
# prefix of the test harness.
set -euo pipefail
bench=$1 library=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
state=$(mktemp -d /tmp/vantor-dll-bench.XXXXXX)
harness=$root/cmake/wine/harness
"$harness" setup "$state" >/dev/null
cleanup() {
  "$harness" teardown "$state" >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap cleanup EXIT
eval "$("$harness" env "$state")"
/usr/lib/wine/wine64 "$bench" "Z:${library//\//\\\\}" 5 | tr -d '\r'
