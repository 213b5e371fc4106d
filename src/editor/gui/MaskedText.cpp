#include "editor/gui/MaskedText.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShowEvent>
#include <QStyleHints>
#include <algorithm>
#include <utility>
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

// A position of an input mask: one the user types into (its mask
// character says what it takes), or a separator (the character it shows).
struct MaskPosition {
  bool input;
  QChar character;
};

// The positions of an input mask. The case marks and the escapes take no
// position; the mask ends at its ';'.
std::vector<MaskPosition> MaskPositions(const QString& mask) {
  static const QString kInputCharacters = QStringLiteral("AaNnXx90Dd#HhBb");
  std::vector<MaskPosition> positions;
  bool escaped = false;
  for (const QChar ch : mask) {
    if (escaped) {
      positions.push_back({false, ch});
      escaped = false;
    } else if (ch == QLatin1Char('\\')) {
      escaped = true;
    } else if (ch == QLatin1Char(';')) {
      break;
    } else if (ch != QLatin1Char('<') && ch != QLatin1Char('>') && ch != QLatin1Char('!')) {
      positions.push_back({kInputCharacters.contains(ch), ch});
    }
  }
  return positions;
}

// Whether a position of mask character mask takes key when it is typed
// there (the rules of the edit's own typing; blank: the mask's blank).
bool Takes(QChar mask, QChar key, QChar blank) {
  const bool hex = key.isNumber() || (key >= QLatin1Char('a') && key <= QLatin1Char('f')) ||
                   (key >= QLatin1Char('A') && key <= QLatin1Char('F'));
  const bool binary = key == QLatin1Char('0') || key == QLatin1Char('1');
  const bool nonZero = key.isNumber() && key.digitValue() > 0;
  switch (mask.unicode()) {
    case 'A': return key.isLetter();
    case 'a': return key.isLetter() || key == blank;
    case 'N': return key.isLetterOrNumber();
    case 'n': return key.isLetterOrNumber() || key == blank;
    case 'X': return key.isPrint();
    case 'x': return key.isPrint() || key == blank;
    case '9': return key.isNumber();
    case '0': return key.isNumber() || key == blank;
    case 'D': return nonZero;
    case 'd': return nonZero || key == blank;
    case '#': return key.isNumber() || key == QLatin1Char('+') || key == QLatin1Char('-') || key == blank;
    case 'H': return hex;
    case 'h': return hex || key == blank;
    case 'B': return binary;
    case 'b': return binary || key == blank;
    default: return false;
  }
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

int MaskedLine::TypingEnd() const {
  const QString shown = displayText();
  auto end = static_cast<int>(std::min(MaskPositions(inputMask()).size(), static_cast<std::size_t>(shown.size())));
  if (!closingMark_.isNull() && end > 0 && shown.at(end - 1) == closingMark_) --end;
  return end;
}

int MaskedLine::ContentEnd() const {
  const QString mask = inputMask();
  if (mask.isEmpty()) return static_cast<int>(text().size());
  const std::vector<MaskPosition> positions = MaskPositions(mask);
  const QString shown = displayText();
  const QChar blank = MaskBlank(mask);
  const int limit = TypingEnd();
  int end = 0;
  for (int i = limit; i > 0; --i) {
    if (positions[static_cast<std::size_t>(i - 1)].input && shown.at(i - 1) != blank) {
      end = i;
      break;
    }
  }
  // A separator after the last character is passed: typing goes on after it.
  while (end < limit && !positions[static_cast<std::size_t>(end)].input) ++end;
  return end;
}

bool MaskedLine::Full() const {
  if (hasSelectedText()) return false;
  const QString mask = inputMask();
  if (mask.isEmpty()) return text().size() >= maxLength();
  const std::vector<MaskPosition> positions = MaskPositions(mask);
  const int end = TypingEnd();
  for (int i = std::max(cursorPosition(), 0); i < end; ++i)
    if (positions[static_cast<std::size_t>(i)].input) return false;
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

void MaskedLine::PasteText(const QString& pasted) {
  if (isReadOnly() || (pasted.isEmpty() && !hasSelectedText())) return;
  QString text = pasted;
  if (capitals_) {
    for (QChar& ch : text)
      if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ch = ch.toUpper();
  }
  // Over a double-clicked code, or after what was typed in its place, the
  // paste takes the code's place as its typing would.
  int from = 0;
  int to = 0;
  if (ReplacementRange(&from, &to)) {
    ReplaceCode(from, to, text);
    return;
  }
  replacingCode_ = false;
  const QString mask = inputMask();
  if (mask.isEmpty()) {
    const bool typeable = std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.isPrint(); });
    const qsizetype kept = this->text().size() - selectedText().size();
    if (!typeable || kept + text.size() > maxLength()) {
      Beep();
      return;
    }
    insert(text);
    return;
  }
  // The characters as they land, position by position from the caret, the
  // separators passed included; the edit's own insertion then puts each
  // exactly there (and applies the mask's case).
  const std::vector<MaskPosition> positions = MaskPositions(mask);
  const QChar blank = MaskBlank(mask);
  const int end = TypingEnd();
  int at = hasSelectedText() ? selectionStart() : cursorPosition();
  QString placed;
  for (qsizetype next = 0; next < text.size(); ++at) {
    if (at >= end) {
      Beep();
      return;
    }
    const MaskPosition& position = positions[static_cast<std::size_t>(at)];
    const QChar ch = text.at(next);
    if (!position.input) {
      placed += position.character;
      if (ch == position.character) ++next;
      continue;
    }
    if (!Takes(position.character, ch, blank)) {
      Beep();
      return;
    }
    placed += ch;
    ++next;
  }
  insert(placed);
}

