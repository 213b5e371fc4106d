// The rule steps after the first choice of the TUC: senility with its
// ill-defined discard, the ill-defined step (therapy search, its fallbacks and
// the IDDC modification), RuleB for trivial conditions, RuleC for linkage and
// RuleD for specificity. Each case is a small certificate prepared as the
// selection run prepares it and run through the rule steps with synthetic
// tables built by the table builder; the final TUC, the trace lines, the marks,
// the decision counts and the reject are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "RulesFixture.h"
#include "engine/CertificateGrid.h"
#include "engine/DecisionTables.h"
#include "engine/RecordLayouts.h"
#include "engine/RunFiles.h"
#include "engine/RunStatistics.h"
#include "engine/SelectionContext.h"
#include "engine/SelectionRules.h"
#include "engine/TraceMessages.h"
#include "shared/Edition.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

// Synthetic tables for these tests only; not classification data.
constexpr const char* kVcodes = R"(
C169 | 0
E119 | 0
I10  | 0
I119 | 0
I129 | 0
I219 | 0
I250 | 0
I251 | 0
I259 | 0
I38  | 0
I48  | 0
I500 | 0
I639 | 0
I64  | 0
I694 | 0
J00  | 0
J180 | 0
J189 | 0
K089 | 0
K921 | 0
K922 | 0
N189 | 0
P070 | 0
R092 | 0
R263 | 0
R54  | 0
R68  | 0
R688 | 0
R97  | 0
R98  | 0
R99  | 0
S720 | 4
Y433 | 0
Y434 | 0
)";

constexpr const char* kTriv = R"(
J00
K089
)";

// Code A | range of the codes A can be due to. C169 has no group.
constexpr const char* kTaba = R"(
I10  | R54
I10  | R092
I10  | I500
I219 | R54
I219 | R092
I219 | J00
I219 | Y433
I219 | I10
I219 | I259
I219 | I119
I38  | I500
I48  | I259
I48  | I64
I500 | I10
I64  | I10
J189 | R54
K089 | J00
K089 | Y433
K922 | C169
K922 | I10
K922 | R092
K922 | R54
N189 | I10
P070 | R092
R98  | R092
R99  | R54
S720 | R092
S720 | J00
S720 | Y433
Y433 | R092
Y433 | J00
)";

// code | action | low | high | result | M | line condition
constexpr const char* kTabb = R"(
E119 | LMP   | I10  | I219
I10  | LMP   | I219
I10  | LMC   | N189 |      | I129 | M
I10  | LMP   | I500 |      | I119 |   | 1
I10  | LMC   | I64  |      | I694 |   | 2
I251 | SMC   | I10  |      | I259
I259 | SMC   | I10  |      | I251
I259 | LDP   | I219 |      | I251
I259 | LDC   | I48  |      | I250
I500 | SMP   | I38
I500 | SMC   | I10  |      | I119
I64  | SDC   | I48  |      | I639
K922 | SMC   | C169 |      | K921
R092 | IDDC  | Y40  | Y84  | Y434
R092 | IDDC  | R26  | R269 | R68  | M
R092 | IDDC  | I20  | I25  | I251
R092 | IDDC  | K90  | K99
R54  | SENDC | I219 |      | I250
R54  | SENDC | E10  | E149 | E149
R54  | SENMC | J189 |      | J180 | M
R54  | SENDC | K90  | K99
)";

// Action numbers of the modification table as the run counts them.
enum : int {
  kSendc = 3, kSenmc = 4, kLmp = 5, kLdp = 6, kLmc = 7, kLdc = 8, kSmp = 9, kSdc = 10, kSmc = 11, kIddc = 12
};

struct Decision {
  int kind;
  int ambivalent;
  unsigned count;
};

// The marks of the grid as "10/2*0": the Part I lines a-e separated by "/"
// (empty lines at the end left out), then "*" and Part II when it has codes;
// one digit per counted position.
std::string MarksText(const CertificateGrid& grid) {
  std::string out;
  for (int line = 0; line < kPartTwoLine; ++line) {
    if (line > 0) out += '/';
    for (int p = 0; p < grid.Count(line); ++p) out += static_cast<char>('0' + grid.Cell(line, p).mark);
  }
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (grid.Count(kPartTwoLine) > 0) {
    out += '*';
    for (int p = 0; p < grid.Count(kPartTwoLine); ++p)
      out += static_cast<char>('0' + grid.Cell(kPartTwoLine, p).mark);
  }
  return out;
}

