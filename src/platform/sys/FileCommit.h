#pragma once
// Whole commits of a file family.
//
// An operation writes its files under temporary names in the family's
// staging folder beside them (".kivo-NAME/" in the data folder, NAME the
// family's base name in upper case) and gives them their real names only
// when everything it writes is complete. Renaming several files is not
// atomic, so the renames and deletions are first recorded in a journal in
// the staging folder; whoever next takes the family's lock finishes a
// recorded commit, and removes the temporaries that no commit recorded. So
// every file under its real name is either the previous complete version
// or the new one, whenever the process stops.
//
// A commit exists only under its family's lock, which it takes itself (the
// lock is shared within the process). The staging folder is made 0700 by
// whoever writes, and is staged into, finished or cleared only by its
// owner; a journal is acted on only when it is whole and names only files
// of its family (CommitJournal.h). Anything else stops the operation, with
// a sentence that names what was found and whose it is, and changes
// nothing. The layer beneath: FamilyFolder.h (the folders, held open) and
// FileOperations.h (the seam the tests stop it at).
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sys/FamilyFolder.h"
#include "platform/sys/FamilyLock.h"
#include "platform/sys/FamilyRecovery.h"
#include "platform/sys/FileOperations.h"

namespace kivo::sys {

// Makes to (which must not exist) a hard link to from, or where the file
// system has none (or from is a symbolic link), a copy of it.
bool LinkOrCopyFile(const std::string& from, const std::string& to);
// rename, counted by the file-operations seam.
bool RenameFile(const std::string& from, const std::string& to);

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

// The mode a file of a commit is given: the permission bits of the regular
// file it replaces or keeps (replaced), never its set-user-ID, set-group-ID
// or sticky bit, so that nothing another user leaves in a folder makes the
// coder's copy of it run with the coder's rights; a new file (replaced
// nullptr) what the umask allows of 0666, as every program makes it.
mode_t CommittedFileMode(const struct stat* replaced);

// The family's staging folder for a path of the family: the path's folder
// followed by ".kivo-" and the base name (before the last ".") in upper case,
// ending with "/".
std::string StagingFolderOf(const std::string& path);

class FileCommit {
 public:
  // Takes the lock of the family of familyPath (any path of the family) and
  // recovers the family first. When either fails the commit cannot be used:
  // Problem() says why.
  explicit FileCommit(const std::string& familyPath);
  // Without Commit, whatever was staged is removed; the real files stay.
  ~FileCommit();
  FileCommit(const FileCommit&) = delete;
  FileCommit& operator=(const FileCommit&) = delete;

  // Whether the commit can be used; else Problem() says why.
  bool Ready() const { return active_; }
  // The path the commit was made for.
  const std::string& FamilyPath() const { return familyPath_; }

  // The temporary path under which the new version of path (a file of the
  // family in the family's folder) is written: the caller creates it, with
  // CreateStaged or with an exclusive create that follows no link. At
  // Commit the temporary replaces path; a temporary that is not there then
  // fails the commit. A link at path is replaced, never written through.
  // Empty (errno set) when the staging folder cannot be used, and with
  // mustBeWritable when a folder stands at path or the file there is
  // read-only (a file the user protected is not replaced).
  std::string Stage(const std::string& path, bool mustBeWritable = false);
  // Stage, and the temporary created (exclusively, 0600 until the commit
  // gives it its mode, relative to the staging folder): its descriptor, or
  // -1 with errno set (nothing staged).
  int CreateStaged(const std::string& path, bool mustBeWritable = false);
  // The same as a stream opened "wb"; nullptr with errno set.
  std::FILE* CreateStagedStream(const std::string& path, bool mustBeWritable = false);
  // Whether this commit could stage path (a file of the family in its
  // folder) as Stage does, with mustBeWritable, and replace the file there
  // as Commit does (another user's file in a folder that lets only a
  // file's owner replace it is refused before anything is recorded).
  // Nothing is staged. An operation made of several commits checks with it
  // every file its later commits replace before its first commit changes
  // anything. False with errno set: EISDIR for a folder at path; EBUSY,
  // and Problem() says why, for a refusal.
  bool MayReplace(const std::string& path, bool mustBeWritable = true);
  // The file path goes at the commit (taking back a temporary staged for
  // it). False (errno set) when the staging folder cannot be used.
  bool StageDeletion(const std::string& path);
  // Takes path out of the commit (its temporary is removed): the real file
  // stays as it is.
  void Unstage(const std::string& path);
  // The temporary of a path staged to be written; empty when it is not.
  std::string StagedPath(const std::string& path) const;
  // Stages name as the file from, a hard link to it (a copy where the file
  // system has none), and the deletion of a file of that name in another
  // letter case: the commit gives from's contents the name name. False,
  // errno set and nothing of it staged, when the link or copy cannot be
  // made.
  bool StageCopy(const std::string& from, const std::string& name);
  // Keeps the previous generation of existing (a file of this folder) under
  // name, as StageCopy does, but only of a regular file: a link (or
  // anything else) at existing is no file of the program's, and nothing of
  // it is copied or kept (true, nothing staged). The kept file is existing
  // under a second name (a hard link), or where the file system makes none
  // a copy given existing's permission bits (CommittedFileMode). kept (when given) says whether a previous
  // generation was kept.
  bool KeepPrevious(const std::string& existing, const std::string& name, bool* kept = nullptr);
  // A scratch file in the staging folder, removed when the commit ends:
  // its path, for messages (the file is created with CreateScratch, never
  // by this path). A scratch file of that name that a stopped operation
  // left is removed here.
  std::string Scratch(const std::string& name);

