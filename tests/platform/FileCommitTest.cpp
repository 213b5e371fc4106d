// Whole commits of a file family: staging, the journal'd renames, and the
// recovery that finishes a recorded commit or removes what no commit
// recorded.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "support/CrashSweep.h"
#include "support/TestFiles.h"

namespace kivo::sys {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(FileCommitTest, CommitReplacesWrittenFilesAndDeletesTheOthers) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  ASSERT_EQ(::chmod(dir.File("RUN.VIN").c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KRJ"), "old rejects"));
  {
    FileCommit commit(dir.File("RUN.KIN"));
    const std::string vin = commit.Stage(dir.File("RUN.VIN"));
    ASSERT_TRUE(WriteFileBytes(vin, "new vin"));
    EXPECT_TRUE(commit.StageDeletion(dir.File("RUN.KRJ")));
    ASSERT_TRUE(WriteFileBytes(commit.Stage(dir.File("RUN.KST")), "report"));
    EXPECT_EQ(commit.Stage(dir.File("RUN.VIN")), vin);  // staged once
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "old vin");
    EXPECT_TRUE(commit.Commit());
  }
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
  EXPECT_EQ(ModeOf(dir.File("RUN.VIN")), 0600u);  // the replaced file's permissions
  EXPECT_FALSE(FileExists(dir.File("RUN.KRJ")));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KST")), "report");
  EXPECT_EQ(test::ReadFolderState(dir.path()).size(), 2u);  // no staging folder left
}

TEST(FileCommitTest, AnAbandonedCommitLeavesTheFolderAsItWas) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  const test::FolderState before = test::ReadFolderState(dir.path());
  {
    FileCommit commit(dir.File("RUN.KIN"));
    ASSERT_TRUE(WriteFileBytes(commit.Stage(dir.File("RUN.VIN")), "new vin"));
    commit.Stage(dir.File("RUN.KMS"));
    ASSERT_TRUE(WriteFileBytes(commit.Scratch("work"), "scratch"));
  }
  EXPECT_TRUE(test::ReadFolderState(dir.path()) == before);
}

// A commit of three files stopped at each of its steps: the recovery gives
// all three new versions or all three old ones, never a mix.
TEST(FileCommitTest, ACommitStoppedAtAnyStepIsFinishedOrUndoneWhole) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KMS"), "old messages"));
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KRJ"), "old rejects"));
  const auto operation = [&dir] {
    FileCommit commit(dir.File("RUN.KIN"));
    std::FILE* vin = std::fopen(commit.Stage(dir.File("RUN.VIN")).c_str(), "wb");
    WriteAll(vin, "new vin");
    CloseChecked(vin);
    std::FILE* kms = std::fopen(commit.Stage(dir.File("RUN.KMS")).c_str(), "wb");
    WriteAll(kms, "new messages");
    CloseChecked(kms);
    commit.StageDeletion(dir.File("RUN.KRJ"));
    commit.Commit();
  };
  const int stops =
      test::SweepCrashes({dir.path(), operation, [&dir] { RecoverFamily(dir.File("RUN.KIN")); }});
  EXPECT_GE(stops, 7);  // two writes, the journal, its rename, three steps
}

TEST(FileCommitTest, RecoveryTakesOnlyItsOwnFamilyWithoutRegardToCase) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN1.VIN"), "old"));
  {
    FileCommit one(dir.File("RUN1.KIN"));
    FileCommit ten(dir.File("RUN10.KIN"));
    ASSERT_TRUE(WriteFileBytes(one.Stage(dir.File("RUN1.VIN")), "new"));
    ASSERT_TRUE(WriteFileBytes(ten.Stage(dir.File("RUN10.VIN")), "new"));
    // Left as a stopped process leaves them.
    std::filesystem::copy(dir.File(".kivo-RUN1"), dir.File("kept1"));
    std::filesystem::copy(dir.File(".kivo-RUN10"), dir.File("kept10"));
  }
  std::filesystem::rename(dir.File("kept1"), dir.File(".kivo-RUN1"));
  std::filesystem::rename(dir.File("kept10"), dir.File(".kivo-RUN10"));

  RecoverFamily(dir.File("run1.kms"));
  EXPECT_FALSE(FileExists(dir.File(".kivo-RUN1")));
  EXPECT_EQ(ReadFileBytes(dir.File(".kivo-RUN10/RUN10.VIN")), "new");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN1.VIN")), "old");  // no commit recorded it

  // While a commit of the family is under way here, recovery leaves it.
  FileCommit ten(dir.File("RUN10.KIN"));  // recovers first
  EXPECT_FALSE(FileExists(dir.File(".kivo-RUN10")));
  ASSERT_TRUE(WriteFileBytes(ten.Stage(dir.File("RUN10.VIN")), "newer"));
  RecoverFamily(dir.File("RUN10.VLN"));
  EXPECT_TRUE(ten.Commit());
  EXPECT_EQ(ReadFileBytes(dir.File("RUN10.VIN")), "newer");
}