// Runs the rule steps as the selection of a record runs them, from the
// general principle to RuleD and its repetition with RuleC.
void RunRuleSteps(SelectionContext& ctx) {
  int go = ApplyGenPrin(ctx);
  if (go) go = ApplyRule3(ctx);
  if (go) go = ApplySenility(ctx);
  if (go) go = ApplyIllDef(ctx);
  if (go) go = ApplyRuleB(ctx);
  if (go) go = ApplyRuleC(ctx);
  if (!go) return;
  std::string previous = ctx.Tuc();
  go = ApplyRuleD(ctx);
  while (go && ctx.Tuc() != previous) {
    ApplyRuleC(ctx);
    previous = ctx.Tuc();
    ApplyRuleD(ctx);
  }
}

// The texts of a message file's lines after each record's "01", without
// their trailing blanks.
std::vector<std::string> MessageTexts(const std::string& bytes) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at + kMessageRecordLength + 2 <= bytes.size(); at += kMessageRecordLength + 2) {
    if (bytes.compare(at + 12, 2, "01") == 0) continue;
    std::string text = bytes.substr(at + 16, kMessageRecordLength - 16);
    text.erase(text.find_last_not_of(' ') + 1);
    out.push_back(text);
  }
  return out;
}

// A certificate run through every rule step and what it must end with.
struct ChainCase {
  const char* name;
  std::string codes;
  std::string tuc;  // the final TUC, 5 characters
  CellPos cell;     // the final TUC's cell
  std::vector<std::string> traces;
  std::string marks;  // as MarksText gives them
  std::vector<Decision> decisions;
  bool ambivalent = false;
};

// The rule-step fixture with these tests' own tables in place of its own.
class RulesLinkageTest : public ruletest::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    BuildTable("VCODES.2K9", kVcodes);
    BuildTable("TRIV.2K9", kTriv);
    BuildTable("TABA.2K9", kTaba);
    BuildTable("TABB.2K9", kTabb);
  }

  // Records a pending reject as the selection of the record does after its
  // rule steps.
  void RecordPending() {
    if (ctx_.PendingRejectReason != kNoPendingReject)
      RecordRejectReason(ctx_, ctx_.PendingRejectReason, ctx_.RejectCodeText);
  }

  int RejectLines() {
    const std::string bytes = test::ReadFileBytes(files_.Names().PathOf(files_.Names().RejectName));
    return static_cast<int>(bytes.size() / (kRejectLineLength + 2));
  }

  // Every decision count is zero but those listed.
  void ExpectDecisions(const std::vector<Decision>& decisions, const std::string& label) {
    std::array<std::array<unsigned, 2>, 13> want{};
    for (const Decision& d : decisions) want[static_cast<std::size_t>(d.kind)][static_cast<std::size_t>(d.ambivalent)] = d.count;
    for (std::size_t kind = 0; kind < want.size(); ++kind) {
      for (std::size_t amb = 0; amb < 2; ++amb)
        EXPECT_EQ(stats_.DecisionCounts[kind][amb], want[kind][amb]) << label << " kind " << kind << " amb " << amb;
    }
  }

  // Runs each certificate through the rule steps and checks what it ends
  // with.
  void RunChainCases(const std::vector<ChainCase>& cases) {
    for (const ChainCase& c : cases) {
      SCOPED_TRACE(c.name);
      stats_.Reset();
      Prepare(c.codes);
      RunRuleSteps(ctx_);
      RecordPending();
      EXPECT_EQ(ctx_.PendingRejectReason, kNoPendingReject);
      EXPECT_EQ(ctx_.Tuc(), c.tuc);
      EXPECT_EQ(ctx_.TucLine, c.cell.line);
      EXPECT_EQ(ctx_.TucPosition, c.cell.position);
      EXPECT_EQ(Traces(), c.traces);
      EXPECT_EQ(MarksText(ctx_.grid), c.marks);
      ExpectDecisions(c.decisions, c.name);
      EXPECT_EQ(ctx_.AmbivalentDecisionUsed, c.ambivalent);
    }
  }
};

// ---- senility -------------------------------------------------------------

