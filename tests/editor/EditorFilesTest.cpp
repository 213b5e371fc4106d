// The record editor's files: opening a record file in each mode (loading and
// cleaning, the QC interval, messages and companion view found at start),
// the reject work file TEMPREJ.KRJ, the look-up of a record's messages and
// the maybes update, the companion look-up, the three saves and the run
// files they delete, the crash-recovery files from start to close, and the
// merges of edited rejects (KIVOIN.BAK kept) and of the companion's rejects.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/KivoEdit.h"
#include "editor/SuperViewLookup.h"
#include "engine/RunFiles.h"
#include "shared/ScriptedUserInterface.h"
#include "support/CrashSweep.h"
#include "support/LockHolder.h"
#include "support/OtherUser.h"
#include "support/TestFiles.h"

namespace kivo::editor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::StartsWith;
using test::FileExists;
using test::ReadFileBytes;
using test::WriteFileBytes;

// A record of the fixture, 261 characters: data year 2009, state NY, the
// certificate number, the header columns 13-37, manner 'N', the underlying
// cause, one code, a note in the certifier field that tells versions of a
// record apart, activity '3' and "." in column 261.
std::string Record(const std::string& number, const std::string& note = "ORIGINAL", const std::string& uc = "") {
  std::string line(261, ' ');
  line.replace(0, 12, "2009NY" + number);
  line.replace(12, 25, "1004230120000000000001234");
  line[41] = 'N';
  line.replace(45, uc.size(), uc);
  line.replace(50, 4, "I219");
  line.replace(188, note.size(), note);
  line[218] = '3';
  line[260] = '.';
  return line;
}

// The record as the reject work file holds it: '2' in column 44.
std::string Marked(std::string line) {
  line[43] = '2';
  return line;
}

// The lines joined, CR LF after each.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Number(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%06d", n);
  return text;
}

// Certificates first..last, in order.
std::vector<std::string> Records(int first, int last) {
  std::vector<std::string> lines;
  for (int n = first; n <= last; ++n) lines.push_back(Record(Number(n)));
  return lines;
}

// A message line of the .KMS file: key, sequence, two blanks, text, padded
// to 261 characters.
std::string Message(const std::string& number, const std::string& sequence, const std::string& text) {
  std::string line = "2009NY" + number + sequence + "  " + text;
  line.resize(261, ' ');
  return line;
}

// The companion-record view as the tests see it: what the model asked of it.
struct CompanionCalls {
  std::string fileName;
  std::vector<std::string> opened;  // name and folder
  std::vector<std::string> looked;  // certificates
  int loads = 0;
  int notFound = 0;
  int closes = 0;
};

class FakeCompanion : public CompanionLookup {
 public:
  FakeCompanion(CompanionCalls& calls, bool opens, bool held, int answer)
      : calls_(calls), opens_(opens), held_(held), answer_(answer) {}
  bool Open(const std::string& name, const std::string& folder) override {
    calls_.opened = {name, folder};
    return opens_;
  }
  void Close() override { ++calls_.closes; }
  int FindCertificate(const std::string& certificate) override {
    calls_.looked.push_back(certificate);
    return answer_;
  }
  void LoadDisplayFields() override { ++calls_.loads; }
  void SetNotFound() override { ++calls_.notFound; }
  std::string DbfName() const override {
    return calls_.fileName.substr(0, calls_.fileName.rfind('.')) + ".DBF";
  }
  bool DbfExists() const override { return true; }
  bool MainTableHeld() const override { return held_; }
  void SetAnswer(int answer) { answer_ = answer; }

 private:
  CompanionCalls& calls_;
  bool opens_;
  bool held_;
  int answer_;
};

class EditorFilesTest : public testing::Test {
 protected:
  // The program runs in a folder of its own; the editor's work files lie in
  // the data folder all the same.
  EditorFilesTest() : started(std::filesystem::current_path()) {
    run.SetRunFileNames(dir.File("RUN.KIN"), "");
    environment.runFiles = &run;
    std::filesystem::current_path(work.path());
  }
  ~EditorFilesTest() override {
    SetQCIntervalQuestion(nullptr);
    std::filesystem::current_path(started);
  }

  std::string Path(const std::string& name) const { return dir.File(name); }
  std::string WorkFile(const std::string& name) const { return dir.File(name); }
  void Write(const std::string& path, const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(path, bytes)); }
  std::unique_ptr<TKivoEdit> Open(const std::string& name, TEditMode mode) {
    return std::make_unique<TKivoEdit>(Path(name), mode, environment);
  }

  test::TempDir dir;   // the run's folder
  test::TempDir work;  // the program's current directory
  std::filesystem::path started;
  engine::RunFiles run;
  EditorEnvironment environment;
  ScriptedUserInterface ui;
  ScopedUserInterface scoped{ui};
};

// ---- loading ----------------------------------------------------------------

TEST_F(EditorFilesTest, FullRecordsAreLoadedUnchangedAndSorted) {
  const std::string bytes = CrLf({Record("000030"), Record("000010"), Record("000020")});
  Write(Path("RUN.KIN"), bytes);
  auto edit = Open("RUN.KIN", emAllInput);
  EXPECT_TRUE(edit->Opened);
  EXPECT_TRUE(edit->CanAdd);
  EXPECT_FALSE(edit->HasMessages);
  EXPECT_FALSE(edit->SuperViewOpen);
  EXPECT_EQ(edit->RecoveryKind, 0);
  EXPECT_EQ(edit->Position(), 1);
  EXPECT_THAT(edit->Records(), ElementsAre(Record("000010"), Record("000020"), Record("000030")));
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")), bytes);  // loading writes nothing
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(EditorFilesTest, ShortLinesArePaddedAndLinesWithoutAKeyRemoved) {
  // LF line ends, a line of 200 characters, one of 11 and an empty one.
  const std::string shortRecord = Record("000020").substr(0, 200);
  Write(Path("RUN.KIN"), Record("000030") + "\n" + shortRecord + "\n" + "2009NY00001\n" + "\n" + Record("000010"));
  auto edit = Open("RUN.KIN", emAllInput);
  ASSERT_TRUE(edit->Opened);
  EXPECT_THAT(edit->Records(),
              ElementsAre(Record("000010"), shortRecord + std::string(61, ' '), Record("000030")));
}

TEST_F(EditorFilesTest, AMissingOrEmptyFileIsNotOpened) {
  EXPECT_FALSE(Open("RUN.KIN", emAllInput)->Opened);
  Write(Path("RUN.KIN"), "\r\n");
  EXPECT_FALSE(Open("RUN.KIN", emAllInput)->Opened);
}

TEST_F(EditorFilesTest, ModesDecideTheIntervalQuestionAndAdding) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 2)));
  Write(Path("RUN.GRJ"), CrLf(Records(3, 4)));
  int asked = 0;
  SetQCIntervalQuestion([&](const std::string& initial) {
    ++asked;
    EXPECT_EQ(initial, "1");
    return std::string("5");
  });
  auto qc = Open("RUN.KIN", emQCFile);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(qc->QCInterval, 5);
  EXPECT_TRUE(qc->CanAdd);

  auto all = Open("RUN.KIN", emAllInput);
  auto gadro = Open("RUN.GRJ", emGadroRejects);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(all->QCInterval, 1);
  EXPECT_FALSE(gadro->CanAdd);
  EXPECT_THAT(gadro->Records(), ElementsAre(Record("000003"), Record("000004")));
}

