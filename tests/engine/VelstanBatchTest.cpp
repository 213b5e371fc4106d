// The translation run over a .VIN file: the sample's files compared byte for
// byte with files derived by hand, the listing switch, an empty input, short
// lines, the progress window with Cancel, and the runs that cannot start or
// stop early (missing input or table, no disk space, a failed write).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "VelstanFixture.h"
#include "platform/sys/FileNames.h"
#include "support/CrashSweep.h"
#include "support/LockHolder.h"
#include "shared/Edition.h"
#include "shared/TextUtil.h"

namespace kivo::engine {
namespace {

const std::string kSampleTables = std::string(KIVO_SOURCE_DIR) + "/data/sample/Tables/";
const std::string kFixtures = std::string(KIVO_FIXTURES_DIR) + "/velstan/";

const char* const kVstntab = "I219 | CD | I10  | I159 | I119\n";

// A progress window that records what the run asks of it; Cancel is pressed
// while the record of cancelAtText's progress text is being worked on.
struct ProgressLog {
  std::string title;
  bool textVisible = false;
  bool executed = false;
  std::vector<int> positions;
  std::vector<std::string> texts;
  int cancelAtText = 0;  // 0: never
  bool pressed = false;
};

class ScriptedProgress : public VelstanProgress {
 public:
  explicit ScriptedProgress(ProgressLog& log) : log_(log) {}
  void SetProgressTitle(const std::string& title) override { log_.title = title; }
  void SetProgressTextVisible(bool visible) override { log_.textVisible = visible; }
  bool Execute() override { return log_.executed = true; }
  void setPosition(int position) override {
    log_.positions.push_back(position);
    if (position == 0) log_.pressed = false;
    cancelled_ = log_.pressed;
  }
  void setProgressText(const std::string& text) override {
    log_.texts.push_back(text);
    if (static_cast<int>(log_.texts.size()) == log_.cancelAtText) log_.pressed = true;
  }
  bool Cancelled() const override { return cancelled_; }

 private:
  ProgressLog& log_;
  bool cancelled_ = false;
};

class VelstanBatchTest : public VelstanFixture {
 protected:
  VelstanBatchTest() {
    previous_ = SetVelstanProgressFactory([this] { return std::make_unique<ScriptedProgress>(progress); });
  }
  ~VelstanBatchTest() override { SetVelstanProgressFactory(previous_); }

  ProgressLog progress;

 private:
  VelstanProgressFactory previous_;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The sample's certificates, translated with the sample's tables of the 2010
// edition, give the .VLN, .VNS and .VST derived by hand.
TEST_F(VelstanBatchTest, SampleTranslatesToTheFilesDerivedByHand) {
  names = MakeRunFileNames(dir.File("DEMO10.KIN"), kSampleTables);
  DecisionTables sampleTables(kSampleTables, kEdition2010.tableSuffix);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("DEMO10.VIN"), test::ReadFileBytes(kFixtures + "DEMO10.VIN")));
  VelstanBatch batch(names, sampleTables);
  ASSERT_EQ(batch.RunVelstanBatch(dir.File("DEMO10.VIN"), true), kVelstanDone);

  EXPECT_EQ(test::ReadFileBytes(dir.File("DEMO10.VLN")), test::ReadFileBytes(kFixtures + "DEMO10.VLN"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("DEMO10.VNS")), test::ReadFileBytes(kFixtures + "DEMO10.VNS"));
  EXPECT_EQ(test::ReadFileBytes(dir.File("DEMO10.VST")),
            Replace(test::ReadFileBytes(kFixtures + "DEMO10.VST"), "@DIR@", dir.path()));
  EXPECT_TRUE(ui.Texts().empty());

  // Every written record is counted by exactly one of the status counters.
  const TVLNstats* stats = VlnStats();
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->RecordsWithConversions + stats->RecordsWithArtificialCodes +
                stats->RecordsWithDuplicatesDeleted + stats->RecordsWithNoAction,
            stats->RecordsTranslated);

