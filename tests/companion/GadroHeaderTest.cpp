// The companion's header file: what Write produces and reads back, the line
// check of IsValidFile, the value rules of Read (cut slots, state code
// padding, section and coder status limits), and the state-code conversion
// with States03.txt, which runs only for an executable whose name does not
// begin with K.
#include "companion/GadroHeader.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/XbaseTestSupport.h"
#include "platform/sys/FileNames.h"
#include "shared/ScriptedUserInterface.h"
#include "support/OtherUser.h"
#include "support/TestFiles.h"

namespace kivo::companion {
namespace {

using Slot = GadroHeaderValues::Slot;
using test::xbase::FolderSnapshot;

// Expected exactly once when the converting program's folder has no States03.txt, however many
// reads follow.
constexpr const char* kStatesMissing =
    "States03.TXT file not found. Please check the Tools/Options menu for the correct table path!";

// The state list of the tests: code 36 is NY from 2003 on and TX before.
constexpr const char* kStates = "AL0101Alabama\r\nNY3136New York\r\nTX3648Texas\r\n";

// The seven slot texts in Slot order; the count is checked apart from them.
struct Values {
  std::string shipment, lot, section, year, state, abbreviation, coder;
};

Values Of(const GadroHeaderValues& v) {
  return {v.Get(Slot::Shipment),  v.Get(Slot::Lot),
          v.Get(Slot::Section),   v.Get(Slot::DataYear),
          v.Get(Slot::StateCode), v.Get(Slot::StateAbbreviation),
          v.Get(Slot::CoderStatus)};
}

// Each slot is compared on its own, so every differing slot is reported rather than only the
// first.
void ExpectValues(const GadroHeaderValues& read, const Values& expected) {
  const Values got = Of(read);
  EXPECT_EQ(got.shipment, expected.shipment);
  EXPECT_EQ(got.lot, expected.lot);
  EXPECT_EQ(got.section, expected.section);
  EXPECT_EQ(got.year, expected.year);
  EXPECT_EQ(got.state, expected.state);
  EXPECT_EQ(got.abbreviation, expected.abbreviation);
  EXPECT_EQ(got.coder, expected.coder);
}

// There are three folders: the tables, this program and the converting program. Each program looks
// for States03.txt in its own folder, so where a test writes the list decides whether conversion
// can find it.
class GadroHeaderTest : public ::testing::Test {
 protected:
  // The programs as the header sees them: this program's edition, and one of
  // the family that converts, each in a folder of its own.
  std::string Kivo() const { return kivoDir_.File("kivo2009"); }
  std::string Gadro() const { return gadroDir_.File("GADRO"); }
  std::string Hdr() const { return dir_.File("AB12345.HDR"); }
  void WriteHdr(const std::string& bytes) { ASSERT_TRUE(test::WriteFileBytes(Hdr(), bytes)); }

