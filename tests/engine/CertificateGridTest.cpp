// The certificate grid: reading the codes text, the WITHSUB insertions, the
// entity axis and field checks, the compaction of empty lines and the
// code-class tests, with tables built by the table builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "engine/CertificateGrid.h"
#include "engine/DecisionTables.h"
#include "engine/RecordLayouts.h"
#include "engine/RunFiles.h"
#include "engine/RunStatistics.h"
#include "engine/SelectionContext.h"
#include "engine/TraceMessages.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"
#include "tablebuild/TableBuilder.h"

namespace kivo::engine {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;

// Synthetic tables for these tests only.
constexpr const char* kVcodes = R"(
I10   | 0
I64   | 0
I219  | 0
I2511 | 0
I500  | 0
I518  | 0
E119  | 0
K922  | 0
J189  | 0
J440  | 0
J449  | 0
N1799 | 0
R99   | 1
Y832  | 0
Y849  | 0
A35   | 2
C880  | 8
V005  | 5
)";

// Each row is a listed code followed by its substitutes; an empty column is skipped. As the parse
// cases show, I518 becomes "I10 I64", J449 becomes "J440 J189", and N179's six-character
// substitute N17999 is cut to N1799.
constexpr const char* kWithsub = R"(
I518 | I10    |      | I64
J449 | J440   | J189 |
N179 | N17999 |      | I10
)";

// A line of cells as "I10 &I64": blank-separated codes, "&" marking a code
// joined to the one before it.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    // find gives npos when no blank follows, and min turns that into the line's length, so the
    // last piece is taken whole.
    const std::size_t end = std::min(line.find(' ', i), line.size());
    // Runs of blanks give empty pieces, which are skipped. So "I10  I64" yields two cells and an
    // empty line yields none.
    if (end > i) out.push_back(line.substr(i, end - i));
    // Steps past the blank. At the last piece i goes past size(), which ends the loop.
    i = end + 1;
  }
  return out;
}

using Lines = std::array<std::string, kGridLines>;

// Checks the grid's counts and cells against lines written as above.
void ExpectLines(const CertificateGrid& grid, const Lines& lines, bool cellsBeyondCountEmpty,
                 const std::string& label) {
  for (int l = 0; l < kGridLines; ++l) {
    const std::vector<std::string> cells = Split(lines[l]);
    // The ASSERT ends only this helper. A wrong count stops the cell checks, which would otherwise
    // index past the expected cells.
    ASSERT_EQ(grid.Count(l), static_cast<int>(cells.size())) << label << " line " << l;
    for (int p = 0; p < static_cast<int>(cells.size()); ++p) {
      // Split never yields an empty piece, so index 0 always exists here.
      const bool amp = cells[p][0] == '&';
      EXPECT_EQ(grid.Cell(l, p).code, amp ? cells[p].substr(1) : cells[p]) << label << " cell " << l << "," << p;
      EXPECT_EQ(grid.Cell(l, p).ampersand, amp) << label << " cell " << l << "," << p;
    }
    if (!cellsBeyondCountEmpty) continue;
    // Positions from the line's count up to kGridPositions must hold no code. This catches codes
    // left over from an earlier record or from a line moved by compaction.
    for (int p = static_cast<int>(cells.size()); p < kGridPositions; ++p) {
      EXPECT_EQ(grid.Cell(l, p).code, "") << label << " cell " << l << "," << p;
    }
  }
}

// The 160 entity-axis characters from 8-character entries, the rest blank.
std::string Axis(const std::vector<std::string>& entries) {
  std::string out;
  for (const std::string& e : entries) {
    // As the cases write them, an entry holds a line digit, a position digit, the code padded to
    // five, and "&" or a blank. For example, "12I2511&" is the second code of line a, joined to
    // the one before it.
    EXPECT_EQ(e.size(), 8u) << "entry '" << e << "'";
    out += e;
  }
  // 160 characters hold 20 entries of 8. Fewer entries leave blanks at the end.
  out.resize(160, ' ');
  return out;
}

// The entity-axis area before the axis is built: the codes text and blanks.
std::string Unbuilt(const std::string& codes) {
  // Where the axis is not built, the same area still holds the codes text as it was read, padded
  // with blanks to 160.
  std::string out = codes;
  out.resize(160, ' ');
  return out;
}

// The record's one-character fields that the field checks and the compaction read. All are blank
// unless a test sets them.
struct RecordFields {
  char manner = ' ';
  char rejectCode = ' ';
  char place = ' ';
  char activity = ' ';
};