TEST_F(RulesLinkageTest, SenilityStep) {
  const std::vector<ChainCase> cases = {
      // Every reselection is ill-defined: the TUC goes back to R54 and the
      // rule steps end.
      {"only ill-defined codes left",
       "R99 / R54",
       "R54  ",
       {0, 0},
       {"Is R99 due to R54? YES", "Select Initial TUC = R54   - GenPrin", "Senility discarded TUC = R54",
        "Select Initial TUC = R99   - GenPrin", "New TUC is ID, revert back to:  R54"},
       "1/1",
       {}},
      // The reselected code stands on the line directly above R54 and TABB
      // has a SENDC entry: its result code is final.
      {"SENDC in due-to position",
       "I219 / R54",
       "I250 ",
       {0, 0},
       {"Is I219 due to R54? YES", "Select Initial TUC = R54   - GenPrin", "Senility discarded TUC = R54",
        "Select Initial TUC = I219  - GenPrin", "SENDC R54   I219 I250  YES"},
       "0/1",
       {{kSendc, 0, 1}}},
      // A SENDC entry for a Part II code is not in due-to position: the
      // reselected code stays and the steps go on.
      {"SENDC out of due-to position",
       "R54 * E119",
       "E119 ",
       {5, 0},
       {"Select Initial TUC = R54   - GenPrin", "Senility discarded TUC = R54",
        "Select Initial TUC = E119  - GenPrin"},
       "1*0",
       {}},
      // An entry without a result code leaves the code it was asked about.
      {"SENDC without a result code",
       "K922 / R54",
       "K922 ",
       {0, 0},
       {"Is K922 due to R54? YES", "Select Initial TUC = R54   - GenPrin", "Senility discarded TUC = R54",
        "Select Initial TUC = K922  - GenPrin", "SENDC R54   K922       YES"},
       "0/1",
       {{kSendc, 0, 1}}},
      // SENMC needs no due-to position; its MAYBE counts as ambivalent.
      {"SENMC maybe",
       "J189 / R54",
       "J180 ",
       {0, 0},
       {"Is J189 due to R54? YES", "Select Initial TUC = R54   - GenPrin", "Senility discarded TUC = R54",
        "Select Initial TUC = J189  - GenPrin", "SENMC R54   J189 J180  MAYBE"},
       "0/1",
       {{kSenmc, 1, 1}},
       true},
      // The reselection gives an ill-defined code first, which is discarded;
      // without a TABB entry for the next one it becomes the TUC.
      {"ill-defined discard, then no entry",
       "R99 I10 / R54",
       "I10  ",
       {0, 1},
       {"Is R99 due to R54? YES", "Is I10 due to R54? YES", "Select Initial TUC = R54   - GenPrin",
        "Senility discarded TUC = R54", "Select TUC = R99   - Rule2", "Ill Defined discarded - reselecting TUC",
        "Select Initial TUC = I10   - GenPrin", "Senility discarded TUC = I10"},
       "10/1",
       {}},
  };
  RunChainCases(cases);
}

// ---- ill-defined conditions -----------------------------------------------

TEST_F(RulesLinkageTest, IllDefinedStep) {
  const std::vector<ChainCase> cases = {
      // An ampersanded therapy code on the line directly above is the TUC,
      // and the IDDC entry of the ill-defined code replaces it.
      {"ampersanded therapy above, IDDC",
       "I219 &Y433 / R092",
       "Y434 ",
       {0, 1},
       {"Is I219 due to R092? YES", "Is Y433 due to R092? YES", "Select Initial TUC = R092  - GenPrin",
        "R092  is ID", "Select TUC = Y433  - IllDef", "IDDC  R092 Y433 Y434  YES",
        "Select Modified TUC = Y434  - IllDef"},
       "00/0",
       {{kIddc, 0, 1}}},
      // A therapy code that is not ampersanded is discarded; the code above
      // it is taken, and TABB does not modify it.
      {"therapy not ampersanded, code above taken",
       "I10 / Y433 / R092",
       "I10  ",
       {0, 0},
       {"Is I10 due to R092? YES", "Is Y433 due to R092? YES", "Select Initial TUC = R092  - GenPrin",
        "R092  is ID", "Select TUC = I10   - IllDef", "TUC not modified by ID: TUC = I10"},
       "0/1/0",
       {}},
      // An injury above the therapy code ends the search with the therapy
      // code itself.
      {"injury above the therapy code",
       "S720 / Y433 / R092",
       "Y434 ",
       {1, 0},
       {"Is S720 due to R092? YES", "Is Y433 due to R092? YES", "Select Initial TUC = R092  - GenPrin",
        "R092  is ID", "Select TUC = Y433  - IllDef", "IDDC  R092 Y433 Y434  YES",
        "Select Modified TUC = Y434  - IllDef"},
       "0/1/0",
       {{kIddc, 0, 1}}},
      // Nothing above the therapy code: a P07 code is taken and the step
      // ends without IDDC; RuleC then lets the P07 code, discarded by the
      // search above the therapy code, back.
      {"perinatal code taken and released",
       "P070 / Y433 / R092",
       "P070 ",
       {0, 0},
       {"Is P070 due to R092? YES", "Is Y433 due to R092? YES", "Select Initial TUC = R092  - GenPrin",
        "R092  is ID", "Select TUC = P070  - IllDef"},
       "0/1/0",
       {}},
      // In Part II R99 is discarded and the next ill-defined code
      // taken; a MAYBE IDDC entry modifies it.
      {"part II ill-defined code, IDDC maybe",
       "R98 / Y433 / R092 * R99 R263",
       "R68  ",
       {5, 1},
       {"Is R98 due to R092? YES", "Is Y433 due to R092? YES", "Select Initial TUC = R092  - GenPrin",
        "R092  is ID", "Select TUC = R263  - IllDef", "IDDC  R092 R263 R68   MAYBE",
        "Select Modified TUC = R68   - IllDef"},
       "1/1/0*10",
       {{kIddc, 1, 1}},
       true},
      // Nothing found: the ill-defined code is discarded and GenPrin
      // reselects; the IDDC entry applies to the new TUC.
      {"nothing found, reselected",
       "I219 / R092",
       "I251 ",
       {0, 0},
       {"Is I219 due to R092? YES", "Select Initial TUC = R092  - GenPrin", "R092  is ID",
        "Select Initial TUC = I219  - GenPrin", "IDDC  R092 I219 I251  YES", "Select Modified TUC = I251  - IllDef"},
       "0/1",
       {{kIddc, 0, 1}}},
      // An IDDC entry without a result code leaves the TUC.
      {"IDDC without a result code",
       "K922 / R092",
       "K922 ",
       {0, 0},
       {"Is K922 due to R092? YES", "Select Initial TUC = R092  - GenPrin", "R092  is ID",
        "Select Initial TUC = K922  - GenPrin", "IDDC  R092 K922       YES", "Select Modified TUC = K922  - IllDef"},
       "0/1",
       {{kIddc, 0, 1}}},
      // Every code is ill-defined: the last one discarded, the entry TUC and
      // its cell come back.
      {"last ill-defined code discarded",
       "R092 * R99",
       "R092 ",
       {0, 0},
       {"Select Initial TUC = R092  - GenPrin", "R092  is ID", "Select Initial TUC = R99   - GenPrin",
        "R99   is ID", "Last ID TUC discarded: Use TUC = R092"},
       "1*1",
       {}},
      // An R97 record: the first ill-defined code that is not R97 is taken.
      {"R97 record",
       "R97 * R99 R688",
       "R99  ",
       {5, 0},
       {"Select Initial TUC = R97   - GenPrin", "R97   is ID", "Select TUC = R99   - Rule2", "R99   is ID",
        "Select Initial TUC = R688  - GenPrin", "R688  is ID", "Accept first ID code as TUC = R99",
        "Last ID TUC discarded: Use TUC = R99"},
       "1*11",
       {}},
      // A TUC that is not ill-defined passes without a trace.
      {"not ill-defined", "K922 / C169", "C169 ", {1, 0},
       {"Is K922 due to C169? YES", "Select Initial TUC = C169  - GenPrin"}, "0/0", {}},
  };
  RunChainCases(cases);
}

