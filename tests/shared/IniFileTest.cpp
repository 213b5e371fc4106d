// The settings-file class: reading sections and keys without regard to case,
// writing keys in place or as new lines, and keeping every other byte of the
// file (other sections, comments, line ends) as it was.
#include "shared/IniFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TestFiles.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Lines starting with ';' and lines without '=' are skipped; blanks around keys and values are
// trimmed.
TEST(IniFileTest, ReadsSectionsAndKeysWithoutRegardToCaseAndTrimsBlanks) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("HALV2003.INI"),
                                   "; family settings\r\n"
                                   "[PCGADRO]\r\nDataPath=C:\\pc\r\n\r\n"
                                   "[kivo]\r\n  DataPath =  /data/kivo  \r\n; a comment=not a key\r\n"
                                   "InfoURL=http://x/?a=%s&b=1\r\ndatapath=second\r\nnoequals\r\n"));
  IniFile ini(dir.File("HALV2003.INI"));
  ASSERT_TRUE(ini.Load());
  // Of two keys differing only in case the first is kept ("datapath=second" is dropped), with its
  // spelling as written; an '=' inside a value stays part of it.
  EXPECT_THAT(ini.SectionValues("KIVO"),
              ElementsAre(Pair("DataPath", "/data/kivo"), Pair("InfoURL", "http://x/?a=%s&b=1")));
  EXPECT_EQ(ini.ReadString("Kivo", "DATAPATH"), "/data/kivo");
  EXPECT_EQ(ini.ReadString("PCGADRO", "DataPath"), "C:\\pc");
  // A missing key or section gives an empty optional rather than an empty string.
  EXPECT_FALSE(ini.ReadString("Kivo", "BackupPath").has_value());
  EXPECT_FALSE(ini.ReadString("SuperGADRO", "DataPath").has_value());
  EXPECT_TRUE(ini.SectionValues("Missing").empty());
}

TEST(IniFileTest, WritesKeepEveryOtherByteAndFollowTheFilesLineEnds) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Each case sets an existing or missing DataPath, then a missing TablePath under another case of
  // the section name. A new key goes after the section's last key, before the blank line ending
  // it; lines end as the file's own do, an empty file getting CR LF, and a last line without an
  // end gets one.
  const std::vector<Case> cases = {
      {"replace in place, CR LF",
       "; c\r\n[Other]\r\nA=1\r\n\r\n[Kivo]\r\nDataPath=/old\r\nB = 2\r\n\r\n[Last]\r\nZ=9",
       "; c\r\n[Other]\r\nA=1\r\n\r\n[Kivo]\r\nDataPath=/new\r\nB = 2\r\nTablePath=/t\r\n\r\n[Last]\r\nZ=9"},
      {"new key at the end of a last section without a final line end, LF",
       "[Kivo]\nDataPath=/old", "[Kivo]\nDataPath=/new\nTablePath=/t\n"},
      {"new section in an empty file", "", "[Kivo]\r\nDataPath=/new\r\nTablePath=/t\r\n"},
      {"new section after others", "[Other]\nA=1\n", "[Other]\nA=1\n[Kivo]\nDataPath=/new\nTablePath=/t\n"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string path = dir.File("HALV2003.INI");
    // An empty before means no file at all, so Load has to succeed on a missing file.
    if (!c.before.empty()) {
      ASSERT_TRUE(test::WriteFileBytes(path, c.before));
    }
    IniFile ini(path);
    ASSERT_TRUE(ini.Load()) << c.name;
    ini.WriteString("Kivo", "DataPath", "/new");
    ini.WriteString("KIVO", "TablePath", "/t");
    ASSERT_TRUE(ini.Save()) << c.name;
    EXPECT_EQ(test::ReadFileBytes(path), c.after) << c.name;
  }
}

TEST(IniFileTest, FindsTheFileWhateverItsCaseAndFailsWithoutHarmWhereItCannotWrite) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("halv2003.ini"), "[Kivo]\nDataPath=/d\n"));
  // The file is asked for in upper case but found under its lower-case name, and Save writes back
  // to that name without creating a second file.
  IniFile ini(dir.File("HALV2003.INI"));
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadString("Kivo", "DataPath"), "/d");
  ini.WriteString("Kivo", "DataPath", "/e");
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(test::ReadFileBytes(dir.File("halv2003.ini")), "[Kivo]\nDataPath=/e\n");
  EXPECT_FALSE(test::FileExists(dir.File("HALV2003.INI")));

  // A missing folder: nothing can be written.
  IniFile nowhere(dir.File("missing/HALV2003.INI"));
  // Loading a missing file succeeds, so a folder that does not exist shows only as a failed Save.
  ASSERT_TRUE(nowhere.Load());
  nowhere.WriteString("Kivo", "DataPath", "/d");
  EXPECT_FALSE(nowhere.Save());
}

}  // namespace
}  // namespace kivo
