// The settings store over the [Kivo] section: first-start defaults and their
// messages, the critical-table check, the lenient booleans, the write-back
// that keeps the rest of the file, and the failures to write.
#include "shared/GadroOptions.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The exact texts ScriptedUserInterface records, which the tests compare in order.
constexpr const char* kNotFound = "Path information not found. Paths set to defaults.";
constexpr const char* kMissing = "Critical KIVO table missing: TABA.2K9";
constexpr const char* kReset = "Table Path reset to default.";

// Members are destroyed in reverse order, so scope uninstalls ui before ui itself ends.
struct Store {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};

  // The store is given a lower-case ".ini" below, yet the first test expects IniFileName to equal
  // this upper-case name.
  std::string Ini() const { return dir.File("HALV2003.INI"); }
  TGadroOptions Make() const {
    TGadroOptions options(dir.File("HALV2003.ini"));
    // Set on every store, so the table-path check looks for TABA.2K9.
    options.CriticalTable = "TABA.2K9";
    return options;
  }
};

TEST(GadroOptionsTest, FirstStartWritesTheNineDefaultsInOrderAndLoadsThemAgain) {
  Store s;
  TGadroOptions options = s.Make();
  EXPECT_EQ(options.IniFileName, s.Ini());
  // With no file, loading fails and the three messages come in order: paths defaulted, then table
  // missing and path reset.
  EXPECT_FALSE(options.LoadSection("Kivo"));
  EXPECT_FALSE(options.Loaded);
  EXPECT_EQ(options.AppIndex, kKivoAppIndex);
  EXPECT_THAT(s.ui.Messages(), ElementsAre(kNotFound, kMissing, kReset));

  options.SaveSection();
  const std::string d = s.dir.path();
  // Nine keys in this fixed order with CRLF endings; the folders are built from the INI's folder
  // d, which ends in a separator, and RUVPath is d itself.
  EXPECT_EQ(test::ReadFileBytes(s.Ini()),
            "[Kivo]\r\nDataPath=" + d + "Data\r\nTablePath=" + d + "Tables\r\nBackupPath=" + d +
                "Backup\r\nRUVPath=" + d +
                "\r\nDictionaryActive=true\r\nCoderStatActive=false\r\nUseAliasLookup=false\r\n"
                "AIBackgroundColor=7629762\r\nAutoOpenLastFileOpened=true\r\n");

  s.ui.Clear();
  // The file now exists, so only the two table messages remain, since the default Tables folder
  // holds no TABA.2K9.
  TGadroOptions again = s.Make();
  EXPECT_TRUE(again.LoadSection("Kivo"));
  EXPECT_TRUE(again.Loaded);
  EXPECT_THAT(s.ui.Messages(), ElementsAre(kMissing, kReset));
  EXPECT_EQ(again.GetDataPath(), d + "Data");
  EXPECT_EQ(again.GetAIBackgroundColor(), 7629762);
  EXPECT_TRUE(again.GetAutoOpenLastFileOpened());
  EXPECT_FALSE(again.GetMultipleCauseActive());
  // A freshly loaded store is not modified.
  EXPECT_FALSE(again.IsModified());
}

TEST(GadroOptionsTest, TablePathStaysWhenTheCriticalTableIsThereWhateverItsCase) {
  Store s;
  ASSERT_EQ(::mkdir(s.dir.File("tab").c_str(), 0755), 0);
  // A lower-case file name satisfies the check, which gives no message and keeps the path.
  ASSERT_TRUE(test::WriteFileBytes(s.dir.File("tab/taba.2k9"), "x"));
  ASSERT_TRUE(test::WriteFileBytes(s.Ini(), "[Kivo]\r\nTablePath=" + s.dir.File("tab") + "\r\n"));
  TGadroOptions options = s.Make();
  EXPECT_TRUE(options.LoadSection("Kivo"));
  EXPECT_THAT(s.ui.Messages(), IsEmpty());
  EXPECT_EQ(options.GetTablePath(), s.dir.File("tab"));
}

