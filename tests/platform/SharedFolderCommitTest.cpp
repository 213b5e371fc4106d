// Commits where coders share a folder: sticky folders, file systems
// without Unix modes, owners or locks, a commit that is recorded and then
// fails, the families next to a family, and the recovery's own checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sys/CommitJournal.h"
#include "platform/sys/FamilyRecovery.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/FileOperations.h"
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
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Writes a staged file of commit by descriptor.
bool WriteStaged(FileCommit& commit, const std::string& path, const std::string& bytes) {
  const int fd = commit.CreateStaged(path);
  if (fd < 0) return false;
  const bool ok = WriteAllTo(fd, bytes);
  return ::close(fd) == 0 && ok;
}

// The seam's failures and answers for one test, put back when it ends.
struct SeamReset {
  ~SeamReset() {
    SetChangeModeFailure(0);
    SetLockFailure(0);
    SetFileSystemOwnersForTests(-1);
    SetSyncFailure({}, 0);
    SetFileOperationObserver({});
    SetUnlockedFolderNotice({});
  }
};

// A sticky folder lets only a file's owner replace or delete it: a commit
// that would replace or delete another coder's file there is refused
// before anything is recorded, naming the file and its owner, and leaves
// nothing of itself, also when its new files come first.
TEST(SharedFolderCommitTest, AnotherCodersFileInAStickyFolderStopsTheCommitBeforeItIsRecorded) {
  if (!test::CanActAsOtherUser()) GTEST_SKIP() << "two users need root";
  struct Case {
    const char* what;
    bool deletion;  // the other coder's file is deleted, not replaced
  };
  for (const Case& c : {Case{"replaced", false}, Case{"deleted", true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&] {
      ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KMS"), "their messages"));
      ASSERT_EQ(::chmod(dir.File("RUN.KMS").c_str(), 0666), 0);
    }));
    const test::FolderState before = test::ReadFolderState(dir.path());
    const std::string owner = UserNameOf(test::OtherCoderUid());
    ASSERT_TRUE(test::RunAsCoder([&] {
      FileCommit commit(dir.File("RUN.KIN"));
      ASSERT_TRUE(commit.Ready()) << commit.Problem();
      // A new file first, then the other coder's.
      ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.KST"), "new report"));
      if (c.deletion)
        ASSERT_TRUE(commit.StageDeletion(dir.File("RUN.KMS")));
      else
        ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.KMS"), "new messages"));
      EXPECT_FALSE(commit.Commit());
      const std::string expected = dir.File("RUN.KMS") + " belongs to " + owner + " and cannot be " +
                                   (c.deletion ? "deleted" : "replaced") + " by you: the folder " + dir.path() +
                                   " lets only a file's owner (or the folder's) replace or delete it. Nothing " +
                                   "was changed.";
      EXPECT_EQ(commit.Problem(), expected);
      EXPECT_EQ(ErrorText(commit.FailedError()), expected);  // what a message says
    }));
    EXPECT_TRUE(test::ReadFolderState(dir.path()) == before) << "no staging folder, journal or new file left";
  }
}

// The advice for another coder's unfinished commit is how to finish it:
// removing the staging folder is advised only where it holds no journal.
TEST(SharedFolderCommitTest, TheAdviceForAnotherCodersStagingFolderNeverThrowsARecordedCommitAway) {
  if (!test::CanActAsOtherUser()) GTEST_SKIP() << "two users need root";
  for (const bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "a journal in it" : "no journal in it");
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    ASSERT_TRUE(test::RunAsCoder([&] {
      ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
      ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0755), 0);
      ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.VIN"), "new vin"));
      if (recorded) {
        ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), "KIVO COMMIT\nR RUN.VIN\nEND\n"));
      }
    }));
    const std::string owner = UserNameOf(test::CoderUid());
    ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&] {
      FileCommit commit(dir.File("RUN.KIN"));
      EXPECT_FALSE(commit.Ready());
      EXPECT_NE(commit.Problem().find(owner + " opens RUN again"), std::string::npos) << commit.Problem();
      EXPECT_NE(commit.Problem().find("chown -R"), std::string::npos) << commit.Problem();
      EXPECT_EQ(commit.Problem().find("may also remove it") != std::string::npos, !recorded) << commit.Problem();
    }));
    if (!recorded) continue;
    // The administrator's way: the folder made the other coder's, who
    // opens the family, which finishes the commit.
    const std::string other = std::to_string(test::OtherCoderUid());
    ASSERT_TRUE(test::GiveTo(dir.File(".kivo-RUN"), test::OtherCoderUid(), 0700));
    ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&] {
      FileCommit commit(dir.File("RUN.KIN"));
      EXPECT_TRUE(commit.Ready()) << commit.Problem();
    }));
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
    EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));
  }
}

