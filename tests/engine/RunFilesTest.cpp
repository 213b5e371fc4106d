// The run-file names and the run-file streams, on real files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/RunFiles.h"
#include "engine/RunStatistics.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

const std::string kZeroRecord(kCertificateRecordLength, '\0');

std::string Repeat(std::string_view pattern, std::size_t length) {
  std::string out;
  while (out.size() < length) out += pattern;
  out.resize(length);
  return out;
}

// ---- names ---------------------------------------------------------------

TEST(RunFileNamesTest, AllNamesShareTheInputBaseName) {
  const RunFileNames names = MakeRunFileNames("/data/ABC.VLN", "/tables/");
  EXPECT_EQ(names.Directory, "/data/");
  EXPECT_EQ(names.TablesDir, "/tables/");
  EXPECT_EQ(names.InputName, "ABC.KIN");
  EXPECT_EQ(names.OutputName, "ABC.VIN");
  EXPECT_EQ(names.MessageName, "ABC.KMS");
  EXPECT_EQ(names.RejectName, "ABC.KRJ");
  EXPECT_EQ(names.StatsName, "ABC.KST");
  EXPECT_EQ(names.GadroRejectName, "ABC.GRJ");
  EXPECT_EQ(names.VlnName, "ABC.VLN");
  EXPECT_EQ(names.VstName, "ABC.VST");
  EXPECT_EQ(names.BaseName(), "ABC");
  EXPECT_EQ(names.PathOf(names.RejectName), "/data/ABC.KRJ");
}

TEST(RunFileNamesTest, SplitsFolderAndBaseName) {
  struct Case {
    std::string path;
    std::string directory;
    std::string inputName;
  };
  const Case cases[] = {
      {"ABC.KIN", "", "ABC.KIN"},                            // bare name: current folder
      {"/data/ABC", "/data/", "ABC.KIN"},                    // no extension
      {"/data.dir/FILE", "/data.dir/", "FILE.KIN"},          // a dot in the folder only
      {"rel/sub/NY09.001.KIN", "rel/sub/", "NY09.001.KIN"},  // the last dot begins the extension
      {"/data/LONGNAME12.kin", "/data/", "LONGNAME12.KIN"},  // longer than eight: kept whole
  };
  for (const Case& c : cases) {
    const RunFileNames names = MakeRunFileNames(c.path, "T/");
    EXPECT_EQ(names.Directory, c.directory) << c.path;
    EXPECT_EQ(names.InputName, c.inputName) << c.path;
    EXPECT_EQ(names.TablesDir, "T/") << c.path;
  }
}

TEST(RunFileNamesTest, SetRunFileNamesReplacesTheNames) {
  RunFiles files;
  files.SetRunFileNames("/one/AAA.KIN", "/t1/");
  files.SetRunFileNames("/two/BBB.VIN", "/t2/");
  EXPECT_EQ(files.Names().Directory, "/two/");
  EXPECT_EQ(files.Names().MessageName, "BBB.KMS");
  EXPECT_EQ(files.GetTablesDir(), "/t2/");
}

// ---- streams -------------------------------------------------------------

class RunFilesTest : public testing::Test {
 protected:
  RunFilesTest() { files.SetRunFileNames(dir.File("ABC.KIN"), "/tables/"); }

  TempDir dir;
  RunFiles files;
  SelectionRunStatistics stats;
};

TEST_F(RunFilesTest, MessageRecordsAre263BytesEndingCrLf) {
  const MessageRecord first(Repeat("2009NY00123401  message one ", kMessageRecordLength));
  const MessageRecord second("2009NY00123402  short");
  ASSERT_TRUE(files.OpenMessageFile());
  EXPECT_TRUE(files.WriteMessageRecord(first));
  // The record is flushed: it is on disk before the file is closed.
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.KMS")).size(), 263u);
  EXPECT_TRUE(files.WriteMessageRecord(second));
  EXPECT_TRUE(files.CloseMessageFile());

  const std::string expected = first.text() + "\r\n" + "2009NY00123402  short" + std::string(240, ' ') + "\r\n";
  ASSERT_EQ(expected.size(), 526u);
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.KMS")), expected);
}

