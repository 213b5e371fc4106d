// The code grid as the editor shows it: the check of a cell, the row and
// cell operations with their refusals, and the moves between the grid's
// texts and the record's codes.
#include "editor/GridEditing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/KivoEdit.h"
#include "shared/ScriptedUserInterface.h"

namespace kivo::editor {
namespace {

using Messages = std::vector<std::string>;

// A grid from rows of texts (missing cells empty).
GridTexts Grid(const std::vector<std::vector<std::string>>& rows) {
  GridTexts grid;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) grid[r][c] = rows[r][c];
  return grid;
}

std::string BlankRecord() {
  std::string line = "2009NY000010";
  line.resize(261, ' ');
  return line;
}

class GridEditingTest : public testing::Test {
 protected:
  ScriptedUserInterface ui;
  ScopedUserInterface scoped{ui};
};

TEST_F(GridEditingTest, CellCheck) {
  for (const char* valid : {"", "&I219", "I219", "A00", "I2190", "&A00"}) {
    EXPECT_TRUE(valid_grid_cell(valid, false)) << valid;
  }
  EXPECT_EQ(ui.Messages(), Messages{});
  for (const char* invalid : {"I2", "I21900", "&I21900", "1219", "I21A", " ", "&", "&1219"}) {
    ui.Clear();
    EXPECT_FALSE(valid_grid_cell(invalid, false)) << invalid;
    EXPECT_EQ(ui.Messages(), Messages{"Invalid ICD-10 format"}) << invalid;
    ui.Clear();
    EXPECT_FALSE(valid_grid_cell(invalid, true)) << invalid;
    EXPECT_EQ(ui.Messages(), Messages{}) << "told once";
  }
}

TEST_F(GridEditingTest, DeleteRowMovesPartTwoIntoLineE) {
  GridTexts grid = Grid({{"A01", "A02"}, {"B01"}, {"C01"}, {}, {}, {"Z01", "Z02"}});
  DeleteGridRow(grid, 1);
  EXPECT_EQ(grid, Grid({{"A01", "A02"}, {"C01"}, {}, {}, {"Z01", "Z02"}, {}}));

  grid = Grid({{"A01", "A02", "A03", "A04"}});
  DeleteGridCell(grid, 0, 1);
  EXPECT_EQ(grid, Grid({{"A01", "A03", "A04"}}));
  // A middle cell of a full row: the codes after it move up, the last one
  // included.
  grid = Grid({{"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"}});
  DeleteGridCell(grid, 0, 3);
  EXPECT_EQ(grid, Grid({{"A1", "A2", "A3", "A5", "A6", "A7", "A8"}}));
  grid = Grid({{"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"}});
  DeleteGridCell(grid, 0, 7);
  EXPECT_EQ(grid, Grid({{"A1", "A2", "A3", "A4", "A5", "A6", "A7"}}));
  ClearGridRow(grid, 0);
  EXPECT_EQ(grid, GridTexts{});
}

TEST_F(GridEditingTest, InsertRow) {
  TKivoEdit edit({BlankRecord()}, emAllInput);

  // Only line a and Part II in use: line e gives the room.
  GridTexts grid = Grid({{"A01"}, {}, {}, {}, {}, {"Z01"}});
  EXPECT_EQ(FindEmptyGridRow(grid, 0), 4);
  ASSERT_TRUE(InsertGridRow(grid, 0, edit));
  const std::vector<std::string> blanks(8, " ");
  EXPECT_EQ(grid, Grid({blanks, {"A01"}, {}, {}, {}, {"Z01"}}));
  EXPECT_EQ(edit.GetEntCodes(), "/A01*Z01");

  // A row of blanks is not empty.
  EXPECT_EQ(FindEmptyGridRow(grid, 1), 4);
  EXPECT_EQ(FindEmptyGridRow(grid, 4), 0);

  // Line a-d full down to Part II: a line can move into the empty Part II.
  grid = Grid({{"A01"}, {"B01"}, {"C01"}, {"D01"}, {"E01"}, {}});
  ASSERT_TRUE(InsertGridRow(grid, 2, edit));
  EXPECT_EQ(grid, Grid({{"A01"}, {"B01"}, blanks, {"C01"}, {"D01"}, {"E01"}}));
  EXPECT_EQ(edit.GetEntCodes(), "A01/B01//C01/D01*E01");
  EXPECT_EQ(ui.Messages(), Messages{});

  const GridTexts full = Grid({{"A01"}, {"B01"}, {}, {"D01"}, {"E01"}, {"Z01"}});
  grid = full;
  EXPECT_FALSE(InsertGridRow(grid, 3, edit));
  EXPECT_FALSE(InsertGridRow(grid, 5, edit));
  EXPECT_EQ(grid, full);
  EXPECT_EQ(ui.Messages(), (Messages{"No room to insert row.", "Cannot Insert Row in Part II."}));
}

TEST_F(GridEditingTest, GridAndCodes) {
  TKivoEdit edit({BlankRecord()}, emAllInput);
  GridToCodes(Grid({{"I219", "J189"}}), edit);
  EXPECT_EQ(edit.GetEntCodes(), "I219 J189");
  EXPECT_EQ(edit.Cells.At(0, 1), "J189");

  // A text longer than a code gives its first six characters.
  GridToCodes(Grid({{"I219", "J1890123"}, {}, {"R54"}}), edit);
  EXPECT_EQ(edit.GetEntCodes(), "I219 J18901//R54");

  GridTexts grid;
  edit.SetEntCodes("I219 J189/ R54 *E119");
  EXPECT_TRUE(CodesToGrid(grid, edit));
  EXPECT_EQ(grid, Grid({{"I219", "J189"}, {"R54"}, {}, {}, {}, {"E119"}}));
  EXPECT_EQ(edit.GetEntCodes(), "I219 J189/R54*E119");

  // Codes that do not all fit stay in the record as they were.
  const std::string tooMany = "A01 A02 A03 A04 A05 A06 A07 A08 A09/B01";
  edit.SetEntCodes(tooMany);
  EXPECT_FALSE(CodesToGrid(grid, edit));
  EXPECT_EQ(grid, Grid({{"A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08"}}));
  EXPECT_EQ(edit.GetEntCodes(), tooMany);
}

}  // namespace
}  // namespace kivo::editor
