// Backup, shipment and restore: which files of the data folder go into a
// backup (the file family, the "*.?BK" and archive exclusions), the archives
// read by unzip and libzip, the kept previous archive, the removal after a
// backup, failures that leave the previous archive in place, the shipment
// under the header's shipment name (data files untouched), the VELSTAN
// shipment, the companion product's held table, the location list and the
// choice of another folder, and the restore of real, conflicting and hostile
// archives.
#include "app/core/Backup.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/core/KivoFixture.h"
#include "support/CrashSweep.h"
#include "support/LockHolder.h"
#include "companion/CompanionTestSupport.h"
#include "engine/RunFiles.h"
#include "platform/XbaseTestSupport.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileOperations.h"
#include "platform/zip/ZipArchive.h"
#include "support/OtherUser.h"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::xbase::FolderSnapshot;
using test::xbase::RunCommand;
using test::xbase::ShellQuoted;
using test_support::KivoFixture;
using test_support::Record;

// Expected first message whenever the error is ENOSPC, EDQUOT or EFBIG, including a file-size
// limit met while writing; every other write error is said as "Unable to write file - <archive>"
// followed by the system's reason.
constexpr const char* kDiskFull =
    "Not enough disk space. If writing to a floppy diskette, please insert a blank one and try again.";

// The member names of an archive, as libzip lists them.
std::vector<std::string> MembersOf(const std::string& path) {
  zip::ZipArchive archive;
  // A failed open records a non-fatal failure and still returns an empty list, so the caller's own
  // check on the names or count fails too.
  EXPECT_TRUE(archive.Open(path)) << path;
  std::vector<std::string> names;
  // Names come back in the order the archive stores them, not sorted, so ElementsAre on this
  // result also checks the order the members were written in.
  for (const auto& member : archive.Members()) names.push_back(member.name);
  return names;
}

