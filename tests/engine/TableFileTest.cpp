// The fixed-length table file: opening, the binary search for the first of
// equal keys, the unsigned byte order, partial records and the
// case-insensitive existence check, on files written byte by byte.
#include <gtest/gtest.h>

#include <cstdio>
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

// The search of a table held in memory gives the answers of the search over
// the file for every key, on sorted tables with runs of equal keys at every
// place, unsorted ones, a trailing partial record, bytes above 0x7F and keys
// of up to 8 bytes and beyond (the in-memory search compares up to 8 bytes
// as one number).
TEST(TableFileTest, SearchInMemoryAnswersAsTheSearchOverTheFile) {
  TempDir dir;
  const std::string path = dir.File("T.BIN");
  struct Table {
    std::string bytes;
    std::size_t recordLength;
  };
  std::vector<Table> tables;
  for (std::size_t n = 1; n <= 7; ++n) {
    for (std::size_t first = 0; first < n; ++first) {
      for (std::size_t last = first; last < n; ++last) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i) keys.push_back(i < first ? "AA" : i <= last ? "BB" : "\xC9\xC9");
        tables.push_back({Records(keys), 3});
        tables.push_back({Records(keys) + "BB", 3});  // a partial record holding a key
      }
    }
  }
  tables.push_back({Records({"CC", "AA", "BB", "\xFF\x01", "AA", "DD"}), 3});  // out of order
  // In order over two bytes and out of order over three: a key of two
  // bytes finds the first of its run, a longer one answers as the file.
  tables.push_back({"AAB1AAA2ABA3ABA4", 4});
  // 8-byte and 10-byte keys in records of 9 and 11 bytes.
  tables.push_back({"ABCDEFGH1ABCDEFGH2ABCDEFGI3ABCDEFGI4\xFF" "BCDEFGH5", 9});
  tables.push_back({"ABCDEFGHIJ1ABCDEFGHIJ2ABCDEFGHIK3", 11});

  const std::vector<std::string> keys = {"AA", "BB", "CC", "DD", "A", "B", "\xC9\xC9", "\xC9", "\xFF\x01", "\xFF",
                                         "\x01", "ABCDEFGH", "ABCDEFGI", "\xFF" "BCDEFGH", "ABCDEFG", "ABCDEFGHIJ",
                                         "ABCDEFGHIK", "ABCDEFGHIA", "ABCDEFGHIJ1", "ABCDEFGHIJ12",
                                         "AAA", "AAB", "ABA"};
  for (const Table& t : tables) {
    ASSERT_TRUE(test::WriteFileBytes(path, t.bytes));
    TableFile onDisk(path, t.recordLength);
    TableFile inMemory(path, t.recordLength);
    ASSERT_TRUE(onDisk.Open());
    ASSERT_TRUE(inMemory.Open());
    ASSERT_TRUE(inMemory.Preload());
    for (const std::string& key : keys) {
      const long long expected = onDisk.Search(key);
      EXPECT_EQ(inMemory.Search(key), expected) << "key [" << key << "] in [" << t.bytes << "]";
      if (expected >= 0) EXPECT_EQ(inMemory.RecordAt(expected), onDisk.RecordAt(expected));
    }
    EXPECT_EQ(inMemory.RecordCount(), onDisk.RecordCount());
    EXPECT_TRUE(inMemory.RecordAt(inMemory.RecordCount() * static_cast<long long>(t.recordLength)).empty());
  }
}

// The index of a key length keeps a record's number beside the key in one
// 8-byte slot while the number fits in the bits the key leaves free (254
// records for 7-byte keys), else in a wider slot: both answer as the file,
// for the first, the last and a middle record of runs of equal keys, and
// for keys between and beyond them.
TEST(TableFileTest, TheIndexAnswersAsTheFileWhateverItsSlotSize) {
  TempDir dir;
  const std::string path = dir.File("T.BIN");
  for (const std::size_t count : {254u, 255u, 300u}) {
    // Records of 8 bytes: a 7-byte key (runs of three equal keys) and a byte.
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
      char key[24];
      std::snprintf(key, sizeof key, "K%05zu", (i / 3) * 2);
      bytes += std::string(key, 6) + static_cast<char>('\x80' + i % 3) + "x";
    }
    ASSERT_TRUE(test::WriteFileBytes(path, bytes));
    TableFile onDisk(path, 8);
    TableFile inMemory(path, 8);
    ASSERT_TRUE(onDisk.Open());
    ASSERT_TRUE(inMemory.Open());
    ASSERT_TRUE(inMemory.Preload());
    for (std::size_t i = 0; i <= count; ++i) {
      for (const std::size_t n : {6u, 7u}) {
        const std::string inTable = i < count ? bytes.substr(i * 8, n) : std::string("K99999\x80", n);
        std::string between = inTable;
        ++between.back();
        for (const std::string& key : {inTable, between}) {
          const long long expected = onDisk.Search(key);
          EXPECT_EQ(inMemory.Search(key), expected) << count << " records, key " << key;
        }
      }
    }
  }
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
