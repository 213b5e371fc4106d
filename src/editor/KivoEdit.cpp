/*
 * Holds the records of a certificate file as fixed-length text lines and lets the editor's form
 * move through them, read and write fields by column and search by certificate number. Lines are
 * kept in case-insensitive whole-line order while sorted_ is set. Every setter writes through
 * StoreCurrent, which moves an edited line to its new place and keeps index_ on it. Next at the
 * last record clears sorted_ so that an added record stays at the end, and First, Prev, GoTo and
 * Find restore the order by calling Sort. CodesToCells splits the code field into the Cells grid,
 * and CellsToCodes rebuilds it.
 */
#include "editor/KivoEdit.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <utility>

#include "engine/DecisionTables.h"
#include "shared/UserInterface.h"

namespace kivo::editor {

namespace cert = engine::cert;

namespace {

constexpr std::size_t kLineLength = engine::kCertificateRecordLength;
constexpr long kLargestCertificate = 999999;

// The question asked by AskQCInterval lives in this function-local static; SetQCIntervalQuestion
// replaces it, and while it is empty the default answer stands.
QCIntervalQuestion& IntervalQuestion() {
  static QCIntervalQuestion question;
  return question;
}

unsigned char LowerAscii(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  // Only A to Z are folded, so bytes outside ASCII compare by their value.
  return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Whole-line order with ASCII letter case ignored.
bool LineLess(const std::string& a, const std::string& b) {
  // Lines equal but for case compare as equal; with the stable sorts used here they keep their
  // earlier relative order.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Removes leading and trailing blanks and control characters.
std::string Trim(std::string_view text) {
  // The unsigned casts keep bytes of 128 and above, which are negative as char, from being
  // trimmed.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

// Replaces every occurrence of from by to, again and again until none is
// left.
void ReplaceUntilGone(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes one character before the replacement, so a match formed with the preceding
  // character is also caught: "   " with "  " to " " becomes "  " and then " ".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at == 0 ? 0 : at - 1))
    text.replace(at, from.size(), to);
}

std::string PaddedLine(std::string line) {
  // Short lines are padded so every field column can be indexed; longer lines are kept whole.
  if (line.size() < kLineLength) line.resize(kLineLength, ' ');
  return line;
}

std::string SixDigits(long number) {
  char text[24];
  // Zero-padded to at least six digits: 42 gives "000042".
  std::snprintf(text, sizeof text, "%06ld", number);
  return text;
}

const std::string& BlankLine() {
  // Current returns this line when there are no records, so readers of fixed columns always get a
  // full-length line.
  static const std::string blank(kLineLength, ' ');
  return blank;
}

}  // namespace

std::optional<long> CertificateNumberOf(std::string_view line) {
  // column is 1-based. A line too short to hold the field, or a field that is blank or holds a
  // non-digit after trimming, gives nullopt.
  if (line.size() < cert::CertificateNumber.column - 1 + cert::CertificateNumber.width) return std::nullopt;
  const std::string text = Trim(line.substr(cert::CertificateNumber.column - 1, cert::CertificateNumber.width));
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  return std::stol(text);
}

void SetQCIntervalQuestion(QCIntervalQuestion question) { IntervalQuestion() = std::move(question); }

// ---- construction ----------------------------------------------------------

TKivoEdit::TKivoEdit(std::vector<std::string> lines, TEditMode mode, std::string fileName)
    : FileName(std::move(fileName)), Mode(mode) {
  // Only the QC file and all-input modes may add records; AddRecord refuses in any other mode.
  CanAdd = mode == emQCFile || mode == emAllInput;
  SetLines(std::move(lines));
}

void TKivoEdit::SetLines(std::vector<std::string> lines) {
  records_.clear();
  records_.reserve(lines.size());
  for (std::string& line : lines) records_.push_back(PaddedLine(std::move(line)));
  // The stable sort keeps file order among lines that differ only in letter case.
  std::stable_sort(records_.begin(), records_.end(), LineLess);
  sorted_ = true;
  index_ = 0;
  Opened = !records_.empty();
}

const std::string& TKivoEdit::Current() const {
  // index_ stays within records_ whenever records_ is not empty.
  return records_.empty() ? BlankLine() : records_[static_cast<std::size_t>(index_)];
}

void TKivoEdit::Sort() {
  if (sorted_) return;
  // An index permutation is sorted instead of the lines so the current record's new position can
  // be found: with lines [b, a] and index_ 0, order is [1, 0] and index_ becomes 1.
  std::vector<std::size_t> order(records_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [this](std::size_t a, std::size_t b) { return LineLess(records_[a], records_[b]); });
  std::vector<std::string> sorted;
  sorted.reserve(records_.size());
  int newIndex = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == static_cast<std::size_t>(index_)) newIndex = static_cast<int>(i);
    sorted.push_back(std::move(records_[order[i]]));
  }
  records_ = std::move(sorted);
  index_ = newIndex;
  sorted_ = true;
}

void TKivoEdit::StoreCurrent(std::string line) {
  if (records_.empty()) return;
  const auto at = static_cast<std::size_t>(index_);
  records_[at] = std::move(line);
  // While unsorted, the line stays where it is, and the next Sort places it.
  if (!sorted_) return;
  // Only a line now out of order with a neighbour moves. The rest of records_ is still sorted, so
  // after erasing it upper_bound finds its place after any equal lines, and index_ follows it.
  const bool afterPrevious = at == 0 || !LineLess(records_[at], records_[at - 1]);
  const bool beforeNext = at + 1 == records_.size() || !LineLess(records_[at + 1], records_[at]);
  if (afterPrevious && beforeNext) return;
  std::string moving = std::move(records_[at]);
  records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(at));
  const auto place = std::upper_bound(records_.begin(), records_.end(), moving, LineLess);
  index_ = static_cast<int>(place - records_.begin());
  records_.insert(place, std::move(moving));
}

void TKivoEdit::AddLine(std::string line) {
  if (sorted_) {
    // When sorted, the line is inserted after lines that compare equal; when unsorted, it is
    // appended. Either way index_ goes to the new line.
    const auto place = std::upper_bound(records_.begin(), records_.end(), line, LineLess);
    index_ = static_cast<int>(place - records_.begin());
    records_.insert(place, std::move(line));
  } else {
    records_.push_back(std::move(line));
    index_ = Count() - 1;
  }
}

// ---- navigation and search ---------------------------------------------------

int TKivoEdit::First() {
  Sort();
  index_ = 0;
  return Position();
}

int TKivoEdit::Next() {
  // Next, Prev, Last, GoTo and Find leave index_ in place while RecordValid is false, so the form
  // stays on a refused record.
  if (!RecordValid) return Position();
  // At the last record Next offers a new one; clearing sorted_ first makes AddLine append it, so
  // it stays at the end until a later Sort.
  if (Position() < Count()) {
    ++index_;
  } else {
    sorted_ = false;
    AddRecord();
  }
  return Position();
}

int TKivoEdit::Prev() {
  // Sorting first puts any appended record into order before stepping back, with index_ following
  // the current record.
  Sort();
  if (RecordValid && index_ > 0) --index_;
  return Position();
}

int TKivoEdit::Last() {
  // Last does not sort, so after an append the end of records_ is the appended record.
  if (RecordValid && Count() > 0) index_ = Count() - 1;
  return Position();
}

int TKivoEdit::GoTo(int i) {
  Sort();
  // An index out of range leaves index_ unchanged.
  if (RecordValid && i >= 0 && i < Count()) index_ = i;
  return Position();
}

int TKivoEdit::Find(long n) {
  Sort();
  // With an invalid record, Find returns Position() rather than an index or -1.
  if (!RecordValid) return Position();
  const int i = FindCertSorted(n);
  if (i == -1) {
    ShowErrorMessage("Certificate not found");
  } else {
    // The result is i, the index that GoTo has just made current.
    GoTo(i);
  }
  return i;
}

int TKivoEdit::FindCertSorted(long n) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const std::optional<long> number = CertificateNumberOf(records_[i]);
    if (!number) continue;
    if (*number == n) return static_cast<int>(i);
    // Stops at the first number larger than n, so it needs the certificate numbers to rise through
    // the sorted order; lines without a numeric number are skipped.
    if (*number > n) return -1;
  }
  return -1;
}

