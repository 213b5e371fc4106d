// The translation of one record to the record axis: linkages by the CD and
// CM tables, ambivalent entries decided by the underlying cause, by the flag
// and the certificate's last digit or along a chain of entries, duplicates,
// created codes, the discarded underlying cause, the bounds of the entity
// axis and of the stored codes, and the listing of a record's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/VelstanCore.h"
#include "VelstanFixture.h"

namespace kivo::engine {
namespace {

const char* const kVstntab =
    "I219 | CD | I10  | I159 | I119\n"
    "J189 | CD | C349 |      | J188 | 0 | 3\n"
    "K922 | CM | C169 |      | C168 | 1 | 4\n"
    "K922 | CM | C169 |      | C168 | 0 | 5\n"
    "R02  | CD | I10  |      | R03  | 1 | 2\n";

class VelstanCoreTest : public VelstanFixture {};

// Twenty distinct codes in descending order: B19 on line a down to B00 on
// line c.
std::vector<std::string> TwentyCodes() {
  std::vector<std::string> entries;
  for (int i = 0; i < 20; ++i) {
    const int line = i / 8 + 1, position = i % 8 + 1;
    char code[8];
    std::snprintf(code, sizeof code, "B%02d", 19 - i);
    entries.push_back(std::to_string(line) + std::to_string(position) + code);
  }
  return entries;
}

TEST_F(VelstanCoreTest, RecordAxisBlocks) {
  BuildTables(kVstntab);
  struct Case {
    const char* what;
    std::string certificate;
    std::string uc;
    std::vector<std::string> entries;
    std::string block;  // status, UC (5), codes (5 each); trailing blanks removed
  };
  std::string twenty = " X59  ";
  for (int i = 0; i < 19; ++i) twenty += "B" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "  ";
  twenty.erase(twenty.find_last_not_of(' ') + 1);
  const std::vector<Case> cases = {
      {"one code, the UC", "000001", "I10", {"11I10"}, " I10"},
      {"one code, not the UC", "000001", "I10", {"11J189"}, " I10  J189"},
      {"CD recode", "000001", "X59", {"11I219", "21I10"}, "3X59  I119"},
      {"same code on two lines", "000001", "X59", {"11I10", "21I10"}, "5X59  I10"},
      {"flag 3, certificate ending in 2", "000002", "X59", {"11J189", "21C349"}, "4X59  C349 J189"},
      {"flag 3, certificate ending in 3", "000003", "X59", {"11J189", "21C349"}, "4X59  J188"},
      {"the UC is the linkage's result", "000001", "C168", {"11K922", "21C169"}, "4C168"},
      {"decided by the flag of a later entry", "000001", "X59", {"11K922", "21C169"}, "4X59  C168"},
      {"a chain that never decides links nothing", "000001", "X59", {"11R02", "21I10"},
       "4X59  I10  R02"},
      {"created code converted", "000001", "X59", {"11I129"}, "6X59  I119"},
      {"twenty codes, none the UC: 19 stored", "000001", "X59", TwentyCodes(), twenty},
      {"anchor on line e asks the CM table at once", "000001", "X59", {"51I219", "61I10"},
       " X59  I10  I219"},
      {"partner on position 8 of the line below", "000001", "X59",
       {"11I219", "21A01", "22A02", "23A03", "24A04", "25A05", "26A06", "27A07", "28I10"},
       "3X59  A01  A02  A03  A04  A05  A06  A07  I119"},
      {"an entry with position 9 ends the entity axis", "000001", "X59", {"11J189", "19I10", "21C349"},
       " X59  J189"},
  };
  for (const Case& c : cases) {
    WriteVin({VinRecord(c.certificate, c.uc, c.entries)});
    ASSERT_EQ(Run(), kVelstanDone) << c.what;
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u) << c.what;
    EXPECT_EQ(blocks[0], c.block) << c.what;
  }
}

// What the tables answered for a code is kept through a run: records
// translated together, in either order, give the blocks that each gives in a
// run of its own, and every conversion of a code met again is counted.
TEST_F(VelstanCoreTest, KeptTableAnswersTranslateAsInARunOfItsOwn) {
  BuildTables(
      "I219 | CD | I10  | I159 | I119\n"
      "I500 | DE | I119\n"
      "J189 | CD | C349 |      | J188 | 0 | 3\n"
      "K922 | CM | C169 |      | C168 | 1 | 4\n"
      "K922 | CM | C169 |      | C168 | 0 | 5\n"
      "K922 | DE | I10\n"
      "R02  | CD | I10  |      | R03  | 1 | 2\n",
      "C169 | C168\nI129 | I119\n");
  const std::vector<std::string> records = {
      VinRecord("000001", "X59", {"11I219", "21I10"}),  // recoded
      VinRecord("000002", "X59", {"11I500", "21I119"}),  // deleted
      VinRecord("000003", "X59", {"11I129", "21I500"}),  // converted, nothing deleted
      VinRecord("000004", "X59", {"11K922", "21C169"}),  // ambivalent
      VinRecord("000005", "X59", {"11K922", "21I10"}),  // no linkage, deleted
      VinRecord("000006", "X59", {"11I129"}),  // converted again
      VinRecord("000007", "X59", {"11I219", "21I10", "31C169"}),  // recoded again, C169 converted
      VinRecord("000008", "I119", {"11I219", "21I10"}),  // the recode is the UC
  };
  std::vector<std::string> alone;
  SelectionRunStatistics aloneCounts;
  tables.Statistics = &aloneCounts;
  for (const std::string& record : records) {
    WriteVin({record});
    ASSERT_EQ(Run(false), kVelstanDone);
    const auto blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    alone.push_back(blocks[0]);
  }
  EXPECT_EQ(aloneCounts.ConversionCount, 3u);

  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    std::vector<std::string> input = records, expected = alone;
    if (reversed) {
      std::reverse(input.begin(), input.end());
      std::reverse(expected.begin(), expected.end());
    }
    SelectionRunStatistics counts;
    tables.Statistics = &counts;
    WriteVin(input);
    ASSERT_EQ(Run(false), kVelstanDone);
    EXPECT_EQ(Blocks(), expected);
    EXPECT_EQ(counts.ConversionCount, aloneCounts.ConversionCount);
  }
  tables.Statistics = nullptr;
}

