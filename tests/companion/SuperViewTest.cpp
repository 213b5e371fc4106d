// The companion-record view: look-ups in the companion table and its
// additional-information table (also when the files are named in lower
// case), a companion table that another program holds, an old-format
// additional-information table, the display strings and flags of a record,
// the "not found" texts, and the .SEX export: its columns, short lines, the
// marker of additional information, duplicate certificates, the age and
// unit rules, and a .SEX file that cannot be read.
#include "companion/SuperView.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "companion/CompanionTestSupport.h"
#include "platform/XbaseTestSupport.h"
#include "platform/sys/FileNames.h"
#include "shared/ScriptedUserInterface.h"
#include "shared/TextUtil.h"
#include "support/TestFiles.h"

namespace kivo::companion {
namespace {

using test::companion::MakeCompanionTables;
using test::companion::Pattern;
using test::companion::RecordingPleaseWait;

// The 21 display strings in their order.
std::vector<std::string> DisplayStrings(const TSuperView& v) {
  // The order matches the expected vectors of NotFoundTexts, DisplayFieldsOfAFullRecord and
  // FullSexStrings.
  return {v.Sex,    v.Age,  v.Unit,    v.DOD,   v.CauseA, v.DurA,    v.CauseB,  v.DurB,     v.CauseC, v.DurC,    v.CauseD,
          v.DurD,   v.InjDesc, v.Part2, v.DoInj, v.Plinj, v.DoSurg, v.Tobacco, v.Pregnant, v.PlinjTxt, v.TranSpec};
}

struct Flags {
  bool b, c, d, part2, bit5;
  // The defaulted == lets EXPECT_EQ compare Flags, and PrintTo, found in the same namespace,
  // prints failing values in readable form.
  bool operator==(const Flags&) const = default;
};
Flags FlagsOf(const TSuperView& v) { return {v.AttrLineB, v.AttrLineC, v.AttrLineD, v.AttrPart2, v.AttrBit5}; }

void PrintTo(const Flags& f, std::ostream* os) {
  *os << "B" << f.b << " C" << f.c << " D" << f.d << " Part2 " << f.part2 << " bit5 " << f.bit5;
}

class SuperViewTest : public ::testing::Test {
 protected:
  void Make(std::initializer_list<std::string> names) { ASSERT_TRUE(MakeCompanionTables(dir_.path(), names)); }
  std::unique_ptr<TSuperView> View() {
    // The view is built from the .KIN path; DbfName and the other file names are derived from it.
    return std::make_unique<TSuperView>(dir_.File("AB12345.KIN"), 0, programDir_.File("kivo2009"));
  }
  // Creates the view for AB12345.KIN and opens it as the record editor does.
  std::unique_ptr<TSuperView> OpenedView(bool expected = true) {
    auto view = View();
    // As the record editor does, Open is given only the file name of DbfName plus the folder.
    EXPECT_EQ(view->Open(sys::FileNameOf(view->DbfName), dir_.path()), expected);
    return view;
  }

