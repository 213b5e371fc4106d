// The application object's record-file maintenance: the format and data-year
// checks of the open file, Undo '2', the first-digit reset with its
// question, the rebuild of the .GRJ and the copy of the .VLN to the backup
// folder; what each leaves behind when a step fails.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "app/core/KivoFixture.h"
#include "platform/sys/FileCommit.h"
#include "support/CrashSweep.h"
#include "support/OtherUser.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test_support::KivoFixture;
using test_support::Record;

const char* const kFormatMessage = "File Format is prior to 2003 or unknown.\nCannot open corrupt or outdated file.";

// A line of width characters: columns 1-4 "2009", then the state code,
// then certificate digits and blanks, with no "0" run in columns 22-29.
std::string Line(std::size_t width, const std::string& state = "NY") {
  std::string line = "2009" + state + "000101";
  line.resize(width, ' ');
  return line;
}

TEST(RecordMaintenanceTest, TheFormatCheckJudgesTheFirstLineByLengthExtensionAndColumns) {
  std::string zeros = Line(261);  // twelve "0" in 22-33, as every header has
  zeros.replace(21, 12, std::string(12, '0'));
  std::string oldZeros = Line(261);  // "0" in 22-27 only
  oldZeros.replace(21, 6, std::string(6, '0'));
  std::string answers = Line(261);
  answers[171] = 'Y';
  answers[172] = 'P';
  std::string badAnswers = answers;
  badAnswers[172] = 'Z';
  struct Case {
    const char* name;
    std::string line;
    bool passes;
  } cases[] = {
      {"A.KIN", Line(261), true},
      {"A.ANS", Line(261), true},
      {"A.kin", Line(261), true},
      {"A.KIN", Line(261, "36"), false},  // an old numeric state code
      {"A.KIN", Line(260), false},
      {"A.ANS", Line(260), false},
      {"A.KIN", Line(406, "36"), true},  // 406 characters pass whatever they hold
      {"A.TXT", Line(406), true},
      {"A.KIN", Line(407), false},  // longer than a record
      {"A.VLN", Line(407), true},
      {"A.VLN", Line(407, "36"), true},  // a .VLN always passes
      {"A.VLN", Line(20, "36"), true},
      {"A.TXT", Line(261), false},  // no expected length, nothing else known
      {"A.TXT", zeros, true},
      {"A.TXT", oldZeros, false},
      {"A.TXT", answers, true},
      {"A.TXT", badAnswers, false},
  };
  for (const Case& c : cases) {
    KivoFixture f;
    f.Open(c.name, {c.line, Record("000102")});
    EXPECT_EQ(f.kivo->CheckFileFormat(), c.passes) << c.name << " " << c.line.size();
    if (c.passes)
      EXPECT_THAT(f.ui.Messages(), IsEmpty()) << c.name;
    else
      EXPECT_THAT(f.ui.Messages(), ElementsAre(kFormatMessage)) << c.name;
  }
}

TEST(RecordMaintenanceTest, ASmallFileIsJudgedByItsGrjAndPassesWithoutOne) {
  struct Case {
    const char* what;
    std::string kin;
    const char* grj;  // nullptr: no .GRJ
    bool passes;
  } cases[] = {
      {"no .GRJ", "", nullptr, true},
      {"a letter in column 5 of the .GRJ", "2009NY", "2009NY000101\r\n", true},
  };
  for (const Case& c : cases) {
    KivoFixture f;
    f.Open("B.KIN", {});
    test::WriteFileBytes(f.Data("B.KIN"), c.kin);
    if (c.grj != nullptr) test::WriteFileBytes(f.Data("B.GRJ"), c.grj);
    EXPECT_EQ(f.kivo->CheckFileFormat(), c.passes) << c.what;
  }
  // A .GRJ whose first record has a numeric state code is judged as the
  // record file's first record would be.
  KivoFixture f;
  f.Open("B.KIN", {});
  test::WriteFileBytes(f.Data("b.grj"), Line(261, "36") + "\r\n");
  EXPECT_FALSE(f.kivo->CheckFileFormat());
  EXPECT_THAT(f.ui.Messages(), ElementsAre(kFormatMessage));
}