// A file system without Unix modes (FAT, a Windows share) refuses fchmod:
// the commit goes on with the modes the mount gives, a kept generation
// too. Without owners (every file the mount's), a staging folder and its
// journal that show another owner are used by whoever may write the folder.
TEST(SharedFolderCommitTest, AFileSystemWithoutModesOrOwnersIsUsable) {
  SeamReset reset;
  for (const int error : {EPERM, ENOTSUP, ENOSYS}) {
    SCOPED_TRACE(error);
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KIN"), "old input"));
    SetChangeModeFailure(error);
    FileCommit commit(dir.File("RUN.KIN"));
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.VIN"), "new vin"));
    ASSERT_TRUE(commit.KeepPrevious(dir.File("RUN.KIN"), dir.File("RUN.BAK")));
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.KIN"), "new input"));
    EXPECT_TRUE(commit.Commit()) << commit.Problem();
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.BAK")), "old input");
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), "new input");
  }
  SetChangeModeFailure(EACCES);  // not a sign of a file system without modes
  {
    TempDir dir;
    FileCommit commit(dir.File("RUN.KIN"));
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.VIN"), "new vin"));
    EXPECT_FALSE(commit.Commit());
    EXPECT_FALSE(FileExists(dir.File("RUN.VIN")));
  }
  SetChangeModeFailure(0);
  if (!test::CanActAsOtherUser()) return;
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.VIN"), "new vin"));
  ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), "KIVO COMMIT\nR RUN.VIN\nEND\n"));
  ASSERT_TRUE(test::GiveTo(dir.File(".kivo-RUN"), test::OtherCoderUid(), 0755));
  // With owners, root refuses another user's folder; without, it is used.
  std::string problem;
  EXPECT_FALSE(RecoverFamily(dir.File("RUN.KIN"), &problem));
  SetFileSystemOwnersForTests(0);
  EXPECT_TRUE(RecoverFamily(dir.File("RUN.KIN"), &problem)) << problem;
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
  EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));
}

// Where flock is not available (an NFS mount without its lock service),
// the family's lock is held without one, the commit goes on, and the coder
// is told once per folder that coders are not kept apart there.
TEST(SharedFolderCommitTest, AFolderWithoutLocksIsUsedWithANoticeOncePerFolder) {
  SeamReset reset;
  std::vector<std::string> notices;
  SetUnlockedFolderNotice([&notices](const std::string& sentence) { notices.push_back(sentence); });
  SetLockFailure(ENOLCK);
  TempDir first;
  TempDir second;
  for (int run = 0; run < 2; ++run) {
    for (const TempDir* dir : {&first, &second}) {
      FileCommit commit(dir->File("RUN.KIN"));
      ASSERT_TRUE(commit.Ready()) << commit.Problem();
      ASSERT_TRUE(WriteStaged(commit, dir->File("RUN.VIN"), "vin " + std::to_string(run)));
      EXPECT_TRUE(commit.Commit()) << commit.Problem();
      EXPECT_EQ(ReadFileBytes(dir->File("RUN.VIN")), "vin " + std::to_string(run));
    }
  }
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0], "Coders are not kept apart in the folder " + first.path() +
                            ": its file system has no file locks (" + std::strerror(ENOLCK) +
                            "). Two coders who work on one file there at the same time can spoil each other's " +
                            "results.");
  EXPECT_NE(notices[1].find(second.path() + ":"), std::string::npos) << notices[1];
  // Any other failure of flock still refuses the lock.
  SetLockFailure(EIO);
  TempDir third;
  EXPECT_FALSE(FamilyLock(third.File("RUN.KIN")).Held());
}

