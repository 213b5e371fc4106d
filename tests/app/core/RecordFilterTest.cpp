// The record filter: the parse of the codes of input records and of
// translated records, the code ranges of the operators, the searches with
// their result file, index and kept generation, the refusals and questions,
// and the replacement of files.
#include "app/core/RecordFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/RecordLayouts.h"
#include "platform/sys/FileCommit.h"
#include "shared/ScriptedUserInterface.h"
#include "support/CrashSweep.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

using engine::Field;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An input record (261 characters) with the given codes text in columns
// 51-170 and, when given, text from column 171 on.
std::string Kin(const char* cert, const std::string& codes, const std::string& after = "") {
  engine::CertificateRecord record;
  record.Set(engine::cert::DataYear, "2009");
  record.Set(engine::cert::StateCode, "NY");
  record.Set(engine::cert::CertificateNumber, cert);
  record.Set(engine::cert::EntityAxisCodes, codes);
  if (!after.empty()) record.Set(Field{171, after.size()}, after);
  return record.text();
}

// A translated record (407 characters) with the given entity-axis entries
// (entry number from 1, 8-character text).
std::string Vln(const char* cert, const std::vector<std::pair<int, std::string>>& entries) {
  engine::TranslatedRecord record;
  record.Set(Field{1, 4}, "2009");
  record.Set(Field{5, 2}, "NY");
  record.Set(Field{7, 6}, cert);
  for (const auto& [number, entry] : entries) record.Set(Field{56 + 8 * static_cast<std::size_t>(number - 1), 8}, entry);
  record.Set(Field{407, 1}, "Z");  // the record's last column
  return record.text();
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The codes of grid line `line` up to its count.
std::vector<std::string> CodesOf(const TRecordFilter& filter, int line) {
  std::vector<std::string> codes;
  for (int p = 0; p < filter.Grid().Count(line); ++p) codes.push_back(filter.Grid().Cell(line, p).code);
  return codes;
}

TEST(RecordFilterTest, InputCodesFillTheGridByLineAndPart) {
  TRecordFilter filter("/nowhere/A.KIN");
  filter.ParseInputCodes(Kin("000001", "I219 R99 &I10/J189 *E119 F179"));
  EXPECT_THAT(CodesOf(filter, 0), ElementsAre("I219", "R99", "I10"));
  EXPECT_TRUE(filter.Grid().Cell(0, 2).ampersand);
  EXPECT_FALSE(filter.Grid().Cell(0, 1).ampersand);
  EXPECT_THAT(CodesOf(filter, 1), ElementsAre("J189"));
  EXPECT_THAT(CodesOf(filter, 2), IsEmpty());
  EXPECT_THAT(CodesOf(filter, 5), ElementsAre("E119", "F179"));
  EXPECT_EQ(filter.Grid().PartOneTotal, 4);

  // A ninth code on a line ends the walk: nothing after it is read.
  filter.ParseInputCodes(Kin("000001", "A01 A02 A03 A04 A05 A06 A07 A08 A09 A10/B01"));
  EXPECT_THAT(CodesOf(filter, 0), ElementsAre("A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08"));
  EXPECT_THAT(CodesOf(filter, 1), IsEmpty());

  // A sixth character ends the walk and its code is not stored.
  filter.ParseInputCodes(Kin("000001", "I21 ABCDEFG I10"));
  EXPECT_THAT(CodesOf(filter, 0), ElementsAre("I21"));

  // "/" on line e ends the walk.
  filter.ParseInputCodes(Kin("000001", "A1/B1/C1/D1/E1/F1"));
  for (int line = 0; line < 5; ++line) EXPECT_EQ(CodesOf(filter, line).size(), 1u) << line;
  EXPECT_EQ(filter.Grid().Cell(4, 0).code, "E1");
  EXPECT_THAT(CodesOf(filter, 5), IsEmpty());

  // A code that ends in column 170 is stored; text from column 171 on is
  // not part of the codes.
  filter.ParseInputCodes(Kin("000001", std::string(117, ' ') + "I21", "I22"));
  EXPECT_THAT(CodesOf(filter, 0), ElementsAre("I21"));
  filter.ParseInputCodes(Kin("000001", "I10", "I21"));
  EXPECT_THAT(CodesOf(filter, 0), ElementsAre("I10"));
}

TEST(RecordFilterTest, ResultCodesAreTheTwentyEntriesOnThreeLines) {
  TRecordFilter filter("/nowhere/A.KIN");
  filter.ParseResultCodes(Vln("000001", {{1, "11I10   "}, {2, "12I219  "}, {3, "13E1190&"}, {20, "35R99   "}}));
  EXPECT_EQ(filter.Grid().Cell(0, 0).code, "I10");
  EXPECT_EQ(filter.Grid().Cell(0, 1).code, "I219");
  EXPECT_EQ(filter.Grid().Cell(0, 2).code, "E1190");
  EXPECT_EQ(filter.Grid().Cell(0, 3).code, "   ");  // an empty entry
  EXPECT_EQ(filter.Grid().Cell(2, 3).code, "R99");
  EXPECT_EQ(filter.Grid().Count(0), 8);
  EXPECT_EQ(filter.Grid().Count(1), 8);
  EXPECT_EQ(filter.Grid().Count(2), 4);
  EXPECT_EQ(filter.Grid().Count(3), 0);
  EXPECT_TRUE(filter.MatchCodes("R99", "R99"));  // the 20th entry is searched
  EXPECT_FALSE(filter.MatchCodes("A00", "A99"));
}

struct RangeCase {
  const char* code;
  const char* low;
  const char* high;
  bool match;
};

TEST(RecordFilterTest, ACodeMatchesWhenItLiesInTheRangeAsBytes) {
  const std::vector<RangeCase> cases = {
      {"I21", "I21", "I2199", true},   {"I210", "I21", "I2199", true}, {"I2199", "I21", "I2199", true},
      {"I22", "I21", "I2199", false},  {"I20", "I21", "I2199", false}, {"R99", "R99", "R99", true},
      {"R990", "R99", "R99", false},   {"i21", "I21", "I2199", false}, {"I219", "I10", "I219", true},
      {"I22", "I10", "I219", false},
  };
  TRecordFilter filter("/nowhere/A.KIN");
  for (const RangeCase& c : cases) {
    filter.ParseInputCodes(Kin("000001", std::string("A00 ") + c.code));
    EXPECT_EQ(filter.MatchCodes(c.low, c.high), c.match) << c.code << " in " << c.low << ".." << c.high;
  }
}

struct FilterFolder {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  std::string kin = dir.File("ABCDEFG.KIN");
  std::vector<std::string> records = {
      Kin("000001", "I219 R99"),           // I21...
      Kin("000002", "J189"),               //
      Kin("000003", "E119*I2101"),         // I21... in Part II
      Kin("000004", "I10", "I21 in 171"),  // I10; the text after column 170 is no code
      Kin("000005", "I22 R990"),           //
  };
  FilterFolder() { EXPECT_TRUE(test::WriteFileBytes(kin, Lines(records))); }

  // What the coder is told when a search keeps the previous file name as
  // kept.
  std::string Kept(const std::string& name, const std::string& kept) const {
    return "The previous file " + dir.File(name) + " is kept as " + dir.File(kept) + ".";
  }

  static TFilterCriteria Criteria(int area, int op, std::string value1, std::string value2 = "     ") {
    TFilterCriteria c;
    c.SearchArea = area;
    c.Operator = op;
    c.Value1 = std::move(value1);
    c.Value2 = std::move(value2);
    return c;
  }
};

TEST(RecordFilterTest, ASearchWritesTheMatchingRecordsAndTheIndex) {
  FilterFolder f;
  TRecordFilter filter(f.kin);
  EXPECT_FALSE(filter.Search(FilterFolder::Criteria(faKinCodes, foBeginsWith, "I21  ")));

  EXPECT_EQ(filter.LowCode, "I21");
  EXPECT_EQ(filter.HighCode, "I2199");
  EXPECT_EQ(filter.OutputFile, f.dir.File("QUERY1.KIN"));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.KIN")), Lines({f.records[0], f.records[2]}));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.QDX")), "NY 000001\r\nNY 000003\r\n");
  EXPECT_FALSE(test::FileExists(f.dir.File("QUERY1.QDX")));
  EXPECT_FALSE(test::FileExists(f.dir.File("ABCDEFG.QR1")));
  EXPECT_EQ(test::ReadFileBytes(f.kin), Lines(f.records));
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Query File Created.  2 records found. "));
  EXPECT_EQ(filter.ResultFile, f.kin);

  // The same file name again: the question, and Yes keeps the first result
  // as QUERY1.$KK and the first index as ABCDEFG.$KK, and says so.
  f.ui.Clear();
  f.ui.QueueAnswer(mrYes, "File " + f.dir.File("QUERY1.KIN") + " exists.  Delete this file?");
  EXPECT_FALSE(filter.Search(FilterFolder::Criteria(faKinCodes, foEquals, "I10  ")));
  EXPECT_TRUE(f.ui.AllAnswersUsed());
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.KIN")), Lines({f.records[3]}));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.$KK")), Lines({f.records[0], f.records[2]}));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.QDX")), "NY 000004\r\n");
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.$KK")), "NY 000001\r\nNY 000003\r\n");
  EXPECT_THAT(f.ui.Messages(), ElementsAre(f.Kept("QUERY1.KIN", "QUERY1.$KK"), f.Kept("ABCDEFG.QDX", "ABCDEFG.$KK"),
                                           "Query File Created.  1 records found. "));

  // And again: the kept files stay, the new ones take names of their own.
  f.ui.Clear();
  f.ui.QueueAnswer(mrYes, "File " + f.dir.File("QUERY1.KIN") + " exists.  Delete this file?");
  EXPECT_FALSE(filter.Search(FilterFolder::Criteria(faKinCodes, foEquals, "J189 ")));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.KIN")), Lines({f.records[1]}));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.$KK")), Lines({f.records[0], f.records[2]}));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.$K2")), Lines({f.records[3]}));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.$KK")), "NY 000001\r\nNY 000003\r\n");
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.$K2")), "NY 000004\r\n");
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.QDX")), "NY 000002\r\n");
  EXPECT_THAT(f.ui.Messages(), ElementsAre(f.Kept("QUERY1.KIN", "QUERY1.$K2"), f.Kept("ABCDEFG.QDX", "ABCDEFG.$K2"),
                                           "Query File Created.  1 records found. "));

  // Any answer but Yes leaves everything as it was.
  for (const int answer : {mrNo, mrCancel}) {
    f.ui.Clear();
    f.ui.QueueAnswer(answer);
    EXPECT_FALSE(filter.Search(FilterFolder::Criteria(faKinCodes, foEquals, "J189 ")));
    EXPECT_THAT(f.ui.Messages(), ElementsAre("Query cancelled - re-enter filename"));
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.KIN")), Lines({f.records[1]}));
    EXPECT_FALSE(test::FileExists(f.dir.File("ABCDEFG.QR1")));
  }
}

