#pragma once
// The one-number question box: the QC interval of the record editor, and,
// with another caption and label, the first digit of the certificate
// numbers. The caller sets the text, may set the caption and the label, runs
// it modally and reads the text of SkipValEc when it has closed.
#include <QDialog>

class QLabel;
class QLineEdit;

namespace kivo::editor {

class TQC_IntervalDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TQC_IntervalDlg(QWidget* owner = nullptr);

  QLabel* SkipValLbl;
  // Three optional digits.
  QLineEdit* SkipValEc;

  // The edit's text as typed (blanks kept): "1" after Esc.
  QString SkipValText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Esc anywhere in the box: the text becomes "1" and the box closes; Enter
  // in the edit closes it with the text as typed. True when handled.
  bool FormKeyDown(QObject* target, int key);
};

}  // namespace kivo::editor
