// The decision-table look-ups on small tables built in a temporary folder,
// the table check and the numbering of the action names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/DecisionTables.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"
#include "tablebuild/TableBuilder.h"

namespace kivo::engine {
namespace {

using test::TempDir;

const std::string kNoSuchFile = "No such file or directory";

class DecisionTablesTest : public ::testing::Test {
 protected:
  DecisionTablesTest() : ui_scope(ui) {
    tables.SetTablesDir(dir.path());
    tables.SetSuffix(".2K9");
    tables.Statistics = &stats;
  }

  // Builds the table file name (its kind from the name) from source rows.
  void Build(const std::string& name, const std::string& source) {
    std::string error;
    ASSERT_TRUE(tablebuild::WriteTableFile(dir.File(name), source, error)) << error;
  }

  // The answers of QueryDueTo on TABA.2K9 built from kTaba (below).
  void ExpectQueryDueToAnswers();

  TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface ui_scope;
  SelectionRunStatistics stats;
  DecisionTables tables;
};

// ---- the causal table -------------------------------------------------------

// Rows of I219 are interleaved with other codes' rows: the group keeps the
// order of its rows, and its first matching row decides.
const char* const kTaba =
    "I219 | I10  | I15\n"
    "I220 | J00  | J99\n"
    "I219 | I20\n"
    "C349 | C10  | C20\n"
    "I219 | E10  | E14 | M\n"
    "I219 | E10  | E19\n";

// The answers are the same whether the code directory gives them (a TABA in
// order) or the search over the table does: a TABA with a record out of
// order, and one with more distinct range codes than the directory can rank
// (a group of 16384 ranges of two codes each).
TEST_F(DecisionTablesTest, QueryDueToAnswersFromTheGroupsRanges) {
  std::string beyondLimits = kTaba;
  for (int i = 0; i < 16384; ++i) {
    // Codes K0000 to N2767, two to a range.
    const auto code = [](int n) {
      char text[8];
      std::snprintf(text, sizeof text, "%c%04d", 'K' + n / 10000, n % 10000);
      return std::string(text);
    };
    beyondLimits += "Z999 | " + code(2 * i) + " | " + code(2 * i + 1) + "\n";
  }
  enum Shape { kInOrder, kOutOfOrder, kBeyondLimits };
  for (const Shape shape : {kInOrder, kOutOfOrder, kBeyondLimits}) {
    SCOPED_TRACE(shape == kInOrder ? "in order" : shape == kOutOfOrder ? "out of order" : "beyond the limits");
    tables.ResetRunMessages();
    Build("TABA.2K9", shape == kBeyondLimits ? beyondLimits : kTaba);
    if (shape == kOutOfOrder) {
      // A group of A000 after the others.
      const std::string bytes = test::ReadFileBytes(dir.File("TABA.2K9")) + "A000 \x1F" "B00  " "     " " ";
      ASSERT_TRUE(test::WriteFileBytes(dir.File("TABA.2K9"), bytes));
    }
    ExpectQueryDueToAnswers();
  }
  EXPECT_TRUE(ui.Texts().empty());
}

void DecisionTablesTest::ExpectQueryDueToAnswers() {
  struct Case {
    const char* a;
    const char* b;
    int answer;
  } cases[] = {
      {"I219", "I13", 1},   // inside low..high
      {"I219", "I10", 1},   // the low end
      {"I219", "I15", 1},   // the high end
      {"I219", "I16", 0},   // after the high end
      {"I219", "I151", 0},  // "I151 " sorts after "I15  ": a subcode is not in a range ending at its category
      {"I219", "I20", 1},   // a blank high: the low code itself ...
      {"I219", "I201", 0},  // ... and nothing else
      {"I219", "E12", 2},   // the first matching row has M
      {"I219", "E16", 1},   // only the later row holds it
      {"I219", "J10", 0},   // the next group's range is not read
      {"I220", "J10", 1},
      {"K000", "I10", -1},  // no group
      {"I21", "I10", -1},   // the key is the whole padded code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " due to " + c.b);
    stats = {};
    EXPECT_EQ(tables.QueryDueTo(c.a, c.b), c.answer);
    EXPECT_EQ(stats.CausalNegative, c.answer <= 0 ? 1u : 0u);
    EXPECT_EQ(stats.CausalPositive, c.answer >= 1 ? 1u : 0u);
    EXPECT_EQ(stats.CausalAmbivalent, c.answer == 2 ? 1u : 0u);
  }
}

TEST_F(DecisionTablesTest, TabaEntryAndScanFindTheGroupsFirstRecordAndMatch) {
  Build("TABA.2K9", kTaba);
  // Sorted: C349, I219 x4, I220; records are 17 bytes.
  EXPECT_EQ(tables.FindTabaEntry("C349"), 0);
  EXPECT_EQ(tables.FindTabaEntry("I219"), 17);
  EXPECT_EQ(tables.FindTabaEntry("I220"), 5 * 17);
  EXPECT_EQ(tables.FindTabaEntry("I10"), -1);

  std::string entry;
  ASSERT_EQ(tables.ScanTabaRange(entry, 17, "I219", "E16"), 1);
  EXPECT_EQ(entry, std::string("I219  E10  E19   ", 17));
  // A scan from a later record of the group sees only the records from there.
  EXPECT_EQ(tables.ScanTabaRange(entry, 2 * 17, "I219", "I13"), 0);
}

TEST_F(DecisionTablesTest, CodeInRangeComparesFiveCharacterTexts) {
  struct Case {
    const char* low;
    const char* code;
    const char* high;
    bool in;
  } cases[] = {
      {"I10", "I13", "I15", true},      {"I10", "I10", "I15", true},
      {"I10", "I15", "I15", true},      {"I10", "I151", "I15", false},
      {"I10", "I099", "I15", false},    {"I10", "I100", "I159", true},
      {"I10", "I10", "     ", true},    {"I10", "I100", "     ", false},
      {"I10", "I10", "", true},         {"I10", "I100", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecisionTables::CodeInRange(c.low, c.code, c.high), c.in)
        << c.low << " <= " << c.code << " <= [" << c.high << "]";
}

// ---- the modification table -------------------------------------------------

TEST_F(DecisionTablesTest, LookupModificationAnswersWithLineConditionAndResult) {
  Build("TABB.2K9",
        "R54  | SENDC | I10 | I15 | I64 | M | 2\n"
        "I64  | DS    | I10 |     | I694\n"
        "R54  | DS    | A00 | B99 |     |   | 1\n"
        "R54  | IDDC  | R99\n"
        "R54  | SENMC | J00 | J99 | J449\n"
        "R54  | LMP   | K00 | K99 | K922 | M\n");
  struct Case {
    const char* code;
    const char* other;
    char relation;
    int answer;
    const char* result;
    const char* action;
  } cases[] = {
      {"R54", "I12", 'S', 22, "I64", "SENDC"},  // MAYBE with line condition 2
      {"R54", "A10", 'D', 11, "", "DS   "},     // YES with line condition 1, blank result
      {"R54", "R99", 'I', 1, "", "IDDC "},      // YES, blank high: the low code only
      {"R54", "J10", 'S', 1, "J449", "SENMC"},  // a later record of the group
      {"R54", "K50", 'L', 2, "K922", "LMP  "},  // MAYBE without line condition
      {"R54", "I12", 'D', 0, nullptr, nullptr}, // range holds it, relation letter differs
      {"R54", "R98", 'I', 0, nullptr, nullptr},
      {"I64", "I10", 'D', 1, "I694", "DS   "},
      {"R99", "I12", 'S', 0, nullptr, nullptr}, // no group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + c.other + " / " + c.relation);
    ModificationResult result{"unchanged", "unchanged"};
    EXPECT_EQ(tables.LookupModification(c.code, c.other, c.relation, result), c.answer);
    if (c.result != nullptr) {
      EXPECT_EQ(result.resultCode, c.result);
      EXPECT_EQ(result.actionName, c.action);
    }
  }

  std::string entry;
  long long offset = tables.FindTabbEntry(entry, "R54");
  EXPECT_EQ(offset, 28);  // I64's group comes first
  EXPECT_EQ(entry, std::string("R54  \x1FSENDCI10  I15  I64  M2", 28));
  EXPECT_EQ(tables.ScanTabbRange(entry, offset, "R54", "K10", 'L'), 1);
  EXPECT_EQ(entry, std::string("R54   LMP  K00  K99  K922 M ", 28));
}

// ---- validity --------------------------------------------------------------

TEST_F(DecisionTablesTest, LookupValidityReadsTheDigitWithForeignAndRareCauses) {
  Build("VCODES.2K9",
        "A000 | 0\nB001 | 1\nB002 | 2\nB003 | 3\nB004 | 4\n"
        "R005 | 5\nR007 | 7\nR008 | 8\nR009 | 9\n");
  Build("ASTERISK.2K8", "G01\n");
  Build("ZCODE.2K8", "Z001\n");
  // A damaged entry (not a digit) after the others in key order.
  std::string bytes = test::ReadFileBytes(dir.File("VCODES.2K9"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("VCODES.2K9"), bytes + "X999 X"));

  struct Case {
    const char* code;
    bool foreignAbsent;
    int validity;
    bool rare;
  } cases[] = {
      {"A000", false, 0, false}, {"B001", false, 1, false}, {"B002", true, 2, false},
      {"B003", false, 3, false}, {"B003", true, -1, false}, {"B004", false, 4, false},
      {"B004", true, -1, false}, {"R005", false, 0, true},  {"R007", true, 2, true},
      {"R008", false, 3, true},  {"R008", true, 3, true},   {"R009", true, 4, true},
      {"X999", false, -1, false},                            // not a digit: unknown
      {"G01", false, 3, false},                              // listed as an asterisk code
      {"Z001", false, 3, false},                             // listed as a Z code
      {"Q999", false, -1, false},                            // listed nowhere
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + (c.foreignAbsent ? " without FOREIGN" : " with FOREIGN"));
    tables.ForeignAbsent = c.foreignAbsent;
    bool rare = false;
    EXPECT_EQ(tables.LookupValidity(c.code, rare), c.validity);
    EXPECT_EQ(rare, c.rare);
  }
  EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(DecisionTablesTest, OptionalTablesThatDoNotExistAnswerWithoutMessage) {
  Build("VCODES.2K9", "A000 | 0\n");
  bool rare = false;
  EXPECT_EQ(tables.LookupValidity("G01", rare), -1);
  EXPECT_EQ(tables.LookupAsteriskCode("G01"), -1);
  EXPECT_EQ(tables.LookupZCode("Z001"), -1);
  WithSubEntry entry;
  EXPECT_EQ(tables.LookupWithSub(entry, "I518"), -1);
  EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(DecisionTablesTest, ZCodeIsAskedOnlyWhenTheAsteriskTableDoesNotListTheCode) {
  Build("VCODES.2K9", "A000 | 0\n");
  Build("ZCODE.2K8", "G01\nZ001\n");
  bool rare = false;
  EXPECT_EQ(tables.LookupValidity("G01", rare), 3);  // no ASTERISK table: ZCODE answers
  EXPECT_EQ(tables.LookupAsteriskCode("G01"), -1);
  EXPECT_EQ(tables.LookupZCode("G01"), 3);
  EXPECT_EQ(tables.LookupZCode("Z002"), -1);
}

// ---- the small tables --------------------------------------------------------

TEST_F(DecisionTablesTest, WithSubGivesTheSubstitutesInTheirFields) {
  Build("WITHSUB.2K8",
        "I518 | I38  |      | R98\n"
        "I519 | I10\n"
        "I517 | I10  | I200\n"
        "E149 | E119 | N189 | I739X\n");
  struct Case {
    const char* code;
    int count;
    std::vector<std::string> substitutes;
  } cases[] = {
      {"I518", 3, {"I38", "", "R98"}},  // first and third only: the count is that of the last field
      {"I519", 1, {"I10", "", ""}},
      {"I517", 2, {"I10", "I200", ""}},
      {"E149", 3, {"E119", "N189", "I739X"}},
      {"I516", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    WithSubEntry entry;
    EXPECT_EQ(tables.LookupWithSub(entry, c.code), c.count);
    if (c.count > 0) {
      EXPECT_EQ(entry.code, c.code);
      EXPECT_EQ(entry.count, c.count);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(entry.substitutes[i], c.substitutes[i]) << "substitute " << i;
    }
  }
}

TEST_F(DecisionTablesTest, TrivialAndSuperficialLookups) {
  Build("TRIV.2K9", "K08\nJ00\nR51\n");
  Build("SUPINJ.2K8", "S00\nS301\nT14\n");
  EXPECT_EQ(tables.IsTrivialCode("J00"), 1);
  EXPECT_EQ(tables.IsTrivialCode("K08"), 1);
  EXPECT_EQ(tables.IsTrivialCode("J000"), 0);
  EXPECT_EQ(tables.IsTrivialCode("J0"), 0);
  EXPECT_EQ(stats.TrivEncounters, 2u);

  struct Case {
    const char* code;
    int answer;
  } injuries[] = {
      {"S00", 1},     // "S00 " listed
      {"S001", 0},    // its first four characters are "S001"
      {"S3010", 1},   // first four "S301"
      {"S301", 1},
      {"S30", 0},
      {"T14", 1},
      {"T149", 0},
  };
  for (const Case& c : injuries) EXPECT_EQ(tables.IsSuperficialInjury(c.code), c.answer) << c.code;
}

TEST_F(DecisionTablesTest, ConversionReplacesTheCodeAndTakesTheFirstOfRepeatedKeys) {
  // Four records of C001: a plain binary search would meet one of the later
  // ones first; the look-up answers the first.
  Build("CONV.2K9",
        "A001 | A002\n"
        "C001 | D001\nC001 | D002\nC001 | D003\nC001 | D004\n"
        "E001 | E002\n");
  std::string code = "C001 ";
  EXPECT_EQ(tables.ConvertCreatedCode(code), 1);
  EXPECT_EQ(code, "D001 ");
  code = "E001";
  EXPECT_EQ(tables.ConvertCreatedCode(code), 1);
  EXPECT_EQ(code, "E002 ");
  code = "B001 ";
  EXPECT_EQ(tables.ConvertCreatedCode(code), 0);
  EXPECT_EQ(code, "B001 ");
  EXPECT_EQ(stats.ConversionCount, 2u);

  std::string entry;
  EXPECT_EQ(tables.LookupConversion(entry, "A001"), 1);
  EXPECT_EQ(entry, "A001 A002 ");
}

TEST_F(DecisionTablesTest, AnEmptyTableFindsNothing) {
  ASSERT_TRUE(test::WriteFileBytes(dir.File("TRIV.2K9"), ""));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("TABA.2K9"), ""));
  EXPECT_EQ(tables.IsTrivialCode("J00"), 0);
  EXPECT_EQ(tables.QueryDueTo("I219", "I10"), -1);
  EXPECT_EQ(tables.SearchTableFile("J00  ", dir.File("TRIV.2K9"), kTrivRecord, 5), -1);
  EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(DecisionTablesTest, ATableCopiedInLowerCaseIsFound) {
  Build("triv.2k9", "J00\n");
  Build("withsub.2k8", "I518 | I38\n");
  EXPECT_EQ(tables.IsTrivialCode("J00"), 1);
  WithSubEntry entry;
  EXPECT_EQ(tables.LookupWithSub(entry, "I518"), 1);
  EXPECT_EQ(tables.CheckDecisionTables(), 0);  // VCODES is missing
  EXPECT_EQ(ui.Messages(),
            std::vector<std::string>{"Cannot open - " + dir.File("VCODES.2K9") + " " + kNoSuchFile});
}

TEST_F(DecisionTablesTest, TheEditionsSuffixNamesTheYearlyTables) {
  Build("TRIV.2KX", "J00\n");
  Build("SUPINJ.2K8", "S00\n");
  tables.SetSuffix(".2KX");
  EXPECT_EQ(tables.YearlyTablePath("TRIV"), dir.File("TRIV.2KX"));
  EXPECT_EQ(tables.StableTablePath("SUPINJ"), dir.File("SUPINJ.2K8"));
  EXPECT_EQ(tables.IsTrivialCode("J00"), 1);
  EXPECT_EQ(tables.IsSuperficialInjury("S00"), 1);
}

// ---- tables that cannot be opened ------------------------------------------

TEST_F(DecisionTablesTest, CheckDecisionTablesStopsAtTheFirstMissingTable) {
  Build("VCODES.2K9", "A000 | 0\n");
  EXPECT_EQ(tables.CheckDecisionTables(), 0);
  // TRIV is the first missing one; CONV, TABA and TABB are missing too but
  // are not tried.
  EXPECT_EQ(ui.Messages(),
            std::vector<std::string>{"Cannot open - " + dir.File("TRIV.2K9") + " " + kNoSuchFile});

  ui.Clear();
  Build("TRIV.2K9", "J00\n");
  Build("CONV.2K9", "A00 | B00\n");
  Build("TABA.2K9", "A00 | B00\n");
  Build("TABB.2K9", "A00 | DS | B00\n");
  EXPECT_EQ(tables.CheckDecisionTables(), 1);
  EXPECT_TRUE(ui.Texts().empty());
}

// One sound row of each table the check opens.
const std::vector<std::pair<std::string, std::string>> kOneRowTables = {
    {"VCODES", "A000 | 0\n"}, {"TRIV", "J00\n"}, {"CONV", "A00 | B00\n"}, {"TABA", "A00 | B00\n"}, {"TABB", "A00 | DS | B00\n"}};

TEST_F(DecisionTablesTest, CheckDecisionTablesNamesEachMissingTable) {
  for (const auto& [missing, unused] : kOneRowTables) {
    SCOPED_TRACE(missing);
    TempDir folder;
    tables.SetTablesDir(folder.path());
    for (const auto& [name, row] : kOneRowTables) {
      if (name == missing) continue;
      std::string error;
      ASSERT_TRUE(tablebuild::WriteTableFile(folder.File(name + ".2K9"), row, error)) << error;
    }
    ui.Clear();
    EXPECT_EQ(tables.CheckDecisionTables(), 0);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Cannot open - " + folder.File(std::string(missing) + ".2K9") +
                                                       " " + kNoSuchFile});
  }
}

// ---- damaged tables -----------------------------------------------------------

// The four damages of a table of two sound records, each table in turn, the
// others sound: the check reads each table and refuses a damaged one, naming
// it and what is wrong. The five tables a run needs are refused empty; an
// empty stable table finds nothing, as a missing one does.
TEST_F(DecisionTablesTest, CheckDecisionTablesRefusesADamagedTable) {
  struct Table {
    std::string file;
    std::string rows;  // two rows, the second's key after the first's
    std::size_t recordLength;
    bool required;
  };
  const std::vector<Table> tableList = {
      {"VCODES.2K9", "A000 | 0\nB000 | 1\n", 6, true},
      {"TRIV.2K9", "A00\nB00\n", 5, true},
      {"CONV.2K9", "A00 | X00\nB00 | Y00\n", 10, true},
      {"TABA.2K9", "A00 | B00\nB00 | C00\n", 17, true},
      {"TABB.2K9", "A00 | DS | B00\nB00 | DS | C00\n", 28, true},
      {"ASTERISK.2K8", "A00\nB00\n", 7, false},
      {"ZCODE.2K8", "A00\nB00\n", 7, false},
      {"SUPINJ.2K8", "A001\nB001\n", 6, false},
      {"WITHSUB.2K8", "A00 | X00\nB00 | Y00\n", 28, false},
  };
  // kHuge: a sparse file of 4 GiB and one byte, refused by its size before
  // it is read into memory.
  enum Damage { kEmpty, kTruncated, kUnsorted, kOneByte, kHuge };
  constexpr std::uintmax_t kHugeSize = (std::uintmax_t{1} << 32) + 1;
  for (const Table& damaged : tableList) {
    for (const Damage damage : {kEmpty, kTruncated, kUnsorted, kOneByte, kHuge}) {
      SCOPED_TRACE(damaged.file + " damage " + std::to_string(damage));
      TempDir folder;
      tables.SetTablesDir(folder.path());
      std::string sound;
      for (const Table& t : tableList) {
        std::string error;
        ASSERT_TRUE(tablebuild::WriteTableFile(folder.File(t.file), t.rows, error)) << error;
        if (&t == &damaged) sound = test::ReadFileBytes(folder.File(t.file));
      }
      const std::size_t length = damaged.recordLength;
      ASSERT_EQ(sound.size(), 2 * length);
      std::string bytes;
      std::string fault;
      switch (damage) {
        case kEmpty:
          fault = damaged.required ? "is empty" : "";
          break;
        case kTruncated:  // cut in the middle of the second record
          bytes = sound.substr(0, length + length / 2);
          fault = "size " + std::to_string(length + length / 2) + " is not a multiple of the record length " +
                  std::to_string(length);
          break;
        case kUnsorted:
          bytes = sound.substr(length) + sound.substr(0, length);
          fault = "record 2 is out of key order";
          break;
        case kOneByte:
        case kHuge:
          bytes = "A";
          fault = "size " + std::to_string(damage == kHuge ? kHugeSize : 1) +
                  " is not a multiple of the record length " + std::to_string(length);
          break;
      }
      ASSERT_TRUE(test::WriteFileBytes(folder.File(damaged.file), bytes));
      if (damage == kHuge) std::filesystem::resize_file(folder.File(damaged.file), kHugeSize);
      ui.Clear();
      EXPECT_EQ(tables.CheckDecisionTables(), fault.empty() ? 1 : 0);
      if (fault.empty())
        EXPECT_TRUE(ui.Texts().empty());
      else
        EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Damaged table - " + folder.File(damaged.file) + " " + fault});
    }
  }
}

// The run's look-ups search the tables that the check read.
TEST_F(DecisionTablesTest, TheLookUpsUseTheTablesTheCheckRead) {
  for (const auto& [name, row] : kOneRowTables) Build(name + ".2K9", row);
  ASSERT_EQ(tables.CheckDecisionTables(), 1);
  // Changed after the check: the run goes on with what was checked.
  Build("TABA.2K9", "A00 | C00\n");
  EXPECT_EQ(tables.QueryDueTo("A00", "B00"), 1);
  EXPECT_EQ(tables.QueryDueTo("A00", "C00"), 0);
}

// A folder where a table should be is not a table: the check refuses it and
// a look-up answers "not found" after reporting it.
TEST_F(DecisionTablesTest, AFolderInPlaceOfATableCannotBeOpened) {
  const std::string isADirectory = "Is a directory";
  Build("VCODES.2K9", "A000 | 0\n");
  Build("CONV.2K9", "");
  Build("TABA.2K9", "");
  Build("TABB.2K9", "");
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("TRIV.2K9")));
  EXPECT_EQ(tables.CheckDecisionTables(), 0);
  const std::string message = "Cannot open - " + dir.File("TRIV.2K9") + " " + isADirectory;
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{message});

  ui.Clear();
  EXPECT_EQ(tables.IsTrivialCode("J00"), 0);
  EXPECT_EQ(tables.SearchTableFile("J00  ", dir.File("TRIV.2K9"), kTrivRecord, 5), -1);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{message});
}