CertificateRecord MakeCertificate(const std::string& codes, const RecordFields& f = {}) {
  CertificateRecord record;
  // Every record gets the same key; only the fields below change between tests.
  record.Set(cert::RecordKey, "2009NY000123");
  record.SetAt(cert::MannerOfDeath.column, f.manner);
  record.SetAt(cert::RejectCode.column, f.rejectCode);
  record.SetAt(cert::PlaceOfInjury.column, f.place);
  record.SetAt(cert::Activity.column, f.activity);
  record.Set(cert::EntityAxisCodes, codes);
  return record;
}

class CertificateGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The code and WITHSUB tables are written into the temporary directory, from which tables_
    // reads them.
    ASSERT_TRUE(tablebuild::WriteTableFile(dir_.File("VCODES.2K9"), kVcodes, error)) << error;
    ASSERT_TRUE(tablebuild::WriteTableFile(dir_.File("WITHSUB.2K8"), kWithsub, error)) << error;
    // Run file names under the temporary directory keep the message and reject files out of the
    // working directory.
    files_.SetRunFileNames(dir_.File("TEST.KIN"), dir_.path());
    ASSERT_TRUE(files_.OpenMessageFile());
    ASSERT_TRUE(files_.OpenRejectFile());
  }

  void Begin(const std::string& codes, const RecordFields& f = {}) {
    // Starts a fresh record in the context with the given codes text and fields.
    ctx_.BeginRecord(MakeCertificate(codes, f), "0950");
  }

  // The texts of the messages written after the record's first, without
  // their trailing blanks.
  std::vector<std::string> Messages() {
    // Closing first writes out everything buffered before the file is read back. Cases that need
    // the files again reopen them themselves.
    files_.CloseAll();
    std::vector<std::string> out;
    const std::string bytes = ReadFileBytes(files_.Names().PathOf(files_.Names().MessageName));
    std::size_t start = 0;
    while (start < bytes.size()) {
      // Lines end with CRLF; a last line without one is read to the end of the file.
      std::size_t end = bytes.find("\r\n", start);
      if (end == std::string::npos) end = bytes.size();
      const std::string line = bytes.substr(start, end - start);
      start = end + 2;
      // Every message line must have the fixed record length.
      EXPECT_EQ(line.size(), kMessageRecordLength);
      if (line.substr(12, 2) == "01") continue;
      // The message text starts at offset 16. Trailing blank padding is removed so that cases can
      // be written without it.
      std::string text = line.substr(16);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out.push_back(text);
    }
    return out;
  }

  // The number of reject lines written (the file goes when it is empty).
  int RejectLines() {
    files_.CloseAll();
    const std::string path = files_.Names().PathOf(files_.Names().RejectName);
    if (!FileExists(path)) return 0;
    const std::string bytes = ReadFileBytes(path);
    // Each reject line is kRejectLineLength bytes plus CRLF, so the byte count divided by that
    // gives the number of lines. One line gives exactly one.
    return static_cast<int>(bytes.size() / (kRejectLineLength + 2));
  }

  // Members are built in declaration order. dir_ must come before tables_, which takes its path,
  // and files_, tables_ and stats_ must come before ctx_, which is built from them.
  TempDir dir_;
  ScriptedUserInterface ui_;
  // The expectations check that ui_ receives no texts while the engine runs.
  ScopedUserInterface scope_{ui_};
  RunFiles files_;
  DecisionTables tables_{dir_.path(), ".2K9"};
  SelectionRunStatistics stats_;
  SelectionContext ctx_{files_, tables_, stats_};
};

// ---- reading the codes text, the insertions and the entity axis ----------

struct ParseCase {
  const char* name;
  std::string codes;
  // The value ParseEntityAxisCodes returns: 1 or 0 in these cases.
  int result;
  Lines lines;
  // Counts the codes on lines a to e only. "K922 * E119" gives 1, because E119 stands on the part
  // two line.
  int partOneTotal;
  std::optional<std::vector<std::string>> axis;  // none: the codes text stays
  std::vector<std::string> messages;
  int rejectLines;
  // The reject column of the selection record: '2' after a reading reject, blank otherwise.
  char kivoReject;
  // The pending reject reason: -1 for none, or a reason such as rrTooManyCodesPerLine.
  int pending;
};

// Fills all eight positions of a line, so any further code on that line is a ninth.
const std::string kEightI10 = "I10 I10 I10 I10 I10 I10 I10 I10";