TEST(RecordMaintenanceTest, AnotherDataYearIsAskedAbout) {
  {
    KivoFixture f;  // the 2009 edition
    f.Open("D.KIN", {Record("000000")});
    EXPECT_TRUE(f.kivo->CheckDataYear());
    EXPECT_THAT(f.ui.Texts(), IsEmpty());
  }
  for (const int answer : {mrYes, mrNo}) {
    KivoFixture f;
    std::string old = Record("000000");
    old.replace(0, 4, "2008");
    f.Open("D.KIN", {old});
    f.ui.QueueAnswer(answer, "Data Year from file doesn't match program data year.\nDo you wish to continue?");
    EXPECT_EQ(f.kivo->CheckDataYear(), answer == mrYes);
    EXPECT_TRUE(f.ui.AllAnswersUsed());
  }
  {
    // The 2010 edition asks about a 2009 file; a small file is judged by
    // its .GRJ, and a missing .GRJ accepts.
    KivoFixture f(kEdition2010);
    f.Open("D.KIN", {Record("000000")});
    f.ui.QueueAnswer(mrNo);
    EXPECT_FALSE(f.kivo->CheckDataYear());
    test::WriteFileBytes(f.Data("D.KIN"), "");
    EXPECT_TRUE(f.kivo->CheckDataYear());
    std::string grj = Record("000101");
    grj.replace(0, 4, "2010");
    test::WriteFileBytes(f.Data("D.GRJ"), grj + "\r\n");
    EXPECT_TRUE(f.kivo->CheckDataYear());
    f.kivo->FileName = f.Data("MISSING.KIN");
    EXPECT_TRUE(f.kivo->CheckDataYear());
  }
}

TEST(RecordMaintenanceTest, UndoTwoTurnsOnlyTheTwosBackIntoZeros) {
  KivoFixture f;
  const std::vector<std::string> before = {Record("000000"), Record("000101", {{44, '1'}}),
                                           Record("000102", {{44, '2'}}), Record("000103", {{44, '3'}}),
                                           Record("000104", {{44, '2'}}), Record("000105", {{44, '2'}})};
  const std::string path = f.Open("E.KIN", before);
  EXPECT_TRUE(f.kivo->UndoReprocessedMarks());
  EXPECT_EQ(test::ReadFileBytes(path),
            KivoFixture::Lines({Record("000000"), Record("000101", {{44, '1'}}), Record("000102"),
                                Record("000103", {{44, '3'}}), Record("000104"), Record("000105")}));
  EXPECT_EQ(test::ReadFileBytes(f.Data("E.BAK")), KivoFixture::Lines(before));
  EXPECT_FALSE(test::FileExists(f.Data("E.UPD")));
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Update Complete"));
}

TEST(RecordMaintenanceTest, UndoTwoKeepsTheWidthOfEveryLine) {
  // An open .VLN keeps its 407 characters; a short last line stays short.
  KivoFixture f;
  const std::string path = f.Open("F.VLN", {Record("000101", {{44, '2'}}, 407), "2009NY000102"});
  EXPECT_TRUE(f.kivo->UndoReprocessedMarks());
  EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines({Record("000101", {}, 407), "2009NY000102"}));
}

TEST(RecordMaintenanceTest, AFailedUndoLeavesTheFileAsItWas) {
  KivoFixture f;
  const std::vector<std::string> before = {Record("000000"), Record("000101", {{44, '2'}})};
  const std::string path = f.Open("G.KIN", before);
  // A .BAK that cannot be deleted stops the replacement.
  ::mkdir(f.Data("G.BAK").c_str(), 0755);
  test::WriteFileBytes(f.Data("G.BAK/x"), "x");
  EXPECT_FALSE(f.kivo->UndoReprocessedMarks());
  EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines(before));
  EXPECT_FALSE(test::FileExists(f.Data("G.UPD")));
  EXPECT_THAT(f.ui.Messages(), ElementsAre("File rename failed.", "Update Failed"));
  // A file that cannot be read: false without a message of its own.
  f.ui.Clear();
  f.kivo->FileName = f.Data("NONE.KIN");
  EXPECT_FALSE(f.kivo->UndoReprocessedMarks());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Update Failed"));
}