TEST_F(RunFilesTest, WritesWithoutAnOpenFileFail) {
  EXPECT_FALSE(files.WriteMessageRecord(MessageRecord()));
  EXPECT_FALSE(files.WriteOutputRecord(SelectionRecord()));
  EXPECT_FALSE(files.WriteRejectLine(RejectLine()));
  EXPECT_TRUE(files.CloseMessageFile());
  EXPECT_FALSE(FileExists(dir.File("ABC.KMS")));
}

TEST_F(RunFilesTest, OpeningAnOpenOutputFileKeepsItsRecords) {
  const SelectionRecord first(std::string(kSelectionRecordLength, '1'));
  const SelectionRecord second(std::string(kSelectionRecordLength, '2'));
  ASSERT_TRUE(files.OpenOutputFile());
  EXPECT_TRUE(files.WriteOutputRecord(first));
  ASSERT_TRUE(files.OpenOutputFile());
  EXPECT_TRUE(files.WriteOutputRecord(second));
  // The same file named another way is the same file: not opened again.
  files.SetRunFileNames(dir.File("./ABC.KIN"), "/tables/");
  ASSERT_TRUE(files.OpenOutputFile());
  EXPECT_TRUE(files.WriteOutputRecord(first));
  EXPECT_TRUE(files.CloseOutputFile());
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.VIN")),
            first.text() + "\r\n" + second.text() + "\r\n" + first.text() + "\r\n");
}

TEST_F(RunFilesTest, OpeningAfterTheNamesChangedSwitchesToTheNewFiles) {
  // A stream still open on the files of ABC is closed when the names of
  // XYZ are current and the stream is opened again; later records go to
  // the XYZ files.
  const MessageRecord message("2009NY00000101  codes");
  const RejectLine reject("NY4000001");
  const SelectionRecord selection("2009NY000001");
  ASSERT_TRUE(files.OpenMessageFile());
  ASSERT_TRUE(files.OpenRejectFile());
  ASSERT_TRUE(files.OpenOutputFile());
  EXPECT_TRUE(files.WriteMessageRecord(message));
  EXPECT_TRUE(files.WriteOutputRecord(selection));

  files.SetRunFileNames(dir.File("XYZ.KIN"), "/tables/");
  ASSERT_TRUE(files.OpenMessageFile());
  ASSERT_TRUE(files.OpenRejectFile());
  ASSERT_TRUE(files.OpenOutputFile());
  EXPECT_TRUE(files.WriteMessageRecord(message));
  EXPECT_TRUE(files.WriteRejectLine(reject));
  EXPECT_TRUE(files.WriteOutputRecord(selection));
  EXPECT_TRUE(files.CloseAll());

  const std::string messageLine = "2009NY00000101  codes" + std::string(240, ' ') + "\r\n";
  const std::string selectionLine = "2009NY000001" + std::string(294, ' ') + "\r\n";
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.KMS")), messageLine);
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.VIN")), selectionLine);  // closed whole at the switch
  EXPECT_FALSE(FileExists(dir.File("ABC.KRJ")));                 // empty: removed at the switch
  EXPECT_EQ(ReadFileBytes(dir.File("XYZ.KMS")), messageLine);
  EXPECT_EQ(ReadFileBytes(dir.File("XYZ.KRJ")), "NY4000001\r\n");
  EXPECT_EQ(ReadFileBytes(dir.File("XYZ.VIN")), selectionLine);
}

TEST_F(RunFilesTest, RejectFileClosedAfterTheNamesChangedIsTheOneOpened) {
  ASSERT_TRUE(files.OpenRejectFile());
  ASSERT_TRUE(WriteFileBytes(dir.File("XYZ.KRJ"), ""));  // empty, but not the open one
  files.SetRunFileNames(dir.File("XYZ.KIN"), "");
  EXPECT_TRUE(files.CloseRejectFile());
  EXPECT_FALSE(FileExists(dir.File("ABC.KRJ")));
  EXPECT_TRUE(FileExists(dir.File("XYZ.KRJ")));
}