TEST_F(VelstanCoreTest, RawCodesTextInTheEntityAxisLoadsNothing) {
  BuildTables(kVstntab);
  // A reject written to .VIN keeps the codes' text where the entries stand.
  SelectionRecord record(VinRecord("000001", "X59", {}));
  record.Set(sel::EntityAxis, "I219 I10 / J189 & 41I10");
  WriteVin({record.text()});
  ASSERT_EQ(Run(), kVelstanDone);
  EXPECT_EQ(Blocks(), std::vector<std::string>{" X59"});
}

// The whole listing of a record with one code that is the underlying cause:
// no anchor is examined and the cause is discarded.
TEST_F(VelstanCoreTest, ListingOfASingleCodeRecord) {
  BuildTables(kVstntab);
  const std::string record = VinRecord("000001", "I10", {"11I10"});
  WriteVin({record});
  ASSERT_EQ(Run(), kVelstanDone);
  const std::vector<std::string> expected = {
      "           MORTALITY ALL-CONDITION CODE LINKAGE REJECT LISTING - 1999 ",
      "                           ALL LINKAGE STEPS ARE PRINTED",
      " ",
      "Vstn ran on.....: " + kRunDate,
      " ",
      "ST CERT_#  SEQ#     UC",
      "NY 000001  000001       ",
      "   ENTITY AX.:   11I10" + std::string(115, ' '),
      "   ANCHOR CODE  QUERY                                     RESULTS",
      "    #    L# C#  CODE L# C#",
      "    TEM R/A CD:   I10  O",
      "    UC I10   DISCARDED",
      "    RECORD AX.: ",
  };
  EXPECT_EQ(ListingLines(), expected);
}

// The steps of an anchor on line e that has a CD group, of the UC deciding an
// ambivalent CM entry, and of a chain that ends without a decision.
TEST_F(VelstanCoreTest, ListingOfAmbivalentAndLineEAnchors) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"51I219", "61I10"}), VinRecord("000002", "C168", {"11K922", "21C169"}),
            VinRecord("000003", "X59", {"11R02", "21I10"})});
  ASSERT_EQ(Run(), kVelstanDone);
  const std::vector<std::string> lines = ListingLines();
  const std::string anchor = "  IS ANCHOR CODE IN TABLE 1 OR 2?               ";
  const std::string same = " IN THE SAME TABLE WITH ANCHOR CODE  ";
  const std::string pad(16, ' ');
  const std::vector<std::vector<std::string>> steps = {
      {" 1 I219   5  1" + anchor + "YES    TABLE CD",
       "                IS ANCHOR CODE IN ANOTHER TABLE?               NO",
       " 2 I10    6  1" + anchor + " NO",
       "    TEM R/A CD:   I10  O I219 O",
       " 3 I10          IN DELETION TABLE?                             NO",
       " 4 I219         IN DELETION TABLE?                             NO",
       "    RECORD AX.: I10  I219 "},
      {" 1 K922   1  1" + anchor + "YES    TABLE CM",
       pad + "C169   CREATES AMBIVALENT LINKAGE",
       "                AMBIVALENT RULE #4 USING UC, MAYBE BECOMES YES",
       pad + "C169  2 1" + same + "YES",
       "                           RECODE = C168 ",
       " REV. CODES:   K922 D C169 D",
       " 2 C168   1  1" + anchor + " NO",
       "    TEM R/A CD:   C168 R",
       "    UC C168  DISCARDED",
       "    RECORD AX.: "},
      {" 1 R02    1  1" + anchor + "YES    TABLE CD",
       pad + "I10    CREATES AMBIVALENT LINKAGE",
       pad + "I10   2 1" + same + " NO",
       "                IS ANCHOR CODE IN ANOTHER TABLE?               NO",
       " 2 I10    2  1" + anchor + " NO",
       "    TEM R/A CD:   I10  O R02  O",
       " 3 I10          IN DELETION TABLE?                             NO",
       " 4 R02          IN DELETION TABLE?                             NO",
       "    RECORD AX.: I10  R02  "},
  };
  // Each record's steps follow its six header lines.
  std::size_t at = 4;
  for (const auto& record : steps) {
    ASSERT_LT(at + 6, lines.size());
    at += 6;
    for (const std::string& expected : record) {
      ASSERT_LT(at, lines.size());
      EXPECT_EQ(lines[at++], expected);
    }
  }
  EXPECT_EQ(at, lines.size());
}

TEST(VelstanFlagTest, AmbivalenceFlagsHoldForTheirDigits) {
  const struct {
    char flag;
    const char* holds;  // the digits for which it holds
  } cases[] = {{'1', "5"}, {'2', "1367"}, {'3', "013457"}, {'4', "012356789"}, {'5', "0123456789"},
               {'6', ""},  {' ', ""}};
  for (const auto& c : cases)
    for (char d = '0'; d <= '9'; ++d)
      EXPECT_EQ(RecordAxisTranslator::AmbivalenceFlagHolds(c.flag, d), std::string(c.holds).find(d) != std::string::npos)
          << "flag " << c.flag << " digit " << d;
}

}  // namespace
}  // namespace kivo::engine