  test::TempDir dir_, kivoDir_, gadroDir_;
  ScriptedUserInterface ui_;
  ScopedUserInterface scoped_{ui_};
  GadroHeaderValues values_;
};

TEST_F(GadroHeaderTest, WriteGivesSevenLinesThatPassTheCheckAndReadBack) {
  values_.Set(Slot::Shipment, "012");
  values_.Set(Slot::Lot, "0003");
  values_.Set(Slot::Section, "1");
  values_.Set(Slot::DataYear, "2009");
  values_.Set(Slot::StateCode, "36");
  values_.Set(Slot::StateAbbreviation, "NY");
  values_.Set(Slot::CoderStatus, "7");
  {
    // The count 17 given to the constructor becomes the seventh line.
    TGadroHeader header(dir_.path(), "AB12345.HDR", 17, values_, Kivo());
    EXPECT_EQ(header.Path, dir_.path() + "AB12345.HDR");
    header.Write();
    EXPECT_FALSE(header.Busy);
  }
  // The state line carries the abbreviation NY, not the code 36 stored in StateCode.
  EXPECT_EQ(test::ReadFileBytes(Hdr()), "012\r\n0003\r\n1\r\n2009\r\nNY\r\n7\r\n17\r\n");

  GadroHeaderValues read;
  TGadroHeader header(dir_.path(), "AB12345.HDR", 0, read, Kivo());
  EXPECT_TRUE(header.IsValidFile());
  ASSERT_TRUE(header.Read());
  EXPECT_FALSE(header.Busy);
  // Read puts the abbreviation into both state slots.
  ExpectValues(read, {"012", "0003", "1", "2009", "NY", "NY", "7"});
  EXPECT_EQ(header.Count, 17);
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(GadroHeaderTest, TheLineCheckCountsReads) {
  const std::string line = "x\n";
  auto lines = [&](int n, const std::string& each) {
    std::string text;
    for (int i = 0; i < n; ++i) text += each;
    return text;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  };
  // The cases agree with this rule: each line read counts once, including the empty read after a
  // final line break; eight reads are needed, and a ninth is allowed only if it is blank. For
  // example, seven "x\n" lines give 8 reads and pass, while nine give 10 with a non-blank ninth
  // and fail.
  const Case cases[] = {
      {"six lines", lines(6, line), false},
      {"seven lines and the empty read at the end", lines(7, line), true},
      {"seven lines, the last without a line break", lines(6, line) + "x", false},
      {"eight lines without a final line break", lines(7, line) + "x", true},
      {"eight lines and the empty read at the end", lines(8, line), true},
      {"nine non-blank lines", lines(9, line), false},
      {"eight lines, a blank line and more text", lines(8, line) + "  \nmore\ntext\n", true},
      {"blank lines before the eighth count", lines(7, "\n"), true},
      // Counted twice, the long line would make the first of these valid and
      // the second invalid.
      {"a line of 150 characters and five lines", std::string(150, 'y') + "\n" + lines(5, line), false},
      {"a line of 150 characters and seven lines", std::string(150, 'y') + "\n" + lines(6, line) + "x", true},
      {"seven CR LF lines", lines(7, "x\r\n"), true},
      {"six CR LF lines", lines(6, "x\r\n"), false},
      {"eight CR LF lines, a blank CR LF line and more", lines(8, "x\r\n") + "\r\nmore\r\n", true},
      {"an empty file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHdr(c.bytes);
    TGadroHeader header(dir_.path(), "AB12345.HDR", 0, values_, Kivo());
    EXPECT_EQ(header.IsValidFile(), c.valid);
  }
  // With the file removed, the check fails as well.
  std::remove(Hdr().c_str());
  TGadroHeader header(dir_.path(), "AB12345.HDR", 0, values_, Kivo());
  EXPECT_FALSE(header.IsValidFile());
}

TEST_F(GadroHeaderTest, ReadKeepsTheValueRules) {
  struct Case {
    const char* what;
    const char* bytes;
    Values expected;
    int count;
  };
  // The cut cases show the slot widths: "01234" keeps 3 characters, "000345" keeps 4, "12" keeps
  // 1, "200901" keeps 4 and "367" keeps 2. The count keeps its sign, as -4 shows. A numeric state
  // gets a leading zero and no abbreviation, while any other text is copied to the abbreviation,
  // in its case.
  const Case cases[] = {
      {"a state abbreviation stands in both state slots", "012\n0003\n1\n2009\nNY\n7\n5\n",
       {"012", "0003", "1", "2009", "NY", "NY", "7"}, 5},
      {"state 5 becomes 05, the abbreviation stays empty", "012\n0003\n1\n2009\n5\n7\n5\n",
       {"012", "0003", "1", "2009", "05", "", "7"}, 5},
      {"section -1 becomes 0", "012\n0003\n-1\n2009\n36\n7\n5\n", {"012", "0003", "0", "2009", "36", "", "7"}, 5},
      {"coder status 12 becomes 0", "012\n0003\n1\n2009\n36\n12\n5\n", {"012", "0003", "1", "2009", "36", "", "0"}, 5},
      {"coder status -3 becomes 0", "012\n0003\n1\n2009\n36\n-3\n5\n", {"012", "0003", "1", "2009", "36", "", "0"}, 5},
      {"values longer than their slots are cut", "01234\n000345\n12\n200901\n367\n7\n-4\n",
       {"012", "0003", "1", "2009", "36", "", "7"}, -4},
      {"values separated by any white space", "012 0003\t1\r\n2009\r\nny\r\n7 99\r\n\r\n\r\n\r\n",
       {"012", "0003", "1", "2009", "ny", "ny", "7"}, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHdr(c.bytes);
    TGadroHeader header(dir_.path(), "AB12345.HDR", 0, values_, Kivo());
    ASSERT_TRUE(header.Read());
    ExpectValues(values_, c.expected);
    EXPECT_EQ(header.Count, c.count);
    // Read through this program leaves the file byte for byte unchanged.
    EXPECT_EQ(test::ReadFileBytes(Hdr()), c.bytes);
  }
}

TEST_F(GadroHeaderTest, AFileThatFailsTheCheckLeavesTheValuesAsTheyWere) {
  values_.Set(Slot::Shipment, "999");
  values_.Set(Slot::CoderStatus, "4");
  WriteHdr("012\n0003\n1\n2009\nNY\n7\n");  // six lines
  TGadroHeader header(dir_.path(), "AB12345.HDR", 3, values_, Kivo());
  EXPECT_FALSE(header.Read());
  EXPECT_FALSE(header.Busy);
  // Slots never set read as empty; Read changed none of them, and Count keeps the 3 given to the
  // constructor.
  ExpectValues(values_, {"999", "", "", "", "", "", "4"});
  EXPECT_EQ(header.Count, 3);
}

TEST_F(GadroHeaderTest, TheFileIsFoundWhateverItsLetterCase) {
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("ab12345.hdr"), "012\n0003\n1\n2009\nNY\n7\n5\n"));
  TGadroHeader header(dir_.path(), "AB12345.HDR", 0, values_, Kivo());
  ASSERT_TRUE(header.Read());
  EXPECT_EQ(values_.Get(Slot::StateAbbreviation), "NY");
}

TEST_F(GadroHeaderTest, OnlyAnExecutableNotBeginningWithKConverts) {
  // Only the executable's file name counts: a folder named Gadro does not make kivo2010 convert,
  // and a k in either case prevents conversion.
  EXPECT_FALSE(ConvertsStateCodes("/opt/kivo/kivo2009"));
  EXPECT_FALSE(ConvertsStateCodes("/opt/kivo/KIVO2010"));
  EXPECT_FALSE(ConvertsStateCodes("/opt/Gadro/kivo2010"));
  EXPECT_TRUE(ConvertsStateCodes("/opt/kivo/GADRO"));
  EXPECT_TRUE(ConvertsStateCodes("/opt/kivo/supgadro.exe"));
  // The running test binary is named companion_tests, so it would convert if it were given its own
  // path.
  EXPECT_EQ(sys::FileNameOf(RunningExecutablePath()), "companion_tests");
}

TEST_F(GadroHeaderTest, TheConversionTurnsANumericCodeIntoItsAbbreviationAndRewritesTheFile) {
  ASSERT_TRUE(test::WriteFileBytes(gadroDir_.File("States03.txt"), kStates));
  struct Case {
    const char* what;
    std::string year;
    std::string state;
    std::string abbreviation;  // empty: not in the list, the file stays
  };
  const Case cases[] = {
      {"2009 looks in columns 5-6", "2009", "36", "NY"},
      {"2003 looks in columns 5-6", "2003", "36", "NY"},
      {"2002 looks in columns 3-4", "2002", "36", "TX"},
      {"a code not in the list", "2009", "99", ""},
      {"a code only in the other column", "2009", "31", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // CR LF breaks are used so that the rewritten file can be compared byte for byte with the same
    // layout.
    const std::string before = "012\r\n0003\r\n1\r\n" + c.year + "\r\n" + c.state + "\r\n7\r\n5\r\n";
    WriteHdr(before);
    const FolderSnapshot untouched(dir_.path());
    TGadroHeader header(dir_.path(), "AB12345.HDR", 0, values_, Gadro());
    // The GADRO program path turns conversion on.
    EXPECT_TRUE(header.ConvertStateCodes);
    ASSERT_TRUE(header.Read());
    EXPECT_FALSE(header.Busy);
    ExpectValues(values_, {"012", "0003", "1", c.year, c.state, c.abbreviation, "7"});
    if (c.abbreviation.empty()) {
      // When no abbreviation is found, the file is neither rewritten nor replaced.
      EXPECT_TRUE(FolderSnapshot(dir_.path()) == untouched) << "the file was written";
    } else {
      EXPECT_EQ(test::ReadFileBytes(Hdr()),
                "012\r\n0003\r\n1\r\n" + c.year + "\r\n" + c.abbreviation + "\r\n7\r\n5\r\n");
    }
  }
  EXPECT_TRUE(ui_.shown().empty());
}

// A header file that cannot be written (past a file-size limit smaller than
// the new file, in a child process) is said with the file and the reason,
// at the conversion's rewrite and at a Write of its own; the old file stays
// whole and nothing else is left in the folder.
TEST_F(GadroHeaderTest, AFileThatCannotBeWrittenIsSaidAndStaysWhole) {
  ASSERT_TRUE(test::WriteFileBytes(gadroDir_.File("States03.txt"), kStates));
  const std::string before = "012\n0003\n1\n2009\n36\n7\n5\n";  // 22 bytes; 29 rewritten
  WriteHdr(before);
  const FolderSnapshot untouched(dir_.path());
  const std::string message = "Unable to write file - " + Hdr() + "\nFile too large";
  EXPECT_TRUE(test::RunAsUser(static_cast<uid_t>(-1), [&] {
    // SIGXFSZ is ignored so that a write past the limit fails with EFBIG ("File too large")
    // instead of ending the child process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A limit of 25 bytes lets the 22-byte original exist but stops the longer rewrite.
    const rlimit limit{25, 25};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    TGadroHeader header(dir_.path(), "AB12345.HDR", 0, values_, Gadro());
    ASSERT_TRUE(header.Read());
    // Read still returns the converted values even though the rewrite failed.
    ExpectValues(values_, {"012", "0003", "1", "2009", "36", "NY", "7"});
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{message});
    // The folder is unchanged: no partial or temporary file is left, and the original file is
    // whole.
    EXPECT_TRUE(FolderSnapshot(dir_.path()) == untouched);

    ui_.Clear();
    // Count is changed so that Write has new content to fail on.
    header.Count = 12345;
    header.Write();
    EXPECT_FALSE(header.Busy);
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{message});
    EXPECT_TRUE(FolderSnapshot(dir_.path()) == untouched);
  }));
  // Back in the parent, after the child has exited, the file still holds the original bytes.
  EXPECT_EQ(test::ReadFileBytes(Hdr()), before);
}

TEST_F(GadroHeaderTest, TheConversionTurnsAnAbbreviationIntoTheCodeOfItsYear) {
  ASSERT_TRUE(test::WriteFileBytes(gadroDir_.File("States03.txt"), kStates));
  const std::string bytes = "012\n0003\n1\n2002\nny\n7\n5\n";
  WriteHdr(bytes);
  const FolderSnapshot untouched(dir_.path());
  TGadroHeader header(dir_.path(), "AB12345.HDR", 0, values_, Gadro());
  ASSERT_TRUE(header.Read());
  // The lower-case "ny" matches NY, and a 2002 year takes the earlier column, 31. The abbreviation
  // slot keeps "ny" as read, and the file already holds an abbreviation, so nothing is written.
  ExpectValues(values_, {"012", "0003", "1", "2002", "31", "ny", "7"});
  EXPECT_TRUE(FolderSnapshot(dir_.path()) == untouched);

  // From 2003 on the code of columns 5-6.
  WriteHdr("012\n0003\n1\n2003\nNY\n7\n5\n");
  ASSERT_TRUE(header.Read());
  ExpectValues(values_, {"012", "0003", "1", "2003", "36", "NY", "7"});

  WriteHdr("012\n0003\n1\n2009\nXX\n7\n5\n");  // not in the list: kept as read
  ASSERT_TRUE(header.Read());
  ExpectValues(values_, {"012", "0003", "1", "2009", "XX", "XX", "7"});
}

TEST_F(GadroHeaderTest, WithoutTheStateListTheMessageComesOnceAndNothingChanges) {
  const std::string bytes = "012\r\n0003\r\n1\r\n2009\r\n36\r\n7\r\n5\r\n";
  WriteHdr(bytes);
  const FolderSnapshot untouched(dir_.path());
  TGadroHeader header(dir_.path(), "AB12345.HDR", 0, values_, Gadro());
  ASSERT_TRUE(header.StateList);
  // The list object exists but holds no lines.
  EXPECT_TRUE(header.StateList->StateAlphaCodes.empty());
  ASSERT_TRUE(header.Read());
  // A second Read must not show the message again.
  ASSERT_TRUE(header.Read());
  ExpectValues(values_, {"012", "0003", "1", "2009", "36", "", "7"});
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{kStatesMissing});
  EXPECT_TRUE(FolderSnapshot(dir_.path()) == untouched);
}

TEST_F(GadroHeaderTest, ThisProgramsEditionNeverConvertsNorWrites) {
  ASSERT_TRUE(test::WriteFileBytes(kivoDir_.File("States03.txt"), kStates));
  WriteHdr("012\r\n0003\r\n1\r\n2009\r\n36\r\n7\r\n5\r\n");
  const FolderSnapshot untouched(dir_.path());
  // Every k-named edition, in either case, gets no StateList, even though its folder holds
  // States03.txt.
  for (const std::string& program : {Kivo(), kivoDir_.File("kivo2010"), kivoDir_.File("KIVO2009")}) {
    SCOPED_TRACE(program);
    TGadroHeader header(dir_.path(), "AB12345.HDR", 0, values_, program);
    EXPECT_FALSE(header.ConvertStateCodes);
    EXPECT_FALSE(header.StateList);
    ASSERT_TRUE(header.Read());
    ExpectValues(values_, {"012", "0003", "1", "2009", "36", "", "7"});
  }
  EXPECT_TRUE(FolderSnapshot(dir_.path()) == untouched);
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(GadroHeaderTest, TheStateListTakesItsColumns) {
  // The file name has mixed case and still has to be found. The lines end in CR LF, LF and end of
  // file, and all three breaks are stripped.
  ASSERT_TRUE(test::WriteFileBytes(gadroDir_.File("states03.TXT"), "NY3136New York\r\nDC11\nZ"));
  TfrmStateList list(gadroDir_.path());
  EXPECT_EQ(list.StateLines, (std::vector<std::string>{"NY3136New York", "DC11", "Z"}));
  // Columns 1-2 are the abbreviation, 3-4 the code, 5-6 the code from 2003 on, and the rest the
  // name. A short line gives empty pieces, as "DC11" and "Z" show.
  EXPECT_EQ(list.StateNames, (std::vector<std::string>{"New York", "", ""}));
  EXPECT_EQ(list.StateAlphaCodes, (std::vector<std::string>{"NY", "DC", "Z"}));
  EXPECT_EQ(list.StateNumCodes, (std::vector<std::string>{"31", "11", ""}));
  EXPECT_EQ(list.StateNumCodes2003, (std::vector<std::string>{"36", "", ""}));
  EXPECT_TRUE(ui_.shown().empty());
}

}  // namespace
}  // namespace kivo::companion