// Once the journal is recorded, nothing staged is removed whatever fails:
// a failed sync of the staging folder or a failed rename leaves the journal
// and every staged file, the message says so, and the family's next
// operation finishes the commit whole.
TEST(SharedFolderCommitTest, ARecordedCommitThatFailsIsFinishedWholeByTheNextOperation) {
  SeamReset reset;
  enum class Fault { StagingSync, Rename };
  for (const Fault fault : {Fault::StagingSync, Fault::Rename}) {
    SCOPED_TRACE(fault == Fault::StagingSync ? "the staging folder's sync" : "a rename");
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KRJ"), "old rejects"));
    if (fault == Fault::StagingSync) SetSyncFailure("/.kivo-RUN/", EIO);
    if (fault == Fault::Rename)
      SetFileOperationObserver([&dir](FileOperation kind, std::string_view what) {
        // A folder appears at a new file's name as its rename comes.
        if (kind == FileOperation::Rename && what == dir.File("RUN.KMS")) ::mkdir(dir.File("RUN.KMS").c_str(), 0700);
      });
    {
      FileCommit commit(dir.File("RUN.KIN"));
      ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.VIN"), "new vin"));
      ASSERT_TRUE(commit.StageDeletion(dir.File("RUN.KRJ")));
      ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.KMS"), "new messages"));
      EXPECT_FALSE(commit.Commit());
      EXPECT_NE(commit.Problem().find("The commit recorded in " + dir.File(".kivo-RUN/#journal")), std::string::npos)
          << commit.Problem();
      EXPECT_NE(commit.Problem().find("finishes it"), std::string::npos) << commit.Problem();
      EXPECT_EQ(ErrorText(commit.FailedError()), commit.Problem());
    }
    SetSyncFailure({}, 0);
    SetFileOperationObserver({});
    EXPECT_TRUE(FileExists(dir.File(".kivo-RUN/#journal")));
    EXPECT_EQ(ReadFileBytes(dir.File(".kivo-RUN/RUN.KMS")), "new messages");
    if (fault == Fault::Rename) {
      ASSERT_EQ(::rmdir(dir.File("RUN.KMS").c_str()), 0);
    }
    {
      FileCommit next(dir.File("RUN.KIN"));
      EXPECT_TRUE(next.Ready()) << next.Problem();
    }
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KMS")), "new messages");
    EXPECT_FALSE(FileExists(dir.File("RUN.KRJ")));
    EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));
  }
}

// A family's additional table (NAME + "A") and the folder's shared work
// files are written under their own family's lock too: held by another
// process, staging one of them is refused with the in-use sentence, and
// the recovery of a journal naming them waits for it.
TEST(SharedFolderCommitTest, FilesOfAnotherFamilyAreStagedOnlyUnderItsLock) {
  for (const char* name : {"RUNA.KIN", "TEMP$$$.KRJ", "KIVOIN.BAK"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File(name), "theirs"));
    test::LockHolder other(dir.File(name));
    ASSERT_TRUE(other.Held());
    FileCommit commit(dir.File("RUN.KIN"));
    ASSERT_TRUE(commit.Ready());
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.VIN"), "new vin"));
    EXPECT_EQ(commit.CreateStaged(dir.File(name)), -1);
    EXPECT_FALSE(commit.StageDeletion(dir.File(name)));
    EXPECT_NE(commit.Problem().find(" is in use by "), std::string::npos) << commit.Problem();
    EXPECT_EQ(ReadFileBytes(dir.File(name)), "theirs");
  }
  // A recorded commit naming RUNA's file waits while RUNA is held.
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUNA.KIN"), "old table"));
  ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.VIN"), "new vin"));
  ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), "KIVO COMMIT\nR RUN.VIN\nD RUNA.KIN\nEND\n"));
  {
    test::LockHolder other(dir.File("RUNA.KIN"));
    ASSERT_TRUE(other.Held());
    std::string problem;
    EXPECT_FALSE(RecoverFamily(dir.File("RUN.KIN"), &problem));
    EXPECT_NE(problem.find("cannot be finished now: "), std::string::npos) << problem;
    EXPECT_NE(problem.find(" is in use by "), std::string::npos) << problem;
    EXPECT_EQ(ReadFileBytes(dir.File("RUNA.KIN")), "old table");
    EXPECT_FALSE(FileExists(dir.File("RUN.VIN")));
  }
  EXPECT_TRUE(RecoverFamily(dir.File("RUN.KIN")));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
  EXPECT_FALSE(FileExists(dir.File("RUNA.KIN")));
}

