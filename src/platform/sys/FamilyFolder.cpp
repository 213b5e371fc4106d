#include "platform/sys/FamilyFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/sys/CommitJournal.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/FileOperations.h"

namespace kivo::sys {

namespace {

constexpr const char* kStagingPrefix = ".kivo-";
constexpr const char* kJournalFileName = "#journal";

std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a file";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// The files of the family base in the open folder dir that belong to the
// user uid, by name, sorted.
std::vector<std::string> FamilyFilesOf(int dir, const std::string& base, uid_t uid) {
  std::vector<std::string> names;
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(fd), ::closedir);
  if (!folder) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(folder.get())) {
    struct stat info {};
    if (IsCommitName(entry->d_name, base) && ::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(info.st_mode) && info.st_uid == uid)
      names.emplace_back(entry->d_name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string UserNameOf(uid_t uid) {
  char buffer[4096];
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_name != nullptr)
    return found->pw_name;
  return "user " + std::to_string(uid);
}

FamilyFolder::FamilyFolder(const std::string& familyPath)
    : folder_(DirectoryOf(familyPath)), base_(FamilyBaseName(familyPath)) {
  stagingName_ = kStagingPrefix + base_;
  stagingPath_ = folder_ + stagingName_ + "/";
  if (base_.empty()) {
    Refuse(EINVAL, "\"" + familyPath + "\" names no file");
    return;
  }
  dir_ = ::open(folder_.empty() ? "." : folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_ < 0 || ::fstat(dir_, &status_) != 0) {
    const int error = errno;
    if (dir_ >= 0) ::close(std::exchange(dir_, -1));
    Refuse(error, "Cannot use the folder " + (folder_.empty() ? std::string(".") : folder_) + ": " +
                      std::strerror(error));
    return;
  }
  owners_ = FileSystemHasOwners(dir_);
}

ScopedDescriptor::~ScopedDescriptor() {
  if (fd >= 0) ::close(fd);
}

std::string FamilyFolder::StagingIdentity() const {
  if (dir_ < 0) return stagingPath_;
  return std::to_string(static_cast<unsigned long long>(status_.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(status_.st_ino)) + "/" + stagingName_;
}

bool FamilyFolder::IsOwnUser(uid_t uid) const { return !owners_ || uid == ::geteuid(); }

bool FamilyFolder::OnlyOwnersReplace() const { return owners_ && (status_.st_mode & S_ISVTX) != 0; }

bool FamilyFolder::MayReplace(const struct stat& info) const {
  return !OnlyOwnersReplace() || ::geteuid() == 0 || info.st_uid == ::geteuid() ||
         status_.st_uid == ::geteuid();
}

bool FamilyFolder::DeleteIn(int fd, const std::string& name, std::string_view shown) {
  struct stat info {};
  if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return true;
  CountFileOperation(FileOperation::Delete, shown);
  return ::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT;
}

FamilyFolder::~FamilyFolder() {
  if (staging_ >= 0) ::close(staging_);
  if (dir_ >= 0) ::close(dir_);
}

bool FamilyFolder::Refuse(int error, std::string problem) {
  error_ = error;
  problem_ = std::move(problem);
  return false;
}

FamilyFolder::StagingState FamilyFolder::OpenStaging(bool create) {
  if (staging_ >= 0) return StagingState::Open;
  if (dir_ < 0) return StagingState::Refused;
  if (create) {
    CountFileOperation(FileOperation::Write, stagingPath_);
    if (::mkdirat(dir_, stagingName_.c_str(), 0700) == 0) {
      // The new folder's name is durable before anything is staged in it.
      if (!SyncDir()) {
        Refuse(errno, "Cannot make the staging folder " + stagingPath_ + ": " + std::strerror(errno));
        return StagingState::Refused;
      }
    } else if (errno != EEXIST) {
      Refuse(errno, "Cannot make the staging folder " + stagingPath_ + ": " + std::strerror(errno));
      return StagingState::Refused;
    }
  }
  const auto notOurs = [this](uid_t uid) {
    const std::string owner = UserNameOf(uid);
    // A journal in it is a recorded commit, finished by its owner or by
    // whoever the folder is given to: removing the folder would leave the
    // family half old, half new. Only a folder known to hold no journal
    // may simply go.
    struct stat journal {};
    const bool noJournal = ::fstatat(dir_, (stagingName_ + "/" + kJournalFileName).c_str(), &journal,
                                     AT_SYMLINK_NOFOLLOW) != 0 &&
                           errno == ENOENT;
    std::string advice = owner + " opens " + base_ + " again, which finishes or clears what is in it; or an " +
                         "administrator makes the folder theirs (chown -R <user> " + stagingPath_ + ") and " +
                         "that user opens " + base_ + ", which finishes it.";
    if (noJournal) advice += " It holds no recorded commit: an administrator may also remove it.";
    // In a folder that lets only a file's owner replace a file, a commit
    // recorded there may have stopped at a file of this user's, which only
    // this user can move out of its way.
    if (!noJournal && OnlyOwnersReplace() && !IsOwnUser(uid)) {
      if (const std::vector<std::string> mine = FamilyFilesOf(dir_, base_, ::geteuid()); !mine.empty()) {
        std::string names;
        for (const std::string& name : mine) names += (names.empty() ? "" : ", ") + folder_ + name;
        advice += " If a commit of " + owner + "'s stopped at a file of yours (" + names + "), which only you " +
                  "may replace or delete in " + (folder_.empty() ? std::string(".") : folder_) + ", you remove " +
                  "that file first; then " + owner + " opens " + base_ + " again, which finishes the commit.";
      }
    }
    Refuse(EPERM, "The staging folder " + stagingPath_ + " belongs to " + owner +
                      ": KIVO does not use another user's staging folder. " + advice);
    return StagingState::Refused;
  };
  const int fd = ::openat(dir_, stagingName_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return StagingState::Missing;
    // What stands there, and whose it is (another user's private folder
    // cannot be opened at all).
    struct stat info {};
    if (::fstatat(dir_, stagingName_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!S_ISDIR(info.st_mode)) {
        Refuse(ENOTDIR, "The staging folder " + stagingPath_ + " is " + KindOf(info.st_mode) + " of " +
                            UserNameOf(info.st_uid) + ", not a folder: KIVO does not use it. An administrator " +
                            "removes it, and then " + base_ + " can be used again.");
        return StagingState::Refused;
      }
      if (!IsOwnUser(info.st_uid)) return notOurs(info.st_uid);
    }
    Refuse(error, "Cannot open the staging folder " + stagingPath_ + ": " + std::strerror(error));
    return StagingState::Refused;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    Refuse(error, "Cannot open the staging folder " + stagingPath_ + ": " + std::strerror(error));
    return StagingState::Refused;
  }
  if (!IsOwnUser(info.st_uid)) {
    ::close(fd);
    return notOurs(info.st_uid);
  }
  // Without owners, whoever may write the folder may use it (and may
  // change every file of the folder anyway).
  if (!owners_ && ::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    ::close(fd);
    Refuse(error, "Cannot use the staging folder " + stagingPath_ + ": " + std::strerror(error));
    return StagingState::Refused;
  }
  // A folder of ours that others may write (made by an earlier version
  // under a loose umask) is closed to them before it is used; whatever
  // they could have put there is checked as it is used.
  // (A file system without Unix modes has none to close.)
  if (owners_ && (info.st_mode & 077) != 0 && ChangeMode(fd, 0700) != 0 && !ModesUnsupported(errno)) {
    const int error = errno;
    ::close(fd);
    Refuse(error, "Cannot close the staging folder " + stagingPath_ + " to other users: " + std::strerror(error));
    return StagingState::Refused;
  }
  staging_ = fd;
  return StagingState::Open;
}

bool FamilyFolder::StagingAtItsName() const {
  struct stat opened {};
  struct stat named {};
  return staging_ >= 0 && ::fstat(staging_, &opened) == 0 &&
         ::fstatat(dir_, stagingName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

bool FamilyFolder::RemoveStagingIfEmpty() {
  if (staging_ < 0) return true;
  if (!StagingAtItsName()) {
    ::close(staging_);
    staging_ = -1;
    return true;
  }
  ::close(staging_);
  staging_ = -1;
  CountFileOperation(FileOperation::Delete, stagingPath_);
  // Only an empty folder goes; a link or a file at the name stays.
  return ::unlinkat(dir_, stagingName_.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

bool FamilyFolder::SyncDir() { return SyncDescriptor(dir_, folder_.empty() ? "." : folder_); }

bool FamilyFolder::SyncStaging() { return staging_ >= 0 && SyncDescriptor(staging_, stagingPath_); }

bool FamilyFolder::IsOwnRegularFile(int fd, const std::string& name, int& error, std::string& why) const {
  struct stat info {};
  if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error = errno;
    why = std::strerror(error);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : kNotRegularFile;
    why = S_ISDIR(info.st_mode) ? "is a folder" : "is " + KindOf(info.st_mode);
    return false;
  }
  if (!IsOwnUser(info.st_uid)) {
    error = EPERM;
    why = "belongs to " + UserNameOf(info.st_uid);
    return false;
  }
  return true;
}

}  // namespace kivo::sys