// The member names that unzip -l lists (sorted), after unzip -t passed.
std::vector<std::string> UnzipNames(const std::string& path) {
  // unzip -t tests every member's checksum; stderr is merged so the failure text shows in the
  // assertion, and "No errors detected" must appear besides a zero exit status.
  const auto tested = RunCommand("unzip -t " + ShellQuoted(path) + " 2>&1");
  EXPECT_EQ(tested.status, 0) << tested.out;
  EXPECT_THAT(tested.out, ::testing::HasSubstr("No errors detected"));
  // -Z1 is zipinfo mode printing one bare member name per line, with no sizes or dates to strip.
  const auto listed = RunCommand("unzip -Z1 " + ShellQuoted(path));
  EXPECT_EQ(listed.status, 0) << listed.out;
  std::vector<std::string> names;
  std::string line;
  // Splits the listing at each newline; an empty listing gives an empty list.
  for (char c : listed.out) {
    if (c == '\n') {
      names.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Sorted in byte order so comparisons don't depend on member order; upper case sorts first, e.g.
  // 'A' (65) before 'a' (97) puts "ABCDEFGA.DBF" ahead of "abcdefg.vns".
  std::sort(names.begin(), names.end());
  return names;
}

// One member's bytes, as unzip writes them.
std::string UnzipMember(const std::string& path, const std::string& member) {
  // Tests compare these bytes with the data file's to show a member is stored unchanged.
  return RunCommand("unzip -p " + ShellQuoted(path) + " " + ShellQuoted(member)).out;
}

// Each test gets its own fixture folder and TKivo; the constructor replaces the removable-media
// and dialog hooks so no real device is scanned and no real dialog is shown.
class BackupTest : public ::testing::Test {
 protected:
  BackupTest() {
    // No removable media, so the location list holds only the backup path and the choice of
    // another folder unless a test installs its own list.
    kivo().BackupRemovableMedia = [] { return std::vector<std::string>{}; };
    // Answers are recorded as the program filled them, before choose_ edits them; Started and
    // RemoveFilesWhenDone are then always overwritten from start_ and removeBox_, so choose_
    // cannot set those two.
    kivo().ShowBackupDialog = [this](TBackupDialogAnswers& answers) {
      shown_.push_back(answers);
      if (choose_) choose_(answers);
      answers.Started = start_;
      answers.RemoveFilesWhenDone = removeBox_;
    };
  }
  // The zip hooks are one shared object; clearing them here keeps a beforeClose or afterClose set
  // by one test out of the next.
  ~BackupTest() override { zip::TestHooks() = {}; }

  // Dereferences the current f_.kivo; a test that replaces it must install the hooks again on the
  // new object.
  TKivo& kivo() { return *f_.kivo; }
  std::string Data(const std::string& name) const { return f_.Data(name); }
  std::string Backup(const std::string& name) const { return f_.dir.File("Backup/" + name); }
  // ASSERT_TRUE in a void helper only leaves the helper; the calling test goes on after a failed
  // write.
  void Write(const std::string& path, const std::string& bytes) { ASSERT_TRUE(test::WriteFileBytes(path, bytes)); }

  // ABCDEFG.KIN open in the data folder with its run files, files the backup
  // leaves out, and files of other names.
  void MakeFamily() {
    // The open input with two records; the files below are either packed (VIN, KST, the one-letter
    // table, the lower-case name, BAK) or left out, as the backup test checks.
    f_.Open("ABCDEFG.KIN", {Record("000000"), Record("000001")});
    Write(Data("ABCDEFG.VIN"), "vin\r\n");
    Write(Data("ABCDEFG.KST"), "kst\r\n");
    Write(Data("ABCDEFGA.DBF"), "ai table");
    Write(Data("abcdefg.vns"), "lower case\r\n");
    Write(Data("ABCDEFG.BAK"), "bak");
    // TBK and KBK match the "*.?BK" exclusion, ZIP, KB$, SFB and SUP are archive extensions; none
    // of the six goes into a backup.
    for (const char* left : {"ABCDEFG.TBK", "ABCDEFG.KBK", "ABCDEFG.ZIP", "ABCDEFG.KB$", "ABCDEFG.SFB", "ABCDEFG.SUP"})
      Write(Data(left), left);
    // Names that share the base only as a prefix or differ by length: a digit after the base, two
    // letters before .DBF, a leading letter, or one letter short; none is in the family.
    for (const char* other : {"ABCDEFG1.KIN", "ABCDEFGAB.DBF", "XABCDEFG.KIN", "ABCDEF.KIN"}) Write(Data(other), other);
  }

  // The header NY, 2009, shipment 012 (the fixture's records).
  void MakeShipmentFamily(const std::string& name = "ABCDEFG") {
    // With the default name the shipment archive is NY09012.KBK and the VLN archive NY09012.ZIP,
    // as the shipment tests expect.
    f_.Open(name + ".KIN", {Record("000000"), Record("000001")});
    Write(Data(name + ".VIN"), "vin\r\n");
    Write(Data(name + "A.DBF"), "ai table");
    // A TBK is left out of a backup but packed in a shipment; a ZI$ is left out of both.
    Write(Data(name + ".TBK"), "listing");
    Write(Data(name + ".ZI$"), "old zip");
  }

  KivoFixture f_;
  // One copy per dialog shown, so tests can count dialogs and read what the program offered.
  std::vector<TBackupDialogAnswers> shown_;
  // Optional; runs before Started and RemoveFilesWhenDone are set, to pick a location or target
  // folder.
  std::function<void(TBackupDialogAnswers&)> choose_;
  // False makes the dialog return as cancelled.
  bool start_ = true;
  // Ticks the remove-files box; the removal question itself still needs a queued answer.
  bool removeBox_ = false;
};

// ---- file names ---------------------------------------------------------------

TEST_F(BackupTest, FileFamilyIsTheBaseNameOrItsAdditionalTableNeverAPrefix) {
  // Worked cases: "QUERY1A.DBF" is the additional table (one letter plus .DBF), "QUERY1AB.DBF" is
  // not; "QUERY1" with no extension belongs; "QUERY10.KIN" and "QUERY.KIN" differ in length; an
  // empty base matches nothing; case is ignored.
  struct Case {
    const char* name;
    const char* base;
    bool member;
  } cases[] = {
      {"QUERY1.KIN", "QUERY1", true},    {"query1.kin", "QUERY1", true},   {"QUERY1A.DBF", "QUERY1", true},
      {"QUERY10.KIN", "QUERY1", false},  {"QUERY1AB.DBF", "QUERY1", false}, {"QUERY.KIN", "QUERY1", false},
      {"QUERY1", "QUERY1", true},        {"QUERY1.KIN.BAK", "QUERY1", false}, {"QUERY1.KIN", "", false},
  };
  // Each failure names the file and base that gave the wrong answer.
  for (const Case& c : cases) EXPECT_EQ(IsInFileFamily(c.name, c.base), c.member) << c.name << " / " << c.base;

  test::TempDir dir;
  for (const char* name : {"QUERY1.KIN", "QUERY10.KIN", "QUERY1A.DBF", "query1.vin"})
    ASSERT_TRUE(test::WriteFileBytes(dir.File(name), "x"));
  ::mkdir(dir.File("QUERY1.DIR").c_str(), 0755);
  // The result is sorted in byte order, so "QUERY1.KIN" and "QUERY1A.DBF" precede "query1.vin",
  // and "QUERY10.KIN" is absent.
  EXPECT_THAT(FileFamily(dir.path(), "QUERY1"), ElementsAre("QUERY1.KIN", "QUERY1A.DBF", "query1.vin"));
}

TEST_F(BackupTest, ExtensionLists) {
  // Any one character before "BK" in a three-letter extension matches, in either case ("A.tbk").
  for (const char* name : {"A.KBK", "A.tbk", "A.SBK", "A.PBK", "A.XBK"}) EXPECT_TRUE(MatchesBackupExclusion(name)) << name;
  // "BAK" has A, not B, in second place; "A.BK" and "A.KBKX" have the wrong length; "ABK" has no
  // dot at all.
  for (const char* name : {"A.BAK", "A.KB$", "A.BK", "A.KBKX", "ABK"}) EXPECT_FALSE(MatchesBackupExclusion(name)) << name;
  // These take the extension with its dot, in either case; an empty extension is none.
  for (const char* e : {".ZIP", ".zi$", ".KB$", ".SB$", ".SF$", ".SFB", ".PB$", ".SUP", ".SU$"})
    EXPECT_TRUE(IsArchiveExtension(e)) << e;
  for (const char* e : {".KBK", ".KIN", ".BAK", ""}) EXPECT_FALSE(IsArchiveExtension(e)) << e;
  // Kept from removal: the backup extensions plus the archive extensions; a TBK is not kept yet
  // survives removal anyway, because only archived files are removed.
  for (const char* e : {".KBK", ".SBK", ".SFB", ".PBK", ".KB$", ".SB$", ".SF$", ".PB$", ".SUP", ".SU$", ".ZIP", ".ZI$"})
    EXPECT_TRUE(IsKeptFromRemoval(e)) << e;
  for (const char* e : {".KIN", ".TBK", ".BAK", ".DBF"}) EXPECT_FALSE(IsKeptFromRemoval(e)) << e;
  // The kept name swaps the extension's last letter for '$' and keeps the folder: ".KBK" gives
  // ".KB$", ".ZIP" gives ".ZI$".
  EXPECT_EQ(KeptArchiveName("/b/ABCDEFG.KBK"), "/b/ABCDEFG.KB$");
  EXPECT_EQ(KeptArchiveName("/b/NY09012.ZIP"), "/b/NY09012.ZI$");
}

// ---- the location list -----------------------------------------------------------

TEST_F(BackupTest, LocationListAndTheChoiceOfAnEntry) {
  // One mounted stick, so the list gets an entry before the backup path.
  kivo().BackupRemovableMedia = [] { return std::vector<std::string>{"/media/u/STICK"}; };
  f_.Open("ABCDEFG.KIN", {Record("000000")});
  // Dialog cancelled: FileBackup still returns true, shows nothing and writes no archive.
  start_ = false;
  EXPECT_TRUE(kivo().FileBackup());
  ASSERT_EQ(shown_.size(), 1u);
  const TBackupDialogAnswers& a = shown_[0];
  EXPECT_EQ(a.Mode, bmBackup);
  // A removable folder is offered with " FLOPPY" appended, then the backup path, then the choice
  // of another folder.
  EXPECT_THAT(a.Locations, ElementsAre("/media/u/STICK FLOPPY", kivo().BackupPath, "SELECT OTHER LOCATION"));
  // Index 1 is the backup path, not the stick, so the default target is the configured folder.
  EXPECT_EQ(a.SelectedLocation, 1);
  EXPECT_EQ(a.TargetDir, kivo().BackupPath);
  EXPECT_EQ(a.DefaultLocation, kivo().BackupPath);
  EXPECT_TRUE(a.ShowRemoveBox);
  EXPECT_THAT(f_.ui.Texts(), IsEmpty());
  EXPECT_FALSE(test::FileExists(Backup("ABCDEFG.KBK")));

  TBackupDialogAnswers answers = a;
  // Choosing an entry strips the " FLOPPY" suffix to get the target folder.
  ChooseLocationEntry(answers, "/media/u/STICK FLOPPY");
  EXPECT_EQ(answers.TargetDir, "/media/u/STICK");
  // An empty entry leaves the previous target in place.
  ChooseLocationEntry(answers, "");
  EXPECT_EQ(answers.TargetDir, "/media/u/STICK");
  // With no "other location" entry chosen the resolver succeeds without calling the chooser, so a
  // null chooser is allowed.
  EXPECT_TRUE(ResolveOtherLocation(answers, nullptr));  // nothing to choose

  ChooseLocationEntry(answers, "SELECT OTHER LOCATION");
  std::string initial;
  // The chooser starts at the backup path; an empty answer counts as cancelled and returns false.
  EXPECT_FALSE(ResolveOtherLocation(answers, [&](const std::string& from) {
    initial = from;
    return std::string();
  }));
  EXPECT_EQ(initial, kivo().BackupPath);
  // A folder that does not exist is refused the same way, with the same message.
  EXPECT_FALSE(ResolveOtherLocation(answers, [&](const std::string&) { return f_.dir.File("missing"); }));
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("No backup path selected.", "No backup path selected."));
  // Only an existing folder is taken, and it becomes the target.
  EXPECT_TRUE(ResolveOtherLocation(answers, [&](const std::string&) { return f_.dir.File("Data"); }));
  EXPECT_EQ(answers.TargetDir, f_.dir.File("Data"));
}

TEST_F(BackupTest, WithoutABackupPathTheDefaultFolderIsMadeAndUsed) {
  // The settings name no backup folder: the default beside the program,
  // missing at first.
  Write(f_.dir.File("HALV2003.INI"),
        "[Kivo]\r\nTablePath=" + f_.dir.File("Tables") + "\r\nDataPath=" + f_.dir.File("Data") + "\r\n");
  // A new TKivo reads these settings; the old object's hooks go with it, so they are set again
  // below.
  f_.kivo = std::make_unique<TKivo>(f_.dir.path(), true);
  kivo().BackupRemovableMedia = [] { return std::vector<std::string>{}; };
  kivo().ShowBackupDialog = [this](TBackupDialogAnswers& answers) {
    shown_.push_back(answers);
    answers.Started = true;
  };
  ASSERT_EQ(kivo().BackupPath, "");
  // fs::remove returns true only if the folder existed, so the backup below must create the
  // default folder itself.
  ASSERT_TRUE(fs::remove(f_.dir.File("Backup")));
  MakeFamily();
  EXPECT_TRUE(kivo().FileBackup());
  ASSERT_EQ(shown_.size(), 1u);
  // With no configured path the default folder is the only location and is selected at index 0.
  EXPECT_THAT(shown_[0].Locations, ElementsAre(f_.dir.File("Backup"), "SELECT OTHER LOCATION"));
  EXPECT_EQ(shown_[0].SelectedLocation, 0);
  EXPECT_TRUE(test::FileExists(Backup("ABCDEFG.KBK")));

  Write(Data("ABCDEFG.VLN"), "translated\r\n");
  // The VLN copy uses the same default folder and keeps its own name.
  EXPECT_TRUE(kivo().CopyVlnToBackup());
  EXPECT_EQ(test::ReadFileBytes(Backup("ABCDEFG.VLN")), "translated\r\n");

  // A work object without a default location shows no blank row.
  TBackupWork work;
  // A standalone work object gets no default location from settings, so only the "other location"
  // entry remains.
  work.RemovableMedia = [] { return std::vector<std::string>{}; };
  work.InitForBackup();
  EXPECT_THAT(work.Locations, ElementsAre("SELECT OTHER LOCATION"));
  // -1 means no entry is selected.
  EXPECT_EQ(work.SelectedLocation, -1);
}

TEST_F(BackupTest, RemovableMediaAreTheMountedRemovableDisks) {
  test::TempDir dir;
  // A fake block-device tree and mount table take the place of the system ones.
  const std::string block = dir.File("block");
  for (const char* d : {"devices/sdb", "devices/sdb/sdb1", "devices/sda", "devices/sda/sda1", "devices/sr0"})
    fs::create_directories(dir.File(std::string("block/") + d));
  // sdb is removable with partition sdb1, sda is fixed, and sr0 is a removable whole disk with no
  // partition.
  ASSERT_TRUE(test::WriteFileBytes(dir.File("block/devices/sdb/removable"), "1\n"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("block/devices/sdb/sdb1/partition"), "1\n"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("block/devices/sda/removable"), "0\n"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("block/devices/sda/sda1/partition"), "1\n"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("block/devices/sr0/removable"), "1\n"));
  // Links in the block folder point into the devices tree, so a partition's disk is found through
  // its parent folder.
  fs::create_directory_symlink(dir.File("block/devices/sdb/sdb1"), dir.File("block/sdb1"));
  fs::create_directory_symlink(dir.File("block/devices/sda/sda1"), dir.File("block/sda1"));
  fs::create_directory_symlink(dir.File("block/devices/sr0"), dir.File("block/sr0"));
  // "\040" is the mount table's octal escape for a space; the proc line has no device, and sda1 is
  // on a fixed disk.
  ASSERT_TRUE(test::WriteFileBytes(dir.File("mounts"),
                                   "/dev/sda1 / ext4 rw 0 0\n"
                                   "proc /proc proc rw 0 0\n"
                                   "/dev/sdb1 /media/u/MY\\040STICK vfat rw 0 0\n"
                                   "/dev/sr0 /media/u/CD iso9660 ro 0 0\n"));
  // Only sdb1 and sr0 qualify; the escape is decoded and the folders come back sorted, CD first.
  EXPECT_THAT(RemovableMediaFolders(dir.File("mounts"), block), ElementsAre("/media/u/CD", "/media/u/MY STICK"));
}

// ---- backup ----------------------------------------------------------------------

TEST_F(BackupTest, BackupHoldsTheFamilyAsPlainNamesAndLeavesArchivesOut) {
  MakeFamily();
  // The snapshot proves a backup without removal changes nothing in the data folder.
  const FolderSnapshot before(f_.dir.File("Data"));
  EXPECT_TRUE(kivo().FileBackup());
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("Backup successful"));
  const std::string archive = Backup("ABCDEFG.KBK");
  EXPECT_THAT(UnzipNames(archive),
              ElementsAre("ABCDEFG.BAK", "ABCDEFG.KIN", "ABCDEFG.KST", "ABCDEFG.VIN", "ABCDEFGA.DBF", "abcdefg.vns"));
  // libzip agrees with unzip on six members, so no folder or extra entries were written.
  EXPECT_EQ(MembersOf(archive).size(), 6u);
  EXPECT_EQ(UnzipMember(archive, "ABCDEFG.KIN"), test::ReadFileBytes(Data("ABCDEFG.KIN")));
  EXPECT_EQ(UnzipMember(archive, "ABCDEFGA.DBF"), "ai table");
  EXPECT_TRUE(FolderSnapshot(f_.dir.File("Data")) == before);
  // The open file stays open after a plain backup.
  EXPECT_EQ(kivo().FileName, Data("ABCDEFG.KIN"));
  EXPECT_FALSE(kivo().RemoveFilesWhenDone);
}