TEST(GadroOptionsTest, ASectionWithOneKeyIsTakenAsItIs) {
  Store s;
  // The section name matches without regard to case; DataPath of another section is not taken.
  ASSERT_TRUE(test::WriteFileBytes(s.Ini(), "[Other]\nDataPath=/o\n[kivo]\nInfoURL=http://m/?q=%s&x=1\n"));
  TGadroOptions options = s.Make();
  EXPECT_TRUE(options.LoadSection("Kivo"));
  EXPECT_THAT(s.ui.Messages(), ElementsAre(kMissing, kReset));
  EXPECT_EQ(options.GetDataPath(), "");
  EXPECT_EQ(options.GetTablePath(), s.dir.path() + "Tables");
  // Characters such as % and & in a value are kept verbatim.
  EXPECT_EQ(options.GetInfoURL(), "http://m/?q=%s&x=1");
  // Absent from the file, this reads as false, though the first-start defaults write true.
  EXPECT_FALSE(options.GetAutoOpenLastFileOpened());
  EXPECT_EQ(options.GetAIBackgroundColor(), 7629762);
}

TEST(GadroOptionsTest, BooleansAreReadLeniently) {
  // True for "1", the single letters y and t, and "true" in any case; "yes", "on", "2", trailing
  // text and the empty string are false.
  for (const char* yes : {"1", "y", "t", "T", "True", "TRUE", "true"}) EXPECT_TRUE(TextToBool(yes)) << yes;
  for (const char* no : {"0", "2", "n", "yes", "on", "", "x", "TRUEx", "f"}) EXPECT_FALSE(TextToBool(no)) << no;
  EXPECT_EQ(BoolToText(true), "true");
  EXPECT_EQ(BoolToText(false), "false");
}

TEST(GadroOptionsTest, ValuesAndTheLastFileRules) {
  Store s;
  ASSERT_TRUE(test::WriteFileBytes(s.Ini(),
                                   "[Kivo]\nLastFileOpened=Empty\nAIBackgroundColor=12x\n"
                                   "[SuperGADRO]\nAIBackgroundColor=65280\n"));
  TGadroOptions options = s.Make();
  options.LoadSection("Kivo");
  // The stored word "Empty" reads back as an empty last file, while the lower-case "empty" set
  // below comes back as given.
  EXPECT_EQ(options.GetLastFileOpened(), "");
  // "12x" is not a whole number, so the default colour is used.
  EXPECT_EQ(options.GetAIBackgroundColor(), 7629762);
  options.SetValue("LastFileOpened", "empty");
  EXPECT_EQ(options.GetLastFileOpened(), "empty");

  // Setting a value replaces it in place, appends a new name, and removes
  // the line when the value is empty.
  options.Values = {"A=1", "B=2"};
  // The name matches without regard to case and keeps its stored spelling; the value is everything
  // after the first '=', so "x=y" stays whole.
  options.SetValue("a", "x=y");
  options.SetValue("C", "3");
  options.SetValue("B", "");
  EXPECT_THAT(options.Values, ElementsAre("A=x=y", "C=3"));
  // The 'i' call adds nothing here while the 'b' call appends E=5.
  options.SetTypedValue("D", "4", 'i');
  options.SetTypedValue("E", "5", 'b');
  EXPECT_THAT(options.Values, ElementsAre("A=x=y", "C=3", "E=5"));

  // SetValue leaves the modified flag alone; SetLastFileOpened sets it and stores an empty name as
  // "Empty".
  EXPECT_FALSE(options.IsModified());
  options.SetLastFileOpened("");
  EXPECT_TRUE(options.IsModified());
  EXPECT_EQ(options.Value("LastFileOpened"), "Empty");

  // ReadIniColor reads any section; a missing file gives the default, which equals 255.
  EXPECT_EQ(ReadIniColor(s.Ini(), "SuperGADRO", "AIBackgroundColor", kDefaultSuperGadroColor), 65280);
  EXPECT_EQ(ReadIniColor(s.dir.File("none.INI"), "SuperGADRO", "AIBackgroundColor", kDefaultSuperGadroColor),
            255);
}

