// The main window, offscreen with the scripted user interface: the menu
// tree, the menu states over folders of run files, the start with a
// reopened file, the processing commands' size checks and a cancelled run
// with the busy guard, the focus after the record editor, the two key
// combinations, the clock, the exit question and the single-instance
// channel.
#include "app/KivoFrm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sys/stat.h>

#include "app/ProgramEntry.h"
#include "app/core/Backup.h"
#include "app/core/Kivo.h"
#include "app/gui/FrmKivoFilter.h"
#include "engine/RunFiles.h"
#include "shared/Edition.h"
#include "shared/ProgressDialog.h"
#include "companion/CompanionTestSupport.h"
#include "shared/ScriptedUserInterface.h"
#include "support/ModalSteps.h"
#include "support/QtKeys.h"
#include "support/TestFiles.h"
#include "support/LockHolder.h"

namespace kivo::app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// A record of the 2010 edition's layout: year 2010, state NY, the
// certificate number, the header columns, blanks, column 44 "0".
std::string Record(const std::string& cert, std::size_t width = 261) {
  std::string line = "2010NY" + cert + "100123012" + std::string(12, '0');
  line.resize(width, ' ');
  if (width >= 44) line[43] = '0';
  return line;
}

// A program folder with settings, the sample's decision tables and a data
// folder; the window over it, with the scripted user interface.
struct Window {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  std::unique_ptr<TKIVOFrm> frm;

  // extraSettings: more lines of the [Kivo] section.
  explicit Window(const std::string& extraSettings = "", bool create = true) {
    SetCurrentEdition(kEdition2010);
    ::mkdir(dir.File("Data").c_str(), 0755);
    std::filesystem::copy(std::string(KIVO_SOURCE_DIR) + "/data/sample/Tables", dir.File("Tables"));
    test::WriteFileBytes(dir.File("HALV2003.INI"), "[Kivo]\r\nTablePath=" + dir.File("Tables") + "\r\nDataPath=" +
                                                       dir.File("Data") + "\r\n" + extraSettings);
    if (create) Create();
  }
  ~Window() {
    frm.reset();
    SetCurrentEdition(kEdition2009);
  }
  void Create() { frm = std::make_unique<TKIVOFrm>(dir.path()); }

  std::string Data(const std::string& name) const { return dir.File("Data/" + name); }
  void Put(const std::string& name, const std::string& bytes = "x") { test::WriteFileBytes(Data(name), bytes); }
  // Makes Data/name the open file (its files as they are) and derives the
  // state.
  void Open(const std::string& name) {
    frm->Kivo()->FileName = Data(name);
    frm->Kivo()->FileIsOpen = true;
    frm->SetMenuState(1);
  }
  bool Enabled(const std::string& item) const { return frm->Item(item)->isEnabled(); }
  void Trigger(const std::string& item) { frm->Item(item)->trigger(); }
  // The key combination released on the window.
  void KeyUp(int key, Qt::KeyboardModifiers mods) {
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(frm.get(), &release);
  }
  void KeyPress(int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(frm.get(), &press);
  }
};

// ---- the menu tree ----------------------------------------------------------

struct TreeRow {
  std::string name;
  std::string caption;
  std::string shortcut;
  int help;
};

// The menu bar as it stands: each top menu followed by its items.
std::vector<TreeRow> ShownTree(const TKIVOFrm& frm) {
  std::vector<TreeRow> rows;
  for (QAction* top : frm.menuBar()->actions()) {
    rows.push_back({top->objectName().toStdString(), top->text().toStdString(), "", TKIVOFrm::HelpContextOf(top)});
    for (QAction* item : top->menu()->actions()) {
      if (item->isSeparator())
        rows.push_back({"", "-", "", 0});
      else
        rows.push_back({item->objectName().toStdString(), item->text().toStdString(),
                        item->shortcut().toString(QKeySequence::PortableText).toStdString(),
                        TKIVOFrm::HelpContextOf(item)});
    }
  }
  return rows;
}

TEST(KivoFrmTest, MenuTreeHasEveryItemWithItsCaptionShortcutAndHelpContext) {
  Window w;
  const std::vector<TreeRow> expected = {
      {"FileMnu", "&File", "", 236},
      {"FileNewMnu", "&New Input File", "Ctrl+F2", 46},
      {"FileOpenMnu", "&Open Input File", "F2", 47},
      {"FileCloseMnu", "&Close Input File", "Ctrl+F4", 65},
      {"FileMergeVelstanMnu", "&Merge Multiple VELSTAN Files", "", 32},
      {"BackupRestoreFromBackupMnu", "&Restore From Backup", "", 64},
      {"", "-", "", 0},
      {"FileExitMnu", "E&xit", "Alt+X", 66},
      {"EditMnu", "&Edit", "", 51},
      {"EditHeaderInfoMnu", "&Header Info", "", 118},
      {"", "-", "", 0},
      {"EditGADRORejMnu", "&GADRO Rejects", "", 49},
      {"EditKIVORejMnu", "&KIVO Rejects", "", 58},
      {"EditAllInputMnu", "All &Input Records", "F4", 51},
      {"ProcessMnu", "&Process", "", 56},
      {"ProcessKIVOInputMnu", "&KIVO Input", "", 56},
      {"ProcessKIVORejectsMnu", "KIVO &Rejects", "", 59},
      {"ProcessVelstanMnu", "&VELSTAN", "", 60},
      {"RerunVelstanMnu", "&Rerun Velstan", "", 234},
      {"ViewReportsMnu", "&View/Report", "", 240},
      {"ViewGADRORejectsMnu", "&GADRO Rejects", "", 48},
      {"ViewKIVORejectsMnu", "&KIVO Rejects", "", 238},
      {"ViewKIVOStatsMnu", "KIVO &Stats", "", 57},
      {"ViewVelstanStatsMnu", "&VELSTAN Stats", "", 61},
      {"ViewKIVOInputMnu", "KIVO &Input", "", 240},
      {"ViewUCodesMnu", "&UCodes", "", 240},
      {"ViewRareCausesMnu", "&Rare Causes", "", 62},
      {"BackupMnu", "&Backup", "", 33},
      {"BackupAllFilesMnu", "&Backup All Files", "", 63},
      {"BackupSendAllFilestoQVRSMnu", "&Send Files to QVRS", "", 72},
      {"BackupVLN1", "Backup &VLN", "", 72},
      {"ToolsMnu", "&Tools", "", 42},
      {"ToolsKIVOSequenceCheckMnu", "&KIVO Sequence Check", "", 54},
      {"ToolsVelstanSequenceCheckMnu", "&VELSTAN Sequence Check", "", 55},
      {"ToolsEditQCFileMnu", "Edit &QC File", "", 53},
      {"ToolsUndo21", "Undo '&2'", "", 233},
      {"RebuildGRJFile1", "&Rebuild GRJ File", "", 253},
      {"ToolsFilter1", "&Filter", "", 169},
      {"CopyVLN", "&Copy Velstan", "", 172},
      {"ToolsOptionsMnu", "&Options", "", 67},
      {"HelpMnu", "&Help", "", 10},
      {"HelpContentsMnu", "&Contents", "F1", 10},
      {"HelpIndexMnu", "&Index", "", 10},
      {"", "-", "", 0},
      {"HelpAboutKIVOMnu", "&About KIVO", "", 40},
  };
  const std::vector<TreeRow> shown = ShownTree(*w.frm);
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(shown[i].name, expected[i].name);
    EXPECT_EQ(shown[i].caption, expected[i].caption);
    EXPECT_EQ(shown[i].shortcut, expected[i].shortcut);
    EXPECT_EQ(shown[i].help, expected[i].help);
  }

  // The items that start disabled, before the first state is set.
  std::vector<std::string> off;
  for (const MenuItemSpec& item : MainMenuTree())
    if (!item.initiallyEnabled) off.push_back(item.name);
  EXPECT_THAT(off, ElementsAre("BackupRestoreFromBackupMnu", "ProcessMnu", "ViewReportsMnu", "ViewRareCausesMnu",
                               "BackupMnu", "BackupVLN1", "ToolsVelstanSequenceCheckMnu"));
}

TEST(KivoFrmTest, F1OnAHighlightedItemOpensItsHelpContext) {
  Window w;
  w.Put("ABC.KIN", Record("000000") + "\r\n");
  w.Open("ABC.KIN");
  QMenu* tools = w.frm->Menu("ToolsMnu");
  tools->popup(QPoint(0, 0));
  tools->setActiveAction(w.frm->Item("ToolsUndo21"));
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(tools, &f1);
  tools->hide();
  EXPECT_THAT(w.ui.HelpRequests(), ElementsAre(233));
}

// ---- the menu states --------------------------------------------------------

