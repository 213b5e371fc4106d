// Whole commits of a file family: staging, the journal'd renames, and the
// recovery that finishes a recorded commit or removes what no commit
// recorded.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"
#include "support/CrashSweep.h"
#include "support/LockHolder.h"
#include "support/OtherUser.h"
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


}  // namespace
}  // namespace kivo::sys

namespace kivo::sys {
namespace {

// ---- what another user or process made ------------------------------------------

// The staging folder with a journal planted in it (by this user: the folder
// passes the owner check, and the journal's own contents must stop it).
struct PlantedJournal {
  const char* what;
  std::string text;
  const char* problem;  // part of the sentence that refuses it
};

TEST(FileCommitTest, AJournalNamingAnythingButItsFamilyIsNeitherActedOnNorThrownAway) {
  const PlantedJournal cases[] = {
      {"another family's file", "KIVO COMMIT\nR RUN.VIN\nD OTHER.KIN\nEND\n", "names OTHER.KIN, which is not a file of RUN"},
      {"a family of a longer name", "KIVO COMMIT\nD RUN10.KIN\nEND\n", "names RUN10.KIN"},
      {"the parent folder", "KIVO COMMIT\nD ..\nEND\n", "names .., which"},
      {"the folder itself", "KIVO COMMIT\nD .\nEND\n", "names ., which"},
      {"a dot-name", "KIVO COMMIT\nD .profile\nEND\n", "names .profile"},
      {"the lock file", "KIVO COMMIT\nD .RUN.lock\nEND\n", "names .RUN.lock"},
      {"a path", "KIVO COMMIT\nD sub/RUN.VIN\nEND\n", "names sub/RUN.VIN"},
      {"no END line", "KIVO COMMIT\nR RUN.VIN\nD RUN.KMS\n", "has no END line"},
      {"a last line without its end", "KIVO COMMIT\nR RUN.VIN\nEND", "is not whole"},
      {"no header", "R RUN.VIN\nEND\n", "is not a journal"},
      {"a step of no kind", "KIVO COMMIT\nX RUN.VIN\nEND\n", "no step"},
      {"a huge journal", "KIVO COMMIT\n" + std::string(100000, 'D') + "\nEND\n", "larger than any journal"},
  };
  for (const PlantedJournal& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const char* name : {"RUN.VIN", "RUN.KMS", "OTHER.KIN", "RUN10.KIN", ".profile"})
      ASSERT_TRUE(WriteFileBytes(dir.File(name), std::string("old ") + name));
    ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.VIN"), "new vin"));
    ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), c.text));
    const test::FolderState before = test::ReadFolderState(dir.path());
    const test::FolderState staged = test::ReadFolderState(dir.File(".kivo-RUN/"));

    std::string problem;
    EXPECT_FALSE(RecoverFamily(dir.File("RUN.KIN"), &problem));
    EXPECT_NE(problem.find(dir.File(".kivo-RUN/#journal")), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    FileCommit commit(dir.File("RUN.KIN"));
    EXPECT_FALSE(commit.Ready());
    EXPECT_EQ(commit.Problem(), problem);
    EXPECT_EQ(commit.Stage(dir.File("RUN.VIN")), "");
    FamilyLock lock(dir.File("RUN.KIN"));
    EXPECT_FALSE(lock.Held());
    EXPECT_FALSE(lock.InUse());
    EXPECT_EQ(lock.Refusal(), problem);

    EXPECT_TRUE(test::ReadFolderState(dir.path()) == before);
    EXPECT_TRUE(test::ReadFolderState(dir.File(".kivo-RUN/")) == staged) << "the journal and its files are kept";
  }
}

