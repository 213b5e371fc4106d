#!/usr/bin/env bash
# The command-line run on bad input, bad settings, files that cannot be
# written and things that are not files, end to end without a display. For
# each case: the exit status is not 0, standard error says why (naming the
# file), the batch log has an "**ERROR**" line and no "File processed" line
# for the file, and no earlier file of the data folder was changed.
# Every run has a time limit, so that an open that waits (a FIFO) fails the
# case instead of stopping the test.
# Arguments: the kivo2010 executable and the sample data folder.
set -uo pipefail
source "$(dirname "$0")/batch_common.sh"

top=$work/kivo
data() { echo "$top/Data/$1"; }

# A fresh installation with the sample tables and DEMO10.KIN as NAME.KIN.
install() {
  rm -rf "$top"
  mkdir -p "$top/Data"
  cp "$program" "$top/kivo2010"
  cp -r "$sample/Tables" "$top/Tables"
  write_ini "$top/Data"
  cp "$sample/DEMO10.KIN" "$(data NAME.KIN)"
}

write_ini() {
  printf '[Kivo]\r\nDataPath=%s\r\nTablePath=%s\r\nAutoOpenLastFileOpened=false\r\n' "$1" "$top/Tables" \
    >"$top/HALV2003.INI"
}

# Runs the program with the arguments, within a time limit; the exit status
# in $rc (124: the time ran out).
run() {
  (cd "$work" && timeout 30 "$top/kivo2010" "$@" >"$work/stdout" 2>"$work/stderr")
  rc=$?
}

# Name, size, inode and time of change of every entry of the data folder
# except the log: a file rewritten or replaced shows.
snapshot() { (cd "$top/Data" && find . -mindepth 1 ! -name KIVOBAT.LOG -printf '%P %y %s %i %C@\n' | sort); }

# The log's lines without the date lines and their CR LF.
log_entries() { [[ -f $(data KIVOBAT.LOG) ]] && grep -v '^BATCH RAN ON' "$(data KIVOBAT.LOG)" | tr -d '\r'; }

# A message for a fault that is neither: nothing is renamed before the
# input has been read, and these runs fail before anything is renamed.
never_said="Unable to rename file"

# check CASE STDERR-TEXT... : refused as the header says; every text must
# appear on standard error, and $never_said must not. The log must hold
# exactly $expected_log.
check_refused() {
  local name=$1
  shift
  [[ $rc -ne 124 ]] || { fail "$name: the run did not end"; return; }
  [[ $rc -ne 0 ]] || fail "$name: exit status 0"
  local text
  for text in "$@"; do
    grep -qF -- "$text" "$work/stderr" || fail "$name: standard error lacks \"$text\": $(cat "$work/stderr")"
  done
  ! grep -qF -- "$never_said" "$work/stderr" || fail "$name: standard error says \"$never_said\": $(cat "$work/stderr")"
  [[ "$(log_entries)" == "$expected_log" ]] || fail "$name: log: $(log_entries)"
  [[ "$(snapshot)" == "$before" ]] || fail "$name: the data folder changed: $(diff <(echo "$before") <(snapshot))"
}

kin=$(data NAME.KIN)
failed_log="**ERROR** Process failed:  - $kin"

# ---- input without records, and lines that are not records ----------------

declare -A inputs=(
  [empty]=""
  [eleven]="2010NY00000"
)
for name in empty eleven; do
  install
  printf '%s' "${inputs[$name]}" >"$kin"
  before=$(snapshot)
  run NAME
  expected_log="**ERROR** No records:  - $kin"
  check_refused "$name input" "No records in .KIN file. Process aborted."
done