// The search for a more precise ill-defined code in Part I, from line e
// upwards: R99 on line e is discarded and the next ill-defined code (line d)
// taken. The TUC in Part II is set as an earlier step would have left it.
TEST_F(RulesLinkageTest, IllDefinedSearchFromLineE) {
  Prepare("R98 / R263 / R99 / R688 / Y433 R99 * R092");
  SetTuc(5, 0);
  EXPECT_EQ(ApplyIllDef(ctx_), 1);
  EXPECT_EQ(ctx_.Tuc(), "R688 ");
  EXPECT_EQ(ctx_.TucLine, 3);
  EXPECT_EQ(ctx_.TucPosition, 0);
  // The search above the therapy code discarded the ill-defined codes there,
  // the search from line e the R99 of line e.
  EXPECT_EQ(MarksText(ctx_.grid), "1/1/1/1/11*0");
  const std::vector<std::string> want = {"R092  is ID", "Select TUC = R688  - IllDef",
                                         "TUC not modified by ID: TUC = R688"};
  EXPECT_EQ(Traces(), want);
}

// ---- RuleB ----------------------------------------------------------------

TEST_F(RulesLinkageTest, RuleBStep) {
  const std::vector<ChainCase> cases = {
      // Something above is due to the trivial TUC: it stays.
      {"trivial in due-to position",
       "I219 / J00",
       "J00  ",
       {1, 0},
       {"Is I219 due to J00? YES", "Select Initial TUC = J00   - GenPrin", "J00 is Trivial",
        "Is I219 due to J00? YES", "Trivial in due-to position, so J00   can be TUC"},
       "0/0",
       {}},
      // A therapy code above does not count; the reselection gives a
      // treatment, whose reselection gives an injury: back to the treatment.
      {"treatment, then an N-code",
       "S720 / Y433 / J00",
       "Y433 ",
       {1, 0},
       {"Is S720 due to J00? YES", "Is Y433 due to J00? YES", "Select Initial TUC = J00   - GenPrin",
        "J00 is Trivial", "Is Y433 due to J00? YES", "Is S720 due to Y433? YES",
        "Select Initial TUC = Y433  - GenPrin", "Y433  is Treatment - RuleB", "Select Initial TUC = S720  - GenPrin",
        "S720  is N-code or Invalid", "Bad TUC: Revert to Treatment: TUC = Y433  - RuleB"},
       "1/1/1",
       {}},
      // After the treatment a trivial code: the first trivial code comes back.
      {"treatment, then a trivial code",
       "K089 / Y433 / J00",
       "J00  ",
       {2, 0},
       {"Is K089 due to J00? YES", "Is Y433 due to J00? YES", "Select Initial TUC = J00   - GenPrin",
        "J00 is Trivial", "Is Y433 due to J00? YES", "Is K089 due to Y433? YES",
        "Select Initial TUC = Y433  - GenPrin", "Y433  is Treatment - RuleB", "Select Initial TUC = K089  - GenPrin"
        ,"Select TUC = J00   - RuleB"},
       "0/1/1",
       {}},
      // After the treatment a code that is neither: the step starts again
      // and ends on it.
      {"treatment, then another code",
       "I219 / Y433 / J00",
       "I219 ",
       {0, 0},
       {"Is I219 due to J00? YES", "Is Y433 due to J00? YES", "Select Initial TUC = J00   - GenPrin",
        "J00 is Trivial", "Is Y433 due to J00? YES", "Is I219 due to Y433? YES",
        "Select Initial TUC = Y433  - GenPrin", "Y433  is Treatment - RuleB", "Select Initial TUC = I219  - GenPrin"},
       "0/1/1",
       {}},
      // The trivial TUC is listed first: discarded, the ill-defined code set
      // aside is let back, and GenPrin reselects.
      {"first listed, reselected",
       "J00 * R99 I10",
       "R99  ",
       {5, 0},
       {"Select Initial TUC = J00   - GenPrin", "J00 is Trivial", "Remove IllDef R99 before reselecting Trivial",
        "Select TUC = R99   - Rule2"},
       "1*00",
       {}},
      // First listed with only an ill-defined code besides it: nothing is
      // left, the trivial code stays.
      {"first listed, last code",
       "J00 * R99",
       "J00  ",
       {0, 0},
       {"Select Initial TUC = J00   - GenPrin", "J00 is Trivial", "Remove IllDef R99 before reselecting Trivial",
        "Last TUC discarded: Use TUC = J00"},
       "1*5",
       {}},
      // Fewer than two codes once the ill-defined ones are set aside.
      {"no better code",
       "J00 R99",
       "J00  ",
       {0, 0},
       {"Select TUC = J00   - Rule2", "J00 is Trivial", "Remove IllDef R99 before reselecting Trivial",
        "No better code - Revert to Previous TUC J00"},
       "05",
       {}},
  };
  RunChainCases(cases);
}

