// The application object without windows: the settings start-up, the reopen
// of the last file, what the end of the program writes back, the
// answer-file swap and the listing of the tables folder.
#include "app/core/Kivo.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "shared/Edition.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Install {
  test::TempDir exe;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};

  Install() { SetCurrentEdition(kEdition2009); }
  std::string Ini() const { return exe.File("HALV2003.INI"); }
  void MakeTables() {
    ASSERT_EQ(::mkdir(exe.File("Tables").c_str(), 0755), 0);
    ASSERT_TRUE(test::WriteFileBytes(exe.File("Tables/TABA.2K9"), "x"));
  }
};

TEST(KivoTest, FirstStartSavesTheDefaultsAndGoesOnWithThem) {
  Install in;
  in.MakeTables();
  {
    TKivo kivo(in.exe.path());
    EXPECT_THAT(in.ui.Messages(), ElementsAre("Path information not found. Paths set to defaults."));
    EXPECT_EQ(kivo.DataPath, in.exe.path() + "Data");
    EXPECT_EQ(kivo.TablePath, in.exe.path() + "Tables");
    EXPECT_EQ(kivo.CriticalTable, "TABA.2K9");
    EXPECT_EQ(kivo.Version, "2009.50");
    EXPECT_EQ(kivo.InfoURL, "");
    EXPECT_EQ(kivo.AIBackgroundColor, 255);
    EXPECT_FALSE(kivo.FileIsOpen);
    EXPECT_THAT(test::ReadFileBytes(in.Ini()), HasSubstr("AutoOpenLastFileOpened=true\r\n"));
  }
  // Closing with no file open writes "Empty" and false.
  const std::string ini = test::ReadFileBytes(in.Ini());
  EXPECT_THAT(ini, HasSubstr("AutoOpenLastFileOpened=false\r\n"));
  EXPECT_THAT(ini, HasSubstr("LastFileOpened=Empty\r\n"));
  EXPECT_THAT(in.ui.DebugLines(), ElementsAre("Ctor - GadroBase class", "ctoring KIVOKIVO is my Name",
                                              "TKivo::FileOpen() called.", "dtoring TKivo",
                                              "Dtor - GadroBase class"));
}

// A settings file that can be neither read nor written (here a folder): it
// is named, the defaults are said and cannot be saved, and they are used
// all the same.
TEST(KivoTest, SettingsThatCannotBeWrittenKeepTheDefaultsInMemory) {
  Install in;
  in.MakeTables();
  ASSERT_EQ(::mkdir(in.Ini().c_str(), 0755), 0);
  TKivo kivo(in.exe.path(), true);
  EXPECT_THAT(in.ui.Messages(), ElementsAre("Unable to open file - " + in.Ini() + "\nIs a directory",
                                            "Path information not found. Paths set to defaults.",
                                            "Unable to write to INI file."));
  EXPECT_EQ(kivo.DataPath, in.exe.path() + "Data");
  EXPECT_EQ(kivo.TablePath, in.exe.path() + "Tables");
}

TEST(KivoTest, TheLastFileIsReopenedWithoutADialogAndKeptAtTheEnd) {
  Install in;
  in.MakeTables();
  const std::string kin = in.exe.File("A1B2C3D.KIN");
  ASSERT_TRUE(test::WriteFileBytes(kin, "x"));
  ASSERT_TRUE(test::WriteFileBytes(
      in.Ini(), "[SuperGADRO]\r\nAIBackgroundColor=65280\r\n[Kivo]\r\nTablePath=" + in.exe.path() +
                    "Tables\r\nAutoOpenLastFileOpened=1\r\nLastFileOpened=" + kin + "\r\nInfoURL=http://m/%s\r\n"));
  {
    TKivo kivo(in.exe.path());
    EXPECT_THAT(in.ui.Messages(), IsEmpty());
    EXPECT_TRUE(kivo.FileIsOpen);
    EXPECT_EQ(kivo.FileName, kin);
    EXPECT_EQ(kivo.InfoURL, "http://m/%s");
    EXPECT_EQ(kivo.AIBackgroundColor, 65280);
    // An empty data path falls back to the program's folder.
    EXPECT_EQ(kivo.DataFolder() + "/", in.exe.path());
  }
  EXPECT_THAT(test::ReadFileBytes(in.Ini()),
              HasSubstr("AutoOpenLastFileOpened=true\r\nLastFileOpened=" + kin + "\r\nInfoURL"));
}

