/*
 * Runs the backup dialog over the caller's TBackupDialogAnswers: its list shows Locations with
 * SelectedLocation current, and the "Remove files when done" box appears only when ShowRemoveBox
 * is set. A click on an entry records it through ChooseLocationEntry. Start, a double click or
 * Enter on an entry calls ResolveOtherLocation with the SelectDirectory picker, and only when that
 * returns true are Started set and the dialog accepted. However the dialog closes, done stores the
 * check box in RemoveFilesWhenDone, and the caller reads answers after RunBackupDialog returns.
 */
#include "app/gui/BackupDlg.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include "shared/UserInterface.h"
#include "shared/gui/DmUtil.h"

namespace kivo::app {
namespace {

// Entries are converted in the system's 8-bit encoding both ways, so a string goes back unchanged.
QString Local(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }
std::string Local(const QString& text) { return text.toLocal8Bit().toStdString(); }

}  // namespace

TBackupDlg::TBackupDlg(TBackupDialogAnswers& answers, QWidget* owner) : QDialog(owner), answers_(answers) {
  setObjectName(QStringLiteral("BackupDlg"));
  setWindowTitle(QStringLiteral("Backup Dialog"));
  // The fixed size matches the absolute geometries below, which assume a 345 by 237 client area.
  setFixedSize(345, 237);

  backupListLb_ = new QListWidget(this);
  backupListLb_->setObjectName(QStringLiteral("BackupListLb"));
  backupListLb_->setGeometry(16, 16, 313, 137);
  backupListLb_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  for (const std::string& entry : answers_.Locations) backupListLb_->addItem(Local(entry));
  // An out-of-range SelectedLocation, such as -1, leaves the list without a current row.
  if (answers_.SelectedLocation >= 0 && answers_.SelectedLocation < backupListLb_->count())
    backupListLb_->setCurrentRow(answers_.SelectedLocation);

  backupCheckBox_ = new QCheckBox(QStringLiteral("Remove files when done"), this);
  backupCheckBox_->setObjectName(QStringLiteral("BackupCheckBox"));
  backupCheckBox_->setGeometry(16, 161, 313, 20);
  // The box always starts unchecked, and a hidden box stays unchecked, so RemoveFilesWhenDone can
  // only become true when the box was shown and ticked.
  backupCheckBox_->setChecked(false);
  backupCheckBox_->setVisible(answers_.ShowRemoveBox);

  okBtn_ = new QPushButton(QStringLiteral("&Start"), this);
  okBtn_->setObjectName(QStringLiteral("OKBtn"));
  okBtn_->setGeometry(16, 193, 95, 28);
  closeBtn_ = new QPushButton(QStringLiteral("&Close"), this);
  closeBtn_->setObjectName(QStringLiteral("CloseBtn"));
  closeBtn_->setGeometry(125, 193, 95, 28);
  helpBtn_ = new QPushButton(QStringLiteral("&Help"), this);
  helpBtn_->setObjectName(QStringLiteral("HelpBtn"));
  helpBtn_->setGeometry(234, 193, 95, 28);
  // With no button marked default, Enter does not press Start; in the list the event filter
  // handles Enter instead.
  for (QPushButton* button : {okBtn_, closeBtn_, helpBtn_}) button->setAutoDefault(false);

  connect(backupListLb_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { BackupListLbClick(item); });
  connect(backupListLb_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { BackupListLbDblClick(item); });
  connect(okBtn_, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(closeBtn_, &QPushButton::clicked, this, [this] { reject(); });
  connect(helpBtn_, &QPushButton::clicked, this, [] { ShowHelp(kHelpContext); });
  backupListLb_->installEventFilter(this);
  backupListLb_->setFocus();

  // This is the default folder picker that ResolveOtherLocation receives, opened with this dialog
  // as its parent.
  SelectDirectory = [this](const std::string& initialDir) {
    TdmUtil util(this);
    return util.SelectDirectory(initialDir);
  };

  // The middle of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centring uses the fixed size set above; without a primary screen Qt chooses the position.
    move(area.center() - rect().center());
  }
}

bool TBackupDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == backupListLb_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // currentItem may be null, and BackupListLbDblClick returns early in that case.
      BackupListLbDblClick(backupListLb_->currentItem());
      // Returning true consumes the key, so the list itself never sees Return or Enter.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TBackupDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    ShowHelp(kHelpContext);
    return;
  }
  QDialog::keyPressEvent(event);
}

// done handles accept, reject, Esc and the window's close button, so the check box is saved on
// every path.
void TBackupDlg::done(int result) {
  answers_.RemoveFilesWhenDone = backupCheckBox_->isChecked();
  QDialog::done(result);
}

void TBackupDlg::BackupListLbClick(QListWidgetItem* item) {
  if (item != nullptr) ChooseLocationEntry(answers_, Local(item->text()));
}

void TBackupDlg::BackupListLbDblClick(QListWidgetItem* item) {
  // Null and empty-text items are ignored, so nothing is recorded for them.
  if (item == nullptr || item->text().isEmpty()) return;
  ChooseLocationEntry(answers_, Local(item->text()));
  // A folder that was not chosen keeps the dialog open.
  if (!ResolveOtherLocation(answers_, SelectDirectory)) return;
  StartAndClose();
}

void TBackupDlg::OKBtnClick() {
  // A folder that was not chosen closes the dialog without work.
  if (!ResolveOtherLocation(answers_, SelectDirectory)) {
    // Started is not set, so the caller sees a dialog closed without work.
    reject();
    return;
  }
  StartAndClose();
}

void TBackupDlg::StartAndClose() {
  // Started is set before accept, so it is already in answers when done runs and exec returns.
  answers_.Started = true;
  accept();
}

void RunBackupDialog(TBackupDialogAnswers& answers, QWidget* owner) {
  TBackupDlg dialog(answers, owner);
  dialog.exec();
}

}  // namespace kivo::app
