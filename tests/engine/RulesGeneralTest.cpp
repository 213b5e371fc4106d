// The general principle, rules 1 and 2, rule 3 and its repetition, and the
// intentional-reject restriction, each on a small certificate prepared as the
// selection run prepares it, with synthetic tables from the table builder.
#include <string>
#include <vector>

#include "RulesFixture.h"

namespace kivo::engine::ruletest {
namespace {

using Texts = std::vector<std::string>;

// Every TEST_F builds a new fixture, so the tables, the temporary folder and the message file are
// made again for each test, and Traces() only sees lines written after that test's latest Prepare.
class RulesGeneralTest : public RulesFixture {};

// ---- the general principle --------------------------------------------

TEST_F(RulesGeneralTest, SinglePartOneCodeIsFinal) {
  Prepare("I219");
  EXPECT_EQ(ApplyGenPrin(ctx_), 0);
  EXPECT_EQ(ctx_.Tuc(), "I219 ");
  EXPECT_EQ(ctx_.TucLine, 0);
  EXPECT_EQ(ctx_.TucPosition, 0);
  EXPECT_EQ(ctx_.InitialTucLine, 0);
  // The choice fell on line a, so the grid records line a as the default TUC line.
  EXPECT_TRUE(ctx_.grid.TucLineADefault);
  EXPECT_EQ(Traces(), Texts{"Select Initial TUC = I219  - GenPrin"});
  EXPECT_EQ(ctx_.PendingRejectReason, kNoPendingReject);
}

TEST_F(RulesGeneralTest, SinglePartTwoCodeIsFinal) {
  Prepare("* E119");
  EXPECT_EQ(ApplyGenPrin(ctx_), 0);
  EXPECT_EQ(ctx_.Tuc(), "E119 ");
  EXPECT_EQ(ctx_.TucLine, kPartTwoLine);
  EXPECT_EQ(ctx_.InitialTucLine, kPartTwoLine);
  EXPECT_EQ(Traces(), Texts{"Select Initial TUC = E119  - GenPrin"});
}

// With a Part II code present, GenPrin returns 1 instead of 0, so the later steps still run even
// though the TUC is already chosen.
TEST_F(RulesGeneralTest, SinglePartOneCodeWithPartTwoGoesOn) {
  Prepare("I219 * E119");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);  // the ampersanded-code preference's result
  EXPECT_EQ(ctx_.Tuc(), "I219 ");
  EXPECT_EQ(ctx_.InitialTucLine, 0);
  EXPECT_EQ(Traces(), Texts{"Select Initial TUC = I219  - GenPrin"});
}

TEST_F(RulesGeneralTest, EveryUpperCodeDueToTheLowestCode) {
  Prepare("I500 / I219 / I10");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(ctx_.Tuc(), "I10  ");
  EXPECT_EQ(ctx_.TucLine, 2);
  EXPECT_EQ(ctx_.InitialTucLine, 2);
  EXPECT_EQ(Traces(), (Texts{"Is I500 due to I10? YES", "Is I219 due to I10? YES",
                             "Select Initial TUC = I10   - GenPrin"}));
  EXPECT_EQ(stats_.CausalPositive, 2u);
  EXPECT_FALSE(ctx_.AmbivalentDecisionUsed);
}

TEST_F(RulesGeneralTest, NoAnswerHandsOverToRule1AndClearsAnEarlierMaybe) {
  // The I251|I10 row carries M, so that answer is MAYBE. J189|I10 has no row, so it is NO. GenPrin
  // therefore hands over to Rule1, whose only question is also NO, and Rule2 takes the first code
  // of line a. The MAYBE is counted in CausalAmbivalent, yet AmbivalentDecisionUsed still ends
  // false.
  Prepare("I251 / J189 / I10");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Is I251 due to I10? MAYBE", "Is J189 due to I10? NO", "No TUC by GenPrin - Apply Rule1",
                             "Is I251 due to J189? NO", "Select TUC = I251  - Rule2"}));
  EXPECT_EQ(ctx_.Tuc(), "I251 ");
  EXPECT_TRUE(ctx_.grid.TucLineADefault);  // a Rule2 choice on line a
  EXPECT_FALSE(ctx_.AmbivalentDecisionUsed);
  EXPECT_EQ(stats_.CausalAmbivalent, 1u);
  EXPECT_EQ(stats_.CausalPositive, 1u);
  EXPECT_EQ(stats_.CausalNegative, 2u);
}

