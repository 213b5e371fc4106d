// The certificate sequence check: the record reader, the three kinds of
// .SSQ report (compared byte for byte with reports worked out by hand), the
// range proposed to the dialog, and the command of the application object
// with its dialog, please-wait box, report viewer and failures.
#include "app/core/SequenceCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/core/DataWrapper.h"
#include "app/core/Kivo.h"
#include "shared/Edition.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A record line with the given certificate text in columns 7-12.
std::string Record(const std::string& cert) { return "2009NY" + cert + "1000110010000000000000000000000"; }

// A record file of the given certificate texts, CR LF after each line.
std::string RecordFile(const std::vector<std::string>& certs) {
  std::string text;
  for (const std::string& cert : certs) text += Record(cert) + "\r\n";
  return text;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

struct ReportCase {
  const char* name;
  std::vector<std::string> certs;
  unsigned begin;
  unsigned end;
  TSeqReportOption option;
  std::vector<std::string> report;  // "@" stands for the record file's path
};

class SequenceReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(SequenceReportTest, WritesTheReportLineForLine) {
  const ReportCase& c = GetParam();
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  const std::string file = dir.File("ABCDEFG.KIN");
  ASSERT_TRUE(test::WriteFileBytes(file, RecordFile(c.certs)));

  TDataWrapper records(file, "Kivo");
  TSequenceCheck check(records);
  EXPECT_TRUE(check.WriteReport(file, c.begin, c.end, c.option));

  std::vector<std::string> expected = c.report;
  for (std::string& line : expected)
    if (line == "  for Shipment: @") line = "  for Shipment: " + file;
  EXPECT_EQ(test::ReadFileBytes(dir.File("ABCDEFG.SSQ")), Lines(expected));
  EXPECT_THAT(ui.Texts(), IsEmpty());
}

const char* const kStandard = "SEQUENCE CHECK 'STANDARD' REPORT";
const char* const kSeries = "SEQUENCE CHECK 'SERIES' REPORT";
const char* const kActual = "SEQUENCE CHECK 'ACTUAL' REPORT";
const char* const kShipment = "  for Shipment: @";

INSTANTIATE_TEST_SUITE_P(
    Reports, SequenceReportTest,
    ::testing::Values(
        // One missing number inside the range prints with nine blanks.
        ReportCase{"StandardOneMissing",
                   {"000001", "000002", "000003", "000005", "000006"},
                   1,
                   6,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000001",
                    "Ending Requested Number     : 000006", "Total Records Expected      : 000006", "",
                    "  000004           MISSING RECORDS", "", "Total Records Found         : 000005", "",
                    "Beginning Certificate Number: 000001", "Ending Certificate Number   : 000006", "",
                    "Total Records in File       : 000005", "Total Missing Records       : 000001",
                    "Total Prior Records         : 000000", "Total Future Records        : 000000",
                    "Total Duplicate Records     : 000000"}},
        ReportCase{"ActualRuns",
                   {"000001", "000002", "000003", "000005", "000006"},
                   1,
                   6,
                   roActual,
                   {"", kActual, kShipment, "", "Beginning Requested Number  : 000001",
                    "Ending Requested Number     : 000006", "Total Records Expected      : 000006", "",
                    "  000001 - 000003  RECEIVED", "  000005 - 000006  RECEIVED", "",
                    "Total Records in File       : 000005"}},
        // Prior run, missing start of the range, a duplicate (counted among
        // the records found), a gap, the missing end of the range and the
        // future run. The missing total counts the four numbers of the range
        // that no record holds.
        ReportCase{"StandardEveryKindOfLine",
                   {"000002", "000003", "000005", "000005", "000006", "000009", "000012", "000013"},
                   4,
                   10,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000004",
                    "Ending Requested Number     : 000010", "Total Records Expected      : 000007", "",
                    "  000002 - 000003  PRIOR RECORDS", "  000004           MISSING RECORDS",
                    "  000005  DUPLICATE RECORD", "  000007 - 000008  MISSING RECORDS",
                    "  000010           MISSING RECORDS", "", "  000012 - 000013  FUTURE RECORDS", "",
                    "Total Records Found         : 000004", "", "Beginning Certificate Number: 000002",
                    "Ending Certificate Number   : 000013", "", "Total Records in File       : 000008",
                    "Total Missing Records       : 000004", "Total Prior Records         : 000002",
                    "Total Future Records        : 000002", "Total Duplicate Records     : 000001"}},
        // Two series, each with its own block; the gap between them is not
        // listed as missing, the end of the range after the last record is.
        // The total counts every number of the range that no record holds:
        // 200003 - 100001 + 1 = 100003 numbers, 5 of them held.
        ReportCase{"SeriesBlocks",
                   {"100001", "100002", "100004", "200000", "200001"},
                   100001,
                   200003,
                   roSeries,
                   {"", kSeries, kShipment, "", "Beginning Requested Number  : 100001",
                    "Ending Requested Number     : 200003", "",
                    "Beginning Certificate Number    : 100001  --------1--------",
                    "  100003           MISSING RECORDS", "Ending Certificate Number       : 100004",
                    "Matched Records Found in Series : 000003", "Missing Records in Series       : 000001", "",
                    "Beginning Certificate Number    : 200000  --------2--------",
                    "Ending Certificate Number       : 200001", "Matched Records Found in Series : 000002",
                    "Missing Records in Series       : 000000", "  200002 - 200003  MISSING RECORDS", "",
                    "Total Records in File       : 000005", "Total Missing Records       : 099998"}},
        // Records below the range only: the closing line lists what follows
        // the last record, but the total counts only the numbers of the
        // range, 10 to 20: 11.
        ReportCase{"SeriesBelowTheRange",
                   {"000001", "000002", "000003"},
                   10,
                   20,
                   roSeries,
                   {"", kSeries, kShipment, "", "Beginning Requested Number  : 000010",
                    "Ending Requested Number     : 000020", "",
                    "Beginning Certificate Number    : 000001  --------0--------",
                    "Ending Certificate Number       : 000003", "Matched Records Found in Series : 000003",
                    "Missing Records in Series       : 000000", "  000004 - 000020  MISSING RECORDS", "",
                    "Total Records in File       : 000003", "Total Missing Records       : 000011"}},
        // A merged file, 10 and 11 then 2 and 3, over 1 to 12: each run lists
        // its own missing numbers, and the total counts the 12 - 4 numbers of
        // the range that no record holds, each once.
        ReportCase{"StandardMergedRunsOverlapInTheirListing",
                   {"000010", "000011", "000002", "000003"},
                   1,
                   12,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000001",
                    "Ending Requested Number     : 000012", "Total Records Expected      : 000012", "",
                    "  000001 - 000009  MISSING RECORDS", "  000012           MISSING RECORDS",
                    "  000001           MISSING RECORDS", "  000004 - 000012  MISSING RECORDS", "",
                    "Total Records Found         : 000004", "", "Beginning Certificate Number: 000010",
                    "Ending Certificate Number   : 000003", "", "Total Records in File       : 000004",
                    "Total Missing Records       : 000008", "Total Prior Records         : 000000",
                    "Total Future Records        : 000000", "Total Duplicate Records     : 000000"}},
        // The header record 000000 is a record like any other: the numbers
        // between it and the next record are listed as missing, in step with
        // the missing total, and it is the first certificate of the totals.
        ReportCase{"HeaderRecordThenAGap",
                   {"000000", "000003", "000004"},
                   0,
                   5,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000000",
                    "Ending Requested Number     : 000005", "Total Records Expected      : 000006", "",
                    "  000001 - 000002  MISSING RECORDS", "  000005           MISSING RECORDS", "",
                    "Total Records Found         : 000003", "", "Beginning Certificate Number: 000000",
                    "Ending Certificate Number   : 000004", "", "Total Records in File       : 000003",
                    "Total Missing Records       : 000003", "Total Prior Records         : 000000",
                    "Total Future Records        : 000000", "Total Duplicate Records     : 000000"}},
        // The header before a range that begins later is a prior record of
        // its own.
        ReportCase{"HeaderRecordBeforeTheRange",
                   {"000000", "000003", "000007"},
                   5,
                   7,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000005",
                    "Ending Requested Number     : 000007", "Total Records Expected      : 000003", "",
                    "  000000           PRIOR RECORDS", "  000003           PRIOR RECORDS",
                    "  000005 - 000006  MISSING RECORDS", "", "Total Records Found         : 000001", "",
                    "Beginning Certificate Number: 000000", "Ending Certificate Number   : 000007", "",
                    "Total Records in File       : 000003", "Total Missing Records       : 000002",
                    "Total Prior Records         : 000002", "Total Future Records        : 000000",
                    "Total Duplicate Records     : 000000"}},
        // Records before and after the range, none inside it: the run before
        // the range is listed too.
        ReportCase{"PriorAndFutureOnly",
                   {"000001", "000002", "000008", "000009"},
                   4,
                   6,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000004",
                    "Ending Requested Number     : 000006", "Total Records Expected      : 000003", "",
                    "  000001 - 000002  PRIOR RECORDS", "  000004 - 000006  MISSING RECORDS", "",
                    "  000008 - 000009  FUTURE RECORDS", "", "Total Records Found         : 000000", "",
                    "Beginning Certificate Number: 000001", "Ending Certificate Number   : 000009", "",
                    "Total Records in File       : 000004", "Total Missing Records       : 000003",
                    "Total Prior Records         : 000002", "Total Future Records        : 000002",
                    "Total Duplicate Records     : 000000"}},
        ReportCase{"PriorOnly",
                   {"000001", "000002"},
                   5,
                   7,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000005",
                    "Ending Requested Number     : 000007", "Total Records Expected      : 000003", "",
                    "  000001 - 000002  PRIOR RECORDS", "  000005 - 000007  MISSING RECORDS", "",
                    "Total Records Found         : 000000", "", "Beginning Certificate Number: 000001",
                    "Ending Certificate Number   : 000002", "", "Total Records in File       : 000002",
                    "Total Missing Records       : 000003", "Total Prior Records         : 000002",
                    "Total Future Records        : 000000", "Total Duplicate Records     : 000000"}},
        // Leaving the range ends the run received in it; the future record
        // is not received in the range.
        ReportCase{"ActualWithFutureRecord",
                   {"000001", "000002", "000003", "000008"},
                   1,
                   5,
                   roActual,
                   {"", kActual, kShipment, "", "Beginning Requested Number  : 000001",
                    "Ending Requested Number     : 000005", "Total Records Expected      : 000005", "",
                    "  000001 - 000003  RECEIVED", "  000004 - 000005  MISSING RECORDS", "",
                    "  000008           FUTURE RECORDS", "", "Total Records in File       : 000004"}},
        // Duplicates inside the range are neither listed nor counted in the
        // Actual report.
        ReportCase{"ActualIgnoresDuplicates",
                   {"000001", "000002", "000002", "000003"},
                   1,
                   3,
                   roActual,
                   {"", kActual, kShipment, "", "Beginning Requested Number  : 000001",
                    "Ending Requested Number     : 000003", "Total Records Expected      : 000003", "",
                    "  000001 - 000003  RECEIVED", "", "Total Records in File       : 000004"}},
        // A duplicate in a series lists no number as missing: the series
        // misses none although it has more records than numbers.
        ReportCase{"SeriesWithDuplicates",
                   {"100001", "100001", "100002"},
                   100001,
                   100002,
                   roSeries,
                   {"", kSeries, kShipment, "", "Beginning Requested Number  : 100001",
                    "Ending Requested Number     : 100002", "",
                    "Beginning Certificate Number    : 100001  --------1--------", "  100001  DUPLICATE RECORD",
                    "Ending Certificate Number       : 100002", "Matched Records Found in Series : 000003",
                    "Missing Records in Series       : 000000", "", "Total Records in File       : 000003",
                    "Total Missing Records       : 000000"}},
        // A duplicate and a gap in a series: the series misses the one number
        // listed in it, the total that and the end of the range.
        ReportCase{"SeriesWithDuplicateAndGap",
                   {"100001", "100001", "100003", "100004"},
                   100001,
                   100005,
                   roSeries,
                   {"", kSeries, kShipment, "", "Beginning Requested Number  : 100001",
                    "Ending Requested Number     : 100005", "",
                    "Beginning Certificate Number    : 100001  --------1--------", "  100001  DUPLICATE RECORD",
                    "  100002           MISSING RECORDS", "Ending Certificate Number       : 100004",
                    "Matched Records Found in Series : 000004", "Missing Records in Series       : 000001",
                    "  100005           MISSING RECORDS", "", "Total Records in File       : 000004",
                    "Total Missing Records       : 000002"}},
        // A series out of order (a merged file): 100002 after 100004 begins
        // new runs, the first run's end of the range (100005) listed as
        // missing. The series' lines list 100002-100003, 100005 and
        // 100003-100004: its count takes each of those numbers once, 4; the
        // total counts the one number of the range that no record holds.
        ReportCase{"SeriesOutOfOrderCountsEachListedNumberOnce",
                   {"100001", "100004", "100002", "100005"},
                   100001,
                   100005,
                   roSeries,
                   {"", kSeries, kShipment, "", "Beginning Requested Number  : 100001",
                    "Ending Requested Number     : 100005", "",
                    "Beginning Certificate Number    : 100001  --------1--------",
                    "  100002 - 100003  MISSING RECORDS", "  100005           MISSING RECORDS",
                    "  100003 - 100004  MISSING RECORDS", "Ending Certificate Number       : 100005",
                    "Matched Records Found in Series : 000004", "Missing Records in Series       : 000004", "",
                    "Total Records in File       : 000004", "Total Missing Records       : 000001"}},
        // Duplicates inside the range: the total counts the one number that
        // no record holds, not the expected count less the records found.
        ReportCase{"StandardDuplicateAndGap",
                   {"000001", "000002", "000002", "000003", "000005", "000006"},
                   1,
                   6,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000001",
                    "Ending Requested Number     : 000006", "Total Records Expected      : 000006", "",
                    "  000002  DUPLICATE RECORD", "  000004           MISSING RECORDS", "",
                    "Total Records Found         : 000006", "", "Beginning Certificate Number: 000001",
                    "Ending Certificate Number   : 000006", "", "Total Records in File       : 000006",
                    "Total Missing Records       : 000001", "Total Prior Records         : 000000",
                    "Total Future Records        : 000000", "Total Duplicate Records     : 000001"}},
        ReportCase{"StandardPriorDuplicateGapsAndFuture",
                   {"000003", "000005", "000005", "000008", "000012", "000013"},
                   5,
                   10,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000005",
                    "Ending Requested Number     : 000010", "Total Records Expected      : 000006", "",
                    "  000003           PRIOR RECORDS", "  000005  DUPLICATE RECORD",
                    "  000006 - 000007  MISSING RECORDS", "  000009 - 000010  MISSING RECORDS", "",
                    "  000012 - 000013  FUTURE RECORDS", "", "Total Records Found         : 000003", "",
                    "Beginning Certificate Number: 000003", "Ending Certificate Number   : 000013", "",
                    "Total Records in File       : 000006", "Total Missing Records       : 000004",
                    "Total Prior Records         : 000001", "Total Future Records        : 000002",
                    "Total Duplicate Records     : 000001"}},
        // Two states' records one after the other: the lower number begins
        // new runs and the first run's end of the range is listed as missing;
        // the total counts the one number of 1 to 5 that no record holds (2).
        ReportCase{"StandardLowerNumberBeginsNewRuns",
                   {"000001", "000003", "000004", "000001", "000003", "000005"},
                   1,
                   5,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000001",
                    "Ending Requested Number     : 000005", "Total Records Expected      : 000005", "",
                    "  000002           MISSING RECORDS", "  000005           MISSING RECORDS",
                    "  000002           MISSING RECORDS", "  000004           MISSING RECORDS", "",
                    "Total Records Found         : 000006", "", "Beginning Certificate Number: 000001",
                    "Ending Certificate Number   : 000005", "", "Total Records in File       : 000006",
                    "Total Missing Records       : 000001", "Total Prior Records         : 000000",
                    "Total Future Records        : 000000", "Total Duplicate Records     : 000000"}},
        // Runs beyond the range, then lower ones before it: each is closed
        // with its own lines.
        ReportCase{"StandardFutureThenPriorRuns",
                   {"000008", "000009", "000002", "000003"},
                   5,
                   6,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000005",
                    "Ending Requested Number     : 000006", "Total Records Expected      : 000002", "",
                    "  000005 - 000006  MISSING RECORDS", "", "  000008 - 000009  FUTURE RECORDS",
                    "  000002 - 000003  PRIOR RECORDS", "  000005 - 000006  MISSING RECORDS", "",
                    "Total Records Found         : 000000", "", "Beginning Certificate Number: 000008",
                    "Ending Certificate Number   : 000003", "", "Total Records in File       : 000004",
                    "Total Missing Records       : 000002", "Total Prior Records         : 000002",
                    "Total Future Records        : 000002", "Total Duplicate Records     : 000000"}},
        // A lower number ends the run received so far.
        ReportCase{"ActualLowerNumberBeginsNewRuns",
                   {"000001", "000002", "000003", "000001", "000002"},
                   1,
                   3,
                   roActual,
                   {"", kActual, kShipment, "", "Beginning Requested Number  : 000001",
                    "Ending Requested Number     : 000003", "Total Records Expected      : 000003", "",
                    "  000001 - 000003  RECEIVED", "  000001 - 000002  RECEIVED", "  000003           MISSING RECORDS",
                    "", "Total Records in File       : 000005"}},
        // An empty record file: the whole range is missing.
        ReportCase{"EmptyFile",
                   {},
                   1,
                   3,
                   roStandard,
                   {"", kStandard, kShipment, "", "Beginning Requested Number  : 000001",
                    "Ending Requested Number     : 000003", "Total Records Expected      : 000003", "",
                    "  000001 - 000003  MISSING RECORDS", "", "Total Records Found         : 000000", "",
                    "Beginning Certificate Number: 000000", "Ending Certificate Number   : 000000", "",
                    "Total Records in File       : 000000", "Total Missing Records       : 000003",
                    "Total Prior Records         : 000000", "Total Future Records        : 000000",
                    "Total Duplicate Records     : 000000"}}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(SequenceCheckTest, ALastLineWithoutLineEndIsExamined) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  const std::string file = dir.File("A.KIN");
  ASSERT_TRUE(test::WriteFileBytes(file, Record("000001") + "\r\n" + Record("000002")));
  TDataWrapper records(file, "Kivo");
  TSequenceCheck check(records);
  ASSERT_TRUE(check.WriteReport(file, 1, 2, roActual));
  EXPECT_EQ(test::ReadFileBytes(dir.File("A.SSQ")),
            Lines({"", kActual, "  for Shipment: " + file, "", "Beginning Requested Number  : 000001",
                   "Ending Requested Number     : 000002", "Total Records Expected      : 000002", "",
                   "  000001 - 000002  RECEIVED", "", "Total Records in File       : 000002"}));
}

