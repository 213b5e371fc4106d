#pragma once
// Whole commits of a file family.
//
// An operation writes its files under temporary names in the family's
// staging folder beside them (".kivo-NAME/" in the data folder, NAME the
// family's base name in upper case) and gives them their real names only
// when everything it writes is complete. Renaming several files is not
// atomic, so the renames are first recorded in a journal in the staging
// folder; whoever next works on the family finishes a recorded commit, and
// removes the temporaries that no commit recorded (RecoverFamily). So every
// file under its real name is either the previous complete version or the
// new one, whenever the process stops.
#include <cstddef>
#include <string>
#include <vector>

namespace kivo::sys {

// ---- the test hook ----------------------------------------------------------
// Every write, rename and delete of a file by the file layer is counted. With
// SetCrashAtFileOperation(n), or KIVO_CRASH_AT=n in the environment, the nth
// of them ends the process at once (_exit) with kCrashExitStatus, before the
// operation: the crash tests stop a run at every step this way. With
// KIVO_CRASH_KILL=1 in the environment as well, the process kills itself
// with SIGKILL there instead, as a kill from outside would end it.
inline constexpr int kCrashExitStatus = 86;
void SetCrashAtFileOperation(long n);
// Off: commits skip their fsync calls (for the crash tests, whose stops are
// process exits, not power cuts; thousands of fsyncs would make them slow).
void SetDurableCommits(bool on);
void CountFileOperation();
// rename, counted by the hook.
bool RenameFile(const std::string& from, const std::string& to);
// Makes to (which must not exist) a hard link to from, or where the file
// system has none (or from is a symbolic link), a copy of it.
bool LinkOrCopyFile(const std::string& from, const std::string& to);

// Asks the system to start writing the data of the open file fd from byte
// from to its end to the disk, without waiting for it. A writer of a large
// file that a commit will fsync calls it every few megabytes, so that the
// fsync finds little left to write. Nothing is done while commits skip
// their fsync calls; a failure (or a file system without it) leaves
// everything to the fsync, and errno stays as it was.
void StartWriteBack(int fd, unsigned long long from = 0);

// A buffered writer's count of what it handed to a file that a commit will
// fsync: every kStep bytes the file's write-back is started (StartWriteBack)
// from a little before where the previous one started (what the writer's
// buffer still held then has reached the file since). The bytes are also
// noted for the free-space watch (NoteBytesWritten).
class WriteBackStepper {
 public:
  static constexpr unsigned long long kStep = 8ull << 20;
  // Wrote bytes to the open file fd.
  void Wrote(int fd, std::size_t bytes);

 private:
  unsigned long long bytes_ = 0;      // written since the file was opened
  unsigned long long startedAt_ = 0;  // bytes_ at the last start of write-back
};

// The family's staging folder for a path of the family: the path's folder
// followed by ".kivo-" and the base name (before the last ".") in upper case,
// ending with "/".
std::string StagingFolderOf(const std::string& path);

// Finishes the recorded commit of path's family, or removes the temporaries
// that no commit recorded, and removes the staging folder. Nothing is done
// while a FileCommit of that family is under way in this process.
void RecoverFamily(const std::string& path);

class FileCommit {
 public:
  // Recovers the family of familyPath (any path of the family) first.
  explicit FileCommit(const std::string& familyPath);
  // Without Commit, whatever was staged is removed; the real files stay.
  ~FileCommit();
  FileCommit(const FileCommit&) = delete;
  FileCommit& operator=(const FileCommit&) = delete;

  // The temporary path under which the new version of path (a file in the
  // family's folder) is written. At Commit the temporary replaces path, or,
  // when no temporary was written, path is deleted. A link at path is
  // replaced, never written through. Empty (errno set) when the staging
  // folder cannot be made, and with mustBeWritable when a folder stands at
  // path or the file there is read-only (a file the user protected is not
  // replaced).
  std::string Stage(const std::string& path, bool mustBeWritable = false);
  // Takes path out of the commit (its temporary is removed): the real file
  // stays as it is.
  void Unstage(const std::string& path);
  // The temporary of a path already staged; empty when it is not staged.
  std::string StagedPath(const std::string& path) const;
  // Stages name as the file from, a hard link to it (a copy where the file
  // system has none), and the deletion of a file of that name in another
  // letter case: the commit keeps from's contents under name (a previous
  // generation, a .BAK). False, errno set and nothing of it staged, when the
  // link or copy cannot be made.
  bool StageCopy(const std::string& from, const std::string& name);
  // A scratch file in the staging folder, removed when the commit ends.
  std::string Scratch(const std::string& name);

  // Makes the staged files durable, records the renames and deletions, and
  // carries them out. False (real files unchanged) when a folder stands at
  // a real name, a temporary cannot be made durable or the journal cannot
  // be written.
  bool Commit();
  // After a failed Commit: the file it failed on (a real name, a staged
  // temporary or the journal; empty when it cannot tell) and the system's
  // error number. A failure after the commit was recorded is finished by
  // the next recovery.
  const std::string& FailedPath() const { return failedPath_; }
  int FailedError() const { return failedError_; }
  // Removes whatever was staged; the real files stay.
  void Abandon();

 private:
  struct Entry {
    std::string real;
    std::string temp;
  };
  void End();
  bool Fail(const std::string& path, int error);

  std::string folder_;  // the data folder, with its trailing "/" (or empty)
  std::string staging_;
  std::vector<Entry> entries_;
  std::vector<std::string> scratch_;
  bool active_ = false;
  std::string failedPath_;
  int failedError_ = 0;
};

}  // namespace kivo::sys
