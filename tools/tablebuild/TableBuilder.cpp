/*
 * Turns a readable source of "|"-separated rows into a fixed-width table file. BuildTable cuts the
 * source into lines, drops "#" comments and blank rows, and hands each row's fields to FillRecord.
 * FillRecord picks the row form by the layout's kind and writes each field at its offset, through
 * RowWriter, into a blank record of the layout's length. The records are then stable-sorted by
 * their code bytes (VSTNTAB also by its two table letters), grouped tables get the group marker on
 * each group's first record, and the records are joined. WriteTableFile finds the layout from the
 * file's name, builds the bytes and writes them, reporting the first failure as text.
 */
#include "tablebuild/TableBuilder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kivo::tablebuild {
namespace {

// Written at offset 5 of a grouped table's record, the byte between the code and the rest.
constexpr char kMarker = engine::kGroupMarker;

// The action names of the modification table.
constexpr std::array<std::string_view, 12> kActionNames{
    "DS", "DSC", "SENDC", "SENMC", "LMP", "LDP", "LMC", "LDC", "SMP", "SDC", "SMC", "IDDC"};

// Only ASCII a-z are raised, so every other byte passes unchanged whatever the locale.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A trailing carriage return is dropped along with blanks and tabs, so a source with CRLF line
// ends reads like one with LF ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Every bar starts a new field, so "A||B" gives three fields with an empty middle one, "A|" gives
// two, and a row without a bar gives one; empty fields still count toward the field count.
std::vector<std::string_view> SplitFields(std::string_view row) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = row.find('|', start);
    fields.push_back(Trim(row.substr(start, bar == std::string_view::npos ? row.npos : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return fields;
}

// Compares the first n bytes of a and b as unsigned bytes.
int CompareBytes(std::string_view a, std::string_view b, std::size_t n) {
  // An n of zero is answered without calling memcmp.
  return n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
}

// A row's fields checked and written into a record.
class RowWriter {
 public:
  // Holds references only, so record and problem must outlive the writer; each failure overwrites
  // problem with the latest message.
  RowWriter(std::string& record, std::string& problem) : record_(record), problem_(problem) {}

  // Writes a code of 1..width bytes without blanks at offset.
  bool Code(std::string_view value, std::size_t offset, std::size_t width, const char* what,
            bool optional = false) {
    // An empty optional field leaves the record's blanks in place.
    if (value.empty()) {
      if (optional) return true;
      return Fail(std::string(what) + " is missing");
    }
    if (value.size() > width)
      return Fail(std::string(what) + " \"" + std::string(value) + "\" is longer than " +
                  std::to_string(width) + " characters");
    // The record is padded with blanks, so a blank inside a code could not be told from padding.
    if (value.find_first_of(" \t") != std::string_view::npos)
      return Fail(std::string(what) + " \"" + std::string(value) + "\" holds a blank");
    // Replaces exactly value.size() bytes, so the record keeps its length and a short code is
    // left-aligned, e.g. "A12" at offset 0, width 5 gives "A12  ".
    record_.replace(offset, value.size(), value);
    return true;
  }

  // Writes an optional one-character flag that must be one of allowed.
  bool Flag(std::string_view value, std::size_t offset, std::string_view allowed, const char* what) {
    if (value.empty()) return true;
    // With allowed "12", "1" is accepted while "3" and "12" are rejected.
    if (value.size() != 1 || allowed.find(value[0]) == std::string_view::npos)
      return Fail(std::string(what) + " \"" + std::string(value) + "\" is not one of " +
                  std::string(allowed));
    record_[offset] = value[0];
    return true;
  }

  // Always returns false, so a check can end with return w.Fail(...).
  bool Fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

 private:
  std::string& record_;
  std::string& problem_;
};

// The kinds are tried in turn; a kind with none of these forms falls to the last line and fails,
// so such a table builds only from a source with no rows.
bool FillRecord(const TableLayout& layout, const std::vector<std::string_view>& f,
                std::string& record, std::string& problem) {
  RowWriter w(record, problem);
  // With min 2 and max 4 and five fields, the message reads "expected 2 to 4 fields, found 5".
  auto fieldCount = [&](std::size_t min, std::size_t max) {
    if (f.size() < min || f.size() > max)
      return w.Fail("expected " + (min == max ? std::to_string(min)
                                              : std::to_string(min) + " to " + std::to_string(max)) +
                    " fields, found " + std::to_string(f.size()));
    return true;
  };
  // Trailing fields past the row's end read as empty, which the optional checks accept.
  auto at = [&](std::size_t i) { return i < f.size() ? f[i] : std::string_view{}; };
  const std::string_view kind = layout.kind;

  if (kind == "VCODES") {
    // The validity digit sits at offset 5, right after the five-byte code.
    if (!fieldCount(2, 2) || !w.Code(f[0], 0, 5, "code")) return false;
    if (f[1].size() != 1 || f[1][0] < '0' || f[1][0] > '9')
      return w.Fail("validity \"" + std::string(f[1]) + "\" is not a digit 0-9");
    record[5] = f[1][0];
    return true;
  }
  if (kind == "TRIV" || kind == "ASTERISK" || kind == "ZCODE")
    return fieldCount(1, 1) && w.Code(f[0], 0, 5, "code");
  if (kind == "SUPINJ") {
    if (!fieldCount(1, 1) || !w.Code(f[0], 0, 5, "code")) return false;
    // Blanks every byte from offset 4 to the end without changing the length, e.g. "AB123" becomes
    // "AB12 ".
    record.replace(4, record.size() - 4, record.size() - 4, ' ');  // only four characters are kept
    return true;
  }
  if (kind == "CONV")
    return fieldCount(2, 2) && w.Code(f[0], 0, 5, "code") && w.Code(f[1], 5, 5, "converted code");
  // Offset 5 is left blank, as the group marker goes there when the table is built.
  if (kind == "TABA")
    return fieldCount(2, 4) && w.Code(f[0], 0, 5, "code") && w.Code(f[1], 6, 5, "range low") &&
           w.Code(at(2), 11, 5, "range high", true) && w.Flag(at(3), 16, "M", "answer flag");
  if (kind == "TABB") {
    if (!fieldCount(3, 7) || !w.Code(f[0], 0, 5, "code")) return false;
    std::string action;
    // The action is uppercased before the look-up, so "lmp" is accepted and stored as "LMP" at
    // offset 6.
    for (char c : f[1]) action += UpperAscii(c);
    if (std::find(kActionNames.begin(), kActionNames.end(), action) == kActionNames.end())
      return w.Fail("action \"" + std::string(f[1]) + "\" is not a known action");
    return w.Code(action, 6, 5, "action") && w.Code(f[2], 11, 5, "range low") &&
           w.Code(at(3), 16, 5, "range high", true) && w.Code(at(4), 21, 5, "result code", true) &&
           w.Flag(at(5), 26, "M", "answer flag") && w.Flag(at(6), 27, "12", "line condition");
  }
  if (kind == "WITHSUB")
    return fieldCount(2, 4) && w.Code(f[0], 0, 5, "code") &&
           w.Code(f[1], 6, 6, "first substitute", true) &&
           w.Code(at(2), 13, 6, "second substitute", true) &&
           w.Code(at(3), 20, 6, "third substitute", true);
  if (kind == "VSTNTAB") {
    if (!fieldCount(3, 7) || !w.Code(f[0], 0, 5, "code")) return false;
    std::string table;
    for (char c : f[1]) table += UpperAscii(c);
    if (table != "CD" && table != "CM" && table != "DE")
      return w.Fail("table \"" + std::string(f[1]) + "\" is not CD, CM or DE");
    // The two table letters are written directly at offsets 6 and 7, the bytes the sort compares
    // after the code.
    record.replace(6, 2, table);
    return w.Code(f[2], 11, 5, "range low") && w.Code(at(3), 16, 5, "range high", true) &&
           w.Code(at(4), 21, 5, "result code", true) &&
           w.Flag(at(5), 26, "0123456789", "ambivalence mode") &&
           w.Flag(at(6), 27, "123456789", "flag");
  }
  return w.Fail("a " + std::string(kind) + " table has no rows");
}

std::string SystemError(int error) { return std::strerror(error); }

using engine::IsDeletionEntry;

}  // namespace

// "tables/taba.2k9" keeps "taba.2k9" after the last slash, then "taba" before the first dot, and
// looks up "TABA"; "TABA.2K9.src" gives "TABA" too.
const TableLayout* LayoutFor(std::string_view kindOrFileName) {
  std::size_t slash = kindOrFileName.find_last_of('/');
  if (slash != std::string_view::npos) kindOrFileName.remove_prefix(slash + 1);
  std::size_t dot = kindOrFileName.find('.');
  std::string kind;
  for (char c : kindOrFileName.substr(0, dot)) kind += UpperAscii(c);
  return engine::FindTableLayout(kind);
}

// Stops at the first bad row with its 1-based line number and trimmed text in error; bytes is left
// untouched on failure.
bool BuildTable(const TableLayout& layout, std::string_view source, std::string& bytes,
                std::string& error) {
  std::vector<std::string> records;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < source.size()) {
    // A last line without a newline ends at the source's end, and start then passes the size,
    // ending the loop.
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    // A "#" anywhere cuts the rest of the line, so no field can hold one.
    std::string_view row = Trim(line.substr(0, line.find('#')));
    if (row.empty()) continue;
    std::string record(layout.recordLength, ' ');
    std::string problem;
    if (!FillRecord(layout, SplitFields(row), record, problem)) {
      error = "line " + std::to_string(lineNumber) + " \"" + std::string(Trim(line)) + "\": " + problem;
      return false;
    }
    records.push_back(std::move(record));
  }

  // Sort by code (VSTNTAB: code and table); a stable sort keeps the order of
  // each group's rows.
  const bool vstntab = engine::IsVstntabLayout(layout);
  // Grouped tables compare only the five code bytes, since offset 5 carries the marker and later
  // bytes differ between a group's rows.
  const std::size_t codeLength = layout.grouped ? 5 : layout.keyLength;
  std::stable_sort(records.begin(), records.end(),
                   [codeLength, vstntab](const std::string& a, const std::string& b) {
                     const int order = CompareBytes(a, b, codeLength);
                     // Equal codes keep their source order through the stable sort; only VSTNTAB
                     // breaks ties, by the letters at offset 6, so CD sorts before CM and CM
                     // before DE.
                     if (order != 0 || !vstntab) return order < 0;
                     return CompareBytes(std::string_view(a).substr(6), std::string_view(b).substr(6), 2) < 0;
                   });
  if (layout.grouped) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      // A record starts a group when its code differs from the previous one's; a first record that
      // IsDeletionEntry reports still gets a blank.
      bool first = i == 0 || CompareBytes(records[i], records[i - 1], codeLength) != 0;
      records[i][5] = first && !IsDeletionEntry(layout, records[i]) ? kMarker : ' ';
    }
  }
  bytes.clear();
  bytes.reserve(records.size() * layout.recordLength);
  for (const std::string& r : records) bytes += r;
  return true;
}

bool WriteTableFile(const std::string& path, std::string_view source, std::string& error) {
  const TableLayout* layout = LayoutFor(path);
  if (layout == nullptr) {
    error = path + ": no table kind is named so";
    return false;
  }
  std::string bytes;
  if (!BuildTable(*layout, source, bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  // The unique_ptr closes the file on every early return.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!out) {
    error = path + ": " + SystemError(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out.get()) == bytes.size();
  // Errors held in the buffer can surface only at the flush, so its result is checked as well as
  // the write's.
  ok = std::fflush(out.get()) == 0 && ok;
  // Released before fclose, so the close's result can be checked and the file is not closed a
  // second time.
  int closeResult = std::fclose(out.release());
  if (!ok || closeResult != 0) {
    error = path + ": write failed: " + SystemError(errno);
    return false;
  }
  return true;
}

}  // namespace kivo::tablebuild