  // The progress window: its title, a text and a position per record; 99 %
  // at the last record (306 of every 308 bytes are counted).
  EXPECT_EQ(progress.title, "Processing  VELSTAN Batch DEMO10.VIN ...");
  EXPECT_TRUE(progress.textVisible);
  EXPECT_TRUE(progress.executed);
  ASSERT_EQ(progress.texts.size(), 6u);
  EXPECT_EQ(progress.texts[0], "CERT# 000101    Record # 00001 of 00006");
  EXPECT_EQ(progress.texts[5], "CERT# 000106    Record # 00006 of 00006");
  ASSERT_FALSE(progress.positions.empty());
  EXPECT_EQ(progress.positions.back(), 99);
}

TEST_F(VelstanBatchTest, WithoutTheListingNoVnsIsWritten) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"})});
  ASSERT_EQ(Run(false), kVelstanDone);
  EXPECT_FALSE(test::FileExists(VnsPath()));
  EXPECT_EQ(Blocks(), std::vector<std::string>{"3X59  I119"});
}

// The listing is named after the .VST name with its extension replaced, even
// when ".VST" stands in the folder's name.
TEST_F(VelstanBatchTest, ListingNameReplacesOnlyTheExtension) {
  const std::string folder = dir.File("RUN.VST.D/");
  std::filesystem::create_directory(folder);
  names = MakeRunFileNames(folder + "T.KIN", dir.path());
  BuildTables(kVstntab);
  ASSERT_TRUE(test::WriteFileBytes(folder + "T.VIN", VinRecord("000001", "X59", {"11I10"}) + "\r\n"));
  VelstanBatch batch(names, tables);
  EXPECT_EQ(batch.ListingPath(), folder + "T.VNS");
  ASSERT_EQ(batch.RunVelstanBatch(folder + "T.VIN", true), kVelstanDone);
  EXPECT_TRUE(test::FileExists(folder + "T.VNS"));
  EXPECT_TRUE(test::FileExists(folder + "T.VST"));
}

TEST_F(VelstanBatchTest, EmptyInputGivesEmptyOutputAndZeroCounts) {
  BuildTables(kVstntab);
  WriteVin({});
  ASSERT_EQ(Run(), kVelstanDone);
  EXPECT_TRUE(test::FileExists(VlnPath()));
  EXPECT_EQ(test::ReadFileBytes(VlnPath()), "");
  const std::string vst = test::ReadFileBytes(VstPath());
  EXPECT_NE(vst.find("\r\n     0  TOTAL RECORDS READ\r\n\r\r\n     0  TOTAL RECORDS THROUGH AXIS CONVERSION PHASE\r\n"),
            std::string::npos);
  EXPECT_NE(vst.find("        0  NUMBER OF AMBIVALENT LINKAGES USED FROM TABLE 3\r\n"), std::string::npos);
  // Every one of the 16 counter lines of the summary shows 0.
  const std::string rule = "        ----------------------------------------\r\n";
  std::size_t at = vst.find(rule);
  ASSERT_NE(at, std::string::npos);
  int counters = 0;
  for (at += rule.size(); at < vst.size();) {
    const std::size_t end = vst.find("\r\n", at);
    const std::string line = vst.substr(at, end - at);
    at = end + 2;
    if (line.empty() || line == "\r") continue;
    ++counters;
    EXPECT_EQ(line.substr(line.find_first_not_of(' '), 3), "0  ") << line;
  }
  EXPECT_EQ(counters, 16);
}

// Lines shorter than a record are padded with blanks; a blank last column
// becomes '.', any other character stays.
TEST_F(VelstanBatchTest, ShortLinesArePaddedAndTheLastColumnMarked) {
  BuildTables(kVstntab);
  std::string full = VinRecord("000003", "X59", {"11J189"});
  full.back() = 'Z';
  WriteVin({"", "2009NY000002", full});
  ASSERT_EQ(Run(), kVelstanDone);
  const auto records = VlnRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], std::string(406, ' ') + ".");
  EXPECT_EQ(records[1], "2009NY000002" + std::string(394, ' ') + ".");
  EXPECT_EQ(records[2].substr(0, 215), full.substr(0, 215));
  EXPECT_EQ(records[2].substr(215, 16), " X59  J189      ");
  EXPECT_EQ(records[2].substr(316), full.substr(215));
  EXPECT_EQ(records[2].back(), 'Z');
}

