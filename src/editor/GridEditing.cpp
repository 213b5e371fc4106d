/*
 * Edits the code grid as a table of texts and moves it to and from the TKivoEdit model. Row and
 * cell operations only shift texts. InsertGridRow and the two conversions go through the model's
 * Cells: CellsToCodes rebuilds the record's code field from them, and CodesToGrid first has
 * CodesToCells split the codes into cells.
 */
#include "editor/GridEditing.h"

#include <algorithm>

#include "editor/KivoEdit.h"
#include "shared/UserInterface.h"

namespace kivo::editor {

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

bool ValidCode(std::string_view text) {
  std::string_view code = text;
  // A leading "&" is dropped before the check: "&A01" and "A0123" pass, while "A1", "1A01" and
  // "A012345" do not.
  if (!code.empty() && code.front() == '&') code.remove_prefix(1);
  if (code.size() < 3 || code.size() > 5 || !IsLetter(code.front())) return false;
  return std::all_of(code.begin() + 1, code.end(), IsDigit);
}

bool RowEmpty(const GridTexts& grid, int row) {
  return std::all_of(grid[row].begin(), grid[row].end(), [](const std::string& cell) { return cell.empty(); });
}

}  // namespace

bool valid_grid_cell(std::string_view text, bool gridInvalid) {
  if (text.empty() || ValidCode(text)) return true;
  if (!gridInvalid) ShowErrorMessage("Invalid ICD-10 format");
  return false;
}

void ClearGridRow(GridTexts& grid, int row) {
  for (std::string& cell : grid[row]) cell.clear();
}

void DeleteGridRow(GridTexts& grid, int row) {
  // Each row takes the one below it up to Part II, which is then emptied; deleting Part II itself
  // only empties it.
  for (int r = row; r < kPartTwoRow; ++r) grid[r] = grid[r + 1];
  ClearGridRow(grid, kPartTwoRow);
}

void DeleteGridCell(GridTexts& grid, int row, int column) {
  for (int c = column; c < kGridColumns - 1; ++c) grid[row][c] = grid[row][c + 1];
  grid[row][kGridColumns - 1].clear();
}

int FindEmptyGridRow(const GridTexts& grid, int row) {
  for (int r = kPartTwoRow; r > row; --r) {
    if (RowEmpty(grid, r)) return r;
  }
  // The scan never reaches row 0 because r stays above row, which is at least 0, so 0 can mean
  // none.
  return 0;
}

bool InsertGridRow(GridTexts& grid, int row, TKivoEdit& edit) {
  if (row == kPartTwoRow) {
    ShowErrorMessage("Cannot Insert Row in Part II.");
    return false;
  }
  const int empty = FindEmptyGridRow(grid, row);
  if (empty == 0) {
    ShowErrorMessage("No room to insert row.");
    return false;
  }
  // Rows from row down to the one above the empty row each move down one, overwriting the empty
  // row.
  for (int r = empty - 1; r >= row; --r) grid[r + 1] = grid[r];
  // One blank per cell keeps the new row from counting as empty, so a second insert does not reuse
  // it.
  for (std::string& cell : grid[row]) cell.assign(1, ' ');
  GridToCodes(grid, edit);
  return true;
}

void GridToCodes(const GridTexts& grid, TKivoEdit& edit) {
  for (int row = 0; row < kGridRows; ++row) {
    for (int column = 0; column < kGridColumns; ++column)
      edit.Cells.At(row, column) = grid[row][column].substr(0, kGridCellWidth);
  }
  edit.CellsToCodes();
}

bool CodesToGrid(GridTexts& grid, TKivoEdit& edit) {
  const bool whole = edit.CodesToCells();
  for (int row = 0; row < kGridRows; ++row) {
    for (int column = 0; column < kGridColumns; ++column) grid[row][column] = edit.Cells.At(row, column);
  }
  // When the split failed, the grid holds only the codes that fitted, and writing them back would
  // lose the rest.
  if (whole) GridToCodes(grid, edit);
  return whole;
}

}  // namespace kivo::editor
