// The flat companion records: ReadSuperRecord against dbfread's values of
// the same records with the slots' limits, the age decoding, the
// attribute-word conversion, the memo cuts, and ReadPcRecord over a full
// and a short PC-edition table.
#include "companion/FlatRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "companion/CompanionTestSupport.h"
#include "platform/XbaseTestSupport.h"
#include "support/TestFiles.h"

namespace kivo::companion {
namespace {

using test::companion::Pattern;

// Each pair of hex digits becomes one byte, so "4142" gives "AB"; a last odd digit is dropped by
// the loop's i + 1 bound.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The records of the table as dbfread reads them: field name to bytes (a
// memo field: its text).
std::vector<std::map<std::string, std::string>> DbfreadRecords(const std::string& path) {
  // Each line of the dump is one record. Its first character is skipped, then each blank-separated
  // word is a field name, '=' and the value in hex.
  const auto dump = test::xbase::RunScript("xbase/xbase_tables.py", {"dump", path});
  // This is an EXPECT, not an ASSERT: a failed script gives an empty list, which the caller's
  // count check then reports.
  EXPECT_EQ(dump.status, 0);
  std::vector<std::map<std::string, std::string>> records;
  std::istringstream lines(dump.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line.substr(1));
    std::map<std::string, std::string> record;
    std::string word;
    while (words >> word) {
      const std::size_t eq = word.find('=');
      record[word.substr(0, eq)] = FromHex(word.substr(eq + 1));
    }
    records.push_back(record);
  }
  return records;
}

class FlatRecordsTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so no test runs over tables that were not made.
  void SetUp() override { ASSERT_TRUE(test::companion::MakeCompanionTables(dir_.path(), {"FULL", "PC", "PC_SHORT"})); }

  test::TempDir dir_;
  xbase::Context context_;
};

TEST_F(FlatRecordsTest, ReadSuperRecordKeepsWhatEachSlotTakes) {
  SUPGADRO_TBL table;
  ASSERT_EQ(table.Open(context_, dir_.File("FULL.DBF"), true), 0);
  const auto expected = DbfreadRecords(dir_.File("FULL.DBF"));
  // FULL.DBF holds 12 records, and the count after the walk checks that each of them was read.
  ASSERT_EQ(expected.size(), 12u);

  // Each member with its column and the number of characters it takes.
  struct Slot {
    // A pointer to member lets one loop check every string slot against its column.
    std::string SuperRecord::*member;
    const char* field;
    std::size_t copied;
  };
  const Slot slots[] = {
      {&SuperRecord::ACTIVITY, "ACTIVITY", 1},      {&SuperRecord::CERT_NMB, "CERT_NMB", 6},
      {&SuperRecord::D_OF_DEATH, "D_OF_DEATH", 10}, {&SuperRecord::SEX, "SEX", 1},
      {&SuperRecord::TOB_USE, "TOB_USE", 1},        {&SuperRecord::IF_FEMALE, "IF_FEMALE", 1},
      {&SuperRecord::MAN_OF_D, "MAN_OF_D", 1},      {&SuperRecord::D_OF_SUR, "D_OF_SUR", 10},
      {&SuperRecord::AUT_PERF, "AUT_PERF", 1},      {&SuperRecord::AUT_FIND, "AUT_FIND", 1},
      {&SuperRecord::CERTIFIER, "CERTIFIER", 30},   {&SuperRecord::DESCR_LIN1, "DESCR_LIN1", 120},
      {&SuperRecord::DURATION1, "DURATION1", 20},   {&SuperRecord::DESCR_LIN2, "DESCR_LIN2", 120},
      {&SuperRecord::DURATION2, "DURATION2", 20},   {&SuperRecord::DESCR_LIN3, "DESCR_LIN3", 120},
      {&SuperRecord::DURATION3, "DURATION3", 20},   {&SuperRecord::DESCR_LIN4, "DESCR_LIN4", 120},
      {&SuperRecord::DURATION4, "DURATION4", 20},   {&SuperRecord::DESCR_LIN5, "DESCR_LIN5", 240},
      {&SuperRecord::DURATION5, "DURATION5", 20},   {&SuperRecord::D_OF_INJ, "D_OF_INJ", 10},
      {&SuperRecord::PLAC_OF_IN, "PLAC_OF_IN", 50}, {&SuperRecord::I_PLAC_CD, "I_PLAC_CD", 1},
      {&SuperRecord::I_AT_W_CD, "I_AT_W_CD", 1},    {&SuperRecord::INJ_DESCR, "INJ_DESCR", 250},
      {&SuperRecord::TRANS_INJ, "TRANS_INJ", 30},   {&SuperRecord::INJ_TIME, "INJ_TIME", 5},
      {&SuperRecord::TIME_UNIT, "TIME_UNIT", 1},    {&SuperRecord::ADDT_INF, "ADDT_INF", 30},
      {&SuperRecord::IND, "IND", 120},              {&SuperRecord::OCC, "OCC", 120},
      {&SuperRecord::ED, "ED", 2},                  {&SuperRecord::GAD100, "GAD100", 360},
      {&SuperRecord::FEMEDIT_F, "FEMEDIT_F", 1},    {&SuperRecord::AUXFILE, "AUXFILE", 12},
  };
  SuperRecord rec;
  long number = 0;
  // Top and Skip return 0 while on a record, and the first other value ends the walk.
  for (int r = table.Data.Top(); r == 0; r = table.Data.Skip()) {
    SCOPED_TRACE("record " + std::to_string(table.Data.RecNo()));
    ReadSuperRecord(table, rec);
    // Records are matched by position, since the walk and dbfread's list go in the same order.
    const auto& values = expected[static_cast<std::size_t>(number++)];
    // The expected value is dbfread's bytes cut to the slot's width. A 300-character memo in a 120
    // slot gives its first 120, while a shorter value stays whole.
    for (const Slot& slot : slots) EXPECT_EQ(rec.*slot.member, values.at(slot.field).substr(0, slot.copied)) << slot.field;
  }
  EXPECT_EQ(number, 12);
}

