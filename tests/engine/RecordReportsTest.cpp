// The listings on real files: the .RPT listing of an input or reject file
// (pages of 25 records), the .RMS listing of the rejects' messages, and the UC
// control table (.VXO, pages of 50 lines) with its flat list (.VXA).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/RecordReports.h"
#include "engine/RunFiles.h"
#include "shared/ScriptedUserInterface.h"
#include "support/CrashSweep.h"
#include "support/LockHolder.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Cuts or pads to width with the given fill; the 'z', 'v', 'w' and '-' fills mark filler columns
// that must not reach a listing.
std::string Padded(std::string_view text, std::size_t width, char fill = ' ') {
  std::string out(text);
  out.resize(width, fill);
  return out;
}

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// ---- .RPT --------------------------------------------------------------------

struct Listed {
  // Columns 5-6 of the record, two characters.
  std::string state;
  // Columns 7-12, six digits.
  std::string certificate;
  // Column 44.
  char kivoReject;
  // Columns 46-50; the listing shows only the first four characters.
  std::string cause;
  // Column 43.
  char rejectCode;
  // Column 45.
  char place;
  // Columns 51-170.
  std::string codes;
};

// A certificate record of 261 characters with the listed fields in their
// columns and filler elsewhere.
std::string CertificateLine(const Listed& r) {
  // Columns 1-12. State and certificate must be 2 and 6 characters, or every later column shifts.
  std::string t = "2009" + r.state + r.certificate;  // 1-12
  t += "C00423012";                                  // 13-21
  t += "ABCDEFGHIJKLMNOP";                           // 22-37
  t += "0950";                                       // 38-41
  t += "N";                                          // 42
  t += r.rejectCode;                                 // 43
  t += r.kivoReject;                                 // 44
  t += r.place;                                      // 45
  t += Padded(r.cause, 5);                           // 46-50
  t += Padded(r.codes, 120);                         // 51-170
  // Columns 171-261: "YNU9" and 87 'z' fillers that no listing column shows.
  t += Padded("YNU9", 91, 'z');                      // 171-261
  return t;
}

// The detail line: state in 1-2, certificate in 4-9, KIVO reject in 12,
// first four characters of the cause in 17-20, reject code in 23, place of
// injury in 27, the 120 characters of codes from 31.
std::string Detail(const Listed& r) {
  // Nine characters of state and number, then fixed gaps; the codes are padded to 120, so a full
  // detail line is 150 characters.
  return r.state + " " + r.certificate + "  " + r.kivoReject + "    " + r.cause.substr(0, 4) + "  " + r.rejectCode +
         "   " + r.place + "   " + Padded(r.codes, 120);
}

// Each page begins with its number, the input path and the state of the first record on that page;
// every line ends in CR LF.
std::string ListingHeader(int page, const std::string& path, const std::string& state) {
  return "GADRO:  RESULTING KIVO INPUT                    PAGE: " + std::to_string(page) + "\r\n\r\n" +
         "FILE NAME:   " + path + "\r\n" + "STATE CODE:  " + state + "\r\n\r\n" +
         "          KIVO KIVO  INT\r\n" + "ST CERT_#  REJ  UC   REJ PI   MULT CAUSE\r\n";
}

// Record i is numbered with %06d into an 8-byte buffer. Only record 26 is in CA, so page 2's
// header shows its state comes from that page's first record. Even records carry KIVO reject '2',
// multiples of 3 cause C349, multiples of 5 reject code '5', and the place is the last digit of i.
Listed NumberedRecord(int i) {
  char certificate[8];
  std::snprintf(certificate, sizeof certificate, "%06d", i);
  return {i == 26 ? "CA" : "NY", certificate, i % 2 == 0 ? '2' : ' ', i % 3 == 0 ? "C349 " : "I2190",
          i % 5 == 0 ? '5' : ' ', static_cast<char>('0' + i % 10), "I219 I251/J189*E119"};
}

// 30 columns of fields, 19 of codes and 101 blanks make the 150 characters.
TEST(RecordReportsTest, DetailLineLayout) {
  const Listed r{"NY", "000001", '2', "I219 ", '5', '4', "I219 I251/J189*E119"};
  EXPECT_EQ(Detail(r), "NY 000001  2    I219  5   4   I219 I251/J189*E119" + Blanks(101));
}

