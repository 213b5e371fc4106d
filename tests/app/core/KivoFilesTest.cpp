// The application object's file commands without windows (scripted questions,
// dialogs replaced by functions): open by choice in and out of the data
// folder, with a file open and cancelled; a new file with its questions,
// refusals and failures and its header record; the about box's texts; the
// viewing of a file and the reports of the View menu.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Kivo.h"
#include "app/core/KivoFixture.h"
#include "engine/RunFiles.h"
#include "support/LockHolder.h"
#include "support/OtherUser.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using test_support::KivoFixture;
using test_support::Record;

constexpr const char* kFolderQuestion = "Opening file will change default directory.\nDo you wish to do this?";

// The open dialog replaced: records the block it was shown and chooses
// path (or cancels when path is empty).
struct OpenDialog {
  std::vector<TFileCmDlgInfo> shown;
  std::string path;
  void InstallInto(TKivo& kivo) {
    kivo.RunOpenDialog = [this](TFileCmDlgInfo& info) {
      shown.push_back(info);
      if (path.empty()) return false;
      info.FileName = path;
      return true;
    };
  }
};

// ---- open -------------------------------------------------------------------

TEST(KivoFilesTest, AFileInTheDataFolderOpensAsChosenWithoutAQuestion) {
  KivoFixture f;
  OpenDialog dialog;
  dialog.InstallInto(*f.kivo);
  const std::string ini = test::ReadFileBytes(f.dir.File("HALV2003.INI"));
  // Mixed case: the name is kept as it is, never upper-cased.
  dialog.path = f.Data("AbcDefg.kin");
  test::WriteFileBytes(dialog.path, "x");

  EXPECT_TRUE(f.kivo->FileOpen());
  EXPECT_EQ(f.kivo->FileName, f.Data("AbcDefg.kin"));
  EXPECT_TRUE(f.kivo->FileIsOpen);
  ASSERT_EQ(dialog.shown.size(), 1u);
  const TFileCmDlgInfo& block = dialog.shown[0];
  EXPECT_EQ(block.Title, "Open");
  EXPECT_EQ(block.InitialDir, f.dir.File("Data"));
  EXPECT_EQ(block.FileName, "");
  EXPECT_EQ(block.DefaultExt, "*.kin");
  EXPECT_EQ(block.Filter, "KIVO files (*.kin)|*.kin|Answer files (*.ans)|*.ANS|Velstan files (*.vln)|*.VLN");
  EXPECT_THAT(f.ui.Texts(), IsEmpty());
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("HALV2003.INI")), ini);
  // The run files follow the open file.
  EXPECT_EQ(engine::SharedRunFiles().Names().Directory, f.dir.File("Data/"));
  EXPECT_EQ(engine::SharedRunFiles().Names().InputName, "AbcDefg.KIN");
}

TEST(KivoFilesTest, ADataFolderGivenWithATrailingSlashIsTheSameFolder) {
  KivoFixture f;
  f.kivo->DataPath = f.dir.File("Data/");
  OpenDialog dialog;
  dialog.InstallInto(*f.kivo);
  dialog.path = f.Data("ABCDEFG.KIN");
  EXPECT_TRUE(f.kivo->FileOpen());
  EXPECT_EQ(f.kivo->FileName, dialog.path);
  EXPECT_THAT(f.ui.Texts(), IsEmpty());
}