TEST_F(BackupTest, ASecondBackupKeepsThePreviousArchiveOnYesAndNothingChangesOnNo) {
  MakeFamily();
  Write(Backup("ABCDEFG.KBK"), "previous archive");
  Write(Backup("ABCDEFG.KB$"), "older kept archive");

  // An answer queued with its expected question; a different question fails the test.
  f_.ui.QueueAnswer(mrNo, "File exists already. Do you wish to replace?");
  // An aborted backup still returns true; the previous archive and the older kept copy are
  // untouched.
  EXPECT_TRUE(kivo().FileBackup());
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("Backup aborted."));
  EXPECT_EQ(test::ReadFileBytes(Backup("ABCDEFG.KBK")), "previous archive");
  EXPECT_EQ(test::ReadFileBytes(Backup("ABCDEFG.KB$")), "older kept archive");

  f_.ui.Clear();
  // On Yes the previous archive becomes the kept copy, replacing the older kept one, and a new
  // archive is written.
  f_.ui.QueueAnswer(mrYes, "File exists already. Do you wish to replace?");
  EXPECT_TRUE(kivo().FileBackup());
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("Backup successful"));
  EXPECT_EQ(test::ReadFileBytes(Backup("ABCDEFG.KB$")), "previous archive");
  EXPECT_EQ(UnzipNames(Backup("ABCDEFG.KBK")).size(), 6u);
}

