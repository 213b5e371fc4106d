// The ampersanded-code preference (poisoning, medical care with the asphyxia
// continuation, injury, invalid codes, postoperative complications and the
// reverts), the candidate check with its surgery, tetanus and
// superficial-injury reselections, and the E-code rule, each on a small
// certificate prepared as the selection run prepares it, with synthetic
// tables from the table builder.
#include <string>
#include <vector>

#include "RulesFixture.h"

namespace kivo::engine::ruletest {
namespace {

using Texts = std::vector<std::string>;

// Adds nothing to RulesFixture; every test below works through its Prepare, SetTuc, ctx_, Traces,
// Marks and stats_.
class RulesPreferencesTest : public RulesFixture {};

// ---- the ampersanded-code preference ---------------------------------------

TEST_F(RulesPreferencesTest, AmpersandedPoisoningKeepsItsPlace) {
  Prepare("T179 &X470");
  // The TUC starts on the ampersanded X470 itself, so there is nothing to prefer: the result is 1,
  // no trace is written and both cells stay active.
  SetTuc(0, 1);
  EXPECT_EQ(ApplyAmpCodePreference(ctx_), 1);
  EXPECT_TRUE(Traces().empty());
  EXPECT_EQ(ctx_.Tuc(), "X470 ");
  EXPECT_EQ(ctx_.TucPosition, 1);
  EXPECT_EQ(Marks(0), (std::vector<int>{cmActive, cmActive}));
}

TEST_F(RulesPreferencesTest, AspirationLooksForAnAmpersandedCodeAndRevertsOnlyTheText) {
  // ApplyGenPrin takes W79 by Rule2. The preference then tries T179, which is refused as an
  // invalid UC, so only the TUC text goes back to W79.
  Prepare("W79 &T179");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Select TUC = W79   - Rule2", "TUC is NOT Poisoning. No DS",
                             "TUC is Poisoning or Aspiration. Prefer T179  - Amp E-code", "Code T179  is Invalid UC.",
                             "No good Amp - Revert to Previous TUC W79"}));
  EXPECT_EQ(ctx_.Tuc(), "W79  ");
  // The cell stays at the refused candidate, and the entry TUC's cell stays
  // discarded.
  EXPECT_EQ(ctx_.TucLine, 0);
  EXPECT_EQ(ctx_.TucPosition, 1);
  EXPECT_EQ(Marks(0), (std::vector<int>{cmDiscarded, cmActive}));
}

TEST_F(RulesPreferencesTest, MedicalCareTakesAsphyxiaThenAnotherAmpersandedCode) {
  // X59 stands after the asterisk, so it lies on the part-two line. The asphyxia step moves on
  // from W79 to it, and both line-a cells end discarded.
  Prepare("Y600 &W79 * &X59");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Select TUC = Y600  - Rule2", "TUC is Med-care. Prefer W79   - Amp E-code",
                             "TUC is Asphyxia. W79   - Look for another Amp code",
                             "TUC is Med-care. Prefer X59   - Amp E-code"}));
  EXPECT_EQ(ctx_.Tuc(), "X59  ");
  EXPECT_EQ(ctx_.TucLine, kPartTwoLine);
  EXPECT_EQ(Marks(0), (std::vector<int>{cmDiscarded, cmDiscarded}));

  // Without a further ampersanded code the asphyxia code stays.
  Prepare("Y600 &W79");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Select TUC = Y600  - Rule2", "TUC is Med-care. Prefer W79   - Amp E-code",
                             "TUC is Asphyxia. W79   - Look for another Amp code"}));
  EXPECT_EQ(ctx_.Tuc(), "W79  ");
}

TEST_F(RulesPreferencesTest, EveryMedicalCareCategoryPrefersItsAmpersandedCode) {
  // Y40-Y59, Y60-Y69, Y83-Y84 and Y88 are medical care.
  for (const char* codes : {"Y450 &W19", "Y600 &W19", "Y831 &W19", "Y881 &W19"}) {
    SCOPED_TRACE(codes);
    Prepare(codes);
    SetTuc(0, 0);
    EXPECT_EQ(ApplyAmpCodePreference(ctx_), 1);
    EXPECT_EQ(Traces(), Texts{"TUC is Med-care. Prefer W19   - Amp E-code"});
    EXPECT_EQ(ctx_.Tuc(), "W19  ");
    EXPECT_EQ(ctx_.TucPosition, 1);
  }
}