int TKivoEdit::FindCert(long n) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    // Scans every line without relying on order; a line without a numeric number yields nullopt,
    // which never equals n.
    if (CertificateNumberOf(records_[i]) == n) return static_cast<int>(i);
  }
  return -1;
}

bool TKivoEdit::CertExists(long n) {
  const int found = FindCert(n);
  // A match at the current record is not a duplicate, so re-entering a record's own number passes;
  // AddRecord reads the flag.
  DuplicateCert = found != -1 && found != index_;
  return DuplicateCert;
}

// ---- adding and deleting -----------------------------------------------------

bool TKivoEdit::DeleteRecord() {
  if (Mode == emKivoRejects) {
    ShowErrorMessage("Deleting records not available.");
    return false;
  }
  // The question comes before the count check, so with one record the user is asked and then
  // refused.
  if (!ConfirmYesNo("Delete this record?")) return false;
  if (Count() <= 1) {
    ShowErrorMessage("Only one record in file.  Cannot delete.");
    return false;
  }
  const bool wasLast = Position() == Count();
  records_.erase(records_.begin() + index_);
  // Deleting the last record steps index_ back to stay inside records_; otherwise the following
  // record moves into index_.
  if (wasLast) --index_;
  return true;
}

bool TKivoEdit::AddRecord() {
  if (!CanAdd) {
    ShowErrorMessage("Adding records not available.");
    return false;
  }
  if (DuplicateCert) {
    ShowErrorMessage("Cannot add duplicate certificate.");
    NewRecord = true;
    return false;
  }
  if (!ConfirmYesNo("Add new record?")) return false;
  if (!AppendRecord()) return false;
  NewRecord = true;
  return true;
}