// The open file named through "dir/./" or through a link to its folder:
// the output and the index are written as through the plain name, each in
// its family's commit.
TEST(RecordFilterTest, TheOpenFileThroughAnotherSpellingOfItsFolderIsSearchedAlike) {
  FilterFolder f;
  const std::string link = f.dir.File("link");
  ASSERT_EQ(::symlink(f.dir.path().c_str(), link.c_str()), 0);
  for (const std::string& folder : {f.dir.File("./"), link + "/"}) {
    SCOPED_TRACE(folder);
    for (const char* name : {"QUERY1.KIN", "ABCDEFG.QDX"}) std::filesystem::remove(f.dir.File(name));
    f.ui.Clear();
    TRecordFilter filter(folder + "ABCDEFG.KIN");
    EXPECT_FALSE(filter.Search(FilterFolder::Criteria(faKinCodes, foBeginsWith, "I21  ")));
    EXPECT_THAT(f.ui.Messages(), ElementsAre("Query File Created.  2 records found. "));
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.KIN")), Lines({f.records[0], f.records[2]}));
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.QDX")), "NY 000001\r\nNY 000003\r\n");
    EXPECT_FALSE(std::filesystem::exists(f.dir.File(".kivo-QUERY1")));
    EXPECT_FALSE(std::filesystem::exists(f.dir.File(".kivo-ABCDEFG")));
  }
}

