// The block reader of record lines (sequence check and filter): each file
// of a table of line ends and lengths gives the lines worked out by hand,
// and the same lines as a reader that takes the file a character at a time
// by the same rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/core/DataWrapper.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The rule a character at a time: a line runs to its LF or the end of the
// stream, keeps its first max characters and then loses the CRs and LFs at
// its end.
std::vector<std::string> ReadByCharacter(const std::string& path, std::size_t max) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  std::vector<std::string> lines;
  for (;;) {
    std::string line;
    bool any = false;
    int ch;
    while ((ch = std::getc(file.get())) != EOF) {
      any = true;
      if (ch == '\n') break;
      if (line.size() < max) line.push_back(static_cast<char>(ch));
    }
    if (!any) break;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ReadByBlock(const std::string& path, std::size_t max) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  RecordLineReader reader(max);
  reader.Reset(file.get());
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next(line)) lines.push_back(line);
  // The end stays the end.
  EXPECT_FALSE(reader.Next(line));
  EXPECT_TRUE(line.empty());
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::size_t max;
  std::vector<std::string> lines;
};

const std::string k8(8, 'a');
const std::string k9(9, 'b');

// 652 lines of 98 characters and one of 99, each with CR LF: 65,301 bytes,
// 235 bytes before the end of the reader's first block of 65,536.
std::vector<std::string> LinesBeforeTheBorder() {
  std::vector<std::string> lines(652, std::string(98, 'a'));
  lines.push_back(std::string(99, 'b'));
  return lines;
}
std::string CrLfAfterEach(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}
std::vector<std::string> Then(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

class RecordLineReaderTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(RecordLineReaderTest, GivesTheLinesOfTheCharacterRule) {
  const LineCase& c = GetParam();
  test::TempDir dir;
  const std::string path = dir.File("LINES.KIN");
  ASSERT_TRUE(test::WriteFileBytes(path, c.bytes));
  EXPECT_EQ(ReadByBlock(path, c.max), c.lines);
  EXPECT_EQ(ReadByCharacter(path, c.max), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, RecordLineReaderTest,
    ::testing::Values(
        LineCase{"Empty", "", 8, {}},
        LineCase{"CrLf", "ab\r\ncd\r\n", 8, {"ab", "cd"}},
        LineCase{"Lf", "ab\ncd\n", 8, {"ab", "cd"}},
        LineCase{"LastLineWithoutItsEnd", "ab\r\ncd", 8, {"ab", "cd"}},
        LineCase{"LastLineEndsWithCrOnly", "ab\r\ncd\r", 8, {"ab", "cd"}},
        LineCase{"EmptyLinesStay", "\r\n\nab\r\n\r\n", 8, {"", "", "ab", ""}},
        LineCase{"ACrInsideStays", "a\rb\r\r\n", 8, {"a\rb"}},
        LineCase{"CrOnlyEndsAreOneLine", "ab\rcd\ref\r", 8, {"ab\rcd\ref"}},
        LineCase{"ExactlyMax", k8 + "\r\n" + k8 + "\n", 8, {k8, k8}},
        // The CR of a line of max characters falls beyond the kept part.
        LineCase{"MaxAndItsCr", k8 + "\r\ncd\r\n", 8, {k8, "cd"}},
        LineCase{"LongerThanMaxLosesItsRest", k9 + "xyz\r\ncd\r\n", 8, {"bbbbbbbb", "cd"}},
        LineCase{"LongerThanMaxWithoutItsEnd", "ab\r\n" + k9 + "xyz", 8, {"ab", "bbbbbbbb"}},
        // A CR where the kept part ends goes with the line end; the rest,
        // CRs included, is dropped.
        LineCase{"CrsWhereTheKeptPartEnds", "abcdef\r\r\rxy\r\r\ncd\n", 8, {"abcdef", "cd"}},
        // A record line of 261 characters and CR LF, a line longer than the
        // record buffer, and a record after it.
        LineCase{"LongerThanARecord",
                 std::string(261, 'r') + "\r\n" + std::string(600, 'x') + "\r\n" + std::string(261, 's') + "\r\n",
                 511,
                 {std::string(261, 'r'), std::string(511, 'x'), std::string(261, 's')}},
        // A line of 800 characters that begins 235 bytes before the first
        // block's end keeps 500 in all: 235 from the first block and 265
        // from the second.
        LineCase{"LongerThanMaxAcrossTheBlockBorder",
                 CrLfAfterEach(LinesBeforeTheBorder()) + std::string(800, 'L') + "\r\ncd\r\n",
                 500,
                 Then(LinesBeforeTheBorder(), {std::string(500, 'L'), "cd"})}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Files larger than a block: lines that cross the blocks' borders, a line
// longer than a block, and CR-only line ends over several blocks, each read
// as the character rule reads it.
TEST(RecordLineReaderBlocksTest, LinesAcrossBlocksReadAsByCharacter) {
  test::TempDir dir;
  const std::string path = dir.File("BIG.KIN");
  std::string records;
  for (int i = 0; records.size() < 300000; ++i) {
    char number[12];
    std::snprintf(number, sizeof number, "%06d", i);
    records += "2010NY" + std::string(number) + std::string(i % 300, 'c') + (i % 7 == 0 ? "\n" : "\r\n");
  }
  const std::string longLine = std::string(70000, 'L') + "\r\r\n";
  const struct {
    const char* name;
    std::string bytes;
    std::size_t lines;
  } cases[] = {
      {"records", records, 0},
      {"a line longer than a block", records.substr(0, 100000) + longLine + records.substr(0, 100000), 0},
      {"CR-only line ends", std::string(200000, 'x') + "\r" + std::string(200000, 'y') + "\r", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(test::WriteFileBytes(path, c.bytes));
    const std::vector<std::string> expected = ReadByCharacter(path, 511);
    if (c.lines != 0) {
      EXPECT_EQ(expected.size(), c.lines);
    }
    EXPECT_EQ(ReadByBlock(path, 511), expected);
  }
}

}  // namespace
}  // namespace kivo::app
