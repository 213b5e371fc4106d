// The text routines (padding, copying, centring, replacing, trimming,
// inserting and deleting within their limits), the time and date texts, the
// file existence, size and free-space questions, and line reading.
#include "shared/TextUtil.h"

#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo {
namespace {

// A text whose characters show where a cut happened: "0123456789012...".
std::string Digits(std::size_t n) {
  std::string text;
  // Character i is the digit i mod 10, so the length at which a text was cut can be read from its
  // last kept character.
  for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('0' + i % 10));
  return text;
}

TEST(TextUtilTest, PadRightToWidthPadsOrCuts) {
  struct Case {
    std::string text;
    int width;
    std::string expected;
  };
  // A width above the length pads with blanks and one below cuts; zero or negative gives an empty
  // text. The 3000 case is capped at 2048: three letters and 2045 blanks.
  const std::vector<Case> cases = {
      {Digits(300), 261, Digits(261)},
      {"", 5, "     "},
      {"abc", 3, "abc"},
      {"abc", 6, "abc   "},
      {"abc", 0, ""},
      {"abc", -4, ""},
      // The work area holds 2048 characters.
      {"abc", 3000, "abc" + std::string(2045, ' ')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PadRightToWidth(c.text, c.width), c.expected) << c.text.substr(0, 10) << "/" << c.width;
  }
}

TEST(TextUtilTest, CopySubstringStaysInsideTheText) {
  struct Case {
    int pos;
    int len;
    std::string expected;
  };
  // A position at or past the length (3) or below zero gives empty; a length running past the end
  // stops there, so {1, 10} gives "BC"; a length of zero or less gives empty.
  const std::vector<Case> cases = {
      {3, 2, ""}, {-1, 2, ""}, {1, 10, "BC"}, {0, 2, "AB"}, {2, 1, "C"}, {1, 0, ""}, {0, -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CopySubstring("ABC", c.pos, c.len), c.expected) << c.pos << "," << c.len;
  }
}

TEST(TextUtilTest, CenterInWidth) {
  struct Case {
    std::string text;
    int width;
    std::string expected;
  };
  // Blanks before are width/2 minus length/2 in integer division, and blanks after fill the rest
  // of the width.
  const std::vector<Case> cases = {
      {"abc", 8, "   abc  "},    // 8/2 - 3/2 = 3 blanks before, 2 after
      {"ab", 5, " ab  "},        // 5/2 - 2/2 = 1
      {"abcd", 5, "abcd "},      // 5/2 - 4/2 = 0
      {"", 4, "    "},
      {"abcdefghij", 4, "abcd"},  // longer than the width: its first width characters
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenterInWidth(c.text, c.width), c.expected) << c.text << "/" << c.width;
  }
  // The centring area holds 260 characters.
  EXPECT_EQ(CenterInWidth("abc", 400).size(), 260u);
}