TEST(RecordFilterTest, BetweenTakesBothValuesOrActsAsEquals) {
  FilterFolder f;
  TRecordFilter filter(f.kin);
  TFilterCriteria c = FilterFolder::Criteria(faKinCodes, foBetween, "R99  ", "     ");
  c.CreateIndex = false;
  c.FileNameText = "BETWEEN1";
  EXPECT_FALSE(filter.Search(c));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("BETWEEN1.KIN")), Lines({f.records[0]}));  // not R990

  c.Value1 = "I10";
  c.Value2 = "I219 ";
  c.FileNameText = "BETWEEN2";
  EXPECT_FALSE(filter.Search(c));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("BETWEEN2.KIN")), Lines({f.records[0], f.records[2], f.records[3]}));
  EXPECT_FALSE(test::FileExists(f.dir.File("ABCDEFG.QDX")));
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Query File Created.  1 records found. ",
                                           "Query File Created.  3 records found. "));
}

TEST(RecordFilterTest, ResultsAreSearchedInTheTranslatedFileOfTheSameName) {
  FilterFolder f;
  const std::vector<std::string> results = {
      Vln("000001", {{1, "11I10   "}}),
      Vln("000002", {{1, "11I10   "}, {14, "26J189  "}, {20, "35R99   "}}),
  };
  ASSERT_TRUE(test::WriteFileBytes(f.dir.File("ABCDEFG.VLN"), Lines(results)));
  TRecordFilter filter(f.kin);
  TFilterCriteria c = FilterFolder::Criteria(faVlnResults, foEquals, "R99  ");
  c.CreateIndex = false;
  c.CreateNewFile = true;  // asks nothing for results
  EXPECT_FALSE(filter.Search(c));
  EXPECT_FALSE(filter.SearchInputCodes);
  EXPECT_EQ(filter.InputFile, f.dir.File("ABCDEFG.VLN"));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.VLN")), Lines({results[1]}));
  EXPECT_EQ(filter.ResultFile, f.kin);

  // The index of a result search, then a search of the input codes in the
  // same showing, which reads the input file again.
  c.CreateIndex = true;
  c.CreateNewFile = false;
  c.Value1 = "I10";
  c.FileNameText = "QUERY2";
  EXPECT_FALSE(filter.Search(c));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY2.VLN")), Lines(results));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.QDX")), "NY 000001\r\nNY 000002\r\n");

  c.SearchArea = faKinCodes;
  c.FileNameText = "QUERY3";
  EXPECT_FALSE(filter.Search(c));
  EXPECT_EQ(filter.InputFile, f.kin);
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY3.KIN")), Lines({f.records[3]}));
}

