#include "engine/CertificateGrid.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>

#include "engine/SelectionContext.h"
#include "engine/TraceMessages.h"

namespace kivo::engine {

namespace {

bool LineInGrid(int line) { return line >= 0 && line < kGridLines; }

// The category of a code: its first three characters (fewer when shorter).
std::string_view Category(std::string_view code) { return code.substr(0, std::min<std::size_t>(3, code.size())); }

// True when a comes before b in reading order.
bool Before(int lineA, int posA, int lineB, int posB) {
  return lineA < lineB || (lineA == lineB && posA < posB);
}

}  // namespace

// ---------------------------------------------------------------------------
// Cells and counts

const GridCell& CertificateGrid::EmptyCell() {
  static const GridCell kEmptyCell{};
  return kEmptyCell;
}

GridCell& CertificateGrid::Outside() {
  outside_ = GridCell{};
  return outside_;
}

void CertificateGrid::SetCount(int line, int count) {
  if (!LineInGrid(line)) return;
  counts_[line] = std::clamp(count, 0, kGridPositions);
}

void CertificateGrid::Clear() {
  for (auto& line : cells_) {
    for (auto& cell : line) {
      cell.code.clear();
      cell.ampersand = false;
      cell.mark = cmActive;
      cell.validity = 0;
    }
  }
  counts_.fill(0);
  PartOneTotal = 0;
  TucLineADefault = false;
}

// ---------------------------------------------------------------------------
// Queries

int CertificateGrid::CountActiveCodes(int line) const {
  if (Count(line) == 0) return 0;
  int active = 0;
  for (int p = 0; p < kGridPositions && !cells_[line][p].Empty(); ++p) {
    if (cells_[line][p].mark == cmActive) ++active;
  }
  return active;
}

int CertificateGrid::CountActivePartOne() const {
  int total = 0;
  for (int line = 0; line < kPartTwoLine; ++line) total += CountActiveCodes(line);
  return total;
}

bool CertificateGrid::FindFirstActiveCode(int& line, int& position) const {
  for (int l = 0; l < kGridLines; ++l) {
    const int p = FirstActiveOnLine(l);
    if (p >= 0) {
      line = l;
      position = p;
      return true;
    }
  }
  return false;
}

int CertificateGrid::FirstActiveOnLine(int line) const {
  const int count = Count(line);
  for (int p = 0; p < count; ++p) {
    if (cells_[line][p].mark == cmActive) return p;
  }
  return -1;
}

int CertificateGrid::IsFirstListedActive(int line, int position) const {
  int firstLine = -1;
  int firstPos = -1;
  if (!FindFirstActiveCode(firstLine, firstPos)) return -1;
  if (firstLine == line && firstPos == position) return line == kPartTwoLine ? 2 : 1;
  return Before(firstLine, firstPos, line, position) ? 0 : -1;
}

int CertificateGrid::IsInDueToPosition(int lineA, int lineB) const {
  // Only Part I lines can stand in a due-to relation.
  if (lineA < 0 || lineA >= kPartTwoLine || lineB < 0 || lineB >= kPartTwoLine) return 0;
  if (lineA == lineB - 1) return 1;
  if (lineA < lineB && CountActiveCodes(lineB) == 1) return 1;
  return 0;
}

bool CertificateGrid::AnyCodeExcluded() const {
  for (int l = 0; l < kGridLines; ++l) {
    for (int p = 0; p < counts_[l]; ++p) {
      if (cells_[l][p].mark != cmActive) return true;
    }
  }
  return false;
}

int CertificateGrid::LastActivePartOneLine() const {
  for (int l = kPartTwoLine - 1; l >= 0; --l) {
    if (FirstActiveOnLine(l) >= 0) return l;
  }
  return 0;
}

bool CertificateGrid::ClearExclusionMark(int mark) {
  bool cleared = false;
  for (int l = 0; l < kGridLines; ++l) {
    for (int p = 0; p < counts_[l]; ++p) {
      if (cells_[l][p].mark == mark) {
        cells_[l][p].mark = cmActive;
        cleared = true;
      }
    }
  }
  return cleared;
}

bool CertificateGrid::ClearLinkageExclusions() { return ClearExclusionMark(cmLinkageExcluded); }

bool CertificateGrid::ClearAllExclusions() {
  bool cleared = false;
  for (int l = 0; l < kGridLines; ++l) {
    for (int p = 0; p < counts_[l]; ++p) {
      if (cells_[l][p].mark != cmActive) {
        cells_[l][p].mark = cmActive;
        cleared = true;
      }
    }
  }
  return cleared;
}

void CertificateGrid::IgnoreRejectLine(char rejectCode) {
  if (rejectCode < '0' || rejectCode > '4') return;
  counts_[rejectCode - '0'] = 0;
}

void CertificateGrid::RestoreRejectLine(char rejectCode) {
  if (rejectCode < '0' || rejectCode > '4') return;
  const int line = rejectCode - '0';
  // The active codes from position 0 up to the first empty cell, counted
  // as though the line had not been set aside.
  int active = 0;
  for (int p = 0; p < kGridPositions && !cells_[line][p].Empty(); ++p) {
    if (cells_[line][p].mark == cmActive) ++active;
  }
  counts_[line] = active;
}

// ---------------------------------------------------------------------------
// Preparation of a record

namespace {

// Records a reject found while the codes are read: the reason's message and
// reject line, then the record is marked for reprocessing.
void RejectWhileParsing(SelectionContext& ctx, int reason, std::string_view code = {}) {
  RecordRejectReason(ctx, reason, code);
  ctx.selection.SetAt(sel::KivoReject.column, '2');
}

}  // namespace

int ParseEntityAxisCodes(SelectionContext& ctx) {
  CertificateGrid& grid = ctx.grid;
  grid.Clear();
  ctx.SurgeryCell = CellPos{};
  ctx.TetanusCell = CellPos{};

  const std::string_view codes = ctx.certificate.Get(cert::EntityAxisCodes);
  constexpr std::size_t kTrailingBlanks = 20;
  // The field and 20 blanks after it are read; of the blanks after the last
  // other character only the first acts (a blank after a blank does
  // nothing), so the reading stops after it.
  std::size_t filled = codes.size();  // up to the last other character
  // Eight blanks at a time first: the field is mostly blanks.
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ull;
  for (std::uint64_t word; filled >= 8; filled -= 8) {
    std::memcpy(&word, codes.data() + filled - 8, 8);
    if (word != kEightBlanks) break;
  }
  while (filled > 0 && codes[filled - 1] == ' ') --filled;
  const std::size_t total = std::min(codes.size() + kTrailingBlanks, filled == 0 ? 0 : filled + 1);

  char reading[5];  // the code being read
  std::size_t readLength = 0;
  int line = 0;
  int position = 0;
  bool partTwoStarted = false;
  char previous = ' ';
  bool rejected = false;

  // The cells of each line that hold a code, as bits (the grid was cleared
  // above, and only store writes codes while the text is read).
  std::uint8_t holding[kGridLines] = {};
  // Stores the code being read at the current cell; false when it is a
  // ninth code on the line (there is no cell for it).
  auto store = [&]() -> bool {
    if (position >= kGridPositions) return readLength == 0;
    grid.Cell(line, position).code.assign(reading, readLength);
    // The code's table answers are read first by the substitutions and the
    // validity look-ups below; reading them starts now, beside the rest of
    // the field's reading.
    if (readLength > 0) ctx.tables.PrefetchCode(std::string_view(reading, readLength));
    const auto bit = static_cast<std::uint8_t>(1u << position);
    holding[line] = readLength > 0 ? holding[line] | bit : holding[line] & ~bit;
    readLength = 0;
    return true;
  };

  for (std::size_t i = 0; i < total && !rejected; ++i) {
    const char ch = i < codes.size() ? codes[i] : ' ';
    switch (ch) {
      case ' ':
        if (previous != ' ' && previous != '*' && previous != '/') {
          store();
          readLength = 0;
          if (position < kGridPositions) {
            ++position;
          } else {
            RejectWhileParsing(ctx, rrTooManyCodesPerLine);
            rejected = true;
          }
        }
        break;
      case '&':
        grid.Cell(line, position).ampersand = true;
        break;
      case '*':
        if (!store()) {
          RejectWhileParsing(ctx, rrTooManyCodesPerLine);
          rejected = true;
        } else if (partTwoStarted) {
          RejectWhileParsing(ctx, rrTooManyStars);
          rejected = true;
        } else {
          partTwoStarted = true;
          line = kPartTwoLine;
          position = 0;
        }
        break;
      case '/':
        if (!store()) {
          RejectWhileParsing(ctx, rrTooManyCodesPerLine);
          rejected = true;
        } else if (line >= kPartTwoLine - 1) {
          RejectWhileParsing(ctx, rrTooManyLines);
          rejected = true;
          // In Part II the separator also counts as a further position, and
          // the reason is recorded a second time.
          if (line == kPartTwoLine && position < kGridPositions - 1) {
            ++position;
            RejectWhileParsing(ctx, rrTooManyLines);
          }
        } else {
          ++line;
          position = 0;
        }
        break;
      default:
        if (readLength == sizeof reading) {
          RejectWhileParsing(ctx, rrWrongLengthCode);
          rejected = true;
        } else {
          reading[readLength++] = ch;
        }
        break;
    }
    previous = ch;
  }
  // A reject while reading ends the reading of characters only: the codes
  // stored so far are still counted, substituted and looked up, so that their
  // invalid codes are reported and a rare cause among them is noted.

  for (int l = 0; l < kGridLines; ++l) grid.SetCount(l, std::popcount(holding[l]));

  if (ApplyWithSubInsertions(ctx) == 0) {
    ctx.PendingRejectReason = rrTooManyCodesPerLine;
    WriteTrace(ctx, "TOO MANY CODES DUE TO WITHSUB INSERTION");
  }

  int partOne = 0;
  for (int l = 0; l < kPartTwoLine; ++l) partOne += grid.Count(l);
  grid.PartOneTotal = partOne;
  // Every cell is active: the grid was cleared above, and the reading and
  // the insertions set codes and ampersands only.
  ctx.SetTuc("     ");

  int result = rejected ? 0 : 1;
  bool visited = false;
  for (int l = 0; l < kGridLines; ++l) {
    for (int p = 0; p < grid.Count(l); ++p) {
      visited = true;
      GridCell& cell = grid.Cell(l, p);
      cell.validity = ctx.tables.LookupValidity(cell.code, ctx.RareCauseFlag);
      const std::string_view category = Category(cell.code);
      if (!ctx.SurgeryCell.Valid() && (category == "Y83" || category == "Y84")) ctx.SurgeryCell = {l, p};
      if (!ctx.TetanusCell.Valid() && category == "A35") ctx.TetanusCell = {l, p};
      if (cell.validity == -1) {
        RejectWhileParsing(ctx, rrInvalidCode, cell.code);
        result = 0;
      }
    }
  }
  if (!visited) {
    WriteTrace(ctx, "No codes found on record.");
    result = 0;
  }
  return result;
}

int ApplyWithSubInsertions(SelectionContext& ctx) {
  CertificateGrid& grid = ctx.grid;
  // The entries of a line's listed codes, made only for a line that has one
  // (few have): most lines are read with the one probe entry.
  std::optional<std::array<WithSubEntry, kGridPositions>> listed;
  WithSubEntry probe;
  int filled[kGridPositions];  // substitutes of each code; 0 when not listed

  for (int line = 0; line < kPartTwoLine - 1; ++line) {
    const int count = grid.Count(line);
    if (count == 0) continue;

    int resulting = 0;
    bool anyListed = false;
    for (int p = 0; p < count; ++p) {
      filled[p] = 0;
      WithSubEntry& entry = listed ? (*listed)[static_cast<std::size_t>(p)] : probe;
      if (ctx.tables.LookupWithSub(entry, grid.Cell(line, p).code) > 0) {
        for (const std::string& s : entry.substitutes) {
          if (!s.empty()) ++filled[p];
        }
      }
      if (filled[p] > 0) {
        if (!listed) {
          // The first listed code: the entries from here on are kept.
          listed.emplace();
          (*listed)[static_cast<std::size_t>(p)] = std::move(probe);
        }
        anyListed = true;
        resulting += filled[p];
      } else {
        resulting += 1;
      }
    }
    if (resulting > kGridPositions) return 0;
    if (!anyListed) continue;
    std::array<WithSubEntry, kGridPositions>& entries = *listed;

    // Rebuild the line in order; the old cells are taken out first so that
    // the new sequence can be written over them.
    GridCell old[kGridPositions];
    for (int p = 0; p < count; ++p) old[p] = std::move(grid.Cell(line, p));
    for (int p = 0; p < kGridPositions; ++p) {
      GridCell& cell = grid.Cell(line, p);
      cell.code.clear();
      cell.ampersand = false;
    }
    int next = 0;
    for (int p = 0; p < count; ++p) {
      if (filled[p] == 0) {
        GridCell& cell = grid.Cell(line, next++);
        cell.code = std::move(old[p].code);
        cell.ampersand = old[p].ampersand;
        continue;
      }
      bool first = true;
      for (const std::string& s : entries[p].substitutes) {
        if (s.empty()) continue;
        GridCell& cell = grid.Cell(line, next++);
        cell.code.assign(s, 0, std::min<std::size_t>(5, s.size()));
        cell.ampersand = first && old[p].ampersand;
        first = false;
      }
      // "Line %d Term %d Updated via withsub table %.5s %.5s %.5s", put
      // together without the C library's formatter.
      std::string& text = ctx.TraceText;
      char number[16];
      text.assign("Line ");
      text.append(number, std::to_chars(number, number + sizeof number, line + 1).ptr);
      text.append(" Term ");
      text.append(number, std::to_chars(number, number + sizeof number, p + 1).ptr);
      text.append(" Updated via withsub table ");
      for (int k = 0; k < 3; ++k) {
        if (k > 0) text += ' ';
        const std::string& s = entries[p].substitutes[k];
        text.append(s.c_str(), ::strnlen(s.c_str(), 5));
      }
      WriteMessageLine(ctx);
    }
    grid.SetCount(line, next);
  }
  return 1;
}

void ValidateRecordFields(SelectionContext& ctx) {
  const CertificateGrid& grid = ctx.grid;
  if (grid.PartOneTotal > static_cast<int>(sel::kEntityAxisEntries)) {
    WriteTrace(ctx, "TOO MANY CODES");
    return;
  }

  // The entity axis: one entry per code in reading order; when Part II
  // brings the total past the room there is, the first entries are kept.
  char axis[sel::EntityAxis.width];
  std::fill(std::begin(axis), std::end(axis), ' ');
  std::size_t entry = 0;
  for (int l = 0; l < kGridLines; ++l) {
    for (int p = 0; p < grid.Count(l) && entry < sel::kEntityAxisEntries; ++p, ++entry) {
      const GridCell& cell = grid.Cell(l, p);
      char* out = axis + entry * sel::kEntityAxisEntryWidth;
      out[0] = static_cast<char>('1' + l);
      out[1] = static_cast<char>('1' + p);
      for (std::size_t c = 0; c < 5 && c < cell.code.size(); ++c) out[2 + c] = cell.code[c];
      out[7] = cell.ampersand ? '&' : ' ';
    }
  }
  ctx.selection.Set(sel::EntityAxis, std::string_view(axis, sizeof axis));

  const char place = ctx.certificate.At(cert::PlaceOfInjury.column);
  if (place != ' ' && (place < '0' || place > '9')) {
    ctx.PendingRejectReason = rrFieldValidationFailure;
    WriteTrace(ctx, "PLACE OF INJURY INVALID");
  }
  const char manner = ctx.certificate.At(cert::MannerOfDeath.column);
  if (std::string_view("NASHPC ").find(manner) == std::string_view::npos) {
    ctx.PendingRejectReason = rrFieldValidationFailure;
    WriteTrace(ctx, "MANNER OF DEATH INVALID");
  }
  const char activity = ctx.certificate.At(cert::Activity.column);
  if (std::string_view("0123489 ").find(activity) == std::string_view::npos) {
    ctx.PendingRejectReason = rrFieldValidationFailure;
    WriteTrace(ctx, "ACTIVITY CODE INVALID");
  }
}

int CompactCertificateLines(SelectionContext& ctx) {
  CertificateGrid& grid = ctx.grid;
  const char entryCode = ctx.selection.At(sel::RejectCode.column);
  const bool digit = entryCode >= '0' && entryCode <= '9';
  // A character that is not a digit stands for no line at all.
  const int entryLine = digit ? entryCode - '0' : -100;
  int rejectLine = entryLine;
  grid.TucLineADefault = grid.Count(0) == 0;

  bool moved = true;
  while (moved) {
    moved = false;
    for (int i = 0; i < kPartTwoLine - 1; ++i) {
      if (grid.Count(i) != 0 || grid.Count(i + 1) == 0) continue;
      for (int k = i; k < kPartTwoLine - 1; ++k) {
        for (int p = 0; p < kGridPositions; ++p) {
          GridCell& to = grid.Cell(k, p);
          GridCell& from = grid.Cell(k + 1, p);
          to.code = std::move(from.code);
          to.ampersand = from.ampersand;
          to.validity = from.validity;
          from.code.clear();
          from.ampersand = false;
          from.validity = 0;
        }
        grid.SetCount(k, grid.Count(k + 1));
        grid.SetCount(k + 1, 0);
        if (k + 1 == rejectLine) --rejectLine;
        // The surgery and tetanus cells found by the parse move with their
        // codes.
        for (CellPos* found : {&ctx.SurgeryCell, &ctx.TetanusCell}) {
          if (found->line == k + 1) found->line = k;
        }
      }
      moved = true;
      if (rejectLine != entryLine) {
        if (rejectLine == 0) {
          ctx.PendingRejectReason = rrFieldValidationFailure;
          WriteTrace(ctx, "FORMAT ERROR: INTENTIONAL REJECT ON BLANK LINE.");
        } else {
          ctx.selection.SetAt(sel::RejectCode.column, static_cast<char>('0' + rejectLine));
        }
      }
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Code-class tests

bool IsIllDefinedCode(const std::string& code) {
  const std::string_view text(code);
  const std::string_view four = text.substr(0, std::min<std::size_t>(4, text.size()));
  for (std::string_view c : {"I469", "I959", "J960", "I461", "J969", "P285"}) {
    if (four == c) return true;
  }
  const std::string_view category = Category(text);
  if (category > "Q99" && category < "S00" && category != "R95") return true;
  return category == "I99" || category == "F17" || category == "P07" || category == "P08";
}

int IsIllDefined(const SelectionContext& ctx, int line, int position, int source) {
  if (source == 0) return IsIllDefinedCode(ctx.Tuc()) ? 1 : 0;
  return IsIllDefinedCode(ctx.grid.Cell(line, position).code) ? 1 : 0;
}

bool IsTherapyCodeText(const std::string& code) {
  const std::string_view category = Category(code);
  if (category > "Y39" && category < "Y85") return true;
  if (category == "Y88" && code.size() >= 4) {
    const char fourth = code[3];
    return fourth == '0' || fourth == '2' || fourth == '3';
  }
  return false;
}

int IsTherapyCode(const SelectionContext& ctx, int line, int position) {
  return IsTherapyCodeText(ctx.grid.Cell(line, position).code) ? 1 : 0;
}

}  // namespace kivo::engine