// A program left set-user-ID or set-group-ID at the archive's name (in a
// backup folder others may write): answered Yes, the coder's new archive and
// the kept copy of the old one (a copy where no hard link can be made, as
// the system refuses a link to another user's set-ID file) carry only the
// permission bits, so that nobody runs the coder's copy with the coder's
// rights.
TEST_F(BackupTest, AReplacedArchiveAndItsKeptCopyHaveNoSetIdBit) {
  MakeFamily();
  struct Case {
    const char* what;
    mode_t left;
    mode_t expected;
  };
  // The set-ID bits (04000, 02000) are dropped and 0755 stays: 04755 and 02755 both end as 0755.
  const Case cases[] = {{"set-user-ID", 04755, 0755}, {"set-group-ID", 02755, 0755}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f_.ui.Clear();
    // Removed each round so the kept copy checked is the one made in this round.
    std::filesystem::remove(Backup("ABCDEFG.KB$"));
    Write(Backup("ABCDEFG.KBK"), "#!/bin/sh\n");
    ASSERT_EQ(::chmod(Backup("ABCDEFG.KBK").c_str(), c.left), 0);
    f_.ui.QueueAnswer(mrYes, "File exists already. Do you wish to replace?");
    // Every hard link now fails with EPERM, forcing the copy path; it is reset at once, before any
    // check.
    sys::SetLinkFailure(EPERM);
    const bool backedUp = kivo().FileBackup();
    sys::SetLinkFailure(0);
    EXPECT_TRUE(backedUp);
    EXPECT_THAT(f_.ui.Messages(), ElementsAre("Backup successful"));
    EXPECT_EQ(test::ReadFileBytes(Backup("ABCDEFG.KB$")), "#!/bin/sh\n");
    struct stat info {};
    ASSERT_EQ(::stat(Backup("ABCDEFG.KB$").c_str(), &info), 0);
    // Masking with 07777 keeps permission and set-ID bits and drops the file-type bits.
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    ASSERT_EQ(::stat(Backup("ABCDEFG.KBK").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
  }
}

TEST_F(BackupTest, RemovalAfterABackupDeletesTheArchivedFilesButNoArchive) {
  MakeFamily();
  removeBox_ = true;
  f_.ui.QueueAnswer(mrYes, "Backup Successful. Do you wish to remove original files?");
  // FileBackup returns false once the input file is gone, and the file name is cleared.
  EXPECT_FALSE(kivo().FileBackup());
  EXPECT_TRUE(kivo().RemoveFilesWhenDone);
  EXPECT_EQ(kivo().FileName, "");
  // No message at all, not even "Backup successful", after a removal.
  EXPECT_THAT(f_.ui.Messages(), IsEmpty());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(f_.dir.File("Data"))) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  // What stays: names outside the family, and family files that were never archived (TBK and the
  // archive-extension files, including the data folder's own KBK and KB$).
  EXPECT_THAT(left, ElementsAre("ABCDEF.KIN", "ABCDEFG.KB$", "ABCDEFG.KBK", "ABCDEFG.SFB", "ABCDEFG.SUP", "ABCDEFG.TBK",
                                "ABCDEFG.ZIP", "ABCDEFG1.KIN", "ABCDEFGAB.DBF", "XABCDEFG.KIN"));
  // The archive in the backup folder still holds all six members.
  EXPECT_EQ(UnzipNames(Backup("ABCDEFG.KBK")).size(), 6u);
}

TEST_F(BackupTest, RemovalAnsweredNoOrNotAskedForKeepsTheFiles) {
  MakeFamily();
  removeBox_ = true;
  // Answered No, the files stay and the input remains the open file.
  f_.ui.QueueAnswer(mrNo, "Backup Successful. Do you wish to remove original files?");
  EXPECT_TRUE(kivo().FileBackup());
  EXPECT_TRUE(test::FileExists(Data("ABCDEFG.KIN")));
  EXPECT_EQ(kivo().FileName, Data("ABCDEFG.KIN"));
}

// The removal after a backup that cannot be done: said, naming the file and
// why, and none of the files goes (one commit). A folder put at a packed
// file's name once the archive was written; the family held by another
// process (the work run without the program's own lock, as a second
// program would find it).
TEST_F(BackupTest, ARemovalThatCannotBeDoneIsSaidAndRemovesNothing) {
  MakeFamily();
  removeBox_ = true;
  // Runs once the archive is closed: the VIN becomes a non-empty folder, so it cannot be deleted
  // during removal.
  zip::TestHooks().afterClose = [this](const std::string&) {
    fs::remove(Data("ABCDEFG.VIN"));
    fs::create_directory(Data("ABCDEFG.VIN"));
    Write(Data("ABCDEFG.VIN/inside"), "x");
  };
  f_.ui.QueueAnswer(mrYes, "Backup Successful. Do you wish to remove original files?");
  const FolderSnapshot before(f_.dir.File("Data"));
  // The removal fails as a whole, so the input still exists and the call returns true.
  EXPECT_TRUE(kivo().FileBackup());  // the input is still there
  // The message names the path and the system's reason for EISDIR.
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("Removal of the original files failed.\nUnable to delete " +
                                            Data("ABCDEFG.VIN") + "\nIs a directory"));
  EXPECT_EQ(kivo().FileName, Data("ABCDEFG.KIN"));
  EXPECT_EQ(UnzipNames(Backup("ABCDEFG.KBK")).size(), 6u);
  for (const char* name : {"ABCDEFG.KIN", "ABCDEFG.KST", "ABCDEFGA.DBF", "abcdefg.vns", "ABCDEFG.BAK"})
    EXPECT_TRUE(test::FileExists(Data(name))) << name;
  EXPECT_TRUE(fs::is_directory(Data("ABCDEFG.VIN")));
  // No staging folder is left in the data folder.
  EXPECT_FALSE(fs::exists(Data(".kivo-ABCDEFG")));
  // Hooks are cleared and the VIN restored, so the second part starts from an intact family.
  zip::TestHooks() = {};
  fs::remove_all(Data("ABCDEFG.VIN"));
  Write(Data("ABCDEFG.VIN"), "vin\r\n");

  f_.ui.Clear();
  // The work object is driven directly, without the program's own lock, as a second program would
  // be.
  TBackupWork work;
  work.RemovableMedia = [] { return std::vector<std::string>{}; };
  work.DataDir = f_.dir.File("Data");
  work.SetTargetDir(f_.dir.File("Backup"));
  work.SetArchiveName("ABCDEFG.KIN");
  work.Extension = ".KBK";
  work.InitForBackup();
  work.RemoveFilesChecked = true;
  // The archive from the first part exists, so the replace question comes first.
  f_.ui.QueueAnswer(mrYes, "File exists already.");
  f_.ui.QueueAnswer(mrYes, "Backup Successful. Do you wish to remove original files?");
  const FolderSnapshot data(f_.dir.File("Data"));
  {
    // The family is held by another process through a lower-case name; the message names the
    // family's input file and that process's id.
    kivo::test::LockHolder other(Data("abcdefg.kst"));
    ASSERT_TRUE(other.Held());
    EXPECT_FALSE(work.BackupFiles());
    EXPECT_THAT(f_.ui.Messages(),
                ElementsAre(::testing::AllOf(
                    ::testing::StartsWith("Removal of the original files failed.\n" + Data("ABCDEFG.KIN") +
                                          " is in use by "),
                    ::testing::HasSubstr("process " + std::to_string(other.Pid())))));
  }
  // Not one file was removed, although the archive was written.
  EXPECT_TRUE(FolderSnapshot(f_.dir.File("Data")) == data) << FolderSnapshot(f_.dir.File("Data")).Names();
}

TEST_F(BackupTest, AFailedWriteLeavesThePreviousArchiveAndItsKeptCopy) {
  MakeFamily();
  Write(Backup("ABCDEFG.KBK"), "previous archive");
  Write(Backup("ABCDEFG.KB$"), "older kept archive");
  // Runs before the archive is closed: the VIN is emptied after its 5 bytes ("vin\r\n") were
  // counted, so the stored size check fails, 0 against 5.
  zip::TestHooks().beforeClose = [this] { ASSERT_EQ(::truncate(Data("ABCDEFG.VIN").c_str(), 0), 0); };
  f_.ui.QueueAnswer(mrYes, "File exists already.");
  const FolderSnapshot before(f_.dir.File("Backup"));
  EXPECT_TRUE(kivo().FileBackup());
  EXPECT_THAT(f_.ui.Messages(),
              ElementsAre("Unable to write file - " + Backup("ABCDEFG.KBK") +
                              "\nABCDEFG.VIN: stored with 0 bytes instead of 5",
                          "Backup failed"));
  // Both the previous archive and the older kept copy remain, and no temporary or staging file is
  // left.
  EXPECT_TRUE(FolderSnapshot(f_.dir.File("Backup")) == before) << FolderSnapshot(f_.dir.File("Backup")).Names();
}

// A target folder that is missing, or a file in its place, is named as the
// cause; nothing is made in its place.
TEST_F(BackupTest, AMissingTargetFolderFailsTheBackupNamingIt) {
  MakeFamily();
  // Points the target at a folder that does not exist.
  choose_ = [this](TBackupDialogAnswers& a) { a.TargetDir = f_.dir.File("NoSuchFolder"); };
  EXPECT_TRUE(kivo().FileBackup());
  EXPECT_THAT(f_.ui.Messages(),
              ElementsAre("The folder " + f_.dir.File("NoSuchFolder") + " does not exist.", "Backup failed"));
  // The backup does not create the folder.
  EXPECT_FALSE(fs::exists(f_.dir.File("NoSuchFolder")));

  f_.ui.Clear();
  // A regular file where the folder should be.
  Write(f_.dir.File("AFile"), "not a folder");
  choose_ = [this](TBackupDialogAnswers& a) { a.TargetDir = f_.dir.File("AFile"); };
  EXPECT_TRUE(kivo().FileBackup());
  EXPECT_THAT(f_.ui.Messages(), ElementsAre(f_.dir.File("AFile") + " is not a folder.", "Backup failed"));
  // The file in the folder's place is not overwritten.
  EXPECT_EQ(test::ReadFileBytes(f_.dir.File("AFile")), "not a folder");
}

TEST_F(BackupTest, AFolderAtTheArchiveNameIsNeitherReplacedNorKept) {
  MakeFamily();
  // A non-empty folder stands at the archive's name.
  fs::create_directories(Backup("ABCDEFG.KBK/inside"));
  EXPECT_TRUE(kivo().FileBackup());
  EXPECT_THAT(f_.ui.Messages(),
              ElementsAre("Unable to write file - " + Backup("ABCDEFG.KBK") + "\nIs a directory", "Backup failed"));
  EXPECT_TRUE(fs::is_directory(Backup("ABCDEFG.KBK/inside")));
  // Nothing is renamed to the kept name.
  EXPECT_FALSE(fs::exists(Backup("ABCDEFG.KB$")));
}

