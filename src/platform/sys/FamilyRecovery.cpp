/*
 * Recovers a file family's staging folder under that family's FamilyLock. When the folder is
 * there, its journal is read and checked, then decoded into commit steps; each staged file is
 * checked, the other families the steps write are locked, and the steps are carried out into the
 * data folder before the staging folder is cleared. Without a journal, the staging folder is
 * simply cleared. A process-wide set of staging identities marks the commits this process is
 * running (BeginCommit, EndCommit), and recovery leaves such a folder alone. WhyStepFails and
 * WhyCommitStopped turn a failed rename or delete into a sentence that names the file, its owner
 * or the folder's state.
 */
#include "platform/sys/FamilyRecovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>

#include "platform/sys/FileNames.h"
#include "platform/sys/FileOperations.h"

namespace kivo::sys {

namespace {

// Staging identities of the commits under way in this process. The set has no mutex of its own.
std::set<std::string>& CommitsUnderWay() {
  static std::set<std::string> folders;
  return folders;
}

// The journal of the staging folder: Missing, or its text, or why it cannot
// be acted on.
enum class JournalRead { Missing, Read, Refused };
// The journal is first checked by name, where ENOENT means Missing. It is then opened without
// following a link and checked again on the descriptor, because the entry can be replaced between
// the check and the open.
JournalRead ReadJournal(const FamilyFolder& folder, std::string& text, std::string& problem) {
  const std::string shown = folder.StagingPath() + kJournalName;
  int error = 0;
  std::string why;
  if (!folder.IsOwnRegularFile(folder.Staging(), kJournalName, error, why)) {
    if (error == ENOENT) return JournalRead::Missing;
    problem = "The commit journal " + shown + " " + why + ": KIVO does not act on it.";
    return JournalRead::Refused;
  }
  const ScopedDescriptor fd(::openat(folder.Staging(), kJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (fd.fd < 0 || ::fstat(fd.fd, &info) != 0) {
    problem = "The commit journal " + shown + " cannot be read: " + std::strerror(errno) + ".";
    return JournalRead::Refused;
  }
  if (!S_ISREG(info.st_mode) || !folder.IsOwnUser(info.st_uid)) {
    problem = "The commit journal " + shown + " changed while it was opened: KIVO does not act on it.";
    return JournalRead::Refused;
  }
  // The size from fstat refuses an oversized journal before anything is read. The check inside the
  // loop catches a file that grows after fstat.
  if (static_cast<unsigned long long>(info.st_size) > kMaxJournalBytes) {
    problem = "The commit journal " + shown + " is larger than any journal (" + std::to_string(info.st_size) +
              " bytes): KIVO does not act on it.";
    return JournalRead::Refused;
  }
  text.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
    // An interrupted read is simply retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = "The commit journal " + shown + " cannot be read: " + std::strerror(errno) + ".";
      return JournalRead::Refused;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxJournalBytes) {
      problem = "The commit journal " + shown + " is larger than any journal: KIVO does not act on it.";
      return JournalRead::Refused;
    }
  }
  return JournalRead::Read;
}

// Removes every entry of the open staging folder, the journal last (a stop
// before it leaves it to finish), and the folder. False, with problem set,
// when the folder holds what no commit made (a folder) and so stays;
// finished says that the commit its journal recorded was carried out
// before, which the sentence then says too.
bool ClearStagingFolder(FamilyFolder& folder, std::string& problem, bool finished = false) {
  std::vector<std::string> names;
  std::vector<std::string> folders;
  // fdopendir takes ownership of the descriptor it is given and closedir closes it, so a duplicate
  // is passed and Staging() stays open. When fdopendir fails, the else branch closes the duplicate
  // by hand.
  const int fd = ::dup(folder.Staging());
  if (fd >= 0) {
    if (std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir); dir) {
      ::rewinddir(dir.get());
      while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || name == kJournalName) continue;
        struct stat info {};
        // AT_SYMLINK_NOFOLLOW makes a link to a folder count as a file, so it is deleted rather
        // than followed. The whole listing is gathered before anything is deleted.
        if (::fstatat(folder.Staging(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
          folders.emplace_back(name);
        else
          names.emplace_back(name);
      }
    } else {
      ::close(fd);
    }
  }
  for (const std::string& name : names)
    FamilyFolder::DeleteIn(folder.Staging(), name, folder.StagingPath() + name);
  FamilyFolder::DeleteIn(folder.Staging(), kJournalName, folder.StagingPath() + kJournalName);
  // The files and the journal are already gone at this point. The sentence names the first folder
  // in sorted order: folders "b" and "a" name "a". RemoveStagingIfEmpty cannot succeed while a
  // folder remains, and its result is ignored here.
  if (!folders.empty()) {
    std::sort(folders.begin(), folders.end());
    problem = (finished ? "The commit recorded in " + folder.StagingPath() + kJournalName + " was finished, but the " +
                              "staging folder "
                        : std::string("The staging folder ")) +
              folder.StagingPath() + " holds the folder " + folder.StagingPath() + folders.front() +
              ", which KIVO never makes there: KIVO does not use the staging folder while it is there. Its " +
              "owner removes it, and then " + folder.Base() + " can be used again.";
    folder.RemoveStagingIfEmpty();
    return false;
  }
  if (!folder.RemoveStagingIfEmpty()) {
    // errno is the one left by the failed RemoveStagingIfEmpty.
    problem = "The staging folder " + folder.StagingPath() + " cannot be removed: " + std::strerror(errno) + ".";
    return false;
  }
  return true;
}

}  // namespace

// Gives the kind of the first step with that name, or 'R' when no step names it, so WhyStepFails
// then says "replaced".
char KindOfStep(const std::vector<CommitStep>& steps, const std::string& name) {
  for (const CommitStep& step : steps)
    if (step.name == name) return step.kind;
  return 'R';
}

// Returns false when a commit of the same staging identity is already under way in this process.
bool BeginCommit(const FamilyFolder& folder) { return CommitsUnderWay().insert(folder.StagingIdentity()).second; }

void EndCommit(const FamilyFolder& folder) { CommitsUnderWay().erase(folder.StagingIdentity()); }

bool CommitUnderWay(const FamilyFolder& folder) { return CommitsUnderWay().count(folder.StagingIdentity()) != 0; }

// A permission error is blamed on the file's owner only when the file is there and MayReplace
// refuses it. For example, EACCES on another user's file in such a folder yields "belongs to ...".
// Any other permission error blames the folder. An empty folder path is shown as ".".
std::string WhyStepFails(const FamilyFolder& folder, const std::string& name, char kind, int error) {
  const std::string path = folder.FolderPath() + name;
  const std::string shownFolder = folder.FolderPath().empty() ? std::string(".") : folder.FolderPath();
  const char* verb = kind == 'D' ? "deleted" : "replaced";
  struct stat info {};
  const bool there = ::fstatat(folder.Dir(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  if ((error == EPERM || error == EACCES) && there && !folder.MayReplace(info))
    return path + " belongs to " + UserNameOf(info.st_uid) + " and cannot be " + verb + " by you: the folder " +
           shownFolder + " lets only a file's owner (or the folder's) replace or delete it";
  if (error == EPERM || error == EACCES)
    return path + " cannot be " + verb + ": you may not change the files of the folder " + shownFolder;
  if (error == EISDIR)
    return path + (kind == 'D' ? " is a folder, not a file of KIVO's" : " is a folder, and a file cannot take its place");
  if (error == EROFS) return path + " cannot be " + verb + ": the folder " + shownFolder + " is read-only";
  if (error == ENOSPC || error == EDQUOT)
    return path + " cannot be " + verb + ": the disk of the folder " + shownFolder + " is full";
  return path + " cannot be " + verb + ": " + std::strerror(error);
}

namespace {

// What ApplySteps names when the data folder's own sync fails.
std::string ShownFolder(const FamilyFolder& folder) {
  return folder.FolderPath().empty() ? std::string(".") : folder.FolderPath();
}

}  // namespace

std::string WhyCommitStopped(const FamilyFolder& folder, const std::vector<CommitStep>& steps,
                             const std::string& failedPath, int error, const std::string& next) {
  const std::string kept = ". Its files stay in " + folder.StagingPath();
  // ApplySteps reports a failed SyncDir under exactly this path, so this sentence is about
  // durability rather than about a file.
  if (failedPath == ShownFolder(folder))
    return "the folder " + failedPath + " could not be made durable: " + std::strerror(error) + kept + ", and the " +
           next + " finishes it.";
  // The bare name is recovered from the path so that the step's kind can be looked up.
  const std::string name = FileNameOf(failedPath);
  const std::string why = WhyStepFails(folder, name, KindOfStep(steps, name), error);
  // Another user's file in a folder that lets only a file's owner replace
  // it: that user must remove it first; nobody else can.
  struct stat info {};
  // The file is looked up again, because WhyStepFails keeps its stat to itself. Only in this case
  // is the user who must remove the file named.
  if ((error == EPERM || error == EACCES) && ::fstatat(folder.Dir(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      !folder.MayReplace(info))
    return why + kept + ": once " + UserNameOf(info.st_uid) + " removes " + failedPath + ", your " + next +
           " finishes the commit.";
  return why + kept + ", and the " + next + " finishes it once that is mended.";
}

// Collecting the bases in a std::set takes the locks in sorted name order. The folder's own family
// is skipped because the caller holds it, and so is any family already in locks. The first refusal
// stops the loop, and the locks taken before it stay in locks.
bool LockStepFamilies(const FamilyFolder& folder, const std::vector<CommitStep>& steps,
                      std::vector<FamilyLock>& locks, std::string& refusal) {
  // The other families in name order.
  std::set<std::string> bases;
  for (const CommitStep& step : steps)
    if (const std::string base = FamilyBaseName(step.name); base != folder.Base()) bases.insert(base);
  for (const std::string& base : bases) {
    const std::string path = folder.FolderPath() + base + ".";
    if (std::any_of(locks.begin(), locks.end(), [&](const FamilyLock& held) { return held.Base() == base; }))
      continue;
    // Taken without waiting. A lock that is the first holder in this process also recovers that
    // family's own staging folder in its constructor.
    FamilyLock lock(path);
    if (!lock) {
      refusal = lock.Refusal();
      return false;
    }
    locks.push_back(std::move(lock));
  }
  return true;
}

bool ApplySteps(FamilyFolder& folder, const std::vector<CommitStep>& steps, std::string& failedPath,
                int& failedError) {
  // Steps run in journal order, and the first failure stops them, with its path and errno. A
  // staged file that is already missing (ENOENT) counts as renamed before a stop, so running the
  // steps again does no harm. Any other fstatat error falls through to renameat, which then
  // reports it.
  for (const CommitStep& step : steps) {
    const std::string real = folder.FolderPath() + step.name;
    if (step.kind != 'D') {
      struct stat info {};
      if (::fstatat(folder.Staging(), step.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        continue;
      CountFileOperation(FileOperation::Rename, real);
      if (::renameat(folder.Staging(), step.name.c_str(), folder.Dir(), step.name.c_str()) != 0) {
        failedPath = real;
        failedError = errno;
        return false;
      }
    } else if (!FamilyFolder::DeleteIn(folder.Dir(), step.name, real)) {
      failedPath = real;
      failedError = errno;
      return false;
    }
  }
  // One sync of the data folder after all steps makes the renames and deletions durable.
  if (!folder.SyncDir()) {
    failedPath = ShownFolder(folder);
    failedError = errno;
    return false;
  }
  return true;
}

// The order of the checks matters: the folder must be open, and the lock must be held for this
// same base before the staging folder is touched at all.
bool RecoverStaging(const FamilyLock& lock, FamilyFolder& folder, std::string& problem) {
  if (!folder.IsOpen()) {
    problem = folder.Problem();
    return false;
  }
  if (!lock.Held() || lock.Base() != folder.Base()) {
    problem = "The staging folder " + folder.StagingPath() + " is recovered only under the lock of " +
              folder.Base() + ".";
    return false;
  }
  // The staging folder belongs to a commit this process is running, so it is not recovered from
  // under it.
  if (CommitUnderWay(folder)) return true;
  switch (folder.OpenStaging(false)) {
    case FamilyFolder::StagingState::Missing: return true;
    case FamilyFolder::StagingState::Refused: problem = folder.Problem(); return false;
    case FamilyFolder::StagingState::Open: break;
  }
  std::string text;
  switch (ReadJournal(folder, text, problem)) {
    case JournalRead::Refused: return false;
    // Without a journal, nothing was committed, and the staged files are only cleared.
    case JournalRead::Missing: return ClearStagingFolder(folder, problem);
    case JournalRead::Read: break;
  }
  const std::string shown = folder.StagingPath() + kJournalName;
  std::vector<CommitStep> steps;
  // DecodeJournal returns an empty string when the text decodes.
  if (const std::string wrong = DecodeJournal(text, folder.Base(), steps); !wrong.empty()) {
    problem = "The commit journal " + shown + " " + wrong + ": KIVO does not act on it. An administrator " +
              "checks and removes the folder " + folder.StagingPath() + ".";
    return false;
  }
  // Every staged file of the journal is a regular file, this user's unless
  // it is a kept generation, or gone (renamed before a stop), before any
  // step is carried out.
  for (const CommitStep& step : steps) {
    int error = 0;
    std::string why;
    if (step.kind != 'D' && !folder.IsOwnRegularFile(folder.Staging(), step.name, error, why) &&
        error != ENOENT && !(step.kind == 'K' && error == EPERM)) {
      problem = "The commit journal " + shown + " names the staged file " + folder.StagingPath() + step.name +
                ", which " + why + ": KIVO does not act on it.";
      return false;
    }
  }
  // The files of another family that the steps write are written under
  // that family's lock too.
  std::vector<FamilyLock> others;
  std::string refusal;
  // The locks in others are released when the vector goes out of scope, that is, after the staging
  // folder is cleared or the attempt fails.
  if (!LockStepFamilies(folder, steps, others, refusal)) {
    problem = "The commit recorded in " + shown + " cannot be finished now: " + refusal +
              " It is finished once that family is free.";
    return false;
  }
  std::string failedPath;
  int failedError = 0;
  if (!ApplySteps(folder, steps, failedPath, failedError)) {
    problem = "The commit recorded in " + shown + " cannot be finished: " +
              WhyCommitStopped(folder, steps, failedPath, failedError, "next opening of " + folder.Base());
    return false;
  }
  // Passing finished makes a leftover-folder sentence say that the commit itself was carried out.
  return ClearStagingFolder(folder, problem, true);
}

// Builds the FamilyFolder from path and recovers under the given lock. problem may be null.
bool RecoverFamily(const FamilyLock& lock, const std::string& path, std::string* problem) {
  FamilyFolder folder(path);
  std::string why;
  const bool recovered = RecoverStaging(lock, folder, why);
  if (problem != nullptr) *problem = why;
  return recovered;
}

bool RecoverFamily(const std::string& path, std::string* problem) {
  // Constructing the lock already recovers the family when this is the first holder in the
  // process, so RecoveredFamily() means the work is done. Otherwise another object in this process
  // holds the lock, and recovery runs here explicitly.
  const FamilyLock lock(path);
  if (!lock) {
    if (problem != nullptr) *problem = lock.Refusal();
    return false;
  }
  if (lock.RecoveredFamily()) {
    if (problem != nullptr) problem->clear();
    return true;
  }
  return RecoverFamily(lock, path, problem);
}

}  // namespace kivo::sys
