// The fixed-length table file: opening, the binary search for the first of
// equal keys, the unsigned byte order, partial records and the
// case-insensitive existence check, on files written byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/TableFile.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

using test::TempDir;

// Records of 3 bytes: 2 key bytes and a running number, in key order.
std::string Records(const std::vector<std::string>& keys) {
  std::string bytes;
  for (std::size_t i = 0; i < keys.size(); ++i) bytes += keys[i] + static_cast<char>('0' + i);
  return bytes;
}

TEST(TableFileTest, SearchFindsTheFirstOfEqualKeysWhereverTheyLie) {
  TempDir dir;
  const std::string path = dir.File("T.BIN");
  // Every table of 1 to 9 records holding a run of "BB" at every place.
  for (std::size_t n = 1; n <= 9; ++n) {
    for (std::size_t first = 0; first < n; ++first) {
      for (std::size_t last = first; last < n; ++last) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i) keys.push_back(i < first ? "AA" : i <= last ? "BB" : "CC");
        ASSERT_TRUE(test::WriteFileBytes(path, Records(keys)));
        TableFile table(path, 3);
        ASSERT_TRUE(table.Open());
        EXPECT_EQ(table.RecordCount(), static_cast<long long>(n));
        EXPECT_EQ(table.Search("BB"), static_cast<long long>(first * 3))
            << n << " records, BB at " << first << ".." << last;
        EXPECT_EQ(table.Search("BA"), -1);
        EXPECT_EQ(table.Search("BC"), -1);
      }
    }
  }
}

TEST(TableFileTest, AnUnsortedTableNeverAnswersWithARecordOfAnotherKey) {
  TempDir dir;
  const std::string path = dir.File("T.BIN");
  // Out of order: the search for AA meets AA in the middle, then BB before it.
  ASSERT_TRUE(test::WriteFileBytes(path, Records({"BB", "AA", "CC"})));
  TableFile table(path, 3);
  ASSERT_TRUE(table.Open());
  for (const char* key : {"AA", "BB", "CC"}) {
    const long long at = table.Search(key);
    if (at < 0) continue;  // not finding it is the answer an unsorted table may give
    std::string record;
    ASSERT_TRUE(table.ReadAt(at, record));
    EXPECT_EQ(record.substr(0, 2), key);
  }
}

TEST(TableFileTest, KeysCompareAsUnsignedBytes) {
  TempDir dir;
  const std::string path = dir.File("T.BIN");
  ASSERT_TRUE(test::WriteFileBytes(path, Records({"A1", "Z1", "\x7F" "1", "\xC9" "1", "\xFF" "1"})));
  TableFile table(path, 3);
  ASSERT_TRUE(table.Open());
  EXPECT_EQ(table.Search("A1"), 0);
  EXPECT_EQ(table.Search("\x7F" "1"), 6);
  EXPECT_EQ(table.Search("\xC9" "1"), 9);
  EXPECT_EQ(table.Search("\xFF" "1"), 12);
  std::string record;
  ASSERT_TRUE(table.ReadAt(9, record));
  EXPECT_EQ(record, "\xC9" "13");
  EXPECT_FALSE(table.ReadAt(15, record));
}

TEST(TableFileTest, ATrailingPartialRecordIsNotSearched) {
  TempDir dir;
  const std::string path = dir.File("T.BIN");
  ASSERT_TRUE(test::WriteFileBytes(path, Records({"AA", "BB"}) + "CC"));
  TableFile table(path, 3);
  ASSERT_TRUE(table.Open());
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(table.Search("CC"), -1);
  std::string record;
  EXPECT_FALSE(table.ReadAt(6, record));
}

TEST(TableFileTest, OpenFailsForAMissingFileAndTableExistsIgnoresCase) {
  TempDir dir;
  TableFile missing(dir.File("NONE.2K9"), 5);
  EXPECT_FALSE(missing.Open());
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.Search("A"), -1);
  EXPECT_FALSE(TableExists(dir.File("NONE.2K9")));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("zcode.2k8"), "Z001   "));
  EXPECT_TRUE(TableExists(dir.File("ZCODE.2K8")));
  EXPECT_FALSE(TableExists(dir.path()));  // a folder is not a table
}

}  // namespace
}  // namespace kivo::engine