TEST_F(EditorFilesTest, AMessageFileOfAnyLetterCaseIsFoundAtStart) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 1)));
  Write(Path("run.kms"), CrLf({Message("000001", "01", "I219")}));
  auto edit = Open("RUN.KIN", emAllInput);
  EXPECT_TRUE(edit->HasMessages);
  EXPECT_TRUE(edit->LoadMessages());
  EXPECT_THAT(edit->Messages, ElementsAre("2009NY00000101  I219"));
}

TEST_F(EditorFilesTest, AFamilyAnotherProcessWritesIsNotOpenedAndTheLockIsHeldUntilTheEnd) {
  const std::string bytes = CrLf(Records(1, 2));
  Write(Path("RUN.KIN"), bytes);
  Write(Path("RUN.SKI"), bytes);  // a recovery file: its question must not come
  {
    test::LockHolder other(Path("run.vln"));
    ASSERT_TRUE(other.Held());
    auto edit = Open("RUN.KIN", emAllInput);
    EXPECT_FALSE(edit->Opened);
    EXPECT_THAT(ui.Messages(), ElementsAre(HasSubstr(Path("RUN.KIN") + " is in use by ")));
    // The window closes a refused editor as any other: the other process's
    // recovery file is not set aside.
    edit->RotateRecoveryFiles();
    EXPECT_EQ(ReadFileBytes(Path("RUN.SKI")), bytes);
    EXPECT_FALSE(FileExists(Path("RUN.$KI")));
  }
  std::remove(Path("RUN.SKI").c_str());
  auto edit = Open("RUN.KIN", emAllInput);
  ASSERT_TRUE(edit->Opened);
  EXPECT_FALSE(test::LockHolder(Path("RUN.KRJ")).Held());
  edit.reset();
  EXPECT_TRUE(test::LockHolder(Path("RUN.KRJ")).Held());
}

// ---- the reject work file ---------------------------------------------------------

// The TEMPREJ files are one set for the data folder. While a reject editor
// has them, a reject editor of another process, on another reject list, is
// refused with the in-use message naming the set, and changes nothing of it
// nor of its own list's family, even when its window closes it; once the
// first has ended, the second opens.
TEST_F(EditorFilesTest, ASecondRejectEditorInTheFolderIsRefusedTheWorkFiles) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 12)));
  Write(Path("RUN.KRJ"), "NY3000005\r\n");
  Write(Path("OTHER.KRJ"), "NY3000010\r\n");
  auto first = Open("RUN.KRJ", emKivoRejects);
  ASSERT_TRUE(first->Opened);
  first->SetUC("W19");
  ASSERT_TRUE(first->WriteRecoveryFile());
  const test::FolderState before = test::ReadFolderState(dir.path());
  ASSERT_EQ(before.at("TEMPREJ.KRJ"), CrLf({Marked(Record("000005"))}));
  ASSERT_EQ(before.at("TEMPREJ.SWN"), "RUN.KRJ\r\n");
  ASSERT_EQ(before.count("TEMPREJ.SWC"), 1u);

  EXPECT_TRUE(test::RunAsUser(static_cast<uid_t>(-1), [&] {
    ui.Clear();
    auto second = Open("OTHER.KRJ", emKivoRejects);
    EXPECT_FALSE(second->Opened);
    EXPECT_THAT(ui.Messages(), ElementsAre(AllOf(StartsWith(Path("TEMPREJ.KRJ") + " is in use by "),
                                                 HasSubstr(", process " + std::to_string(::getppid())),
                                                 EndsWith("."))));
    second->RotateRecoveryFiles();
    second.reset();
    EXPECT_EQ(test::ReadFolderState(dir.path()), before);
  }));
  EXPECT_EQ(test::ReadFolderState(dir.path()), before);
  ASSERT_TRUE(first->SaveRejectWorkFile());
  first->RotateRecoveryFiles();
  first.reset();

  ui.Clear();
  EXPECT_TRUE(test::RunAsUser(static_cast<uid_t>(-1), [&] {
    auto second = Open("OTHER.KRJ", emKivoRejects);
    EXPECT_TRUE(second->Opened);
    EXPECT_THAT(second->Records(), ElementsAre(Marked(Record("000010"))));
  }));
}

TEST_F(EditorFilesTest, RejectWorkFileHoldsTheInputRecordOfEveryRejectMarked) {
  Write(Path("RUN.KIN"), CrLf(Records(0, 12)));
  Write(Path("RUN.KRJ"), "NY3000005\r\nNY3000010\r\n");
  auto edit = Open("RUN.KRJ", emKivoRejects);
  ASSERT_TRUE(edit->Opened);
  const std::vector<std::string> expected = {Marked(Record("000005")), Marked(Record("000010"))};
  EXPECT_EQ(ReadFileBytes(WorkFile("TEMPREJ.KRJ")), CrLf(expected));
  EXPECT_EQ(edit->Records(), expected);
  EXPECT_FALSE(edit->CanAdd);
  EXPECT_FALSE(run.InputOpen());
}

TEST_F(EditorFilesTest, ARejectMissingFromTheInputDoesNotHideTheRejectsAfterIt) {
  // 000007 is not in the input; the list is not in input order either.
  Write(Path("RUN.KRJ"), "NY3000010\r\nNY3000007\r\nNY3000005\r\n");
  std::vector<std::string> input = Records(1, 12);
  input.erase(input.begin() + 6);  // no 000007
  Write(Path("RUN.KIN"), CrLf(input));
  EXPECT_EQ(Open("RUN.KRJ", emKivoRejects)->BuildRejectWorkFile(), 2);
  EXPECT_EQ(ReadFileBytes(WorkFile("TEMPREJ.KRJ")), CrLf({Marked(Record("000005")), Marked(Record("000010"))}));
}

TEST_F(EditorFilesTest, AMissingRejectListIsReported) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 3)));
  TKivoEdit edit(Path("RUN.KRJ"), emKivoRejects, environment);
  EXPECT_FALSE(edit.Opened);
  EXPECT_EQ(edit.BuildRejectWorkFile(), 0);
  EXPECT_THAT(ui.Messages(), ElementsAre("KRJ file not found"));
  EXPECT_FALSE(FileExists(WorkFile("TEMPREJ.KRJ")));
}

// ---- messages and maybes -------------------------------------------------------------

class EditorMessagesTest : public EditorFilesTest {
 protected:
  EditorMessagesTest() {
    Write(Path("RUN.KMS"), CrLf({
                               Message("000004", "01", "R54"),
                               Message("000004", "02", "MANUAL UC:        KIVO UC: R54"),
                               Message("000005", "01", "I219"),
                               Message("000005", "02", "Select Initial TUC = I219  - GenPrin"),
                               Message("000005", "03", "MANUAL UC:        KIVO UC: I219"),
                               Message("000006", "01", "J189"),
                               Message("000006", "02", "MANUAL UC:        KIVO UC:"),
                               Message("000008", "01", "X599"),
                               Message("000008", "02", "MANUAL UC: X599   KIVO UC: W19"),
                           }));
  }
};