// The state table: per item, one character for each state 0-5 ('.' left
// as it was).
const std::map<std::string, std::string>& StateTable() {
  static const std::map<std::string, std::string> table = {
      {"FileNewMnu", "111111"},
      {"FileOpenMnu", "111111"},
      {"FileCloseMnu", "011111"},
      {"FileMergeVelstanMnu", "100000"},
      {"BackupRestoreFromBackupMnu", "100000"},
      {"EditMnu", "011111"},
      {"EditHeaderInfoMnu", ".01000"},
      {"EditGADRORejMnu", "010000"},
      {"EditKIVORejMnu", "000100"},
      {"EditAllInputMnu", "001111"},
      {"ProcessMnu", "001011"},
      {"ProcessKIVOInputMnu", "001000"},
      {"ProcessKIVORejectsMnu", "000000"},
      {"ProcessVelstanMnu", "000010"},
      {"RerunVelstanMnu", "000001"},
      {"ViewReportsMnu", "0....."},
      {"ViewGADRORejectsMnu", "010000"},
      {"ViewKIVORejectsMnu", "000100"},
      {"ViewKIVOStatsMnu", "000111"},
      {"ViewVelstanStatsMnu", "00000."},
      {"ViewKIVOInputMnu", "011111"},
      {"ViewUCodesMnu", "000001"},
      {"ViewRareCausesMnu", "0....."},
      {"BackupMnu", "011111"},
      {"BackupAllFilesMnu", "011111"},
      {"BackupSendAllFilestoQVRSMnu", "000001"},
      {"BackupVLN1", "000001"},
      {"ToolsMnu", "101111"},
      {"ToolsKIVOSequenceCheckMnu", "001111"},
      {"ToolsVelstanSequenceCheckMnu", "000001"},
      {"ToolsEditQCFileMnu", "001111"},
      {"ToolsUndo21", "001111"},
      {"RebuildGRJFile1", "001010"},
      {"ToolsFilter1", "001011"},
      {"CopyVLN", "000001"},
      {"ToolsOptionsMnu", "100000"},
      // Enabled in every state but busy; Index never.
      {"FileMnu", "111111"},
      {"HelpMnu", "111111"},
      {"FileExitMnu", "111111"},
      {"HelpContentsMnu", "111111"},
      {"HelpAboutKIVOMnu", "111111"},
      {"HelpIndexMnu", "000000"},
  };
  return table;
}

struct StateCase {
  const char* label;
  const char* open;                  // the open file in Data, "" for none
  std::vector<const char*> files;    // its neighbours
  int expected;
  // The "." items and the Edit menu, as the case leaves them.
  std::map<std::string, bool> also;
  // The bytes of ABC.KRJ, written when not null.
  const char* rejects = nullptr;
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.label; }

class MenuStateTest : public testing::TestWithParam<StateCase> {};

TEST_P(MenuStateTest, DerivesTheStateFromTheFilesNextToTheOpenFile) {
  const StateCase& c = GetParam();
  Window w;
  for (const char* name : c.files) w.Put(name);
  if (c.rejects != nullptr) w.Put("ABC.KRJ", c.rejects);
  if (*c.open != '\0') {
    w.Put(c.open, Record("000000") + "\r\n");
    w.Open(c.open);
  } else {
    w.frm->SetMenuState(1);
  }
  EXPECT_EQ(w.frm->MenuState(), c.expected);
  for (const auto& [item, states] : StateTable()) {
    const char setting = states[static_cast<std::size_t>(c.expected)];
    if (setting == '.' || c.also.contains(item)) continue;
    EXPECT_EQ(w.Enabled(item), setting == '1') << item;
  }
  for (const auto& [item, enabled] : c.also) EXPECT_EQ(w.Enabled(item), enabled) << item;
  if (c.expected == msNoFile) {
    EXPECT_FALSE(w.frm->Kivo()->FileIsOpen);
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, MenuStateTest,
    testing::Values(
        // An empty file name is no file, whatever state is asked for.
        StateCase{"NoFile", "", {}, 0, {{"EditHeaderInfoMnu", true}}},
        StateCase{"GadroRejects", "ABC.KIN", {"ABC.GRJ", "ABC.KRJ"}, 1,
                  {{"ViewReportsMnu", true}, {"ViewRareCausesMnu", false}}},
        StateCase{"InputOnly", "ABC.KIN", {}, 2, {{"ViewReportsMnu", true}, {"ViewRareCausesMnu", false}}},
        StateCase{"KivoRejects", "ABC.KIN", {"ABC.KRJ", "ABC.VIN", "ABC.KST"}, 3, {{"ViewRareCausesMnu", false}}},
        // The header record's reject line alone holds nothing back: the
        // state is that of the files without the .KRJ.
        StateCase{"HeaderRejectOnlyWithVin", "ABC.KIN", {"ABC.VIN", "ABC.KST"}, 4, {}, "NY 000000\r\n"},
        StateCase{"HeaderRejectOnlyWithVln", "ABC.KIN", {"ABC.VLN", "ABC.VIN", "ABC.KST"}, 5,
                  {{"ViewVelstanStatsMnu", false}}, "NY 000000\r\n"},
        StateCase{"HeaderAndAnotherReject", "ABC.KIN", {"ABC.VIN", "ABC.KST"}, 3, {{"ViewRareCausesMnu", false}},
                  "NY 000000\r\nNY 000304\r\n"},
        StateCase{"TranslationInput", "ABC.KIN", {"ABC.VIN", "ABC.KST"}, 4, {}},
        StateCase{"TranslationOutput", "ABC.KIN", {"ABC.VLN", "ABC.VIN", "ABC.RAR"}, 5,
                  {{"ViewRareCausesMnu", true}, {"ViewVelstanStatsMnu", false}}},
        StateCase{"TranslationOutputWithStats", "ABC.KIN", {"ABC.VLN", "ABC.VST"}, 5,
                  {{"ViewVelstanStatsMnu", true}}},
        // A .VLN file opens without the Edit menu.
        StateCase{"VlnOpen", "ABC.VLN", {}, 5, {{"EditMnu", false}}},
        // Letter case does not matter for the files next to it.
        StateCase{"LowerCaseNeighbours", "abc.kin", {"abc.vin", "Abc.Kst"}, 4, {}},
        StateCase{"AnswerFile", "ABC.ANS", {}, 2, {{"EditMnu", true}}},
        StateCase{"FilterResult", "ABC.$KK", {}, 2, {{"EditMnu", false}}}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.label); });

TEST(KivoFrmTest, BusyStateDisablesTheTopMenusAndTheNextStateRestoresTheItems) {
  Window w;
  w.Put("ABC.VLN");
  w.Put("ABC.VST");
  w.Put("ABC.KIN", Record("000000") + "\r\n");
  w.Open("ABC.KIN");
  std::map<std::string, bool> before;
  for (const auto& [item, states] : StateTable()) before[item] = w.Enabled(item);

  EXPECT_TRUE(w.frm->SetMenuState(msBusy));
  for (const char* top : {"FileMnu", "EditMnu", "ProcessMnu", "ViewReportsMnu", "BackupMnu", "ToolsMnu", "HelpMnu"})
    EXPECT_FALSE(w.Enabled(top)) << top;
  for (const auto& [item, enabled] : before) {
    if (w.frm->Menu(item) == nullptr) {
      EXPECT_EQ(w.Enabled(item), enabled) << item;
    }
  }

  EXPECT_FALSE(w.frm->SetMenuState(1));
  for (const auto& [item, enabled] : before) EXPECT_EQ(w.Enabled(item), enabled) << item;
}

// A shortcut of an enabled item in a disabled menu does nothing: F4 (All
// Input Records) with a .VLN open.
TEST(KivoFrmTest, ItemOfADisabledMenuDoesNothing) {
  Window w;
  w.Put("ABC.VLN", std::string(407, 'x') + "\r\n");
  w.Open("ABC.VLN");
  ASSERT_TRUE(w.Enabled("EditAllInputMnu"));
  ASSERT_FALSE(w.Enabled("EditMnu"));
  w.Trigger("EditAllInputMnu");
  EXPECT_THAT(w.ui.Texts(), IsEmpty());
}

// ---- the start ----------------------------------------------------------------

struct StartCase {
  const char* label;
  std::string firstLine;  // "" for a missing file
  int answer;             // to the data-year question; 0 when none is asked
  int state;
  bool captioned;
  bool nameKept;
  std::vector<std::string> messages;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.label; }

class StartTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartTest, ChecksTheReopenedFile) {
  const StartCase& c = GetParam();
  Window w("", false);
  const std::string path = w.Data("LAST123.KIN");
  test::WriteFileBytes(w.dir.File("HALV2003.INI"),
                       test::ReadFileBytes(w.dir.File("HALV2003.INI")) + "LastFileOpened=" + path +
                           "\r\nAutoOpenLastFileOpened=true\r\n");
  if (!c.firstLine.empty()) w.Put("LAST123.KIN", c.firstLine + "\r\n");
  if (c.answer != 0) w.ui.QueueAnswer(c.answer, "Data Year from file doesn't match program data year.");
  w.Create();

  EXPECT_TRUE(w.ui.AllAnswersUsed());
  EXPECT_EQ(w.frm->MenuState(), c.state);
  EXPECT_EQ(w.frm->windowTitle().toStdString(), c.captioned ? "Kivo-" + path : "Kivo");
  EXPECT_EQ(w.frm->Kivo()->FileName, c.nameKept ? path : "");
  EXPECT_EQ(w.ui.Messages(), c.messages);
  EXPECT_EQ(w.frm->VerLabel->text(), "Version: 2010.50");
  EXPECT_EQ(w.frm->Buildlbl->text(), "Build: 1050");
  EXPECT_EQ(w.frm->MainFormLabel->text(), "KIVO/VELSTAN");
}

std::string OtherYear() {
  std::string line = Record("000000");
  line.replace(0, 4, "2009");
  return line;
}

INSTANTIATE_TEST_SUITE_P(
    Reopened, StartTest,
    testing::Values(StartCase{"Good", Record("000000"), 0, 2, true, true, {}},
                    // A missing last file: no file shown, the name kept.
                    StartCase{"Missing", "", 0, 0, false, true, {}},
                    // A refused format: no file current any more.
                    StartCase{"RefusedFormat",
                              Record("000000", 260),
                              0,
                              0,
                              false,
                              false,
                              {"File Format is prior to 2003 or unknown.\nCannot open corrupt or outdated file."}},
                    StartCase{"OtherYearAccepted", OtherYear(), mrYes, 2, true, true, {}},
                    StartCase{"OtherYearRefused", OtherYear(), mrNo, 0, false, true, {}}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.label); });

TEST(KivoFrmTest, StartWithoutAFileShowsTheBareCaptionAndStateNoFile) {
  Window w;
  EXPECT_EQ(w.frm->windowTitle(), "Kivo");
  EXPECT_EQ(w.frm->MenuState(), msNoFile);
  EXPECT_FALSE(w.Enabled("ProcessMnu"));
  EXPECT_TRUE(w.Enabled("ToolsOptionsMnu"));
  EXPECT_EQ(w.frm->StatusPanel0->width(), 400);
}

// ---- processing ---------------------------------------------------------------

TEST(KivoFrmTest, InputOfElevenBytesIsNotRunAndOfTwelveIsRun) {
  Window w;
  w.Put("ABC.KIN", "2010NY00000");
  w.Open("ABC.KIN");
  w.Trigger("ProcessKIVOInputMnu");
  EXPECT_THAT(w.ui.Messages(), ElementsAre("No records in .KIN file. Process aborted."));
  EXPECT_EQ(w.ui.ProgressWindowsCreated(), 0);
  EXPECT_FALSE(test::FileExists(w.Data("ABC.TBK")));

  w.ui.Clear();
  w.Put("ABC.KIN", "2010NY000000");
  w.Trigger("ProcessKIVOInputMnu");
  EXPECT_GT(w.ui.ProgressWindowsCreated(), 0);
  EXPECT_TRUE(test::FileExists(w.Data("ABC.TBK")));
  EXPECT_EQ(w.frm->StatusPanel0->text(), "");
  EXPECT_FALSE(w.frm->Busy());
}

TEST(KivoFrmTest, RunFilesTooSmallAreNotRun) {
  const struct {
    const char* item;
    const char* file;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"ProcessKIVORejectsMnu", "ABC.KRJ", "0001\n", ""},
      {"ProcessKIVORejectsMnu", "ABC.KRJ", "001\n", "No records in .KRJ file. Process aborted."},
      {"ProcessVelstanMnu", "ABC.VIN", std::string(11, 'x'), "No records in .VIN file. Process aborted."},
      {"RerunVelstanMnu", "ABC.VLN", std::string(11, 'x'), "No records in .VLN file. Process aborted."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " " + c.file);
    Window w;
    w.Put("ABC.KIN", Record("000000") + "\r\n");
    w.Put(c.file, c.bytes);
    w.Open("ABC.KIN");
    w.frm->Item(c.item)->setEnabled(true);
    w.frm->Item("ProcessMnu")->setEnabled(true);
    if (*c.message == '\0') w.ui.QueueAnswer(mrYes, "Stop processing");
    w.ui.OnProgressText([](const std::string&) { ScriptedUserInterface::PressProgressCancel(); });
    w.Trigger(c.item);
    if (*c.message == '\0') {
      // Five bytes of rejects run (and are stopped here).
      EXPECT_GT(w.ui.ProgressWindowsCreated(), 0);
      EXPECT_THAT(w.ui.Messages(), Not(Contains("Process Completed.")));
    } else {
      EXPECT_THAT(w.ui.Messages(), ElementsAre(c.message));
      EXPECT_EQ(w.ui.ProgressWindowsCreated(), 0);
    }
  }
}

// While another process (another coder, another session) holds the open
// file's family lock, the commands that write the family are refused with
// one message before anything is asked or changed.
TEST(KivoFrmTest, CommandsThatWriteTheFamilyAreRefusedWhileAnotherProcessHoldsIt) {
  for (const char* item : {"ProcessKIVOInputMnu", "RerunVelstanMnu", "EditAllInputMnu", "ToolsKIVOSequenceCheckMnu",
                           "ToolsUndo21", "RebuildGRJFile1", "EditHeaderInfoMnu"}) {
    SCOPED_TRACE(item);
    Window w;
    const std::string kin = Record("000002") + "\r\n" + Record("000001") + "\r\n";
    w.Put("ABC.KIN", kin);
    w.Put("ABC.VLN", kin);
    w.Open("ABC.KIN");
    for (const char* enable : {item, "EditMnu", "ProcessMnu", "ToolsMnu"}) w.frm->Item(enable)->setEnabled(true);
    test::LockHolder other(w.Data("abc.vin"));
    ASSERT_TRUE(other.Held());
    w.Trigger(item);
    EXPECT_THAT(w.ui.Texts(), ElementsAre(testing::AllOf(testing::StartsWith(w.Data("ABC.KIN") + " is in use by "),
                                                         testing::HasSubstr(", process " + std::to_string(other.Pid())))));
    EXPECT_EQ(w.ui.ProgressWindowsCreated(), 0);
    EXPECT_EQ(test::ReadFileBytes(w.Data("ABC.KIN")), kin);
    EXPECT_EQ(test::ReadFileBytes(w.Data("ABC.VLN")), kin);
    EXPECT_FALSE(test::FileExists(w.Data("ABC.BAK")));
    EXPECT_FALSE(test::FileExists(w.Data("ABC.VIN")));
  }
}

// A cancelled run: during it the commands, the keys and the close do
// nothing and Escape presses the progress window's Cancel; afterwards there
// is no "Process Completed." and the state is derived again.
TEST(KivoFrmTest, CancelledRunKeepsEveryCommandQuietAndEndsWithoutCompletion) {
  Window w;
  w.Put("DEMO.KIN", test::ReadFileBytes(std::string(KIVO_SOURCE_DIR) + "/data/sample/DEMO10.KIN"));
  w.Open("DEMO.KIN");
  ASSERT_EQ(w.frm->MenuState(), msInputOnly);

  bool looked = false;
  // Pressed at the fifth record: position 0 of the first ones clears a
  // Cancel.
  w.ui.OnProgressText([&](const std::string& text) {
    if (looked || text.find("Record # 00005") == std::string::npos) return;
    looked = true;
    EXPECT_TRUE(w.frm->Busy());
    EXPECT_EQ(w.frm->StatusPanel0->text(), "Processing . . . Press ESC to Quit");
    EXPECT_FALSE(w.Enabled("FileMnu"));
    EXPECT_EQ(w.frm->MenuState(), msBusy);
    w.Trigger("FileExitMnu");
    w.Trigger("ProcessKIVOInputMnu");
    w.KeyUp(Qt::Key_Dollar, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(w.frm->close());
    EXPECT_THAT(w.ui.Texts(), IsEmpty());
    w.KeyPress(Qt::Key_Escape);
  });
  w.ui.QueueAnswer(mrYes, "Stop processing and return to menu?");
  w.Trigger("ProcessKIVOInputMnu");

  EXPECT_TRUE(looked);
  EXPECT_TRUE(w.ui.AllAnswersUsed());
  EXPECT_THAT(w.ui.Messages(), Not(Contains("Process Completed.")));
  EXPECT_FALSE(w.frm->Busy());
  EXPECT_EQ(w.frm->StatusPanel0->text(), "");
  EXPECT_EQ(w.frm->MenuState(), msInputOnly);
  EXPECT_TRUE(w.Enabled("FileMnu"));
  EXPECT_FALSE(w.frm->DebugMessagesOn());
}

TEST(KivoFrmTest, CompletedRunSaysSoAndDerivesTheState) {
  Window w;
  w.Put("DEMO.KIN", test::ReadFileBytes(std::string(KIVO_SOURCE_DIR) + "/data/sample/DEMO10.KIN"));
  w.Open("DEMO.KIN");
  w.Trigger("ProcessKIVOInputMnu");
  EXPECT_THAT(w.ui.Messages(), ElementsAre("Process Completed."));
  // The sample's run rejects records besides the header record.
  EXPECT_EQ(w.frm->MenuState(), msKivoRejects);
  EXPECT_TRUE(w.Enabled("ViewKIVOStatsMnu"));
}

// ---- the header record's reject ----------------------------------------------

// The lines of a file with CR LF line ends, without them.
std::vector<std::string> CrLfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    lines.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? bytes.size() : end + 2;
  }
  return lines;
}

