// The companion table object: opening each kind with its messages (a table
// the companion product holds, a foreign table, the old format with and
// without its question, the internal tables refused by name), the header
// read after the open, the certificate searches and the navigation, and
// what Close gives back.
#include "companion/GadroFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "companion/CompanionTestSupport.h"
#include "platform/XbaseTestSupport.h"
#include "shared/ScriptedUserInterface.h"
#include "shared/TextUtil.h"
#include "support/TestFiles.h"

namespace kivo::companion {
namespace {

using test::companion::MakeCompanionTables;
using test::companion::RecordingPleaseWait;
using test::xbase::FolderSnapshot;
using Slot = GadroHeaderValues::Slot;

// The wait box's caption and text, compared with what RecordingPleaseWait records at the show
// event of a conversion.
constexpr const char* kWaitCaption = "Converting DataBase Files...";
constexpr const char* kWaitText = "For files with a large number of records\nthis could take a few minutes.\nPlease Wait...";
// Seven CR LF lines in the order Write produces them: shipment, lot, section, data year, state,
// coder status and the count 5. Used both as input and as the bytes expected after a converting
// program rewrites the file.
constexpr const char* kFullHdr = "012\r\n0003\r\n1\r\n2009\r\nNY\r\n7\r\n5\r\n";

// Each test gets a fresh table folder and a separate program folder. A scripted user interface is
// installed for the fixture's lifetime, and one xbase::Context is shared by every TGadroFile
// opened, so errorCode shows the outcome of the latest open.
class GadroFileTest : public ::testing::Test {
 protected:
  // MakeCompanionTables takes "KIND=NAME" entries. An ASSERT in a void helper returns only from
  // the helper, but the failure is still recorded for the test.
  void Make(std::initializer_list<std::string> names) { ASSERT_TRUE(MakeCompanionTables(dir_.path(), names)); }
  // Every open passes kivo_ as the program path. A program name beginning with k never converts
  // state codes, so opens through this helper leave the header file as it is.
  std::unique_ptr<TGadroFile> Open(const std::string& name, GadroFileType kind) {
    return std::make_unique<TGadroFile>(&context_, name, dir_.path(), kind, kivo_);
  }