TEST(RunFilesReprocessingTest, RejectListFollowsTheDirectory) {
  TempDir one;
  TempDir two;
  ASSERT_TRUE(WriteFileBytes(one.File("TEMP$$$.KRJ"), "NY4000001\r\nNY4000002\r\n"));
  ASSERT_TRUE(WriteFileBytes(two.File("TEMP$$$.KRJ"), "CA0000009\r\n"));
  RunFiles files;
  std::string line;
  files.SetRunFileNames(one.File("ABC.KIN"), "");
  ASSERT_TRUE(files.OpenRejectList());
  EXPECT_EQ(files.ReadRejectListLine(line), 10);
  EXPECT_EQ(line, "NY4000001");
  ASSERT_TRUE(files.OpenRejectList());  // same file: reading goes on
  EXPECT_EQ(files.ReadRejectListLine(line), 10);
  EXPECT_EQ(line, "NY4000002");

  files.SetRunFileNames(two.File("ABC.KIN"), "");
  ASSERT_TRUE(files.OpenRejectList());
  EXPECT_EQ(files.ReadRejectListLine(line), 10);
  EXPECT_EQ(line, "CA0000009");
  EXPECT_EQ(files.ReadRejectListLine(line), 0);
}

struct ReadCase {
  const char* name;
  std::string content;
  std::vector<std::pair<int, std::string>> reads;  // result and record, in order
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadInputRecordTest : public RunFilesTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadInputRecordTest, ReadsRecordsAndResults) {
  const ReadCase& c = GetParam();
  ASSERT_TRUE(WriteFileBytes(dir.File("ABC.KIN"), c.content));
  ASSERT_TRUE(files.OpenInputFile(dir.File("ABC.KIN")));
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    CertificateRecord record(std::string(kCertificateRecordLength, '?'));
    EXPECT_EQ(files.ReadInputRecord(record), c.reads[i].first) << "read " << i + 1;
    EXPECT_EQ(record.text(), c.reads[i].second) << "read " << i + 1;
  }
}

const std::string kFullLine = Repeat("2009NY000001-full-line-", kCertificateRecordLength);
const std::string kLongLine = Repeat("0123456789", 300);