TEST_F(EditorMessagesTest, TheRecordsMessagesAreReadWithoutTrailingBlanks) {
  Write(Path("RUN.KIN"), CrLf(Records(4, 6)));
  auto edit = Open("RUN.KIN", emAllInput);
  edit->GoTo(1);
  ASSERT_TRUE(edit->LoadMessages());
  EXPECT_THAT(edit->Messages, ElementsAre("2009NY00000501  I219", "2009NY00000502  Select Initial TUC = I219  - GenPrin",
                                          "2009NY00000503  MANUAL UC:        KIVO UC: I219"));
  // Outside the reject mode the underlying cause stays blank.
  EXPECT_EQ(edit->GetUC(), "");
}

TEST_F(EditorMessagesTest, AMessageFileWithLfLineEndsIsSearchedToo) {
  std::string bytes = ReadFileBytes(Path("RUN.KMS"));
  std::erase(bytes, '\r');
  Write(Path("RUN.KMS"), bytes);
  Write(Path("RUN.KIN"), CrLf(Records(6, 6)));
  auto edit = Open("RUN.KIN", emAllInput);
  ASSERT_TRUE(edit->LoadMessages());
  EXPECT_THAT(edit->Messages, ElementsAre("2009NY00000601  J189", "2009NY00000602  MANUAL UC:        KIVO UC:"));
}

TEST_F(EditorMessagesTest, ARecordWithoutMessagesKeepsTheMessagesShown) {
  Write(Path("RUN.KIN"), CrLf({Record("000005"), Record("000007")}));
  auto edit = Open("RUN.KIN", emAllInput);
  ASSERT_TRUE(edit->LoadMessages());
  edit->Next();
  EXPECT_FALSE(edit->LoadMessages());
  EXPECT_EQ(edit->Messages.size(), 3u);
  EXPECT_EQ(edit->Messages.front(), "2009NY00000501  I219");
}

TEST_F(EditorMessagesTest, InTheRejectModeABlankCauseIsTakenFromTheKivoLine) {
  Write(Path("RUN.KIN"), CrLf(Records(4, 8)));
  Write(Path("RUN.KRJ"), "NY3000005\r\n");
  auto edit = Open("RUN.KRJ", emKivoRejects);
  ASSERT_TRUE(edit->Opened);
  ASSERT_TRUE(edit->LoadMessages());
  EXPECT_EQ(edit->GetUC(), "I219");
  std::string expected = Marked(Record("000005"));
  expected.replace(45, 5, "I219 ");
  EXPECT_EQ(edit->GetRecord(), expected);
}

TEST_F(EditorMessagesTest, MaybesFillEveryBlankCauseOnceAndCountThem) {
  Write(Path("RUN.KIN"), CrLf({Record("000004", "ORIGINAL", "C349"), Record("000005"), Record("000006"),
                               Record("000007"), Record("000008", "ORIGINAL", "X599")}));
  Write(Path("RUN.KRJ"), "NY3000004\r\nNY3000005\r\nNY3000006\r\nNY3000007\r\nNY3000008\r\n");
  auto edit = Open("RUN.KRJ", emKivoRejects);
  ASSERT_EQ(edit->Count(), 5);
  edit->RecordValid = false;  // the maybes visit every record regardless
  edit->UpdateMaybes();
  EXPECT_THAT(ui.Messages(), ElementsAre("1 - Maybes updated."));
  EXPECT_EQ(edit->Position(), 5);
  std::vector<std::string> ucs;
  for (const std::string& line : edit->Records()) ucs.push_back(line.substr(45, 5));
  // 000004 keeps its own cause; 000006's selection gave none; 000007 has no
  // messages; 000008 keeps its cause.
  EXPECT_THAT(ucs, ElementsAre("C349 ", "I219 ", "     ", "     ", "X599 "));
}

// ---- companion look-up -------------------------------------------------------------------

TEST_F(EditorFilesTest, TheCompanionViewIsOpenedAndAskedForTheCurrentCertificate) {
  Write(Path("RUN.KIN"), CrLf(Records(5, 6)));
  Write(Path("RUN.DBF"), "");
  CompanionCalls calls;
  FakeCompanion* view = nullptr;
  environment.companion = [&](const std::string& fileName, TEditMode mode) {
    calls.fileName = fileName;
    EXPECT_EQ(mode, emAllInput);
    auto made = std::make_unique<FakeCompanion>(calls, true, false, 2);
    view = made.get();
    return made;
  };
  {
    auto edit = Open("RUN.KIN", emAllInput);
    EXPECT_TRUE(edit->SuperViewOpen);
    EXPECT_FALSE(edit->SuperFileInUse);
    EXPECT_THAT(calls.opened, ElementsAre("RUN.DBF", dir.path()));
    EXPECT_TRUE(edit->LookUpSuperView());
    EXPECT_TRUE(edit->TwoVersions);
    EXPECT_EQ(calls.loads, 1);
    edit->Next();
    view->SetAnswer(-1);
    EXPECT_TRUE(edit->LookUpSuperView());
    EXPECT_EQ(calls.notFound, 1);
    EXPECT_TRUE(edit->TwoVersions);  // kept after "not found"
    view->SetAnswer(1);
    edit->LookUpSuperView();
    EXPECT_FALSE(edit->TwoVersions);
    EXPECT_THAT(calls.looked, ElementsAre("000005", "000006", "000006"));
    EXPECT_EQ(calls.closes, 0);
  }
  EXPECT_EQ(calls.closes, 1);
}

TEST_F(EditorFilesTest, ACompanionTableHeldElsewhereIsInUse) {
  Write(Path("RUN.KIN"), CrLf(Records(5, 5)));
  CompanionCalls calls;
  bool held = true;
  environment.companion = [&](const std::string& fileName, TEditMode) {
    calls.fileName = fileName;
    return std::make_unique<FakeCompanion>(calls, false, held, -1);
  };
  EXPECT_EQ(Open("RUN.KIN", emAllInput)->SuperView, nullptr);  // neither .DBF nor .SEX
  EXPECT_TRUE(calls.opened.empty());

  Write(Path("RUN.SEX"), "");
  auto inUse = Open("RUN.KIN", emAllInput);
  EXPECT_FALSE(inUse->SuperViewOpen);
  EXPECT_TRUE(inUse->SuperFileInUse);
  held = false;
  EXPECT_FALSE(Open("RUN.KIN", emAllInput)->SuperFileInUse);
}

