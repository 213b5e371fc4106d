#pragma once
// The "Certificate Number Search" dialog of the record editor's Find
// command: asks for the certificate number to go to.
#include <QDialog>

class QLabel;
class QLineEdit;

namespace kivo::editor {

class TCertSearchFrm : public QDialog {
  Q_OBJECT
 public:
  explicit TCertSearchFrm(QWidget* owner = nullptr);

  QLabel* FindLabel;
  // Six optional digits. When the dialog has closed it holds the number
  // with leading zeros to six digits, or nothing when the user left with
  // Esc.
  QLineEdit* CertNoVal;

  // The number as the caller reads it: six digits, or blanks.
  QString CertNoText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Enter and Esc act when the key comes up; true when the key was one of
  // them.
  bool CertNoValKeyUp(int key);
};

}  // namespace kivo::editor