// A recorded commit whose step cannot be done (a folder at a real name) is
// left whole for a later recovery: its journal and staged files stay, and
// the real files are not touched beyond the steps done.
TEST(FileCommitTest, ARecordedCommitThatCannotBeFinishedKeepsItsJournalAndFiles) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  ASSERT_EQ(::mkdir(dir.File("RUN.KMS").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KMS/inside"), "x"));
  ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.KMS"), "new messages"));
  ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), "KIVO COMMIT\nD RUN.KMS\nR RUN.VIN\nEND\n"));
  ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.VIN"), "new vin"));
  std::string problem;
  EXPECT_FALSE(RecoverFamily(dir.File("RUN.KIN"), &problem));
  EXPECT_NE(problem.find("cannot be finished: " + dir.File("RUN.KMS")), std::string::npos) << problem;
  EXPECT_EQ(ReadFileBytes(dir.File(".kivo-RUN/#journal")), "KIVO COMMIT\nD RUN.KMS\nR RUN.VIN\nEND\n");
  EXPECT_EQ(ReadFileBytes(dir.File(".kivo-RUN/RUN.VIN")), "new vin");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "old vin");

  // Once the folder is out of the way, the next recovery finishes it.
  std::filesystem::remove_all(dir.File("RUN.KMS"));
  EXPECT_TRUE(RecoverFamily(dir.File("RUN.KIN")));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
  EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));
}

// Deletions are staged, never inferred: a staged file that is gone when the
// commit comes (cleared by someone else, or never written) fails the commit
// with its name, and nothing changes.
TEST(FileCommitTest, AStagedFileThatIsGoneFailsTheCommitAndChangesNothing) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KMS"), "old messages"));
  const test::FolderState before = test::ReadFolderState(dir.path());
  FileCommit commit(dir.File("RUN.KIN"));
  ASSERT_TRUE(WriteFileBytes(commit.Stage(dir.File("RUN.VIN")), "new vin"));
  const std::string kms = commit.Stage(dir.File("RUN.KMS"));
  ASSERT_NE(kms, "");
  EXPECT_FALSE(commit.Commit());
  EXPECT_EQ(commit.FailedPath(), kms);
  EXPECT_EQ(commit.FailedError(), ENOENT);
  EXPECT_NE(commit.Problem().find("The staged file " + kms + " is gone"), std::string::npos) << commit.Problem();
  EXPECT_TRUE(test::ReadFolderState(dir.path()) == before);
}

