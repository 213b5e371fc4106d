/*
 * Builds and runs the main window: a menu bar assembled from MainMenuTree, a title label with
 * version and build, and a status bar holding a message panel and a clock updated every second.
 * Each menu item's trigger goes through Command, which drops it while a run is busy or while the
 * item or its top menu is disabled, takes the open file family's lock for writing commands, and
 * turns std::exception into a message. Commands that change files then call SetMenuState, which
 * picks a state from the run files lying beside the open file and enables items from kStateTable.
 * An application-wide event filter gives F1 help on menu items, makes Escape close the window or
 * cancel a run, and catches two key chords on release.
 */
#include "app/KivoFrm.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>

#include "app/core/FileMaintenance.h"
#include "app/core/Kivo.h"
#include "app/core/VlnMerge.h"
#include "app/gui/ApplicationWindows.h"
#include "app/gui/FrmKivoFilter.h"
#include "app/gui/GadroMergeFilesDlg.h"
#include "app/gui/HeaderInfoDialog.h"
#include "app/gui/SequenceCheckDlg.h"
#include "companion/PleaseWait.h"
#include "editor/gui/EditAllInputForm.h"
#include "engine/HeaderReject.h"
#include "engine/RecordUtilities.h"
#include "engine/RunFiles.h"
#include "platform/sys/FileNames.h"
#include "shared/Edition.h"
#include "shared/FileFamilyLock.h"
#include "shared/ProgressDialog.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"
#include "shared/gui/DmUtil.h"
#include "shared/gui/GadroOptionsDlg.h"
#include "shared/gui/ReportViewerDlg.h"

namespace kivo::app {
namespace {

// Name of the dynamic property on each QAction that holds its help context number; HelpContextOf
// reads it back, and a missing property reads as 0.
constexpr const char* kHelpContextProperty = "helpContext";

// Passes the size explicitly, so the whole std::string is converted, embedded NUL bytes included,
// one byte per character.
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Takes its argument by value and changes only the bytes 'a' to 'z'; every other byte, non-ASCII
// ones included, is kept, so "a.kin" becomes "A.KIN".
std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The top menus, which the busy state disables as a whole.
const char* const kTopMenus[] = {"FileMnu",        "EditMnu",   "ProcessMnu", "ViewReportsMnu",
                                 "BackupMnu",      "ToolsMnu",  "HelpMnu"};

// The items each state sets, one character per state 0-5: '1' enabled,
// '0' disabled, '.' left as it was.
struct StateRow {
  // The QAction name, looked up with items_.at, which throws if the name was never registered by
  // BuildMenu.
  const char* name;
  // Exactly six characters, indexed by the state number, so any state passed to the table must lie
  // in 0-5.
  const char* states;
};
// Rows are applied in order, so a later row can override an earlier one for the same action.
// Example: "EditHeaderInfoMnu" is ".01000", so state 0 leaves it as it was, state 1 enables it,
// and states 2-5 disable it.
const StateRow kStateTable[] = {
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
};

}  // namespace

// Entries with level 0 open a new top menu, and level 1 entries attach to the most recent top
// menu, so the first entry must be level 0. An entry with a null name is a separator. The fields
// used are name, caption, shortcut, help context, initial enabled state and level.
const std::vector<MenuItemSpec>& MainMenuTree() {
  static const std::vector<MenuItemSpec> tree = {
      {"FileMnu", "&File", "", 236, true, 0},
      {"FileNewMnu", "&New Input File", "Ctrl+F2", 46, true, 1},
      {"FileOpenMnu", "&Open Input File", "F2", 47, true, 1},
      {"FileCloseMnu", "&Close Input File", "Ctrl+F4", 65, true, 1},
      {"FileMergeVelstanMnu", "&Merge Multiple VELSTAN Files", "", 32, true, 1},
      {"BackupRestoreFromBackupMnu", "&Restore From Backup", "", 64, false, 1},
      {nullptr, "-", "", 0, true, 1},
      {"FileExitMnu", "E&xit", "Alt+X", 66, true, 1},
      {"EditMnu", "&Edit", "", 51, true, 0},
      {"EditHeaderInfoMnu", "&Header Info", "", 118, true, 1},
      {nullptr, "-", "", 0, true, 1},
      {"EditGADRORejMnu", "&GADRO Rejects", "", 49, true, 1},
      {"EditKIVORejMnu", "&KIVO Rejects", "", 58, true, 1},
      {"EditAllInputMnu", "All &Input Records", "F4", 51, true, 1},
      {"ProcessMnu", "&Process", "", 56, false, 0},
      {"ProcessKIVOInputMnu", "&KIVO Input", "", 56, true, 1},
      {"ProcessKIVORejectsMnu", "KIVO &Rejects", "", 59, true, 1},
      {"ProcessVelstanMnu", "&VELSTAN", "", 60, true, 1},
      {"RerunVelstanMnu", "&Rerun Velstan", "", 234, true, 1},
      {"ViewReportsMnu", "&View/Report", "", 240, false, 0},
      {"ViewGADRORejectsMnu", "&GADRO Rejects", "", 48, true, 1},
      {"ViewKIVORejectsMnu", "&KIVO Rejects", "", 238, true, 1},
      {"ViewKIVOStatsMnu", "KIVO &Stats", "", 57, true, 1},
      {"ViewVelstanStatsMnu", "&VELSTAN Stats", "", 61, true, 1},
      {"ViewKIVOInputMnu", "KIVO &Input", "", 240, true, 1},
      {"ViewUCodesMnu", "&UCodes", "", 240, true, 1},
      {"ViewRareCausesMnu", "&Rare Causes", "", 62, false, 1},
      {"BackupMnu", "&Backup", "", 33, false, 0},
      {"BackupAllFilesMnu", "&Backup All Files", "", 63, true, 1},
      {"BackupSendAllFilestoQVRSMnu", "&Send Files to QVRS", "", 72, true, 1},
      {"BackupVLN1", "Backup &VLN", "", 72, false, 1},
      {"ToolsMnu", "&Tools", "", 42, true, 0},
      {"ToolsKIVOSequenceCheckMnu", "&KIVO Sequence Check", "", 54, true, 1},
      {"ToolsVelstanSequenceCheckMnu", "&VELSTAN Sequence Check", "", 55, false, 1},
      {"ToolsEditQCFileMnu", "Edit &QC File", "", 53, true, 1},
      {"ToolsUndo21", "Undo '&2'", "", 233, true, 1},
      {"RebuildGRJFile1", "&Rebuild GRJ File", "", 253, true, 1},
      {"ToolsFilter1", "&Filter", "", 169, true, 1},
      {"CopyVLN", "&Copy Velstan", "", 172, true, 1},
      {"ToolsOptionsMnu", "&Options", "", 67, true, 1},
      {"HelpMnu", "&Help", "", 10, true, 0},
      {"HelpContentsMnu", "&Contents", "F1", 10, true, 1},
      {"HelpIndexMnu", "&Index", "", 10, true, 1},
      {nullptr, "-", "", 0, true, 1},
      {"HelpAboutKIVOMnu", "&About KIVO", "", 40, true, 1},
  };
  // A function-local static, so the tree is built once, on first call, and every caller shares the
  // same vector.
  return tree;
}

// Formats a time_t as the locale's short date followed by its long time format without the zone.
QString ClockText(std::time_t when) {
  const QDateTime moment = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(when));
  const QLocale locale;
  // The long time format names the time zone ("t"); the clock leaves it out.
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  // Drops every 't' from the format, and trimmed() then removes the space left behind. For
  // example, "h:mm:ss AP t" becomes "h:mm:ss AP".
  timeFormat.remove(QLatin1Char('t'));
  timeFormat = timeFormat.trimmed();
  return locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(moment.time(), timeFormat);
}

