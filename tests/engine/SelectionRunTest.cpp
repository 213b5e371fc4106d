// The selection run end to end: a small input file through RunSelection into
// .VIN, .KMS, .KRJ, .RAR and .KST, the reprocessing of its rejects with the
// merges, and the ways a run stops (cancel, disk space, a failed write, a
// missing table, a missing certificate), the catch-all for a failing record
// and the command-line options. Every expected file is written out here
// from the record layouts, the messages and the report's lines.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/SelectionRun.h"
#include "engine/TraceMessages.h"
#include "shared/Edition.h"
#include "shared/GadroOptions.h"
#include "platform/sys/FileCommit.h"
#include "shared/ScriptedUserInterface.h"
#include "support/CrashSweep.h"
#include "support/LockHolder.h"
#include "support/TestFiles.h"
#include "tablebuild/TableBuilder.h"

namespace kivo::engine {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// 12:00 UTC on 15 March 2010: the same date in every time zone of a
// test machine.
constexpr std::time_t kRunTime = 1268654400;
const std::string kRunDate = "03/15/2010";

// ---- the synthetic tables of these tests --------------------------------------

constexpr const char* kVcodes = R"(
A000 | 5
C349 | 0
I10  | 0
I119 | 0
I129 | 0
I219 | 0
I48  | 0
I64  | 0
J189 | 0
S069 | 0
)";
constexpr const char* kTriv = "K089\n";
constexpr const char* kConv = "I129 | I119\n";
constexpr const char* kTaba = "I64 | I48 | | M\n";
constexpr const char* kTabb = "K922 | DS | C169\n";
constexpr const char* kSupinj = "S000\n";

// ---- records --------------------------------------------------------------------

struct Cert {
  std::string number;
  std::string codes;
  std::string muc;
  char rejectCode = ' ';
  char kivoReject = ' ';
  char manner = 'N';
};

std::string Pad(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, std::min(text.size(), width));
  out.resize(width, ' ');
  return out;
}

// Columns 171-261 of every certificate: blank autopsy, tobacco and
// pregnancy answers, a certifier, the state's data ending in '.'.
std::string CertificateTrailer() {
  std::string trailer = std::string(18, ' ') + Pad("SYNTHETIC CERTIFIER", 30) + " " + std::string(12, ' ') +
                        Pad("SYNTHETIC DATA", 29) + ".";
  return trailer;  // 91 characters
}

std::string RecordText(const Cert& c) {
  std::string text = "2009NY" + c.number + "100011001" + std::string(16, ' ') + "    ";
  text += c.manner;
  text += c.rejectCode;
  text += c.kivoReject;
  text += ' ';  // place of injury
  text += Pad(c.muc, 5) + Pad(c.codes, 120) + CertificateTrailer();
  return text;  // 261 characters
}

std::string HeaderText() {
  return Pad("2009NY000000100011001000000000000" + std::string(10, ' ') + "0", 261);
}

// The output record of an accepted certificate: columns 1-37, the stamp,
// columns 42-50, the selected cause, the entity axis, and the trailer with
// its blank answers given as U, U, U and 9.
std::string VinLine(const Cert& c, const std::string& tuc, const std::string& axis) {
  const std::string record = RecordText(c);
  std::string trailer = record.substr(170);
  trailer.replace(0, 4, "UUU9");
  return record.substr(0, 37) + "0950" + record.substr(41, 9) + Pad(tuc, 5) + Pad(axis, 160) + trailer + "\r\n";
}

std::string MsgLine(const std::string& number, const std::string& sequence, const std::string& text) {
  return "2009NY" + number + sequence + "  " + Pad(text, 245) + "\r\n";
}

std::string KrjLine(const std::string& number) { return "NY " + number + "\r\n"; }

const std::string kIntentional = "Intentional Reject = ' '   Place of Inj = ' '";
const std::string kBlank5 = "     ";

std::string ManualKivo(const std::string& muc, const std::string& tuc) {
  return "MANUAL UC: " + Pad(muc, 5) + "  KIVO UC: " + Pad(tuc, 5);
}

// The certificates of the run, in file order after the header.
const Cert kAccepted{"000301", "I10", ""};
const Cert kAgree{"000302", "I219", "I219"};
const Cert kDisagree{"000303", "C349", "J189"};
const Cert kMaybe{"000304", "I64 / I48", "I64"};
const Cert kInjury{"000305", "S069", ""};
const Cert kReject9{"000306", "I10", "I10", '9'};
const Cert kReject5{"000307", "I10", "", '5'};
const Cert kRejectOther{"000308", "I10", "", 'X'};
const Cert kInvalidCode{"000309", "Q999", ""};
const Cert kRare{"000310", "A000", ""};
const Cert kConverted{"000311", "I129", "I119"};
const Cert kBackFromReject{"000312", "I10", "I10", ' ', '2'};
const Cert kBadManner{"000313", "I10", "", ' ', ' ', 'Z'};
const Cert kMaybeAgree{"000314", "I64 / I48", "I48"};

std::vector<Cert> AllCertificates() {
  return {kAccepted,     kAgree,       kDisagree,   kMaybe, kInjury,     kReject9,         kReject5,
          kRejectOther, kInvalidCode, kRare,       kConverted, kBackFromReject, kBadManner, kMaybeAgree};
}

std::string InputFile(const std::vector<Cert>& certs) {
  std::string text = HeaderText() + "\r\n";
  for (const Cert& c : certs) text += RecordText(c) + "\r\n";
  return text;
}

// ---- messages of each certificate in the first run ----------------------------------

std::string HeaderMessages() {
  return MsgLine("000000", "01", "") + MsgLine("000000", "02", kIntentional) +
         MsgLine("000000", "03", "No codes found on record.") + MsgLine("000000", "04", ManualKivo("", "")) +
         MsgLine("000000", "05", "NO UC CODED");
}

std::string SimpleSelection(const Cert& c, const std::string& tuc) {
  return MsgLine(c.number, "01", c.codes) + MsgLine(c.number, "02", kIntentional) +
         MsgLine(c.number, "03", "Select Initial TUC = " + Pad(tuc, 5) + " - GenPrin") +
         MsgLine(c.number, "04", ManualKivo(c.muc, tuc));
}

// A MAYBE answer whose cause the coder gave as well is accepted.
std::string MaybeAgreeMessages() {
  return MsgLine("000314", "01", "I64 / I48") + MsgLine("000314", "02", kIntentional) +
         MsgLine("000314", "03", "Is I64 due to I48? MAYBE") +
         MsgLine("000314", "04", "Select Initial TUC = I48   - GenPrin") +
         MsgLine("000314", "05", ManualKivo("I48", "I48")) + MsgLine("000314", "06", "MUC AND TUC AGREE");
}