// A page holds 25 records, each detail line followed by a blank line. A form feed and CR LF before
// page 2's header end page 1, and the total line and a last form feed end the listing. Nothing is
// told to the user.
TEST(RecordReportsTest, ListingOf26RecordsHasTwoPages) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string kin = dir.File("NY09012.KIN");
  std::string content;
  for (int i = 1; i <= 26; ++i) content += CertificateLine(NumberedRecord(i)) + "\r\n";
  ASSERT_TRUE(WriteFileBytes(kin, content));

  EXPECT_TRUE(FormatRejectReport(kin));

  std::string expected = ListingHeader(1, kin, "NY");
  for (int i = 1; i <= 25; ++i) expected += Detail(NumberedRecord(i)) + "\r\n\r\n";
  expected += "\f\r\n";
  expected += ListingHeader(2, kin, "CA");
  expected += Detail(NumberedRecord(26)) + "\r\n\r\n";
  expected += "Total Records = 26\r\n\f";
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.RPT")), expected);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(RecordReportsTest, ListingOf25RecordsAndOfNone) {
  TempDir dir;
  const std::string kin = dir.File("NY09012.KIN");
  std::string content;
  for (int i = 1; i <= 25; ++i) content += CertificateLine(NumberedRecord(i)) + "\r\n";
  ASSERT_TRUE(WriteFileBytes(kin, content));
  EXPECT_TRUE(FormatRejectReport(kin));
  // With exactly 25 records the form feed after the full page still comes before the total, with
  // no second header.
  std::string expected = ListingHeader(1, kin, "NY");
  for (int i = 1; i <= 25; ++i) expected += Detail(NumberedRecord(i)) + "\r\n\r\n";
  expected += "\f\r\nTotal Records = 25\r\n\f";
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.RPT")), expected);

  // An empty input gives only the total line.
  ASSERT_TRUE(WriteFileBytes(kin, ""));
  EXPECT_TRUE(FormatRejectReport(kin));
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.RPT")), "Total Records = 0\r\n\f");
}

// A short line lists what it holds: the detail line ends after the codes it
// has, or after column 30 when it has none.
TEST(RecordReportsTest, ListingOfShortLines) {
  TempDir dir;
  const std::string grj = dir.File("NY09012.GRJ");
  // The first line is 12 characters ending in LF alone, and its detail is padded to column 30. The
  // second has '-' fill up to column 50, which shows in the reject, cause, reject-code and place
  // columns; its nine characters of codes are not padded to 120.
  ASSERT_TRUE(WriteFileBytes(grj, "2009NY000077\n" + Padded("2009TX000078", 50, '-') + "I219 I251\r\n"));
  EXPECT_TRUE(FormatRejectReport(grj));
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.RPT")),
            ListingHeader(1, grj, "NY") + "NY 000077" + Blanks(21) + "\r\n\r\n" +
                "TX 000078  -    ----  -   -   I219 I251\r\n\r\n" + "Total Records = 2\r\n\f");
}

// A one-letter extension is replaced whole: "AB.K" gives "AB.RPT", not a bare ".RPT".
TEST(RecordReportsTest, ListingNameReplacesTheExtension) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("AB.K"), "2009NY000001\r\n"));
  EXPECT_TRUE(FormatRejectReport(dir.File("AB.K")));
  EXPECT_TRUE(FileExists(dir.File("AB.RPT")));
  EXPECT_FALSE(FileExists(dir.File(".RPT")));
}

TEST(RecordReportsTest, BuildInfileReportListsTheInputsKinOrGrj) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const RunFileNames names = MakeRunFileNames(dir.File("NY09012.KIN"), "T/");
  const std::string kinLine = CertificateLine(NumberedRecord(1));
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KIN"), kinLine + "\r\n"));

  // The family has no .GRJ yet, so the result is false and no .RPT is made.
  EXPECT_FALSE(BuildInfileReport(names, ".GRJ"));
  EXPECT_FALSE(FileExists(dir.File("NY09012.RPT")));

  EXPECT_TRUE(BuildInfileReport(names, ".KIN"));
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.RPT")), ListingHeader(1, dir.File("NY09012.KIN"), "NY") +
                                                        Detail(NumberedRecord(1)) + "\r\n\r\nTotal Records = 1\r\n\f");

  // The .GRJ listing takes the same .RPT name.
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.GRJ"), ""));
  // Once the .GRJ exists, even empty, it is listed to the same .RPT, replacing the .KIN listing.
  EXPECT_TRUE(BuildInfileReport(names, ".GRJ"));
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.RPT")), "Total Records = 0\r\n\f");

  // The shared run files' names are the default.
  SharedRunFiles().SetNames(names);
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.RPT"), "stale"));
  // The overload without names uses SharedRunFiles' names and overwrites the old .RPT.
  EXPECT_TRUE(BuildInfileReport(".KIN"));
  EXPECT_NE(ReadFileBytes(dir.File("NY09012.RPT")), "stale");
  EXPECT_TRUE(ui.Messages().empty());
}