// ---- construction ---------------------------------------------------------

TKIVOFrm::TKIVOFrm(const std::string& exeDir, QWidget* parent) : QMainWindow(parent) {
  // The object names set here and below let the widgets and actions be found by name, just as
  // items_ keys them.
  setObjectName(QStringLiteral("KIVOFrm"));
  setWindowTitle(QStringLiteral("KIVOFrm"));
  resize(640, 400);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  MainFormLabel = new QLabel(QStringLiteral("KIVO/VELSTAN"), central);
  MainFormLabel->setObjectName(QStringLiteral("MainFormLabel"));
  MainFormLabel->setAlignment(Qt::AlignCenter);
  QFont big = MainFormLabel->font();
  big.setPointSize(28);
  big.setBold(true);
  MainFormLabel->setFont(big);
  VerLabel = new QLabel(QStringLiteral("Version: "), central);
  VerLabel->setObjectName(QStringLiteral("VerLabel"));
  Buildlbl = new QLabel(QStringLiteral("Build: "), central);
  Buildlbl->setObjectName(QStringLiteral("Buildlbl"));
  // Both labels share one small, green, centred style; the text after "Version: " and "Build: " is
  // filled in by FormCreate.
  for (QLabel* label : {VerLabel, Buildlbl}) {
    QFont small = label->font();
    small.setPointSize(8);
    label->setFont(small);
    label->setStyleSheet(QStringLiteral("color: green;"));
    label->setAlignment(Qt::AlignCenter);
  }
  // Invisible: Escape reaches the window's close through it.
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), central);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setVisible(false);
  // Clicking is the only way the button acts, since it is never shown; the event filter calls
  // CancelBtnClick directly for Escape.
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  layout->addStretch(1);
  layout->addWidget(MainFormLabel);
  layout->addWidget(VerLabel);
  layout->addWidget(Buildlbl);
  layout->addStretch(1);
  setCentralWidget(central);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusPanel0 = new QLabel(StatusBar);
  StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
  // A fixed-width panel for messages such as "Processing . . ." and "Messages ON"; the clock panel
  // takes the rest of the bar through its stretch of 1.
  StatusPanel0->setFixedWidth(400);
  StatusPanel1 = new QLabel(StatusBar);
  StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
  StatusPanel1->setMinimumWidth(50);
  StatusBar->addWidget(StatusPanel0);
  StatusBar->addWidget(StatusPanel1, 1);
  StatusBar->setAutoFillBackground(true);
  setStatusBar(StatusBar);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // One-second ticks refresh the clock panel through Timer1Timer.
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  // Must run before SetupHelp, FormCreate and every SetMenuState, which all look up items_ with
  // at() and would throw on an empty map.
  BuildMenu();

  // The dialog and the TKivo object are created before InstallApplicationWindows, which receives
  // both by reference.
  headerInfoDlg_ = std::make_unique<THeaderInfoDlg>(this);
  kivo_ = std::make_unique<TKivo>(exeDir);
  InstallApplicationWindows(*kivo_, *headerInfoDlg_);
  // The editor hook reads kivo_'s colour and info URL each time it is called, not once here, so
  // later option changes take effect.
  RecordEditor = [this](editor::TEditMode mode, const std::string& title, const std::string& path) {
    return editor::RunRecordEditor(mode, title, path, static_cast<int>(kivo_->AIBackgroundColor), kivo_->InfoURL,
                                   this);
  };
  kivo_->SequenceCheckDialog = [this](TSeqCheckAnswers& answers) { return RunSequenceCheckDialog(answers, this); };
  kivo_->SequenceCheckPleaseWait = [](const std::string& caption, const std::string& text) {
    return std::shared_ptr<void>(kivo::ShowPleaseWait(caption, text));
  };
  InstallOptionsDialog();
  companionPleaseWait_ = std::make_unique<companion::InstalledPleaseWait>();
  SetupHelp();

  // Installed on the application, so key events for every object, menus and dialogs included, pass
  // through eventFilter first.
  qApp->installEventFilter(this);
  // Timer1Timer is called once before the timer starts, so the clock shows at once instead of
  // after the first second.
  FormCreate();
  Timer1Timer();
  Timer1->start();
}