std::vector<ParseCase> ParseCases() {
  return {
      {"two codes on line a", "I219 I10", 1, {"I219 I10"}, 2, {{"11I219  ", "12I10   "}}, {}, 0, ' ', -1},
      {"slash starts the next line", "I219 / I10", 1, {"I219", "I10"}, 2, {{"11I219  ", "21I10   "}}, {}, 0, ' ',
       -1},
      {"separators without blanks", "I219/I10*E119", 1, {"I219", "I10", "", "", "", "E119"}, 2,
       {{"11I219  ", "21I10   ", "61E119  "}}, {}, 0, ' ', -1},
      {"star starts part two", "K922 * E119", 1, {"K922", "", "", "", "", "E119"}, 1,
       {{"11K922  ", "61E119  "}}, {}, 0, ' ', -1},
      {"ampersand joins a five-character code", "I10 &I2511 / I219", 1, {"I10 &I2511", "I219"}, 3,
       {{"11I10   ", "12I2511&", "21I219  "}}, {}, 0, ' ', -1},
      {"eight codes then the next line", "I10 I10 I10 I10 I10 I10 I10 I64 / I219", 1,
       {"I10 I10 I10 I10 I10 I10 I10 I64", "I219"}, 9,
       {{"11I10   ", "12I10   ", "13I10   ", "14I10   ", "15I10   ", "16I10   ", "17I10   ", "18I64   ",
         "21I219  "}},
       {}, 0, ' ', -1},
      // Reading rejects: the reason's message, one reject line, column 44 '2'.
      // The reject ends the reading of characters only: the codes stored
      // before it are counted and looked up, and the result stays 0.
      {"six-character code", "I219 I10000", 0, {"I219"}, 1, std::nullopt, {"WRONG LENGTH CODE"}, 1, '2', -1},
      {"seven-character code, one reject", "I219 I100000 K922", 0, {"I219"}, 1, std::nullopt,
       {"WRONG LENGTH CODE"}, 1, '2', -1},
      {"sixth Part I line", "I10 / I10 / I10 / I10 / I10 / I10", 0, {"I10", "I10", "I10", "I10", "I10"}, 5,
       std::nullopt, {"TOO MANY LINES"}, 1, '2', -1},
      {"slash in part two", "I10 * E119 / I10", 0, {"I10", "", "", "", "", "E119"}, 1, std::nullopt,
       {"TOO MANY LINES", "TOO MANY LINES"}, 1, '2', -1},
      {"slash after the seventh part two code", "I10 * E119 E119 E119 E119 E119 E119 E119 /", 0,
       {"I10", "", "", "", "", "E119 E119 E119 E119 E119 E119 E119"}, 1, std::nullopt, {"TOO MANY LINES"}, 1, '2',
       -1},
      {"ninth code ended by a blank", kEightI10 + " I64", 0, {kEightI10}, 8, std::nullopt,
       {"TOO MANY CODES PER LINE"}, 1, '2', -1},
      {"ninth code ended by a slash", kEightI10 + " I64/I219", 0, {kEightI10}, 8, std::nullopt,
       {"TOO MANY CODES PER LINE"}, 1, '2', -1},
      {"ninth code ended by a star", kEightI10 + " I64*E119", 0, {kEightI10}, 8, std::nullopt,
       {"TOO MANY CODES PER LINE"}, 1, '2', -1},
      {"ampersand after the eighth code", kEightI10 + " &I64", 0, {kEightI10}, 8, std::nullopt,
       {"TOO MANY CODES PER LINE"}, 1, '2', -1},
      {"second star", "I10 * E119 * K922", 0, {"I10", "", "", "", "", "E119"}, 1, std::nullopt, {"TOO MANY *'S"}, 1,
       '2', -1},
      // After a reading reject the later steps still speak.
      {"reject before any code was stored", "I21999 I10", 0, {}, 0, std::nullopt,
       {"WRONG LENGTH CODE", "No codes found on record."}, 1, '2', -1},
      {"unknown code before a ninth code", "Q999 I10 I10 I10 I10 I10 I10 I10 I10", 0,
       {"Q999 I10 I10 I10 I10 I10 I10 I10"}, 8, std::nullopt, {"TOO MANY CODES PER LINE", "INVALID CODE Q999"}, 1,
       '2', -1},
      {"withsub insertion after a reject", "I518 I21999", 0, {"I10 I64"}, 2, std::nullopt,
       {"WRONG LENGTH CODE", "Line 1 Term 1 Updated via withsub table I10  I64"}, 1, '2', -1},
      {"withsub overflow after a reject", "I10 I10 I10 I10 I10 I10 I10 J449 I64 / I219", 0,
       {"I10 I10 I10 I10 I10 I10 I10 J449"}, 8, std::nullopt,
       {"TOO MANY CODES PER LINE", "TOO MANY CODES DUE TO WITHSUB INSERTION"}, 1, '2', rrTooManyCodesPerLine},
      // Unknown codes: each one reported, one reject line, the grid is built.
      {"unknown codes", "I10 Q999 / X999", 0, {"I10 Q999", "X999"}, 3, std::nullopt,
       {"INVALID CODE Q999", "INVALID CODE X999"}, 1, '2', -1},
      {"no codes", "", 0, {}, 0, std::nullopt, {"No codes found on record."}, 0, ' ', -1},
      // WITHSUB insertions.
      {"withsub first and third substitute", "I219 &I518 I500", 1, {"I219 &I10 I64 I500"}, 4,
       {{"11I219  ", "12I10  &", "13I64   ", "14I500  "}}, {"Line 1 Term 2 Updated via withsub table I10  I64"}, 0,
       ' ', -1},
      {"withsub two substitutes, ampersand kept", "I10 / I10 &J449", 1, {"I10", "I10 &J440 J189"}, 4,
       {{"11I10   ", "21I10   ", "22J440 &", "23J189  "}}, {"Line 2 Term 2 Updated via withsub table J440 J189"}, 0,
       ' ', -1},
      {"withsub makes six codes seven", "J449 I10 I10 I10 I10 I10", 1, {"J440 J189 I10 I10 I10 I10 I10"}, 7,
       {{"11J440  ", "12J189  ", "13I10   ", "14I10   ", "15I10   ", "16I10   ", "17I10   "}},
       {"Line 1 Term 1 Updated via withsub table J440 J189"}, 0, ' ', -1},
      {"withsub makes seven codes eight", "I10 I10 I10 I10 I10 I10 J449", 1, {"I10 I10 I10 I10 I10 I10 J440 J189"}, 8,
       {{"11I10   ", "12I10   ", "13I10   ", "14I10   ", "15I10   ", "16I10   ", "17J440  ", "18J189  "}},
       {"Line 1 Term 7 Updated via withsub table J440 J189"}, 0, ' ', -1},
      {"withsub overflow leaves the rest", "I518 / I10 I10 I10 I10 I10 I10 I10 J449 / J449", 1,
       {"I10 I64", "I10 I10 I10 I10 I10 I10 I10 J449", "J449"}, 11,
       {{"11I10   ", "12I64   ", "21I10   ", "22I10   ", "23I10   ", "24I10   ", "25I10   ", "26I10   ", "27I10   ",
         "28J449  ", "31J449  "}},
       {"Line 1 Term 1 Updated via withsub table I10  I64", "TOO MANY CODES DUE TO WITHSUB INSERTION"}, 0, ' ',
       rrTooManyCodesPerLine},
      {"withsub: two listed codes on a line, then one after an unlisted code", "I518 J449 / I10 J449", 1,
       {"I10 I64 J440 J189", "I10 J440 J189"}, 7,
       {{"11I10   ", "12I64   ", "13J440  ", "14J189  ", "21I10   ", "22J440  ", "23J189  "}},
       {"Line 1 Term 1 Updated via withsub table I10  I64", "Line 1 Term 2 Updated via withsub table J440 J189",
        "Line 2 Term 2 Updated via withsub table J440 J189"},
       0, ' ', -1},
      {"line e and part two keep listed codes", "I10 / / / / I518 * I518", 1, {"I10", "", "", "", "I518", "I518"}, 2,
       {{"11I10   ", "51I518  ", "61I518  "}}, {}, 0, ' ', -1},
      // Codes at the field's end: read up to its last column.
      {"codes up to the field's last column", std::string(106, ' ') + "I10 / I219 I64", 1, {"I10", "I219 I64"}, 3,
       {{"11I10   ", "21I219  ", "22I64   "}}, {}, 0, ' ', -1},
      {"substitute cut to five characters", "N179", 1, {"N1799 I10"}, 2, {{"11N1799 ", "12I10   "}},
       {"Line 1 Term 1 Updated via withsub table N1799  I10"}, 0, ' ', -1},
      // More codes than the entity axis holds.
      {"21 Part I codes", kEightI10 + " / " + kEightI10 + " / I10 I10 I10 I10 I10", 1,
       {kEightI10, kEightI10, "I10 I10 I10 I10 I10"}, 21, std::nullopt, {"TOO MANY CODES"}, 0, ' ', -1},
      {"20 Part I codes and part two", kEightI10 + " / " + kEightI10 + " / I219 I500 I64 I10 * E119 K922", 1,
       {kEightI10, kEightI10, "I219 I500 I64 I10", "", "", "E119 K922"}, 20,
       {{"11I10   ", "12I10   ", "13I10   ", "14I10   ", "15I10   ", "16I10   ", "17I10   ", "18I10   ",
         "21I10   ", "22I10   ", "23I10   ", "24I10   ", "25I10   ", "26I10   ", "27I10   ", "28I10   ",
         "31I219  ", "32I500  ", "33I64   ", "34I10   "}},
       {}, 0, ' ', -1},
  };
}