// The sample's records and the certificate numbers that a run of it in the
// window rejects besides the header record's, in their order.
struct SampleRejects {
  std::vector<std::string> records;
  std::vector<std::string> rejected;
};
SampleRejects RunTheSample() {
  Window w;
  SampleRejects sample;
  const std::string bytes = test::ReadFileBytes(std::string(KIVO_SOURCE_DIR) + "/data/sample/DEMO10.KIN");
  sample.records = CrLfLines(bytes);
  w.Put("DEMO.KIN", bytes);
  w.Open("DEMO.KIN");
  w.Trigger("ProcessKIVOInputMnu");
  EXPECT_THAT(w.ui.Messages(), ElementsAre("Process Completed."));
  const std::vector<std::string> lines = CrLfLines(test::ReadFileBytes(w.Data("DEMO.KRJ")));
  EXPECT_THAT(lines, Contains("NY 000000"));
  for (const std::string& line : lines)
    if (line.substr(3, 6) != "000000") sample.rejected.push_back(line.substr(3, 6));
  return sample;
}

// The sample's records without the rejected ones, except keep.
std::string SampleWithout(const SampleRejects& sample, const std::string& keep = "") {
  std::string kept;
  for (const std::string& record : sample.records) {
    const std::string number = record.substr(6, 6);
    if (number != keep && std::find(sample.rejected.begin(), sample.rejected.end(), number) != sample.rejected.end())
      continue;
    kept += record + "\r\n";
  }
  return kept;
}

// Every run rejects the header record (it has no codes) and its line stays
// in the .KRJ; it alone does not hold the coder back. The sample without the
// records a run rejects: after Process > KIVO Input the translation is
// offered and writes the .VLN, and the filter opens, while the run's files
// keep the header's reject.
TEST(KivoFrmTest, TheHeadersRejectAloneLeavesTheTranslationAndTheFilterOpen) {
  const SampleRejects sample = RunTheSample();
  ASSERT_FALSE(sample.rejected.empty());
  Window w;
  const std::string kin = SampleWithout(sample);
  const std::size_t records = sample.records.size() - sample.rejected.size();
  w.Put("CLEAN.KIN", kin);
  w.Open("CLEAN.KIN");
  ASSERT_EQ(w.frm->MenuState(), msInputOnly);

  w.Trigger("ProcessKIVOInputMnu");
  EXPECT_THAT(w.ui.Messages(), ElementsAre("Process Completed."));
  // The run's files as a run writes them: the header's reject line, its
  // messages, and its count among the records.
  EXPECT_EQ(test::ReadFileBytes(w.Data("CLEAN.KRJ")), "NY 000000\r\n");
  const std::string kms = test::ReadFileBytes(w.Data("CLEAN.KMS"));
  EXPECT_NE(kms.find("2010NY000000"), std::string::npos);
  EXPECT_NE(kms.find("NO UC CODED"), std::string::npos);
  // The counts right-aligned in six columns.
  const auto count = [](std::size_t n) {
    const std::string digits = std::to_string(n);
    return std::string(6 - digits.size(), ' ') + digits;
  };
  const std::string kst = test::ReadFileBytes(w.Data("CLEAN.KST"));
  EXPECT_NE(kst.find("TOTAL RECORDS                         " + count(records) + "               100.00%"),
            std::string::npos)
      << kst;
  EXPECT_NE(kst.find("TOTAL RECORDS IN .VIN FILE            " + count(records - 1)), std::string::npos) << kst;
  EXPECT_EQ(w.frm->MenuState(), msTranslationInput);
  for (const char* item : {"ProcessMnu", "ProcessVelstanMnu", "ToolsFilter1", "ViewKIVOStatsMnu"})
    EXPECT_TRUE(w.Enabled(item)) << item;
  for (const char* item : {"EditKIVORejMnu", "ViewKIVORejectsMnu", "ProcessKIVORejectsMnu", "ProcessKIVOInputMnu"})
    EXPECT_FALSE(w.Enabled(item)) << item;

  w.ui.Clear();
  w.Trigger("ProcessVelstanMnu");
  EXPECT_THAT(w.ui.Messages(), ElementsAre("Process Completed."));
  // Every record but the header is translated.
  const std::vector<std::string> vln = CrLfLines(test::ReadFileBytes(w.Data("CLEAN.VLN")));
  EXPECT_EQ(vln.size(), records - 1);
  for (const std::string& line : vln) {
    EXPECT_EQ(line.size(), 407u);
    EXPECT_NE(line.substr(6, 6), "000000");
  }
  EXPECT_EQ(test::ReadFileBytes(w.Data("CLEAN.KRJ")), "NY 000000\r\n");
  EXPECT_EQ(test::ReadFileBytes(w.Data("CLEAN.KIN")), kin);
  EXPECT_EQ(w.frm->MenuState(), msTranslationOutput);
  for (const char* item : {"RerunVelstanMnu", "ViewUCodesMnu", "BackupSendAllFilestoQVRSMnu", "BackupVLN1",
                           "ToolsVelstanSequenceCheckMnu", "CopyVLN", "ToolsFilter1"})
    EXPECT_TRUE(w.Enabled(item)) << item;

  // Tools > Filter opens the filter on the file.
  w.ui.Clear();
  bool filterShown = false;
  test::RunWithModalSteps({test::Inspect([&](QWidget& modal) {
                             filterShown = qobject_cast<TfrmKIVOFilter*>(&modal) != nullptr;
                           }),
                           test::ClickButton("btnExit")},
                          [&] { w.Trigger("ToolsFilter1"); });
  EXPECT_TRUE(filterShown);
  EXPECT_THAT(w.ui.Messages(), IsEmpty());
  EXPECT_EQ(w.frm->Kivo()->FileName, w.Data("CLEAN.KIN"));
  EXPECT_EQ(w.frm->MenuState(), msTranslationOutput);
}

// With one real reject left besides the header's, the file has rejects:
// the Process menu is off and the filter refuses.
TEST(KivoFrmTest, ARejectBesidesTheHeadersHoldsTheTranslationAndTheFilterBack) {
  const SampleRejects sample = RunTheSample();
  ASSERT_FALSE(sample.rejected.empty());
  const std::string left = sample.rejected.front();
  Window w;
  w.Put("ONE.KIN", SampleWithout(sample, left));
  w.Open("ONE.KIN");
  w.Trigger("ProcessKIVOInputMnu");
  EXPECT_THAT(w.ui.Messages(), ElementsAre("Process Completed."));
  const std::vector<std::string> krj = CrLfLines(test::ReadFileBytes(w.Data("ONE.KRJ")));
  ASSERT_EQ(krj.size(), 2u);
  EXPECT_EQ(krj[0], "NY 000000");
  EXPECT_EQ(krj[1].substr(3, 6), left);
  EXPECT_EQ(w.frm->MenuState(), msKivoRejects);
  for (const char* item : {"ProcessMnu", "ProcessVelstanMnu", "ToolsFilter1"}) EXPECT_FALSE(w.Enabled(item)) << item;
  for (const char* item : {"EditKIVORejMnu", "ViewKIVORejectsMnu"}) EXPECT_TRUE(w.Enabled(item)) << item;

  w.ui.Clear();
  w.frm->Item("ToolsFilter1")->setEnabled(true);
  w.Trigger("ToolsFilter1");
  EXPECT_THAT(w.ui.Messages(), ElementsAre("Cannot query file with KIVO rejects."));
  EXPECT_FALSE(test::FileExists(w.Data("ONE.VLN")));
}

