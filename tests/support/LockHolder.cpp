/*
 * Forks a child that takes the family lock of path, after switching to uid when one is given, and
 * reports over one pipe whether it got the lock. The child then waits on a second pipe, so the
 * lock lasts until the destructor closes that pipe's last write end.
 */
#include "support/LockHolder.h"

#include <sys/wait.h>
#include <unistd.h>

#include "platform/sys/FamilyLock.h"

namespace kivo::test {

LockHolder::LockHolder(const std::string& path, uid_t uid) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(release) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    char answer = '0';
    if (uid == static_cast<uid_t>(-1) || (::setgid(uid) == 0 && ::setuid(uid) == 0)) {
      const sys::FamilyLock lock(path);
      answer = lock ? '1' : '0';
      (void)!::write(ready[1], &answer, 1);
      char ignored;
      (void)!::read(release[0], &ignored, 1);  // until the parent closes its end
    } else {
      (void)!::write(ready[1], &answer, 1);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char answer = '0';
  // If the pipes or fork failed, or the child wrote nothing, held_ stays false.
  if (pid_ > 0 && ::read(ready[0], &answer, 1) == 1) held_ = answer == '1';
  ::close(ready[0]);
}

LockHolder::~LockHolder() {
  // Closing first gives the child end-of-file on its read, so it exits; calling waitpid before
  // closing would wait forever.
  if (release_ >= 0) ::close(release_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

}  // namespace kivo::test