TEST(RecordFilterTest, TheNewFileIsOpenedOnYes) {
  FilterFolder f;
  TRecordFilter filter(f.kin);
  TFilterCriteria c = FilterFolder::Criteria(faKinCodes, foBeginsWith, "J18");
  c.CreateIndex = false;
  c.CreateNewFile = true;
  f.ui.QueueAnswer(mrNo, "File " + f.dir.File("QUERY1.KIN") + " has been created.  Open this file?");
  EXPECT_FALSE(filter.Search(c));
  EXPECT_EQ(filter.ResultFile, f.kin);

  f.ui.QueueAnswer(mrYes, "exists.  Delete this file?");
  f.ui.QueueAnswer(mrYes, "has been created.  Open this file?");
  EXPECT_TRUE(filter.Search(c));
  EXPECT_EQ(filter.ResultFile, f.dir.File("QUERY1.KIN"));
  EXPECT_FALSE(test::FileExists(f.dir.File("ABCDEFG.QDX")));
  EXPECT_TRUE(f.ui.AllAnswersUsed());
}

// A file searched from a result that was opened: the original input, now
// an output name, is kept under a name that no earlier kept index has.
TEST(RecordFilterTest, AKeptInputIsNotReplacedByAKeptIndex) {
  FilterFolder f;
  ASSERT_TRUE(test::WriteFileBytes(f.dir.File("ABCDEFG.$KK"), "NY 000009\r\n"));  // an earlier index
  ASSERT_TRUE(test::WriteFileBytes(f.dir.File("QUERY1.KIN"), Lines({f.records[0], f.records[1]})));
  TRecordFilter filter(f.dir.File("QUERY1.KIN"));
  TFilterCriteria c = FilterFolder::Criteria(faKinCodes, foEquals, "J189");
  c.FileNameText = "ABCDEFG";
  f.ui.QueueAnswer(mrYes, "File " + f.kin + " exists.  Delete this file?");
  EXPECT_FALSE(filter.Search(c));
  EXPECT_EQ(test::ReadFileBytes(f.kin), Lines({f.records[1]}));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.$KK")), "NY 000009\r\n");
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.$K2")), Lines(f.records));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.QDX")), "NY 000002\r\n");
  EXPECT_THAT(f.ui.Messages(),
              ElementsAre(f.Kept("ABCDEFG.KIN", "ABCDEFG.$K2"), "Query File Created.  1 records found. "));
}

