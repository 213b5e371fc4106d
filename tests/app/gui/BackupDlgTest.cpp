// The backup dialog, offscreen: its controls and list, the choice of an
// entry by click, double click and Enter, "SELECT OTHER LOCATION" with a
// folder chosen, missing or cancelled, Start, Close and Escape, the check
// box's state in the answers, help, and a backup run through the dialog.
#include "app/gui/BackupDlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/core/KivoFixture.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Finds a child by object name. EXPECT_NE is used rather than ASSERT_NE so the helper can return a
// value. A failure names the missing child.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Sends only a key press. processEvents then runs whatever the key set off, such as a close,
// before the test checks.
void PressKey(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QApplication::processEvents();
}

// Offers three entries: a drive path followed by a label after a space, the backup folder, and the
// other-location entry. SelectedLocation 1 points at the backup folder, which is also the starting
// TargetDir.
TBackupDialogAnswers BackupAnswers(const std::string& backupFolder, bool removeBox = true) {
  TBackupDialogAnswers answers;
  answers.DefaultLocation = backupFolder;
  answers.Locations = {"/media/u/STICK FLOPPY", backupFolder, "SELECT OTHER LOCATION"};
  answers.SelectedLocation = 1;
  answers.TargetDir = backupFolder;
  answers.ShowRemoveBox = removeBox;
  return answers;
}

// The dialog is built over this fixture's answers, and the tests read its results from them.
// answers is declared before dlg, so it outlives the dialog.
struct Dialog {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  TBackupDialogAnswers answers;
  std::unique_ptr<TBackupDlg> dlg;
  QListWidget* list = nullptr;
  std::vector<std::string> chooserCalls;
  std::string chosenFolder;  // what the folder chooser answers

  explicit Dialog(bool removeBox = true) : answers(BackupAnswers(dir.File("Backup"), removeBox)) {
    std::filesystem::create_directory(dir.File("Backup"));
    std::filesystem::create_directory(dir.File("Other"));
    dlg = std::make_unique<TBackupDlg>(answers);
    dlg->SelectDirectory = [this](const std::string& initial) {
      chooserCalls.push_back(initial);
      return chosenFolder;
    };
    list = Child<QListWidget>(*dlg, "BackupListLb");
    // Shows the dialog and handles pending events, so later isVisible checks reflect real state.
    dlg->show();
    QApplication::processEvents();
  }
  QListWidgetItem* Item(int row) { return list->item(row); }
};

// The current row comes from SelectedLocation, and the check box starts unchecked. Help asks for
// context 33 and leaves the dialog open. With removeBox false, the check box is hidden.
TEST(BackupDlgTest, ControlsListAndCheckBox) {
  Dialog d;
  EXPECT_EQ(d.dlg->windowTitle(), "Backup Dialog");
  EXPECT_EQ(d.list->count(), 3);
  EXPECT_EQ(d.Item(0)->text(), "/media/u/STICK FLOPPY");
  EXPECT_EQ(d.Item(2)->text(), "SELECT OTHER LOCATION");
  EXPECT_EQ(d.list->currentRow(), 1);
  auto* box = Child<QCheckBox>(*d.dlg, "BackupCheckBox");
  EXPECT_EQ(box->text(), "Remove files when done");
  EXPECT_FALSE(box->isChecked());
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(Child<QPushButton>(*d.dlg, "OKBtn")->text(), "&Start");
  EXPECT_EQ(Child<QPushButton>(*d.dlg, "CloseBtn")->text(), "&Close");
  Child<QPushButton>(*d.dlg, "HelpBtn")->click();
  EXPECT_THAT(d.ui.HelpRequests(), ElementsAre(33));
  EXPECT_TRUE(d.dlg->isVisible());

  Dialog shipment(false);
  EXPECT_FALSE(Child<QCheckBox>(*shipment.dlg, "BackupCheckBox")->isVisible());
}

// Start with no click keeps the preset TargetDir. It copies the check box into RemoveFilesWhenDone
// and never calls the chooser.
TEST(BackupDlgTest, StartWithoutAChoiceWritesToTheDefaultLocation) {
  Dialog d;
  Child<QCheckBox>(*d.dlg, "BackupCheckBox")->setChecked(true);
  Child<QPushButton>(*d.dlg, "OKBtn")->click();
  EXPECT_EQ(d.dlg->result(), QDialog::Accepted);
  EXPECT_FALSE(d.dlg->isVisible());
  EXPECT_TRUE(d.answers.Started);
  EXPECT_TRUE(d.answers.RemoveFilesWhenDone);
  EXPECT_EQ(d.answers.TargetDir, d.dir.File("Backup"));
  EXPECT_THAT(d.chooserCalls, IsEmpty());
}

