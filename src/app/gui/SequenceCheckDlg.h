#pragma once
// The sequence-check dialog: the range of certificate numbers to check and
// the kind of report.
#include <QDialog>
#include <QMetaObject>
#include <QString>

#include "app/core/SequenceCheck.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace kivo::app {

class TSequenceCheckDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TSequenceCheckDlg(QWidget* owner = nullptr);
  ~TSequenceCheckDlg() override;

  // The numbers are shown with six digits.
  void SetBeginNumber(unsigned number);
  void SetEndNumber(unsigned number);
  // The edits' texts read as numbers.
  unsigned GetBeginNumber() const;
  unsigned GetEndNumber() const;
  // The item index of the radio group.
  TSeqReportOption GetReportOption() const;
  void SetReportOption(TSeqReportOption option);

  // The help context: by the first four letters of the executable's file
  // name, upper-cased.
  int HelpContext() const;
  static int HelpContextFor(const QString& executableFileName);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // F1: the dialog's help.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormShow();
  void BegCertifNumEcChange();
  void EndCertifNumEcChange();
  void CertifNumEcExit(QLineEdit* edit);
  void OptionsRGClick();
  void OkBtnClick();
  void FocusChanged(QWidget* old, QWidget* now);

  QLineEdit* begCertifNumEc_ = nullptr;
  QLineEdit* endCertifNumEc_ = nullptr;
  QGroupBox* optionsRG_ = nullptr;
  QButtonGroup* options_ = nullptr;
  QPushButton* okBtn_ = nullptr;
  QPushButton* cancelBtn_ = nullptr;
  QMetaObject::Connection focusWatch_;
  bool initialising_ = true;
  QString shownBegin_;
  QString shownEnd_;
};

// Shows the dialog modally with the numbers of answers proposed; on OK the
// answers take the dialog's numbers and report kind and the result is true.
bool RunSequenceCheckDialog(TSeqCheckAnswers& answers, QWidget* owner);

}  // namespace kivo::app
