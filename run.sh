#!/usr/bin/env bash
# Sets up a fresh machine, builds the projector and its tools, packs the demo title and plays
# it under Wine (see samples/play-demo.sh).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
mkdir -p build
./scripts/build-preset.sh native >build/run-native.log 2>&1 || { tail -n 40 build/run-native.log; exit 1; }
./scripts/build-preset.sh win64 >build/run-win64.log 2>&1 || { tail -n 40 build/run-win64.log; exit 1; }
exec samples/play-demo.sh