TEST(SequenceCheckTest, ACertificateThatIsNoNumberEndsTheReportAndKeepsTheEarlierOne) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  const std::string file = dir.File("A.KIN");
  ASSERT_TRUE(test::WriteFileBytes(file, RecordFile({"000001", "00A002", "000003"})));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("A.SSQ"), "earlier report\r\n"));
  TDataWrapper records(file, "Kivo");
  TSequenceCheck check(records);
  try {
    check.WriteReport(file, 1, 3, roStandard);
    FAIL() << "no error";
  } catch (const CertificateNumberError& error) {
    EXPECT_STREQ(error.what(), "'00A002' is not a valid integer value");
  }
  EXPECT_EQ(test::ReadFileBytes(dir.File("A.SSQ")), "earlier report\r\n");

  // A line too short to hold a certificate number (an empty one too).
  ASSERT_TRUE(test::WriteFileBytes(file, Record("000001") + "\r\n\r\n"));
  EXPECT_THROW(check.WriteReport(file, 1, 3, roSeries), CertificateNumberError);
}

TEST(SequenceCheckTest, TheReaderGivesTheCertificateOfEachLine) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  const std::string file = dir.File("A.KIN");
  // A line longer than the record buffer keeps its first 511 characters
  // and its rest is no line of its own.
  ASSERT_TRUE(test::WriteFileBytes(file, Record("000007") + std::string(600, 'x') + "\n" + Record("12X456") + "\r\n"));
  TDataWrapper records(file, "Kivo");
  ASSERT_TRUE(records.Open());
  EXPECT_EQ(records.ReadCertNumber(), 0u);  // the buffer is empty after Open
  ASSERT_TRUE(records.Next());
  EXPECT_EQ(records.GetCertText(), "000007");
  EXPECT_EQ(records.ReadCertNumber(), 7u);
  ASSERT_TRUE(records.Next());
  EXPECT_EQ(records.GetCertText(), "12X456");
  EXPECT_EQ(records.ReadCertNumber(), 12u);
  EXPECT_FALSE(records.Next());
  EXPECT_TRUE(records.AtEnd());
  EXPECT_EQ(records.ReadCertNumber(), 12u);  // the buffer keeps the last line
  ASSERT_TRUE(records.First());
  EXPECT_EQ(records.GetCertText(), "000007");
  EXPECT_FALSE(records.AtEnd());

  EXPECT_EQ(TDataWrapper::ToNumber("000123"), 123u);
  EXPECT_EQ(TDataWrapper::ToNumber("12 4"), 12u);
  EXPECT_EQ(TDataWrapper::ToNumber(" 12"), 0u);
  EXPECT_EQ(TDataWrapper::ToNumber(""), 0u);

  TDataWrapper missing(dir.File("NONE.KIN"), "Kivo");
  EXPECT_FALSE(missing.Open());
  EXPECT_FALSE(missing.First());
  EXPECT_THAT(ui.Messages(), ElementsAre("File " + dir.File("NONE.KIN") + ", could not be opened.",
                                         "File " + dir.File("NONE.KIN") + ", could not be opened."));
}