TEST_F(FlatRecordsTest, ReadSuperRecordCutsAndConvertsTheFullRecord) {
  SUPGADRO_TBL table;
  ASSERT_EQ(table.Open(context_, dir_.File("FULL.DBF"), true), 0);
  SuperRecord rec;
  ASSERT_EQ(table.Data.Go(1), 0);
  ReadSuperRecord(table, rec);
  EXPECT_EQ(rec.CERT_NMB, "123456");  // "123456 " without its blank
  EXPECT_EQ(rec.ATTR_BYTE, 5);        // "        5"
  EXPECT_EQ(rec.AGE, "45");           // the first four of "10456"
  EXPECT_EQ(rec.AgeUnit, "YEARS");
  EXPECT_EQ(rec.DESCR_LIN2, Pattern("LINE B", 120));  // a memo of 300
  EXPECT_EQ(rec.DESCR_LIN3, "LINE C \x80");          // cp1252 bytes as stored
  EXPECT_EQ(rec.DESCR_LIN4, "");                     // an empty memo
  EXPECT_EQ(rec.DESCR_LIN5, Pattern("PART II", 240));
  EXPECT_EQ(rec.INJ_DESCR, Pattern("INJURY", 250));
  EXPECT_EQ(rec.GAD100, Pattern("GAD100", 360));
  EXPECT_EQ(rec.AUXFILE, "AUXFILE12345");
  EXPECT_EQ(rec.ACTIVITY, "1");

  ASSERT_EQ(table.Data.Go(2), 0);  // a record with only its certificate number
  ReadSuperRecord(table, rec);
  EXPECT_EQ(rec.CERT_NMB, "000002");
  EXPECT_EQ(rec.ATTR_BYTE, 0);
  // A blank age decodes to 999 with the unit UNKNOWN, and a blank attribute word gives 0.
  EXPECT_EQ(rec.AGE, "999");
  EXPECT_EQ(rec.AgeUnit, "UNKNOWN");
  EXPECT_EQ(rec.DESCR_LIN2, "");
  EXPECT_EQ(rec.GAD100, "");
  EXPECT_EQ(rec.DESCR_LIN1, std::string(120, ' '));  // blanks as the table holds them
}

TEST_F(FlatRecordsTest, AgesAreDecodedFromTheTable) {
  SUPGADRO_TBL table;
  ASSERT_EQ(table.Open(context_, dir_.File("FULL.DBF"), true), 0);
  const struct {
    const char* stored;
    const char* age;
    const char* unit;
  } cases[] = {
      {"1045", "45", "YEARS"}, {"0012", "12", "YEARS"},    {"2003", "3", "MONTHS"},
      {"3001", "1", "WEEKS"},  {"6030", "30", "MINUTES"},  {"1000", "0", "YEARS"},
      {"9999", "999", "UNKNOWN"}, {"7123", "999", "UNKNOWN"}, {"", "999", "UNKNOWN"},
      {"12", "2", "YEARS"},  // left-aligned: its first character is taken as the unit
  };
  // Records 3 onward each hold one stored age, and recNo walks them in step with the cases.
  long recNo = 3;
  SuperRecord rec;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("AGE '") + c.stored + "'");
    ASSERT_EQ(table.Data.Go(recNo++), 0);
    ReadSuperRecord(table, rec);
    // The first stored character picks the unit, and the rest is the number without its leading
    // zeros. "2003" gives unit 2, MONTHS, and "003" becomes "3"; "1000" keeps a lone "0"; units 7
    // and 9 give 999 and UNKNOWN.
    EXPECT_EQ(rec.AGE, c.age);
    EXPECT_EQ(rec.AgeUnit, c.unit);
  }
}