// A staged file swapped for a link between its writing and the commit: the
// commit fails, and neither the link's target nor its permissions change.
TEST(FileCommitTest, AStagedFileSwappedForALinkFailsTheCommitAndTouchesNothingBehindIt) {
  TempDir dir;
  TempDir outside;
  ASSERT_TRUE(WriteFileBytes(outside.File("private"), "private"));
  ASSERT_EQ(::chmod(outside.File("private").c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  FileCommit commit(dir.File("RUN.KIN"));
  const std::string vin = commit.Stage(dir.File("RUN.VIN"));
  ASSERT_TRUE(WriteFileBytes(vin, "new vin"));
  ASSERT_EQ(::unlink(vin.c_str()), 0);
  ASSERT_EQ(::symlink(outside.File("private").c_str(), vin.c_str()), 0);
  EXPECT_FALSE(commit.Commit());
  EXPECT_NE(commit.Problem().find("is a symbolic link"), std::string::npos) << commit.Problem();
  EXPECT_EQ(ModeOf(outside.File("private")), 0600u);
  EXPECT_EQ(ReadFileBytes(outside.File("private")), "private");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "old vin");
}

// A link at the name whose previous version is kept: the link is replaced,
// and nothing of its target is copied or linked into the folder.
TEST(FileCommitTest, APreviousVersionIsKeptOfARegularFileOnly) {
  TempDir dir;
  TempDir outside;
  ASSERT_TRUE(WriteFileBytes(outside.File("private"), "secret"));
  ASSERT_EQ(::chmod(outside.File("private").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(outside.File("private").c_str(), dir.File("RUN.KBK").c_str()), 0);
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KIN"), "input"));
  ASSERT_EQ(::chmod(dir.File("RUN.KIN").c_str(), 0640), 0);
  {
    FileCommit commit(dir.File("RUN.KBK"));
    EXPECT_TRUE(commit.KeepPrevious(dir.File("RUN.KBK"), dir.File("RUN.KB$")));
    ASSERT_TRUE(WriteFileBytes(commit.Stage(dir.File("RUN.KBK")), "archive"));
    EXPECT_TRUE(commit.KeepPrevious(dir.File("RUN.KIN"), dir.File("RUN.BAK")));
    EXPECT_TRUE(commit.Commit());
  }
  EXPECT_FALSE(FileExists(dir.File("RUN.KB$")));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KBK")), "archive");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.File("RUN.KBK"))));
  EXPECT_EQ(ReadFileBytes(outside.File("private")), "secret");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.BAK")), "input");
  EXPECT_EQ(ModeOf(dir.File("RUN.BAK")), 0640u);  // the kept file keeps its own permissions
  EXPECT_EQ(ModeOf(dir.File("RUN.KIN")), 0640u);
}

// The order of a commit's steps, seen through the file-operations seam:
// every staged file is made durable before the journal is written, the
// journal's draft before its rename, and the journal's folder before the
// first real name changes.
TEST(FileCommitTest, EachStagedFileAndTheJournalAreDurableBeforeTheyAreReliedOn) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  std::vector<std::string> seen;
  SetFileOperationObserver([&seen](FileOperation kind, std::string_view what) {
    const char* names[] = {"write", "rename", "delete", "sync"};
    const std::string path(what);
    seen.push_back(std::string(names[static_cast<int>(kind)]) + " " + path.substr(path.rfind('/', path.size() - 2) + 1));
  });
  {
    FileCommit commit(dir.File("RUN.KIN"));
    std::FILE* vin = commit.CreateStagedStream(dir.File("RUN.VIN"));
    ASSERT_NE(vin, nullptr);
    ASSERT_TRUE(WriteAll(vin, "new vin"));
    ASSERT_TRUE(CloseChecked(vin));
    std::FILE* kst = commit.CreateStagedStream(dir.File("RUN.KST"));
    ASSERT_TRUE(WriteAll(kst, "report"));
    ASSERT_TRUE(CloseChecked(kst));
    seen.clear();
    EXPECT_TRUE(commit.Commit());
  }
  SetFileOperationObserver({});
  const auto at = [&seen](const std::string& entry) {
    const auto found = std::find(seen.begin(), seen.end(), entry);
    EXPECT_NE(found, seen.end()) << entry << " not seen";
    return found - seen.begin();
  };
  EXPECT_LT(at("sync RUN.VIN"), at("write #journal.new"));
  EXPECT_LT(at("sync RUN.KST"), at("write #journal.new"));
  EXPECT_LT(at("write #journal.new"), at("sync #journal.new"));
  EXPECT_LT(at("sync #journal.new"), at("rename #journal"));
  EXPECT_LT(at("rename #journal"), at("sync .kivo-RUN/"));
  EXPECT_LT(at("sync .kivo-RUN/"), at("rename RUN.VIN"));
  EXPECT_LT(at("rename RUN.KST"), at("delete #journal"));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
}

// Another process holds the family: a commit (a viewer's listing, a second
// run) is refused with the in-use sentence and changes nothing.
TEST(FileCommitTest, ACommitOfAFamilyAnotherProcessHoldsIsRefused) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  test::LockHolder other(dir.File("RUN.KIN"));
  ASSERT_TRUE(other.Held());
  FileCommit commit(dir.File("RUN.RPT"));
  EXPECT_FALSE(commit.Ready());
  EXPECT_NE(commit.Problem().find(" is in use by "), std::string::npos) << commit.Problem();
  EXPECT_EQ(commit.Stage(dir.File("RUN.RPT")), "");
  EXPECT_FALSE(ReplaceFileContents(dir.File("RUN.RPT"), "listing"));
  // What a message says for the failed write: the refusal, not the bare
  // system text of EBUSY.
  EXPECT_EQ(ErrorText(errno), commit.Problem());
  EXPECT_FALSE(FileExists(dir.File("RUN.RPT")));
  EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));
}

}  // namespace
}  // namespace kivo::sys

