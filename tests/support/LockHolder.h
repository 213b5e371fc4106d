#pragma once
// Another process that holds a file family's lock: the tests' second coder.
#include <sys/types.h>

#include <string>

namespace kivo::test {

// Forks a child that takes the family lock of path (as the user uid when it
// is given: the caller must be root) and keeps it until this object goes.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path, uid_t uid = static_cast<uid_t>(-1));
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // Whether the child holds the lock.
  bool Held() const { return held_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // the write end of the pipe the child waits on
  bool held_ = false;
};

}  // namespace kivo::test
