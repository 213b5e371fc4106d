#pragma once
// Reading and setting the text of a masked edit.
#include <QLineEdit>
#include <string>

namespace kivo {

// The edit's text as it shows it: the blanks the user typed are kept, and
// every position not filled in is a blank (QLineEdit::text() drops both).
inline std::string MaskedEditText(const QLineEdit& edit) { return edit.displayText().toLatin1().toStdString(); }

// The text without the blanks of its unfilled positions at the end.
std::string MaskedEditValue(const QLineEdit& edit);

}  // namespace kivo
