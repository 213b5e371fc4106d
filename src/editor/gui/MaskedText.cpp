#include "editor/gui/MaskedText.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <algorithm>
#include <vector>

namespace kivo {

std::string MaskedEditValue(const QLineEdit& edit) {
  std::string text = MaskedEditText(edit);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

namespace {

std::function<void()>& RefusalBeep() {
  static std::function<void()> beep;
  return beep;
}

void Beep() {
  if (RefusalBeep()) {
    RefusalBeep()();
  } else {
    QApplication::beep();
  }
}

// For each position of an input mask, whether the user types there (true)
// or it holds a separator of the mask (false). The case marks and the
// escapes take no position; the mask ends at its ';'.
std::vector<bool> InputPositions(const QString& mask) {
  static const QString kInputCharacters = QStringLiteral("AaNnXx90Dd#HhBb");
  std::vector<bool> input;
  bool escaped = false;
  for (const QChar ch : mask) {
    if (escaped) {
      input.push_back(false);
      escaped = false;
    } else if (ch == QLatin1Char('\\')) {
      escaped = true;
    } else if (ch == QLatin1Char(';')) {
      break;
    } else if (ch != QLatin1Char('<') && ch != QLatin1Char('>') && ch != QLatin1Char('!')) {
      input.push_back(kInputCharacters.contains(ch));
    }
  }
  return input;
}

// The character a mask shows in its unfilled positions.
QChar MaskBlank(const QString& mask) {
  const auto at = mask.lastIndexOf(QLatin1Char(';'));
  return at >= 0 && at + 1 < mask.size() ? mask.at(at + 1) : QLatin1Char(' ');
}

}  // namespace

std::function<void()> SetRefusalBeep(std::function<void()> beep) {
  std::function<void()> previous = std::move(RefusalBeep());
  RefusalBeep() = std::move(beep);
  return previous;
}

int MaskedLine::ContentEnd() const {
  const QString mask = inputMask();
  if (mask.isEmpty()) return static_cast<int>(text().size());
  const std::vector<bool> input = InputPositions(mask);
  const QString shown = displayText();
  const QChar blank = MaskBlank(mask);
  const auto positions = std::min(static_cast<qsizetype>(input.size()), shown.size());
  qsizetype end = 0;
  for (qsizetype i = positions; i > 0; --i) {
    if (input[static_cast<std::size_t>(i - 1)] && shown.at(i - 1) != blank) {
      end = i;
      break;
    }
  }
  // A separator after the last character is passed: typing goes on after it.
  while (end < positions && !input[static_cast<std::size_t>(end)]) ++end;
  return static_cast<int>(end);
}

bool MaskedLine::Full() const {
  if (hasSelectedText()) return false;
  const QString mask = inputMask();
  if (mask.isEmpty()) return text().size() >= maxLength();
  const std::vector<bool> input = InputPositions(mask);
  for (std::size_t i = static_cast<std::size_t>(std::max(cursorPosition(), 0)); i < input.size(); ++i)
    if (input[i]) return false;
  return true;
}

void MaskedLine::MoveCaret(int position, bool mark) {
  const int steps = position - cursorPosition();
  if (!mark) {
    setCursorPosition(position);
  } else if (steps > 0) {
    cursorForward(true, steps);
  } else if (steps < 0) {
    cursorBackward(true, -steps);
  }
}

void MaskedLine::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  if (inputMask().isEmpty() || event->button() != Qt::LeftButton) return;
  // Past the end of what the field holds there is nothing to type after.
  const int end = ContentEnd();
  if (cursorPosition() > end) MoveCaret(end, event->modifiers() & Qt::ShiftModifier);
}

void MaskedLine::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers commands = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (event->key() == Qt::Key_End && commands == Qt::NoModifier && !inputMask().isEmpty()) {
    MoveCaret(ContentEnd(), event->modifiers() & Qt::ShiftModifier);
    event->accept();
    return;
  }
  const QString typed = event->text();
  const bool character = commands == Qt::NoModifier && !typed.isEmpty() && typed.front().isPrint();
  const bool full = character && !isReadOnly() && Full();
  const QString before = displayText();
  QLineEdit::keyPressEvent(event);
  if (full && displayText() == before) Beep();
}

MaskedEdit::MaskedEdit(QWidget* parent) : MaskedLine(parent) {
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
  MaskedLine::showEvent(event);
  if (!event->spontaneous()) placePending_ = true;
}

void MaskedEdit::focusInEvent(QFocusEvent* event) {
  MaskedLine::focusInEvent(event);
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
  MaskedLine::focusOutEvent(event);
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
