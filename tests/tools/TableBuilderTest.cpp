// The decision-table builder: layouts, order, group markers, row errors,
// CR LF sources, writing the table file, the table check, and the bundled
// sample tables against their sources.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/DecisionTables.h"
#include "support/TestFiles.h"
#include "tablebuild/TableBuilder.h"

namespace kivo::tablebuild {
namespace {

// Builds source with the layout named by kind. An unknown kind or a failed build records a test
// failure; the unknown kind returns an empty string.
std::string Build(const char* kind, const std::string& source) {
  const TableLayout* layout = LayoutFor(kind);
  EXPECT_NE(layout, nullptr) << kind;
  if (layout == nullptr) return {};
  std::string bytes, error;
  EXPECT_TRUE(BuildTable(*layout, source, bytes, error)) << error;
  return bytes;
}

// As a std::string, the marker can be joined to string literals with +.
const std::string M(1, '\x1F');  // the group marker

TEST(TableBuilderTest, GroupedTableIsSortedUnsignedStableAndMarked) {
  const std::string source =
      "# causal rows\n"
      "I500 | I10 | I15 | M\n"
      "\xC9" "A1 | A00\n"       // a first byte above 0x7F sorts after every letter
      "\n"
      "A419 | B20   # trailing comment\n"
      "  I500|J00  \n"
      "I219 | I10\n"
      "I500 | K00 | K10\n";
  // Each TABA record is 17 bytes: a 5-byte code, the marker or a blank, two 5-byte codes and a
  // one-byte flag. Comment lines, blank lines, trailing comments and surrounding blanks are
  // dropped. The three I500 rows keep their source order, and only the first record of each code
  // carries the marker.
  const std::string expected =
      std::string("A419 ") + M + "B20  " + "     " + " " +
      std::string("I219 ") + M + "I10  " + "     " + " " +
      std::string("I500 ") + M + "I10  " + "I15  " + "M" +
      std::string("I500 ") + " " + "J00  " + "     " + " " +
      std::string("I500 ") + " " + "K00  " + "K10  " + " " +
      std::string("\xC9" "A1  ") + M + "A00  " + "     " + " ";
  EXPECT_EQ(Build("TABA", source), expected);
}

TEST(TableBuilderTest, EachKindLaysOutItsRecord) {
  struct Case {
    const char* kind;
    const char* row;
    std::string record;
  } cases[] = {
      {"VCODES", "I219 | 8", "I219 8"},
      {"TRIV", "R51", "R51  "},
      {"CONV", "I10 | I119", "I10  I119 "},
      {"ASTERISK", "G01", "G01    "},
      {"ZCODE", "Z001", "Z001   "},
      {"SUPINJ", "S0010", "S001  "},
      {"WITHSUB", "I518 | I38 | | R98X", "I518  I38           R98X    "},
      {"WITHSUB", "J449 | J440 | J189 | I739XY", "J449  J440   J189   I739XY  "},
      {"TABB", "R54 | SENDC | I10 | I15 | I64 | M | 2", "R54  " + M + "SENDCI10  I15  I64  M2"},
      {"TABB", "R54 | IDDC | R99", "R54  " + M + "IDDC R99              "},
      {"VSTNTAB", "J189 | cd | C340 | C349 | J188 | 0 | 3", "J189 " + M + "CD   C340 C349 J188 03"},
      {"VSTNTAB", "I500 | DE | I119", "I500  DE   I119             "},
  };
  for (const Case& c : cases) {
    // Checking the expected record's size against recordLength also catches an expected string
    // miscounted by hand; for example the TABB records are 5 + 1 + 5 + 5 + 5 + 5 + 1 + 1 = 28
    // bytes.
    EXPECT_EQ(Build(c.kind, std::string(c.row) + "\n"), c.record) << c.kind << ": " << c.row;
    EXPECT_EQ(c.record.size(), LayoutFor(c.kind)->recordLength) << c.kind;
  }
}

// VSTNTAB's rows sort by code and then by table (CD, CM, DE), keeping the
// order of one table's rows; a group begins with its first CD or CM entry, and
// DE entries, also a code's only ones, never carry the marker.
TEST(TableBuilderTest, VstntabGroupsTheLinkagesAndLeavesDeletionsUnmarked) {
  const std::string source =
      "K922 | DE | C169\n"
      "I500 | CM | E10 | E14 | E105\n"
      "I500 | DE | I119\n"
      "I500 | CD | I219 | | I255 | 0 | 2\n"
      "I500 | CD | I10 | | I110\n";
  // Traced: I500 sorts before K922. Within I500 the order is CD, CM, DE, and the two CD rows keep
  // their source order (I219, then I10), with the marker on the first only. K922 has only a DE
  // row, so it stays unmarked.
  const std::string expected = "I500 " + M + "CD   I219      I255 02" +
                               "I500  CD   I10       I110   " +
                               "I500  CM   E10  E14  E105   " +
                               "I500  DE   I119             " +
                               "K922  DE   C169             ";
  const std::string built = Build("VSTNTAB", source);
  EXPECT_EQ(built, expected);
  EXPECT_EQ(CheckTable(*LayoutFor("VSTNTAB"), built), std::vector<std::string>{});
  // A deletion entry with the marker, and one sorted before a linkage entry.
  const std::string deMarked = "K922 " + M + "DE   C169             ";
  EXPECT_EQ(CheckTable(*LayoutFor("VSTNTAB"), deMarked),
            std::vector<std::string>{"record 1 is a deletion entry without a blank at offset 5"});
  // Offset 84 is record 4 (3 × 28), the I500 DE record, and offset 28 is record 2, an I500 CD
  // record. Putting the DE record first makes the second record out of order.
  EXPECT_EQ(CheckTable(*LayoutFor("VSTNTAB"), expected.substr(84, 28) + expected.substr(28, 28)),
            std::vector<std::string>{"record 2 is out of key order"});
}

TEST(TableBuilderTest, UngroupedTablesSortByTheirKey) {
  // "I10  " sorts before "I100 " because at the fourth byte a blank is lower than '0'.
  EXPECT_EQ(Build("VCODES", "J189|0\nA419|1\nI10|0\nI100|2\n"), "A419 1I10  0I100 2J189 0");
  EXPECT_EQ(Build("SUPINJ", "T14\nS301\nS00\n"), "S00   S301  T14   ");
  // A source of comments only builds an empty table.
  EXPECT_EQ(Build("FOREIGN", "# only the file's presence counts\n"), "");
}

TEST(TableBuilderTest, AMalformedRowIsNamedInTheError) {
  struct Case {
    const char* kind;
    const char* source;
    const char* error;
  } cases[] = {
      {"VCODES", "I10 | 0\nI11 | X\n", "line 2 \"I11 | X\": validity \"X\" is not a digit 0-9"},
      {"VCODES", "I10\n", "line 1 \"I10\": expected 2 fields, found 1"},
      {"TRIV", "\n\nJ00 | J01\n", "line 3 \"J00 | J01\": expected 1 fields, found 2"},
      {"TABA", "I219 | I10 | I15 | Q\n", "line 1 \"I219 | I10 | I15 | Q\": answer flag \"Q\" is not one of M"},
      {"TABA", "I219\n", "line 1 \"I219\": expected 2 to 4 fields, found 1"},
      {"TABA", "I21999 | I10\n", "line 1 \"I21999 | I10\": code \"I21999\" is longer than 5 characters"},
      {"TABA", "I2 19 | I10\n", "line 1 \"I2 19 | I10\": code \"I2 19\" holds a blank"},
      {"TABA", " | I10\n", "line 1 \"| I10\": code is missing"},
      {"TABB", "R54 | XX | I10\n", "line 1 \"R54 | XX | I10\": action \"XX\" is not a known action"},
      {"TABB", "R54 | DS | I10 | | | | 3\n",
       "line 1 \"R54 | DS | I10 | | | | 3\": line condition \"3\" is not one of 12"},
      {"WITHSUB", "I518 | I3800001\n",
       "line 1 \"I518 | I3800001\": first substitute \"I3800001\" is longer than 6 characters"},
      {"FOREIGN", "X\n", "line 1 \"X\": a FOREIGN table has no rows"},
      {"VSTNTAB", "I500 | DX | I10\n", "line 1 \"I500 | DX | I10\": table \"DX\" is not CD, CM or DE"},
      {"VSTNTAB", "I500 | CD | I10 | | I110 | 0 | 0\n",
       "line 1 \"I500 | CD | I10 | | I110 | 0 | 0\": flag \"0\" is not one of 123456789"},
  };
  for (const Case& c : cases) {
    std::string bytes, error;
    EXPECT_FALSE(BuildTable(*LayoutFor(c.kind), c.source, bytes, error)) << c.kind << ": " << c.source;
    EXPECT_EQ(error, c.error);
  }
}

TEST(TableBuilderTest, LayoutsAreFoundByKindOrFileName) {
  // A file name is matched in any letter case and with its folder; a name whose last part is not a
  // table file gives null.
  ASSERT_NE(LayoutFor("taba.2k9"), nullptr);
  EXPECT_EQ(LayoutFor("taba.2k9")->kind, "TABA");
  EXPECT_EQ(LayoutFor("/data/Tables/TABB.2KX")->recordLength, 28u);
  EXPECT_EQ(LayoutFor("SUPINJ")->keyLength, 4u);
  EXPECT_TRUE(LayoutFor("TABB.2K9")->grouped);
  EXPECT_FALSE(LayoutFor("WITHSUB.2K8")->grouped);
  // The builder's layouts are the engine's own.
  EXPECT_EQ(LayoutFor("VSTNTAB.2K9"), &engine::kTableLayouts[5]);
  EXPECT_EQ(LayoutFor("VSTNTAB.2K9")->recordLength, engine::kVstntabRecord);
  EXPECT_EQ(LayoutFor("NOTES.2K9"), nullptr);
  EXPECT_EQ(LayoutFor("dir.2k9/README"), nullptr);
}

TEST(TableBuilderTest, WriteTableFileBuildsTheNamedKind) {
  test::TempDir dir;
  std::string error;
  // The table's kind comes from the file's name; CONV records are two 5-byte codes, sorted.
  ASSERT_TRUE(WriteTableFile(dir.File("CONV.2KX"), "B20 | B24\nA00|A01\n", error)) << error;
  EXPECT_EQ(test::ReadFileBytes(dir.File("CONV.2KX")), "A00  A01  B20  B24  ");
  EXPECT_FALSE(WriteTableFile(dir.File("OTHER.2KX"), "A00\n", error));
  EXPECT_EQ(error, dir.File("OTHER.2KX") + ": no table kind is named so");
  EXPECT_FALSE(WriteTableFile(dir.File("TRIV.2KX"), "A00 | B\n", error));
  EXPECT_EQ(error, dir.File("TRIV.2KX") + ": line 1 \"A00 | B\": expected 1 fields, found 2");
  // A failed build leaves no file behind.
  EXPECT_FALSE(test::FileExists(dir.File("TRIV.2KX")));
}

// A source copied from another system ends its lines in CR LF: the CRs are
// line ends, never part of a code, so both sources build the same bytes.
TEST(TableBuilderTest, ACrLfSourceBuildsTheSameTableAsAnLfSource) {
  struct Case {
    const char* table;
    std::string source;  // LF line ends
  };
  const Case cases[] = {
      {"TABA.2K9", "# causal rows\nI500 | I10 | I15 | M\nI219 | I10\n\nI500 | K00 | K10   # range\nI219 | E10 |\n"},
      {"TABB.2K9", "R54 | SENDC | I10 | I15 | I64 | M | 2\nR54 | IDDC | R99\n"},
      {"VCODES.2K9", "J189|0\nA419 | 1\nI10\t|\t0  \n"},
      {"TRIV.2K9", "R51\nJ00\n"},
      {"WITHSUB.2K8", "I518 | I38 | | R98X\nJ449 | J440 | J189 |\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    std::string crlf;
    // Every LF becomes CR LF; all other bytes stay as they are.
    for (char ch : c.source) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    test::TempDir lfDir, crlfDir;
    std::string error;
    ASSERT_TRUE(WriteTableFile(lfDir.File(c.table), c.source, error)) << error;
    ASSERT_TRUE(WriteTableFile(crlfDir.File(c.table), crlf, error)) << error;
    const std::string lfBytes = test::ReadFileBytes(lfDir.File(c.table));
    EXPECT_FALSE(lfBytes.empty());
    // The LF build must not be empty and must hold no CR, so that the equality below cannot pass
    // with two empty or CR-laden tables.
    EXPECT_EQ(lfBytes.find('\r'), std::string::npos);
    EXPECT_TRUE(test::ReadFileBytes(crlfDir.File(c.table)) == lfBytes);
  }
}

// A table written to a full disk fails with a message naming the file, not
// with a silently short table.
TEST(TableBuilderTest, WritingToAFullDiskFailsNamingTheFile) {
  test::TempDir dir;
  const std::string path = dir.File("TRIV.2K9");
  // The link sends the write to /dev/full, where writes fail with ENOSPC; the expected error is
  // the path followed by that errno's text.
  ASSERT_EQ(::symlink("/dev/full", path.c_str()), 0);
  std::string error;
  EXPECT_FALSE(WriteTableFile(path, "R51\nJ00\n", error));
  EXPECT_EQ(error, path + ": write failed: " + std::strerror(ENOSPC));
}

// ---- the table check --------------------------------------------------------

TEST(CheckTableTest, FindsEachFault) {
  const TableLayout& taba = *LayoutFor("TABA");
  const std::string a1 = "A419 " + M + "B20        ";
  const std::string i1 = "I500 " + M + "I10  I15  M";
  const std::string i2 = "I500  J00        ";
  const std::string i2m = "I500 " + M + "J00        ";
  const std::string j1 = "J189 " + M + "C349       ";
  // Both sizes must equal TABA's record length of 17, or the cases below would fail for a reason
  // other than the one they test.
  ASSERT_EQ(a1.size(), 17u);
  ASSERT_EQ(i2.size(), 17u);
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> faults;
  } cases[] = {
      {"sound", a1 + i1 + i2 + j1, {}},
      {"empty", "", {}},
      {"short last record", a1 + i1 + "I500", {"size 38 is not a multiple of the record length 17"}},
      {"groups out of order", a1 + j1 + i1 + i2, {"record 3 is out of key order"}},
      {"second marker in a group", a1 + i1 + i2m + j1, {"record 3 holds a second group marker"}},
      {"group without marker", a1 + i2 + j1, {"record 2 begins a group without the group marker"}},
      {"marker on the second record", a1 + i2 + i2m,
       {"record 3 is out of key order", "record 2 begins a group without the group marker",
        "record 3 holds a second group marker"}},
  };
  // EXPECT_EQ compares the whole vector, so the number and the order of the faults are checked as
  // well. The short case is 17 + 17 + 4 = 38 bytes. A marked I500 record placed after an unmarked
  // one gives three faults.
  for (const Case& c : cases) EXPECT_EQ(CheckTable(taba, c.bytes), c.faults) << c.what;

  const TableLayout& vcodes = *LayoutFor("VCODES");
  // VCODES records are 6 bytes: a 5-byte code and one digit.
  EXPECT_TRUE(CheckTable(vcodes, "A419 1I10  0I100 2").empty());
  EXPECT_EQ(CheckTable(vcodes, "I10  0A419 1"), std::vector<std::string>{"record 2 is out of key order"});
  // Unsigned order: a first byte above 0x7F belongs after the letters.
  EXPECT_TRUE(CheckTable(vcodes, "Z999 0\xC9" "A1  0").empty());
  EXPECT_EQ(CheckTable(vcodes, "\xC9" "A1  0Z999 0"), std::vector<std::string>{"record 2 is out of key order"});
}

// ---- the bundled sample tables ----------------------------------------------

TEST(SampleTablesTest, BuiltFilesMatchTheirSourcesAndPassTheCheck) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(KIVO_SOURCE_DIR) / "data" / "sample" / "Tables";
  std::vector<std::string> expectedTables = {"ASTERISK.2K8", "ZCODE.2K8", "SUPINJ.2K8", "WITHSUB.2K8",
                                             "FOREIGN.2K8"};
  // Five .2K8 tables plus six kinds in two suffixes make 17 tables checked.
  for (const char* suffix : {".2K9", ".2KX"})
    for (const char* name : {"VCODES", "TRIV", "CONV", "TABA", "TABB", "VSTNTAB"})
      expectedTables.push_back(std::string(name) + suffix);
  for (const std::string& table : expectedTables) {
    SCOPED_TRACE(table);
    const std::string tablePath = (folder / table).string();
    const std::string sourcePath = tablePath + ".src";
    ASSERT_TRUE(test::FileExists(sourcePath));
    ASSERT_TRUE(test::FileExists(tablePath));
    const TableLayout* layout = LayoutFor(table);
    ASSERT_NE(layout, nullptr);
    std::string bytes, error;
    ASSERT_TRUE(BuildTable(*layout, test::ReadFileBytes(sourcePath), bytes, error)) << error;
    const std::string committed = test::ReadFileBytes(tablePath);
    // The committed table must equal a fresh build of its .src file byte for byte; the message
    // gives the command that rebuilds it.
    EXPECT_TRUE(bytes == committed) << "rebuild with: kivo-tablebuild build-dir data/sample/Tables data/sample/Tables";
    // The committed file must also pass the table check with no faults.
    EXPECT_EQ(CheckTable(*layout, committed), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kivo::tablebuild