  test::TempDir dir_, programDir_;
  ScriptedUserInterface ui_;
  ScopedUserInterface scoped_{ui_};
  RecordingPleaseWait wait_{[this] { return ui_.shown().size(); }};
};

TEST_F(SuperViewTest, TheNamesComeFromTheRecordFile) {
  auto view = View();
  EXPECT_EQ(view->DbfName, dir_.File("AB12345.DBF"));
  // DbfExists is set when the view is constructed, which is why the second View, made after the
  // table exists in lower case, reports true.
  EXPECT_FALSE(view->DbfExists);
  EXPECT_FALSE(view->ShowOriginal);
  Make({"VIEW_MAIN=ab12345"});
  EXPECT_TRUE(View()->DbfExists);
  // Without a folder or a name nothing is opened.
  EXPECT_FALSE(View()->Open("AB12345.DBF", ""));
  EXPECT_FALSE(View()->Open("", dir_.path()));
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(SuperViewTest, LookUpsInTheTwoTables) {
  struct Case {
    const char* cert;
    bool showOriginal;
    int result;
    const char* causeA;  // of the record found
  };
  // The results show a mapping: without ShowOriginal, a find in the additional-information table
  // gives 2 and a fallback to the main table gives 1. With ShowOriginal only the main table is
  // searched, and a find gives 2.
  const Case cases[] = {
      {"100001", false, 2, "AI 100001"},   {"100001", true, 2, "MAIN 100001"},
      {"100002", false, 2, "AI 100002"},   {"100002", true, -1, nullptr},
      {"100004", false, 1, "MAIN 100004"}, {"100004", true, 2, "MAIN 100004"},
      {"999999", false, -1, nullptr},      {"000000", true, -1, nullptr},
  };
  for (const char* casing : {"upper", "lower"}) {
    SCOPED_TRACE(casing);
    if (casing == std::string("upper")) {
      Make({"VIEW_MAIN=AB12345", "VIEW_AI=AB12345A"});
    } else {
      // The upper-case files are removed first, so the lower-case run cannot find them.
      for (const char* name : {"AB12345.DBF", "AB12345.FPT", "AB12345A.DBF", "AB12345A.FPT"})
        std::remove(dir_.File(name).c_str());
      Make({"VIEW_MAIN=ab12345", "VIEW_AI=ab12345a"});
    }
    auto view = OpenedView();
    ASSERT_TRUE(view->MainFile && view->MainFile->IsOpen);
    ASSERT_TRUE(view->AiFile && view->AiFile->IsOpen);
    // AiFileName is upper case even when the file on disk is lower case.
    EXPECT_EQ(view->AiFileName, "AB12345A.DBF");
    EXPECT_EQ(view->AiFilePath, dir_.File("AB12345A.DBF"));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.cert) + (c.showOriginal ? " showing the original" : ""));
      view->ShowOriginal = c.showOriginal;
      EXPECT_EQ(view->FindCertificate(c.cert), c.result);
      if (c.causeA != nullptr) {
        EXPECT_EQ(view->Record.CERT_NMB, c.cert);
        EXPECT_EQ(TrimRightBlanks(view->Record.DESCR_LIN1), c.causeA);
      }
    }
  }
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(SuperViewTest, NotFoundTexts) {
  auto view = View();
  view->AttrLineB = view->AttrPart2 = true;
  view->Record.CERT_NMB = "123456";
  view->SetNotFound();
  // CauseA gets the not-found text, and the other strings are one or three blanks as listed.
  EXPECT_EQ(DisplayStrings(*view),
            (std::vector<std::string>{" ", " ", " ", " ", "SuperGadro Record Not Found", "   ", " ", "   ", "   ", "   ",
                                      "   ", "   ", "   ", "   ", " ", " ", " ", " ", " ", " ", " "}));
  EXPECT_EQ(FlagsOf(*view), (Flags{false, false, false, false, false}));
  // SetNotFound clears the flags and the display strings but keeps the certificate.
  EXPECT_EQ(view->Record.CERT_NMB, "123456");
}

TEST_F(SuperViewTest, ATableThatTheCompanionHoldsFailsQuietlyWith70) {
  Make({"VIEW_MAIN=AB12345", "VIEW_AI=AB12345A"});
  test::xbase::LockHolder holder("flock-ex", dir_.File("AB12345.DBF"));
  ASSERT_TRUE(holder.Ready());
  auto view = OpenedView(false);
  // The view has its own Context, unlike GadroFile's fixture, and it carries the 70.
  EXPECT_EQ(view->Context->errorCode, 70);
  ASSERT_TRUE(view->MainFile);
  EXPECT_FALSE(view->MainFile->IsOpen);
  // With the main table refused, the additional-information table is never opened, so another
  // program can still lock it.
  EXPECT_FALSE(view->AiFile);
  EXPECT_TRUE(test::xbase::OtherProgramGetsExclusiveLock(dir_.File("AB12345A.DBF")));
  EXPECT_TRUE(ui_.shown().empty());
  view->Close();
  // Close drops MainFile; calling Close again on the emptied view must still work.
  EXPECT_FALSE(view->MainFile);
  view->Close();
  view.reset();
}

TEST_F(SuperViewTest, AnOldFormatAdditionalInformationTableLeavesTheCompanionTable) {
  Make({"VIEW_MAIN=AB12345", "OLD=AB12345A"});
  auto view = OpenedView();
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{
                                "AB12345A.DBF had a problem with the conversion. File may be unuseable."});
  EXPECT_EQ(wait_.events.size(), 2u);
  ASSERT_TRUE(view->AiFile);
  EXPECT_FALSE(view->AiFile->IsOpen);
  // The closed additional-information table is skipped: 100001 falls back to the main record with
  // result 1, and 100002, which exists only there, is not found.
  EXPECT_EQ(view->FindCertificate("100001"), 1);
  EXPECT_EQ(TrimRightBlanks(view->Record.DESCR_LIN1), "MAIN 100001");
  EXPECT_EQ(view->FindCertificate("100002"), -1);
}

