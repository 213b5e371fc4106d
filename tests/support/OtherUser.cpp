#include "support/OtherUser.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

namespace kivo::test {

namespace {

constexpr uid_t kOtherCoder = 64991;

bool IsRoot() { return ::geteuid() == 0; }

}  // namespace

uid_t CoderUid() {
  if (!IsRoot()) return ::geteuid();
  const passwd* nobody = ::getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

uid_t OtherCoderUid() { return IsRoot() ? kOtherCoder : static_cast<uid_t>(-1); }

bool CanActAsOtherUser() { return IsRoot(); }

bool RunAsUser(uid_t uid, const std::function<void()>& fn) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return false;
  }
  if (child == 0) {
    if (uid != static_cast<uid_t>(-1) && uid != ::geteuid()) {
      const gid_t gid = static_cast<gid_t>(uid);
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
        std::fprintf(stderr, "cannot become user %u\n", static_cast<unsigned>(uid));
        ::_exit(3);
      }
    }
    int status = 0;
    try {
      fn();
      if (::testing::Test::HasFailure()) status = 1;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "exception as user %u: %s\n", static_cast<unsigned>(uid), error.what());
      status = 2;
    }
    std::fflush(nullptr);
    ::_exit(status);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the steps as user " << uid << " failed (status " << status << ")";
    return false;
  }
  return true;
}

bool RunAsCoder(const std::function<void()>& fn) { return RunAsUser(CoderUid(), fn); }

bool GiveTo(const std::string& path, uid_t uid, mode_t mode) {
  namespace fs = std::filesystem;
  const gid_t gid = static_cast<gid_t>(uid);
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(path, error))) {
    for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
      if (::lchown(it->path().c_str(), uid, gid) != 0) return false;
    if (error) return false;
  }
  return ::lchown(path.c_str(), uid, gid) == 0 && ::chmod(path.c_str(), mode) == 0;
}

}  // namespace kivo::test