bool TKivoEdit::AppendRecord() {
  if (records_.empty()) return false;
  const std::optional<long> current = CertificateNumberOf(Current());
  if (!current) {
    ShowErrorMessage("Certificate number is not a number.  Cannot add record.");
    return false;
  }
  // A QCInterval of 0 or less counts as 1.
  const long step = std::max(QCInterval, 1);
  // Numbers already in use are skipped one step at a time: from 100 with interval 5 and 105 taken,
  // the new record gets 110.
  long number = *current + step;
  while (number <= kLargestCertificate && FindCert(number) != -1) number += step;
  if (number > kLargestCertificate) {
    ShowErrorMessage("Certificate number would exceed 999999.  Cannot add record.");
    return false;
  }
  // The data year, state and header values of the current record, the new
  // number, '0' as this program's reject mark, "." closing the state's data
  // and blanks elsewhere.
  std::string line = Current().substr(0, 37);
  line.replace(cert::CertificateNumber.column - 1, cert::CertificateNumber.width, SixDigits(number));
  line.resize(kLineLength, ' ');
  line[cert::KivoReject.column - 1] = '0';
  line[kLineLength - 1] = '.';
  // AddLine puts the line in order, or at the end while unsorted as after Next, and makes it
  // current.
  AddLine(std::move(line));
  return true;
}

int TKivoEdit::AskQCInterval() {
  std::string answer = "1";
  if (IntervalQuestion()) answer = IntervalQuestion()(answer);
  const std::string text = Trim(answer);
  // Empty, non-numeric or longer-than-nine-digit answers give 1, and 0 becomes 1; nine digits fit
  // in a 32-bit int, so stoi does not overflow there.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), IsDigit)) return 1;
  return std::max(std::stoi(text), 1);
}

void TKivoEdit::MarkAllRejected() {
  // Every record, not only the current one, gets '2' in the reject column.
  for (std::string& line : records_) line[cert::KivoReject.column - 1] = '2';
  // The marks can change the order of lines that agree up to that column.
  if (sorted_) {
    sorted_ = false;
    Sort();
  }
}

// ---- fields ------------------------------------------------------------------

const std::string& TKivoEdit::GetRecord() {
  // Copying into CurrentLine keeps the returned reference on this text even when records_ later
  // changes.
  CurrentLine = Current();
  return CurrentLine;
}

int TKivoEdit::GetDataYear() const {
  const std::string_view year = std::string_view(Current()).substr(cert::DataYear.column - 1, cert::DataYear.width);
  // A year holding any blank or non-digit reads as 9999, the unknown year that ValidDoInj accepts.
  if (!std::all_of(year.begin(), year.end(), IsDigit)) return 9999;
  return std::stoi(std::string(year));
}

char TKivoEdit::CharAt(engine::Field field) const { return Current()[field.column - 1]; }