TEST(TextUtilTest, ReplaceFirstSubstringKeepsToItsLimit) {
  struct Case {
    std::string text, oldText, newText;
    int limit;
    std::string expected;
  };
  // The replacement is made only when the whole result fits within limit; otherwise the text comes
  // back unchanged rather than cut, so "abc" with "b" removed fits limit 2 exactly.
  const std::vector<Case> cases = {
      {"a.b.c", ".", "--", 4, "a.b.c"},  // the result would have 6 characters
      {"a.b.c", ".", "--", 5, "a.b.c"},
      {"a.b.c", ".", "--", 6, "a--b.c"},  // only the first occurrence
      {"a.b.c", "x", "--", 100, "a.b.c"},
      {"abc", "", "X", 4, "Xabc"},  // an empty old text is found at the start
      {"abc", "b", "", 2, "ac"},
      {"abcabc", "bc", "Z", 5, "aZabc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceFirstSubstring(c.text, c.oldText, c.newText, c.limit), c.expected)
        << c.text << " " << c.oldText << "->" << c.newText << " limit " << c.limit;
  }
  // The replacement area holds 1023 characters.
  EXPECT_EQ(ReplaceFirstSubstring(Digits(1100), "x", "y", 5000), Digits(1023));
}

TEST(TextUtilTest, TrimmingRemovesOnlyBlanks) {
  struct Case {
    std::string text, right, left;
  };
  // Only the space counts as a blank: a tab stops trimming from either side, so "\t ab" is left
  // whole on its left.
  const std::vector<Case> cases = {
      {"  ab  ", "  ab", "ab  "},
      {"ab\t ", "ab\t", "ab\t "},
      {"\t ab", "\t ab", "\t ab"},
      {"    ", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimRightBlanks(c.text), c.right) << "[" << c.text << "]";
    EXPECT_EQ(TrimLeftBlanks(c.text), c.left) << "[" << c.text << "]";
  }
  // There is nothing to trim here, but the result still passes through the 2048-character work
  // area and is cut.
  EXPECT_EQ(TrimRightBlanks(Digits(3000)), Digits(2048));
}

TEST(TextUtilTest, InsertAndDeleteAtPositions) {
  struct InsertCase {
    int pos;
    std::string expected;
  };
  // Positions 0 to the length are valid and the length itself appends; a position past the end or
  // below zero leaves the text as it was.
  const std::vector<InsertCase> inserts = {
      {0, "Xabc"}, {1, "aXbc"}, {3, "abcX"},
      {4, "abc"},  // beyond the end: unchanged
      {-1, "abc"},
  };
  for (const InsertCase& c : inserts) EXPECT_EQ(InsertCharAt('X', "abc", c.pos), c.expected) << c.pos;

  struct DeleteCase {
    int pos, n;
    std::string expected;
  };
  // A count running past the end deletes to the end, so {4, 5} gives "abcd"; a position at the
  // length or a count of zero changes nothing.
  const std::vector<DeleteCase> deletes = {
      {2, 2, "abef"}, {0, 1, "bcdef"}, {4, 5, "abcd"}, {6, 1, "abcdef"}, {2, 0, "abcdef"},
  };
  for (const DeleteCase& c : deletes) {
    EXPECT_EQ(DeleteCharsAt("abcdef", c.pos, c.n), c.expected) << c.pos << "," << c.n;
  }
}

TEST(TextUtilTest, SmallCharacterRoutines) {
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(RepeatChar('-', 0), "");
  // RepeatChar is capped at the 2048-character work area.
  EXPECT_EQ(RepeatChar('-', 3000), std::string(2048, '-'));

  EXPECT_TRUE(ContainsChar('b', "abc"));
  EXPECT_FALSE(ContainsChar('d', "abc"));
  EXPECT_FALSE(ContainsChar(' ', ""));

  EXPECT_EQ(CopyChars("abcdef", 3), "abc");
  EXPECT_EQ(CopyChars("ab", 5), "ab");  // never reads past the source
  EXPECT_EQ(CopyChars("abc", 0), "");
}

// The hand-made progress line gives what printf's format gives, at the
// edges of its fields: short, long and NUL-cut certificates, numbers below,
// at and past five digits, negative ones and the extremes.
TEST(TextUtilTest, FormatRecordProgressMatchesThePrintfFormat) {
  struct Case {
    std::string certificate;
    long long record, total;
  };
  const Case cases[] = {
      {"000301", 1, 15},           {"0003", 0, 0},
      {"12345678", 99999, 100000}, {std::string("12\0" "456", 6), 7, 123456789},
      {"", -3, -123456},           {"ABCDEF", std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max()},
  };
  // text starts with leftover content, so each comparison shows that FormatRecordProgress replaces
  // the whole text instead of appending to it.
  std::string text = "left over";
  for (const Case& c : cases) {
    char expected[160];
    // %.6s takes at most six characters and stops at a NUL, so the cut certificate gives "12";
    // %.5lld pads with zeros to at least five digits, keeps longer numbers whole, and puts a minus
    // sign before the zeros, as in -00003.
    std::snprintf(expected, sizeof expected, "CERT# %.6s    Record # %.5lld of %.5lld", c.certificate.c_str(), c.record,
                  c.total);
    FormatRecordProgress(text, c.certificate, c.record, c.total);
    EXPECT_EQ(text, expected) << c.record;
  }
}

TEST(TextUtilTest, FormatTimeTextStyleOneUsesTheTwelveHourClock) {
  struct Case {
    int hour, minute, second;
    std::string expected;
  };
  // Hour 0 reads as 12am and hour 12 as 12pm, hours 13 to 23 lose 12, and every field has two
  // digits.
  const std::vector<Case> cases = {
      {0, 15, 0, "12:15:00am"},  {12, 0, 0, "12:00:00pm"}, {23, 59, 59, "11:59:59pm"},
      {9, 5, 7, "09:05:07am"},   {21, 5, 7, "09:05:07pm"}, {11, 59, 59, "11:59:59am"},
      {13, 0, 0, "01:00:00pm"},
  };
  for (const Case& c : cases) {
    std::tm time{};
    time.tm_hour = c.hour;
    time.tm_min = c.minute;
    time.tm_sec = c.second;
    EXPECT_EQ(FormatTimeText(time, 1), c.expected);
  }
}

TEST(TextUtilTest, FormatDateTextStyleTwoIsMonthDayYear) {
  std::tm time{};
  // tm_mon counts from 0 and tm_year from 1900, so month 2 of year 110 is 03/07/2010.
  time.tm_mon = 2;
  time.tm_mday = 7;
  time.tm_year = 110;
  EXPECT_EQ(FormatDateText(time, 2), "03/07/2010");
  time.tm_mon = 11;
  time.tm_mday = 31;
  time.tm_year = 99;
  EXPECT_EQ(FormatDateText(time, 2), "12/31/1999");
}

// Runs the test in the UTC zone and puts the previous zone back.
class UtcZone {
 public:
  UtcZone() {
    // The value is copied at once, since the pointer getenv returns need not stay valid after the
    // setenv that follows.
    if (const char* tz = std::getenv("TZ")) previous_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~UtcZone() {
    // A TZ that was unset is unset again rather than set to an empty value; tzset makes the C
    // library read TZ anew.
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// FillLocalTime takes its seconds from the interface's clock and converts them in the local zone,
// which UtcZone fixes at UTC.
TEST(TextUtilTest, FillLocalTimeReadsTheClockOfTheUserInterface) {
  UtcZone utc;
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  // 1268000000 s = 14675 days + 80000 s; day 14675 is 2010-03-07, 80000 s is 22:13:20.
  ui.SetNow(1268000000);
  std::tm now{};
  FillLocalTime(now);
  EXPECT_EQ(FormatDateText(now, 2), "03/07/2010");
  EXPECT_EQ(FormatTimeText(now, 1), "10:13:20pm");
}

TEST(TextUtilTest, FileExistenceAndSize) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("FIVE.TXT"), "12345"));
  EXPECT_TRUE(PathExists(dir.File("FIVE.TXT")));
  EXPECT_TRUE(PathExists(dir.path()));
  EXPECT_FALSE(PathExists(dir.File("MISSING.TXT")));
  // A missing file has size 0, while PathExists also holds for a folder.
  EXPECT_EQ(GetFileByteSize(dir.File("FIVE.TXT")), 5);
  EXPECT_EQ(GetFileByteSize(dir.File("MISSING.TXT")), 0);
}

TEST(TextUtilTest, GetFreeDiskBytesAsksTheUserInterface) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  // Before SetFreeDiskBytes the figure comes from the file system, and a folder that does not
  // exist gives -1; after it, the figure set is given.
  EXPECT_GE(GetFreeDiskBytes(dir.path()), 0);
  EXPECT_EQ(GetFreeDiskBytes(dir.File("missing/")), -1);
  ui.SetFreeDiskBytes(0);
  EXPECT_EQ(GetFreeDiskBytes(dir.path()), 0);
}

