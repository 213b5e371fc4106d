#!/usr/bin/env bash
# The command-line run end to end, without a display: the program copied
# into a fresh folder with its settings file, the sample tables and input
# files in its data folder, run with the switches and names of a batch.
# Checks the batch log, the run files, the exit status, and that the
# settings file is left as it was.
# Arguments: the kivo2010 executable and the sample data folder.
set -uo pipefail
source "$(dirname "$0")/batch_common.sh"

# A fresh installation: program, settings, tables, and the named input
# files (copies of the sample input) in its data folder.
install() {
  rm -rf "$work/kivo"
  mkdir -p "$work/kivo/Data"
  cp "$program" "$work/kivo/kivo2010"
  cp -r "$sample/Tables" "$work/kivo/Tables"
  printf '; KIVO settings\r\n[Kivo]\r\nDataPath=%s\r\nTablePath=%s\r\nAutoOpenLastFileOpened=false\r\n' \
    "$work/kivo/Data" "$work/kivo/Tables" >"$work/kivo/HALV2003.INI"
  cp "$work/kivo/HALV2003.INI" "$work/ini.before"
  local name
  for name in "$@"; do cp "$sample/DEMO10.KIN" "$work/kivo/Data/$name.KIN"; done
}

data() { echo "$work/kivo/Data/$1"; }

run() {
  (cd "$work" && "$work/kivo/kivo2010" "$@" >"$work/stdout" 2>"$work/stderr")
  echo $?
}

# The log's lines after the date line, without their CR LF.
log_entries() { tail -n +2 "$(data KIVOBAT.LOG)" | tr -d '\r'; }

check_log_shape() {
  local log
  log=$(data KIVOBAT.LOG)
  [[ -f $log ]] || { fail "no batch log"; return; }
  head -n 1 "$log" | grep -qE $'^BATCH RAN ON\\.\\.\\.\\.\\.: [0-9]{2}/[0-9]{2}/[0-9]{4}\r$' ||
    fail "date line: $(head -n 1 "$log" | od -c | head -2)"
  [[ $(grep -c $'\r$' "$log") -eq $(wc -l <"$log") ]] || fail "a log line does not end with CR LF"
}

check_ini_unchanged() {
  cmp -s "$work/ini.before" "$work/kivo/HALV2003.INI" || fail "$1: the settings file was changed"
}

exists() { [[ -f $(data "$1") ]] || fail "$2: $1 missing"; }
absent() { [[ ! -e $(data "$1") ]] || fail "$2: $1 should not exist"; }

# 1. $ ! A B: both processed and translated with the linkage listing.
install A1B2C3D E5F6G7H
rc=$(run '$' '!' A1B2C3D E5F6G7H)
[[ $rc -eq 0 ]] || fail "\$ ! A B ended with $rc: $(cat "$work/stderr")"
check_log_shape
expected="File processed:  - $(data A1B2C3D.KIN)
File processed:  - $(data E5F6G7H.KIN)"
[[ $(log_entries) == "$expected" ]] || fail "\$ ! A B log: $(log_entries)"
for f in A1B2C3D E5F6G7H; do
  for ext in VIN KMS KST VLN VST VNS TBK BAK; do exists "$f.$ext" "\$ ! A B"; done
  # Without "+", a command-line run sends rejected records to .VIN.
  absent "$f.KRJ" "\$ ! A B"
done
check_ini_unchanged "\$ ! A B"

# 2. A + ! B: A without translation and with the command line's reject
# handling; B with its rejects in .KRJ and, since "+" stops "!", still
# without translation.
install A1B2C3D E5F6G7H
rc=$(run A1B2C3D + '!' E5F6G7H)
[[ $rc -eq 0 ]] || fail "A + ! B ended with $rc"
absent A1B2C3D.KRJ "A + ! B"
exists E5F6G7H.KRJ "A + ! B"
for f in A1B2C3D E5F6G7H; do absent "$f.VLN" "A + ! B"; absent "$f.VNS" "A + ! B"; done
[[ $(wc -l <"$(data A1B2C3D.VIN)") -gt $(wc -l <"$(data E5F6G7H.VIN)") ]] ||
  fail "A + ! B: the rejects of A should be in its .VIN"
