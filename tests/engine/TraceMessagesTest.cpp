// The trace writer, its hundred-message guard and the recording of reject
// reasons, checked against the message and reject files they write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/SelectionContext.h"
#include "engine/TraceMessages.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// A certificate of data year 2009, blank state, number 000123, activity '4',
// reject code rejectCode, KIVO reject kivoReject and the codes "I219 I10".
CertificateRecord Certificate(char rejectCode = 'X', char kivoReject = ' ') {
  CertificateRecord record;
  record.Set(cert::DataYear, "2009");
  record.Set(cert::CertificateNumber, "000123");
  record.SetAt(43, rejectCode);
  record.SetAt(44, kivoReject);
  record.Set(cert::EntityAxisCodes, "I219 I10");
  record.SetAt(219, '4');
  return record;
}

// A line of the message file as its layout gives it: the key, the sequence,
// two blanks, the text blank-padded to 245 characters, CR LF.
std::string MessageLine(const std::string& sequence, const std::string& text) {
  std::string padded = text.substr(0, 245);
  padded.resize(245, ' ');
  return "2009  000123" + sequence + "  " + padded + "\r\n";
}

// The reject line of Certificate(): blank state as "00", activity, number.
const std::string kRejectLine = "004000123\r\n";

class TraceTest : public ::testing::Test {
 protected:
  TraceTest() : ui_scope(ui), ctx(files, tables, stats) {
    files.SetRunFileNames(dir.File("TEST.KIN"), dir.path());
    files.Statistics = &stats;
    EXPECT_TRUE(files.OpenMessageFile());
    EXPECT_TRUE(files.OpenRejectFile());
  }

  // Starts a record and writes its message "01" as the record loop does.
  void Begin(const CertificateRecord& record) {
    ctx.BeginRecord(record, "0950");
    ASSERT_TRUE(files.WriteMessageRecord(ctx.message));
  }

  std::string Messages() {
    files.CloseAll();
    return ReadFileBytes(dir.File("TEST.KMS"));
  }
  std::string Rejects() {
    files.CloseAll();
    return ReadFileBytes(dir.File("TEST.KRJ"));
  }

  TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface ui_scope;
  RunFiles files;
  DecisionTables tables;
  SelectionRunStatistics stats;
  SelectionContext ctx;
};

TEST_F(TraceTest, TracesAndRejectsShareTheRecordsSequence) {
  Begin(Certificate('X'));
  WriteTrace(ctx, "Select Initial TUC = I219  - GenPrin");
  RecordRejectReason(ctx, rrRejectCodeOther);          // message only, the record's reject code
  RecordRejectReason(ctx, rrInvalidCode, "I2199ABC");  // first: the reject line
  RecordRejectReason(ctx, rrNoTuc);                    // first again: no second line
  RecordRejectReason(ctx, rrCircularLinkageLoop);      // every: a line each time
  RecordRejectReason(ctx, rrCircularLinkageLoop);
  RecordRejectReason(ctx, rrMucAndTucAgree);           // message only
  RecordRejectReason(ctx, 24);                         // unknown: as reason 0
  const std::string longText(300, 'L');
  WriteTrace(ctx, longText);
  WriteTrace(ctx, "after the long line");  // nothing of the long line is left
  EXPECT_EQ(ctx.TraceSequence, 11);
  EXPECT_TRUE(ctx.TraceText.empty());

  EXPECT_EQ(Messages(), MessageLine("01", "I219 I10") +
                            MessageLine("02", "Select Initial TUC = I219  - GenPrin") +
                            MessageLine("03", "REJECT CODE=X") +
                            MessageLine("04", "INVALID CODE I2199") +
                            MessageLine("05", "No TUC - REJECTED") +
                            MessageLine("06", "CIRCULAR LINKAGE LOOP") +
                            MessageLine("07", "CIRCULAR LINKAGE LOOP") +
                            MessageLine("08", "MUC AND TUC AGREE") +
                            MessageLine("09", "") +
                            MessageLine("10", std::string(245, 'L')) +
                            MessageLine("11", "after the long line"));
  EXPECT_EQ(Rejects(), kRejectLine + kRejectLine + kRejectLine);
  EXPECT_EQ(stats.RejectedInvalidData, 1u);
  EXPECT_EQ(stats.OtherRejectCount, 1u);
  EXPECT_EQ(stats.CircularLinkageRejects, 2u);
  EXPECT_EQ(stats.AgreeCount, 1u);
  EXPECT_EQ(stats.ArjRecordCount, 3u);
  EXPECT_TRUE(ui.Texts().empty());
}