// ---- file commands -----------------------------------------------------------

struct OpenCase {
  const char* label;
  std::string firstLine;      // of the chosen Data/PICK123.KIN
  bool chosen;                // false: the dialog is cancelled
  int yearAnswer;             // to the data-year question; 0 when none
  int state;
  bool current;               // PICK123.KIN is FileName afterwards
  std::vector<std::string> messages;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.label; }

class OpenTest : public testing::TestWithParam<OpenCase> {};

// File > Open with a file already open (its close question answered Yes):
// a refused or cancelled open leaves no file at all.
TEST_P(OpenTest, OpensChecksOrLeavesNoFile) {
  const OpenCase& c = GetParam();
  Window w;
  w.Put("ABC.KIN", Record("000000") + "\r\n");
  w.Open("ABC.KIN");
  w.frm->SetCaptionFileName(w.Data("ABC.KIN"));
  w.Put("PICK123.KIN", c.firstLine + "\r\n");
  w.frm->Kivo()->RunOpenDialog = [&](TFileCmDlgInfo& info) {
    EXPECT_EQ(info.Title, "Open");
    if (!c.chosen) return false;
    info.FileName = w.Data("PICK123.KIN");
    return true;
  };
  w.ui.QueueAnswer(mrYes, "is still open, close it?");
  if (c.yearAnswer != 0) w.ui.QueueAnswer(c.yearAnswer, "Data Year from file doesn't match");
  w.Trigger("FileOpenMnu");

  EXPECT_TRUE(w.ui.AllAnswersUsed());
  EXPECT_EQ(w.frm->MenuState(), c.state);
  EXPECT_EQ(w.frm->Kivo()->FileName, c.current ? w.Data("PICK123.KIN") : "");
  EXPECT_EQ(w.frm->windowTitle().toStdString(), c.current ? "Kivo-" + w.Data("PICK123.KIN") : "Kivo");
  EXPECT_EQ(w.ui.Messages(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    FileOpen, OpenTest,
    testing::Values(OpenCase{"Good", Record("000000"), true, 0, 2, true, {}},
                    OpenCase{"CancelledAfterClosing", Record("000000"), false, 0, 0, false, {}},
                    OpenCase{"RefusedFormat",
                             Record("000000", 260),
                             true,
                             0,
                             0,
                             false,
                             {"File Format is prior to 2003 or unknown.\nCannot open corrupt or outdated file."}},
                    OpenCase{"OtherYearAccepted", OtherYear(), true, mrYes, 2, true, {}},
                    OpenCase{"OtherYearRefused", OtherYear(), true, mrNo, 0, false, {}}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

TEST(KivoFrmTest, NewFileLeavesNoFileWhenItWasNotCreated) {
  Window w;
  // An existing name is refused.
  w.Put("NAME123.KIN", Record("000000"));
  w.frm->Kivo()->AskNewFileName = [] { return std::optional<std::string>("NAME123"); };
  w.Trigger("FileNewMnu");
  EXPECT_THAT(w.ui.Messages(), ElementsAre("File already exists.  Creation cancelled."));
  EXPECT_EQ(w.frm->windowTitle(), "Kivo");
  EXPECT_EQ(w.frm->MenuState(), msNoFile);
}

TEST(KivoFrmTest, VelstanStatsOfAMissingReportSaysSo) {
  Window w;
  w.Put("ABC.KIN", Record("000000") + "\r\n");
  w.Put("ABC.VLN");
  w.Open("ABC.KIN");
  w.frm->Item("ViewVelstanStatsMnu")->setEnabled(true);
  w.Trigger("ViewVelstanStatsMnu");
  EXPECT_THAT(w.ui.Messages(), ElementsAre("The File:" + w.Data("ABC.VST") + ", could not be found."));
}

TEST(KivoFrmTest, FilterRefusesAFileWithRejects) {
  for (const auto& [reject, message] : {std::pair{"ABC.KRJ", "Cannot query file with KIVO rejects."},
                                        std::pair{"ABC.GRJ", "Cannot query file with GADRO rejects."}}) {
    Window w;
    w.Put("ABC.KIN", Record("000000") + "\r\n");
    w.Put(reject);
    w.Open("ABC.KIN");
    w.frm->Item("ToolsMnu")->setEnabled(true);
    w.frm->Item("ToolsFilter1")->setEnabled(true);
    w.Trigger("ToolsFilter1");
    EXPECT_THAT(w.ui.Messages(), ElementsAre(message));
  }
}

// The VELSTAN sequence check works on the .VLN and gives the open name
// back, also for an answer file.
TEST(KivoFrmTest, VelstanSequenceCheckKeepsTheOpenName) {
  Window w;
  w.Put("ABC.ANS", Record("000000") + "\r\n");
  w.Put("ABC.VLN", Record("000002", 407) + "\r\n" + Record("000001", 407) + "\r\n");
  w.Open("ABC.ANS");
  ASSERT_TRUE(w.Enabled("ToolsVelstanSequenceCheckMnu"));
  std::string checked;
  w.frm->Kivo()->SequenceCheckDialog = [&](TSeqCheckAnswers&) {
    checked = w.frm->Kivo()->FileName;
    return false;
  };
  w.Trigger("ToolsVelstanSequenceCheckMnu");
  EXPECT_EQ(checked, w.Data("ABC.VLN"));
  EXPECT_EQ(w.frm->Kivo()->FileName, w.Data("ABC.ANS"));
  // Sorted by the check's sort.
  EXPECT_EQ(test::ReadFileBytes(w.Data("ABC.VLN")).substr(6, 6), "000001");
}

TEST(KivoFrmTest, HeaderInfoNotChangedSaysSo) {
  Window w;
  w.Put("ABC.KIN", Record("000000") + "\r\n");
  w.Open("ABC.KIN");
  w.frm->Kivo()->ShowHeaderDialog = [](HeaderFields&, const StateList&) { return false; };
  w.Trigger("EditHeaderInfoMnu");
  EXPECT_THAT(w.ui.Messages(), Contains("Header Information was NOT changed."));
}

struct RestoreCase {
  const char* label;
  std::string firstLine;  // of the backed-up ABCDEFG.KIN
  bool picked;            // false: the archive picker is cancelled
  int yearAnswer;         // to the data-year question; 0 when none
  int state;
  bool current;           // the restored file is FileName afterwards
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.label; }

class RestoreTest : public testing::TestWithParam<RestoreCase> {};

// A backup that removed the files leaves no file; the restore brings the
// file back and checks it like an open.
TEST_P(RestoreTest, BackupThenRestoreChecksTheRestoredFile) {
  const RestoreCase& c = GetParam();
  Window w("", false);
  ::mkdir(w.dir.File("Backup").c_str(), 0755);
  test::WriteFileBytes(w.dir.File("HALV2003.INI"), test::ReadFileBytes(w.dir.File("HALV2003.INI")) +
                                                       "BackupPath=" + w.dir.File("Backup") + "\r\n");
  w.Create();
  w.Put("ABCDEFG.KIN", c.firstLine + "\r\n");
  w.Open("ABCDEFG.KIN");
  w.frm->SetCaptionFileName(w.Data("ABCDEFG.KIN"));
  w.frm->Kivo()->ShowBackupDialog = [](TBackupDialogAnswers& answers) {
    answers.Started = true;
    answers.RemoveFilesWhenDone = true;
  };
  w.ui.QueueAnswer(mrYes, "Do you wish to remove original files?");
  w.Trigger("BackupAllFilesMnu");
  ASSERT_TRUE(test::FileExists(w.dir.File("Backup/ABCDEFG.KBK")));
  ASSERT_FALSE(test::FileExists(w.Data("ABCDEFG.KIN")));
  EXPECT_EQ(w.frm->MenuState(), msNoFile);
  ASSERT_TRUE(w.Enabled("BackupRestoreFromBackupMnu"));

  w.ui.Clear();
  w.frm->Kivo()->ChooseBackupArchive = [&](TFileCmDlgInfo& info) {
    if (!c.picked) return false;
    info.FileName = w.dir.File("Backup/ABCDEFG.KBK");
    return true;
  };
  if (c.yearAnswer != 0) w.ui.QueueAnswer(c.yearAnswer, "Data Year from file doesn't match");
  w.Trigger("BackupRestoreFromBackupMnu");
  EXPECT_TRUE(w.ui.AllAnswersUsed());
  EXPECT_EQ(w.frm->MenuState(), c.state);
  EXPECT_EQ(w.frm->Kivo()->FileName, c.current ? w.Data("ABCDEFG.KIN") : "");
  EXPECT_EQ(w.frm->windowTitle().toStdString(), c.current ? "Kivo-" + w.Data("ABCDEFG.KIN") : "Kivo");
}

INSTANTIATE_TEST_SUITE_P(Restore, RestoreTest,
                         testing::Values(RestoreCase{"Restored", Record("000000"), true, 0, 2, true},
                                         RestoreCase{"Cancelled", Record("000000"), false, 0, 0, false},
                                         RestoreCase{"OtherYearAccepted", OtherYear(), true, mrYes, 2, true},
                                         RestoreCase{"OtherYearRefused", OtherYear(), true, mrNo, 0, false}),
                         [](const testing::TestParamInfo<RestoreCase>& info) { return std::string(info.param.label); });

// ---- the record editor --------------------------------------------------------

struct EditorCall {
  editor::TEditMode mode;
  std::string title;
  std::string path;
};

TEST(KivoFrmTest, EditCommandsOpenTheEditorInTheirModes) {
  const struct {
    const char* item;
    std::vector<const char*> files;  // beside ABC.KIN
    editor::TEditMode mode;
    const char* title;
    const char* file;
  } cases[] = {
      {"EditGADRORejMnu", {"ABC.GRJ"}, editor::emGadroRejects, "Edit Gadro Reject File - ", "ABC.GRJ"},
      {"EditKIVORejMnu", {"ABC.KRJ"}, editor::emKivoRejects, "Edit KIVO Reject File - ", "ABC.KRJ"},
      {"EditAllInputMnu", {}, editor::emAllInput, "Edit .KIN File - ", "ABC.KIN"},
      {"ToolsEditQCFileMnu", {}, editor::emQCFile, "Edit QC - .KIN File - ", "ABC.KIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    Window w;
    w.Put("ABC.KIN", Record("000002") + "\r\n" + Record("000001") + "\r\n");
    for (const char* file : c.files) w.Put(file, Record("000002") + "\r\n" + Record("000001") + "\r\n");
    w.Open("ABC.KIN");
    std::vector<EditorCall> calls;
    w.frm->RecordEditor = [&](editor::TEditMode mode, const std::string& title, const std::string& path) {
      calls.push_back({mode, title, path});
      return false;
    };
    ASSERT_TRUE(w.Enabled(c.item));
    w.Trigger(c.item);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].mode, c.mode);
    EXPECT_EQ(calls[0].title, c.title);
    EXPECT_EQ(calls[0].path, w.Data(c.file));
    EXPECT_THAT(w.ui.Messages(), IsEmpty());
  }
}

// The All Input and GADRO edits sort their file first; the KIVO rejects and
// the QC file are taken as they are.
TEST(KivoFrmTest, EditCommandsSortWhereTheyShould) {
  Window w;
  const std::string unsorted = Record("000002") + "\r\n" + Record("000001") + "\r\n";
  w.Put("ABC.KIN", unsorted);
  w.Open("ABC.KIN");
  w.frm->RecordEditor = [](editor::TEditMode, const std::string&, const std::string&) { return false; };
  w.Trigger("ToolsEditQCFileMnu");
  EXPECT_EQ(test::ReadFileBytes(w.Data("ABC.KIN")), unsorted);
  w.Trigger("EditAllInputMnu");
  EXPECT_EQ(test::ReadFileBytes(w.Data("ABC.KIN")).substr(6, 6), "000001");
}

TEST(KivoFrmTest, EditOfAMissingFileIsRefused) {
  Window w;
  w.Put("ABC.KIN", Record("000000") + "\r\n");
  w.Open("ABC.KIN");
  int opened = 0;
  w.frm->RecordEditor = [&](editor::TEditMode, const std::string&, const std::string&) { return ++opened, false; };
  // KIVO Rejects without a .KRJ (the item enabled by hand).
  w.frm->Item("EditKIVORejMnu")->setEnabled(true);
  w.Trigger("EditKIVORejMnu");
  EXPECT_EQ(opened, 0);
  EXPECT_THAT(w.ui.Messages(), ElementsAre("File missing, or permission to write denied."));
}

// After an edit of the rejects that ended with a save, they can be run
// again, although no state offers that by itself.
TEST(KivoFrmTest, SavedRejectEditEnablesProcessingTheRejects) {
  for (const bool saved : {false, true}) {
    Window w;
    w.Put("ABC.KIN", Record("000000") + "\r\n");
    w.Put("ABC.KRJ", "000001\r\n");
    w.Open("ABC.KIN");
    ASSERT_EQ(w.frm->MenuState(), msKivoRejects);
    w.frm->RecordEditor = [&](editor::TEditMode, const std::string&, const std::string&) { return saved; };
    w.Trigger("EditKIVORejMnu");
    EXPECT_EQ(w.Enabled("ProcessMnu"), saved);
    EXPECT_EQ(w.Enabled("ProcessKIVORejectsMnu"), saved);
  }
}

TEST(KivoFrmTest, NewFileOpensTheEditorOnIt) {
  Window w;
  w.frm->Kivo()->AskNewFileName = [] { return std::optional<std::string>("NAME123"); };
  w.frm->Kivo()->ShowHeaderDialog = [](HeaderFields& fields, const StateList&) {
    fields.DataYear = "2010";
    fields.StateCode = "NY";
    fields.CoderStatus = "1";
    fields.LotNumber = "0012";
    fields.SectionNumber = "3";
    fields.ShipmentNumber = "012";
    return true;
  };
  std::vector<EditorCall> calls;
  w.frm->RecordEditor = [&](editor::TEditMode mode, const std::string& title, const std::string& path) {
    calls.push_back({mode, title, path});
    return true;
  };
  w.Trigger("FileNewMnu");
  const std::string created = w.Data("NAME123.KIN");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, editor::emAllInput);
  EXPECT_EQ(calls[0].path, created);
  EXPECT_EQ(w.frm->windowTitle().toStdString(), "Kivo-" + created);
  EXPECT_EQ(w.frm->MenuState(), msInputOnly);
}

// Seven openings of the record editor with F4, each closed another way:
// after every closing the main window is the active window again, so that
// the next F4, sent where the coder's keys go, opens the editor again.
TEST(KivoFrmTest, TheWindowTakesTheFocusBackEveryTimeTheEditorCloses) {
  Window w;
  w.Put("AB12345.KIN", Record("100001") + "\r\n" + Record("100004") + "\r\n");
  w.Open("AB12345.KIN");
  w.frm->show();
  w.frm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.frm.get()));
  // A key on the editor's focused control.
  auto key = [](int code, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    return test::Inspect([code, mods](QWidget& editor) {
      QPointer<QWidget> target = editor.focusWidget() != nullptr ? editor.focusWidget() : &editor;
      QTimer::singleShot(0, [target, code, mods] {
        if (target) test::PressKey(target.data(), code, {}, mods);
      });
    });
  };
  const struct {
    const char* how;
    std::vector<int> answers;  // to "Exit without saving?", in turn
    std::vector<test::ModalStep> steps;
  } closings[] = {
      {"Escape", {mrYes}, {key(Qt::Key_Escape)}},
      {"Alt+F9", {}, {key(Qt::Key_F9, Qt::AltModifier)}},
      {"the Close button", {mrYes}, {test::ClickButton("CloseBtn")}},
      {"Ctrl+F9", {}, {key(Qt::Key_F9, Qt::ControlModifier)}},
      {"the close box", {mrYes}, {test::CloseWindow()}},
      {"Escape answered No, then Escape", {mrNo, mrYes}, {key(Qt::Key_Escape), key(Qt::Key_Escape)}},
      {"Ctrl+F6", {}, {key(Qt::Key_F6, Qt::ControlModifier)}},
  };
  for (const auto& closing : closings) {
    SCOPED_TRACE(closing.how);
    for (const int answer : closing.answers) w.ui.QueueAnswer(answer, "Exit without saving?");
    test::RunWithModalSteps(closing.steps, [] {
      // F4 where the coder's keys go: the focused control, else the active
      // window; with neither, the key goes nowhere.
      QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget()
                                                                 : QApplication::activeWindow();
      ASSERT_NE(target, nullptr) << "no window has the focus";
      QTest::keyClick(target, Qt::Key_F4);
    });
    EXPECT_TRUE(w.ui.AllAnswersUsed());
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return QApplication::activeWindow() == w.frm.get(); }))
        << "the main window did not get the focus back";
  }
  EXPECT_THAT(w.ui.Messages(), IsEmpty());
}