// "/media/u/STICK FLOPPY" is cut at its first space to "/media/u/STICK". A single click only
// chooses the entry, and the dialog stays open until Start.
TEST(BackupDlgTest, AClickedDriveIsCutBeforeItsLabel) {
  Dialog d;
  emit d.list->itemClicked(d.Item(0));
  EXPECT_EQ(d.answers.TargetDir, "/media/u/STICK");
  EXPECT_TRUE(d.dlg->isVisible());
  Child<QPushButton>(*d.dlg, "OKBtn")->click();
  EXPECT_TRUE(d.answers.Started);
  EXPECT_EQ(d.answers.TargetDir, "/media/u/STICK");
}

// Double-clicking the other-location entry calls the chooser, starting from the current TargetDir.
// A folder that does not exist gives a message and leaves the dialog open. An existing folder
// closes the dialog and starts.
TEST(BackupDlgTest, DoubleClickOnOtherLocationChoosesAFolderOrStaysOpen) {
  Dialog d;
  d.chosenFolder = d.dir.File("Missing");
  emit d.list->itemDoubleClicked(d.Item(2));
  EXPECT_THAT(d.ui.Messages(), ElementsAre("No backup path selected."));
  EXPECT_THAT(d.chooserCalls, ElementsAre(d.dir.File("Backup")));
  EXPECT_TRUE(d.dlg->isVisible());
  EXPECT_FALSE(d.answers.Started);

  d.chosenFolder = d.dir.File("Other");
  emit d.list->itemDoubleClicked(d.Item(2));
  EXPECT_FALSE(d.dlg->isVisible());
  EXPECT_TRUE(d.answers.Started);
  EXPECT_EQ(d.answers.TargetDir, d.dir.File("Other"));
}

// Enter in the list starts with row 0, cut at the space in the same way as a click.
TEST(BackupDlgTest, EnterInTheListStartsWithTheCurrentEntry) {
  Dialog d;
  d.list->setCurrentRow(0);
  PressKey(d.list, Qt::Key_Return);
  EXPECT_TRUE(d.answers.Started);
  EXPECT_EQ(d.answers.TargetDir, "/media/u/STICK");
}

// Unlike the double click above, Start with a cancelled chooser shows the message and closes the
// dialog, but Started stays false.
TEST(BackupDlgTest, StartOnOtherLocationWithTheChooserCancelledClosesWithoutWork) {
  Dialog d;
  emit d.list->itemClicked(d.Item(2));
  d.chosenFolder.clear();
  Child<QPushButton>(*d.dlg, "OKBtn")->click();
  EXPECT_THAT(d.ui.Messages(), ElementsAre("No backup path selected."));
  EXPECT_FALSE(d.dlg->isVisible());
  EXPECT_FALSE(d.answers.Started);
}

// Close rejects the dialog, yet the check box state is still copied into the answers.
TEST(BackupDlgTest, CloseAndEscapeDoNoWorkButKeepTheCheckBox) {
  Dialog d;
  Child<QCheckBox>(*d.dlg, "BackupCheckBox")->setChecked(true);
  Child<QPushButton>(*d.dlg, "CloseBtn")->click();
  EXPECT_EQ(d.dlg->result(), QDialog::Rejected);
  EXPECT_FALSE(d.answers.Started);
  EXPECT_TRUE(d.answers.RemoveFilesWhenDone);

  Dialog e;
  // Escape closes the dialog as a reject, without starting.
  PressKey(e.dlg.get(), Qt::Key_Escape);
  EXPECT_FALSE(e.dlg->isVisible());
  EXPECT_FALSE(e.answers.Started);
}

// Runs FileBackup end to end on a file with one record. The zero-delay timer fires once
// RunBackupDialog's modal loop is running. It checks that the backup path is the current entry,
// then presses Start.
TEST(BackupDlgTest, ABackupRunThroughTheDialog) {
  test_support::KivoFixture f;
  f.Open("ABCDEFG.KIN", {test_support::Record("000000")});
  // No removable drives are offered.
  f.kivo->BackupRemovableMedia = [] { return std::vector<std::string>{}; };
  const QString backupPath = QString::fromStdString(f.kivo->BackupPath);
  f.kivo->ShowBackupDialog = [backupPath](TBackupDialogAnswers& answers) {
    QTimer::singleShot(0, [backupPath] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      EXPECT_EQ(Child<QListWidget>(*modal, "BackupListLb")->currentItem()->text(), backupPath);
      Child<QPushButton>(*modal, "OKBtn")->click();
    });
    RunBackupDialog(answers, nullptr);
  };
  EXPECT_TRUE(f.kivo->FileBackup());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Backup successful"));
  // The backup is written into the Backup folder with a .KBK extension.
  EXPECT_TRUE(test::FileExists(f.dir.File("Backup/ABCDEFG.KBK")));
}

}  // namespace
}  // namespace kivo::app