void TKivoEdit::SetChar(engine::Field field, char ch) {
  // A null character is ignored, as is any write while there are no records.
  if (ch == '\0' || records_.empty()) return;
  std::string line = Current();
  line[field.column - 1] = ch;
  StoreCurrent(std::move(line));
}

void TKivoEdit::SetText(engine::Field field, std::string_view text) {
  if (records_.empty()) return;
  std::string line = Current();
  // Text longer than the field is cut; shorter text is padded with blanks.
  for (std::size_t i = 0; i < field.width; ++i) line[field.column - 1 + i] = i < text.size() ? text[i] : ' ';
  StoreCurrent(std::move(line));
}

std::string TKivoEdit::GetCert() const {
  return Current().substr(cert::CertificateNumber.column - 1, cert::CertificateNumber.width);
}

void TKivoEdit::SetCert(std::string_view text) {
  if (records_.empty()) return;
  std::string line = Current();
  const std::size_t n = std::min(text.size(), cert::CertificateNumber.width);
  // Only the first n characters are replaced: "99" over "123456" gives "993456".
  line.replace(cert::CertificateNumber.column - 1, n, text.substr(0, n));
  StoreCurrent(std::move(line));
}

std::string TKivoEdit::GetEntCodes() const {
  return Trim(std::string_view(Current()).substr(cert::EntityAxisCodes.column - 1, cert::EntityAxisCodes.width));
}
void TKivoEdit::SetEntCodes(std::string_view text) { SetText(cert::EntityAxisCodes, text); }

std::string TKivoEdit::GetUC() const {
  return Trim(std::string_view(Current()).substr(cert::UnderlyingCause.column - 1, cert::UnderlyingCause.width));
}
void TKivoEdit::SetUC(std::string_view text) { SetText(cert::UnderlyingCause, text); }

std::string TKivoEdit::GetCertifier() const {
  return Trim(std::string_view(Current()).substr(cert::Certifier.column - 1, cert::Certifier.width));
}
void TKivoEdit::SetCertifier(std::string_view text) { SetText(cert::Certifier, text); }

std::string TKivoEdit::GetStateData() const {
  std::string data = Current().substr(cert::StateData.column - 1, cert::StateData.width);
  // A blank last character reads as '.', the mark SetStateData writes there.
  if (data.back() == ' ') data.back() = '.';
  return data;
}

void TKivoEdit::SetStateData(std::string_view text) {
  if (records_.empty()) return;
  std::string line = Current();
  const std::size_t first = cert::StateData.column - 1;
  for (std::size_t i = 0; i < cert::StateData.width; ++i) line[first + i] = ' ';
  // The '.' is written before the text, so a text of the full width overwrites it.
  line[first + cert::StateData.width - 1] = '.';
  for (std::size_t i = 0; i < text.size() && i < cert::StateData.width; ++i) line[first + i] = text[i];
  StoreCurrent(std::move(line));
}

std::string TKivoEdit::GetDoInj() const {
  const std::string_view date = std::string_view(Current()).substr(cert::InjuryDate.column - 1, cert::InjuryDate.width);
  std::string text;
  text.append(date.substr(0, 2)).append("/").append(date.substr(2, 2)).append("/").append(date.substr(4, 4));
  return Trim(text);
}

void TKivoEdit::SetDoInj(std::string_view text) {
  std::string value(cert::InjuryDate.width, ' ');
  // Only a 10-character MM/DD/YYYY text is stored, without its separators: "04/15/2001" becomes
  // "04152001". Any other length blanks the date.
  if (text.size() == 10) value = std::string(text.substr(0, 2)) + std::string(text.substr(3, 2)) + std::string(text.substr(6, 4));
  SetText(cert::InjuryDate, value);
}

std::string TKivoEdit::GetTimeInj() const {
  const std::string_view time = std::string_view(Current()).substr(cert::InjuryTime.column - 1, cert::InjuryTime.width);
  return std::string(time.substr(0, 2)) + ":" + std::string(time.substr(2, 2));
}

void TKivoEdit::SetTimeInj(std::string_view text) {
  std::string value(cert::InjuryTime.width, ' ');
  // Likewise "12:30" is stored as "1230"; any other length blanks the time.
  if (text.size() == 5) value = std::string(text.substr(0, 2)) + std::string(text.substr(3, 2));
  SetText(cert::InjuryTime, value);
}