// A listing that cannot be written (a folder stands at its name) is said,
// naming it, and counts as not made; the folder is left as it was.
// The three listings of the View menu, each with what builds it, over a
// family that has every file they read.
struct ListingCase {
  // Name of the listing file in the family's folder.
  const char* listing;
  // Builds that listing from the family's names; the result says whether the listing was made.
  std::function<bool(const RunFileNames&)> build;
};
const std::vector<ListingCase>& ListingCases() {
  // Built once on first call; the lambdas capture nothing, so both tests below can share the
  // cases.
  static const std::vector<ListingCase> cases = {
      {"NY09012.RPT", [](const RunFileNames& names) { return BuildInfileReport(names, ".KIN"); }},
      {"NY09012.RMS", [](const RunFileNames& names) { return ListRejectMessages(names); }},
      {"NY09012.VXO", [](const RunFileNames& names) { return MakeUcControlReport(names.PathOf(names.VlnName)); }},
  };
  return cases;
}

// Writes each file the three listings read: the .KIN for the .RPT, the .KRJ and .KMS for the .RMS,
// and the .VLN for the .VXO.
void WriteListedFamily(const TempDir& dir) {
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KIN"), CertificateLine(NumberedRecord(1)) + "\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KRJ"), "NY0000001\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KMS"), "2009NY00000101  I10\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.VLN"), "2009NY000001\r\n"));
}

TEST(RecordReportsTest, AListingThatCannotBeWrittenIsReported) {
  for (const ListingCase& c : ListingCases()) {
    SCOPED_TRACE(c.listing);
    ScriptedUserInterface ui;
    ScopedUserInterface scope(ui);
    TempDir dir;
    const RunFileNames names = MakeRunFileNames(dir.File("NY09012.KIN"), "T/");
    WriteListedFamily(dir);
    // A non-empty folder at the listing's name, so it can be neither replaced nor removed.
    std::filesystem::create_directory(dir.File(c.listing));
    ASSERT_TRUE(WriteFileBytes(dir.File(c.listing) + "/inside", "x"));

    // The builder gives up rather than touch the folder.
    EXPECT_FALSE(c.build(names));
    // Exactly one message, naming the listing's path.
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to create temp file " + dir.File(c.listing)});
    EXPECT_EQ(ReadFileBytes(dir.File(c.listing) + "/inside"), "x");
  }
}

// A listing of the View menu asked for while another process (a run, an
// editor) holds the family: refused with the in-use sentence alone, and
// nothing of the family changes.
TEST(RecordReportsTest, AListingOfAFamilyHeldElsewhereIsRefused) {
  for (const ListingCase& c : ListingCases()) {
    SCOPED_TRACE(c.listing);
    ScriptedUserInterface ui;
    ScopedUserInterface scope(ui);
    TempDir dir;
    const RunFileNames names = MakeRunFileNames(dir.File("NY09012.KIN"), "T/");
    WriteListedFamily(dir);
    const test::FolderState before = test::ReadFolderState(dir.path());
    // Holds the family through its .KIN. Held() must be true, or the refusal below would prove
    // nothing.
    test::LockHolder run(dir.File("NY09012.KIN"));
    ASSERT_TRUE(run.Held());

    EXPECT_FALSE(c.build(names));
    ASSERT_EQ(ui.Messages().size(), 1u);
    // rfind at position 0 matches only at the start, so this checks that the message begins with
    // the listing's path and the in-use wording; what follows, naming the holder, is left open.
    EXPECT_EQ(ui.Messages()[0].rfind(dir.File(c.listing) + " is in use by ", 0), 0u) << ui.Messages()[0];
    // The folder's state is compared whole, so no listing or temporary file may have appeared.
    EXPECT_TRUE(test::ReadFolderState(dir.path()) == before);
  }
}

TEST(RecordReportsTest, ListingOfAMissingFileWritesNothing) {
  TempDir dir;
  // A missing input counts as success, and no listing is made.
  EXPECT_TRUE(FormatRejectReport(dir.File("NONE.KIN")));
  EXPECT_FALSE(FileExists(dir.File("NONE.RPT")));
}

// ---- .RMS --------------------------------------------------------------------

std::string Message(const std::string& certificate, const std::string& sequence, std::string_view text) {
  // Key (12), sequence (2), two blanks and 245 characters of text make a 261-character message
  // record.
  return "2009NY" + certificate + sequence + "  " + Padded(text, 245);
}

