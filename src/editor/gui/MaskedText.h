#pragma once
// Reading and setting the text of a masked edit, and the masked edit that
// takes typing, pastes and double-clicks where the user expects them.
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <string>
#include <utility>

namespace kivo {

// The edit's text as it shows it: the blanks the user typed are kept, and
// every position not filled in is a blank (QLineEdit::text() drops both).
inline std::string MaskedEditText(const QLineEdit& edit) { return edit.displayText().toLatin1().toStdString(); }

// The text without the blanks of its unfilled positions at the end.
std::string MaskedEditValue(const QLineEdit& edit);

// What a key that a field has no room for sounds: the display's bell. A
// test puts its own in; returns the one it replaced (an empty function: the
// bell).
std::function<void()> SetRefusalBeep(std::function<void()> beep);

// A line edit (masked or not) that takes typing where the user can see it
// go:
// - a click into a masked edit (the left or the middle button) puts the
//   caret no further than the end of what the field holds (the position
//   after its last character that is not a blank, in an empty field its
//   first position), so that what is typed or pasted next goes into this
//   field, in order;
// - End in a masked edit goes to that same end, past no trailing blank
//   (Shift+End selects up to it);
// - a double-click in a masked edit selects the whole segment under the
//   pointer: the run of positions between two separators of the mask (the
//   day, the month, the year, the hours, the minutes), or the whole field
//   where the mask has no separator; typing then replaces the segment from
//   its first position. While the button stays down the segment stays
//   selected (a slight move of the mouse does not shrink it);
// - in a field of codes (SetCodeSeparators), a double-click, masked or
//   not, selects the code under the pointer instead: the run of characters
//   between two separators (or an end of the field), the caret at its
//   start. What is typed then takes the code's place: in a masked edit as
//   in one without a mask, the text after the code moves to stay right
//   after what is typed (the blanks at the field's end make room), and
//   Backspace takes back what was typed there, until the caret is moved or
//   another key is pressed. A double-click on a separator with no code on
//   either side selects nothing and places the caret as a click does;
// - a triple-click (a press within the double-click interval, near the
//   double-click) selects the whole field, but not its closing mark, the
//   caret at its start; typing then replaces it from its first position;
// - a character typed where the field has no room left (no position of the
//   mask at or after the caret, or an edit without a mask at its greatest
//   length) is refused with the bell, never dropped in silence;
// - a paste (Ctrl+V, Shift+Insert, the middle button's X selection, the
//   context menu's Paste) goes in as typing it would: see PasteText.
// A field may end with a closing mark (such as a "." shown in its last
// position): the mark is not part of the text. A click and End stop before
// it, a double-click does not select it, and nothing is typed or pasted
// over it.
class MaskedLine : public QLineEdit {
 public:
  explicit MaskedLine(QWidget* parent = nullptr) : QLineEdit(parent) {}

  // The end of what the field holds, as above; an edit without a mask: the
  // end of its text.
  int ContentEnd() const;

  // The edit's last position may hold mark, which closes its text (a null
  // character: none).
  void SetClosingMark(QChar mark) { closingMark_ = mark; }
  // A field of capitals: the small ASCII letters of a paste go in as
  // capitals (the form types them so; a paste does not pass through its
  // keys).
  void SetCapitals(bool capitals) { capitals_ = capitals; }
  bool Capitals() const { return capitals_; }
  // A field of codes separated by any of separators (empty: not a field
  // of codes). Its mask, if it has one, has no separators of its own.
  void SetCodeSeparators(const QString& separators) { codeSeparators_ = separators; }