std::string MaybeMessages(bool rejected) {
  std::string text = MsgLine("000304", "01", "I64 / I48") + MsgLine("000304", "02", kIntentional) +
                     MsgLine("000304", "03", "Is I64 due to I48? MAYBE") +
                     MsgLine("000304", "04", "Select Initial TUC = I48   - GenPrin") +
                     MsgLine("000304", "05", ManualKivo("I64", "I48"));
  if (rejected) text += MsgLine("000304", "06", "REJECT FOR 'MAYBE'");
  return text;
}

std::string RejectCodeMessages(const Cert& c) {
  return MsgLine(c.number, "01", c.codes) + MsgLine(c.number, "02", std::string("REJECT CODE=") + c.rejectCode) +
         MsgLine(c.number, "03", ManualKivo(c.muc, ""));
}

std::string InjuryMessages() {
  return SimpleSelection(kInjury, "S069") +
         MsgLine("000305", "05", "NATURE OF INJURY AND EXTERNAL CAUSE CODE BOTH REQUIRED.");
}

std::string InvalidCodeMessages(const std::string& muc) {
  return MsgLine("000309", "01", "Q999") + MsgLine("000309", "02", kIntentional) +
         MsgLine("000309", "03", "INVALID CODE Q999") + MsgLine("000309", "04", ManualKivo(muc, "")) +
         MsgLine("000309", "05", "NO UC CODED");
}

std::string FirstRunMessages() {
  return HeaderMessages() + SimpleSelection(kAccepted, "I10") + SimpleSelection(kAgree, "I219") +
         MsgLine("000302", "05", "MUC AND TUC AGREE") + SimpleSelection(kDisagree, "C349") +
         MsgLine("000303", "05", "MUC Different from TUC") + MaybeMessages(true) + InjuryMessages() +
         RejectCodeMessages(kReject9) + RejectCodeMessages(kReject5) + RejectCodeMessages(kRejectOther) +
         InvalidCodeMessages("") + SimpleSelection(kRare, "A000") +
         // the created code I129 is converted before it is compared
         MsgLine("000311", "01", "I129") + MsgLine("000311", "02", kIntentional) +
         MsgLine("000311", "03", "Select Initial TUC = I129  - GenPrin") +
         MsgLine("000311", "04", "Created code I129   converted to I119 ") +
         MsgLine("000311", "05", ManualKivo("I119", "I119")) + MsgLine("000311", "06", "MUC AND TUC AGREE") +
         // back from a reject: the manual cause is kept, no rule step runs
         MsgLine("000312", "01", "I10") + MsgLine("000312", "02", kIntentional) +
         MsgLine("000312", "03", ManualKivo("I10", "I10")) + MsgLine("000312", "04", "MUC AND TUC AGREE") +
         // the field check fails; GenPrin has chosen its cause before the reject
         MsgLine("000313", "01", "I10") + MsgLine("000313", "02", kIntentional) +
         MsgLine("000313", "03", "MANNER OF DEATH INVALID") +
         MsgLine("000313", "04", "Select Initial TUC = I10   - GenPrin") +
         MsgLine("000313", "05", "REJECT DUE TO FIELD VALIDATION FAILURE") +
         MsgLine("000313", "06", ManualKivo("", "I10")) + MaybeAgreeMessages();
}

std::string FirstRunOutput() {
  return VinLine(kAccepted, "I10", "11I10") + VinLine(kAgree, "I219", "11I219") + VinLine(kRare, "A000", "11A000") +
         VinLine(kConverted, "I119", "11I129") + VinLine(kBackFromReject, "I10", "11I10") +
         VinLine(kMaybeAgree, "I48", "11I64   21I48");
}

std::string FirstRunRejects() {
  return KrjLine("000000") + KrjLine("000303") + KrjLine("000304") + KrjLine("000305") + KrjLine("000306") +
         KrjLine("000307") + KrjLine("000308") + KrjLine("000309") + KrjLine("000313");
}

// The report of the first run, line by line; \n stands for CR LF.
std::string FirstRunReport() {
  std::string text =
      "                       STATISTICAL SUMMARY FOR KIVO CYCLE\n\n"
      "KIVO RAN ON.....: 03/15/2010\n"
      "INPUT FILE NAME.: RUN30.KIN\n"
      "OUTPUT FILE NAME: RUN30.VIN\n"
      "REJECT FILE NAME: RUN30.KRJ\n"
      "                                       NUMBER\n"
      "                                     OF RECORDS           PERCENT\n\n"
      // 14 records of this run and 1 back from a reject
      "TOTAL RECORDS                             15               100.00%\n\n"
      "RECORDS REJECTED W/O PROCESSING            5                33.33%\n"
      "  INVALID M/C DATA OR FORMAT               3                20.00%\n"
      "  REJECT 5                                 1                 6.67%\n"
      "  REJECT 9                                 1                 6.67%\n\n"
      "RECORDS PROCESSED BY KIVO                 10                66.67%\n"
      "RECORDS REJECTED DURING\n"
      "  PROCESSING                               2                20.00%\n"
      "  AMBIVALENT DECISION\n"
      // the MAYBE answer that agrees with the manual cause is no reject
      "    TABLE ENTRY                            1                10.00%\n"
      "    NO CR TABLE ADDRESS                    0                 0.00%\n"
      "    CIRCULAR LINKAGE LOOP                  0                 0.00%\n"
      "    INVALID UNDERLYING CAUSE               0                 0.00%\n"
      "    KIVO-MANUAL UNDERLYING\n"
      "      CAUSE DISAGREE                       1                10.00%\n\n"
      "RECORDS FREE OF DATA AND\n"
      "  SYSTEM PROBLEMS                          8                53.33%\n"
      "    KIVO-MANUAL UNDERLYING\n"
      "      CAUSE AGREE                          4                50.00%\n"
      "    NO UC CODED                            2                25.00%\n"
      "\n"
      "TOTAL REPROCESSED RECORDS                  1                 6.67%\n"
      "INVALID M/C DATA, MANUAL UC OR FORMAT      0                 0.00%\n"
      "REPROCESSED RECORDS ACCEPTED               1               100.00%\n\n"
      "\nTOTAL RECORDS WITH RARE CAUSES             1\n"
      "\nTOTAL RECORDS IN .VIN FILE                 6\n"
      "TOTAL RECORDS IN .KRJ FILE                 9\n"
      "\f                      SYNTHETIC HEALTH DEPARTMENT\n"
      "                           UNDERLYING CAUSE COMPARISON\n"
      "\n                                   03/15/2010\n\n"
      "                                                                PERCENT\n"
      "           TOTAL       POSITIVE      NEGATIVE     AMBIVALENT   AMBIVALENT\n"
      "TABLE    ENCOUNTERS  RELATIONSHIP  RELATIONSHIP  RELATIONSHIP   OF TOTAL\n\n"
      // each of the two MAYBE answers counts as positive and as ambivalent
      "CR                4             2           0             2      50.00%\n\n";
  for (const char* action : {"DS", "DSC", "SENDC", "SENMC", "IDDC"}) {
    text += Pad(action, 10) + "        0             0        ----             0       0.00%\n\n";
  }
  text += "TRIV              0             0        ----          ----       ----\n\n";
  for (const char* action : {"LMP", "LDP", "LMC", "LDC", "SMP", "SDC", "SMC"}) {
    text += Pad(action, 10) + "        0             0        ----             0       0.00%\n\n";
  }
  text += "CONVRSION         1             1        ----          ----        ----\n";
  std::string crlf;
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  return crlf;
}