TEST_F(DecisionTablesTest, AMissingTableIsReportedOncePerRun) {
  const std::string triv = "Cannot open - " + dir.File("TRIV.2K9") + " " + kNoSuchFile;
  const std::string supinj = "Cannot open - " + dir.File("SUPINJ.2K8") + " " + kNoSuchFile;
  const std::string taba = "Cannot open - " + dir.File("TABA.2K9") + " " + kNoSuchFile;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tables.IsTrivialCode("J00"), 0);
    EXPECT_EQ(tables.IsSuperficialInjury("S00"), 0);
    EXPECT_EQ(tables.QueryDueTo("I219", "I10"), -1);
  }
  EXPECT_EQ(stats.CausalNegative, 3u);
  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{triv, supinj, taba}));

  ui.Clear();
  tables.ResetRunMessages();
  EXPECT_EQ(tables.IsTrivialCode("J00"), 0);
  EXPECT_EQ(tables.IsTrivialCode("J00"), 0);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{triv});
}

TEST_F(DecisionTablesTest, AMissingVcodesFallsBackToTheOptionalTables) {
  Build("ASTERISK.2K8", "G01\n");
  bool rare = false;
  EXPECT_EQ(tables.LookupValidity("G01", rare), 3);
  EXPECT_EQ(tables.LookupValidity("I10", rare), -1);
  EXPECT_EQ(ui.Messages(),
            std::vector<std::string>{"Cannot open - " + dir.File("VCODES.2K9") + " " + kNoSuchFile});
}

