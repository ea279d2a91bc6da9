#!/usr/bin/env bash
# Builds the script engine in its checking configurations and runs the runtime tests and the
# golden script suite in each; the suite's expected output is the normal build's, so any
# difference fails. Only the targets those runs need are built, to keep CI short.
#
#   tests/runtime/checking-builds.sh [NAME...]     default: every configuration
# The last line is "checks: N passed, N failed"; the exit status is 1 when anything failed.
set -uo pipefail
cd "$(dirname "$0")/../.."

declare -A configs=(
  # asserting accessors, the portable switch dispatch and a collection at every safe point
  [check-switch-gc]="-DNERVA_CHECK=ON -DNERVA_SWITCH_DISPATCH=ON -DNERVA_GC_STRESS=ON"
  # asserting accessors over plain instructions only: no fused sequences
  [check-unfused]="-DNERVA_CHECK=ON -DNERVA_NO_FUSION=ON"
)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(check-switch-gc check-unfused)

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
passed=0
failed=0
for name in "${names[@]}"; do
  dir=build/$name
  if [ ! -f "$dir/build.ninja" ]; then
    # shellcheck disable=SC2086
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=gcc \
      -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
      ${configs[$name]} >/dev/null || { echo "$name: configure FAILED"; failed=$((failed + 1)); continue; }
  fi
  if ! cmake --build "$dir" --target nervac runtime_tests runtime_script_tests >"$dir.log" 2>&1; then
    tail -n 30 "$dir.log"
    echo "$name: BUILD FAILED"; failed=$((failed + 1)); continue
  fi
  for test in runtime_tests runtime_script_tests; do
    if "$dir/tests/runtime/$test" --gtest_brief=1 >"$dir-$test.log" 2>&1; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1)); echo "$name: $test FAILED"; grep -E 'Failure|FAILED|NERVA_CHECK' "$dir-$test.log" | head -n 20
    fi
  done
  for area in tests/scripts/*/; do
    if bash tests/scripts/run-golden.sh "$PWD/$dir/tools/nervac/nervac" "$area" >"$dir-golden.log" 2>&1; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1)); echo "$name: golden $area FAILED"; head -n 30 "$dir-golden.log"
    fi
  done
  echo "$name: done"
done
echo "checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