// Two commits of one family at once in one process would share a journal:
// the second is a fault of the program's, stopped at once.
TEST(SharedFolderCommitTest, ASecondCommitOfAFamilyInOneProcessIsRefused) {
  // The family's lock counts only in the process that took it: the death
  // test runs the test again from its start rather than from a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  TempDir links;
  std::filesystem::create_directory_symlink(dir.path(), links.File("data"));
  FileCommit first(dir.File("RUN.KIN"));
  ASSERT_TRUE(first.Ready());
  ASSERT_TRUE(WriteStaged(first, dir.File("RUN.KMS"), "kms"));
  // The same folder however its path is spelled.
  for (const std::string& second : {dir.File("RUN.VIN"), dir.File("./RUN.VIN"), links.File("data/RUN.VIN")}) {
    SCOPED_TRACE(second);
#ifdef NDEBUG
    FileCommit commit(second);
    EXPECT_FALSE(commit.Ready());
    EXPECT_NE(commit.Problem().find("A second commit of RUN"), std::string::npos) << commit.Problem();
#else
    EXPECT_DEATH({ FileCommit commit(second); }, "a second commit of a family");
#endif
  }
  ASSERT_TRUE(WriteStaged(first, dir.File("RUN.VIN"), "vin"));
  EXPECT_TRUE(first.Commit()) << first.Problem();
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "vin");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KMS")), "kms");
}

// What the recovery meets in a staging folder besides staged files: a
// folder is not removed, and is named; the family is not used meanwhile.
// A commit recorded beside it is finished first, and the sentence says so.
TEST(SharedFolderCommitTest, AFolderInAStagingFolderIsNamedAndKept) {
  for (const bool recorded : {false, true}) {
    SCOPED_TRACE(recorded ? "beside a recorded commit" : "without a journal");
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
    ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.File(".kivo-RUN/RUN.KMS").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.VIN"), "new vin"));
    if (recorded) {
      ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), "KIVO COMMIT\nR RUN.VIN\nEND\n"));
    }
    std::string problem;
    EXPECT_FALSE(RecoverFamily(dir.File("RUN.KIN"), &problem));
    const std::string stopped = "staging folder " + dir.File(".kivo-RUN/") + " holds the folder " +
                                dir.File(".kivo-RUN/RUN.KMS") + ", which KIVO never makes there: KIVO does not " +
                                "use the staging folder while it is there. Its owner removes it, and then RUN " +
                                "can be used again.";
    EXPECT_EQ(problem, recorded ? "The commit recorded in " + dir.File(".kivo-RUN/#journal") +
                                      " was finished, but the " + stopped
                                : "The " + stopped);
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), recorded ? "new vin" : "old vin");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File(".kivo-RUN/RUN.KMS")));
    EXPECT_FALSE(FileExists(dir.File(".kivo-RUN/RUN.VIN"))) << "the temporaries go";
    EXPECT_FALSE(FileExists(dir.File(".kivo-RUN/#journal")));
    FileCommit commit(dir.File("RUN.KIN"));
    EXPECT_FALSE(commit.Ready());
    EXPECT_EQ(commit.Problem().find("The staging folder "), 0u) << commit.Problem();
    ASSERT_EQ(::rmdir(dir.File(".kivo-RUN/RUN.KMS").c_str()), 0);
    EXPECT_TRUE(RecoverFamily(dir.File("RUN.KIN")));
    EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));
  }
}

