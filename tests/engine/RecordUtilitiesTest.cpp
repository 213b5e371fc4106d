// The record-file utilities on real files: the sort with its .BAK (and the
// byte order of the sort against LC_ALL=C sort), the rebuild of the .VIN
// file from a .VLN file keeping .VI$, the first and last certificate of a
// file, the substring copy and the extension replacement.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/RecordUtilities.h"
#include "shared/ScriptedUserInterface.h"
#include "shared/TextUtil.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileOperations.h"
#include "support/CrashSweep.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

using test::FileExists;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::string Padded(std::string_view text, std::size_t width, char fill = ' ') {
  std::string out(text);
  out.resize(width, fill);
  return out;
}

// ---- sort ------------------------------------------------------------------

// Out of order, a header record, a blank state code, an older data year, an
// empty and a blank line, a line ending in LF only, and a Ctrl-Z after the
// last line.
const std::string kUnsortedFile =
    "2009NY000003 third\r\n"
    "2009NY000000 header\r\n"
    "\r\n"
    "2009NY000001 first\n"
    "     \r\n"
    "2009  000007 no state\r\n"
    "2008NY000009 older year\r\n"
    "2009NY000002 second\r\n"
    "\x1a";

TEST(RecordUtilitiesTest, SortKeepsTheOriginalAsBakAndOrdersTheRecordLines) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string kin = dir.File("NY09012.KIN");
  ASSERT_TRUE(WriteFileBytes(kin, kUnsortedFile));

  EXPECT_TRUE(SortRecordFile(kin));

  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.BAK")), kUnsortedFile);
  EXPECT_EQ(ReadFileBytes(kin),
            "2008NY000009 older year\r\n"
            "2009  000007 no state\r\n"
            "2009NY000000 header\r\n"
            "2009NY000001 first\r\n"
            "2009NY000002 second\r\n"
            "2009NY000003 third\r\n");
  EXPECT_TRUE(ui.Messages().empty());
  // No temporary file is left beside the record file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