// ---- tables held in memory for the run ----------------------------------

// The look-ups search a table read whole into memory; these are the shapes
// where that search could answer otherwise than the search over the file.
TEST_F(DecisionTablesTest, TheInMemorySearchAnswersAsTheFileWould) {
  // Equal keys at the first and the last record: the first of them answers.
  Build("CONV.2K9",
        "A001 | B001\nA001 | B002\nA001 | B003\n"
        "M001 | N001\n"
        "Z001 | Y001\nZ001 | Y002\n");
  // Groups at both ends of the table; the last group is followed by a
  // partial record of its own code, which no scan may read.
  Build("TABA.2K9",
        "A000 | B10 | B20\nA000 | C10 | C20 | M\n"
        "M000 | D10\n"
        "Z999 | E10 | E20\nZ999 | F10 | F20\n");
  ASSERT_TRUE(test::WriteFileBytes(dir.File("TABA.2K9"),
                                   test::ReadFileBytes(dir.File("TABA.2K9")) + std::string("Z999  G10  G20  ", 16)));
  // A partial record whose 5 bytes are a whole key.
  Build("VCODES.2K9", "A000 | 0\nB000 | 1\n");
  ASSERT_TRUE(test::WriteFileBytes(dir.File("VCODES.2K9"), test::ReadFileBytes(dir.File("VCODES.2K9")) + "C000 "));
  // Keys out of order: the binary search finds D004 and E005 on its way and
  // passes C003 and A001 by.
  ASSERT_TRUE(test::WriteFileBytes(dir.File("TRIV.2K9"), "C003 B002 A001 D004 E005 "));

  struct Case {
    const char* what;
    std::function<int()> lookUp;
    int answer;
  } cases[] = {
      {"first of equal keys at the start", [&] { std::string c = "A001"; tables.ConvertCreatedCode(c); return c == "B001 " ? 1 : 0; }, 1},
      {"first of equal keys at the end", [&] { std::string c = "Z001"; tables.ConvertCreatedCode(c); return c == "Y001 " ? 1 : 0; }, 1},
      {"a key between the runs", [&] { std::string c = "M001"; return tables.ConvertCreatedCode(c); }, 1},
      {"a key after the last", [&] { std::string c = "Z002"; return tables.ConvertCreatedCode(c); }, 0},
      {"a key before the first", [&] { std::string c = "0001"; return tables.ConvertCreatedCode(c); }, 0},
      {"the first group", [&] { return tables.QueryDueTo("A000", "C15"); }, 2},
      {"the first group's offset", [&] { return static_cast<int>(tables.FindTabaEntry("A000")); }, 0},
      {"the last group", [&] { return tables.QueryDueTo("Z999", "F15"); }, 1},
      {"the last group's offset", [&] { return static_cast<int>(tables.FindTabaEntry("Z999")); }, 3 * 17},
      {"the partial record's range is not read", [&] { return tables.QueryDueTo("Z999", "G15"); }, 0},
      {"a code after the last group", [&] { return tables.QueryDueTo("Z9999", "E15"); }, -1},
      {"a key in a partial record is not found", [&] { bool rare = false; return tables.LookupValidity("C000", rare); }, -1},
      {"the last whole record", [&] { bool rare = false; return tables.LookupValidity("B000", rare); }, 1},
      // Out of order: what the binary search over the file answers.
      {"unsorted: met on the way", [&] { return tables.IsTrivialCode("D004"); }, 1},
      {"unsorted: at the end", [&] { return tables.IsTrivialCode("E005"); }, 1},
      {"unsorted: the first record passed by", [&] { return tables.IsTrivialCode("C003"); }, 0},
      {"unsorted: passed by", [&] { return tables.IsTrivialCode("A001"); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lookUp(), c.answer) << c.what;
  // The same answers from the file itself.
  EXPECT_EQ(tables.SearchTableFile("D004", dir.File("TRIV.2K9"), kTrivRecord, 5), 15);
  EXPECT_EQ(tables.SearchTableFile("E005", dir.File("TRIV.2K9"), kTrivRecord, 5), 20);
  EXPECT_EQ(tables.SearchTableFile("C003", dir.File("TRIV.2K9"), kTrivRecord, 5), -1);
  EXPECT_EQ(tables.SearchTableFile("A001", dir.File("TRIV.2K9"), kTrivRecord, 5), -1);
  EXPECT_EQ(tables.SearchTableFile("C000", dir.File("VCODES.2K9"), kVcodesRecord, 5), -1);
  EXPECT_TRUE(ui.Texts().empty());
}

// The look-ups of the tables keyed by a code answer through a directory of
// the codes, made when the tables are read. On tables of codes drawn at
// random from a pool with the shapes where it could answer otherwise (codes
// shorter than 5 characters, bytes above 0x7F, equal keys, a group's code
// with a record before its marker record, codes with records but no group,
// blank high codes, codes that are only range codes or in no table, a
// trailing partial record), every question is asked of the look-ups and of
// the search over the file with the scan of its records; then once more
// with the tables out of order, where no directory can be used.
TEST_F(DecisionTablesTest, TheCodeDirectoryAnswersAsTheSearchOverTheFiles) {
  const std::vector<std::string> pool = {"A0",   "A00",  "A000", "A0000", "A001", "A01", "B1",    "B10",  "B100",
                                         "C",    "C1",   "C10",  "\xC9" "01", "\xC9" "1", "\x7F" "A", "M",  "M1",
                                         "Z999", "Z9999", "R54", "R549", "I10",  "I15",  "I151"};
  const std::vector<std::string> others = {"Q999", "A00001", "", "\xFF\xFF\xFF\xFF\xFF", "0"};  // in no table
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  auto code = [&] { return PadCode(pool[next(static_cast<std::uint32_t>(pool.size()))]); };
  auto sortedBytes = [](std::vector<std::string> records, bool outOfOrder) {
    std::sort(records.begin(), records.end());
    // Out of order: a group's first record after the next one of its code,
    // so that the records stay in order over the code alone; a table
    // without groups with its first and last records swapped.
    bool swapped = false;
    for (std::size_t i = 0; outOfOrder && !swapped && i + 1 < records.size(); ++i) {
      if (records[i][5] == '\x1F' && records[i + 1].compare(0, 5, records[i], 0, 5) == 0) {
        std::swap(records[i], records[i + 1]);
        swapped = true;
      }
    }
    if (outOfOrder && !swapped && records.size() > 2) std::swap(records[0], records.back());
    std::string bytes;
    for (const std::string& r : records) bytes += r;
    return bytes;
  };

  for (const bool outOfOrder : {false, true}) {
    SCOPED_TRACE(outOfOrder ? "out of order" : "in order");
    tables.ResetRunMessages();
    std::vector<std::string> vcodes, triv, conv, asterisk, zcode, withsub, taba, tabb;
    for (int i = 0; i < 30; ++i) {
      vcodes.push_back(code() + "0123456789X"[next(11)]);
      if (next(3) == 0) triv.push_back(code());
      if (next(3) == 0) conv.push_back(code() + code());
      if (next(5) == 0) asterisk.push_back(code() + "  ");
      if (next(5) == 0) zcode.push_back(code() + "  ");
      if (next(4) == 0) withsub.push_back(code() + " " + code() + "  " + (next(2) ? code() : "     ") + "  " +
                                          (next(2) ? code() : "     ") + "   ");
    }
    auto range = [&] { return code() + (next(3) == 0 ? std::string("     ") : code()); };
    for (int g = 0; g < 12; ++g) {
      const std::string a = code();
      // Byte 5 of a group's first record is the marker; a record of the
      // code with a lower byte there lies before the group.
      const char* const fives = next(4) == 0 ? "\x05\x1F " : next(5) == 0 ? "  " : "\x1F  ";
      for (const char* five = fives; *five != '\0'; ++five) {
        for (std::uint32_t n = next(3); n-- > 0 || *five != ' ';) {
          taba.push_back(a + *five + range() + (next(3) == 0 ? 'M' : ' '));
          if (*five != ' ') break;
        }
      }
      const std::string b = code();
      for (const char* five = fives; *five != '\0'; ++five) {
        for (std::uint32_t n = next(4); n-- > 0 || *five != ' ';) {
          tabb.push_back(b + *five + std::string(1, "DSLI"[next(4)]) + "MP  " + range() + code() +
                         (next(2) ? 'M' : ' ') + "12 "[next(3)]);
          if (*five != ' ') break;
        }
      }
    }
    ASSERT_TRUE(test::WriteFileBytes(dir.File("VCODES.2K9"), sortedBytes(vcodes, outOfOrder) + "A0  "));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("TRIV.2K9"), sortedBytes(triv, outOfOrder)));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("CONV.2K9"), sortedBytes(conv, outOfOrder)));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("ASTERISK.2K8"), sortedBytes(asterisk, outOfOrder)));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("ZCODE.2K8"), sortedBytes(zcode, outOfOrder)));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("WITHSUB.2K8"), sortedBytes(withsub, outOfOrder)));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("TABA.2K9"), sortedBytes(taba, outOfOrder) + "Z999 "));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("TABB.2K9"), sortedBytes(tabb, outOfOrder)));

    // The answers of the files: the binary search, then the records.
    auto record = [&](const char* name, std::size_t length, std::string_view key) -> std::string {
      const long long at = tables.SearchTableFile(key, dir.File(name), length, key.size());
      return at < 0 ? std::string() : test::ReadFileBytes(dir.File(name)).substr(static_cast<std::size_t>(at), length);
    };
    // The first record of the group of a whose range holds b (and whose
    // byte 6 is the letter, when one is given); "none" without a group.
    auto scan = [&](const char* name, std::size_t length, std::size_t lowAt, const std::string& a, const std::string& b,
                    char letter) -> std::string {
      const long long at = tables.SearchTableFile(a + '\x1F', dir.File(name), length, 6);
      if (at < 0) return "none";
      const std::string bytes = test::ReadFileBytes(dir.File(name));
      for (std::size_t r = static_cast<std::size_t>(at); r + length <= bytes.size(); r += length) {
        if (bytes.compare(r, 5, a) != 0) break;
        const std::string low = bytes.substr(r + lowAt, 5), high = bytes.substr(r + lowAt + 5, 5);
        const bool in = high == "     " ? b == low : low <= b && b <= high;
        if (in && (letter == 0 || bytes[r + 6] == letter)) return bytes.substr(r, length);
      }
      return "";
    };

    std::vector<std::string> codes = pool;
    codes.insert(codes.end(), others.begin(), others.end());
    for (const std::string& c : codes) {
      SCOPED_TRACE("code [" + c + "]");
      const std::string c5 = PadCode(c);
      bool rare = false;
      int validity = -1;
      if (const std::string r = record("VCODES.2K9", kVcodesRecord, c5); !r.empty()) {
        validity = r[5] < '0' || r[5] > '9' ? -1 : r[5] - '0';
        if (validity > 4) validity -= 5;
      } else if (!record("ASTERISK.2K8", kAsteriskRecord, c5).empty() || !record("ZCODE.2K8", kZcodeRecord, c5).empty()) {
        validity = 3;
      }
      EXPECT_EQ(tables.LookupValidity(c, rare), validity);
      EXPECT_EQ(tables.IsTrivialCode(c), record("TRIV.2K9", kTrivRecord, c5).empty() ? 0 : 1);
      std::string converted = c;
      const std::string convRecord = record("CONV.2K9", kConvRecord, c5);
      EXPECT_EQ(tables.ConvertCreatedCode(converted), convRecord.empty() ? 0 : 1);
      if (!convRecord.empty()) EXPECT_EQ(converted, convRecord.substr(5, 5));
      WithSubEntry entry;
      const std::string withsubRecord = record("WITHSUB.2K8", kWithsubRecord, c5);
      const int substitutes = withsubRecord.empty() ? 0 : withsubRecord[20] != ' ' ? 3 : withsubRecord[13] != ' ' ? 2 : 1;
      EXPECT_EQ(tables.LookupWithSub(entry, c), substitutes);
      for (const std::string& b : codes) {
        SCOPED_TRACE("other [" + b + "]");
        const std::string due = scan("TABA.2K9", kTabaRecord, 6, c5, PadCode(b), 0);
        EXPECT_EQ(tables.QueryDueTo(c, b), due == "none" ? -1 : due.empty() ? 0 : due[16] == 'M' ? 2 : 1);
        for (const char letter : {'D', 'S', 'L', 'I'}) {
          const std::string m = scan("TABB.2K9", kTabbRecord, 11, c5, PadCode(b), letter);
          ModificationResult result;
          const int answer = tables.LookupModification(c, b, letter, result);
          if (m == "none" || m.empty()) {
            EXPECT_EQ(answer, 0) << letter;
            continue;
          }
          EXPECT_EQ(answer, (m[26] == 'M' ? 2 : 1) + (m[27] == '1' ? 10 : m[27] == '2' ? 20 : 0)) << letter;
          EXPECT_EQ(result.actionName, m.substr(6, 5));
        }
      }
    }
  }
  EXPECT_TRUE(ui.Texts().empty());
}