// ---- the fixture ----------------------------------------------------------------

class SelectionRunTest : public ::testing::Test {
 protected:
  SelectionRunTest() : scope(ui), run(files) {
    SetCurrentEdition(kEdition2009);
    ui.SetNow(kRunTime);
    ui.SetFreeDiskBytes(1 << 30);
    run.SupportContact = "kivo-support@example.org";
    run.ReportOrganisation = "SYNTHETIC HEALTH DEPARTMENT";
  }

  void SetUp() override {
    WriteTable("VCODES.2K9", kVcodes);
    WriteTable("TRIV.2K9", kTriv);
    WriteTable("CONV.2K9", kConv);
    WriteTable("TABA.2K9", kTaba);
    WriteTable("TABB.2K9", kTabb);
    WriteTable("SUPINJ.2K8", kSupinj);
    WriteTable("FOREIGN.2K8", "");
    files.SetRunFileNames(data.File("RUN30.KIN"), tables.path());
  }

  void WriteTable(const std::string& name, const char* source) {
    std::string error;
    ASSERT_TRUE(tablebuild::WriteTableFile(tables.File(name), source, error)) << error;
  }

  void WriteInput(const std::vector<Cert>& certs) {
    ASSERT_TRUE(WriteFileBytes(data.File("RUN30.KIN"), InputFile(certs)));
  }

  std::string Read(const std::string& name) { return ReadFileBytes(data.File(name)); }
  bool Has(const std::string& name) { return FileExists(data.File(name)); }

  TempDir data;
  TempDir tables;
  ScriptedUserInterface ui;
  ScopedUserInterface scope;
  RunFiles files;
  SelectionRun run;
};

TEST_F(SelectionRunTest, WholeInputFileRunsIntoEveryRunFile) {
  WriteInput(AllCertificates());
  // A .RAR of an earlier run of this file is started afresh.
  ASSERT_TRUE(WriteFileBytes(data.File("RUN30.RAR"), RecordText(kAgree) + "\r\n"));

  EXPECT_EQ(run.RunSelection(), kRunComplete);

  EXPECT_EQ(Read("RUN30.VIN"), FirstRunOutput());
  EXPECT_EQ(Read("RUN30.KMS"), FirstRunMessages());
  EXPECT_EQ(Read("RUN30.KRJ"), FirstRunRejects());
  EXPECT_EQ(Read("RUN30.RAR"), RecordText(kRare) + "\r\n");
  EXPECT_EQ(Read("RUN30.KST"), FirstRunReport());
  EXPECT_TRUE(ui.Texts().empty());

  const SelectionRunStatistics& s = run.Statistics();
  EXPECT_EQ(s.OtherRejectCount, 2u);  // reject code X and the injury pair
  EXPECT_EQ(s.ArjRecordCount, 9u);
  EXPECT_EQ(run.RecordCount(), 15u);

  // The progress window: its caption, one line per selected record, closed
  // at the end.
  ASSERT_FALSE(ui.ProgressLog().empty());
  EXPECT_EQ(ui.ProgressLog().front(), "caption: Processing  KIVO Batch RUN30.KIN ...");
  EXPECT_EQ(ui.ProgressLog().back(), "closed");
  const std::vector<std::string> texts = ui.ProgressTexts();
  ASSERT_EQ(texts.size(), 12u);  // the three records with a reject code are not selected
  EXPECT_EQ(texts[0], "CERT# 000000    Record # 00001 of 00015");
  EXPECT_EQ(texts[1], "CERT# 000301    Record # 00002 of 00015");
  EXPECT_EQ(texts.back(), "CERT# 000314    Record # 00015 of 00015");
}

TEST_F(SelectionRunTest, RejectsAreReprocessedAndMergedBack) {
  WriteInput(AllCertificates());
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  const std::string firstReport = Read("RUN30.KST");
  const std::string firstRare = Read("RUN30.RAR");

  // The coder's edits of three rejects: the reject-9 record and the one
  // with an invalid code come back with a manual cause, the bad manner of
  // death is corrected.
  Cert reject9 = kReject9;
  reject9.kivoReject = '2';
  Cert invalid = kInvalidCode;
  invalid.kivoReject = '2';
  invalid.muc = "I10";
  Cert manner = kBadManner;
  manner.manner = 'N';
  WriteInput({kAccepted, kAgree, kDisagree, kMaybe, kInjury, reject9, kReject5, kRejectOther, invalid, kRare,
              kConverted, kBackFromReject, manner});

  EXPECT_EQ(run.ReprocessRejects(), kRunComplete);

  // Reprocessed, a different manual cause and a MAYBE answer are accepted.
  const std::string reprocessedReject9 =
      MsgLine("000306", "01", "I10") + MsgLine("000306", "02", "Intentional Reject = '9'   Place of Inj = ' '") +
      MsgLine("000306", "03", ManualKivo("I10", "I10")) + MsgLine("000306", "04", "MUC AND TUC AGREE");
  const std::string expectedMessages =
      HeaderMessages() + SimpleSelection(kAccepted, "I10") + SimpleSelection(kAgree, "I219") +
      MsgLine("000302", "05", "MUC AND TUC AGREE") + SimpleSelection(kDisagree, "C349") + MaybeMessages(false) +
      InjuryMessages() + reprocessedReject9 + RejectCodeMessages(kReject5) + RejectCodeMessages(kRejectOther) +
      InvalidCodeMessages("I10") + SimpleSelection(kRare, "A000") + MsgLine("000311", "01", "I129") +
      MsgLine("000311", "02", kIntentional) + MsgLine("000311", "03", "Select Initial TUC = I129  - GenPrin") +
      MsgLine("000311", "04", "Created code I129   converted to I119 ") +
      MsgLine("000311", "05", ManualKivo("I119", "I119")) + MsgLine("000311", "06", "MUC AND TUC AGREE") +
      MsgLine("000312", "01", "I10") + MsgLine("000312", "02", kIntentional) +
      MsgLine("000312", "03", ManualKivo("I10", "I10")) + MsgLine("000312", "04", "MUC AND TUC AGREE") +
      SimpleSelection(manner, "I10") + MaybeAgreeMessages();
  EXPECT_EQ(Read("RUN30.KMS"), expectedMessages);

  const std::string expectedOutput =
      VinLine(kAccepted, "I10", "11I10") + VinLine(kAgree, "I219", "11I219") +
      VinLine(kDisagree, "C349", "11C349") + VinLine(kMaybe, "I48", "11I64   21I48") +
      VinLine(reject9, "I10", "11I10") + VinLine(kRare, "A000", "11A000") +
      VinLine(kConverted, "I119", "11I129") + VinLine(kBackFromReject, "I10", "11I10") +
      VinLine(manner, "I10", "11I10") + VinLine(kMaybeAgree, "I48", "11I64   21I48");
  EXPECT_EQ(Read("RUN30.VIN"), expectedOutput);
  EXPECT_EQ(Read("RUN30.KRJ"),
            KrjLine("000000") + KrjLine("000305") + KrjLine("000307") + KrjLine("000308") + KrjLine("000309"));

  // The previous rejects stay as TEMP$$$.KRJ; the other temporaries go.
  EXPECT_EQ(Read("TEMP$$$.KRJ"), FirstRunRejects());
  EXPECT_FALSE(Has("TEMP$$$.VIN"));
  EXPECT_FALSE(Has("TEMP$$$.KMS"));
  EXPECT_FALSE(Has("TEMP$$$.TMP"));
  // No report and no rare causes of a reprocessing.
  EXPECT_EQ(Read("RUN30.KST"), firstReport);
  EXPECT_EQ(Read("RUN30.RAR"), firstRare);
  EXPECT_TRUE(ui.Texts().empty());

  const SelectionRunStatistics& s = run.Statistics();
  EXPECT_EQ(s.TotalRecords, 7u);
  EXPECT_EQ(s.ReprocessedRecords, 2u);
  EXPECT_EQ(s.ReprocessedRejected, 1u);
  EXPECT_EQ(ui.ProgressLog().front(), "caption: Processing  KIVO Batch RUN30.KIN ...");
}