TEST_F(CertificateGridTest, ParsesCodesTexts) {
  for (const ParseCase& c : ParseCases()) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case, so the message and reject files hold only that case's output.
    TempDir runDir;  // fresh message and reject files for each case
    files_.CloseAll();
    files_.SetRunFileNames(runDir.File("TEST.KIN"), dir_.path());
    ASSERT_TRUE(files_.OpenMessageFile());
    ASSERT_TRUE(files_.OpenRejectFile());

    Begin(c.codes);
    const int result = ParseEntityAxisCodes(ctx_);
    EXPECT_EQ(result, c.result);
    // The field checks run only after a successful parse, as they would in a run.
    if (result == 1) ValidateRecordFields(ctx_);

    ExpectLines(ctx_.grid, c.lines, true, c.name);
    EXPECT_EQ(ctx_.grid.PartOneTotal, c.partOneTotal);
    EXPECT_EQ(std::string(ctx_.selection.Get(sel::EntityAxis)), c.axis ? Axis(*c.axis) : Unbuilt(c.codes));
    EXPECT_EQ(ctx_.selection.At(sel::KivoReject.column), c.kivoReject);
    EXPECT_EQ(ctx_.PendingRejectReason, c.pending);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(RejectLines(), c.rejectLines);
    // No case may put any text before the user.
    EXPECT_TRUE(ui_.Texts().empty());
  }
}

