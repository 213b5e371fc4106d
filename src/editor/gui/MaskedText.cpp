#include "editor/gui/MaskedText.h"

#include <QFocusEvent>
#include <QShowEvent>

namespace kivo {

std::string MaskedEditValue(const QLineEdit& edit) {
  std::string text = MaskedEditText(edit);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

MaskedEdit::MaskedEdit(QWidget* parent) : QLineEdit(parent) {
  // textEdited comes just before the textChanged of the same change: a
  // change without it was made by the program.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    userEdit_ = true;
    editedText_ = text;
  });
  connect(this, &QLineEdit::textChanged, this, &MaskedEdit::TextChanged);
}

void MaskedEdit::TextChanged(const QString& text) {
  const bool byUser = userEdit_ && text == editedText_;
  userEdit_ = false;
  if (byUser) return;
  if (hasFocus()) {
    EnterFromStart();
    placePending_ = false;
  } else {
    // Shown from its start until the focus comes in.
    setCursorPosition(0);
    placePending_ = true;
  }
}

void MaskedEdit::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  if (!event->spontaneous()) placePending_ = true;
}

void MaskedEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  switch (event->reason()) {
    case Qt::MouseFocusReason:
      // The click has put the caret where the user wants it.
      break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
      // The window is active again. The edit that had the focus when it
      // went gets it back as it was, unless its text was set meanwhile or
      // its window shown anew. An edit that the program gave the focus to
      // meanwhile (a field refused while a message box was up) is entered.
      if (placePending_ || (!focusedWhenInactive_ && selectOnEntry_)) EnterFromStart();
      break;
    default:
      if (selectOnEntry_ || placePending_) EnterFromStart();
      break;
  }
  placePending_ = false;
}

void MaskedEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  focusedWhenInactive_ =
      event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason;
}

void MaskedEdit::EnterFromStart() {
  if (selectOnEntry_) {
    const auto length = static_cast<int>(displayText().size());
    setSelection(length, -length);
  } else {
    setCursorPosition(0);
  }
}

}  // namespace kivo