# Each case makes NAME.KIN; the message names the file (and the line at
# fault); a second run refuses it again, so nothing was dropped or lost.
sort_refused="Unable to sort file - $kin"
not_opened="Unable to open file - $kin"
not_record="Line 1 is not a certificate record (column 7 is not a digit)"
too_long="Line 1 is longer than a record (261 characters) and holds more than blanks after it."
bad_inputs=(
  "NUL bytes%head -c 100 /dev/zero >\"\$kin\"%$sort_refused%$not_record"
  "a 2 GB sparse file%: >\"\$kin\" && truncate -s 2G \"\$kin\"%$sort_refused%$too_long"
  "CR-only line ends%sed 's/\r\$//' \"$sample/DEMO10.KIN\" | tr '\n' '\r' >\"\$kin\"%$sort_refused%$too_long"
  "a letter in column 7%sed '3s/^\(......\)./\1A/' \"$sample/DEMO10.KIN\" >\"\$kin\"%$sort_refused%Line 3 is not a certificate record"
  "only blank lines%printf '\r\n          \r\n\r\n\x1a' >\"\$kin\"%$sort_refused%The file holds no record."
  "a FIFO as the input%rm \"\$kin\" && mkfifo \"\$kin\"%$not_opened%not a regular file"
  "a link to /dev/zero as the input%ln -sf /dev/zero \"\$kin\"%$not_opened%not a regular file"
  "a folder as the input%rm \"\$kin\" && mkdir \"\$kin\"%$not_opened%Is a directory"
)
for entry in "${bad_inputs[@]}"; do
  IFS='%' read -r name make text reason <<<"$entry"
  install
  eval "$make"
  printf 'older generation\r\n' >"$(data NAME.BAK)"
  before=$(snapshot)
  expected_log=$failed_log
  run NAME
  check_refused "$name" "$text" "$reason"
  run NAME
  expected_log="$failed_log
$failed_log"
  check_refused "$name, second run" "$text"
done

# A FIFO in place of a table: refused before any run file is made.
install
rm "$top/Tables/VCODES.2KX"
mkfifo "$top/Tables/VCODES.2KX"
run NAME
[[ $rc -ne 124 ]] || fail "FIFO table: the run did not end"
[[ $rc -ne 0 ]] || fail "FIFO table: exit status 0"
grep -qF "Cannot open - $top/Tables/VCODES.2KX not a regular file" "$work/stderr" ||
  fail "FIFO table: $(cat "$work/stderr")"
for ext in VIN KMS KRJ KST; do [[ ! -e $(data "NAME.$ext") ]] || fail "FIFO table: NAME.$ext made"; done
[[ "$(log_entries)" == "$failed_log" ]] || fail "FIFO table: log: $(log_entries)"

# ---- results and reports that cannot be written -------------------------------

# A folder holding a file stands at the name of one of the run's files.
blocked=(
  "NAME.KST||Unable to write file - $(data NAME.KST)|$failed_log"
  "NAME.TBK||Unable to write file - $(data NAME.TBK)|$failed_log"
  "NAME.RAR||Unable to write file - $(data NAME.RAR)|$failed_log"
  "NAME.VST|!|Unable to write file - $(data NAME.VST)|File processed:  - $kin\n**ERROR** VELSTAN failed:  - $kin"
)
for entry in "${blocked[@]}"; do
  IFS='|' read -r file switch text log <<<"$entry"
  install
  mkdir "$(data "$file")" && printf 'x' >"$(data "$file")/inside"
  run $switch NAME
  [[ $rc -ne 0 ]] || fail "$file blocked: exit status 0"
  grep -qF "$text" "$work/stderr" && grep -qF "Is a directory" "$work/stderr" ||
    fail "$file blocked: standard error: $(cat "$work/stderr")"
  [[ "$(log_entries)" == "$(printf '%b' "$log")" ]] || fail "$file blocked: log: $(log_entries)"
  [[ $(cat "$(data "$file")/inside") == x ]] || fail "$file blocked: the folder was changed"
  # A failed selection run keeps none of its files, its listing included.
  if [[ -z $switch ]]; then
    for ext in VIN KMS KST RAR TBK; do
      [[ $ext == "${file#NAME.}" || ! -e $(data "NAME.$ext") ]] || fail "$file blocked: NAME.$ext kept"
    done
  fi
done

# A full disk while the sort writes (a file-size limit, its signal ignored as
# the program ignores it): the input and its older .BAK stay as they were.
install
printf 'older generation\r\n' >"$(data NAME.BAK)"
before=$(snapshot)
(cd "$work" && trap '' XFSZ && ulimit -f 4 && exec timeout 30 "$top/kivo2010" NAME >"$work/stdout" 2>"$work/stderr")
rc=$?
expected_log=$failed_log
check_refused "full disk in the sort" "Unable to create temp file $kin" "File too large"

