#pragma once
// The single-instance rule: a per-user lock named after the product.
#include <memory>
#include <string>

namespace kivo::sys {

inline constexpr int kErrorAlreadyExists = 183;

// A held per-user lock (flock on a file in the user's instance folder); the
// lock is released when the object is destroyed or the process ends.
class NamedLock {
 public:
  explicit NamedLock(int fd) : fd_(fd) {}
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

 private:
  int fd_;
};

// The user's instance folder: /tmp/KIVO-<uid>, the same for every session
// of the user on this machine whatever its environment (a desktop, a
// terminal without XDG_RUNTIME_DIR, a scheduled job). Only the tests move
// it, with KIVO_INSTANCE_DIR, to keep their programs apart from a running
// one.
std::string InstanceFolder();

// Makes the instance folder when it is missing: 0 when it is a folder of
// this user that nobody else may enter, else the error number (EPERM for
// another user's folder or a link at its name).
int MakeInstanceFolder();

// The path of the lock file of name for the current user, in the instance
// folder.
std::string NamedLockPath(const std::string& name);

// Takes the per-user lock of name. Returns 0 and stores the held lock in
// handle; kErrorAlreadyExists when another process holds it (handle
// empty); another error number when the instance folder or the lock file
// cannot be made, or when the folder is not a private folder of the current
// user (EPERM) or the lock file not a regular file of that user (EPERM).
int CreateNamedMutex(const std::string& name, std::unique_ptr<NamedLock>& handle);

}  // namespace kivo::sys