namespace kivo::sys {
namespace {

// A shared data folder where one coder's operation was stopped half-way
// through its commit (its staging folder, 0700, holds the journal and a
// staged file) and another coder, or root, comes next: the second changes
// nothing and is told whose folder stands in the way; the first coder's
// next operation finishes the commit.
TEST(FileCommitTest, AnotherUsersInterruptedCommitIsLeftToThatUser) {
  if (!test::CanActAsOtherUser()) GTEST_SKIP() << "two users need root";
  struct Shared {
    const char* what;
    mode_t mode;
    bool rootComesNext;  // root, not another coder, meets the folder
  };
  const Shared cases[] = {
      {"a folder everyone may write", 0777, false},
      {"a sticky folder", 01777, false},
      {"a sticky folder, met by root", 01777, true},
  };
  for (const Shared& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), c.mode), 0);
    const std::string vin = dir.File("RUN.VIN");
    ASSERT_TRUE(test::RunAsCoder([&] {
      ASSERT_TRUE(WriteFileBytes(vin, "old vin"));
      ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KMS"), "old messages"));
      ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
      ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.VIN"), "new vin"));
      ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), "KIVO COMMIT\nR RUN.VIN\nD RUN.KMS\nEND\n"));
    }));
    const test::FolderState before = test::ReadFolderState(dir.path());
    const std::string owner = UserNameOf(test::CoderUid());
    const auto refused = [&] {
      FileCommit commit(dir.File("RUN.KIN"));
      EXPECT_FALSE(commit.Ready());
      EXPECT_NE(commit.Problem().find("The staging folder " + dir.File(".kivo-RUN/") + " belongs to " + owner),
                std::string::npos)
          << commit.Problem();
      EXPECT_NE(commit.Problem().find(owner + " opens RUN again"), std::string::npos) << commit.Problem();
      EXPECT_EQ(commit.Stage(vin), "");
      EXPECT_FALSE(FamilyLock(vin).Held());
    };
    if (c.rootComesNext) {
      refused();
    } else {
      ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), refused));
    }
    EXPECT_TRUE(test::ReadFolderState(dir.path()) == before);
    EXPECT_EQ(ReadFileBytes(dir.File(".kivo-RUN/#journal")), "KIVO COMMIT\nR RUN.VIN\nD RUN.KMS\nEND\n");

    ASSERT_TRUE(test::RunAsCoder([&] { EXPECT_TRUE(RecoverFamily(vin)); }));
    EXPECT_EQ(ReadFileBytes(vin), "new vin");
    EXPECT_FALSE(FileExists(dir.File("RUN.KMS")));
    EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));
  }
}

