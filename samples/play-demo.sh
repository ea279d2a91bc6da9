#!/usr/bin/env bash
# Plays the demo title under Wine. With a display (DISPLAY set) it plays until the window is
# closed. Without one it plays a few seconds on a private virtual display, saves a screenshot,
# prints its path and exits.
set -euo pipefail
cd "$(dirname "$0")/.."
title=build/win64/samples/demo.exe
[ -f "$title" ] || { echo "the demo title was not built: $title" >&2; exit 1; }

if [ -n "${DISPLAY:-}" ]; then
  exec wine64 "$title"
fi

state=build/win64/demo-run
harness=cmake/wine/harness
"$harness" setup "$state" >/dev/null
trap '"$harness" teardown "$state" >/dev/null 2>&1 || true' EXIT
eval "$("$harness" env "$state")"
/usr/lib/wine/wine64 "$title" >"$state/demo.log" 2>&1 &
pid=$!
sleep "${VANTOR_DEMO_SECONDS:-6}"
shot="$PWD/build/win64/demo-screenshot.png"
"$harness" screenshot "$state" "$shot"
# Closing the window as a user would lets the title clean up after itself.
/usr/lib/wine/wine64 taskkill /IM demo.exe >/dev/null 2>&1 || true
for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "The demo title played for ${VANTOR_DEMO_SECONDS:-6} seconds; screenshot: $shot"