TKIVOFrm::~TKIVOFrm() {
  // The filter is removed before kivo_ is released, so no key event can reach FormKeyUp with a
  // half-destroyed object.
  qApp->removeEventFilter(this);
  kivo_.reset();
}

// Fills three maps: items_ from every named entry (a top menu is stored as its menuAction), menus_
// with only the top menus, and topMenuOf_ from each item's action to its top menu, which Command
// checks. Separators are put in none of them.
void TKIVOFrm::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* current = nullptr;
  for (const MenuItemSpec& item : MainMenuTree()) {
    if (item.level == 0) {
      current = bar->addMenu(QString::fromLatin1(item.caption));
      current->setObjectName(QString::fromLatin1(item.name));
      current->menuAction()->setObjectName(QString::fromLatin1(item.name));
      current->menuAction()->setEnabled(item.initiallyEnabled);
      // BuildMenu gives a help context only to top menus here; SetupHelp later sets it on every
      // named entry.
      current->menuAction()->setProperty(kHelpContextProperty, item.helpContext);
      items_[item.name] = current->menuAction();
      menus_[item.name] = current;
      continue;
    }
    if (item.name == nullptr) {
      current->addSeparator();
      continue;
    }
    QAction* action = current->addAction(QString::fromLatin1(item.caption));
    action->setObjectName(QString::fromLatin1(item.name));
    // An empty shortcut string means no key sequence is set.
    if (*item.shortcut != '\0') action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
    action->setEnabled(item.initiallyEnabled);
    items_[item.name] = action;
    topMenuOf_[action] = current;
  }

  // Pairs each item name with its handler; items_.at throws for a name that is absent from
  // MainMenuTree, so the two lists must agree.
  const std::pair<const char*, void (TKIVOFrm::*)()> handlers[] = {
      {"FileNewMnu", &TKIVOFrm::FileNewMnuClick},
      {"FileOpenMnu", &TKIVOFrm::FileOpenMnuClick},
      {"FileCloseMnu", &TKIVOFrm::FileCloseMnuClick},
      {"FileMergeVelstanMnu", &TKIVOFrm::FileMergeVelstanMnuClick},
      {"BackupRestoreFromBackupMnu", &TKIVOFrm::BackupRestoreFromBackupMnuClick},
      {"FileExitMnu", &TKIVOFrm::FileExitMnuClick},
      {"EditHeaderInfoMnu", &TKIVOFrm::EditHeaderInfoMnuClick},
      {"EditGADRORejMnu", &TKIVOFrm::EditGADRORejMnuClick},
      {"EditKIVORejMnu", &TKIVOFrm::EditKIVORejMnuClick},
      {"EditAllInputMnu", &TKIVOFrm::EditAllInputMnuClick},
      {"ProcessKIVOInputMnu", &TKIVOFrm::ProcessKIVOInputMnuClick},
      {"ProcessKIVORejectsMnu", &TKIVOFrm::ProcessKIVORejectsMnuClick},
      {"ProcessVelstanMnu", &TKIVOFrm::ProcessVelstanMnuClick},
      {"RerunVelstanMnu", &TKIVOFrm::RerunVelstanMnuClick},
      {"ViewGADRORejectsMnu", &TKIVOFrm::ViewGADRORejectsMnuClick},
      {"ViewKIVORejectsMnu", &TKIVOFrm::ViewKIVORejectsMnuClick},
      {"ViewKIVOStatsMnu", &TKIVOFrm::ViewKIVOStatsMnuClick},
      {"ViewVelstanStatsMnu", &TKIVOFrm::ViewVelstanStatsMnuClick},
      {"ViewKIVOInputMnu", &TKIVOFrm::ViewKIVOInputMnuClick},
      {"ViewUCodesMnu", &TKIVOFrm::ViewUCodesMnuClick},
      {"ViewRareCausesMnu", &TKIVOFrm::ViewRareCausesMnuClick},
      {"BackupAllFilesMnu", &TKIVOFrm::BackupAllFilesMnuClick},
      {"BackupSendAllFilestoQVRSMnu", &TKIVOFrm::BackupSendAllFilestoQVRSMnuClick},
      {"BackupVLN1", &TKIVOFrm::BackupVLN1Click},
      {"ToolsKIVOSequenceCheckMnu", &TKIVOFrm::ToolsKIVOSequenceCheckMnuClick},
      {"ToolsVelstanSequenceCheckMnu", &TKIVOFrm::ToolsVelstanSequenceCheckMnuClick},
      {"ToolsEditQCFileMnu", &TKIVOFrm::ToolsEditQCFileMnuClick},
      {"ToolsUndo21", &TKIVOFrm::ToolsUndo21Click},
      {"RebuildGRJFile1", &TKIVOFrm::RebuildGRJFile1Click},
      {"ToolsFilter1", &TKIVOFrm::ToolsFilter1Click},
      {"CopyVLN", &TKIVOFrm::CopyVLNClick},
      {"ToolsOptionsMnu", &TKIVOFrm::ToolsOptionsMnuClick},
      {"HelpContentsMnu", &TKIVOFrm::HelpContentsMnuClick},
      {"HelpIndexMnu", &TKIVOFrm::HelpIndexMnuClick},
      {"HelpAboutKIVOMnu", &TKIVOFrm::HelpAboutKIVOMnuClick},
  };
  for (const auto& [name, handler] : handlers) {
    // The name is copied into a std::string, so the lambda owns its own copy of the key for the
    // later items_.at lookup in Command.
    const std::string itemName = name;
    auto member = handler;
    connect(items_.at(itemName), &QAction::triggered, this, [this, itemName, member] { Command(itemName, member); });
  }
}