// A write that fails (past a file-size limit smaller than one record, in a
// child process) leaves every file as it was; the rebuild of the .GRJ says
// which file it could not write and why.
TEST(RecordMaintenanceTest, AFailedWriteLeavesEveryFileAsItWas) {
  const std::vector<std::string> before = {Record("000000"), Record("000101", {{40, '1'}, {44, '2'}})};
  const auto limited = [](const std::function<bool()>& operation) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 && !operation() ? 0 : 1;
  };
  {
    KivoFixture f;
    const std::string path = f.Open("W.KIN", before);
    const auto undo = [&f] { return f.kivo->UndoReprocessedMarks() || f.ui.Messages() != std::vector<std::string>{"Update Failed"}; };
    EXPECT_EXIT(std::_Exit(limited(undo)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines(before));
    EXPECT_FALSE(test::FileExists(f.Data("W.BAK")));
    EXPECT_FALSE(test::FileExists(f.Data(".kivo-W")));
  }
  {
    KivoFixture f;
    const std::string path = f.Open("W.KIN", before);
    // The header record stays in the file: its write fails first.
    const auto rebuild = [&f] {
      return f.kivo->RebuildGrjFile() ||
             f.ui.Messages() != std::vector<std::string>{"Unable to write file - " + f.Data("W.KIN") + "\nFile too large"};
    };
    EXPECT_EXIT(std::_Exit(limited(rebuild)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines(before));
    EXPECT_FALSE(test::FileExists(f.Data("W.ORG")));
    EXPECT_FALSE(test::FileExists(f.Data("W.GRJ")));
    EXPECT_FALSE(test::FileExists(f.Data(".kivo-W")));
  }
}

struct ResetFixture : KivoFixture {
  std::vector<std::string> asked;
  std::vector<std::string> kin = {Record("000000"), Record("000101"), Record("000102")};
  std::vector<std::string> vln = {Record("000101", {}, 407), Record("000102", {}, 407)};

  explicit ResetFixture(const std::string& entry, bool withVln = true) {
    Open("H.KIN", kin);
    if (withVln) test::WriteFileBytes(Data("H.VLN"), Lines(vln));
    for (const char* ext : {".VIN", ".KRJ", ".KMS"}) test::WriteFileBytes(Data(std::string("H") + ext), "x\r\n");
    kivo->AskNumberText = [this, entry](const std::string& caption, const std::string& label,
                                        const std::string& preset) {
      asked.push_back(caption + "|" + label + "|" + preset);
      return entry;
    };
  }
  static std::vector<std::string> WithFirstDigit(std::vector<std::string> lines, char ch) {
    for (auto& line : lines) line[6] = ch;
    return lines;
  }
  bool RunFilesKept() const {
    return test::FileExists(Data("H.VIN")) && test::FileExists(Data("H.KRJ")) && test::FileExists(Data("H.KMS"));
  }
  bool RunFilesGone() const {
    return !test::FileExists(Data("H.VIN")) && !test::FileExists(Data("H.KRJ")) && !test::FileExists(Data("H.KMS"));
  }
};

TEST(RecordMaintenanceTest, TheFirstDigitResetRenumbersTheFileAndItsVln) {
  ResetFixture f("5  ");
  EXPECT_TRUE(f.kivo->ResetFirstCertDigit());
  EXPECT_THAT(f.asked, ElementsAre("Set First Cert# Digit To: |Set First Digit To: |1"));
  EXPECT_EQ(test::ReadFileBytes(f.Data("H.KIN")), KivoFixture::Lines(ResetFixture::WithFirstDigit(f.kin, '5')));
  EXPECT_EQ(test::ReadFileBytes(f.Data("H.KIN")).substr(6, 6), "500000");
  EXPECT_EQ(test::ReadFileBytes(f.Data("H.VLN")), KivoFixture::Lines(ResetFixture::WithFirstDigit(f.vln, '5')));
  // The one .BAK of the family holds the previous .VLN.
  EXPECT_EQ(test::ReadFileBytes(f.Data("H.BAK")), KivoFixture::Lines(f.vln));
  EXPECT_TRUE(f.RunFilesGone());
  EXPECT_FALSE(test::FileExists(f.Data("H.UPD")));
  EXPECT_THAT(f.ui.Messages(), ElementsAre("First digit reset to 5"));
}

// The reset of the input, its .VLN, their kept generation and the deletion
// of the run files are one commit: stopped at any write, rename or delete,
// every file is its previous or its new version, and the family's recovery
// finishes the reset or leaves the folder as it was.
TEST(RecordMaintenanceTest, AResetStoppedAtAnyFileOperationKeepsWholeFiles) {
  ResetFixture f("5");
  test::SweepCrashes({f.Data(""), [&f] { f.kivo->ResetFirstCertDigit(); },
                      [&f] { sys::RecoverFamily(f.Data("H.KIN")); }});
}

TEST(RecordMaintenanceTest, WithoutAVlnTheResetStillDropsTheStaleRunFiles) {
  ResetFixture f("0", false);
  EXPECT_TRUE(f.kivo->ResetFirstCertDigit());
  EXPECT_EQ(test::ReadFileBytes(f.Data("H.KIN")), KivoFixture::Lines(ResetFixture::WithFirstDigit(f.kin, '0')));
  EXPECT_EQ(test::ReadFileBytes(f.Data("H.BAK")), KivoFixture::Lines(f.kin));
  EXPECT_TRUE(f.RunFilesGone());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("First digit reset to 0"));
}

