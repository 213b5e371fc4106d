// The platform system helpers: free disk space of a folder and the
// single-instance lock (where its file lies, refusing a second holder, a link
// or another user's file).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/sys/SingleInstance.h"
#include "platform/sys/SystemInfo.h"
#include "support/TestFiles.h"

namespace kivo::sys {
namespace {

TEST(SystemInfoTest, FreeDiskBytesOfAFolderOrMinusOne) {
  test::TempDir dir;
  const long long free = FreeDiskBytes(dir.path());
  EXPECT_GE(free, 0);
  EXPECT_LE(free, 2147483647);
  EXPECT_EQ(FreeDiskBytes(dir.File("missing/")), -1);
  EXPECT_EQ(FreeDiskBytes(""), -1);
}

// The free bytes statvfs gives for path (available blocks times fragment
// size, capped at 2147483647), or -1.
long long StatvfsFreeBytes(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return -1;
  const long double bytes = static_cast<long double>(info.f_bavail) * static_cast<long double>(info.f_frsize);
  return bytes > 2147483647.0L ? 2147483647LL : static_cast<long long>(bytes);
}

TEST(SystemInfoTest, FreeDiskBytesIsTheFigureOfTheFileSystem) {
  test::TempDir dir;
  // The temporary folder's file system, and one that never has free blocks
  // (the figure below the cap that the run loops stop on).
  for (const std::string& path : {dir.path(), std::string("/proc")}) {
    SCOPED_TRACE(path);
    // Other programs may write meanwhile: compare when the figure held still.
    bool compared = false;
    for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
      const long long before = StatvfsFreeBytes(path);
      const long long free = FreeDiskBytes(path);
      if (before != StatvfsFreeBytes(path)) continue;
      EXPECT_EQ(free, before);
      compared = true;
    }
    EXPECT_TRUE(compared);
  }
  EXPECT_EQ(FreeDiskBytes("/proc"), 0);
}

// Points XDG_RUNTIME_DIR at value (unset for nullopt) and puts it back.
class RuntimeDir {
 public:
  explicit RuntimeDir(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
    if (value) {
      ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  ~RuntimeDir() {
    if (previous_) {
      ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::optional<std::string> previous_;
};

TEST(SingleInstanceTest, LockPathLiesInTheRuntimeFolderElseInTmp) {
  test::TempDir dir;
  const std::string inTmp = "/tmp/KIVO-" + std::to_string(::getuid()) + ".lock";
  {
    RuntimeDir runtime(dir.path());
    EXPECT_EQ(NamedLockPath("KIVO"), dir.File("KIVO.lock"));
  }
  {
    RuntimeDir runtime(dir.File("missing"));
    EXPECT_EQ(NamedLockPath("KIVO"), inTmp);
  }
  {
    RuntimeDir runtime(std::nullopt);
    EXPECT_EQ(NamedLockPath("KIVO"), inTmp);
  }
}

TEST(SingleInstanceTest, SecondLockOfTheSameNameIsRefusedUntilTheFirstGoes) {
  test::TempDir dir;
  RuntimeDir runtime(dir.path());

  std::unique_ptr<NamedLock> first;
  EXPECT_EQ(CreateNamedMutex("KIVO", first), 0);
  EXPECT_NE(first, nullptr);
  EXPECT_TRUE(test::FileExists(dir.File("KIVO.lock")));

  std::unique_ptr<NamedLock> second;
  EXPECT_EQ(CreateNamedMutex("KIVO", second), kErrorAlreadyExists);
  EXPECT_EQ(second, nullptr);

  std::unique_ptr<NamedLock> other;
  EXPECT_EQ(CreateNamedMutex("OTHER", other), 0);

  first.reset();
  EXPECT_EQ(CreateNamedMutex("KIVO", second), 0);
  EXPECT_NE(second, nullptr);
}

TEST(SingleInstanceTest, ALinkInPlaceOfTheLockFileIsRefused) {
  test::TempDir dir;
  RuntimeDir runtime(dir.path());
  ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("KIVO.lock").c_str()), 0);

  std::unique_ptr<NamedLock> lock;
  EXPECT_EQ(CreateNamedMutex("KIVO", lock), ELOOP);
  EXPECT_EQ(lock, nullptr);
  EXPECT_FALSE(test::FileExists(dir.File("elsewhere")));
}

TEST(SingleInstanceTest, ALockFileOfAnotherUserIsRefused) {
  test::TempDir dir;
  RuntimeDir runtime(dir.path());
  ASSERT_TRUE(test::WriteFileBytes(dir.File("KIVO.lock"), ""));
  ASSERT_EQ(::chmod(dir.File("KIVO.lock").c_str(), 0666), 0);
  const uid_t otherUser = ::geteuid() + 1;
  if (::chown(dir.File("KIVO.lock").c_str(), otherUser, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "giving a file to another user needs root";

  std::unique_ptr<NamedLock> lock;
  EXPECT_EQ(CreateNamedMutex("KIVO", lock), EPERM);
  EXPECT_EQ(lock, nullptr);
}

}  // namespace
}  // namespace kivo::sys