// The input is read in blocks; its lines are those that ReadTextLine gives
// with at most 309 characters: across block boundaries, a line too long for
// one record going on as the next, CR before the LF, an empty line and a
// last line without a line end.
TEST_F(VelstanBatchTest, InputLinesAreTheLinesReadTextLineReads) {
  BuildTables(kVstntab);
  std::string bytes;
  for (int i = 0; i < 250; ++i) bytes += VinRecord(std::to_string(100000 + i), "X59", {"11J189"}) + "\r\n";
  bytes += std::string(300, 'A') + std::string(100, 'B') + "\r\n";
  bytes += "2009NY000777\r\r\n\n";
  bytes += VinRecord("000888", "I10", {"11I10"}).substr(0, 250);
  ASSERT_TRUE(test::WriteFileBytes(VinPath(), bytes));

  std::vector<std::string> lines;
  {
    FileHandle in(std::fopen(VinPath().c_str(), "rb"));
    std::string line;
    while (ReadTextLine(line, 309, in.get()) == LineRead::Line) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 255u);
  ASSERT_EQ(Run(), kVelstanDone);
  const auto records = VlnRecords();
  ASSERT_EQ(records.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string expected = lines[i].substr(0, std::min<std::size_t>(lines[i].size(), 215));
    expected.resize(215, ' ');
    EXPECT_EQ(records[i].substr(0, 215), expected) << "line " << i;
  }
}

// A run that does not complete keeps nothing of itself: the previous
// .VLN, listing and report stay as they were.
TEST_F(VelstanBatchTest, CancelAnsweredYesStopsAndKeepsThePreviousFiles) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"}), VinRecord("000002", "X59", {"11I10", "21I10"}),
            VinRecord("000003", "X59", {"11J189"})});
  WritePreviousResults();
  progress.cancelAtText = 1;  // pressed while the first record was worked on
  ui.QueueAnswer(mrYes, "Stop processing and return to menu?");
  EXPECT_EQ(Run(), kVelstanStopped);
  EXPECT_TRUE(ui.AllAnswersUsed());
  ExpectPreviousResults();
}

TEST_F(VelstanBatchTest, CancelAnsweredNoGoesOn) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"}), VinRecord("000002", "X59", {"11I10", "21I10"}),
            VinRecord("000003", "X59", {"11J189"})});
  progress.cancelAtText = 1;
  ui.QueueAnswer(mrNo, "Stop processing and return to menu?");
  EXPECT_EQ(Run(), kVelstanDone);
  EXPECT_TRUE(ui.AllAnswersUsed());
  EXPECT_EQ(Blocks(), (std::vector<std::string>{"3X59  I119", "5X59  I10", " X59  J189"}));
  // The window was shown again at 0 before the second record.
  EXPECT_NE(std::find(progress.positions.begin(), progress.positions.end(), 0), progress.positions.end());
  EXPECT_EQ(progress.texts.size(), 3u);
}

TEST_F(VelstanBatchTest, MissingInputIsReportedAndNothingWritten) {
  BuildTables(kVstntab);
  EXPECT_EQ(Run(), kVelstanFailed);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Cannot open -- " + VinPath() + "\nFile does not exist."});
  EXPECT_FALSE(test::FileExists(VlnPath()));
  EXPECT_FALSE(test::FileExists(VstPath()));
  EXPECT_FALSE(progress.executed);
}

// A missing axis-translation table is reported once, when the run starts.
TEST_F(VelstanBatchTest, MissingTableStopsTheRunAtOnce) {
  BuildTable("CONV.2K9", "I129 | I119\n");
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"}), VinRecord("000002", "X59", {"11I10", "21I10"})});
  EXPECT_EQ(Run(), kVelstanFailed);
  EXPECT_EQ(ui.Messages(),
            std::vector<std::string>{"Cannot open - " + dir.File("VSTNTAB.2K9") + " No such file or directory"});
  EXPECT_FALSE(test::FileExists(VlnPath()));
}

