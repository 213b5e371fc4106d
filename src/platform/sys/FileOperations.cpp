/*
 * Passes the program's file operations through one process-wide seam that tests can steer: each
 * counted operation is reported to an observer and can end the process at a chosen count, as a
 * crash there would. The same seam can turn fsync off, make mode changes, locks, links or syncs
 * fail with a chosen errno, and fix whether the file system has owners. All of it lives in one
 * static Seam, and a setter affects every later call.
 */
#include "platform/sys/FileOperations.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <string>
#include <utility>

namespace kivo::sys {

namespace {

// The defaults change nothing: a zero failure number injects no failure, owners -1 asks the file
// system, and durable true really syncs.
struct Seam {
  FileOperationObserver observer;
  long crashAt = 0;  // 0: off
  bool kill = false;
  long count = 0;
  bool durable = true;
  int changeModeFailure = 0;
  int lockFailure = 0;
  int linkFailure = 0;
  int owners = -1;
  std::string syncFailureEnd;
  int syncFailure = 0;
};

Seam& TheSeam() {
  static Seam seam;
  return seam;
}

}  // namespace

void SetFileOperationObserver(FileOperationObserver observer) { TheSeam().observer = std::move(observer); }

void CountFileOperation(FileOperation kind, std::string_view what) {
  Seam& seam = TheSeam();
  if (seam.observer) seam.observer(kind, what);
  // Syncs are reported but never counted toward the crash, so a crash point falls on the same
  // operation whether commits sync or not. With crashAt 3, the third counted call ends the
  // process.
  if (kind == FileOperation::Sync || seam.crashAt <= 0 || ++seam.count < seam.crashAt) return;
  // _exit skips atexit handlers and stdio flushing, much as a crash does; kill ends the process by
  // SIGKILL instead.
  if (seam.kill) ::kill(::getpid(), SIGKILL);
  ::_exit(kCrashExitStatus);
}

void SetCrashAtFileOperation(long n, bool kill) {
  Seam& seam = TheSeam();
  // Zero or a negative n turns the crash off, and the count restarts, so n counts from this call.
  seam.crashAt = n > 0 ? n : 0;
  seam.kill = kill;
  seam.count = 0;
}

void SetCrashHookFromEnvironment() {
  const char* at = std::getenv("KIVO_CRASH_AT");
  if (at == nullptr) return;
  const char* kill = std::getenv("KIVO_CRASH_KILL");
  // atol gives 0 for text that is not a number, which leaves the crash off.
  SetCrashAtFileOperation(std::atol(at), kill != nullptr && std::string_view(kill) == "1");
}

void SetDurableCommits(bool on) { TheSeam().durable = on; }

bool DurableCommits() { return TheSeam().durable; }

bool SyncDescriptor(int fd, std::string_view what) {
  // While commits skip their fsync, nothing is reported to the observer either.
  if (!TheSeam().durable) return true;
  CountFileOperation(FileOperation::Sync, what);
  // The injected failure comes after the observer has seen the sync; an empty end matches every
  // description.
  if (const Seam& seam = TheSeam(); seam.syncFailure != 0 && what.ends_with(seam.syncFailureEnd)) {
    errno = seam.syncFailure;
    return false;
  }
  return ::fsync(fd) == 0;
}

void SetSyncFailure(std::string_view whatEnd, int error) {
  TheSeam().syncFailureEnd = whatEnd;
  TheSeam().syncFailure = error;
}

int ChangeMode(int fd, mode_t mode) {
  if (const int error = TheSeam().changeModeFailure; error != 0) {
    errno = error;
    return -1;
  }
  return ::fchmod(fd, mode);
}

int LockDescriptor(int fd, int operation) {
  // An unlock is never failed, so a held lock can always be let go.
  if (const int error = TheSeam().lockFailure; error != 0 && (operation & LOCK_UN) == 0) {
    errno = error;
    return -1;
  }
  return ::flock(fd, operation);
}

int LinkAt(int fromDir, const char* from, int toDir, const char* to) {
  if (const int error = TheSeam().linkFailure; error != 0) {
    errno = error;
    return -1;
  }
  return ::linkat(fromDir, from, toDir, to, 0);
}

void SetLinkFailure(int error) { TheSeam().linkFailure = error; }

void SetChangeModeFailure(int error) { TheSeam().changeModeFailure = error; }

void SetLockFailure(int error) { TheSeam().lockFailure = error; }

bool ModesUnsupported(int error) {
  // EPERM too: the program changes modes only of files it has just made,
  // which a file system with Unix modes lets their maker change.
  return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS || error == EPERM;
}

bool LocksUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

bool FileSystemKindHasOwners(unsigned long kind) {
  switch (kind) {
    case 0x4d44UL:      // FAT (msdos, vfat)
    case 0x2011BAB0UL:  // exFAT
    case 0x5346544eUL:  // NTFS
    case 0x7366746eUL:  // NTFS (ntfs3)
      return false;
    default:
      return true;
  }
}

bool FileSystemHasOwners(int fd) {
  // A test's answer of 0 or more overrides the system; when fstatfs fails, the file system is
  // taken to have owners.
  if (const int answer = TheSeam().owners; answer >= 0) return answer != 0;
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return true;
  return FileSystemKindHasOwners(static_cast<unsigned long>(info.f_type));
}

void SetFileSystemOwnersForTests(int answer) { TheSeam().owners = answer; }

}  // namespace kivo::sys