TEST(KivoTest, AMissingLastFileIsNotOpenedAndACommandLineRunWritesNothingBack) {
  Install in;
  in.MakeTables();
  const std::string before = "[Kivo]\r\nTablePath=" + in.exe.path() +
                             "Tables\r\nAutoOpenLastFileOpened=true\r\nLastFileOpened=/nowhere/X.KIN\r\n";
  ASSERT_TRUE(test::WriteFileBytes(in.Ini(), before));
  {
    TKivo kivo(in.exe.path());
    EXPECT_FALSE(kivo.FileIsOpen);
    EXPECT_EQ(kivo.FileName, "/nowhere/X.KIN");
    kivo.CommandLineRun = true;
  }
  EXPECT_EQ(test::ReadFileBytes(in.Ini()), before);
  {
    TKivo kivo(in.exe.path(), true);
    EXPECT_FALSE(kivo.FileIsOpen);
    EXPECT_EQ(kivo.FileName, "");
  }
  EXPECT_EQ(test::ReadFileBytes(in.Ini()), before);
}

TEST(KivoTest, OpeningByChoiceAsksBeforeTheDataFolderChanges) {
  Install in;
  in.MakeTables();
  ASSERT_TRUE(test::WriteFileBytes(in.Ini(), "[Kivo]\r\nDataPath=/data\r\nTablePath=" + in.exe.path() + "Tables\r\n"));
  TKivo kivo(in.exe.path());
  kivo.CommandLineRun = true;
  std::string asked;
  kivo.RunOpenDialog = [&](TFileCmDlgInfo& info) {
    asked = info.InitialDir;
    info.FileName = "/data/ABCDEFG.KIN";
    return true;
  };
  EXPECT_TRUE(kivo.FileOpen());
  EXPECT_EQ(asked, "/data");
  EXPECT_EQ(kivo.FileName, "/data/ABCDEFG.KIN");
  EXPECT_TRUE(kivo.FileIsOpen);

  // Another folder: the close question, then the folder question; No
  // changes nothing.
  kivo.RunOpenDialog = [](TFileCmDlgInfo& info) {
    info.FileName = "/other/X1X1X1X.KIN";
    return true;
  };
  in.ui.QueueAnswer(mrYes, "The File /data/ABCDEFG.KIN is still open, close it?");
  in.ui.QueueAnswer(mrNo, "Opening file will change default directory.\nDo you wish to do this?");
  EXPECT_FALSE(kivo.FileOpen());
  EXPECT_EQ(kivo.DataPath, "/data");
  EXPECT_FALSE(kivo.FileIsOpen);

  // Yes changes the data folder and writes it at once.
  in.ui.QueueAnswer(mrYes, "Opening file will change default directory.");
  EXPECT_TRUE(kivo.FileOpen());
  EXPECT_EQ(kivo.DataPath, "/other");
  EXPECT_EQ(kivo.FileName, "/other/X1X1X1X.KIN");
  EXPECT_THAT(test::ReadFileBytes(in.Ini()), HasSubstr("DataPath=/other\r\n"));
  EXPECT_TRUE(in.ui.AllAnswersUsed());
}

TEST(KivoTest, AnAnswerFileRunsUnderTheInputNameAndBothComeBack) {
  for (const bool withKin : {true, false}) {
    Install in;
    in.MakeTables();
    TKivo kivo(in.exe.path(), true);
    in.ui.Clear();
    kivo.FileName = in.exe.File("ABC.ANS");
    ASSERT_TRUE(test::WriteFileBytes(kivo.FileName, "answers"));
    if (withKin) {
      ASSERT_TRUE(test::WriteFileBytes(in.exe.File("ABC.KIN"), "input"));
    }
    ASSERT_TRUE(test::WriteFileBytes(in.exe.File("ABC.BAK"), "sorted"));
    ASSERT_TRUE(kivo.PrepareAnsFile());
    EXPECT_EQ(test::ReadFileBytes(in.exe.File("ABC.KIN")), "answers");
    EXPECT_EQ(test::ReadFileBytes(in.exe.File("ABC.KI2")), withKin ? "input" : "");
    EXPECT_FALSE(test::FileExists(in.exe.File("ABC.ANS")));
    ASSERT_TRUE(kivo.RestoreAnsFile());
    EXPECT_EQ(test::ReadFileBytes(in.exe.File("ABC.ANS")), "answers");
    EXPECT_EQ(test::FileExists(in.exe.File("ABC.KIN")), withKin);
    if (withKin) {
      EXPECT_EQ(test::ReadFileBytes(in.exe.File("ABC.KIN")), "input");
    }
    EXPECT_FALSE(test::FileExists(in.exe.File("ABC.KI2")));
    EXPECT_THAT(in.ui.Messages(), IsEmpty());
  }
}