TEST_F(EditorFilesTest, TheCompanionExportIsLookedUpThroughTheCompanionView) {
  Write(Path("RUN.KIN"), CrLf({Record("000005"), Record("000006")}));
  std::string export5 = "2009NY000005";
  export5.resize(37, ' ');
  export5 += "F";
  Write(Path("RUN.SEX"), export5 + "\r\n");
  environment.companion = SuperViewLookupFactory();
  auto edit = Open("RUN.KIN", emAllInput);
  ASSERT_TRUE(edit->SuperViewOpen);
  EXPECT_FALSE(edit->SuperFileInUse);
  auto& view = dynamic_cast<SuperViewLookup&>(*edit->SuperView).View();
  edit->LookUpSuperView();
  EXPECT_EQ(view.Sex, "F");
  EXPECT_FALSE(edit->TwoVersions);
  edit->Next();
  edit->LookUpSuperView();
  EXPECT_EQ(view.CauseA, "SuperGadro Record Not Found");
}

// ---- saves ----------------------------------------------------------------------------------

TEST_F(EditorFilesTest, SavingTheInputFileWritesTheRecordsAndDeletesItsRunFiles) {
  Write(Path("RUN.KIN"), CrLf({Record("000002"), Record("000001")}));
  for (const char* name : {"RUN.KRJ", "RUN.VIN", "RUN.VLN", "RUN.RAR", "RUN.KMS", "RUN.GRJ"}) Write(Path(name), "x");
  auto edit = Open("RUN.KIN", emAllInput);
  edit->SetUC("I10");
  ASSERT_TRUE(edit->SaveInputFile());
  std::string changed = Record("000001");
  changed.replace(45, 5, "I10  ");
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")), CrLf({changed, Record("000002")}));
  EXPECT_FALSE(FileExists(Path("RUN.KRJ")));
  EXPECT_FALSE(FileExists(Path("RUN.VIN")));
  EXPECT_FALSE(FileExists(Path("RUN.VLN")));
  EXPECT_FALSE(FileExists(Path("RUN.RAR")));
  EXPECT_TRUE(FileExists(Path("RUN.KMS")));
  EXPECT_TRUE(FileExists(Path("RUN.GRJ")));
}

// The save and the deletion of the run files are one commit: stopped at any
// write, rename or delete, every file is its previous or its saved version,
// and the save done again gives the uninterrupted result.
TEST_F(EditorFilesTest, ASaveStoppedAtAnyFileOperationKeepsWholeFiles) {
  Write(Path("RUN.KIN"), CrLf({Record("000002"), Record("000001")}));
  for (const char* name : {"RUN.KRJ", "RUN.VIN", "RUN.VLN", "RUN.RAR", "RUN.KMS"}) Write(Path(name), "x");
  test::SweepCrashes({dir.path(), [this] {
                        auto edit = Open("RUN.KIN", emAllInput);
                        edit->SetUC("I10");
                        edit->SaveInputFile();
                      },
                      nullptr});
}

TEST_F(EditorFilesTest, SavingTheCompanionRejectsKeepsTheRareCauses) {
  Write(Path("RUN.GRJ"), CrLf(Records(1, 2)));
  for (const char* name : {"RUN.KRJ", "RUN.VIN", "RUN.VLN", "RUN.RAR"}) Write(Path(name), "x");
  auto edit = Open("RUN.GRJ", emGadroRejects);
  edit->SetCertifier("EDITED");
  ASSERT_TRUE(edit->SaveGadroRejectFile());
  EXPECT_EQ(ReadFileBytes(Path("RUN.GRJ")), CrLf({Record("000001", "EDITED"), Record("000002")}));
  EXPECT_FALSE(FileExists(Path("RUN.KRJ")));
  EXPECT_FALSE(FileExists(Path("RUN.VIN")));
  EXPECT_FALSE(FileExists(Path("RUN.VLN")));
  EXPECT_TRUE(FileExists(Path("RUN.RAR")));
}

TEST_F(EditorFilesTest, ASaveThatCannotBeWrittenIsReportedAndDeletesNothing) {
  Write(Path("RUN.GRJ"), CrLf(Records(1, 2)));
  Write(Path("RUN.KRJ"), "x");
  auto edit = Open("RUN.GRJ", emGadroRejects);
  // A folder stands where the file is to be written.
  std::filesystem::remove(Path("RUN.GRJ"));
  std::filesystem::create_directory(Path("RUN.GRJ"));
  EXPECT_FALSE(edit->SaveGadroRejectFile());
  EXPECT_THAT(ui.Messages(), ElementsAre("Unable to save file - " + Path("RUN.GRJ") + "\nIs a directory"));
  EXPECT_TRUE(FileExists(Path("RUN.KRJ")));
}

TEST_F(EditorFilesTest, SavingInARecordOrderNotYetSortedKeepsThatOrder) {
  Write(Path("RUN.KIN"), CrLf(Records(10, 11)));
  auto edit = Open("RUN.KIN", emAllInput);
  edit->Last();
  ui.QueueAnswer(mrYes, "Add new record?");
  edit->Next();  // adds 000012 after the last record
  edit->SetCert("000001");
  ASSERT_TRUE(edit->SaveInputFile());
  // Columns 1-37 of the record it followed, the number typed, '0' in
  // column 44, "." in column 261.
  std::string added = Record("000001").substr(0, 37) + std::string(224, ' ');
  added[43] = '0';
  added[260] = '.';
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")), CrLf({Record("000010"), Record("000011"), added}));
}

// ---- crash recovery -------------------------------------------------------------------------

TEST_F(EditorFilesTest, RecoveryFileIsWrittenAfterASaveAndSetAsideAtTheClose) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 2)));
  Write(Path("RUN.$KI"), "previous closed copy");
  auto edit = Open("RUN.KIN", emQCFile);
  edit->SetCertifier("EDITED");
  ASSERT_TRUE(edit->WriteRecoveryFile());
  const std::string recovery = CrLf({Record("000001", "EDITED"), Record("000002")});
  EXPECT_EQ(ReadFileBytes(Path("RUN.SKI")), recovery);
  edit->WriteRecovery = false;
  edit->SetCertifier("AGAIN");
  EXPECT_TRUE(edit->WriteRecoveryFile());
  EXPECT_EQ(ReadFileBytes(Path("RUN.SKI")), recovery);
  edit->RotateRecoveryFiles();
  EXPECT_FALSE(FileExists(Path("RUN.SKI")));
  EXPECT_EQ(ReadFileBytes(Path("RUN.$KI")), recovery);
}

