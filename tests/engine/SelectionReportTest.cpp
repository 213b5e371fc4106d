// The statistics report of a selection run: the arithmetic of its figures,
// the sections left out when their base is 0, the rounding of percentages,
// differences that would go below zero, and the file it writes.
#include <gtest/gtest.h>

#include <string>

#include "engine/SelectionReport.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;

RunFileNames Names(const std::string& directory = "/data/") {
  return MakeRunFileNames(directory + "NY09012.KIN", "/tables/");
}

// The organisation and the date are fixed so the text can be compared exactly. The statistics go
// by non-const reference because formatting writes totals back into them.
std::string Report(SelectionRunStatistics& stats) {
  return FormatKivoStatistics(Names(), stats, "SYNTHETIC HEALTH DEPARTMENT", "03/15/2010");
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// FormatPercent gives a six-character field with two decimals.
TEST(SelectionReportTest, PercentagesRoundAsTheCLibraryPrintsThem) {
  struct Case {
    unsigned count;
    unsigned base;
    const char* text;
  };
  const Case cases[] = {
      {1, 32, "  3.12"},  // 3.125 exactly: the tie goes to the even digit
      {3, 32, "  9.38"},  // 9.375 exactly
      {2, 3, " 66.67"},
      {1, 8, " 12.50"},
      {7, 7, "100.00"},
      {0, 5, "  0.00"},
      {3, 0, "  0.00"},   // no base: nothing is divided
  };
  // The count and base are streamed into the failure message so a failing case names itself.
  for (const Case& c : cases) EXPECT_EQ(FormatPercent(c.count, c.base), c.text) << c.count << "/" << c.base;
}

// Worked figures: 2 rejected without processing (1 invalid + 1 reject 9) is 20.00% of 10. That
// leaves 8 processed, and the 1 rejected during processing is 12.50% of those 8, not of 10. That
// leaves 7 free of problems, 70.00% of 10, and agree 4/7 and no UC 3/7 are taken of those 7.
TEST(SelectionReportTest, PageOneAccountsForTheRecords) {
  // Ten records, the header included: one invalid and one reject 9 before
  // processing, one disagreeing during it, seven accepted.
  SelectionRunStatistics s;
  s.TotalRecords = 10;
  s.RejectedInvalidData = 1;
  s.Reject9Count = 1;
  s.DisagreeRejects = 1;
  s.AgreeCount = 4;
  s.NoUcCodedCount = 3;
  s.ArjRecordCount = 3;
  const std::string text = Report(s);
  // rfind with position 0 can only match at the start, so this checks that the report begins with
  // this text.
  EXPECT_EQ(text.rfind("                       STATISTICAL SUMMARY FOR KIVO CYCLE\n\n"
            "KIVO RAN ON.....: 03/15/2010\n"
            "INPUT FILE NAME.: NY09012.KIN\n"
            "OUTPUT FILE NAME: NY09012.VIN\n"
            "REJECT FILE NAME: NY09012.KRJ\n"
            "                                       NUMBER\n"
            "                                     OF RECORDS           PERCENT\n\n"
            "TOTAL RECORDS                             10               100.00%\n\n"
            "RECORDS REJECTED W/O PROCESSING            2                20.00%\n",
                        0),
            0u);
  EXPECT_TRUE(Contains(text, "RECORDS PROCESSED BY KIVO                  8                80.00%\n"
                             "RECORDS REJECTED DURING\n"
                             "  PROCESSING                               1                12.50%\n"));
  // The .VIN total is the 7 records free of problems; the .KRJ total prints ArjRecordCount as
  // given.
  EXPECT_TRUE(Contains(text, "  SYSTEM PROBLEMS                          7                70.00%\n"
                             "    KIVO-MANUAL UNDERLYING\n"
                             "      CAUSE AGREE                          4                57.14%\n"
                             "    NO UC CODED                            3                42.86%\n"
                             "\nTOTAL RECORDS WITH RARE CAUSES             0\n"
                             "\nTOTAL RECORDS IN .VIN FILE                 7\n"
                             "TOTAL RECORDS IN .KRJ FILE                 3\n\f"));
  // With no reprocessed records the reprocessed section is left out.
  EXPECT_FALSE(Contains(text, "REPROCESSED"));
  // The totals are written back.
  EXPECT_EQ(s.TotalRecords, 10u);
  // AgreeCount went in as 4 and comes back as 7, the count of records free of problems.
  EXPECT_EQ(s.AgreeCount, 7u);
}

// TotalRecords is 0, so the total section is left out; the reprocessed lines take their
// percentages of the 4 reprocessed records: 1/4 = 25.00%, and 4 − 1 = 3 accepted is 75.00%.
TEST(SelectionReportTest, OnlyReprocessedRecordsPrintNoTotalSection) {
  SelectionRunStatistics s;
  s.ReprocessedRecords = 4;
  s.ReprocessedRejected = 1;
  s.AgreeCount = 3;
  const std::string text = Report(s);
  EXPECT_TRUE(Contains(text, "                                     OF RECORDS           PERCENT\n\n"
                             "\nTOTAL REPROCESSED RECORDS                  4               100.00%\n"
                             "INVALID M/C DATA, MANUAL UC OR FORMAT      1                25.00%\n"
                             "REPROCESSED RECORDS ACCEPTED               3                75.00%\n\n"
                             "\nTOTAL RECORDS WITH RARE CAUSES             0\n"));
  // The run of spaces keeps this from matching the lines that begin "TOTAL RECORDS WITH" or "TOTAL
  // REPROCESSED".
  EXPECT_FALSE(Contains(text, "TOTAL RECORDS                         "));
  // The total written back is TotalRecords plus ReprocessedRecords: 0 + 4.
  EXPECT_EQ(s.TotalRecords, 4u);
}

// Both records are rejected before processing, so 0 are processed; that line still prints, with
// 0.00%, and is followed at once by the rare-cause total.
TEST(SelectionReportTest, NothingProcessedLeavesOutTheProcessingSections) {
  SelectionRunStatistics s;
  s.TotalRecords = 2;
  s.Reject5Count = 1;
  s.RejectedInvalidData = 1;
  const std::string text = Report(s);
  EXPECT_TRUE(Contains(text, "RECORDS PROCESSED BY KIVO                  0                 0.00%"
                             "\nTOTAL RECORDS WITH RARE CAUSES             0\n"));
  EXPECT_FALSE(Contains(text, "REJECTED DURING"));
  EXPECT_FALSE(Contains(text, "FREE OF DATA"));
}

TEST(SelectionReportTest, DifferencesNeverWrapBelowZero) {
  // Records rejected for an invalid cause count both as invalid data and
  // as rejected during processing, so the records free of problems would
  // go below zero.
  SelectionRunStatistics s;
  // The total is 3 + 1 reprocessed = 4; processed is 4 − 2 invalid = 2, printed as 50.00%.
  s.TotalRecords = 3;
  s.RejectedInvalidData = 2;
  s.InvalidUcRejects = 1;
  s.NoCausalEntryRejects = 1;
  s.ReprocessedRecords = 1;
  s.ReprocessedRejected = 2;
  const std::string text = Report(s);
  EXPECT_TRUE(Contains(text, "RECORDS PROCESSED BY KIVO                  2                50.00%"));
  // Rejected during processing is 1 invalid cause + 1 missing causal entry = 2, which is 100.00%
  // of the 2 processed.
  EXPECT_TRUE(Contains(text, "  PROCESSING                               2               100.00%\n"));
  EXPECT_TRUE(Contains(text, "  SYSTEM PROBLEMS                          0                 0.00%\n"
                             "\nTOTAL REPROCESSED RECORDS"));
  // Accepted reprocessed records would be 1 − 2; the report prints 0 instead of a wrapped unsigned
  // value.
  EXPECT_TRUE(Contains(text, "REPROCESSED RECORDS ACCEPTED               0                 0.00%\n"));
}

// Three records with no UC coded against two free of problems would be 150%; the percentage
// printed stops at 100.00%.
TEST(SelectionReportTest, NoUcCodedAboveAllRecordsFreeOfProblemsPrintsAHundredPercent) {
  SelectionRunStatistics s;
  s.TotalRecords = 2;
  s.NoUcCodedCount = 3;
  const std::string text = Report(s);
  EXPECT_TRUE(Contains(text, "    NO UC CODED                            3               100.00%\n"));
}

// Each table row's total is the sum of its counts, and its ambivalent percentage is ambivalent
// over that total. For CR: 2 + 1 + 1 = 4, and 1/4 = 25.00%.
TEST(SelectionReportTest, PageTwoComparesTheTables) {
  SelectionRunStatistics s;
  // Causal queries answered NO, YES and MAYBE (a MAYBE is positive and
  // ambivalent).
  s.CausalNegative = 1;
  s.CausalPositive = 2;
  s.CausalAmbivalent = 1;
  // DecisionCounts holds positive and ambivalent counts per table: LMP gives 3 + 1 = 4 encounters,
  // 25.00% ambivalent.
  s.DecisionCounts[5] = {3, 1};  // LMP
  s.DecisionCounts[12] = {2, 0};  // IDDC
  // TRIV and CONVRSION print only their count, as both total and positive, with dashes for the
  // rest.
  s.TrivEncounters = 6;
  s.ConversionCount = 2;
  const std::string text = Report(s);
  // Page two begins at the form feed; everything from it on is compared whole.
  const std::size_t page2 = text.find('\f');
  ASSERT_NE(page2, std::string::npos);
  EXPECT_EQ(text.substr(page2),
            "\f                      SYNTHETIC HEALTH DEPARTMENT\n"
            "                           UNDERLYING CAUSE COMPARISON\n"
            "\n                                   03/15/2010\n\n"
            "                                                                PERCENT\n"
            "           TOTAL       POSITIVE      NEGATIVE     AMBIVALENT   AMBIVALENT\n"
            "TABLE    ENCOUNTERS  RELATIONSHIP  RELATIONSHIP  RELATIONSHIP   OF TOTAL\n\n"
            "CR                4             2           1             1      25.00%\n\n"
            "DS                0             0        ----             0       0.00%\n\n"
            "DSC               0             0        ----             0       0.00%\n\n"
            "SENDC             0             0        ----             0       0.00%\n\n"
            "SENMC             0             0        ----             0       0.00%\n\n"
            "IDDC              2             2        ----             0       0.00%\n\n"
            "TRIV              6             6        ----          ----       ----\n\n"
            "LMP               4             3        ----             1      25.00%\n\n"
            "LDP               0             0        ----             0       0.00%\n\n"
            "LMC               0             0        ----             0       0.00%\n\n"
            "LDC               0             0        ----             0       0.00%\n\n"
            "SMP               0             0        ----             0       0.00%\n\n"
            "SDC               0             0        ----             0       0.00%\n\n"
            "SMC               0             0        ----             0       0.00%\n\n"
            "CONVRSION         2             2        ----          ----        ----\n");
}

// The writer takes its date from the user interface's clock, which is set here, rather than from a
// date argument.
TEST(SelectionReportTest, WritesTheFileWithCrLfAndTheSeamsDate) {
  TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  ui.SetNow(1268654400);  // noon UTC, 15 March 2010
  SelectionRunStatistics s;
  ASSERT_TRUE(WriteKivoStatistics(Names(dir.path()), s, "ORG"));
  const std::string text = ReadFileBytes(dir.File("NY09012.KST"));
  EXPECT_EQ(text.rfind("                       STATISTICAL SUMMARY FOR KIVO CYCLE\r\n\r\n"
                       "KIVO RAN ON.....: 03/15/2010\r\n",
                       0),
            0u);
  // The first line feed comes straight after a carriage return, so lines end in CR LF.
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  // Page two's form feed follows a CR LF and is followed by the organisation passed to the writer.
  EXPECT_NE(text.find("\r\n\f                      ORG\r\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  // A report that cannot be created is left out.
  EXPECT_FALSE(WriteKivoStatistics(Names(dir.path() + "missing/"), s, "ORG"));
  // When the report's folder does not exist the writer returns false and no file is created.
  EXPECT_FALSE(FileExists(dir.File("missing/NY09012.KST")));
}

}  // namespace
}  // namespace kivo::engine