// A damaged VSTNTAB or CONV stops the run before anything is written; an
// empty one is refused like a damaged one.
TEST_F(VelstanBatchTest, DamagedTableStopsTheRunAtOnce) {
  // Two sound records of each: VSTNTAB's 28 bytes, CONV's 10.
  const std::string vstntab = "I10 | CD | I20\nI20 | CD | I30\n";
  const std::string conv = "I129 | I119\nI139 | I119\n";
  struct Case {
    const char* file;
    std::size_t keep;  // bytes of the sound table kept; -1: the records swapped
    const char* fault;
  } cases[] = {
      {"VSTNTAB.2K9", 0, "is empty"},
      {"VSTNTAB.2K9", 42, "size 42 is not a multiple of the record length 28"},
      {"VSTNTAB.2K9", static_cast<std::size_t>(-1), "record 2 is out of key order"},
      {"VSTNTAB.2K9", 1, "size 1 is not a multiple of the record length 28"},
      {"CONV.2K9", 0, "is empty"},
      {"CONV.2K9", 15, "size 15 is not a multiple of the record length 10"},
      {"CONV.2K9", static_cast<std::size_t>(-1), "record 2 is out of key order"},
      {"CONV.2K9", 1, "size 1 is not a multiple of the record length 10"},
  };
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"})});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.keep));
    BuildTables(vstntab, conv);
    const std::string sound = test::ReadFileBytes(dir.File(c.file));
    const std::size_t half = sound.size() / 2;
    ASSERT_TRUE(test::WriteFileBytes(dir.File(c.file), c.keep == static_cast<std::size_t>(-1)
                                                            ? sound.substr(half) + sound.substr(0, half)
                                                            : sound.substr(0, c.keep)));
    for (const std::string& path : {VlnPath(), VstPath(), VnsPath()}) std::filesystem::remove(path);
    ui.Clear();
    EXPECT_EQ(Run(), kVelstanFailed);
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Damaged table - " + dir.File(c.file) + " " + c.fault});
    EXPECT_FALSE(test::FileExists(VlnPath()));
    EXPECT_FALSE(test::FileExists(VstPath()));
  }
}

TEST_F(VelstanBatchTest, NoFreeSpaceStopsAndKeepsThePreviousFiles) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"})});
  WritePreviousResults();
  ui.SetFreeDiskBytes(0);
  EXPECT_EQ(Run(), kVelstanStopped);
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Out of disk space.  Clear space on drive and reprocess."});
  ExpectPreviousResults();
}

// A write that fails (here: past a file-size limit, in a child process)
// ends the run as one stopped for lack of space, never as completed.
TEST_F(VelstanBatchTest, FailedWriteStopsAndKeepsThePreviousFiles) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"}), VinRecord("000002", "X59", {"11J189"})});
  WritePreviousResults();
  const auto runLimited = [this] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{200, 200};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const bool stopped = Run() == kVelstanStopped;
    const bool told = ui.Messages() == std::vector<std::string>{"Out of disk space.  Clear space on drive and reprocess."};
    return stopped && told ? 0 : 1;
  };
  EXPECT_EXIT(std::_Exit(runLimited()), ::testing::ExitedWithCode(0), "");
  ExpectPreviousResults();
}

// The translation stopped at any write, rename or delete of a file leaves
// the previous or the new version of each file, and runs again into the
// uninterrupted results.
TEST_F(VelstanBatchTest, ARunStoppedAtAnyFileOperationKeepsWholeFiles) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"}), VinRecord("000002", "X59", {"11I10", "21I10"}),
            VinRecord("000003", "X59", {"11J189"})});
  WritePreviousResults();
  test::SweepCrashes({dir.path(), [this] { Run(); }, nullptr});
}

TEST_F(VelstanBatchTest, LinksAtTheOutputNamesAreReplacedNotWrittenThrough) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"})});
  test::TempDir outside;
  for (const std::string& path : {VlnPath(), VnsPath(), VstPath()}) {
    const std::string target = outside.File(sys::FileNameOf(path));
    ASSERT_TRUE(test::WriteFileBytes(target, "outside"));
    std::filesystem::create_symlink(target, path);
  }
  ASSERT_EQ(Run(), kVelstanDone);
  for (const std::string& path : {VlnPath(), VnsPath(), VstPath()}) {
    EXPECT_EQ(test::ReadFileBytes(outside.File(sys::FileNameOf(path))), "outside") << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << path;
  }
  EXPECT_EQ(Blocks(), std::vector<std::string>{"3X59  I119"});
}