  // ---- files in the staging folder, by descriptor only ----
  // Nothing in the staging folder is opened by its path: a folder swapped
  // in under its name (in a folder others may write) would receive what
  // the program writes. These work relative to the checked staging folder,
  // never follow a link, and add O_CLOEXEC.
  //
  // The scratch file name (Scratch), created exclusively, 0600: its
  // descriptor, or -1 with errno set.
  int CreateScratch(const std::string& name);
  std::FILE* CreateScratchStream(const std::string& name);
  // Opens the staged temporary of path (staged to be written) or the
  // scratch file name with flags (O_RDONLY to read it back; O_WRONLY |
  // O_APPEND | O_CREAT to append to one made at first use, 0600; O_RDWR |
  // O_CREAT | O_EXCL to make a scratch file to read back): -1 with
  // errno set (ENOENT when nothing is staged or there is no such file).
  int OpenStaged(const std::string& path, int flags);
  int OpenScratch(const std::string& name, int flags);
  // The same as streams, with fopen's modes ("rb", "ab", "wb"; "wb" and
  // "ab" create a missing file).
  std::FILE* OpenStagedStream(const std::string& path, const char* mode);
  std::FILE* OpenScratchStream(const std::string& name, const char* mode);
  // The scratch file name becomes the staged temporary of path, as if
  // CreateStaged had written it (a rename inside the staging folder).
  bool StageScratch(const std::string& name, const std::string& path, bool mustBeWritable = false);
  // The staged temporary of path becomes the scratch file name: path is
  // no longer staged (its real file stays as it is).
  bool MoveStagedToScratch(const std::string& path, const std::string& name);

  // Makes the staged files durable, records the renames and deletions, and
  // carries them out. False (real files unchanged) when a staging step was
  // refused (whether or not its caller went on), a folder stands at a real
  // name, a temporary is missing or cannot be made durable, or the journal
  // cannot be written. The real names are checked before the staged files
  // are made durable and again just before the journal is recorded.
  bool Commit();
  // Why the commit cannot be used, or why Commit failed, as a sentence that
  // names the file or folder; empty when neither.
  std::string Problem() const;
  // After a failed Commit: the file it failed on (a real name, also where
  // the staged temporary for it could not be made durable or given its
  // mode; a staged temporary that is not as it was left; the journal; the
  // data folder; empty when it cannot tell) and the system's error number. A failure after the commit was recorded is finished by
  // the next recovery.
  const std::string& FailedPath() const { return failedPath_; }
  int FailedError() const { return failedError_; }
  // Removes whatever was staged; the real files stay.
  void Abandon();

 private:
  enum class Kind { Write, Keep, Delete };
  struct Entry {
    std::string real;  // the path under its real name
    std::string name;  // the file name, in the data folder and staged
    Kind kind;
  };
  bool CanStage(const std::string& path);
  void NoteRefusedStep(const std::string& path, const std::string& problem);
  int RealNameError(const std::string& name) const;
  const Entry* RealNameInTheWay(int& error) const;
  bool RefuseRealName(const Entry& entry, int error);
  // Whether this user may write the file at path (name in the data
  // folder), as Stage with mustBeWritable asks: a folder there (EISDIR) or
  // a regular file they may not write (EBUSY, Problem() saying whose it is)
  // is refused.
  bool MayWrite(const std::string& path, const std::string& name);
  // The commit is usable and its staging folder open (made when missing).
  bool StagingReady();
  Entry* Find(const std::string& path);
  void RemoveStaged(const Entry& entry);
  void End();
  bool Fail(const std::string& path, int error, std::string problem = {});
  bool Refuse(const std::string& path, std::string problem);
  bool Recorded(const std::string& path, std::string problem);

  std::string familyPath_;
  FamilyLock lock_;
  FamilyFolder folder_;
  std::vector<FamilyLock> otherLocks_;  // of the other families whose files are staged
  std::vector<Entry> entries_;
  std::vector<std::string> scratch_;  // names in the staging folder
  bool active_ = false;
  std::string problem_;
  std::string refusal_;  // the first refused staging step's sentence
  std::string refusedPath_;
  std::string failedPath_;
  int failedError_ = 0;
};

}  // namespace kivo::sys
