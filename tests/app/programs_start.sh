#!/usr/bin/env bash
# Starts both programs: each prints its one-line usage with its edition's
# version and ends with 0; while another process holds the single-instance
# lock, a start says that the program is already running and fails.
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
# The lock lives in the runtime folder; a private one keeps this test apart
# from a running program.
export XDG_RUNTIME_DIR=$work
lock=$work/KIVO.lock

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

check_start() {
  local program=$1 name=$2 version=$3 build=$4
  local out rc
  out=$("$program" 2>"$work/stderr")
  rc=$?
  [[ $rc -eq 0 ]] || fail "$name ended with $rc: $(cat "$work/stderr")"
  local expected="$name $version (build $build): usage: $name [\$] [!] [+] [input-file ...]"
  [[ $out == "$expected" ]] || fail "$name printed '$out', expected '$expected'"
  [[ ! -s $work/stderr ]] || fail "$name wrote to standard error: $(cat "$work/stderr")"
}

check_start "$1" kivo2009 2009.50 0950
check_start "$2" kivo2010 2010.50 1050

# This script now holds the lock as another instance would (on its own
# descriptor, which the programs do not inherit).
exec 9>"$lock"
if ! flock -n 9; then
  echo "FAIL: could not take the lock $lock for the test" >&2
  exit 1
fi

for program in "$1" "$2"; do
  out=$("$program" 2>"$work/stderr" 9>&-)
  rc=$?
  [[ $rc -ne 0 ]] || fail "$(basename "$program") ended with 0 while another instance ran"
  [[ $(cat "$work/stderr") == "KIVO is already running." ]] ||
    fail "$(basename "$program") wrote '$(cat "$work/stderr")' to standard error, expected 'KIVO is already running.'"
  [[ -z $out ]] || fail "$(basename "$program") printed '$out' while another instance ran"
done

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "programs start: all checks passed"