// A trivial TUC on line b after a code on line a that is not due to it:
// the reselection gives a code that is not a treatment, so the trivial code
// stays the TUC (its cell discarded).
TEST_F(RulesLinkageTest, RuleBTrivialKeptAfterReselection) {
  Prepare("K922 / J00");
  SetTuc(1, 0);
  EXPECT_EQ(ApplyRuleB(ctx_), 1);
  EXPECT_EQ(ctx_.Tuc(), "J00  ");
  EXPECT_EQ(ctx_.TucLine, 1);
  EXPECT_EQ(MarksText(ctx_.grid), "0/1");
  const std::vector<std::string> want = {"J00 is Trivial", "Is K922 due to J00? NO",
                                         "Select Initial TUC = K922  - GenPrin", "Select TUC = J00   - RuleB"};
  EXPECT_EQ(Traces(), want);
  EXPECT_EQ(stats_.TrivEncounters, 1u);
}

// ---- reselections that reject the record ----------------------------------

// C169 has no causal-table entry: each step's reselection meets it and the
// step ends with 0 and reason 8 (the TUC is the code on line c).
TEST_F(RulesLinkageTest, ReselectionWithoutCausalEntryEndsTheStep) {
  struct Case {
    const char* name;
    std::string codes;
    int (*step)(SelectionContext&);
    std::vector<std::string> traces;
  };
  const std::vector<Case> cases = {
      {"senility", "C169 / I219 / R54", ApplySenility,
       {"Senility discarded TUC = R54", "No Causal entry for code C169"}},
      {"ill-defined", "C169 / I219 / R092", ApplyIllDef, {"R092  is ID", "No Causal entry for code C169"}},
      {"RuleB", "C169 / K922 / J00", ApplyRuleB,
       {"J00 is Trivial", "Is K922 due to J00? NO", "No Causal entry for code C169"}},
      // Several linkages: the reselection meets C169 through Rule1.
      {"RuleC", "C169 / N189 I219 / I10", ApplyRuleC,
       {"LMC   I10   N189 I129  MAYBE", "LMP   I10   I219       YES", "No Causal entry for code C169"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.codes);
    SetTuc(2, 0);
    EXPECT_EQ(c.step(ctx_), 0);
    EXPECT_EQ(ctx_.PendingRejectReason, rrNoEntryInTableC);
    EXPECT_EQ(ctx_.RejectCodeText.substr(0, 4), "C169");
    EXPECT_EQ(Traces(), c.traces);
  }
}

// ---- RuleC ----------------------------------------------------------------

TEST_F(RulesLinkageTest, RuleCStep) {
  const std::vector<ChainCase> cases = {
      // One linkage without a result code: the partner becomes the TUC and
      // the old TUC cell keeps mark 2.
      {"one linkage, no result code",
       "I219 / I10",
       "I219 ",
       {0, 0},
       {"Is I219 due to I10? YES", "Select Initial TUC = I10   - GenPrin", "LMP   I10   I219       YES",
        "Select TUC = I219  - RuleC"},
       "0/2",
       {{kLmp, 0, 1}}},
      // With a result code the partner cell is discarded as well; a MAYBE
      // entry makes the selection ambivalent.
      {"one linkage with a result code, maybe",
       "N189 / I10",
       "I129 ",
       {0, 0},
       {"Is N189 due to I10? YES", "Select Initial TUC = I10   - GenPrin", "LMC   I10   N189 I129  MAYBE",
        "Select TUC = I129  - RuleC"},
       "1/2",
       {{kLmc, 1, 1}},
       true},
      // Two Part II linkages and none in Part I: the first is taken after
      // the reselection.
      {"two part II linkages",
       "I10 * I219 N189",
       "I219 ",
       {5, 0},
       {"Select Initial TUC = I10   - GenPrin", "LMP   I10   I219       YES", "LMC   I10   N189 I129  MAYBE",
        "Select TUC = I219  - Rule2", "Use first linkage, if in part II.", "Select TUC = I219  - RuleC"},
       "1*20",
       {{kLmp, 0, 1}, {kLmc, 1, 1}}},
      // Several linkages with one in Part I: the reselection first gives a
      // code that is no partner (excluded with 8, then let back), then the
      // partner on line a.
      {"several linkages, reselected twice",
       "K922 I219 / I10 * N189",
       "I219 ",
       {0, 1},
       {"Is K922 due to I10? YES", "Is I219 due to I10? YES", "Select Initial TUC = I10   - GenPrin",
        "LMP   I10   I219       YES", "LMC   I10   N189 I129  MAYBE", "Select TUC = K922  - Rule2",
        "Select Initial TUC = I219  - GenPrin", "Select TUC = I219  - RuleC"},
       "02/1*0",
       {{kLmp, 0, 1}, {kLmc, 1, 1}}},
      // LDP needs the due-to position: the line a partner counts, the Part II
      // one does not.
      {"LDP in and out of due-to position",
       "I219 / I259 * I219",
       "I251 ",
       {0, 0},
       {"Is I219 due to I259? YES", "Select Initial TUC = I259  - GenPrin", "LDP   I259  I219 I251  YES",
        "Select TUC = I251  - RuleC"},
       "1/2*0",
       {{kLdp, 0, 1}}},
      {"LDP with a default TUC on line a", "I259 * I219", "I259 ", {0, 0},
       {"Select Initial TUC = I259  - GenPrin"}, "0*0", {}},
      // LDC likewise, and its result code discards the partner's cell.
      {"LDC in and out of due-to position",
       "I48 / I259 * I48",
       "I250 ",
       {0, 0},
       {"Is I48 due to I259? YES", "Select Initial TUC = I259  - GenPrin", "LDC   I259  I48 I250  YES",
        "Select TUC = I250  - RuleC"},
       "1/2*0",
       {{kLdc, 0, 1}}},
      {"LDC with a default TUC on line a", "I259 * I48", "I259 ", {0, 0},
       {"Select Initial TUC = I259  - GenPrin"}, "0*0", {}},
      // Line condition 2: the partner must be on the TUC's line.
      {"line condition 2 on another line", "I64 / I10", "I10  ", {1, 0},
       {"Is I64 due to I10? YES", "Select Initial TUC = I10   - GenPrin"}, "0/0", {}},
      {"line condition 2 on the same line",
       "I10 I64",
       "I694 ",
       {0, 1},
       {"Select TUC = I10   - Rule2", "LMC   I10   I64 I694  YES", "Select TUC = I694  - RuleC"},
       "21",
       {{kLmc, 0, 1}}},
      // Line condition 1: both in Part I or both in Part II.
      {"line condition 1 across the parts", "I10 * I500", "I10  ", {0, 0},
       {"Select Initial TUC = I10   - GenPrin"}, "0*0", {}},
      {"line condition 1 within Part I",
       "I500 / I10",
       "I119 ",
       {0, 0},
       {"Is I500 due to I10? YES", "Select Initial TUC = I10   - GenPrin", "LMP   I10   I500 I119  YES",
        "Select TUC = I119  - RuleC"},
       "1/2",
       {{kLmp, 0, 1}}},
  };
  RunChainCases(cases);
}

// More than twenty linkages for one TUC: the twenty-first is kept, and it is
// the one the reselection points at.
TEST_F(RulesLinkageTest, RuleCKeepsEveryLinkage) {
  const std::string eight = "I219 I219 I219 I219 I219 I219 I219 I219";
  Prepare(eight + " / " + eight + " / I219 I219 I219 I219 / I119 * E119");
  SetTuc(5, 0);
  EXPECT_EQ(ApplyRuleC(ctx_), 1);
  EXPECT_EQ(ctx_.Tuc(), "I119 ");
  EXPECT_EQ(ctx_.TucLine, 3);
  EXPECT_EQ(ctx_.TucPosition, 0);
  EXPECT_EQ(MarksText(ctx_.grid), "00000000/00000000/0000/2*1");

  std::vector<std::string> want(20, "LMP   E119  I219       YES");
  want.push_back("LMP   E119  I119       YES");
  for (int i = 0; i < 20; ++i) want.push_back("Is I219 due to I119? YES");
  want.push_back("Select Initial TUC = I119  - GenPrin");
  want.push_back("Select TUC = I119  - RuleC");
  EXPECT_EQ(Traces(), want);
  ExpectDecisions({{kLmp, 0, 21}}, "21 linkages");
}

// ---- RuleD ----------------------------------------------------------------

TEST_F(RulesLinkageTest, RuleDStep) {
  const std::vector<ChainCase> cases = {
      // A result code changes the TUC text only: no cell moves, no mark.
      {"result code", "K922 * C169", "K921 ", {0, 0},
       {"Select Initial TUC = K922  - GenPrin", "SMC   K922  C169 K921  YES", "Select TUC = K921  - RuleD"}, "0*0",
       {{kSmc, 0, 1}}},
      // Without a result code the partner's cell becomes the TUC's.
      {"no result code", "I500 * I38", "I38  ", {5, 0},
       {"Select Initial TUC = I500  - GenPrin", "SMP   I500  I38       YES", "Select TUC = I38   - RuleD"}, "0*0",
       {{kSmp, 0, 1}}},
      // SDC in due-to position applies; with a default TUC on line a it
      // does not.
      {"SDC in due-to position", "I48 / I64", "I639 ", {1, 0},
       {"Is I48 due to I64? YES", "Select Initial TUC = I64   - GenPrin", "SDC   I64   I48 I639  YES",
        "Select TUC = I639  - RuleD"},
       "0/0", {{kSdc, 0, 1}}},
      {"SDC with a default TUC on line a", "I64 * I48", "I64  ", {0, 0}, {"Select Initial TUC = I64   - GenPrin"},
       "0*0", {}},
      // Several entries: the TUC's cell is discarded (not excluded) before
      // the reselection, whose code is a partner.
      {"several entries",
       "I38 I10 / I500",
       "I38  ",
       {0, 0},
       {"Is I38 due to I500? YES", "Is I10 due to I500? YES", "Select Initial TUC = I500  - GenPrin",
        "SMP   I500  I38       YES", "SMC   I500  I10 I119  YES", "Select TUC = I38   - Rule2",
        "Select TUC = I38   - RuleD"},
       "00/1",
       {{kSmp, 0, 1}, {kSmc, 0, 1}}},
  };
  RunChainCases(cases);
}

// Two SMC entries that lead back to each other: after more applications
// than the record has codes, the record is rejected as a circular loop.
TEST_F(RulesLinkageTest, RuleDCircularLoop) {
  Prepare("I251 * I10");
  RunRuleSteps(ctx_);
  RecordPending();
  EXPECT_EQ(ctx_.PendingRejectReason, rrCircularLinkageLoop);
  EXPECT_EQ(ctx_.RejectCodeText, "I259 ");
  const std::vector<std::string> want = {
      "Select Initial TUC = I251  - GenPrin", "SMC   I251  I10 I259  YES", "Select TUC = I259  - RuleD",
      "SMC   I259  I10 I251  YES",          "Select TUC = I251  - RuleD", "SMC   I251  I10 I259  YES",
      "Select TUC = I259  - RuleD",          "SMC   I259  I10 I251  YES", "CIRCULAR LINKAGE LOOP"};
  EXPECT_EQ(Traces(), want);
  ExpectDecisions({{kSmc, 0, 4}}, "circular");
  EXPECT_EQ(stats_.CircularLinkageRejects, 1u);
  EXPECT_EQ(RejectLines(), 1);
}

// A reselection among several entries that finds no code at all (the
// intentional-reject line holds every partner) ends RuleC and RuleD with
// "No TUC - REJECTED" rather than reselecting until the message guard.
TEST_F(RulesLinkageTest, ReselectionWithoutCodesEndsAsNoTuc) {
  struct Case {
    const char* name;
    std::string codes;
    int (*step)(SelectionContext&);
    std::vector<std::string> linkages;
  };
  const std::vector<Case> cases = {
      {"RuleC", "N189 I219 * I10", ApplyRuleC, {"LMC   I10   N189 I129  MAYBE", "LMP   I10   I219       YES"}},
      {"RuleD", "I38 I10 * I500", ApplyRuleD, {"SMP   I500  I38       YES", "SMC   I500  I10 I119  YES"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.codes, ruletest::RecordFields{' ', '0'});
    SetTuc(5, 0);
    EXPECT_EQ(c.step(ctx_), 0);
    RecordPending();
    EXPECT_EQ(ctx_.PendingRejectReason, rrNoTuc);
    EXPECT_FALSE(ctx_.LinkageReselecting);
    std::vector<std::string> want = c.linkages;
    want.insert(want.end(), {"InconDurs - ignore line 1 - Rule1", "No TUC - REJECTED", "No TUC - REJECTED"});
    EXPECT_EQ(Traces(), want);
  }
}

// ---- the sample -----------------------------------------------------------

// The sample certificates 000200-000299 show each of these steps with the
// sample tables of the 2010 edition.
TEST(RulesLinkageSampleTest, SampleCertificatesShowTheSteps) {
  const std::string sample = std::string(KIVO_SOURCE_DIR) + "/data/sample/";
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scoped(ui);
  RunFiles files;
  files.SetRunFileNames(dir.File("DEMO10.KIN"), sample + "Tables/");
  SelectionRunStatistics stats;
  files.Statistics = &stats;
  DecisionTables tables(sample + "Tables/", kEdition2010.tableSuffix);
  tables.Statistics = &stats;
  ASSERT_TRUE(files.OpenInputFile(sample + "DEMO10.KIN"));
  ASSERT_TRUE(files.OpenMessageFile());
  ASSERT_TRUE(files.OpenRejectFile());

  struct Expected {
    std::string tuc;
    std::string shows;  // the trace line that shows the step
  };
  const std::vector<std::pair<std::string, Expected>> expected = {
      {"000201", {"R54  ", "New TUC is ID, revert back to:  R54"}},
      // A SENDC entry without a result code leaves the code it was asked
      // about.
      {"000202", {"I219 ", "SENDC R54   I219       YES"}},
      {"000203", {"Y839 ", "Select TUC = Y839  - IllDef"}},
      {"000204", {"I219 ", "Select Modified TUC = I219  - IllDef"}},
      {"000205", {"R092 ", "Last ID TUC discarded: Use TUC = R092"}},
      {"000206", {"R98  ", "Accept first ID code as TUC = R98"}},
      {"000207", {"P070 ", "Select TUC = P070  - IllDef"}},
      {"000208", {"J00  ", "Trivial in due-to position, so J00   can be TUC"}},
      {"000209", {"I10  ", "J00 is Trivial"}},
      {"000210", {"Y839 ", "Bad TUC: Revert to Treatment: TUC = Y839  - RuleB"}},
      {"000211", {"I119 ", "Select TUC = I119  - RuleC"}},
      {"000212", {"I219 ", "Use first linkage, if in part II."}},
      {"000213", {"K921 ", "Select TUC = K921  - RuleD"}},
  };


  SelectionContext ctx(files, tables, stats);
  CertificateRecord record;
  std::size_t n = 0;
  std::vector<std::string> finalTucs;
  while (files.ReadInputRecord(record) > 0) {
    const std::string number(record.Get(cert::CertificateNumber));
    if (number < "000200" || number > "000299") continue;
    ASSERT_LT(n, expected.size());
    EXPECT_EQ(number, expected[n].first);
    ctx.BeginRecord(record, kEdition2010.stamp);
    ASSERT_EQ(ParseEntityAxisCodes(ctx), 1) << number;
    ValidateRecordFields(ctx);
    CompactCertificateLines(ctx);
    RunRuleSteps(ctx);
    EXPECT_EQ(ctx.PendingRejectReason, kNoPendingReject) << number;
    EXPECT_EQ(ctx.Tuc(), expected[n].second.tuc) << number;
    // RuleC lets the P07 code discarded by the ill-defined step back.
    if (number == "000207") {
      EXPECT_EQ(ctx.grid.Cell(0, 0).mark, cmActive);
    }
    ++n;
  }
  EXPECT_EQ(n, expected.size());
  files.CloseAll();

  const std::vector<std::string> traces = MessageTexts(test::ReadFileBytes(dir.File("DEMO10.KMS")));
  for (const auto& [number, e] : expected) {
    EXPECT_NE(std::find(traces.begin(), traces.end(), e.shows), traces.end()) << number << ": " << e.shows;
  }
  EXPECT_TRUE(ui.Texts().empty());
}

}  // namespace
}  // namespace kivo::engine