// A recovery file that cannot be written (a folder holding a file stands at
// its name, or, for a reject list, at the name of the note of the list the
// copy belongs to) is said once, with the file and the reason, until a write
// succeeds again; the records being edited are not touched.
TEST_F(EditorFilesTest, ARecoveryFileThatCannotBeWrittenIsSaidOnce) {
  struct Case {
    const char* file;
    TEditMode mode;
    const char* blocked;
  };
  for (const Case& c : {Case{"RUN.KIN", emAllInput, "RUN.SKI"}, Case{"RUN.KRJ", emKivoRejects, "TEMPREJ.SWN"}}) {
    SCOPED_TRACE(c.blocked);
    Write(Path("RUN.KIN"), CrLf(Records(1, 2)));
    Write(Path("RUN.KRJ"), "NY3000002\r\n");
    const std::string before = ReadFileBytes(Path(c.file));
    auto edit = Open(c.file, c.mode);
    ASSERT_TRUE(edit->Opened);
    const auto block = [&] {
      std::filesystem::create_directory(Path(c.blocked));
      Write(Path(c.blocked) + "/inside", "x");
    };
    const std::string message = "Unable to write the crash recovery file - " + Path(c.blocked) + "\nIs a directory";
    block();
    ui.Clear();
    EXPECT_FALSE(edit->WriteRecoveryFile());
    EXPECT_FALSE(edit->WriteRecoveryFile());
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{message});

    std::filesystem::remove_all(Path(c.blocked));
    EXPECT_TRUE(edit->WriteRecoveryFile());
    for (const char* written : {"RUN.SKI", "TEMPREJ.SWC", "TEMPREJ.SWN"}) std::filesystem::remove(Path(written));
    block();
    EXPECT_FALSE(edit->WriteRecoveryFile());
    EXPECT_EQ(ui.Messages(), (std::vector<std::string>{message, message}));
    EXPECT_EQ(ReadFileBytes(Path(c.file)), before);
    std::filesystem::remove_all(Path(c.blocked));
  }
}

TEST_F(EditorFilesTest, RestoredRecoveryFileReplacesTheInputAndTheModeBecomesAllInput) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 2)));
  Write(Path("RUN.SKI"), CrLf({Record("000001", "RECOVERED"), Record("000003")}));
  Write(Path("RUN.KI$"), "older");
  bool asked = false;
  SetQCIntervalQuestion([&](const std::string&) {
    asked = true;
    return std::string("5");
  });
  ui.QueueAnswer(mrYes, "Crash recovery file found.\nDo you wish to recover lost data?");
  auto edit = Open("RUN.KIN", emQCFile);
  EXPECT_EQ(edit->RecoveryKind, 1);
  EXPECT_EQ(edit->Mode, emAllInput);
  EXPECT_FALSE(asked);
  EXPECT_EQ(edit->QCInterval, 1);
  EXPECT_TRUE(edit->CanAdd);
  EXPECT_THAT(ui.Messages(), ElementsAre("File restored."));
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")), CrLf({Record("000001", "RECOVERED"), Record("000003")}));
  EXPECT_EQ(ReadFileBytes(Path("RUN.KI$")), CrLf(Records(1, 2)));
  EXPECT_FALSE(FileExists(Path("RUN.SKI")));
  EXPECT_THAT(edit->Records(), ElementsAre(Record("000001", "RECOVERED"), Record("000003")));
}

// The restore of a recovery file stopped at any file operation: the input,
// its set-aside copy and the recovery file are all as they were or all as
// restored, and the opening done again gives the uninterrupted result.
TEST_F(EditorFilesTest, ARestoreStoppedAtAnyFileOperationKeepsWholeFiles) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 2)));
  Write(Path("RUN.SKI"), CrLf({Record("000001", "RECOVERED"), Record("000003")}));
  Write(Path("run.ki$"), "older");
  const int stops = test::SweepCrashes({dir.path(), [this] {
                                          ui.QueueAnswer(mrYes, "Crash recovery file found.");
                                          Open("RUN.KIN", emAllInput);
                                        },
                                        nullptr});
  EXPECT_GE(stops, 5);  // two links, the journal, its rename, the renames and deletions

  // The uninterrupted restore: an earlier set-aside copy of another letter
  // case goes with the rest.
  ui.QueueAnswer(mrYes, "Crash recovery file found.");
  Open("RUN.KIN", emAllInput);
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")), CrLf({Record("000001", "RECOVERED"), Record("000003")}));
  EXPECT_EQ(ReadFileBytes(Path("RUN.KI$")), CrLf(Records(1, 2)));
  EXPECT_FALSE(FileExists(Path("run.ki$")));
  EXPECT_FALSE(FileExists(Path("RUN.SKI")));
}

TEST_F(EditorFilesTest, RecoveryRefusedKeepsTheFileUntilTheClosedCopyTakesIt) {
  Write(Path("RUN.GRJ"), CrLf(Records(1, 2)));
  Write(Path("RUN.SGJ"), "interrupted edit");
  ui.QueueAnswer(mrNo, "Crash recovery file found.");
  auto edit = Open("RUN.GRJ", emGadroRejects);
  EXPECT_EQ(edit->RecoveryKind, 0);
  EXPECT_EQ(edit->Mode, emGadroRejects);
  EXPECT_EQ(ReadFileBytes(Path("RUN.GRJ")), CrLf(Records(1, 2)));
  EXPECT_EQ(ReadFileBytes(Path("RUN.SGJ")), "interrupted edit");
  edit->RotateRecoveryFiles();
  EXPECT_FALSE(FileExists(Path("RUN.SGJ")));
  EXPECT_EQ(ReadFileBytes(Path("RUN.$GR")), "interrupted edit");
}

TEST_F(EditorFilesTest, AnotherModesRecoveryFileIsNeitherOfferedNorSetAside) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 12)));
  Write(Path("RUN.KRJ"), "NY3000005\r\n");
  Write(WorkFile("TEMPREJ.SWC"), CrLf({Marked(Record("000005", "EDITED"))}));
  Write(WorkFile("TEMPREJ.SWN"), "RUN.KRJ\r\n");  // written for RUN.KRJ
  Write(Path("RUN.SGJ"), "companion rejects being edited");
  {
    auto input = Open("RUN.KIN", emAllInput);  // asks nothing
    EXPECT_TRUE(input->Opened);
    input->RotateRecoveryFiles();
  }
  EXPECT_TRUE(FileExists(WorkFile("TEMPREJ.SWC")));
  EXPECT_TRUE(FileExists(Path("RUN.SGJ")));
  EXPECT_FALSE(FileExists(WorkFile("TEMPREJ.$KI")));

  // The reject editor offers it; the work file it replaces is kept aside
  // and no new one is built.
  Write(WorkFile("TEMPREJ.KRJ"), "earlier work file");
  ui.QueueAnswer(mrYes, "Crash recovery file found.");
  auto rejects = Open("RUN.KRJ", emKivoRejects);
  EXPECT_EQ(rejects->RecoveryKind, 3);
  EXPECT_THAT(rejects->Records(), ElementsAre(Marked(Record("000005", "EDITED"))));
  EXPECT_EQ(ReadFileBytes(WorkFile("TEMPREJ.KRJ")), CrLf({Marked(Record("000005", "EDITED"))}));
  EXPECT_EQ(ReadFileBytes(WorkFile("TEMPREJ.KR$")), "earlier work file");
  EXPECT_FALSE(FileExists(WorkFile("TEMPREJ.SWC")));
  ASSERT_TRUE(rejects->WriteRecoveryFile());
  rejects->RotateRecoveryFiles();
  EXPECT_EQ(ReadFileBytes(WorkFile("TEMPREJ.$KI")), CrLf({Marked(Record("000005", "EDITED"))}));
}

