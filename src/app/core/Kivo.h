#pragma once
// The application object: the paths and settings the program works with, the
// open record file, and the file operations behind the main window's
// commands. TGadroBase knows no file types of its own; TKivo is the program's
// one subclass of it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/SequenceCheck.h"
#include "shared/GadroOptions.h"

namespace kivo::app {

class TGadroBase {
 public:
  // exeDir is the folder of the executable, ending with "/"; the settings
  // file HALV2003.INI lies there.
  explicit TGadroBase(const std::string& exeDir);
  virtual ~TGadroBase();
  TGadroBase(const TGadroBase&) = delete;
  TGadroBase& operator=(const TGadroBase&) = delete;

  std::string AppName = "Base class does not implement this!";
  std::string ProductTitle = "-Not-Set-";
  std::string Version = "-Not-Set-";
  std::string Signature;
  std::string FileName;
  bool FileIsOpen = false;
  std::string DataPath, TablePath, RUVPath, BackupPath;
  std::string CriticalTable;
  std::string LastFileOpened;
  bool AutoOpenLastFile = false;
  bool AutoOpening = false;
  bool MultipleCauseActive = true;
  // Set for a run of files named on the command line: the program then ends
  // without writing its settings back.
  bool CommandLineRun = false;

  // Asks the user for a record file to open; nullopt when cancelled. The
  // windows install the open dialog here; without one, opening by choice is
  // cancelled.
  std::function<std::optional<std::string>(const std::string& initialDir)> ChooseFileToOpen;

  virtual void ApplyOptions();
  virtual bool FileOpen();
  virtual bool FileClose() { return false; }
  virtual std::string GetAppName() const { return AppName; }
  // ---- certificate sequence check (TKivo overrides it) ----
  virtual bool SequenceCheck() { return false; }

  bool ReopenLastFile();
  bool ListTablesDir();
  void SetDataPath(const std::string& path) { DataPath = path; }
  void SetAppName(const std::string& name) { AppName = name; }
  TGadroOptions& GetOptions() { return *Options; }

  // The folder of the executable, ending with "/".
  const std::string& ExeDir() const { return exeDir_; }
  // DataPath, or the folder of the executable when it is empty (never the
  // root folder).
  std::string DataFolder() const;

 protected:
  // The settings start-up: load the section (saving and loading the
  // defaults on a first start), then apply them.
  void LoadSettings();
  // The initial folder of the open dialog.
  virtual std::string InitialOpenFolder() const { return DataFolder(); }
  std::unique_ptr<TGadroOptions> Options;

 private:
  std::string exeDir_;
};

// The kind of run that ProcessFile starts.
enum TProcessMode : int { pmInput = 1, pmRejects = 2, pmTranslation = 4 };

class TKivo : public TGadroBase {
 public:
  // The whole start-up: settings loaded or defaulted, the critical table
  // checked, settings applied and, unless commandLine, the last file
  // reopened without a dialog.
  TKivo(const std::string& exeDir, bool commandLine = false);
  ~TKivo() override;

  std::string AppCode = "KIVO";
  TProcessMode ProcessMode = pmInput;
  bool DebugMessages = false;
  bool BatchRunTranslation = false;
  bool BatchPlus = false;
  std::string BatchParam;
  long AIBackgroundColor = kDefaultSuperGadroColor;
  std::string InfoURL;

  bool FileOpen() override;
  bool FileClose() override;

  // The answer-file swap around a run of an .ANS file.
  bool PrepareAnsFile();
  bool RestoreAnsFile();

  // ---- certificate sequence check ----------------------------------------
  // Checks the certificate numbers of the open file (FileName): proposes
  // the file's first and last numbers, asks for the range and the kind of
  // report, writes <file>.SSQ and shows it. False when the file cannot be
  // read, the dialog was cancelled or the report failed ("Sequence check
  // aborted."), or when a certificate number is not a number (its error is
  // shown).
  bool SequenceCheck() override;
  // Installed by the windows: the sequence-check dialog, the please-wait
  // box, and the report viewer (shows the file at path). Without the dialog
  // the check counts as cancelled; without the others nothing is shown.
  TSeqCheckDialogHook SequenceCheckDialog;
  TPleaseWaitHook SequenceCheckPleaseWait;
  std::function<void(const std::string& path)> ViewReportFile;
  // ---- end of certificate sequence check ---------------------------------

 private:
  // FileName less its extension, followed by ext.
  std::string Sibling(const std::string& ext) const;
};

}  // namespace kivo::app