TEST(RecordMaintenanceTest, AnEntryThatIsNoDigitChangesNothing) {
  // "12", a blank entry and a number with a blank typed inside end the
  // command; the question box's Esc gives "1", an ordinary digit.
  struct Case {
    std::string entry;
    std::vector<std::string> messages;
  } cases[] = {{"12 ", {}}, {"   ", {}}, {"", {}}, {"1 2", {"'1 2' is not a valid integer value."}}};
  for (const Case& c : cases) {
    ResetFixture f(c.entry);
    EXPECT_FALSE(f.kivo->ResetFirstCertDigit()) << c.entry;
    EXPECT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(test::ReadFileBytes(f.Data("H.KIN")), KivoFixture::Lines(f.kin)) << c.entry;
    EXPECT_EQ(test::ReadFileBytes(f.Data("H.VLN")), KivoFixture::Lines(f.vln)) << c.entry;
    EXPECT_TRUE(f.RunFilesKept());
    EXPECT_EQ(f.ui.Messages(), c.messages) << c.entry;
  }
  ResetFixture esc("1");
  EXPECT_EQ(esc.kivo->AskFirstCertDigit(), '1');
}

TEST(RecordMaintenanceTest, TheResetNeedsAnOpenFileWithoutAGrj) {
  {
    ResetFixture f("5");
    f.kivo->FileIsOpen = false;
    EXPECT_FALSE(f.kivo->ResetFirstCertDigit());
    EXPECT_THAT(f.ui.Messages(), ElementsAre("Please open file and try again to reset first digit."));
    EXPECT_THAT(f.asked, IsEmpty());
  }
  {
    ResetFixture f("5");
    test::WriteFileBytes(f.Data("h.grj"), Record("000101") + "\r\n");
    EXPECT_FALSE(f.kivo->ResetFirstCertDigit());
    EXPECT_THAT(f.ui.Messages(), ElementsAre("Cannot renumber while GRJ file exists"));
    EXPECT_THAT(f.asked, IsEmpty());
    EXPECT_EQ(test::ReadFileBytes(f.Data("H.KIN")), KivoFixture::Lines(f.kin));
  }
}

TEST(RecordMaintenanceTest, AResetWhoseRecordFileCannotBeReplacedLeavesTheVlnAlone) {
  ResetFixture f("5");
  ::mkdir(f.Data("H.BAK").c_str(), 0755);
  test::WriteFileBytes(f.Data("H.BAK/x"), "x");
  EXPECT_FALSE(f.kivo->ResetFirstCertDigit());
  EXPECT_EQ(test::ReadFileBytes(f.Data("H.KIN")), KivoFixture::Lines(f.kin));
  EXPECT_EQ(test::ReadFileBytes(f.Data("H.VLN")), KivoFixture::Lines(f.vln));
  EXPECT_TRUE(f.RunFilesKept());
  EXPECT_FALSE(test::FileExists(f.Data("H.UPD")));
  EXPECT_THAT(f.ui.Messages(), ElementsAre("File rename failed from .UPD to .KIN"));
}

