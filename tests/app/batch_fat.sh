#!/usr/bin/env bash
# The command-line run on a FAT file system (mounted from an image with
# fusefat), which has no Unix modes: the run and the translation complete,
# their outputs are those of the same run on an ordinary folder, and the
# input's previous version is kept. Where the machine cannot mount an image
# (no fusefat, no /dev/fuse, not root), the commits' handling of such a file
# system is tested through the file-operations seam instead
# (SharedFolderCommitTest), and this script says so and ends with 77.
# Arguments: the kivo2010 executable and the sample data folder.
source "$(dirname "$0")/batch_common.sh"

skip() {
  echo "SKIPPED: $*"
  exit 77
}
[[ $(id -u) -eq 0 ]] || skip "mounting a FAT image needs root"
command -v mkfs.vfat >/dev/null || skip "mkfs.vfat (dosfstools) is not installed"
command -v fusefat >/dev/null || skip "fusefat is not installed"
[[ -c /dev/fuse ]] || skip "this machine has no /dev/fuse"

mount=$work/fat
mkdir -p "$mount" "$work/plain" "$work/kivo"
truncate -s 16M "$work/fat.img"
mkfs.vfat "$work/fat.img" >/dev/null || skip "mkfs.vfat failed"
fusefat -o rw+ "$work/fat.img" "$mount" >/dev/null 2>&1 || skip "fusefat cannot mount the image here"
trap 'fusermount -u "$mount" 2>/dev/null || umount "$mount" 2>/dev/null; rm -rf "$work"' EXIT
[[ $(stat -f -c %T "$mount") == fuseblk ]] || skip "the image is not mounted"

cp "$program" "$work/kivo/kivo2010"
cp -r "$sample/Tables" "$work/kivo/Tables"
run_in() {
  local data=$1
  mkdir -p "$data"
  cp "$sample/DEMO10.KIN" "$data/DEMO10.KIN"
  printf '[Kivo]\r\nDataPath=%s\r\nTablePath=%s\r\n' "$data" "$work/kivo/Tables" >"$work/kivo/HALV2003.INI"
  (cd "$work" && "$work/kivo/kivo2010" '!' DEMO10 >"$work/stdout" 2>"$work/stderr")
}

run_in "$work/plain/Data" || fail "the run in an ordinary folder failed: $(cat "$work/stderr")"
if run_in "$mount/Data"; then
  [[ -s $work/stderr ]] && fail "the run on FAT said: $(cat "$work/stderr")"
  for ext in BAK KIN KMS KST RAR TBK VIN VLN VST; do
    [[ -f $mount/Data/DEMO10.$ext ]] || { fail "DEMO10.$ext was not written on FAT"; continue; }
    # The statistics carry the run's date and time; the rest is the run's.
    case $ext in
      KST | VST) ;;
      *) cmp -s "$work/plain/Data/DEMO10.$ext" "$mount/Data/DEMO10.$ext" ||
        fail "DEMO10.$ext on FAT differs from the ordinary folder's" ;;
    esac
  done
  ls -A "$mount/Data" | grep -q '^\.kivo-' && fail "a staging folder was left on FAT"
  grep -q "File processed:" "$mount/Data/KIVOBAT.LOG" || fail "the batch log does not say the file was processed"
  # (One run only: fusefat cannot append to a file it already holds, so a
  # second run's batch log would fail there, as the program then says.)
else
  fail "the run on FAT failed: $(cat "$work/stderr")"
fi
finish "batch on FAT"