TEST(KivoFilesTest, AFileInAnotherFolderAsksBeforeTheDataFolderChanges) {
  struct Case {
    const char* name;
    const char* folder;   // the chosen file's folder, under the test folder
    bool keyInIni;        // DataPath stands in the settings file
    int answer;
  } cases[] = {
      {"another folder, Yes", "Other", true, mrYes},
      // Not the data folder "Data" on this system, though it differs only in case.
      {"the data folder's name in other case, Yes", "DATA", true, mrYes},
      {"a folder name holding %s, Yes", "50%s done", true, mrYes},
      {"no DataPath key: the change stays in memory", "Other", false, mrYes},
      {"No changes nothing", "Other", true, mrNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KivoFixture f;
    const std::string folder = f.dir.File(c.folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string chosen = folder + "/X1x1X1X.KIN";
    test::WriteFileBytes(chosen, "x");
    const std::string iniPath = f.dir.File("HALV2003.INI");
    if (!c.keyInIni)
      test::WriteFileBytes(iniPath, "[Kivo]\r\nTablePath=" + f.dir.File("Tables") + "\r\n");
    const std::string iniBefore = test::ReadFileBytes(iniPath);
    OpenDialog dialog;
    dialog.InstallInto(*f.kivo);
    dialog.path = chosen;
    f.ui.QueueAnswer(c.answer, kFolderQuestion);

    const bool opened = f.kivo->FileOpen();

    EXPECT_TRUE(f.ui.AllAnswersUsed());
    ASSERT_EQ(f.ui.shown().size(), 1u);
    EXPECT_EQ(f.ui.shown()[0].text, kFolderQuestion);
    EXPECT_EQ(f.ui.shown()[0].buttons, mbYes | mbNo);
    if (c.answer == mrNo) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(f.kivo->DataPath, f.dir.File("Data"));
      EXPECT_EQ(f.kivo->FileName, "");
      EXPECT_FALSE(f.kivo->FileIsOpen);
      EXPECT_EQ(test::ReadFileBytes(iniPath), iniBefore);
      continue;
    }
    EXPECT_TRUE(opened);
    EXPECT_TRUE(f.kivo->FileIsOpen);
    EXPECT_EQ(f.kivo->FileName, chosen);
    EXPECT_EQ(f.kivo->DataPath, folder);
    if (c.keyInIni) {
      // Written at once, although this start writes nothing back at its end.
      EXPECT_EQ(test::ReadFileBytes(iniPath),
                "[Kivo]\r\nTablePath=" + f.dir.File("Tables") + "\r\nDataPath=" + folder +
                    "\r\nBackupPath=" + f.dir.File("Backup") + "\r\n");
    } else {
      EXPECT_EQ(test::ReadFileBytes(iniPath), iniBefore);
    }
  }
}

TEST(KivoFilesTest, WithAFileOpenTheCloseQuestionComesFirst) {
  KivoFixture f;
  // A "%" in the path is shown as it is.
  const std::string open = f.Open("50%s.KIN", {Record("000000")});
  const std::string question = "The File " + open + " is still open, close it?";
  OpenDialog dialog;
  dialog.InstallInto(*f.kivo);
  dialog.path = f.Data("ABCDEFG.KIN");

  // No keeps the open file, and no dialog is shown.
  f.ui.QueueAnswer(mrNo, question);
  EXPECT_FALSE(f.kivo->FileOpen());
  EXPECT_EQ(f.kivo->FileName, open);
  EXPECT_TRUE(f.kivo->FileIsOpen);
  EXPECT_THAT(dialog.shown, IsEmpty());
  ASSERT_EQ(f.ui.shown().size(), 1u);
  EXPECT_EQ(f.ui.shown()[0].text, question);

  // Yes closes it, then the dialog opens the other file.
  f.ui.Clear();
  f.ui.QueueAnswer(mrYes, question);
  EXPECT_TRUE(f.kivo->FileOpen());
  EXPECT_EQ(f.kivo->FileName, f.Data("ABCDEFG.KIN"));
  EXPECT_TRUE(f.kivo->FileIsOpen);
  EXPECT_EQ(dialog.shown.size(), 1u);
  EXPECT_THAT(f.ui.DebugLines(), ElementsAre("TKivo::FileOpen() called.", "Closing File" + open,
                                             "Called - TKivo::GetFileSpec()"));
  EXPECT_TRUE(f.ui.AllAnswersUsed());
}

TEST(KivoFilesTest, ACancelledDialogOpensNothing) {
  KivoFixture f;
  OpenDialog dialog;
  dialog.InstallInto(*f.kivo);
  EXPECT_FALSE(f.kivo->FileOpen());
  EXPECT_EQ(dialog.shown.size(), 1u);
  EXPECT_EQ(f.kivo->FileName, "");
  EXPECT_FALSE(f.kivo->FileIsOpen);
  EXPECT_EQ(f.kivo->DataPath, f.dir.File("Data"));
  // Without an open dialog nothing can be chosen.
  f.kivo->RunOpenDialog = nullptr;
  EXPECT_FALSE(f.kivo->FileOpen());
  EXPECT_THAT(f.ui.Texts(), IsEmpty());
}

TEST(KivoFilesTest, TheFileSpecFollowsTheDataFolderAndLeavesKindFourAlone) {
  KivoFixture f;
  TFileCmDlgInfo info;
  info.FileName = "old";
  f.kivo->GetFileSpec(info, 4);
  EXPECT_EQ(info.FileName, "old");
  EXPECT_EQ(info.Filter, "");
  // An empty data folder: the program's folder.
  f.kivo->DataPath.clear();
  f.kivo->GetFileSpec(info, 0);
  EXPECT_EQ(info.InitialDir + "/", f.dir.path());
  EXPECT_EQ(info.FileName, "");
  // Another application code fills no file types.
  TFileCmDlgInfo other;
  f.kivo->AppCode = "GADR";
  f.kivo->GetFileSpec(other, 0);
  EXPECT_EQ(other.DefaultExt, "");
  EXPECT_EQ(other.Filter, "");
}

// ---- new --------------------------------------------------------------------

// The header record of the dialog values 2009, NY, 1, 0012, 3, 012, column
// by column: 1-4 year, 5-6 state, 7-12 "000000", 13 coder status, 14-17 lot,
// 18 section, 19-21 shipment, 22-33 twelve "0", 34-43 blanks, 44 "0",
// 45-261 blanks.
std::string ExpectedHeader() {
  const std::string header = std::string("2009") + "NY" + "000000" + "1" + "0012" + "3" + "012" + "000000000000" +
                             std::string(10, ' ') + "0" + std::string(217, ' ');
  EXPECT_EQ(header.size(), 261u);
  return header;
}

struct NewFile : KivoFixture {
  std::vector<std::string> entries;  // what the name query gives, in turn
  int queries = 0;
  bool headerOk = true;
  std::vector<HeaderFields> headerShown;
  std::size_t statesShown = 0;

  NewFile() {
    kivo->AskNewFileName = [this]() -> std::optional<std::string> {
      if (static_cast<std::size_t>(queries) >= entries.size()) return std::nullopt;
      return entries[static_cast<std::size_t>(queries++)];
    };
    kivo->ShowHeaderDialog = [this](HeaderFields& fields, const StateList& states) {
      headerShown.push_back(fields);
      statesShown = states.Size();
      fields = HeaderFields{"2009", "NY", "1", "0012", "3", "012"};
      return headerOk;
    };
  }
};

TEST(KivoFilesTest, ANewFileHoldsItsHeaderRecordAloneWithoutALineEnd) {
  NewFile f;
  const std::string open = f.Open("OLDFILE.KIN", {Record("000000")});
  f.kivo->Header = HeaderFields{"1999", "CA", "2", "0001", "1", "001"};
  f.entries = {"ABCDEFG"};
  f.ui.QueueAnswer(mrYes, "Close File: " + open);

  EXPECT_TRUE(f.kivo->FileNew());

  EXPECT_TRUE(f.ui.AllAnswersUsed());
  EXPECT_EQ(f.ui.shown().size(), 1u);
  EXPECT_EQ(f.ui.shown()[0].text, "Close File: " + open);
  EXPECT_EQ(f.kivo->FileName, f.Data("ABCDEFG.KIN"));
  EXPECT_FALSE(f.kivo->FileIsOpen);
  // The dialog started empty, with the state list loaded.
  ASSERT_EQ(f.headerShown.size(), 1u);
  EXPECT_EQ(f.headerShown[0], HeaderFields{});
  EXPECT_EQ(f.statesShown, 3u);
  EXPECT_EQ(test::ReadFileBytes(f.Data("ABCDEFG.KIN")), ExpectedHeader());
  // The open file was only closed.
  EXPECT_EQ(test::ReadFileBytes(open), Record("000000") + "\r\n");
}

TEST(KivoFilesTest, NoToTheCloseQuestionLeavesEverythingAsItWas) {
  NewFile f;
  const std::string open = f.Open("OLDFILE.KIN", {Record("000000")});
  f.entries = {"ABCDEFG"};
  f.ui.QueueAnswer(mrNo, "Close File: " + open);
  EXPECT_FALSE(f.kivo->FileNew());
  EXPECT_EQ(f.kivo->FileName, open);
  EXPECT_TRUE(f.kivo->FileIsOpen);
  EXPECT_EQ(f.queries, 0);
  EXPECT_FALSE(test::FileExists(f.Data("ABCDEFG.KIN")));
}

TEST(KivoFilesTest, TheNameMustHaveExactlySevenCharacters) {
  NewFile f;
  f.entries = {"ABCDEF", "ABCDEFGH", "  ABCDEFG "};
  EXPECT_TRUE(f.kivo->FileNew());
  EXPECT_EQ(f.queries, 3);
  EXPECT_THAT(f.ui.Messages(),
              ElementsAre("File Name must be EXACTLY 7 characters.", "File Name must be EXACTLY 7 characters."));
  EXPECT_EQ(f.kivo->FileName, f.Data("ABCDEFG.KIN"));
  EXPECT_EQ(test::ReadFileBytes(f.Data("ABCDEFG.KIN")), ExpectedHeader());

  // The name alone, with the upper-case extension of the KIVO files.
  f.ui.Clear();
  f.entries = {"XYZ1234"};
  f.queries = 0;
  std::string name;
  EXPECT_TRUE(f.kivo->QueryNewFileName(name));
  EXPECT_EQ(name, "XYZ1234.KIN");
}

TEST(KivoFilesTest, ACancelledNameQueryCreatesNothing) {
  NewFile f;
  f.entries = {"ABC"};  // then cancelled
  EXPECT_FALSE(f.kivo->FileNew());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("File Name must be EXACTLY 7 characters."));
  EXPECT_EQ(f.kivo->FileName, "");
  EXPECT_THAT(f.headerShown, IsEmpty());
  // Without a name query it counts as cancelled.
  f.kivo->AskNewFileName = nullptr;
  std::string name = "kept";
  EXPECT_FALSE(f.kivo->QueryNewFileName(name));
  EXPECT_EQ(name, "kept");
}