// An input left set-user-ID or set-group-ID (by another user, in a folder
// others may write) is sorted into a file of the coder's with only its
// permission bits, and where the .BAK is a copy (no hard link could be
// made) the copy has only them too.
TEST(RecordUtilitiesTest, ASortedInputAndItsCopiedBakHaveNoSetIdBit) {
  struct Case {
    const char* what;
    mode_t left;
    mode_t expected;
  };
  const Case cases[] = {{"set-user-ID", 04755, 0755}, {"set-group-ID", 02755, 0755}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUserInterface ui;
    ScopedUserInterface scope(ui);
    TempDir dir;
    const std::string kin = dir.File("NY09012.KIN");
    ASSERT_TRUE(WriteFileBytes(kin, kUnsortedFile));
    ASSERT_EQ(::chmod(kin.c_str(), c.left), 0);
    sys::SetLinkFailure(EPERM);
    const bool sorted = SortRecordFile(kin);
    sys::SetLinkFailure(0);
    EXPECT_TRUE(sorted);
    EXPECT_EQ(ReadFileBytes(dir.File("NY09012.BAK")), kUnsortedFile);
    struct stat info {};
    ASSERT_EQ(::stat(kin.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    ASSERT_EQ(::stat(dir.File("NY09012.BAK").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    EXPECT_TRUE(ui.Messages().empty());
  }
}

TEST(RecordUtilitiesTest, BackupAndFilterKeepsTheOrderAndReplacesAnOlderBakOfAnyCase) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string kin = dir.File("NY09012.KIN");
  ASSERT_TRUE(WriteFileBytes(kin, kUnsortedFile));
  ASSERT_TRUE(WriteFileBytes(dir.File("ny09012.bak"), "older generation\r\n"));

  EXPECT_TRUE(BackupAndFilterRecords(kin));

  EXPECT_FALSE(FileExists(dir.File("ny09012.bak")));
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.BAK")), kUnsortedFile);
  EXPECT_EQ(ReadFileBytes(kin),
            "2009NY000003 third\r\n"
            "2009NY000000 header\r\n"
            "2009NY000001 first\r\n"
            "2009  000007 no state\r\n"
            "2008NY000009 older year\r\n"
            "2009NY000002 second\r\n");
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(RecordUtilitiesTest, SortFindsTheFileWithoutRegardToCase) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("ny09012.kin"), "2009NY000002\r\n2009NY000001\r\n"));

  EXPECT_TRUE(SortRecordFile(dir.File("NY09012.KIN")));

  EXPECT_EQ(ReadFileBytes(dir.File("ny09012.kin")), "2009NY000001\r\n2009NY000002\r\n");
  EXPECT_EQ(ReadFileBytes(dir.File("ny09012.BAK")), "2009NY000002\r\n2009NY000001\r\n");
  EXPECT_FALSE(FileExists(dir.File("NY09012.KIN")));
}

// The sort's order is the byte order of whole lines, as LC_ALL=C sort has it:
// bytes above 127 after ASCII, lower case after upper case, a line before
// the longer lines that it begins.
TEST(RecordUtilitiesTest, SortOrdersLinesAsCLocaleSortDoes) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  if (std::system("LC_ALL=C sort --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no sort program";
  TempDir dir;

  const std::string alphabet = std::string(" 09AZaz&/*.~") + "\x7f\x80\xe9\xff";
  std::vector<std::string> lines;
  unsigned state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7fff;
  };
  for (int i = 0; i < 400; ++i) {
    std::string line = "2009";
    line += alphabet[next() % alphabet.size()];
    line += alphabet[next() % alphabet.size()];
    line += static_cast<char>('0' + next() % 10);  // column 7: a digit
    const std::size_t length = next() % 12;
    for (std::size_t k = 0; k < length; ++k) line += alphabet[next() % alphabet.size()];
    lines.push_back(line);
  }
  lines.push_back(lines[7]);                 // a duplicate
  lines.push_back(lines[11] + "0");          // a line that another begins
  lines.push_back(lines[11].substr(0, 7));   // and one that begins another
  // Lines alike in their first 16 bytes or more, told apart after them.
  for (const char* tail : {"b", "a", "", "a~", "\x80"}) lines.push_back("2009NY1" + std::string(12, 'x') + tail);

  std::string withLf;
  std::string withCrLf;
  for (const std::string& line : lines) {
    withLf += line + "\n";
    withCrLf += line + "\r\n";
  }
  ASSERT_TRUE(WriteFileBytes(dir.File("LINES.TXT"), withLf));
  ASSERT_EQ(std::system(("LC_ALL=C sort " + dir.File("LINES.TXT") + " > " + dir.File("SORTED.TXT")).c_str()), 0);
  std::string expected;
  for (const char ch : ReadFileBytes(dir.File("SORTED.TXT"))) {
    if (ch == '\n') expected += '\r';
    expected += ch;
  }

  const std::string kin = dir.File("LINES.KIN");
  ASSERT_TRUE(WriteFileBytes(kin, withCrLf));
  EXPECT_TRUE(SortRecordFile(kin));
  EXPECT_EQ(ReadFileBytes(kin), expected);
  EXPECT_EQ(ReadFileBytes(dir.File("LINES.BAK")), withCrLf);
}

// A file of a few megabytes, many times the reading's step, out of order:
// read into one buffer the size of the file (a buffer grown as it fills
// would end up to twice that, and hold the file twice while it is copied),
// with every line end found, and sorted into the byte order of whole lines,
// derived here with std::sort. The lines are records of every length up to
// the full one, many alike in their first 16 bytes (one state, one year, few
// certificate numbers) and told apart only after them, with duplicates.
TEST(RecordUtilitiesTest, ALargeFileIsReadIntoOneBufferOfItsSizeAndSortedInByteOrder) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  std::uint64_t state = 47;
  auto next = [&state](std::uint64_t below) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % below;
  };
  const std::string tailBytes = std::string(" 09AZaz&/*.~") + "\x7f\x80\xe9\xff";
  std::vector<std::string> lines{"2009NY000000 HEADER"};
  for (int i = 0; i < 14000; ++i) {
    std::string line = next(8) == 0 ? "2008NY" : next(2) == 0 ? "2009NY" : "2009CA";
    line += std::to_string(100000 + next(60));  // few numbers: many lines alike in 16 bytes
    line += next(4) == 0 ? std::string("AAAA") : std::string(4, static_cast<char>('A' + next(26)));
    const std::size_t length = next(5) == 0 ? 16 + next(246) : 261;
    while (line.size() < length) line += tailBytes[next(tailBytes.size())];
    lines.push_back(line);
    if (next(50) == 0) lines.push_back(line);  // a duplicate
  }
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  const std::string kin = dir.File("LARGE.KIN");
  ASSERT_TRUE(WriteFileBytes(kin, file));
  ASSERT_GT(file.size(), std::size_t{3} << 20);

  std::string content;
  LineFault fault;
  std::vector<std::size_t> lineEnds;
  ASSERT_TRUE(ReadRecordFile(kin, kCertificateRecordLength, content, fault, lineEnds));
  EXPECT_FALSE(fault) << fault.reason;
  EXPECT_TRUE(content == file);
  EXPECT_GE(content.capacity(), file.size());
  EXPECT_LE(content.capacity(), file.size() + file.size() / 100);
  ASSERT_EQ(lineEnds.size(), lines.size());
  std::size_t offset = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    offset += lines[i].size() + 2;
    ASSERT_EQ(lineEnds[i], offset - 1) << "line " << i + 1;
  }

  std::vector<std::string> sorted = lines;
  std::sort(sorted.begin(), sorted.end());  // char_traits<char> compares bytes as unsigned
  std::string expected;
  for (const std::string& line : sorted) expected += line + "\r\n";
  ASSERT_NE(expected, file);
  EXPECT_TRUE(SortRecordFile(kin));
  EXPECT_TRUE(ReadFileBytes(kin) == expected);
  EXPECT_TRUE(ReadFileBytes(dir.File("LARGE.BAK")) == file);
}