INSTANTIATE_TEST_SUITE_P(
    RunFiles, ReadInputRecordTest,
    testing::Values(
        ReadCase{"FullLineCrLf", kFullLine + "\r\n", {{262, kFullLine}, {0, kZeroRecord}}},
        ReadCase{"ShortLineLf",
                 std::string(100, 'a') + "\n" + "bb\r\n",
                 {{101, std::string(100, 'a') + std::string(161, ' ')}, {3, "bb" + std::string(259, ' ')}}},
        ReadCase{"LastLineWithoutLineEnd", "abc", {{4, "abc" + std::string(258, ' ')}, {0, kZeroRecord}}},
        ReadCase{"LongLineInPieces",
                 kLongLine + "\r\n",
                 {{264, kLongLine.substr(0, 261)},
                  {38, kLongLine.substr(263) + std::string(224, ' ')},
                  {0, kZeroRecord}}},
        ReadCase{"CtrlZEndsTheFile",
                 kFullLine + "\r\n\x1A\r\n",
                 {{262, kFullLine}, {0, kZeroRecord}}},
        ReadCase{"EmptyFile", "", {{0, kZeroRecord}}}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST_F(RunFilesTest, ReadWithoutInputGivesZero) {
  CertificateRecord record;
  EXPECT_EQ(files.ReadInputRecord(record), 0);
  EXPECT_FALSE(files.OpenInputFile(dir.File("MISSING.KIN")));
  EXPECT_FALSE(files.InputOpen());
  EXPECT_EQ(files.ReadInputRecord(record), 0);
}

TEST_F(RunFilesTest, ReadErrorIsToldApartFromTheEnd) {
  // The memory file of this process is a regular file whose first page
  // cannot be read.
  std::filesystem::create_symlink("/proc/self/mem", dir.File("MEM.KIN"));
  ASSERT_TRUE(files.OpenInputFile(dir.File("MEM.KIN")));
  CertificateRecord record(std::string(kCertificateRecordLength, '?'));
  EXPECT_EQ(files.ReadInputRecord(record), -1);
  EXPECT_EQ(record.text(), kZeroRecord);
}

// A folder, a FIFO or a device in place of a file that is read is refused
// when it is opened, at once.
TEST_F(RunFilesTest, OnlyARegularFileIsOpenedForReading) {
  std::filesystem::create_directory(dir.File("DIR.KIN"));
  ASSERT_EQ(::mkfifo(dir.File("FIFO.KIN").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.File("ZERO.KIN"));
  ASSERT_EQ(::mkfifo(dir.File("TEMP$$$.KRJ").c_str(), 0600), 0);
  for (const char* name : {"DIR.KIN", "FIFO.KIN", "ZERO.KIN"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(files.OpenInputFile(dir.File(name)));
    EXPECT_FALSE(files.InputOpen());
  }
  files.SetRunFileNames(dir.File("FIFO.KIN"), "");
  EXPECT_FALSE(files.OpenRejectList());
}

TEST_F(RunFilesTest, OpenInputFileOnTheSamePathKeepsReadingOnAnotherSwitches) {
  ASSERT_TRUE(WriteFileBytes(dir.File("ABC.KIN"), "first\r\nsecond\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir.File("XYZ.KIN"), "other\r\n"));
  int modeQueries = 0;
  files.CommandLineModeSource = [&] {
    ++modeQueries;
    return true;
  };
  CertificateRecord record;

  ASSERT_TRUE(files.OpenInputFile(dir.File("ABC.KIN")));
  EXPECT_TRUE(files.CommandLineMode);
  EXPECT_EQ(files.ReadInputRecord(record), 6);

  ASSERT_TRUE(files.OpenInputFile(dir.File("ABC.KIN")));  // no-op: position kept
  EXPECT_EQ(files.ReadInputRecord(record), 7);
  EXPECT_EQ(record.Columns(1, 6), "second");
  EXPECT_EQ(modeQueries, 1);

  ASSERT_TRUE(files.OpenInputFile(dir.File("XYZ.KIN")));
  EXPECT_EQ(files.ReadInputRecord(record), 6);
  EXPECT_EQ(record.Columns(1, 5), "other");
  EXPECT_EQ(modeQueries, 2);

  // A name differing only in letter case finds the existing file.
  files.CloseInputFile();
  ASSERT_TRUE(files.OpenInputFile(dir.File("abc.kin")));
  EXPECT_EQ(files.ReadInputRecord(record), 6);
  EXPECT_EQ(record.Columns(1, 5), "first");
}

TEST_F(RunFilesTest, EmptyRejectFileIsDeletedAtClose) {
  ASSERT_TRUE(files.OpenRejectFile());
  EXPECT_TRUE(FileExists(dir.File("ABC.KRJ")));
  EXPECT_TRUE(files.CloseRejectFile());
  EXPECT_FALSE(FileExists(dir.File("ABC.KRJ")));
}

TEST_F(RunFilesTest, RejectLineIsElevenBytesAndCounted) {
  files.Statistics = &stats;
  ASSERT_TRUE(files.OpenRejectFile());
  EXPECT_TRUE(files.WriteRejectLine(RejectLine("004001234")));
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.KRJ")), "004001234\r\n");  // flushed at once
  EXPECT_TRUE(files.CloseRejectFile());
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.KRJ")), "004001234\r\n");
  EXPECT_EQ(stats.ArjRecordCount, 1u);
}

TEST_F(RunFilesTest, CommandLineRejectsGoToTheAcceptedRecordWriter) {
  struct Case {
    bool batchRejectsApart;
    bool writerResult;
    int expectedWriterCalls;
    bool expectedResult;
    std::string expectedRejectFile;
  };
  const Case cases[] = {
      {false, true, 1, true, ""},
      {false, false, 1, false, ""},  // the writer's failure is the result
      {true, true, 0, true, "NY0000042\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "apart " << c.batchRejectsApart << " writer " << c.writerResult);
    stats.Reset();
    int writerCalls = 0;
    files.Statistics = &stats;
    files.CommandLineMode = true;
    files.BatchRejectsApart = c.batchRejectsApart;
    files.AcceptedRecordWriter = [&] {
      ++writerCalls;
      return c.writerResult;
    };
    ASSERT_TRUE(files.OpenRejectFile());
    EXPECT_EQ(files.WriteRejectLine(RejectLine("NY0000042")), c.expectedResult);
    EXPECT_EQ(writerCalls, c.expectedWriterCalls);
    EXPECT_EQ(stats.ArjRecordCount, 1u);
    EXPECT_TRUE(files.CloseRejectFile());
    EXPECT_EQ(ReadFileBytes(dir.File("ABC.KRJ")), c.expectedRejectFile);
  }
}

TEST_F(RunFilesTest, CommandLineRejectWithoutWriterFails) {
  files.CommandLineMode = true;
  EXPECT_FALSE(files.WriteRejectLine(RejectLine("NY0000042")));
}

TEST_F(RunFilesTest, OutputRecordIsFollowedByCrLf) {
  const SelectionRecord record(Repeat("2009NY000007-selection-", kSelectionRecordLength));
  ASSERT_TRUE(files.OpenOutputFile());
  EXPECT_TRUE(files.WriteOutputRecord(record));
  EXPECT_TRUE(files.CloseOutputFile());
  const std::string bytes = ReadFileBytes(dir.File("ABC.VIN"));
  EXPECT_EQ(bytes.size(), 308u);
  EXPECT_EQ(bytes, record.text() + "\r\n");
}

TEST(RunFilesFailuresTest, FailedWritesAreReported) {
  // Every write to /dev/full fails for lack of space.
  RunFiles files;
  RunFileNames names;
  names.Directory = "/dev/";
  names.InputName = "NONE.KIN";
  names.MessageName = "full";
  names.RejectName = "full";
  names.OutputName = "full";
  files.SetNames(names);

  ASSERT_TRUE(files.OpenMessageFile());
  EXPECT_FALSE(files.WriteMessageRecord(MessageRecord()));

  ASSERT_TRUE(files.OpenRejectFile());
  EXPECT_FALSE(files.WriteRejectLine(RejectLine("NY0000001")));
  files.CloseRejectFile();
  EXPECT_TRUE(FileExists("/dev/full"));

  // The output is not flushed per record: the failure shows at the latest
  // when the file is closed.
  ASSERT_TRUE(files.OpenOutputFile());
  bool outputOk = files.WriteOutputRecord(SelectionRecord());
  outputOk = files.CloseOutputFile() && outputOk;
  EXPECT_FALSE(outputOk);
}

// While lines are buffered (the selection run's record loop), a file's first
// line is on the disk at once and every line is there, in order, after the
// close.
TEST_F(RunFilesTest, BufferedLinesAreAllWrittenByTheClose) {
  files.BufferLines = true;
  ASSERT_TRUE(files.OpenMessageFile());
  ASSERT_TRUE(files.OpenRejectFile());
  std::string messages;
  std::string rejects;
  for (int i = 0; i < 400; ++i) {
    const MessageRecord message(Repeat("2009NY" + std::to_string(100000 + i) + "01  buffered ", kMessageRecordLength));
    const RejectLine reject(std::to_string(100000000 + i).substr(0, 9));
    EXPECT_TRUE(files.WriteMessageRecord(message));
    EXPECT_TRUE(files.WriteRejectLine(reject));
    messages += message.text() + "\r\n";
    rejects += reject.text() + "\r\n";
    if (i == 0) {
      EXPECT_EQ(ReadFileBytes(dir.File("ABC.KMS")), messages);
      EXPECT_EQ(ReadFileBytes(dir.File("ABC.KRJ")), rejects);
    }
  }
  EXPECT_TRUE(files.CloseMessageFile());
  EXPECT_TRUE(files.CloseRejectFile());
  EXPECT_FALSE(files.WriteFailed());
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.KMS")), messages);
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.KRJ")), rejects);
}

// Run in a child process: writes 201 lines (the first one flushed) with the
// file size limited to 2000 bytes; 0 when the first line went through and
// the close reported the failure of the rest.
int WriteBeyondTheSizeLimit(RunFiles& files, bool messages) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{2000, 2000};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  files.BufferLines = true;
  const bool opened = messages ? files.OpenMessageFile() : files.OpenRejectFile();
  const auto write = [&] {
    return messages ? files.WriteMessageRecord(MessageRecord("2009NY00000101  line"))
                    : files.WriteRejectLine(RejectLine("NY0000001"));
  };
  const bool first = write();
  for (int i = 0; i < 200; ++i) write();
  const bool closed = messages ? files.CloseMessageFile() : files.CloseRejectFile();
  return opened && first && !closed ? 0 : 1;
}

// A buffered line that cannot be written (here: past the file-size limit,
// after the first line went through) is reported by the write that flushes
// it or, at the latest, by the close.
TEST_F(RunFilesTest, ABufferedLineThatCannotBeWrittenShowsByTheClose) {
  EXPECT_EXIT(std::_Exit(WriteBeyondTheSizeLimit(files, true)), ::testing::ExitedWithCode(0), "") << "messages";
  EXPECT_EXIT(std::_Exit(WriteBeyondTheSizeLimit(files, false)), ::testing::ExitedWithCode(0), "") << "rejects";
}

TEST_F(RunFilesTest, RareCauseRecordsAreAppendedAndCounted) {
  files.Statistics = &stats;
  const CertificateRecord first(Repeat("2009NY000001-rare-", kCertificateRecordLength));
  const CertificateRecord second(Repeat("2009NY000002-rare-", kCertificateRecordLength));
  EXPECT_TRUE(files.AppendRareCauseRecord(first));
  EXPECT_TRUE(files.AppendRareCauseRecord(second));
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.RAR")), first.text() + "\r\n" + second.text() + "\r\n");
  EXPECT_EQ(stats.RareCauseRecordCount, 2u);
}

TEST_F(RunFilesTest, RareCauseFileThatCannotBeOpenedCountsNothing) {
  files.Statistics = &stats;
  files.SetRunFileNames(dir.File("no-such-folder/ABC.KIN"), "");
  EXPECT_FALSE(files.AppendRareCauseRecord(CertificateRecord()));
  EXPECT_EQ(stats.RareCauseRecordCount, 0u);
}

// A write past a file-size limit (in a child process) fails the append;
// a folder at the name fails its open.
TEST_F(RunFilesTest, RareCauseWriteFailureIsReported) {
  const auto appendLimited = [this] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return files.AppendRareCauseRecord(CertificateRecord()) ? 1 : 0;
  };
  EXPECT_EXIT(std::_Exit(appendLimited()), ::testing::ExitedWithCode(0), "");
  std::filesystem::remove(dir.File("ABC.RAR"));
  std::filesystem::create_directory(dir.File("ABC.RAR"));
  EXPECT_FALSE(files.AppendRareCauseRecord(CertificateRecord()));
}

// In a run (lines buffered, under the run's commit), the rare-cause file
// stays open from its first record: every record is in its temporary once
// it is closed (here by an append outside the commit, which writes the real
// file), and the real file takes the temporary only at the commit.
TEST_F(RunFilesTest, RareCausesOfARunAreCompleteWhenTheFileCloses) {
  files.BufferLines = true;
  const std::string real = dir.File("ABC.RAR");
  std::string expected;
  sys::FileCommit commit(real);
  ASSERT_FALSE(commit.Stage(real, true).empty());
  files.Commit = &commit;
  for (int i = 0; i < 500; ++i) {
    const CertificateRecord record(Repeat("2009NY" + std::to_string(100000 + i), kCertificateRecordLength));
    ASSERT_TRUE(files.AppendRareCauseRecord(record, real));
    expected += record.text() + "\r\n";
  }
  EXPECT_FALSE(FileExists(real));
  files.Commit = nullptr;
  ASSERT_TRUE(files.AppendRareCauseRecord(CertificateRecord(), real));
  EXPECT_TRUE(files.CloseRareCauseFile());
  EXPECT_EQ(ReadFileBytes(real), CertificateRecord().text() + "\r\n");
  ASSERT_TRUE(commit.Commit());
  EXPECT_EQ(ReadFileBytes(real), expected);
  EXPECT_FALSE(files.WriteFailed());
}

// A buffered rare cause that cannot be written (past a file-size limit, in a
// child process) shows at the close at the latest, as a failed write of the
// real file.
TEST_F(RunFilesTest, ABufferedRareCauseThatCannotBeWrittenShowsByTheClose) {
  const auto appendLimited = [this] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{2000, 2000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    files.BufferLines = true;
    const std::string real = dir.File("ABC.RAR");
    sys::FileCommit commit(real);
    if (commit.Stage(real, true).empty()) return 3;
    files.Commit = &commit;
    const bool first = files.AppendRareCauseRecord(CertificateRecord(), real);
    for (int i = 0; i < 20; ++i) files.AppendRareCauseRecord(CertificateRecord(), real);
    const bool closed = files.CloseRareCauseFile();
    files.Commit = nullptr;
    return first && !closed && files.WriteFailed() && files.FailedWritePath() == real ? 0 : 1;
  };
  EXPECT_EXIT(std::_Exit(appendLimited()), ::testing::ExitedWithCode(0), "");
}

TEST_F(RunFilesTest, RareCausesAreNeverAppendedThroughALink) {
  test::TempDir outside;
  ASSERT_TRUE(WriteFileBytes(outside.File("target"), "outside\r\n"));
  std::filesystem::create_symlink(outside.File("target"), dir.File("ABC.RAR"));
  EXPECT_TRUE(files.AppendRareCauseRecord(CertificateRecord()));
  EXPECT_EQ(ReadFileBytes(outside.File("target")), "outside\r\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.File("ABC.RAR"))));
}

TEST_F(RunFilesTest, RejectListLinesLoseTrailingBlanks) {
  EXPECT_EQ(files.RejectListSize(), 0);
  const std::string longLine = Repeat("L123456789", 80);
  const std::string content = "NY4001234   \r\n004000001\n" + longLine + "\r\n";
  ASSERT_TRUE(WriteFileBytes(dir.File("TEMP$$$.KRJ"), content));
  EXPECT_EQ(files.RejectListSize(), static_cast<long long>(content.size()));

  std::string line = "stale";
  EXPECT_EQ(files.ReadRejectListLine(line), 0);  // not open yet
  ASSERT_TRUE(files.OpenRejectList());
  const std::pair<int, std::string> expected[] = {
      {13, "NY4001234"},
      {10, "004000001"},
      {76, longLine.substr(0, 75)},
      {6, longLine.substr(75)},
      {0, ""},
  };
  for (const auto& [result, text] : expected) {
    EXPECT_EQ(files.ReadRejectListLine(line), result);
    EXPECT_EQ(line, text);
  }
  files.CloseRejectList();
  EXPECT_EQ(files.ReadRejectListLine(line), 0);
}

TEST_F(RunFilesTest, CloseAllClosesEveryStream) {
  ASSERT_TRUE(WriteFileBytes(dir.File("ABC.KIN"), "line\r\n"));
  ASSERT_TRUE(files.OpenInputFile(dir.File("ABC.KIN")));
  ASSERT_TRUE(files.OpenMessageFile());
  ASSERT_TRUE(files.OpenRejectFile());
  ASSERT_TRUE(files.OpenOutputFile());
  EXPECT_TRUE(files.CloseAll());

  EXPECT_FALSE(files.InputOpen());
  EXPECT_FALSE(files.WriteMessageRecord(MessageRecord()));
  EXPECT_FALSE(files.WriteOutputRecord(SelectionRecord()));
  EXPECT_FALSE(FileExists(dir.File("ABC.KRJ")));  // empty reject file removed
  EXPECT_TRUE(FileExists(dir.File("ABC.KMS")));
}

// A close that fails (the message file lies on a full disk) does not keep
// CloseAll from closing the other files: the output written before is whole
// and an empty reject file is still removed.
TEST_F(RunFilesTest, CloseAllClosesEveryFileAfterAFailedClose) {
  ASSERT_EQ(::symlink("/dev/full", dir.File("ABC.KMS").c_str()), 0);
  const SelectionRecord record(Repeat("2009NY000008-selection-", kSelectionRecordLength));
  ASSERT_TRUE(files.OpenMessageFile());
  ASSERT_TRUE(files.OpenRejectFile());
  ASSERT_TRUE(files.OpenOutputFile());
  EXPECT_FALSE(files.WriteMessageRecord(MessageRecord()));
  EXPECT_TRUE(files.WriteOutputRecord(record));

  EXPECT_FALSE(files.CloseAll());
  EXPECT_EQ(ReadFileBytes(dir.File("ABC.VIN")), record.text() + "\r\n");
  EXPECT_FALSE(FileExists(dir.File("ABC.KRJ")));
  EXPECT_FALSE(files.WriteOutputRecord(record));
  EXPECT_FALSE(files.WriteMessageRecord(MessageRecord()));
  EXPECT_TRUE(files.CloseAll());  // nothing is left open to fail
}

}  // namespace
}  // namespace kivo::engine