void TKIVOFrm::SetupHelp() {
  // Separators have a null name and are skipped; every other entry, top menus included, gets its
  // context, so F1 works on any highlighted item.
  for (const MenuItemSpec& item : MainMenuTree())
    if (item.name != nullptr) items_.at(item.name)->setProperty(kHelpContextProperty, item.helpContext);
}

void TKIVOFrm::FormCreate() {
  // The base caption is kept so that SetCaptionFileName can rebuild the title as base or
  // base-file.
  baseCaption_ = kivo_->GetAppName();
  setWindowTitle(Latin1(baseCaption_));
  // A file left open from a previous session is checked as at start, so a missing file is dropped
  // without a close.
  if (kivo_->FileIsOpen)
    CheckOpenedFile(true);
  else
    SetMenuState(msNoFile);
  const Edition& edition = CurrentEdition();
  VerLabel->setText(QStringLiteral("Version: ") + QString::fromLatin1(edition.version));
  Buildlbl->setText(QStringLiteral("Build: ") + QString::fromLatin1(edition.build));
  // The debug and batch flags always start off, whatever TKivo loaded; Ctrl+Shift+4 can turn debug
  // messages on later.
  kivo_->DebugMessages = false;
  kivo_->BatchRunTranslation = false;
  kivo_->BatchPlus = false;
}

// Decides whether the file TKivo reports as open may stay current: at start a missing last file
// simply gives no file state, and a refused format always closes it. A good data year shows the
// name and derives the state from the run files. A bad year closes the file only when it was just
// opened, not at start.
void TKIVOFrm::CheckOpenedFile(bool atStart) {
  if (atStart && !sys::FindExistingFile(kivo_->LastFileOpened)) {
    SetMenuState(msNoFile);
    return;
  }
  if (!kivo_->CheckFileFormat()) {
    // A refused file is not kept as the current one.
    kivo_->FileClose();
    SetCaptionFileName("");
    SetMenuState(msNoFile);
    return;
  }
  if (kivo_->CheckDataYear()) {
    SetCaptionFileName(kivo_->FileName);
    // Any value other than msNoFile makes SetMenuState derive the real state from the run files.
    SetMenuState(1);
    return;
  }
  if (!atStart) {
    kivo_->FileClose();
    // The caption shows whatever name FileClose left in FileName.
    SetCaptionFileName(kivo_->FileName);
  }
  // SetMenuState(msNoFile) also sets FileIsOpen to false, so even at start the file is no longer
  // treated as open.
  SetMenuState(msNoFile);
}

// ---- items and states -----------------------------------------------------

QAction* TKIVOFrm::Item(const std::string& name) const {
  // Unlike items_.at, an unknown name gives nullptr instead of throwing.
  const auto found = items_.find(name);
  return found == items_.end() ? nullptr : found->second;
}

QMenu* TKIVOFrm::Menu(const std::string& name) const {
  const auto found = menus_.find(name);
  return found == menus_.end() ? nullptr : found->second;
}

int TKIVOFrm::HelpContextOf(const QAction* action) {
  // A null action, or one without the property, gives 0, which eventFilter takes as no help.
  return action == nullptr ? 0 : action->property(kHelpContextProperty).toInt();
}

std::string TKIVOFrm::RunFile(const std::string& ext) const {
  // Derives a sibling run file by swapping the open file's extension; for example, a file named
  // X.KIN with ".GRJ" gives X.GRJ, resolved against what exists on disk.
  return sys::ResolveExistingPath(ReplaceExtension(kivo_->FileName, ext));
}

bool TKIVOFrm::RunFileExists(const std::string& ext) const {
  // Gives false whenever no file name is set, before any extension is swapped.
  return !kivo_->FileName.empty() && sys::FindExistingFile(ReplaceExtension(kivo_->FileName, ext)).has_value();
}

bool TKIVOFrm::HasKivoRejects() const {
  if (kivo_->FileName.empty()) return false;
  const std::optional<std::string> rejects = sys::FindExistingFile(ReplaceExtension(kivo_->FileName, ".KRJ"));
  // A .KRJ file that holds only its header counts as no rejects.
  return rejects.has_value() && engine::ListsRecordBesidesHeader(*rejects);
}

