#pragma once
// The single-instance rule: a per-user lock named after the product.
#include <memory>
#include <string>

namespace kivo::sys {

inline constexpr int kErrorAlreadyExists = 183;

// A held per-user lock (flock on a file in the user's runtime folder); the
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

// The path of the lock file of name for the current user.
std::string NamedLockPath(const std::string& name);

// Takes the per-user lock of name. Returns 0 and stores the held lock in
// handle; kErrorAlreadyExists when another process holds it (handle
// empty); another error number when the lock file cannot be made or is not
// a regular file of the current user (EPERM).
int CreateNamedMutex(const std::string& name, std::unique_ptr<NamedLock>& handle);

}  // namespace kivo::sys
