// The options dialog: its KIVO page, the application naming error, and one
// table of user sessions run through the application object's EditOptions
// with the settings file checked afterwards (missing folders, data and
// backup naming one folder, trailing "/", Cancel, Escape and the close box,
// OK without a change, a table folder without the critical table, and the
// Browse buttons).
#include "shared/gui/GadroOptionsDlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <array>
#include <functional>

#include "support/ModalSteps.h"
#include "app/core/Kivo.h"
#include "shared/Edition.h"
#include "shared/IniFile.h"
#include "shared/ScriptedUserInterface.h"
#include "shared/gui/SelectDirDlg.h"
#include "support/TestFiles.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::ClickButton;
using test::ModalStep;
using test::SetText;

// In these sessions, a clash found on OK, or by the data Browse button, is shown with this text.
// kSameAsData appears only from the backup Browse button.
constexpr const char* kSameAsBackup = "Data path cannot be set equal to backup path.";
constexpr const char* kSameAsData = "Backup path cannot be set equal to data path.";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The path is put in as typed, so an empty edit gives "The Directory you selected,\n does not
// exist."
std::string NotThere(const std::string& path) { return "The Directory you selected,\n" + path + " does not exist."; }

// A program folder with its tables, data and backup folders and a section
// that names them; the options dialog installed.
struct Install {
  // The program folder given to TKivo, which holds HALV2003.INI and every test folder.
  test::TempDir exe;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  // Installs the real options dialog, keeping the previous runner for the destructor. It is built
  // after ui and scope, in declaration order.
  OptionsDialogRunner previous = SetOptionsDialogRunner(RunOptionsDialog);
  // The section exactly as written, with CRLF line ends, so a session that saves nothing can be
  // compared with it.
  std::string before;

  // Tables and Tables2 hold TABA.2K9, and NoTaba does not. DataLink reaches Data under another
  // name. The section names Tables2 as the table folder, while a reset goes to Tables.
  Install() {
    SetCurrentEdition(kEdition2009);
    for (const char* folder : {"Tables", "Tables2", "Data", "Backup", "Other", "NoTaba"})
      EXPECT_EQ(::mkdir(exe.File(folder).c_str(), 0755), 0);
    for (const char* table : {"Tables/TABA.2K9", "Tables2/TABA.2K9"}) test::WriteFileBytes(exe.File(table), "x");
    EXPECT_EQ(::symlink(exe.File("Data").c_str(), exe.File("DataLink").c_str()), 0);
    before = "[Kivo]\r\nDataPath=" + exe.File("Data") + "\r\nTablePath=" + exe.File("Tables2") +
             "\r\nBackupPath=" + exe.File("Backup") + "\r\nInfoURL=http://m/%s\r\n";
    test::WriteFileBytes(Ini(), before);
  }
  ~Install() { SetOptionsDialogRunner(previous); }
  std::string Ini() const { return exe.File("HALV2003.INI"); }
  // Reloads the file on every call, so it reads what is on disk. A missing key reads "<absent>",
  // which no expected path can equal.
  std::string Saved(const char* key) const {
    IniFile ini(Ini());
    ini.Load();
    return ini.ReadString("Kivo", key).value_or("<absent>");
  }
};

// Chooses folder in the folder chooser that is open, then confirms it.
std::vector<ModalStep> Choose(const std::string& folder) {
  // OK takes the folder selected in the tree, and SetInitialDirectory selects it, so setting it
  // picks the folder. The ASSERT fails the step if another window is open.
  return {test::Inspect([folder](QWidget& modal) {
            auto* chooser = qobject_cast<TSelectDirDlg*>(&modal);
            ASSERT_NE(chooser, nullptr) << "the folder chooser is not open";
            chooser->SetInitialDirectory(folder);
          }),
          ClickButton("OKBtn")};
}

// Checks, by object name, which edit holds focus in the open window.
ModalStep FocusIn(const char* editName) {
  return test::Inspect([editName](QWidget& modal) {
    ASSERT_NE(modal.focusWidget(), nullptr);
    EXPECT_EQ(modal.focusWidget()->objectName().toStdString(), editName);
  });
}

ModalStep EditShows(const char* editName, const std::string& text) {
  return test::Inspect([editName, text](QWidget& modal) {
    auto* edit = test::Child<QLineEdit>(modal, editName);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text().toStdString(), text);
  });
}