TEST(GadroOptionsTest, SaveKeepsTheRestOfTheFileAndValuesWithEquals) {
  Store s;
  const std::string before =
      "; shared by the family\r\n[PCGADRO]\r\nDataPath=C:\\x\r\n\r\n"
      "[Kivo]\r\nDataPath=/d\r\nOldKey=kept\r\n\r\n[GADRO200]\r\nA=1\r\n";
  ASSERT_TRUE(test::WriteFileBytes(s.Ini(), before));
  TGadroOptions options = s.Make();
  options.LoadSection("Kivo");
  options.Values = {"DataPath=/e", "InfoURL=http://m/?a=%s&b=c"};
  // Only the Kivo section changes: DataPath in place, OldKey kept though absent from Values,
  // InfoURL appended before the section's blank line, everything else byte for byte.
  options.SaveSection();
  EXPECT_TRUE(options.LastSaveSucceeded());
  EXPECT_EQ(test::ReadFileBytes(s.Ini()),
            "; shared by the family\r\n[PCGADRO]\r\nDataPath=C:\\x\r\n\r\n"
            "[Kivo]\r\nDataPath=/e\r\nOldKey=kept\r\nInfoURL=http://m/?a=%s&b=c\r\n\r\n[GADRO200]\r\nA=1\r\n");
}

TEST(GadroOptionsTest, WriteValueIfExistsWritesOnlyAKeyTheSectionHolds) {
  Store s;
  ASSERT_TRUE(test::WriteFileBytes(s.Ini(), "[Kivo]\nDataPath=/d\n"));
  TGadroOptions options = s.Make();
  options.LoadSection("Kivo");
  s.ui.Clear();
  // A key the file's section lacks is not written at all.
  EXPECT_FALSE(options.WriteValueIfExists("BackupPath", "/b", "UseAppName"));
  EXPECT_EQ(test::ReadFileBytes(s.Ini()), "[Kivo]\nDataPath=/d\n");
  // The key matches without regard to case; the file, and the in-memory value, change without
  // marking the store modified or showing a message.
  EXPECT_TRUE(options.WriteValueIfExists("datapath", "/n", "UseAppName"));
  EXPECT_EQ(test::ReadFileBytes(s.Ini()), "[Kivo]\nDataPath=/n\n");
  EXPECT_EQ(options.GetDataPath(), "/n");
  EXPECT_FALSE(options.IsModified());
  EXPECT_THAT(s.ui.Messages(), IsEmpty());
}

TEST(GadroOptionsTest, AFileThatCannotBeWrittenIsSaidAndLeftAsItWas) {
  {
    Store s;
    const std::string before = "[Kivo]\r\nDataPath=/d\r\n";
    ASSERT_TRUE(test::WriteFileBytes(s.Ini(), before));
    // A read-only file makes the save fail with one message and stay unchanged, and
    // WriteValueIfExists fails the same way.
    ASSERT_EQ(::chmod(s.Ini().c_str(), 0444), 0);
    TGadroOptions options = s.Make();
    options.LoadSection("Kivo");
    s.ui.Clear();
    options.SetLastFileOpened("/d/A.KIN");
    options.SaveSection();
    EXPECT_FALSE(options.LastSaveSucceeded());
    EXPECT_THAT(s.ui.Messages(), ElementsAre("Unable to write to INI file."));
    EXPECT_EQ(test::ReadFileBytes(s.Ini()), before);
    EXPECT_FALSE(options.WriteValueIfExists("DataPath", "/x", "Kivo"));
    EXPECT_EQ(test::ReadFileBytes(s.Ini()), before);
  }
  {
    // A folder where the file should be.
    Store s;
    // A folder at the INI's path makes the save fail with the same message.
    ASSERT_EQ(::mkdir(s.Ini().c_str(), 0755), 0);
    TGadroOptions options = s.Make();
    options.LoadSection("Kivo");
    s.ui.Clear();
    options.SaveSection();
    EXPECT_FALSE(options.LastSaveSucceeded());
    EXPECT_THAT(s.ui.Messages(), ElementsAre("Unable to write to INI file."));
  }
}

// ---- the options dialog as the store sees it -----------------------------

// Installs a stand-in for the options dialog that records what it was
// given and ends as told, with the values it was told to return.
struct FakeDialog {
  // section and fileOpen record the arguments of the last run, shown the values passed in, typed
  // what replaces them, ending the result returned.
  std::string section;
  bool fileOpen = false;
  OptionsDialogValues shown;
  OptionsDialogValues typed;
  OptionsDialogResult ending;
  int runs = 0;
  OptionsDialogRunner previous;

