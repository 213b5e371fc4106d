/*
 * Checks the texts typed into the record editor's fields and shows a message box for each refusal
 * it reports. The date and time checks pad the text with blanks and accept an all-blank field.
 * They then read each numeric part with PartValue and test the ranges in a fixed order, so only
 * the first failing rule is shown. The certificate check pads the number with zeros and asks the
 * TKivoEdit model whether another record holds it. The one-character fields share a static table
 * that pairs each form control with its record field, accepted characters, replacement and
 * message.
 */
#include "editor/FieldChecks.h"

#include <algorithm>
#include <cstring>

#include "editor/KivoEdit.h"
#include "shared/UserInterface.h"

namespace kivo::editor {

namespace cert = engine::cert;

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// A part of a date or time as a number; -1 when it is not all digits
// (blanks included).
int PartValue(std::string_view part) {
  // Any blank makes the part -1, so a partly typed part such as "1 " fails the range check that
  // follows rather than reading as 1.
  if (part.empty() || !std::all_of(part.begin(), part.end(), IsDigit)) return -1;
  int value = 0;
  for (const char ch : part) value = value * 10 + (ch - '0');
  return value;
}

// Step 1 of the date and time checks: every character but the separators is
// a digit or a blank. Sets blanksOnly when nothing was typed.
bool OnlyDigitsAndBlanks(const std::string& text, std::initializer_list<std::size_t> separators, bool& blanksOnly) {
  blanksOnly = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Separator positions are skipped whatever they hold, so "04-15-2001" passes this step as well
    // as "04/15/2001".
    if (std::find(separators.begin(), separators.end(), i) != separators.end()) continue;
    if (text[i] == ' ') continue;
    // A refusal here shows no message; the caller only sees false.
    if (!IsDigit(text[i])) return false;
    blanksOnly = false;
  }
  return true;
}

// Texts shorter than width get trailing blanks so fixed offsets can be read; longer texts are kept
// as they are.
std::string PaddedTo(std::string_view text, std::size_t width) {
  std::string padded(text);
  if (padded.size() < width) padded.resize(width, ' ');
  return padded;
}

}  // namespace

bool ValidUC(std::string_view text) {
  if (text.empty() || !IsLetter(text[0])) return false;
  // substr clamps at the end, so a lone letter passes here; only CheckUCExit asks for at least 3
  // characters. Characters after the fifth are not looked at.
  const std::string_view rest = text.substr(1, 4);
  return std::all_of(rest.begin(), rest.end(), IsDigit);
}

bool CheckUCChange(std::string_view text) {
  // An empty field is accepted without a message in both UC checks.
  if (text.empty()) return true;
  const bool valid = ValidUC(text);
  if (!valid) ShowErrorMessage("Error in UC format.");
  return valid;
}

bool CheckUCExit(std::string_view text) {
  if (text.empty()) return true;
  const bool valid = ValidUC(text) && text.size() >= 3;
  if (!valid) ShowErrorMessage("Error in UC format.");
  return valid;
}

bool ValidDoInj(std::string_view input, int dataYear) {
  // A short text such as "04/15" becomes "04/15     ", whose blank year then fails with the year
  // message.
  const std::string text = PaddedTo(input, 10);
  bool blanksOnly = true;
  if (!OnlyDigitsAndBlanks(text, {2, 5}, blanksOnly)) return false;
  if (blanksOnly) return true;

  const int month = PartValue(std::string_view(text).substr(0, 2));
  const int day = PartValue(std::string_view(text).substr(3, 2));
  const int year = PartValue(std::string_view(text).substr(6, 4));
  // 99 in the month or day, and 9999 in the year, stand for unknown and pass each range on their
  // own.
  if (!((month >= 1 && month <= 12) || month == 99)) {
    ShowErrorMessage("Month must 1-12 or 99");
    return false;
  }
  if (!((day >= 1 && day <= 31) || day == 99)) {
    ShowErrorMessage("Day must be 1-31 or 99");
    return false;
  }
  if (!(year == 9999 || (year >= 1880 && year <= dataYear))) {
    ShowErrorMessage("Year must be 1880-year of death.");
    return false;
  }
  if ((month == 4 || month == 6 || month == 9 || month == 11) && day == 31) {
    ShowErrorMessage("Cannot have 31 days in this month.");
    return false;
  }
  if (month == 2 && (day == 30 || day == 31)) {
    ShowErrorMessage("Cannot have more than 29 days in February.");
    return false;
  }
  // February 29 of a known year is refused when the year is not divisible by 4 or is 1900:
  // 02/29/1900 and 02/29/2001 are refused, while 02/29/2000 and 02/29/9999 pass.
  if (month == 2 && day == 29 && year != 9999 && (year % 4 != 0 || year == 1900)) {
    ShowErrorMessage("Not a leap year. Cannot have 29 days in Feb.");
    return false;
  }
  return true;
}