// Concatenates the step lists in order, so single steps and Choose's pairs can be mixed.
std::vector<ModalStep> Join(std::initializer_list<std::vector<ModalStep>> parts) {
  std::vector<ModalStep> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Before SetApplication the title reads HALV. SetApplication("Kivo") shows no error, renames the
// title, sets the Kivo index and opens on the KIVO tab with its three path edits and three Browse
// buttons.
TEST(GadroOptionsDlgTest, TheKivoPage) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TGadroOptionsDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("HALV Option Settings"));
  dialog.SetApplication("Kivo");
  EXPECT_THAT(ui.Texts(), IsEmpty());
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kivo Option Settings"));
  EXPECT_EQ(dialog.AppIndex, kKivoAppIndex);
  EXPECT_EQ(dialog.size(), QSize(442, 332));
  auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("TabPageCtrl"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("&KIVO"));
  EXPECT_TRUE(tabs->isTabVisible(tabs->currentIndex()));
  auto* group = dialog.findChild<QGroupBox*>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), QStringLiteral("File Path Options"));
  std::vector<std::string> labels;
  for (const QLabel* label : group->findChildren<QLabel*>()) labels.push_back(label->text().toStdString());
  EXPECT_THAT(labels, ElementsAre("Data Path: ", "Table Path: ", "Backup Path:"));
  for (const char* name : {"KivoDataPathEc", "KivoTblPathEc", "KivoBckPathEc"})
    EXPECT_NE(dialog.findChild<QLineEdit*>(QString::fromLatin1(name)), nullptr) << name;
  for (const char* name : {"DataPath3_BrowseBtn", "TablePath3_BrowseBtn", "BackupPath3_BrowseBtn"}) {
    auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->text(), QStringLiteral("Browse..."));
  }
  EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("OKBtn"))->text(), QStringLiteral("&OK"));
  EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("CancelBtn"))->text(), QStringLiteral("&Cancel"));
  EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("HelpBtn"))->isHidden());
  EXPECT_FALSE(dialog.Changed);
  dialog.SetDataPath("/x");
  EXPECT_TRUE(dialog.Changed);  // filling counts as a change
}

// "PCGADRO" is taken without error, but "KIVO" in another case shows the naming error twice. After
// that, SetDataPath has no effect and GetDataPath returns "".
TEST(GadroOptionsDlgTest, AnotherApplicationsNameIsAnError) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TGadroOptionsDlg dialog;
  dialog.SetApplication("PCGADRO");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("PCGADRO Option Settings"));
  dialog.SetApplication("KIVO");
  EXPECT_THAT(ui.Texts(), ElementsAre("Error: 0402, In Application Naming", "Error: 0402, In Application Naming"));
  dialog.SetDataPath("/x");
  EXPECT_EQ(dialog.GetDataPath(), "");
}

// F1 during exec asks UI() for help topic 36. Cancel then closes the dialog.
TEST(GadroOptionsDlgTest, F1AsksForTheDialogsHelp) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TGadroOptionsDlg dialog;
  dialog.SetApplication("Kivo");
  test::RunWithModalSteps({test::PressKey(Qt::Key_F1), ClickButton("CancelBtn")}, [&] { dialog.exec(); });
  EXPECT_THAT(ui.HelpRequests(), ElementsAre(36));
}

// One session: steps built from the install's paths, the expected result of EditOptions, the paths
// expected in the file and the texts shown.
struct Session {
  const char* name;
  // Functions rather than values, because each session needs the temporary paths, which exist only
  // once its Install is made.
  std::function<std::vector<ModalStep>(const Install&)> steps;
  bool result;
  // Expected DataPath, TablePath and BackupPath in the file; all empty:
  // the file stays byte for byte as it was.
  std::function<std::array<std::string, 3>(const Install&)> saved;
  std::function<std::vector<std::string>(const Install&)> texts;
};

