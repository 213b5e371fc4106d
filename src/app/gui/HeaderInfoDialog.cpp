/*
 * Runs the header information dialog: six masked fields, each checked as the focus leaves it for
 * another control of the dialog, and all checked again when OK closes it. eventFilter handles the
 * keys: Enter and Down move forward after a posted delay, Up moves back without a check, and
 * Escape asks before cancelling. Focus moves the dialog makes itself go through MoveFocusQuietly,
 * so one check does not set off another. Every close goes through done and FormCloseQuery, and
 * after OK that validates the fields in order and keeps the dialog open at the first failure.
 * Typed state codes go to ChangeStateCode with the list and picker given to SetStates.
 */
#include "app/gui/HeaderInfoDialog.h"

#include <QApplication>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/gui/MaskedText.h"
#include "shared/UserInterface.h"
#include "shared/gui/FormPlacement.h"

namespace kivo::app {
namespace {

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Measures the masked value from MaskedEditValue, not the displayed text with its blanks.
std::size_t LengthOf(const QLineEdit* edit) { return MaskedEditValue(*edit).size(); }

}  // namespace

THeaderInfoDlg::THeaderInfoDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowContextHelpButtonHint) {
  setObjectName(QStringLiteral("HeaderInfoDlg"));
  setWindowTitle(QStringLiteral("Header Information"));
  setModal(true);

  auto* form = new QFormLayout;
  // Each edit gets its mask with a space as blank character, its length and the key filter. edits_
  // keeps them in creation order (shipment, lot, section, year, state, coder), which NextControl
  // and ValidateAllFields follow.
  const auto addEdit = [&](const char* name, const char* label, const char* mask, int length) {
    auto* edit = new MaskedEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setInputMask(QLatin1String(mask) + QStringLiteral("; "));
    edit->setMaxLength(length);
    edit->clear();
    edit->installEventFilter(this);
    form->addRow(new QLabel(QLatin1String(label), this), edit);
    edits_.append(edit);
    connect(edit, &QLineEdit::textEdited, this, [this, edit] { AdvanceWhileTyping(edit); });
    return edit;
  };
  ShipmentNumEc = addEdit("ShipmentNumEc", "Shipment Number: ", ">nnn", 3);
  LotNumEc = addEdit("LotNumEc", "Lot Number: ", "0000", 4);
  SectionNumEc = addEdit("SectionNumEc", "Section Number: ", "9", 1);
  DataYearEc = addEdit("DataYearEc", "Data Year: ", "0000", 4);
  StateCodeEc = addEdit("StateCodeEc", "State Code: ", ">AA", 2);
  CoderStatusEc = addEdit("CoderStatusEc", "Coder Status: ", "9", 1);
  // textChanged fires for setText as well as for typing, which is why StateCodeEcChange has the
  // settingFields_ and InternalStateChange guards.
  connect(StateCodeEc, &QLineEdit::textChanged, this, [this] { StateCodeEcChange(); });

  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  OkBtn->setObjectName(QStringLiteral("OkBtn"));
  OkBtn->setAutoDefault(true);  // Enter on the focused button presses it
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setAutoDefault(false);
  // The Cancel button is hidden and left out of the layout; Escape reaches CancelBtnClick directly
  // instead.
  CancelBtn->setVisible(false);
  // The filter on OK lets Escape ask to cancel while the button has the focus too.
  OkBtn->installEventFilter(this);
  connect(OkBtn, &QPushButton::clicked, this, &THeaderInfoDlg::OkBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &THeaderInfoDlg::CancelBtnClick);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkBtn, 0, Qt::AlignHCenter);

  // A field is checked when the focus goes from it to another control of
  // this dialog; not when a message box or another window takes it.
  connect(qApp, &QApplication::focusChanged, this, &THeaderInfoDlg::FocusMoved);
}

// Disconnects from the application's focus signal in the destructor body, so a focus change while
// the child edits are torn down cannot reach FocusMoved.
THeaderInfoDlg::~THeaderInfoDlg() { disconnect(qApp, nullptr, this, nullptr); }

// The list is kept by pointer and must outlive its use here. Without a list, StateCodeEcChange
// does nothing.
void THeaderInfoDlg::SetStates(const StateList* states, std::function<int()> pick) {
  states_ = states;
  pick_ = std::move(pick);
}

HeaderFields THeaderInfoDlg::Fields() const {
  HeaderFields f;
  f.DataYear = MaskedEditValue(*DataYearEc);
  f.StateCode = MaskedEditValue(*StateCodeEc);
  f.CoderStatus = MaskedEditValue(*CoderStatusEc);
  f.LotNumber = MaskedEditValue(*LotNumEc);
  f.SectionNumber = MaskedEditValue(*SectionNumEc);
  f.ShipmentNumber = MaskedEditValue(*ShipmentNumEc);
  return f;
}

