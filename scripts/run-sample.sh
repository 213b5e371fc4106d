#!/usr/bin/env bash
# Sets everything up, builds the program, and runs its main job on the
# bundled sample: the program and the sample are copied into a fresh folder
# with its settings file, the selection run and the axis translation run
# over the sample input file from the command line, and the results are
# shown.
#
# Only the program it runs is built, optimised and without the tests, in
# build-release/ (or $KIVO_SAMPLE_BUILD_DIR): a folder of its own, which the
# tests' build (build/, scripts/test.sh) never reconfigures, and from which
# the README's steps to open the window on the sample take the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup-debian.sh"
build=${KIVO_SAMPLE_BUILD_DIR:-$top/build-release}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${KIVO_JOBS:-$(nproc)}" --target kivo2010

run=${KIVO_SAMPLE_DIR:-$(mktemp -d /tmp/kivo-sample.XXXXXX)}
mkdir -p "$run/Data"
cp "$build/src/app/kivo2010" "$run/"
cp -r "$top/data/sample/Tables" "$run/Tables"
cp "$top/data/sample/DEMO10.KIN" "$run/Data/"
printf '[Kivo]\r\nDataPath=%s\r\nTablePath=%s\r\nBackupPath=%s\r\n' \
  "$run/Data" "$run/Tables" "$run/Backup" >"$run/HALV2003.INI"

# No display is needed: without one the program reports on the console.
status=0
(cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen ./kivo2010 '$' '!' DEMO10) || status=$?

echo
echo "== Batch log ($run/Data/KIVOBAT.LOG)"
tr -d '\r' <"$run/Data/KIVOBAT.LOG"
echo
echo "== Selection statistics ($run/Data/DEMO10.KST), first page"
tr -d '\r' <"$run/Data/DEMO10.KST" | sed -n '1,/^TOTAL RECORDS IN .KRJ/p'
echo
echo "== Translation statistics ($run/Data/DEMO10.VST)"
tr -d '\r' <"$run/Data/DEMO10.VST"
echo
echo "== Output files in $run/Data"
ls -l "$run/Data"
exit $status
