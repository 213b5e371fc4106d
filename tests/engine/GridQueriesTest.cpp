// The questions the rule steps ask the certificate grid, on grids set up by
// hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/CertificateGrid.h"

namespace kivo::engine {
namespace {

// Fills the grid: one text per line, codes separated by blanks.
CertificateGrid MakeGrid(const std::array<std::string, kGridLines>& lines) {
  CertificateGrid grid;
  for (int l = 0; l < kGridLines; ++l) {
    int p = 0;
    std::size_t i = 0;
    const std::string& text = lines[l];
    while (i < text.size()) {
      const std::size_t end = std::min(text.find(' ', i), text.size());
      if (end > i) grid.Cell(l, p++).code = text.substr(i, end - i);
      i = end + 1;
    }
    grid.SetCount(l, p);
  }
  return grid;
}

TEST(GridQueriesTest, AccessOutsideTheGridReadsAnEmptyCell) {
  CertificateGrid grid = MakeGrid({"I10 I11 I12 I13 I14 I15 I16 I17", "I20"});
  for (auto [l, p] : std::initializer_list<std::pair<int, int>>{{0, 8}, {-1, 0}, {6, 0}, {0, -1}, {99, 99}}) {
    GridCell& cell = grid.Cell(l, p);
    EXPECT_TRUE(cell.Empty()) << l << "," << p;
    cell.code = "X99";
    cell.ampersand = true;
    cell.mark = cmDiscarded;
    EXPECT_TRUE(grid.Cell(l, p).Empty()) << l << "," << p;
    EXPECT_FALSE(std::as_const(grid).Cell(l, p).ampersand) << l << "," << p;
  }
  // A write outside the grid is never seen by a later read, even by a
  // read-only one that comes before any other access (nor after Clear, below).
  const std::pair<int, int> outside[] = {{0, 8}, {5, 8}, {-1, 0}, {6, 3}};
  for (auto [wl, wp] : outside) {
    GridCell& sink = grid.Cell(wl, wp);
    sink.code = "X99";
    sink.ampersand = true;
    sink.mark = cmDiscarded;
    for (auto [rl, rp] : outside) {
      const GridCell& read = std::as_const(grid).Cell(rl, rp);
      EXPECT_TRUE(read.Empty()) << "written " << wl << "," << wp << " read " << rl << "," << rp;
      EXPECT_FALSE(read.ampersand) << "written " << wl << "," << wp << " read " << rl << "," << rp;
      EXPECT_EQ(read.mark, cmActive) << "written " << wl << "," << wp << " read " << rl << "," << rp;
    }
  }

  // The neighbours of the edges are untouched.
  EXPECT_EQ(grid.Cell(0, 7).code, "I17");
  EXPECT_EQ(grid.Cell(1, 0).code, "I20");
  EXPECT_FALSE(grid.Cell(1, 0).ampersand);
  EXPECT_FALSE(grid.AnyCodeExcluded());
  EXPECT_EQ(grid.Count(6), 0);
  EXPECT_EQ(grid.Count(-1), 0);
  EXPECT_EQ(grid.CountActiveCodes(7), 0);
  EXPECT_EQ(grid.FirstActiveOnLine(-3), -1);

  grid.Cell(0, 8).ampersand = true;
  grid.Clear();
  EXPECT_FALSE(std::as_const(grid).Cell(0, 8).ampersand);
}

TEST(GridQueriesTest, CountsActiveCodes) {
  CertificateGrid grid = MakeGrid({"I10 I11 I12", "I20", "", "I40 I41", "I50", "E119 K922"});
  grid.Cell(0, 1).mark = cmDiscarded;
  grid.Cell(3, 0).mark = cmLinkageExcluded;
  grid.Cell(3, 1).mark = cmIllDefinedAside;
  EXPECT_EQ(grid.CountActiveCodes(0), 2);
  EXPECT_EQ(grid.CountActiveCodes(2), 0);
  EXPECT_EQ(grid.CountActiveCodes(3), 0);
  EXPECT_EQ(grid.CountActiveCodes(5), 2);
  EXPECT_EQ(grid.CountActivePartOne(), 4);  // Part II not counted
  EXPECT_EQ(grid.FirstActiveOnLine(0), 0);
  EXPECT_EQ(grid.FirstActiveOnLine(3), -1);
  EXPECT_EQ(grid.LastActivePartOneLine(), 4);
  grid.Cell(4, 0).mark = cmDiscarded;
  EXPECT_EQ(grid.LastActivePartOneLine(), 1);

  // A line whose count is 0 has no active codes, whatever its cells hold.
  grid.SetCount(1, 0);
  EXPECT_EQ(grid.CountActiveCodes(1), 0);
  EXPECT_EQ(grid.FirstActiveOnLine(1), -1);
}

TEST(GridQueriesTest, LastActivePartOneLineIsZeroWithoutActiveCodes) {
  CertificateGrid grid = MakeGrid({"", "", "", "", "", "E119"});
  EXPECT_EQ(grid.LastActivePartOneLine(), 0);
  int line = -1;
  int position = -1;
  ASSERT_TRUE(grid.FindFirstActiveCode(line, position));
  EXPECT_EQ(line, 5);
  EXPECT_EQ(position, 0);
  grid.Cell(5, 0).mark = cmDiscarded;
  EXPECT_FALSE(grid.FindFirstActiveCode(line, position));
}

TEST(GridQueriesTest, IsFirstListedActive) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> discarded;
    int line;
    int position;
    int expected;
  };
  // Grid: line a I219 I10, line c I64, Part II E119.
  const Case cases[] = {
      {"first cell, Part I", {}, 0, 0, 1},
      {"after the first active cell", {}, 0, 1, 0},
      {"on a later line", {}, 2, 0, 0},
      {"Part II while Part I is all marked", {{0, 0}, {0, 1}, {2, 0}}, 5, 0, 2},
      {"before the first active cell", {{0, 0}}, 0, 0, -1},
      {"the first active cell after a marked one", {{0, 0}}, 0, 1, 1},
      {"no active cell at all", {{0, 0}, {0, 1}, {2, 0}, {5, 0}}, 5, 0, -1},
  };
  for (const Case& c : cases) {
    CertificateGrid grid = MakeGrid({"I219 I10", "", "I64", "", "", "E119"});
    for (auto [l, p] : c.discarded) grid.Cell(l, p).mark = cmDiscarded;
    EXPECT_EQ(grid.IsFirstListedActive(c.line, c.position), c.expected) << c.name;
  }
}