TEST_F(SelectionRunTest, ReprocessingStoppedGivesThePreviousResultsBack) {
  WriteInput(AllCertificates());
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  const std::string vin = Read("RUN30.VIN");
  const std::string krj = Read("RUN30.KRJ");
  const std::string kms = Read("RUN30.KMS");

  // A listed certificate is no longer in the input.
  std::vector<Cert> fewer = AllCertificates();
  fewer.erase(fewer.begin() + 4);  // 000305
  WriteInput(fewer);
  EXPECT_EQ(run.ReprocessRejects(), kRunStopped);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to find input record for certificate number 000305."});
  EXPECT_EQ(Read("RUN30.VIN"), vin);
  EXPECT_EQ(Read("RUN30.KRJ"), krj);
  EXPECT_EQ(Read("RUN30.KMS"), kms);
  for (const char* temporary : {"TEMP$$$.VIN", "TEMP$$$.KRJ", "TEMP$$$.KMS", "TEMP$$$.TMP"})
    EXPECT_FALSE(Has(temporary)) << temporary;

  // Cancelled with Yes at its second record.
  ui.Clear();
  WriteInput(AllCertificates());
  ui.OnProgressText([](const std::string& text) {
    if (text.find("000303") != std::string::npos) ScriptedUserInterface::PressProgressCancel();
  });
  ui.QueueAnswer(mrYes, "Stop processing and return to menu?");
  EXPECT_EQ(run.ReprocessRejects(), kRunStopped);
  EXPECT_TRUE(ui.AllAnswersUsed());
  EXPECT_EQ(Read("RUN30.VIN"), vin);
  EXPECT_EQ(Read("RUN30.KRJ"), krj);
  EXPECT_EQ(Read("RUN30.KMS"), kms);

  // A missing table: refused before anything is written.
  ui.OnProgressText(nullptr);
  ui.Clear();
  std::filesystem::remove(tables.File("TABA.2K9"));
  EXPECT_EQ(run.ReprocessRejects(), kRunRefused);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].rfind("Cannot open - " + tables.File("TABA.2K9") + " ", 0), 0u);
  EXPECT_EQ(Read("RUN30.VIN"), vin);
  EXPECT_EQ(Read("RUN30.KRJ"), krj);
  EXPECT_EQ(Read("RUN30.KMS"), kms);
}

// The folder's reprocessing work files (TEMP$$$.*) have a lock of their
// own: while another process holds it (another family's reprocessing in the
// same folder), a reprocessing is refused with the lock's sentence before
// anything is read or written.
TEST_F(SelectionRunTest, AReprocessingWhileAnotherRunsInTheFolderIsRefused) {
  WriteInput(AllCertificates());
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  ASSERT_TRUE(WriteFileBytes(data.File("TEMP$$$.KRJ"), "another family's reject list\r\n"));
  const test::FolderState before = test::ReadFolderState(data.path());
  {
    const test::LockHolder other(data.File("TEMP$$$.KIN"));
    ASSERT_TRUE(other.Held());
    ui.Clear();
    EXPECT_EQ(run.ReprocessRejects(), kRunRefused);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].rfind(data.File("TEMP$$$.KRJ") + " is in use by ", 0), 0u) << ui.Messages()[0];
    EXPECT_EQ(test::ReadFolderState(data.path()), before);
  }
  // Once it is free, the reprocessing runs.
  ui.Clear();
  EXPECT_EQ(run.ReprocessRejects(), kRunComplete);
  EXPECT_EQ(Read("TEMP$$$.KRJ"), FirstRunRejects());
}

TEST_F(SelectionRunTest, InvalidManualCauseOfARecordBackFromARejectIsRejected) {
  // The manual cause is recorded as invalid at once and again once the
  // record is prepared; the record's first trace line keeps sequence "02".
  const Cert invalidMuc{"000320", "I10", "Q999", ' ', '2'};
  WriteInput({invalidMuc});
  EXPECT_EQ(run.RunSelection(), kRunComplete);
  EXPECT_EQ(Read("RUN30.KMS"), HeaderMessages() + MsgLine("000320", "01", "I10") +
                                   MsgLine("000320", "02", "INVALID MANUAL UC Q999") +
                                   MsgLine("000320", "02", kIntentional) +
                                   MsgLine("000320", "03", "INVALID MANUAL UC Q999") +
                                   MsgLine("000320", "04", ManualKivo("Q999", "")));
  EXPECT_EQ(Read("RUN30.KRJ"), KrjLine("000000") + KrjLine("000320"));
  EXPECT_EQ(Read("RUN30.VIN"), "");
  EXPECT_EQ(run.Statistics().ReprocessedRecords, 1u);
  EXPECT_EQ(run.Statistics().ReprocessedRejected, 1u);
}

TEST_F(SelectionRunTest, MissingTableRefusesTheRunAndKeepsThePreviousResults) {
  WriteInput(AllCertificates());
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  const std::string vin = Read("RUN30.VIN");
  const std::string krj = Read("RUN30.KRJ");
  const std::string kms = Read("RUN30.KMS");
  std::filesystem::remove(data.File("RUN30.KST"));
  std::filesystem::remove(tables.File("CONV.2K9"));

  EXPECT_EQ(run.RunSelection(), kRunRefused);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].rfind("Cannot open - " + tables.File("CONV.2K9") + " ", 0), 0u);
  EXPECT_EQ(Read("RUN30.VIN"), vin);
  EXPECT_EQ(Read("RUN30.KRJ"), krj);
  EXPECT_EQ(Read("RUN30.KMS"), kms);
  EXPECT_FALSE(Has("RUN30.KST"));
  EXPECT_EQ(ui.ProgressWindowsCreated(), 1);  // only the first run's

  // The message comes again in the next run.
  EXPECT_EQ(run.RunSelection(), kRunRefused);
  EXPECT_EQ(ui.Messages().size(), 2u);
}