TEST(KivoFilesTest, AnExistingNameIsRefusedAndNoNameIsLeftBehind) {
  NewFile f;
  // Found whatever the case of its name.
  test::WriteFileBytes(f.Data("ABCDEFG.kin"), "mine");
  f.entries = {"ABCDEFG"};
  EXPECT_FALSE(f.kivo->FileNew());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("File already exists.  Creation cancelled."));
  EXPECT_EQ(f.kivo->FileName, "");
  EXPECT_FALSE(f.kivo->FileIsOpen);
  EXPECT_THAT(f.headerShown, IsEmpty());
  EXPECT_EQ(test::ReadFileBytes(f.Data("ABCDEFG.kin")), "mine");
  EXPECT_FALSE(test::FileExists(f.Data("ABCDEFG.KIN")));
}

TEST(KivoFilesTest, ACancelledHeaderDialogCreatesNothing) {
  NewFile f;
  f.entries = {"ABCDEFG"};
  f.headerOk = false;
  EXPECT_FALSE(f.kivo->FileNew());
  EXPECT_EQ(f.headerShown.size(), 1u);
  EXPECT_EQ(f.kivo->FileName, "");
  EXPECT_FALSE(test::FileExists(f.Data("ABCDEFG.KIN")));
  EXPECT_THAT(f.ui.Texts(), IsEmpty());
  // Without a header dialog it counts as cancelled too.
  f.kivo->ShowHeaderDialog = nullptr;
  f.queries = 0;
  EXPECT_FALSE(f.kivo->FileNew());
  EXPECT_FALSE(test::FileExists(f.Data("ABCDEFG.KIN")));
}