TEST_F(TraceTest, TheHundredthMessageRejectsAndAbandonsTheRecord) {
  Begin(Certificate());
  std::string expected = MessageLine("01", "I219 I10");
  // Messages 02 to 99 are written as usual.
  for (int i = 2; i <= 99; ++i) {
    const std::string text = "step " + std::to_string(i);
    WriteTrace(ctx, text);
    expected += MessageLine((i < 10 ? "0" : "") + std::to_string(i), text);
  }
  EXPECT_TRUE(ui.Texts().empty());

  EXPECT_THROW(WriteTrace(ctx, "never written"), InfiniteLoopError);
  EXPECT_EQ(ctx.PendingRejectReason, rrInfiniteLoop);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Error in record # 000123\nReport occurence to QVRS."});
  // The reject's message takes the first two digits of 100.
  expected += MessageLine("10", "INFINITE LOOP - 000123");
  EXPECT_EQ(Messages(), expected);
  EXPECT_EQ(Rejects(), kRejectLine);
  EXPECT_EQ(stats.OtherRejectCount, 1u);
  EXPECT_EQ(stats.RejectedInvalidData, 1u);
}

TEST_F(TraceTest, TheGuardWritesNoSecondRejectLineForARejectedRecord) {
  Begin(Certificate());
  RecordRejectReason(ctx, rrTooManyLines);  // 02
  for (int i = 3; i <= 99; ++i) WriteTrace(ctx, "x");
  EXPECT_THROW(WriteMessageLine(ctx), InfiniteLoopError);
  EXPECT_EQ(Rejects(), kRejectLine);
  EXPECT_EQ(stats.RejectedInvalidData, 1u);
  EXPECT_EQ(stats.OtherRejectCount, 1u);
}

