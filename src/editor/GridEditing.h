#pragma once
// The code grid as the editor shows it: 6 rows of 8 texts (a text may be
// longer than a code or hold one blank while it is edited), the check of one
// cell, the row and cell operations, and the moves between these texts and
// the model's CodeGrid.
#include <array>
#include <string>
#include <string_view>

#include "editor/EditMode.h"

namespace kivo::editor {

class TKivoEdit;

using GridTexts = std::array<std::array<std::string, kGridColumns>, kGridRows>;

// An ICD-10 code of a cell: empty, or a letter and 2-4 digits, or "&", a
// letter and 2-4 digits. Shows "Invalid ICD-10 format" for a refused text
// unless gridInvalid says the user was told already.
bool valid_grid_cell(std::string_view text, bool gridInvalid);

// Empties every cell of row.
void ClearGridRow(GridTexts& grid, int row);
// Every row from row to line e takes the cells of the row below (so Part II
// moves into line e); Part II is emptied.
void DeleteGridRow(GridTexts& grid, int row);
// Empties the cell; the cells to its right move one column to the left.
void DeleteGridCell(GridTexts& grid, int row, int column);
// Scanning from Part II up to the row below row: the first row whose cells
// are all empty (a blank is not empty); 0 when there is none.
int FindEmptyGridRow(const GridTexts& grid, int row);
// Makes room for a line at row by moving it and the rows below down into the
// first empty row, and fills row with blanks; then GridToCodes. False, with
// "Cannot Insert Row in Part II." or "No room to insert row.", when nothing
// changed.
bool InsertGridRow(GridTexts& grid, int row, TKivoEdit& edit);

// Every text into the model's cells (at most 6 characters each), then the
// model's CellsToCodes.
void GridToCodes(const GridTexts& grid, TKivoEdit& edit);
// The model's CodesToCells, every cell into the grid, then GridToCodes. When
// the codes did not all fit into the grid, the record's codes are left as
// they are (not cut to what the grid holds) and the result is false.
bool CodesToGrid(GridTexts& grid, TKivoEdit& edit);

}  // namespace kivo::editor