bool ValidTimeInj(std::string_view input) {
  const std::string text = PaddedTo(input, 5);
  bool blanksOnly = true;
  if (!OnlyDigitsAndBlanks(text, {2}, blanksOnly)) return false;
  if (blanksOnly) return true;

  const int hours = PartValue(std::string_view(text).substr(0, 2));
  const int minutes = PartValue(std::string_view(text).substr(3, 2));
  // Unknown is written 99 in either part; 00 is a valid hour and a valid minute.
  const bool hoursValid = (hours >= 0 && hours <= 23) || hours == 99;
  const bool minutesValid = (minutes >= 0 && minutes <= 59) || minutes == 99;
  if (hoursValid && minutesValid) {
    // Exactly one part at 99, as in "12:99", is refused; "99:99" passes.
    if ((hours == 99) != (minutes == 99)) {
      ShowErrorMessage("Unknown time must be 99:99 or blank");
      return false;
    }
    return true;
  }
  // When both parts are out of range, only the hours message is shown.
  ShowErrorMessage(hoursValid ? "Minutes must be 00-59 or 99" : "Hours must 00-23 or 99");
  return false;
}

std::optional<std::string> PadCertNumber(std::string_view text) {
  // Only blanks are stripped from the ends, not other white space.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  // One to six digits are accepted: " 42 " becomes "000042", while "1234567", "12a" or an
  // all-blank text give nullopt.
  const std::string_view digits = text.substr(first, last - first);
  if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), IsDigit))
    return std::nullopt;
  return std::string(6 - digits.size(), '0') + std::string(digits);
}

bool CheckCertExit(std::string& text, TKivoEdit& edit) {
  // Only a short text is rewritten in place, so the field shows the zero-padded number; a
  // six-character text such as "12345 " is left as typed but still checked as 012345.
  if (text.size() < 6) {
    if (std::optional<std::string> padded = PadCertNumber(text)) text = *padded;
  }
  std::optional<std::string> number = PadCertNumber(text);
  if (!number) return true;
  // CertExists also stores its answer in edit.DuplicateCert, which AddRecord reads later; the
  // current record's own number does not count as a match.
  if (edit.CertExists(std::stol(*number))) {
    ShowErrorMessage("Certificate number already exists.  Please re-enter.");
    return false;
  }
  return true;
}

const std::array<OneCharField, 10>& OneCharFields() {
  // The table is built once on first use. Each accepted string lists the only characters allowed
  // besides the blank, compared case-sensitively. A refused Pregnancy text becomes "9" rather than
  // a blank, and KIVORejectVal, with no accepted list, is never refused.
  static const std::array<OneCharField, 10> fields = {{
      {"RejectVal", cert::RejectCode, "1234569", " ",
       "Error in Reject.  Must be in range:\n          (1-6,9 or blank)."},
      {"POIVal", cert::PlaceOfInjury, "0123456789", " ",
       "Error in Place of Inj.  Must be in range:\n            (0-9 or blank)."},
      {"MODVal", cert::MannerOfDeath, "NASHPC", " ",
       "Error in MOD.  Must be in range:\n N, A, S, H, P, C or blank)."},
      {"ActVal", cert::Activity, "0123489", " ",
       "Error in Activity.  Must be in range:\n          (0-4,8,9 or blank)."},
      {"AutopVal", cert::Autopsy, "YNU", " ", "Must be in range:\n   (Y, N, or U)."},
      {"FindingsVal", cert::AutopsyFindings, "XYNU", " ", "Must be in range:\n   (Y, N, or U)."},
      {"TobacVal", cert::Tobacco, "YNPCU", " ", "Must be in range:\n   (Y, N, P, C or U)."},
      {"PregVal2", cert::Pregnancy, "1234789", "9", "Error in Pregnancy.\n  Must be in range:\n        (1-4, 7-9)."},
      {"IAWVal", cert::InjuryAtWork, "YNXU", " ", "Must be in range:\n   (Y, N, or U)."},
      {"KIVORejectVal", cert::KivoReject, nullptr, "", ""},
  }};
  return fields;
}

const OneCharField* FindOneCharField(std::string_view control) {
  for (const OneCharField& field : OneCharFields()) {
    // Control names are compared exactly, and the first matching entry is returned.
    if (control == field.control) return &field;
  }
  return nullptr;
}

std::optional<std::string> CheckOneCharField(const OneCharField& field, std::string_view text) {
  if (field.accepted == nullptr) return std::nullopt;
  if (text.empty() || text == " ") return std::nullopt;
  // The '\0' test is needed because strchr also finds the string's terminating null, which would
  // otherwise let a null character through.
  if (text.size() == 1 && text[0] != '\0' && std::strchr(field.accepted, text[0]) != nullptr) return std::nullopt;
  // A text of two or more characters, or one character that is not listed, is refused: "n" for MOD
  // shows the message and gives " ".
  ShowErrorMessage(field.message);
  return std::string(field.replacement);
}

}  // namespace kivo::editor