TEST_F(SelectionRunTest, CancelAnsweredNoGoesOnAndYesLeavesTheFolderAsItWas) {
  WriteInput(AllCertificates());
  ui.OnProgressText([](const std::string& text) {
    if (text.find("000302") != std::string::npos) ScriptedUserInterface::PressProgressCancel();
  });
  ui.QueueAnswer(mrNo, "Stop processing and return to menu?");
  EXPECT_EQ(run.RunSelection(), kRunComplete);
  EXPECT_TRUE(ui.AllAnswersUsed());
  // The question came before the next record, and No showed the window
  // again at 0.
  EXPECT_EQ(Read("RUN30.VIN"), FirstRunOutput());
  EXPECT_EQ(Read("RUN30.KST"), FirstRunReport());
  const std::vector<std::string>& log = ui.ProgressLog();
  const auto hidden = std::find(log.begin(), log.end(), "hidden");
  ASSERT_NE(hidden, log.end());
  EXPECT_EQ(*(hidden + 1), "shown");
  EXPECT_EQ(*(hidden + 2), "position: 0");

  // Yes: nothing of the stopped run is kept; the previous results stay
  // whole (and a missing report stays missing).
  std::filesystem::remove(data.File("RUN30.KST"));
  const std::string rare = Read("RUN30.RAR");
  WriteInput({AllCertificates()[0], AllCertificates()[1], AllCertificates()[2]});
  ui.Clear();
  ui.QueueAnswer(mrYes, "Stop processing and return to menu?");
  EXPECT_EQ(run.RunSelection(), kRunStopped);
  EXPECT_EQ(Read("RUN30.VIN"), FirstRunOutput());
  EXPECT_EQ(Read("RUN30.KRJ"), FirstRunRejects());
  EXPECT_EQ(Read("RUN30.KMS"), FirstRunMessages());
  EXPECT_EQ(Read("RUN30.RAR"), rare);
  EXPECT_FALSE(Has("RUN30.KST"));
  EXPECT_FALSE(Has(".kivo-RUN30"));
  EXPECT_EQ(ui.ProgressLog().back(), "closed");
}

TEST_F(SelectionRunTest, LackOfDiskSpaceStopsTheRunAndDeletesItsFiles) {
  WriteInput(AllCertificates());
  ui.OnProgressText([this](const std::string& text) {
    if (text.find("000303") != std::string::npos) ui.SetFreeDiskBytes(0);
  });
  EXPECT_EQ(run.RunSelection(), kRunStopped);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Out of disk space.  Clear space on drive and reprocess."});
  for (const char* name : {"RUN30.VIN", "RUN30.KMS", "RUN30.KRJ", "RUN30.KST"}) EXPECT_FALSE(Has(name)) << name;
  EXPECT_EQ(run.RecordCount(), 5u);  // stopped when the fifth record was taken
}

// A rare-cause file or a statistics report that cannot be written (a folder
// holding a file stands at its name) fails the run with a message that names
// it; the rare cause is never lost while the report counts it. The rare
// cause fails inside the record loop, the report once the records are
// written; either way nothing of the run is kept.
TEST_F(SelectionRunTest, ARareCauseOrReportThatCannotBeWrittenFailsTheRun) {
  for (const char* file : {"RUN30.RAR", "RUN30.KST"}) {
    SCOPED_TRACE(file);
    ui.Clear();
    for (const char* name : {"RUN30.VIN", "RUN30.KMS", "RUN30.KRJ", "RUN30.KST", "RUN30.RAR"})
      std::filesystem::remove_all(data.File(name));
    WriteInput(AllCertificates());
    std::filesystem::create_directory(data.File(file));
    ASSERT_TRUE(WriteFileBytes(data.File(file) + "/inside", "x"));

    EXPECT_NE(run.RunSelection(), kRunComplete);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to write file - " + data.File(file) + "\nIs a directory"});
    for (const char* name : {"RUN30.VIN", "RUN30.KMS", "RUN30.KRJ", ".kivo-RUN30"}) EXPECT_FALSE(Has(name)) << name;
    EXPECT_TRUE(std::filesystem::is_directory(data.File(file)));
  }
}

// A write that fails at once (past a file-size limit smaller than one line,
// in a child process) stops the run at its first record: a message file's
// first line is flushed at once. Nothing of the run is kept.
TEST_F(SelectionRunTest, FailedWriteStopsTheRunLikeAFullDisk) {
  WriteInput(AllCertificates());
  const auto runLimited = [this] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const bool stopped = run.RunSelection() == kRunStopped;
    const bool told = ui.Messages() == std::vector<std::string>{"Out of disk space.  Clear space on drive and reprocess."};
    bool kept = Has(".kivo-RUN30");
    for (const char* name : {"RUN30.VIN", "RUN30.KMS", "RUN30.KRJ", "RUN30.KST"}) kept = kept || Has(name);
    return stopped && told && !kept && run.RecordCount() == 1u ? 0 : 1;
  };
  EXPECT_EXIT(std::_Exit(runLimited()), ::testing::ExitedWithCode(0), "");
}

// The lines after a file's first are buffered: a write that fails later
// (here: past a file-size limit of 1000 bytes, in a child process) still
// stops the run when the files close, and nothing of it is kept.
TEST_F(SelectionRunTest, AFailedBufferedWriteStopsTheRunLikeAFullDisk) {
  WriteInput(AllCertificates());
  const auto runLimited = [this] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const bool stopped = run.RunSelection() == kRunStopped;
    const bool told = ui.Messages() == std::vector<std::string>{"Out of disk space.  Clear space on drive and reprocess."};
    bool kept = false;
    for (const char* name : {"RUN30.VIN", "RUN30.KMS", "RUN30.KRJ", "RUN30.KST"}) kept = kept || Has(name);
    return stopped && told && !kept && run.RecordCount() == 15u ? 0 : 1;
  };
  EXPECT_EXIT(std::_Exit(runLimited()), ::testing::ExitedWithCode(0), "");
}

TEST_F(SelectionRunTest, ReadErrorStopsTheRunInsteadOfEndingIt) {
  // The memory file of this process is a regular file whose first page
  // cannot be read.
  std::filesystem::create_symlink("/proc/self/mem", data.File("RUN30.KIN"));
  EXPECT_EQ(run.RunSelection(), kRunStopped);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to read file - " + data.File("RUN30.KIN")});
  for (const char* name : {"RUN30.VIN", "RUN30.KMS", "RUN30.KRJ", "RUN30.KST"}) EXPECT_FALSE(Has(name)) << name;
}

