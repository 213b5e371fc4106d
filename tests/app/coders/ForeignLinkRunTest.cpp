// The kivo2010 batch ("!" DEMO10) run by a coder on a group folder where
// another coder left DEMO10.KIN as a link: to the coder's private copy of
// the input, the run is refused naming the link and its maker, and no
// record of that copy reaches the folder; to the other coder's own copy,
// the run reads it as it would read a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ForeignLinks.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test::ForeignLinkLayout;
using test::Who;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kSample = std::string(KIVO_SOURCE_DIR) + "/data/sample/";
// The key of the input's first record: in every file a run makes of it.
constexpr const char* kFirstKey = "2010NY0000001";

class ForeignLinkRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ForeignLinkLayout::HasOtherUsers())
      GTEST_SKIP() << "another coder's link needs another user, and the tests act as other users only as root";
    // The program, its settings and the tables, for every coder to read.
    ASSERT_TRUE(fs::create_directory(layout.Top("program")));
    fs::copy_file(KIVO_PROGRAM_2010, layout.Top("program/kivo2010"));
    ASSERT_EQ(::chmod(layout.Top("program/kivo2010").c_str(), 0755), 0);
    ASSERT_TRUE(fs::create_directory(layout.Top("Tables")));
    for (const auto& entry : fs::directory_iterator(kSample + "Tables")) {
      const std::string copy = layout.Top("Tables/") + entry.path().filename().string();
      fs::copy_file(entry.path(), copy);
      ASSERT_EQ(::chmod(copy.c_str(), 0644), 0) << copy;
    }
    ASSERT_TRUE(fs::create_directory(layout.Top("instance")));
    ASSERT_EQ(::chown(layout.Top("instance").c_str(), layout.UidOf(Who::Coder), ForeignLinkLayout::kGroup), 0);
    const std::string shared = layout.Shared();
    ASSERT_TRUE(test::WriteFileBytes(layout.Top("program/HALV2003.INI"),
                                     "; KIVO settings\r\n[Kivo]\r\nDataPath=" + shared.substr(0, shared.size() - 1) +
                                         "\r\nTablePath=" + layout.Top("Tables") + "\r\nBackupPath=" +
                                         layout.Top("Tables") + "\r\nAutoOpenLastFileOpened=false\r\n"));
    ASSERT_EQ(::chmod(layout.Top("program/HALV2003.INI").c_str(), 0644), 0);
    const std::string input = test::ReadFileBytes(kSample + "DEMO10.KIN");
    ASSERT_THAT(input, HasSubstr(kFirstKey));
    layout.PutFile(layout.Private("DEMO10.KIN"), input, Who::Coder, 0600);
    layout.PutFile(layout.Theirs("DEMO10.KIN"), input, Who::OtherCoder, 0644);
  }

  struct Ran {
    int status = -1;
    std::string err;
  };
  // "! DEMO10" run by the coder in the shared folder.
  Ran RunAsCoder() {
    const std::string errPath = layout.Top("stderr");
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(err, 0);
    std::string program = layout.Top("program/kivo2010");
    std::string bang = "!";
    std::string name = "DEMO10";
    char* argv[] = {program.data(), bang.data(), name.data(), nullptr};
    const std::string instance = layout.Top("instance");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::dup2(err, 1) < 0 || ::dup2(err, 2) < 0 || !test::BecomeGroupCoder(layout.Coder()) ||
          ::chdir(layout.Top().c_str()) != 0)
        ::_exit(126);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("KIVO_CRASH_AT");
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("KIVO_INSTANCE_DIR", instance.c_str(), 1);
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    ::close(err);
    Ran ran;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child) ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.err = test::ReadFileBytes(errPath);
    return ran;
  }

  ForeignLinkLayout layout;
};

TEST_F(ForeignLinkRunTest, AnotherCodersLinkToTheCodersInputIsNotRun) {
  const std::string link = layout.Shared("DEMO10.KIN");
  layout.MakeLink(layout.Private("DEMO10.KIN"), link, Who::OtherCoder);
  const Ran ran = RunAsCoder();
  EXPECT_NE(ran.status, 0);
  EXPECT_THAT(ran.err, HasSubstr(ForeignLinkLayout::Refusal(link, layout.NameOf(Who::OtherCoder))));
  EXPECT_THAT(layout.FilesHolding(kFirstKey), IsEmpty());
  // Nothing but the link, the batch log and the family's lock files.
  for (const auto& entry : fs::directory_iterator(layout.Shared())) {
    const std::string name = entry.path().filename();
    EXPECT_TRUE(name == "DEMO10.KIN" || name == "KIVOBAT.LOG" || (name.starts_with('.') && name.ends_with(".lock")))
        << name;
  }
  struct stat info {};
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(test::ReadFileBytes(layout.Private("DEMO10.KIN")), test::ReadFileBytes(kSample + "DEMO10.KIN"));
}

TEST_F(ForeignLinkRunTest, AnotherCodersLinkToTheirOwnInputIsRun) {
  layout.MakeLink(layout.Theirs("DEMO10.KIN"), layout.Shared("DEMO10.KIN"), Who::OtherCoder);
  const Ran ran = RunAsCoder();
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_THAT(test::ReadFileBytes(layout.Shared("DEMO10.VIN")), HasSubstr(kFirstKey));
  // The link was replaced by the sorted input, never written through.
  EXPECT_EQ(test::ReadFileBytes(layout.Theirs("DEMO10.KIN")), test::ReadFileBytes(kSample + "DEMO10.KIN"));
}

}  // namespace
}  // namespace kivo