void THeaderInfoDlg::SetFields(const HeaderFields& fields) {
  // The flag makes StateCodeEcChange ignore the state code's change while the fields are filled.
  settingFields_ = true;
  SetText(DataYearEc, fields.DataYear);
  SetText(ShipmentNumEc, fields.ShipmentNumber);
  SetText(StateCodeEc, fields.StateCode);
  SetText(CoderStatusEc, fields.CoderStatus);
  SetText(LotNumEc, fields.LotNumber);
  SetText(SectionNumEc, fields.SectionNumber);
  settingFields_ = false;
}

void THeaderInfoDlg::ClearFields() {
  settingFields_ = true;
  for (QLineEdit* edit : edits_) edit->clear();
  settingFields_ = false;
}

void THeaderInfoDlg::SetText(QLineEdit* edit, const std::string& text) {
  edit->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

void THeaderInfoDlg::showEvent(QShowEvent* event) {
  CenterFormOnMainForm(this, nullptr);
  QDialog::showEvent(event);
  // The flags are reset on every show. Cancelled stays true until OK, so a close by any other
  // route passes FormCloseQuery without validation.
  Cancelled = true;
  OkPressed = false;
  MovingUp = false;
  // The first field gets the focus quietly, so this move is not treated as leaving a field.
  MoveFocusQuietly(ShipmentNumEc);
}

void THeaderInfoDlg::MoveFocusQuietly(QWidget* widget) {
  quietFocus_ = true;
  widget->setFocus(Qt::OtherFocusReason);
  quietFocus_ = false;
}

void THeaderInfoDlg::FocusMoved(QWidget* old, QWidget* now) {
  if (quietFocus_ || !isVisible()) return;
  auto* edit = qobject_cast<QLineEdit*>(old);
  if (edit == nullptr || !edits_.contains(edit)) return;
  // Focus moving to another window, such as a message box, or to nothing does not trigger a check.
  if (now == nullptr || now->window() != this) return;
  // The check runs once the move is complete.
  QPointer<QLineEdit> left(edit);
  // The zero-delay timer runs the check after the focus change has finished. The QPointer drops it
  // if the edit is gone or the dialog has been hidden.
  QTimer::singleShot(0, this, [this, left] {
    if (left && isVisible()) CheckField(left);
  });
}

QWidget* THeaderInfoDlg::NextControl(QWidget* from, bool forward) const {
  QList<QWidget*> order;
  for (QLineEdit* edit : edits_) order.append(edit);
  order.append(OkBtn);
  const auto at = order.indexOf(from);
  if (at < 0) return nullptr;
  const auto n = order.size();
  // Wraps at both ends. With seven controls, going back from the first (index 0) gives (0 + 6) % 7
  // = 6, which is OkBtn.
  return order[(at + (forward ? 1 : n - 1)) % n];
}

bool THeaderInfoDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The dialog sees every key first.
    if (key->key() == Qt::Key_Escape) {
      CancelBtnClick();
      return true;
    }
    // Other keys in the six edits go to ShipmentNumEcKeyDown, whose result decides whether the key
    // is consumed.
    if (auto* edit = qobject_cast<QLineEdit*>(watched); edit != nullptr && edits_.contains(edit))
      return ShipmentNumEcKeyDown(edit, key->key());
  }
  return QDialog::eventFilter(watched, event);
}

bool THeaderInfoDlg::ShipmentNumEcKeyDown(QLineEdit* edit, int key) {
  // Any key clears MovingUp; only Up sets it again.
  MovingUp = false;
  if (IsEnter(key) || key == Qt::Key_Down) {
    // Posted, so that the field is left the ordinary way.
    QPointer<QLineEdit> from(edit);
    // The forward move is posted and uses TabFocusReason. The focus change then reaches
    // FocusMoved, which checks the field just left.
    QTimer::singleShot(0, this, [this, from] {
      if (!from) return;
      if (QWidget* next = NextControl(from, true)) next->setFocus(Qt::TabFocusReason);
    });
    return true;
  }
  if (key == Qt::Key_Up) {
    // With MovingUp set, the deferred CheckField returns the last result without checking, so a
    // field left with Up is not checked.
    MovingUp = true;
    if (QWidget* previous = NextControl(edit, false)) previous->setFocus(Qt::BacktabFocusReason);
    return true;
  }
  return false;
}

void THeaderInfoDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CancelBtnClick();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void THeaderInfoDlg::CancelBtnClick() {
  // Answering no leaves the dialog open as it was.
  if (!ConfirmYesNo("Are you sure you want to Cancel?")) return;
  Cancelled = true;
  reject();
}

