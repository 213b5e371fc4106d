#include "platform/sys/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kivo::sys {
namespace {

// Makes the instance folder when it is missing; 0 when it is a folder of
// this user that nobody else may enter, else the error number. A folder
// that someone else made first, or a link in its place, is refused: in /tmp
// anyone could have put one there.
int PrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return EPERM;
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return errno;
  return 0;
}

}  // namespace

NamedLock::~NamedLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InstanceFolder() {
  if (const char* folder = std::getenv("KIVO_INSTANCE_DIR"); folder != nullptr && *folder != '\0') {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  return "/tmp/KIVO-" + std::to_string(::geteuid());
}

int MakeInstanceFolder() { return PrivateFolder(InstanceFolder()); }

std::string NamedLockPath(const std::string& name) { return InstanceFolder() + "/" + name + ".lock"; }

int CreateNamedMutex(const std::string& name, std::unique_ptr<NamedLock>& handle) {
  handle.reset();
  if (const int error = MakeInstanceFolder(); error != 0) return error;
  // O_NOFOLLOW: a lock file planted as a link to somewhere else is refused.
  const int fd = ::open(NamedLockPath(name).c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                        0600);
  if (fd < 0) return errno;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return EPERM;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? kErrorAlreadyExists : error;
  }
  handle = std::make_unique<NamedLock>(fd);
  return 0;
}

}  // namespace kivo::sys
