// The question whether a reject file lists a record other than the header
// record: reject lines as the run writes them, lines it does not write, and
// files that cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "engine/HeaderReject.h"
#include "engine/RunFiles.h"
#include "support/OtherUser.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

using test::TempDir;
using test::WriteFileBytes;

TEST(HeaderRejectTest, OnlyTheHeadersLinesListNoRecord) {
  const struct {
    const char* label;
    std::string bytes;
    bool listsOther;
  } cases[] = {
      // As the run writes it: state, activity, certificate, CR LF.
      {"header only", "NY 000000\r\n", false},
      {"header without its line end", "NY 000000", false},
      {"header with an LF line end", "NY 000000\n", false},
      // A blank state code is written as "00"; the activity is any letter.
      {"header of a blank state, with an activity", "00X000000\r\n", false},
      {"empty file", "", false},
      {"header and a reject", "NY 000000\r\nNY 000304\r\n", true},
      {"reject without its line end after the header", "NY 000000\r\nNY 000304", true},
      {"reject only", "NY 000304\r\n", true},
      // Every line is looked at, not only the first or the last.
      {"reject before the header", "NY 000304\r\nNY 000000\r\n", true},
      {"reject between two header lines", "NY 000000\r\nNY 000304\r\nNY 000000\r\n", true},
      // The certificate number is columns 4-9: a number in columns 1-6 is
      // not the header's.
      {"number in the wrong columns", "000000\r\n", true},
      {"line cut short", "NY 00000\r\n", true},
      // A line that names no certificate is not the header's.
      {"blank line after the header", "NY 000000\r\n\r\n", true},
      {"blank line", "\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("ABC.KRJ"), c.bytes));
    EXPECT_EQ(ListsRecordBesidesHeader(dir.File("ABC.KRJ")), c.listsOther);
  }
}

// Only the certificate columns of a line decide; what follows them on the
// line is not read as a line of its own, however long it is.
TEST(HeaderRejectTest, ALongHeaderLineIsOneLine) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("ABC.KRJ"), "NY 000000" + std::string(5000, ' ') + "NY 000304\r\n"));
  EXPECT_FALSE(ListsRecordBesidesHeader(dir.File("ABC.KRJ")));
}

// A file that cannot be read counts as listing rejects, and nothing waits
// on a FIFO.
TEST(HeaderRejectTest, AFileThatCannotBeReadCountsAsListingRejects) {
  TempDir dir;
  EXPECT_TRUE(ListsRecordBesidesHeader(dir.File("MISSING.KRJ")));
  ASSERT_EQ(::mkdir(dir.File("FOLDER.KRJ").c_str(), 0755), 0);
  EXPECT_TRUE(ListsRecordBesidesHeader(dir.File("FOLDER.KRJ")));
  ASSERT_EQ(::mkfifo(dir.File("FIFO.KRJ").c_str(), 0644), 0);
  EXPECT_TRUE(ListsRecordBesidesHeader(dir.File("FIFO.KRJ")));

  // A header-only file the coder may not read (an ordinary user: root
  // reads any file).
  TempDir coders;
  ASSERT_TRUE(test::GiveTo(coders.path(), test::CoderUid(), 0755));
  ASSERT_TRUE(test::RunAsCoder([&] {
    ASSERT_TRUE(WriteFileBytes(coders.File("ABC.KRJ"), "NY 000000\r\n"));
    EXPECT_FALSE(ListsRecordBesidesHeader(coders.File("ABC.KRJ")));
    ASSERT_EQ(::chmod(coders.File("ABC.KRJ").c_str(), 0), 0);
    EXPECT_TRUE(ListsRecordBesidesHeader(coders.File("ABC.KRJ")));
  }));
}

// A large reject file is read only as far as its first line that is not
// the header's.
TEST(HeaderRejectTest, ReadingStopsAtTheFirstLineThatIsNotTheHeaders) {
  TempDir dir;
  const std::string first = "NY 000000\r\nNY 000304\r\n";
  ASSERT_TRUE(WriteFileBytes(dir.File("ABC.KRJ"), first + std::string(1 << 20, 'x')));
  const FileHandle stream(std::fopen(dir.File("ABC.KRJ").c_str(), "rb"));
  ASSERT_TRUE(stream);
  EXPECT_TRUE(ListsRecordBesidesHeader(stream.get()));
  EXPECT_LE(std::ftell(stream.get()), static_cast<long>(first.size()));
}

}  // namespace
}  // namespace kivo::engine