// Gives true only for the busy state, which only disables the top menus and leaves every item's
// own setting alone for the state that follows. For every other state it enables the top menus and
// the fixed File and Help items, then derives a state from the run files unless no file is open,
// applies that state's column of kStateTable, and disables Edit for files that are not .KIN or
// .ANS.
bool TKIVOFrm::SetMenuState(int state) {
  if (state == msBusy) {
    for (const char* name : kTopMenus) items_.at(name)->setEnabled(false);
    menuState_ = msBusy;
    return true;
  }
  for (const char* name : kTopMenus) items_.at(name)->setEnabled(true);
  items_.at("FileExitMnu")->setEnabled(true);
  items_.at("HelpContentsMnu")->setEnabled(true);
  items_.at("HelpAboutKIVOMnu")->setEnabled(true);
  // The Index item is disabled in every state except busy, which leaves it untouched.
  items_.at("HelpIndexMnu")->setEnabled(false);

  // Without a file name there is no file to derive a state from.
  if (kivo_->FileName.empty()) state = msNoFile;
  // The derived state follows a priority: .GRJ, then real KIVO rejects, then .VLN, then .VIN, then
  // the input alone. For example, with both X.GRJ and X.VLN present, the state is msGadroRejects.
  if (state != msNoFile) {
    items_.at("ViewReportsMnu")->setEnabled(true);
    // The settings made before the table loop survive only where the state's row has '.'; in every
    // other case the table overrides them.
    items_.at("ViewRareCausesMnu")->setEnabled(RunFileExists(".RAR"));
    if (RunFileExists(".VST")) items_.at("ViewVelstanStatsMnu")->setEnabled(true);
    if (RunFileExists(".VLN")) items_.at("ViewUCodesMnu")->setEnabled(true);
    if (RunFileExists(".KST")) items_.at("ViewKIVOStatsMnu")->setEnabled(true);
    if (RunFileExists(".GRJ"))
      state = msGadroRejects;
    else if (HasKivoRejects())
      state = msKivoRejects;
    else if (RunFileExists(".VLN"))
      state = msTranslationOutput;
    else if (RunFileExists(".VIN"))
      state = msTranslationInput;
    else
      state = msInputOnly;
  }

  for (const StateRow& row : kStateTable) {
    // The derived state indexes one of the six characters; since msBusy returned earlier, every
    // state here must be one of the table's 0-5 columns.
    const char setting = row.states[state];
    if (setting != '.') items_.at(row.name)->setEnabled(setting == '1');
  }
  // The VELSTAN report follows its file.
  if (state == msTranslationOutput) items_.at("ViewVelstanStatsMnu")->setEnabled(RunFileExists(".VST"));
  // This is the only place in the window that clears FileIsOpen; every path that falls back to no
  // file passes through it.
  if (state == msNoFile) kivo_->FileIsOpen = false;

  // The name is compared, ignoring ASCII case, with itself given each extension, so only a file
  // already named .KIN or .ANS keeps the Edit menu. For example, "run.ans" matches "RUN.ANS" and
  // keeps it, while "run.vln" disables it.
  const std::string upper = UpperAscii(kivo_->FileName);
  if (upper != UpperAscii(ReplaceExtension(kivo_->FileName, ".KIN")) &&
      upper != UpperAscii(ReplaceExtension(kivo_->FileName, ".ANS")))
    items_.at("EditMnu")->setEnabled(false);
  // The busy state is stored too, on its own path above, so menuState_ always names the state last
  // set.
  menuState_ = state;
  return false;
}

// Used after commands and errors that may have created or deleted run files, so the state is
// recomputed from disk.
void TKIVOFrm::DeriveMenuState() { SetMenuState(kivo_->FileName.empty() ? msNoFile : 1); }

void TKIVOFrm::SetCaptionFileName(const std::string& text) {
  const QString caption = text.empty() ? Latin1(baseCaption_) : Latin1(baseCaption_ + "-" + text);
  // The title is set only when it differs, which avoids a repaint every time the caption is
  // refreshed.
  if (windowTitle() != caption) setWindowTitle(caption);
}

// ---- commands -------------------------------------------------------------

namespace {

// The commands that write the open file's family (its sort, runs, editors,
// sequence checks, maintenance): each holds the family's lock from its
// start to its end, so that another coder's or session's writer is refused
// before anything changes. The commands that write another family take its
// lock themselves.
bool WritesOpenFamily(const std::string& name) {
  // A lookup set of item names; a name that is missing here runs without the open family's lock.
  static const std::set<std::string> kWriters = {
      "EditHeaderInfoMnu",   "EditGADRORejMnu",           "EditKIVORejMnu",
      "EditAllInputMnu",     "ProcessKIVOInputMnu",       "ProcessKIVORejectsMnu",
      "ProcessVelstanMnu",   "RerunVelstanMnu",           "ToolsKIVOSequenceCheckMnu",
      "ToolsVelstanSequenceCheckMnu", "ToolsEditQCFileMnu", "ToolsUndo21",
      "RebuildGRJFile1"};
  return kWriters.count(name) != 0;
}

}  // namespace

void TKIVOFrm::Command(const std::string& name, void (TKIVOFrm::*handler)()) {
  // Once closeEvent has released kivo_, every command is dropped, as are all commands during a
  // run.
  if (busy_ || !kivo_) return;
  QAction* action = items_.at(name);
  if (!action->isEnabled()) return;
  // Items under a disabled top menu are refused too, since the busy state disables only the top
  // menus while a shortcut can still reach their items.
  if (const auto top = topMenuOf_.find(action); top != topMenuOf_.end() && !top->second->menuAction()->isEnabled())
    return;
  std::optional<sys::FamilyLock> lock;
  // The lock is engaged only for writers; if it converts to false the command is dropped before
  // the handler runs. Otherwise the optional holds it until Command returns, even when the handler
  // throws.
  if (WritesOpenFamily(name) && !lock.emplace(LockFileFamily(kivo_->FileName))) return;
  try {
    (this->*handler)();
  } catch (const std::exception& error) {
    ShowErrorMessage(error.what());
  }
}

// The caller must call SetMenuState once this returns normally, because the menus stay in the busy
// state on that path; only on an exception are they re-derived here before the rethrow. Gives the
// result of ProcessFile.
bool TKIVOFrm::Processing(int mode) {
  StatusPanel0->setText(QStringLiteral("Processing . . . Press ESC to Quit"));
  kivo_->ProcessMode = static_cast<TProcessMode>(mode);
  SetMenuState(msBusy);
  // busy_ blocks Command and the two key chords and makes Escape cancel the progress window, while
  // the run pumps events.
  busy_ = true;
  bool completed = false;
  try {
    completed = kivo_->ProcessFile();
  } catch (...) {
    busy_ = false;
    StatusPanel0->clear();
    // The menus are never left disabled.
    DeriveMenuState();
    throw;
  }
  busy_ = false;
  StatusPanel0->clear();
  return completed;
}

bool TKIVOFrm::ReadableAndWritable(const std::string& path) const {
  // An empty path fails at once. Otherwise access() checks both read and write permission, and any
  // failure shows the one shared message.
  if (!path.empty() && ::access(path.c_str(), R_OK | W_OK) == 0) return true;
  ShowErrorMessage("File missing, or permission to write denied.");
  return false;
}

