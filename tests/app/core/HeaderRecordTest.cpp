// The input-file header without windows: the field checks of the header
// dialog, the state list and the state-code rule, loading a file's header,
// the shipment name, the header rewrite of every record and the header
// command with its failures.
#include "app/core/HeaderRecord.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/KivoFixture.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test_support::KivoFixture;
using test_support::Record;

// Noon with tm_isdst set to -1 lets mktime choose daylight saving itself, so a one-hour shift
// cannot move the time to the day before or after.
std::time_t LocalTime(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(HeaderRecordTest, FieldChecksRewriteAcceptOrRefuse) {
  struct Case {
    const char* what;
    FieldCheck check;
    bool valid;
    const char* text;
    const char* message;
  } cases[] = {
      {"shipment 5", CheckShipmentNumber("5  "), true, "005", ""},
      {"shipment 05", CheckShipmentNumber("05 "), true, "005", ""},
      {"shipment empty", CheckShipmentNumber(""), true, "000", ""},
      {"shipment A01", CheckShipmentNumber("A01"), true, "A01", ""},
      {"shipment AB1", CheckShipmentNumber("AB1"), false, "", "Shipment number must be 1-999 or A01-Z99"},
      {"shipment A1", CheckShipmentNumber("A1"), false, "", "Shipment number must be 1-999 or A01-Z99"},
      {"lot 12", CheckLotNumber("12"), true, "0012", ""},
      {"lot 0", CheckLotNumber("0"), false, "", "Lot number must be 1 - 9999"},
      {"lot empty", CheckLotNumber(""), false, "", "Lot number must be 1 - 9999"},
      {"section 3", CheckSectionNumber("3"), true, "3", ""},
      {"section empty", CheckSectionNumber(""), false, "", "Section number must be 0 - 9"},
      {"year 1989", CheckDataYearField("1989", 2010), false, "", "Data year incorrect"},
      {"year 1990", CheckDataYearField("1990", 2010), true, "1990", ""},
      {"year 2010", CheckDataYearField("2010", 2010), true, "2010", ""},
      {"year 2011", CheckDataYearField("2011", 2010), false, "", "Data year incorrect"},
      {"year empty", CheckDataYearField("", 2010), false, "", "Data year incorrect"},
      {"state empty", CheckStateCodeField(""), false, "", "This field cannot be left blank"},
      {"state one letter", CheckStateCodeField("N"), false, "N", "Alpha state code must be two characters."},
      {"state one digit", CheckStateCodeField("6"), true, "06", ""},
      {"state NY", CheckStateCodeField("NY"), true, "NY", ""},
      {"coder status 1", CheckCoderStatus("1"), true, "1", ""},
      {"coder status empty", CheckCoderStatus(""), false, "", "Coder stats must be 0 - 9"},
  };
  // Each FieldCheck carries its verdict, the rewritten text and the message; for example, shipment
  // "5  " is padded to "005", lot "12" to "0012", and an empty shipment is accepted as "000".
  for (const Case& c : cases) {
    EXPECT_EQ(c.check.valid, c.valid) << c.what;
    EXPECT_EQ(c.check.text, c.text) << c.what;
    EXPECT_EQ(c.check.message, c.message) << c.what;
  }
  // Only the one-letter state code goes to a plain box.
  EXPECT_TRUE(CheckStateCodeField("N").plainBox);
  // An empty lot fails with a message, but not in the plain box that only the one-letter state
  // code uses.
  EXPECT_FALSE(CheckLotNumber("").plainBox);
  // Blanks may sit between digits; any letter fails.
  EXPECT_TRUE(IsDigitsOrBlanks("1 2 "));
  EXPECT_FALSE(IsDigitsOrBlanks("1A"));
}

TEST(HeaderRecordTest, TheCurrentYearComesFromTheClockWithTheTwoDigitRule) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  // The year comes from the scripted interface's clock, not the system's; only the last two digits
  // are kept and mapped back to a century, so 2090 reads as 1990 while 2010 and 1995 stay as they
  // are.
  ui.SetNow(LocalTime(2010, 6, 15));
  EXPECT_EQ(CurrentYear(), 2010);
  ui.SetNow(LocalTime(1995, 1, 2));
  EXPECT_EQ(CurrentYear(), 1995);
  ui.SetNow(LocalTime(2090, 1, 2));
  EXPECT_EQ(CurrentYear(), 1990);
}