// A .VLN that cannot be rewritten (past a file-size limit that the record
// file's rewrite stays within, in a child process; a folder at its name)
// changes nothing: the record file keeps its digits, since the two would no
// longer match, and the run files stay. The message names the .VLN and the
// reason.
TEST(RecordMaintenanceTest, AResetWhoseVlnCannotBeRewrittenChangesNothingAndSaysWhy) {
  {
    ResetFixture f("5");
    // H.KIN rewritten: 3 x 263 = 789 bytes; H.VLN: 2 x 409 = 818.
    EXPECT_TRUE(test::RunAsUser(static_cast<uid_t>(-1), [&f] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{800, 800};
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      EXPECT_FALSE(f.kivo->ResetFirstCertDigit());
      EXPECT_THAT(f.ui.Messages(), ElementsAre("Unable to write file - " + f.Data("H.VLN") + "\nFile too large"));
    }));
    EXPECT_EQ(test::ReadFileBytes(f.Data("H.KIN")), KivoFixture::Lines(f.kin));
    EXPECT_EQ(test::ReadFileBytes(f.Data("H.VLN")), KivoFixture::Lines(f.vln));
    EXPECT_TRUE(f.RunFilesKept());
    EXPECT_FALSE(test::FileExists(f.Data("H.BAK")));
    EXPECT_FALSE(test::FileExists(f.Data(".kivo-H")));
  }
  {
    ResetFixture f("5", false);
    ::mkdir(f.Data("H.VLN").c_str(), 0755);
    EXPECT_FALSE(f.kivo->ResetFirstCertDigit());
    EXPECT_THAT(f.ui.Messages(), ElementsAre("Unable to read file - " + f.Data("H.VLN") + "\nIs a directory"));
    EXPECT_EQ(test::ReadFileBytes(f.Data("H.KIN")), KivoFixture::Lines(f.kin));
    EXPECT_TRUE(f.RunFilesKept());
    EXPECT_FALSE(test::FileExists(f.Data("H.BAK")));
  }
}

TEST(RecordMaintenanceTest, TheGrjRebuildMovesTheMarkedRecordsOut) {
  KivoFixture f;
  const std::vector<std::string> before = {Record("000000"),
                                           Record("000101", {{40, '1'}}),
                                           Record("000102"),
                                           Record("000103", {{40, '2'}}),
                                           Record("000104", {{40, '1'}, {44, '2'}}),
                                           Record("000105", {{44, '1'}})};
  const std::string path = f.Open("J.KIN", before);
  test::WriteFileBytes(f.Data("J.ORG"), "older");
  EXPECT_TRUE(f.kivo->RebuildGrjFile());
  EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines({before[0], before[2], before[5]}));
  EXPECT_EQ(test::ReadFileBytes(f.Data("J.GRJ")), KivoFixture::Lines({before[1], before[3], before[4]}));
  EXPECT_EQ(test::ReadFileBytes(f.Data("J.ORG")), KivoFixture::Lines(before));
  EXPECT_EQ(test::ReadFileBytes(f.Data("J.BAK")), "older");
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Processed info detected.\nProcessed records placed in GRJ file."));

  // Without a '2' there is no notice; a '3' goes to the .GRJ too.
  KivoFixture g;
  g.Open("K.KIN", {Record("000000"), Record("000101", {{40, '3'}})});
  EXPECT_TRUE(g.kivo->RebuildGrjFile());
  EXPECT_EQ(test::ReadFileBytes(g.Data("K.GRJ")), KivoFixture::Lines({Record("000101", {{40, '3'}})}));
  EXPECT_THAT(g.ui.Messages(), IsEmpty());
}