TEST_F(EditorFilesTest, TheRejectWorkFilesLieBesideTheRejectList) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 3)));
  Write(Path("RUN.KRJ"), "NY3000002\r\n");
  auto edit = Open("RUN.KRJ", emKivoRejects);
  ASSERT_TRUE(edit->Opened);
  EXPECT_EQ(ReadFileBytes(Path("TEMPREJ.KRJ")), CrLf({Marked(Record("000002"))}));
  ASSERT_TRUE(edit->WriteRecoveryFile());
  EXPECT_EQ(ReadFileBytes(Path("TEMPREJ.SWC")), CrLf({Marked(Record("000002"))}));
  edit->RotateRecoveryFiles();
  EXPECT_EQ(ReadFileBytes(Path("TEMPREJ.$KI")), CrLf({Marked(Record("000002"))}));
  EXPECT_TRUE(std::filesystem::is_empty(work.path()));  // nothing where the program started
}

// Two reject lists of one folder: an edit of OTHER.KRJ ended without a close
// and left its recovery copy; the reject editor on RUN.KRJ neither offers
// nor merges it, keeps it as OTHER.SWC and says so. OTHER.KRJ's next editor
// offers it again.
TEST_F(EditorFilesTest, ARecoveryCopyIsOfferedOnlyToTheRejectListItWasMadeFor) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 3)));
  Write(Path("RUN.KRJ"), "NY3000002\r\n");
  Write(Path("OTHER.KRJ"), "NY3000001\r\n");
  std::string otherEdit = Marked(Record("000001"));
  otherEdit.replace(45, 5, "W19  ");
  {
    auto other = Open("OTHER.KRJ", emKivoRejects);
    ASSERT_TRUE(other->Opened);
    other->SetUC("W19");
    ASSERT_TRUE(other->WriteRecoveryFile());
  }  // no close: the copy stays

  auto edit = Open("RUN.KRJ", emKivoRejects);  // no question
  EXPECT_THAT(ui.Messages(), ElementsAre("Crash recovery file of OTHER.KRJ kept as " + Path("OTHER.SWC") + "."));
  EXPECT_EQ(edit->RecoveryKind, 0);
  EXPECT_THAT(edit->Records(), ElementsAre(Marked(Record("000002"))));
  EXPECT_EQ(ReadFileBytes(Path("OTHER.SWC")), CrLf({otherEdit}));
  ASSERT_TRUE(edit->WriteRecoveryFile());
  ASSERT_TRUE(edit->SaveRejectWorkFile());
  edit->RotateRecoveryFiles();
  edit.reset();
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")), CrLf({Record("000001"), Marked(Record("000002")), Record("000003")}));
  EXPECT_EQ(ReadFileBytes(Path("OTHER.SWC")), CrLf({otherEdit}));

  ui.Clear();
  ui.QueueAnswer(mrYes, "Crash recovery file found.");
  auto other = Open("OTHER.KRJ", emKivoRejects);
  EXPECT_TRUE(ui.AllAnswersUsed());
  EXPECT_EQ(other->RecoveryKind, 3);
  EXPECT_THAT(other->Records(), ElementsAre(otherEdit));
  EXPECT_FALSE(FileExists(Path("OTHER.SWC")));
}

// Another list's recovery copy that appears while an editor is open (left
// by a program that did not take the work files' lock) is never written
// over nor set aside by this list's editor: its writes of the recovery copy
// are refused, and the copy and the note naming its list stay as they were.
TEST_F(EditorFilesTest, AnotherListsRecoveryCopyIsNeverOverwritten) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 3)));
  Write(Path("RUN.KRJ"), "NY3000002\r\n");
  auto edit = Open("RUN.KRJ", emKivoRejects);
  ASSERT_TRUE(edit->Opened);
  const std::string copy = CrLf({Marked(Record("000001", "OTHER LIST"))});
  Write(Path("TEMPREJ.SWC"), copy);
  Write(Path("TEMPREJ.SWN"), "OTHER.KRJ\r\n");
  edit->SetUC("W19");
  EXPECT_FALSE(edit->WriteRecoveryFile());
  edit->RotateRecoveryFiles();
  EXPECT_EQ(ReadFileBytes(Path("TEMPREJ.SWC")), copy);
  EXPECT_EQ(ReadFileBytes(Path("TEMPREJ.SWN")), "OTHER.KRJ\r\n");
  EXPECT_FALSE(FileExists(Path("TEMPREJ.$KI")));
}

// A copy that does not tell its reject list (left by an earlier version of
// the program) is kept under a name of its own; so is a second one.
TEST_F(EditorFilesTest, ARecoveryCopyOfAnUnknownListIsKeptAndNotOffered) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 3)));
  Write(Path("RUN.KRJ"), "NY3000002\r\n");
  Write(Path("TEMPREJ.SW1"), "kept earlier");
  Write(Path("TEMPREJ.SWC"), CrLf({Marked(Record("000002", "FOREIGN"))}));
  auto edit = Open("RUN.KRJ", emKivoRejects);
  EXPECT_THAT(ui.Messages(),
              ElementsAre("Crash recovery file of another file kept as " + Path("TEMPREJ.SW2") + "."));
  EXPECT_EQ(edit->RecoveryKind, 0);
  EXPECT_THAT(edit->Records(), ElementsAre(Marked(Record("000002"))));
  EXPECT_EQ(ReadFileBytes(Path("TEMPREJ.SW1")), "kept earlier");
  EXPECT_EQ(ReadFileBytes(Path("TEMPREJ.SW2")), CrLf({Marked(Record("000002", "FOREIGN"))}));
}

