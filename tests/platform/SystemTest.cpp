// The platform system helpers: free disk space of a folder and the
// single-instance lock (one per user whatever the session's environment,
// refusing a second holder, a link or another user's folder or file).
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
#include "support/OtherUser.h"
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

// The watch of a run's folder: the figure is the file system's at the
// first asking, answered again only while the bytes noted as written since
// are a small share of it; a figure below the floor, an unreadable folder and
// other paths are asked for every time. (The file system's real figure
// varies, so the test compares with what the watch itself saw.)
TEST(SystemInfoTest, AFreeSpaceWatchAsksAgainOnceTheWritesCouldMatter) {
  test::TempDir dir;
  {
    const FreeSpaceWatch watch(dir.path());
    const long long first = FreeDiskBytes(dir.path());
    ASSERT_GE(first, 0);
    EXPECT_EQ(watch.Queries(), 1);
    const long long available = AvailableDiskBytes(dir.path());
    if (available >= 2 * FreeSpaceWatch::kFloorBytes) {
      for (int i = 0; i < 10; ++i) EXPECT_EQ(FreeDiskBytes(dir.path()), first);
      EXPECT_EQ(watch.Queries(), 1);
      // Writes that could have taken a sixteenth of the space seen.
      NoteBytesWritten(static_cast<std::size_t>(available / 8));
      FreeDiskBytes(dir.path());
      EXPECT_EQ(watch.Queries(), 2);
      // And at the latest after kMostReuses answers.
      for (int i = 0; i < FreeSpaceWatch::kMostReuses; ++i) FreeDiskBytes(dir.path());
      EXPECT_EQ(watch.Queries(), 2);
      FreeDiskBytes(dir.path());
      EXPECT_EQ(watch.Queries(), 3);
    } else {
      FreeDiskBytes(dir.path());
      EXPECT_EQ(watch.Queries(), 2);
    }
    // Other paths are not the watch's: asked as before.
    EXPECT_EQ(FreeDiskBytes("/proc"), 0);
    EXPECT_EQ(FreeDiskBytes(""), -1);
  }
  for (const std::string& path : {std::string("/proc"), std::string(), dir.File("missing/")}) {
    SCOPED_TRACE(path);
    const FreeSpaceWatch watch(path);
    const long long expected = path == "/proc" ? 0 : -1;
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(FreeDiskBytes(path), expected);
      EXPECT_EQ(watch.Queries(), i);
    }
  }
}

// The floor of the watch: a figure below kFloorBytes (a disk filling up) is
// asked for at every question, so that a disk that fills shows at once; from
// the floor on, the figure seen is answered again. The file system's figure
// is a stand-in here, so that the branch runs whatever the disk holds.
TEST(SystemInfoTest, BelowItsFloorTheWatchAsksEveryTime) {
  static long long figure = 0;
  struct QueryScope {
    QueryScope() {
      SetAvailableBytesQuery([](const std::string&) { return figure; });
    }
    ~QueryScope() { SetAvailableBytesQuery(nullptr); }
  } query;
  struct Case {
    long long first;
    bool reused;
  } cases[] = {
      {FreeSpaceWatch::kFloorBytes - 1, false},
      {1LL << 20, false},
      {FreeSpaceWatch::kFloorBytes, true},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const FreeSpaceWatch watch(dir.path());
    figure = c.first;
    EXPECT_EQ(FreeDiskBytes(dir.path()), c.first);
    figure = 0;  // the disk is full now
    EXPECT_EQ(FreeDiskBytes(dir.path()), c.reused ? c.first : 0);
    EXPECT_EQ(watch.Queries(), c.reused ? 1 : 2);
  }
}

// Points the environment variable name at value (unset for nullopt) and
// puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> previous_;
};

// The instance folder moved into a test's own folder.
class InstanceDir : public ScopedEnv {
 public:
  explicit InstanceDir(const std::string& folder) : ScopedEnv("KIVO_INSTANCE_DIR", folder) {}
};