// The journal is never written with a name it would not be read back with.
TEST(SharedFolderCommitTest, AJournalIsWrittenOnlyWithNamesItIsReadWith) {
  struct Case {
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"RUN.VIN", true},          {"runa.kms", true},          {"TEMP$$$.KRJ", true}, {"KIVOIN.BAK", true},
      {"RUN.VIN\nD OTHER.KIN", false}, {"RUNXA.KIN", false},  {"OTHER.KIN", false},  {".RUN.lock", false},
      {"sub/RUN.VIN", false},     {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    const std::string wrong = EncodeJournal({{'R', "RUN.KMS"}, {'D', c.name}}, "RUN", text);
    EXPECT_EQ(wrong.empty(), c.accepted) << wrong;
    if (!c.accepted) {
      EXPECT_EQ(text, "");
      continue;
    }
    std::vector<CommitStep> steps;
    EXPECT_EQ(DecodeJournal(text, "RUN", steps), "");
    EXPECT_EQ(steps, (std::vector<CommitStep>{{'R', "RUN.KMS"}, {'D', c.name}}));
  }
  // A longer family that ends in A is not RUN's: neither in a journal nor
  // in a commit.
  std::vector<CommitStep> steps;
  EXPECT_NE(DecodeJournal("KIVO COMMIT\nD FAMXA.KIN\nEND\n", "FAM", steps), "");
  TempDir dir;
  FileCommit commit(dir.File("FAM.KIN"));
  EXPECT_EQ(commit.CreateStaged(dir.File("FAMXA.KIN")), -1);
  EXPECT_FALSE(commit.StageDeletion(dir.File("FAMXA.KIN")));
  EXPECT_GE(commit.CreateStaged(dir.File("FAMA.KIN")), 0);
}

// Slips of the commit layer that only a crash or another module's tests
// would otherwise show.
TEST(SharedFolderCommitTest, TheDataFolderIsSyncedAfterTheLastRenameAndBeforeTheJournalGoes) {
  TempDir dir;
  std::vector<std::string> seen;
  SeamReset reset;
  SetFileOperationObserver([&seen](FileOperation kind, std::string_view what) {
    const char* names[] = {"write", "rename", "delete", "sync"};
    seen.push_back(std::string(names[static_cast<int>(kind)]) + " " + std::string(what));
  });
  {
    FileCommit commit(dir.File("RUN.KIN"));
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.VIN"), "vin"));
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.KMS"), "kms"));
    seen.clear();
    ASSERT_TRUE(commit.Commit());
  }
  SetFileOperationObserver({});
  const auto at = [&seen](const std::string& entry) {
    const auto found = std::find(seen.begin(), seen.end(), entry);
    EXPECT_NE(found, seen.end()) << entry << " not seen";
    return found - seen.begin();
  };
  EXPECT_LT(at("rename " + dir.File("RUN.KMS")), at("sync " + dir.path()));
  EXPECT_LT(at("sync " + dir.path()), at("delete " + dir.File(".kivo-RUN/#journal")));
}

TEST(SharedFolderCommitTest, AStagedFileThatIsGoneOrADeletionOutsideTheFamilyIsRefusedByTheCommitLayer) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  {
    FileCommit commit(dir.File("RUN.KIN"));
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.VIN"), "new vin"));
    ASSERT_EQ(::unlink(dir.File(".kivo-RUN/RUN.VIN").c_str()), 0);
    EXPECT_FALSE(commit.Commit());
    EXPECT_EQ(commit.FailedError(), ENOENT);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "old vin");
  FileCommit commit(dir.File("RUN.KIN"));
  for (const std::string& outside : {dir.File("OTHER.KIN"), dir.File(".RUN.lock"), std::string("/tmp/RUN.VIN")}) {
    errno = 0;
    EXPECT_FALSE(commit.StageDeletion(outside)) << outside;
    EXPECT_EQ(errno, EXDEV) << outside;
  }
}

// The recovery checks the staged files of a recorded journal, not its
// deletions: a staged file swapped for a link is refused, and the real
// file stays a regular file.
TEST(SharedFolderCommitTest, ARecordedStagedFileSwappedForALinkIsRefusedByTheRecovery) {
  TempDir dir;
  TempDir outside;
  ASSERT_TRUE(WriteFileBytes(outside.File("secret"), "secret"));
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(outside.File("secret").c_str(), dir.File(".kivo-RUN/RUN.VIN").c_str()), 0);
  ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), "KIVO COMMIT\nR RUN.VIN\nEND\n"));
  std::string problem;
  EXPECT_FALSE(RecoverFamily(dir.File("RUN.KIN"), &problem));
  EXPECT_NE(problem.find("names the staged file " + dir.File(".kivo-RUN/RUN.VIN")), std::string::npos) << problem;
  struct stat info {};
  ASSERT_EQ(::lstat(dir.File("RUN.VIN").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "old vin");
}