  FakeDialog() {
    // The runner captures this, so the object must stay where it is while installed; the returned
    // previous runner is put back on destruction.
    previous = SetOptionsDialogRunner([this](const std::string& name, bool open, OptionsDialogValues& values) {
      ++runs;
      section = name;
      fileOpen = open;
      shown = values;
      values = typed;
      return ending;
    });
  }
  ~FakeDialog() { SetOptionsDialogRunner(previous); }
};

TEST(GadroOptionsTest, EditFillsTheDialogAndTakesItsFoldersBackOnlyAfterOkWithAChange) {
  struct Case {
    const char* name;
    OptionsDialogResult ending;
    bool result;
    bool taken;
  };
  // Folders are taken back only when the dialog ends with OK and its change flag both set; then
  // Edit returns true and the store is modified.
  const Case cases[] = {
      {"OK with the change flag", {true, true}, true, true},
      {"OK without the change flag", {true, false}, false, false},
      {"Cancel", {false, false}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store s;
    ASSERT_EQ(::mkdir(s.dir.File("T2").c_str(), 0755), 0);
    ASSERT_TRUE(test::WriteFileBytes(s.dir.File("T2/taba.2k9"), "x"));  // found without regard to case
    ASSERT_TRUE(test::WriteFileBytes(
        s.Ini(), "[Kivo]\r\nDataPath=/d\r\nTablePath=" + s.dir.File("T2") + "\r\nBackupPath=/b\r\n"
                 "AIBackgroundColor=255\r\n"));
    TGadroOptions options = s.Make();
    options.LoadSection("Kivo");
    FakeDialog dialog;
    // The typed table folder has a trailing separator and, when taken, is kept exactly as typed.
    dialog.typed = {"/d2", s.dir.File("T2/"), "/b2", 1};
    dialog.ending = c.ending;
    EXPECT_EQ(options.Edit(true), c.result);
    EXPECT_EQ(options.IsModified(), c.result);
    EXPECT_EQ(dialog.section, "Kivo");
    EXPECT_TRUE(dialog.fileOpen);
    EXPECT_EQ(dialog.shown.DataPath, "/d");
    EXPECT_EQ(dialog.shown.TablePath, s.dir.File("T2"));
    EXPECT_EQ(dialog.shown.BackupPath, "/b");
    EXPECT_EQ(dialog.shown.AIBackgroundColor, 255);
    EXPECT_EQ(options.GetDataPath(), c.taken ? "/d2" : "/d");
    EXPECT_EQ(options.GetTablePath(), c.taken ? s.dir.File("T2/") : s.dir.File("T2"));
    EXPECT_EQ(options.GetBackupPath(), c.taken ? "/b2" : "/b");
    // The colour shown is 255 and typed is 1, yet the store still has 255.
    EXPECT_EQ(options.GetAIBackgroundColor(), 255);  // never read back
    EXPECT_THAT(s.ui.Messages(), IsEmpty());
  }
}

TEST(GadroOptionsTest, ATableFolderWithoutTheCriticalTableIsSaidAndSetToTheDefault) {
  Store s;
  TGadroOptions options = s.Make();
  options.LoadSection("Kivo");
  s.ui.Clear();
  // The table folder lacks the critical table, so both messages appear and the default Tables
  // folder replaces it; the other two folders are taken as given.
  options.ReadDialog({"/d", s.dir.File("Nowhere"), "/b", 0});
  EXPECT_THAT(s.ui.Messages(), ElementsAre(kMissing, kReset));
  EXPECT_EQ(options.GetTablePath(), s.dir.File("Tables"));
  EXPECT_EQ(options.GetDataPath(), "/d");
  EXPECT_EQ(options.GetBackupPath(), "/b");
}

TEST(GadroOptionsTest, WithoutAnInstalledDialogEditDoesNothing) {
  Store s;
  TGadroOptions options = s.Make();
  options.LoadSection("Kivo");
  // With an empty runner installed, Edit returns false and leaves the store unmodified; the
  // previous runner is restored after.
  const OptionsDialogRunner previous = SetOptionsDialogRunner({});
  EXPECT_FALSE(options.Edit(false));
  EXPECT_FALSE(options.IsModified());
  SetOptionsDialogRunner(previous);
}

}  // namespace
}  // namespace kivo