TEST_F(RulesGeneralTest, CodeWithoutCausalEntryRejectsInGenPrin) {
  // C169 starts no TABA row. The lookup writes one trace, leaves a pending rrNoEntryInTableC with
  // the padded code as reject text, keeps the TUC blank and counts the miss as negative.
  Prepare("C169 / I10");
  EXPECT_EQ(ApplyGenPrin(ctx_), 0);
  EXPECT_EQ(Traces(), Texts{"No Causal entry for code C169"});
  EXPECT_EQ(ctx_.PendingRejectReason, rrNoEntryInTableC);
  EXPECT_EQ(ctx_.RejectCodeText, "C169 ");
  EXPECT_EQ(ctx_.Tuc(), "     ");
  EXPECT_EQ(stats_.CausalNegative, 1u);
}

TEST_F(RulesGeneralTest, CodeWithoutCausalEntryRejectsInRule1) {
  // Here line b holds two codes, and the missing entry is met in Rule1 rather than in GenPrin.
  Prepare("C169 / I10 I64");
  // GenPrin passes on the result of the Rule3 that follows Rule1, which does
  // nothing without a TUC; the pending reason rejects the record.
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), Texts{"No Causal entry for code C169"});
  EXPECT_EQ(ctx_.PendingRejectReason, rrNoEntryInTableC);
  EXPECT_EQ(ctx_.RejectCodeText, "C169 ");
  EXPECT_EQ(ctx_.Tuc(), "     ");
}

// ---- rule 1 and rule 2 ---------------------------------------------------

TEST_F(RulesGeneralTest, Rule1FollowsTheCausalChain) {
  // Each case names the expected trace lines and the cell Rule1 should finally pick.
  struct Case {
    const char* codes;
    Texts traces;
    const char* tuc;
    int line;
    int position;
  };
  const Case cases[] = {
      {"A419 / J189 / C349 I10",
       {"Is A419 due to J189? YES", "Is J189 due to C349? YES", "Select TUC = C349  - Rule1"}, "C349 ", 2, 0},
      // After a NO the next code of the partner line is asked.
      {"A419 / I10 J189 / C349 I64",
       {"Is A419 due to I10? NO", "Is A419 due to J189? YES", "Is J189 due to C349? YES", "Select TUC = C349  - Rule1"},
       "C349 ", 2, 0},
      // The chain ends at the code that is due to nothing below it.
      {"A419 / J189 / I10 I64",
       {"Is A419 due to J189? YES", "Is J189 due to I10? NO", "Is J189 due to I64? NO", "Select TUC = J189  - Rule1"},
       "J189 ", 1, 0},
  };
  // SCOPED_TRACE tags each failure with its codes text, and Prepare resets the trace start for
  // every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    Prepare(c.codes);
    EXPECT_EQ(ApplyGenPrin(ctx_), 1);
    EXPECT_EQ(Traces(), c.traces);
    EXPECT_EQ(ctx_.Tuc(), c.tuc);
    EXPECT_EQ(ctx_.TucLine, c.line);
    EXPECT_EQ(ctx_.TucPosition, c.position);
    EXPECT_EQ(ctx_.PendingRejectReason, kNoPendingReject);
  }
}

TEST_F(RulesGeneralTest, Rule1StopsAtAnAmpersandedTherapyPartnerAndTakesIt) {
  Prepare("K922 / I10 &Y600 / E119 C349");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Is K922 due to I10? NO", "Is K922 due to Y600? YES",
                             "Ampersanded therapy - terminate Rule1", "Select TUC = Y600  - Rule1"}));
  EXPECT_EQ(ctx_.Tuc(), "Y600 ");
  EXPECT_EQ(ctx_.TucLine, 1);
  EXPECT_EQ(ctx_.TucPosition, 1);
}

TEST_F(RulesGeneralTest, Rule1PassesOverMarkedPartners) {
  // A marked partner gives way to the next unmarked code of its line.
  Prepare("A419 / I10 J189 / C349 I64");
  // Discarding cell (1,0) makes Rule1 skip I10 and ask J189 first. Compare the second case of
  // Rule1FollowsTheCausalChain, which asks I10 before J189.
  ctx_.grid.Cell(1, 0).mark = cmDiscarded;
  EXPECT_EQ(ApplyRule1Or2(ctx_, 2), 1);
  EXPECT_EQ(Traces(), (Texts{"Is A419 due to J189? YES", "Is J189 due to C349? YES", "Select TUC = C349  - Rule1"}));

  // When the partner line then holds one active code and the line below it
  // none, the line is left without a question, and Rule2 chooses.
  Prepare("A419 / I10 J189");
  // After the discard, J189 is line b's only active code and no line lies below it, so no question
  // is asked.
  ctx_.grid.Cell(1, 0).mark = cmDiscarded;
  EXPECT_EQ(ApplyRule1Or2(ctx_, 1), 1);
  EXPECT_EQ(Traces(), Texts{"Select TUC = A419  - Rule2"});
  EXPECT_EQ(ctx_.Tuc(), "A419 ");
}