// A staged file or a journal of another user in the coder's own staging
// folder is refused by the recovery, by root too.
TEST(SharedFolderCommitTest, AnotherUsersFileInOnesOwnStagingFolderIsRefused) {
  if (!test::CanActAsOtherUser()) GTEST_SKIP() << "two users need root";
  for (const char* planted : {"RUN.VIN", "#journal"}) {
    SCOPED_TRACE(planted);
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
    ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.VIN"), "new vin"));
    ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), "KIVO COMMIT\nR RUN.VIN\nEND\n"));
    ASSERT_TRUE(test::GiveTo(dir.File(".kivo-RUN/") + planted, test::OtherCoderUid(), 0644));
    std::string problem;
    EXPECT_FALSE(RecoverFamily(dir.File("RUN.KIN"), &problem));
    EXPECT_NE(problem.find("belongs to " + UserNameOf(test::OtherCoderUid())), std::string::npos) << problem;
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "old vin");
  }
}

// A staging folder moved away while a commit writes (another coder in a
// folder everyone may write) and another put in its place: the commit is
// refused before its journal is recorded, and the folder in its place is
// left as it stands.
TEST(SharedFolderCommitTest, AStagingFolderMovedAwayDuringTheCommitIsNotRecordedInto) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  {
    FileCommit commit(dir.File("RUN.KIN"));
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.VIN"), "new vin"));
    ASSERT_EQ(::rename(dir.File(".kivo-RUN").c_str(), dir.File("moved").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
    EXPECT_FALSE(commit.Commit());
    EXPECT_EQ(commit.Problem(), "The staging folder " + dir.File(".kivo-RUN/") +
                                    " was moved or replaced while RUN was being written: nothing was changed.");
  }
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "old vin");
  EXPECT_TRUE(std::filesystem::is_directory(dir.File(".kivo-RUN"))) << "the folder put in its place stays";
  EXPECT_FALSE(FileExists(dir.File("moved/#journal")));
  EXPECT_FALSE(FileExists(dir.File("moved/RUN.VIN")));
}

// A staging folder of the user's own that others may write (made under a
// loose umask) is closed to everyone else: 0700 exactly.
TEST(SharedFolderCommitTest, AnOwnLooseStagingFolderIsMadePrivate) {
  for (const mode_t loose : {0777, 0750, 0705}) {
    SCOPED_TRACE(loose);
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.File(".kivo-RUN").c_str(), loose), 0);
    FamilyFolder folder(dir.File("RUN.KIN"));
    ASSERT_EQ(folder.OpenStaging(false), FamilyFolder::StagingState::Open);
    EXPECT_EQ(ModeOf(dir.File(".kivo-RUN")), 0700u);
  }
}

