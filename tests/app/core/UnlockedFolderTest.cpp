// A data folder whose file system has no locks: the batch goes on, and the
// coder is told once, in the message and in the batch log, that coders are
// not kept apart there.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app/core/KivoFixture.h"
#include "platform/sys/FamilyLock.h"
#include "platform/sys/FileOperations.h"
#include "shared/FileFamilyLock.h"

namespace kivo::app {
namespace {

using test_support::KivoFixture;

TEST(UnlockedFolderTest, TheBatchSaysOnceThatCodersAreNotKeptApart) {
  KivoFixture f;
  // Two files the batch takes the family lock of (and then refuses, for
  // their .GRJ: no tables are needed).
  for (const char* name : {"AAA", "BBB"}) {
    ASSERT_TRUE(kivo::test::WriteFileBytes(f.Data(std::string(name) + ".KIN"), test_support::Record("000001") + "\r\n"));
    ASSERT_TRUE(kivo::test::WriteFileBytes(f.Data(std::string(name) + ".GRJ"), ""));
  }
  InstallUnlockedFolderNotice();
  sys::SetLockFailure(ENOLCK);
  const bool ran = f.kivo->RunBatch({"AAA", "BBB"});
  sys::SetLockFailure(0);
  sys::SetUnlockedFolderNotice({});
  EXPECT_FALSE(ran);
  const std::string sentence = "Coders are not kept apart in the folder " + f.dir.File("Data/") +
                               ": its file system has no file locks (" + std::strerror(ENOLCK) +
                               "). Two coders who work on one file there at the same time can spoil each other's " +
                               "results.";
  const auto messages = f.ui.Messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), sentence), 1) << ::testing::PrintToString(messages);
  const std::string log = kivo::test::ReadFileBytes(f.Data("KIVOBAT.LOG"));
  const auto first = log.find(sentence + "\r\n");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(sentence, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find("**ERROR** .GRJ found: "), std::string::npos) << log;
}

}  // namespace
}  // namespace kivo::app