  // Puts text in at the caret, in place of the selected text, as typing its
  // characters one after the other would, or not at all. In a masked edit
  // the characters fill the positions from the caret (the selection's
  // start) in order; a separator of the mask is passed, and a character
  // equal to it is taken as it. The paste is refused whole, with the bell
  // and nothing changed, when a character does not fit its position or
  // cannot be typed (a line break, a tab), or when the positions run out
  // before the text does. An edit without a mask refuses it when the text
  // would pass its greatest length.
  void PasteText(const QString& text);
  // PasteText of the clipboard's text in mode.
  void Paste(QClipboard::Mode mode = QClipboard::Clipboard);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // No character can be placed at the caret.
  bool Full() const;
  // The caret to position; with mark, the selection grows or shrinks.
  void MoveCaret(int position, bool mark);
  // The number of positions that typing can reach: the mask's, less a
  // closing mark shown in the last one.
  int TypingEnd() const;
  // The code of a field of codes at caret position caret: the positions
  // [first, second) of the run of characters that are not separators that
  // holds the character after the caret, else the one before it; {-1, -1}
  // when both are separators.
  std::pair<int, int> CodeAt(int caret) const;
  // While a double-clicked code of a masked edit is being replaced: the
  // positions [from, to) that what is typed next takes the place of (the
  // code while it is selected, else none at the caret after what was typed
  // in its place). False when no code is being replaced.
  bool ReplacementRange(int* from, int* to) const;
  // Text in place of [from, to) as the replacement puts it; false (with
  // the bell, nothing changed) when a character does not fit or the field
  // has no room.
  bool ReplaceCode(int from, int to, const QString& text);
  // A key while a code is being replaced; false when it is no part of the
  // replacement (which then ends).
  bool ReplaceCodeKey(QKeyEvent* event);
  // In a masked edit: positions [from, to) replaced by with, the text after
  // them moving to follow it (blanks come in at the end, or only blanks at
  // the end go), the caret after with. False (nothing changed) when the
  // field has no room.
  bool ReplaceClosingUp(int from, int to, const QString& with);

  QChar closingMark_;
  bool capitals_ = false;
  QString codeSeparators_;
  // A double-click has selected a segment (or a triple-click the field)
  // and its button is still down.
  bool holdingSegment_ = false;
  // Since the last double-click of the left button, and where it was: a
  // press soon after near it is a triple-click (as the edit itself sees it).
  QElapsedTimer sinceDoubleClick_;
  QPoint doubleClickPoint_;
  // A double-clicked code being replaced by typing: it starts at
  // replacedFrom_, what is typed in its place ends at replacedTo_ (the
  // code's end until the first key), and the field shows replacedText_.
  bool replacingCode_ = false;
  int replacedFrom_ = 0;
  int replacedTo_ = 0;
  QString replacedText_;
};

// An edit (masked or not) that the program fills or clears. Qt leaves the
// caret at the end of a text set from code and does not move it when the
// focus is put into the edit from code, so what is typed next goes nowhere
// in a full mask. This edit is entered from its start instead:
// - select on entry (the default): each time the focus comes in, except by
//   a mouse click, the whole text is selected with the caret at the start,
//   so that typing replaces it;
// - without select on entry: the caret goes to the start when the focus
//   comes in after the program has set or cleared the text, or when its
//   window was shown again; otherwise it stays where the user left it.
// A text the program sets while the edit has the focus is treated the same
// way at once. The focus coming back when another window closes (a message
// box) leaves the caret alone unless the text was set meanwhile; but when
// the program moved the focus to this edit while its window was inactive,
// it comes as an entry (a desktop activates the window only after the box
// has gone).
class MaskedEdit : public MaskedLine {
 public:
  explicit MaskedEdit(QWidget* parent = nullptr);

  void SetSelectOnEntry(bool select) { selectOnEntry_ = select; }
  bool SelectOnEntry() const { return selectOnEntry_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void TextChanged(const QString& text);
  // The caret at the start; with select on entry, the whole text selected.
  void EnterFromStart();

  bool selectOnEntry_ = true;
  // The program set the text, or the window was shown, since the focus was
  // last placed.
  bool placePending_ = true;
  // The edit had the focus when its window last lost the activation; the
  // focus that comes back with the activation is then its own, not one the
  // program moved to it meanwhile.
  bool focusedWhenInactive_ = false;
  // The text of the user's edit whose change is being reported.
  bool userEdit_ = false;
  QString editedText_;
};

}  // namespace kivo