void MaskedLine::Paste(QClipboard::Mode mode) { PasteText(QGuiApplication::clipboard()->text(mode)); }

std::pair<int, int> MaskedLine::CodeAt(int caret) const {
  const QString shown = inputMask().isEmpty() ? text() : displayText();
  const int end = inputMask().isEmpty() ? static_cast<int>(shown.size()) : TypingEnd();
  auto inCode = [&](int at) { return at >= 0 && at < end && !codeSeparators_.contains(shown.at(at)); };
  int at = inCode(caret) ? caret : inCode(caret - 1) ? caret - 1 : -1;
  if (at < 0) return {-1, -1};
  int first = at;
  while (inCode(first - 1)) --first;
  int last = at + 1;
  while (inCode(last)) ++last;
  return {first, last};
}

bool MaskedLine::ReplacementRange(int* from, int* to) const {
  if (!replacingCode_ || inputMask().isEmpty() || isReadOnly() || displayText() != replacedText_) return false;
  if (hasSelectedText()) {
    if (selectionStart() != replacedFrom_ || selectionEnd() != replacedTo_) return false;
    *from = replacedFrom_;
  } else {
    if (cursorPosition() != replacedTo_) return false;
    *from = replacedTo_;
  }
  *to = replacedTo_;
  return true;
}

bool MaskedLine::ReplaceClosingUp(int from, int to, const QString& with) {
  const std::vector<MaskPosition> positions = MaskPositions(inputMask());
  const QChar blank = MaskBlank(inputMask());
  const int end = TypingEnd();
  const int room = end - from;
  QString placed = with + displayText().mid(to, end - to);
  // Only blanks may go off the field's end.
  for (qsizetype i = room; i < placed.size(); ++i)
    if (placed.at(i) != blank) return false;
  placed = placed.leftJustified(room, blank, true);
  for (int i = 0; i < room; ++i) {
    const MaskPosition& position = positions[static_cast<std::size_t>(from + i)];
    const QChar ch = placed.at(i);
    if (!position.input || (ch != blank && !Takes(position.character, ch, blank))) return false;
  }
  // The edit's own insertion over the selected rest, so that the change is
  // the user's (it can be undone, and the edit reports it as edited).
  setSelection(from, room);
  insert(placed);
  setCursorPosition(from + static_cast<int>(with.size()));
  return true;
}

bool MaskedLine::ReplaceCode(int from, int to, const QString& pasted) {
  QString text = pasted;
  if (capitals_) {
    for (QChar& ch : text)
      if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ch = ch.toUpper();
  }
  const bool typeable = std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.isPrint(); });
  if (!typeable || !ReplaceClosingUp(from, to, text)) {
    Beep();
    return false;
  }
  replacedTo_ = from + static_cast<int>(text.size());
  replacedText_ = displayText();
  return true;
}

bool MaskedLine::ReplaceCodeKey(QKeyEvent* event) {
  int from = 0;
  int to = 0;
  if (!ReplacementRange(&from, &to)) {
    replacingCode_ = false;
    return false;
  }
  const Qt::KeyboardModifiers commands = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const QString typed = event->text();
  if (commands == Qt::NoModifier && typed.size() == 1 && typed.front().isPrint()) {
    ReplaceCode(from, to, typed);
  } else if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier && from == to &&
             to > replacedFrom_) {
    // What was typed in the code's place is taken back, the rest following.
    if (ReplaceClosingUp(to - 1, to, QString())) {
      replacedTo_ = to - 1;
      replacedText_ = displayText();
    }
  } else {
    replacingCode_ = false;
    return false;
  }
  event->accept();
  return true;
}