TEST_F(CertificateGridTest, AmpersandAfterTheEighthCodeStaysInsideTheGrid) {
  // Eight codes and then "&I64" would join I64 to a ninth position on line a.
  Begin(kEightI10 + " &I64 / I219");
  EXPECT_EQ(ParseEntityAxisCodes(ctx_), 0);
  for (int l = 0; l < kGridLines; ++l) {
    for (int p = 0; p < kGridPositions; ++p) EXPECT_FALSE(ctx_.grid.Cell(l, p).ampersand) << l << "," << p;
  }
  // The place after the eighth code reads as an empty cell without "&",
  // also for the read-only queries of the rule steps.
  const SelectionContext& reader = ctx_;
  EXPECT_FALSE(reader.grid.Cell(0, 8).ampersand);
  EXPECT_TRUE(reader.grid.Cell(0, 8).Empty());
}

// A code holds at most five characters: the fifth is stored whole, the sixth
// rejects, wherever the code ends (a separator, or the blanks after the
// codes text).
TEST_F(CertificateGridTest, FiveCharactersAreACodeAndTheSixthRejects) {
  struct Case {
    std::string codes;
    int result;
    Lines lines;
  };
  // 115 blanks plus the five-character "I2511" make 120 characters, so the code ends at the text's
  // last column. The one-blank-shorter padding does the same for the six-character "I25111".
  const std::string padding(115, ' ');  // the code fills the last columns of the text
  const Case cases[] = {
      {"I2511", 1, {"I2511"}},
      {"I2511/I10", 1, {"I2511", "I10"}},
      {"I2511*E119", 1, {"I2511", "", "", "", "", "E119"}},
      {padding + "I2511", 1, {"I2511"}},
      {"I2511 I25111", 0, {"I2511"}},
      {"I25111", 0, {}},
      {"I2511 I2511/", 1, {"I2511 I2511"}},
      {"I10 I25111/I219", 0, {"I10"}},
      {padding.substr(1) + "I25111", 0, {}},
  };
  // The message file is not reopened between cases, so messages pile up across all nine cases.
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.codes + "'");
    Begin(c.codes);
    EXPECT_EQ(ParseEntityAxisCodes(ctx_), c.result);
    ExpectLines(ctx_.grid, c.lines, true, c.codes);
    // Each rejected reading writes '2' to the reject column; each success leaves it blank.
    EXPECT_EQ(ctx_.selection.At(sel::KivoReject.column), c.result == 1 ? ' ' : '2');
  }
  const std::vector<std::string> messages = Messages();
  // Four cases hold a six-character code, so four "WRONG LENGTH CODE" messages are written.
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "WRONG LENGTH CODE"), 4);
}

