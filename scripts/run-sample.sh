#!/usr/bin/env bash
# Sets everything up, builds, and runs the program on the bundled sample data.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup-debian.sh"
bash "$top/scripts/build.sh"
build=${KIVO_BUILD_DIR:-$top/build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/src/app/kivo2010"