TEST(HeaderRecordTest, TheStateListReadsShortLinesWithinBoundsAndRefusesAnEmptyList) {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  // "NY3636New York" yields NY, 36 and the name; the blank line is skipped; "XX12" and "Y" are cut
  // short, and their missing fields come out empty; the trailing \x1A adds no entry.
  test::WriteFileBytes(dir.File("states03.TXT"), "NY3636New York\r\n\r\nXX12\nY\r\n\x1A");
  StateList list;
  ASSERT_TRUE(list.Load(dir.path()));
  EXPECT_THAT(list.AlphaCodes, ElementsAre("NY", "XX", "Y"));
  EXPECT_THAT(list.NumCodes, ElementsAre("36", "12", ""));
  EXPECT_THAT(list.Names, ElementsAre("New York", "", ""));
  // Lookups return the position in the list, or -1 when the code is absent.
  EXPECT_EQ(list.IndexOfNum("12"), 1);
  EXPECT_EQ(list.IndexOfAlpha("NJ"), -1);
  EXPECT_THAT(ui.Messages(), IsEmpty());

  // A file with only a blank line holds no states, so Load fails and leaves the list empty.
  test::WriteFileBytes(dir.File("states03.TXT"), "\r\n");
  EXPECT_FALSE(list.Load(dir.path()));
  EXPECT_TRUE(list.Empty());
  std::remove(dir.File("states03.TXT").c_str());
  EXPECT_FALSE(list.Load(dir.path()));
  // Both messages spell the name "States03.TXT", whatever case the file on disk had.
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_THAT(ui.Messages()[0], ::testing::HasSubstr("States03.TXT file holds no states"));
  EXPECT_EQ(ui.Messages()[1],
            "States03.TXT file not found. Please check the Tools/Options menu for the correct table path!");

  // A FIFO at the list's name is refused at once and named.
  ui.Clear();
  // The name differs in case from the file written earlier, so the lookup ignores case; the FIFO
  // is refused without being read, and the message names the path found.
  ASSERT_EQ(::mkfifo(dir.File("States03.txt").c_str(), 0600), 0);
  EXPECT_FALSE(list.Load(dir.path()));
  EXPECT_THAT(ui.Messages(),
              ElementsAre("Unable to open file - " + dir.File("States03.txt") + "\nnot a regular file"));
}

TEST(HeaderRecordTest, TheSampleStateListHoldsNewYorkAsThirtySix) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  StateList list;
  // KIVO_SOURCE_DIR points at the source tree, so this reads the real sample table.
  ASSERT_TRUE(list.Load(std::string(KIVO_SOURCE_DIR) + "/data/sample/Tables"));
  const int ny = list.IndexOfAlpha("NY");
  ASSERT_GE(ny, 0);
  EXPECT_EQ(list.Lines[static_cast<std::size_t>(ny)], "NY3636New York");
  // Every entry has a two-letter alpha code and a two-digit numeric code.
  EXPECT_GE(list.Size(), 51u);
  for (std::size_t i = 0; i < list.Size(); ++i) {
    EXPECT_EQ(list.AlphaCodes[i].size(), 2u) << list.Lines[i];
    EXPECT_TRUE(IsDigitsOrBlanks(list.NumCodes[i]) && list.NumCodes[i].size() == 2) << list.Lines[i];
  }
}