TEST_F(TraceTest, EveryReasonHasItsTextKindAndCounter) {
  using S = SelectionRunStatistics;
  struct Case {
    int reason;
    const char* code;
    const char* text;
    int linesForTwo;                // reject lines written when recorded twice
    unsigned S::*counter;           // raised once per recording, or null
  } cases[] = {
      {0, "", "", 1, nullptr},
      {1, "", "TOO MANY LINES", 1, nullptr},
      {2, "", "WRONG LENGTH CODE", 1, nullptr},
      {3, "", "REJECT CODE=9", 0, &S::Reject9Count},
      {4, "", "TOO MANY CODES PER LINE", 1, nullptr},
      {5, "", "INVALID DIGIT IN CODE", 1, nullptr},
      {6, "A1234567", "INVALID CODE A1234", 1, nullptr},
      {7, "", "IGNORE INCONSISTENT DURATION", 0, nullptr},
      {8, "R99", "NO ENTRY IN TABLE C FOR CODE R99", 1, &S::NoCausalEntryRejects},
      {9, "", "CIRCULAR LINKAGE LOOP", 2, &S::CircularLinkageRejects},
      {10, "B99  X", "INVALID CODE IN PARENTHESES B99  ", 1, nullptr},
      {11, "", "REJECT CODE=7", 0, &S::OtherRejectCount},
      {12, "", "TOO MANY *'S", 1, nullptr},
      {13, "I10", "INVALID MANUAL UC I10", 1, nullptr},
      {14, "", "REJECT CODE=5", 0, &S::Reject5Count},
      {15, "", "No TUC - REJECTED", 1, nullptr},
      {16, "", "MUC Different from TUC", 2, &S::DisagreeRejects},
      {17, "", "REJECT FOR 'MAYBE'", 2, &S::MaybeRejects},
      {18, "", "NO UC CODED", 1, nullptr},
      {19, "", "MUC AND TUC AGREE", 0, &S::AgreeCount},
      {20, "I2199ABC", "INVALID UC - I2199ABC", 1, &S::InvalidUcRejects},
      {21, "", "REJECT DUE TO FIELD VALIDATION FAILURE", 1, nullptr},
      {22, "", "NATURE OF INJURY AND EXTERNAL CAUSE CODE BOTH REQUIRED.", 2, &S::OtherRejectCount},
      {23, "004711", "INFINITE LOOP - 004711", 1, &S::OtherRejectCount},
      {24, "I10", "", 1, nullptr},
      {-1, "I10", "", 1, nullptr},
  };
  for (const Case& c : cases) {
    for (char kivoReject : {' ', '2'}) {
      SCOPED_TRACE("reason " + std::to_string(c.reason) + " KivoReject '" + kivoReject + "'");
      stats = {};
      ctx.BeginRecord(Certificate('7', kivoReject), "0950");
      RecordRejectReason(ctx, c.reason, c.code);
      RecordRejectReason(ctx, c.reason, c.code);
      EXPECT_EQ(FormatRejectReason(c.reason, c.code, '7'), c.text);
      EXPECT_EQ(stats.ArjRecordCount, static_cast<unsigned>(c.linesForTwo));
      const unsigned firstKindRejects = ReasonInfo(c.reason).kind == RejectKind::First ? 1u : 0u;
      EXPECT_EQ(stats.RejectedInvalidData, kivoReject == '2' ? 0u : firstKindRejects);
      EXPECT_EQ(stats.ReprocessedRejected, kivoReject == '2' ? firstKindRejects : 0u);
      EXPECT_EQ(ctx.RejectLineWritten, firstKindRejects == 1u);
      // The reason's own counter counts each recording; no other counter moves.
      for (unsigned S::*counter : {&S::Reject5Count, &S::Reject9Count, &S::MaybeRejects,
                                   &S::NoCausalEntryRejects, &S::CircularLinkageRejects,
                                   &S::InvalidUcRejects, &S::DisagreeRejects, &S::AgreeCount,
                                   &S::OtherRejectCount, &S::NoUcCodedCount, &S::TotalRecords})
        EXPECT_EQ(stats.*counter, counter == c.counter ? 2u : 0u);
      EXPECT_EQ(ctx.TraceSequence, 3);
    }
  }
}

TEST_F(TraceTest, RejectCodeCharacterComesFromTheSelectionRecord) {
  Begin(Certificate('X'));
  ctx.selection.SetAt(43, 'Q');
  RecordRejectReason(ctx, rrRejectCodeOther);
  EXPECT_EQ(Messages(), MessageLine("01", "I219 I10") + MessageLine("02", "REJECT CODE=Q"));
}

TEST_F(TraceTest, BeginRecordResetsTheRecordsState) {
  Begin(Certificate());
  WriteTrace(ctx, "one");
  RecordRejectReason(ctx, rrNoTuc);
  ctx.PendingRejectReason = rrNoTuc;
  ctx.RejectCodeText = "I10";
  ctx.TucLine = 2;
  ctx.RareCauseFlag = true;
  ctx.SetTuc("I219");
  ctx.TraceText = "pending";
  // The record's lines are built over what the previous record left.
  ctx.selection.Fill('x');
  ctx.message.Fill('x');
  ctx.rejectLine.Fill('x');

  CertificateRecord next = Certificate();
  next.Set(cert::CertificateNumber, "000124");
  next.Set(cert::StateCode, "NY");
  ctx.BeginRecord(next, "0950");
  EXPECT_EQ(ctx.selection, BuildSelectionRecord(next, "0950"));
  EXPECT_EQ(ctx.message, BuildMessageHeader(next));
  EXPECT_EQ(ctx.rejectLine, BuildRejectLine(next));
  EXPECT_EQ(ctx.TraceCertificate, "000124");
  EXPECT_EQ(ctx.TraceSequence, 1);
  EXPECT_TRUE(ctx.TraceText.empty());
  EXPECT_FALSE(ctx.RejectLineWritten);
  EXPECT_EQ(ctx.PendingRejectReason, kNoPendingReject);
  EXPECT_TRUE(ctx.RejectCodeText.empty());
  EXPECT_EQ(ctx.TucLine, -1);
  EXPECT_FALSE(ctx.RareCauseFlag);
  EXPECT_EQ(ctx.Tuc(), "     ");
  EXPECT_EQ(ctx.rejectLine.text(), "NY4000124");
  EXPECT_EQ(ctx.message.Get(msg::Sequence), "01");
  EXPECT_EQ(ctx.selection.Get(sel::EditionStamp), "0950");

  // The new record's first reject writes its own line.
  RecordRejectReason(ctx, rrNoTuc);
  EXPECT_EQ(Rejects(), kRejectLine + "NY4000124\r\n");
}

}  // namespace
}  // namespace kivo::engine

