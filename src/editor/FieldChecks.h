#pragma once
// The checks of the record editor's fields: the values each accepts and the
// messages of its refusals. The form runs them from its change and exit
// handlers and keeps the focus in a refused field.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/RecordLayouts.h"

namespace kivo::editor {

// An underlying cause: a letter, then only digits in characters 2 to 5.
bool ValidUC(std::string_view text);
// The check as the underlying cause changes: the new RecordValid; "Error in
// UC format." when the text is neither empty nor valid.
bool CheckUCChange(std::string_view text);
// The check as the field is left: valid also needs at least 3 characters;
// the new RecordValid, with "Error in UC format." when false.
bool CheckUCExit(std::string_view text);

// The injury date MM/DD/YYYY (blanks where nothing was typed) for a record
// of dataYear; shows the message of a refusal (none for a character that is
// not a digit, blank or separator).
bool ValidDoInj(std::string_view text, int dataYear);
// The injury time HH:MM, likewise.
bool ValidTimeInj(std::string_view text);

// The certificate number with leading zeros to six digits; nullopt when the
// text is not a number.
std::optional<std::string> PadCertNumber(std::string_view text);

class TKivoEdit;

// The certificate field as it is left: a text shorter than six characters is
// padded (PadCertNumber); then, when the number belongs to another record of
// edit (CertExists), "Certificate number already exists.  Please re-enter."
// and false, so that the focus goes back. A text that is not a number is
// left as it is and holds nothing up.
bool CheckCertExit(std::string& text, TKivoEdit& edit);

// A field of one character: the form's control, the record's field, what it
// accepts besides the blank, what a refused text becomes and the message.
struct OneCharField {
  const char* control;
  engine::Field field;
  const char* accepted;  // nullptr: anything
  const char* replacement;
  const char* message;
};
const std::array<OneCharField, 10>& OneCharFields();
// The field of a control name; nullptr for another name.
const OneCharField* FindOneCharField(std::string_view control);
// Checks a text typed into the field: nullopt when accepted (the form moves
// on to the next control), else the text that replaces it, after the
// field's message was shown.
std::optional<std::string> CheckOneCharField(const OneCharField& field, std::string_view text);

}  // namespace kivo::editor