// Y450 on line a is the first therapy. When the ampersanded candidate J00 is refused as trivial,
// the TUC text returns to Y450. The result is 0 and one trivial encounter is counted.
TEST_F(RulesPreferencesTest, RefusedMedicalCareCandidateRevertsToTheFirstTherapy) {
  struct Case {
    const char* codes;
    int position;  // of the TUC on line b
    Texts traces;
    // This is the cell of the refused J00: position 1 in the first case and 2 in the second, where
    // I10 comes before it.
    int refusedPosition;
  };
  // The trace wording tells the two paths apart. A plain medical-care TUC gives "Med-care ... Amp
  // E-code"; an ampersanded one, &Y600 here, gives "Med-Care ... Amp Code".
  const Case cases[] = {
      {"Y450 / Y600 &J00",
       0,
       {"TUC is Med-care. Prefer J00   - Amp E-code", "Code J00   is Trivial.",
        "Revert to first therapy/surgery/sequela: TUC = Y450"},
       1},
      {"Y450 / I10 &Y600 &J00",
       1,
       {"TUC is Med-Care. Prefer J00   - Amp Code", "Code J00   is Trivial.",
        "Revert to first therapy/surgery/sequela: TUC = Y450"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    Prepare(c.codes);
    SetTuc(1, c.position);
    EXPECT_EQ(ApplyAmpCodePreference(ctx_), 0);
    EXPECT_EQ(Traces(), c.traces);
    EXPECT_EQ(ctx_.Tuc(), "Y450 ");
    // The TUC's cell still is the refused candidate's.
    EXPECT_EQ(ctx_.TucLine, 1);
    EXPECT_EQ(ctx_.TucPosition, c.refusedPosition);
    EXPECT_EQ(stats_.TrivEncounters, 1u);
    // The trivial count is cleared, so the next case again expects exactly 1.
    stats_.Reset();
  }
}

TEST_F(RulesPreferencesTest, AmpersandedTucTakesItsPartnerOrTheFirstDrug) {
  struct Case {
    const char* codes;
    int position;  // of the TUC on line a
    Texts traces;
    const char* tuc;
    int takenPosition;
    std::vector<int> marks;
  };
  const Case cases[] = {
      // Ampersanded medical care: an ampersanded external cause on its line.
      {"I10 &Y600 &W19", 1, {"TUC is Med-Care. Prefer W19   - Amp Code"}, "W19  ", 2, {cmActive, cmDiscarded, cmActive}},
      // An ampersanded invalid code: the first drug or surgery code.
      {"Y600 I10 &E86", 2, {"TUC is Invalid. Prefer Y600  - First Drug/Surgery"}, "Y600 ", 0,
       {cmActive, cmActive, cmDiscarded}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    Prepare(c.codes);
    // The TUC starts on the ampersanded code, at position 1 or 2. The expected marks show that
    // this cell becomes discarded once another code is taken.
    SetTuc(0, c.position);
    EXPECT_EQ(ApplyAmpCodePreference(ctx_), 1);
    EXPECT_EQ(Traces(), c.traces);
    EXPECT_EQ(ctx_.Tuc(), c.tuc);
    EXPECT_EQ(ctx_.TucPosition, c.takenPosition);
    EXPECT_EQ(Marks(0), c.marks);
  }
}

TEST_F(RulesPreferencesTest, InjuryTakesItsAmpersandedExternalCauseEvenWhenDiscarded) {
  Prepare("S068 &W19");
  SetTuc(0, 0);
  // W19's cell is discarded beforehand. The injury still takes it, and the S068 cell it leaves
  // becomes discarded.
  ctx_.grid.Cell(0, 1).mark = cmDiscarded;
  EXPECT_EQ(ApplyAmpCodePreference(ctx_), 1);
  EXPECT_EQ(Traces(), Texts{"TUC is N-code. Prefer W19   - Amp E-code"});
  EXPECT_EQ(ctx_.Tuc(), "W19  ");
  EXPECT_EQ(ctx_.TucPosition, 1);
  EXPECT_EQ(ctx_.grid.Cell(0, 0).mark, cmDiscarded);
}

TEST_F(RulesPreferencesTest, InvalidTucWhoseCandidatesAreAllRefusedKeepsTheLastCandidate) {
  // J00 is refused as trivial and no other candidate is left. The TUC stays J00, and ApplyGenPrin
  // still returns 1.
  Prepare("E86 &J00");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Select TUC = E86   - Rule2", "TUC is Invalid. Prefer J00   - First Amp code",
                             "Code J00   is Trivial."}));
  EXPECT_EQ(ctx_.Tuc(), "J00  ");
}

TEST_F(RulesPreferencesTest, AcceptedAmpCodeComesBackAfterALaterRefusal) {
  // S720 is accepted first; as an injury it then prefers V899. When V899 is refused, the TUC goes
  // back to S720, not to E86.
  Prepare("E86 &S720 &V899");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Select TUC = E86   - Rule2", "TUC is Invalid. Prefer S720  - First Amp code",
                             "TUC is N-code. Prefer V899  - Amp E-code", "Code V899  is Invalid UC.",
                             "Revert to Amp-code S720"}));
  EXPECT_EQ(ctx_.Tuc(), "S720 ");
  EXPECT_EQ(ctx_.TucPosition, 2);  // the cell stays at the last candidate
}

