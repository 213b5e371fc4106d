#pragma once
// The main window: the program's menu bar and status bar, the application
// object it owns, and the commands of the menu and of two key combinations.
#include <QMainWindow>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditMode.h"

class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;

namespace kivo::companion {
class InstalledPleaseWait;
}

namespace kivo::app {

class TKivo;
class THeaderInfoDlg;

// The argument of SetMenuState: -1 and 0 as given; any other value asks for
// the state to be derived from the files next to the open file.
enum TMenuState : int {
  msBusy = -1,
  msNoFile = 0,
  msGadroRejects = 1,
  msInputOnly = 2,
  msKivoRejects = 3,
  msTranslationInput = 4,
  msTranslationOutput = 5,
};

// One item of the menu tree, in the order of the menus; level 0 is a top
// menu, level 1 an item in it; a separator has no name.
struct MenuItemSpec {
  const char* name;
  const char* caption;
  const char* shortcut;  // as QKeySequence reads it; "" for none
  int helpContext;
  bool initiallyEnabled;
  int level;
};
// The whole menu tree.
const std::vector<MenuItemSpec>& MainMenuTree();

// The clock's text for a calendar time: the locale's short date and long
// time (without a time-zone name).
QString ClockText(std::time_t when);

class TKIVOFrm : public QMainWindow {
  Q_OBJECT
 public:
  // exeDir: the folder standing for the executable's (settings file,
  // default tables, help). The constructor runs the application object's
  // start-up (which may reopen the last file), then the creation handler.
  explicit TKIVOFrm(const std::string& exeDir, QWidget* parent = nullptr);
  ~TKIVOFrm() override;

  // The application object; null once the window has closed.
  TKivo* Kivo() { return kivo_.get(); }

  // An item of the menu tree by its name (a top menu's own action for a
  // top menu); nullptr for an unknown name.
  QAction* Item(const std::string& name) const;
  QMenu* Menu(const std::string& name) const;
  // The help context of an item (0 when it has none).
  static int HelpContextOf(const QAction* action);

  // Enables and disables the menu items for state (see TMenuState); true
  // only for msBusy.
  bool SetMenuState(int state);
  // The state that the last SetMenuState derived or was given.
  int MenuState() const { return menuState_; }
  // Caption "Kivo" when text is empty, otherwise "Kivo-" and the text.
  void SetCaptionFileName(const std::string& text);
  // True while a run is in progress.
  bool Busy() const { return busy_; }
  bool DebugMessagesOn() const { return debugMessagesOn_; }

  QLabel* MainFormLabel;
  QLabel* VerLabel;
  QLabel* Buildlbl;
  QStatusBar* StatusBar;
  QLabel* StatusPanel0;
  QLabel* StatusPanel1;
  QPushButton* CancelBtn;
  QTimer* Timer1;

  // The record editor, modal, on the file at path in mode with the caption
  // title followed by the path; true when it was left with a save. The
  // editor form unless a test installs another.
  std::function<bool(editor::TEditMode mode, const std::string& title, const std::string& path)> RecordEditor;

  // The clock's tick: the seam's current time into panel 1.
  void Timer1Timer();
  // The single-instance rule's request: the window shown, raised and made
  // the active one.
  void BringToFront();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenu();
  void FormCreate();
  void SetupHelp();
  // The two key combinations; true when the key was one of them.
  bool FormKeyUp(QKeyEvent* event);
  void CancelBtnClick();
  // Runs handler for the item name unless a run is in progress or the item
  // or its top menu is disabled (a shortcut of an item in a disabled menu
  // does nothing); an exception is shown in a plain box.
  void Command(const std::string& name, void (TKIVOFrm::*handler)());
  // The processing steps around the application object's run: status text,
  // busy state, the run, status cleared. True when the run completed.
  bool Processing(int mode);
  // The state worked out again from the open file (0 when none).
  void DeriveMenuState();
  // The file name with the extension ext replaced, and whether it exists
  // (found by the case-insensitive look-up).
  std::string RunFile(const std::string& ext) const;
  bool RunFileExists(const std::string& ext) const;
  // Whether the open file has rejects left for the coder: its .KRJ lists a
  // record other than the header record. Every run rejects the header (it
  // has no codes), and its line stays in the .KRJ; it alone holds nothing
  // back, so the translation and the filter are offered as without a .KRJ.
  // A .KRJ that cannot be read counts as having rejects.
  bool HasKivoRejects() const;
  // RecordEditor, after which the window takes the focus back.
  bool EditRecords(editor::TEditMode mode, const std::string& title, const std::string& path);
  // Whether the file can be read and written; "File missing, or permission
  // to write denied." otherwise.
  bool ReadableAndWritable(const std::string& path) const;
  // After an open, a restore or a start: the format and data-year checks;
  // a file refused by the format check is closed.
  void CheckOpenedFile(bool atStart);

  // ---- menu handlers ----
  void FileNewMnuClick();
  void FileOpenMnuClick();
  void FileCloseMnuClick();
  void FileMergeVelstanMnuClick();
  void BackupRestoreFromBackupMnuClick();
  void FileExitMnuClick();
  void EditHeaderInfoMnuClick();
  void EditGADRORejMnuClick();
  void EditKIVORejMnuClick();
  void EditAllInputMnuClick();
  void ProcessKIVOInputMnuClick();
  void ProcessKIVORejectsMnuClick();
  void ProcessVelstanMnuClick();
  void RerunVelstanMnuClick();
  void ViewGADRORejectsMnuClick();
  void ViewKIVORejectsMnuClick();
  void ViewKIVOStatsMnuClick();
  void ViewVelstanStatsMnuClick();
  void ViewKIVOInputMnuClick();
  void ViewUCodesMnuClick();
  void ViewRareCausesMnuClick();
  void BackupAllFilesMnuClick();
  void BackupSendAllFilestoQVRSMnuClick();
  void BackupVLN1Click();
  void ToolsKIVOSequenceCheckMnuClick();
  void ToolsVelstanSequenceCheckMnuClick();
  void ToolsEditQCFileMnuClick();
  void ToolsUndo21Click();
  void RebuildGRJFile1Click();
  void ToolsFilter1Click();
  void CopyVLNClick();
  void ToolsOptionsMnuClick();
  void HelpContentsMnuClick();
  void HelpIndexMnuClick();
  void HelpAboutKIVOMnuClick();

  // The companion's conversion shows the program's please-wait box.
  std::unique_ptr<companion::InstalledPleaseWait> companionPleaseWait_;
  std::unique_ptr<THeaderInfoDlg> headerInfoDlg_;
  std::unique_ptr<TKivo> kivo_;
  std::map<std::string, QAction*> items_;
  std::map<std::string, QMenu*> menus_;
  std::map<const QAction*, QMenu*> topMenuOf_;
  std::string baseCaption_;
  int menuState_ = msNoFile;
  bool busy_ = false;
  bool debugMessagesOn_ = false;
};

}  // namespace kivo::app