// ---- the editor's companion tables ---------------------------------------------

// The keys a coder presses go to an open menu, else to the focused
// control, else to the window.
void CoderKey(QWidget& window, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* focus = QApplication::activePopupWidget();
  if (focus == nullptr) focus = QApplication::focusWidget();
  test::PressKey(focus != nullptr ? focus : &window, key, {}, mods);
  QApplication::processEvents();
}


// The editor opened from the menu on Data/AB12345.KIN (certificates 100001
// and 100004) beside companion tables that the case writes; session runs
// in the open editor and ends by closing it without saving.
void WithEditor(Window& w, const std::function<void(Window& w)>& tables,
                const std::function<void(QWidget& editor)>& session) {
  w.Put("AB12345.KIN", Record("100001") + "\r\n" + Record("100004") + "\r\n");
  test::WriteFileBytes(w.dir.File("Tables/States03.txt"), "NY3633NEW YORK\r\n");
  tables(w);
  w.Open("AB12345.KIN");
  // As the open command leaves them.
  engine::SharedRunFiles().SetRunFileNames(w.Data("AB12345.KIN"), w.dir.File("Tables/"));
  EXPECT_TRUE(test::WhileAnsweringModal(
      [&](QWidget& editor) {
        // The coder types once the editor has put the focus into a field.
        for (int i = 0; i < 500 && !editor.isAncestorOf(QApplication::focusWidget()); ++i)
          QApplication::processEvents();
        session(editor);
        w.ui.QueueAnswer(mrYes, "Exit without saving?");
        while (editor.isVisible()) CoderKey(editor, Qt::Key_Escape);
      },
      [&] { w.Trigger("EditAllInputMnu"); }));
}