// An archive that cannot be written is said with its name and the reason;
// only a full disk (a quota, a file-size limit) gets the words for a
// diskette. Each leaves the backup folder as it was.
TEST_F(BackupTest, AFailedArchiveIsSaidWithItsReasonAndAFullDiskAsSuch) {
  MakeFamily();
  const std::string archive = Backup("ABCDEFG.KBK");
  const std::string named = "Unable to write file - " + archive + "\n";
  // The staging folder inside the backup folder, named after the family.
  const std::string staging = Backup(".kivo-ABCDEFG/");
  struct Case {
    const char* what;
    std::function<void()> cause;  // made before the backup
    std::string said;             // the message, or its start with a ...
    std::string alsoSaid;         // ... text it holds
  };
  // Each cause makes the sync of the staged archive fail with one errno; the path is matched on
  // its end.
  std::vector<Case> cases = {
      {"a full disk", [&] { sys::SetSyncFailure("/.kivo-ABCDEFG/ABCDEFG.KBK", ENOSPC); }, kDiskFull, {}},
      {"a full quota", [&] { sys::SetSyncFailure("/.kivo-ABCDEFG/ABCDEFG.KBK", EDQUOT); }, kDiskFull, {}},
      {"a file-size limit", [&] { sys::SetSyncFailure("/.kivo-ABCDEFG/ABCDEFG.KBK", EFBIG); }, kDiskFull, {}},
      {"a failing disk", [&] { sys::SetSyncFailure("/.kivo-ABCDEFG/ABCDEFG.KBK", EIO); },
       named + "Input/output error", {}},
      {"a read-only file system", [&] { sys::SetSyncFailure("/.kivo-ABCDEFG/ABCDEFG.KBK", EROFS); },
       named + "Read-only file system", {}},
      {"the archive's family in use", {}, named + archive + " is in use by ", "process "},
  };
  // Needs the right to act as another user; the staging folder is made beforehand, owned by that
  // user and closed to others.
  if (test::CanActAsOtherUser())
    cases.push_back({"another user's staging folder",
                     [&] {
                       ASSERT_EQ(::mkdir(staging.c_str(), 0700), 0);
                       ASSERT_EQ(::chown(staging.c_str(), test::OtherCoderUid(), test::OtherCoderUid()), 0);
                     },
                     named + "The staging folder " + staging + " belongs to ", "does not use another user's"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f_.ui.Clear();
    std::optional<test::LockHolder> holder;
    // The lock is held only around the backup and released after the snapshot check.
    if (c.cause)
      c.cause();
    else
      holder.emplace(archive);
    const FolderSnapshot before(f_.dir.File("Backup"));
    EXPECT_TRUE(kivo().FileBackup());
    // Cleared right after the backup so the snapshot and later cases are not affected.
    sys::SetSyncFailure({}, 0);
    EXPECT_TRUE(FolderSnapshot(f_.dir.File("Backup")) == before) << FolderSnapshot(f_.dir.File("Backup")).Names();
    holder.reset();
    const std::vector<std::string> messages = f_.ui.Messages();
    // Two messages exactly: the reason, then "Backup failed".
    ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
    if (c.alsoSaid.empty()) {
      EXPECT_EQ(messages[0], c.said);
    } else {
      EXPECT_THAT(messages[0], ::testing::StartsWith(c.said));
      EXPECT_THAT(messages[0], ::testing::HasSubstr(c.alsoSaid));
    }
    EXPECT_EQ(messages[1], "Backup failed");
    // Removes the staging folder made by a case so the next case starts without it.
    fs::remove_all(staging);
  }
}

// A file-size limit met while libzip writes the archive (not at its
// commit) is a full disk too.
TEST_F(BackupTest, AFileSizeLimitMetWhileTheArchiveIsWrittenIsAFullDisk) {
  MakeFamily();
  // Bytes that do not compress: the archive outgrows the limit.
  std::string noise(1 << 16, '\0');
  unsigned state = 12345;
  for (char& byte : noise) {
    // A linear congruential step with the well-known constants 1103515245 and 12345; the top byte
    // is taken because the low bits of this generator repeat quickly.
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  Write(Data("ABCDEFG.VIN"), noise);
  EXPECT_TRUE(test::RunAsUser(static_cast<uid_t>(-1), [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit both 4096 bytes.
    const rlimit limit{4096, 4096};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_TRUE(kivo().FileBackup());
    EXPECT_THAT(f_.ui.Messages(), ElementsAre(kDiskFull, "Backup failed"));
  }));
  // The failed archive leaves nothing at its name.
  EXPECT_FALSE(fs::exists(Backup("ABCDEFG.KBK")));
}

// A backup over an earlier one stopped at any file operation: the archive
// and its kept copy are each the earlier or the new one, and once the
// family is recovered, the backup again gives the uninterrupted result.
TEST_F(BackupTest, ABackupStoppedAtAnyStepKeepsWholeArchives) {
  MakeFamily();
  Write(Backup("ABCDEFG.KBK"), "previous archive");
  Write(Backup("ABCDEFG.KB$"), "older kept archive");
  // Every run answers Yes to the replace question.
  const auto backup = [this] {
    f_.ui.QueueAnswer(mrYes, "File exists already.");
    kivo().FileBackup();
  };
  // Recovery after each simulated stop works on the archive's family in the backup folder.
  const auto recover = [this] { sys::RecoverFamily(Backup("ABCDEFG.KBK")); };
  // The sweep must report at least 4, so a backup with fewer interruptible steps fails the test.
  EXPECT_GE(test::SweepCrashes({f_.dir.File("Backup/"), backup, recover}), 4);
}

TEST_F(BackupTest, APreviousArchiveThatCannotBeKeptAbortsTheBackup) {
  MakeFamily();
  Write(Backup("ABCDEFG.KBK"), "previous archive");
  // The kept copy cannot be made, so the rename of the previous archive fails.
  fs::create_directories(Backup("ABCDEFG.KB$/inside"));  // a folder stands at the kept name
  f_.ui.QueueAnswer(mrYes, "File exists already.");
  EXPECT_TRUE(kivo().FileBackup());
  // The rename failure is said, then the abort twice.
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("Rename failed.", "Backup aborted.", "Backup aborted."));
  EXPECT_EQ(test::ReadFileBytes(Backup("ABCDEFG.KBK")), "previous archive");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(f_.dir.File("Backup"))) names.push_back(entry.path().filename());
  // Only the previous archive and the folder remain.
  EXPECT_EQ(names.size(), 2u);  // no temporary file is left behind
}

TEST_F(BackupTest, TheBackupGoesToTheFolderChosenInTheDialog) {
  MakeFamily();
  fs::create_directory(f_.dir.File("Stick"));
  // Chooses the entry as the list would offer it, with the suffix.
  choose_ = [this](TBackupDialogAnswers& a) { ChooseLocationEntry(a, f_.dir.File("Stick") + " FLOPPY"); };
  EXPECT_TRUE(kivo().FileBackup());
  // The archive goes only to the chosen folder.
  EXPECT_EQ(UnzipNames(f_.dir.File("Stick/ABCDEFG.KBK")).size(), 6u);
  EXPECT_FALSE(test::FileExists(Backup("ABCDEFG.KBK")));
}

// ---- the companion product's table --------------------------------------------

TEST_F(BackupTest, ACompanionTableInUseStopsBackupAndSendBeforeTheDialog) {
  MakeShipmentFamily();
  ::unlink(Data("ABCDEFGA.DBF").c_str());
  // Makes the companion's tables; the view names ABCDEFG, so its table is ABCDEFG.DBF.
  ASSERT_TRUE(test::companion::MakeCompanionTables(f_.dir.File("Data"), {"VIEW_MAIN=ABCDEFG"}));
  {
    // An exclusive flock held by another process on the companion's table.
    test::xbase::LockHolder holder("flock-ex", Data("ABCDEFG.DBF"));
    ASSERT_TRUE(holder.Ready());
    // Both return false before any dialog, each with the same message, and no view is left open.
    EXPECT_FALSE(kivo().FileBackup());
    EXPECT_FALSE(kivo().FileSend());
    const std::string message = "SuperGadro is using file.\nCannot Backup .DBF file.\nBackup Aborted.";
    EXPECT_THAT(f_.ui.Messages(), ElementsAre(message, message));
    EXPECT_THAT(shown_, IsEmpty());
    EXPECT_EQ(kivo().SuperView, nullptr);
  }
  f_.ui.Clear();
  // Once the lock is released, the backup runs and packs the table.
  EXPECT_TRUE(kivo().FileBackup());
  EXPECT_EQ(shown_.size(), 1u);
  EXPECT_THAT(UnzipNames(Backup("ABCDEFG.KBK")), ::testing::Contains("ABCDEFG.DBF"));
  // The table is free again for the companion product.
  EXPECT_TRUE(test::xbase::OtherProgramGetsExclusiveLock(Data("ABCDEFG.DBF")));
}

// ---- shipment --------------------------------------------------------------------