struct RefusalCase {
  int area;
  int op;
  const char* value1;
  const char* fileName;
  const char* message;  // "@" stands for the folder
};

TEST(RecordFilterTest, IncompleteCriteriaAreRefusedAndWriteNothing) {
  const std::vector<RefusalCase> cases = {
      {faNone, foEquals, "I21", "QUERY1", "No search area selected.  Query aborted."},
      {faBlank, foEquals, "I21", "QUERY1", "No search area selected.  Query aborted."},
      {faKinCodes, foNone, "I21", "QUERY1", "No operator selected.  Query aborted."},
      {faKinCodes, foBlank, "I21", "QUERY1", "No operator selected.  Query aborted."},
      {faKinCodes, foEquals, "     ", "QUERY1", "No code provided.  Query aborted."},
      {faKinCodes, foEquals, "I21", "  ", "No file name provided.  Query aborted."},
      {faKinCodes, foEquals, "I21", "../X", "File name must be 1 to 8 letters or digits.  Query aborted."},
      {faKinCodes, foEquals, "I21", "A/B", "File name must be 1 to 8 letters or digits.  Query aborted."},
      {faKinCodes, foEquals, "I21", ".", "File name must be 1 to 8 letters or digits.  Query aborted."},
      {faKinCodes, foEquals, "I21", "A B", "File name must be 1 to 8 letters or digits.  Query aborted."},
      {faKinCodes, foEquals, "I21", "QUERY1234", "File name must be 1 to 8 letters or digits.  Query aborted."},
      {faKinCodes, foEquals, "I21", "X.KIN", "File name must be 1 to 8 letters or digits.  Query aborted."},
      {faVlnResults, foEquals, "I21", "Q_1", "File name must be 1 to 8 letters or digits.  Query aborted."},
      {faKinCodes, foEquals, "I21", "ABCDEFG", "File name must differ from the open file's name.  Query aborted."},
      {faVlnResults, foEquals, "I21", "abcdefg", "File name must differ from the open file's name.  Query aborted."},
      {faVlnResults, foEquals, "I21", "QUERY1", "File @ABCDEFG.VLN does not Exist.\nQuery Aborted"},
  };
  for (const RefusalCase& c : cases) {
    FilterFolder f;
    TRecordFilter filter(f.kin);
    TFilterCriteria criteria = FilterFolder::Criteria(c.area, c.op, c.value1);
    criteria.FileNameText = c.fileName;
    EXPECT_FALSE(filter.Search(criteria));
    std::string message = c.message;
    if (const auto at = message.find('@'); at != std::string::npos) message.replace(at, 1, f.dir.path());
    EXPECT_THAT(f.ui.Messages(), ElementsAre(message));
    EXPECT_FALSE(test::FileExists(f.dir.File("QUERY1.KIN")));
    EXPECT_FALSE(test::FileExists(f.dir.File("QUERY1.VLN")));
    EXPECT_FALSE(test::FileExists(f.dir.File("ABCDEFG.QR1")));
    EXPECT_FALSE(test::FileExists(f.dir.File("ABCDEFG.QDX")));
    EXPECT_FALSE(test::FileExists(f.dir.File("../X.KIN")));
    EXPECT_EQ(test::ReadFileBytes(f.kin), Lines(f.records));
  }
}