// A rare cause stored before a reading reject is still noted, so that the
// rejected record also goes to the rare-cause file.
TEST_F(CertificateGridTest, RareCauseBeforeAReadingRejectIsNoted) {
  // V005 is stored before I21999 stops the reading, so its lookup already runs.
  Begin("V005 I21999");
  EXPECT_EQ(ParseEntityAxisCodes(ctx_), 0);
  EXPECT_TRUE(ctx_.RareCauseFlag);
  ExpectLines(ctx_.grid, {"V005"}, true, "rare cause");
  // The rare cause is noted in the flag while the cell's validity stays 0.
  EXPECT_EQ(ctx_.grid.Cell(0, 0).validity, 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"WRONG LENGTH CODE"});
  EXPECT_EQ(RejectLines(), 1);

  // Without the reject the same code is noted too, and the grid is built.
  Begin("V005 I10");
  EXPECT_EQ(ParseEntityAxisCodes(ctx_), 1);
  EXPECT_TRUE(ctx_.RareCauseFlag);
}

TEST_F(CertificateGridTest, LooksUpValidityAndNotesSpecialCells) {
  // The expectations below index the grid as (line, position). R99 stands at (0,1), C880, joined
  // by "&", at (0,2), and Y849, A35, Y832, A35 fill line b.
  Begin("I10 R99 &C880 / Y849 A35 Y832 A35");
  ASSERT_EQ(ParseEntityAxisCodes(ctx_), 1);
  EXPECT_EQ(ctx_.grid.Cell(0, 0).validity, 0);
  EXPECT_EQ(ctx_.grid.Cell(0, 1).validity, 1);
  EXPECT_EQ(ctx_.grid.Cell(0, 2).validity, 3);  // rare-cause digit 8
  EXPECT_EQ(ctx_.grid.Cell(1, 1).validity, 2);
  EXPECT_TRUE(ctx_.RareCauseFlag);
  // Y849 at (1,0) comes before Y832 at (1,2), so Y849's cell is the one noted.
  EXPECT_EQ(ctx_.SurgeryCell, (CellPos{1, 0}));  // the first Y83/Y84 code
  // Of the two A35 cells, the first, at (1,1), is the one noted.
  EXPECT_EQ(ctx_.TetanusCell, (CellPos{1, 1}));
  // Parsing leaves the TUC as five blanks.
  EXPECT_EQ(ctx_.Tuc(), "     ");
}

TEST_F(CertificateGridTest, ReparsingForgetsThePreviousRecord) {
  // The first record leaves a code, an ampersand at (0,2), a Y832 cell and a discarded mark, which
  // the second record must not inherit.
  Begin("I10 Y832 &I64 / I219 * E119");
  ASSERT_EQ(ParseEntityAxisCodes(ctx_), 1);
  // The mark is changed by hand, to show that BeginRecord and the parse reset it to cmActive.
  ctx_.grid.Cell(0, 0).mark = cmDiscarded;
  Begin("K922");
  ASSERT_EQ(ParseEntityAxisCodes(ctx_), 1);
  ExpectLines(ctx_.grid, {"K922"}, true, "second record");
  EXPECT_EQ(ctx_.grid.Cell(0, 0).mark, cmActive);
  EXPECT_FALSE(ctx_.grid.Cell(0, 2).ampersand);
  EXPECT_FALSE(ctx_.SurgeryCell.Valid());
}

// ---- field checks ---------------------------------------------------------