// The reprocessing reads its list of rejects from the previous .KRJ; a read
// error there stops it, names that file, and keeps the previous results.
TEST_F(SelectionRunTest, ARejectListThatCannotBeReadStopsTheReprocessing) {
  WriteInput(AllCertificates());
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  const std::string vin = Read("RUN30.VIN");
  const std::string kms = Read("RUN30.KMS");
  std::filesystem::remove(data.File("RUN30.KRJ"));
  std::filesystem::create_symlink("/proc/self/mem", data.File("RUN30.KRJ"));
  ui.Clear();
  EXPECT_EQ(run.ReprocessRejects(), kRunStopped);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to read file - " + data.File("RUN30.KRJ")});
  EXPECT_EQ(Read("RUN30.VIN"), vin);
  EXPECT_EQ(Read("RUN30.KMS"), kms);
}

// An input that is not a regular file is refused at once, with the reason,
// and no run file is made.
TEST_F(SelectionRunTest, AnInputThatIsNotARegularFileIsRefusedWithTheReason) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "Is a directory"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.Clear();
    const std::string input = data.File("RUN30.KIN");
    std::filesystem::remove_all(input);
    c.make(input);
    EXPECT_EQ(run.RunSelection(), kRunRefused);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to open file - " + input + "\n" + c.reason});
    for (const char* name : {"RUN30.VIN", "RUN30.KMS", "RUN30.KRJ", "RUN30.KST"}) EXPECT_FALSE(Has(name)) << name;
  }
}

// A failure outside the records' own catch-all (here the window system, as
// the record loop lets the windows react) stops the run: nothing of it is
// kept, its progress window is gone, and the next run shows its own again.
TEST_F(SelectionRunTest, AFailureOutsideTheRecordsStopsTheRunAndClosesItsWindow) {
  struct FailingEvents : ScriptedUserInterface {
    bool armed = false;
    void ProcessPendingEvents() override {
      if (armed) throw std::runtime_error("The display went away.");
      ScriptedUserInterface::ProcessPendingEvents();
    }
  } failing;
  failing.SetNow(kRunTime);
  failing.SetFreeDiskBytes(1 << 30);
  ScopedUserInterface failingScope(failing);
  WriteInput(AllCertificates());
  failing.OnProgressText([&failing](const std::string& text) {
    if (text.find("000303") != std::string::npos) failing.armed = true;
  });
  EXPECT_EQ(run.RunSelection(), kRunStopped);
  ASSERT_FALSE(failing.Messages().empty());
  EXPECT_EQ(failing.Messages().back(), "The display went away.");
  for (const char* name : {"RUN30.VIN", "RUN30.KMS", "RUN30.KRJ", "RUN30.KST"}) EXPECT_FALSE(Has(name)) << name;

  failing.armed = false;
  failing.OnProgressText({});
  EXPECT_EQ(run.RunSelection(), kRunComplete);
  EXPECT_EQ(failing.ProgressWindowsCreated(), 2);
  EXPECT_TRUE(Has("RUN30.VIN"));
}

TEST_F(SelectionRunTest, CtrlZFirstLineEndsTheInputAtOnceWithAReport) {
  ASSERT_TRUE(WriteFileBytes(data.File("RUN30.KIN"), "\x1A" + InputFile(AllCertificates())));
  EXPECT_EQ(run.RunSelection(), kRunComplete);
  EXPECT_EQ(Read("RUN30.VIN"), "");
  EXPECT_EQ(Read("RUN30.KMS"), "");
  EXPECT_FALSE(Has("RUN30.KRJ"));
  const std::string report = Read("RUN30.KST");
  // No record sections at all: the header lines, then the totals.
  EXPECT_NE(report.find("                                     OF RECORDS           PERCENT\r\n\r\n"
                        "\r\nTOTAL RECORDS WITH RARE CAUSES             0\r\n"
                        "\r\nTOTAL RECORDS IN .VIN FILE                 0\r\n"
                        "TOTAL RECORDS IN .KRJ FILE                 0\r\n\f"),
            std::string::npos);
}

TEST_F(SelectionRunTest, HeaderRecordAloneIsRejectedAsNoUcCoded) {
  WriteInput({});
  EXPECT_EQ(run.RunSelection(), kRunComplete);
  EXPECT_EQ(Read("RUN30.KMS"), HeaderMessages());
  EXPECT_EQ(Read("RUN30.KRJ"), KrjLine("000000"));
  EXPECT_EQ(run.Statistics().TotalRecords, 1u);
  EXPECT_EQ(run.Statistics().RejectedInvalidData, 1u);
}

// A run whose selection fails for some certificates.
class FailingRun : public SelectionRun {
 public:
  using SelectionRun::SelectionRun;
  int SelectUnderlyingCause() override {
    const std::string number(Context().certificate.Get(cert::CertificateNumber));
    if (number == "000301") {
      // A record that never ends its rules: its hundredth message abandons it.
      for (;;) WriteTrace(Context(), "Select TUC = I10   - Rule2");
    }
    if (number == "000302") {
      WriteTrace(Context(), "Select Initial TUC = I219  - GenPrin");
      throw std::runtime_error("failure inside a rule step");
    }
    return SelectionRun::SelectUnderlyingCause();
  }
};

TEST_F(SelectionRunTest, CatchAllAbandonsAFailingRecordAndRejectsItOnce) {
  FailingRun failing(files);
  failing.SupportContact = "kivo-support@example.org";
  WriteInput({kAccepted, kAgree, kDisagree});
  EXPECT_EQ(failing.RunSelection(), kRunComplete);

  EXPECT_EQ(ui.Messages(), (std::vector<std::string>{"Error in record # 000301\nReport occurence to QVRS.",
                                                     "E-mail .KIN file to kivo-support@example.org",
                                                     "E-mail .KIN file to kivo-support@example.org"}));
  // Each abandoned record has one reject line; the run went on.
  EXPECT_EQ(Read("RUN30.KRJ"), KrjLine("000000") + KrjLine("000301") + KrjLine("000302") + KrjLine("000303"));
  EXPECT_EQ(Read("RUN30.VIN"), "");
  EXPECT_EQ(failing.Statistics().RejectedInvalidData, 3u);

  const std::string messages = Read("RUN30.KMS");
  std::string infinite = MsgLine("000301", "01", "I10");
  for (int sequence = 2; sequence <= 99; ++sequence) {
    char text[3];
    std::snprintf(text, sizeof text, "%02d", sequence);
    infinite += MsgLine("000301", text, "Select TUC = I10   - Rule2");
  }
  infinite += MsgLine("000301", "10", "INFINITE LOOP - 000301");
  EXPECT_NE(messages.find(infinite), std::string::npos);
  EXPECT_NE(messages.find(MsgLine("000302", "02", "Select Initial TUC = I219  - GenPrin") +
                          MsgLine("000303", "01", "C349")),
            std::string::npos);
}

