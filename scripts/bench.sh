#!/usr/bin/env bash
# Benchmark of the batch and of the main window's record-file commands, over
# a generated national-size workload, on one core.
#
# Builds a Release build in build-bench/ (or $KIVO_BENCH_BUILD_DIR) of the
# program and the benchmark's tools only, then in a temporary folder
# generates (always the same bytes) decision tables the size of the real
# ones with kivo-tablebuild and an input file of $KIVO_BENCH_CERTIFICATES
# (100000) certificates, and runs each of these three times, taking the best
# time of each:
#   - selection: `kivo2010 BENCH`, the selection run with its sort;
#   - translation: the axis translation alone over the selection's outputs,
#     as Process > VELSTAN runs it (kivo-benchops translate), so that its
#     figure is measured and not derived from two others;
#   - both: `kivo2010 ! BENCH`, selection and translation;
#   - window: the selection again under xvfb-run, where the program has a
#     display and shows its progress window;
#   - floor: what the "both" run writes, done again without the program by
#     kivo-benchops floor, in the same folder under the family FLOOR: the
#     same files with the same bytes, the hard link where the program links
#     (.BAK), the write-back started where the program starts it, and the
#     same fsync and fdatasync calls in the same order (21 and 2: per
#     commit the staging folder's making, each file, the journal, the
#     staging folder and the data folder; the batch log's two lines), from
#     what the run found before it began (made off the clock), and with
#     every byte it writes read into its own memory before its clock
#     starts (read, not mapped: the program writes from its own buffers,
#     and pages of a mapped file would be faulted in inside each write).
#     Its time was checked against a plain C program writing the same
#     bytes from memory with the same calls (a throwaway, not kept), at
#     100,000 certificates, three runs of each taken in turn on a machine
#     shared with other builds (load average about 30 on 8 cores): the
#     floor 1.32-1.60 s (its CPU 0.32-0.51 s), the C program 1.52-2.02 s;
#     the floor that wrote from the mapped files had taken 2.20-3.30 s
#     (its CPU 0.88-0.90 s) beside them. Checked against the program
#     with `scripts/bench.sh --check`, which traces the "both" run and
#     the floor with strace and compares their writes in this folder
#     after the family's name (tools/bench/traced_writes.py):
#     the creations, links, renames, removals, mode changes and syncs in
#     their order, the bytes of each file and the write-back offsets. On
#     the commit that made the floor so, the two were the same: 90 lines,
#     21 fsync and 2 fdatasync calls, 1 link, 12 renames.
# Then the main window's record-file commands, each in the core (no display)
# and in a Qt application under xvfb-run with its please-wait box or
# progress window (kivo-benchops and kivo-benchops --window, which shows
# a main window and a dialog of each kind once before its clock starts, as
# a coder's session has: the first dialog's costs, its fonts among them,
# are paid once a session and are not the command's): the filter
# (codes I00 to I99) and the sequence check over the input ten times (a
# shipment of a million records at the default size), and the merge of two
# sorted translated files of about 200,000 lines each (the translation's
# .VLN four times under other certificate numbers, split into alternate
# lines, every 20th in both); and `LC_ALL=C sort -m` over the same two files
# for the merge's CPU time to be compared with.
# Then the sort that runs before every run, alone (kivo-benchops sort), on a
# generated input of $KIVO_BENCH_SORT_CERTIFICATES (1000000) certificates
# whose lines are put out of order first (always the same order), once.
# The two lines before the last give the merge's peak resident size (of its
# runs in the core, the largest) and the sort's, with its input's size:
#   merge peak memory P MB
#   sort peak memory P MB for an input of S MB
# The last line gives the rates (peak memory: of the batch runs without a
# display), the commands' window/core ratios of elapsed time and the merge's
# CPU time over sort's:
#   selection N records/s; translation M records/s; both B records/s; window W records/s; floor F records/s; peak memory P MB; filter window/core X; sequence check window/core Y; merge window/core Z; merge/sort S
# This is a measurement, not a test: nothing fails on a slow machine.
#
# With --check it builds and generates the same, runs the selection once
# (so that the "both" run finds what it finds in the measured runs: the
# batch log, .BAK and .TBK), then the "both" run and the floor once each
# under strace (Debian's strace package), and compares their writes: it
# prints them and ends with status 0 when they are the same, else the
# difference and status 1. Nothing is timed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = --check ]; then
  check=1
  command -v strace >/dev/null || { echo "bench.sh --check needs strace (apt-get install strace)" >&2; exit 1; }