// ---- code grid ---------------------------------------------------------------

void TKivoEdit::NormaliseCodes() {
  // Example: "A01 /B02*  C03" becomes "A01/B02*C03" through the steps below.
  std::string text = GetEntCodes();
  ReplaceUntilGone(text, "  ", " ");
  // Punctuation between codes counts as a blank; the double blanks this may
  // leave stay (an empty cell in the grid).
  for (char& ch : text) {
    if (ch == '.' || ch == ';' || ch == ':' || ch == ',' || ch == '<' || ch == '>' || ch == '(' || ch == ')')
      ch = ' ';
  }
  ReplaceUntilGone(text, "/ ", "/");
  ReplaceUntilGone(text, " /", "/");
  ReplaceUntilGone(text, "/*", "*");
  ReplaceUntilGone(text, "* ", "*");
  // A trailing star would open an empty Part II, so it is dropped.
  if (!text.empty() && text.back() == '*') text.pop_back();
  text.resize(cert::EntityAxisCodes.width, ' ');
  SetEntCodes(text);
}

bool TKivoEdit::CodesToCells() {
  // Cells is cleared first, so a false result leaves only the cells filled before the overflow.
  Cells.Clear();
  // NormaliseCodes writes its result back into the record, so the codes are normalised even when
  // the split fails.
  NormaliseCodes();
  const std::string text = GetEntCodes();
  int row = 0;
  int column = 0;
  std::size_t length = 0;
  // Steps to the next cell of the row; false at the row's last cell.
  auto nextCell = [&]() {
    if (column >= kGridColumns - 1) return false;
    ++column;
    length = 0;
    return true;
  };
  for (const char ch : text) {
    if (ch == ' ') {
      // Each blank ends a cell; a blank at the last column of a row means too many codes, and the
      // split fails.
      if (!nextCell()) return false;
    } else if (ch == '*') {
      if (row == kPartTwoRow) {
        ShowErrorMessage("Only one part II allowed.\nStar changed to blank.");
        if (!nextCell()) return false;
      } else {
        // The first star starts Part II at its first cell, whatever the row was.
        row = kPartTwoRow;
        column = 0;
        length = 0;
      }
    } else if (ch == '/') {
      if (row < kPartTwoRow) {
        // A slash moves to the next line's first cell; from the line just above Part II it moves
        // into the Part II row.
        ++row;
        column = 0;
        length = 0;
      } else {
        // At the last column the slash fails the split before any message is shown.
        if (column >= kGridColumns - 1) return false;
        ShowErrorMessage("No / allowed in part II\nSlash changed to blank.");
        nextCell();
      }
    } else {
      // A code longer than kGridCellWidth characters fails the split.
      if (length == kGridCellWidth) return false;
      Cells.At(row, column) += ch;
      ++length;
    }
  }
  return true;
}

void TKivoEdit::CellsToCodes() {
  std::string text;
  for (int row = 0; row < kGridRows; ++row) {
    // The star goes before the Part II row's cells and a slash after each of rows 0 to 3; the
    // replacements below remove the blanks around these marks.
    if (row == kPartTwoRow) text += '*';
    for (int column = 0; column < kGridColumns; ++column) {
      // Trailing blanks, such as those InsertGridRow leaves, are dropped, so a blank cell is
      // written as empty.
      std::string cell = Cells.At(row, column).substr(0, kGridCellWidth);
      while (!cell.empty() && cell.back() == ' ') cell.pop_back();
      text += cell;
      if (column < kGridColumns - 1) text += ' ';
    }
    if (row < 4) text += '/';
  }
  text = Trim(text);
  ReplaceUntilGone(text, "  ", " ");
  ReplaceUntilGone(text, "/ ", "/");
  ReplaceUntilGone(text, " /", "/");
  ReplaceUntilGone(text, "/*", "*");
  ReplaceUntilGone(text, " *", "*");
  ReplaceUntilGone(text, "* ", "*");
  // An empty Part II leaves a final star, which is dropped.
  if (!text.empty() && text.back() == '*') text.pop_back();
  text.resize(cert::EntityAxisCodes.width, ' ');
  SetEntCodes(text);
}

}  // namespace kivo::editor
