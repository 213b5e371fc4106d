#include "platform/sys/FamilyFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/FileNames.h"
#include "platform/sys/FileOperations.h"

namespace kivo::sys {

namespace {

constexpr const char* kStagingPrefix = ".kivo-";

std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a file";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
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
  if (dir_ < 0) Refuse(errno, "Cannot use the folder " + (folder_.empty() ? std::string(".") : folder_) + ": " +
                                  std::strerror(errno));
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
    Refuse(EPERM, "The staging folder " + stagingPath_ + " belongs to " + owner +
                      ": KIVO does not use another user's staging folder. " + owner + " opens " + base_ +
                      " again to finish or remove what is in it, or an administrator removes the folder.");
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
      if (info.st_uid != ::geteuid()) return notOurs(info.st_uid);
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
  if (info.st_uid != ::geteuid()) {
    ::close(fd);
    return notOurs(info.st_uid);
  }
  // A folder of ours that others may write (made by an earlier version
  // under a loose umask) is closed to them before it is used; whatever
  // they could have put there is checked as it is used.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    const int error = errno;
    ::close(fd);
    Refuse(error, "Cannot close the staging folder " + stagingPath_ + " to other users: " + std::strerror(error));
    return StagingState::Refused;
  }
  staging_ = fd;
  return StagingState::Open;
}

void FamilyFolder::RemoveStagingIfEmpty() {
  if (staging_ < 0) return;
  ::close(staging_);
  staging_ = -1;
  CountFileOperation(FileOperation::Delete, stagingPath_);
  // Only an empty folder goes; a link or a file at the name stays.
  (void)::unlinkat(dir_, stagingName_.c_str(), AT_REMOVEDIR);
}

bool FamilyFolder::SyncDir() { return SyncDescriptor(dir_, folder_.empty() ? "." : folder_); }

bool FamilyFolder::SyncStaging() { return staging_ >= 0 && SyncDescriptor(staging_, stagingPath_); }

bool FamilyFolder::IsOwnRegularFile(int fd, const std::string& name, int& error, std::string& why) {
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
  if (info.st_uid != ::geteuid()) {
    error = EPERM;
    why = "belongs to " + UserNameOf(info.st_uid);
    return false;
  }
  return true;
}

}  // namespace kivo::sys