bool TKIVOFrm::EditRecords(editor::TEditMode mode, const std::string& title, const std::string& path) {
  // When the editor's window has gone, the window manager may give the
  // focus to no window at all, and the menu's keys (F4) would do nothing
  // until a click: the window asks for the activation itself, however the
  // editor ended.
  struct FocusBack {
    TKIVOFrm* window;
    // Runs when EditRecords returns, also when the editor throws, so the activation request is
    // made on every path out.
    ~FocusBack() {
      if (window->isVisible() && !window->isMinimized()) window->activateWindow();
    }
  } focusBack{this};
  return RecordEditor(mode, title, path);
}

void TKIVOFrm::FileNewMnuClick() {
  if (kivo_->FileNew()) {
    SetCaptionFileName(kivo_->FileName);
    // The lock is held only while the editor runs; if the family is locked elsewhere the editor is
    // skipped, but the new file stays current and its menus are set.
    const sys::FamilyLock lock = LockFileFamily(kivo_->FileName);
    if (lock) EditAllInputMnuClick();
    SetMenuState(1);
    return;
  }
  // A failed new-file command that still leaves a name set keeps the current caption and menus.
  if (kivo_->FileName.empty()) {
    SetCaptionFileName("");
    SetMenuState(msNoFile);
  }
}

void TKIVOFrm::FileOpenMnuClick() {
  const bool wasOpen = kivo_->FileIsOpen;
  if (!kivo_->FileOpen()) {
    // The open closed the previous file before it was cancelled.
    if (wasOpen && !kivo_->FileIsOpen) {
      kivo_->FileName.clear();
      SetCaptionFileName("");
      SetMenuState(msNoFile);
    }
    return;
  }
  // Runs the checks for a fresh open, so a bad data year closes the file again.
  CheckOpenedFile(false);
}

void TKIVOFrm::FileCloseMnuClick() {
  if (!kivo_->FileClose()) return;
  SetCaptionFileName("");
  SetMenuState(msNoFile);
}

void TKIVOFrm::FileMergeVelstanMnuClick() {
  TVlnMergeHooks hooks;
  // nullopt stands for a cancelled name query, so the merge can stop before writing.
  hooks.QueryNewFileName = [this]() -> std::optional<std::string> {
    std::string name;
    if (!kivo_->QueryNewFileName(name)) return std::nullopt;
    return name;
  };
  hooks.ChooseFiles = [this](const std::string& mask) { return ChooseMergeFiles(mask, this); };
  // Called by the merge when it leaves no file current, so the title and menus follow.
  hooks.ShowNoFile = [this] {
    SetCaptionFileName("");
    SetMenuState(msNoFile);
  };
  MergeVelstanFiles(*kivo_, hooks);
}

void TKIVOFrm::BackupRestoreFromBackupMnuClick() {
  if (!kivo_->FileRestore()) {
    // On failure the caption shows whatever name FileRestore left, and the menus fall back to no
    // file.
    SetCaptionFileName(kivo_->FileName);
    SetMenuState(msNoFile);
    return;
  }
  CheckOpenedFile(false);
}

void TKIVOFrm::FileExitMnuClick() { close(); }

void TKIVOFrm::EditHeaderInfoMnuClick() {
  if (!kivo_->EditHeaderInfo()) ShowErrorMessage("Header Information was NOT changed.");
}

void TKIVOFrm::EditGADRORejMnuClick() {
  const std::string path = RunFile(".GRJ");
  if (!ReadableAndWritable(path)) return;
  // The reject file is sorted before editing; if the sort fails, the editor does not open and the
  // menus are left unchanged.
  if (!kivo_->SortInputFile(path)) return;
  EditRecords(editor::emGadroRejects, "Edit Gadro Reject File - ", path);
  // The state is re-derived whatever the editor returned, since saving may have emptied or changed
  // the reject file.
  SetMenuState(1);
}

void TKIVOFrm::EditKIVORejMnuClick() {
  const std::string path = RunFile(".KRJ");
  if (!ReadableAndWritable(path)) return;
  // Unlike the GADRO rejects, the KIVO reject file is edited without being sorted first.
  const bool saved = EditRecords(editor::emKivoRejects, "Edit KIVO Reject File - ", path);
  SetMenuState(1);
  // Edited rejects can be run again; no state offers that by itself.
  if (saved) {
    // These settings are applied after SetMenuState(1), so they last only until the next state
    // change.
    items_.at("ProcessMnu")->setEnabled(true);
    items_.at("ProcessKIVORejectsMnu")->setEnabled(true);
  }
}

void TKIVOFrm::EditAllInputMnuClick() {
  const std::string path = sys::ResolveExistingPath(kivo_->FileName);
  if (!ReadableAndWritable(path)) return;
  if (!kivo_->SortInputFile(path)) return;
  EditRecords(editor::emAllInput, "Edit .KIN File - ", path);
  SetMenuState(1);
}

void TKIVOFrm::ProcessKIVOInputMnuClick() {
  // A file of 11 bytes or fewer is taken as empty; the .KRJ check below uses 4 bytes instead.
  if (GetFileByteSize(sys::ResolveExistingPath(kivo_->FileName)) <= 11) {
    ShowErrorMessage("No records in .KIN file. Process aborted.");
    return;
  }
  // The message reports completion only when ProcessFile returned true; the menus are derived on
  // both outcomes.
  if (Processing(pmInput)) ShowErrorMessage("Process Completed.");
  SetMenuState(1);
}

void TKIVOFrm::ProcessKIVORejectsMnuClick() {
  if (GetFileByteSize(RunFile(".KRJ")) <= 4) {
    ShowErrorMessage("No records in .KRJ file. Process aborted.");
    return;
  }
  if (Processing(pmRejects)) ShowErrorMessage("Process Completed.");
  SetMenuState(1);
}