TEST_F(RulesGeneralTest, Rule1AsksEveryCodeOfAFullLineAndStaysInTheGrid) {
  // Line b holds eight copies of K922. I10 has no TABA row for K922, so each of the eight
  // questions is NO and Rule2 keeps I10.
  Prepare("I10 / K922 K922 K922 K922 K922 K922 K922 K922");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  Texts expected(8, "Is I10 due to K922? NO");
  expected.push_back("Select TUC = I10   - Rule2");
  EXPECT_EQ(Traces(), expected);
  EXPECT_EQ(ctx_.Tuc(), "I10  ");
}

TEST_F(RulesGeneralTest, IntentionalRejectOnLineAWithSeveralCodes) {
  // Reject code '0' makes InconDursPending true in Prepare. Line a holds more than one code, so
  // the whole line is dropped (its count becomes 0), Rule2 picks the Part II code and the pending
  // flag is cleared.
  Prepare("I219 I10 * E119", {' ', '0'});
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"InconDurs - ignore line 1 - Rule1", "Select TUC = E119  - Rule2"}));
  EXPECT_EQ(ctx_.Tuc(), "E119 ");
  EXPECT_EQ(ctx_.TucLine, kPartTwoLine);
  EXPECT_FALSE(ctx_.InconDursPending);
  EXPECT_EQ(ctx_.grid.Count(0), 0);

  // Without a Part II code nothing is left to choose.
  Prepare("I219 I10", {' ', '0'});
  // Only the traces and the pending state are checked here, so the return value is ignored.
  ApplyGenPrin(ctx_);
  EXPECT_EQ(Traces(), (Texts{"InconDurs - ignore line 1 - Rule1", "No TUC - REJECTED"}));
  EXPECT_EQ(ctx_.PendingRejectReason, rrNoTuc);
  EXPECT_EQ(ctx_.RejectCodeText, "     ");
  EXPECT_EQ(ctx_.Tuc(), "     ");
}

TEST_F(RulesGeneralTest, SingleCodeOnLineAIsTakenWhateverTheRejectCode) {
  // With one code on line a the reject code changes nothing, and GenPrin takes that code as usual.
  Prepare("I219 * E119", {' ', '0'});
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), Texts{"Select Initial TUC = I219  - GenPrin"});
  EXPECT_EQ(ctx_.Tuc(), "I219 ");
}

// ---- the intentional-reject restriction ----------------------------------

TEST_F(RulesGeneralTest, TucOnTheRejectLineIsReselectedAbove) {
  Prepare("I500 / I10", {' ', '1'});
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Is I500 due to I10? YES", "Select Initial TUC = I10   - GenPrin",
                             "TUC on reject line, apply restriction - reselect", "InconDurs - ignore line 2",
                             "Select Initial TUC = I500  - GenPrin"}));
  EXPECT_EQ(ctx_.Tuc(), "I500 ");
  EXPECT_EQ(ctx_.TucLine, 0);
  EXPECT_EQ(ctx_.grid.Count(1), 0);
}

TEST_F(RulesGeneralTest, RestrictionIsDroppedForATrivialFirstListedTuc) {
  Prepare("J00 / I10", {' ', '1'});
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Is J00 due to I10? YES", "Select Initial TUC = I10   - GenPrin",
                             "TUC on reject line, apply restriction - reselect", "InconDurs - ignore line 2",
                             "Select Initial TUC = J00   - GenPrin", "TUC J00   is Triv - 1st listed. Ignore Int. Rej.",
                             "Select Initial TUC = I10   - GenPrin"}));
  EXPECT_EQ(ctx_.Tuc(), "I10  ");
  EXPECT_EQ(ctx_.TucLine, 1);
  EXPECT_EQ(Marks(0), std::vector<int>{cmDiscarded});
  EXPECT_EQ(ctx_.grid.Count(1), 1);
  EXPECT_FALSE(ctx_.InconDursPending);
}

