#pragma once
// The options dialog: the folders of the running application's settings
// section, on the application's own page (this program has the KIVO page).
#include <QDialog>
#include <string>

#include "shared/GadroOptions.h"

class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kivo {

class TGadroOptionsDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TGadroOptionsDlg(QWidget* owner = nullptr);

  int AppIndex = 0;
  // A value of the dialog changed (filling it counts); false after a close
  // other than OK.
  bool Changed = false;
  static constexpr int kHelpContext = 36;

  // Caption name + " Option Settings"; shows the application's page alone,
  // or says "Error: 0402, In Application Naming" when it has none.
  void SetApplication(const std::string& name);

  void SetDataPath(const std::string& path);
  void SetTablePath(const std::string& path);
  void SetBackupPath(const std::string& path);
  std::string GetDataPath() const;
  std::string GetTablePath() const;
  std::string GetBackupPath() const;
  void SetAIBackgroundColor(long color) { backgroundColor_ = color; }
  long GetAIBackgroundColor() const { return backgroundColor_; }

  // The close-query: every close other than OK clears Changed.
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The edits of the current application's page; nullptr where it has none.
  QLineEdit* DataEdit() const;
  QLineEdit* TableEdit() const;
  QLineEdit* BackupEdit() const;

  void OKBtnClick();
  void DataPath_BrowseBtnClick();
  void TablePath_BrowseBtnClick();
  void BackupPath_BrowseBtnClick();
  std::string BrowseForFolder(const QLineEdit* edit);

  QTabWidget* tabs_ = nullptr;
  QWidget* kivoSht_ = nullptr;
  QLineEdit* kivoDataPathEc_ = nullptr;
  QLineEdit* kivoTblPathEc_ = nullptr;
  QLineEdit* kivoBckPathEc_ = nullptr;
  long backgroundColor_ = 0;
};

// Installs the options dialog as the settings store's dialog.
void InstallOptionsDialog();
// Runs the dialog for section with values, as the settings store asks.
OptionsDialogResult RunOptionsDialog(const std::string& section, bool fileOpen,
                                     OptionsDialogValues& values);

}  // namespace kivo
