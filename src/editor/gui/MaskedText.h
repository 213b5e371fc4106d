#pragma once
// Reading and setting the text of a masked edit, and the masked edit that
// takes typing where the user expects it.
#include <QLineEdit>
#include <QString>
#include <string>

namespace kivo {

// The edit's text as it shows it: the blanks the user typed are kept, and
// every position not filled in is a blank (QLineEdit::text() drops both).
inline std::string MaskedEditText(const QLineEdit& edit) { return edit.displayText().toLatin1().toStdString(); }

// The text without the blanks of its unfilled positions at the end.
std::string MaskedEditValue(const QLineEdit& edit);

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
class MaskedEdit : public QLineEdit {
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