TEST_F(SelectionRunTest, CommandLineRunWithoutPlusWritesRejectsToTheOutput) {
  WriteInput({kAccepted, kDisagree});
  run.CommandLineMode = true;
  EXPECT_EQ(run.RunSelection(), kRunComplete);
  // The header and the disagreeing record go to .VIN in place of .KRJ.
  const std::string headerVin = HeaderText().substr(0, 37) + "0950" + HeaderText().substr(41, 9) +
                          "     " + std::string(160, ' ') + "UUU9" + HeaderText().substr(174) + "\r\n";
  EXPECT_EQ(Read("RUN30.VIN"), headerVin + VinLine(kAccepted, "I10", "11I10") + VinLine(kDisagree, "C349", "11C349"));
  EXPECT_FALSE(Has("RUN30.KRJ"));
  EXPECT_EQ(run.Statistics().ArjRecordCount, 2u);

  run.BatchRejectOption = "+";
  EXPECT_EQ(run.RunSelection(), kRunComplete);
  EXPECT_EQ(Read("RUN30.VIN"), VinLine(kAccepted, "I10", "11I10"));
  EXPECT_EQ(Read("RUN30.KRJ"), KrjLine("000000") + KrjLine("000303"));
}

TEST_F(SelectionRunTest, ValidityOfTheSelectedCauseDependsOnForeign) {
  WriteTable("VCODES.2K9", "I10 | 0\nY86 | 3\nR092 | 1\nA001 | 8\n");
  WriteInput({});
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  EXPECT_FALSE(run.ForeignAbsent());
  EXPECT_EQ(run.CheckTucValidity("I10  "), 0);
  EXPECT_EQ(run.CheckTucValidity("Y86  "), 0);
  EXPECT_EQ(run.CheckTucValidity("R092 "), 6);
  EXPECT_EQ(run.CheckTucValidity("Q999 "), 6);

  std::filesystem::remove(tables.File("FOREIGN.2K8"));
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  EXPECT_TRUE(run.ForeignAbsent());
  EXPECT_EQ(run.CheckTucValidity("Y86  "), 6);
  EXPECT_EQ(run.CheckTucValidity("A001 "), 6);  // a rare 3 without FOREIGN
}

// A merge of the files previous and newer into merged, over streams as the
// reprocessing gives them.
bool MergeFiles(bool (*merge)(std::FILE*, std::FILE*, std::FILE*), const std::string& previous,
                const std::string& newer, const std::string& merged) {
  FileHandle old(std::fopen(previous.c_str(), "rb"));
  FileHandle in(std::fopen(newer.c_str(), "rb"));
  FileHandle out(std::fopen(merged.c_str(), "wb"));
  const bool ok = merge(old.get(), in.get(), out.get());
  return std::fclose(out.release()) == 0 && ok;
}

TEST_F(SelectionRunTest, MergesKeepCertificateOrder) {
  // Output: new records go before the previous record of a greater number;
  // a number in both keeps both, the new one first; lines are written at
  // their full width.
  const auto vin = [](const std::string& number, char mark) { return Pad("2009NY" + number + mark, 306); };
  ASSERT_TRUE(WriteFileBytes(data.File("PREV.VIN"),
                             vin("000102", 'p') + "\r\n" + vin("000105", 'p') + "\r\n" + vin("000107", 'p') + "\r\n"));
  ASSERT_TRUE(WriteFileBytes(data.File("NEW.VIN"),
                             vin("000101", 'n') + "\r\n" + "2009NY000105n\r\n" + vin("000109", 'n') + "\r\n"));
  ASSERT_TRUE(MergeFiles(SelectionRun::MergeReprocessedOutput, data.File("PREV.VIN"), data.File("NEW.VIN"),
                         data.File("RUN30.VIN")));
  EXPECT_EQ(Read("RUN30.VIN"), vin("000101", 'n') + "\r\n" + vin("000102", 'p') + "\r\n" + vin("000105", 'n') +
                                   "\r\n" + vin("000105", 'p') + "\r\n" + vin("000107", 'p') + "\r\n" +
                                   vin("000109", 'n') + "\r\n");

  // Messages: the new messages of a certificate replace all its previous
  // ones; those of a certificate the previous file lacks follow at the end.
  ASSERT_TRUE(WriteFileBytes(data.File("PREV.KMS"),
                             MsgLine("000101", "01", "old") + MsgLine("000101", "02", "old") +
                                 MsgLine("000102", "01", "old") + MsgLine("000102", "02", "old") +
                                 MsgLine("000102", "03", "old") + MsgLine("000104", "01", "old")));
  ASSERT_TRUE(WriteFileBytes(data.File("NEW.KMS"), MsgLine("000102", "01", "new") + MsgLine("000103", "01", "new") +
                                                         MsgLine("000104", "01", "new") +
                                                         MsgLine("000104", "02", "new") + MsgLine("000106", "01", "new")));
  ASSERT_TRUE(MergeFiles(SelectionRun::MergeReprocessedMessages, data.File("PREV.KMS"), data.File("NEW.KMS"),
                         data.File("RUN30.KMS")));
  EXPECT_EQ(Read("RUN30.KMS"), MsgLine("000101", "01", "old") + MsgLine("000101", "02", "old") +
                                   MsgLine("000102", "01", "new") + MsgLine("000104", "01", "new") +
                                   MsgLine("000104", "02", "new") + MsgLine("000103", "01", "new") +
                                   MsgLine("000106", "01", "new"));
}

// ---- stops at any instant, refused runs and planted links ---------------------------

TEST_F(SelectionRunTest, ARunStoppedAtAnyFileOperationKeepsThePreviousResults) {
  // The previous results come from a run over fewer certificates.
  const std::vector<Cert> all = AllCertificates();
  WriteInput({all.begin(), all.begin() + 3});
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  ASSERT_TRUE(WriteFileBytes(data.File("RUN30.RAR"), RecordText(kAgree) + "\r\n"));
  WriteInput({all.begin(), all.begin() + 10});
  test::SweepCrashes({data.path(), [this] { run.RunSelection(); }, nullptr});
}

TEST_F(SelectionRunTest, AReprocessingStoppedAtAnyFileOperationKeepsThePreviousResults) {
  // Nine certificates, several of them rejected by the first run.
  const std::vector<Cert> all = AllCertificates();
  WriteInput({all.begin(), all.begin() + 9});
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  ASSERT_TRUE(WriteFileBytes(data.File("TEMP$$$.KRJ"), "an older reject list\r\n"));
  // A reprocessing cannot be repeated over its own results: after a stop,
  // the family's recovery either finishes it or leaves the folder as it was.
  const int stops = test::SweepCrashes({data.path(), [this] { run.ReprocessRejects(); },
                                        [this] { sys::RecoverFamily(data.File("RUN30.KIN")); }});
  EXPECT_GT(stops, 10);
}