// The texts shown, without the companion header's complaint about the
// state list, which it looks for next to the running program (this test
// program's folder has none).
std::vector<std::string> CompanionMessages(const ScriptedUserInterface& ui) {
  std::vector<std::string> texts;
  for (const std::string& text : ui.Messages())
    if (text.rfind("States03.TXT", 0) != 0) texts.push_back(text);
  return texts;
}

// What the companion panel shows after Alt+S: the cause of line a, or
// nothing when it stayed closed.
std::string PanelCause(QWidget& editor) {
  CoderKey(editor, Qt::Key_S, Qt::AltModifier);
  if (editor.findChild<QWidget*>(QStringLiteral("SuperPanel"))->isHidden()) return "";
  return editor.findChild<QLineEdit*>(QStringLiteral("SuperCauseA"))->text().trimmed().toStdString();
}

TEST(KivoFrmTest, TheCompanionsConversionShowsThePleaseWaitBox) {
  Window w;
  std::string cause;
  WithEditor(
      w,
      [](Window& w) {
        ASSERT_TRUE(test::companion::MakeCompanionTables(w.Data(""), {"VIEW_MAIN=AB12345", "OLD=AB12345A"}));
      },
      [&](QWidget& editor) { cause = PanelCause(editor); });
  ASSERT_EQ(w.ui.PleaseWaits().size(), 1u);
  EXPECT_EQ(w.ui.PleaseWaits()[0].caption, "Converting DataBase Files...");
  EXPECT_EQ(w.ui.PleaseWaits()[0].text,
            "For files with a large number of records\nthis could take a few minutes.\nPlease Wait...");
  EXPECT_FALSE(w.ui.PleaseWaits()[0].open);
  // Our reader converts nothing: the table stays old and the main version
  // is shown.
  EXPECT_THAT(CompanionMessages(w.ui),
              ElementsAre("AB12345A.DBF had a problem with the conversion. File may be unuseable."));
  EXPECT_EQ(cause, "MAIN 100001");
}

