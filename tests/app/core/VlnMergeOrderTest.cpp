// The merged file's lines when the later files' lines act on each other and
// on equal lines: a table of files with the merged file worked out by hand,
// and generated files whose merge is compared with adding every later line
// in turn to a sorted list, the rule as it reads. Every merge is made both
// a block at a time and with the files whole (the merge that reads a block
// at a time starts again whole at a file out of order), and the two are
// compared: on files in order and out of it, and on files larger than the
// blocks it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
std::string MergeFiles(const std::vector<std::string>& files, TMergeReading reading) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < files.size(); ++i) {
    paths.push_back(dir.File(std::string(1, static_cast<char>('A' + i)) + ".VLN"));
    EXPECT_TRUE(test::WriteFileBytes(paths.back(), files[i]));
  }
  if (MergeTranslatedFiles(paths, dir.File("MERGED.VLN"), reading) != TMergeOutcome::Written) return "(failed)";
  return test::ReadFileBytes(dir.File("MERGED.VLN"));
}

struct OrderCase {
  const char* name;
  std::vector<std::string> files;
  std::vector<std::string> merged;
};

class VlnMergeOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VlnMergeOrderTest, WritesTheMergedLines) {
  EXPECT_EQ(MergeFiles(GetParam().files, TMergeReading::Streaming), CrLf(GetParam().merged));
  EXPECT_EQ(MergeFiles(GetParam().files, TMergeReading::Whole), CrLf(GetParam().merged));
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

// A line drawn from few record keys (certificates 1 to certs and 00000X),
// marks, letter cases and lengths, so that lines share keys, equal one
// another ignoring case, or are too short for a key.
std::string GeneratedLine(Random& random, std::size_t certs) {
  static const std::vector<std::string> yearStates = {"2009NY", "2009ny", "2009NJ"};
  static const std::vector<std::string> shortLines = {"", "x", "X", "2009NY00000"};
  if (random.Below(8) == 0) return random.Pick(shortLines);
  char cert[24] = "00000X";
  if (const std::size_t n = random.Below(certs + 1); n < certs) std::snprintf(cert, sizeof cert, "%06zu", n + 1);
  std::string line = Vln(cert, "aAbB"[random.Below(4)], random.Pick(yearStates));
  if (random.Below(6) == 0) line.resize(12 + random.Below(3));
  if (random.Below(10) == 0) line += std::string(10, "yY"[random.Below(2)]);  // longer than 412
  return line;
}

std::vector<std::string> GeneratedLines(Random& random, std::size_t count, std::size_t certs) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back(GeneratedLine(random, certs));
  return lines;
}

// The lines in the merged list's order (equal lines ignoring case in their
// order), or only their record keys in order (a key's lines in any order).
std::vector<std::string> InLineOrder(std::vector<std::string> lines) {
  std::stable_sort(lines.begin(), lines.end(), CaseLess());
  return lines;
}
std::vector<std::string> InKeyOrder(std::vector<std::string> lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return LessIgnoringCase(std::string_view(a).substr(0, 12), std::string_view(b).substr(0, 12));
  });
  return lines;
}

// The lines, each with an end drawn from ends; the last one's end only
// when lastEnd says so.
std::string Joined(Random& random, const std::vector<std::string>& lines, bool lastEnd,
                   const std::vector<std::string>& ends = {"\r\n", "\n", "\r\r\n"}) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || lastEnd) text += random.Pick(ends);
  }
  return text;
}

// A file of up to most lines in any order, with any line ends.
std::string GeneratedFile(Random& random, std::size_t most) {
  const std::vector<std::string> lines = GeneratedLines(random, random.Below(most + 1), 3);
  return Joined(random, lines, random.Below(3) != 0);
}

// Where merged first differs from expected: empty when it does not, else
// the line of each there (the files can be megabytes long).
std::string FirstDifference(const std::string& merged, const std::string& expected) {
  if (merged == expected) return {};
  const std::size_t at =
      static_cast<std::size_t>(std::mismatch(merged.begin(), merged.begin() + std::min(merged.size(), expected.size()),
                                             expected.begin())
                                   .first -
                               merged.begin());
  const auto lineAt = [at](const std::string& text) {
    const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
    return text.substr(from, std::min<std::size_t>(text.find('\n', from) - from, 60));
  };
  return "at byte " + std::to_string(at) + ": \"" + lineAt(merged) + "\" where \"" + lineAt(expected) + "\"";
}