void THeaderInfoDlg::OkBtnClick() {
  OkPressed = true;
  Cancelled = false;
  accept();
}

bool THeaderInfoDlg::FormCloseQuery() {
  // Closes without validation when cancelled or when OK was not pressed. After a failed validation
  // the flags turn back to cancelled, so a later close without OK passes.
  if (Cancelled || !OkPressed || ValidateAllFields()) return true;
  OkPressed = false;
  Cancelled = true;
  return false;
}

void THeaderInfoDlg::done(int result) {
  // Accept, reject and the close box all pass through here, and a false query keeps the dialog
  // open.
  if (!FormCloseQuery()) return;
  QDialog::done(result);
}

bool THeaderInfoDlg::CheckField(QLineEdit* edit) {
  // While moving up, the previous result comes back unchanged and the focus is not touched.
  if (MovingUp) return LastFieldValid;
  LastFieldValid = true;
  const std::string value = MaskedEditValue(*edit);
  FieldCheck check;
  QWidget* onSuccess = nullptr;
  if (edit == ShipmentNumEc) {
    check = CheckShipmentNumber(value);
  } else if (edit == LotNumEc) {
    check = CheckLotNumber(value);
  } else if (edit == SectionNumEc) {
    check = CheckSectionNumber(value);
    onSuccess = DataYearEc;
  } else if (edit == DataYearEc) {
    check = CheckDataYearField(value, CurrentYear());
  } else if (edit == StateCodeEc) {
    check = CheckStateCodeField(value);
    // After a valid state code, the focus moves on only when the checked text has two characters.
    if (check.valid && check.text.size() == 2) onSuccess = CoderStatusEc;
  } else {
    check = CheckCoderStatus(value);
    onSuccess = OkBtn;
  }
  // The check may return rewritten text, which replaces the field's text only when it differs.
  if (check.text != value) SetText(edit, check.text);
  if (!check.valid) {
    if (check.plainBox)
      ShowErrorMessage(check.message);
    else
      ShowMessageDlg(check.message, mbOK);
    // The focus goes back to the failing field quietly, so returning there does not start another
    // check.
    MoveFocusQuietly(edit);
    LastFieldValid = false;
    return false;
  }
  // Only section, state and coder status move the focus after a pass; the other fields leave it
  // where the user put it.
  if (onSuccess != nullptr) MoveFocusQuietly(onSuccess);
  return true;
}

bool THeaderInfoDlg::ValidateAllFields() {
  MovingUp = false;
  // Each field is focused before its check, so a failure leaves the focus on that field, and the
  // first failure stops the loop.
  for (QLineEdit* edit : edits_) {
    MoveFocusQuietly(edit);
    if (!CheckField(edit)) return false;
  }
  // When all fields pass, the focus returns to the first one.
  MoveFocusQuietly(ShipmentNumEc);
  return true;
}

void THeaderInfoDlg::StateCodeEcChange() {
  // Skips the change caused by this handler's own SetText below, which sets the flag around it.
  if (InternalStateChange) {
    InternalStateChange = false;
    return;
  }
  if (settingFields_ || states_ == nullptr) return;
  const std::string text = MaskedEditValue(*StateCodeEc);
  // The picker falls back to -1 when none was given.
  const StateCodeChange change = ChangeStateCode(text, *states_, [this] { return pick_ ? pick_() : -1; });
  if (change.changed && change.text != text) {
    InternalStateChange = true;
    SetText(StateCodeEc, change.text);
    InternalStateChange = false;
  }
  // The text is updated even while hidden, but the focus moves only when the dialog is visible.
  if (!isVisible()) return;
  if (change.moveOn)
    MoveFocusQuietly(CoderStatusEc);
  else if (change.picked)
    MoveFocusQuietly(StateCodeEc);
}

void THeaderInfoDlg::AdvanceWhileTyping(QLineEdit* edit) {
  if (!isVisible()) return;
  QWidget* next = nullptr;
  // Moves on once a field is full. The year uses the cursor position instead of the length, and
  // the state code moves on through StateCodeEcChange instead.
  if (edit == ShipmentNumEc && LengthOf(edit) == 3)
    next = LotNumEc;
  else if (edit == LotNumEc && LengthOf(edit) == 4)
    next = SectionNumEc;
  else if (edit == SectionNumEc && LengthOf(edit) == 1)
    next = DataYearEc;
  else if (edit == DataYearEc && edit->cursorPosition() >= 4)
    next = StateCodeEc;
  else if (edit == CoderStatusEc && LengthOf(edit) == 1)
    next = OkBtn;
  // TabFocusReason makes FocusMoved check the field that was just filled.
  if (next != nullptr) next->setFocus(Qt::TabFocusReason);
}

}  // namespace kivo::app