// The first holder's recovery runs only when the lock is had: a process
// whose lock is refused while another holds the family in the middle of a
// commit (a staged file, no journal yet) clears nothing of it.
TEST(SharedFolderCommitTest, ARefusedLockRecoversNothingOfTheHoldersCommit) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toParent[0]);
    ::close(toChild[1]);
    int status = 1;
    {
      FileCommit commit(dir.File("RUN.KIN"));
      const bool staged = WriteStaged(commit, dir.File("RUN.VIN"), "new vin");
      char go = staged ? 'y' : 'n';
      (void)!::write(toParent[1], &go, 1);
      (void)!::read(toChild[0], &go, 1);
      if (staged && commit.Commit()) status = 0;
    }
    ::_exit(status);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  char ready = 0;
  ASSERT_EQ(::read(toParent[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'y');
  {
    FileCommit refused(dir.File("RUN.KIN"));
    EXPECT_FALSE(refused.Ready());
    EXPECT_NE(refused.Problem().find(" is in use by "), std::string::npos) << refused.Problem();
  }
  EXPECT_EQ(ReadFileBytes(dir.File(".kivo-RUN/RUN.VIN")), "new vin") << "the holder's staged file stays";
  const char go = 'g';
  ASSERT_EQ(::write(toChild[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the holder's commit succeeds";
  ::close(toParent[0]);
  ::close(toChild[1]);
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
}

}  // namespace
}  // namespace kivo::sys

namespace kivo::sys {
namespace {

// Another coder's file put at a name of the commit in a sticky folder while
// the commit's files are made durable (its first checks passed): the checks
// run again just before the journal is recorded, and the commit is refused
// with nothing changed.
TEST(SharedFolderCommitTest, AFilePlantedInAStickyFolderDuringTheSyncsStopsTheCommitBeforeItIsRecorded) {
  if (!test::CanActAsOtherUser()) GTEST_SKIP() << "two users need root";
  TempDir dir;
  TempDir held;  // the other coder's file, made ready to be moved in
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  ASSERT_EQ(::chmod(held.path().c_str(), 0777), 0);
  ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&] {
    ASSERT_TRUE(WriteFileBytes(held.File("planted"), "their messages"));
  }));
  const std::string owner = UserNameOf(test::OtherCoderUid());
  ASSERT_TRUE(test::RunAsCoder([&] {
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
    const test::FolderState before = test::ReadFolderState(dir.path());
    SetFileOperationObserver([&](FileOperation kind, std::string_view what) {
      // The last staged file is durable; the journal's draft is next.
      if (kind == FileOperation::Sync && what == dir.File(".kivo-RUN/#journal.new"))
        ::rename(held.File("planted").c_str(), dir.File("RUN.KMS").c_str());
    });
    {
      FileCommit commit(dir.File("RUN.KIN"));
      ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.VIN"), "new vin"));
      ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.KMS"), "new messages"));
      EXPECT_FALSE(commit.Commit());
      SetFileOperationObserver({});
      EXPECT_EQ(commit.Problem(), dir.File("RUN.KMS") + " belongs to " + owner + " and cannot be replaced by you: " +
                                      "the folder " + dir.path() + " lets only a file's owner (or the folder's) " +
                                      "replace or delete it. Nothing was changed.");
    }
    test::FolderState expected = before;
    expected["RUN.KMS"] = "their messages";
    EXPECT_TRUE(test::ReadFolderState(dir.path()) == expected) << "no journal, staging folder or new file";
  }));
}

// The same file planted after the last check, as the journal is recorded:
// the commit stops half-way, and every sentence says who must act. The
// coder is told that the other coder removes the file and that the coder's
// next operation then finishes the commit; the other coder, meeting the
// coder's staging folder, that a file of theirs may be what it waits for.
TEST(SharedFolderCommitTest, ACommitStoppedByAPlantedFileSaysWhoMustAct) {
  if (!test::CanActAsOtherUser()) GTEST_SKIP() << "two users need root";
  TempDir dir;
  TempDir held;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  ASSERT_EQ(::chmod(held.path().c_str(), 0777), 0);
  ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&] {
    ASSERT_TRUE(WriteFileBytes(held.File("planted"), "their messages"));
  }));
  const std::string coder = UserNameOf(test::CoderUid());
  const std::string other = UserNameOf(test::OtherCoderUid());
  const std::string journal = dir.File(".kivo-RUN/#journal");
  const std::string why = dir.File("RUN.KMS") + " belongs to " + other + " and cannot be replaced by you: the " +
                          "folder " + dir.path() + " lets only a file's owner (or the folder's) replace or " +
                          "delete it. Its files stay in " + dir.File(".kivo-RUN/") + ": once " + other +
                          " removes " + dir.File("RUN.KMS") + ", your ";
  ASSERT_TRUE(test::RunAsCoder([&] {
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.VIN"), "old vin"));
    SetFileOperationObserver([&](FileOperation kind, std::string_view what) {
      if (kind == FileOperation::Rename && what == journal)
        ::rename(held.File("planted").c_str(), dir.File("RUN.KMS").c_str());
    });
    FileCommit commit(dir.File("RUN.KIN"));
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.VIN"), "new vin"));
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.KMS"), "new messages"));
    EXPECT_FALSE(commit.Commit());
    SetFileOperationObserver({});
    EXPECT_EQ(commit.Problem(), "The commit recorded in " + journal + " stopped: " + why +
                                    "next operation on RUN finishes the commit.");
  }));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.VIN")), "new vin");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KMS")), "their messages");

  ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&] {
    FileCommit commit(dir.File("RUN.RPT"));
    EXPECT_FALSE(commit.Ready());
    EXPECT_NE(commit.Problem().find(" If a commit of " + coder + "'s stopped at a file of yours (" +
                                    dir.File("RUN.KMS") + "), which only you may replace or delete in " +
                                    dir.path() + ", you remove that file first; then " + coder +
                                    " opens RUN again, which finishes the commit."),
              std::string::npos)
        << commit.Problem();
  }));
  ASSERT_TRUE(test::RunAsCoder([&] {
    std::string problem;
    EXPECT_FALSE(RecoverFamily(dir.File("RUN.KIN"), &problem));
    EXPECT_EQ(problem, "The commit recorded in " + journal + " cannot be finished: " + why +
                           "next opening of RUN finishes the commit.");
  }));
  ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&] { ASSERT_EQ(::unlink(dir.File("RUN.KMS").c_str()), 0); }));
  ASSERT_TRUE(test::RunAsCoder([&] { EXPECT_TRUE(RecoverFamily(dir.File("RUN.KIN"))); }));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KMS")), "new messages");
  EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));
}

