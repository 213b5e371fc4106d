#pragma once
// Text, file and date routines used throughout the program.
//
// Results are returned as std::string. The length limits of the fixed result
// areas the rest of the program was written against are kept, because callers
// can observe them: texts copied through the general work area are cut to
// kTextWorkLimit characters, ReplaceFirstSubstring works within
// kReplaceLimit characters and CenterInWidth within kCenterLimit.
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

inline constexpr std::size_t kTextWorkLimit = 2048;
inline constexpr std::size_t kReplaceLimit = 1023;
inline constexpr std::size_t kCenterLimit = 260;

// ---- files ----------------------------------------------------------------

// True when a file or directory of that name exists.
bool PathExists(const std::string& path);
// The file's size in bytes; 0 when it cannot be examined.
long long GetFileByteSize(const std::string& path);

enum class LineRead { Line, End, Error };
// Reads one line of at most max characters into line (fgets semantics: a
// longer line is delivered in pieces, the next call returns its remainder),
// then removes every CR and LF at its end. End at the end of the stream,
// Error on a read error; line is empty then.
LineRead ReadTextLine(std::string& line, std::size_t max, std::FILE* stream);

// Reads the lines of one stream as ReadTextLine does, a block at a time
// (a large file read character by character costs a call per byte). The
// line is valid until the next call.
class BlockLineReader {
 public:
  explicit BlockLineReader(std::size_t max);
  // Starts over on stream (null: every read is an error).
  void Reset(std::FILE* stream);
  LineRead Next(std::string_view& line);

 private:
  std::size_t max_;
  std::FILE* stream_ = nullptr;
  std::vector<char> buffer_;  // the unread bytes are [begin_, end_)
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool atEnd_ = false;  // the stream gave no more bytes
  bool error_ = false;  // ... because a read failed
};

// Free bytes on the file system holding path, capped at 2147483647;
// -1 when it cannot be examined. Goes through the user-interface seam, so a
// test can simulate a full disk.
long long GetFreeDiskBytes(const std::string& path);

// ---- text -----------------------------------------------------------------

std::string RepeatChar(char ch, int n);
bool ContainsChar(char ch, std::string_view set);
// Exactly n characters of src, never reading past its end: a shorter source
// is copied whole.
std::string CopyChars(std::string_view src, std::size_t n);
std::string TrimRightBlanks(std::string_view text);
// The progress line of a run over records, as printf's
// "CERT# %.6s    Record # %.5lld of %.5lld" gives it: certificate up to
// its sixth character or a NUL, the numbers with at least five digits.
// Formatted by hand: a run sets it for every record.
void FormatRecordProgress(std::string& text, std::string_view certificate, long long record, long long total);
std::string TrimLeftBlanks(std::string_view text);
// Exactly width characters: padded with blanks or cut.
std::string PadRightToWidth(std::string_view text, int width);
// At most len characters from pos; empty when pos < 0 or pos >= length.
std::string CopySubstring(std::string_view text, int pos, int len);
// The text with ch inserted before pos; the text unchanged when pos is
// negative or beyond its end.
std::string InsertCharAt(char ch, std::string_view text, int pos);
std::string DeleteCharsAt(std::string_view text, int pos, int n);
// The first occurrence of oldText replaced by newText; unchanged when it does
// not occur or when the result would be longer than limit characters.
std::string ReplaceFirstSubstring(std::string_view text, std::string_view oldText,
                                  std::string_view newText, int limit);
std::string CenterInWidth(std::string_view text, int width);

// ---- dates and times ------------------------------------------------------

// The current local time, from the clock of the user-interface seam.
void FillLocalTime(std::tm& out);
// Style 2: "MM/DD/YYYY". Other styles give "MM/DD/YYYY" too.
std::string FormatDateText(const std::tm& time, int style);
// Style 1: "hh:mm:ssam" on the 12-hour clock. Other styles give
// "HH:MM:SS" on the 24-hour clock.
std::string FormatTimeText(const std::tm& time, int style);

}  // namespace kivo