// A file that cannot be read is said to be one that cannot be opened, with
// the reason, and nothing else: nothing was renamed.
TEST(RecordUtilitiesTest, SortOfAMissingFileSaysItCannotBeOpenedAndLeavesTheBak) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.BAK"), "kept\r\n"));
  const std::string kin = dir.File("NY09012.KIN");
  const std::string message = "Unable to open file - " + kin + "\nNo such file or directory";

  try {
    SortRecordFile(kin);
    ADD_FAILURE() << "the sort took it";
  } catch (const RecordFileError& error) {
    EXPECT_EQ(error.what(), message);
  }
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_FALSE(FileExists(kin));
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.BAK")), "kept\r\n");

  EXPECT_FALSE(BackupAndFilterRecords(kin));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{message});
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.BAK")), "kept\r\n");
}

// An older .BAK that cannot be deleted (here a folder): the filter writes
// nothing, and the sort then sorts the file all the same, leaving out only
// its empty lines.
TEST(RecordUtilitiesTest, ABakThatCannotBeDeletedStopsTheFilterButNotTheSort) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string kin = dir.File("NY09012.KIN");
  const std::string bak = dir.File("NY09012.BAK");
  ASSERT_TRUE(WriteFileBytes(kin, kUnsortedFile));
  std::filesystem::create_directory(bak);
  ASSERT_TRUE(WriteFileBytes(bak + "/inside", "x"));

  EXPECT_FALSE(BackupAndFilterRecords(kin));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to delete " + bak});
  EXPECT_EQ(ReadFileBytes(kin), kUnsortedFile);

  ui.Clear();
  EXPECT_TRUE(SortRecordFile(kin));
  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to delete " + bak});
  EXPECT_EQ(ReadFileBytes(kin),
            "2008NY000009 older year\r\n"
            "2009  000007 no state\r\n"
            "2009NY000000 header\r\n"
            "2009NY000001 first\r\n"
            "2009NY000002 second\r\n"
            "2009NY000003 third\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(bak));
}

