#!/usr/bin/env bash
# Configures and builds the whole project with its tests in build/ (or in
# $KIVO_BUILD_DIR), unoptimised (or as $KIVO_BUILD_TYPE says), with as many
# jobs as there are processors (or $KIVO_JOBS): the build that
# scripts/test.sh runs the tests of. The sample's command (build-release/)
# and the benchmark (build-bench/) build optimised in folders of their own.
# With KIVO_SANITIZE=1 it builds with AddressSanitizer and
# UndefinedBehaviorSanitizer instead, in build-asan/ (or in $KIVO_BUILD_DIR):
# unoptimised, which compiles fastest, and undefined behaviour stops the
# program at once.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "${KIVO_SANITIZE:-0}" = 1 ]; then
  build=${KIVO_BUILD_DIR:-$top/build-asan}
  flags="-O0 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KIVO_BUILD_TYPE:-Debug} \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
else
  build=${KIVO_BUILD_DIR:-$top/build}
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KIVO_BUILD_TYPE:-Debug} >/dev/null
fi
cmake --build "$build" -j"${KIVO_JOBS:-$(nproc)}"
