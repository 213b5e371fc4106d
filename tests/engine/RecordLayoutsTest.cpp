// The record layouts built from a certificate record, the decimal conversion
// and the extension finder.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "engine/RecordLayouts.h"

namespace kivo::engine {
namespace {

// Cuts text longer than width or pads it with blanks, so each field built below takes exactly its
// columns; Padded("STATEDATA", 29) plus "!" gives the 30 characters of columns 232-261.
std::string Padded(std::string_view text, std::size_t width) {
  std::string out(text);
  out.resize(width, ' ');
  return out;
}

// A certificate with a recognisable value in every field. Column 170 (the
// last of the entity-axis codes) and column 261 are marked so that a field
// cut one short shows.
struct CertificateFields {
  // Columns 5-6; the reject-line test swaps in blank and half-blank states.
  std::string state = "NY";
  // Columns 171-174, which the selection record copies or fills depending on which of them are
  // blank.
  std::string trailer171to174 = "    ";
  // Column 219.
  std::string activity = "4";
  // Thirty characters ending in '!' at column 261, the record's last column.
  std::string stateData = Padded("STATEDATA", 29) + "!";
};

// The 120 characters of columns 51-170, with '#' in column 170.
const std::string kEntityCodes = Padded("I219 I251/J189*E119", 119) + "#";
// Columns 189-218.
const std::string kCertifier = Padded("DR JOHN SMITH", 30);

// Appends the fields in column order, and the widths add up to 261. Each piece must have exactly
// its width, since a field one character off shifts every later column; the length check in the
// first test catches that.
std::string CertificateText(const CertificateFields& f) {
  std::string t;
  t += "2009";              // 1-4 data year
  t += f.state;             // 5-6 state
  t += "001234";            // 7-12 certificate number
  t += "C";                 // 13 coder status
  t += "0042";              // 14-17 lot
  t += "3";                 // 18 section
  t += "012";               // 19-21 shipment
  t += "ABCDEFGHIJKLMNOP";  // 22-37 not interpreted
  t += "WXYZ";              // 38-41 replaced by the edition stamp
  t += "A527";              // 42-45 manner, reject code, own reject, place of injury
  t += "I219 ";             // 46-50 manual underlying cause
  t += kEntityCodes;        // 51-170
  t += f.trailer171to174;   // 171-174
  t += "x";                 // 175
  t += "07042009";          // 176-183 injury date
  t += "1330";              // 184-187 injury time
  t += "Y";                 // 188 injury at work
  t += kCertifier;          // 189-218
  t += f.activity;          // 219
  t += "abcdefghijkl";      // 220-231
  t += f.stateData;         // 232-261
  return t;
}

// Asserts the lengths first so the loop stays inside both views, then reports every differing
// column by its 1-based number, so a shifted field shows where the shift starts.
void ExpectSameColumns(std::string_view expected, std::string_view actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(expected[i], actual[i]) << "column " << i + 1;
}

// Checks the helper's total against kCertificateRecordLength and that Get finds column 219 and
// columns 189-218 where the helper put them.
TEST(RecordLayoutsTest, CertificateTextCoversTheRecord) {
  const std::string text = CertificateText({});
  ASSERT_EQ(text.size(), kCertificateRecordLength);
  const CertificateRecord cert(text);
  EXPECT_EQ(cert.Get(cert::Activity), "4");
  EXPECT_EQ(cert.Get(cert::Certifier), kCertifier);
}

struct SelectionCase {
  const char* name;
  std::string certTrailer;      // certificate columns 171-174
  std::string expectedTrailer;  // selection columns 216-219
};

// Lets gtest print a failing parameter by its name instead of its bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectionRecordTest : public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionRecordTest, BuiltColumnByColumnFromTheCertificate) {
  const SelectionCase& c = GetParam();
  CertificateFields fields;
  fields.trailer171to174 = c.certTrailer;
  const CertificateRecord cert(CertificateText(fields));

  // Expected 306 columns: 37 copied, 4 of stamp, 9 copied, 5 blank, 160 of entity block, 4 of
  // trailer, then certificate columns 175-261 as the 87 columns 220-306.
  std::string expected;
  expected += "2009NY001234C00423012ABCDEFGHIJKLMNOP";  // 1-37 copied
  expected += "0950";                                   // 38-41 edition stamp
  expected += "A527I219 ";                              // 42-50 copied
  expected += "     ";                                  // 51-55 selected cause, blank
  // The entity codes move five columns right, to 56-175, and 40 blanks widen the block so it ends
  // at 215.
  expected += kEntityCodes + std::string(40, ' ');      // 56-215
  expected += c.expectedTrailer;                        // 216-219
  expected += "x070420091330Y" + kCertifier + "4abcdefghijkl" + fields.stateData;  // 220-306
  ASSERT_EQ(expected.size(), kSelectionRecordLength);

