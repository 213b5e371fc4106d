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

# 4d. A staging folder another user left (a commit of theirs, stopped): the
# run as root changes nothing, says whose folder it is, and logs that the
# family cannot be used (not that it is in use).
if [[ $EUID -eq 0 ]] && id nobody >/dev/null 2>&1; then
  install A1B2C3D
  staging=$(data .kivo-A1B2C3D)
  mkdir "$staging"
  printf 'planted' >"$staging/A1B2C3D.VIN"
  printf 'KIVO COMMIT\nR A1B2C3D.VIN\nEND\n' >"$staging/#journal"
  chown -R nobody "$staging"
  chmod 700 "$staging"
  rc=$(run A1B2C3D)
  [[ $rc -ne 0 ]] || fail "a run beside another user's staging folder ended with 0"
  # The log says why, as standard error does.
  [[ $(log_entries) == "**ERROR** File family cannot be used:  - $(data A1B2C3D.KIN): The staging folder $staging/ belongs to nobody"* ]] ||
    fail "another user's staging folder, log: $(log_entries)"
  grep -qF "The staging folder $staging/ belongs to nobody" "$work/stderr" ||
    fail "another user's staging folder: not named with its owner: $(cat "$work/stderr")"
  cmp -s "$sample/DEMO10.KIN" "$(data A1B2C3D.KIN)" || fail "another user's staging folder: the input was changed"
  absent A1B2C3D.VIN "another user's staging folder"
  [[ $(cat "$staging/A1B2C3D.VIN") == planted ]] || fail "another user's staging folder was touched"
  rm -rf "$staging"
else
  echo "skipped: another user's staging folder needs root and the user nobody"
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

# 7. A file-size limit fails the run like a full disk: the message, the
# failed status and the log line, and nothing of the run is kept.
install A1B2C3D
rc=$( (ulimit -f 20 && run A1B2C3D) )
[[ $rc -ne 0 && $rc -lt 128 ]] || fail "a file-size limit ended with $rc"
grep -q 'Out of disk space.  Clear space on drive and reprocess.' "$work/stderr" ||
  fail "file-size limit: no message: $(cat "$work/stderr")"
[[ $(log_entries) == "**ERROR** Process failed:  - $(data A1B2C3D.KIN)" ]] || fail "file-size limit log: $(log_entries)"
for ext in VIN KMS KRJ KST; do absent "A1B2C3D.$ext" "file-size limit"; done
absent .kivo-A1B2C3D "file-size limit"

# 7a. A run that cannot create one of its files says so, fails, and leaves
# every earlier file as it was.
install A1B2C3D
rc=$(run + A1B2C3D)
[[ $rc -eq 0 ]] || fail "refused run: the first run ended with $rc"
cp -r "$work/kivo/Data" "$work/before"
rm "$(data A1B2C3D.KRJ)" && mkdir "$(data A1B2C3D.KRJ)"
rc=$(run + A1B2C3D)
[[ $rc -ne 0 ]] || fail "refused run ended with 0"
grep -q "Unable to open file - $(data A1B2C3D.KRJ)" "$work/stderr" || fail "refused run: no message: $(cat "$work/stderr")"
for ext in VIN KMS KST; do
  cmp -s "$work/before/A1B2C3D.$ext" "$(data A1B2C3D.$ext)" || fail "refused run: A1B2C3D.$ext changed"
done
absent .kivo-A1B2C3D "refused run"
rm -rf "$work/before"

# 8. Links planted at the output names and the log's are replaced by our
# files; the files they point to are never changed.
install A1B2C3D E5F6G7H
mkdir -p "$work/outside"
plant() {
  echo "outside $1" >"$work/outside/$1"
  ln -s "$work/outside/$1" "$(data "$1")"
}
check_planted() {
  cmp -s <(echo "outside $1") "$work/outside/$1" || fail "links: the file behind $1 was changed"
  [[ ! -L $(data "$1") ]] || fail "links: $1 is still a link"
}
for ext in VIN KMS KST VLN VNS VST; do plant "A1B2C3D.$ext"; done
plant E5F6G7H.KRJ
plant KIVOBAT.LOG
rc=$(run '$' '!' A1B2C3D)
[[ $rc -eq 0 ]] || fail "links: \$ ! A ended with $rc: $(cat "$work/stderr")"
rc=$(run + E5F6G7H)
[[ $rc -eq 0 ]] || fail "links: + B ended with $rc: $(cat "$work/stderr")"
for ext in VIN KMS KST VLN VNS VST; do check_planted "A1B2C3D.$ext"; exists "A1B2C3D.$ext" links; done
check_planted E5F6G7H.KRJ
exists E5F6G7H.KRJ links
check_planted KIVOBAT.LOG
for f in A1B2C3D E5F6G7H; do
  grep -q "File processed:  - $(data $f.KIN)" "$(data KIVOBAT.LOG)" || fail "links: no log line of $f"
