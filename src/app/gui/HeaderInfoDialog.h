#pragma once
// The "Header Information" dialog: the six header fields of a record file
// with their checks, messages and keyboard moves. One dialog lives as long
// as the program; the application object fills it, shows it and reads it
// back.
#include <QDialog>
#include <QList>
#include <functional>
#include <string_view>

#include "app/core/HeaderRecord.h"
#include "app/core/StateList.h"

class QLineEdit;
class QPushButton;

namespace kivo::app {

class THeaderInfoDlg : public QDialog {
  Q_OBJECT
 public:
  explicit THeaderInfoDlg(QWidget* parent = nullptr);
  // Stops watching the application's focus before the edits are destroyed
  // (destroying a focused edit moves the focus).
  ~THeaderInfoDlg() override;

  QLineEdit* ShipmentNumEc;
  QLineEdit* LotNumEc;
  QLineEdit* SectionNumEc;
  QLineEdit* DataYearEc;
  QLineEdit* StateCodeEc;
  QLineEdit* CoderStatusEc;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;  // not visible; Esc acts as it

  // True from the moment the dialog is shown until OK is accepted.
  bool Cancelled = false;
  // Set by OK: the close checks every field again.
  bool OkPressed = false;
  // Set just before the dialog itself changes the state code.
  bool InternalStateChange = false;
  // Set by the Up key: leaving a field does not check it.
  bool MovingUp = false;
  // The result of the last field check.
  bool LastFieldValid = true;

  // The state lists the state code is looked up in and the picker that is
  // asked about an unknown code (the chosen index, or -1). Without lists the
  // state code is not looked up.
  void SetStates(const StateList* states, std::function<int()> pick);

  // The fields' texts, without the blanks of unfilled places at their end.
  HeaderFields Fields() const;
  // Sets the six texts as they are (the state-code rule does not run).
  void SetFields(const HeaderFields& fields);
  void ClearFields();
  // Runs the six field checks in screen order; false at the first that
  // fails (its message shown, the focus on its field).
  bool ValidateAllFields();
  static bool IsDigitsOrBlanks(std::string_view text) { return app::IsDigitsOrBlanks(text); }

  void CancelBtnClick();
  void OkBtnClick();

  // Escape, the close box, Cancel and OK all end here: the close happens
  // only when FormCloseQuery allows it.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool FormCloseQuery();
  // The key handler of the six edits; true when the key was used.
  bool ShipmentNumEcKeyDown(QLineEdit* edit, int key);
  // The check of a field that was left; false when it refused the text.
  bool CheckField(QLineEdit* edit);
  void StateCodeEcChange();
  void AdvanceWhileTyping(QLineEdit* edit);
  // Focus moves made by the dialog itself: the field left is not checked.
  void MoveFocusQuietly(QWidget* widget);
  void FocusMoved(QWidget* old, QWidget* now);
  void SetText(QLineEdit* edit, const std::string& text);
  QWidget* NextControl(QWidget* from, bool forward) const;

  QList<QLineEdit*> edits_;
  const StateList* states_ = nullptr;
  std::function<int()> pick_;
  bool quietFocus_ = false;
  bool settingFields_ = false;
};

}  // namespace kivo::app