// The family's lock is taken before anything else: a data folder that is
// missing, or that the coder may not write, is found before the header
// dialog, and said with the file and the reason.
TEST(KivoFilesTest, AFileThatCannotBeCreatedIsSaidWithTheReason) {
  NewFile f;
  f.entries = {"ABCDEFG"};
  // The data folder does not exist.
  f.kivo->DataPath = f.dir.File("Gone");
  EXPECT_FALSE(f.kivo->FileNew());
  EXPECT_THAT(f.ui.Messages(),
              ElementsAre(AllOf(StartsWith("Cannot create file \"" + f.dir.File("Gone/ABCDEFG.KIN") + "\". "),
                                EndsWith(": No such file or directory"))));
  EXPECT_THAT(f.headerShown, IsEmpty());
  EXPECT_EQ(f.kivo->FileName, "");
  EXPECT_FALSE(f.kivo->FileIsOpen);
}

// A data folder the coder may not write (as an ordinary user: run as root,
// the steps are an unprivileged coder's, for whom permissions hold): from
// the start, or made so while the header dialog is open, when only the
// commit that gives the file its name finds it.
TEST(KivoFilesTest, AReadOnlyDataFolderLeavesNothingBehind) {
  for (const bool duringTheDialog : {false, true}) {
    SCOPED_TRACE(duringTheDialog ? "during the dialog" : "from the start");
    NewFile f;
    f.entries = {"ABCDEFG"};
    if (test::CanActAsOtherUser()) {
      ASSERT_TRUE(test::GiveTo(f.dir.path(), test::CoderUid(), 0755));
    }
    const std::string data = f.dir.File("Data");
    if (duringTheDialog) {
      f.kivo->ShowHeaderDialog = [&data](HeaderFields& fields, const StateList&) {
        fields = HeaderFields{"2009", "NY", "1", "0012", "3", "012"};
        return ::chmod(data.c_str(), 0555) == 0;
      };
    } else {
      ASSERT_EQ(::chmod(data.c_str(), 0555), 0);
    }
    EXPECT_TRUE(test::RunAsCoder([&f, duringTheDialog] {
      EXPECT_FALSE(f.kivo->FileNew());
      EXPECT_THAT(f.ui.Messages(),
                  ElementsAre(AllOf(StartsWith("Cannot create file \"" + f.Data("ABCDEFG.KIN") + "\". "),
                                    HasSubstr(duringTheDialog ? f.Data(".kivo-ABCDEFG/") : f.Data(".ABCDEFG.lock")),
                                    EndsWith("Permission denied"))));
      EXPECT_EQ(f.kivo->FileName, "");
    }));
    ::chmod(data.c_str(), 0755);
    EXPECT_FALSE(test::FileExists(f.Data("ABCDEFG.KIN")));
    EXPECT_FALSE(std::filesystem::exists(f.Data(".kivo-ABCDEFG")));
  }
}

