// The family lock: one writer per file family across processes and users,
// shared within a process, refusing links and other non-files, and naming
// the holder.
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/FamilyLock.h"
#include "support/LockHolder.h"
#include "support/TestFiles.h"

namespace kivo::sys {
namespace {

using test::LockHolder;
using testing::HasSubstr;

TEST(FamilyLockTest, OneLockFilePerFamilyWhateverTheExtensionOrLetterCase) {
  struct Case {
    const char* path;
    const char* lockFile;
  };
  for (const Case& c : {Case{"/data/DEMO10.KIN", "/data/.DEMO10.lock"}, Case{"/data/demo10.vln", "/data/.DEMO10.lock"},
                        Case{"/data/Demo10", "/data/.DEMO10.lock"}, Case{"/data/QUERY10.KIN", "/data/.QUERY10.lock"},
                        Case{"/data/QUERY1.KIN", "/data/.QUERY1.lock"}, Case{"NAME.ANS", ".NAME.lock"}}) {
    EXPECT_EQ(FamilyLockPath(c.path), c.lockFile) << c.path;
  }
}

TEST(FamilyLockTest, AnotherProcessIsRefusedUntilTheHolderEnds) {
  test::TempDir dir;
  const std::string kin = dir.File("DEMO10.KIN");
  {
    LockHolder other(dir.File("demo10.vln"));
    ASSERT_TRUE(other.Held());
    const FamilyLock lock(kin);
    EXPECT_FALSE(lock);
    // The holder's record: its user, process and host.
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    EXPECT_THAT(lock.Holder(), HasSubstr(std::string(user->pw_name) + ", process " + std::to_string(other.Pid())));
    EXPECT_EQ(lock.Refusal(), kin + " is in use by " + lock.Holder() + ".");

    // Another family of the same folder, even one whose name begins alike.
    EXPECT_TRUE(FamilyLock(dir.File("DEMO100.KIN")));
    EXPECT_TRUE(FamilyLock(dir.File("OTHER.KIN")));
  }
  const FamilyLock lock(kin);
  EXPECT_TRUE(lock);
  // While held here, the other process is refused.
  LockHolder other(kin);
  EXPECT_FALSE(other.Held());
}

TEST(FamilyLockTest, SharedWithinTheProcessAndReleasedWithTheLastHolder) {
  test::TempDir dir;
  {
    const FamilyLock outer(dir.File("DEMO10.KIN"));
    ASSERT_TRUE(outer);
    {
      const FamilyLock inner(dir.File("demo10.KRJ"));
      EXPECT_TRUE(inner);
    }
    // The inner operation's end leaves the outer one's lock in place.
    EXPECT_FALSE(LockHolder(dir.File("DEMO10.VIN")).Held());
    FamilyLock moved = FamilyLock(dir.File("DEMO10.KIN"));
    FamilyLock target(dir.File("OTHER.KIN"));
    target = std::move(moved);
    EXPECT_TRUE(target);
    EXPECT_TRUE(LockHolder(dir.File("OTHER.VIN")).Held());  // released by the assignment
  }
  EXPECT_TRUE(LockHolder(dir.File("DEMO10.VIN")).Held());
}

// A lock keeps, when it is moved, whether it took the family first and so
// recovered it: a commit holding the moved lock does not recover again
// under its own staged files.
TEST(FamilyLockTest, AMovedLockKeepsWhetherItRecoveredTheFamily) {
  test::TempDir dir;
  FamilyLock first(dir.File("DEMO10.KIN"));
  ASSERT_TRUE(first.RecoveredFamily());
  FamilyLock shared(dir.File("DEMO10.VIN"));
  ASSERT_TRUE(shared);
  EXPECT_FALSE(shared.RecoveredFamily());

  FamilyLock constructed(std::move(first));
  EXPECT_TRUE(constructed.RecoveredFamily());
  EXPECT_FALSE(first.RecoveredFamily());  // NOLINT: a moved-from lock holds nothing
  FamilyLock assigned(dir.File("OTHER.KIN"));
  assigned = std::move(constructed);
  EXPECT_TRUE(assigned.RecoveredFamily());
  FamilyLock sharedMoved(std::move(shared));
  EXPECT_FALSE(sharedMoved.RecoveredFamily());
  EXPECT_TRUE(sharedMoved);
}

TEST(FamilyLockTest, NeverTwoHoldersAtOnceWhileHoldersComeAndGo) {
  // Processes take and release one family's lock as fast as they can (each
  // release removes the lock file under the others' hands); whoever holds
  // it makes a marker file that must not exist yet.
  test::TempDir dir;
  const std::string kin = dir.File("DEMO10.KIN");
  const std::string marker = dir.File("held");
  constexpr int kProcesses = 4;
  constexpr int kRounds = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      int overlaps = 0;
      int held = 0;
      for (int round = 0; round < kRounds; ++round) {
        const FamilyLock lock(kin);
        if (!lock) continue;
        ++held;
        const int fd = ::open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) {
          ++overlaps;
          continue;
        }
        ::close(fd);
        ::unlink(marker.c_str());
      }
      ::_exit(overlaps != 0 ? 1 : held == 0 ? 2 : 0);
    }
    children.push_back(child);
  }
  int holders = 0;
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "two holders at once";
    if (WEXITSTATUS(status) == 0) ++holders;
  }
  EXPECT_GT(holders, 0);
  EXPECT_FALSE(test::FileExists(dir.File(".DEMO10.lock")));
}