fi
build=${KIVO_BENCH_BUILD_DIR:-$top/build-bench}
certificates=${KIVO_BENCH_CERTIFICATES:-100000}
sort_certificates=${KIVO_BENCH_SORT_CERTIFICATES:-1000000}
runs=3

bash "$top/scripts/setup-debian.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"${KIVO_JOBS:-$(nproc)}" --target kivo2010 kivo-benchdata kivo-tablebuild kivo-benchops >/dev/null
tools=$build/tools

work=$(mktemp -d "${TMPDIR:-/tmp}/kivo-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The program's single-instance lock in a folder of this run, apart from a
# program the user has running.
export KIVO_INSTANCE_DIR=$work
mkdir -p "$work/src" "$work/Tables" "$work/run"
"$tools/kivo-benchdata" "$work/src" "$work/run/BENCH.KIN" "$certificates"
"$tools/kivo-tablebuild" build-dir "$work/src" "$work/Tables"
"$tools/kivo-tablebuild" check "$work"/Tables/*.2KX "$work"/Tables/*.2K8
# The program with its settings file: the run folder is its data folder.
cp "$build/src/app/kivo2010" "$work/kivo2010"
printf '[Kivo]\r\nDataPath=%s\r\nTablePath=%s\r\n' "$work/run" "$work/Tables" >"$work/HALV2003.INI"

outputs=(BENCH.VIN BENCH.KMS BENCH.KRJ BENCH.KST BENCH.RAR BENCH.VLN BENCH.VST)
if [ "$check" = 1 ]; then
  offscreen=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work")
  traced=(strace -f -y -qq -s 64 -e trace=open,openat,creat,mkdir,mkdirat,unlink,unlinkat,rmdir,link,linkat,rename,renameat,renameat2,fsync,fdatasync,sync_file_range,fchmod,ftruncate,write,pwrite64,writev,pwritev,pwritev2)
  (cd "$work/run" && "${offscreen[@]}" "$work/kivo2010" BENCH >/dev/null 2>&1 && rm -f "${outputs[@]}")
  (cd "$work/run" && "${offscreen[@]}" "${traced[@]}" -o "$work/program.trace" "$work/kivo2010" '!' BENCH) \
    >"$work/check.log" 2>&1 || { echo "the both run failed:" >&2; cat "$work/check.log" >&2; exit 1; }
  (cd "$work/run" && "${traced[@]}" -o "$work/floor.trace" "$tools/kivo-benchops" floor "$work/run/BENCH.KIN") \
    >"$work/check.log" 2>&1 || { echo "the floor failed:" >&2; cat "$work/check.log" >&2; exit 1; }
  python3 "$top/tools/bench/traced_writes.py" "$work/program.trace" "$work/run" BENCH KIVOBAT.LOG >"$work/program.writes"
  python3 "$top/tools/bench/traced_writes.py" "$work/floor.trace" "$work/run" FLOOR FLOORBAT.LOG >"$work/floor.writes"
  cat "$work/program.writes"
  if diff -u "$work/program.writes" "$work/floor.writes"; then
    echo "the floor does the program's writes: $(wc -l <"$work/program.writes") lines," \
      "$(grep -c '^fsync ' "$work/program.writes") fsync and $(grep -c '^fdatasync ' "$work/program.writes") fdatasync calls," \
      "$(grep -c '^link ' "$work/program.writes") link, $(grep -c '^rename ' "$work/program.writes") renames"
    exit 0
  fi
  echo "the floor's writes differ from the program's (above: - the program's, + the floor's)"
  exit 1
fi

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

# Runs kivo-benchops on a command in the run folder ("core": no display;
# "window": under xvfb-run); sets elapsed and cpu_ns (the command's own, in
# ns, as the tool measures them: not its start nor its connection to the
# display) and tool_peak_kb (the tool's peak resident size).
tool() {
  local where=$1 log=$work/tool.log display=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen) window=()
  shift
  if [ "$where" = window ]; then
    display=(xvfb-run -a -s '-screen 0 1280x1024x24' env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    window=(--window)
  fi
  if ! (cd "$work/run" && "${display[@]}" XDG_RUNTIME_DIR="$work" "${pin[@]}" "$tools/kivo-benchops" "${window[@]}" "$@") \
    2>"$log"; then
    echo "kivo-benchops $where $1 failed:" >&2
    cat "$log" >&2
    exit 1
  fi
  elapsed=$(grep -o '^elapsed [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  cpu_ns=$(grep -o 'cpu [0-9]* ns' "$log" | tail -1 | grep -o '[0-9]*')
  tool_peak_kb=$(grep -o 'peak memory [0-9]* KB' "$log" | tail -1 | grep -o '[0-9]*')
}

best_select=0 best_translate=0 best_both=0 best_window=0 best_floor=0 peak_kb=0
for run in $(seq 1 $runs); do
  (cd "$work/run" && rm -f "${outputs[@]}" FLOOR.* FLOORBAT.LOG)
  phase select
  select_ns=$elapsed
  select_cpu=$cpu
  [ "$peak" -gt "$peak_kb" ] && peak_kb=$peak
  # The translation of the selection's outputs, alone.
  tool core translate "$work" "$work/run/BENCH.KIN"
  translate_ns=$elapsed
  translate_cpu=$cpu_ns
  translated=$(cd "$work/run" && sha256sum BENCH.VLN | cut -c1-16)
  (cd "$work/run" && rm -f "${outputs[@]}")
  phase window
  window_ns=$elapsed
  window_cpu=$cpu
  (cd "$work/run" && rm -f "${outputs[@]}")
  phase both
  both_ns=$elapsed
  both_cpu=$cpu
  [ "$peak" -gt "$peak_kb" ] && peak_kb=$peak
  # The floor: what the "both" run wrote, written again as it wrote it.
  tool core floor "$work/run/BENCH.KIN"
  floor_ns=$elapsed
  echo "run $run: selection $(seconds "$select_ns") s${select_cpu:+ ($select_cpu)}," \
    "translation $(seconds "$translate_ns") s (cpu $(seconds "$translate_cpu") s)," \
    "selection and translation $(seconds "$both_ns") s${both_cpu:+ ($both_cpu)}," \
    "selection with the window $(seconds "$window_ns") s${window_cpu:+ ($window_cpu)}, floor $(seconds "$floor_ns") s"
  [ "$best_select" -eq 0 ] || [ "$select_ns" -lt "$best_select" ] && best_select=$select_ns
  [ "$best_translate" -eq 0 ] || [ "$translate_ns" -lt "$best_translate" ] && best_translate=$translate_ns
  [ "$best_both" -eq 0 ] || [ "$both_ns" -lt "$best_both" ] && best_both=$both_ns
  [ "$best_window" -eq 0 ] || [ "$window_ns" -lt "$best_window" ] && best_window=$window_ns
  [ "$best_floor" -eq 0 ] || [ "$floor_ns" -lt "$best_floor" ] && best_floor=$floor_ns
done
(cd "$work/run" && rm -f FLOOR.* FLOORBAT.LOG)

echo "run files:"
(cd "$work/run" && for f in BENCH.*; do printf '  %-10s %10d bytes  %s\n' "$f" "$(stat -c %s "$f")" \
  "$( [ "$f" = BENCH.KST ] || sha256sum "$f" | cut -c1-16)"; done)
echo "  the translation alone wrote BENCH.VLN $translated"

# The record-file commands' inputs: the input ten times (a file of several
# shipments), and two sorted translated files.
(cd "$work/run" && for i in $(seq 1 10); do cat BENCH.KIN; done >RECORDS.KIN)
copies=$((1000000 / (certificates + 1)))
[ "$copies" -gt 4 ] && copies=4
[ "$copies" -lt 1 ] && copies=1
(cd "$work/run" &&
  for k in $(seq 0 $((copies - 1))); do
    awk -v offset=$((k * (certificates + 1))) \
      '{ printf "%s%06d%s\n", substr($0, 1, 6), substr($0, 7, 6) + offset, substr($0, 13) }' BENCH.VLN
  done >ALL.VLN &&
  awk 'NR % 2 == 1 || NR % 20 == 0' ALL.VLN >FIRST.VLN &&
  awk 'NR % 2 == 0' ALL.VLN >SECOND.VLN)
echo "record files: RECORDS.KIN $(stat -c %s "$work/run/RECORDS.KIN") bytes;" \
  "FIRST.VLN $(wc -l <"$work/run/FIRST.VLN") and SECOND.VLN $(wc -l <"$work/run/SECOND.VLN") lines"

# The best elapsed time of three runs of a command in the core and in the
# window, each run after cleanup; sets best_core, best_window_ns, best_cpu
# (the core's least CPU time) and core_peak_kb (the core's largest peak
# resident size).
command_phases() {
  local name=$1 cleanup=$2 where
  shift 2
  best_core=0 best_window_ns=0 best_cpu=0 core_peak_kb=0
  for run in $(seq 1 $runs); do
    for where in core window; do
      (cd "$work/run" && eval "$cleanup")
      tool "$where" "$@"
      if [ "$where" = core ]; then
        [ "$best_core" -eq 0 ] || [ "$elapsed" -lt "$best_core" ] && best_core=$elapsed
        [ "$best_cpu" -eq 0 ] || [ "$cpu_ns" -lt "$best_cpu" ] && best_cpu=$cpu_ns
        [ "$tool_peak_kb" -gt "$core_peak_kb" ] && core_peak_kb=$tool_peak_kb
      else
        [ "$best_window_ns" -eq 0 ] || [ "$elapsed" -lt "$best_window_ns" ] && best_window_ns=$elapsed
      fi
      echo "run $run: $name, $where: $(seconds "$elapsed") s (cpu $(seconds "$cpu_ns") s)"
    done
  done
}
ratio() { echo "$1 $2" | awk '{ printf "%.2f", $1 / $2 }'; }

command_phases filter 'rm -f QUERY1.* RECORDS.QDX' filter "$work/run/RECORDS.KIN" QUERY1 I00 I99
filter_ratio=$(ratio "$best_window_ns" "$best_core")
command_phases "sequence check" 'rm -f RECORDS.SSQ' sequence "$work/run/RECORDS.KIN" 1 "$certificates"
sequence_ratio=$(ratio "$best_window_ns" "$best_core")
command_phases merge 'rm -f MERGED.VLN' merge "$work/run/MERGED.VLN" "$work/run/FIRST.VLN" "$work/run/SECOND.VLN"
merge_ratio=$(ratio "$best_window_ns" "$best_core")
best_merge_cpu=$best_cpu
merge_peak_kb=$core_peak_kb
# sort's CPU time (user and system), pinned as the merge is.
best_sort_cpu=0
for run in $(seq 1 $runs); do
  (cd "$work/run" && rm -f SORTED.VLN &&
    /usr/bin/time -f 'cpu %U %S' "${pin[@]}" env LC_ALL=C sort -m FIRST.VLN SECOND.VLN -o SORTED.VLN) 2>"$work/sort.log"
  sort_cpu=$(awk '/^cpu / { printf "%d", ($2 + $3) * 1000000000 }' "$work/sort.log")
  [ "$best_sort_cpu" -eq 0 ] || [ "$sort_cpu" -lt "$best_sort_cpu" ] && best_sort_cpu=$sort_cpu
  echo "run $run: LC_ALL=C sort -m: cpu $(seconds "$sort_cpu") s"
done
[ "$best_sort_cpu" -gt 0 ] || best_sort_cpu=10000000  # below the clock's 10 ms

echo "command files:"
(cd "$work/run" && for f in QUERY1.KIN RECORDS.QDX MERGED.VLN; do
  printf '  %-11s %10d bytes  %s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -c1-16)"; done
  # The report names the file it checked, in this run's folder.
  printf '  %-11s %10d bytes  %s (without the path)\n' RECORDS.SSQ "$(stat -c %s RECORDS.SSQ)" \
    "$(grep -v 'for Shipment' RECORDS.SSQ | sha256sum | cut -c1-16)"
  cmp -s MERGED.VLN ALL.VLN && echo "  MERGED.VLN holds every line of the two files, once" ||
    echo "  MERGED.VLN differs from the lines of the two files")

# The sort alone, on a national year's input out of order. The generator
# numbers at most 999999 certificates; past that, its certificates come
# again under the next data year. Each line goes to the place (its number
# times a constant) modulo a prime above the count.
mkdir -p "$work/sortsrc" "$work/sort"
generated=$((sort_certificates < 999999 ? sort_certificates : 999999))
"$tools/kivo-benchdata" "$work/sortsrc" "$work/sort/ORDERED.KIN" "$generated" >/dev/null
rm -rf "$work/sortsrc"
{
  cat "$work/sort/ORDERED.KIN"
  extra=$((sort_certificates - generated)) year=1
  while [ "$extra" -gt 0 ]; do
    awk -v extra="$extra" -v year="$year" 'FNR > 1 && FNR <= extra + 1 {
      printf "%04d%s\n", substr($0, 1, 4) + year, substr($0, 5) }' "$work/sort/ORDERED.KIN"
    extra=$((extra - generated)) year=$((year + 1))
  done
} | awk -v prime=2147483647 '{ printf "%010d\t%s\n", (NR * 611953) % prime, $0 }' |
  LC_ALL=C sort -S 25% -T "$work/sort" | cut -f2- >"$work/sort/SORT.KIN"
rm -f "$work/sort/ORDERED.KIN"
sort_input_bytes=$(stat -c %s "$work/sort/SORT.KIN")
tool core sort "$work/sort/SORT.KIN"
echo "sort of $sort_certificates certificates: $(seconds "$elapsed") s (cpu $(seconds "$cpu_ns") s)," \
  "peak memory $tool_peak_kb KB, input $sort_input_bytes bytes"
sort_peak_kb=$tool_peak_kb
rm -rf "$work/sort"

rate() { echo $((certificates * 1000000000 / $1)); }
echo "merge peak memory $(((merge_peak_kb + 1023) / 1024)) MB"
echo "sort peak memory $(((sort_peak_kb + 1023) / 1024)) MB for an input of $(((sort_input_bytes + 1048575) / 1048576)) MB"
printf 'selection %d records/s; translation %d records/s; both %d records/s; window %d records/s; floor %d records/s; peak memory %d MB; filter window/core %s; sequence check window/core %s; merge window/core %s; merge/sort %s\n' \
  "$(rate "$best_select")" "$(rate "$best_translate")" "$(rate "$best_both")" "$(rate "$best_window")" \
  "$(rate "$best_floor")" "$(((peak_kb + 1023) / 1024))" "$filter_ratio" "$sequence_ratio" "$merge_ratio" \
  "$(ratio "$best_merge_cpu" "$best_sort_cpu")"