// Files whose lines are not all record lines: the sort and the filter refuse
// them before anything is touched (the file, its older .BAK), with a message
// that names the file and the first line at fault. Nothing is dropped
// without a word.
TEST(RecordUtilitiesTest, AFileWithLinesThatAreNotRecordsIsRefusedAndLeftAsItWas) {
  const std::string record = Padded("2009NY000001 A419", 261);
  struct Case {
    const char* what;
    std::string content;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a letter in column 7", "2009NY000001 first\r\n2009NYA00001 letter\r\n",
       "Line 2 is not a certificate record (column 7 is not a digit): \"2009NYA00001 letter\""},
      {"a short line", "2009N\r\n2009NY000001 first\r\n",
       "Line 1 is not a certificate record (column 7 is not a digit): \"2009N\""},
      {"NUL bytes", std::string(100, '\0'),
       "Line 1 is not a certificate record (column 7 is not a digit): \"" + std::string(30, '?') + "\""},
      {"CR-only line ends", record + "\r" + record + "\r" + record + "\r",
       "Line 1 is longer than a record (261 characters) and holds more than blanks after it. The file does not "
       "hold one record per line."},
      {"CR-only line ends between short records", "2009NY000001 first\r2009NY000002 second\r",
       "Line 1 holds a carriage return before its end. The file does not hold one record per line."},
      {"one character past the record's width", "2009NY000000 header\r\n" + record + "x\r\n",
       "Line 2 is longer than a record (261 characters) and holds more than blanks after it. The file does not "
       "hold one record per line."},
      {"one character after blanks past the record's width", record + "      x\r\n",
       "Line 1 is longer than a record (261 characters) and holds more than blanks after it. The file does not "
       "hold one record per line."},
      {"a line running into the next record", record + record + "\r\n",
       "Line 1 is longer than a record (261 characters) and holds more than blanks after it. The file does not "
       "hold one record per line."},
      {"NULs after a record without a line end", record + std::string(300000, '\0'),
       "Line 1 is longer than a record (261 characters) and holds more than blanks after it. The file does not "
       "hold one record per line."},
      {"only blank lines", "\r\n   \r\n\x1a", "The file holds no record."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUserInterface ui;
    ScopedUserInterface scope(ui);
    TempDir dir;
    const std::string kin = dir.File("NY09012.KIN");
    ASSERT_TRUE(WriteFileBytes(kin, c.content));
    ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.BAK"), "older generation\r\n"));
    const std::string message = "Unable to sort file - " + kin + "\n" + c.reason;

    try {
      SortRecordFile(kin);
      ADD_FAILURE() << "the sort took the file";
    } catch (const RecordFileError& error) {
      EXPECT_EQ(error.what(), message);
    }
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_FALSE(BackupAndFilterRecords(kin));
    EXPECT_EQ(ui.Messages(), std::vector<std::string>{message});

    EXPECT_EQ(ReadFileBytes(kin), c.content);
    EXPECT_EQ(ReadFileBytes(dir.File("NY09012.BAK")), "older generation\r\n");
  }
}

// Blanks after a record's width are no part of it: the sort cuts them, so
// that the reader does not take them for a record of their own; a
// translated file is sorted with its own width.
TEST(RecordUtilitiesTest, SortCutsBlanksAfterTheRecordWidth) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string second = Padded("2009NY000002 I10", 261);
  const std::string first = Padded("2009NY000001 A419", 261);
  const std::string kin = dir.File("NY09012.KIN");
  ASSERT_TRUE(WriteFileBytes(kin, second + std::string(40, ' ') + "\r\n" + first + "\r\n"));
  EXPECT_TRUE(SortRecordFile(kin));
  EXPECT_EQ(ReadFileBytes(kin), first + "\r\n" + second + "\r\n");

  const std::string vln = dir.File("NY09012.VLN");
  const std::string translated = Padded("2009NY000001 A419", 406) + "!";
  ASSERT_TRUE(WriteFileBytes(vln, translated + "  \r\n"));
  EXPECT_TRUE(SortRecordFile(vln, kTranslatedRecordLength));
  EXPECT_EQ(ReadFileBytes(vln), translated + "\r\n");
  EXPECT_THROW(SortRecordFile(vln), RecordFileError);  // as certificate records: too long
  EXPECT_TRUE(ui.Messages().empty());
}