// Another coder's operation on the family (the lock held by another
// process), or a staging folder of the family that is no folder: refused
// before the header dialog, with the lock's sentence, and nothing made.
TEST(KivoFilesTest, ANewFileOfAFamilyInUseIsRefusedBeforeTheDialog) {
  {
    NewFile f;
    f.entries = {"ABCDEFG"};
    test::LockHolder other(f.Data("abcdefg.vin"));
    ASSERT_TRUE(other.Held());
    EXPECT_FALSE(f.kivo->FileNew());
    EXPECT_THAT(f.ui.Messages(), ElementsAre(AllOf(StartsWith(f.Data("ABCDEFG.KIN") + " is in use by "),
                                                   HasSubstr("process " + std::to_string(other.Pid())))));
    EXPECT_THAT(f.headerShown, IsEmpty());
    EXPECT_EQ(f.kivo->FileName, "");
    EXPECT_FALSE(test::FileExists(f.Data("ABCDEFG.KIN")));
  }
  {
    NewFile f;
    f.entries = {"ABCDEFG"};
    test::WriteFileBytes(f.Data(".kivo-ABCDEFG"), "not a folder");
    EXPECT_FALSE(f.kivo->FileNew());
    EXPECT_THAT(f.ui.Messages(), ElementsAre(AllOf(StartsWith("Cannot create file \"" + f.Data("ABCDEFG.KIN") + "\". "),
                                                   HasSubstr(f.Data(".kivo-ABCDEFG")))));
    EXPECT_THAT(f.headerShown, IsEmpty());
    EXPECT_FALSE(test::FileExists(f.Data("ABCDEFG.KIN")));
    EXPECT_EQ(test::ReadFileBytes(f.Data(".kivo-ABCDEFG")), "not a folder");
  }
}

// A file made under the name while the header dialog was open, by a
// program that takes no lock, is never replaced.
TEST(KivoFilesTest, AFileMadeWhileTheDialogWasOpenIsKept) {
  NewFile f;
  f.entries = {"ABCDEFG"};
  f.kivo->ShowHeaderDialog = [&f](HeaderFields& fields, const StateList&) {
    fields = HeaderFields{"2009", "NY", "1", "0012", "3", "012"};
    return test::WriteFileBytes(f.Data("abcdefg.kin"), "made meanwhile");
  };
  EXPECT_FALSE(f.kivo->FileNew());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("File already exists.  Creation cancelled."));
  EXPECT_EQ(f.kivo->FileName, "");
  EXPECT_EQ(test::ReadFileBytes(f.Data("abcdefg.kin")), "made meanwhile");
  EXPECT_FALSE(test::FileExists(f.Data("ABCDEFG.KIN")));
}

