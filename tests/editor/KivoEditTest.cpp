// The record editor's model: moving, finding, adding and deleting records
// in the sorted and unsorted states, the field accessors at their columns,
// and the codes text split into the code grid and joined again.
#include "editor/KivoEdit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/ScriptedUserInterface.h"

namespace kivo::editor {
namespace {

using ::testing::ElementsAre;

// Columns 13-37 of every record of the fixture: coder status, lot, section,
// shipment and 16 further characters.
const std::string kHeaderColumns = "1004230120000000000001234";

// A record of the fixture: data year, state, number, header columns, and
// non-blank contents in every other field.
std::string Record(const std::string& number, const std::string& year = "2009") {
  // Four year characters, "NY" and a six-character number make the 12-character key. With the 25
  // header characters the record reaches column 37. A number that is not six characters long would
  // shift every later field.
  std::string line = year + "NY" + number + kHeaderColumns;  // columns 1-37
  line += "0950";                                             // 38-41
  // MOD 'A' sits in column 42, reject '1' in 43, KIVO reject '0' in 44, place of injury '3' in 45,
  // and the underlying cause "X599 " in 46-50.
  line += "A" "1" "0" "3" "X599 ";                            // 42-50
  std::string codes = "I219 J189/R54*E119";
  // Padding the codes to 120 characters keeps every later field at its fixed column.
  codes.resize(120, ' ');
  line += codes;                                              // 51-170
  // Autopsy 'Y' is column 171, findings 'N' 172, tobacco 'U' 173 and pregnancy 'N' 174. The injury
  // date "07042008" fills 176-183, the time "1345" fills 184-187, and 'Y' in column 188 is what
  // GetIAW reads.
  line += "YNUN" "0" "07042008" "1345" "Y";                   // 171-188
  std::string certifier = "DR SMITH";
  certifier.resize(30, ' ');
  line += certifier;                                          // 189-218
  // The '2' in column 219 is what GetAct reads. The twelve letters fill columns 220-231.
  line += "2" "ABCDEFGHIJKL";                                 // 219-231
  std::string state = "STATE DATA";
  // Padding with dots makes column 261 end in '.': ten letters followed by twenty dots.
  state.resize(30, '.');
  line += state;                                              // 232-261
  return line;
}

// The numbers are out of order on purpose. The editor sorts them on opening, so its first record
// is 000010.
std::vector<std::string> FiveRecords() {
  return {Record("000030"), Record("000010"), Record("000050"), Record("000020"), Record("000040")};
}

class KivoEditTest : public testing::Test {
 protected:
  ScriptedUserInterface ui;
  ScopedUserInterface scoped{ui};
};

// Position is 1-based. A reject-list mode cannot add records, and an empty list leaves the editor
// unopened.
TEST_F(KivoEditTest, StartsSortedAtTheFirstRecord) {
  TKivoEdit edit(FiveRecords(), emAllInput);
  EXPECT_TRUE(edit.Opened);
  EXPECT_TRUE(edit.CanAdd);
  EXPECT_TRUE(edit.Sorted());
  EXPECT_EQ(edit.Count(), 5);
  EXPECT_EQ(edit.Position(), 1);
  EXPECT_EQ(edit.GetCert(), "000010");
  EXPECT_FALSE(TKivoEdit(FiveRecords(), emGadroRejects).CanAdd);
  EXPECT_FALSE(TKivoEdit({}, emAllInput).Opened);
}

// With no interval set, the added number is the last number plus one: 50 + 1 gives 000051.
// Answering No leaves the count at 5 and the editor at position 5.
TEST_F(KivoEditTest, NextAtTheLastRecordAsksToAdd) {
  TKivoEdit edit(FiveRecords(), emAllInput);
  EXPECT_EQ(edit.Last(), 5);

  ui.QueueAnswer(mrNo, "Add new record?");
  EXPECT_EQ(edit.Next(), 5);
  EXPECT_EQ(edit.Count(), 5);
  EXPECT_FALSE(edit.NewRecord);

  ui.QueueAnswer(mrYes, "Add new record?");
  EXPECT_EQ(edit.Next(), 6);
  EXPECT_EQ(edit.Count(), 6);
  EXPECT_TRUE(edit.NewRecord);
  EXPECT_FALSE(edit.Sorted());
  // Columns 1-37 of the record before with the next number, '0' in column
  // 44, "." in column 261 and blanks elsewhere.
  std::string expected = "2009NY000051" + kHeaderColumns;
  expected.resize(261, ' ');
  // Index 43 is column 44, the KIVO reject column, which a new record starts as '0'.
  expected[43] = '0';
  expected[260] = '.';
  EXPECT_EQ(edit.GetRecord(), expected);
  // CurrentLine holds the same text that GetRecord returns.
  EXPECT_EQ(edit.CurrentLine, expected);
  EXPECT_TRUE(ui.AllAnswersUsed());
}

TEST_F(KivoEditTest, AddedRecordsStayAtTheEndUntilASort) {
  TKivoEdit edit({Record("000010"), Record("000050")}, emAllInput);
  // The interval is the step for new numbers: 000050 + 5 gives 000055.
  edit.QCInterval = 5;
  edit.First();
  ui.QueueAnswer(mrYes);
  edit.Next();  // to 000050
  edit.Next();  // adds 000055
  EXPECT_EQ(edit.GetCert(), "000055");
  edit.SetCert("000025");  // the new record's number, typed
  // While the editor is unsorted, SetCert changes the number but does not move the line, so 000025
  // stays at index 2 after 000050.
  EXPECT_EQ(edit.Index(), 2) << "unsorted: the line stays where it is";

  // Prev sorts; the new record stays current, and the one before it in key
  // order follows.
  EXPECT_EQ(edit.Prev(), 1);
  EXPECT_EQ(edit.GetCert(), "000010");
  EXPECT_TRUE(edit.Sorted());
  EXPECT_THAT(edit.Records(), ElementsAre(testing::StartsWith("2009NY000010"), testing::StartsWith("2009NY000025"),
                                          testing::StartsWith("2009NY000050")));
}

// Starting from 000020 with a step of 10, the numbers 30, 40 and 50 are all taken, so AppendRecord
// lands on 60. No question is queued, so in this mode appending asks nothing.
TEST_F(KivoEditTest, AppendSkipsUsedNumbersAndStopsAt999999) {
  TKivoEdit edit(FiveRecords(), emQCFile);
  edit.QCInterval = 10;
  edit.GoTo(1);  // 000020: 30, 40 and 50 are taken
  ASSERT_TRUE(edit.AppendRecord());
  EXPECT_EQ(edit.GetCert(), "000060");
  EXPECT_EQ(edit.Count(), 6);

  TKivoEdit top({Record("999990"), Record("999999")}, emAllInput);
  top.QCInterval = 9;
  ui.QueueAnswer(mrYes);
  // From 999990 the step of 9 gives 999999, which is taken. The next step gives 1000008, which has
  // seven digits, so nothing is added and NewRecord stays false.
  EXPECT_FALSE(top.AddRecord());  // 999999 is taken, 1000008 does not fit
  EXPECT_EQ(top.Count(), 2);
  EXPECT_FALSE(top.NewRecord);
  EXPECT_THAT(ui.Messages(), ElementsAre("Certificate number would exceed 999999.  Cannot add record."));
}

TEST_F(KivoEditTest, AddRecordRefusals) {
  TKivoEdit rejects(FiveRecords(), emGadroRejects);
  EXPECT_FALSE(rejects.AddRecord());
  TKivoEdit edit(FiveRecords(), emAllInput);
  // In key order, GoTo(2) is 000030. CertExists leaves out the current record, so its own number
  // 30 counts as free.
  edit.GoTo(2);
  EXPECT_TRUE(edit.CertExists(40));
  EXPECT_FALSE(edit.CertExists(30));  // its own number
  EXPECT_TRUE(edit.CertExists(10));
  EXPECT_FALSE(edit.AddRecord());
  // The refused add still leaves NewRecord set, while the count stays at 5.
  EXPECT_TRUE(edit.NewRecord);
  EXPECT_EQ(edit.Count(), 5);
  EXPECT_THAT(ui.Messages(), ElementsAre("Adding records not available.", "Cannot add duplicate certificate."));
}

// Deleting the last record moves to the new last one, position 4 (000040). Deleting from the
// middle keeps the position, so the record that followed becomes current.
TEST_F(KivoEditTest, DeleteRecord) {
  TKivoEdit edit(FiveRecords(), emAllInput);
  edit.Last();
  ui.QueueAnswer(mrYes, "Delete this record?");
  EXPECT_TRUE(edit.DeleteRecord());
  EXPECT_EQ(edit.Count(), 4);
  EXPECT_EQ(edit.Position(), 4);
  EXPECT_EQ(edit.GetCert(), "000040");

  edit.GoTo(1);
  ui.QueueAnswer(mrNo);
  EXPECT_FALSE(edit.DeleteRecord());
  ui.QueueAnswer(mrYes);
  EXPECT_TRUE(edit.DeleteRecord());
  EXPECT_EQ(edit.Position(), 2);
  EXPECT_EQ(edit.GetCert(), "000030") << "the record that followed";
  EXPECT_EQ(edit.Count(), 3);

  TKivoEdit one({Record("000010")}, emAllInput);
  ui.QueueAnswer(mrYes);
  // The queued Yes is used up, as the final AllAnswersUsed shows, yet a file with one record is
  // still not shortened.
  EXPECT_FALSE(one.DeleteRecord());
  EXPECT_EQ(one.Count(), 1);

  TKivoEdit rejects(FiveRecords(), emKivoRejects);
  EXPECT_FALSE(rejects.DeleteRecord());
  EXPECT_EQ(rejects.Count(), 5);
  EXPECT_THAT(ui.Messages(),
              ElementsAre("Only one record in file.  Cannot delete.", "Deleting records not available."));
  EXPECT_TRUE(ui.AllAnswersUsed());
}

TEST_F(KivoEditTest, FindAndInvalidRecords) {
  std::vector<std::string> lines = FiveRecords();
  // A blank sorts before any digit, so " ABC  " becomes index 0 and every other record moves one
  // place later.
  lines.push_back(Record(" ABC  "));  // sorts first; not a number
  TKivoEdit edit(lines, emAllInput);
  edit.GoTo(3);
  // Find returns a 0-based index, or -1 with a "Certificate not found" message. A failed Find
  // leaves the editor where it was (position 4, which is index 3, 000030). A successful Find moves
  // it, so index 1 becomes position 2.
  EXPECT_EQ(edit.Find(5), -1);
  EXPECT_EQ(edit.Position(), 4);
  EXPECT_EQ(edit.Find(10), 1) << "the line that is not a number is passed over";
  EXPECT_EQ(edit.Position(), 2);
  EXPECT_EQ(edit.Find(35), -1);
  EXPECT_EQ(edit.FindCert(50), 5);
  EXPECT_THAT(ui.Messages(), ElementsAre("Certificate not found", "Certificate not found"));

  edit.First();
  EXPECT_EQ(edit.GetCert(), " ABC  ");
  ui.QueueAnswer(mrYes);
  edit.Last();
  EXPECT_TRUE(edit.AddRecord());
  // The add starts from the last record, 000050, so the default step gives 000051, even though the
  // list holds a number that is not a number.
  EXPECT_EQ(edit.GetCert(), "000051");
  edit.First();
  EXPECT_FALSE(edit.AppendRecord());
  EXPECT_EQ(ui.Messages().back(), "Certificate number is not a number.  Cannot add record.");

  // While the record is invalid only First moves.
  edit.RecordValid = false;
  // While the record is invalid, GoTo does not move either. Next, Last and Find(30) each report 1,
  // the place First reached just before.
  edit.GoTo(3);
  EXPECT_EQ(edit.Next(), 1);
  EXPECT_EQ(edit.Last(), 1);
  EXPECT_EQ(edit.Find(30), 1);
  edit.RecordValid = true;
  edit.GoTo(3);
  edit.RecordValid = false;
  EXPECT_EQ(edit.Prev(), 4);
  EXPECT_EQ(edit.First(), 1);
}

TEST_F(KivoEditTest, SettersKeepTheirRecordCurrent) {
  TKivoEdit edit(FiveRecords(), emAllInput);
  edit.GoTo(1);  // 000020
  // In the sorted state, SetCert re-sorts the records and keeps the changed one current, so 000045
  // moves from index 1 to index 3 between 000040 and 000050.
  edit.SetCert("000045");
  EXPECT_EQ(edit.Index(), 3);
  EXPECT_EQ(edit.GetCert(), "000045");
  edit.SetUC("A41");
  edit.SetMOD('N');
  EXPECT_EQ(edit.Index(), 3);
  EXPECT_EQ(edit.Count(), 5);
  EXPECT_EQ(edit.Records()[3].substr(0, 12), "2009NY000045");
  // Columns 42-50 now read MOD 'N', reject '1', KIVO reject '0', place '3', and the cause "A41"
  // padded to five characters.
  EXPECT_EQ(edit.Records()[3].substr(41, 9), "N103A41  ");
  EXPECT_THAT(edit.Records(), ElementsAre(testing::StartsWith("2009NY000010"), testing::StartsWith("2009NY000030"),
                                          testing::StartsWith("2009NY000040"), testing::StartsWith("2009NY000045"),
                                          testing::StartsWith("2009NY000050")));
}

TEST_F(KivoEditTest, EqualLinesAreNeverDropped) {
  std::string marked = Record("000020");
  marked[43] = '1';
  // Two lines are exactly equal and a third differs only in column 44. The count checks below show
  // that sorting and changing records never merge equal lines.
  TKivoEdit edit({Record("000020"), Record("000020"), marked, Record("000010")}, emQCFile);
  edit.GoTo(1);
  edit.SetUC("B20");
  EXPECT_EQ(edit.Count(), 4);
  EXPECT_EQ(edit.GetUC(), "B20");

  // Every line gets '2' in column 44. The count stays at 4, the order stays sorted, and the record
  // changed to B20 stays current.
  edit.MarkAllRejected();
  ASSERT_EQ(edit.Count(), 4);
  for (const std::string& line : edit.Records()) EXPECT_EQ(line[43], '2');
  EXPECT_EQ(edit.GetUC(), "B20") << "the changed record stays current";
  EXPECT_TRUE(std::is_sorted(edit.Records().begin(), edit.Records().end()));
}

TEST_F(KivoEditTest, FieldsAtTheirColumns) {
  TKivoEdit edit({Record("000010")}, emAllInput);
  EXPECT_EQ(edit.GetDataYear(), 2009);
  EXPECT_EQ(edit.GetUC(), "X599");
  EXPECT_EQ(edit.GetEntCodes(), "I219 J189/R54*E119");
  EXPECT_EQ(edit.GetCertifier(), "DR SMITH");
  EXPECT_EQ(edit.GetMOD(), 'A');
  EXPECT_EQ(edit.GetReject(), '1');
  EXPECT_EQ(edit.GetKIVOReject(), '0');
  EXPECT_EQ(edit.GetPOI(), '3');
  EXPECT_EQ(edit.GetAutop(), 'Y');
  EXPECT_EQ(edit.GetFindings(), 'N');
  EXPECT_EQ(edit.GetTobac(), 'U');
  EXPECT_EQ(edit.GetPreg(), 'N');
  EXPECT_EQ(edit.GetIAW(), 'Y');
  EXPECT_EQ(edit.GetAct(), '2');
  // A year that is not all digits reads as 9999.
  EXPECT_EQ(TKivoEdit({Record("000010", "20X9")}, emAllInput).GetDataYear(), 9999);

  // State data: column 261 kept as "." when blank.
  edit.SetStateData("");
  // The state data fills columns 232-261. Blank state data is stored as 29 blanks with '.' kept in
  // column 261.
  EXPECT_EQ(edit.GetRecord().substr(231), std::string(29, ' ') + ".");
  EXPECT_EQ(edit.GetStateData(), std::string(29, ' ') + ".");
  edit.SetStateData("ABC");
  EXPECT_EQ(edit.GetRecord().substr(231), "ABC" + std::string(26, ' ') + ".");
  const std::string full = "123456789012345678901234567890";
  edit.SetStateData(full);
  EXPECT_EQ(edit.GetStateData(), full);
  // Text longer than thirty characters is cut to its first thirty.
  edit.SetStateData("123456789012345678901234567890XYZ");
  EXPECT_EQ(edit.GetStateData(), full);
  edit.SetStateData("12345678901234567890123456789 ");
  // A blank given for column 261 is stored as a blank, yet GetStateData still shows '.' there.
  EXPECT_EQ(edit.GetRecord()[260], ' ');
  EXPECT_EQ(edit.GetStateData(), "12345678901234567890123456789.");

  // Injury date and time.
  edit.SetDoInj("12/31/2008");
  // The date is stored as MMDDYYYY in columns 176-183, without the slashes.
  EXPECT_EQ(edit.GetRecord().substr(175, 8), "12312008");
  EXPECT_EQ(edit.GetDoInj(), "12/31/2008");
  edit.SetDoInj("");
  EXPECT_EQ(edit.GetRecord().substr(175, 8), "        ");
  EXPECT_EQ(edit.GetDoInj(), "/  /");
  edit.SetDoInj("1/2/2008");  // not ten characters: blanks
  EXPECT_EQ(edit.GetRecord().substr(175, 8), "        ");
  edit.SetTimeInj("23:05");
  // The time is stored as HHMM in columns 184-187, without the colon.
  EXPECT_EQ(edit.GetRecord().substr(183, 4), "2305");
  EXPECT_EQ(edit.GetTimeInj(), "23:05");
  edit.SetTimeInj("");
  EXPECT_EQ(edit.GetTimeInj(), "  :  ");

  // A NUL changes a one-character field only in the pregnancy field, which
  // then holds a blank.
  const std::string before = edit.GetRecord();
  // MOD and activity ignore a NUL, so the record is unchanged. The pregnancy field stores a blank
  // instead, and no NUL reaches the record.
  edit.SetMOD('\0');
  edit.SetAct('\0');
  EXPECT_EQ(edit.GetRecord(), before);
  edit.SetPreg('\0');
  EXPECT_EQ(edit.GetPreg(), ' ');
  EXPECT_EQ(edit.GetRecord().find('\0'), std::string::npos);
}

// A slash moves to the next row and a star moves to row 5, Part II. Runs of slashes before the
// star collapse, while "A419//R578" keeps the empty row between its codes. A second star, or a
// slash inside Part II, becomes a blank with a message. A sixth line becomes Part II. A code
// longer than six characters is cut to six, and codes past the eighth cell of a row are dropped;
// both cases make CodesToCells return false.
TEST_F(KivoEditTest, CodesIntoTheGridAndBack) {
  using Rows = std::vector<std::vector<std::string>>;  // the filled cells of rows 0-5
  struct Case {
    std::string codes;
    Rows cells;
    std::string stored;
    bool whole;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"I219 J189/ R54 *E119", {{"I219", "J189"}, {"R54"}, {}, {}, {}, {"E119"}}, "I219 J189/R54*E119", true, {}},
      {"I219.J189", {{"I219", "J189"}, {}, {}, {}, {}, {}}, "I219 J189", true, {}},
      {"A419//R578", {{"A419"}, {}, {"R578"}, {}, {}, {}}, "A419//R578", true, {}},
      {"A/B*X", {{"A"}, {"B"}, {}, {}, {}, {"X"}}, "A/B*X", true, {}},
      {"A/B////*X", {{"A"}, {"B"}, {}, {}, {}, {"X"}}, "A/B*X", true, {}},
      {"I10;I219:J189,K20<K21>K22(K23)K24",
       {{"I10", "I219", "J189", "K20", "K21", "K22", "K23", "K24"}, {}, {}, {}, {}, {}},
       "I10 I219 J189 K20 K21 K22 K23 K24", true, {}},
      {"I10, &I219", {{"I10", "", "&I219"}, {}, {}, {}, {}, {}}, "I10 &I219", true, {}},
      {"  I10   J189  ", {{"I10", "J189"}, {}, {}, {}, {}, {}}, "I10 J189", true, {}},
      {"I10 / J189", {{"I10"}, {"J189"}, {}, {}, {}, {}}, "I10/J189", true, {}},
      {"I10 *", {{"I10"}, {}, {}, {}, {}, {}}, "I10", true, {}},
      {"I10*E119*F17", {{"I10"}, {}, {}, {}, {}, {"E119", "F17"}}, "I10*E119 F17", true,
       {"Only one part II allowed.\nStar changed to blank."}},
      {"I10*E119/F17", {{"I10"}, {}, {}, {}, {}, {"E119", "F17"}}, "I10*E119 F17", true,
       {"No / allowed in part II\nSlash changed to blank."}},
      {"A/B/C/D/E/F", {{"A"}, {"B"}, {"C"}, {"D"}, {"E"}, {"F"}}, "A/B/C/D/E*F", true, {}},
      {"I10 ABCDEFG J189", {{"I10", "ABCDEF"}, {}, {}, {}, {}, {}}, "I10 ABCDEF", false, {}},
      {"A01 A02 A03 A04 A05 A06 A07 A08 A09/B01",
       {{"A01", "A02", "A03", "A04", "A05", "A06", "A07", "A08"}, {}, {}, {}, {}, {}},
       "A01 A02 A03 A04 A05 A06 A07 A08", false, {}},
      {"", {{}, {}, {}, {}, {}, {}}, "", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    ui.Clear();
    TKivoEdit edit({Record("000010")}, emAllInput);
    edit.SetEntCodes(c.codes);
    EXPECT_EQ(edit.CodesToCells(), c.whole);
    CodeGrid expected;
    for (std::size_t row = 0; row < c.cells.size(); ++row)
      for (std::size_t column = 0; column < c.cells[row].size(); ++column)
        expected.At(static_cast<int>(row), static_cast<int>(column)) = c.cells[row][column];
    EXPECT_EQ(edit.Cells, expected);
    EXPECT_EQ(ui.Messages(), c.messages);

    edit.CellsToCodes();
    std::string stored = c.stored;
    stored.resize(120, ' ');
    // The codes occupy columns 51-170. The two checks after this one confirm that writing the
    // codes back leaves every other column as Record built it.
    EXPECT_EQ(edit.GetRecord().substr(50, 120), stored);
    EXPECT_EQ(edit.GetRecord().substr(0, 50), Record("000010").substr(0, 50));
    EXPECT_EQ(edit.GetRecord().substr(170), Record("000010").substr(170));
  }
}

// With no question installed, the interval is 1. An empty, blank, non-numeric or zero answer also
// gives 1, and trailing blanks are ignored, so "12 " gives 12. The question is always offered "1"
// as its starting text.
TEST_F(KivoEditTest, QCIntervalReading) {
  TKivoEdit edit(FiveRecords(), emQCFile);
  EXPECT_EQ(edit.AskQCInterval(), 1) << "no question installed";
  struct Case {
    std::string answer;
    int interval;
  };
  for (const Case& c : std::vector<Case>{{"", 1}, {"   ", 1}, {"abc", 1}, {"0", 1}, {"5", 5}, {"12 ", 12}, {"999", 999}}) {
    std::string asked;
    SetQCIntervalQuestion([&](const std::string& initial) {
      asked = initial;
      return c.answer;
    });
    EXPECT_EQ(edit.AskQCInterval(), c.interval) << c.answer;
    EXPECT_EQ(asked, "1");
  }
  // The question is a global setting, so it is removed here; otherwise later tests would find it
  // still installed.
  SetQCIntervalQuestion(nullptr);
}

}  // namespace
}  // namespace kivo::editor
