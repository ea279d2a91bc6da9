#!/usr/bin/env bash
# Usage: run-wine.sh EXE [ARG...]. Runs a benchmark program under a private Wine prefix of
# the test harness; arguments that are absolute paths are handed over as Windows paths.
set -euo pipefail
exe=$1; shift
root=$(cd "$(dirname "$0")/../.." && pwd)
state=$(mktemp -d /tmp/vantor-bench.XXXXXX)
harness=$root/cmake/wine/harness
"$harness" setup "$state" >/dev/null
cleanup() {
  "$harness" teardown "$state" >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap cleanup EXIT
eval "$("$harness" env "$state")"
args=()
for a in "$@"; do
  if [[ $a == /* ]]; then args+=("Z:${a//\//\\\\}"); else args+=("$a"); fi
done
/usr/lib/wine/wine64 "$exe" "${args[@]}" | tr -d '\r'