TEST_F(SelectionRunTest, ARunThatCannotCreateAFileSaysSoAndKeepsEveryEarlierFile) {
  WriteInput(AllCertificates());
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  for (const char* name : {"RUN30.KMS", "RUN30.KRJ", "RUN30.VIN"}) {
    ui.Clear();
    const test::FolderState before = test::ReadFolderState(data.path());
    // A folder at the name: it cannot be replaced, as root too.
    std::filesystem::rename(data.File(name), data.File("kept"));
    std::filesystem::create_directory(data.File(name));
    EXPECT_EQ(run.RunSelection(), kRunRefused) << name;
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to open file - " + data.File(name) + "\n" + std::strerror(EISDIR)});
    std::filesystem::remove(data.File(name));
    std::filesystem::rename(data.File("kept"), data.File(name));
    EXPECT_TRUE(test::ReadFolderState(data.path()) == before) << name;
  }
}

// The rare-cause file is written in the run's staging folder and kept open
// for the run: a folder at its name fails the run at its commit, with the
// file and the reason, and every earlier file is kept; a FIFO there is
// replaced by the run's file, never opened.
TEST_F(SelectionRunTest, AFolderOrAFifoAtTheRareCauseFilesName) {
  WriteInput(AllCertificates());
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  const std::string rar = data.File("RUN30.RAR");
  ASSERT_TRUE(std::filesystem::remove(rar));

  std::filesystem::create_directory(rar);
  ui.Clear();
  const test::FolderState before = test::ReadFolderState(data.path());
  EXPECT_NE(run.RunSelection(), kRunComplete);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to write file - " + rar + "\nIs a directory"});
  EXPECT_TRUE(test::ReadFolderState(data.path()) == before);
  std::filesystem::remove(rar);

  ASSERT_EQ(::mkfifo(rar.c_str(), 0600), 0);
  ui.Clear();
  EXPECT_EQ(run.RunSelection(), kRunComplete);
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(rar)));
  EXPECT_EQ(Read("RUN30.RAR"), RecordText(kRare) + "\r\n");
}

TEST_F(SelectionRunTest, LinksAtTheRunFilesNamesAreReplacedNotWrittenThrough) {
  TempDir outside;
  WriteInput(AllCertificates());
  for (const char* name : {"RUN30.VIN", "RUN30.KMS", "RUN30.KRJ", "RUN30.KST", "RUN30.RAR"}) {
    ASSERT_TRUE(WriteFileBytes(outside.File(name), "outside\r\n"));
    std::filesystem::create_symlink(outside.File(name), data.File(name));
  }
  ASSERT_EQ(run.RunSelection(), kRunComplete);
  for (const char* name : {"RUN30.VIN", "RUN30.KMS", "RUN30.KRJ", "RUN30.KST", "RUN30.RAR"}) {
    EXPECT_EQ(ReadFileBytes(outside.File(name)), "outside\r\n") << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(data.File(name)))) << name;
  }
  EXPECT_EQ(Read("RUN30.VIN"), FirstRunOutput());
  EXPECT_EQ(Read("RUN30.RAR"), RecordText(kRare) + "\r\n");
}

TEST(SelectionRunSettingsTest, ContactAndOrganisationComeFromTheSettingsSection) {
  TempDir dir;
  TGadroOptions options(dir.File("kivo"));
  RunFiles files;
  SelectionRun run(files);
  run.ApplySettings(options);  // neither key: the defaults stay
  EXPECT_EQ(run.SupportContact, kDefaultSupportContact);
  EXPECT_EQ(run.ReportOrganisation, kDefaultReportOrganisation);
  options.SetValue("SupportContact", "coding-help@example.org");
  options.SetValue("ReportOrganisation", "SYNTHETIC HEALTH DEPARTMENT");
  run.ApplySettings(options);
  EXPECT_EQ(run.SupportContact, "coding-help@example.org");
  EXPECT_EQ(run.ReportOrganisation, "SYNTHETIC HEALTH DEPARTMENT");
}

TEST(InjuryPairTest, NatureAndExternalCauseBothRequired) {
  struct Case {
    std::vector<std::string> lineA;
    std::vector<std::string> partTwo;
    std::string tuc;
    bool missing;
  };
  const Case cases[] = {
      {{"S069"}, {}, "S069", true},           // nature of injury alone
      {{"T98"}, {}, "T98", true},             // T98 is the last nature category
      {{"T99"}, {}, "T99", false},            // T99 is not one
      {{"S069"}, {"W19"}, "S069", false},     // both present
      {{"S069"}, {"V00"}, "S069", true},      // V00 is not an external cause
      {{"S069"}, {"Y90"}, "S069", true},      // nor is Y90
      {{"S069"}, {"U02"}, "S069", false},     // U02 and U03 are
      {{"S069"}, {"U016"}, "S069", false},    // so are U010-U019 (above U01 as a text)
      {{"S069"}, {"U01"}, "S069", true},      // U01 itself is not
      {{"S069"}, {"V001"}, "S069", false},    // V001-V009 are above V00
      {{"S069"}, {"Y899"}, "S069", false},    // Y899 is below Y90
      {{"S069"}, {"U04"}, "S069", true},      // U04 is not
      {{"R99 "}, {}, "R99 ", false},          // a padded R99 is not a nature of injury
      {{"R99"}, {}, "R99", false},
      {{"T983"}, {}, "T983", true},           // T98x is
      {{"W19"}, {}, "W19", false},            // an external cause alone, one code
      {{"W19"}, {"I10"}, "W19", true},        // ... with another code and as the TUC
      {{"W19"}, {"I10"}, "I10", false},       // ... not the TUC
      {{"V01"}, {"I10"}, "V01", true},
      {{"X42"}, {"I10"}, "X42", false},       // X40-X49 are excepted
      {{"Y45"}, {"I10"}, "Y450", false},      // Y40-Y59
      {{"Y83"}, {"I10"}, "Y830", false},      // Y83-Y84
      {{"W78"}, {"I10"}, "W78", false},       // W78-W80
      {{"Y88"}, {"I10"}, "Y883", false},      // Y88 with a fourth character up to 3
      {{"Y88"}, {"I10"}, "Y884", true},
      {{"U02"}, {"I10"}, "U02", false},       // the TUC must begin with V, W, X or Y
  };
  for (const Case& c : cases) {
    RunFiles files;
    SelectionRun run(files);
    SelectionContext& ctx = run.Context();
    ctx.grid.Clear();
    for (std::size_t p = 0; p < c.lineA.size(); ++p) ctx.grid.Cell(0, static_cast<int>(p)).code = c.lineA[p];
    ctx.grid.SetCount(0, static_cast<int>(c.lineA.size()));
    for (std::size_t p = 0; p < c.partTwo.size(); ++p)
      ctx.grid.Cell(kPartTwoLine, static_cast<int>(p)).code = c.partTwo[p];
    ctx.grid.SetCount(kPartTwoLine, static_cast<int>(c.partTwo.size()));
    ctx.SetTuc(c.tuc);
    EXPECT_EQ(run.InjuryPairMissing(), c.missing) << c.lineA[0] << " / " << (c.partTwo.empty() ? "" : c.partTwo[0])
                                                  << " TUC " << c.tuc;
  }
}

}  // namespace
}  // namespace kivo::engine
