// The bundled sample: its input file reads through the run files and its
// certificates are prepared with the bundled synthetic tables of the 2010
// edition, showing what the sample is meant to show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CertificateGrid.h"
#include "engine/DecisionTables.h"
#include "engine/RunFiles.h"
#include "engine/SelectionContext.h"
#include "engine/TraceMessages.h"
#include "shared/Edition.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

const std::string kSample = std::string(KIVO_SOURCE_DIR) + "/data/sample/";

// The text of every message line after "01" in a .KMS file, of the
// certificates numbered from first to last.
std::vector<std::string> TraceTexts(const std::string& kms, const std::string& first, const std::string& last) {
  std::vector<std::string> texts;
  for (std::size_t at = 0; at + 263 <= kms.size(); at += 263) {
    if (kms.compare(at + 12, 2, "01") == 0) continue;
    const std::string certificate = kms.substr(at + 6, 6);
    if (certificate < first || certificate > last) continue;
    std::string text = kms.substr(at + 16, 245);
    text.erase(text.find_last_not_of(' ') + 1);
    texts.push_back(text);
  }
  return texts;
}

TEST(SampleDataTest, CertificatesPrepareWithTheSampleTables) {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scoped(ui);

  RunFiles files;
  files.SetRunFileNames(dir.File("DEMO10.KIN"), kSample + "Tables/");
  SelectionRunStatistics stats;
  files.Statistics = &stats;
  DecisionTables tables(kSample + "Tables/", kEdition2010.tableSuffix);
  tables.Statistics = &stats;
  ASSERT_EQ(tables.CheckDecisionTables(), 1);
  ASSERT_TRUE(files.OpenInputFile(kSample + "DEMO10.KIN"));
  ASSERT_TRUE(files.OpenMessageFile());
  ASSERT_TRUE(files.OpenRejectFile());

  struct Expected {
    std::string certificate;
    int parsed;
    std::vector<std::string> lineA;  // line a after the preparation; "&" marks a joined code
    std::vector<std::string> lineB;
    char rejectCode;                 // column 43 of the selection record afterwards
  };
  const std::vector<Expected> expected = {
      {"000000", 0, {}, {}, ' '},  // the header record has no codes
      {"000101", 1, {"I219"}, {"I10"}, ' '},
      {"000102", 1, {"I219", "&I38", "I500"}, {"I10"}, ' '},
      {"000103", 1, {"J189"}, {"C349"}, ' '},
      {"000104", 1, {"I500"}, {"I10", "I219"}, ' '},
      {"000105", 1, {"S720"}, {"W19"}, ' '},
      {"000106", 1, {"R54"}, {"J189"}, ' '},
  };

  // The certificates listed here come first; the later ones show other
  // steps and are only prepared.
  SelectionContext ctx(files, tables, stats);
  CertificateRecord record;
  std::size_t n = 0;
  while (files.ReadInputRecord(record) > 0) {
    ctx.BeginRecord(record, kEdition2010.stamp);
    if (n == expected.size()) {
      if (ParseEntityAxisCodes(ctx) == 1) {
        ValidateRecordFields(ctx);
        CompactCertificateLines(ctx);
      }
      continue;
    }
    const Expected& e = expected[n++];
    EXPECT_EQ(ctx.TraceCertificate, e.certificate);
    const int parsed = ParseEntityAxisCodes(ctx);
    EXPECT_EQ(parsed, e.parsed) << e.certificate;
    if (parsed == 0) continue;
    ValidateRecordFields(ctx);
    CompactCertificateLines(ctx);
    EXPECT_EQ(ctx.PendingRejectReason, kNoPendingReject) << e.certificate;
    for (int line : {0, 1}) {
      const std::vector<std::string>& want = line == 0 ? e.lineA : e.lineB;
      std::vector<std::string> got;
      for (int p = 0; p < ctx.grid.Count(line); ++p) {
        const GridCell& cell = ctx.grid.Cell(line, p);
        got.push_back((cell.ampersand ? "&" : "") + cell.code);
      }
      EXPECT_EQ(got, want) << e.certificate << " line " << line;
    }
    EXPECT_EQ(ctx.selection.At(sel::RejectCode.column), e.rejectCode) << e.certificate;
  }
  EXPECT_EQ(n, expected.size());
  files.CloseAll();

  // 000102: I518 on line a is replaced by its first and third substitute,
  // the first keeping the ampersand; 000106: line b is empty, so J189 moves
  // up from line c.
  const std::vector<std::string> traces =
      TraceTexts(test::ReadFileBytes(dir.File("DEMO10.KMS")), "000000", "000106");
  const std::vector<std::string> wantTraces = {
      "No codes found on record.",
      "Line 1 Term 2 Updated via withsub table I38  I500",
  };
  EXPECT_EQ(traces, wantTraces);
  EXPECT_TRUE(ui.Texts().empty());
}

}  // namespace
}  // namespace kivo::engine
