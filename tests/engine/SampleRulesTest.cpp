// The bundled sample's certificates 000110-000136 with the bundled synthetic
// tables of the 2010 edition: each shows the general principle, rules 1 to 3,
// the ampersanded-code preference, the candidate check or the E-code rule.
// The steps run in the selection run's order, without the senility,
// ill-defined and RuleB-D steps, which leave these certificates alone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/CertificateGrid.h"
#include "engine/DecisionTables.h"
#include "engine/RunFiles.h"
#include "engine/SelectionContext.h"
#include "engine/SelectionRules.h"
#include "engine/TraceMessages.h"
#include "shared/Edition.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

// Built from KIVO_SOURCE_DIR so the test finds the bundled sample and its Tables folder wherever
// it runs.
const std::string kSample = std::string(KIVO_SOURCE_DIR) + "/data/sample/";

// The result expected for one certificate: its message lines in the order written, its final TUC
// and its pending reject reason.
struct Expected {
  std::vector<std::string> traces;
  // Always five characters, padded with spaces, as in "I10  "; five spaces means no TUC was left,
  // as for 000118 and 000132.
  std::string tuc;
  // Defaults to no pending reject, so only 000118 and 000121 name a reason.
  int pending = kNoPendingReject;
};

// Derived by hand from the rules and the sample tables.
std::map<std::string, Expected> ExpectedResults() {
  // Keyed by certificate number; the test compares sizes, so every certificate from 000110 to
  // 000199 in the input needs an entry here and no entry may lack one.
  return {
      {"000110", {{"Select Initial TUC = C169  - GenPrin"}, "C169 "}},
      {"000111",
       {{"Is I259 due to I10? YES", "Is I251 due to I10? YES", "Select Initial TUC = I10   - GenPrin"}, "I10  "}},
      {"000112",
       {{"Is A419 due to J189? YES", "Is J189 due to C349? YES", "Select TUC = C349  - Rule1"}, "C349 "}},
      {"000113",
       {{"Is I500 due to I38? MAYBE", "Is J189 due to I38? NO", "No TUC by GenPrin - Apply Rule1",
         "Is I500 due to J189? NO", "Select TUC = I500  - Rule2"},
        "I500 "}},
      {"000114",
       {{"Is K922 due to I10? NO", "Is K922 due to Y450? YES", "Ampersanded therapy - terminate Rule1",
         "Select TUC = Y450  - Rule1"},
        "Y450 "}},
      {"000115", {{"InconDurs - ignore line 1 - Rule1", "Select TUC = E119  - Rule2"}, "E119 "}},
      {"000116",
       {{"Is I500 due to I10? YES", "Select Initial TUC = I10   - GenPrin",
         "TUC on reject line, apply restriction - reselect", "InconDurs - ignore line 2",
         "Select Initial TUC = I500  - GenPrin"},
        "I500 "}},
      {"000117",
       {{"Is K089 due to I10? YES", "Select Initial TUC = I10   - GenPrin",
         "TUC on reject line, apply restriction - reselect", "InconDurs - ignore line 2",
         "Select Initial TUC = K089  - GenPrin", "TUC K089  is Triv - 1st listed. Ignore Int. Rej.",
         "Select Initial TUC = I10   - GenPrin"},
        "I10  "}},
      {"000118", {{"No Causal entry for code C169"}, "     ", rrNoEntryInTableC}},
      {"000119", {{"Select Initial TUC = I48   - GenPrin", "DS    I48 I64 YES"}, "I64  "}},
      {"000120", {{"Select Initial TUC = I64   - GenPrin", "DSC   I64 I694 I694  YES"}, "I694 "}},
      {"000121",
       {{"Select TUC = K250  - Rule2", "DS    K250 K259 YES", "DS    K259 K250 YES"}, "K250 ",
        rrCircularLinkageLoop}},
      // Rule3 repeated at the end meets the ill-defined result once more.
      {"000122",
       {{"Select Initial TUC = N189  - GenPrin", "DS    N189 N390 R99   YES", "Last DS is IllDef - revert to N189",
         "DS    N189 N390 R99   YES", "Last DS is IllDef - revert to N189"},
        "N189 "}},
      {"000123",
       {{"Select TUC = W79   - Rule2", "TUC is NOT Poisoning. No DS",
         "TUC is Poisoning or Aspiration. Prefer T179  - Amp E-code", "Code T179  is Invalid UC.",
         "No good Amp - Revert to Previous TUC W79"},
        "W79  "}},
      {"000124",
       {{"Select TUC = Y600  - Rule2", "TUC is Med-care. Prefer W79   - Amp E-code",
         "TUC is Asphyxia. W79   - Look for another Amp code", "TUC is Med-care. Prefer X59   - Amp E-code"},
        "X59  "}},
      {"000125",
       {{"Is Y450 due to Y600? YES", "Select TUC = Y600  - Rule1", "TUC is Med-care. Prefer K089  - Amp E-code",
         "Code K089  is Trivial.", "Revert to first therapy/surgery/sequela: TUC = Y450"},
        "Y450 "}},
      {"000126", {{"Select TUC = S720  - Rule2", "TUC is N-code. Prefer W19   - Amp E-code"}, "W19  "}},
      {"000127",
       {{"Is A419 due to S000? YES", "Select Initial TUC = S000  - GenPrin",
         "Reselecting based on superficial injury. Prefer A419"},
        "A419 "}},
      {"000128",
       {{"Select TUC = E87   - Rule2", "TUC is Invalid. Prefer K089  - First Amp code", "Code K089  is Trivial.",
         "Reselecting Surgery. Prefer Y839", "Retain Non-Amped Therapy, Y839"},
        "Y839 "}},
      {"000129",
       {{"Select TUC = E87   - Rule2", "TUC is Invalid. Prefer X59   - First Amp code",
         "Reselecting Tetenus. Prefer A35"},
        "A35  "}},
      // The E-code rule chooses K720, which Rule3 repeated at the end undoes.
      {"000130",
       {{"Select TUC = X59   - Rule2", "Choose Amp-code over E-code = K720  - E-code", "DS    K720 X59 YES",
         "TUC changed from K720  by Rule3"},
        "X59  "}},
      {"000131",
       {{"Is K922 due to I10? NO", "Is K922 due to K918? YES", "Is K918 due to Y839? NO", "Is K918 due to E119? NO",
         "Select TUC = K918  - Rule1", "Ampersanded PostOp resolves to complication = Y839",
         "Retain Non-Amped Therapy, Y839"},
        "Y839 "}},
      {"000132", {{"Select TUC = X59   - Rule2", "Non-Amped E-code, X59   rejected."}, "     "}},
      {"000133",
       {{"Select TUC = X59   - Rule2", "Choose Amp-code over E-code = S720  - E-code", "Code S720  is Invalid UC.",
         "Revert to original E-code = X59   - E-code"},
        "X59  "}},
      {"000134", {{"Select TUC = X589  - Rule2", "Retain Non-Amped Anthrax, X589"}, "X589 "}},
      {"000135",
       {{"Select TUC = E87   - Rule2", "TUC is Invalid. Prefer S061  - First Amp code",
         "TUC is N-code. Prefer V899  - Amp E-code", "Code V899  is Invalid UC.", "Revert to Amp-code S061"},
        "S061 "}},
      {"000136", {{"Select Initial TUC = E119  - GenPrin"}, "E119 "}},
  };
}

