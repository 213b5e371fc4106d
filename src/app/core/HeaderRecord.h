#pragma once
// The header record of a record file and the checks of its six fields.
//
// The first line of a record file is its header: data year in columns 1-4,
// state code 5-6, certificate "000000" in 7-12, coder status 13, lot number
// 14-17, section number 18 and shipment number 19-21. Every record repeats
// columns 1-6 and 13-21 of the header.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/StateList.h"

namespace kivo::app {

// Columns first..first+width-1 (counted from 1) of line, as far as the line
// reaches: shorter, or empty, for a short line.
std::string ColumnsOf(std::string_view line, std::size_t first, std::size_t width);

// The texts of the header dialog's six edits.
struct HeaderFields {
  std::string DataYear;        // 4 digits
  std::string StateCode;       // 2 letters
  std::string CoderStatus;     // 1 digit
  std::string LotNumber;       // 4 digits
  std::string SectionNumber;   // 1 digit
  std::string ShipmentNumber;  // 3 digits, or a letter and 2 digits

  void Clear() { *this = HeaderFields(); }
  // The fields as they stand in columns 1-6 and 13-21 of a record: data
  // year, state code, coder status, lot, section and shipment, 15
  // characters; empty when a field does not have its width.
  std::string Prefix() const;
  // The fields of a header line (columns beyond its end give shorter
  // texts; trailing blanks are dropped, as the edits show them).
  static HeaderFields FromLine(std::string_view line);

  friend bool operator==(const HeaderFields&, const HeaderFields&) = default;
};

// Columns 1-21 of line replaced by prefix (Prefix()) around the line's own
// certificate number (columns 7-12, blanks where the line is short), cut to
// the 261 characters of a record.
std::string WithHeaderColumns(std::string_view line, std::string_view prefix);

// The outcome of a field check made when the field is left.
struct FieldCheck {
  bool valid = true;
  std::string text;     // the field's text after the check
  std::string message;  // shown when not empty
  bool plainBox = false;  // the message goes to a plain box, not an information box
};

// True when every character is a digit or a blank.
bool IsDigitsOrBlanks(std::string_view text);
// The text as a whole number (blanks around it allowed, an optional sign);
// nullopt when it is not one (empty, another character, beyond int).
std::optional<int> ParseWholeNumber(std::string_view text);
// ParseWholeNumber, 0 when the text is not a whole number.
int WholeNumberOr0(std::string_view text);
// The current year from the clock of the user-interface seam; the two-digit
// year 90-99 counts as 1990-1999 and 00-89 as 2000-2089.
int CurrentYear();

FieldCheck CheckShipmentNumber(std::string_view text);
FieldCheck CheckLotNumber(std::string_view text);
FieldCheck CheckSectionNumber(std::string_view text);
FieldCheck CheckDataYearField(std::string_view text, int currentYear);
// A one-digit code is rewritten as two digits; the state-code change rule
// (ChangeStateCode) then applies to the new text.
FieldCheck CheckStateCodeField(std::string_view text);
FieldCheck CheckCoderStatus(std::string_view text);

// The change rule of the state code. A two-character text found neither among
// the two-letter nor the numeric codes is reported (" is not a valid state
// code") and the user picks a state: pick returns the chosen index, or -1
// when the picker was cancelled, which empties the code. A numeric code of
// the list becomes its two-letter code. Other texts stay as they are.
struct StateCodeChange {
  std::string text;
  bool changed = false;  // the rule replaced the text
  bool picked = false;   // the picker was asked
  bool moveOn = false;   // a two-character code stands: the focus goes on
};
template <typename Pick>
StateCodeChange ChangeStateCode(const std::string& text, const StateList& states, Pick&& pick);

// Implementation detail of ChangeStateCode: the report of an unknown code.
void ReportUnknownStateCode(const std::string& text);

template <typename Pick>
StateCodeChange ChangeStateCode(const std::string& text, const StateList& states, Pick&& pick) {
  StateCodeChange result{text};
  if (text.size() != 2) return result;
  const int alpha = states.IndexOfAlpha(text);
  const int num = states.IndexOfNum(text);
  if (alpha == -1 && num == -1) {
    ReportUnknownStateCode(text);
    result.picked = true;
    const int chosen = pick();
    result.changed = true;
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= states.Size()) {
      result.text.clear();
    } else {
      result.text = states.AlphaCodes[static_cast<std::size_t>(chosen)];
      result.moveOn = true;
    }
    return result;
  }
  if (num != -1) {
    result.text = states.AlphaCodes[static_cast<std::size_t>(num)];
    result.changed = result.text != text;
  }
  result.moveOn = true;
  return result;
}

}  // namespace kivo::app