TEST(TextUtilTest, AFolderHasNoSize) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("FIVE.TXT"), "12345"));
  // A folder reports size 0 even when it holds a file, as a missing file does.
  EXPECT_EQ(GetFileByteSize(dir.path()), 0);
  EXPECT_EQ(GetFileByteSize("/"), 0);
}

TEST(TextUtilTest, GetFreeDiskBytesGivesTheFileSystemsFigure) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  for (const std::string& path : {dir.path(), std::string("/proc")}) {
    SCOPED_TRACE(path);
    // The figure statvfs gives, capped; compared when it held still (other
    // programs may write meanwhile).
    auto expected = [&path]() -> long long {
      struct statvfs info {};
      if (::statvfs(path.c_str(), &info) != 0) return -1;
      // Blocks free to unprivileged users times the fragment size; long double keeps the product
      // from overflowing before the cap at 2147483647.
      const long double bytes =
          static_cast<long double>(info.f_bavail) * static_cast<long double>(info.f_frsize);
      return bytes > 2147483647.0L ? 2147483647LL : static_cast<long long>(bytes);
    };
    bool compared = false;
    // Free space is read before and after the call, and the figures are compared only when both
    // readings agree; after ten unstable attempts the test fails.
    for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
      const long long before = expected();
      const long long free = GetFreeDiskBytes(path);
      if (before != expected()) continue;
      EXPECT_EQ(free, before);
      compared = true;
    }
    EXPECT_TRUE(compared);
  }
}