TEST_F(BackupTest, SendPacksTheFamilyUnderTheShipmentNameAndLeavesTheDataFolderAlone) {
  MakeShipmentFamily();
  Write(Data("ABCDEFG.BAK"), "previous generation");
  // A file already named like the shipment is not packed: members come from the open family,
  // renamed.
  Write(Data("NY09012.KST"), "stale file of an older set");
  const FolderSnapshot before(f_.dir.File("Data"));
  EXPECT_TRUE(kivo().FileSend());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].Mode, bmShipment);
  // A shipment offers no remove box.
  EXPECT_FALSE(shown_[0].ShowRemoveBox);
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("Backup to QVRS successful"));
  const std::string archive = Backup("NY09012.KBK");
  // Each member keeps its suffix after the base: ABCDEFGA.DBF becomes NY09012A.DBF; the TBK is
  // shipped, the ZI$ is not.
  EXPECT_THAT(UnzipNames(archive), ElementsAre("NY09012.BAK", "NY09012.KIN", "NY09012.TBK", "NY09012.VIN", "NY09012A.DBF"));
  EXPECT_EQ(UnzipMember(archive, "NY09012.KIN"), test::ReadFileBytes(Data("ABCDEFG.KIN")));
  EXPECT_EQ(UnzipMember(archive, "NY09012A.DBF"), "ai table");
  // No renamed copies are left in the data folder.
  EXPECT_TRUE(FolderSnapshot(f_.dir.File("Data")) == before);
  EXPECT_EQ(kivo().FileName, Data("ABCDEFG.KIN"));
}

TEST_F(BackupTest, SendOfAFileNamedAfterItsShipment) {
  // Here the base already equals the shipment name; without a BAK there are four members.
  MakeShipmentFamily("NY09012");
  f_.ui.QueueAnswer(mrYes, "File exists already.");
  Write(Backup("NY09012.KBK"), "previous");
  EXPECT_TRUE(kivo().FileSend());
  EXPECT_THAT(UnzipNames(Backup("NY09012.KBK")), ElementsAre("NY09012.KIN", "NY09012.TBK", "NY09012.VIN", "NY09012A.DBF"));
  // Replacing a shipment keeps the previous one the same way a backup does.
  EXPECT_EQ(test::ReadFileBytes(Backup("NY09012.KB$")), "previous");
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("Backup to QVRS successful"));
}

TEST_F(BackupTest, SendRefusedOrWithoutAShipmentName) {
  MakeShipmentFamily();
  Write(Backup("NY09012.KBK"), "previous");
  // Refused, the previous shipment stays and the abort is said.
  f_.ui.QueueAnswer(mrNo, "File exists already.");
  EXPECT_TRUE(kivo().FileSend());
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("Backup to QVRS aborted"));
  EXPECT_EQ(test::ReadFileBytes(Backup("NY09012.KBK")), "previous");

  // The open file vanished: nothing is packed under an empty name.
  f_.ui.Clear();
  ::unlink(Data("ABCDEFG.KIN").c_str());
  const FolderSnapshot before(f_.dir.File("Backup"));
  EXPECT_TRUE(kivo().FileSend());
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("Error: File not found.", "Backup to QVRS aborted"));
  // Nothing is written to the backup folder.
  EXPECT_TRUE(FolderSnapshot(f_.dir.File("Backup")) == before);
}

TEST_F(BackupTest, BackupVlnShipsTheVlnAndThe10nUnderTheShipmentName) {
  MakeShipmentFamily();
  Write(Data("ABCDEFG.VLN"), "translated\r\n");
  Write(Data("ABCDEFG.BAK"), "previous generation");
  EXPECT_TRUE(kivo().BackupVln());
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("Backup to QVRS successful"));
  // Only the VLN is packed, renamed, into a ZIP under the shipment name.
  EXPECT_THAT(UnzipNames(Backup("NY09012.ZIP")), ElementsAre("NY09012.VLN"));
  EXPECT_EQ(UnzipMember(Backup("NY09012.ZIP"), "NY09012.VLN"), "translated\r\n");
  EXPECT_EQ(test::ReadFileBytes(Data("ABCDEFG.BAK")), "previous generation");
  // The renamed copy is made only inside the archive.
  EXPECT_FALSE(test::FileExists(Data("NY09012.VLN")));

  f_.ui.Clear();
  // A lower-case .10n is found and stored as "NY09012.10N".
  Write(Data("abcdefg.10n"), "ten");
  f_.ui.QueueAnswer(mrYes, "File exists already.");
  EXPECT_TRUE(kivo().BackupVln());
  // Archive order: the 10N is written before the VLN.
  EXPECT_THAT(MembersOf(Backup("NY09012.ZIP")), ElementsAre("NY09012.10N", "NY09012.VLN"));
  // The replaced ZIP is kept as ZI$.
  EXPECT_TRUE(test::FileExists(Backup("NY09012.ZI$")));
}

TEST_F(BackupTest, BackupVlnWithoutAResultPacksNothing) {
  MakeShipmentFamily();
  EXPECT_TRUE(kivo().BackupVln());
  // With no VLN nothing is archived and two messages are said.
  EXPECT_THAT(f_.ui.Messages(), ElementsAre("No files to archive.", "Backup to QVRS failed"));
  EXPECT_FALSE(test::FileExists(Backup("NY09012.ZIP")));
}

// ---- restore ---------------------------------------------------------------------

