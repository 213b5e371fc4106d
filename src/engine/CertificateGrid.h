#pragma once
// The grid of a certificate's codes: 6 lines (0-4 the Part I lines a-e, 5 Part
// II) of 8 cells. The rule steps mark cells and ask the grid questions.
#include <array>
#include <string>

namespace kivo::engine {

inline constexpr int kGridLines = 6;
inline constexpr int kGridPositions = 8;
inline constexpr int kPartTwoLine = 5;

// Marks of a cell; a cell is active when its mark is cmActive.
enum CellMark : int {
  cmActive = 0,
  cmDiscarded = 1,
  cmLinkageTuc = 2,     // the TUC cell that an applied linkage left
  cmIllDefinedAside = 5,  // set aside before the trivial-condition reselection
  cmLinkageExcluded = 8,  // excluded while reselecting among several linkages
};

struct GridCell {
  std::string code;        // up to 5 characters; empty for an empty cell
  bool ampersand = false;  // joined by "&" to the code before it
  int mark = cmActive;
  int validity = 0;        // CodeValidity of the code

  bool Empty() const { return code.empty(); }
};

// A cell's place in the grid; line -1 for none.
struct CellPos {
  int line = -1;
  int position = -1;
  bool Valid() const { return line >= 0; }
  friend bool operator==(const CellPos&, const CellPos&) = default;
};

class CertificateGrid {
 public:
  // Every access is bounds-checked: a line or position outside the grid reads
  // as an empty cell (and writes to it are dropped).
  // (Defined here: the rules ask for cells and counts thousands of times
  // per record.)
  const GridCell& Cell(int line, int position) const {
    return InGrid(line, position) ? cells_[line][position] : EmptyCell();
  }
  GridCell& Cell(int line, int position) { return InGrid(line, position) ? cells_[line][position] : Outside(); }
  int Count(int line) const { return static_cast<unsigned>(line) < kGridLines ? counts_[line] : 0; }
  void SetCount(int line, int count);

  int PartOneTotal = 0;
  bool TucLineADefault = false;

  // Clears every cell, count and flag.
  void Clear();

  // ---- queries (positions below the line's count only) ----
  int CountActiveCodes(int line) const;
  int CountActivePartOne() const;
  bool FindFirstActiveCode(int& line, int& position) const;
  int FirstActiveOnLine(int line) const;
  int IsFirstListedActive(int line, int position) const;
  int IsInDueToPosition(int lineA, int lineB) const;
  bool AnyCodeExcluded() const;
  int LastActivePartOneLine() const;
  bool ClearExclusionMark(int mark);
  bool ClearLinkageExclusions();
  bool ClearAllExclusions();
  // The intentional-reject line is the line whose number is rejectCode's
  // digit; they act only for a digit '0'-'4'.
  void IgnoreRejectLine(char rejectCode);
  void RestoreRejectLine(char rejectCode);

 private:
  static bool InGrid(int line, int position) {
    return static_cast<unsigned>(line) < kGridLines && static_cast<unsigned>(position) < kGridPositions;
  }
  // What a read outside the grid sees: an empty cell, never what a write
  // outside the grid left.
  static const GridCell& EmptyCell();
  // Where a write outside the grid lands, emptied at each access.
  GridCell& Outside();

  std::array<std::array<GridCell, kGridPositions>, kGridLines> cells_{};
  std::array<int, kGridLines> counts_{};
  GridCell outside_;  // where a write outside the grid lands (reset at each access)
};

class SelectionContext;

// Preparation of a record, in this order: ParseEntityAxisCodes, then when it
// succeeds ValidateRecordFields and CompactCertificateLines. They work on the
// context's certificate record, selection record and grid.
int ParseEntityAxisCodes(SelectionContext& ctx);
int ApplyWithSubInsertions(SelectionContext& ctx);
void ValidateRecordFields(SelectionContext& ctx);
int CompactCertificateLines(SelectionContext& ctx);

// Code-class tests.
bool IsIllDefinedCode(const std::string& code);
// source 0: the TUC is tested; else the cell's code.
int IsIllDefined(const SelectionContext& ctx, int line, int position, int source);
bool IsTherapyCodeText(const std::string& code);
int IsTherapyCode(const SelectionContext& ctx, int line, int position);

}  // namespace kivo::engine