TEST(SequenceCheckTest, ExecuteProposesTheFileRangeAndWritesTheChosenReport) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  const std::string file = dir.File("A.KIN");
  ASSERT_TRUE(test::WriteFileBytes(file, RecordFile({"000000", "000007", "000009"})));
  TDataWrapper records(file, "Kivo");
  TSequenceCheck check(records);

  // Numbers of 0 are taken from the file: the first line's, then the next
  // line's.
  std::vector<unsigned> proposed;
  check.Dialog = [&](TSeqCheckAnswers& answers) {
    proposed = {answers.BeginNumber, answers.EndNumber, static_cast<unsigned>(answers.Option)};
    answers.BeginNumber = 7;
    answers.EndNumber = 9;
    answers.Option = roActual;
    return true;
  };
  std::vector<std::string> waitShown;
  bool waitClosed = false;
  check.PleaseWait = [&](const std::string& caption, const std::string& text) {
    waitShown = {caption, text};
    return std::shared_ptr<void>(static_cast<void*>(&waitShown), [&](void*) { waitClosed = true; });
  };
  ASSERT_TRUE(check.Execute());
  EXPECT_THAT(proposed, ElementsAre(0u, 7u, 1u));
  EXPECT_THAT(waitShown, ElementsAre("Performing Sequence Check...", "Performing Sequence Check.\nPlease Wait..."));
  EXPECT_TRUE(waitClosed);
  EXPECT_EQ(check.BeginNumber, 7u);
  EXPECT_EQ(check.EndNumber, 9u);
  EXPECT_EQ(test::ReadFileBytes(dir.File("A.SSQ")),
            Lines({"", kActual, "  for Shipment: " + file, "", "Beginning Requested Number  : 000007",
                   "Ending Requested Number     : 000009", "Total Records Expected      : 000003", "",
                   "  000000           PRIOR RECORDS", "  000007           RECEIVED",
                   "  000009           RECEIVED", "",
                   "Total Records in File       : 000003"}));

  // Cancel: no report, false.
  ASSERT_EQ(std::remove(dir.File("A.SSQ").c_str()), 0);
  check.Dialog = [](TSeqCheckAnswers&) { return false; };
  EXPECT_FALSE(check.Execute());
  EXPECT_FALSE(test::FileExists(dir.File("A.SSQ")));
}

