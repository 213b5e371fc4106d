#!/usr/bin/env bash
# Starts both programs without a display: without arguments each says on
# standard error that it has no display for its main window, names the
# command-line form, and ends with 1; while another process holds the
# single-instance lock, a start says that the program is already running
# and ends with 0, or with 1 when it was given files to run.
# Arguments: the kivo2009 and the kivo2010 executables.
set -uo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 kivo2009-executable kivo2010-executable" >&2
  exit 2
fi

# No display: the programs must report on the console.
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The lock lives in the user's instance folder; a private one keeps this
# test apart from a running program.
export KIVO_INSTANCE_DIR=$work
lock=$work/KIVO.lock

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

check_start() {
  local program=$1 name=$2
  local out rc
  out=$("$program" 2>"$work/stderr")
  rc=$?
  [[ $rc -eq 1 ]] || fail "$name ended with $rc without a display, expected 1"
  local expected="$name: no display to open the main window on (DISPLAY and WAYLAND_DISPLAY are not set); files are run without a window as: $name [\$] [!] [+] [input-file ...]"
  [[ $(cat "$work/stderr") == "$expected" ]] || fail "$name wrote '$(cat "$work/stderr")', expected '$expected'"
  [[ -z $out ]] || fail "$name printed '$out'"
}

check_start "$1" kivo2009
check_start "$2" kivo2010

# An instance folder that cannot be used (a file in its place, as another
# user's folder would be): the program says so and runs all the same.
touch "$work/not-a-folder"
for program in "$1" "$2"; do
  name=$(basename "$program")
  KIVO_INSTANCE_DIR=$work/not-a-folder "$program" 2>"$work/stderr" >/dev/null
  rc=$?
  [[ $rc -eq 1 ]] || fail "$name with an unusable instance folder ended with $rc, expected 1 (no display)"
  grep -qF "$name: the single-instance lock $work/not-a-folder/KIVO.lock cannot be used (" "$work/stderr" ||
    fail "$name did not say that its single-instance lock cannot be used: '$(cat "$work/stderr")'"
  grep -qF "$name: no display to open the main window on" "$work/stderr" ||
    fail "$name did not go on to its start with an unusable instance folder"
done

# This script now holds the lock as another instance would (on its own
# descriptor, which the programs do not inherit).
exec 9>"$lock"
if ! flock -n 9; then
  echo "FAIL: could not take the lock $lock for the test" >&2
  exit 1
fi

for program in "$1" "$2"; do
  name=$(basename "$program")
  # One user is one instance, whatever the session's environment says.
  for session in "XDG_RUNTIME_DIR=$work" "XDG_RUNTIME_DIR=$work/elsewhere" "-u XDG_RUNTIME_DIR"; do
    # shellcheck disable=SC2086
    out=$(env $session "$program" 2>"$work/stderr" 9>&-)
    rc=$?
    [[ $rc -eq 0 ]] || fail "$name ($session) ended with $rc while another instance ran, expected 0"
    [[ $(cat "$work/stderr") == "KIVO is already running." ]] ||
      fail "$name ($session) wrote '$(cat "$work/stderr")' to standard error, expected 'KIVO is already running.'"
    [[ -z $out ]] || fail "$name ($session) printed '$out' while another instance ran"
  done
  # Files named while another instance runs are not run.
  out=$("$program" ABCDEFG 2>"$work/stderr" 9>&-)
  rc=$?
  [[ $rc -ne 0 ]] || fail "$name ABCDEFG ended with 0 while another instance ran"
  [[ $(cat "$work/stderr") == "KIVO is already running." ]] ||
    fail "$name ABCDEFG wrote '$(cat "$work/stderr")' to standard error"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "programs start: all checks passed"