namespace kivo::engine {
namespace {

// The trace formatter gives what snprintf into the rule steps' buffer of 256
// bytes gives, read up to its first NUL; a format it does not know is left
// to snprintf.
TEST(TraceFormatTest, FormatsAsSnprintfWould) {
  const std::string longText(300, 'x');
  struct Case {
    const char* format;
    std::vector<TraceValue> values;
    const char* expected;  // nullptr: left to snprintf
  } cases[] = {
      {"Select TUC = %.5s - Rule2", {MakeTraceValue("I10")}, "Select TUC = I10 - Rule2"},
      {"Select TUC = %.5s - Rule2", {MakeTraceValue("I2190X")}, "Select TUC = I2190 - Rule2"},
      {"Is %s due to %s? %s", {MakeTraceValue("I500"), MakeTraceValue("I10"), MakeTraceValue("YES")},
       "Is I500 due to I10? YES"},
      {"InconDurs - ignore line %c", {MakeTraceValue('b')}, "InconDurs - ignore line b"},
      {"Line %d Term %d", {MakeTraceValue(12), MakeTraceValue(-3)}, "Line 12 Term -3"},
      {"100%% %s", {MakeTraceValue("")}, "100% "},
      {"%.0s|%.12s|", {MakeTraceValue("abc"), MakeTraceValue("abc")}, "|abc|"},
      // A NUL written by %c ends the line.
      {"before %c after", {MakeTraceValue('\0')}, "before "},
      // 255 characters at most.
      {"%s", {MakeTraceValue(longText.c_str())}, nullptr},
      {"ab%sc", {MakeTraceValue(longText.c_str())}, nullptr},
      // A conversion it does not know is refused also past the limit.
      {"%s%x", {MakeTraceValue(longText.c_str()), MakeTraceValue(5)}, nullptr},
      {"%c%x", {MakeTraceValue('\0'), MakeTraceValue(5)}, nullptr},
      // Left to snprintf: widths, flags, other conversions, a missing value.
      {"%02d", {MakeTraceValue(5)}, nullptr},
      {"%5s", {MakeTraceValue("a")}, nullptr},
      {"%x", {MakeTraceValue(5)}, nullptr},
      {"%s %s", {MakeTraceValue("a")}, nullptr},
      {"%d", {MakeTraceValue("a")}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string text = "left over";
    const bool formatted = FormatTraceText(text, c.format, c.values.data(), c.values.size());
    const bool longCase = c.expected == nullptr && std::string(c.format).find("%s") != std::string::npos &&
                          c.values.size() == 1 && c.values[0].text == longText.c_str();
    if (longCase) {
      char buffer[256];
      std::snprintf(buffer, sizeof buffer, c.format, c.values[0].text);
      ASSERT_TRUE(formatted);
      EXPECT_EQ(text, std::string(buffer));
      EXPECT_EQ(text.size(), 255u);
    } else if (c.expected == nullptr) {
      EXPECT_FALSE(formatted);
    } else {
      ASSERT_TRUE(formatted);
      EXPECT_EQ(text, c.expected);
    }
  }
}

}  // namespace
}  // namespace kivo::engine
