#!/usr/bin/env bash
# Configures and builds the project in build/ (or in $KIVO_BUILD_DIR), with
# as many jobs as there are processors (or $KIVO_JOBS).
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
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${KIVO_BUILD_TYPE:-RelWithDebInfo} >/dev/null
fi
cmake --build "$build" -j"${KIVO_JOBS:-$(nproc)}"