TEST(RecordReportsTest, RejectMessagesListTheMessagesOfEachReject) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const RunFileNames names = MakeRunFileNames(dir.File("NY09012.KIN"), "T/");
  // Reject lines hold state, activity and certificate: certificates 2, 5 and 9 are rejects, and
  // 9's state is "00".
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KRJ"), "NY4000002\r\nNY0000005\r\n004000009\r\n"));
  // A message of 245 characters of text, of which the listing shows the
  // first 184 (200 characters of the line).
  const std::string longText = "LONG" + std::string(180, '-') + "AFTER200" + std::string(53, '=');
  // Certificates 1, 3 and 7 have no reject line and must not be listed; 2 has three messages, 5
  // has one and 9 has none.
  const std::vector<std::string> kms = {
      Message("000001", "01", "I10"),           Message("000001", "02", "Select Initial TUC"),
      Message("000002", "01", "I219 I251"),     Message("000002", "02", longText),
      Message("000002", "03", "NO UC CODED"),   Message("000003", "01", "J189"),
      Message("000005", "01", "R99"),           Message("000007", "01", "X599"),
  };
  std::string kmsContent;
  for (const std::string& line : kms) kmsContent += line + "\r\n";
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KMS"), kmsContent));

  EXPECT_TRUE(ListRejectMessages(names));

  // A header line and a blank line, then each reject's messages in file order followed by a blank
  // line; a reject with no message adds nothing. Each line is cut to 200 characters, 16 of key and
  // sequence and 184 of text, which drops "AFTER200" at text position 184; shorter text is padded
  // with blanks.
  const std::string expected = "MESSAGES FOR KIVO REJECT FILE: " + dir.File("NY09012.KRJ") + "\r\n" +  //
                               "\r\n" +                                                                  //
                               "2009NY00000201  " + Padded("I219 I251", 184) + "\r\n" +                  //
                               "2009NY00000202  LONG" + std::string(180, '-') + "\r\n" +                 //
                               "2009NY00000203  " + Padded("NO UC CODED", 184) + "\r\n" +                //
                               "\r\n" +                                                                  //
                               "2009NY00000501  " + Padded("R99", 184) + "\r\n" +                        //
                               "\r\n";
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.RMS")), expected);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(RecordReportsTest, NoRejectMessageListingWithoutRejectsOrMessages) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const RunFileNames names = MakeRunFileNames(dir.File("NY09012.KIN"), "T/");
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KMS"), Message("000002", "01", "I10") + "\r\n"));

  EXPECT_FALSE(ListRejectMessages(names));  // no .KRJ

  // Five bytes are too few and six, at the end of the test, are enough; neither has a line end.
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KRJ"), "NY400"));
  EXPECT_FALSE(ListRejectMessages(names));  // 5 bytes
  EXPECT_FALSE(FileExists(dir.File("NY09012.RMS")));

  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KRJ"), "NY4000002\r\n"));
  std::filesystem::remove(dir.File("NY09012.KMS"));
  EXPECT_FALSE(ListRejectMessages(names));  // no .KMS
  EXPECT_FALSE(FileExists(dir.File("NY09012.RMS")));
  EXPECT_TRUE(ui.Messages().empty());

  // Six bytes are enough.
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KMS"), Message("000002", "01", "I10") + "\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.KRJ"), "NY4000"));
  EXPECT_TRUE(ListRejectMessages(names));
  EXPECT_TRUE(FileExists(dir.File("NY09012.RMS")));
}

// ---- UC control table -------------------------------------------------------------

std::string VlnLine(const std::string& certificate, const std::string& cause) {
  // The key padded with 'v' to column 50, the underlying cause in columns 51-55, and 352 'w'
  // fillers, making 407 columns.
  return Padded("2009NY" + certificate, 50, 'v') + Padded(cause, 5) + std::string(352, 'w');
}

std::string TableHeader(int page) {
  // The page number between dashes, two title lines, the .VLN's file name without its folder, and
  // the heading of four certificate and cause pairs.
  return Blanks(38) + "- " + std::to_string(page) + " -\r\n" + Blanks(26) + "MULTIPLE CAUSE OF DEATH DATA\r\n" +
         Blanks(33) + "UC CONTROL TABLE\r\n" + Blanks(9) + "NY09012.VLN\r\n\r\n" + Blanks(3) +
         "     CERT_#   UC      CERT_#   UC      CERT_#   UC      CERT_#   UC \r\n\r\n";
}

