/*
 * Picks the test users and runs test steps as them. As root, the coder is "nobody" and the other
 * coder a fixed number; otherwise both are this process's user. RunAsUser and RunAsGroupCoder both
 * go through RunInChildAs. It forks, lets the child change identity through a become callback,
 * then runs fn. The child's exit status carries the result: 0 for success, 1 for a new gtest
 * failure, 2 for an exception, 3 for an identity it could not take. The parent turns any nonzero
 * status into a failure of the running test.
 */
#include "support/OtherUser.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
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
  // With no "nobody" entry in the password database, 65534 is used.
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

uid_t OtherCoderUid() { return IsRoot() ? kOtherCoder : static_cast<uid_t>(-1); }

bool CanActAsOtherUser() { return IsRoot(); }

namespace {

// The failed checks of the running test so far.
std::size_t FailedParts() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test only whether any failure exists is known, counted as 0 or 1.
  if (test == nullptr) return ::testing::Test::HasFailure() ? 1 : 0;
  const ::testing::TestResult* result = test->result();
  std::size_t failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

// Runs fn in a child process that has first called become (false: the
// child ends with status 3); who names the child's user in messages.
bool RunInChildAs(uid_t who, const std::function<bool()>& become, const std::function<void()>& fn) {
  // Without this flush, output the parent has buffered would be inherited by the child and written
  // a second time by its flush.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return false;
  }
  if (child == 0) {
    if (!become()) {
      std::fprintf(stderr, "cannot become user %u\n", static_cast<unsigned>(who));
      ::_exit(3);
    }
    // Failures of the test before the fork are the parent's to report: the
    // child fails on its own new ones only.
    const std::size_t failedBefore = FailedParts();
    int status = 0;
    try {
      fn();
      // A gtest failure in the child is recorded only in the child's memory, so the exit status is
      // the only way it reaches the parent.
      if (FailedParts() > failedBefore) status = 1;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "exception as user %u: %s\n", static_cast<unsigned>(who), error.what());
      status = 2;
    }
    // _exit writes no stdio buffers and runs no atexit handlers or static destructors, so the
    // child's own output is flushed here.
    std::fflush(nullptr);
    ::_exit(status);
  }
  int status = 0;
  // A failed wait, an end by signal or a nonzero exit all count as failure.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the steps as user " << who << " failed (status " << status << ")";
    return false;
  }
  return true;
}

}  // namespace

bool RunAsUser(uid_t uid, const std::function<void()>& fn) {
  const auto become = [uid] {
    if (uid == static_cast<uid_t>(-1) || uid == ::geteuid()) return true;
    const gid_t gid = static_cast<gid_t>(uid);
    // setgroups and setgid must come before setuid: once root is dropped, the process may no
    // longer change its groups.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
  };
  return RunInChildAs(uid, become, fn);
}

bool BecomeGroupCoder(const GroupCoder& coder) {
  if (::setgroups(1, &coder.gid) != 0 || ::setgid(coder.gid) != 0 || ::setuid(coder.uid) != 0) return false;
  ::umask(coder.umask);
  return true;
}

bool RunAsGroupCoder(const GroupCoder& coder, const std::function<void()>& fn) {
  return RunInChildAs(coder.uid, [&coder] { return BecomeGroupCoder(coder); }, fn);
}

bool RunAsCoder(const std::function<void()>& fn) { return RunAsUser(CoderUid(), fn); }

bool GiveTo(const std::string& path, uid_t uid, mode_t mode) {
  namespace fs = std::filesystem;
  const gid_t gid = static_cast<gid_t>(uid);
  std::error_code error;
  // symlink_status keeps a link to a folder from being followed, so only a real folder is walked.
  if (fs::is_directory(fs::symlink_status(path, error))) {
    for (auto it = fs::recursive_directory_iterator(path, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
      if (::lchown(it->path().c_str(), uid, gid) != 0) return false;
    if (error) return false;
  }
  // Only path itself gets mode; the entries under it keep theirs.
  return ::lchown(path.c_str(), uid, gid) == 0 && ::chmod(path.c_str(), mode) == 0;
}

}  // namespace kivo::test