// A commit stopped after it was recorded, where the kept generation is a
// second name of another coder's file (the coder may link it, but it is
// not the coder's): the next operation finishes it, and the shared folder
// is not stuck.
TEST(SharedFolderCommitTest, ARecordedKeptGenerationOfAnotherCodersFileIsFinished) {
  if (!test::CanActAsOtherUser()) GTEST_SKIP() << "two users need root";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_TRUE(test::RunAsUser(test::OtherCoderUid(), [&] {
    ASSERT_TRUE(WriteFileBytes(dir.File("RUN.KIN"), "their input"));
    ASSERT_EQ(::chmod(dir.File("RUN.KIN").c_str(), 0666), 0);
  }));
  ASSERT_TRUE(test::RunAsCoder([&] {
    // What a stop between the journal's record and its first step leaves.
    ASSERT_EQ(::mkdir(dir.File(".kivo-RUN").c_str(), 0700), 0);
    ASSERT_EQ(::link(dir.File("RUN.KIN").c_str(), dir.File(".kivo-RUN/RUN.BAK").c_str()), 0);
    ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/RUN.KIN"), "sorted input"));
    ASSERT_TRUE(WriteFileBytes(dir.File(".kivo-RUN/#journal"), "KIVO COMMIT\nK RUN.BAK\nR RUN.KIN\nEND\n"));
    std::string problem;
    EXPECT_TRUE(RecoverFamily(dir.File("RUN.KIN"), &problem)) << problem;
  }));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.BAK")), "their input");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), "sorted input");
  EXPECT_FALSE(FileExists(dir.File(".kivo-RUN")));
}

// Without file locks the lock file is never removed: another client of the
// same share may hold a real lock on it, and a new file at the name would
// let a third take the family beside it.
TEST(SharedFolderCommitTest, WithoutLocksTheLockFileStays) {
  SeamReset reset;
  SetUnlockedFolderNotice([](const std::string&) {});
  TempDir dir;
  SetLockFailure(ENOLCK);
  {
    FileCommit commit(dir.File("RUN.KIN"));
    ASSERT_TRUE(commit.Ready()) << commit.Problem();
    ASSERT_TRUE(WriteStaged(commit, dir.File("RUN.VIN"), "vin"));
    EXPECT_TRUE(commit.Commit()) << commit.Problem();
  }
  EXPECT_TRUE(FileExists(dir.File(".RUN.lock")));
  SetLockFailure(0);
  { FamilyLock lock(dir.File("RUN.KIN")); }
  EXPECT_FALSE(FileExists(dir.File(".RUN.lock"))) << "with locks, it goes with its holder";
}

}  // namespace
}  // namespace kivo::sys