TEST_F(RulesGeneralTest, IgnoreIntentionalReject) {
  // Each case prepares a record without a reject code and sets the TUC cell directly. It then
  // checks whether the restriction is waived and which trace, if any, explains the waiver.
  struct Case {
    const char* codes;
    int position;
    bool holds;
    Texts traces;
  };
  const Case cases[] = {
      {"R99 I10", 0, true, {"TUC R99   is Ill-Defined. Ignore Int. Rej."}},
      {"J00 I10", 0, true, {"TUC J00   is Triv - 1st listed. Ignore Int. Rej."}},
      {"I10 J00", 1, false, {}},  // trivial, but an active code precedes it
      {"I10 J00", 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    Prepare(c.codes);
    SetTuc(0, c.position);
    EXPECT_EQ(IgnoreIntentionalReject(ctx_), c.holds);
    EXPECT_EQ(Traces(), c.traces);
  }
}

// ---- rule 3 ----------------------------------------------------------------

TEST_F(RulesGeneralTest, CircularDirectSequelChainIsRejected) {
  // TABB holds C169 DS K259 and K259 DS C169. After Rule2 picks C169, Rule3 follows the pair back
  // to C169 and rejects it as a circular loop. DecisionCounts stays all zero, so the looping
  // answers are not counted.
  Prepare("C169 K259");
  EXPECT_EQ(ApplyGenPrin(ctx_), 0);
  EXPECT_EQ(Traces(), (Texts{"Select TUC = C169  - Rule2", "DS    C169 K259 YES", "DS    K259 C169 YES"}));
  EXPECT_EQ(ctx_.PendingRejectReason, rrCircularLinkageLoop);
  EXPECT_EQ(ctx_.RejectCodeText, "C169 ");
  for (const auto& row : stats_.DecisionCounts) EXPECT_EQ(row, (std::array<unsigned, 2>{0, 0}));
}

TEST_F(RulesGeneralTest, IllDefinedDirectSequelResultIsUndone) {
  Prepare("I64 * I38");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Select Initial TUC = I64   - GenPrin", "DS    I64 I38 R99   YES",
                             "Last DS is IllDef - revert to I64"}));
  EXPECT_EQ(ctx_.Tuc(), "I64  ");
  EXPECT_EQ(ctx_.TucLine, 0);
  EXPECT_EQ(ctx_.TucPosition, 0);
  EXPECT_EQ(Marks(kPartTwoLine), std::vector<int>{cmDiscarded});
  EXPECT_EQ(stats_.DecisionCounts[1][0], 1u);  // DS
  EXPECT_FALSE(ctx_.AmbivalentDecisionUsed);
}

TEST_F(RulesGeneralTest, MaybeDirectSequelWithResultCodeDiscardsBothCells) {
  // The I219 DSC I694 row has result I694 and M, so the answer is MAYBE. Both source cells are
  // discarded, the result becomes the TUC on the Part II line (which also becomes the initial
  // line), and the ambivalent DSC count is raised.
  Prepare("I219 * I694");
  EXPECT_EQ(ApplyGenPrin(ctx_), 1);
  EXPECT_EQ(Traces(), (Texts{"Select Initial TUC = I219  - GenPrin", "DSC   I219 I694 I694  MAYBE"}));
  EXPECT_EQ(ctx_.Tuc(), "I694 ");
  EXPECT_EQ(ctx_.TucLine, kPartTwoLine);
  EXPECT_EQ(ctx_.InitialTucLine, kPartTwoLine);
  EXPECT_EQ(Marks(0), std::vector<int>{cmDiscarded});
  EXPECT_EQ(Marks(kPartTwoLine), std::vector<int>{cmDiscarded});
  EXPECT_TRUE(ctx_.AmbivalentDecisionUsed);
  EXPECT_EQ(stats_.DecisionCounts[2][1], 1u);  // DSC, ambivalent
}

TEST_F(RulesGeneralTest, Rule3DoesNothingWithoutATucOrWhileLinkageReselects) {
  // Without a TUC, Rule3 returns 1 and changes nothing.
  Prepare("I48 I64");
  EXPECT_EQ(ApplyRule3(ctx_), 1);
  EXPECT_EQ(ctx_.Tuc(), "     ");

  SetTuc(0, 0);
  ctx_.LinkageReselecting = true;
  // With a TUC set, LinkageReselecting makes Rule3 return 0 without asking anything.
  EXPECT_EQ(ApplyRule3(ctx_), 0);
  EXPECT_EQ(ctx_.Tuc(), "I48  ");
  EXPECT_TRUE(Traces().empty());
}