  test::TempDir dir_, programDir_;
  // Members initialise in declaration order, so programDir_ exists before kivo_ is built from it.
  std::string kivo_ = programDir_.File("kivo2009");
  ScriptedUserInterface ui_;
  // Declared after ui_, scoped_ is destroyed first, so the installed interface is removed before
  // the object it points to goes away.
  ScopedUserInterface scoped_{ui_};
  // Each wait event stores boxesShownBefore, the count of boxes ui_ has shown at that moment. This
  // places the wait box before or after questions and messages.
  RecordingPleaseWait wait_{[this] { return ui_.shown().size(); }};
  xbase::Context context_;
};

TEST_F(GadroFileTest, ATableThatTheCompanionHoldsIsReportedOnlyByTheKindWithMessages) {
  Make({"FULL=AB12345"});
  // An exclusive "flock-ex" lock is kept on the .DBF while the opens below run.
  test::xbase::LockHolder holder("flock-ex", dir_.File("AB12345.DBF"));
  ASSERT_TRUE(holder.Ready());

  // The quiet kind shows nothing and leaves its failure in context_.errorCode; the value 70 is
  // checked only as given.
  auto quiet = Open("AB12345.DBF", gftSuperQuiet);
  EXPECT_FALSE(quiet->IsOpen);
  EXPECT_EQ(context_.errorCode, 70);
  EXPECT_FALSE(quiet->Header);
  EXPECT_TRUE(ui_.shown().empty());

  // With the same context_ reused, the loud kind reports through a message box and leaves
  // errorCode at 0.
  auto loud = Open("AB12345.DBF", gftSuper);
  EXPECT_FALSE(loud->IsOpen);
  EXPECT_EQ(context_.errorCode, 0);
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{
                                "The file you have selected could not be opened.\nIt may be currently in use. Please re-select."});
}

TEST_F(GadroFileTest, AForeignTable) {
  // NO_MAN builds a table that the quiet open rejects with kErrorFieldName.
  Make({"NO_MAN=AB12345"});
  auto quiet = Open("AB12345.DBF", gftSuperQuiet);
  EXPECT_FALSE(quiet->IsOpen);
  EXPECT_EQ(context_.errorCode, xbase::kErrorFieldName);
  EXPECT_TRUE(ui_.shown().empty());
  // The quiet object is destroyed before the loud open, so only one TGadroFile refers to the table
  // at a time.
  quiet.reset();

  auto loud = Open("AB12345.DBF", gftSuper);
  EXPECT_FALSE(loud->IsOpen);
  EXPECT_EQ(context_.errorCode, 0);
  EXPECT_EQ(ui_.Messages(),
            std::vector<std::string>{"The file you have selected is not a SuperGADRO file.\nPlease re-select."});
}

TEST_F(GadroFileTest, AnOldFormatAdditionalInformationTableIsReopenedWithoutAQuestionAndStaysClosed) {
  Make({"OLD=AB12345A"});
  // Taken before the open, the snapshot lets the final comparison show that the failed conversion
  // neither deleted nor added any file.
  const FolderSnapshot before(dir_.path());
  auto file = Open("AB12345A.DBF", gftSuper);  // a question would fail the test
  EXPECT_FALSE(file->IsOpen);
  EXPECT_FALSE(file->Header);
  // The conversion shows the wait box once and closes it once. boxesShownBefore of 0 at the show
  // proves no question came first for the additional-information table.
  ASSERT_EQ(wait_.events.size(), 2u);
  EXPECT_EQ(wait_.events[0].what, "show");
  EXPECT_EQ(wait_.events[0].caption, kWaitCaption);
  EXPECT_EQ(wait_.events[0].text, kWaitText);
  EXPECT_EQ(wait_.events[0].boxesShownBefore, 0u);
  EXPECT_EQ(wait_.events[1].what, "close");
  EXPECT_EQ(wait_.events[1].boxesShownBefore, 0u);  // closed before the message
  EXPECT_EQ(ui_.Messages(), std::vector<std::string>{
                                "AB12345A.DBF had a problem with the conversion. File may be unuseable."});
  EXPECT_EQ(context_.errorCode, 0);
  // The object is destroyed before the comparison, so anything its destructor does is included.
  file.reset();
  EXPECT_TRUE(FolderSnapshot(dir_.path()) == before) << "the conversion touched the folder";
}

TEST_F(GadroFileTest, AnOldFormatTableAsksFirst) {
  Make({"OLD=AB12345"});
  const std::string question =
      "The file you have selected: AB12345.DBF, contains an OLD version\n"
      "of the SuperGADRO database format (2002.03 or earlier). Do you wish to convert the\n"
      "database to the NEW format?\n\n"
      "Note: As part of the conversion process, ALL file types associated with\n"
      "AB12345.DBF(in it's current folder) will be deleted, leaving only\n"
      "the essential database files (.DBF,.CDX, .FPT) and the header file (.HDR).";
  {
    SCOPED_TRACE("No");
    // The queued answer is tied to a piece of the question's text; AllAnswersUsed at the end
    // checks that both queued answers were taken.
    ui_.QueueAnswer(mrNo, "contains an OLD version");
    auto file = Open("AB12345.DBF", gftSuper);
    EXPECT_FALSE(file->IsOpen);
    // shown() counts the question as well as the refusal, while Messages() holds only the refusal.
    ASSERT_EQ(ui_.shown().size(), 2u);
    EXPECT_EQ(ui_.shown()[0].text, question);
    EXPECT_EQ(ui_.shown()[0].buttons, mbYes | mbNo);
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{
                                  "AB12345.DBF did NOT convert. File can not be used with this version of SuperGADRO."});
    EXPECT_TRUE(wait_.events.empty());
    EXPECT_EQ(context_.errorCode, 0);
  }
  // Clearing resets shown() so the Yes half counts its boxes from zero. wait_ needs no clearing,
  // because the No half recorded no events.
  ui_.Clear();
  {
    SCOPED_TRACE("Yes");
    ui_.QueueAnswer(mrYes, "contains an OLD version");
    auto file = Open("AB12345.DBF", gftSuper);
    EXPECT_FALSE(file->IsOpen);
    EXPECT_EQ(ui_.Messages(), std::vector<std::string>{
                                  "AB12345.DBF had a problem with the conversion. File may be unuseable."});
    ASSERT_EQ(wait_.events.size(), 2u);
    EXPECT_EQ(wait_.events[0].boxesShownBefore, 1u);  // after the question
    // Both wait events see one box shown, so the failure message comes only after the wait box has
    // closed.
    EXPECT_EQ(wait_.events[1].boxesShownBefore, 1u);
  }
  EXPECT_TRUE(ui_.AllAnswersUsed());
}