// Recovery files that cannot be moved where the opening or the close puts
// them (a folder holding a file stands at the name they go to): said with
// the recovery file, the name in the way and why; every file stays as it
// was, no staging folder is left, and a restore that did not happen is not
// said to have happened (the file opens as it is).
TEST_F(EditorFilesTest, RecoveryFilesThatCannotBeMovedAreSaidAndStayAsTheyWere) {
  const std::string input = CrLf(Records(1, 3));
  const std::string recovered = CrLf({Record("000001", "RECOVERED")});
  const std::string copy = CrLf({Marked(Record("000002", "EDITED"))});
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;  // written before the opening
    std::string blocked;                       // the folder's name
    std::string open;
    TEditMode mode;
    int answer;  // to the recovery question; 0: none is asked
    bool close;
    std::string recovery;  // the recovery file the message names
    std::string verb;
  };
  const std::vector<Case> cases = {
      {"set aside at the close", {{"RUN.KIN", input}, {"RUN.SKI", recovered}}, "RUN.$KI", "RUN.KIN", emAllInput, mrNo,
       true, "RUN.SKI", "set aside"},
      {"restored at the opening", {{"RUN.KIN", input}, {"RUN.SKI", recovered}}, "RUN.KI$", "RUN.KIN", emAllInput,
       mrYes, false, "RUN.SKI", "restore"},
      {"a reject list's copy restored",
       {{"RUN.KIN", input}, {"RUN.KRJ", "NY3000002\r\n"}, {"TEMPREJ.SWC", copy}, {"TEMPREJ.SWN", "RUN.KRJ\r\n"}},
       "TEMPREJ.KR$", "RUN.KRJ", emKivoRejects, mrYes, false, "TEMPREJ.SWC", "restore"},
      {"a reject list's copy taken back from its own name",
       {{"RUN.KIN", input}, {"RUN.KRJ", "NY3000002\r\n"}, {"RUN.SWC", copy}}, "TEMPREJ.SWN", "RUN.KRJ",
       emKivoRejects, 0, false, "RUN.SWC", "take back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove_all(entry);
    for (const auto& [name, bytes] : c.files) Write(Path(name), bytes);
    std::filesystem::create_directory(Path(c.blocked));
    Write(Path(c.blocked) + "/inside", "x");
    test::FolderState before = test::ReadFolderState(dir.path());
    ui.Clear();
    if (c.answer != 0) ui.QueueAnswer(c.answer, "Crash recovery file found.");
    auto edit = Open(c.open, c.mode);
    EXPECT_TRUE(ui.AllAnswersUsed());
    EXPECT_TRUE(edit->Opened);
    EXPECT_EQ(edit->RecoveryKind, 0);
    EXPECT_EQ(edit->Mode, c.mode);
    if (c.close) edit->RotateRecoveryFiles();
    EXPECT_THAT(ui.Messages(), ElementsAre("Unable to " + c.verb + " the crash recovery file - " + Path(c.recovery) +
                                           "\n" + Path(c.blocked) + ": Is a directory"));
    // The reject editor built its work file from the list, as without a
    // copy to restore.
    test::FolderState after = test::ReadFolderState(dir.path());
    if (c.mode == emKivoRejects) {
      EXPECT_EQ(after["TEMPREJ.KRJ"], CrLf({Marked(Record("000002"))}));
      after.erase("TEMPREJ.KRJ");
    } else {
      EXPECT_EQ(edit->Records(), Records(1, 3));
    }
    EXPECT_EQ(after, before);
  }
}

// Another list's recovery copy whose list's family another process holds
// (a run of it): the copy cannot be kept under that list's name now. It is
// said, stays where it is with its note, and is neither offered nor
// written over; once the family is free, the next opening keeps it.
TEST_F(EditorFilesTest, AnotherListsCopyIsKeptOnlyWhenItsFamilyIsFree) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 3)));
  Write(Path("RUN.KRJ"), "NY3000002\r\n");
  const std::string copy = CrLf({Marked(Record("000001", "OTHER LIST"))});
  Write(Path("TEMPREJ.SWC"), copy);
  Write(Path("TEMPREJ.SWN"), "OTHER.KRJ\r\n");
  {
    test::LockHolder other(Path("OTHER.KIN"));
    ASSERT_TRUE(other.Held());
    auto edit = Open("RUN.KRJ", emKivoRejects);
    EXPECT_TRUE(edit->Opened);
    EXPECT_EQ(edit->RecoveryKind, 0);
    EXPECT_THAT(ui.Messages(),
                ElementsAre(AllOf(StartsWith("Unable to keep the crash recovery file of OTHER.KRJ - " +
                                             Path("TEMPREJ.SWC") + "\n" + Path("OTHER.SWC") + " is in use by "),
                                  HasSubstr("process " + std::to_string(other.Pid())))));
    EXPECT_FALSE(edit->WriteRecoveryFile());
    edit->RotateRecoveryFiles();
    EXPECT_EQ(ReadFileBytes(Path("TEMPREJ.SWC")), copy);
    EXPECT_EQ(ReadFileBytes(Path("TEMPREJ.SWN")), "OTHER.KRJ\r\n");
    EXPECT_FALSE(FileExists(Path("OTHER.SWC")));
    EXPECT_FALSE(FileExists(Path("TEMPREJ.$KI")));
    EXPECT_FALSE(std::filesystem::exists(Path(".kivo-OTHER")));
  }
  ui.Clear();
  auto edit = Open("RUN.KRJ", emKivoRejects);
  EXPECT_THAT(ui.Messages(), ElementsAre("Crash recovery file of OTHER.KRJ kept as " + Path("OTHER.SWC") + "."));
  EXPECT_EQ(ReadFileBytes(Path("OTHER.SWC")), copy);
  EXPECT_FALSE(FileExists(Path("TEMPREJ.SWC")));
  EXPECT_FALSE(FileExists(Path("TEMPREJ.SWN")));
}

// ---- merge of the edited rejects -------------------------------------------------------------

TEST_F(EditorFilesTest, EditedRejectsTakeTheirPlacesInTheInputAndMakeTheNewRejectList) {
  const std::string input = CrLf(Records(1, 12));
  Write(Path("RUN.KIN"), input);
  Write(Path("RUN.KRJ"), "NY3000005\r\nNY3000010\r\n");
  Write(Path("KIVOIN.BAK"), "older backup");
  Write(Path("TEMP$$$.KRJ"), "stale");
  auto edit = Open("RUN.KRJ", emKivoRejects);
  ASSERT_EQ(edit->Count(), 2);
  edit->SetUC("I219");
  edit->Next();
  edit->SetUC("J189");
  ASSERT_TRUE(edit->SaveRejectWorkFile());

  std::string edited5 = Marked(Record("000005"));
  edited5.replace(45, 5, "I219 ");
  std::string edited10 = Marked(Record("000010"));
  edited10.replace(45, 5, "J189 ");
  std::vector<std::string> expected = Records(1, 12);
  expected[4] = edited5;
  expected[9] = edited10;
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")), CrLf(expected));
  EXPECT_EQ(ReadFileBytes(Path("KIVOIN.BAK")), input);
  // State, activity and number of each input record that was replaced.
  EXPECT_EQ(ReadFileBytes(Path("RUN.KRJ")), "NY3000005\r\nNY3000010\r\n");
  EXPECT_FALSE(FileExists(Path("TEMP$$$.KRJ")));
  EXPECT_EQ(ReadFileBytes(WorkFile("TEMPREJ.KRJ")), CrLf({edited5, edited10}));
  EXPECT_FALSE(run.InputOpen());
}

TEST_F(EditorFilesTest, OldRejectsWithoutAnEditedRecordLeaveAndUnplacedEditsAreAppended) {
  // The old list names 000002 and 000004; the work file holds an edit of
  // 000004 and one of 000020, which the input does not hold.
  Write(Path("RUN.KIN"), CrLf(Records(1, 5)));
  Write(Path("RUN.KRJ"), "NY3000002\r\nNY3000004\r\n");
  const std::string edited4 = Marked(Record("000004", "EDITED"));
  const std::string edited20 = Marked(Record("000020", "EDITED"));
  TKivoEdit merger(Path("RUN.KRJ"), emKivoRejects, environment);
  Write(WorkFile("TEMPREJ.KRJ"), CrLf({edited4, edited20}));
  ASSERT_TRUE(merger.MergeRejectWorkFile());
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")),
            CrLf({Record("000001"), Record("000003"), edited4, Record("000005"), edited20}));
  EXPECT_EQ(ReadFileBytes(Path("RUN.KRJ")), "NY3000004\r\n");
}