TEST(SingleInstanceTest, OneLockPerUserWhateverTheSessionsEnvironment) {
  test::TempDir dir;
  const std::string perUser = "/tmp/KIVO-" + std::to_string(::geteuid());
  const ScopedEnv noTestFolder("KIVO_INSTANCE_DIR", std::nullopt);
  // A name of this test's own, so that a running program is not disturbed.
  const std::string name = "KIVOTEST" + std::to_string(::getpid());
  for (const std::optional<std::string>& runtime : {std::optional<std::string>(dir.path()),
                                                   std::optional<std::string>(), std::optional<std::string>("")}) {
    const ScopedEnv session("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(InstanceFolder(), perUser);
    EXPECT_EQ(NamedLockPath(name), perUser + "/" + name + ".lock");
  }

  std::unique_ptr<NamedLock> desktop;
  {
    const ScopedEnv session("XDG_RUNTIME_DIR", dir.path());
    ASSERT_EQ(CreateNamedMutex(name, desktop), 0);
  }
  struct stat info {};
  ASSERT_EQ(::lstat(perUser.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  for (const std::optional<std::string>& runtime : {std::optional<std::string>(), std::optional<std::string>(dir.File("other"))}) {
    const ScopedEnv terminal("XDG_RUNTIME_DIR", runtime);
    std::unique_ptr<NamedLock> second;
    EXPECT_EQ(CreateNamedMutex(name, second), kErrorAlreadyExists);
  }
  desktop.reset();
  ::unlink(NamedLockPath(name).c_str());
}

TEST(SingleInstanceTest, SecondLockOfTheSameNameIsRefusedUntilTheFirstGoes) {
  test::TempDir dir;
  InstanceDir instance(dir.path());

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

TEST(SingleInstanceTest, ALinkInPlaceOfTheLockFileOrOfTheFolderIsRefused) {
  test::TempDir dir;
  {
    InstanceDir instance(dir.path());
    ASSERT_EQ(::symlink(dir.File("elsewhere").c_str(), dir.File("KIVO.lock").c_str()), 0);
    std::unique_ptr<NamedLock> lock;
    EXPECT_EQ(CreateNamedMutex("KIVO", lock), ELOOP);
    EXPECT_EQ(lock, nullptr);
    EXPECT_FALSE(test::FileExists(dir.File("elsewhere")));
  }
  ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.File("real").c_str(), dir.File("linked").c_str()), 0);
  InstanceDir instance(dir.File("linked"));
  std::unique_ptr<NamedLock> lock;
  EXPECT_EQ(CreateNamedMutex("KIVO", lock), EPERM);
  EXPECT_FALSE(test::FileExists(dir.File("real/KIVO.lock")));
}

// A lock file of another user in the coder's instance folder, and an
// instance folder of another user, are refused: to an ordinary coder (an
// unprivileged user when the tests run as root) and to root alike.
TEST(SingleInstanceTest, AFolderOrALockFileOfAnotherUserIsRefused) {
  if (!test::CanActAsOtherUser()) GTEST_SKIP() << "giving a file to another user needs root";
  for (const uid_t coder : {test::CoderUid(), uid_t{0}}) {
    SCOPED_TRACE("as user " + std::to_string(coder));
    test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("theirs").c_str(), 0700), 0);
    ASSERT_TRUE(test::WriteFileBytes(dir.File("KIVO.lock"), ""));
    ASSERT_TRUE(test::GiveTo(dir.path(), coder, 0755));
    ASSERT_TRUE(test::GiveTo(dir.File("KIVO.lock"), test::OtherCoderUid(), 0666));
    ASSERT_TRUE(test::GiveTo(dir.File("theirs"), test::OtherCoderUid(), 0700));
    EXPECT_TRUE(test::RunAsUser(coder, [&dir] {
      std::unique_ptr<NamedLock> lock;
      {
        InstanceDir instance(dir.path());
        EXPECT_EQ(CreateNamedMutex("KIVO", lock), EPERM);
      }
      InstanceDir instance(dir.File("theirs"));
      EXPECT_EQ(CreateNamedMutex("KIVO", lock), EPERM);
      EXPECT_EQ(lock, nullptr);
    }));
    EXPECT_FALSE(test::FileExists(dir.File("theirs/KIVO.lock")));
    EXPECT_EQ(test::ReadFileBytes(dir.File("KIVO.lock")), "");
  }
}

}  // namespace
}  // namespace kivo::sys