// A staging folder that another user made before the coder's operation
// (open to everyone, private, or a link to a folder of theirs): never
// staged into, finished or cleared; the operation stops and names it and
// its owner.
TEST(FileCommitTest, AStagingFolderAnotherUserMadeIsNeverUsed) {
  if (!test::CanActAsOtherUser()) GTEST_SKIP() << "two users need root";
  enum class Planted { OpenFolder, PrivateFolder, Link };
  for (const Planted planted : {Planted::OpenFolder, Planted::PrivateFolder, Planted::Link}) {
    SCOPED_TRACE(static_cast<int>(planted));
    TempDir dir;
    TempDir theirs;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    ASSERT_TRUE(test::GiveTo(theirs.path(), test::OtherCoderUid(), 0777));
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "coder's vin"));
    ASSERT_TRUE(WriteFileBytes(dir.File("KIVOBAT.LOG"), "log"));
    ASSERT_TRUE(test::GiveTo(dir.File("RUN.VIN"), test::CoderUid(), 0644));
    ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&] {
      if (planted == Planted::Link) {
        ASSERT_TRUE(WriteFileBytes(theirs.File("RUN.VIN"), "planted"));
        ASSERT_TRUE(WriteFileBytes(theirs.File("#journal"), "KIVO COMMIT\nR RUN.VIN\nD KIVOBAT.LOG\nEND\n"));
        ASSERT_EQ(::symlink(theirs.path().c_str(), dir.File(".kivo-RUN").c_str()), 0);
      } else {
        ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
        ASSERT_EQ(::chmod(dir.File(".kivo-RUN").c_str(), planted == Planted::OpenFolder ? 0777 : 0700), 0);
        ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.VIN"), "planted"));
        ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), "KIVO COMMIT\nR RUN.VIN\nD KIVOBAT.LOG\nEND\n"));
      }
    }));
    const test::FolderState before = test::ReadFolderState(dir.path());
    const test::FolderState behind = test::ReadFolderState(theirs.path());
    const std::string planter = UserNameOf(test::OtherCoderUid());
    for (const uid_t coder : {test::CoderUid(), ::geteuid()}) {
      ASSERT_TRUE(test::RunAsUser(coder, [&] {
        FileCommit commit(dir.File("RUN.KIN"));
        EXPECT_FALSE(commit.Ready());
        EXPECT_NE(commit.Problem().find(dir.File(".kivo-RUN/")), std::string::npos) << commit.Problem();
        EXPECT_NE(commit.Problem().find(planter), std::string::npos) << commit.Problem();
        EXPECT_EQ(commit.Stage(dir.File("RUN.VIN")), "");
        EXPECT_FALSE(ReplaceFileContents(dir.File("RUN.RPT"), "listing"));
      }));
    }
    EXPECT_TRUE(test::ReadFolderState(dir.path()) == before);
    EXPECT_TRUE(test::ReadFolderState(theirs.path()) == behind);
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "coder's vin");
  }
}

// A file the user protected is not replaced where the operation needs it
// writable; by an ordinary user (root may write any file).
TEST(FileCommitTest, AReadOnlyFileIsNotReplacedWhenItMustBeWritable) {
  TempDir dir;
  ASSERT_TRUE(test::GiveTo(dir.path(), test::CoderUid(), 0755));
  ASSERT_TRUE(test::RunAsCoder([&dir] {
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "protected"));
    ASSERT_EQ(::chmod(dir.File("RUN.VIN").c_str(), 0444), 0);
    FileCommit commit(dir.File("RUN.KIN"));
    EXPECT_EQ(commit.Stage(dir.File("RUN.VIN"), true), "");
    EXPECT_EQ(ErrorText(errno), dir.File("RUN.VIN") + " is read-only: KIVO does not replace a file its user " +
                                    "protected. Nothing was changed.");
    EXPECT_NE(commit.Stage(dir.File("RUN.VIN")), "");
  }));
  // Another coder's file that this coder may not write is said with its
  // owner.
  if (!test::CanActAsOtherUser()) return;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string coder = UserNameOf(test::CoderUid());
  ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&dir, &coder] {
    FileCommit commit(dir.File("RUN.KIN"));
    const std::string staged = commit.Stage(dir.File("RUN.VIN"), true);
    const int error = errno;
    EXPECT_EQ(staged, "");
    EXPECT_EQ(ErrorText(error), dir.File("RUN.VIN") + " belongs to " + coder +
                                    " and cannot be written by you: KIVO does not replace a file its user may " +
                                    "not write. Nothing was changed.");
  }));
}

}  // namespace
}  // namespace kivo::sys

