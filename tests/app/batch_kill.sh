#!/usr/bin/env bash
# The command-line batch with translation killed from within at chosen file
# operations (the file layer's test hook, KIVO_CRASH_AT=N with
# KIVO_CRASH_KILL=1: SIGKILL at the Nth write, rename or delete of a file).
# After each kill, every file under its real name must be its version from
# before the batch or from an uninterrupted batch, and the batch run again
# must give the uninterrupted batch's files byte for byte, with no staging
# folder of ours left. The stops: every one of the first and last operations,
# every one around each commit (the sort's, the selection's, the
# translation's) and a stride through the records in between.
# Arguments: the kivo2010 executable and the sample data folder.
set -uo pipefail
source "$(dirname "$0")/batch_common.sh"

mkdir -p "$work/kivo/Data"
cp "$program" "$work/kivo/kivo2010"
cp -r "$sample/Tables" "$work/kivo/Tables"
printf '; KIVO settings\r\n[Kivo]\r\nDataPath=%s\r\nTablePath=%s\r\nAutoOpenLastFileOpened=false\r\n' \
  "$work/kivo/Data" "$work/kivo/Tables" >"$work/kivo/HALV2003.INI"
data=$work/kivo/Data

# The before-state: the input and an earlier run's results of the same
# family (so that each result has a previous version to keep), written
# with other contents than the batch gives.
fresh() {
  rm -rf "$data"
  mkdir -p "$data"
  cp "$sample/DEMO10.KIN" "$data/DEMO.KIN"
  local ext
  for ext in VIN KMS KST RAR VLN VST; do printf 'earlier %s\r\n' "$ext" >"$data/DEMO.$ext"; done
}

# The batch's status; the shell's note of a killed child is not shown.
batch() { (cd "$work" && "$work/kivo/kivo2010" '!' DEMO >/dev/null 2>"$work/stderr") 2>/dev/null; }

# Dates are the day's: a run on either side of midnight writes another one.
same() {
  cmp -s "$1" "$2" && return 0
  [[ -f $1 && -f $2 ]] || return 1
  local pattern='s#[0-9][0-9]/[0-9][0-9]/[0-9][0-9][0-9][0-9]#DATE#g'
  cmp -s <(sed "$pattern" "$1") <(sed "$pattern" "$2")
}

# The files of a state folder that have real names (no lock, no staging).
real_files() { (cd "$1" && find . -maxdepth 1 -type f ! -name '.*' -printf '%f\n' | sort); }

fresh
mkdir -p "$work/before" "$work/after"
cp -p "$data"/DEMO.* "$work/before/"
batch
rc=$?
[[ $rc -eq 0 ]] || fail "the uninterrupted batch ended with $rc: $(cat "$work/stderr")"
cp -p "$data"/* "$work/after/"
for ext in VIN KMS KST VLN VST TBK BAK; do
  [[ -f $work/after/DEMO.$ext ]] || fail "the uninterrupted batch wrote no .$ext"
done

# How many file operations the batch makes: the last N that still stops it.
last=0
step=256
while [[ $step -ge 1 ]]; do
  fresh
  KIVO_CRASH_AT=$((last + step)) KIVO_CRASH_KILL=1 batch
  [[ $? -eq 137 ]] && last=$((last + step)) || step=$((step / 2))
  [[ $last -gt 100000 ]] && { fail "the batch does not end"; finish "batch kill"; }
done
[[ $last -ge 50 ]] || fail "only $last file operations in a batch with translation"

# The first stop after which name holds its new version: that file's commit
# lies just before it.
committed_by() {
  local low=1 high=$last middle
  while [[ $low -lt $high ]]; do
    middle=$(((low + high) / 2))
    fresh
    KIVO_CRASH_AT=$middle KIVO_CRASH_KILL=1 batch
    if same "$data/$1" "$work/after/$1"; then high=$middle; else low=$((middle + 1)); fi
  done
  echo "$low"
}
windows=()
for name in DEMO.BAK DEMO.VIN DEMO.VLN; do
  at=$(committed_by "$name")
  windows+=($((at - 15)) $((at + 3)))
done

stops=()
for ((n = 1; n <= last; n++)); do
  chosen=false
  if [[ $n -le 10 || $n -gt $((last - 10)) || $((n % 53)) -eq 0 ]]; then chosen=true; fi
  for ((w = 0; w < ${#windows[@]}; w += 2)); do
    [[ $n -ge ${windows[w]} && $n -le ${windows[w + 1]} ]] && chosen=true
  done
  $chosen && stops+=("$n")
done

for n in "${stops[@]}"; do
  fresh
  KIVO_CRASH_AT=$n KIVO_CRASH_KILL=1 batch
  rc=$?
  if [[ $rc -ne 137 ]]; then
    fail "stop $n: the batch ended with $rc, not by SIGKILL"
    continue
  fi
  # Each real-named file is the before- or the after-version; the log is
  # written line by line, so it is the start of the uninterrupted one.
  for name in $( (real_files "$data"; real_files "$work/before"; real_files "$work/after") | sort -u); do
    [[ $name == KIVOBAT.LOG ]] && continue
    here=$data/$name
    if [[ -f $here ]]; then
      same "$here" "$work/before/$name" || same "$here" "$work/after/$name" ||
        fail "stop $n: $name is neither its earlier nor its new version ($(wc -c <"$here") bytes)"
    elif [[ -f $work/before/$name ]]; then
      fail "stop $n: $name is missing"
    fi
  done
  : >"$work/log.stopped"
  if [[ -f $data/KIVOBAT.LOG ]]; then
    cp "$data/KIVOBAT.LOG" "$work/log.stopped"
    head -c "$(wc -c <"$data/KIVOBAT.LOG")" "$work/after/KIVOBAT.LOG" >"$work/log.start"
    same "$data/KIVOBAT.LOG" "$work/log.start" || fail "stop $n: the log is not the start of a whole batch's log"
  fi

  # The batch again: the uninterrupted results, and nothing of ours left.
  batch
  rc=$?
  [[ $rc -eq 0 ]] || fail "stop $n: the batch run again ended with $rc: $(cat "$work/stderr")"
  [[ $(real_files "$data") == $(real_files "$work/after") ]] ||
    fail "stop $n: the files after the batch run again are $(real_files "$data" | tr '\n' ' ')"
  for name in $(real_files "$work/after"); do
    expected=$work/after/$name
    # The log is appended to: the stopped batch's lines, then a whole one's.
    if [[ $name == KIVOBAT.LOG ]]; then
      cat "$work/log.stopped" "$work/after/$name" >"$work/log.expected"
      expected=$work/log.expected
    fi
    same "$data/$name" "$expected" || fail "stop $n: $name differs from an uninterrupted batch's"
  done
  leftovers=$(cd "$data" && find . -mindepth 1 -name '.kivo-*' -printf '%f ')
  [[ -z $leftovers ]] || fail "stop $n: left behind: $leftovers"
  [[ $failures -gt 20 ]] && break
done

echo "stops: ${#stops[@]} of $last file operations; commits end near ${windows[*]}"
finish "batch kill"