TEST_F(SuperViewTest, DisplayFieldsOfAFullRecord) {
  Make({"VIEW_MAIN=AB12345"});
  auto view = OpenedView();
  EXPECT_FALSE(view->AiFile);
  ASSERT_EQ(view->FindCertificate("100003"), 1);
  view->LoadDisplayFields();
  // The fixture's full record, each member as the flat record keeps it.
  EXPECT_EQ(DisplayStrings(*view),
            (std::vector<std::string>{"M", "45", "YEARS", "01/02/2009", Pattern("LINE A", 120), Pattern("DUR A", 20),
                                      Pattern("LINE B", 120), Pattern("DUR B", 20), "LINE C \x80",
                                      "DUR C" + std::string(15, ' '), "", Pattern("DUR D", 20), Pattern("INJURY", 250),
                                      Pattern("PART II", 240), "05/06/2009", "7", "03/04/2008", "Y", "2",
                                      Pattern("PLACE", 50), Pattern("TRANSPORT", 30)}));
  EXPECT_EQ(FlagsOf(*view), (Flags{true, false, false, true, false}));  // 65538: bits 1 and 16

  ASSERT_EQ(view->FindCertificate("100004"), 1);
  view->LoadDisplayFields();
  EXPECT_EQ(FlagsOf(*view), (Flags{true, true, true, false, true}));  // 46: bits 1, 2, 3 and 5
  // CauseA is blank-padded to 120 characters: 11 of text and 109 blanks.
  EXPECT_EQ(view->CauseA, "MAIN 100004" + std::string(109, ' '));
}

// A .SEX line: fill everywhere, then each text blank-padded over its
// columns (first and last counted from 1).
class SexLine {
 public:
  // The whole line is first filled with '#', so any column the view reads that a test never set
  // shows up as '#'.
  explicit SexLine(const std::string& cert, std::size_t length = 1240) : text_(length, '#') {
    Put(1, 6, "200936");
    Put(7, 12, cert);
  }
  SexLine& Put(std::size_t first, std::size_t last, const std::string& value) {
    // The value is padded with blanks and cut to the column width. For example, Put(163, 182, "2
    // DAYS") writes 6 characters and 14 blanks.
    const std::string padded = (value + std::string(last - first + 1, ' ')).substr(0, last - first + 1);
    // Replacing exactly padded.size() characters overwrites the columns and keeps the line length.
    text_.replace(first - 1, padded.size(), padded);
    return *this;
  }
  // A length cuts the line short, to test lines that stop before the later columns.
  std::string Text(std::size_t length = std::string::npos) const { return text_.substr(0, length); }

 private:
  std::string text_;
};

SexLine FullSexLine(const std::string& cert) {
  SexLine line(cert);
  line.Put(34, 35, "03").Put(36, 37, "15").Put(38, 38, "F").Put(39, 39, "1").Put(40, 42, "045");
  line.Put(43, 162, Pattern("CAUSE A", 120)).Put(163, 182, "2 DAYS");
  line.Put(183, 302, Pattern("CAUSE B", 120)).Put(303, 322, "3 WEEKS");
  // The 100-character pattern in the 120-column field leaves the 20 blanks that FullSexStrings
  // expects.
  line.Put(323, 442, Pattern("CAUSE C", 100)).Put(443, 462, Pattern("DUR C", 20));
  // An empty value fills the 20 duration columns with blanks.
  line.Put(463, 582, Pattern("CAUSE D", 120)).Put(583, 602, "");
  line.Put(603, 842, Pattern("PART II", 240)).Put(843, 843, "Y").Put(844, 844, "2");
  line.Put(847, 848, "06").Put(849, 850, "07").Put(851, 854, "2008");
  line.Put(860, 909, Pattern("PLACE", 50)).Put(911, 1160, Pattern("INJURY", 250));
  line.Put(1161, 1190, Pattern("TRANSPORT", 30));
  // These set the surgery date in 1223-1230 and the injury-place code in 1237, the two fields a
  // 900-character line cannot reach.
  line.Put(1223, 1224, "01").Put(1225, 1226, "02").Put(1227, 1230, "2009").Put(1237, 1237, "4");
  return line;
}