namespace kivo::sys {
namespace {

// ---- what a commit makes of the files it replaces, keeps and opens -------------

// The seam's failures for one test, put back when it ends.
struct SeamReset {
  ~SeamReset() {
    SetLinkFailure(0);
    SetSyncFailure({}, 0);
    SetFileOperationObserver({});
  }
};

// Whatever mode the file a commit replaces or keeps has, the coder's new
// file and a kept copy get only its permission bits: a set-user-ID or
// set-group-ID program left in the folder never becomes the coder's.
TEST(FileCommitTest, AReplacedOrKeptCopyTakesOnlyThePermissionBits) {
  struct Case {
    const char* what;
    mode_t left;      // the mode of the file in the folder
    mode_t expected;  // the mode of the new file and of the kept copy
  };
  const Case cases[] = {
      {"set-user-ID", 04755, 0755},
      {"set-group-ID", 02755, 0755},
      {"both", 06750, 0750},
      {"plain", 0640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeamReset reset;
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KIN"), "old input"));
    ASSERT_EQ(::chmod(dir.File("RUN.KIN").c_str(), c.left), 0);
    ASSERT_EQ(ModeOf(dir.File("RUN.KIN")), c.left);
    // A file system without hard links, or a link the system refuses (to
    // another user's set-ID file): the kept generation is a copy.
    SetLinkFailure(EPERM);
    {
      FileCommit commit(dir.File("RUN.KIN"));
      bool kept = false;
      EXPECT_TRUE(commit.KeepPrevious(dir.File("RUN.KIN"), dir.File("RUN.BAK"), &kept));
      EXPECT_TRUE(kept);
      const int fd = commit.CreateStaged(dir.File("RUN.KIN"));
      ASSERT_GE(fd, 0);
      EXPECT_TRUE(WriteAllTo(fd, "new input"));
      ::close(fd);
      EXPECT_TRUE(commit.Commit()) << commit.Problem();
    }
    SetLinkFailure(0);
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), "new input");
    EXPECT_EQ(ModeOf(dir.File("RUN.KIN")), c.expected);
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.BAK")), "old input");
    EXPECT_EQ(ModeOf(dir.File("RUN.BAK")), c.expected);
  }
}

// The case as it happens in a folder others may write: another user leaves
// a set-user-ID file at the name of a family's file, the system refuses the
// coder a link to it, and the coder's run replaces it and keeps it. No file
// of the coder's in the folder has a set-ID bit.
TEST(FileCommitTest, AnotherUsersSetIdFileNeverBecomesTheCodersSetIdFile) {
  if (!test::CanActAsOtherUser()) GTEST_SKIP() << "two users need root";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&] {
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KBK"), "their program"));
    ASSERT_EQ(::chmod(dir.File("RUN.KBK").c_str(), 04755), 0);
  }));
  ASSERT_TRUE(test::RunAsCoder([&] {
    FileCommit commit(dir.File("RUN.KBK"));
    EXPECT_TRUE(commit.KeepPrevious(dir.File("RUN.KBK"), dir.File("RUN.KB$")));
    const int fd = commit.CreateStaged(dir.File("RUN.KBK"));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteAllTo(fd, "archive"));
    ::close(fd);
    EXPECT_TRUE(commit.Commit()) << commit.Problem();
  }));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KBK")), "archive");
  for (const char* name : {"RUN.KBK", "RUN.KB$"}) {
    struct stat info {};
    ASSERT_EQ(::lstat(dir.File(name).c_str(), &info), 0) << name;
    if (info.st_uid == test::CoderUid()) {
      EXPECT_EQ(info.st_mode & 07000, 0u) << name << " is the coder's with a set-ID bit";
    }
  }
}

// A link at the name of a staged or scratch file (put there in the staging
// folder after the name was given out) is never written through: the open
// fails, and the link's target keeps every byte.
TEST(FileCommitTest, ALinkAtAStagedOrScratchNameIsNeverFollowed) {
  struct Case {
    const char* what;
    bool scratch;
    const char* mode;
  };
  const Case cases[] = {
      {"staged, written", false, "wb"},
      {"staged, appended", false, "ab"},
      {"scratch, written", true, "wb"},
      {"scratch, appended", true, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir outside;
    ASSERT_TRUE(WriteFileBytes(outside.File("private"), "private"));
    FileCommit commit(dir.File("RUN.KIN"));
    const std::string name = c.scratch ? commit.Scratch("work") : commit.Stage(dir.File("RUN.VIN"));
    ASSERT_NE(name, "");
    ASSERT_EQ(::symlink(outside.File("private").c_str(), name.c_str()), 0);
    std::FILE* file = c.scratch ? commit.OpenScratchStream("work", c.mode)
                                : commit.OpenStagedStream(dir.File("RUN.VIN"), c.mode);
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) {
      WriteAll(file, "written");
      CloseChecked(file);
    }
    EXPECT_EQ(ReadFileBytes(outside.File("private")), "private");
  }
}