# A data folder out of inodes (a small tmpfs, when this script runs as root
# and may mount one), filled to a few free inodes: the lock file, the
# staging folder, the temporary, the link of the .BAK and the journal each
# find none in turn. Every case is said with the file and the reason,
# never as a rename; the input stays as it was, no staging folder is left,
# and the log (or, when the log itself cannot be made, standard error) has
# the reason of a family that cannot be used.
install
if [[ $EUID -eq 0 ]] && mount -t tmpfs -o size=4m,nr_inodes=40 none "$top/Data" 2>/dev/null; then
  for free in 0 1 2 3 4 5; do
    rm -rf "$top/Data/"* "$top/Data/".[!.]*
    cp "$sample/DEMO10.KIN" "$kin"
    n=0
    while [[ $(df --output=iavail "$top/Data" | tail -1) -gt $free ]]; do : >"$top/Data/fill$n"; n=$((n + 1)); done
    run NAME
    name="$free free inodes"
    [[ $rc -ne 0 && $rc -ne 124 ]] || fail "$name: exit status $rc"
    ! grep -qF -- "$never_said" "$work/stderr" || fail "$name: standard error: $(cat "$work/stderr")"
    grep -qF "No space left on device" "$work/stderr" || fail "$name: no reason: $(cat "$work/stderr")"
    cmp -s "$sample/DEMO10.KIN" "$kin" || fail "$name: the input was changed"
    [[ ! -e $top/Data/.kivo-NAME ]] || fail "$name: a staging folder was left"
    logged=$( (log_entries; grep -F '**ERROR**' "$work/stderr") | grep -F -- "- $kin" | head -1)
    case $logged in
      "**ERROR** Process failed:  - $kin") ;;
      "**ERROR** File family cannot be used:  - $kin: "*"No space left on device") ;;
      *) fail "$name: log: $logged" ;;
    esac
  done
  umount "$top/Data"
else
  echo "skipped: a file system out of inodes needs root and a tmpfs mount"
fi

# ---- settings and the data folder ---------------------------------------------

# A data folder that cannot be used: said on standard error, nothing run.
data_folders=(
  "a missing data folder|$work/NoData|No such file or directory"
  "a file as the data folder|$work/AFile|Not a directory"
)
for entry in "${data_folders[@]}"; do
  IFS='|' read -r name folder reason <<<"$entry"
  install
  printf 'x' >"$work/AFile"
  write_ini "$folder"
  before=$(snapshot)
  expected_log=""
  run NAME
  check_refused "$name" "Cannot use the data folder $folder: $reason"
done

install
printf '[Kivo]\r\nDataPath=%s\0junk\r\nTablePath=%s\r\n' "$top/Data" "$top/Tables" >"$top/HALV2003.INI"
before=$(snapshot)
expected_log=""
run NAME
check_refused "a NUL byte in DataPath" "Cannot use the data folder $top/Data\\0junk: its name holds a NUL byte"

# No settings file, and the data not in the default folder: the defaults are
# written and said, and the missing default folder is named.
install
rm "$top/HALV2003.INI"
mv "$top/Data" "$top/Elsewhere"
run NAME
[[ $rc -ne 0 && $rc -ne 124 ]] || fail "no settings file: exit status $rc"
grep -qF "Path information not found. Paths set to defaults." "$work/stderr" &&
  grep -qF "Cannot use the data folder $top/Data: No such file or directory" "$work/stderr" ||
  fail "no settings file: $(cat "$work/stderr")"
grep -q "^DataPath=$top/Data" "$top/HALV2003.INI" || fail "no settings file: the defaults were not written"

# A settings file that can be neither read nor written (a FIFO, a folder):
# named, then the defaults are said and used in memory, and the run goes on
# in the default folders.
for make in mkfifo mkdir; do
  install
  rm "$top/HALV2003.INI"
  $make "$top/HALV2003.INI"
  run NAME
  [[ $rc -eq 0 ]] || fail "$make settings: exit status $rc: $(cat "$work/stderr")"
  expected="KIVO: Unable to open file - $top/HALV2003.INI"
  grep -qF "$expected" "$work/stderr" || fail "$make settings: $(cat "$work/stderr")"
  # The two messages follow each other.
  grep -A1 -F "Path information not found. Paths set to defaults." "$work/stderr" |
    grep -qF "Unable to write to INI file." || fail "$make settings: order: $(cat "$work/stderr")"
  [[ -f $(data NAME.VIN) ]] || fail "$make settings: the defaults were not used"
  [[ -e $top/HALV2003.INI && ! -f $top/HALV2003.INI ]] || fail "$make settings: replaced"
done

finish "command-line faults"