// The display strings of FullSexLine, as the column table places them.
std::vector<std::string> FullSexStrings() {
  // DOD joins the month and day of columns 34-37 with a slash; age 045 becomes 45, and unit 1
  // becomes YEARS.
  return {"F",
          "45",
          "YEARS",
          "03/15",
          Pattern("CAUSE A", 120),
          "2 DAYS" + std::string(14, ' '),
          Pattern("CAUSE B", 120),
          "3 WEEKS" + std::string(13, ' '),
          Pattern("CAUSE C", 100) + std::string(20, ' '),
          Pattern("DUR C", 20),
          Pattern("CAUSE D", 120),
          std::string(20, ' '),
          Pattern("INJURY", 250),
          Pattern("PART II", 240),
          "06/07/2008",
          "4",
          "01/02/2009",
          "Y",
          "2",
          Pattern("PLACE", 50),
          Pattern("TRANSPORT", 30)};
}

TEST_F(SuperViewTest, TheSexExportGivesEveryDisplayStringFromItsColumns) {
  const std::string full = FullSexLine("100001").Text();
  const std::string shortLine = FullSexLine("100002").Text(900);
  // The file name is lower case. The lines end in CR LF, LF, and then an empty CR LF line, which
  // SexLines counts as a third line.
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("ab12345.sex"), full + "\r\n" + shortLine + "\n" + "\r\n"));
  auto view = OpenedView();
  EXPECT_FALSE(view->DbfExists);
  // With no .DBF present, the view reads the export and creates no MainFile.
  EXPECT_FALSE(view->MainFile);
  ASSERT_TRUE(view->SexLines);
  EXPECT_EQ(view->SexLines->size(), 3u);

  ASSERT_EQ(view->FindCertificate("100001"), 1);
  EXPECT_EQ(view->Record.CERT_NMB, "");  // only the columns of the panel are read
  view->LoadDisplayFields();
  EXPECT_EQ(DisplayStrings(*view), FullSexStrings());
  // A .SEX record sets none of the attribute flags.
  EXPECT_EQ(FlagsOf(*view), (Flags{false, false, false, false, false}));

  // A line of 900 characters fills what it reaches: the place of injury in
  // part, nothing beyond it, the surgery date only its separators.
  ASSERT_EQ(view->FindCertificate("100002"), 1);
  view->LoadDisplayFields();
  std::vector<std::string> expected = FullSexStrings();
  expected[12] = "";                                   // InjDesc 911-1160
  expected[15] = "";                                   // Plinj 1237
  expected[16] = "//";                                 // DoSurg 1223-1230
  expected[19] = Pattern("PLACE", 50).substr(0, 41);  // PlinjTxt 860-900
  expected[20] = "";                                   // TranSpec 1161-1190
  EXPECT_EQ(DisplayStrings(*view), expected);

  EXPECT_EQ(view->FindCertificate("100003"), -1);
  // "10000" is a prefix of both certificates and still finds nothing, so certificates must match
  // whole.
  EXPECT_EQ(view->FindCertificate("10000"), -1);
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(SuperViewTest, TheSexExportKeepsItsFirstLineInSortedOrder) {
  // Letters fold: "a" comes before "B". Equal when folded, the bytes decide:
  // "A" before "a".
  const std::string lines[] = {
      SexLine("100001").Put(13, 13, "B").Put(38, 38, "M").Text(),
      SexLine("100001").Put(13, 13, "a").Put(38, 38, "F").Text(),
      SexLine("100002").Put(13, 13, "a").Put(38, 38, "m").Text(),
      SexLine("100002").Put(13, 13, "A").Put(38, 38, "M").Text(),
  };
  // Traced: for 100001, "a" comes before "B", so the F line is kept. For 100002, "A" comes before
  // "a", so the M line is kept and the "m" line is never read.
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("AB12345.SEX"), lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" +
                                                                 lines[3] + "\n"));
  auto view = OpenedView();
  ASSERT_EQ(view->FindCertificate("100001"), 1);
  EXPECT_EQ(view->Record.SEX, "F");
  ASSERT_EQ(view->FindCertificate("100002"), 1);
  EXPECT_EQ(view->Record.SEX, "M");
}