// The message texts after "01" of one certificate in a .KMS file.
std::vector<std::string> TracesOf(const std::string& kms, const std::string& certificate) {
  // Reads the message file as fixed 263-byte records and keeps a trailing fragment shorter than
  // that out of the loop.
  std::vector<std::string> texts;
  for (std::size_t at = 0; at + 263 <= kms.size(); at += 263) {
    // Bytes 6 to 11 hold the certificate number and bytes 12 to 13 the line type; lines of type
    // "01" are skipped.
    if (kms.compare(at + 6, 6, certificate) != 0 || kms.compare(at + 12, 2, "01") == 0) continue;
    // The text is the 245 bytes from offset 16.
    std::string text = kms.substr(at + 16, 245);
    // Trailing blanks are trimmed; an all-blank text gives npos, and npos + 1 wraps to 0, so the
    // whole text is erased and an empty string is kept.
    text.erase(text.find_last_not_of(' ') + 1);
    texts.push_back(text);
  }
  return texts;
}

// Runs the selection steps on the sample certificates 000110 to 000199 and compares each one's
// messages, TUC and reject reason with the hand-derived results.
TEST(SampleRulesTest, CertificatesShowTheRules) {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scoped(ui);

  RunFiles files;
  files.SetRunFileNames(dir.File("DEMO10.KIN"), kSample + "Tables/");
  SelectionRunStatistics stats;
  // Files and tables share one statistics object so both report into the same run totals.
  files.Statistics = &stats;
  DecisionTables tables(kSample + "Tables/", kEdition2010.tableSuffix);
  tables.Statistics = &stats;
  ASSERT_TRUE(files.OpenInputFile(kSample + "DEMO10.KIN"));
  ASSERT_TRUE(files.OpenMessageFile());
  ASSERT_TRUE(files.OpenRejectFile());

  const std::map<std::string, Expected> expected = ExpectedResults();
  std::map<std::string, std::string> tucs;
  std::map<std::string, int> pending;
  SelectionContext ctx(files, tables, stats);
  CertificateRecord record;
  while (files.ReadInputRecord(record) > 0) {
    const std::string number(record.Get(cert::CertificateNumber));
    // The numbers are six zero-padded digits, so string comparison orders them as numbers; skipped
    // records are never begun and write no messages.
    if (number < "000110" || number > "000199") continue;
    ctx.BeginRecord(record, kEdition2010.stamp);
    // ASSERT stops the test at the first certificate whose codes fail to parse, since the later
    // steps need a parsed grid.
    ASSERT_EQ(ParseEntityAxisCodes(ctx), 1) << number;
    ValidateRecordFields(ctx);
    CompactCertificateLines(ctx);
    // The reject code is read from the input record, before any step can change the selection
    // record.
    const char rejectCode = record.At(cert::RejectCode.column);
    // A code from '0' to '4' marks an intentional reject.
    const bool intentionalReject = rejectCode >= '0' && rejectCode <= '4';
    ctx.InconDursPending = intentionalReject;
    // The added 1 makes go nonzero for an intentional reject, so Rule3 still runs even when
    // ApplyGenPrin returns 0.
    int go = ApplyGenPrin(ctx) + (intentionalReject ? 1 : 0);
    // A reject reason already set by ApplyGenPrin skips Rule3, the E-code rule and the repeated
    // Rule3.
    if (ctx.PendingRejectReason == kNoPendingReject) {
      if (go != 0) go = ApplyRule3(ctx);
      ApplyECodeRule(ctx);
      // The repeat runs only when a TUC survives with no reject; for 000122 and 000130 it produces
      // the final trace lines.
      if (ctx.Tuc() != "     " && ctx.PendingRejectReason == kNoPendingReject) RepeatRule3(ctx);
    }
    // Results are stored by certificate number and checked after the run, so one failing
    // certificate does not hide the others.
    tucs[number] = ctx.Tuc();
    pending[number] = ctx.PendingRejectReason;
  }
  files.CloseAll();

  const std::string kms = test::ReadFileBytes(dir.File("DEMO10.KMS"));
  // Equal sizes together with the presence check below mean the run saw exactly the expected
  // certificates.
  EXPECT_EQ(tucs.size(), expected.size());
  for (const auto& [number, e] : expected) {
    SCOPED_TRACE(number);
    // ASSERT stops here because indexing tucs with a missing number would insert an empty entry
    // and report misleading mismatches.
    ASSERT_TRUE(tucs.count(number));
    EXPECT_EQ(TracesOf(kms, number), e.traces);
    EXPECT_EQ(tucs[number], e.tuc);
    EXPECT_EQ(pending[number], e.pending);
  }
  // No text reached the scripted user interface, so the run neither prompted nor reported anything
  // to the user.
  EXPECT_TRUE(ui.Texts().empty());
}

}  // namespace
}  // namespace kivo::engine