TEST_F(RulesGeneralTest, RepeatRule3ClearsTheMarksAndAppliesRule3Again) {
  Prepare("I48 I64");
  SetTuc(0, 0);
  // The discard on I64 would keep Rule3 from seeing it. RepeatRule3 first resets the line's marks
  // to active, then runs Rule3, which moves the TUC to I64.
  ctx_.grid.Cell(0, 1).mark = cmDiscarded;
  RepeatRule3(ctx_);
  EXPECT_EQ(Traces(), (Texts{"DS    I48 I64 YES", "TUC changed from I48   by Rule3"}));
  EXPECT_EQ(ctx_.Tuc(), "I64  ");
  EXPECT_EQ(Marks(0), (std::vector<int>{cmActive, cmActive}));

  // With codes on the line below the TUC's line only the marks are cleared.
  Prepare("I48 I64 / I10");
  SetTuc(0, 0);
  ctx_.grid.Cell(0, 1).mark = cmDiscarded;
  RepeatRule3(ctx_);
  EXPECT_TRUE(Traces().empty());
  EXPECT_EQ(ctx_.Tuc(), "I48  ");
  EXPECT_EQ(Marks(0), (std::vector<int>{cmActive, cmActive}));

  // Line e is the last Part I line: Part II codes do not stand below it.
  Prepare("I10 / I10 / I10 / I10 / I48 * I64");
  // Line e (index 4) is the TUC line, and Rule3 still runs after the marks are cleared. The DS
  // answer moves the TUC to the Part II line.
  SetTuc(4, 0);
  RepeatRule3(ctx_);
  EXPECT_EQ(Traces(), (Texts{"DS    I48 I64 YES", "TUC changed from I48   by Rule3"}));
  EXPECT_EQ(ctx_.TucLine, kPartTwoLine);
}

// ---- per-record state -------------------------------------------------------

TEST_F(RulesGeneralTest, EveryRecordStartsWithAFreshSelectionState) {
  // Every per-record field is made non-default so that BeginRecord can be seen to reset each one.
  Prepare("I64 * I38");
  ApplyGenPrin(ctx_);
  ctx_.PendingRejectReason = rrNoTuc;
  ctx_.RejectCodeText = "I64  ";
  ctx_.InconDursPending = true;
  ctx_.LinkageReselecting = true;
  ctx_.AmbivalentDecisionUsed = true;
  ctx_.RareCauseFlag = true;
  ctx_.SurgeryCell = CellPos{1, 2};
  ctx_.TetanusCell = CellPos{3, 4};

  CertificateRecord next;
  next.Set(cert::RecordKey, "2009NY000124");
  ctx_.BeginRecord(next, "0950");
  EXPECT_EQ(ctx_.Tuc(), "     ");
  // A reset line or position reads -1, meaning no cell is chosen.
  EXPECT_EQ(ctx_.TucLine, -1);
  EXPECT_EQ(ctx_.TucPosition, -1);
  EXPECT_EQ(ctx_.InitialTucLine, -1);
  EXPECT_EQ(ctx_.PendingRejectReason, kNoPendingReject);
  EXPECT_EQ(ctx_.RejectCodeText, "");
  EXPECT_FALSE(ctx_.InconDursPending);
  EXPECT_FALSE(ctx_.LinkageReselecting);
  EXPECT_FALSE(ctx_.AmbivalentDecisionUsed);
  EXPECT_FALSE(ctx_.RareCauseFlag);
  EXPECT_FALSE(ctx_.SurgeryCell.Valid());
  EXPECT_FALSE(ctx_.TetanusCell.Valid());
  EXPECT_FALSE(ctx_.grid.TucLineADefault);
  EXPECT_FALSE(ctx_.grid.AnyCodeExcluded());
  // Rule3 on the fresh record finds no TUC to work on.
  EXPECT_EQ(ApplyRule3(ctx_), 1);
  EXPECT_EQ(ctx_.Tuc(), "     ");
}

TEST(AnswerWordTest, NamesTheAnswer) {
  // The words for 0, 1 and 2 are NO, YES and MAYBE. 11 and 22 give the same words as 1 and 2, and
  // a negative answer gives an empty string.
  EXPECT_STREQ(AnswerWord(0), "NO");
  EXPECT_STREQ(AnswerWord(1), "YES");
  EXPECT_STREQ(AnswerWord(2), "MAYBE");
  EXPECT_STREQ(AnswerWord(11), "YES");  // a modification answer with line condition 1
  EXPECT_STREQ(AnswerWord(22), "MAYBE");
  EXPECT_STREQ(AnswerWord(-1), "");
}

}  // namespace
}  // namespace kivo::engine::ruletest
