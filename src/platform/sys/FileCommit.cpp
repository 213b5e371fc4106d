#include "platform/sys/FileCommit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/sys/CommitJournal.h"
#include "platform/sys/FamilyRecovery.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/SystemInfo.h"

namespace kivo::sys {

mode_t CommittedFileMode(const struct stat* replaced) {
  if (replaced != nullptr) return replaced->st_mode & 0777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

namespace {

using Descriptor = ScopedDescriptor;

bool DeleteAt(int fd, const std::string& name, std::string_view shown) { return FamilyFolder::DeleteIn(fd, name, shown); }

}  // namespace

// ---- helpers ------------------------------------------------------------------

void StartWriteBack(int fd, unsigned long long from) {
  if (!DurableCommits()) return;
  const int error = errno;
  ::sync_file_range(fd, static_cast<off_t>(from), 0, SYNC_FILE_RANGE_WRITE);
  errno = error;
}

void WriteBackStepper::Wrote(int fd, std::size_t bytes) {
  NoteBytesWritten(bytes);
  bytes_ += bytes;
  if (bytes_ - startedAt_ < kStep) return;
  // Larger than any writer's buffer.
  constexpr unsigned long long kSlack = 1ull << 20;
  StartWriteBack(fd, startedAt_ > kSlack ? (startedAt_ - kSlack) & ~4095ull : 0);
  startedAt_ = bytes_;
}

bool RenameFile(const std::string& from, const std::string& to) {
  CountFileOperation(FileOperation::Rename, to);
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool LinkOrCopyFile(const std::string& from, const std::string& to) {
  CountFileOperation(FileOperation::Rename, to);
  // A link at from is copied through: the new name never shares the
  // inode of a file outside the folder.
  struct stat info {};
  const bool isLink = ::lstat(from.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  if (!isLink) {
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
  }
  // The copy reads from only when it is a regular file, without waiting.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(OpenRegularStream(from), std::fclose);
  std::FILE* out = in ? std::fopen(to.c_str(), "wbx") : nullptr;
  bool ok = out != nullptr;
  char buffer[1 << 16];
  while (ok) {
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, in.get());
    if (read == 0) break;
    ok = WriteAll(out, std::string_view(buffer, read));
  }
  ok = ok && std::ferror(in.get()) == 0;
  return CloseChecked(out) && ok;
}

// ---- families --------------------------------------------------------------

std::string StagingFolderOf(const std::string& path) { return DirectoryOf(path) + ".kivo-" + FamilyBaseName(path) + "/"; }

// ---- the commit -------------------------------------------------------------

FileCommit::FileCommit(const std::string& familyPath)
    : familyPath_(familyPath), lock_(familyPath), folder_(familyPath) {
  if (!lock_) {
    Fail(FamilyLockPath(familyPath), EBUSY, lock_.Refusal());
    NoteCommitRefusal(problem_);
    return;
  }
  // One commit of a family at a time: two would stage the same names and
  // share one journal. No caller begins a second; one that did is a fault
  // of the program's, stopped here before it can mix the family.
  if (CommitUnderWay(folder_)) {
    assert(!"a second commit of a family while one is under way");
    Fail(folder_.StagingPath(), EBUSY,
         "A second commit of " + folder_.Base() + " was begun while one is under way in this program: " +
             "nothing of it was changed.");
    NoteCommitRefusal(problem_);
    return;
  }
  std::string problem;
  // A staging folder that cannot be used, or a recorded commit that cannot
  // be finished, keeps the family as it is: nothing can be staged over it.
  // A lock taken first here has recovered the family already; one this
  // process already held has not (an earlier commit of it may have stopped
  // after it was recorded).
  if (!lock_.RecoveredFamily() && !RecoverStaging(lock_, folder_, problem)) {
    Fail(folder_.StagingPath(), EBUSY, problem);
    NoteCommitRefusal(problem_);
    return;
  }
  NoteCommitRefusal({});
  BeginCommit(folder_);
  active_ = true;
}

FileCommit::~FileCommit() { Abandon(); }

std::string FileCommit::Problem() const {
  if (!problem_.empty()) return problem_;
  if (failedError_ == 0) return {};
  return (failedPath_.empty() ? std::string() : failedPath_ + ": ") + std::strerror(failedError_);
}

FileCommit::Entry* FileCommit::Find(const std::string& path) {
  for (Entry& entry : entries_)
    if (entry.real == path) return &entry;
  return nullptr;
}

std::string FileCommit::StagedPath(const std::string& path) const {
  for (const Entry& entry : entries_)
    if (entry.real == path && entry.kind != Kind::Delete) return folder_.StagingPath() + entry.name;
  return {};
}

// Whether path may be staged in this commit, with the staging folder open.
bool FileCommit::CanStage(const std::string& path) {
  if (!active_) {
    errno = failedError_ != 0 ? failedError_ : EBUSY;
    return false;
  }
  if (DirectoryOf(path) != folder_.FolderPath() || !IsCommitName(FileNameOf(path), folder_.Base())) {
    errno = EXDEV;
    return false;
  }
  if (!StagingReady()) return false;
  // A file of another family (the base name followed by "A", the folder's
  // shared work files) is written under that family's lock too.
  if (std::string refusal;
      !LockStepFamilies(folder_, {{'R', FileNameOf(path)}}, otherLocks_, refusal)) {
    problem_ = refusal;
    NoteCommitRefusal(problem_);
    NoteRefusedStep(path, problem_);
    errno = EBUSY;
    return false;
  }
  return true;
}

// A staging step that was refused: the commit is no longer the one its
// caller meant, and fails even where the caller went on without the step.
void FileCommit::NoteRefusedStep(const std::string& path, const std::string& problem) {
  if (!refusal_.empty()) return;
  refusedPath_ = path;
  refusal_ = problem;
}

void FileCommit::RemoveStaged(const Entry& entry) {
  if (entry.kind != Kind::Delete && folder_.Staging() >= 0)
    DeleteAt(folder_.Staging(), entry.name, folder_.StagingPath() + entry.name);
}

std::string FileCommit::Stage(const std::string& path, bool mustBeWritable) {
  if (Entry* entry = Find(path); entry != nullptr && entry->kind == Kind::Write)
    return folder_.StagingPath() + entry->name;
  if (!CanStage(path)) return {};
  const std::string name = FileNameOf(path);
  if (mustBeWritable && !MayWrite(path, name)) {
    // A file the user may not write fails the commit even when the caller
    // goes on without it; a folder at the name is the caller's to handle.
    if (errno == EBUSY) NoteRefusedStep(path, problem_);
    return {};
  }
  Unstage(path);
  if (!DeleteAt(folder_.Staging(), name, folder_.StagingPath() + name)) return {};
  entries_.push_back({path, name, Kind::Write});
  return folder_.StagingPath() + name;
}

bool FileCommit::MayWrite(const std::string& path, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder_.Dir(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (S_ISREG(info.st_mode) && ::faccessat(folder_.Dir(), name.c_str(), W_OK, AT_EACCESS) != 0) {
    // Said with whose file it is: a coder of the group whose umask left
    // it unwritable to the group, or a file its user protected.
    problem_ = info.st_uid == ::geteuid()
                   ? path + " is read-only: KIVO does not replace a file its user protected. Nothing was changed."
                   : path + " belongs to " + UserNameOf(info.st_uid) + " and cannot be written by you: KIVO " +
                         "does not replace a file its user may not write. Nothing was changed.";
    NoteCommitRefusal(problem_);
    errno = EBUSY;
    return false;
  }
  return true;
}

bool FileCommit::MayReplace(const std::string& path, bool mustBeWritable) {
  if (!CanStage(path)) return false;
  const std::string name = FileNameOf(path);
  if (mustBeWritable && !MayWrite(path, name)) return false;
  // What Commit refuses before it records anything.
  const int error = RealNameError(name);
  if (error == 0) return true;
  if (error == EISDIR) {
    errno = EISDIR;
    return false;
  }
  problem_ = WhyStepFails(folder_, name, 'R', error) + ". Nothing was changed.";
  NoteCommitRefusal(problem_);
  errno = EBUSY;
  return false;
}

int FileCommit::CreateStaged(const std::string& path, bool mustBeWritable) {
  // Made anew also when it was staged before.
  if (Entry* entry = Find(path); entry != nullptr && entry->kind == Kind::Write) Unstage(path);
  const std::string staged = Stage(path, mustBeWritable);
  if (staged.empty()) return -1;
  CountFileOperation(FileOperation::Write, staged);
  const int fd = ::openat(folder_.Staging(), FileNameOf(path).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    Unstage(path);
    errno = error;
  }
  return fd;
}

std::FILE* FileCommit::CreateStagedStream(const std::string& path, bool mustBeWritable) {
  const int fd = CreateStaged(path, mustBeWritable);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    Unstage(path);
    errno = error;
  }
  return stream;
}

bool FileCommit::StageDeletion(const std::string& path) {
  if (Entry* entry = Find(path); entry != nullptr && entry->kind == Kind::Delete) return true;
  if (!CanStage(path)) return false;
  Unstage(path);
  entries_.push_back({path, FileNameOf(path), Kind::Delete});
  return true;
}

namespace {

// Copies the regular file fromName of the folder fromDir to the new file
// toName of the folder toDir (created exclusively, never through a link),
// with the source's permissions when keepMode. A link at the source is
// followed when follow (a link the caller chose to copy through), as
// OpenRegularFileAt follows one (another user's link only to that user's
// own file, else false with errno kForeignLink, the link named as shown);
// else a link there is not copied: false with errno ELOOP. kNotRegularFile
// for anything but a regular file.
bool CopyAt(int fromDir, const std::string& fromName, int toDir, const std::string& toName, bool follow,
            bool keepMode, const std::string& shown = {}) {
  const Descriptor in(follow ? OpenRegularFileAt(fromDir, fromName, shown.empty() ? fromName : shown)
                             : ::openat(fromDir, fromName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  struct stat opened {};
  if (in.fd < 0 || ::fstat(in.fd, &opened) != 0) return false;
  if (!S_ISREG(opened.st_mode)) {
    errno = S_ISDIR(opened.st_mode) ? EISDIR : kNotRegularFile;
    return false;
  }
  CountFileOperation(FileOperation::Write, toName);
  const Descriptor out(::openat(toDir, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (!WriteAllTo(out.fd, std::string_view(buffer, static_cast<std::size_t>(got)))) return false;
  }
  return !keepMode || ChangeMode(out.fd, CommittedFileMode(&opened)) == 0 || ModesUnsupported(errno);
}

bool LinkFailsForGood(int error) { return error != EPERM && error != EXDEV && error != ENOTSUP && error != EMLINK; }

}  // namespace

bool FileCommit::StageCopy(const std::string& from, const std::string& name) {
  const std::optional<std::string> older = FindExistingFile(name);
  const std::string staged = Stage(name);
  if (staged.empty()) return false;
  // The source is found through the folder descriptors the commit checked
  // when it lies in the data folder or the staging folder.
  int fromDir = AT_FDCWD;
  std::string fromName = from;
  if (DirectoryOf(from) == folder_.StagingPath()) {
    fromDir = folder_.Staging();
    fromName = FileNameOf(from);
  } else if (DirectoryOf(from) == folder_.FolderPath()) {
    fromDir = folder_.Dir();
    fromName = FileNameOf(from);
  }
  const std::string target = FileNameOf(name);
  struct stat info {};
  // A link at from is copied through: the new name never shares the inode
  // of a file outside the folder. Another user's link is copied through
  // only to a file of that user's (CopyAt); a link put at from after this
  // look is linked as itself, and the commit refuses a staged file that is
  // no regular file.
  const bool isLink = ::fstatat(fromDir, fromName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
  bool ok = false;
  CountFileOperation(FileOperation::Rename, staged);
  if (!isLink && ::linkat(fromDir, fromName.c_str(), folder_.Staging(), target.c_str(), 0) == 0)
    ok = true;
  else if (isLink || !LinkFailsForGood(errno))
    ok = CopyAt(fromDir, fromName, folder_.Staging(), target, true, false, from);
  if (!ok) {
    const int error = errno;
    Unstage(name);
    errno = error;
    return false;
  }
  if (older && *older != name && !StageDeletion(*older)) {
    const int error = errno;
    Unstage(name);
    errno = error;
    return false;
  }
  return true;
}

bool FileCommit::KeepPrevious(const std::string& existing, const std::string& name, bool* kept) {
  if (kept != nullptr) *kept = false;
  if (!CanStage(name)) return false;
  if (DirectoryOf(existing) != folder_.FolderPath()) {
    errno = EXDEV;
    return false;
  }
  const std::string from = FileNameOf(existing);
  struct stat info {};
  // Only a regular file the program may have written is kept; a link or
  // anything else at its name is replaced and nothing of it is kept.
  if (::fstatat(folder_.Dir(), from.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return true;
  const std::optional<std::string> older = FindExistingFile(name);
  const std::string staged = Stage(name);
  if (staged.empty()) return false;
  Find(name)->kind = Kind::Keep;
  const std::string target = FileNameOf(name);
  auto undo = [&] {
    const int error = errno;
    Unstage(name);
    errno = error;
    return false;
  };
  CountFileOperation(FileOperation::Rename, staged);
  // linkat without following: a link swapped in since the check is linked
  // as itself, and then refused below.
  if (LinkAt(folder_.Dir(), from.c_str(), folder_.Staging(), target.c_str()) != 0) {
    if (LinkFailsForGood(errno)) return undo();
    // A file system without hard links: a copy, of a regular file only.
    if (!CopyAt(folder_.Dir(), from, folder_.Staging(), target, false, true)) {
      if (errno != ELOOP && errno != kNotRegularFile && errno != EISDIR) return undo();
      Unstage(name);
      return true;
    }
  } else {
    struct stat linked {};
    if (::fstatat(folder_.Staging(), target.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0) return undo();
    if (!S_ISREG(linked.st_mode)) {
      Unstage(name);
      return true;
    }
  }
  if (older && *older != name && !StageDeletion(*older)) return undo();
  if (kept != nullptr) *kept = true;
  return true;
}

void FileCommit::Unstage(const std::string& path) {
  std::erase_if(entries_, [&](const Entry& entry) {
    if (entry.real != path) return false;
    RemoveStaged(entry);
    return true;
  });
}

std::string FileCommit::Scratch(const std::string& name) {
  if (!StagingReady()) return {};
  // A scratch file of a stopped operation goes: the caller creates it anew.
  if (!DeleteAt(folder_.Staging(), name, folder_.StagingPath() + name)) return {};
  scratch_.push_back(name);
  return folder_.StagingPath() + name;
}

namespace {

// Opens name in the folder fd with flags, never through a link; a create
// makes it 0600 (the commit gives a staged file its final mode).
int OpenIn(int fd, const std::string& name, int flags) {
  if ((flags & O_CREAT) != 0 || (flags & O_ACCMODE) != O_RDONLY) CountFileOperation(FileOperation::Write, name);
  return ::openat(fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int FlagsOfMode(const char* mode) {
  const std::string_view text = mode;
  if (text.starts_with("r")) return text.find('+') != std::string_view::npos ? O_RDWR : O_RDONLY;
  if (text.starts_with("a")) return O_WRONLY | O_APPEND | O_CREAT;
  return O_WRONLY | O_CREAT | O_TRUNC;
}

}  // namespace

bool FileCommit::StagingReady() {
  if (!active_) {
    errno = failedError_ != 0 ? failedError_ : EBUSY;
    return false;
  }
  if (folder_.OpenStaging(true) != FamilyFolder::StagingState::Open) {
    problem_ = folder_.Problem();
    failedPath_ = folder_.StagingPath();
    NoteCommitRefusal(problem_);
    NoteRefusedStep(failedPath_, problem_);
    errno = failedError_ = EBUSY;
    return false;
  }
  return true;
}

int FileCommit::CreateScratch(const std::string& name) {
  if (Scratch(name).empty()) return -1;
  return OpenIn(folder_.Staging(), name, O_WRONLY | O_CREAT | O_EXCL);
}

std::FILE* FileCommit::CreateScratchStream(const std::string& name) {
  return StreamOfDescriptor(CreateScratch(name), "wb");
}

int FileCommit::OpenStaged(const std::string& path, int flags) {
  const Entry* entry = Find(path);
  if (entry == nullptr || entry->kind == Kind::Delete) {
    errno = ENOENT;
    return -1;
  }
  if (!StagingReady()) return -1;
  return OpenIn(folder_.Staging(), entry->name, flags);
}

int FileCommit::OpenScratch(const std::string& name, int flags) {
  if (std::find(scratch_.begin(), scratch_.end(), name) == scratch_.end()) {
    errno = ENOENT;
    return -1;
  }
  if (!StagingReady()) return -1;
  return OpenIn(folder_.Staging(), name, flags);
}

std::FILE* FileCommit::OpenStagedStream(const std::string& path, const char* mode) {
  return StreamOfDescriptor(OpenStaged(path, FlagsOfMode(mode)), mode);
}

std::FILE* FileCommit::OpenScratchStream(const std::string& name, const char* mode) {
  return StreamOfDescriptor(OpenScratch(name, FlagsOfMode(mode)), mode);
}

bool FileCommit::StageScratch(const std::string& name, const std::string& path, bool mustBeWritable) {
  if (std::find(scratch_.begin(), scratch_.end(), name) == scratch_.end()) {
    errno = ENOENT;
    return false;
  }
  const std::string staged = Stage(path, mustBeWritable);
  if (staged.empty()) return false;
  CountFileOperation(FileOperation::Rename, staged);
  if (::renameat(folder_.Staging(), name.c_str(), folder_.Staging(), FileNameOf(path).c_str()) != 0) {
    const int error = errno;
    Unstage(path);
    errno = error;
    return false;
  }
  std::erase(scratch_, name);
  return true;
}

bool FileCommit::MoveStagedToScratch(const std::string& path, const std::string& name) {
  const Entry* entry = Find(path);
  if (entry == nullptr || entry->kind == Kind::Delete) {
    errno = ENOENT;
    return false;
  }
  if (Scratch(name).empty()) return false;
  CountFileOperation(FileOperation::Rename, folder_.StagingPath() + name);
  if (::renameat(folder_.Staging(), entry->name.c_str(), folder_.Staging(), name.c_str()) != 0) return false;
  std::erase_if(entries_, [&](const Entry& e) { return e.real == path; });
  return true;
}

// Why the real name name stops a commit: EISDIR for a folder there (it
// would stop the renames half-way), EPERM for another user's file in a
// folder that lets only a file's owner replace it (it would stop the
// commit half-way); 0 when nothing there stops it.
int FileCommit::RealNameError(const std::string& name) const {
  struct stat info {};
  if (::fstatat(folder_.Dir(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return S_ISDIR(info.st_mode) ? EISDIR : !folder_.MayReplace(info) ? EPERM : 0;
}

// The entry whose real name stops the commit, with its RealNameError;
// nullptr when none does.
const FileCommit::Entry* FileCommit::RealNameInTheWay(int& error) const {
  for (const Entry& entry : entries_) {
    error = RealNameError(entry.name);
    if (error != 0) return &entry;
  }
  return nullptr;
}

// Refuses the commit for what RealNameInTheWay found.
bool FileCommit::RefuseRealName(const Entry& entry, int error) {
  const std::string real = entry.real;  // entry goes with the refusal
  if (error == EISDIR) return Fail(real, EISDIR);
  return Refuse(real, WhyStepFails(folder_, entry.name, entry.kind == Kind::Delete ? 'D' : 'R', error) +
                          ". Nothing was changed.");
}

bool FileCommit::Commit() {
  if (!active_) {
    errno = failedError_ != 0 ? failedError_ : EBUSY;
    if (failedError_ == 0) failedError_ = errno;
    return false;
  }
  failedPath_.clear();
  failedError_ = 0;
  problem_.clear();
  // A step its caller went on without: the commit is not what was meant.
  if (!refusal_.empty()) return Refuse(refusedPath_, refusal_);
  if (entries_.empty()) {
    End();
    return true;
  }
  const int staging = folder_.Staging();
  std::vector<CommitStep> steps;
  // Every step is checked to be one this user may do before anything is
  // recorded: a recorded commit is only ever finished, so one that could
  // not be finished must never be recorded.
  const std::string shownFolder = folder_.FolderPath().empty() ? std::string(".") : folder_.FolderPath();
  if (::faccessat(folder_.Dir(), ".", W_OK | X_OK, AT_EACCESS) != 0)
    return Refuse(folder_.FolderPath(), "The files of the folder " + shownFolder + " cannot be changed by you: " +
                                            std::strerror(errno) + ". Nothing was changed.");
  int inTheWay = 0;
  if (const Entry* entry = RealNameInTheWay(inTheWay)) return RefuseRealName(*entry, inTheWay);
  // Every staged file is checked, given its mode and made durable before
  // the journal records it.
  struct Opened {
    std::unique_ptr<Descriptor> fd;
    const Entry* entry;
  };
  std::vector<Opened> opened;
  for (const Entry& entry : entries_) {
    if (entry.kind == Kind::Delete) {
      steps.push_back({'D', entry.name});
      continue;
    }
    const std::string staged = folder_.StagingPath() + entry.name;
    int error = 0;
    std::string why;
    if (!folder_.IsOwnRegularFile(staging, entry.name, error, why) && !(entry.kind == Kind::Keep && error == EPERM)) {
      if (error == ENOENT) return Fail(staged, ENOENT, "The staged file " + staged + " is gone: nothing was changed.");
      return Fail(staged, error, "The staged file " + staged + " " + why + ": nothing was changed.");
    }
    auto fd = std::make_unique<Descriptor>(
        ::openat(staging, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd->fd < 0) return Fail(staged, errno);
    // The new file keeps the permission bits of the one it replaces (never
    // its set-ID bits); a new file gets what the umask allows of 0666, as
    // every program makes it, so that the umask says who else may write it.
    // A kept previous generation keeps its own (a link to it, or a copy
    // given its permission bits). A file system without Unix modes keeps
    // the ones its mount gives.
    struct stat real {};
    const bool replacesFile = ::fstatat(folder_.Dir(), entry.name.c_str(), &real, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISREG(real.st_mode);
    if (entry.kind == Kind::Write && ChangeMode(fd->fd, CommittedFileMode(replacesFile ? &real : nullptr)) != 0 &&
        !ModesUnsupported(errno))
      return Fail(entry.real, errno);
    StartWriteBack(fd->fd);
    opened.push_back({std::move(fd), &entry});
    steps.push_back({entry.kind == Kind::Keep ? 'K' : 'R', entry.name});
  }
  // A failed sync is said with the real name the staged file was for.
  for (const Opened& file : opened)
    if (!SyncDescriptor(file.fd->fd, folder_.StagingPath() + file.entry->name)) return Fail(file.entry->real, errno);
  opened.clear();
  // The staged files are where the next recovery will look for them.
  if (!folder_.StagingAtItsName())
    return Refuse(folder_.StagingPath(), "The staging folder " + folder_.StagingPath() + " was moved or replaced " +
                                             "while " + folder_.Base() + " was being written: nothing was changed.");

  // The journal is written whole under another name and renamed: it exists
  // only when it is complete.
  const std::string recorded = folder_.StagingPath() + kJournalName;
  {
    std::string journal;
    if (const std::string wrong = EncodeJournal(steps, folder_.Base(), journal); !wrong.empty())
      return Fail(recorded, EINVAL, "The commit of " + folder_.Base() + " " + wrong + ": nothing was changed.");
    const std::string draft = folder_.StagingPath() + kJournalDraftName;
    DeleteAt(staging, kJournalDraftName, draft);
    CountFileOperation(FileOperation::Write, draft);
    Descriptor file(::openat(staging, kJournalDraftName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = file.fd >= 0 && WriteAllTo(file.fd, journal) && SyncDescriptor(file.fd, draft);
    int error = errno;
    if (file.fd >= 0 && ::close(std::exchange(file.fd, -1)) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      DeleteAt(staging, kJournalDraftName, draft);
      return Fail(recorded, error, "The commit journal " + recorded + " could not be written: " +
                                       std::strerror(error) + ". Nothing was changed.");
    }
    // The checks of the real names again, after the syncs that may have
    // taken long: in a folder others may write, a file planted at a name
    // since the first check would stop the recorded commit half-way.
    if (const Entry* entry = RealNameInTheWay(inTheWay)) {
      DeleteAt(staging, kJournalDraftName, draft);
      return RefuseRealName(*entry, inTheWay);
    }
    CountFileOperation(FileOperation::Rename, recorded);
    if (::renameat(staging, kJournalDraftName, staging, kJournalName) != 0) {
      error = errno;
      DeleteAt(staging, kJournalDraftName, draft);
      return Fail(recorded, error, "The commit journal " + recorded + " could not be written: " +
                                       std::strerror(error) + ". Nothing was changed.");
    }
  }
  // From here the commit is recorded: whatever fails, every staged file
  // and the journal stay, and the next recovery finishes it.
  std::string failedPath;
  int failedError = 0;
  if (!folder_.SyncStaging()) {
    const int error = errno;
    return Recorded(recorded,
                    "The commit recorded in " + recorded + " could not be made durable: " + std::strerror(error) +
                        ". Its files stay in " + folder_.StagingPath() + ", and the next operation on " +
                        folder_.Base() + " finishes it.");
  }
  if (!ApplySteps(folder_, steps, failedPath, failedError)) {
    return Recorded(failedPath, "The commit recorded in " + recorded + " stopped: " +
                                    WhyCommitStopped(folder_, steps, failedPath, failedError,
                                                     "next operation on " + folder_.Base()));
  }
  DeleteAt(staging, kJournalName, recorded);
  entries_.clear();
  End();
  return true;
}

// A commit recorded but not carried out: nothing staged is removed, and
// the family's next recovery finishes it.
bool FileCommit::Recorded(const std::string& path, std::string problem) {
  failedPath_ = path;
  failedError_ = EBUSY;
  problem_ = std::move(problem);
  NoteCommitRefusal(problem_);
  entries_.clear();
  scratch_.clear();
  otherLocks_.clear();
  EndCommit(folder_);
  active_ = false;
  errno = EBUSY;
  return false;
}

// A commit refused before it is recorded, with a sentence that says why:
// nothing of it is kept.
bool FileCommit::Refuse(const std::string& path, std::string problem) {
  Fail(path, EBUSY, std::move(problem));
  NoteCommitRefusal(problem_);
  errno = EBUSY;
  return false;
}

// A commit that fails before it is recorded: nothing of it is kept.
bool FileCommit::Fail(const std::string& path, int error, std::string problem) {
  failedPath_ = path;  // path may be an entry's, which Abandon removes
  Abandon();
  failedError_ = error;
  problem_ = std::move(problem);
  errno = error;
  return false;
}

void FileCommit::Abandon() {
  if (!active_) return;
  for (const Entry& entry : entries_) RemoveStaged(entry);
  entries_.clear();
  End();
}

void FileCommit::End() {
  if (folder_.Staging() >= 0)
    for (const std::string& name : scratch_) DeleteAt(folder_.Staging(), name, folder_.StagingPath() + name);
  scratch_.clear();
  otherLocks_.clear();
  active_ = false;
  EndCommit(folder_);
  if (folder_.Staging() < 0 && folder_.OpenStaging(false) != FamilyFolder::StagingState::Open) return;
  folder_.RemoveStagingIfEmpty();
}

}  // namespace kivo::sys