TEST(RecordFilterTest, NamesOfOneToEightLettersOrDigitsAreTaken) {
  for (const char* name : {"Q", "query123", "12345678"}) {
    FilterFolder f;
    TRecordFilter filter(f.kin);
    TFilterCriteria c = FilterFolder::Criteria(faKinCodes, foEquals, "J189");
    c.FileNameText = std::string(" ") + name + " ";
    EXPECT_FALSE(filter.Search(c));
    EXPECT_EQ(filter.OutputFile, f.dir.File(std::string(name) + ".KIN"));
    EXPECT_EQ(test::ReadFileBytes(filter.OutputFile), Lines({f.records[1]})) << name;
  }
}

TEST(RecordFilterTest, KeepPreviousKeepsEveryGeneration) {
  test::TempDir dir;
  // No previous file: nothing kept.
  std::string kept = "none";
  {
    sys::FileCommit commit(dir.File("T.KIN"));
    ASSERT_TRUE(test::WriteFileBytes(commit.Stage(dir.File("T.KIN")), "new"));
    EXPECT_TRUE(TRecordFilter::KeepPrevious(commit, dir.File("T.KIN"), &kept));
    EXPECT_TRUE(commit.Commit());
  }
  EXPECT_EQ(kept, "none");
  EXPECT_EQ(test::ReadFileBytes(dir.File("T.KIN")), "new");

  // Earlier kept files (in any case of letters) stay; the previous file
  // takes the first free name, and nothing changes before the commit.
  ASSERT_TRUE(test::WriteFileBytes(dir.File("T.$KK"), "older"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("t.$k2"), "oldest"));
  {
    sys::FileCommit commit(dir.File("T.KIN"));
    ASSERT_TRUE(test::WriteFileBytes(commit.Stage(dir.File("T.KIN")), "newer"));
    EXPECT_TRUE(TRecordFilter::KeepPrevious(commit, dir.File("T.KIN"), &kept));
    EXPECT_EQ(kept, dir.File("T.$K3"));
    EXPECT_FALSE(test::FileExists(dir.File("T.$K3")));
    EXPECT_TRUE(commit.Commit());
  }
  EXPECT_EQ(test::ReadFileBytes(dir.File("T.KIN")), "newer");
  EXPECT_EQ(test::ReadFileBytes(dir.File("T.$K3")), "new");
  EXPECT_EQ(test::ReadFileBytes(dir.File("T.$KK")), "older");
  EXPECT_EQ(test::ReadFileBytes(dir.File("t.$k2")), "oldest");

  // A previous file under another letter case is kept, and goes from its
  // name.
  ASSERT_TRUE(test::WriteFileBytes(dir.File("u.qdx"), "lower"));
  {
    sys::FileCommit commit(dir.File("U.QDX"));
    ASSERT_TRUE(test::WriteFileBytes(commit.Stage(dir.File("U.QDX")), "upper"));
    EXPECT_TRUE(TRecordFilter::KeepPrevious(commit, dir.File("U.QDX"), &kept));
    EXPECT_TRUE(commit.Commit());
  }
  EXPECT_EQ(kept, dir.File("U.$KK"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("U.$KK")), "lower");
  EXPECT_EQ(test::ReadFileBytes(dir.File("U.QDX")), "upper");
  EXPECT_FALSE(test::FileExists(dir.File("u.qdx")));
}