TEST(KivoTest, AFailedSwapSaysSoAndLeavesTheFilesInPlace) {
  Install in;
  in.MakeTables();
  TKivo kivo(in.exe.path(), true);
  in.ui.Clear();
  kivo.FileName = in.exe.File("ABC.ANS");
  // The answer file is missing: the parked input is put back.
  ASSERT_TRUE(test::WriteFileBytes(in.exe.File("ABC.KIN"), "input"));
  EXPECT_FALSE(kivo.PrepareAnsFile());
  EXPECT_THAT(in.ui.Messages(), ElementsAre("Unable to safely rename .ANS file."));
  EXPECT_EQ(test::ReadFileBytes(in.exe.File("ABC.KIN")), "input");
  EXPECT_FALSE(test::FileExists(in.exe.File("ABC.KI2")));

  in.ui.Clear();
  ASSERT_EQ(std::remove(in.exe.File("ABC.KIN").c_str()), 0);
  EXPECT_FALSE(kivo.RestoreAnsFile());
  EXPECT_THAT(in.ui.Messages(), ElementsAre("Error in restoring ANS file."));

  // Files that are not answer files need no swap.
  kivo.FileName = in.exe.File("ABC.KIN");
  EXPECT_TRUE(kivo.PrepareAnsFile());
  EXPECT_TRUE(kivo.RestoreAnsFile());
}

TEST(KivoTest, TheTablesFolderIsListedNextToTheFile) {
  Install in;
  in.MakeTables();
  ASSERT_TRUE(test::WriteFileBytes(in.exe.File("Tables/VCODES.2K9"), "123456"));
  TKivo kivo(in.exe.path(), true);
  kivo.FileName = in.exe.File("ABCDEFG.KIN");
  ASSERT_TRUE(kivo.ListTablesDir());
  const std::string listing = test::ReadFileBytes(in.exe.File("ABCDEFG.TBK"));
  // One CR LF line an entry, in name order: date, time, size, name.
  EXPECT_THAT(listing, ::testing::MatchesRegex("[0-9]{2}/[0-9]{2}/[0-9]{4}  [0-9]{2}:[0-9]{2}  +1  TABA\\.2K9\r\n"
                                               "[0-9]{2}/[0-9]{2}/[0-9]{4}  [0-9]{2}:[0-9]{2}  +6  VCODES\\.2K9\r\n"));
}

TEST(KivoTest, EditOptionsSavesAndAppliesOnlyWhatTheDialogChanged) {
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "OK with a change" : "Cancel");
    Install in;
    in.MakeTables();
    const std::string before = "[Kivo]\r\nDataPath=/data\r\nTablePath=" + in.exe.path() + "Tables\r\nBackupPath=/bk\r\n";
    ASSERT_TRUE(test::WriteFileBytes(in.Ini(), before));
    TKivo kivo(in.exe.path());
    kivo.CommandLineRun = true;
    kivo.FileIsOpen = true;
    bool toldOpen = false;
    const OptionsDialogRunner previous =
        SetOptionsDialogRunner([&](const std::string&, bool fileOpen, OptionsDialogValues& values) {
          toldOpen = fileOpen;
          values.DataPath = "/new";
          return OptionsDialogResult{changed, changed};
        });
    EXPECT_EQ(kivo.EditOptions(), changed);
    SetOptionsDialogRunner(previous);
    EXPECT_TRUE(toldOpen);
    EXPECT_EQ(kivo.DataPath, changed ? "/new" : "/data");
    if (changed) {
      EXPECT_THAT(test::ReadFileBytes(in.Ini()), HasSubstr("DataPath=/new\r\n"));
    } else {
      EXPECT_EQ(test::ReadFileBytes(in.Ini()), before);
    }
  }
}

}  // namespace
}  // namespace kivo::app

namespace kivo::app {
namespace {

// Processing an answer file while its input file exists: the answers run
// under the input's name, the run files carry the base name, and both files
// have their own records again afterwards.
TEST(KivoTest, ProcessingAnAnswerFileRunsItUnderTheInputName) {
  Install in;
  SetCurrentEdition(kEdition2010);
  const std::string tables = std::string(KIVO_SOURCE_DIR) + "/data/sample/Tables";
  ASSERT_TRUE(test::WriteFileBytes(in.Ini(), "[Kivo]\r\nTablePath=" + tables + "\r\n"));
  const std::string answers = test::ReadFileBytes(std::string(KIVO_SOURCE_DIR) + "/data/sample/DEMO10.KIN");
  const std::string input = "2010NY000000100011001000000000000          0" + std::string(216, ' ') + "\r\n";
  ASSERT_TRUE(test::WriteFileBytes(in.exe.File("ABC.ANS"), answers));
  ASSERT_TRUE(test::WriteFileBytes(in.exe.File("ABC.KIN"), input));

  TKivo kivo(in.exe.path(), true);
  kivo.FileName = in.exe.File("ABC.ANS");
  kivo.ProcessMode = pmInput;
  std::string inputDuringRun;
  in.ui.OnProgressText([&](const std::string&) {
    if (inputDuringRun.empty()) inputDuringRun = test::ReadFileBytes(in.exe.File("ABC.KI2"));
  });
  EXPECT_TRUE(kivo.ProcessFile());

  EXPECT_EQ(inputDuringRun, input);
  EXPECT_EQ(test::ReadFileBytes(in.exe.File("ABC.ANS")), answers);
  EXPECT_EQ(test::ReadFileBytes(in.exe.File("ABC.KIN")), input);
  EXPECT_FALSE(test::FileExists(in.exe.File("ABC.KI2")));
  for (const char* ext : {".VIN", ".KMS", ".KST", ".TBK"})
    EXPECT_TRUE(test::FileExists(in.exe.File(std::string("ABC") + ext))) << ext;
  EXPECT_THAT(test::ReadFileBytes(in.exe.File("ABC.KST")), HasSubstr("INPUT FILE NAME.: ABC.KIN"));
  SetCurrentEdition(kEdition2009);
}

}  // namespace
}  // namespace kivo::app