TEST(RecordMaintenanceTest, AGrjThatCannotBeCreatedGivesTheFileBack) {
  KivoFixture f;
  const std::vector<std::string> before = {Record("000000"), Record("000101", {{40, '1'}})};
  const std::string path = f.Open("L.KIN", before);
  test::WriteFileBytes(f.Data("L.BAK"), "kept");
  ::mkdir(f.Data("L.GRJ").c_str(), 0755);
  EXPECT_FALSE(f.kivo->RebuildGrjFile());
  EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines(before));
  EXPECT_FALSE(test::FileExists(f.Data("L.ORG")));
  EXPECT_EQ(test::ReadFileBytes(f.Data("L.BAK")), "kept");
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Unable to write file - " + f.Data("L.GRJ") + "\nIs a directory"));

  // The first rename failing (a .BAK that cannot go) has its message.
  f.ui.Clear();
  ::rmdir(f.Data("L.GRJ").c_str());
  test::WriteFileBytes(f.Data("L.ORG"), "org");
  std::remove(f.Data("L.BAK").c_str());
  ::mkdir(f.Data("L.BAK").c_str(), 0755);
  test::WriteFileBytes(f.Data("L.BAK/x"), "x");
  EXPECT_FALSE(f.kivo->RebuildGrjFile());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("File rename failed.\nCannot rebuild GRJ."));
  EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines(before));
  EXPECT_EQ(test::ReadFileBytes(f.Data("L.ORG")), "org");
}

TEST(RecordMaintenanceTest, TheVlnIsCopiedFromTheOpenFilesFolderToTheBackupFolder) {
  KivoFixture f;
  // The open file lies outside the data folder.
  ::mkdir(f.dir.File("Elsewhere").c_str(), 0755);
  f.kivo->FileName = f.dir.File("Elsewhere/M.KIN");
  test::WriteFileBytes(f.kivo->FileName, Record("000000") + "\r\n");
  test::WriteFileBytes(f.dir.File("Elsewhere/M.VLN"), "line one\nline two");
  const std::string target = f.dir.File("Backup/M.VLN");

  EXPECT_TRUE(f.kivo->CopyVlnToBackup());
  EXPECT_EQ(test::ReadFileBytes(target), "line one\r\nline two\r\n");
  EXPECT_THAT(f.ui.Messages(), ElementsAre("File Copied to backup directory."));

  // An existing copy: No keeps it, Yes replaces it.
  test::WriteFileBytes(target, "old copy\r\n");
  f.ui.Clear();
  f.ui.QueueAnswer(mrNo, "File exists already. Do you wish to replace?");
  EXPECT_FALSE(f.kivo->CopyVlnToBackup());
  EXPECT_EQ(test::ReadFileBytes(target), "old copy\r\n");
  EXPECT_THAT(f.ui.Messages(), IsEmpty());
  f.ui.QueueAnswer(mrYes, "File exists already. Do you wish to replace?");
  EXPECT_TRUE(f.kivo->CopyVlnToBackup());
  EXPECT_EQ(test::ReadFileBytes(target), "line one\r\nline two\r\n");

  // A backup folder that cannot be written: the copy is not reported done,
  // and the message says why (the folder is missing).
  f.ui.Clear();
  f.kivo->BackupPath = f.dir.File("NoSuchFolder");
  EXPECT_FALSE(f.kivo->CopyVlnToBackup());
  EXPECT_THAT(f.ui.Messages(),
              ElementsAre(AllOf(::testing::StartsWith("Unable to create temp file " + f.dir.File("NoSuchFolder/M.VLN") +
                                                      "\n"),
                                ::testing::EndsWith(": No such file or directory"))));
  f.kivo->BackupPath = f.dir.File("Backup");

  // No .VLN beside the open file: the message and false, no question.
  std::remove(f.dir.File("Elsewhere/M.VLN").c_str());
  f.ui.Clear();
  EXPECT_FALSE(f.kivo->CopyVlnToBackup());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("The File:" + f.dir.File("Elsewhere/M.VLN") + ", could not be found."));
  EXPECT_EQ(test::ReadFileBytes(target), "line one\r\nline two\r\n");
}

}  // namespace
}  // namespace kivo::app