check_ini_unchanged "A + ! B"

# 3. A missing name is logged and fails the run; the other file is still
# processed.
install E5F6G7H
rc=$(run NOFILE1 E5F6G7H)
[[ $rc -ne 0 ]] || fail "a missing name ended with 0"
expected="**ERROR** File not found:  - $(data NOFILE1.KIN)
File processed:  - $(data E5F6G7H.KIN)"
[[ $(log_entries) == "$expected" ]] || fail "missing name log: $(log_entries)"
exists E5F6G7H.VIN "missing name"

# 4. A file with companion rejects is not processed.
install A1B2C3D
printf 'x' >"$(data A1B2C3D.GRJ)"
rc=$(run A1B2C3D)
[[ $rc -ne 0 ]] || fail "a .GRJ present ended with 0"
[[ $(log_entries) == "**ERROR** .GRJ found:  - $(data A1B2C3D.GRJ)" ]] || fail ".GRJ log: $(log_entries)"
absent A1B2C3D.VIN ".GRJ present"

# 4a. One writer per file family. A lone run's results first; then, while
# another process holds the family lock of A (this script, as a second
# coder would, with its record in the lock file), the batch leaves A alone,
# logs the refusal and fails, and still runs B of the same folder; once the
# lock is free, A's run gives the lone run's results.
install A1B2C3D
rc=$(run '!' A1B2C3D)
[[ $rc -eq 0 ]] || fail "lone run ended with $rc"
mkdir -p "$work/lone"
for ext in VIN KMS VLN; do cp "$(data A1B2C3D.$ext)" "$work/lone/"; done
install A1B2C3D E5F6G7H
lockfile=$(data .A1B2C3D.lock)
exec 8<>"$lockfile"
flock -n 8 || fail "could not take the family lock for the test"
printf 'tester\t%d\tpc7\n' $$ >"$lockfile"
rc=$(run '!' A1B2C3D E5F6G7H 8>&-)
[[ $rc -ne 0 ]] || fail "a run on a locked family ended with 0"
expected="**ERROR** File in use (tester, process $$ on pc7):  - $(data A1B2C3D.KIN)
File processed:  - $(data E5F6G7H.KIN)"
[[ $(log_entries) == "$expected" ]] || fail "locked family log: $(log_entries)"
grep -qF "$(data A1B2C3D.KIN) is in use by tester, process $$ on pc7." "$work/stderr" ||
  fail "locked family: no refusal on standard error: $(cat "$work/stderr")"
cmp -s "$sample/DEMO10.KIN" "$(data A1B2C3D.KIN)" || fail "locked family: the input was changed"
for ext in VIN KMS KST VLN BAK; do absent "A1B2C3D.$ext" "locked family"; done
for ext in VIN VLN; do exists "E5F6G7H.$ext" "the other family beside a locked one"; done
exec 8>&-
rc=$(run '!' A1B2C3D)
[[ $rc -eq 0 ]] || fail "the run after the lock was freed ended with $rc"
for ext in VIN KMS VLN; do
  cmp -s "$work/lone/A1B2C3D.$ext" "$(data A1B2C3D.$ext)" || fail "after the lock: .$ext differs from a lone run's"
done

# 4b. Two batches on one family: the first is stopped while it holds the
# family lock (its record in the lock file names it); the second, from
# another instance (as another user's would be), is refused; the first then
# goes on and its results are the lone run's.
lockfile=$(data .A1B2C3D.lock)
held=false
for _ in $(seq 1 20); do
  install A1B2C3D
  (cd "$work" && exec "$work/kivo/kivo2010" '!' A1B2C3D >"$work/stdout.first" 2>"$work/stderr.first") &
  first=$!
  for _ in $(seq 1 20000); do grep -qs $'\t'"$first"$'\t' "$lockfile" && break; done
  kill -STOP "$first" 2>/dev/null
  if grep -qs $'\t'"$first"$'\t' "$lockfile"; then
    held=true
    break
  fi
  kill -CONT "$first" 2>/dev/null
  wait "$first"