// A table is read at its first look-up of a run and held until the next
// run: one missing then stays missing, with one message, even when it
// appears in the meantime; the next run reads the tables as they are then.
TEST_F(DecisionTablesTest, ATableMissingAtTheStartOfARunStaysMissingUntilTheNextRun) {
  const std::string triv = "Cannot open - " + dir.File("TRIV.2K9") + " " + kNoSuchFile;
  Build("VCODES.2K9", "A000 | 0\n");
  EXPECT_EQ(tables.IsTrivialCode("J00"), 0);
  bool rare = false;
  EXPECT_EQ(tables.LookupValidity("G01", rare), -1);  // no ASTERISK, no ZCODE: no message
  WithSubEntry entry;
  EXPECT_EQ(tables.LookupWithSub(entry, "I518"), -1);

  Build("TRIV.2K9", "J00\n");
  Build("ASTERISK.2K8", "G01\n");
  Build("WITHSUB.2K8", "I518 | I38\n");
  Build("VCODES.2K9", "A000 | 5\n");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tables.IsTrivialCode("J00"), 0);
    EXPECT_EQ(tables.LookupValidity("G01", rare), -1);
    EXPECT_EQ(tables.LookupWithSub(entry, "I518"), -1);
    EXPECT_EQ(tables.LookupValidity("A000", rare), 0);  // as read at the first look-up
    EXPECT_FALSE(rare);
  }
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{triv});

  ui.Clear();
  tables.ResetRunMessages();
  EXPECT_EQ(tables.IsTrivialCode("J00"), 1);
  EXPECT_EQ(tables.LookupValidity("G01", rare), 3);
  EXPECT_EQ(tables.LookupWithSub(entry, "I518"), 1);
  EXPECT_EQ(tables.LookupValidity("A000", rare), 0);
  EXPECT_TRUE(rare);
  EXPECT_TRUE(ui.Texts().empty());

  // Another tables folder is another set of tables.
  TempDir other;
  tables.SetTablesDir(other.path());
  EXPECT_EQ(tables.IsTrivialCode("J00"), 0);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Cannot open - " + other.File("TRIV.2K9") + " " + kNoSuchFile});
}

TEST(TabbActionNumberTest, NumbersTheActionNames) {
  EXPECT_EQ(TabbActionNumber("DS   "), 1);
  EXPECT_EQ(TabbActionNumber("SENDC"), 3);
  EXPECT_EQ(TabbActionNumber("IDDC "), 12);
  EXPECT_EQ(TabbActionNumber("SMC"), 11);
  EXPECT_EQ(TabbActionNumber("DX"), 0);
  EXPECT_EQ(TabbActionNumber(""), 0);
}

}  // namespace
}  // namespace kivo::engine
