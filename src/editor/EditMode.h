#pragma once
// The record editor's modes and its grid of code texts.
#include <array>
#include <string>

namespace kivo::editor {

// What the editor works on; the values are stored in recovery files.
enum TEditMode : int {
  emQCFile = 0,        // an input file checked by quality control
  emAllInput = 1,      // every record of an input file
  emGadroRejects = 2,  // the companion product's rejects
  emKivoRejects = 3,   // this program's rejects
};

inline constexpr int kGridRows = 6;     // lines a-e of Part I, then Part II
inline constexpr int kGridColumns = 8;  // codes per line
inline constexpr std::size_t kGridCellWidth = 6;
inline constexpr int kPartTwoRow = 5;

// A certificate's codes as texts, one row per certificate line: each cell
// holds one code of at most six characters, "&" included, no separators.
struct CodeGrid {
  std::array<std::array<std::string, kGridColumns>, kGridRows> cells;

  std::string& At(int row, int column) { return cells[row][column]; }
  const std::string& At(int row, int column) const { return cells[row][column]; }
  void Clear() {
    for (auto& row : cells)
      for (std::string& cell : row) cell.clear();
  }
  friend bool operator==(const CodeGrid&, const CodeGrid&) = default;
};

}  // namespace kivo::editor