done
if $held; then
  rc=$(KIVO_INSTANCE_DIR=$work/other run A1B2C3D)
  [[ $rc -ne 0 ]] || fail "a second batch on a family in use ended with 0"
  grep -qF "**ERROR** File in use ($(id -un), process $first on " "$(data KIVOBAT.LOG)" ||
    fail "second batch: no refusal naming the first in the log: $(tr -d '\r' <"$(data KIVOBAT.LOG)")"
  kill -CONT "$first"
  wait "$first"
  rc=$?
  [[ $rc -eq 0 ]] || fail "the first batch ended with $rc: $(cat "$work/stderr.first")"
  for ext in VIN KMS VLN; do
    cmp -s "$work/lone/A1B2C3D.$ext" "$(data A1B2C3D.$ext)" || fail "two batches: .$ext differs from a lone run's"
  done
else
  fail "the first batch was never caught holding its family lock"
fi

# 4c. The same with the lock held by another user (when this script runs as
# root and can be one): the flock tool as nobody on the family's lock file.
if [[ $EUID -eq 0 ]] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
  install A1B2C3D
  chmod 755 "$work"
  lockfile=$(data .A1B2C3D.lock)
  : >"$lockfile"
  # One process from setpriv to sleep, which holds the lock on its own
  # descriptor: killing it frees the lock and leaves nothing behind.
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    bash -c 'exec 8<"$1" && flock 8 && exec sleep 60' - "$lockfile" </dev/null >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 1 100); do flock -n "$lockfile" true || break; sleep 0.05; done
  rc=$(run A1B2C3D)
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
  [[ $rc -ne 0 ]] || fail "a run on a family another user holds ended with 0"
  [[ $(log_entries) == "**ERROR** File in use:  - $(data A1B2C3D.KIN)" ]] || fail "other user's lock log: $(log_entries)"
  cmp -s "$sample/DEMO10.KIN" "$(data A1B2C3D.KIN)" || fail "other user's lock: the input was changed"
  absent A1B2C3D.VIN "other user's lock"
  chmod 700 "$work"
else
  echo "skipped: a lock held by another user needs root, the user nobody and setpriv"
fi

# 5. Every name is taken as an input file: an answer file alone is not
# found, and beside its input file the input is run and the answers stay.
install
cp "$sample/DEMO10.KIN" "$(data ABC.ANS)"
rc=$(run ABC)
[[ $rc -ne 0 ]] || fail "an answer file alone ended with 0"
[[ $(log_entries) == "**ERROR** File not found:  - $(data ABC.KIN)" ]] || fail "answer file log: $(log_entries)"
printf '2010NY000000100011001000000000000          0' >"$(data ABC.KIN)"
rc=$(run ABC.ANS)
[[ $rc -eq 0 ]] || fail "an input beside its answer file ended with $rc"
cmp -s "$sample/DEMO10.KIN" "$(data ABC.ANS)" || fail "the answer file was changed"
exists ABC.VIN "answer file with its input"

# 6. Appending: a second batch adds its lines after the first's.
[[ $(grep -c 'BATCH RAN ON' "$(data KIVOBAT.LOG)") -eq 2 ]] || fail "the log was not appended to"

# 7. A damaged table is refused before any output: TABA cut in the middle
# of its last record (612 bytes of 17-byte records, 5 bytes cut).
install ABC
taba=$work/kivo/Tables/TABA.2KX
truncate -s 607 "$taba"
rc=$(run '!' ABC)
[[ $rc -ne 0 ]] || fail "a damaged table ended with 0"
grep -qxF "KIVO: Damaged table - $taba size 607 is not a multiple of the record length 17" "$work/stderr" ||
  fail "damaged table message: $(cat "$work/stderr")"
[[ $(log_entries) == "**ERROR** Process failed:  - $(data ABC.KIN)" ]] || fail "damaged table log: $(log_entries)"
for ext in VIN KMS KRJ KST RAR VLN VST; do
  [[ ! -e $(data "ABC.$ext") ]] || fail "damaged table: ABC.$ext written"
done

finish "command-line runs"