TEST_F(CertificateGridTest, ChecksPlaceMannerAndActivity) {
  struct Case {
    RecordFields fields;
    std::vector<std::string> messages;
  };
  // The fields are given in the order manner, reject code, place, activity.
  const Case cases[] = {
      {{' ', ' ', ' ', ' '}, {}},
      {{'N', ' ', '9', '0'}, {}},
      {{'C', ' ', '0', '9'}, {}},
      {{'P', ' ', '5', '8'}, {}},
      {{'A', ' ', 'X', '4'}, {"PLACE OF INJURY INVALID"}},
      {{'n', ' ', '1', '1'}, {"MANNER OF DEATH INVALID"}},
      {{'S', ' ', '1', '5'}, {"ACTIVITY CODE INVALID"}},
      {{'H', ' ', '1', '7'}, {"ACTIVITY CODE INVALID"}},
      {{'Z', ' ', '-', 'A'}, {"PLACE OF INJURY INVALID", "MANNER OF DEATH INVALID", "ACTIVITY CODE INVALID"}},
  };
  for (const Case& c : cases) {
    const std::string label = std::string("manner '") + c.fields.manner + "' place '" + c.fields.place +
                              "' activity '" + c.fields.activity + "'";
    TempDir runDir;
    files_.CloseAll();
    files_.SetRunFileNames(runDir.File("TEST.KIN"), dir_.path());
    ASSERT_TRUE(files_.OpenMessageFile());
    Begin("I10", c.fields);
    ASSERT_EQ(ParseEntityAxisCodes(ctx_), 1) << label;
    ValidateRecordFields(ctx_);
    EXPECT_EQ(Messages(), c.messages) << label;
    // Any failed field check leaves rrFieldValidationFailure pending; with none failed, nothing is
    // pending.
    EXPECT_EQ(ctx_.PendingRejectReason, c.messages.empty() ? -1 : rrFieldValidationFailure) << label;
    // Failed field checks do not stop the axis from being built.
    EXPECT_EQ(std::string(ctx_.selection.Get(sel::EntityAxis)), Axis({"11I10   "})) << label;
  }
}

TEST_F(CertificateGridTest, TooManyCodesSkipsTheFieldChecks) {
  Begin(kEightI10 + " / " + kEightI10 + " / I10 I10 I10 I10 I10", {'Z', ' ', 'X', 'A'});
  ASSERT_EQ(ParseEntityAxisCodes(ctx_), 1);
  ValidateRecordFields(ctx_);
  // Only the code-count message appears: none of the invalid fields is reported.
  EXPECT_EQ(Messages(), std::vector<std::string>{"TOO MANY CODES"});
  EXPECT_EQ(ctx_.PendingRejectReason, -1);
}

// ---- compaction -------------------------------------------------------------