// A companion table that is there but cannot be used is named with the
// reason once in the session; the panel shows what it can.
TEST(KivoFrmTest, TheCompanionPanelNamesATableThatCannotBeUsed) {
  struct Case {
    const char* name;
    std::function<void(Window& w)> tables;
    std::string message;  // after the folder
    std::string cause;    // in the panel; "" for a panel that stays closed
  };
  const Case cases[] = {
      {"additional information that is no table",
       [](Window& w) {
         ASSERT_TRUE(test::companion::MakeCompanionTables(w.Data(""), {"VIEW_MAIN=AB12345"}));
         w.Put("AB12345A.DBF", std::string(600, 'x'));
       },
       "AB12345A.DBF could not be used: it is not a FoxPro table.", "MAIN 100001"},
      {"additional information without its memo file",
       [](Window& w) {
         ASSERT_TRUE(test::companion::MakeCompanionTables(w.Data(""), {"VIEW_MAIN=AB12345", "VIEW_AI=AB12345A"}));
         ASSERT_TRUE(std::filesystem::remove(w.Data("AB12345A.FPT")));
       },
       "AB12345A.DBF could not be used: its memo file AB12345A.FPT is missing or cannot be read.", "MAIN 100001"},
      {"a main table that cannot be read", [](Window& w) { w.Put("AB12345.DBF", std::string(600, 'x')); },
       "AB12345.DBF could not be used: it is not a FoxPro table.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    std::vector<std::string> causes;
    WithEditor(w, c.tables, [&](QWidget& editor) {
      // Opened, closed, opened on the next record.
      causes.push_back(PanelCause(editor));
      if (!c.cause.empty()) CoderKey(editor, Qt::Key_Escape);
      CoderKey(editor, Qt::Key_PageDown);
      causes.push_back(PanelCause(editor));
    });
    const std::string expected = w.Data(c.message);
    if (c.cause.empty()) {
      // Each Alt+S answers with the reason.
      EXPECT_THAT(CompanionMessages(w.ui), ElementsAre(expected, expected));
      EXPECT_THAT(causes, ElementsAre("", ""));
    } else {
      EXPECT_THAT(CompanionMessages(w.ui), ElementsAre(expected));
      EXPECT_THAT(causes, ElementsAre(c.cause, "MAIN 100004"));
    }
  }
}

// ---- key combinations -----------------------------------------------------

TEST(KivoFrmTest, CtrlShift4TogglesTheDebugMessagesWithoutAFile) {
  Window w;
  w.KeyUp(Qt::Key_Dollar, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(w.frm->DebugMessagesOn());
  EXPECT_TRUE(w.frm->Kivo()->DebugMessages);
  EXPECT_EQ(w.frm->StatusPanel0->text(), "Messages ON");
  EXPECT_THAT(w.frm->StatusBar->styleSheet().toStdString(), testing::HasSubstr("red"));
  // The 4 key itself, as some layouts send it.
  w.KeyUp(Qt::Key_4, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(w.frm->DebugMessagesOn());
  EXPECT_FALSE(w.frm->Kivo()->DebugMessages);
  EXPECT_EQ(w.frm->StatusPanel0->text(), "Messages OFF");
  EXPECT_TRUE(w.frm->StatusBar->styleSheet().isEmpty());
  EXPECT_THAT(w.ui.Messages(),
              ElementsAre("Debugging message files are turned ON.", "Debugging message files are turned OFF."));
  // Without Shift it is no combination.
  w.KeyUp(Qt::Key_4, Qt::ControlModifier);
  EXPECT_EQ(w.ui.Messages().size(), 2u);
}

TEST(KivoFrmTest, CtrlShift4WithAFileOpenOnlySaysToCloseIt) {
  Window w;
  w.Put("ABC.KIN", Record("000000") + "\r\n");
  w.Open("ABC.KIN");
  w.KeyUp(Qt::Key_Dollar, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(w.frm->DebugMessagesOn());
  EXPECT_THAT(w.ui.Messages(), ElementsAre("Please close file and try again to change ON/OFF state."));
}

TEST(KivoFrmTest, CtrlAlt1ResetsTheFirstDigitAndDerivesTheState) {
  Window w;
  w.KeyUp(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_THAT(w.ui.Messages(), ElementsAre("Please open file and try again to reset first digit."));

  w.ui.Clear();
  w.Put("ABC.KIN", Record("000000") + "\r\n" + Record("000001") + "\r\n");
  w.Put("ABC.VIN");
  w.Put("ABC.KST");
  w.Open("ABC.KIN");
  ASSERT_EQ(w.frm->MenuState(), msTranslationInput);
  w.frm->Kivo()->AskNumberText = [](const std::string&, const std::string&, const std::string&) {
    return std::string("5");
  };
  w.KeyUp(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_THAT(w.ui.Messages(), ElementsAre("First digit reset to 5"));
  EXPECT_EQ(test::ReadFileBytes(w.Data("ABC.KIN")).substr(6, 6), "500000");
  // The .VIN went with the old numbers.
  EXPECT_EQ(w.frm->MenuState(), msInputOnly);
}

TEST(KivoFrmTest, TheKeyCombinationsWorkAfterAMenuWasOpenedAndClosedWithEscape) {
  Window w;
  w.frm->show();
  w.frm->activateWindow();
  QApplication::processEvents();
  // The File menu opened with a click and closed with Escape: its top
  // menu stays highlighted, the menu bar has the focus.
  QMenuBar* bar = w.frm->menuBar();
  const QPoint at = bar->actionGeometry(bar->actions().front()).center();
  QMouseEvent click(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(bar, &click);
  QApplication::processEvents();
  ASSERT_NE(QApplication::activePopupWidget(), nullptr);
  CoderKey(*w.frm, Qt::Key_Escape);
  ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
  ASSERT_EQ(QApplication::focusWidget(), bar);

  CoderKey(*w.frm, Qt::Key_Dollar, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(w.frm->DebugMessagesOn());
  // Escape on the highlighted top menu leaves the menu bar, not the window.
  CoderKey(*w.frm, Qt::Key_Escape);
  EXPECT_EQ(bar->activeAction(), nullptr);
  EXPECT_TRUE(w.frm->isVisible());

  CoderKey(*w.frm, Qt::Key_Dollar, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(w.frm->DebugMessagesOn());
  CoderKey(*w.frm, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_THAT(w.ui.Messages(), ElementsAre("Debugging message files are turned ON.",
                                           "Debugging message files are turned OFF.",
                                           "Please open file and try again to reset first digit."));
  // Escape now asks to end the program; No keeps it.
  w.ui.QueueAnswer(mrNo, "Are you sure you want to exit?");
  CoderKey(*w.frm, Qt::Key_Escape);
  EXPECT_TRUE(w.ui.AllAnswersUsed());
  EXPECT_TRUE(w.frm->isVisible());
}

TEST(KivoFrmTest, ExceptionOfACommandIsShownAndTheWindowGoesOn) {
  Window w;
  w.Put("ABC.KIN", Record("000000") + "\r\n");
  w.Open("ABC.KIN");
  w.frm->Kivo()->ShowHeaderDialog = [](HeaderFields&, const StateList&) -> bool {
    throw std::runtime_error("the dialog failed");
  };
  w.Trigger("EditHeaderInfoMnu");
  EXPECT_THAT(w.ui.Messages(), Contains("the dialog failed"));
  EXPECT_EQ(w.frm->MenuState(), msInputOnly);
}

// An exception out of a run is shown, and the menus are not left in the
// busy state.
TEST(KivoFrmTest, ExceptionOfARunIsShownAndTheStateDerivedAgain) {
  Window w;
  w.Put("DEMO.KIN", test::ReadFileBytes(std::string(KIVO_SOURCE_DIR) + "/data/sample/DEMO10.KIN"));
  w.Open("DEMO.KIN");
  w.Trigger("ProcessKIVOInputMnu");
  std::remove(w.Data("DEMO.KRJ").c_str());
  w.frm->SetMenuState(1);
  ASSERT_EQ(w.frm->MenuState(), msTranslationInput);

  w.ui.Clear();
  w.ui.OnProgressText([](const std::string&) { throw std::runtime_error("the progress window failed"); });
  w.Trigger("ProcessVelstanMnu");
  w.ui.OnProgressText(nullptr);
  EXPECT_THAT(w.ui.Messages(), ElementsAre("the progress window failed"));
  EXPECT_FALSE(w.frm->Busy());
  EXPECT_EQ(w.frm->StatusPanel0->text(), "");
  EXPECT_NE(w.frm->MenuState(), msBusy);
  EXPECT_TRUE(w.Enabled("FileMnu"));
  EXPECT_TRUE(w.Enabled("ProcessMnu"));

  // The translation that did not complete kept the messages; the one that
  // completes removes them with its results, leaving nothing staged.
  const std::string messages = test::ReadFileBytes(w.Data("DEMO.KMS"));
  EXPECT_FALSE(messages.empty());
  EXPECT_FALSE(test::FileExists(w.Data("DEMO.VLN")));
  w.ui.Clear();
  w.Trigger("ProcessVelstanMnu");
  EXPECT_THAT(w.ui.Messages(), ElementsAre("Process Completed."));
  EXPECT_FALSE(test::FileExists(w.Data("DEMO.KMS")));
  EXPECT_TRUE(test::FileExists(w.Data("DEMO.VLN")));
  EXPECT_FALSE(test::FileExists(w.Data(".kivo-DEMO")));
}

// ---- clock, caption, exit --------------------------------------------------

TEST(KivoFrmTest, ClockShowsTheSeamsTimeInTheLocalesShortDateAndLongTime) {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 7;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  Window w;
  w.ui.SetNow(when);
  w.frm->Timer1Timer();
  QString shown = w.frm->StatusPanel1->text();
  shown.replace(QChar(0x202F), QLatin1Char(' '));
  EXPECT_EQ(shown.toStdString(), "3/5/26 2:07:09 PM");
  EXPECT_EQ(w.frm->Timer1->interval(), 1000);
  EXPECT_TRUE(w.frm->Timer1->isActive());
  QLocale::setDefault(previous);
}

TEST(KivoFrmTest, CaptionNamesTheFileAndChangesOnlyWhenItDiffers) {
  Window w;
  w.frm->SetCaptionFileName("/data/ABCDEFG.KIN");
  EXPECT_EQ(w.frm->windowTitle(), "Kivo-/data/ABCDEFG.KIN");
  w.frm->SetCaptionFileName("");
  EXPECT_EQ(w.frm->windowTitle(), "Kivo");
}

TEST(KivoFrmTest, ExitAsksAndOnlyYesClosesAndStoresTheLastFile) {
  Window w;
  w.Put("ABC.KIN", Record("000000") + "\r\n");
  w.Open("ABC.KIN");
  w.frm->show();
  w.ui.QueueAnswer(mrNo, "Are you sure you want to exit?");
  w.KeyPress(Qt::Key_Escape);
  EXPECT_TRUE(w.frm->isVisible());
  EXPECT_NE(w.frm->Kivo(), nullptr);

  w.ui.QueueAnswer(mrYes, "Are you sure you want to exit?");
  w.Trigger("FileExitMnu");
  EXPECT_FALSE(w.frm->isVisible());
  EXPECT_EQ(w.frm->Kivo(), nullptr);
  const std::string ini = test::ReadFileBytes(w.dir.File("HALV2003.INI"));
  EXPECT_THAT(ini, testing::HasSubstr("LastFileOpened=" + w.Data("ABC.KIN")));
  EXPECT_TRUE(w.ui.AllAnswersUsed());
}

// ---- a second instance ----------------------------------------------------

TEST(KivoFrmTest, SecondStartAsksTheRunningWindowToComeToTheFront) {
  test::TempDir runtime;
  const char* previous = std::getenv("KIVO_INSTANCE_DIR");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("KIVO_INSTANCE_DIR", runtime.path().c_str(), 1);

  EXPECT_FALSE(AskRunningInstanceToRaise("KIVOTEST"));
  Window w;
  int raised = 0;
  {
    TInstanceListener listener("KIVOTEST", [&] {
      ++raised;
      w.frm->BringToFront();
    });
    ASSERT_TRUE(listener.Listening());
    EXPECT_EQ(InstanceSocketPath("KIVOTEST"), runtime.File("KIVOTEST.sock"));
    EXPECT_TRUE(AskRunningInstanceToRaise("KIVOTEST"));
    for (int i = 0; i < 200 && raised == 0; ++i) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(w.frm->isVisible());
  }
  if (previous != nullptr)
    ::setenv("KIVO_INSTANCE_DIR", saved.c_str(), 1);
  else
    ::unsetenv("KIVO_INSTANCE_DIR");
}

// ---- the command-line run's windows -----------------------------------------

// The batch's windows are drawn without X shared-memory images, unless the
// environment already holds the user's own setting of the switch, which is
// kept as it is (an empty value included).
TEST(KivoFrmTest, BatchWindowsDrawWithoutSharedMemoryImagesUnlessTheUserChose) {
  constexpr const char* kName = "QT_XCB_NO_MITSHM";
  const char* previous = std::getenv(kName);
  const std::optional<std::string> saved =
      previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
  struct Case {
    std::optional<std::string> before;  // nullopt: not set
    std::string after;
  };
  const Case cases[] = {{std::nullopt, "1"}, {"0", "0"}, {"", ""}, {"1", "1"}};
  for (const Case& c : cases) {
    if (c.before) {
      ::setenv(kName, c.before->c_str(), 1);
    } else {
      ::unsetenv(kName);
    }
    UseSocketImagesForBatchWindows();
    const char* now = std::getenv(kName);
    ASSERT_NE(now, nullptr) << c.before.value_or("(not set)");
    EXPECT_EQ(std::string(now), c.after) << c.before.value_or("(not set)");
  }
  if (saved) {
    ::setenv(kName, saved->c_str(), 1);
  } else {
    ::unsetenv(kName);
  }
}

}  // namespace
}  // namespace kivo::app