TEST(RecordReportsTest, UcControlTableOfFiveRecords) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string vln = dir.File("NY09012.VLN");
  ASSERT_TRUE(WriteFileBytes(vln, VlnLine("000101", "I219") + "\r\n" + VlnLine("000102", "C349") + "\r\n" +
                                      VlnLine("000103", "J189") + "\r\n" + VlnLine("000104", "X599") + "\r\n" +
                                      VlnLine("000105", "R99") + "\r\n"));

  // Given the .KIN's path, the table is made from the family's .VLN.
  EXPECT_TRUE(MakeUcControlReport(dir.File("NY09012.KIN")));

  // Certificates in 9-14, 26-31, 43-48, 60-65; causes in 17-21, 34-38, 51-55,
  // 68-72; 79 characters.
  const std::string firstRow = Blanks(8) + "000101  I219     000102  C349     000103  J189     000104  X599 " + Blanks(7);
  // A short last row is padded with blanks to 79 columns.
  const std::string secondRow = Blanks(8) + "000105  R99  " + Blanks(58);
  ASSERT_EQ(firstRow.size(), 79u);
  ASSERT_EQ(secondRow.size(), 79u);
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.VXO")), TableHeader(1) + firstRow + "\r\n" + secondRow + "\r\n\f");
  // The flat list has one line per record: the number, a blank and the cause padded to eight.
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.VXA")),
            "000101 I219    \r\n000102 C349    \r\n000103 J189    \r\n000104 X599    \r\n000105 R99     \r\n");
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(RecordReportsTest, UcControlTableOfNoRecords) {
  TempDir dir;
  const std::string vln = dir.File("NY09012.VLN");
  ASSERT_TRUE(WriteFileBytes(vln, ""));
  // Both names are the .VLN's path with the extension replaced.
  const UcReportNames names = BuildUcReportNames(vln);
  EXPECT_EQ(names.Vxo, dir.File("NY09012.VXO"));
  EXPECT_EQ(names.Vxa, dir.File("NY09012.VXA"));

  EXPECT_TRUE(WriteUcControlTable(vln, names.Vxo, names.Vxa));

  // With no record the table is one blank row and a form feed, with no page header, and the flat
  // list is made empty.
  EXPECT_EQ(ReadFileBytes(names.Vxo), Blanks(79) + "\r\n\f");
  EXPECT_TRUE(FileExists(names.Vxa));
  EXPECT_EQ(ReadFileBytes(names.Vxa), "");
}

// 201 pairs: 50 full lines on page 1, a form feed, and page 2 with one pair.
TEST(RecordReportsTest, UcControlTableStartsAPageAfter50Lines) {
  TempDir dir;
  const std::string vln = dir.File("NY09012.VLN");
  std::string content;
  auto certificate = [](int i) {
    char text[8];
    std::snprintf(text, sizeof text, "%06d", i);
    return std::string(text);
  };
  // Certificates 000001 to 000201, each with cause A01.
  for (int i = 1; i <= 201; ++i) content += VlnLine(certificate(i), "A01") + "\r\n";
  ASSERT_TRUE(WriteFileBytes(vln, content));

  EXPECT_TRUE(MakeUcControlReport(vln));

  std::string expected = TableHeader(1);
  for (int row = 0; row < 50; ++row) {
    std::string line = Blanks(8);
    // Row r holds certificates 4r+1 to 4r+4, padded as in the five-record table.
    for (int k = 1; k <= 4; ++k) line += certificate(row * 4 + k) + "  A01  " + (k < 4 ? Blanks(4) : Blanks(7));
    expected += line + "\r\n";
  }
  // After 50 rows come a form feed, CR LF, the page 2 header and one pair, padded like any short
  // row.
  expected += "\f\r\n" + TableHeader(2) + Blanks(8) + certificate(201) + "  A01  " + Blanks(58) + "\r\n\f";
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.VXO")), expected);
}

TEST(RecordReportsTest, UcControlTableWithoutTheVln) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  // Through the .KIN's family, a missing .VLN gives false with no message.
  EXPECT_FALSE(MakeUcControlReport(dir.File("NY09012.KIN")));
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_FALSE(FileExists(dir.File("NY09012.VXO")));

  const std::string vln = dir.File("NY09012.VLN");
  // Called directly, the writer says it cannot open the .VLN, with the system's reason, and makes
  // neither output.
  EXPECT_FALSE(WriteUcControlTable(vln, dir.File("NY09012.VXO"), dir.File("NY09012.VXA")));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Cannot open " + vln + " No such file or directory"});
  EXPECT_FALSE(FileExists(dir.File("NY09012.VXO")));
  EXPECT_FALSE(FileExists(dir.File("NY09012.VXA")));
}

}  // namespace
}  // namespace kivo::engine