// A file whose lines are already in order is written from its own content
// in pieces: every line still ends with exactly one CR LF, whatever line
// end (or none) it had, and the lines the sort leaves out or cuts are not
// carried along with their neighbours.
TEST(RecordUtilitiesTest, AnOrderedFileKeepsItsLinesWhateverTheirLineEnds) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string padded = Padded("2009NY000002 B20", 261);
  const std::string ordered = "2009NY000001 A10\r\n" + padded + "\r\n2009NY000003 C30\r\n";
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"CR LF throughout", ordered},
      {"no line end at the end", ordered.substr(0, ordered.size() - 2)},
      {"an LF alone", "2009NY000001 A10\n" + padded + "\r\n2009NY000003 C30\r\n"},
      {"two CRs", "2009NY000001 A10\r\r\n" + padded + "\r\n2009NY000003 C30\r\n"},
      {"empty and blank lines", "\r\n2009NY000001 A10\r\n   \r\n" + padded + "\r\n\r\n2009NY000003 C30\r\n\x1a"},
      {"blanks after the width", "2009NY000001 A10\r\n" + padded + "    \r\n2009NY000003 C30\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kin = dir.File("NY09012.KIN");
    ASSERT_TRUE(WriteFileBytes(kin, c.content));
    EXPECT_TRUE(SortRecordFile(kin));
    EXPECT_EQ(ReadFileBytes(kin), ordered);
    EXPECT_EQ(ReadFileBytes(dir.File("NY09012.BAK")), c.content);
  }
  EXPECT_TRUE(ui.Messages().empty());
}

// A FIFO, a device or a folder at the file's name: refused at once, never
// waited on or read as data, and nothing is touched.
TEST(RecordUtilitiesTest, SortRefusesWhatIsNotARegularFile) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string fifo = dir.File("FIFO.KIN");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.File("FOLDER.KIN");
  std::filesystem::create_directory(folder);
  const std::string device = dir.File("ZERO.KIN");
  std::filesystem::create_symlink("/dev/zero", device);
  struct Case {
    std::string path;
    std::string reason;
  };
  for (const Case& c : {Case{fifo, "not a regular file"}, Case{folder, "Is a directory"},
                        Case{device, "not a regular file"}}) {
    SCOPED_TRACE(c.path);
    ui.Clear();
    try {
      SortRecordFile(c.path);
      ADD_FAILURE() << "the sort took it";
    } catch (const RecordFileError& error) {
      EXPECT_EQ(error.what(), "Unable to open file - " + c.path + "\n" + c.reason);
    }
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_FALSE(FileExists(ReplaceExtension(c.path, ".BAK")));
  }
}

// The sorted file is written whole, and then a step of its commit fails: a
// folder was put at the input's name just before the sorted file takes it.
// The message names that file and says why (the commit's own words), not
// that a temporary file could not be made; the next operation on the
// family, once the folder is gone, finishes the commit.
TEST(RecordUtilitiesTest, ASortWhoseCommitFailsSaysWhichFileAndWhy) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string kin = dir.File("NY09012.KIN");
  ASSERT_TRUE(WriteFileBytes(kin, kUnsortedFile));
  const std::string moved = dir.File("MOVED.TXT");
  sys::SetFileOperationObserver([&](sys::FileOperation kind, std::string_view what) {
    if (kind != sys::FileOperation::Rename || what != kin) return;
    std::filesystem::rename(kin, moved);
    std::filesystem::create_directory(kin);
    WriteFileBytes(kin + "/inside", "x");
  });
  try {
    SortRecordFile(kin);
    ADD_FAILURE() << "the sort said nothing";
  } catch (const RecordFileError& error) {
    const std::string text = error.what();
    EXPECT_EQ(text.find("Unable to create temp file"), std::string::npos) << text;
    EXPECT_NE(text.find(kin + " is a folder, and a file cannot take its place"), std::string::npos) << text;
  }
  sys::SetFileOperationObserver({});
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(ReadFileBytes(moved), kUnsortedFile);

  std::filesystem::remove_all(kin);
  EXPECT_TRUE(sys::RecoverFamily(kin));
  EXPECT_EQ(ReadFileBytes(kin),
            "2008NY000009 older year\r\n"
            "2009  000007 no state\r\n"
            "2009NY000000 header\r\n"
            "2009NY000001 first\r\n"
            "2009NY000002 second\r\n"
            "2009NY000003 third\r\n");
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.BAK")), kUnsortedFile);
}

// ---- .VIN from .VLN ----------------------------------------------------------

// A translated record: columns 1-215 selection part, 216-316 record-axis
// block, 317-407 trailer, each filled so that a column taken from the wrong
// part shows.
std::string VlnLine(const std::string& certificate) {
  const std::string selection = Padded("2009NY" + certificate + "C00423012", 215, 's');
  const std::string block = Padded("R I219 I251 ", 101, 'r');
  const std::string trailer = Padded("YNU9", 90, 't') + "!";
  return selection + block + trailer;
}