done

# 8a. A log that cannot be opened (a folder, a FIFO, which must not be
# waited on): its lines go to standard error.
for make in "mkdir|Is a directory" "mkfifo|not a regular file"; do
  IFS='|' read -r make reason <<<"$make"
  install A1B2C3D
  $make "$(data KIVOBAT.LOG)"
  rc=$(cd "$work" && timeout 30 "$work/kivo/kivo2010" A1B2C3D >"$work/stdout" 2>"$work/stderr"; echo $?)
  [[ $rc -eq 0 ]] || fail "log $make: ended with $rc"
  grep -qF "Cannot open $(data KIVOBAT.LOG): $reason" "$work/stderr" || fail "log $make: the failure was not told"
  grep -q "^BATCH RAN ON" "$work/stderr" || fail "log $make: no date line on stderr"
  grep -q "^File processed:  - $(data A1B2C3D.KIN)" "$work/stderr" || fail "log $make: no file line on stderr"
done

# 9. Each log line is on the disk when it is written: a batch stopped (by
# the file layer's test hook) at the first file operation after the first
# file's line shows the date line and that line; the second file's results
# are not there, and running it again gives a whole run's results.
install A1B2C3D E5F6G7H
crash_run() { (export KIVO_CRASH_AT=$1 && run A1B2C3D E5F6G7H); }
processed_a() { [[ -f $(data KIVOBAT.LOG) ]] && grep -q "File processed:  - $(data A1B2C3D.KIN)" "$(data KIVOBAT.LOG)"; }
reset_run() { install A1B2C3D E5F6G7H; }
# The smallest stop at which the first file's line is in the log.
lo=1 hi=1
while :; do
  reset_run
  rc=$(crash_run $hi)
  if processed_a; then break; fi
  [[ $rc -eq 86 && $hi -lt 10000000 ]] || { fail "log: the hook never stopped after the first file ($rc)"; break; }
  lo=$hi hi=$((hi * 2))
done
while ((hi - lo > 1)); do
  mid=$(((lo + hi) / 2))
  reset_run
  crash_run $mid >/dev/null
  if processed_a; then hi=$mid; else lo=$mid; fi
done
reset_run
rc=$(crash_run $hi)
[[ $rc -eq 86 ]] || fail "log: the stopped batch ended with $rc"
expected="File processed:  - $(data A1B2C3D.KIN)"
check_log_shape
[[ $(log_entries) == "$expected" ]] || fail "log after a stop: $(log_entries)"
for ext in VIN KMS KST; do absent "E5F6G7H.$ext" "stopped batch"; done
rc=$(run E5F6G7H)
[[ $rc -eq 0 ]] || fail "the stopped file run again ended with $rc"
for ext in VIN KMS; do
  cmp -s "$(data A1B2C3D.$ext)" "$(data E5F6G7H.$ext)" || fail "the stopped file run again: $ext differs"
done
absent .kivo-E5F6G7H "the stopped file run again"
reset_run
rc=$(crash_run 2)
[[ $rc -eq 86 ]] || fail "log: the batch stopped at its second operation ended with $rc"
check_log_shape
[[ -z $(log_entries) ]] || fail "log after the date line's stop: $(log_entries)"

# 10. A damaged table is refused before any output: TABA cut in the middle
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

# 11. A table the run needs that holds no record is refused like a damaged
# one: an empty TRIV or CONV would otherwise give other results.
for table in TRIV CONV; do
  install ABC
  path=$work/kivo/Tables/$table.2KX
  : >"$path"
  rc=$(run '!' ABC)
  [[ $rc -ne 0 ]] || fail "an empty $table ended with 0"
  grep -qxF "KIVO: Damaged table - $path is empty" "$work/stderr" ||
    fail "empty $table message: $(cat "$work/stderr")"
  [[ $(log_entries) == "**ERROR** Process failed:  - $(data ABC.KIN)" ]] || fail "empty $table log: $(log_entries)"
  for ext in VIN KMS KRJ KST RAR VLN VST; do
    [[ ! -e $(data "ABC.$ext") ]] || fail "empty $table: ABC.$ext written"
  done
done

finish "command-line runs"
