/*
 * Holds the options dialog: one page of three folder edits (data, table, backup), each beside a
 * Browse button that picks a folder through TdmUtil. SetApplication picks the page by matching a
 * name against kAppNames, and DataEdit, TableEdit and BackupEdit hand out the page's edits only
 * while AppIndex is kKivoAppIndex, so every path setter and getter does nothing or yields an empty
 * string otherwise. OK checks the folders and accepts. Changed is set by any edit of a path and
 * cleared by every close other than OK. RunOptionsDialog fills the dialog, runs it modally and
 * copies the paths back.
 */
#include "shared/gui/GadroOptionsDlg.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/sys/FileNames.h"
#include "shared/UserInterface.h"
#include "shared/gui/DmUtil.h"

namespace kivo {

namespace {

constexpr const char* kDataEqualsBackup = "Data path cannot be set equal to backup path.";
constexpr const char* kBackupEqualsData = "Backup path cannot be set equal to data path.";

// The size is passed along, so the whole string is converted, embedded NUL bytes included.
QString FromLocal(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToLocal(const QString& text) { return text.toLocal8Bit().toStdString(); }

// Only spaces count as blanks, not tabs; a text of nothing but spaces gives an empty string.
std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  // find_last_not_of cannot fail here, because a first non-blank exists. Example: "  /a/ " gives
  // "/a/".
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The folder text without blanks around it and without one trailing "/";
// the root "/" stays itself.
std::string WithoutTrailingSlash(const std::string& text) {
  // Example: " /data/ " becomes "/data". "/" stays "/", and "//" becomes "/", because only one
  // slash is removed.
  std::string path = TrimBlanks(text);
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Whether two folder texts name one folder, blanks around them set aside.
bool SameFolder(const std::string& a, const std::string& b) {
  return sys::SameFolder(TrimBlanks(a), TrimBlanks(b));
}

// Without auto-default, a focused Browse button does not take Enter, so Enter keeps going to OK.
QPushButton* BrowseButton(const char* name, QWidget* parent) {
  auto* button = new QPushButton(QStringLiteral("Browse..."), parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TGadroOptionsDlg::TGadroOptionsDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("TGadroOptionsDlg"));
  setWindowTitle(QStringLiteral("HALV Option Settings"));
  // A fixed size together with the fixed-size hint leaves the dialog unresizable.
  setFixedSize(442, 332);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("TabPageCtrl"));

  // Created without a parent; addTab later gives the page to tabs_.
  kivoSht_ = new QWidget;
  kivoSht_->setObjectName(QStringLiteral("KivoSht"));
  auto* group = new QGroupBox(QStringLiteral("File Path Options"), kivoSht_);
  auto* grid = new QGridLayout(group);
  // The edit is taken by reference so that the lambda stores the new edit into the member named at
  // the call.
  const auto addRow = [&](int row, const char* label, const char* editName, QLineEdit*& edit,
                          const char* buttonName) {
    auto* text = new QLabel(QLatin1String(label), group);
    edit = new QLineEdit(group);
    edit->setObjectName(QLatin1String(editName));
    text->setBuddy(edit);
    QPushButton* button = BrowseButton(buttonName, group);
    grid->addWidget(text, row, 0);
    grid->addWidget(edit, row, 1);
    grid->addWidget(button, row, 2);
    // Every change of a path counts as a change of the dialog.
    connect(edit, &QLineEdit::textChanged, this, [this] { Changed = true; });
    return button;
  };
  QPushButton* dataBrowse =
      addRow(0, "Data Path: ", "KivoDataPathEc", kivoDataPathEc_, "DataPath3_BrowseBtn");
  QPushButton* tableBrowse =
      addRow(1, "Table Path: ", "KivoTblPathEc", kivoTblPathEc_, "TablePath3_BrowseBtn");
  QPushButton* backupBrowse =
      addRow(2, "Backup Path:", "KivoBckPathEc", kivoBckPathEc_, "BackupPath3_BrowseBtn");
  connect(dataBrowse, &QPushButton::clicked, this, [this] { DataPath_BrowseBtnClick(); });
  connect(tableBrowse, &QPushButton::clicked, this, [this] { TablePath_BrowseBtnClick(); });
  connect(backupBrowse, &QPushButton::clicked, this, [this] { BackupPath_BrowseBtnClick(); });
  auto* pageLayout = new QVBoxLayout(kivoSht_);
  pageLayout->addWidget(group);
  pageLayout->addStretch();
  tabs_->addTab(kivoSht_, QStringLiteral("&KIVO"));

  auto* okBtn = new QPushButton(QStringLiteral("&OK"), this);
  okBtn->setObjectName(QStringLiteral("OKBtn"));
  okBtn->setDefault(true);
  auto* cancelBtn = new QPushButton(QStringLiteral("&Cancel"), this);
  cancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  cancelBtn->setAutoDefault(false);
  auto* helpBtn = new QPushButton(QStringLiteral("&Help"), this);
  helpBtn->setObjectName(QStringLiteral("HelpBtn"));
  helpBtn->setAutoDefault(false);
  // Help is reached by F1 only (see keyPressEvent); the button stays hidden.
  helpBtn->hide();
  connect(okBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  // Changed is cleared before reject, which leads to done; done clears it again.
  connect(cancelBtn, &QPushButton::clicked, this, [this] {
    Changed = false;
    reject();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(okBtn);
  buttons->addWidget(cancelBtn);
  buttons->addWidget(helpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addLayout(buttons);

  // Centres on the primary screen's available area with halves rounded toward zero. Example: an
  // area 1920 wide at x 0 and a width of 442 give x 739. Without a screen, Qt places the dialog.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
}

void TGadroOptionsDlg::SetApplication(const std::string& name) {
  setWindowTitle(FromLocal(name + " Option Settings"));
  // Every match sets AppIndex, so the last matching index wins; with no match AppIndex keeps its
  // earlier value.
  for (int i = 0; i < 4; ++i)
    if (name == kAppNames[i]) AppIndex = i;
  // The page is hidden first, so it is left hidden when the name does not fit.
  tabs_->setTabVisible(tabs_->indexOf(kivoSht_), false);
  if (AppIndex != kKivoAppIndex) {
    // Only this program's own page is built.
    ShowErrorMessage("Error: 0402, In Application Naming");
    return;
  }
  tabs_->setTabVisible(tabs_->indexOf(kivoSht_), true);
  tabs_->setCurrentWidget(kivoSht_);
}

// A nullptr from these makes SetEdit, EditText and the browse handlers do nothing.
QLineEdit* TGadroOptionsDlg::DataEdit() const { return AppIndex == kKivoAppIndex ? kivoDataPathEc_ : nullptr; }
QLineEdit* TGadroOptionsDlg::TableEdit() const { return AppIndex == kKivoAppIndex ? kivoTblPathEc_ : nullptr; }
QLineEdit* TGadroOptionsDlg::BackupEdit() const { return AppIndex == kKivoAppIndex ? kivoBckPathEc_ : nullptr; }

namespace {
void SetEdit(QLineEdit* edit, const std::string& text) {
  if (edit != nullptr) edit->setText(FromLocal(text));
}
std::string EditText(const QLineEdit* edit) { return edit != nullptr ? ToLocal(edit->text()) : std::string(); }
}  // namespace

void TGadroOptionsDlg::SetDataPath(const std::string& path) { SetEdit(DataEdit(), path); }
void TGadroOptionsDlg::SetTablePath(const std::string& path) { SetEdit(TableEdit(), path); }
void TGadroOptionsDlg::SetBackupPath(const std::string& path) { SetEdit(BackupEdit(), path); }
std::string TGadroOptionsDlg::GetDataPath() const { return EditText(DataEdit()); }
std::string TGadroOptionsDlg::GetTablePath() const { return EditText(TableEdit()); }
std::string TGadroOptionsDlg::GetBackupPath() const { return EditText(BackupEdit()); }

// Any refusal returns without accept, so the dialog stays open with the edits as they now are.
void TGadroOptionsDlg::OKBtnClick() {
  // Each folder must exist, in this order; the first that does not is said
  // and gets the focus.
  for (QLineEdit* edit : {DataEdit(), TableEdit(), BackupEdit()}) {
    if (edit == nullptr) continue;
    const QString text = edit->text();
    // An empty edit is refused before QFileInfo is asked.
    if (text.isEmpty() || !QFileInfo(text).isDir()) {
      ShowMessageDlg("The Directory you selected,\n" + ToLocal(text) + " does not exist.", mbOK);
      edit->setFocus();
      return;
    }
  }
  // Only the data and backup folders are trimmed and lose a trailing slash; the table folder is
  // kept as typed. This also sets the normalised text into the edits.
  if (QLineEdit* data = DataEdit()) SetEdit(data, WithoutTrailingSlash(EditText(data)));
  if (QLineEdit* backup = BackupEdit()) SetEdit(backup, WithoutTrailingSlash(EditText(backup)));
  // Compared after normalising, so "/x/" in one edit and "/x" in the other reach sys::SameFolder
  // in the same form.
  if (SameFolder(GetDataPath(), GetBackupPath())) {
    ShowErrorMessage(kDataEqualsBackup);
    return;
  }
  accept();
}

// The folder picker starts from the edit's current text; an empty result means nothing was chosen.
std::string TGadroOptionsDlg::BrowseForFolder(const QLineEdit* edit) {
  TdmUtil util(this);
  return util.SelectDirectory(EditText(edit));
}

// A chosen folder that equals the backup folder is refused with a message, and the data edit keeps
// its old text.
void TGadroOptionsDlg::DataPath_BrowseBtnClick() {
  if (DataEdit() == nullptr) return;
  const std::string chosen = BrowseForFolder(DataEdit());
  if (chosen.empty()) return;
  if (SameFolder(chosen, GetBackupPath())) {
    ShowErrorMessage(kDataEqualsBackup);
    return;
  }
  SetDataPath(chosen);
}

// The table folder has no equality check against the other folders.
void TGadroOptionsDlg::TablePath_BrowseBtnClick() {
  if (TableEdit() == nullptr) return;
  const std::string chosen = BrowseForFolder(TableEdit());
  if (!chosen.empty()) SetTablePath(chosen);
}

void TGadroOptionsDlg::BackupPath_BrowseBtnClick() {
  if (BackupEdit() == nullptr) return;
  const std::string chosen = BrowseForFolder(BackupEdit());
  if (chosen.empty()) return;
  if (SameFolder(chosen, GetDataPath())) {
    ShowErrorMessage(kBackupEqualsData);
    return;
  }
  SetBackupPath(chosen);
}

// Clears Changed on every result but Accepted, including Escape and the window's close button,
// which end in done as well.
void TGadroOptionsDlg::done(int result) {
  if (result != QDialog::Accepted) Changed = false;
  QDialog::done(result);
}

// Only F1 with no modifier opens help; every other key, Escape and Enter among them, goes to
// QDialog's handling.
void TGadroOptionsDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    ShowHelp(kHelpContext);
    return;
  }
  QDialog::keyPressEvent(event);
}

OptionsDialogResult RunOptionsDialog(const std::string& section, bool /*fileOpen*/,
                                     OptionsDialogValues& values) {
  // The pages whose data folder a open file locks are not built, so an
  // open file changes nothing here.
  TGadroOptionsDlg dialog(QApplication::activeWindow());
  // Must come first: the setters below go through the edit accessors, which depend on the AppIndex
  // this sets.
  dialog.SetApplication(section);
  dialog.SetDataPath(values.DataPath);
  dialog.SetTablePath(values.TablePath);
  dialog.SetBackupPath(values.BackupPath);
  dialog.SetAIBackgroundColor(values.AIBackgroundColor);
  const bool ok = dialog.exec() == QDialog::Accepted;
  // The paths are copied back whether or not the dialog was accepted. For a section other than
  // this program's, the getters give empty strings.
  values.DataPath = dialog.GetDataPath();
  values.TablePath = dialog.GetTablePath();
  values.BackupPath = dialog.GetBackupPath();
  // Changed also reports the dialog's own filling, because setting the edits above emits
  // textChanged.
  return {ok, dialog.Changed};
}

void InstallOptionsDialog() { SetOptionsDialogRunner(RunOptionsDialog); }

}  // namespace kivo