class RestoreTest : public BackupTest {
 protected:
  RestoreTest() {
    // Records each picker and returns the file in pick_; an empty pick_ cancels the picker.
    kivo().ChooseBackupArchive = [this](TFileCmDlgInfo& info) {
      pickers_.push_back(info);
      if (pick_.empty()) return false;
      info.FileName = pick_;
      return true;
    };
  }
  // Backs ABCDEFG up and empties the data folder.
  void MakeBackup() {
    MakeFamily();
    ASSERT_TRUE(kivo().FileBackup());
    // Every file is removed; the folder has no subfolders at this point.
    for (const auto& entry : fs::directory_iterator(f_.dir.File("Data"))) fs::remove(entry.path());
    // Cleared so the restore itself must set the open file.
    kivo().FileName.clear();
    f_.ui.Clear();
    pick_ = Backup("ABCDEFG.KBK");
  }
  // An archive written by python's zipfile; script adds the members to z.
  std::string PythonArchive(const std::string& name, const std::string& script) {
    const std::string path = Backup(name);
    // The script is inserted between the open and the close; the path goes in as a single-quoted
    // literal.
    const std::string program = "import zipfile, stat\nz = zipfile.ZipFile(" + ShellQuotedPy(path) + ", 'w')\n" +
                                script + "z.close()\n";
    // Output merged so a traceback shows in the failure.
    const auto r = RunCommand(ShellQuoted(test::xbase::kPython) + " -c " + ShellQuoted(program) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return path;
  }
  static std::string ShellQuotedPy(const std::string& text) { return "'" + text + "'"; }

  std::vector<TFileCmDlgInfo> pickers_;
  std::string pick_;
};

TEST_F(RestoreTest, RestoreExtractsTheBackupAndOpensItsInputFile) {
  MakeBackup();
  // Set first, to show a restore leaves the flag as it was.
  kivo().FileIsOpen = true;
  EXPECT_TRUE(kivo().FileRestore());
  ASSERT_EQ(pickers_.size(), 1u);
  EXPECT_EQ(pickers_[0].Title, "Restore from backup dialog");
  EXPECT_EQ(pickers_[0].InitialDir, kivo().BackupPath);
  EXPECT_EQ(pickers_[0].DefaultExt, "");
  // Three filter pairs separated by '|': KBK, ZIP, and kept copies in KB$ or ZI$.
  EXPECT_EQ(pickers_[0].Filter,
            "Kivo Backup (*.KBK)|*.KBK|Kivo Backup (*.ZIP)|*.ZIP|Backup Recovery (*.KB$),(*.ZI$)|*.KB$;*.ZI$");
  // A restore into an empty folder asks and says nothing.
  EXPECT_THAT(f_.ui.Texts(), IsEmpty());
  EXPECT_EQ(kivo().FileName, Data("ABCDEFG.KIN"));
  // Only the archive's file name is kept, not its folder.
  EXPECT_EQ(kivo().BkArchiveName, "ABCDEFG.KBK");
  EXPECT_TRUE(kivo().FileIsOpen);  // unchanged by a restore
  EXPECT_EQ(test::ReadFileBytes(Data("ABCDEFGA.DBF")), "ai table");
  EXPECT_EQ(test::ReadFileBytes(Data("abcdefg.vns")), "lower case\r\n");
  // The run files now name the restored input.
  EXPECT_EQ(engine::SharedRunFiles().Names().InputName, "ABCDEFG.KIN");
}

TEST_F(RestoreTest, CancelledPickerLeavesNoFileOpen) {
  f_.Open("ABCDEFG.KIN", {Record("000000")});
  // A cancelled picker returns false and closes the previously open file.
  EXPECT_FALSE(kivo().FileRestore());
  EXPECT_EQ(kivo().FileName, "");
  EXPECT_EQ(kivo().BkArchiveName, "");
  EXPECT_THAT(f_.ui.Texts(), IsEmpty());
}

TEST_F(RestoreTest, OverwriteOkReplacesTheWholeFamilyAndCancelExtractsNothing) {
  MakeBackup();
  Write(Data("ABCDEFG.KIN"), "current input");
  Write(Data("ABCDEFG.KRJ"), "not in the archive");
  Write(Data("ABCDEFG1.KIN"), "another family");

  const FolderSnapshot before(f_.dir.File("Data"));
  // Cancel: nothing is extracted and no file opens.
  f_.ui.QueueAnswer(mrCancel, "Overwrite ABCDEFG?");
  EXPECT_FALSE(kivo().FileRestore());
  EXPECT_EQ(kivo().FileName, "");
  EXPECT_TRUE(FolderSnapshot(f_.dir.File("Data")) == before);

  f_.ui.Clear();
  // OK replaces the family; a family file missing from the archive (KRJ) goes, another family
  // stays.
  f_.ui.QueueAnswer(mrOk, "Overwrite ABCDEFG?");
  EXPECT_TRUE(kivo().FileRestore());
  ASSERT_EQ(f_.ui.shown().size(), 1u);
  EXPECT_EQ(f_.ui.shown()[0].text, "Overwrite ABCDEFG?");
  EXPECT_EQ(f_.ui.shown()[0].kind, ScriptedUserInterface::Kind::Question);
  EXPECT_EQ(f_.ui.shown()[0].title, "Confirmation");
  // A question with OK and Cancel under the title "Confirmation".
  EXPECT_EQ(f_.ui.shown()[0].buttons, static_cast<DialogButtons>(mbOK | mbCancel));
  EXPECT_EQ(kivo().FileName, Data("ABCDEFG.KIN"));
  EXPECT_NE(test::ReadFileBytes(Data("ABCDEFG.KIN")), "current input");
  EXPECT_FALSE(test::FileExists(Data("ABCDEFG.KRJ")));
  EXPECT_EQ(test::ReadFileBytes(Data("ABCDEFG1.KIN")), "another family");
}

// Only the first family in the way after the first one is asked about; a
// later one is left out whole, keeps its files, and is said.
TEST_F(RestoreTest, OnlyTheFirstOtherConflictIsAskedAboutAndLaterOnesAreKept) {
  const std::string archive = PythonArchive(
      "MIXED.KBK",
      "z.writestr('AAA.KIN', 'new a')\nz.writestr('BBB.KIN', 'new b')\nz.writestr('CCC.KIN', 'new c')\n"
      "z.writestr('CCC.VIN', 'new c results')\nz.writestr('OLD.ZIP', 'inner archive')\n");
  // BBB and ccc conflict; AAA is not in the folder but is asked about as the first family.
  Write(Data("BBB.KIN"), "old b");
  // A lower-case name conflicts with CCC regardless of case.
  Write(Data("ccc.kin"), "old c");
  pick_ = archive;
  f_.ui.QueueAnswer(mrOk, "Overwrite AAA?");
  f_.ui.QueueAnswer(mrOk, "Overwrite BBB?");
  // Not all of the archive was restored, so false, and no file opens.
  EXPECT_FALSE(kivo().FileRestore());
  EXPECT_THAT(f_.ui.Texts(), ElementsAre("Overwrite AAA?", "Overwrite BBB?",
                                         "CCC was not restored from " + archive + ": its files in " +
                                             f_.dir.File("Data") + " are kept."));
  EXPECT_EQ(kivo().FileName, "");
  EXPECT_EQ(test::ReadFileBytes(Data("AAA.KIN")), "new a");
  EXPECT_EQ(test::ReadFileBytes(Data("BBB.KIN")), "new b");
  EXPECT_EQ(test::ReadFileBytes(Data("ccc.kin")), "old c");
  // No upper-case CCC file is made next to the lower-case one.
  EXPECT_FALSE(test::FileExists(Data("CCC.KIN")));
  EXPECT_FALSE(test::FileExists(Data("CCC.VIN")));  // nothing of a family left out
  // An inner archive is never extracted.
  EXPECT_FALSE(test::FileExists(Data("OLD.ZIP")));
}

// An archive of two families over both: each family allowed is replaced
// whole, its outdated run files (and its additional table) gone with it,
// as the first one's are; a family refused keeps every file it has, and
// none of its members is restored. The result says whether all of the
// archive was restored.
TEST_F(RestoreTest, EveryFamilyAllowedIsReplacedWholeAndARefusedOneKeepsItsFiles) {
  const std::string archive =
      PythonArchive("ABCDEFG.KBK",
                    "z.writestr('ABCDEFG.KIN', 'new input')\nz.writestr('ABCDEFG.VIN', 'new results')\n"
                    "z.writestr('OTHER.KIN', 'new other')\nz.writestr('OTHER.KMS', 'new messages')\n");
  struct Case {
    int otherAnswer;
    bool restored;
  };
  for (const Case c : {Case{mrOk, true}, Case{mrCancel, false}}) {
    SCOPED_TRACE(c.otherAnswer == mrOk ? "OTHER allowed" : "OTHER refused");
    // Each round starts from an empty data folder.
    for (const auto& entry : fs::directory_iterator(f_.dir.File("Data"))) fs::remove_all(entry.path());
    Write(Data("ABCDEFG.KIN"), "old input");
    Write(Data("ABCDEFG.KRJ"), "old rejects");
    Write(Data("OTHER.KIN"), "old other");
    Write(Data("OTHER.VIN"), "old results");
    Write(Data("OTHER.KMS"), "old messages");
    Write(Data("OTHERA.DBF"), "old table");
    Write(Data("OTHER1.KIN"), "another family");
    f_.ui.Clear();
    kivo().FileName.clear();
    pick_ = archive;
    f_.ui.QueueAnswer(mrOk, "Overwrite ABCDEFG?");
    f_.ui.QueueAnswer(c.otherAnswer, "Overwrite OTHER?");
    EXPECT_EQ(kivo().FileRestore(), c.restored);
    // Both queued answers were used, so both questions were asked.
    EXPECT_TRUE(f_.ui.AllAnswersUsed());
    EXPECT_THAT(f_.ui.Texts(), ElementsAre("Overwrite ABCDEFG?", "Overwrite OTHER?"));
    EXPECT_EQ(kivo().FileName, c.restored ? Data("ABCDEFG.KIN") : "");
    EXPECT_EQ(test::ReadFileBytes(Data("ABCDEFG.KIN")), "new input");
    EXPECT_EQ(test::ReadFileBytes(Data("ABCDEFG.VIN")), "new results");
    // The first family's run file missing from the archive is gone in both rounds.
    EXPECT_FALSE(test::FileExists(Data("ABCDEFG.KRJ")));
    if (c.restored) {
      EXPECT_EQ(test::ReadFileBytes(Data("OTHER.KIN")), "new other");
      EXPECT_EQ(test::ReadFileBytes(Data("OTHER.KMS")), "new messages");
      // Allowed, OTHER's VIN and additional table, absent from the archive, are removed.
      EXPECT_FALSE(test::FileExists(Data("OTHER.VIN")));
      EXPECT_FALSE(test::FileExists(Data("OTHERA.DBF")));
    } else {
      EXPECT_EQ(test::ReadFileBytes(Data("OTHER.KIN")), "old other");
      EXPECT_EQ(test::ReadFileBytes(Data("OTHER.KMS")), "old messages");
      EXPECT_EQ(test::ReadFileBytes(Data("OTHER.VIN")), "old results");
      EXPECT_EQ(test::ReadFileBytes(Data("OTHERA.DBF")), "old table");
    }
    EXPECT_EQ(test::ReadFileBytes(Data("OTHER1.KIN")), "another family");
    // No staging folder remains for OTHER.
    EXPECT_FALSE(fs::exists(Data(".kivo-OTHER")));
  }
}

TEST_F(RestoreTest, ARestoredVelstanShipmentLeavesNoFileOpen) {
  f_.Open("ABCDEFG.KIN", {Record("000000")});
  Write(Data("ABCDEFG.VLN"), "translated\r\n");
  // Packs NY09012.ZIP holding only the VLN.
  ASSERT_TRUE(kivo().BackupVln());
  ::unlink(Data("ABCDEFG.VLN").c_str());
  f_.ui.Clear();
  pick_ = Backup("NY09012.ZIP");
  // The restored family has no KIN, so nothing opens and the result is false, yet the archive's
  // name is recorded.
  EXPECT_FALSE(kivo().FileRestore());
  EXPECT_EQ(test::ReadFileBytes(Data("NY09012.VLN")), "translated\r\n");
  EXPECT_EQ(kivo().FileName, "");
  EXPECT_EQ(kivo().BkArchiveName, "NY09012.ZIP");
}

TEST_F(RestoreTest, TheFamilyReplacedIsTheOneTheArchiveRestores) {
  // The first member is an archive, which a restore never extracts: its
  // family is not the one asked about, and it stays.
  pick_ = PythonArchive("OTHER.KBK", "z.writestr('OTHER.ZIP', 'inner')\nz.writestr('ABC.KIN', 'new abc')\n");
  // Shows the first member's family is not asked about or replaced.
  Write(Data("OTHER.KIN"), "other family");
  Write(Data("ABC.KIN"), "old abc");
  Write(Data("ABC.VIN"), "old vin");
  f_.ui.QueueAnswer(mrOk, "Overwrite ABC?");
  EXPECT_TRUE(kivo().FileRestore());
  EXPECT_THAT(f_.ui.Texts(), ElementsAre("Overwrite ABC?"));
  EXPECT_EQ(test::ReadFileBytes(Data("OTHER.KIN")), "other family");
  EXPECT_EQ(test::ReadFileBytes(Data("ABC.KIN")), "new abc");
  // ABC's VIN is not in the archive and goes with the family.
  EXPECT_FALSE(test::FileExists(Data("ABC.VIN")));
  EXPECT_FALSE(test::FileExists(Data("OTHER.ZIP")));
}

TEST_F(RestoreTest, AFamilyAnotherProcessWritesIsNotRestoredAndNothingIsAsked) {
  MakeBackup();
  Write(Data("ABCDEFG.KIN"), "current input");
  const FolderSnapshot before(f_.dir.File("Data"));
  {
    // Another process holds the VIN, so the restore is refused before any question.
    kivo::test::LockHolder other(Data("ABCDEFG.VIN"));
    ASSERT_TRUE(other.Held());
    EXPECT_FALSE(kivo().FileRestore());
  }
  // The single dialog is the in-use message.
  ASSERT_EQ(f_.ui.shown().size(), 1u);
  EXPECT_THAT(f_.ui.Messages()[0], ::testing::HasSubstr(" is in use by "));
  EXPECT_TRUE(FolderSnapshot(f_.dir.File("Data")) == before);
  EXPECT_EQ(kivo().FileName, "");
}

TEST_F(RestoreTest, HostileArchivesAreRefusedWholeAndTouchNothing) {
  const std::map<std::string, std::string> hostile = {
      {"PARENT.KBK", "z.writestr('GOOD.KIN', 'x')\nz.writestr('../EVIL.KIN', 'evil')\n"},
      {"ABSOLUTE.KBK", "z.writestr('GOOD.KIN', 'x')\nz.writestr('/tmp/EVIL.KIN', 'evil')\n"},
      {"FOLDER.KBK", "z.writestr('GOOD.KIN', 'x')\nz.writestr('SUB/EVIL.KIN', 'evil')\n"},
      {"LINK.KBK",
       "i = zipfile.ZipInfo('GOOD.KIN')\ni.create_system = 3\ni.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
       "z.writestr(i, '/etc/passwd')\n"},
      {"TWICE.KBK", "z.writestr('GOOD.KIN', 'x')\nz.writestr('good.kin', 'y')\n"},
      // Declared beyond the free space (the seam below says 1000 bytes).
      {"LARGE.KBK", "z.writestr('GOOD.KIN', 'x' * 2000)\n"},
  };
  // Free space reported as 1000 bytes, below the declared 2000.
  f_.ui.SetFreeDiskBytes(1000);
  // An existing GOOD.KIN would raise a question if the archive were not refused first.
  Write(Data("GOOD.KIN"), "current");
  for (const auto& [name, script] : hostile) {
    SCOPED_TRACE(name);
    pick_ = PythonArchive(name, script);
    const FolderSnapshot data(f_.dir.File("Data"));
    // The top folder is checked too, for anything written outside the data folder.
    const FolderSnapshot top(f_.dir.path());
    f_.ui.Clear();
    // Refused before any question: an unexpected one fails the test.
    EXPECT_FALSE(kivo().FileRestore());
    // One dialog only, the refusal naming the archive.
    ASSERT_EQ(f_.ui.shown().size(), 1u);
    ASSERT_EQ(f_.ui.Messages().size(), 1u);
    EXPECT_THAT(f_.ui.Messages()[0], ::testing::HasSubstr(name));
    EXPECT_TRUE(FolderSnapshot(f_.dir.File("Data")) == data) << FolderSnapshot(f_.dir.File("Data")).Names();
    EXPECT_TRUE(FolderSnapshot(f_.dir.path()) == top);
    EXPECT_FALSE(fs::exists("/tmp/EVIL.KIN"));
    EXPECT_EQ(kivo().FileName, "");
  }
}

TEST_F(RestoreTest, AChosenArchiveThatIsNoFileIsRefusedByNameAndTouchesNothing) {
  // A FIFO (which an open would wait on), a link to a device (endless
  // bytes) and a folder.
  ASSERT_EQ(::mkfifo(Backup("PIPE.KBK").c_str(), 0600), 0);
  // Reading through this link never ends.
  ASSERT_EQ(::symlink("/dev/zero", Backup("ZERO.KBK").c_str()), 0);
  ASSERT_TRUE(fs::create_directory(Backup("FOLDER.KBK")));
  Write(Data("GOOD.KIN"), "current");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"PIPE.KBK", "not a regular file"}, {"ZERO.KBK", "not a regular file"}, {"FOLDER.KBK", "directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pick_ = Backup(c.name);
    const FolderSnapshot data(f_.dir.File("Data"));
    f_.ui.Clear();
    EXPECT_FALSE(kivo().FileRestore());
    ASSERT_EQ(f_.ui.shown().size(), 1u);
    ASSERT_EQ(f_.ui.Messages().size(), 1u);
    EXPECT_THAT(f_.ui.Messages()[0], ::testing::HasSubstr(Backup(c.name)));
    EXPECT_THAT(f_.ui.Messages()[0], ::testing::HasSubstr(c.reason));
    EXPECT_TRUE(FolderSnapshot(f_.dir.File("Data")) == data) << FolderSnapshot(f_.dir.File("Data")).Names();
    EXPECT_EQ(kivo().FileName, "");
    EXPECT_EQ(kivo().BkArchiveName, "");
  }
  // One that is not there fails as before, without a word.
  pick_ = Backup("GONE.KBK");
  f_.ui.Clear();
  EXPECT_FALSE(kivo().FileRestore());
  EXPECT_THAT(f_.ui.Texts(), IsEmpty());
}

TEST_F(RestoreTest, AFileThatIsNoArchiveIsReported) {
  // Plain text saved under a backup extension.
  Write(Backup("BROKEN.KBK"), "this is not a zip archive");
  pick_ = Backup("BROKEN.KBK");
  EXPECT_FALSE(kivo().FileRestore());
  // One message, naming the file.
  ASSERT_EQ(f_.ui.Messages().size(), 1u);
  EXPECT_THAT(f_.ui.Messages()[0], ::testing::HasSubstr("BROKEN.KBK"));
  EXPECT_EQ(kivo().FileName, "");
}

}  // namespace
}  // namespace kivo::app