std::string VinLine(const std::string& certificate) {
  return Padded("2009NY" + certificate + "C00423012", 215, 's') + Padded("YNU9", 90, 't') + "!";
}

TEST(RecordUtilitiesTest, StripRecordAxisRebuildsTheVinAndKeepsTheOldOneAsViDollar) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string vln = dir.File("NY09012.VLN");
  // The third line stops inside the record-axis block: its trailer is blank.
  const std::string shortLine = VlnLine("000003").substr(0, 300);
  ASSERT_TRUE(WriteFileBytes(vln, VlnLine("000001") + "\r\n" + VlnLine("000002") + "\n" + shortLine + "\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.VIN"), "old vin\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.VI$"), "older vin\r\n"));

  EXPECT_TRUE(StripRecordAxis(vln));

  const std::string third = Padded("2009NY000003C00423012", 215, 's') + std::string(91, ' ');
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.VIN")),
            VinLine("000001") + "\r\n" + VinLine("000002") + "\r\n" + third + "\r\n");
  EXPECT_EQ(VinLine("000001").size(), 306u);
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.VI$")), "old vin\r\n");
  EXPECT_TRUE(ui.Messages().empty());
}

TEST(RecordUtilitiesTest, StripRecordAxisWithoutAVinMakesNoViDollar) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.VLN"), VlnLine("000001") + "\r\n"));

  EXPECT_TRUE(StripRecordAxis(dir.File("NY09012.VLN")));

  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.VIN")), VinLine("000001") + "\r\n");
  EXPECT_FALSE(FileExists(dir.File("NY09012.VI$")));
}

TEST(RecordUtilitiesTest, StripRecordAxisWithoutTheVlnTouchesNothing) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string vln = dir.File("NY09012.VLN");
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.VIN"), "old vin\r\n"));

  EXPECT_FALSE(StripRecordAxis(vln));

  EXPECT_EQ(ui.Messages(), std::vector<std::string>{"Unable to open file - " + vln + "\nNo such file or directory"});
  EXPECT_EQ(ReadFileBytes(dir.File("NY09012.VIN")), "old vin\r\n");
  EXPECT_FALSE(FileExists(dir.File("NY09012.VI$")));
}

// ---- first and last certificate ------------------------------------------------

struct FirstLastCase {
  const char* name;
  std::string content;
  bool result;
  std::string first;
  std::string last;
};

std::string Record(const std::string& certificate, std::size_t width = 261) {
  return Padded("2009NY" + certificate, width, 'x');
}

// The sort and the rebuild of the .VIN from the .VLN stopped at any write,
// rename or delete of a file: each file is its previous or its new
// version, and the family's recovery either finishes the rewrite or leaves
// the folder as it was (both are not repeatable: a second run keeps the
// first one's result as the previous generation).
TEST(RecordUtilitiesTest, RewritesStoppedAtAnyFileOperationKeepWholeFiles) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  const std::string kin = dir.File("NY09012.KIN");
  ASSERT_TRUE(WriteFileBytes(kin, kUnsortedFile));
  ASSERT_TRUE(WriteFileBytes(dir.File("ny09012.bak"), "older bak\r\n"));
  const auto recover = [&kin] { sys::RecoverFamily(kin); };
  test::SweepCrashes({dir.path(), [&kin] { SortRecordFile(kin); }, recover});

  std::filesystem::remove(kin);
  std::filesystem::remove(dir.File("ny09012.bak"));
  const std::string vln = dir.File("NY09012.VLN");
  ASSERT_TRUE(WriteFileBytes(vln, VlnLine("000001") + "\r\n" + VlnLine("000002") + "\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.VIN"), "old vin\r\n"));
  ASSERT_TRUE(WriteFileBytes(dir.File("NY09012.VI$"), "older vin\r\n"));
  test::SweepCrashes({dir.path(), [&vln] { StripRecordAxis(vln); }, recover});
}