void TKIVOFrm::ProcessVelstanMnuClick() {
  if (GetFileByteSize(RunFile(".VIN")) <= 11) {
    ShowErrorMessage("No records in .VIN file. Process aborted.");
    return;
  }
  // The messages are no longer needed once the translation is whole: they
  // go in the translation's own commit.
  kivo_->TranslationOutdates.clear();
  // Only the message files that exist are listed, as resolved paths.
  for (const char* ext : {".KMS", ".KM$"})
    if (RunFileExists(ext)) kivo_->TranslationOutdates.push_back(RunFile(ext));
  if (Processing(pmTranslation)) {
    ShowErrorMessage("Process Completed.");
    // Here the code table is built after the completion message; RerunVelstanMnuClick builds it
    // before the message.
    kivo_->BuildUCControlTable();
  }
  SetMenuState(1);
}

void TKIVOFrm::RerunVelstanMnuClick() {
  if (GetFileByteSize(RunFile(".VLN")) <= 11) {
    ShowErrorMessage("No records in .VLN file. Process aborted.");
    return;
  }
  // A rerun first rebuilds .VIN from the existing .VLN, then runs the same translation mode as
  // ProcessVelstanMnuClick.
  if (!kivo_->MakeVinFromVln(RunFile(".VLN"))) {
    ShowErrorMessage("Unable to create .VIN file, process aborted.");
    return;
  }
  if (Processing(pmTranslation)) {
    kivo_->BuildUCControlTable();
    ShowErrorMessage("Process Completed.");
  }
  SetMenuState(1);
}

void TKIVOFrm::ViewGADRORejectsMnuClick() { kivo_->ViewInfileReport(".GRJ"); }

void TKIVOFrm::ViewKIVORejectsMnuClick() { kivo_->ViewRejectMessages(); }

void TKIVOFrm::ViewKIVOStatsMnuClick() { kivo_->ViewFileWithExt(".KST"); }

void TKIVOFrm::ViewVelstanStatsMnuClick() {
  const std::string path = RunFile(".VST");
  // FindExistingFile gives an empty optional for a missing file, which shows the path in the
  // error.
  if (!sys::FindExistingFile(path)) {
    ShowErrorMessage("The File:" + path + ", could not be found.");
    return;
  }
  // The viewer keeps its own caption here.
  TReportViewerDlg viewer(this);
  if (viewer.LoadReport(path)) viewer.exec();
}

void TKIVOFrm::ViewKIVOInputMnuClick() { kivo_->ViewInfileReport(".KIN"); }

void TKIVOFrm::ViewUCodesMnuClick() { kivo_->ViewUCControlTable(); }

void TKIVOFrm::ViewRareCausesMnuClick() { kivo_->ViewFileWithExt(".RAR"); }

void TKIVOFrm::BackupAllFilesMnuClick() {
  kivo_->FileBackup();
  SetCaptionFileName(kivo_->FileName);
  // No file once the backup removed it; a refused backup leaves it open.
  SetMenuState(RunFileExists(ExtensionOf(kivo_->FileName)) ? 1 : 0);
}

void TKIVOFrm::BackupSendAllFilestoQVRSMnuClick() {
  const bool sent = kivo_->FileSend();
  SetCaptionFileName(kivo_->FileName);
  // A failed send leaves the menus as they were, though the caption is refreshed.
  if (sent) SetMenuState(1);
}

void TKIVOFrm::BackupVLN1Click() {
  kivo_->BackupVln();
  SetCaptionFileName(kivo_->FileName);
  SetMenuState(RunFileExists(ExtensionOf(kivo_->FileName)) ? 1 : 0);
}

void TKIVOFrm::ToolsKIVOSequenceCheckMnuClick() {
  if (kivo_->SortInputFile(sys::ResolveExistingPath(kivo_->FileName))) kivo_->SequenceCheck();
}

void TKIVOFrm::ToolsVelstanSequenceCheckMnuClick() {
  // The sequence check works on kivo_->FileName, so the .VLN path is put there for the duration
  // and the previous name is restored on both the normal and the exception path.
  const std::string previous = kivo_->FileName;
  kivo_->FileName = RunFile(".VLN");
  try {
    if (kivo_->SortInputFile(kivo_->FileName)) kivo_->SequenceCheck();
  } catch (...) {
    kivo_->FileName = previous;
    throw;
  }
  kivo_->FileName = previous;
}

void TKIVOFrm::ToolsEditQCFileMnuClick() {
  // Unlike the other editors, the QC edit runs without checking read and write access and without
  // sorting first.
  EditRecords(editor::emQCFile, "Edit QC - .KIN File - ", sys::ResolveExistingPath(kivo_->FileName));
  SetMenuState(1);
}

void TKIVOFrm::ToolsUndo21Click() {
  kivo_->UndoReprocessedMarks();
  // Both tools rewrite run files, so the state is recomputed from what now exists.
  DeriveMenuState();
}

void TKIVOFrm::RebuildGRJFile1Click() {
  kivo_->RebuildGrjFile();
  DeriveMenuState();
}

void TKIVOFrm::ToolsFilter1Click() {
  // A file with KIVO or GADRO rejects is refused before the filter dialog opens.
  if (HasKivoRejects()) {
    ShowErrorMessage("Cannot query file with KIVO rejects.");
    return;
  }
  if (RunFileExists(".GRJ")) {
    ShowErrorMessage("Cannot query file with GADRO rejects.");
    return;
  }
  {
    // The dialog lives in its own block, so it is destroyed before the run file names are reset.
    TfrmKIVOFilter filter(this, sys::ResolveExistingPath(kivo_->FileName));
    filter.exec();
    // An empty result leaves the open file as it was; the run file names, the caption and the
    // menus are refreshed in either case.
    if (!filter.ResultFile().empty()) kivo_->FileName = filter.ResultFile();
  }
  engine::SharedRunFiles().SetRunFileNames(kivo_->FileName, kivo_->TablePath + "/");
  SetCaptionFileName(kivo_->FileName);
  SetMenuState(1);
}

