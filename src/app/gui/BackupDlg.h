#pragma once
// The backup dialog: where a backup or shipment archive goes, and whether
// the archived files are removed afterwards. The work itself runs after the
// dialog has closed, by the application object.
#include <QDialog>
#include <functional>
#include <string>

#include "app/core/Backup.h"

class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace kivo::app {

class TBackupDlg : public QDialog {
  Q_OBJECT
 public:
  // Shows answers' locations with the default one selected; the answers
  // take the choice while the dialog is open and its check box when it
  // closes.
  TBackupDlg(TBackupDialogAnswers& answers, QWidget* owner = nullptr);

  static constexpr int kHelpContext = 33;

  // The folder chooser of "SELECT OTHER LOCATION"; the program's folder
  // dialog unless a test sets another.
  std::function<std::string(const std::string& initialDir)> SelectDirectory;

  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // F1: the dialog's help.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BackupListLbClick(QListWidgetItem* item);
  void BackupListLbDblClick(QListWidgetItem* item);
  void OKBtnClick();
  // The work is to run once the dialog has closed.
  void StartAndClose();

  TBackupDialogAnswers& answers_;
  QListWidget* backupListLb_ = nullptr;
  QCheckBox* backupCheckBox_ = nullptr;
  QPushButton* okBtn_ = nullptr;
  QPushButton* closeBtn_ = nullptr;
  QPushButton* helpBtn_ = nullptr;
};

// Shows the backup dialog modally over owner and fills answers.
void RunBackupDialog(TBackupDialogAnswers& answers, QWidget* owner);

}  // namespace kivo::app