  ExpectSameColumns(expected, BuildSelectionRecord(cert, "0950").view());
}

// Blank columns 171-173 become 'U' and a blank 174 becomes '9', each on its own, while set columns
// are copied: " N 0" gives "UNU0" and "YYY " gives "YYY9". The last argument names each
// instantiated test after its case.
INSTANTIATE_TEST_SUITE_P(
    RecordLayouts, SelectionRecordTest,
    testing::Values(SelectionCase{"AllBlank", "    ", "UUU9"}, SelectionCase{"AllSet", "YNP1", "YNP1"},
                    SelectionCase{"Mixed", " N 0", "UNU0"}, SelectionCase{"PregnancyBlankOnly", "YYY ", "YYY9"}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST(RecordLayoutsTest, SelectionRecordTakesTheEditionStamp) {
  const CertificateRecord cert(CertificateText({}));
  EXPECT_EQ(BuildSelectionRecord(cert, "1050").Get(sel::EditionStamp), "1050");
}

// The translated record is selection columns 1-215, the 101-character block, then selection
// 216-306 as columns 317-407; a blank last column becomes '.', and any other is kept.
TEST(RecordLayoutsTest, TranslatedRecordSurroundsTheRecordAxisBlock) {
  struct Case {
    char lastSelectionColumn;
    char expectedLastColumn;
  };
  // 101 characters ending in '$', so a block cut or moved by one column shows.
  const std::string block = Padded("1I219 I219 I251 J189 E119", 100) + "$";
  for (const Case c : {Case{' ', '.'}, Case{'!', '!'}}) {
    // The 'H', 'E' and 'T' mark the selection columns on each side of the block's place.
    const std::string head = "H" + std::string(213, 'h') + "E";  // selection 1-215
    const std::string tail = "T" + std::string(89, 't') + c.lastSelectionColumn;  // 216-306
    const SelectionRecord selection(head + tail);

    std::string expected = head + block + tail;
    expected.back() = c.expectedLastColumn;
    ASSERT_EQ(expected.size(), kTranslatedRecordLength);
    SCOPED_TRACE(std::string("last selection column '") + c.lastSelectionColumn + "'");
    ExpectSameColumns(expected, BuildTranslatedRecord(selection, block).view());
  }
}

TEST(RecordLayoutsTest, TranslatedRecordPadsAShortBlock) {
  const SelectionRecord selection(std::string(kSelectionRecordLength, 's'));
  // A six-character block is padded with blanks to 101 columns, and the trailer still starts at
  // column 317. Its last column here is 's', not blank, so it stays.
  const TranslatedRecord out = BuildTranslatedRecord(selection, "2J189 ");
  EXPECT_EQ(out.Get(vln::RecordAxisBlock), Padded("2J189", 101));
  EXPECT_EQ(out.Columns(317, 91), std::string(91, 's'));
}

// The reject line is the state (2), the activity (1) and the certificate number (6).
TEST(RecordLayoutsTest, RejectLineHoldsStateActivityAndCertificate) {
  struct Case {
    std::string state;
    std::string activity;
    std::string expected;
  };
  const Case cases[] = {
      {"NY", "4", "NY4001234"},
      {"  ", "4", "004001234"},  // a blank state is written as "00"
      {" Y", "0", " Y0001234"},  // only a wholly blank state is replaced
      {"NY", " ", "NY 001234"},
  };
  for (const Case& c : cases) {
    CertificateFields fields;
    fields.state = c.state;
    fields.activity = c.activity;
    EXPECT_EQ(BuildRejectLine(CertificateRecord(CertificateText(fields))).text(), c.expected)
        << "state '" << c.state << "' activity '" << c.activity << "'";
  }
}

TEST(RecordLayoutsTest, MessageHeaderHoldsKeySequenceAndEntityCodes) {
  const CertificateRecord cert(CertificateText({}));
  // Columns 1-12 of the certificate, sequence "01", two blanks, the 120 entity codes and 125
  // blanks: 12 + 2 + 2 + 120 + 125 = 261.
  const std::string expected = "2009NY001234" + std::string("01") + "  " + kEntityCodes + std::string(125, ' ');
  ASSERT_EQ(expected.size(), kMessageRecordLength);
  ExpectSameColumns(expected, BuildMessageHeader(cert).view());
}

// The cases show leading blanks and tabs skipped, one optional sign, and digits read up to the
// first non-digit. A sign not followed at once by a digit gives 0, and "0x1F" gives 0 from its
// leading zero.
TEST(RecordLayoutsTest, StrToLongReadsLeadingDigits) {
  struct Case {
    std::string_view text;
    long expected;
  };
  // A view into a longer string: the substr cases check that reading stops at the view's end,
  // giving 123 and 34 rather than running on into the rest of the digits.
  const std::string_view digits = "123456";
  const Case cases[] = {
      {"123", 123},
      {"0042", 42},
      {"  42abc", 42},
      {" \t9", 9},
      {"-17", -17},
      {"+8", 8},
      {"12 34", 12},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"0x1F", 0},                 // decimal only
      {digits.substr(0, 3), 123},  // the view ends before the text does
      {digits.substr(2, 2), 34},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToLong(c.text), c.expected) << "'" << c.text << "'";
}

// The result is the index of the last '.' after the last '/', '\\' or ':', or npos. "a.b:c" has
// its dot before the ':', "archive.tar.gz" gives 11, and "file." gives 4.
TEST(RecordLayoutsTest, FindExtensionLooksAtTheLastComponentOnly) {
  constexpr std::size_t none = std::string_view::npos;
  struct Case {
    std::string_view path;
    std::size_t expected;
  };
  const Case cases[] = {
      {"/data.dir/file", none},
      {"/data/file.kin", 10},
      {"C:\\DATA.DIR\\FILE", none},
      {"C:\\DATA\\FILE.KIN", 12},
      {"a:b.c", 3},
      {"a.b:c", none},
      {"archive.tar.gz", 11},
      {"file", none},
      {"file.", 4},
      {"", none},
  };
  for (const Case& c : cases) EXPECT_EQ(FindExtension(c.path), c.expected) << "'" << c.path << "'";
}

}  // namespace
}  // namespace kivo::engine