TEST(FileCommitTest, StagingReplacesLinksAndRefusesWhatCannotBeReplaced) {
  TempDir dir;
  TempDir outside;
  ASSERT_TRUE(WriteFileBytes(outside.File("target"), "outside"));
  std::filesystem::create_symlink(outside.File("target"), dir.File("RUN.VIN"));
  std::filesystem::create_directory(dir.File("RUN.KMS"));
  FileCommit commit(dir.File("RUN.KIN"));
  EXPECT_EQ(commit.Stage(dir.File("RUN.KMS"), true), "");
  EXPECT_EQ(commit.Stage(outside.File("target")), "");  // not in the family's folder
  ASSERT_TRUE(WriteFileBytes(commit.Stage(dir.File("RUN.VIN"), true), "ours"));
  EXPECT_TRUE(commit.Commit());
  EXPECT_EQ(ReadFileBytes(outside.File("target")), "outside");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.File("RUN.VIN"))));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "ours");

  // A folder at a name that was staged without the check fails the commit
  // before anything is renamed.
  FileCommit again(dir.File("RUN.KIN"));
  ASSERT_TRUE(WriteFileBytes(again.Stage(dir.File("RUN.VIN")), "newer"));
  ASSERT_TRUE(WriteFileBytes(again.Stage(dir.File("RUN.KMS")), "messages"));
  EXPECT_FALSE(again.Commit());
  EXPECT_EQ(again.FailedPath(), dir.File("RUN.KMS"));
  EXPECT_EQ(again.FailedError(), EISDIR);
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "ours");
  EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));

  // A link at the staging folder's name, to a folder that holds a journal:
  // it is neither recovered nor staged into, and nothing behind it changes.
  ASSERT_TRUE(WriteFileBytes(outside.File("RUN.VIN"), "outside vin"));
  ASSERT_TRUE(WriteFileBytes(outside.File("#journal"), "KIVO COMMIT\nR RUN.VIN\nD RUN.KMS\nEND\n"));
  std::filesystem::remove_all(dir.File("RUN.KMS"));
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KMS"), "kms"));
  std::filesystem::create_directory_symlink(outside.path(), dir.File(".kivo-RUN"));
  const test::FolderState behind = test::ReadFolderState(outside.path());
  std::string problem;
  EXPECT_FALSE(RecoverFamily(dir.File("RUN.KIN"), &problem));
  EXPECT_NE(problem.find(dir.File(".kivo-RUN/") + " is a symbolic link"), std::string::npos) << problem;
  FileCommit linked(dir.File("RUN.KIN"));
  EXPECT_FALSE(linked.Ready());
  EXPECT_EQ(linked.Stage(dir.File("RUN.VIN")), "");
  EXPECT_EQ(linked.Scratch("work"), "");
  EXPECT_FALSE(linked.Commit());
  EXPECT_TRUE(test::ReadFolderState(outside.path()) == behind);
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "ours");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KMS")), "kms");
}

// Nothing the file layer reads is waited on: a FIFO at the journal's name is
// not read, not acted on and not thrown away (the recovery stops and says
// so), and a link to a FIFO is neither linked nor copied.
TEST(FileCommitTest, AFifoIsNeverReadAsAJournalOrCopied) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old"));
  ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.VIN"), "new"));
  ASSERT_EQ(::mkfifo(dir.File(".kivo-RUN/#journal").c_str(), 0600), 0);
  std::string problem;
  EXPECT_FALSE(RecoverFamily(dir.File("RUN.KIN"), &problem));
  EXPECT_NE(problem.find(dir.File(".kivo-RUN/#journal") + " is a FIFO"), std::string::npos) << problem;
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "old");
  EXPECT_EQ(ReadFileBytes(dir.File(".kivo-RUN/RUN.VIN")), "new");

  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.File("pipe"), dir.File("RUN.KIN"));
  EXPECT_FALSE(LinkOrCopyFile(dir.File("RUN.KIN"), dir.File("RUN.BAK")));
}

TEST(FileCommitTest, AReadOnlyFileIsNotReplacedWhenItMustBeWritable) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: a read-only file is writable";
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "protected"));
  ASSERT_EQ(::chmod(dir.File("RUN.VIN").c_str(), 0444), 0);
  FileCommit commit(dir.File("RUN.KIN"));
  EXPECT_EQ(commit.Stage(dir.File("RUN.VIN"), true), "");
  EXPECT_NE(commit.Stage(dir.File("RUN.VIN")), "");
}

}  // namespace
}  // namespace kivo::sys