void TKIVOFrm::CopyVLNClick() { kivo_->CopyVlnToBackup(); }

void TKIVOFrm::ToolsOptionsMnuClick() { kivo_->EditOptions(); }

void TKIVOFrm::HelpContentsMnuClick() { ShowHelpContents(); }

// The Index item calls the same contents view, though SetMenuState keeps it disabled.
void TKIVOFrm::HelpIndexMnuClick() { ShowHelpContents(); }

void TKIVOFrm::HelpAboutKIVOMnuClick() { kivo_->ShowAbout(); }

// ---- keys, clock and closing ----------------------------------------------

bool TKIVOFrm::eventFilter(QObject* watched, QEvent* event) {
  // Only key presses and releases are handled; every other event goes to the base class.
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
    return QMainWindow::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // F1 on a highlighted item of an open menu, or on a highlighted top menu:
  // that item's help.
  auto* menu = qobject_cast<QMenu*>(watched);
  auto* bar = qobject_cast<QMenuBar*>(watched);
  if (menu != nullptr || bar != nullptr) {
    const QAction* active = menu != nullptr ? menu->activeAction() : bar->activeAction();
    const int context = HelpContextOf(active);
    // Help is shown only on the press, and only when the highlighted item has a non-zero context;
    // a release of F1 falls through.
    if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_F1 && context != 0) {
      ShowHelp(context);
      return true;
    }
    // An open menu has its keys. The menu bar keeps the focus once a menu
    // was closed with Escape (the window has no control to give it back
    // to): Escape on a highlighted top menu leaves the menu bar, every other
    // key is the window's.
    if (menu != nullptr || (key->key() == Qt::Key_Escape && active != nullptr))
      return QMainWindow::eventFilter(watched, event);
  }
  // The window previews the keys of its own controls: each key is looked
  // at once, where it was sent first (the focused control, or the window).
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return QMainWindow::eventFilter(watched, event);
  QWidget* focus = QApplication::focusWidget();
  // An unhandled key travels from the focused child up to its parents, so this filter sees it
  // again at each level; only the first receipt is acted on. The window itself counts as first
  // when nothing in it has the focus, for example while the focus is in another window.
  const bool first = widget == focus || (widget == this && (focus == nullptr || focus->window() != this));
  if (!first) return QMainWindow::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_Escape) {
    CancelBtnClick();
    return true;
  }
  // Only genuine releases reach the chords, so holding a key down toggles debug messages once, not
  // repeatedly.
  if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat() && FormKeyUp(key)) return true;
  return QMainWindow::eventFilter(watched, event);
}

bool TKIVOFrm::FormKeyUp(QKeyEvent* event) {
  // Only Control, Shift and Alt are compared, so other modifiers such as keypad or Meta neither
  // block nor trigger a chord.
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  // Shift+4 arrives as the character the layout puts there ("$" on a US
  // keyboard).
  const bool fourKey = event->key() == Qt::Key_4 || event->key() == Qt::Key_Dollar;
  // Ctrl+Shift+4 toggles the debug messages; Ctrl+Alt+1 resets the first cert digit.
  const bool debugToggle = fourKey && mods == (Qt::ControlModifier | Qt::ShiftModifier);
  const bool digitReset = event->key() == Qt::Key_1 && mods == (Qt::ControlModifier | Qt::AltModifier);
  if (!debugToggle && !digitReset) return false;
  // During a run, and once the window has closed, the keys do nothing.
  if (busy_ || !kivo_) return true;
  try {
    if (debugToggle) {
      // The setting can change only while no file is open, and the toggle is refused with a
      // message otherwise.
      if (kivo_->FileIsOpen) {
        ShowErrorMessage("Please close file and try again to change ON/OFF state.");
        return true;
      }
      // The window keeps its own flag and copies it into kivo_, whose flag FormCreate cleared at
      // start.
      debugMessagesOn_ = !debugMessagesOn_;
      kivo_->DebugMessages = debugMessagesOn_;
      if (debugMessagesOn_) {
        ShowErrorMessage("Debugging message files are turned ON.");
        // The red status bar and its panel text stay as a reminder until the messages are turned
        // off.
        StatusBar->setStyleSheet(QStringLiteral("QStatusBar { background-color: red; }"));
        StatusPanel0->setText(QStringLiteral("Messages ON"));
      } else {
        ShowErrorMessage("Debugging message files are turned OFF.");
        StatusPanel0->setText(QStringLiteral("Messages OFF"));
        StatusBar->setStyleSheet(QString());
      }
      return true;
    }
    kivo_->ResetFirstCertDigit();
    // The reset deletes run files.
    DeriveMenuState();
  } catch (const std::exception& error) {
    ShowErrorMessage(error.what());
  }
  return true;
}

void TKIVOFrm::CancelBtnClick() {
  if (busy_) {
    // During a run Escape is the progress window's Cancel.
    if (ProgressWindow* progress = LiveProgressWindow()) progress->CancelBtnClick();
    return;
  }
  close();
}

// The time comes from UI().Now(), not from the system clock directly, and is formatted by
// ClockText.
void TKIVOFrm::Timer1Timer() { StatusPanel1->setText(ClockText(UI().Now())); }

void TKIVOFrm::BringToFront() {
  // A minimized window is restored first, since show() alone leaves it minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TKIVOFrm::closeEvent(QCloseEvent* event) {
  // Closing is refused during a run, after kivo_ is gone, so a second close is ignored, and when
  // the user does not confirm.
  if (busy_ || !kivo_ || !ConfirmYesNo("Are you sure you want to exit?")) {
    event->ignore();
    return;
  }
  // The timer stops before kivo_ is released; after this, Command and FormKeyUp find kivo_ empty
  // and do nothing.
  Timer1->stop();
  // The application object stores the last file and saves the settings.
  kivo_.reset();
  event->accept();
}

}  // namespace kivo::app