TEST(HeaderRecordTest, AHeaderLoadsWithItsStateCodeConvertedOrPicked) {
  KivoFixture f;
  std::string header = Record("000000");
  // Offset 4 holds the state code (columns 5-6); the numeric 36 is converted to NY through the
  // list, so the picker is never asked.
  header.replace(4, 2, "36");
  f.Open("N.KIN", {header});
  int picks = 0;
  f.kivo->PickState = [&](const StateList& list) {
    ++picks;
    return list.IndexOfAlpha("CA");
  };
  ASSERT_TRUE(f.kivo->LoadHeaderInfo(f.kivo->FileName));
  // The fields are year, state, coder status, lot, section and shipment.
  EXPECT_EQ(f.kivo->Header, (HeaderFields{"2009", "NY", "1", "0012", "3", "012"}));
  EXPECT_EQ(picks, 0);
  // The shipment name is the state, the last two digits of the year and the shipment: NY + 09 +
  // 012.
  EXPECT_EQ(f.kivo->GetShipmentName(f.kivo->FileName), "NY09012");
  EXPECT_THAT(f.ui.Texts(), IsEmpty());

  // An unknown code is reported and asked about with the picker.
  header.replace(4, 2, "ZZ");
  f.Open("N.KIN", {header});
  ASSERT_TRUE(f.kivo->LoadHeaderInfo(f.kivo->FileName));
  EXPECT_EQ(f.kivo->Header.StateCode, "CA");
  EXPECT_EQ(picks, 1);
  // ZZ is in neither column of the list, so it is reported and the picker's CA is taken.
  EXPECT_THAT(f.ui.Texts(), ElementsAre("ZZ is not a valid state code"));
  // A cancelled picker leaves the code empty.
  f.kivo->PickState = [](const StateList&) { return -1; };
  // A picker returning -1 counts as cancelled and still loads the header, with an empty state
  // code.
  ASSERT_TRUE(f.kivo->LoadHeaderInfo(f.kivo->FileName));
  EXPECT_EQ(f.kivo->Header.StateCode, "");
}

TEST(HeaderRecordTest, TheShipmentNameOfAMissingFileIsEmpty) {
  KivoFixture f;
  // A missing file gives an empty name with a message, and its header does not load.
  EXPECT_EQ(f.kivo->GetShipmentName(f.Data("NONE.KIN")), "");
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Error: File not found."));
  EXPECT_FALSE(f.kivo->LoadHeaderInfo(f.Data("NONE.KIN")));
  // Without the state list the header is not loaded and the name is empty.
  f.Open("P.KIN", {Record("000000")});
  std::remove(f.dir.File("Tables/States03.txt").c_str());
  f.ui.Clear();
  // Without the state list the header cannot be converted, so the name is empty.
  EXPECT_EQ(f.kivo->GetShipmentName(f.kivo->FileName), "");
  EXPECT_THAT(f.ui.Messages(), ElementsAre("States03.TXT file not found. Please check the Tools/Options menu "
                                           "for the correct table path!"));
}

// RewriteHeaders into the file path (made anew).
bool RewriteHeadersInto(TKivo& kivo, const std::string& path) {
  // The "wb" open creates the output empty before RewriteHeaders runs, so a refusal leaves a file
  // that reads as "".
  return kivo.RewriteHeaders(std::fopen(path.c_str(), "wb"));
}