TEST_F(EditorFilesTest, WithoutEditedRecordsTheRejectListIsRemoved) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 3)));
  Write(Path("RUN.KRJ"), "NY3000009\r\n");
  TKivoEdit edit(Path("RUN.KRJ"), emKivoRejects, environment);
  EXPECT_FALSE(edit.Opened);
  Write(WorkFile("TEMPREJ.KRJ"), "");
  ASSERT_TRUE(edit.MergeRejectWorkFile());
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")), CrLf(Records(1, 3)));
  EXPECT_EQ(ReadFileBytes(Path("KIVOIN.BAK")), CrLf(Records(1, 3)));
  EXPECT_FALSE(FileExists(Path("RUN.KRJ")));
}

TEST_F(EditorFilesTest, ARejectMergeThatCannotWriteChangesNothing) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 3)));
  Write(Path("RUN.KRJ"), "NY3000002\r\n");
  auto edit = Open("RUN.KRJ", emKivoRejects);
  ASSERT_TRUE(edit->Opened);
  // The input cannot be read: a folder stands in its place.
  std::filesystem::rename(Path("RUN.KIN"), Path("KEPT.KIN"));
  std::filesystem::create_directory(Path("RUN.KIN"));
  EXPECT_FALSE(edit->SaveRejectWorkFile());
  EXPECT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ReadFileBytes(Path("RUN.KRJ")), "NY3000002\r\n");
  EXPECT_FALSE(FileExists(Path("KIVOIN.BAK")));
}

// KIVOIN.BAK is the folder's one: while another process's merge has it, a
// merge of another list's rejects is refused with the in-use sentence,
// before anything is written.
TEST_F(EditorFilesTest, ARejectMergeWhileAnotherHasKivoinBakIsRefused) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 3)));
  Write(Path("RUN.KRJ"), "NY3000002\r\n");
  Write(Path("KIVOIN.BAK"), "the other merge's backup");
  auto edit = Open("RUN.KRJ", emKivoRejects);
  ASSERT_TRUE(edit->Opened);
  edit->SetUC("W19");
  const test::FolderState before = test::ReadFolderState(dir.path());
  {
    test::LockHolder other(Path("KIVOIN.BAK"));
    ASSERT_TRUE(other.Held());
    ui.Clear();
    EXPECT_FALSE(edit->MergeRejectWorkFile());
    EXPECT_THAT(ui.Messages(), ElementsAre(AllOf(StartsWith(Path("KIVOIN.BAK") + " is in use by "),
                                                 HasSubstr("process " + std::to_string(other.Pid())))));
    EXPECT_EQ(test::ReadFolderState(dir.path()), before);
  }
  ui.Clear();
  EXPECT_TRUE(edit->SaveRejectWorkFile());
  EXPECT_EQ(ReadFileBytes(Path("KIVOIN.BAK")), CrLf(Records(1, 3)));
  EXPECT_TRUE(ui.Messages().empty());
}

// ---- merge of the companion rejects ------------------------------------------------------------

using GadroMergeTest = EditorFilesTest;

TEST_F(GadroMergeTest, CompanionRejectsGoBetweenTheInputRecordsAndTheInputWinsADuplicate) {
  Write(Path("RUN.KIN"), CrLf({Record("000000"), Record("000001"), Record("000003"), Record("000005")}));
  const std::string shortReject = Record("000002", "COMPANION").substr(0, 200);
  Write(Path("RUN.GRJ"), shortReject + "\r\n" + Record("000005", "COMPANION") + "\r\n" +
                             Record("000007", "COMPANION") + "\r\n");
  auto edit = Open("RUN.GRJ", emGadroRejects);
  ASSERT_EQ(edit->Count(), 3);
  ui.QueueAnswer(mrYes, "Finished editing ALL rejects?");
  ui.QueueAnswer(mrYes, "Do you wish to merge GRJ file with KIN file?");
  EXPECT_EQ(edit->MergeGadroRejectFile(), 1);
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")),
            CrLf({Record("000000"), Record("000001"), shortReject + std::string(61, ' '), Record("000003"),
                  Record("000005"), Record("000007", "COMPANION")}));
  EXPECT_FALSE(FileExists(Path("RUN.GRJ")));
  EXPECT_FALSE(FileExists(Path("RUN.TMP")));
  EXPECT_THAT(ui.ProgressLog(), ElementsAre("caption: Merging .GRJ file.", "shown", "position: 33", "position: 66", "closed"));
  EXPECT_EQ(ui.Messages().back(), "Duplicate records detected.  Please check data.");
  EXPECT_EQ(ui.shown().back().text, "Duplicate records detected.  Please check data.");
}

TEST_F(GadroMergeTest, WithoutDuplicatesNoWarningFollows) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 2)));
  Write(Path("RUN.GRJ"), CrLf({Record("000003", "COMPANION")}));
  auto edit = Open("RUN.GRJ", emGadroRejects);
  ui.QueueAnswer(mrYes);
  ui.QueueAnswer(mrYes);
  EXPECT_EQ(edit->MergeGadroRejectFile(), 1);
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")), CrLf({Record("000001"), Record("000002"), Record("000003", "COMPANION")}));
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_THAT(ui.ProgressLog(), ElementsAre("caption: Merging .GRJ file.", "shown", "position: 100", "closed"));
}

TEST_F(GadroMergeTest, AnAnswerOtherThanYesStopsBeforeAnyFileChanges) {
  Write(Path("RUN.KIN"), CrLf(Records(1, 2)));
  Write(Path("RUN.GRJ"), CrLf({Record("000003")}));
  auto edit = Open("RUN.GRJ", emGadroRejects);
  ui.QueueAnswer(mrNo, "Finished editing ALL rejects?");
  EXPECT_EQ(edit->MergeGadroRejectFile(), mrNo);
  ui.QueueAnswer(mrYes, "Finished editing ALL rejects?");
  ui.QueueAnswer(mrCancel, "Do you wish to merge GRJ file with KIN file?");
  EXPECT_EQ(edit->MergeGadroRejectFile(), mrCancel);
  EXPECT_EQ(ui.ProgressWindowsCreated(), 0);
  EXPECT_EQ(ReadFileBytes(Path("RUN.KIN")), CrLf(Records(1, 2)));
  EXPECT_TRUE(FileExists(Path("RUN.GRJ")));
}

TEST_F(GadroMergeTest, AMergeWhoseInputCannotBeReadKeepsBothFiles) {
  Write(Path("RUN.GRJ"), CrLf({Record("000003")}));
  auto edit = Open("RUN.GRJ", emGadroRejects);
  std::filesystem::create_directory(Path("RUN.KIN"));
  ui.QueueAnswer(mrYes);
  ui.QueueAnswer(mrYes);
  EXPECT_EQ(edit->MergeGadroRejectFile(), mrCancel);
  EXPECT_THAT(ui.Messages(), ElementsAre("Unable to open file - " + Path("RUN.KIN")));
  EXPECT_EQ(ReadFileBytes(Path("RUN.GRJ")), CrLf({Record("000003")}));
}

}  // namespace
}  // namespace kivo::editor