// Where a text grows or is copied through the work area it keeps to 2048
// characters, and a replacement to 1023: a text at the limit is kept whole,
// one character more is cut.
TEST(TextUtilTest, TextsKeepToTheirAreasWhereTheyGrowOrAreCopied) {
  const std::string full = Digits(2048);
  struct Case {
    const char* what;
    std::string result;
    std::string expected;
  };
  // Each routine works on the whole text and then cuts the result to 2048: inserting at the start
  // of 2048 characters drops the last one, and inserting at its end drops the X. For replacements,
  // "x" plus 1020 digits grows to 1026 and is cut to 1023; an "x" at index 1023 lies beyond the
  // area and is not found; with limit 1022 the 1023-character result does not fit, so the text
  // stays.
  const std::vector<Case> cases = {
      {"insert into 2047 characters", InsertCharAt('X', Digits(2047), 2047), Digits(2047) + "X"},
      {"insert at the start of 2048", InsertCharAt('X', full, 0), "X" + full.substr(0, 2047)},
      {"insert at the end of 2048", InsertCharAt('X', full, 2048), full},
      {"insert into 3000 characters", InsertCharAt('X', Digits(3000), 1), "0X" + Digits(3000).substr(1, 2046)},
      {"delete from 2049 characters", DeleteCharsAt(Digits(2049), 2048, 1), full},
      {"delete from 3000 characters", DeleteCharsAt(Digits(3000), 0, 2), Digits(3000).substr(2, 2048)},
      {"copy 2048 characters", CopySubstring(Digits(3000), 0, 2048), full},
      {"copy 2049 characters", CopySubstring(Digits(3000), 0, 2049), full},
      {"copy from the middle", CopySubstring(Digits(3000), 7, 2500), Digits(3000).substr(7, 2048)},
      {"pad to 2048", PadRightToWidth("ab", 2048), "ab" + std::string(2046, ' ')},
      {"pad to 2049", PadRightToWidth("ab", 2049), "ab" + std::string(2046, ' ')},
      {"repeat 2048", RepeatChar('-', 2048), std::string(2048, '-')},
      {"repeat 2049", RepeatChar('-', 2049), std::string(2048, '-')},
      {"trim 2048 characters", TrimRightBlanks(full + "  "), full},
      {"trim left of 2048", TrimLeftBlanks(full), full},
      // The replacement grows the text up to its area's 1023 characters.
      {"replace up to 1023", ReplaceFirstSubstring("x" + Digits(1017), "x", "yyyyyy", 5000),
       "yyyyyy" + Digits(1017)},
      {"replace beyond 1023", ReplaceFirstSubstring("x" + Digits(1020), "x", "yyyyyy", 5000),
       "yyyyyy" + Digits(1017)},
      {"replace at the last place", ReplaceFirstSubstring(Digits(1022) + "x", "x", "y", 5000), Digits(1022) + "y"},
      {"old text beyond the area", ReplaceFirstSubstring(Digits(1023) + "x", "x", "y", 5000), Digits(1023)},
      {"limit counts the result", ReplaceFirstSubstring("x" + Digits(1017), "x", "yyyyyy", 1022),
       "x" + Digits(1017)},
  };
  for (const Case& c : cases) {
    // Comparing sizes first, then equality through EXPECT_TRUE, makes a failing case print its
    // name instead of two texts of up to 2048 characters.
    EXPECT_EQ(c.result.size(), c.expected.size()) << c.what;
    EXPECT_TRUE(c.result == c.expected) << c.what;
  }
}