TEST(HeaderRecordTest, RewriteHeadersPutsTheHeaderColumnsIntoEveryRecord) {
  KivoFixture f;
  std::string header(261, ' ');
  // The old header is 2008, NJ, certificate 000000, status 2, lot 0001, section 3, shipment 010,
  // then twelve zeros.
  header.replace(0, 33, "2008NJ000000200013010" + std::string(12, '0'));
  header[43] = '0';
  std::string second = Record("000101");
  second.replace(0, 21, "2008NJ000101200013010");
  second.replace(100, 10, "ABCDEFGHIJ");
  const std::string third = "2008NJ000102";  // a short line
  // The input mixes CRLF and LF endings and ends with \x1A; the output has CRLF on every line and
  // no \x1A.
  test::WriteFileBytes(f.Data("Q.KIN"), header + "\r\n" + second + "\n" + third + "\r\n\x1A");
  f.kivo->FileName = f.Data("Q.KIN");
  f.kivo->Header = HeaderFields{"2009", "NY", "1", "0012", "3", "012"};
  ASSERT_TRUE(RewriteHeadersInto(*f.kivo, f.Data("Q.UHD")));

  std::string newHeader = header;
  // Only columns 1-21 change: year, state, the record's own certificate number (columns 7-12),
  // status 1, lot 0012, section 3 and shipment 012 give "2009NY000000100123012"; the rest of each
  // record is kept.
  newHeader.replace(0, 21, "2009NY000000100123012");
  std::string newSecond = second;
  newSecond.replace(0, 21, "2009NY000101100123012");
  // A 12-character line grows to the 21 header columns.
  const std::string newThird = "2009NY000102100123012";
  EXPECT_EQ(test::ReadFileBytes(f.Data("Q.UHD")), newHeader + "\r\n" + newSecond + "\r\n" + newThird + "\r\n");
  // A record shorter than the certificate number gets blanks for it.
  test::WriteFileBytes(f.Data("Q.KIN"), "2008NJ0001\r\n");
  ASSERT_TRUE(RewriteHeadersInto(*f.kivo, f.Data("Q.UHD")));
  // The certificate "0001" has only four characters, so it is padded with two blanks to fill its
  // six columns.
  EXPECT_EQ(test::ReadFileBytes(f.Data("Q.UHD")), "2009NY0001  100123012\r\n");
}

TEST(HeaderRecordTest, RewriteHeadersChecksTheFieldsBeforeWritingAnything) {
  KivoFixture f;
  f.Open("R.KIN", {Record("000000")});
  // A one-letter state is refused here, and below a two-digit lot is refused too, before any
  // record is written.
  f.kivo->Header = HeaderFields{"2009", "N", "1", "0012", "3", "012"};
  EXPECT_FALSE(RewriteHeadersInto(*f.kivo, f.Data("R.UHD")));
  EXPECT_EQ(test::ReadFileBytes(f.Data("R.UHD")), "");
  f.kivo->Header = HeaderFields{"2009", "NY", "1", "12", "3", "012"};
  EXPECT_FALSE(RewriteHeadersInto(*f.kivo, f.Data("R.UHD")));
  EXPECT_EQ(test::ReadFileBytes(f.Data("R.UHD")), "");
}

TEST(HeaderRecordTest, TheHeaderCommandRewritesTheFileWithTheDialogsValues) {
  KivoFixture f;
  const std::vector<std::string> before = {Record("000000"), Record("000101")};
  const std::string path = f.Open("S.KIN", before);
  HeaderFields shown;
  // The dialog is shown the header loaded from the file, and NJ is at index 1 of the fixture's
  // list.
  f.kivo->ShowHeaderDialog = [&](HeaderFields& fields, const StateList& states) {
    shown = fields;
    EXPECT_EQ(states.IndexOfAlpha("NJ"), 1);
    fields.StateCode = "NJ";
    fields.ShipmentNumber = "A01";
    return true;
  };
  ASSERT_TRUE(f.kivo->EditHeaderInfo());
  EXPECT_EQ(shown, (HeaderFields{"2009", "NY", "1", "0012", "3", "012"}));
  std::vector<std::string> after = before;
  for (auto& line : after) {
    // Every record, not just the header, gets the state at columns 5-6 and the shipment at columns
    // 19-21.
    line.replace(4, 2, "NJ");
    line.replace(18, 3, "A01");
  }
  EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines(after));
  // The old file becomes the .BAK and the .UHD takes its name, so no .UHD is left.
  EXPECT_EQ(test::ReadFileBytes(f.Data("S.BAK")), KivoFixture::Lines(before));
  EXPECT_FALSE(test::FileExists(f.Data("S.UHD")));
  EXPECT_THAT(f.ui.Texts(), IsEmpty());
}