// ---- the command of the application object --------------------------------

struct Program {
  test::TempDir exe;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  std::unique_ptr<TKivo> kivo;
  std::vector<std::string> viewed;
  std::vector<TSeqCheckAnswers> proposed;

  Program() {
    SetCurrentEdition(kEdition2009);
    kivo = std::make_unique<TKivo>(exe.path(), true);
    ui.Clear();
    kivo->ShowReportViewer = [this](const std::string& path, const std::string&) { viewed.push_back(path); };
  }
  void Answer(bool ok, TSeqCheckAnswers answers = {}) {
    kivo->SequenceCheckDialog = [this, ok, answers](TSeqCheckAnswers& shown) {
      proposed.push_back(shown);
      if (ok) shown = answers;
      return ok;
    };
  }
};

TEST(SequenceCheckTest, TheCommandProposesFirstAndLastAndShowsTheReport) {
  Program p;
  const std::string file = p.exe.File("ABCDEFG.KIN");
  ASSERT_TRUE(test::WriteFileBytes(file, RecordFile({"000000", "000001", "000002", "000004"})));
  p.kivo->FileName = file;
  p.Answer(true, {0, 4, roStandard});

  EXPECT_TRUE(p.kivo->SequenceCheck());
  ASSERT_EQ(p.proposed.size(), 1u);
  EXPECT_EQ(p.proposed[0].BeginNumber, 0u);
  EXPECT_EQ(p.proposed[0].EndNumber, 4u);
  EXPECT_EQ(p.proposed[0].Option, roSeries);
  EXPECT_THAT(p.viewed, ElementsAre(p.exe.File("ABCDEFG.SSQ")));
  EXPECT_THAT(p.ui.Texts(), IsEmpty());
  EXPECT_EQ(test::ReadFileBytes(p.exe.File("ABCDEFG.SSQ")),
            Lines({"", kStandard, "  for Shipment: " + file, "", "Beginning Requested Number  : 000000",
                   "Ending Requested Number     : 000004", "Total Records Expected      : 000005", "",
                   "  000003           MISSING RECORDS", "", "Total Records Found         : 000004", "",
                   "Beginning Certificate Number: 000000", "Ending Certificate Number   : 000004", "",
                   "Total Records in File       : 000004", "Total Missing Records       : 000001",
                   "Total Prior Records         : 000000", "Total Future Records        : 000000",
                   "Total Duplicate Records     : 000000"}));
}