// A .VIN in another folder has its .VST beside it, outside the commit: a
// link or a FIFO (here with a reader, so that a write into it shows instead
// of waiting) at that name is replaced too, never written through.
TEST_F(VelstanBatchTest, AReportOutsideTheOutputsFolderIsReplacedNotWrittenThrough) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"})});
  test::TempDir elsewhere;
  const std::string vin = elsewhere.File("T.VIN");
  const std::string vst = elsewhere.File("T.VST");
  std::filesystem::copy_file(VinPath(), vin);
  ASSERT_TRUE(test::WriteFileBytes(elsewhere.File("target"), "outside"));
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    std::filesystem::remove(vst);
    int reader = -1;
    if (fifo) {
      ASSERT_EQ(::mkfifo(vst.c_str(), 0600), 0);
      reader = ::open(vst.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    } else {
      std::filesystem::create_symlink(elsewhere.File("target"), vst);
    }
    VelstanBatch batch(names, tables);
    EXPECT_EQ(batch.RunVelstanBatch(vin, true), kVelstanDone);
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing went into the FIFO
      ::close(reader);
    }
    EXPECT_EQ(test::ReadFileBytes(elsewhere.File("target")), "outside");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(vst)));
    EXPECT_NE(test::ReadFileBytes(vst).find("STATISTICAL SUMMARY FOR VELSTAN CYCLE"), std::string::npos);
  }
}

// A .VIN of another folder has its .VST written through a commit of the
// report's own family there, under that family's lock: when the report
// cannot be written (its family in use elsewhere, a folder at its name),
// the translation fails saying why, and neither its results nor its report
// replace the previous ones.
TEST_F(VelstanBatchTest, AReportOutsideTheOutputsFolderThatCannotBeWrittenFailsTheRun) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"})});
  test::TempDir elsewhere;
  const std::string vin = elsewhere.File("T.VIN");
  const std::string vst = elsewhere.File("T.VST");
  std::filesystem::copy_file(VinPath(), vin);
  WritePreviousResults();
  {
    ASSERT_TRUE(test::WriteFileBytes(vst, "previous report\r\n"));
    const test::LockHolder other(vin);
    ASSERT_TRUE(other.Held());
    VelstanBatch batch(names, tables);
    EXPECT_EQ(batch.RunVelstanBatch(vin, true), kVelstanStopped);
    ASSERT_EQ(ui.Texts().size(), 1u);
    EXPECT_EQ(ui.Texts()[0].rfind(vst + " is in use by ", 0), 0u) << ui.Texts()[0];
    EXPECT_EQ(test::ReadFileBytes(vst), "previous report\r\n");
    ExpectPreviousResults();
  }
  ui.Clear();
  std::filesystem::remove(vst);
  std::filesystem::create_directory(vst);
  VelstanBatch batch(names, tables);
  EXPECT_EQ(batch.RunVelstanBatch(vin, true), kVelstanStopped);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Unable to write file - " + vst + "\nIs a directory"});
  EXPECT_TRUE(std::filesystem::is_directory(vst));
  ExpectPreviousResults();
  for (const auto& entry : std::filesystem::directory_iterator(elsewhere.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".kivo-")) << entry.path();
}

// A .VST file that cannot be written fails the translation with a message
// that names it, and no .VLN is left without its statistics.
TEST_F(VelstanBatchTest, UnwritableStatisticsFileFailsTheRun) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"})});
  std::filesystem::create_directory(VstPath());
  EXPECT_EQ(Run(false), kVelstanStopped);
  EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Unable to write file - " + VstPath() + "\nIs a directory"});
  EXPECT_FALSE(test::FileExists(VlnPath()));
  EXPECT_TRUE(std::filesystem::is_directory(VstPath()));
}

// The run on the current run's .VIN file finds its names and tables through
// the shared run files.
TEST_F(VelstanBatchTest, RunOnOutputUsesTheSharedRunFileNames) {
  BuildTables(kVstntab);
  WriteVin({VinRecord("000001", "X59", {"11I219", "21I10"})});
  const RunFileNames saved = SharedRunFiles().Names();
  const Edition& edition = CurrentEdition();
  SetCurrentEdition(kEdition2009);
  SharedRunFiles().SetRunFileNames(dir.File("T.KIN"), dir.path());
  const int result = RunVelstanOnOutput(false);
  SharedRunFiles().SetNames(saved);
  SetCurrentEdition(edition);
  EXPECT_EQ(result, kVelstanDone);
  EXPECT_EQ(Blocks(), std::vector<std::string>{"3X59  I119"});
}

}  // namespace
}  // namespace kivo::engine