TEST(FamilyLockTest, TheLockFileIsThereForEveryoneWhileHeldAndGoesAfter) {
  test::TempDir dir;
  const mode_t previous = ::umask(077);
  {
    const FamilyLock lock(dir.File("DEMO10.KIN"));
    ::umask(previous);
    ASSERT_TRUE(lock);
    struct stat info {};
    ASSERT_EQ(::lstat(dir.File(".DEMO10.lock").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0666u);
  }
  ::umask(previous);
  EXPECT_FALSE(test::FileExists(dir.File(".DEMO10.lock")));

  // One left by a process that ended without removing it is taken over.
  ASSERT_TRUE(test::WriteFileBytes(dir.File(".DEMO10.lock"), "gone\t99999\tpc1\n"));
  EXPECT_TRUE(FamilyLock(dir.File("DEMO10.KIN")));
  EXPECT_FALSE(test::FileExists(dir.File(".DEMO10.lock")));
}

TEST(FamilyLockTest, ALinkOrAFifoAtTheLockFileIsRefusedAndLeftAlone) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("outside"), "keep"));
  ASSERT_EQ(::symlink(dir.File("outside").c_str(), dir.File(".LINKED.lock").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.File(".PIPED.lock").c_str(), 0666), 0);
  ASSERT_EQ(::link(dir.File("outside").c_str(), dir.File(".HARD.lock").c_str()), 0);

  const FamilyLock linked(dir.File("LINKED.KIN"));
  EXPECT_FALSE(linked);
  EXPECT_THAT(linked.Refusal(), HasSubstr(dir.File("LINKED.KIN")));
  EXPECT_TRUE(linked.Holder().empty());
  const FamilyLock piped(dir.File("PIPED.KIN"));  // does not wait for a writer
  EXPECT_FALSE(piped);
  EXPECT_THAT(piped.Refusal(), HasSubstr("not a regular file"));
  // A lock file with a second name is locked but never written.
  EXPECT_TRUE(FamilyLock(dir.File("HARD.KIN")));
  EXPECT_TRUE(test::FileExists(dir.File(".LINKED.lock")));
  EXPECT_EQ(test::ReadFileBytes(dir.File("outside")), "keep");
  EXPECT_FALSE(FamilyLock(""));
}

TEST(FamilyLockTest, TwoUsersShareOneLock) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root (setuid)";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  test::TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string kin = dir.File("DEMO10.KIN");

  {
    LockHolder other(kin, nobody->pw_uid);
    ASSERT_TRUE(other.Held());
    const FamilyLock lock(kin);
    EXPECT_FALSE(lock);
    EXPECT_THAT(lock.Holder(), HasSubstr(std::string(nobody->pw_name) + ", process "));
  }
  // And the other way round, on a lock file this user made.
  const FamilyLock lock(kin);
  ASSERT_TRUE(lock);
  EXPECT_FALSE(LockHolder(kin, nobody->pw_uid).Held());
}

}  // namespace
}  // namespace kivo::sys
