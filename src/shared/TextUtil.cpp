/*
 * Implements the text, file and date routines on std::string and POSIX calls. Text results are cut
 * to kTextWorkLimit, kReplaceLimit or kCenterLimit. Lines come from two readers with the same
 * result rules. ReadTextLine takes one character at a time under the stream lock. BlockLineReader
 * fills a reusable buffer and hands out views into it. The current time and the free space come
 * through UI(), so the test interface can fix them.
 */
#include "shared/TextUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "shared/UserInterface.h"

namespace kivo {

namespace {

// Texts passed through the general work area never grow beyond its size.
std::string CutToWorkLimit(std::string text) {
  if (text.size() > kTextWorkLimit) text.resize(kTextWorkLimit);
  return text;
}

std::string_view CutView(std::string_view text, std::size_t limit) {
  return text.size() > limit ? text.substr(0, limit) : text;
}

}  // namespace

// ---- files ----------------------------------------------------------------

bool PathExists(const std::string& path) {
  // stat succeeds for any kind of entry, so directories count as existing.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

long long GetFileByteSize(const std::string& path) {
  struct stat info {};
  // A directory or other non-regular entry reports 0, the same as a failed stat.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<long long>(info.st_size);
}

LineRead ReadTextLine(std::string& line, std::size_t max, std::FILE* stream) {
  line.clear();
  // A null stream gives Error with an empty line.
  if (stream == nullptr) return LineRead::Error;
  // At least one character per call, so that a caller looping over the
  // stream always makes progress.
  if (max == 0) max = 1;

  ::flockfile(stream);
  // The stream is locked for the whole line, so getc_unlocked can be used and no other thread's
  // reads interleave with it.
  bool sawEnd = false;
  // Stops after max characters, after an LF, or at EOF. For example, max 3 on "abcdef\n" gives
  // "abc", then "def", then an empty Line for the bare LF.
  while (line.size() < max) {
    const int ch = ::getc_unlocked(stream);
    if (ch == EOF) {
      sawEnd = true;
      break;
    }
    line.push_back(static_cast<char>(ch));
    if (ch == '\n') break;
  }
  // EOF means either end of file or a read error; ferror tells them apart, and it is checked only
  // when EOF was seen.
  const bool readError = sawEnd && std::ferror(stream) != 0;
  ::funlockfile(stream);

  // A read error discards any characters already read for this line.
  if (readError) {
    line.clear();
    return LineRead::Error;
  }
  // End only when nothing was read. A last line without an LF comes back as Line, and the
  // following call returns End.
  if (sawEnd && line.empty()) return LineRead::End;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return LineRead::Line;
}

// The blocks a BlockLineReader reads at a time.
constexpr std::size_t kLineBlockBytes = 1 << 16;

// A max of 0 becomes 1, as in ReadTextLine, so every line has room for at least one byte.
BlockLineReader::BlockLineReader(std::size_t max) : max_(max == 0 ? 1 : max) {}

void BlockLineReader::Reset(std::FILE* stream) {
  stream_ = stream;
  begin_ = end_ = 0;
  atEnd_ = error_ = false;
  // The buffer is sized once, at the first Reset, and reused after that. It holds at least twice
  // max, so after fewer than max unread bytes move to the front, more than max bytes of room
  // remain for the next read.
  if (buffer_.empty()) buffer_.resize(std::max(kLineBlockBytes, 2 * max_));
}

LineRead BlockLineReader::Next(std::string_view& line) {
  line = {};
  // A null stream (see Reset) makes every call return Error.
  if (stream_ == nullptr) return LineRead::Error;
  for (;;) {
    const char* begin = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    // A line ends after its LF, after max characters, or at the end of the
    // file; a read error before its end makes it an error.
    std::size_t length = 0;
    // The LF search covers at most max bytes, so a longer line is split into pieces of max, as in
    // ReadTextLine; the length includes the LF.
    if (const void* lf = std::memchr(begin, '\n', std::min(available, max_))) {
      length = static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1;
    } else if (available >= max_) {
      length = max_;
    } else if (atEnd_) {
      // On error, the remaining bytes are dropped (begin_ = end_) and error_ stays set, so every
      // later call returns Error as well.
      if (error_) {
        begin_ = end_;
        return LineRead::Error;
      }
      // End only once the buffer is empty; a final piece without an LF is returned first.
      if (available == 0) return LineRead::End;
      length = available;
    } else {
      // Fewer than max bytes without an LF: the unread bytes move to the
      // front and the next block follows them.
      std::memmove(buffer_.data(), begin, available);
      begin_ = 0;
      end_ = available;
      // The read asks for more than max bytes, because the buffer size is at least 2*max and
      // available is below max.
      const std::size_t wanted = buffer_.size() - available;
      const std::size_t got = std::fread(buffer_.data() + available, 1, wanted, stream_);
      end_ += got;
      // A short read marks the end of the stream and records whether it was an error; the loop
      // then searches the new bytes again.
      if (got < wanted) {
        atEnd_ = true;
        error_ = std::ferror(stream_) != 0;
      }
      continue;
    }
    // begin_ moves past the whole piece, LF included, before the CR and LF are stripped from the
    // view. The view points into buffer_, which the next call may overwrite by memmove.
    begin_ += length;
    line = std::string_view(begin, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return LineRead::Line;
  }
}

long long GetFreeDiskBytes(const std::string& path) { return UI().FreeDiskBytes(path); }

// ---- text -----------------------------------------------------------------

std::string RepeatChar(char ch, int n) {
  // A count of zero or less gives an empty string, and a larger count is capped at kTextWorkLimit.
  if (n <= 0) return {};
  return std::string(std::min<std::size_t>(static_cast<std::size_t>(n), kTextWorkLimit), ch);
}

bool ContainsChar(char ch, std::string_view set) { return set.find(ch) != std::string_view::npos; }

std::string CopyChars(std::string_view src, std::size_t n) {
  return std::string(src.substr(0, std::min(n, src.size())));
}

namespace {

// value as printf's "%.5lld" writes it, at out; the end of what was written.
char* PutFiveDigits(char* out, long long value) {
  // The magnitude as unsigned, so that the most negative value has one.
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  if (value < 0) *out++ = '-';
  // Counts the digits of the magnitude, with at least five, and writes them right to left. For
  // example, -42 gives "-00042" and 1234567 gives "1234567".
  int width = 1;
  for (unsigned long long rest = magnitude; rest >= 10; rest /= 10) ++width;
  width = std::max(width, 5);
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  return out + width;
}

// Copies a literal's characters (without its NUL) to out; the end.
template <std::size_t N>
char* PutLiteral(char* out, const char (&text)[N]) {
  // N - 1 leaves out the literal's terminating NUL.
  std::memcpy(out, text, N - 1);
  return out + (N - 1);
}

}  // namespace

void FormatRecordProgress(std::string& text, std::string_view certificate, long long record, long long total) {
  // 96 bytes are more than the longest line: 6 + 6 + 13 + 4 literal and certificate characters,
  // plus two numbers of at most 20 characters, each with its sign, make 69.
  char line[96];
  char* out = PutLiteral(line, "CERT# ");
  // Stops after six characters or at a NUL, as %.6s does.
  for (std::size_t i = 0; i < certificate.size() && i < 6 && certificate[i] != '\0'; ++i) *out++ = certificate[i];
  out = PutLiteral(out, "    Record # ");
  out = PutFiveDigits(out, record);
  out = PutLiteral(out, " of ");
  out = PutFiveDigits(out, total);
  // Assigning into the caller's string lets it reuse the storage it already holds, record after
  // record.
  text.assign(line, out);
}

std::string TrimRightBlanks(std::string_view text) {
  std::string result = CutToWorkLimit(std::string(text));
  // Only spaces are trimmed, not tabs. An all-blank text gives npos and becomes empty.
  const std::size_t end = result.find_last_not_of(' ');
  result.erase(end == std::string::npos ? 0 : end + 1);
  return result;
}

std::string TrimLeftBlanks(std::string_view text) {
  std::string result = CutToWorkLimit(std::string(text));
  const std::size_t start = result.find_first_not_of(' ');
  // When every character is a blank, start is npos and everything is erased.
  result.erase(0, start == std::string::npos ? result.size() : start);
  return result;
}

std::string PadRightToWidth(std::string_view text, int width) {
  if (width <= 0) return {};
  // The width is capped at kTextWorkLimit; for example, "abc" at width 5 gives "abc  ".
  const std::size_t w = std::min<std::size_t>(static_cast<std::size_t>(width), kTextWorkLimit);
  std::string result(CutView(text, w));
  result.resize(w, ' ');
  return result;
}

std::string CopySubstring(std::string_view text, int pos, int len) {
  // substr stops at the end of the text, so a len that reaches past it gives the rest of the text.
  if (pos < 0 || static_cast<std::size_t>(pos) >= text.size() || len <= 0) return {};
  return CutToWorkLimit(std::string(text.substr(static_cast<std::size_t>(pos),
                                                static_cast<std::size_t>(len))));
}

std::string InsertCharAt(char ch, std::string_view text, int pos) {
  std::string result(text);
  // pos equal to the length is allowed and appends ch at the end.
  if (pos >= 0 && static_cast<std::size_t>(pos) <= result.size())
    result.insert(result.begin() + pos, ch);
  return CutToWorkLimit(std::move(result));
}

std::string DeleteCharsAt(std::string_view text, int pos, int n) {
  std::string result(text);
  // erase stops at the end of the text, so n may reach past it.
  if (pos >= 0 && n > 0 && static_cast<std::size_t>(pos) < result.size())
    result.erase(static_cast<std::size_t>(pos), static_cast<std::size_t>(n));
  return CutToWorkLimit(std::move(result));
}

std::string ReplaceFirstSubstring(std::string_view text, std::string_view oldText,
                                  std::string_view newText, int limit) {
  // Only the first kReplaceLimit characters take part. The length test uses the text after that
  // cut: a text of 10 characters, with old 3 and new 5, gives 12, so a limit of 11 returns the
  // text unchanged.
  std::string result(CutView(text, kReplaceLimit));
  const long long newLength = static_cast<long long>(result.size()) -
                              static_cast<long long>(oldText.size()) +
                              static_cast<long long>(newText.size());
  // The limit is checked before searching, so a text that would grow too long stays unchanged even
  // when oldText occurs. An empty oldText matches at position 0, so newText is put in front.
  if (newLength > limit) return result;
  const std::size_t at = result.find(oldText);
  if (at == std::string::npos) return result;
  result.replace(at, oldText.size(), newText);
  if (result.size() > kReplaceLimit) result.resize(kReplaceLimit);
  return result;
}

std::string CenterInWidth(std::string_view text, int width) {
  if (width <= 0) return {};
  const int w = std::min(width, static_cast<int>(kCenterLimit));
  const std::string_view body = CutView(text, kCenterLimit);
  // The lead uses width, not the capped w: "abc" at width 10 gives lead 5 - 1 = 4 and "    abc
  // ". Text that does not fit after the lead is cut.
  const int lead = std::max(0, width / 2 - static_cast<int>(body.size()) / 2);
  std::string result(static_cast<std::size_t>(std::min(lead, w)), ' ');
  result.append(body.substr(0, static_cast<std::size_t>(w) - result.size()));
  result.resize(static_cast<std::size_t>(w), ' ');
  return result;
}

// ---- dates and times ------------------------------------------------------

void FillLocalTime(std::tm& out) {
  // The time comes from UI().Now(), which a test can fix with SetNow.
  const std::time_t now = UI().Now();
  out = std::tm{};
  ::localtime_r(&now, &out);
}

std::string FormatDateText(const std::tm& time, int /*style*/) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%4d", time.tm_mon + 1, time.tm_mday,
                time.tm_year + 1900);
  return buffer;
}

std::string FormatTimeText(const std::tm& time, int style) {
  char buffer[64];
  if (style == 1) {
    // Hour 0 shows as 12am and hour 13 as 1pm; %2s always adds the two-letter suffix.
    const int hour12 = time.tm_hour % 12 == 0 ? 12 : time.tm_hour % 12;
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d%2s", hour12, time.tm_min, time.tm_sec,
                  time.tm_hour < 12 ? "am" : "pm");
  } else {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", time.tm_hour, time.tm_min,
                  time.tm_sec);
  }
  return buffer;
}

}  // namespace kivo