TEST(DecodeAgeTest, TheUnitComesFromTheFirstCharacterAndTheNumberFromTheRest) {
  const struct {
    const char* age;
    const char* decoded;
    const char* unit;
  } cases[] = {
      {"4", "4", "DAYS"},        // right-aligned "   4": the blank in front goes, the 4 stays
      {"5 12", "12", "HOURS"},   {"4007", "7", "DAYS"}, {"1ABC", "0", "YEARS"},
      {"8000", "999", "UNKNOWN"}, {" 045", "999", "UNKNOWN"}, {"", "999", "UNKNOWN"},
  };
  for (const auto& c : cases) {
    std::string age = c.age;
    // The unit starts as "old", so each case shows that DecodeAge sets it every time. "5 12" gives
    // HOURS and "12"; "1ABC" gives "0", since no digit follows; a blank or unknown first
    // character, as in " 045" or "8000", gives 999 and UNKNOWN.
    std::string unit = "old";
    DecodeAge(age, unit);
    EXPECT_EQ(age, c.decoded) << "'" << c.age << "'";
    EXPECT_EQ(unit, c.unit) << "'" << c.age << "'";
  }
}

TEST(AttributeValueTest, BlanksAndControlsAreTrimmedAndOnlyAWhole32BitNumberCounts) {
  const struct {
    const char* text;
    std::int32_t value;
  } cases[] = {
      {"        5", 5},   {"", 0},         {"         ", 0},         {"\t12\r\n", 12},
      {"  -7", -7},      {"+7", 7},       {"12x", 0},              {"1 2", 0},
      {"-", 0},          {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
      {"99999999999", 0}, {"0x10", 0},
  };
  // The text is trimmed of blanks and controls at both ends and must then be one signed decimal in
  // the 32-bit range. "12x", "1 2", a lone "-", "0x10" and "2147483648" give 0, while
  // "-2147483648" is kept.
  for (const auto& c : cases) EXPECT_EQ(AttributeValue(c.text), c.value) << "'" << c.text << "'";
}

TEST_F(FlatRecordsTest, ReadPcRecordFillsTheGroupsAndLeavesMissingFieldsEmpty) {
  {
    PCGADRO_TBL table;
    ASSERT_EQ(table.Open(context_, dir_.File("PC.DBF")), 0);
    ASSERT_EQ(table.Data.Go(1), 0);
    PcRecord rec;
    ReadPcRecord(table, rec);
    EXPECT_EQ(rec.ACTIVITY, "1");
    EXPECT_EQ(rec.ATTR_BYTE, 12);
    EXPECT_EQ(rec.AGE, "1045");  // not decoded
    EXPECT_EQ(rec.CERT_NMB, "654321");
    EXPECT_EQ(rec.D_OF_DEATH, "01/02/2009");
    EXPECT_EQ(rec.Causes[0].PART_NMB, "1");
    EXPECT_EQ(rec.Causes[0].LINE_CD, "A1");
    // Cause descriptions are cut to 80 characters, as the third cause's longer memo shows two
    // lines below.
    EXPECT_EQ(rec.Causes[0].DESCRIPT, Pattern("CAUSE 1", 80));
    EXPECT_EQ(rec.Causes[0].MOD, 3);
    EXPECT_EQ(rec.Causes[2].DESCRIPT, Pattern("CAUSE 3", 80));  // a memo of 90
    EXPECT_EQ(rec.Causes[19].CAUS_NMB, "20");
    // The last cause group sits at index 19, and its modifier is read as the number 7.
    EXPECT_EQ(rec.Causes[19].MOD, 7);
    EXPECT_EQ(rec.Causes[1].MOD, 0);  // blank
    EXPECT_EQ(rec.D_OF_INJ, "05/06/2009");
    EXPECT_EQ(rec.I_PLAC_CD, "4");
    EXPECT_EQ(rec.I_AT_W_CD, "N");
    EXPECT_EQ(rec.Spare, "");
    EXPECT_EQ(rec.Injuries[3].IPRT_NMB, "4");
    EXPECT_EQ(rec.Injuries[3].IDESCRIPT, Pattern("INJURY 4", 80));
    EXPECT_EQ(rec.Injuries[3].IMOD, 9);
    EXPECT_EQ(rec.ADDT_INF, Pattern("ADDITIONAL", 30));
    EXPECT_EQ(rec.GAD100, std::string(254, 'G') + std::string(106, 'H'));  // 360 of the 361
  }
  {
    PCGADRO_TBL table;
    ASSERT_EQ(table.Open(context_, dir_.File("PC_SHORT.DBF")), 0);
    ASSERT_EQ(table.Data.Go(1), 0);
    PcRecord rec;
    ReadPcRecord(table, rec);
    EXPECT_EQ(rec.CERT_NMB, "654321");
    EXPECT_EQ(rec.Causes[1].PART_NMB, "2");
    // A field that is present keeps its padding: the 80-wide description is "CAUSE 2" followed by
    // 73 blanks.
    EXPECT_EQ(rec.Causes[1].DESCRIPT, "CAUSE 2" + std::string(73, ' '));
    EXPECT_EQ(rec.Causes[1].MOD, 4);
    // Groups and fields that the short table lacks are left as empty text and a 0 modifier, GAD100
    // included.
    EXPECT_EQ(rec.Causes[2].PART_NMB, "");
    EXPECT_EQ(rec.Causes[2].DESCRIPT, "");
    EXPECT_EQ(rec.D_OF_INJ, "");
    EXPECT_EQ(rec.Injuries[0].IMOD, 0);
    EXPECT_EQ(rec.GAD100, "");
  }
}

}  // namespace
}  // namespace kivo::companion
