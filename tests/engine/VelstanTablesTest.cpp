// The look-ups in the axis-translation table, on the file and held in memory:
// a code's group and its table, the CM entry after the CD entries, the scan
// of partner ranges, and the deletion entries, also of a code without a group.
#include <gtest/gtest.h>

#include <string>

#include "engine/TableFile.h"
#include "engine/VelstanCore.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"
#include "tablebuild/TableBuilder.h"

namespace kivo::engine {
namespace {

TEST(VelstanTablesTest, LookupsAnswerAlikeOnTheFileAndInMemory) {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  std::string error;
  ASSERT_TRUE(tablebuild::WriteTableFile(dir.File("VSTNTAB.2K9"),
                                         "I500 | CD | I10  |      | I110\n"
                                         "I500 | CD | I20  | I25  | I255\n"
                                         "I500 | CM | E10  | E14  | E105\n"
                                         "I500 | DE | I119\n"
                                         "K922 | DE | C169\n"
                                         "N189 | CM | I10  | I159 | I129\n",
                                         error))
      << error;
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "on the file");
    TableFile vstntab(dir.File("VSTNTAB.2K9"), kVstntabRecord);
    TableFile conv(dir.File("CONV.2K9"), kConvRecord);  // not needed by the look-ups
    ASSERT_TRUE(vstntab.Open());
    if (inMemory) {
      ASSERT_TRUE(vstntab.Preload());
    }
    DecisionTables tables(dir.path(), ".2K9");
    LinkageListing listing;
    RecordAxisTranslator translator(vstntab, conv, tables, nullptr, listing);

    char table[2];
    EXPECT_EQ(translator.FindAnchorTable("I500", table), 0);
    EXPECT_EQ(std::string(table, 2), "CD");
    EXPECT_EQ(translator.FindAnchorTable("N189", table), 5 * 28);
    EXPECT_EQ(std::string(table, 2), "CM");
    EXPECT_EQ(translator.FindAnchorTable("K922", table), -1);  // deletion entries only
    EXPECT_EQ(translator.FindAnchorTable("I10", table), -1);

    long long offset = 0;
    EXPECT_EQ(translator.FindCmEntry(offset, "I500 ", 5), 1);
    EXPECT_EQ(offset, 2 * 28);
    offset = 5 * 28;
    EXPECT_EQ(translator.FindCmEntry(offset, "I219 ", 5), 0);

    char entry[28];
    offset = 0;
    EXPECT_EQ(translator.ScanVstntabRange(entry, offset, "I500  CD", "I22", 8), 1);
    EXPECT_EQ(offset, 28);
    EXPECT_EQ(std::string(entry + 21, 5), "I255 ");
    offset = 0;  // the CM entry is not read while looking in table CD
    EXPECT_EQ(translator.ScanVstntabRange(entry, offset, "I500  CD", "E12", 8), 0);
    // Only the key's first keyLength bytes count; a shorter key matches no
    // entry after the first.
    offset = 0;
    EXPECT_EQ(translator.ScanVstntabRange(entry, offset, "I500  CM", "I22", 8), 0);
    offset = 0;
    EXPECT_EQ(translator.ScanVstntabRange(entry, offset, "I500  CM", "I22", 7), 1);
    EXPECT_EQ(offset, 28);
    offset = 0;
    EXPECT_EQ(translator.ScanVstntabRange(entry, offset, "I500", "I22", 8), 0);
    offset = 0;
    EXPECT_EQ(translator.ScanVstntabRange(entry, offset, "I500", "I10", 8), 1);
    EXPECT_EQ(offset, 0);

    EXPECT_EQ(translator.FindDeletionEntry("I500", offset), 1);
    EXPECT_EQ(offset, 3 * 28);
    EXPECT_EQ(translator.FindDeletionEntry("K922", offset), 1);
    EXPECT_EQ(offset, 4 * 28);
    EXPECT_EQ(translator.FindDeletionEntry("N189", offset), 0);
  }
  EXPECT_TRUE(ui.Texts().empty());
}

}  // namespace
}  // namespace kivo::engine
