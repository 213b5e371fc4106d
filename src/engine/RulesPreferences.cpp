// The preferences that may replace a freshly chosen TUC (the ampersanded-code
// preference, the E-code rule) and the check every preferred candidate must
// pass, with its surgery, tetanus and superficial-injury reselections.
#include <string>
#include <string_view>
#include <utility>

#include "engine/RuleSupport.h"
#include "engine/SelectionRules.h"

namespace kivo::engine {

using namespace rules;

namespace {

// Y40-Y59, Y60-Y69, Y83, Y84 and Y88 (Y70-Y82 are not medical care).
bool IsMedicalCareCategory(std::string_view code) {
  const std::string_view c = Category(code);
  return (c > "Y39" && c < "Y60") || (c > "Y59" && c < "Y70") || c == "Y83" || c == "Y84" || c == "Y88";
}

bool IsInvalidValidity(int validity) { return validity == 1 || validity == 4 || validity == -1; }

int Validity(SelectionContext& ctx, std::string_view code) { return ctx.tables.LookupValidity(code, ctx.RareCauseFlag); }

// What a search does once a cell was taken.
enum class AfterTake {
  Stop,         // the search ends
  NextLine,     // the rest of the line is skipped; the search goes on
  ReturnZero,   // the preference ends with 0 at once
};

// The three-stage search of the ampersanded-code preference: the TUC's own
// line without the TUC's position, then the lines above it (nearest first,
// up to line a), then the lines below it (nearest first, down to Part II);
// each line over its counted positions from 0. The lines above and below
// are taken from the line of the TUC's cell when their stage begins (a take
// that goes on searching may have moved it). Returns the last take's answer,
// or Stop when nothing was taken.
template <typename Qualifies, typename Take>
AfterTake SearchThreeStages(SelectionContext& ctx, Qualifies qualifies, Take take) {
  const CertificateGrid& grid = ctx.grid;
  // Scans one line; true when the search is over (result in outcome).
  AfterTake outcome = AfterTake::Stop;
  auto scanLine = [&](int line, int skipPosition) -> bool {
    for (int p = 0; p < grid.Count(line); ++p) {
      if (p == skipPosition || !qualifies(line, p)) continue;
      outcome = take(line, p);
      if (outcome != AfterTake::NextLine) return true;
      break;
    }
    return false;
  };

  if (ctx.TucLine < 0 || ctx.TucLine >= kGridLines) return AfterTake::Stop;
  if (scanLine(ctx.TucLine, ctx.TucPosition)) return outcome;
  const int aboveFrom = ctx.TucLine;
  for (int line = aboveFrom - 1; line >= 0; --line) {
    if (scanLine(line, -1)) return outcome;
  }
  const int belowFrom = ctx.TucLine;
  for (int line = belowFrom + 1; line < kGridLines; ++line) {
    if (scanLine(line, -1)) return outcome;
  }
  return AfterTake::Stop;
}

// Takes a candidate: its code becomes the TUC, the previous TUC's cell is
// discarded and the candidate's cell becomes the TUC's cell.
void TakeCandidate(SelectionContext& ctx, int line, int position) {
  TucCell(ctx).mark = cmDiscarded;
  MoveTucTo(ctx, line, position);
}

}  // namespace

// ---------------------------------------------------------------------------

int ApplyAmpCodePreference(SelectionContext& ctx) {
  if (ctx.LinkageReselecting) return 1;
  const std::string entryTuc = ctx.Tuc();
  std::string acceptedAmpCode(kBlankCode);
  CertificateGrid& grid = ctx.grid;

  bool tookCandidate = true;
  while (tookCandidate) {
    tookCandidate = false;
    const std::string tuc = ctx.Tuc();
    const std::string tucCellCode = TucCell(std::as_const(ctx)).code;
    const bool tucAmpersanded = TucCell(std::as_const(ctx)).ampersand;

    // 3a: a postoperative complication joined to a procedure resolves to it.
    if (tucAmpersanded && IsPostprocedureComplication(PadCode(tucCellCode)) && SelectPostOpComplication(ctx))
      return 0;

    auto active = [&](int l, int p) { return grid.Cell(l, p).mark == cmActive; };
    auto ampersanded = [&](int l, int p) { return grid.Cell(l, p).ampersand; };

    if (CategoryBetween(tuc, "X44", "X50") || CategoryBetween(tuc, "W77", "W81")) {
      // 3b: poisoning or aspiration prefers an ampersanded code.
      if (tucAmpersanded) continue;
      if (CategoryBetween(tuc, "W77", "W81")) WriteTrace(ctx, "TUC is NOT Poisoning. No DS");
      SearchThreeStages(
          ctx, [&](int l, int p) { return active(l, p) && ampersanded(l, p); },
          [&](int l, int p) {
            TakeCandidate(ctx, l, p);
            tookCandidate = true;
            Trace(ctx, "TUC is Poisoning or Aspiration. Prefer %.5s - Amp E-code", ctx.Tuc().c_str());
            if (CheckCandidateTuc(ctx, ctx.Tuc())) acceptedAmpCode = ctx.Tuc();
            return AfterTake::Stop;
          });
    } else if (IsMedicalCareCategory(tuc)) {
      // 3c: medical care prefers the ampersanded code it was given for.
      AfterTake outcome;
      if (tucAmpersanded) {
        outcome = SearchThreeStages(
            ctx,
            [&](int l, int p) {
              const std::string& code = grid.Cell(l, p).code;
              return active(l, p) && ampersanded(l, p) &&
                     (Category(code) <= "R99" || CategoryFromTo(code, "V01", "Y89"));
            },
            [&](int l, int p) {
              TakeCandidate(ctx, l, p);
              tookCandidate = true;
              Trace(ctx, "TUC is Med-Care. Prefer %.5s - Amp Code", ctx.Tuc().c_str());
              if (!CheckCandidateTuc(ctx, ctx.Tuc())) {
                RevertToFirstTherapy(ctx);
                return AfterTake::ReturnZero;
              }
              acceptedAmpCode = ctx.Tuc();
              return AfterTake::Stop;
            });
      } else {
        // An asphyxia code taken here goes on looking for another ampersanded
        // code; the pass then counts as a take only when a later cell is
        // taken.
        outcome = SearchThreeStages(
            ctx, [&](int l, int p) { return active(l, p) && ampersanded(l, p); },
            [&](int l, int p) {
              TakeCandidate(ctx, l, p);
              tookCandidate = true;
              Trace(ctx, "TUC is Med-care. Prefer %.5s - Amp E-code", ctx.Tuc().c_str());
              if (!CheckCandidateTuc(ctx, ctx.Tuc())) {
                RevertToFirstTherapy(ctx);
                return AfterTake::ReturnZero;
              }
              acceptedAmpCode = ctx.Tuc();
              if (CategoryFromTo(ctx.Tuc(), "W78", "W80")) {
                Trace(ctx, "TUC is Asphyxia. %.5s - Look for another Amp code", ctx.Tuc().c_str());
                tookCandidate = false;
                return AfterTake::NextLine;
              }
              return AfterTake::Stop;
            });
      }
      if (outcome == AfterTake::ReturnZero) return 0;
    } else if (CategoryBetween(tuc, "R99", "T99")) {
      // 3d: an injury prefers its ampersanded external cause, discarded or
      // not.
      if (ReselectSuperficialInjury(ctx)) {
        Trace(ctx, "Reselecting based on superficial injury. Prefer %.5s ", ctx.Tuc().c_str());
        return 0;
      }
      SearchThreeStages(
          ctx,
          [&](int l, int p) {
            const std::string& code = grid.Cell(l, p).code;
            return ampersanded(l, p) && (CategoryBetween(code, "U00", "U04") || CategoryBetween(code, "V00", "Y99"));
          },
          [&](int l, int p) {
            TakeCandidate(ctx, l, p);
            tookCandidate = true;
            Trace(ctx, "TUC is N-code. Prefer %.5s - Amp E-code", ctx.Tuc().c_str());
            if (CheckCandidateTuc(ctx, ctx.Tuc())) acceptedAmpCode = ctx.Tuc();
            return AfterTake::Stop;
          });
    } else {
      // 3e: a TUC that is not a valid underlying cause prefers the first
      // ampersanded code (or, when it is ampersanded itself, the first drug or
      // surgery code).
      if (!IsInvalidValidity(Validity(ctx, tuc))) continue;
      int foundLine = -1;
      int foundPosition = -1;
      for (int l = 0; l < kGridLines && foundLine < 0; ++l) {
        for (int p = 0; p < grid.Count(l); ++p) {
          const bool fits = tucAmpersanded ? CategoryBetween(grid.Cell(l, p).code, "Y59", "Y85") : ampersanded(l, p);
          if (active(l, p) && fits) {
            foundLine = l;
            foundPosition = p;
            break;
          }
        }
      }
      if (foundLine < 0) continue;
      TakeCandidate(ctx, foundLine, foundPosition);
      tookCandidate = true;
      Trace(ctx,
            tucAmpersanded ? "TUC is Invalid. Prefer %.5s - First Drug/Surgery"
                           : "TUC is Invalid. Prefer %.5s - First Amp code",
            ctx.Tuc().c_str());
      if (CheckCandidateTuc(ctx, ctx.Tuc())) acceptedAmpCode = ctx.Tuc();
    }
  }

  if (acceptedAmpCode == kBlankCode) {
    // Only the text goes back: the TUC's cell and the marks stay.
    if (ctx.Tuc() != entryTuc) {
      const int validity = Validity(ctx, entryTuc);
      if (validity == 0 || validity == 3) {
        ctx.SetTuc(entryTuc);
        Trace(ctx, "No good Amp - Revert to Previous TUC %.5s ", ctx.Tuc().c_str());
      }
    }
  } else if (acceptedAmpCode != ctx.Tuc()) {
    ctx.SetTuc(acceptedAmpCode);
    Trace(ctx, "Revert to Amp-code %.5s ", ctx.Tuc().c_str());
  }
  return 1;
}

int CheckCandidateTuc(SelectionContext& ctx, const std::string& candidate) {
  int result = 1;
  if (IsIllDefinedCode(ctx.Tuc())) {
    Trace(ctx, "TUC %.5s is Ill-Defined.", ctx.Tuc().c_str());
    result = 0;
  } else if (ctx.tables.IsTrivialCode(candidate)) {
    Trace(ctx, "Code %.5s is Trivial.", candidate.c_str());
    result = 0;
  } else if (IsInvalidValidity(Validity(ctx, candidate))) {
    Trace(ctx, "Code %.5s is Invalid UC.", candidate.c_str());
    return 0;
  }

  if (result == 0 && ctx.SurgeryCell.Valid()) {
    TucCell(ctx).mark = cmDiscarded;
    MoveTucTo(ctx, ctx.SurgeryCell.line, ctx.SurgeryCell.position);
    Trace(ctx, "Reselecting Surgery. Prefer %.5s ", ctx.Tuc().c_str());
    result = 1;
  }

  if (ctx.TetanusCell.Valid()) {
    if (CategoryFromTo(ctx.Tuc(), "V01", "X59")) TucCell(ctx).mark = cmDiscarded;
    MoveTucTo(ctx, ctx.TetanusCell.line, ctx.TetanusCell.position);
    Trace(ctx, "Reselecting Tetenus. Prefer %.5s ", ctx.Tuc().c_str());
    result = 1;
  }

  if (ReselectSuperficialInjury(ctx))
    Trace(ctx, "Reselecting based on superficial injury. Prefer %.5s ", ctx.Tuc().c_str());
  return result;
}

void ApplyECodeRule(SelectionContext& ctx) {
  CertificateGrid& grid = ctx.grid;
  const int codes = grid.CountActiveCodes(kPartTwoLine) + grid.CountActivePartOne() + (grid.AnyCodeExcluded() ? 1 : 0);
  if (codes < 2) return;

  const std::string eCode = ctx.Tuc();
  if (IsAnthraxCase(ctx)) {
    Trace(ctx, "Retain Non-Amped Anthrax, %.5s", eCode.c_str());
    return;
  }
  const bool tucAmpersanded = TucCell(std::as_const(ctx)).ampersand;
  if (!CategoryBetween(eCode, "U00", "U04") && !(CategoryBetween(eCode, "V00", "Y99") && !tucAmpersanded)) return;

  // The first ampersanded code after the TUC on its line, else on the lines
  // below; marks are not consulted and the lines above are not searched.
  int foundLine = -1;
  int foundPosition = -1;
  if (ctx.TucLine >= 0 && ctx.TucLine < kGridLines) {
    for (int p = ctx.TucPosition + 1; p < grid.Count(ctx.TucLine); ++p) {
      if (grid.Cell(ctx.TucLine, p).ampersand) {
        foundLine = ctx.TucLine;
        foundPosition = p;
        break;
      }
    }
    for (int l = ctx.TucLine + 1; l < kGridLines && foundLine < 0; ++l) {
      for (int p = 0; p < grid.Count(l); ++p) {
        if (grid.Cell(l, p).ampersand) {
          foundLine = l;
          foundPosition = p;
          break;
        }
      }
    }
  }

  if (foundLine >= 0) {
    MoveTucTo(ctx, foundLine, foundPosition);
    Trace(ctx, "Choose Amp-code over E-code = %.5s - E-code", ctx.Tuc().c_str());
    if (!CheckCandidateTuc(ctx, ctx.Tuc())) {
      // The text goes back; the cell stays at the ampersanded code.
      ctx.SetTuc(eCode);
      Trace(ctx, "Revert to original E-code = %.5s - E-code", ctx.Tuc().c_str());
    }
    return;
  }
  if (IsTherapyCode(ctx, ctx.TucLine, ctx.TucPosition)) {
    Trace(ctx, "Retain Non-Amped Therapy, %.5s", eCode.c_str());
  } else {
    Trace(ctx, "Non-Amped E-code, %.5s rejected.", eCode.c_str());
    ctx.SetTuc(kBlankCode);
  }
}

bool IsPostprocedureComplication(std::string_view code) {
  if (code.empty()) return false;
  // Characters 2-4 read as a decimal number (leading digits only).
  int number = 0;
  for (std::size_t i = 1; i < 4 && i < code.size(); ++i) {
    if (code[i] < '0' || code[i] > '9') break;
    number = number * 10 + (code[i] - '0');
  }
  auto in = [number](int low, int high) { return number >= low && number <= high; };
  switch (code[0]) {
    case 'E': return in(891, 896) || number == 898 || number == 899;
    case 'G':
    case 'I': return in(970, 972) || number == 978 || number == 979;
    case 'H': return number == 590 || number == 598 || number == 599 || in(950, 951) || number == 958 || number == 959;
    case 'J': return in(950, 955) || number == 958 || number == 959;
    case 'K': return in(910, 915) || number == 918 || number == 919;
    case 'M': return in(960, 966) || number == 968 || number == 969;
    case 'N': return in(990, 995) || number == 998 || number == 999;
    default: return false;
  }
}

bool IsAnthraxCase(const SelectionContext& ctx) {
  const std::string tuc = ctx.Tuc();
  const std::string_view category = Category(tuc);
  const bool externalCause = category == "X58" || category == "X83" || category == "Y08" || category == "Y33" ||
                             StartsWith(tuc, "U016");
  if (!externalCause) return false;
  // Any A22 code with a fourth character, counts and marks not consulted.
  for (int l = 0; l < kGridLines; ++l) {
    for (int p = 0; p < kGridPositions && !ctx.grid.Cell(l, p).Empty(); ++p) {
      const std::string& code = ctx.grid.Cell(l, p).code;
      if (code > "A22" && code < "A23") return true;
    }
  }
  return false;
}

bool SelectPostOpComplication(SelectionContext& ctx) {
  const CertificateGrid& grid = ctx.grid;
  for (int l = 0; l < kGridLines; ++l) {
    for (int p = 0; p < grid.Count(l); ++p) {
      const GridCell& cell = grid.Cell(l, p);
      if (cell.mark == cmActive && CategoryFromTo(cell.code, "Y40", "Y84")) {
        MoveTucTo(ctx, l, p);
        Trace(ctx, "Ampersanded PostOp resolves to complication = %.5s", ctx.Tuc().c_str());
        return true;
      }
    }
  }
  return false;
}

bool ReselectSuperficialInjury(SelectionContext& ctx) {
  const std::string tuc = ctx.Tuc();
  auto injury = [](std::string_view code) { return !code.empty() && (code[0] == 'S' || code[0] == 'T'); };
  if (!injury(tuc) || !ctx.tables.IsSuperficialInjury(tuc)) return false;

  const CertificateGrid& grid = ctx.grid;
  for (int l = 0; l < kGridLines; ++l) {
    for (int p = 0; p < grid.Count(l); ++p) {
      if (l == ctx.TucLine && p == ctx.TucPosition) continue;
      const std::string& code = grid.Cell(l, p).code;
      if (injury(code) && !ctx.tables.IsSuperficialInjury(code)) return false;
    }
  }
  if (ctx.TucLine == 0) return false;

  // The last sepsis code met, scanning upwards from the line above the TUC.
  for (int l = std::min(ctx.TucLine, kGridLines) - 1; l >= 0; --l) {
    for (int p = 0; p < grid.Count(l); ++p) {
      const std::string& code = grid.Cell(l, p).code;
      if (StartsWith(code, "A40") || StartsWith(code, "A41") || StartsWith(code, "A46")) MoveTucTo(ctx, l, p);
    }
  }
  return true;
}

bool RevertToFirstTherapy(SelectionContext& ctx) {
  for (int l = 0; l < kGridLines; ++l) {
    for (int p = 0; p < kGridPositions && !ctx.grid.Cell(l, p).Empty(); ++p) {
      const std::string& code = ctx.grid.Cell(l, p).code;
      if (IsMedicalCareCategory(code)) {
        // Only the text: the TUC's cell stays where it is.
        ctx.SetTuc(code);
        Trace(ctx, "Revert to first therapy/surgery/sequela: TUC = %.5s", ctx.Tuc().c_str());
        return true;
      }
    }
  }
  return false;
}

}  // namespace kivo::engine
