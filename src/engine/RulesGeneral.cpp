// The general principle, which chooses the initial TUC, rules 1 and 2, which
// choose one when the general principle does not apply, and rule 3 (direct
// sequels), with the restriction of an intentional reject to the lines above
// the rejected line.
#include <string>
#include <string_view>
#include <utility>

#include "engine/RuleSupport.h"
#include "engine/SelectionRules.h"

namespace kivo::engine {

using namespace rules;

namespace {

enum Answer : int { kNoEntry = -1, kNo = 0, kYes = 1, kMaybe = 2 };

// The intentional-reject line's digit (column 43 as the compaction left it).
char RejectCodeChar(const SelectionContext& ctx) { return ctx.selection.At(sel::RejectCode.column); }
int RejectLineNumber(const SelectionContext& ctx) {
  const char c = RejectCodeChar(ctx);
  return c >= '0' && c <= '4' ? c - '0' : -100;
}

// Asks whether upper is due to lower. A code without a causal entry rejects
// the record (its trace written): false.
bool AskDueTo(SelectionContext& ctx, const std::string& upper, const std::string& lower, int& answer) {
  answer = ctx.tables.QueryDueTo(upper, lower);
  if (answer == kNoEntry) {
    Trace(ctx, "No Causal entry for code %.5s", upper.c_str());
    ctx.RejectCodeText = PadCode(upper);
    ctx.PendingRejectReason = rrNoEntryInTableC;
    return false;
  }
  return true;
}

void RejectNoTuc(SelectionContext& ctx) {
  WriteTrace(ctx, "No TUC - REJECTED");
  ctx.PendingRejectReason = rrNoTuc;
  ctx.RejectCodeText = std::string(kBlankCode);
}

// Rule1: the first causal sequence that ends in the first-entered condition.
// Gives the candidate's cell (line -1 when there is none); false when the
// record was rejected (a code without a causal entry).
//
// The walk, step by step (the step numbers are those of the comments below):
// - the current cell walks down the lines a .. lowestLine - 1. On a line
//   without a candidate it is the line's first active counted code; once a
//   candidate was found it is the candidate (the partner of the line above).
// - The partner is looked for on the line just below, from position q (0
//   for each new current cell); a marked partner is passed over to the next
//   unmarked position of that line, except when that line holds exactly one
//   active code and the line below it none: then the current line is left
//   without a question. A position past a line's counted codes reads as
//   unmarked and empty.
// - Every answer of the causal table becomes the last answer (NO as well as
//   YES and MAYBE); an ampersanded therapy partner makes it NO too.
// - After a NO the next position of the partner line is asked with the same
//   current cell, for as long as it holds a code (the last answer is not
//   tested again before that question); when the partner line holds no
//   further code the walk ends, since the last answer is NO.
// - After a YES or MAYBE the partner is the candidate and becomes the
//   current cell of the next line.
// So the chain from the first code of line a ends at the first code that is
// due to nothing on the line below it; when the first-entered condition is
// due to no code of line b there is no candidate, and Rule2 chooses.
bool FindRule1Candidate(SelectionContext& ctx, int lowestLine, CellPos& candidate) {
  const CertificateGrid& grid = ctx.grid;
  // A position past the line's counted ones reads as unmarked and empty.
  static const GridCell kPastCount{};
  auto cell = [&grid](int line, int position) -> const GridCell& {
    return position < grid.Count(line) ? grid.Cell(line, position) : kPastCount;
  };

  candidate = CellPos{};
  int lastAnswer = kYes;
  int i = 0;  // step 1
  int q = 0;
  int p = 0;
  int n = 0;

  while (i < lowestLine && lastAnswer != kNo) {  // step 2
    // 2.1: the current cell.
    p = q;
    q = 0;
    if (!candidate.Valid()) {
      p = grid.FirstActiveOnLine(i);
      if (p < 0) p = grid.Count(i);
    }
    bool retry = true;
    while (retry) {
      retry = false;
      n = i + 1;  // 2.2
      bool ask = true;
      if (cell(i, p).mark != cmActive || cell(i, p).Empty()) {  // 2.3
        ++q;
        ask = false;
      } else if (cell(n, q).mark != cmActive) {  // 2.4
        if (grid.CountActiveCodes(n) == 1 && grid.CountActiveCodes(n + 1) == 0) break;  // to step 7
        // Look further down for an unmarked partner.
        bool found = false;
        while (n <= lowestLine && !cell(n, 0).Empty()) {
          while (q < grid.Count(n) && cell(n, q).mark != cmActive) ++q;
          if (cell(n, q).mark == cmActive) {
            found = true;
            break;
          }
          ++n;
        }
        if (!found) ask = false;
      }
      if (ask) {  // 2.5
        int answer = kNo;
        const std::string currentCode = cell(i, p).code;
        const std::string partnerCode = cell(n, q).code;
        if (!AskDueTo(ctx, currentCode, partnerCode, answer)) return false;
        if (!currentCode.empty() && !partnerCode.empty())
          Trace(ctx, "Is %s due to %s? %s", currentCode.c_str(), partnerCode.c_str(), AnswerWord(answer));
        lastAnswer = answer;
        if (answer == kNo) {
          ++q;
        } else {
          candidate = CellPos{n, q};
          if (answer == kMaybe) ctx.AmbivalentDecisionUsed = true;
          if (IsTherapyCodeText(partnerCode) && cell(n, q).ampersand) {
            WriteTrace(ctx, "Ampersanded therapy - terminate Rule1");
            lastAnswer = kNo;
            break;  // to step 7
          }
        }
      }
      // Step 6: after a NO, the next partner with the same current cell.
      if (lastAnswer != kNo) break;
      if (!cell(n, q).Empty()) retry = true;
    }
    ++i;  // step 7
  }
  return true;
}

}  // namespace

const char* AnswerWord(int answer) {
  switch (answer % 10) {
    case 0: return "NO";
    case 1: return "YES";
    case 2: return "MAYBE";
    default: return "";
  }
}

int ApplyGenPrin(SelectionContext& ctx) {
  CertificateGrid& grid = ctx.grid;
  const int partOne = grid.CountActivePartOne();
  const int partTwo = grid.CountActiveCodes(kPartTwoLine);

  if (partOne == 0) {
    if (partTwo == 1) {
      MoveTucTo(ctx, kPartTwoLine, grid.FirstActiveOnLine(kPartTwoLine));
      Trace(ctx, "Select Initial TUC = %.5s - GenPrin", ctx.Tuc().c_str());
      ctx.InitialTucLine = kPartTwoLine;
      ApplyRule3(ctx);
      return 0;
    }
    ApplyRule1Or2(ctx, kPartTwoLine);
    return ApplyRule3(ctx);
  }

  if (partOne == 1) {
    int line = 0;
    int position = 0;
    grid.FindFirstActiveCode(line, position);
    MoveTucTo(ctx, line, position);
    grid.TucLineADefault = true;
    Trace(ctx, "Select Initial TUC = %.5s - GenPrin", ctx.Tuc().c_str());
    if (partTwo == 0) {
      ctx.InitialTucLine = ctx.TucLine;
      return 0;
    }
    const int result = ApplyAmpCodePreference(ctx);
    ApplyRule3(ctx);
    ctx.InitialTucLine = ctx.TucLine;
    return result;
  }

  const int lowest = grid.LastActivePartOneLine();
  if (grid.CountActiveCodes(lowest) != 1) {
    ApplyRule1Or2(ctx, lowest);
    return ApplyRule3(ctx);
  }

  // One code on the lowest line: every code above must be due to it.
  const int f = grid.FirstActiveOnLine(lowest);
  const std::string lowestCode = grid.Cell(lowest, f).code;
  bool sawNo = false;
  for (int l = 0; l < lowest && !sawNo; ++l) {
    for (int p = 0; p < grid.Count(l); ++p) {
      if (grid.Cell(l, p).mark != cmActive) continue;
      const std::string upper = grid.Cell(l, p).code;
      int answer = kNo;
      if (!AskDueTo(ctx, upper, lowestCode, answer)) return 0;
      Trace(ctx, "Is %s due to %s? %s", upper.c_str(), lowestCode.c_str(), AnswerWord(answer));
      if (answer == kMaybe) ctx.AmbivalentDecisionUsed = true;
      if (answer == kNo) {
        sawNo = true;
        break;
      }
    }
  }
  if (sawNo) {
    WriteTrace(ctx, "No TUC by GenPrin - Apply Rule1");
    ctx.AmbivalentDecisionUsed = false;
    ApplyRule1Or2(ctx, lowest);
    return ApplyRule3(ctx);
  }

  MoveTucTo(ctx, lowest, f);
  Trace(ctx, "Select Initial TUC = %.5s - GenPrin", ctx.Tuc().c_str());
  ctx.InitialTucLine = lowest;
  ApplyInconDursRestriction(ctx);
  const int result = ApplyAmpCodePreference(ctx);
  ApplyRule3(ctx);
  return result;
}

int ApplyRule1Or2(SelectionContext& ctx, int lowestLine) {
  CertificateGrid& grid = ctx.grid;
  if (ctx.InconDursPending) {
    const char code = RejectCodeChar(ctx);
    grid.IgnoreRejectLine(code);
    Trace(ctx, "InconDurs - ignore line %c - Rule1", static_cast<char>(code + 1));
    ctx.InconDursPending = false;
    lowestLine = RejectLineNumber(ctx) - 1;
  }

  if (grid.CountActivePartOne() == 0) {
    // Rule2 on Part II.
    const int p = grid.FirstActiveOnLine(kPartTwoLine);
    if (p < 0) {
      RejectNoTuc(ctx);
      return 0;
    }
    MoveTucTo(ctx, kPartTwoLine, p);
    grid.TucLineADefault = false;
    Trace(ctx, "Select TUC = %.5s - Rule2", ctx.Tuc().c_str());
    return ApplyAmpCodePreference(ctx);
  }

  CellPos candidate;
  if (!FindRule1Candidate(ctx, lowestLine, candidate)) return 0;
  if (candidate.Valid()) {
    MoveTucTo(ctx, candidate.line, candidate.position);
    Trace(ctx, "Select TUC = %.5s - Rule1", ctx.Tuc().c_str());
  } else {
    // Rule2: the first active code in reading order.
    int line = 0;
    int position = 0;
    if (!grid.FindFirstActiveCode(line, position)) {
      RejectNoTuc(ctx);
      return 0;
    }
    MoveTucTo(ctx, line, position);
    grid.TucLineADefault = line == 0;
    Trace(ctx, "Select TUC = %.5s - Rule2", ctx.Tuc().c_str());
  }
  return ApplyAmpCodePreference(ctx);
}

int ApplyRule3(SelectionContext& ctx) {
  if (ctx.LinkageReselecting) return 0;
  // Nothing to do without a TUC in the grid.
  if (IsBlankCode(ctx.Tuc()) || ctx.TucLine < 0 || ctx.TucLine >= kGridLines) return 1;

  CertificateGrid& grid = ctx.grid;
  int passes = 0;
  const int limit = grid.CountActiveCodes(kPartTwoLine) + grid.CountActivePartOne();
  CellPos previousCell{ctx.TucLine, ctx.TucPosition};
  std::string previousTuc = ctx.Tuc();
  std::string queryCode = ctx.Tuc();

  for (;;) {
    // The first direct-sequel entry of the query code with a code at or
    // below the TUC's line.
    ModificationResult entry;
    int answer = 0;
    CellPos found;
    for (int l = ctx.TucLine; l < kGridLines && !found.Valid(); ++l) {
      for (int p = 0; p < grid.Count(l); ++p) {
        if ((l == ctx.TucLine && p == ctx.TucPosition) || grid.Cell(l, p).mark != cmActive) continue;
        ModificationResult result;
        const int a = ctx.tables.LookupModification(queryCode, grid.Cell(l, p).code, 'D', result);
        const int action = a == 0 ? 0 : TabbActionNumber(result.actionName);
        if (action == 1 || action == 2) {  // DS, DSC
          entry = result;
          answer = a;
          found = CellPos{l, p};
          break;
        }
      }
    }
    if (!found.Valid()) break;

    if (++passes > limit) {
      ctx.PendingRejectReason = rrCircularLinkageLoop;
      ctx.RejectCodeText = ctx.Tuc();
      return 0;
    }
    const bool maybe = answer % 10 == kMaybe;
    const std::string tucCellCode = grid.Cell(ctx.TucLine, ctx.TucPosition).code;
    const std::string foundCode = grid.Cell(found.line, found.position).code;
    if (entry.resultCode.empty()) {
      ctx.SetTuc(foundCode);
      Trace(ctx, "%s %.5s %.5s %s", entry.actionName.c_str(), tucCellCode.c_str(), foundCode.c_str(),
            AnswerWord(answer));
      if (maybe) ctx.AmbivalentDecisionUsed = true;
    } else {
      previousCell = CellPos{ctx.TucLine, ctx.TucPosition};
      previousTuc = ctx.Tuc();
      ctx.SetTuc(entry.resultCode);
      Trace(ctx, "%s %.5s %s %.5s %s", entry.actionName.c_str(), tucCellCode.c_str(), foundCode.c_str(),
            ctx.Tuc().c_str(), AnswerWord(answer));
      if (maybe) ctx.AmbivalentDecisionUsed = true;
      const int kind = TabbActionNumber(entry.actionName);
      CountDecisionKind(ctx.stats, kind, ctx.AmbivalentDecisionUsed ? 1 : 0);
      if (kind == 2) {  // DSC
        grid.Cell(ctx.TucLine, ctx.TucPosition).mark = cmDiscarded;
        grid.Cell(found.line, found.position).mark = cmDiscarded;
      }
    }
    ctx.TucLine = found.line;
    ctx.TucPosition = found.position;
    queryCode = ctx.Tuc();
  }

  if (passes > 0) {
    if (IsIllDefinedCode(ctx.Tuc())) {
      grid.Cell(ctx.TucLine, ctx.TucPosition).mark = cmDiscarded;
      ctx.TucLine = previousCell.line;
      ctx.TucPosition = previousCell.position;
      ctx.SetTuc(previousTuc);
      Trace(ctx, "Last DS is IllDef - revert to %s", previousTuc.c_str());
    }
    ApplyAmpCodePreference(ctx);
  }
  return 1;
}

void RepeatRule3(SelectionContext& ctx) {
  if (IsBlankCode(ctx.Tuc())) return;
  CertificateGrid& grid = ctx.grid;
  const int limit = grid.CountActiveCodes(kPartTwoLine) + grid.CountActivePartOne();
  std::string previous = ctx.Tuc();
  grid.ClearAllExclusions();

  // Part II and line e have no Part I line below them.
  const bool lowestPlace =
      ctx.TucLine >= kPartTwoLine - 1 || grid.Count(ctx.TucLine + 1) == 0;
  if (!lowestPlace || limit <= 0) return;
  for (int round = 0; round < limit; ++round) {
    ApplyRule3(ctx);
    if (ctx.Tuc() == previous) break;
    Trace(ctx, "TUC changed from %s by Rule3", previous.c_str());
    previous = ctx.Tuc();
  }
}

void ApplyInconDursRestriction(SelectionContext& ctx) {
  CertificateGrid& grid = ctx.grid;
  if (!ctx.InconDursPending || ctx.TucLine != grid.LastActivePartOneLine() || grid.Count(ctx.TucLine) != 1 ||
      ctx.InitialTucLine != RejectLineNumber(ctx))
    return;

  const char code = RejectCodeChar(ctx);
  WriteTrace(ctx, "TUC on reject line, apply restriction - reselect");
  grid.IgnoreRejectLine(code);
  Trace(ctx, "InconDurs - ignore line %c", static_cast<char>(code + 1));
  ApplyGenPrin(ctx);
  ApplyRule3(ctx);
  if (IgnoreIntentionalReject(ctx)) {
    grid.Cell(ctx.TucLine, ctx.TucPosition).mark = cmDiscarded;
    grid.RestoreRejectLine(code);
    ctx.InconDursPending = false;
    ApplyGenPrin(ctx);
  }
}

bool IgnoreIntentionalReject(SelectionContext& ctx) {
  const std::string tuc = ctx.Tuc();
  if (IsIllDefinedCode(tuc)) {
    Trace(ctx, "TUC %.5s is Ill-Defined. Ignore Int. Rej.", tuc.c_str());
    return true;
  }
  if (ctx.tables.IsTrivialCode(tuc)) {
    if (ctx.grid.IsFirstListedActive(ctx.TucLine, ctx.TucPosition) == 0) return false;
    Trace(ctx, "TUC %.5s is Triv - 1st listed. Ignore Int. Rej.", tuc.c_str());
    return true;
  }
  if (Category(tuc) == "R54") {
    Trace(ctx, "TUC %.5s is Senility. Ignore Int. Rej.", tuc.c_str());
    return true;
  }
  return false;
}

}  // namespace kivo::engine
