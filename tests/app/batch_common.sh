# Sourced by the command-line test scripts: checks the arguments (the
# kivo2010 executable and the sample data folder), runs without a display
# in a fresh folder that is removed at the end, and counts failed checks.
if [[ $# -ne 2 ]]; then
  echo "usage: $0 kivo2010-executable sample-folder" >&2
  exit 2
fi
program=$1
sample=$2

unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Ends the script: 1 when a check failed, else 0 with "WHAT: all checks
# passed".
finish() {
  if [[ $failures -gt 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1: all checks passed"
  exit 0
}