// Reads lines with max until the end, error or at most 10 calls.
std::vector<std::string> ReadAll(std::FILE* stream, std::size_t max, LineRead& last) {
  std::vector<std::string> lines;
  std::string line;
  // The loop stops at the first result other than Line and leaves it in last; ten calls end a run
  // that never reaches End.
  for (int i = 0; i < 10; ++i) {
    last = ReadTextLine(line, max, stream);
    if (last != LineRead::Line) break;
    lines.push_back(line);
  }
  return lines;
}

TEST(TextUtilTest, ReadTextLineStripsLineEndsAndSplitsLongLines) {
  struct Case {
    std::string content;
    std::size_t max;
    std::vector<std::string> expected;
  };
  // CR LF and LF both end a line, and so does the end of the file. A stray CR before CR LF is
  // dropped too, so "x\r\r\n" gives "x". A line longer than max comes back as its first 261
  // characters, followed by the rest as another line.
  const std::vector<Case> cases = {
      {"ab\r\ncd\nef", 261, {"ab", "cd", "ef"}},
      {"x\r\r\n\r\nlast\n", 261, {"x", "", "last"}},
      {Digits(300) + "\r\n", 261, {Digits(261), Digits(300).substr(261)}},
      {"", 261, {}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    ASSERT_TRUE(test::WriteFileBytes(dir.File("LINES.TXT"), c.content));
    std::FILE* stream = std::fopen(dir.File("LINES.TXT").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    LineRead last = LineRead::Line;
    EXPECT_EQ(ReadAll(stream, c.max, last), c.expected) << c.content.substr(0, 20);
    // After the last line the next call gives End, not Error.
    EXPECT_EQ(last, LineRead::End);
    std::fclose(stream);
  }
}

TEST(TextUtilTest, ReadTextLineTellsAReadErrorFromTheEnd) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("DATA.TXT"), "abc\r\n"));
  struct Case {
    std::string path, mode;
  };
  // Mode "a" opens the file for appending only, so reading from the stream fails.
  const std::vector<Case> cases = {
      {dir.path(), "r"},              // a folder cannot be read as a stream
      {dir.File("DATA.TXT"), "a"},    // a stream opened for writing only
  };
  for (const Case& c : cases) {
    std::FILE* stream = std::fopen(c.path.c_str(), c.mode.c_str());
    ASSERT_NE(stream, nullptr) << c.path;
    std::string line = "old";
    EXPECT_EQ(ReadTextLine(line, 261, stream), LineRead::Error) << c.path;
    // On an error the line is emptied; its old content is not kept.
    EXPECT_EQ(line, "");
    std::fclose(stream);
  }
}

}  // namespace
}  // namespace kivo