// An input file that is a link to a file elsewhere is read through the
// link; the sorted file replaces the link, and the file outside is never
// changed.
TEST(RecordUtilitiesTest, SortOfALinkedInputReplacesTheLinkAndLeavesItsTarget) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TempDir dir;
  TempDir outside;
  ASSERT_TRUE(WriteFileBytes(outside.File("REAL.KIN"), kUnsortedFile));
  const std::string kin = dir.File("NY09012.KIN");
  std::filesystem::create_symlink(outside.File("REAL.KIN"), kin);
  EXPECT_TRUE(SortRecordFile(kin));
  EXPECT_EQ(ReadFileBytes(outside.File("REAL.KIN")), kUnsortedFile);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(kin)));
  // A link is no file of the program's: nothing of its target is kept as
  // the previous generation (the target itself stays as it was).
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File("NY09012.BAK"))));
  EXPECT_NE(ReadFileBytes(kin), kUnsortedFile);
}

TEST(RecordUtilitiesTest, FirstAndLastCertificate) {
  const std::string three = Record("000000") + "\r\n" + Record("000017") + "\r\n" + Record("000042") + "\r\n";
  std::string emptyLines100;
  for (int i = 0; i < 100; ++i) emptyLines100 += "\r\n";
  const std::string emptyLines300 = emptyLines100 + emptyLines100 + emptyLines100;
  const FirstLastCase cases[] = {
      {"one record", Record("000123") + "\r\n", true, "000123", "000123"},
      {"three records", three, true, "000000", "000042"},
      {"a trailing Ctrl-Z", three + "\x1a", true, "000000", "000042"},
      {"a trailing empty line", three + "\r\n", true, "000000", "000042"},
      {"line feeds only", Record("000001") + "\n" + Record("000002") + "\n" + Record("000003"), true, "000001",
       "000003"},
      {"translated records and Ctrl-Z",
       Record("000005", 407) + "\r\n" + Record("000006", 407) + "\r\n" + Record("000007", 407) + "\r\n\x1a", true,
       "000005", "000007"},
      // The last 411 bytes hold no record: they begin inside the record (whose
      // piece is no line) or after it.
      {"a tail of empty lines", Record("000009") + "\r\n" + emptyLines100, true, "000009", "000009"},
      {"a long tail of empty lines", Record("000009") + "\r\n" + emptyLines300, true, "000009", "000009"},
      {"an empty file", "", false, "000000", "000000"},
  };
  TempDir dir;
  for (const FirstLastCase& c : cases) {
    const std::string path = dir.File("FILE.KIN");
    ASSERT_TRUE(WriteFileBytes(path, c.content));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string first = "junk";
    std::string last = "junk";
    EXPECT_EQ(GetFirstLastCertificate(file, first, last, GetFileByteSize(path)), c.result) << c.name;
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
    EXPECT_EQ(std::ftell(file), 0L) << c.name << ": rewound";
    std::fclose(file);
  }
}

// ---- substring copy and extension ------------------------------------------------

TEST(RecordUtilitiesTest, SubstringCopy) {
  struct Case {
    int position;
    int length;
    std::string expected;
  };
  const Case cases[] = {{6, 1, ""}, {4, 5, "EF"}, {0, 3, "ABC"}, {5, 1, "F"}, {7, 2, ""}, {-1, 2, ""}};
  for (const Case& c : cases) {
    std::string out = "old";
    EXPECT_EQ(&SubstringCopy(out, "ABCDEF", c.position, c.length), &out);
    EXPECT_EQ(out, c.expected) << c.position << "," << c.length;
  }
}

TEST(RecordUtilitiesTest, ReplaceExtensionReplacesOnlyTheLastComponentsExtension) {
  EXPECT_EQ(ReplaceExtension("/data/NY09012.KIN", ".RPT"), "/data/NY09012.RPT");
  EXPECT_EQ(ReplaceExtension("/data/AB.K", ".RPT"), "/data/AB.RPT");
  EXPECT_EQ(ReplaceExtension("/data.dir/FILE", ".VIN"), "/data.dir/FILE.VIN");
  EXPECT_EQ(ReplaceExtension("rel/NY09.001.vln", ".VI$"), "rel/NY09.001.VI$");
  EXPECT_EQ(ReplaceExtension("NAME.VLN", ""), "NAME");
}

}  // namespace
}  // namespace kivo::engine
