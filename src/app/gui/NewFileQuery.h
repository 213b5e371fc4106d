#pragma once
// The new-file dialog "File Name": seven letters or digits for the base name
// of a new record file.
#include <QDialog>
#include <QString>
#include <optional>
#include <string>

class QLineEdit;
class QPushButton;

namespace kivo::app {

class TNewFileQuery : public QDialog {
  Q_OBJECT
 public:
  explicit TNewFileQuery(QWidget* owner = nullptr);

  // Seven letters or digits, turned into upper case; unfilled places are
  // blanks.
  QLineEdit* NewFileName;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;

  // The help context: 46 when the executable's file name begins with
  // "KIVO" (in upper case), else none (0).
  int HelpContext() const;
  static int HelpContextFor(const QString& executableFileName);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // A full name moves the focus on to OK.
  void NewFileNameChange();
};

// Shows the dialog modally once: the text entered (as shown, blanks for
// unfilled places), or nullopt when it was cancelled.
std::optional<std::string> RunNewFileQuery(QWidget* owner);

}  // namespace kivo::app