// A dangling link at the output's name, with a twin of another case: the
// link is replaced (never written through), the twin stays.
TEST(RecordFilterTest, ALinkAtTheOutputsNameIsReplaced) {
  FilterFolder f;
  ASSERT_EQ(::symlink("nowhere", f.dir.File("QUERY1.KIN").c_str()), 0);
  ASSERT_TRUE(test::WriteFileBytes(f.dir.File("query1.kin"), "earlier"));
  TRecordFilter filter(f.kin);
  EXPECT_FALSE(filter.Search(FilterFolder::Criteria(faKinCodes, foEquals, "J189")));
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Query File Created.  1 records found. "));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("query1.kin")), "earlier");
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.KIN")), Lines({f.records[1]}));
  EXPECT_FALSE(test::FileExists(f.dir.File("nowhere")));
}

// A link to another file at the output's name and at the index's: each is
// replaced by the search's own file, nothing of what it points to is kept
// (no .$KK is made) or touched, and the coder is told of no kept file.
TEST(RecordFilterTest, ALinkWhereAPreviousFileWouldBeKeptKeepsNothingAndSaysNothing) {
  FilterFolder f;
  test::TempDir outside;
  ASSERT_TRUE(test::WriteFileBytes(outside.File("query"), "outside query\r\n"));
  ASSERT_TRUE(test::WriteFileBytes(outside.File("index"), "outside index\r\n"));
  ASSERT_EQ(::symlink(outside.File("query").c_str(), f.dir.File("QUERY1.KIN").c_str()), 0);
  ASSERT_EQ(::symlink(outside.File("index").c_str(), f.dir.File("ABCDEFG.QDX").c_str()), 0);
  f.ui.QueueAnswer(mrYes, "File " + f.dir.File("QUERY1.KIN") + " exists.  Delete this file?");
  TRecordFilter filter(f.kin);
  EXPECT_FALSE(filter.Search(FilterFolder::Criteria(faKinCodes, foEquals, "J189")));
  EXPECT_TRUE(f.ui.AllAnswersUsed());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Query File Created.  1 records found. "));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.KIN")), Lines({f.records[1]}));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.QDX")), "NY 000002\r\n");
  for (const char* name : {"QUERY1.KIN", "ABCDEFG.QDX"})
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(f.dir.File(name)))) << name;
  EXPECT_FALSE(test::FileExists(f.dir.File("QUERY1.$KK")));
  EXPECT_FALSE(test::FileExists(f.dir.File("ABCDEFG.$KK")));
  EXPECT_EQ(test::ReadFileBytes(outside.File("query")), "outside query\r\n");
  EXPECT_EQ(test::ReadFileBytes(outside.File("index")), "outside index\r\n");
}

