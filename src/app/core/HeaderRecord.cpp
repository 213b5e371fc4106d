/*
 * Reads and rebuilds the header columns of record lines, and checks the header dialog's fields.
 * ColumnsOf maps 1-based columns onto a line. FromLine uses it to read the six fields, Prefix
 * joins them in record order, and WithHeaderColumns puts that prefix around a line's own
 * certificate columns. Each Check function returns a FieldCheck with the normalized text or a
 * refusal message.
 */
#include "app/core/HeaderRecord.h"

#include <cstdio>
#include <ctime>

#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

constexpr std::size_t kRecordWidth = 261;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The width is a minimum: ZeroPadded(7, 3) gives "007", and ZeroPadded(12345, 4) gives "12345".
std::string ZeroPadded(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

FieldCheck Refused(std::string text, std::string message) {
  return FieldCheck{false, std::move(text), std::move(message), false};
}

}  // namespace

// first counts from 1: ColumnsOf("2024NY", 5, 4) gives "NY", and a first of 0 or past the end
// gives an empty text.
std::string ColumnsOf(std::string_view line, std::size_t first, std::size_t width) {
  if (first == 0 || first > line.size()) return {};
  return std::string(line.substr(first - 1, width));
}

std::string HeaderFields::Prefix() const {
  // With 2024, NY, 1, 0001, 2 and 005 the prefix is "2024NY100012005"; one field of the wrong
  // width empties it.
  if (DataYear.size() != 4 || StateCode.size() != 2 || CoderStatus.size() != 1 || LotNumber.size() != 4 ||
      SectionNumber.size() != 1 || ShipmentNumber.size() != 3)
    return {};
  return DataYear + StateCode + CoderStatus + LotNumber + SectionNumber + ShipmentNumber;
}

HeaderFields HeaderFields::FromLine(std::string_view line) {
  HeaderFields f;
  f.DataYear = TrimRightBlanks(ColumnsOf(line, 1, 4));
  f.StateCode = TrimRightBlanks(ColumnsOf(line, 5, 2));
  f.CoderStatus = TrimRightBlanks(ColumnsOf(line, 13, 1));
  f.LotNumber = TrimRightBlanks(ColumnsOf(line, 14, 4));
  f.SectionNumber = TrimRightBlanks(ColumnsOf(line, 18, 1));
  f.ShipmentNumber = TrimRightBlanks(ColumnsOf(line, 19, 3));
  return f;
}

std::string WithHeaderColumns(std::string_view line, std::string_view prefix) {
  std::string out;
  out.reserve(kRecordWidth);
  // The prefix's first six characters (year, state) fill columns 1-6, and its other nine fill
  // columns 13-21, after the line's certificate padded to six.
  out.append(prefix.substr(0, 6));
  std::string certificate = ColumnsOf(line, 7, 6);
  certificate.resize(6, ' ');
  out += certificate;
  out.append(prefix.substr(6));
  if (line.size() > 21) out.append(line.substr(21));
  if (out.size() > kRecordWidth) out.resize(kRecordWidth);
  return out;
}

bool IsDigitsOrBlanks(std::string_view text) {
  for (char c : text)
    if (!IsDigit(c) && c != ' ') return false;
  return true;
}

std::optional<int> ParseWholeNumber(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  if (begin == end) return std::nullopt;
  bool negative = false;
  if (text[begin] == '-' || text[begin] == '+') {
    negative = text[begin] == '-';
    if (++begin == end) return std::nullopt;
  }
  long long value = 0;
  for (std::size_t i = begin; i < end; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // The limit is checked before the sign is applied, so values run from -2147483647 to
    // 2147483647, and "-2147483648" gives nullopt.
    if (value > 2147483647LL) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

int WholeNumberOr0(std::string_view text) { return ParseWholeNumber(text).value_or(0); }

int CurrentYear() {
  const std::time_t now = UI().Now();
  std::tm local{};
  ::localtime_r(&now, &local);
  const int twoDigits = local.tm_year % 100;
  // tm_year counts from 1900: in 2024 it is 124, giving 24 and then 2024; in 1995 it is 95, giving
  // 1995.
  return twoDigits >= 90 ? 1900 + twoDigits : 2000 + twoDigits;
}

FieldCheck CheckShipmentNumber(std::string_view text) {
  std::string value(text);
  // Digits and blanks are read as a number modulo 1000 and padded: "12" gives "012", "1234" gives
  // "234", and an empty text gives "000".
  if (IsDigitsOrBlanks(value)) value = ZeroPadded(WholeNumberOr0(value) % 1000, 3);
  // A text starting with a letter needs two digits after it ("A01" passes, "A1" and "AB1" do not);
  // one starting with another character passes as it is.
  const bool accepted = value.empty() || !(IsDigit(value[0]) || IsLetter(value[0])) ||
                        (value.size() >= 3 && IsDigit(value[1]) && IsDigit(value[2]));
  if (accepted) return FieldCheck{true, value, {}, false};
  return Refused({}, "Shipment number must be 1-999 or A01-Z99");
}

FieldCheck CheckLotNumber(std::string_view text) {
  const int value = WholeNumberOr0(text);
  // A text that is not a number, or is 0, is refused; "12" becomes "0012".
  if (value == 0) return Refused({}, "Lot number must be 1 - 9999");
  return FieldCheck{true, ZeroPadded(value, 4), {}, false};
}

FieldCheck CheckSectionNumber(std::string_view text) {
  // Only the length is checked, so any single character passes.
  if (text.size() != 1) return Refused(std::string(text), "Section number must be 0 - 9");
  return FieldCheck{true, std::string(text), {}, false};
}

FieldCheck CheckDataYearField(std::string_view text, int currentYear) {
  const int year = WholeNumberOr0(text);
  // The text passes as typed, blanks around it included, once its value lies between 1990 and
  // currentYear.
  if (year < 1990 || year > currentYear) return Refused({}, "Data year incorrect");
  return FieldCheck{true, std::string(text), {}, false};
}

FieldCheck CheckStateCodeField(std::string_view text) {
  if (text.empty()) return Refused({}, "This field cannot be left blank");
  // "6" becomes "06"; a single letter is refused in a plain box, and two or more characters pass
  // unchanged.
  if (text.size() == 1) {
    if (IsDigit(text[0])) return FieldCheck{true, "0" + std::string(text), {}, false};
    FieldCheck refused = Refused(std::string(text), "Alpha state code must be two characters.");
    refused.plainBox = true;
    return refused;
  }
  return FieldCheck{true, std::string(text), {}, false};
}

FieldCheck CheckCoderStatus(std::string_view text) {
  if (text.size() != 1) return Refused(std::string(text), "Coder stats must be 0 - 9");
  return FieldCheck{true, std::string(text), {}, false};
}

void ReportUnknownStateCode(const std::string& text) { ShowMessageDlg(text + " is not a valid state code", mbOK); }

}  // namespace kivo::app
