#pragma once
// The seam every write, rename, link, delete and sync of a file by the file
// layer passes through. In the program it does nothing; the tests set it to
// stop a process at a chosen operation (the crash tests) or to note the
// order of the operations.
#include <sys/types.h>

#include <functional>
#include <string_view>

namespace kivo::sys {

enum class FileOperation {
  Write,   // bytes written, or a file created
  Rename,  // a rename, and a hard link made
  Delete,  // a file or an empty folder removed
  Sync,    // an fsync of a file or a folder
};

// Called before each operation, with what it works on (a path or a name;
// may be empty).
using FileOperationObserver = std::function<void(FileOperation, std::string_view what)>;
// Sets the observer (an empty one: none). Not for use while operations run
// on other threads.
void SetFileOperationObserver(FileOperationObserver observer);

// Before an operation: tells the observer, and counts it for the crash
// hook (syncs are not counted: the crash tests run without them).
void CountFileOperation(FileOperation kind = FileOperation::Write, std::string_view what = {});

// ---- the crash hook ---------------------------------------------------------
// With SetCrashAtFileOperation(n), the nth counted operation ends the
// process at once (_exit with kCrashExitStatus, or with kill true a SIGKILL,
// as a kill from outside would end it), before the operation: the crash
// tests stop a run at every step this way. 0 turns it off.
inline constexpr int kCrashExitStatus = 86;
void SetCrashAtFileOperation(long n, bool kill = false);
// The test build's programs: KIVO_CRASH_AT=n (and KIVO_CRASH_KILL=1) in the
// environment set the crash hook. Called once at the start of the program;
// the programs built without their tests never call it.
void SetCrashHookFromEnvironment();

// Off: commits skip their fsync calls (for the crash tests, whose stops are
// process exits, not power cuts; thousands of fsyncs would make them slow).
void SetDurableCommits(bool on);
bool DurableCommits();
// fsync of fd, told to the observer as a sync of what; true without a call
// while commits are not durable.
bool SyncDescriptor(int fd, std::string_view what);
// For the tests: the syncs of what ends with whatEnd fail with error (0:
// none fail).
void SetSyncFailure(std::string_view whatEnd, int error);

// ---- file systems without Unix modes, owners, locks or hard links -------------
// fchmod, flock and linkat pass through here, so that the tests can make
// them fail as a FAT file system or an NFS mount without its lock service
// does (or as the system refuses a link to another user's file).
int ChangeMode(int fd, mode_t mode);
int LockDescriptor(int fd, int operation);
// linkat without following a link at from.
int LinkAt(int fromDir, const char* from, int toDir, const char* to);
// For the tests: the errno that LinkAt fails with instead of asking the
// system (0: the system is asked).
void SetLinkFailure(int error);
// For the tests: the errno that ChangeMode and LockDescriptor fail with
// instead of asking the system (0: the system is asked).
void SetChangeModeFailure(int error);
void SetLockFailure(int error);
// Whether fchmod's error says that the file system keeps no Unix modes
// (FAT, exFAT, NTFS, a Windows share without Unix extensions): the file
// is then used with the modes the mount gives every file.
bool ModesUnsupported(int error);
// Whether flock's error says that the file system has no locks.
bool LocksUnsupported(int error);

// Whether the file system of the open folder fd records who owns a file.
// FAT, exFAT and NTFS mounts show every file as the mount's owner: there
// everyone who may write the folder may change every file in it, and an
// owner check means nothing. For the tests, SetFileSystemOwnersForTests
// answers for every folder (1: with owners, 0: without, -1: the system).
bool FileSystemHasOwners(int fd);
// The same for a file system of the kind kind (statfs's f_type): false for
// FAT, exFAT and NTFS.
bool FileSystemKindHasOwners(unsigned long kind);
void SetFileSystemOwnersForTests(int answer);

}  // namespace kivo::sys