namespace kivo::app {
namespace {

// The processing driver passes on whether the engine went through the
// whole file: a run refused for a missing table, and one the user stopped,
// are not completed.
TEST(KivoTest, ProcessingTellsWhetherTheRunCompleted) {
  Install in;
  SetCurrentEdition(kEdition2010);
  const std::string sample = std::string(KIVO_SOURCE_DIR) + "/data/sample";
  ASSERT_TRUE(test::WriteFileBytes(in.Ini(), "[Kivo]\r\nTablePath=" + sample + "/Tables\r\n"));
  ASSERT_TRUE(test::WriteFileBytes(in.exe.File("DEMO.KIN"), test::ReadFileBytes(sample + "/DEMO10.KIN")));
  TKivo kivo(in.exe.path(), true);
  kivo.FileName = in.exe.File("DEMO.KIN");

  kivo.ProcessMode = pmInput;
  in.ui.OnProgressText([](const std::string& text) {
    if (text.find("Record # 00005") != std::string::npos) ScriptedUserInterface::PressProgressCancel();
  });
  in.ui.QueueAnswer(mrYes, "Stop processing and return to menu?");
  EXPECT_FALSE(kivo.ProcessFile());
  EXPECT_TRUE(in.ui.AllAnswersUsed());
  in.ui.OnProgressText(nullptr);

  EXPECT_TRUE(kivo.ProcessFile());
  kivo.ProcessMode = pmTranslation;
  EXPECT_TRUE(kivo.ProcessFile());

  // A tables listing that cannot be written fails the run, naming it; the
  // selection run's listing is part of its commit, so nothing of that run
  // is kept either.
  const std::string tbk = in.exe.File("DEMO.TBK");
  for (const TProcessMode mode : {pmTranslation, pmInput}) {
    SCOPED_TRACE(mode);
    kivo.ProcessMode = mode;
    std::filesystem::remove(tbk);
    if (mode == pmInput) std::filesystem::remove(in.exe.File("DEMO.VIN"));
    ASSERT_EQ(::mkdir(tbk.c_str(), 0755), 0);
    ASSERT_TRUE(test::WriteFileBytes(tbk + "/inside", "x"));
    in.ui.Clear();
    EXPECT_FALSE(kivo.ProcessFile());
    EXPECT_THAT(in.ui.Messages(), ElementsAre("Unable to write file - " + tbk + "\nIs a directory"));
    if (mode == pmInput) EXPECT_FALSE(test::FileExists(in.exe.File("DEMO.VIN")));
    std::filesystem::remove_all(tbk);
  }

  // Without the decision tables the run is refused.
  kivo.TablePath = in.exe.File("NoTables");
  kivo.ProcessMode = pmInput;
  in.ui.Clear();
  EXPECT_FALSE(kivo.ProcessFile());
  EXPECT_THAT(in.ui.Messages(), Not(IsEmpty()));
  kivo.TablePath = sample + "/Tables";

  // A file the sort refuses is not run: the sort's message is shown, and
  // the file and the run files stay as they were.
  const std::string refused = "2010NY000001\r\n2010NYA00002\r\n";
  ASSERT_TRUE(test::WriteFileBytes(kivo.FileName, refused));
  const std::string vin = test::ReadFileBytes(in.exe.File("DEMO.VIN"));
  in.ui.Clear();
  EXPECT_FALSE(kivo.ProcessFile());
  EXPECT_THAT(in.ui.Messages(),
              ElementsAre("Unable to sort file - " + kivo.FileName +
                          "\nLine 2 is not a certificate record (column 7 is not a digit): \"2010NYA00002\""));
  EXPECT_EQ(test::ReadFileBytes(kivo.FileName), refused);
  EXPECT_EQ(test::ReadFileBytes(in.exe.File("DEMO.VIN")), vin);
  SetCurrentEdition(kEdition2009);
}

}  // namespace
}  // namespace kivo::app