TEST(HeaderRecordTest, ACancelledOrFailedHeaderCommandLeavesTheFileAsItWas) {
  KivoFixture f;
  const std::vector<std::string> before = {Record("000000"), Record("000101")};
  const std::string path = f.Open("T.KIN", before);
  f.kivo->ShowHeaderDialog = [](HeaderFields& fields, const StateList&) {
    fields.StateCode = "NJ";
    return false;
  };
  // A dialog returning false discards whatever it changed in the fields.
  EXPECT_FALSE(f.kivo->EditHeaderInfo());
  EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines(before));
  EXPECT_THAT(f.ui.Texts(), IsEmpty());

  // A .BAK that cannot be deleted: the rename fails, the .UHD goes.
  f.kivo->ShowHeaderDialog = [](HeaderFields& fields, const StateList&) {
    fields.StateCode = "NJ";
    return true;
  };
  ::mkdir(f.Data("T.BAK").c_str(), 0755);
  test::WriteFileBytes(f.Data("T.BAK/x"), "x");
  EXPECT_FALSE(f.kivo->EditHeaderInfo());
  EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines(before));
  EXPECT_FALSE(test::FileExists(f.Data("T.UHD")));
  EXPECT_THAT(f.ui.Messages(), ElementsAre("File rename failed."));

  // An invalid field: the update fails before anything is written.
  f.ui.Clear();
  f.kivo->ShowHeaderDialog = [](HeaderFields& fields, const StateList&) {
    // An empty lot fails the field check, which is reported as a failed update.
    fields.LotNumber = "";
    return true;
  };
  EXPECT_FALSE(f.kivo->EditHeaderInfo());
  EXPECT_THAT(f.ui.Messages(), ElementsAre("File update failed."));
  EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines(before));

  // A write that fails (past a file-size limit, in a child process): the
  // update fails and the file stays.
  f.ui.Clear();
  f.kivo->ShowHeaderDialog = [](HeaderFields& fields, const StateList&) {
    fields.StateCode = "NJ";
    return true;
  };
  // This runs in the death-test child: with SIGXFSZ ignored, a write past the 100-byte limit
  // returns an error instead of killing the process. The 261-column records exceed the limit. The
  // child exits 0 when the failure is reported as expected, 1 otherwise, and 2 when the limit
  // cannot be set.
  const auto limited = [&f] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return !f.kivo->EditHeaderInfo() && f.ui.Messages() == std::vector<std::string>{"File update failed."} ? 0 : 1;
  };
  // std::_Exit ends the child without running exit handlers or static destructors, so only the
  // exit code reaches the parent, which then checks the files itself.
  EXPECT_EXIT(std::_Exit(limited()), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(test::ReadFileBytes(path), KivoFixture::Lines(before));
  EXPECT_FALSE(test::FileExists(f.Data("T.UHD")));
  // Neither the .UHD nor the family's .kivo-T staging folder may remain after the failed write.
  EXPECT_FALSE(test::FileExists(f.Data(".kivo-T")));

  // Without the state list the dialog is not shown.
  f.ui.Clear();
  std::remove(f.dir.File("Tables/States03.txt").c_str());
  bool shown = false;
  f.kivo->ShowHeaderDialog = [&](HeaderFields&, const StateList&) { return shown = true; };
  // With the list removed, the command fails with one message before the dialog is shown.
  EXPECT_FALSE(f.kivo->EditHeaderInfo());
  EXPECT_FALSE(shown);
  EXPECT_EQ(f.ui.Messages().size(), 1u);
}

}  // namespace
}  // namespace kivo::app