TEST(KivoFilesTest, WithoutTheStateListNoFileIsCreated) {
  NewFile f;
  f.entries = {"ABCDEFG"};
  ASSERT_EQ(std::remove(f.dir.File("Tables/States03.txt").c_str()), 0);
  EXPECT_FALSE(f.kivo->FileNew());
  EXPECT_EQ(f.ui.Messages().size(), 1u);
  EXPECT_THAT(f.headerShown, IsEmpty());
  EXPECT_EQ(f.kivo->FileName, "");
  EXPECT_FALSE(test::FileExists(f.Data("ABCDEFG.KIN")));
}

// ---- about and view ---------------------------------------------------------

TEST(KivoFilesTest, TheAboutBoxShowsTheProductAndTheEdition) {
  KivoFixture f;
  std::vector<std::string> shown;
  f.kivo->ShowAboutBox = [&](const std::string& caption, const std::string& product, const std::string& version) {
    shown = {caption, product, version};
  };
  f.kivo->ShowAbout();
  EXPECT_THAT(shown, ElementsAre("About KIVO for Windows", "KIVO for Windows", "2009.50"));
}

struct Viewer {
  std::vector<std::pair<std::string, std::string>> shown;  // path, caption
  void InstallInto(TKivo& kivo) {
    kivo.ShowReportViewer = [this](const std::string& path, const std::string& caption) {
      shown.emplace_back(path, caption);
    };
  }
};

TEST(KivoFilesTest, AFileIsViewedByItsExtensionOrSaidMissing) {
  KivoFixture f;
  Viewer viewer;
  viewer.InstallInto(*f.kivo);
  f.Open("ABCDEFG.KIN", {Record("000000")});
  EXPECT_FALSE(f.kivo->ViewFileWithExt(".KST"));
  EXPECT_THAT(f.ui.Messages(), ElementsAre("The File:" + f.Data("ABCDEFG.KST") + ", could not be found."));
  EXPECT_THAT(viewer.shown, IsEmpty());

  // Found whatever the case of its extension.
  test::WriteFileBytes(f.Data("ABCDEFG.kst"), "report\r\n");
  f.ui.Clear();
  EXPECT_TRUE(f.kivo->ViewFileWithExt(".KST"));
  EXPECT_THAT(viewer.shown,
              ElementsAre(std::pair(f.Data("ABCDEFG.kst"), "Viewing File: " + f.Data("ABCDEFG.kst"))));
  EXPECT_THAT(f.ui.Texts(), IsEmpty());
}

TEST(KivoFilesTest, TheViewReportsAreBuiltAndShownOrSaidMissing) {
  KivoFixture f;
  Viewer viewer;
  viewer.InstallInto(*f.kivo);
  f.Open("NY09012.KIN", {Record("000000"), Record("000101")});
  // Nothing to report: no .GRJ, no .VLN, no .KRJ.
  EXPECT_FALSE(f.kivo->ViewInfileReport(".GRJ"));
  EXPECT_FALSE(f.kivo->ViewUCControlTable());
  EXPECT_FALSE(f.kivo->ViewRejectMessages());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("No Report Generated", "No Report Generated", "No Report Generated"));
  EXPECT_THAT(viewer.shown, IsEmpty());

  test::WriteFileBytes(f.Data("NY09012.VLN"), std::string("2009NY000101") + std::string(38, 'v') + "I219 " +
                                                  std::string(352, 'w') + "\r\n");
  test::WriteFileBytes(f.Data("NY09012.KRJ"), "NY4000101\r\n");
  test::WriteFileBytes(f.Data("NY09012.KMS"), "2009NY00010101  NO UC CODED\r\n");
  f.ui.Clear();
  EXPECT_TRUE(f.kivo->ViewInfileReport(".KIN"));
  EXPECT_TRUE(f.kivo->ViewUCControlTable());
  EXPECT_TRUE(f.kivo->ViewRejectMessages());
  EXPECT_THAT(f.ui.Texts(), IsEmpty());
  ASSERT_EQ(viewer.shown.size(), 3u);
  for (const char* ext : {".RPT", ".VXO", ".RMS"}) {
    const std::string report = f.Data(std::string("NY09012") + ext);
    EXPECT_TRUE(test::FileExists(report)) << ext;
  }
  EXPECT_EQ(viewer.shown[0].second, "Viewing File: " + f.Data("NY09012.RPT"));
  EXPECT_EQ(viewer.shown[1].second, "Viewing File: " + f.Data("NY09012.VXO"));
  EXPECT_EQ(viewer.shown[2].second, "Viewing File: " + f.Data("NY09012.RMS"));
}

}  // namespace
}  // namespace kivo::app