TEST_F(GadroFileTest, TheInternalTablesAreRefusedByTheirUpperCaseNames) {
  Make({"FULL=GADTIME", "FULL=MASTTIME"});
  // In quiet mode the refusal is silent.
  EXPECT_FALSE(Open("GADTIME.DBF", gftSuperQuiet)->IsOpen);
  EXPECT_TRUE(ui_.shown().empty());
  EXPECT_FALSE(Open("GADTIME.DBF", gftSuper)->IsOpen);
  EXPECT_FALSE(Open("MASTTIME.DBF", gftSuper)->IsOpen);
  const std::string refused = "The file you have selected is a special internal-use\nSuperGADRO file. Please re-select.";
  EXPECT_EQ(ui_.Messages(), (std::vector<std::string>{refused, refused}));
  ui_.Clear();
  // The lower-case name still finds the upper-case file, but it is not refused, so the name check
  // compares the name exactly as given.
  EXPECT_TRUE(Open("gadtime.DBF", gftSuperQuiet)->IsOpen);
  EXPECT_TRUE(Open("gadtime.DBF", gftSuper)->IsOpen);
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(GadroFileTest, TheHeaderIsReadAfterTheOpen) {
  Make({"FULL=AB12345"});
  struct Case {
    const char* what;
    const char* hdr;  // nullptr: no .HDR file
    bool complete;
  };
  // Each case opens a fresh TGadroFile on the same table; only the .HDR file differs between
  // cases.
  const Case cases[] = {
      {"a full header", kFullHdr, true},
      // The values are separated by white space: without the lot the six
      // values come from five texts, and the coder status stays blank.
      {"a blank lot", "012\r\n\r\n1\r\n2009\r\nNY\r\n7\r\n\r\n", false},
      {"a header that fails the line check", "012\r\n0003\r\n1\r\n", false},
      {"no header", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The upper-case header is removed and a lower-case one is written. HeaderName stays
    // "AB12345.HDR", which shows the header is found whatever the case on disk.
    std::remove(dir_.File("AB12345.HDR").c_str());
    if (c.hdr != nullptr) {
      ASSERT_TRUE(test::WriteFileBytes(dir_.File("ab12345.hdr"), c.hdr));
    }
    auto file = Open("AB12345.DBF", gftSuperQuiet);
    EXPECT_TRUE(file->IsOpen);
    EXPECT_EQ(file->HeaderName, "AB12345.HDR");
    // A header object exists even when no .HDR file does; HeaderComplete records whether Read
    // succeeded.
    ASSERT_TRUE(file->Header);
    EXPECT_EQ(file->HeaderComplete, c.complete);
    if (c.complete) {
      EXPECT_EQ(file->HeaderValues.Get(Slot::Shipment), "012");
      EXPECT_EQ(file->HeaderValues.Get(Slot::StateCode), "NY");
      // Count is the seventh value of kFullHdr.
      EXPECT_EQ(file->Header->Count, 5);
    }
    std::remove(dir_.File("ab12345.hdr").c_str());
  }
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(GadroFileTest, NamesAndPaths) {
  Make({"FULL=AB12345"});
  // The folder is passed without its trailing separator, and FullPath is expected to add it back.
  auto file = std::make_unique<TGadroFile>(&context_, "ab12345.dbf", dir_.path().substr(0, dir_.path().size() - 1),
                                           gftSuperQuiet, kivo_);
  EXPECT_TRUE(file->IsOpen);
  EXPECT_EQ(file->FullPath, dir_.path() + "ab12345.dbf");
  EXPECT_EQ(file->HeaderName, "ab12345.HDR");
  EXPECT_EQ(Open("AB12345", gftSuperQuiet)->HeaderName, "AB12345.HDR");
  EXPECT_EQ(Open("RULE.DBF", gftRule)->HeaderName, "");
}

TEST_F(GadroFileTest, OnlyAProgramThatConvertsRewritesTheHeader) {
  Make({"FULL=AB12345"});
  const std::string numeric = "012\r\n0003\r\n1\r\n2009\r\n36\r\n7\r\n5\r\n";
  // The list line gives NY the codes 31 and 36. With data year 2009 the header's 36 is looked up
  // in the later column and matches NY.
  ASSERT_TRUE(test::WriteFileBytes(programDir_.File("States03.txt"), "NY3136New York\r\n"));
  ASSERT_TRUE(test::WriteFileBytes(dir_.File("AB12345.HDR"), numeric));
  const FolderSnapshot before(dir_.path());
  {
    auto file = Open("AB12345.DBF", gftSuperQuiet);
    EXPECT_TRUE(file->IsOpen);
    // Opened through kivo_, the code stays numeric and the abbreviation slot stays empty.
    EXPECT_EQ(file->HeaderValues.Get(Slot::StateAbbreviation), "");
  }
  EXPECT_TRUE(FolderSnapshot(dir_.path()) == before) << "the header was written";
  {
    // The GADRO program path points into programDir_, the folder that holds States03.txt, so this
    // open converts.
    TGadroFile file(&context_, "AB12345.DBF", dir_.path(), gftSuperQuiet, programDir_.File("GADRO"));
    EXPECT_TRUE(file.IsOpen);
    EXPECT_EQ(file.HeaderValues.Get(Slot::StateAbbreviation), "NY");
  }
  // Only the state line changes, from 36 to NY, which gives exactly kFullHdr.
  EXPECT_EQ(test::ReadFileBytes(dir_.File("AB12345.HDR")), kFullHdr);
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(GadroFileTest, SearchesFindACertificateOrStayWhereTheyCan) {
  // Physical record numbers are 1 for 000030, 2 for 000010, 3 for 000050, 4 for 000020 and 5 for
  // 000040.
  Make({"SEARCH=AB12345"});  // records 000030, 000010, 000050, 000020 (deleted), 000040
  auto file = Open("AB12345.DBF", gftSuperQuiet);
  ASSERT_TRUE(file->IsOpen);
  xbase::Table& data = file->SupGadro->Data;
  SuperRecord rec;
  rec.CERT_NMB = "before";

  // Not yet on a record: the table goes to its top, Rec stays.
  EXPECT_EQ(file->FindSuperRecord(rec, "000025"), -1);
  EXPECT_EQ(rec.CERT_NMB, "before");
  // RecNo 2 holds 000010, the lowest certificate, so "the top" is the first record in certificate
  // order, not the first physical record.
  EXPECT_EQ(data.RecNo(), 2);

  EXPECT_EQ(file->FindSuperRecord(rec, "000040"), 0);
  EXPECT_EQ(rec.CERT_NMB, "000040");
  EXPECT_EQ(TrimRightBlanks(rec.DESCR_LIN1), "CERT 000040");
  // 000040 is the fifth physical record.
  EXPECT_EQ(data.RecNo(), 5);

  // Missing between two present keys (000020 only in a deleted record): back
  // on the record the table stood on, read again.
  rec = SuperRecord{};
  EXPECT_EQ(file->FindSuperRecord(rec, "000020"), -1);
  EXPECT_EQ(rec.CERT_NMB, "000040");
  EXPECT_EQ(data.RecNo(), 5);

  // Past the last key: the top, Rec as it was.
  rec.CERT_NMB = "before";
  EXPECT_EQ(file->FindSuperRecord(rec, "999999"), -1);
  EXPECT_EQ(rec.CERT_NMB, "before");
  EXPECT_EQ(data.RecNo(), 2);

  // A search that succeeds right after a failed one finds keys after and before the table's
  // position alike.
  EXPECT_EQ(file->FindSuperRecord(rec, "000050"), 0);
  EXPECT_EQ(rec.CERT_NMB, "000050");
  EXPECT_EQ(file->FindSuperRecord(rec, "000010"), 0);
  EXPECT_EQ(rec.CERT_NMB, "000010");
}

TEST_F(GadroFileTest, SearchesInATableWithoutLiveRecordsFindNothing) {
  Make({"ALL_DELETED=AB12345", "EMPTY=CD12345"});
  // Neither table has a live record: one has every record deleted, the other has none. The loud
  // kind is used and still shows no box.
  for (const char* name : {"AB12345.DBF", "CD12345.DBF"}) {
    SCOPED_TRACE(name);
    auto file = Open(name, gftSuper);
    ASSERT_TRUE(file->IsOpen);
    SuperRecord rec;
    rec.CERT_NMB = "before";
    // The repeated 000030 and a key past the end check that an earlier failure changes nothing
    // later; rec keeps "before" throughout.
    for (const char* cert : {"000030", "000010", "000030", "999999"}) {
      EXPECT_EQ(file->FindSuperRecord(rec, cert), -1) << cert;
      EXPECT_EQ(rec.CERT_NMB, "before");
    }
  }
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(GadroFileTest, NavigationFollowsTheSelectedOrder) {
  Make({"SEARCH=AB12345"});
  auto file = Open("AB12345.DBF", gftSuperQuiet);
  ASSERT_TRUE(file->IsOpen);
  SuperRecord rec;
  EXPECT_EQ(file->FirstSuperRecord(rec), 0);
  // The default order is by certificate, and the first live record is 000010.
  EXPECT_EQ(rec.CERT_NMB, "000010");
  std::vector<std::string> seen;
  while (file->NextSuperRecord(rec) == 0) seen.push_back(rec.CERT_NMB);
  EXPECT_EQ(seen, (std::vector<std::string>{"000030", "000040", "000050"}));
  EXPECT_EQ(rec.CERT_NMB, "000050");  // the last one, read again at the bottom
  EXPECT_EQ(file->FirstSuperRecord(rec), 0);
  // After First, Last reaches 000050.
  EXPECT_EQ(file->LastSuperRecord(rec), 0);
  EXPECT_EQ(rec.CERT_NMB, "000050");

  // Each index selects a different first record: order 2 starts at 000020, the deleted record;
  // order 0 at 000030, the first physical record; order 1 at 000010, the certificate order again.
  EXPECT_TRUE(file->SelectOrder(2));
  EXPECT_EQ(file->FirstSuperRecord(rec), 0);
  EXPECT_EQ(rec.CERT_NMB, "000020");
  EXPECT_TRUE(file->SelectOrder(0));
  EXPECT_EQ(file->FirstSuperRecord(rec), 0);
  EXPECT_EQ(rec.CERT_NMB, "000030");
  EXPECT_TRUE(file->SelectOrder(1));
  EXPECT_EQ(file->FirstSuperRecord(rec), 0);
  EXPECT_EQ(rec.CERT_NMB, "000010");
}

TEST_F(GadroFileTest, TheOtherKinds) {
  Make({"PC", "FULL", "RULE", "FULL=GADTIME"});
  {
    auto pc = Open("PC.DBF", gftPcGadro);
    ASSERT_TRUE(pc->IsOpen);
    // A PC table is opened with a header but without SupGadro.
    EXPECT_TRUE(pc->Header);
    EXPECT_FALSE(pc->SupGadro);
    PcRecord rec;
    EXPECT_EQ(pc->FirstPcRecord(rec), 0);
    EXPECT_EQ(rec.CERT_NMB, "654321");
    // The PC fixture has one record, so Next fails at once.
    EXPECT_EQ(pc->NextPcRecord(rec), -1);
    SuperRecord super;
    EXPECT_EQ(pc->FindSuperRecord(super, "654321"), 0);  // not a kind it searches
    EXPECT_TRUE(pc->SelectOrder(1));
  }
  EXPECT_TRUE(ui_.shown().empty());
  const std::string notPc = "The file you have selected is not a PCGADRO file\nPlease re-select.";
  // Both a companion table and an internal-name table get the PC refusal text, not the
  // internal-use one, and errorCode stays 0.
  EXPECT_FALSE(Open("FULL.DBF", gftPcGadro)->IsOpen);
  EXPECT_FALSE(Open("GADTIME.DBF", gftPcGadro)->IsOpen);
  EXPECT_EQ(ui_.Messages(), (std::vector<std::string>{notPc, notPc}));
  EXPECT_EQ(context_.errorCode, 0);
  ui_.Clear();

  // A rule table opens with Rule set, has no header, and rejects SelectOrder.
  auto rule = Open("RULE.DBF", gftRule);
  EXPECT_TRUE(rule->IsOpen);
  EXPECT_TRUE(rule->Rule);
  EXPECT_FALSE(rule->Header);
  EXPECT_FALSE(rule->SelectOrder(1));
  // Only a table that really opened counts as open.
  EXPECT_FALSE(Open("NOSUCH.DBF", gftPcGadro)->IsOpen);
  EXPECT_FALSE(Open("NOSUCH.DBF", gftRule)->IsOpen);
  // A kind value outside the enumerators opens nothing, builds no SupGadro and shows no box.
  auto unknown = Open("FULL.DBF", static_cast<GadroFileType>(7));
  EXPECT_FALSE(unknown->IsOpen);
  EXPECT_FALSE(unknown->SupGadro);
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(GadroFileTest, CloseLetsOtherProgramsHaveTheTable) {
  Make({"FULL=AB12345"});
  auto file = Open("AB12345.DBF", gftSuperQuiet);
  ASSERT_TRUE(file->IsOpen);
  // While the file is open, another program cannot get an exclusive lock on the .DBF.
  EXPECT_FALSE(test::xbase::OtherProgramGetsExclusiveLock(dir_.File("AB12345.DBF")));
  file->Close();
  EXPECT_FALSE(file->IsOpen);
  EXPECT_TRUE(test::xbase::OtherProgramGetsExclusiveLock(dir_.File("AB12345.DBF")));
  // A second Close on an already closed file, and destruction after it, must both go through
  // without failing.
  file->Close();
  file.reset();
}

}  // namespace
}  // namespace kivo::companion
