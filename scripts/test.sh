#!/usr/bin/env bash
# Sets everything up, builds, and runs every test.
#   bash scripts/test.sh             the tests' build in build/ (never the
#                                    sample's build-release/)
#   bash scripts/test.sh --sanitize  every test again under AddressSanitizer and
#                                    UndefinedBehaviorSanitizer, built in
#                                    build-asan/ (also: KIVO_SANITIZE=1)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
for arg in "$@"; do
  case "$arg" in
    --sanitize) export KIVO_SANITIZE=1 ;;
    *) echo "usage: bash scripts/test.sh [--sanitize]" >&2; exit 2 ;;
  esac
done
bash "$top/scripts/setup-debian.sh"
# The tests' build is unoptimised: it compiles in half the time, and the
# tests do not measure speed (scripts/bench.sh does, on a Release build).
export KIVO_BUILD_TYPE=${KIVO_BUILD_TYPE:-Debug}
bash "$top/scripts/build.sh"
if [ "${KIVO_SANITIZE:-0}" = 1 ]; then
  build=${KIVO_BUILD_DIR:-$top/build-asan}
  # Any finding ends the test program with a failure and a stack trace.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  build=${KIVO_BUILD_DIR:-$top/build}
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