TEST_F(SuperViewTest, AgesAndUnitsOfTheSexExport) {
  ASSERT_TRUE(test::WriteFileBytes(
      dir_.File("AB12345.SEX"), SexLine("100001").Put(39, 39, "1").Put(40, 42, "abc").Text() + "\r\n" +
                                    SexLine("100002").Put(39, 39, "7").Put(40, 42, "045").Text() + "\r\n"));
  auto view = OpenedView();
  ASSERT_EQ(view->FindCertificate("100001"), 1);
  // "abc" has no number, so the age becomes 999, while the unit digit 1 still gives YEARS.
  EXPECT_EQ(view->Record.AGE, "999");
  EXPECT_EQ(view->Record.AgeUnit, "YEARS");
  ASSERT_EQ(view->FindCertificate("100002"), 1);
  EXPECT_EQ(view->Record.AGE, "45");
  EXPECT_EQ(view->Record.AgeUnit, "UNKNOWN");

  const std::map<std::string, std::string> ages = {
      {"045", "45"}, {"  7", "7"},     {"000", "0"},     {"-05", "-5"},   {"+12", "12"}, {"abc", "999"},
      {"4 5", "999"}, {"45 ", "999"}, {"1.5", "999"}, {"   ", "999"}, {"", "999"},    {" -", "999"}};
  // Rules shown: an optional sign and leading blanks are accepted, while a trailing blank, an
  // inner blank, a point, or no digits give 999.
  for (const auto& [digits, age] : ages) EXPECT_EQ(TSuperView::FormatAgeValue(digits), age) << "[" << digits << "]";
  const std::map<std::string, std::string> units = {
      {"0", "YEARS"}, {"1", "YEARS"},   {"2", "MONTHS"},  {"3", "WEEKS"},   {"4", "DAYS"}, {"5", "HOURS"},
      {"6", "MINUTES"}, {"7", "UNKNOWN"}, {"9", "UNKNOWN"}, {" ", "UNKNOWN"}, {"", "UNKNOWN"}};
  // Digits 0 and 1 both mean YEARS; 7, 9, a blank or an empty digit give UNKNOWN.
  for (const auto& [digit, unit] : units) EXPECT_EQ(TSuperView::AgeUnitName(digit), unit) << "[" << digit << "]";
}

TEST_F(SuperViewTest, ASexExportWithAdditionalInformationIsRefused) {
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("AB12345.SEX"), FullSexLine("100001").Text() + "\r\n\r\n" +
                                                                 "***  Additional Information Follows\r\n" +
                                                                 FullSexLine("100002").Text() + "\r\n"));
  // Open fails, with a message, because the marker line is present.
  OpenedView(false);
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{".SEX file contains AI data - must find .DBF file instead."});
  ui_.Clear();

  // Only the exact marker line counts.
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("AB12345.SEX"), FullSexLine("100001").Text() + "\r\n" +
                                                                 "***  Additional Information Follows \r\n" +
                                                                 "**  Additional Information Follows\r\n"));
  // Lines with a trailing blank or with two stars are ordinary lines, so the export opens and
  // 100001 is found.
  auto view = OpenedView();
  EXPECT_EQ(view->FindCertificate("100001"), 1);
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(SuperViewTest, ASexExportThatCannotBeReadGivesTheErrorBox) {
  // A directory under the .SEX name makes the export unreadable.
  ASSERT_EQ(::mkdir(dir_.File("AB12345.SEX").c_str(), 0755), 0);
  OpenedView(false);
  ASSERT_EQ(ui_.Messages().size(), 1u);
  const std::string prefix = "Cannot open file \"" + dir_.File("AB12345.SEX") + "\". ";
  // The box joins the quoted path with the system's error text.
  EXPECT_EQ(ui_.Messages()[0], prefix + "Is a directory");
  ui_.Clear();

  ::rmdir(dir_.File("AB12345.SEX").c_str());
  // With neither a .DBF nor a .SEX present, Open shows the same box with the "No such file or
  // directory" text.
  OpenedView(false);
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{prefix + "No such file or directory"});
}

}  // namespace
}  // namespace kivo::companion
