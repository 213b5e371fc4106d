// The rule steps after the first choice of the TUC: senility, ill-defined
// conditions, RuleB (trivial conditions), RuleC (linkage) and RuleD
// (specificity). They reselect through ApplyGenPrin after marking cells out
// of the way and consult the modification table with the relations S, I and
// L, counting every decision they take from it.
#include <array>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/CertificateGrid.h"
#include "engine/DecisionTables.h"
#include "engine/RuleSupport.h"
#include "engine/RunStatistics.h"
#include "engine/SelectionContext.h"
#include "engine/SelectionRules.h"
#include "engine/TraceMessages.h"

namespace kivo::engine {
namespace {

// ---------------------------------------------------------------------------
// Small helpers

using rules::Category;
using rules::MoveTucTo;
using rules::StartsWith;
using rules::Trace;
using rules::TucCell;

std::string_view FirstFour(std::string_view code) { return code.substr(0, code.size() < 4 ? code.size() : 4); }

CellPos TucPos(const SelectionContext& ctx) { return CellPos{ctx.TucLine, ctx.TucPosition}; }
void SetTucPos(SelectionContext& ctx, CellPos cell) {
  ctx.TucLine = cell.line;
  ctx.TucPosition = cell.position;
}
GridCell& CellAt(SelectionContext& ctx, CellPos cell) { return ctx.grid.Cell(cell.line, cell.position); }
// The code of the TUC's cell (its unpadded text).
const std::string& TucCellCode(const SelectionContext& ctx) { return TucCell(ctx).code; }
void MarkTucCell(SelectionContext& ctx, int mark) { TucCell(ctx).mark = mark; }
void TakeCell(SelectionContext& ctx, CellPos cell) { MoveTucTo(ctx, cell.line, cell.position); }

bool NoActiveCodeLeft(const SelectionContext& ctx) {
  return ctx.grid.CountActivePartOne() + ctx.grid.CountActiveCodes(kPartTwoLine) == 0;
}

bool TucIsIllDefined(const SelectionContext& ctx) { return IsIllDefined(ctx, 0, 0, 0) != 0; }
bool RejectedNoCausalEntry(const SelectionContext& ctx) { return ctx.PendingRejectReason == rrNoEntryInTableC; }

// A modification-table answer: its last decimal digit (1 yes, 2 maybe) and
// its line condition (1 or 2, 0 for none).
bool IsMaybe(int answer) { return answer % 10 == 2; }
int LineCondition(int answer) { return answer / 10; }

// Writes "%s %.5s %s %.5s %s": action, code, partner code, result code,
// answer word. The action and the result code print as five-column fields
// (an empty result code as five blanks).
void TraceDecision(SelectionContext& ctx, const ModificationResult& result, std::string_view code,
                   const std::string& partner, int answer) {
  Trace(ctx, "%s %.5s %s %.5s %s", PadCode(result.actionName).c_str(), std::string(code).c_str(), partner.c_str(),
        PadCode(result.resultCode).c_str(), AnswerWord(answer % 10));
}

// ---------------------------------------------------------------------------
// Senility

// The ill-defined discard that follows the senility reselections: while the
// TUC is ill-defined its cell is discarded and GenPrin reselects; when no
// active code is left the TUC goes back to the senility code. False when a
// reselection rejected the record (no causal-table entry).
bool DiscardIllDefinedTucs(SelectionContext& ctx, const std::string& senilityCode) {
  while (TucIsIllDefined(ctx)) {
    MarkTucCell(ctx, cmDiscarded);
    if (NoActiveCodeLeft(ctx)) {
      ctx.SetTuc(senilityCode);
      Trace(ctx, "%s %.5s", "New TUC is ID, revert back to: ", senilityCode.c_str());
      break;
    }
    WriteTrace(ctx, "Ill Defined discarded - reselecting TUC");
    ApplyGenPrin(ctx);
    if (RejectedNoCausalEntry(ctx)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Ill-defined conditions

enum class Search { NotFound, Found, Return };

// After a therapy code: the lines above it, nearest first, active cells
// only; an injury or a code that cannot be the cause stops the search.
bool SearchAboveTherapy(SelectionContext& ctx, int therapyLine) {
  for (int line = therapyLine - 1; line >= 0; --line) {
    for (int p = 0; p < kGridPositions; ++p) {
      const GridCell& cell = ctx.grid.Cell(line, p);
      if (cell.Empty()) break;
      if (cell.mark != cmActive) continue;
      const std::string_view four = FirstFour(cell.code);
      if ((four > "R99" && four < "T99") || cell.validity == 1 || cell.validity == -1 || cell.validity == 4) {
        // An injury or a code that cannot be the cause ends the search:
        // the code of the TUC's current cell is taken.
        ctx.SetTuc(TucCellCode(ctx));
        Trace(ctx, "Select TUC = %.5s - IllDef", ctx.Tuc().c_str());
        return true;
      }
      SetTucPos(ctx, CellPos{line, p});
      if (IsIllDefinedCode(cell.code)) {
        ctx.grid.Cell(line, p).mark = cmDiscarded;
        continue;
      }
      ctx.SetTuc(cell.code);
      Trace(ctx, "Select TUC = %.5s - IllDef", ctx.Tuc().c_str());
      return true;
    }
  }
  return false;
}

// The first P07 or P08 code in reading order, marks not consulted.
bool SearchPerinatal(SelectionContext& ctx) {
  for (int line = 0; line < kGridLines; ++line) {
    for (int p = 0; p < kGridPositions; ++p) {
      const GridCell& cell = ctx.grid.Cell(line, p);
      if (cell.Empty()) break;
      const std::string_view category = Category(cell.code);
      if (category == "P07" || category == "P08") {
        TakeCell(ctx, CellPos{line, p});
        Trace(ctx, "Select TUC = %.5s - IllDef", ctx.Tuc().c_str());
        return true;
      }
    }
  }
  return false;
}

// One line of the search for a more precise ill-defined code: the vague ones
// (R95, R96, R98, R99) are discarded, the first other one becomes the TUC.
bool SearchIllDefinedOnLine(SelectionContext& ctx, int line) {
  for (int p = 0; p < kGridPositions; ++p) {
    GridCell& cell = ctx.grid.Cell(line, p);
    if (cell.Empty()) break;
    if (!IsIllDefinedCode(cell.code)) continue;
    const std::string_view category = Category(cell.code);
    if (category == "R95" || category == "R96" || category == "R98" || category == "R99") {
      cell.mark = cmDiscarded;
      continue;
    }
    TakeCell(ctx, CellPos{line, p});
    Trace(ctx, "Select TUC = %.5s - IllDef", ctx.Tuc().c_str());
    return true;
  }
  return false;
}

// The searches after a therapy code that is not ampersanded, in turn: above
// the therapy code, a perinatal code, an ill-defined code in Part I (from
// line e upwards) and in Part II.
Search SearchAfterTherapy(SelectionContext& ctx, int therapyLine) {
  if (SearchAboveTherapy(ctx, therapyLine)) return Search::Found;
  if (SearchPerinatal(ctx)) return Search::Return;
  // Part I from line e upwards, as long as the lines hold codes.
  for (int line = kPartTwoLine - 1; line >= 0 && ctx.grid.Count(line) != 0; --line) {
    if (SearchIllDefinedOnLine(ctx, line)) return Search::Found;
  }
  if (ctx.grid.Count(kPartTwoLine) != 0 && SearchIllDefinedOnLine(ctx, kPartTwoLine)) return Search::Found;
  return Search::NotFound;
}

// The therapy search of one pass, from the line above the TUC's line: a line
// is searched only while it is the line directly above the TUC's cell.
Search TherapySearch(SelectionContext& ctx) {
  for (int line = ctx.TucLine - 1; line >= 0 && line == ctx.TucLine - 1; --line) {
    for (int p = 0; p < kGridPositions; ++p) {
      const GridCell& cell = ctx.grid.Cell(line, p);
      if (cell.Empty()) break;
      if (cell.mark != cmActive || !IsTherapyCode(ctx, line, p)) continue;
      SetTucPos(ctx, CellPos{line, p});
      if (cell.ampersand) {
        ctx.SetTuc(cell.code);
        Trace(ctx, "Select TUC = %.5s - IllDef", ctx.Tuc().c_str());
        return Search::Found;
      }
      ctx.grid.Cell(line, p).mark = cmDiscarded;
      const Search result = SearchAfterTherapy(ctx, line);
      if (result != Search::NotFound) return result;
    }
  }
  return Search::NotFound;
}

// ---------------------------------------------------------------------------
// RuleB

// A treatment: the TUC's category lies from Y40 to Y84, or it is Y88 with a
// fourth character (of the code in the TUC's cell) of '3', '2' or '0'.
bool TucIsTreatment(const SelectionContext& ctx) {
  const std::string tuc = ctx.Tuc();
  const std::string_view category = Category(tuc);
  if (category > "Y39" && category < "Y85") return true;
  if (category != "Y88") return false;
  const std::string& code = TucCellCode(ctx);
  return code.size() >= 4 && (code[3] == '3' || code[3] == '2' || code[3] == '0');
}

// ---------------------------------------------------------------------------
// RuleC and RuleD

// A linkage found for the current TUC.
struct Linkage {
  CellPos cell;
  std::array<char, 6> result{};  // the result code, empty when none
  bool maybe = false;
};

// The linkages of one TUC, in reading order. Every counted cell of the grid
// can be one, so the list never runs out of room. The list is set up twice
// per record and mostly holds none or one: an entry is made only when it is
// added, not the whole room beforehand.
struct LinkageList {
  static constexpr std::size_t kRoom = kGridLines * kGridPositions;
  alignas(Linkage) unsigned char room[kRoom * sizeof(Linkage)];
  int size = 0;
  bool partOneLinkage = false;

  LinkageList() {}  // the room is left as it is
  Linkage& Add() { return *::new (room + sizeof(Linkage) * static_cast<std::size_t>(size++)) Linkage; }
  const Linkage& operator[](int i) const {
    return *std::launder(reinterpret_cast<const Linkage*>(room + sizeof(Linkage) * static_cast<std::size_t>(i)));
  }
};
static_assert(std::is_trivially_destructible_v<Linkage>);

struct LinkageRule {
  char relation;         // 'L' RuleC, 'S' RuleD
  int reselectMark;      // mark of the TUC's cell (and of an unchosen new TUC) while reselecting
  bool linkage;          // RuleC: line conditions, entry cell, mark 2, result cell discarded
  const char* selectText;
};

constexpr LinkageRule kRuleC{'L', cmLinkageExcluded, true, "Select TUC = %.5s - RuleC"};
constexpr LinkageRule kRuleD{'S', cmDiscarded, false, "Select TUC = %.5s - RuleD"};

// The action's number when the rule collects it, else 0.
int CollectedAction(const LinkageRule& rule, std::string_view action) {
  const int kind = TabbActionNumber(action);
  if (rule.relation == 'L') return kind >= 5 && kind <= 8 ? kind : 0;  // LMP, LDP, LMC, LDC
  return kind >= 9 && kind <= 11 ? kind : 0;                           // SMP, SDC, SMC
}

// True when the answer for the cell on line cellLine does not count.
bool Cancelled(const SelectionContext& ctx, const LinkageRule& rule, int answer, std::string_view action,
               int cellLine) {
  const int tucLine = ctx.TucLine;
  const std::string name = std::string(action.substr(0, action.find(' ')));
  if (rule.linkage) {
    if (tucLine == 0 && ctx.grid.TucLineADefault && (name == "LDP" || name == "LDC")) return true;
    if (name.size() > 1 && name[1] == 'D' && !ctx.grid.IsInDueToPosition(cellLine, tucLine)) return true;
    if (LineCondition(answer) == 2 && cellLine != tucLine) return true;
    if (LineCondition(answer) == 1 && ((cellLine == kPartTwoLine) != (tucLine == kPartTwoLine))) return true;
    return false;
  }
  if (name != "SDC") return false;
  if (tucLine == 0 && ctx.grid.TucLineADefault) return true;
  return !ctx.grid.IsInDueToPosition(cellLine, tucLine);
}

// Asks the modification table about the TUC and every other active counted
// cell, in reading order, and lists the linkages that count.
void CollectLinkages(SelectionContext& ctx, const LinkageRule& rule, LinkageList& list) {
  list.size = 0;
  list.partOneLinkage = false;
  ModificationResult result;
  // Nothing below changes the TUC.
  const std::string tuc = ctx.Tuc();
  for (int line = 0; line < kGridLines; ++line) {
    for (int p = 0; p < ctx.grid.Count(line); ++p) {
      const GridCell& cell = ctx.grid.Cell(line, p);
      if (cell.mark != cmActive || (line == ctx.TucLine && p == ctx.TucPosition)) continue;
      const int answer = ctx.tables.LookupModification(tuc, cell.code, rule.relation, result);
      if (answer == 0 || Cancelled(ctx, rule, answer, result.actionName, line)) continue;
      const int kind = CollectedAction(rule, result.actionName);
      if (kind == 0) continue;
      TraceDecision(ctx, result, tuc, cell.code, answer);
      Linkage& entry = list.Add();
      entry.cell = CellPos{line, p};
      entry.result.fill('\0');
      result.resultCode.copy(entry.result.data(), 5);
      entry.maybe = IsMaybe(answer);
      if (line != kPartTwoLine) list.partOneLinkage = true;
      CountDecisionKind(ctx.stats, kind, entry.maybe ? 1 : 0);
    }
  }
}

// Chooses among several linkages by reselecting with the TUC out of the way.
// The chosen entry's index, or -1 when the record was rejected.
int ReselectAmongLinkages(SelectionContext& ctx, const LinkageRule& rule, const LinkageList& list,
                          CellPos entryCell) {
  for (;;) {
    MarkTucCell(ctx, rule.reselectMark);
    if (rule.linkage) CellAt(ctx, entryCell).mark = cmDiscarded;
    ctx.LinkageReselecting = true;
    ApplyGenPrin(ctx);
    ctx.LinkageReselecting = false;
    // Reselecting until no code is left ends as "no TUC" as well.
    if (ctx.PendingRejectReason == rrNoEntryInTableC || ctx.PendingRejectReason == rrNoTuc) return -1;
    for (int i = 0; i < list.size; ++i) {
      const Linkage& entry = list[i];
      if (!list.partOneLinkage) {
        if (entry.cell.line != kPartTwoLine) continue;
        WriteTrace(ctx, "Use first linkage, if in part II.");
        return i;
      }
      if (entry.cell == TucPos(ctx)) return i;
    }
    MarkTucCell(ctx, rule.reselectMark);
  }
}

// RuleC and RuleD. 0 when the record is rejected; else 1, or for RuleC the
// result of the ampersanded-code preference when a linkage was applied.
int ApplyLinkageRule(SelectionContext& ctx, const LinkageRule& rule) {
  const CellPos entryCell = TucPos(ctx);
  int applications = 0;
  const int limit = ctx.grid.PartOneTotal + ctx.grid.Count(kPartTwoLine);
  bool applied = false;
  LinkageList list;

  for (;;) {
    CollectLinkages(ctx, rule, list);
    if (list.size == 0) return rule.linkage && applied ? ApplyAmpCodePreference(ctx) : 1;

    int chosen = 0;
    if (list.size > 1) {
      chosen = ReselectAmongLinkages(ctx, rule, list, entryCell);
      if (chosen < 0) return 0;
    }
    const Linkage& entry = list[chosen];

    if (applications > limit) {
      ctx.PendingRejectReason = rrCircularLinkageLoop;
      ctx.RejectCodeText = ctx.Tuc();
      return 0;
    }
    const bool withResult = entry.result[0] != '\0';
    if (rule.linkage) {
      MarkTucCell(ctx, cmLinkageTuc);
      if (withResult) {
        CellAt(ctx, entry.cell).mark = cmDiscarded;
        SetTucPos(ctx, entry.cell);
        ctx.SetTuc(entry.result.data());
      } else {
        TakeCell(ctx, entry.cell);
      }
    } else if (withResult) {
      ctx.SetTuc(entry.result.data());
    } else {
      TakeCell(ctx, entry.cell);
    }
    if (entry.maybe) ctx.AmbivalentDecisionUsed = true;
    Trace(ctx, rule.selectText, ctx.Tuc().c_str());
    ++applications;
    applied = true;
    if (rule.linkage) ctx.grid.ClearLinkageExclusions();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Senility

int ApplySenility(SelectionContext& ctx) {
  for (;;) {
    if (Category(ctx.Tuc()) != "R54") return 1;

    const CellPos senilityCell = TucPos(ctx);
    const std::string senilityCode = ctx.Tuc();
    MarkTucCell(ctx, cmDiscarded);
    Trace(ctx, "Senility discarded TUC = %.5s", ctx.Tuc().c_str());
    ApplyGenPrin(ctx);
    if (RejectedNoCausalEntry(ctx)) return 0;

    if (!DiscardIllDefinedTucs(ctx, senilityCode)) return 0;

    if (StartsWith(ctx.Tuc(), "R54")) {
      if (ctx.grid.CountActivePartOne() + ctx.grid.CountActiveCodes(kPartTwoLine) < 2) return 0;
      continue;
    }

    ModificationResult result;
    const std::string partner = TucCellCode(ctx);
    const int answer = ctx.tables.LookupModification(senilityCode, partner, 'S', result);
    const int kind = answer == 0 ? 0 : TabbActionNumber(result.actionName);
    const bool modifies =
        kind == 4 /* SENMC */ || (kind == 3 /* SENDC */ && ctx.grid.IsInDueToPosition(ctx.TucLine, senilityCell.line));

    if (kind != 3 && kind != 4) {
      ctx.SetTuc(partner);
      Trace(ctx, "Senility discarded TUC = %.5s", ctx.Tuc().c_str());
      return DiscardIllDefinedTucs(ctx, senilityCode) ? 1 : 0;
    }
    if (!modifies) return 1;  // SENDC out of due-to position

    // An entry without a result code leaves the code it was asked about.
    ctx.SetTuc(result.resultCode.empty() ? partner : result.resultCode);
    TraceDecision(ctx, result, senilityCode, partner, answer);
    if (IsMaybe(answer)) ctx.AmbivalentDecisionUsed = true;
    CountDecisionKind(ctx.stats, kind, ctx.AmbivalentDecisionUsed ? 1 : 0);
    DiscardIllDefinedTucs(ctx, senilityCode);
    return 0;
  }
}

// ---------------------------------------------------------------------------
// Ill-defined conditions

int ApplyIllDef(SelectionContext& ctx) {
  std::string entryTuc = ctx.Tuc();
  const CellPos entryCell = TucPos(ctx);
  CellPos illDefinedCell;
  bool found = false;

  // A pass ends when it found a TUC; a reselection that gives another
  // ill-defined TUC starts the next pass.
  while (!found && TucIsIllDefined(ctx)) {
    illDefinedCell = TucPos(ctx);
    Trace(ctx, "%.5s is ID", ctx.Tuc().c_str());

    const Search search = TherapySearch(ctx);
    if (search == Search::Return) return 1;
    if (search == Search::Found) {
      found = true;
      break;
    }

    CellAt(ctx, illDefinedCell).mark = cmDiscarded;
    if (NoActiveCodeLeft(ctx)) {
      if (StartsWith(entryTuc, "R97")) {
        AcceptFirstIllDefined(ctx, entryTuc);
      } else {
        SetTucPos(ctx, entryCell);
      }
      Trace(ctx, "Last ID TUC discarded: Use TUC = %.5s", entryTuc.c_str());
      ctx.SetTuc(entryTuc);
      return 1;
    }
    ApplyGenPrin(ctx);
    if (RejectedNoCausalEntry(ctx)) return 0;
    found = !rules::IsBlankCode(ctx.Tuc()) && !TucIsIllDefined(ctx);
  }
  if (!found) return 1;

  int answer = 0;
  ModificationResult result;
  const std::string illDefinedCode = CellAt(ctx, illDefinedCell).code;
  if (!(TucPos(ctx) == illDefinedCell)) answer = ctx.tables.LookupModification(illDefinedCode, ctx.Tuc(), 'I', result);
  if (answer != 0 && TabbActionNumber(result.actionName) == 12 /* IDDC */) {
    const std::string partner = TucCellCode(ctx);
    // An entry without a result code leaves the TUC as it is.
    if (!result.resultCode.empty()) ctx.SetTuc(result.resultCode);
    TraceDecision(ctx, result, illDefinedCode, partner, answer);
    Trace(ctx, "Select Modified TUC = %.5s - IllDef", ctx.Tuc().c_str());
    if (IsMaybe(answer)) ctx.AmbivalentDecisionUsed = true;
    CountDecisionKind(ctx.stats, 12, ctx.AmbivalentDecisionUsed ? 1 : 0);
  } else {
    Trace(ctx, "TUC not modified by ID: TUC = %.5s", ctx.Tuc().c_str());
  }
  return 1;
}

bool AcceptFirstIllDefined(SelectionContext& ctx, std::string& code) {
  for (int line = 0; line < kGridLines; ++line) {
    for (int p = 0; p < ctx.grid.Count(line); ++p) {
      const GridCell& cell = ctx.grid.Cell(line, p);
      if (StartsWith(cell.code, "R97") || !IsIllDefinedCode(cell.code)) continue;
      TakeCell(ctx, CellPos{line, p});
      code = ctx.Tuc();
      Trace(ctx, "Accept first ID code as TUC = %.5s", code.c_str());
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// RuleB

int ApplyRuleB(SelectionContext& ctx) {
  const std::string entryTuc = ctx.Tuc();
  CertificateGrid& grid = ctx.grid;

  for (;;) {
    if (!ctx.tables.IsTrivialCode(ctx.Tuc())) return 1;
    Trace(ctx, "%s is Trivial", TucCellCode(ctx).c_str());

    // A trivial condition that something above is due to may stay the TUC.
    if (ctx.TucLine != kPartTwoLine) {
      int above = ctx.TucLine - 1;
      while (above >= 0 && grid.CountActiveCodes(above) == 0) --above;
      if (above >= 0) {
        const int n = grid.CountActiveCodes(above);
        for (int p = 0; p < n; ++p) {
          const GridCell& cell = grid.Cell(above, p);
          if (cell.mark != cmActive) continue;
          const int answer = ctx.tables.QueryDueTo(cell.code, TucCellCode(ctx));
          Trace(ctx, "Is %s due to %s? %s", cell.code.c_str(), TucCellCode(ctx).c_str(),
                answer < 0 ? "" : AnswerWord(answer));
          if (answer != 0 && !IsTherapyCode(ctx, above, p)) {
            Trace(ctx, "Trivial in due-to position, so %.5s can be TUC", ctx.Tuc().c_str());
            return 1;
          }
        }
      }
    }

    // Senility and ill-defined codes are set aside while reselecting.
    for (int line = 0; line < kGridLines; ++line) {
      for (int p = 0; p < grid.Count(line); ++p) {
        GridCell& cell = grid.Cell(line, p);
        if (!StartsWith(cell.code, "R54") && !IsIllDefinedCode(cell.code)) continue;
        cell.mark = cmIllDefinedAside;
        Trace(ctx, "Remove IllDef %.5s before reselecting Trivial", cell.code.c_str());
      }
    }

    if (grid.CountActivePartOne() + grid.Count(kPartTwoLine) < 2) {
      ctx.SetTuc(entryTuc);
      Trace(ctx, "No better code - Revert to Previous TUC %.5s ", ctx.Tuc().c_str());
      return 1;
    }

    if (grid.IsFirstListedActive(ctx.TucLine, ctx.TucPosition) != 0) {
      MarkTucCell(ctx, cmDiscarded);
      if (NoActiveCodeLeft(ctx)) {
        ctx.SetTuc(entryTuc);
        Trace(ctx, "Last TUC discarded: Use TUC = %.5s", ctx.Tuc().c_str());
        return 1;
      }
      grid.ClearExclusionMark(cmIllDefinedAside);
      ApplyGenPrin(ctx);
      if (RejectedNoCausalEntry(ctx)) return 0;
      continue;
    }

    // An active code precedes the trivial TUC: reselect without it.
    MarkTucCell(ctx, cmDiscarded);
    const std::string trivialCode = ctx.Tuc();
    const CellPos trivialCell = TucPos(ctx);
    ApplyGenPrin(ctx);
    if (RejectedNoCausalEntry(ctx)) return 0;
    if (!TucIsTreatment(ctx)) {
      ctx.SetTuc(trivialCode);
      SetTucPos(ctx, trivialCell);
      Trace(ctx, "Select TUC = %.5s - RuleB", ctx.Tuc().c_str());
      return 1;
    }

    Trace(ctx, "%.5s is Treatment - RuleB", ctx.Tuc().c_str());
    MarkTucCell(ctx, cmDiscarded);
    const std::string treatmentCode = ctx.Tuc();
    const CellPos treatmentCell = TucPos(ctx);
    ApplyGenPrin(ctx);
    if (RejectedNoCausalEntry(ctx)) return 0;
    const std::string reselected = ctx.Tuc();  // the category below views it
    const std::string_view category = Category(reselected);
    const int validity = TucCell(ctx).validity;
    if ((category > "R99" && category < "U00") || (validity != 0 && validity != 3)) {
      MarkTucCell(ctx, cmDiscarded);
      Trace(ctx, "%.5s is N-code or Invalid", ctx.Tuc().c_str());
      ctx.SetTuc(treatmentCode);
      SetTucPos(ctx, treatmentCell);
      Trace(ctx, "Bad TUC: Revert to Treatment: TUC = %.5s - RuleB", ctx.Tuc().c_str());
      return 1;
    }
    if (ctx.tables.IsTrivialCode(TucCellCode(ctx))) {
      ctx.SetTuc(trivialCode);
      SetTucPos(ctx, trivialCell);
      Trace(ctx, "Select TUC = %.5s - RuleB", ctx.Tuc().c_str());
      return 1;
    }
  }
}

void ReleasePerinatalCodes(SelectionContext& ctx) {
  const std::string tuc = ctx.Tuc();
  if (!StartsWith(tuc, "P07") && !StartsWith(tuc, "P08")) return;
  for (int line = 0; line < kGridLines; ++line) {
    for (int p = 0; p < ctx.grid.Count(line); ++p) {
      GridCell& cell = ctx.grid.Cell(line, p);
      if (StartsWith(cell.code, "P07") || StartsWith(cell.code, "P08")) cell.mark = cmActive;
    }
  }
}

// ---------------------------------------------------------------------------
// RuleC and RuleD

int ApplyRuleC(SelectionContext& ctx) {
  // Perinatal codes set aside earlier may link to a perinatal TUC.
  ReleasePerinatalCodes(ctx);
  return ApplyLinkageRule(ctx, kRuleC);
}

int ApplyRuleD(SelectionContext& ctx) { return ApplyLinkageRule(ctx, kRuleD); }

}  // namespace kivo::engine