// The merge of the files a block at a time and whole, each compared with
// the rule.
void ExpectTheRule(const std::vector<std::string>& files, const std::string& what) {
  const std::string rule = MergeLineByLine(files);
  ASSERT_EQ(FirstDifference(MergeFiles(files, TMergeReading::Whole), rule), "") << what << ", whole";
  ASSERT_EQ(FirstDifference(MergeFiles(files, TMergeReading::Streaming), rule), "") << what << ", a block at a time";
}

TEST(VlnMergeGeneratedTest, TheMergeAddsTheLaterLinesAsOneByOne) {
  // Small files, and files whose record keys gather more lines than the
  // merge keeps in a plain list; their lines in any order, in the merged
  // list's order, and in the order of their record keys only.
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
      const std::string what = "seed " + std::to_string(seed) + ", up to " + std::to_string(most) + " lines";
      ExpectTheRule(files, what);
      for (const auto order : {InLineOrder, InKeyOrder}) {
        std::vector<std::string> ordered;
        for (const std::string& file : files)
          ordered.push_back(Joined(random, order(SplitLines(file)), random.Below(3) != 0));
        ExpectTheRule(ordered, what + (order == InLineOrder ? ", in line order" : ", in key order"));
      }
    }
  }
}

// Lines of one record key whose columns 7-12 are no number (so that none
// replaces another), each its own: count of them, with mark.
std::vector<std::string> OneKey(std::size_t count, char mark) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) lines.push_back(Vln("00040X", mark) + std::to_string(i));
  return lines;
}

std::vector<std::string> Plus(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Files of several of the blocks the merge reads at a time (a few hundred
// kilobytes), in the merged list's order unless said: the groups of a
// record key cross the blocks' borders.
TEST(VlnMergeGeneratedTest, FilesLargerThanTheReadBlocks) {
  Random random(43);
  // About 4000 lines of 1500 record keys: 1.6 MB.
  const auto large = [&] { return InLineOrder(GeneratedLines(random, 4000, 1500)); };
  const auto joined = [&](const std::vector<std::string>& lines) { return Joined(random, lines, true); };
  std::vector<std::string> outOfOrder = large();
  outOfOrder.insert(outOfOrder.end() - 3, Vln("000002", 'C'));
  // 3000 records, and a later file whose first line comes after all of
  // them and whose other lines replace them by their keys alone: the new
  // file, 1.2 MB when the merge meets the second line, shrinks to 42 kB.
  std::vector<std::string> records;
  std::vector<std::string> keysAfterTheLast = {"2009NY999999"};
  for (int i = 1; i <= 3000; ++i) {
    char cert[24];
    std::snprintf(cert, sizeof cert, "%06d", i);
    records.push_back(Vln(cert));
    keysAfterTheLast.push_back(std::string("2009NY") + cert);
  }

  const struct {
    const char* what;
    std::vector<std::string> files;
  } cases[] = {
      {"groups across the blocks", {joined(large()), joined(large()), joined(large())}},
      // 900 and 80 lines of one key: a group longer than a block.
      {"a group longer than a block",
       {joined(InLineOrder(Plus(large(), OneKey(900, 'A')))), joined(InLineOrder(Plus(large(), OneKey(80, 'B'))))}},
      // 40 and 40 lines of one key: more than the merge keeps in a plain
      // list, within a block.
      {"a group in a tree",
       {joined(InLineOrder(Plus(large(), OneKey(40, 'A')))), joined(InLineOrder(Plus(large(), OneKey(40, 'B'))))}},
      {"last lines without their ends",
       {Joined(random, large(), false), Joined(random, large(), false), Joined(random, large(), false)}},
      // The first file one line of 1.6 MB, the second one line cut to 412
      // characters.
      {"CR-only line ends", {Joined(random, large(), true, {"\r"}), Joined(random, large(), true, {"\r"})}},
      {"a CR-only later file among files in order",
       {joined(large()), Joined(random, large(), false, {"\r"}), joined(large())}},
      // A line of an early record key three lines before the end: the merge
      // has written most of the new file when it meets it.
      {"the first file out of order at its end", {joined(outOfOrder), joined(large())}},
      {"a later file out of order at its end", {joined(large()), joined(large()), joined(outOfOrder)}},
      {"a later file in any order", {joined(large()), Joined(random, GeneratedLines(random, 4000, 1500), true)}},
      {"a later file out of order that shortens the new file", {joined(records), joined(keysAfterTheLast)}},
  };
  for (const auto& c : cases) ExpectTheRule(c.files, c.what);
}

}  // namespace
}  // namespace kivo::app