// A writer that shares the caller's commit and fails to write its file
// takes that file out of the commit: the caller's commit of its other
// files never gives the cut file the real name.
TEST(FileCommitTest, AWriterThatFailsInACallersCommitLeavesItsTargetAsItWas) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "whole old vin"));
  // In a process of its own: the file-size limit stays with it.
  ASSERT_TRUE(test::RunAsUser(static_cast<uid_t>(-1), [&dir] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    FileCommit commit(dir.File("RUN.KIN"));
    ReplacingFileWriter writer(dir.File("RUN.VIN"), commit);
    ASSERT_TRUE(writer.Open());
    writer.Write(std::string(10000, 'v'));
    EXPECT_FALSE(writer.Commit()) << "the cut file is reported";
    const int fd = commit.CreateStaged(dir.File("RUN.KMS"));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteAllTo(fd, "messages"));
    ::close(fd);
    EXPECT_TRUE(commit.Commit()) << commit.Problem();
  }));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "whole old vin");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KMS")), "messages");
}

// The file systems whose files all show the mount's owner, by the kind
// statfs gives: there an owner check means nothing.
TEST(FileCommitTest, TheFileSystemsWithoutOwnersAreKnownByTheirKind) {
  struct Case {
    const char* what;
    unsigned long kind;
    bool owners;
  };
  const Case cases[] = {
      {"FAT", 0x4d44UL, false},       {"exFAT", 0x2011BAB0UL, false}, {"NTFS", 0x5346544eUL, false},
      {"ntfs3", 0x7366746eUL, false}, {"ext4", 0xEF53UL, true},       {"tmpfs", 0x01021994UL, true},
      {"NFS", 0x6969UL, true},        {"FUSE", 0x65735546UL, true},   {"CIFS", 0xFF534D42UL, true},
  };
  for (const Case& c : cases) EXPECT_EQ(FileSystemKindHasOwners(c.kind), c.owners) << c.what;
}

// A staging step that was refused (another process holds the family of
// the file; a file its user protected, where it must be writable) fails
// the commit even when its caller went on to commit the rest: the commit
// would not be the one the caller meant.
TEST(FileCommitTest, ARefusedStagingStepFailsTheCommitEvenWhenItsCallerWentOn) {
  enum class Refusal { OtherFamilyInUse, ProtectedFile };
  for (const Refusal refusal : {Refusal::OtherFamilyInUse, Refusal::ProtectedFile}) {
    SCOPED_TRACE(refusal == Refusal::OtherFamilyInUse ? "another family in use" : "a protected file");
    TempDir dir;
    ASSERT_TRUE(test::GiveTo(dir.path(), test::CoderUid(), 0755));
    test::LockHolder other(dir.File("RUNA.KIN"));
    ASSERT_TRUE(other.Held());
    // By an ordinary user: root may write a protected file.
    ASSERT_TRUE(test::RunAsCoder([&] {
      ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
      ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KMS"), "protected"));
      ASSERT_EQ(::chmod(dir.File("RUN.KMS").c_str(), 0444), 0);
      const test::FolderState before = test::ReadFolderState(dir.path());
      {
        FileCommit commit(dir.File("RUN.KIN"));
        ASSERT_TRUE(commit.Ready()) << commit.Problem();
        const int fd = commit.CreateStaged(dir.File("RUN.VIN"));
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WriteAllTo(fd, "new vin"));
        ::close(fd);
        std::string expected;
        if (refusal == Refusal::OtherFamilyInUse) {
          EXPECT_FALSE(commit.StageDeletion(dir.File("RUNA.KIN")));  // and the caller goes on
          expected = commit.Problem();
          EXPECT_NE(expected.find(" is in use by "), std::string::npos) << expected;
        } else {
          EXPECT_EQ(commit.Stage(dir.File("RUN.KMS"), true), "");  // and the caller goes on
          expected = dir.File("RUN.KMS") + " is read-only: KIVO does not replace a file its user protected. " +
                     "Nothing was changed.";
        }
        EXPECT_FALSE(commit.Commit());
        EXPECT_EQ(commit.Problem(), expected);
      }
      EXPECT_TRUE(test::ReadFolderState(dir.path()) == before);
    }));
  }
}

