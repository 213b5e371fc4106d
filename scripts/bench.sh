#!/usr/bin/env bash
# Benchmark of the batch: the program's command-line run, selection and axis
# translation, over a generated national-size workload, on one core; and the
# same selection with the Qt progress window on a virtual X display.
#
# Builds a Release build in build-bench/ (or $KIVO_BENCH_BUILD_DIR), then in a
# temporary folder generates (always the same bytes) decision tables the size
# of the real ones with kivo-tablebuild and an input file of
# $KIVO_BENCH_CERTIFICATES (100000) certificates, runs the batch three times
# each way (`kivo2010 BENCH`: the selection run with its sort; `kivo2010 !
# BENCH`: selection and translation; the selection again under xvfb-run, where
# the program has a display and shows its progress window) and takes the best
# time of each, the translation being the difference, and measures the I/O
# floor: copying the input and the files the run wrote with cat. The last line
# gives the rates (window: the selection with the window; peak memory: of the
# runs without a display):
#   selection N records/s; translation M records/s; both B records/s; window W records/s; floor F records/s; peak memory P MB
# This is a measurement, not a test: nothing fails on a slow machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${KIVO_BENCH_BUILD_DIR:-$top/build-bench}
certificates=${KIVO_BENCH_CERTIFICATES:-100000}
runs=3

bash "$top/scripts/setup-debian.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${KIVO_JOBS:-$(nproc)}" --target kivo2010 kivo-benchdata kivo-tablebuild >/dev/null
tools=$build/tools

work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/Tables" "$work/run"
"$tools/kivo-benchdata" "$work/src" "$work/run/BENCH.KIN" "$certificates"
"$tools/kivo-tablebuild" build-dir "$work/src" "$work/Tables"
"$tools/kivo-tablebuild" check "$work"/Tables/*.2KX "$work"/Tables/*.2K8
# The program with its settings file: the run folder is its data folder.
cp "$build/src/app/kivo2010" "$work/kivo2010"
printf '[Kivo]\r\nDataPath=%s\r\nTablePath=%s\r\n' "$work/run" "$work/Tables" >"$work/HALV2003.INI"

echo "machine: $(nproc) cores, $(uname -m), load average $(cut -d" " -f1-3 /proc/loadavg); phases pinned to one core"
echo "tables:"
for table in "$work"/Tables/*.2K*; do
  printf '  %-12s %9d bytes\n' "$(basename "$table")" "$(stat -c %s "$table")"
done
echo "input: $certificates certificates, $(stat -c %s "$work/run/BENCH.KIN") bytes"

# One core: the phases run pinned to the first processor the script may use.
pin=()
if command -v taskset >/dev/null; then
  cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')
  pin=(taskset -c "$cpu")
fi
# The peak resident size: GNU time's when it is there, else the driver's own
# report.
gnutime=()
[ -x /usr/bin/time ] && gnutime=(/usr/bin/time -f 'peak memory %M KB, cpu %U s user %S s system')

now() { date +%s%N; }
seconds() { printf '%d.%03d' $(($1 / 1000000000)) $((($1 / 1000000) % 1000)); }
# Runs the batch on BENCH ("select": selection only; "both": with the
# translation; "window": selection only, on a virtual X display with the
# progress window); sets elapsed (ns), peak (KB) and cpu (GNU time's CPU
# seconds, shown beside the elapsed time on a machine that others share).
# The window run is timed inside xvfb-run, so that starting the X server is
# not counted.
phase() {
  local log=$work/phase.log start end args=(BENCH) display=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen)
  [ "$1" = both ] && args=('!' BENCH)
  [ "$1" = window ] && display=(xvfb-run -a -s '-screen 0 1280x1024x24' env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
  if ! (cd "$work/run" && "${display[@]}" XDG_RUNTIME_DIR="$work" bash -c \
    'start=$(date +%s%N); "$@"; status=$?; echo "elapsed $(($(date +%s%N) - start))" >&2; exit $status' \
    timed "${gnutime[@]}" "${pin[@]}" "$work/kivo2010" "${args[@]}") 2>"$log"; then
    echo "the $1 phase failed:" >&2
    cat "$log" >&2
    exit 1
  fi
  elapsed=$(grep -o '^elapsed [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  peak=$(grep -o 'peak memory [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  cpu=$(grep -o 'cpu .*' "$log" | tail -1 || true)
}

best_select=0 best_both=0 best_window=0 best_floor=0 peak_kb=0
outputs=(BENCH.VIN BENCH.KMS BENCH.KRJ BENCH.KST BENCH.RAR BENCH.VLN BENCH.VST)
for run in $(seq 1 $runs); do
  (cd "$work/run" && rm -f "${outputs[@]}" COPY.*)
  phase select
  select_ns=$elapsed
  select_cpu=$cpu
  [ "$peak" -gt "$peak_kb" ] && peak_kb=$peak
  (cd "$work/run" && rm -f "${outputs[@]}")
  phase window
  window_ns=$elapsed
  window_cpu=$cpu
  (cd "$work/run" && rm -f "${outputs[@]}")
  phase both
  both_ns=$elapsed
  translate_cpu=$cpu
  [ "$peak" -gt "$peak_kb" ] && peak_kb=$peak
  # The floor: the input and every file the run wrote, copied with cat.
  start=$(now)
  (cd "$work/run" && for f in BENCH.*; do cat "$f" >"COPY.$f"; done)
  floor_ns=$(($(now) - start))
  echo "run $run: selection $(seconds "$select_ns") s${select_cpu:+ ($select_cpu)}," \
    "selection and translation $(seconds "$both_ns") s${translate_cpu:+ ($translate_cpu)}," \
    "selection with the window $(seconds "$window_ns") s${window_cpu:+ ($window_cpu)}, floor $(seconds "$floor_ns") s"
  [ "$best_select" -eq 0 ] || [ "$select_ns" -lt "$best_select" ] && best_select=$select_ns
  [ "$best_both" -eq 0 ] || [ "$both_ns" -lt "$best_both" ] && best_both=$both_ns
  [ "$best_window" -eq 0 ] || [ "$window_ns" -lt "$best_window" ] && best_window=$window_ns
  [ "$best_floor" -eq 0 ] || [ "$floor_ns" -lt "$best_floor" ] && best_floor=$floor_ns
done

echo "run files:"
(cd "$work/run" && for f in BENCH.*; do printf '  %-10s %10d bytes  %s\n' "$f" "$(stat -c %s "$f")" \
  "$( [ "$f" = BENCH.KST ] || sha256sum "$f" | cut -c1-16)"; done)

rate() { echo $((certificates * 1000000000 / $1)); }
# The translation's share: the best run with it less the best run without
# it (at least a millisecond, the clock's noise).
best_translate=$((best_both - best_select > 1000000 ? best_both - best_select : 1000000))
printf 'selection %d records/s; translation %d records/s; both %d records/s; window %d records/s; floor %d records/s; peak memory %d MB\n' \
  "$(rate "$best_select")" "$(rate "$best_translate")" "$(rate "$best_both")" "$(rate "$best_window")" \
  "$(rate "$best_floor")" "$(((peak_kb + 1023) / 1024))"