TEST(SequenceCheckTest, TheCommandReportsCancelAndFailures) {
  Program p;
  const std::string file = p.exe.File("ABCDEFG.KIN");
  ASSERT_TRUE(test::WriteFileBytes(file, RecordFile({"000001", "000002"})));
  p.kivo->FileName = file;

  // Cancel in the dialog.
  p.Answer(false);
  EXPECT_FALSE(p.kivo->SequenceCheck());
  EXPECT_THAT(p.ui.Messages(), ElementsAre("Sequence check aborted."));
  EXPECT_FALSE(test::FileExists(p.exe.File("ABCDEFG.SSQ")));

  // Without a dialog the check counts as cancelled too.
  p.ui.Clear();
  p.kivo->SequenceCheckDialog = nullptr;
  EXPECT_FALSE(p.kivo->SequenceCheck());
  EXPECT_THAT(p.ui.Messages(), ElementsAre("Sequence check aborted."));

  // A file that cannot be read: nothing is shown.
  p.ui.Clear();
  p.Answer(true, {1, 2, roStandard});
  p.kivo->FileName = p.exe.File("NONE.KIN");
  EXPECT_FALSE(p.kivo->SequenceCheck());
  EXPECT_THAT(p.ui.Texts(), IsEmpty());

  // A certificate that is no number: its error, the please-wait box
  // closed, no report shown.
  ASSERT_TRUE(test::WriteFileBytes(file, RecordFile({"000001", "0000X2"})));
  p.kivo->FileName = file;
  bool waitClosed = false;
  p.kivo->SequenceCheckPleaseWait = [&](const std::string&, const std::string&) {
    return std::shared_ptr<void>(static_cast<void*>(&waitClosed), [&](void*) { waitClosed = true; });
  };
  EXPECT_FALSE(p.kivo->SequenceCheck());
  EXPECT_THAT(p.ui.Messages(), ElementsAre("'0000X2' is not a valid integer value"));
  EXPECT_TRUE(waitClosed);
  EXPECT_THAT(p.viewed, IsEmpty());
  EXPECT_FALSE(test::FileExists(p.exe.File("ABCDEFG.SSQ")));
}

TEST(SequenceCheckTest, AReportThatCannotBeWrittenIsNoSuccess) {
  Program p;
  const std::string file = p.exe.File("ABCDEFG.KIN");
  ASSERT_TRUE(test::WriteFileBytes(file, RecordFile({"000001", "000002"})));
  // A folder stands where the report should go.
  ASSERT_EQ(::mkdir(p.exe.File("ABCDEFG.SSQ").c_str(), 0755), 0);
  p.kivo->FileName = file;
  p.Answer(true, {1, 2, roSeries});
  EXPECT_FALSE(p.kivo->SequenceCheck());
  EXPECT_THAT(p.ui.Messages(), ElementsAre("Unable to write file - " + p.exe.File("ABCDEFG.SSQ") + "\nIs a directory",
                                           "Sequence check aborted."));
  EXPECT_THAT(p.viewed, IsEmpty());
}

}  // namespace
}  // namespace kivo::app