TEST(GadroOptionsDlgTest, SessionsThroughEditOptions) {
  using Paths = std::array<std::string, 3>;
  // Three empty strings, which the loop reads as "the file must stay as written".
  const auto unchanged = [](const Install&) { return Paths{}; };
  const auto none = [](const Install&) { return std::vector<std::string>{}; };
  const Session sessions[] = {
      {"a missing data folder: said, the focus in its edit, then Cancel",
       [](const Install& in) {
         // OK on a missing data folder shows the typed path, keeps the dialog open and gives the
         // focus back to the data edit, so Cancel is still needed to close it.
         return std::vector<ModalStep>{SetText("KivoDataPathEc", Q(in.exe.File("Nowhere"))), ClickButton("OKBtn"),
                                       FocusIn("KivoDataPathEc"), ClickButton("CancelBtn")};
       },
       false, unchanged, [](const Install& in) { return std::vector<std::string>{NotThere(in.exe.File("Nowhere"))}; }},
      {"a missing table folder after a good data folder",
       [](const Install& in) {
         // The data folder is left valid, so the check reaches the table folder.
         return std::vector<ModalStep>{SetText("KivoTblPathEc", Q(in.exe.File("Gone"))), ClickButton("OKBtn"),
                                       FocusIn("KivoTblPathEc"), ClickButton("CancelBtn")};
       },
       false, unchanged, [](const Install& in) { return std::vector<std::string>{NotThere(in.exe.File("Gone"))}; }},
      {"an empty backup folder",
       [](const Install&) {
         // An empty backup edit is treated as a missing folder.
         return std::vector<ModalStep>{SetText("KivoBckPathEc", QString()), ClickButton("OKBtn"),
                                       FocusIn("KivoBckPathEc"), ClickButton("CancelBtn")};
       },
       false, unchanged, [](const Install&) { return std::vector<std::string>{NotThere("")}; }},
      {"data and backup the same folder with a trailing /",
       [](const Install& in) {
         // With the trailing slash, "Data/" still names the data folder, so OK refuses it, and
         // Cancel closes the dialog.
         return std::vector<ModalStep>{SetText("KivoBckPathEc", Q(in.exe.File("Data/"))), ClickButton("OKBtn"),
                                       ClickButton("CancelBtn")};
       },
       false, unchanged, [](const Install&) { return std::vector<std::string>{kSameAsBackup}; }},
      {"the backup folder a link to the data folder",
       [](const Install& in) {
         // The link leads to Data, so the clash is found by the folder reached, not by the text
         // typed.
         return std::vector<ModalStep>{SetText("KivoBckPathEc", Q(in.exe.File("DataLink"))), ClickButton("OKBtn"),
                                       ClickButton("CancelBtn")};
       },
       false, unchanged, [](const Install&) { return std::vector<std::string>{kSameAsBackup}; }},
      {"a trailing / leaves data and backup but not the table folder",
       [](const Install& in) {
         // One trailing slash is dropped from the data and backup paths: "Other/" is saved as
         // "Other" and "Backup//" as "Backup/". "Tables/" is saved as typed.
         return std::vector<ModalStep>{SetText("KivoDataPathEc", Q(in.exe.File("Other/"))),
                                       SetText("KivoTblPathEc", Q(in.exe.File("Tables/"))),
                                       SetText("KivoBckPathEc", Q(in.exe.File("Backup//"))), ClickButton("OKBtn")};
       },
       true,
       [](const Install& in) { return Paths{in.exe.File("Other"), in.exe.File("Tables/"), in.exe.File("Backup/")}; },
       none},
      {"the root folder stays /",
       [](const Install&) {
         // The root keeps its only slash.
         return std::vector<ModalStep>{SetText("KivoDataPathEc", QStringLiteral("/")), ClickButton("OKBtn")};
       },
       true, [](const Install& in) { return Paths{"/", in.exe.File("Tables2"), in.exe.File("Backup")}; }, none},
      {"Cancel after a change",
       [](const Install& in) {
         // Cancel, the close box and Escape all return false and leave the altered file untouched.
         return std::vector<ModalStep>{SetText("KivoDataPathEc", Q(in.exe.File("Other"))), ClickButton("CancelBtn")};
       },
       false, unchanged, none},
      {"the close box after a change",
       [](const Install& in) {
         return std::vector<ModalStep>{SetText("KivoDataPathEc", Q(in.exe.File("Other"))), test::CloseWindow()};
       },
       false, unchanged, none},
      {"Escape after a change",
       [](const Install& in) {
         return std::vector<ModalStep>{SetText("KivoDataPathEc", Q(in.exe.File("Other"))),
                                       test::PressKey(Qt::Key_Escape)};
       },
       false, unchanged, none},
      {"OK without a change saves the section",
       [](const Install&) { return std::vector<ModalStep>{ClickButton("OKBtn")}; }, true,
       [](const Install& in) { return Paths{in.exe.File("Data"), in.exe.File("Tables2"), in.exe.File("Backup")}; },
       none},
      {"a table folder without the critical table goes back to the default",
       [](const Install& in) {
         // NoTaba lacks TABA.2K9, so two texts are shown and the default Tables folder is saved
         // instead of Tables2, and EditOptions still returns true.
         return std::vector<ModalStep>{SetText("KivoTblPathEc", Q(in.exe.File("NoTaba"))), ClickButton("OKBtn")};
       },
       true, [](const Install& in) { return Paths{in.exe.File("Data"), in.exe.File("Tables"), in.exe.File("Backup")}; },
       [](const Install&) {
         return std::vector<std::string>{"Critical KIVO table missing: TABA.2K9", "Table Path reset to default."};
       }},
      {"Browse: a data folder that is the backup folder is refused, another taken",
       [](const Install& in) {
         // The first Browse chooses the backup folder, which is refused, and the data edit keeps
         // Data. The second Browse takes Other, which OK saves.
         return Join({{ClickButton("DataPath3_BrowseBtn")}, Choose(in.exe.File("Backup")),
                      {EditShows("KivoDataPathEc", in.exe.File("Data")), ClickButton("DataPath3_BrowseBtn")},
                      Choose(in.exe.File("Other")), {ClickButton("OKBtn")}});
       },
       true,
       [](const Install& in) { return Paths{in.exe.File("Other"), in.exe.File("Tables2"), in.exe.File("Backup")}; },
       [](const Install&) { return std::vector<std::string>{kSameAsBackup}; }},
      {"Browse: a backup folder that is the data folder is refused; the table folder is taken",
       [](const Install& in) {
         // Choosing Data for the backup is refused with the data text, and the edit keeps Backup.
         // The table Browse then takes Tables.
         return Join({{ClickButton("BackupPath3_BrowseBtn")}, Choose(in.exe.File("Data")),
                      {EditShows("KivoBckPathEc", in.exe.File("Backup")), ClickButton("TablePath3_BrowseBtn")},
                      Choose(in.exe.File("Tables")), {ClickButton("OKBtn")}});
       },
       true, [](const Install& in) { return Paths{in.exe.File("Data"), in.exe.File("Tables"), in.exe.File("Backup")}; },
       [](const Install&) { return std::vector<std::string>{kSameAsData}; }},
      {"Browse cancelled changes nothing",
       [](const Install&) {
         // The first Cancel closes the folder chooser, and the second closes the options dialog.
         return std::vector<ModalStep>{ClickButton("DataPath3_BrowseBtn"), ClickButton("CancelBtn"),
                                       ClickButton("CancelBtn")};
       },
       false, unchanged, none},
  };
  for (const Session& s : sessions) {
    SCOPED_TRACE(s.name);
    Install in;
    app::TKivo kivo(in.exe.path());
    kivo.CommandLineRun = true;  // the end of the program writes nothing
    ASSERT_THAT(in.ui.Texts(), IsEmpty());
    // Kept so that a session that saves nothing can be shown to leave TablePath as it was loaded.
    const std::string tablesBefore = kivo.TablePath;
    // Changed on disk behind the program's back: a save puts the program's
    // values back.
    std::string elsewhere = in.before;
    // Inserts "/elsewhere" right after the 10 characters of "TablePath=", so the file's table path
    // differs from the program's.
    elsewhere.replace(elsewhere.find("TablePath=") + 10, 0, "/elsewhere");
    test::WriteFileBytes(in.Ini(), elsewhere);

    // Starts as the opposite of the expected result, so a session where EditOptions never assigns
    // it fails.
    bool result = !s.result;
    test::RunWithModalSteps(s.steps(in), [&] { result = kivo.EditOptions(); });
    EXPECT_EQ(result, s.result);
    EXPECT_EQ(in.ui.Texts(), s.texts(in));
    const auto saved = s.saved(in);
    if (saved[0].empty()) {
      // Nothing saved: the file still holds the altered text, and the program keeps its table
      // folder.
      EXPECT_EQ(test::ReadFileBytes(in.Ini()), elsewhere);
      EXPECT_EQ(kivo.TablePath, tablesBefore);
    } else {
      EXPECT_EQ(in.Saved("DataPath"), saved[0]);
      EXPECT_EQ(in.Saved("TablePath"), saved[1]);
      EXPECT_EQ(in.Saved("BackupPath"), saved[2]);
      // InfoURL is not in the dialog, yet the save keeps it.
      EXPECT_EQ(in.Saved("InfoURL"), "http://m/%s");
      // ... and the program works with them.
      EXPECT_EQ(kivo.DataPath, saved[0]);
      EXPECT_EQ(kivo.TablePath, saved[1]);
      EXPECT_EQ(kivo.BackupPath, saved[2]);
    }
  }
}

}  // namespace
}  // namespace kivo
