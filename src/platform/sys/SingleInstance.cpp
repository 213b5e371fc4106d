#include "platform/sys/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kivo::sys {

NamedLock::~NamedLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string NamedLockPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime != nullptr && *runtime != '\0' && ::stat(runtime, &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    std::string folder = runtime;
    if (folder.back() != '/') folder += '/';
    return folder + name + ".lock";
  }
  return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

int CreateNamedMutex(const std::string& name, std::unique_ptr<NamedLock>& handle) {
  handle.reset();
  // O_NOFOLLOW: a lock file planted as a link to somewhere else is refused.
  const int fd = ::open(NamedLockPath(name).c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW,
                        0600);
  if (fd < 0) return errno;
  // Only a regular file of this user counts: in a shared folder such as
  // /tmp another user could have made the file first and hold its lock.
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