TEST_F(CertificateGridTest, CompactsPartOneLines) {
  struct Case {
    const char* name;
    std::string codes;
    char rejectCode;
    Lines lines;
    // The reject digit after compaction follows its line when the line moves up. In "I10 / / /
    // I219 / I64", I64 moves from line e to line c, so '4' becomes '2'. I10 already on line a
    // keeps '0'.
    char rejectCodeAfter;
    // Set where line a was empty before compaction, as in "/ I10" and "/ / I10 &I64".
    bool tucLineADefault;
    std::vector<std::string> messages;
    int pending;
  };
  const std::string formatError = "FORMAT ERROR: INTENTIONAL REJECT ON BLANK LINE.";
  // A reject on line b over an empty line a moves to line a. That writes the format error and
  // leaves a field failure pending, though the digit stays '1'.
  const Case cases[] = {
      {"nothing to move", "I10 I64 / I219", '3', {"I10 I64", "I219"}, '3', false, {}, -1},
      {"empty line a", "/ I10 / I219", ' ', {"I10", "I219"}, ' ', true, {}, -1},
      {"reject on line c over empty b", "I10 / / I219", '2', {"I10", "I219"}, '1', false, {}, -1},
      {"reject on line b over empty a", "/ I10 / I219", '1', {"I10", "I219"}, '1', true, {formatError},
       rrFieldValidationFailure},
      {"reject on line e over two gaps", "I10 / / / I219 / I64", '4', {"I10", "I219", "I64"}, '2', false, {}, -1},
      {"reject on line a", "/ I10", '0', {"I10"}, '0', true, {}, -1},
      {"part two stays, ampersand moves", "/ / I10 &I64 * E119", '9', {"I10 &I64", "", "", "", "", "E119"}, '9',
       true, {}, -1},
      // Each move after the reject line reached line a repeats the message.
      {"reject on line b, two gaps", "/ I10 / / I219", '1', {"I10", "I219"}, '1', true, {formatError, formatError},
       rrFieldValidationFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir runDir;
    files_.CloseAll();
    files_.SetRunFileNames(runDir.File("TEST.KIN"), dir_.path());
    ASSERT_TRUE(files_.OpenMessageFile());
    Begin(c.codes, {' ', c.rejectCode, ' ', ' '});
    ASSERT_EQ(ParseEntityAxisCodes(ctx_), 1);
    // Compaction returns 1 in every case shown, including those that write the format error.
    EXPECT_EQ(CompactCertificateLines(ctx_), 1);
    ExpectLines(ctx_.grid, c.lines, true, c.name);
    EXPECT_EQ(ctx_.selection.At(sel::RejectCode.column), c.rejectCodeAfter);
    EXPECT_EQ(ctx_.grid.TucLineADefault, c.tucLineADefault);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(ctx_.PendingRejectReason, c.pending);
  }
}

TEST_F(CertificateGridTest, CompactionCarriesValidity) {
  // I10 and "&C880" start on line c, at (2,0) and (2,1), and both move to line a.
  Begin("/ / I10 &C880");
  ASSERT_EQ(ParseEntityAxisCodes(ctx_), 1);
  CompactCertificateLines(ctx_);
  EXPECT_EQ(ctx_.grid.Cell(0, 1).validity, 3);
  // The cell the codes left behind keeps neither the validity nor the ampersand.
  EXPECT_EQ(ctx_.grid.Cell(2, 1).validity, 0);
  EXPECT_FALSE(ctx_.grid.Cell(2, 1).ampersand);
}

// ---- code-class tests -------------------------------------------------------

TEST_F(CertificateGridTest, IllDefinedCodes) {
  struct Case {
    const char* code;
    int expected;
  };
  // Codes close to one another give different answers. R99 is ill-defined but R95 is not; I461 is
  // but I46 is not; P285 is but P28 is not.
  const Case cases[] = {
      {"R99", 1},  {"R54", 1},  {"R00", 1},  {"R688", 1}, {"R95", 0},  {"R950", 0}, {"Q99", 0},  {"S00", 0},
      {"I469", 1}, {"I959", 1}, {"J960", 1}, {"I461", 1}, {"J969", 1}, {"P285", 1}, {"I46", 0},  {"J961", 0},
      {"P28", 0},  {"I99", 1},  {"F17", 1},  {"F179", 1}, {"P07", 1},  {"P081", 1}, {"P09", 0},  {"I10", 0},
  };
  for (const Case& c : cases) {
    // Clearing first keeps the previous case's code and counts out of the grid.
    ctx_.grid.Clear();
    ctx_.grid.Cell(1, 2).code = c.code;
    // A count of 3 on line b makes position 2 a stored cell rather than one past the line's end.
    ctx_.grid.SetCount(1, 3);
    EXPECT_EQ(IsIllDefined(ctx_, 1, 2, 1), c.expected) << c.code;
    ctx_.SetTuc(c.code);  // the TUC is blank-padded
    // With a final argument of 0, the code is read from the TUC and not from the cell, which is
    // why (0,0) works here on an empty grid.
    EXPECT_EQ(IsIllDefined(ctx_, 0, 0, 0), c.expected) << c.code << " as TUC";
  }
}

TEST_F(CertificateGridTest, IllDefinedSourceChoosesTucOrCell) {
  ctx_.grid.Clear();
  ctx_.grid.Cell(0, 0).code = "I10";
  ctx_.grid.SetCount(0, 1);
  ctx_.SetTuc("R54");
  // The TUC R54 is ill-defined while the cell's I10 is not, so the final argument alone decides
  // the answer.
  EXPECT_EQ(IsIllDefined(ctx_, 0, 0, 0), 1);
  EXPECT_EQ(IsIllDefined(ctx_, 0, 0, 1), 0);
  EXPECT_EQ(IsIllDefined(ctx_, 7, 9, 1), 0);  // outside the grid: an empty cell
}

TEST_F(CertificateGridTest, TherapyCodes) {
  struct Case {
    const char* code;
    int expected;
  };
  // Y880, Y882 and Y883 are therapy codes, but Y881 and Y88 are not. Y85, Y850, Y39 and Y399 are
  // not either, while Y40 and Y450 are.
  const Case cases[] = {
      {"Y450", 1}, {"Y40", 1},  {"Y849", 1}, {"Y832", 1}, {"Y883", 1}, {"Y880", 1}, {"Y882", 1},
      {"Y881", 0}, {"Y88", 0},  {"Y85", 0},  {"Y850", 0}, {"Y39", 0},  {"Y399", 0}, {"X44", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    ctx_.grid.Clear();
    ctx_.grid.Cell(5, 1).code = c.code;
    // A count of 2 on line f makes position 1 a stored cell. An empty code there gives 0.
    ctx_.grid.SetCount(5, 2);
    EXPECT_EQ(IsTherapyCode(ctx_, 5, 1), c.expected) << c.code;
  }
}

}  // namespace
}  // namespace kivo::engine