void MaskedLine::mousePressEvent(QMouseEvent* event) {
  holdingSegment_ = false;
  // The right button's menu leaves the caret and the selection as they are.
  if (event->button() != Qt::RightButton) replacingCode_ = false;
  const bool tripleClick = event->button() == Qt::LeftButton && sinceDoubleClick_.isValid() &&
                           sinceDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
                           (event->position().toPoint() - doubleClickPoint_).manhattanLength() <
                               QApplication::startDragDistance();
  sinceDoubleClick_.invalidate();
  QLineEdit::mousePressEvent(event);
  if (tripleClick) {
    // The whole field, the caret at its start.
    const int end = inputMask().isEmpty() ? static_cast<int>(text().size()) : TypingEnd();
    setSelection(end, -end);
    holdingSegment_ = true;
    return;
  }
  const bool placing = event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton;
  if (inputMask().isEmpty() || !placing) return;
  // Past the end of what the field holds there is nothing to type after.
  const int end = ContentEnd();
  if (cursorPosition() > end) MoveCaret(end, event->modifiers() & Qt::ShiftModifier);
}

void MaskedLine::mouseDoubleClickEvent(QMouseEvent* event) {
  replacingCode_ = false;
  QLineEdit::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  sinceDoubleClick_.start();
  doubleClickPoint_ = event->position().toPoint();
  if (!codeSeparators_.isEmpty()) {
    const int caret = cursorPositionAt(event->position().toPoint());
    const auto [first, last] = CodeAt(caret);
    if (first < 0) {
      // No code here: the caret goes where a click puts it.
      const int end = ContentEnd();
      setCursorPosition(inputMask().isEmpty() || caret <= end ? caret : end);
      return;
    }
    // Selected with the caret at its first position.
    setSelection(last, first - last);
    holdingSegment_ = true;
    replacingCode_ = true;
    replacedFrom_ = first;
    replacedTo_ = last;
    replacedText_ = displayText();
    return;
  }
  if (inputMask().isEmpty()) return;
  // The runs of input positions, and the one whose start, inside or end
  // the pointer's caret position is (else the nearest).
  const std::vector<MaskPosition> positions = MaskPositions(inputMask());
  const int end = TypingEnd();
  const int caret = cursorPositionAt(event->position().toPoint());
  std::pair<int, int> segment{0, 0};
  int distance = -1;
  for (int first = 0; first < end;) {
    if (!positions[static_cast<std::size_t>(first)].input) {
      ++first;
      continue;
    }
    int last = first;
    while (last < end && positions[static_cast<std::size_t>(last)].input) ++last;
    const int away = caret < first ? first - caret : caret > last ? caret - last : 0;
    if (distance < 0 || away < distance) {
      segment = {first, last};
      distance = away;
    }
    first = last;
  }
  if (segment.first == segment.second) return;
  // Selected with the caret at its first position.
  setSelection(segment.second, segment.first - segment.second);
  holdingSegment_ = true;
}

void MaskedLine::mouseMoveEvent(QMouseEvent* event) {
  if (holdingSegment_ && (event->buttons() & Qt::LeftButton)) {
    event->accept();
    return;
  }
  QLineEdit::mouseMoveEvent(event);
}

void MaskedLine::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) holdingSegment_ = false;
  // The middle button pastes the X selection where its press put the caret.
  if (event->button() == Qt::MiddleButton && !isReadOnly() && QGuiApplication::clipboard()->supportsSelection()) {
    deselect();
    Paste(QClipboard::Selection);
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void MaskedLine::focusOutEvent(QFocusEvent* event) {
  // A menu or another window coming up between does not end a code's
  // replacement; a move to another control does.
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
    replacingCode_ = false;
  QLineEdit::focusOutEvent(event);
}

void MaskedLine::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  if (menu == nullptr) return;
  // The menu's Paste (its item connected to the edit's paste slot, by name
  // or by pointer) goes in as the keys' paste does.
  for (QAction* action : menu->actions()) {
    if (disconnect(action, SIGNAL(triggered()), this, SLOT(paste())) ||
        disconnect(action, &QAction::triggered, this, &QLineEdit::paste))
      connect(action, &QAction::triggered, this, [this] { Paste(QClipboard::Clipboard); });
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void MaskedLine::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers commands = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (!event->matches(QKeySequence::Paste) && ReplaceCodeKey(event)) return;
  if (event->matches(QKeySequence::Paste)) {
    // Ctrl+Shift+Insert pastes the X selection where the desktop has one.
    const bool selection = event->key() == Qt::Key_Insert &&
                           (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) ==
                               (Qt::ControlModifier | Qt::ShiftModifier) &&
                           QGuiApplication::clipboard()->supportsSelection();
    Paste(selection ? QClipboard::Selection : QClipboard::Clipboard);
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_End && commands == Qt::NoModifier && !inputMask().isEmpty()) {
    MoveCaret(ContentEnd(), event->modifiers() & Qt::ShiftModifier);
    event->accept();
    return;
  }
  const QString typed = event->text();
  const bool character = commands == Qt::NoModifier && !typed.isEmpty() && typed.front().isPrint();
  const bool full = character && !isReadOnly() && Full();
  // A masked field takes nothing there (its closing mark is not typed over).
  if (full && !inputMask().isEmpty()) {
    Beep();
    event->accept();
    return;
  }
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
