#pragma once
// The rule steps of the underlying-cause selection. Each works on the current
// record's SelectionContext (grid, TUC and per-record state), consults the
// decision tables and writes its trace lines through WriteMessageLine.
//
// Result conventions: where a step returns an int, 0 ends the rule steps of
// the record (the TUC is final or the record is rejected) and non-zero lets
// them go on, unless the step's comment says otherwise.
#include <string>
#include <string_view>

#include "engine/SelectionContext.h"

namespace kivo::engine {

// The text of a table answer in trace lines: 0 "NO", 1 "YES", 2 "MAYBE".
// For a modification-table answer the last decimal digit is used.
const char* AnswerWord(int answer);

// ---- general principle and rules 1 to 3 ----

// Chooses the initial TUC (and falls back to Rule1/Rule2); re-entered by the
// later steps to reselect after they marked cells out of the way.
int ApplyGenPrin(SelectionContext& ctx);
// Rule1 (first causal sequence ending in the first-entered condition) or
// Rule2; lowestLine is the lowest line taken into account (0-5). Result: that
// of ApplyAmpCodePreference, or 0 when the record is rejected.
int ApplyRule1Or2(SelectionContext& ctx, int lowestLine);
// 0 when LinkageReselecting is set or the record is rejected as a circular
// loop, else 1.
int ApplyRule3(SelectionContext& ctx);
void RepeatRule3(SelectionContext& ctx);
void ApplyInconDursRestriction(SelectionContext& ctx);
// True when the intentional-reject restriction is dropped for the current TUC.
bool IgnoreIntentionalReject(SelectionContext& ctx);

// ---- preferences and candidate checks ----

// The ampersanded-code preference. 0 after a postoperative resolution, a
// refused medical-care candidate or the superficial-injury reselection, else 1.
int ApplyAmpCodePreference(SelectionContext& ctx);
// 1 when the candidate (callers pass the TUC, 5 characters) is accepted, 0
// when refused; may move the TUC itself.
int CheckCandidateTuc(SelectionContext& ctx, const std::string& candidate);
// The E-code rule, the last rule step; the TUC may change or become blanks.
void ApplyECodeRule(SelectionContext& ctx);
bool IsPostprocedureComplication(std::string_view code);
bool IsAnthraxCase(const SelectionContext& ctx);
bool SelectPostOpComplication(SelectionContext& ctx);
bool ReselectSuperficialInjury(SelectionContext& ctx);
bool RevertToFirstTherapy(SelectionContext& ctx);

// ---- senility, ill-defined conditions and rules B to D ----

int ApplySenility(SelectionContext& ctx);
// 0 when GenPrin rejected the record, else 1.
int ApplyIllDef(SelectionContext& ctx);
// 0 when GenPrin rejected the record, else 1.
int ApplyRuleB(SelectionContext& ctx);
// 0 when the record is rejected; else 1, or the result of
// ApplyAmpCodePreference when a linkage was applied.
int ApplyRuleC(SelectionContext& ctx);
// 0 when the record is rejected, else 1.
int ApplyRuleD(SelectionContext& ctx);
// Clears the marks of P07/P08 codes when the TUC is one.
void ReleasePerinatalCodes(SelectionContext& ctx);
// True when it found an ill-defined code to accept; the code (5 characters)
// is also given in code.
bool AcceptFirstIllDefined(SelectionContext& ctx, std::string& code);

}  // namespace kivo::engine
