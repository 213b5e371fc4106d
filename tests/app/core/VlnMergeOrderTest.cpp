// The merged file's lines when the later files' lines act on each other and
// on equal lines: a table of files with the merged file worked out by hand,
// and generated files whose merge is compared with adding every later line
// in turn to a sorted list, the rule as it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/VlnMerge.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

// A TranslatedRecord line: year and state, certificate, the mark in
// column 216 and "." in column 407.
std::string Vln(const std::string& cert, char mark = 'A', const std::string& yearState = "2009NY") {
  std::string line = yearState + cert + "100123012";
  line.resize(407, ' ');
  line[215] = mark;
  line[406] = '.';
  return line;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Merges the files (bytes, in merge order) as A.VLN, B.VLN ... into
// MERGED.VLN; its bytes, or "(failed)".
std::string MergeFiles(const std::vector<std::string>& files) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    paths.push_back(dir.File(std::string(1, static_cast<char>('A' + i)) + ".VLN"));
    EXPECT_TRUE(test::WriteFileBytes(paths.back(), files[i]));
  }
  if (MergeTranslatedFiles(paths, dir.File("MERGED.VLN")) != TMergeOutcome::Written) return "(failed)";
  return test::ReadFileBytes(dir.File("MERGED.VLN"));
}

struct OrderCase {
  const char* name;
  std::vector<std::string> files;
  std::vector<std::string> merged;
};

class VlnMergeOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VlnMergeOrderTest, WritesTheMergedLines) {
  EXPECT_EQ(MergeFiles(GetParam().files), CrLf(GetParam().merged));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VlnMergeOrderTest,
    ::testing::Values(
        // Two lines of one certificate in a later file: the one read last
        // stays, whatever their order as lines.
        OrderCase{"TheLastLineReadOfACertificateStays",
                  {CrLf({Vln("000001", 'A')}), CrLf({Vln("000001", 'C'), Vln("000001", 'B')})},
                  {Vln("000001", 'B')}},
        // A later file out of order: each line finds its place.
        OrderCase{"ALaterFileOutOfOrder",
                  {CrLf({Vln("000150"), Vln("000100")}),
                   CrLf({Vln("000300", 'B'), Vln("000100", 'B'), Vln("000200", 'B')})},
                  {Vln("000100", 'B'), Vln("000150"), Vln("000200", 'B'), Vln("000300", 'B')}},
        // The record key and equal lines ignore letter case; the line
        // already in the list keeps its case.
        OrderCase{"LetterCaseIgnored",
                  {CrLf({Vln("000001", 'A', "2009ny"), "abc"}), CrLf({Vln("000001", 'B'), "ABC"})},
                  {Vln("000001", 'B'), "abc"}},
        // Equal lines of the first file all stay, in that file's order; a
        // later line equal to them replaces the first and is not added
        // again, a later short line equal to one is not added.
        OrderCase{"EqualLinesOfTheFirstFileStay",
                  {CrLf({"x", Vln("000001"), "X", Vln("000001"), "x"}), CrLf({Vln("000001"), "x"})},
                  {Vln("000001"), "x", "X", "x"}},
        // Columns 7-12 that are not a number: the later line replaces
        // nothing and both stay in line order.
        OrderCase{"NoCertificateNumberReplacesNothing",
                  {CrLf({Vln("00012X", 'B')}), CrLf({Vln("00012X", 'A')})},
                  {Vln("00012X", 'A'), Vln("00012X", 'B')}},
        // Line ends: LF alone, CRs before the LF, a last line without its
        // end; an empty line is a line (here the first, once).
        OrderCase{"LineEnds",
                  {"b\r\r\n\na", "c\n\r\n"},
                  {"", "a", "b", "c"}},
        OrderCase{"AnEmptyFirstFile", {"", CrLf({Vln("000002"), Vln("000001")})}, {Vln("000001"), Vln("000002")}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// ---- generated files --------------------------------------------------------

bool LessIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char ch) {
    return static_cast<unsigned char>((ch >= 'A' && ch <= 'Z') ? ch - 'A' + 'a' : ch);
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(x) < lower(y); });
}

struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return LessIgnoringCase(a, b); }
};

// The lines of a file: split at LF, every CR and LF at a line's end
// removed, the text after the last LF a line too.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = next;
  }
  return lines;
}

bool HasCertificate(const std::string& line) {
  return line.size() >= 12 &&
         std::all_of(line.begin() + 6, line.begin() + 12, [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The rule line by line: the first file's lines sorted (equal lines in
// file order); then each later line, cut to 412 characters, in turn: with a
// certificate number the list's first line of its record key goes, and the
// line is added unless an equal line is in the list.
std::string MergeLineByLine(const std::vector<std::string>& files) {
  std::multiset<std::string, CaseLess> list;
  std::vector<std::string> first = SplitLines(files.front());
  std::stable_sort(first.begin(), first.end(), CaseLess());
  for (const std::string& line : first) list.insert(list.end(), line);
  for (std::size_t i = 1; i < files.size(); ++i) {
    for (std::string line : SplitLines(files[i])) {
      if (line.size() > kMergeLineLimit) line.resize(kMergeLineLimit);
      if (HasCertificate(line)) {
        const std::string key = line.substr(0, 12);
        const auto found = list.lower_bound(key);
        if (found != list.end() && found->size() >= 12 && !LessIgnoringCase(found->substr(0, 12), key) &&
            !LessIgnoringCase(key, found->substr(0, 12)))
          list.erase(found);
      }
      const auto at = list.lower_bound(line);
      if (at != list.end() && !LessIgnoringCase(line, *at)) continue;
      list.insert(at, line);
    }
  }
  std::string text;
  for (const std::string& line : list) text += line + "\r\n";
  return text;
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::size_t Below(std::size_t n) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>((z ^ (z >> 31)) % n);
  }
  template <typename T>
  const T& Pick(const std::vector<T>& from) {
    return from[Below(from.size())];
  }

 private:
  std::uint64_t state_;
};

// A file of lines drawn from few record keys, marks, letter cases and
// lengths (so that lines share keys, equal one another ignoring case, or
// are too short for a key), in any order, with any line ends.
std::string GeneratedFile(Random& random, std::size_t most) {
  static const std::vector<std::string> yearStates = {"2009NY", "2009ny", "2009NJ"};
  static const std::vector<std::string> certs = {"000001", "000002", "000003", "00000X"};
  static const std::vector<std::string> ends = {"\r\n", "\n", "\r\r\n"};
  static const std::vector<std::string> shortLines = {"", "x", "X", "2009NY00000"};
  std::string text;
  const std::size_t count = random.Below(most + 1);
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    if (random.Below(8) == 0) {
      line = random.Pick(shortLines);
    } else {
      line = Vln(random.Pick(certs), "aAbB"[random.Below(4)], random.Pick(yearStates));
      if (random.Below(6) == 0) line.resize(12 + random.Below(3));
      if (random.Below(10) == 0) line += std::string(10, "yY"[random.Below(2)]);  // longer than 412
    }
    text += line;
    if (i + 1 < count || random.Below(3) != 0) text += random.Pick(ends);
  }
  return text;
}

TEST(VlnMergeGeneratedTest, TheMergeAddsTheLaterLinesAsOneByOne) {
  // Small files, and files whose record keys gather more lines than the
  // merge keeps in a plain list.
  const struct {
    std::size_t most;
    std::uint64_t seeds;
  } sizes[] = {{12, 60}, {800, 12}};
  for (const auto& [most, seeds] : sizes) {
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
      Random random(seed * 1000 + most);
      std::vector<std::string> files;
      const std::size_t count = 2 + random.Below(3);
      for (std::size_t i = 0; i < count; ++i) files.push_back(GeneratedFile(random, most));
      ASSERT_EQ(MergeFiles(files), MergeLineByLine(files)) << "seed " << seed << ", up to " << most << " lines";
    }
  }
}

}  // namespace
}  // namespace kivo::app