TEST_F(RulesPreferencesTest, AmpersandedPostoperativeComplicationResolvesToTheProcedure) {
  Prepare("Y831 &K918");
  // The TUC starts at the complication K918. The preference sends it back to the procedure Y831 at
  // position 0, returns 0 and leaves both marks active.
  SetTuc(0, 1);
  EXPECT_EQ(ApplyAmpCodePreference(ctx_), 0);
  EXPECT_EQ(Traces(), Texts{"Ampersanded PostOp resolves to complication = Y831"});
  EXPECT_EQ(ctx_.Tuc(), "Y831 ");
  EXPECT_EQ(ctx_.TucPosition, 0);
  EXPECT_EQ(Marks(0), (std::vector<int>{cmActive, cmActive}));
}

TEST_F(RulesPreferencesTest, NothingWhileLinkageReselects) {
  Prepare("Y450 / Y600 &J00");
  SetTuc(1, 0);
  // With the flag set, the same certificate that went back to Y450 in the refused-candidate test
  // keeps Y600, with no trace and a result of 1.
  ctx_.LinkageReselecting = true;
  EXPECT_EQ(ApplyAmpCodePreference(ctx_), 1);
  EXPECT_TRUE(Traces().empty());
  EXPECT_EQ(ctx_.Tuc(), "Y600 ");
}

// ---- the candidate check ---------------------------------------------------

TEST_F(RulesPreferencesTest, TrivialCandidateGivesWayToSurgery) {
  // J00 is refused as trivial, so the surgery code Y831 on the part-two line is reselected. Both
  // line-a cells end discarded.
  Prepare("E86 &J00 * Y831");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Select TUC = E86   - Rule2", "TUC is Invalid. Prefer J00   - First Amp code",
                             "Code J00   is Trivial.", "Reselecting Surgery. Prefer Y831"}));
  EXPECT_EQ(ctx_.Tuc(), "Y831 ");
  EXPECT_EQ(ctx_.TucLine, kPartTwoLine);
  EXPECT_EQ(Marks(0), (std::vector<int>{cmDiscarded, cmDiscarded}));
}

TEST_F(RulesPreferencesTest, TetanusEndsEveryCandidateCheck) {
  // X59 draws no refusal trace. The tetanus code A35 is reselected straight after the
  // first-amp-code step.
  Prepare("E86 &X59 * A35");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Select TUC = E86   - Rule2", "TUC is Invalid. Prefer X59   - First Amp code",
                             "Reselecting Tetenus. Prefer A35"}));
  EXPECT_EQ(ctx_.Tuc(), "A35  ");
  EXPECT_EQ(ctx_.TucLine, kPartTwoLine);
  EXPECT_EQ(Marks(0), (std::vector<int>{cmDiscarded, cmDiscarded}));
}

TEST_F(RulesPreferencesTest, IllDefinedTucIsRefused) {
  Prepare("R99 I10");
  SetTuc(0, 0);
  // R99 is refused with one ill-defined trace; only the result and that trace are checked.
  EXPECT_EQ(CheckCandidateTuc(ctx_, ctx_.Tuc()), 0);
  EXPECT_EQ(Traces(), Texts{"TUC R99   is Ill-Defined."});
}

TEST_F(RulesPreferencesTest, SurgeryAndTetanusCellsFollowTheCompactedLines) {
  Prepare("I10 / / Y831 A35");
  EXPECT_EQ(ctx_.SurgeryCell, (CellPos{1, 0}));
  EXPECT_EQ(ctx_.TetanusCell, (CellPos{1, 1}));

  Prepare("J00 / / Y831");
  SetTuc(0, 0);
  // Here CheckCandidateTuc returns 1 after reselecting Y831, and TucLine is the compacted 1, not
  // 2.
  EXPECT_EQ(CheckCandidateTuc(ctx_, ctx_.Tuc()), 1);
  EXPECT_EQ(Traces(), (Texts{"Code J00   is Trivial.", "Reselecting Surgery. Prefer Y831"}));
  EXPECT_EQ(ctx_.Tuc(), "Y831 ");
  EXPECT_EQ(ctx_.TucLine, 1);
}

TEST_F(RulesPreferencesTest, SuperficialInjuryReselectsTheSepsisAbove) {
  // Both sepsis codes are traced as due to S000, which GenPrin then selects. The superficial
  // injury reselects A410 on line a, and ApplyGenPrin returns 0.
  Prepare("A410 / A419 / S000");
  EXPECT_EQ(ApplyGenPrin(ctx_), 0);
  EXPECT_EQ(Traces(), (Texts{"Is A410 due to S000? YES", "Is A419 due to S000? YES",
                             "Select Initial TUC = S000  - GenPrin",
                             "Reselecting based on superficial injury. Prefer A410"}));
  EXPECT_EQ(ctx_.Tuc(), "A410 ");
  EXPECT_EQ(ctx_.TucLine, 0);
}

