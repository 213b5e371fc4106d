#!/usr/bin/env bash
# Sets everything up, builds, and runs the program's main job on the bundled
# sample: the program and the sample are copied into a fresh folder with its
# settings file, the selection run and the axis translation run over the
# sample input file from the command line, and the results are shown.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/setup-debian.sh"
bash "$top/scripts/build.sh"
build=${KIVO_BUILD_DIR:-$top/build}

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