// A search stopped at each of its file operations, over an earlier output
// (family QUERY1) and index (family ABCDEFG, the input's): each family's
// files, once it is recovered, are all its earlier ones or all its new ones
// (the file and its kept previous version), never a mix, and the search run
// again ends with the uninterrupted search's output and index.
TEST(RecordFilterTest, ASearchStoppedAtAnyStepLeavesEachFamilyOldOrNew) {
  FilterFolder f;
  ASSERT_TRUE(test::WriteFileBytes(f.dir.File("QUERY1.KIN"), Lines({f.records[4]})));
  ASSERT_TRUE(test::WriteFileBytes(f.dir.File("ABCDEFG.QDX"), "NY 000005\r\n"));
  const auto search = [&f] {
    ScriptedUserInterface ui;
    ScopedUserInterface scope(ui);
    ui.QueueAnswer(mrYes);
    TRecordFilter filter(f.kin);
    filter.Search(FilterFolder::Criteria(faKinCodes, foBeginsWith, "I21"));
  };
  const auto recover = [&f] {
    sys::RecoverFamily(f.dir.File("QUERY1.KIN"));
    sys::RecoverFamily(f.dir.File("ABCDEFG.KIN"));
  };
  const test::FolderState before = test::ReadFolderState(f.dir.path());
  ASSERT_EQ(test::RunInChild(search), 0);
  const test::FolderState after = test::ReadFolderState(f.dir.path());
  const auto restore = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(f.dir.path())) std::filesystem::remove_all(entry);
    for (const auto& [name, bytes] : before) ASSERT_TRUE(test::WriteFileBytes(f.dir.File(name), bytes));
  };
  // The files of each family as they stand: the file itself and its kept
  // previous version.
  const auto family = [](const test::FolderState& state, const std::vector<std::string>& names) {
    std::vector<std::string> versions;
    for (const std::string& name : names) {
      const auto found = state.find(name);
      versions.push_back(found == state.end() ? "<none>" : found->second);
    }
    return versions;
  };
  const std::vector<std::string> output = {"QUERY1.KIN", "QUERY1.$KK"};
  const std::vector<std::string> index = {"ABCDEFG.QDX", "ABCDEFG.$KK"};
  int stops = 0;
  for (long n = 1; !::testing::Test::HasFailure(); ++n) {
    restore();
    const int status = test::RunInChild(search, n);
    if (status == 0) break;
    ASSERT_EQ(status, sys::kCrashExitStatus) << "stop " << n;
    ++stops;
    ASSERT_EQ(test::RunInChild(recover), 0);
    const test::FolderState recovered = test::ReadFolderState(f.dir.path());
    for (const auto* names : {&output, &index}) {
      const auto now = family(recovered, *names);
      EXPECT_TRUE(now == family(before, *names) || now == family(after, *names))
          << "stop " << n << ": " << names->front() << " is half new";
    }
    ASSERT_EQ(test::RunInChild(search), 0);
    const test::FolderState again = test::ReadFolderState(f.dir.path());
    EXPECT_EQ(again.at("QUERY1.KIN"), after.at("QUERY1.KIN")) << "stop " << n;
    EXPECT_EQ(again.at("ABCDEFG.QDX"), after.at("ABCDEFG.QDX")) << "stop " << n;
    for (const auto& [name, bytes] : again) EXPECT_FALSE(name.starts_with(".kivo-")) << "stop " << n << ": " << name;
  }
  restore();
  EXPECT_GE(stops, 8);  // two writes, two links, two journals and their renames, the renames
}

// A link, a FIFO or an older file at the search's working name: replaced by
// the search's own file, never written through nor waited on.
TEST(RecordFilterTest, WhatStandsAtTheWorkingNameIsReplacedNotWrittenThrough) {
  for (const char* kind : {"link", "fifo", "file"}) {
    SCOPED_TRACE(kind);
    FilterFolder f;
    test::TempDir outside;
    const std::string work = f.dir.File("ABCDEFG.QR1");
    ASSERT_TRUE(test::WriteFileBytes(outside.File("target"), "outside"));
    if (std::string(kind) == "link") ASSERT_EQ(::symlink(outside.File("target").c_str(), work.c_str()), 0);
    if (std::string(kind) == "fifo") ASSERT_EQ(::mkfifo(work.c_str(), 0600), 0);
    if (std::string(kind) == "file") ASSERT_TRUE(test::WriteFileBytes(work, "stale"));
    TRecordFilter filter(f.kin);
    EXPECT_FALSE(filter.Search(FilterFolder::Criteria(faKinCodes, foEquals, "J189")));
    EXPECT_THAT(f.ui.Messages(), ElementsAre("Query File Created.  1 records found. "));
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.KIN")), Lines({f.records[1]}));
    EXPECT_EQ(test::ReadFileBytes(outside.File("target")), "outside");
  }
}

}  // namespace
}  // namespace kivo::app