// Each failed sync before the journal is recorded names its file (the real
// name a staged file was for; the journal) and the reason, and changes
// nothing; a failed sync of the data folder after the renames says so, and
// the next operation finishes the commit.
TEST(FileCommitTest, AFailedSyncNamesItsFileAndTheReason) {
  SeamReset reset;
  struct Case {
    const char* what;
    const char* failing;  // the end of the synced path that fails
    const char* failedPath;
    const char* problem;  // "{dir}" is the data folder
  };
  const Case cases[] = {
      {"a staged file", "/.kivo-RUN/RUN.KMS", "RUN.KMS", "{dir}RUN.KMS: Input/output error"},
      {"the journal", "/.kivo-RUN/#journal.new", ".kivo-RUN/#journal",
       "The commit journal {dir}.kivo-RUN/#journal could not be written: Input/output error. Nothing was changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
    const test::FolderState before = test::ReadFolderState(dir.path());
    {
      FileCommit commit(dir.File("RUN.KIN"));
      ASSERT_TRUE(WriteFileBytes(commit.Stage(dir.File("RUN.VIN")), "new vin"));
      ASSERT_TRUE(WriteFileBytes(commit.Stage(dir.File("RUN.KMS")), "new messages"));
      SetSyncFailure(c.failing, EIO);
      EXPECT_FALSE(commit.Commit());
      SetSyncFailure({}, 0);
      std::string problem = c.problem;
      for (std::size_t at; (at = problem.find("{dir}")) != std::string::npos;) problem.replace(at, 5, dir.path());
      EXPECT_EQ(commit.Problem(), problem);
      EXPECT_EQ(commit.FailedPath(), dir.File(c.failedPath));
      EXPECT_EQ(commit.FailedError(), EIO);
    }
    EXPECT_TRUE(test::ReadFolderState(dir.path()) == before);
  }

  // The data folder's sync, after the renames.
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  SetFileOperationObserver([&dir](FileOperation kind, std::string_view what) {
    if (kind == FileOperation::Rename && what == dir.File(".kivo-RUN/#journal")) SetSyncFailure(dir.path(), EIO);
  });
  {
    FileCommit commit(dir.File("RUN.KIN"));
    ASSERT_TRUE(WriteFileBytes(commit.Stage(dir.File("RUN.VIN")), "new vin"));
    EXPECT_FALSE(commit.Commit());
    SetFileOperationObserver({});
    SetSyncFailure({}, 0);
    EXPECT_EQ(commit.Problem(), "The commit recorded in " + dir.File(".kivo-RUN/#journal") + " stopped: the folder " +
                                    dir.path() + " could not be made durable: Input/output error. Its files stay " +
                                    "in " + dir.File(".kivo-RUN/") + ", and the next operation on RUN finishes it.");
    EXPECT_EQ(commit.FailedPath(), dir.path());
  }
  EXPECT_TRUE(FileExists(dir.File(".kivo-RUN/#journal")));
  EXPECT_TRUE(RecoverFamily(dir.File("RUN.KIN")));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
  EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));
}

}  // namespace
}  // namespace kivo::sys