TEST(GridQueriesTest, IsInDueToPosition) {
  struct Case {
    int lineA;
    int lineB;
    int expected;
  };
  // Line c holds one active code, line d two, line e two of which one is
  // discarded.
  CertificateGrid grid = MakeGrid({"I10", "I20", "I30", "I40 I41", "I50 I51", "E119"});
  grid.Cell(4, 1).mark = cmDiscarded;
  const Case cases[] = {
      {0, 1, 1},  // just above
      {2, 3, 1},  // just above, two codes below
      {0, 2, 1},  // higher, line B with one active code
      {0, 3, 0},  // higher, line B with two active codes
      {1, 4, 1},  // higher, line B with one code still active
      {1, 0, 0},  // below
      {2, 2, 0},  // the same line
      {4, 5, 0},  // Part II never
      {5, 4, 0},
      {-1, 0, 0},  // outside the grid
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grid.IsInDueToPosition(c.lineA, c.lineB), c.expected) << c.lineA << " due to " << c.lineB;
  }
}

TEST(GridQueriesTest, ClearsMarks) {
  CertificateGrid grid = MakeGrid({"I10 I11 I12", "I20", "", "", "", "E119"});
  grid.Cell(0, 0).mark = cmIllDefinedAside;
  grid.Cell(0, 2).mark = cmLinkageExcluded;
  grid.Cell(1, 0).mark = cmDiscarded;
  grid.Cell(5, 0).mark = cmIllDefinedAside;
  EXPECT_TRUE(grid.AnyCodeExcluded());

  EXPECT_TRUE(grid.ClearExclusionMark(cmIllDefinedAside));
  EXPECT_EQ(grid.Cell(0, 0).mark, cmActive);
  EXPECT_EQ(grid.Cell(5, 0).mark, cmActive);
  EXPECT_EQ(grid.Cell(0, 2).mark, cmLinkageExcluded);
  EXPECT_EQ(grid.Cell(1, 0).mark, cmDiscarded);
  EXPECT_FALSE(grid.ClearExclusionMark(cmIllDefinedAside));

  EXPECT_TRUE(grid.ClearLinkageExclusions());
  EXPECT_EQ(grid.Cell(0, 2).mark, cmActive);
  EXPECT_EQ(grid.Cell(1, 0).mark, cmDiscarded);
  EXPECT_FALSE(grid.ClearLinkageExclusions());

  EXPECT_TRUE(grid.ClearAllExclusions());
  EXPECT_EQ(grid.Cell(1, 0).mark, cmActive);
  EXPECT_FALSE(grid.AnyCodeExcluded());
  EXPECT_FALSE(grid.ClearAllExclusions());
}

TEST(GridQueriesTest, IgnoreAndRestoreTheRejectLine) {
  CertificateGrid grid = MakeGrid({"I10", "I20 I21 I22", "I30", "", "", "E119"});
  grid.Cell(1, 2).mark = cmDiscarded;

  grid.IgnoreRejectLine('1');
  EXPECT_EQ(grid.Count(1), 0);
  EXPECT_EQ(grid.Cell(1, 0).code, "I20");  // the cells stay
  EXPECT_EQ(grid.CountActivePartOne(), 2);
  EXPECT_EQ(grid.IsInDueToPosition(0, 2), 1);

  // The count becomes the number of active codes of the line.
  grid.RestoreRejectLine('1');
  EXPECT_EQ(grid.Count(1), 2);

  grid.IgnoreRejectLine('0');
  EXPECT_EQ(grid.Count(0), 0);
  grid.RestoreRejectLine('0');
  EXPECT_EQ(grid.Count(0), 1);

  // Only the digits of lines a-e name a line.
  const int counts[kGridLines] = {1, 2, 1, 0, 0, 1};
  for (char code : {' ', '5', '9', 'A', '/'}) {
    grid.IgnoreRejectLine(code);
    for (int l = 0; l < kGridLines; ++l) EXPECT_EQ(grid.Count(l), counts[l]) << code << " line " << l;
    grid.RestoreRejectLine(code);
    EXPECT_EQ(grid.Count(0), 1) << code;
    EXPECT_EQ(grid.Count(1), 2) << code;
    EXPECT_EQ(grid.Count(2), 1) << code;
    EXPECT_EQ(grid.Count(5), 1) << code;
  }
}

}  // namespace
}  // namespace kivo::engine