TEST_F(RulesPreferencesTest, ReselectSuperficialInjury) {
  struct Case {
    const char* codes;
    int line;
    bool holds;
    const char* tuc;
  };
  // The result tells whether the rule holds for the TUC's line. No case writes a trace, and the
  // TUC changes only where a sepsis code stands on a line above, even two lines up past J189.
  const Case cases[] = {
      {"S000 / A410", 0, false, "S000 "},       // on line a
      {"A410 / S000 S068", 1, false, "S000 "},  // another injury is not superficial
      {"I10 / S000", 1, true, "S000 "},         // no sepsis above: the TUC stays
      {"A410 / S000", 1, true, "A410 "},
      {"A410 / J189 / S000 S000", 2, true, "A410 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    Prepare(c.codes);
    SetTuc(c.line, 0);
    EXPECT_EQ(ReselectSuperficialInjury(ctx_), c.holds);
    EXPECT_EQ(ctx_.Tuc(), c.tuc);
    EXPECT_TRUE(Traces().empty());
  }
}

TEST(PostprocedureComplicationTest, ByLetterAndNumber) {
  struct Case {
    const char* code;
    bool expected;
  };
  // The cases sit on both sides of accepted numbers: for example, E896 and E899 hold while E897
  // does not. K91 with no fourth character, the letter A and the empty string all give false.
  const Case cases[] = {
      {"E891 ", true},  {"E896 ", true},  {"E897 ", false}, {"E899 ", true},  {"G970 ", true}, {"I979 ", true},
      {"I973 ", false}, {"H590 ", true},  {"H951 ", true},  {"H952 ", false}, {"J955 ", true}, {"J956 ", false},
      {"K910 ", true},  {"K916 ", false}, {"K919 ", true},  {"M969 ", true},  {"M967 ", false}, {"N990 ", true},
      {"N996 ", false}, {"N998 ", true},  {"A970 ", false}, {"K91  ", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPostprocedureComplication(c.code), c.expected) << c.code;
}

// ---- the E-code rule --------------------------------------------------------

TEST_F(RulesPreferencesTest, ECodeRule) {
  struct Case {
    const char* codes;
    Texts traces;  // of the general principle and the E-code rule
    const char* tuc;
  };
  // Each case runs the general principle and then the E-code rule, so the traces hold both. A TUC
  // of five blanks means a non-ampersanded E-code was rejected with nothing in its place. For
  // example, X589 stays with A221 but is rejected with A22.
  const Case cases[] = {
      {"X59", {"Select Initial TUC = X59   - GenPrin"}, "X59  "},
      {"Y600 I10", {"Select TUC = Y600  - Rule2", "Retain Non-Amped Therapy, Y600"}, "Y600 "},
      {"X59 I10", {"Select TUC = X59   - Rule2", "Non-Amped E-code, X59   rejected."}, "     "},
      {"X59 &K922", {"Select TUC = X59   - Rule2", "Choose Amp-code over E-code = K922  - E-code"}, "K922 "},
      {"X59 I10 &S068",
       {"Select TUC = X59   - Rule2", "Choose Amp-code over E-code = S068  - E-code", "Code S068  is Invalid UC.",
        "Revert to original E-code = X59   - E-code"},
       "X59  "},
      {"X589 A221", {"Select TUC = X589  - Rule2", "Retain Non-Amped Anthrax, X589"}, "X589 "},
      {"X589 A22", {"Select TUC = X589  - Rule2", "Non-Amped E-code, X589  rejected."}, "     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    Prepare(c.codes);
    // The return values of both calls are not checked here; only the traces and the TUC are.
    ApplyGenPrin(ctx_);
    ApplyECodeRule(ctx_);
    EXPECT_EQ(Traces(), c.traces);
    EXPECT_EQ(ctx_.Tuc(), c.tuc);
  }
}

TEST_F(RulesPreferencesTest, ECodeRuleKeepsTheCellOfARefusedAmpCode) {
  Prepare("X59 I10 &S068");
  ApplyGenPrin(ctx_);
  ApplyECodeRule(ctx_);
  // After going back to X59, the TUC cell stays at S068's position 2, and no cell of line a is
  // discarded.
  EXPECT_EQ(ctx_.TucPosition, 2);
  EXPECT_EQ(Marks(0), (std::vector<int>{cmActive, cmActive, cmActive}));
}

}  // namespace
}  // namespace kivo::engine::ruletest
