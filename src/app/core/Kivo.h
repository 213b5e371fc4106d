#pragma once
// The application object: the paths and settings the program works with, the
// open record file, and the file operations behind the main window's
// commands. TGadroBase knows no file types of its own; TKivo is the program's
// one subclass of it.
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Backup.h"  // backup, shipment and restore
#include "app/core/HeaderRecord.h"
#include "app/core/StateList.h"
#include "app/core/SequenceCheck.h"
#include "shared/FileCmDlgInfo.h"
#include "shared/GadroOptions.h"

namespace kivo::companion { class TSuperView; }  // backup, shipment and restore
namespace kivo::sys { class FileCommit; }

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

  virtual void ApplyOptions();
  virtual bool FileOpen();
  virtual bool FileClose() { return false; }

  // ---- new, open, close, view and about -----------------------------------
  // The parameter block of the open dialog, filled by GetFileSpec.
  TFileCmDlgInfo FileDlgInfo;
  // The windows these operations ask through, installed by the Qt layer.
  // Without them, opening by choice and the name query count as cancelled
  // and nothing is shown.
  // The open dialog on info: true, with info.FileName the chosen path, when
  // a file was chosen.
  std::function<bool(TFileCmDlgInfo& info)> RunOpenDialog;
  // The new-file dialog shown modally once: the text entered, nullopt when
  // it was cancelled.
  std::function<std::optional<std::string>()> AskNewFileName;
  // The about box, modal, with its caption, product name and version.
  std::function<void(const std::string& caption, const std::string& productName, const std::string& version)>
      ShowAboutBox;
  // The report viewer, modal, on the file at path with the caption.
  std::function<void(const std::string& path, const std::string& caption)> ShowReportViewer;

  // Asks to close an open file, then for a new name: FileName becomes the
  // name (no folder) and the result is true; false, with the file left
  // open, on No; false, closed, when the name query was cancelled.
  virtual bool FileNew();
  // Fills the open dialog's block for kind (0; 4 leaves it as it is). The
  // base knows no file types and leaves it as it is.
  virtual void GetFileSpec(TFileCmDlgInfo& info, int kind);
  // The new-file dialog until it is cancelled or holds exactly 7
  // characters: name is then the entry followed by the extension of
  // GetFileSpec's default, upper-cased (NAME123.KIN).
  bool QueryNewFileName(std::string& name);
  void ShowAbout();
  // The report viewer on the file at path, captioned "Viewing File: " and
  // the path.
  void ViewFile(const std::string& path);
  // ---- end of new, open, close, view and about ----------------------------
  virtual std::string GetAppName() const { return AppName; }
  // ---- certificate sequence check (TKivo overrides it) ----
  virtual bool SequenceCheck() { return false; }
  // ---- backup, shipment and restore ----
  virtual bool FileBackup();
  virtual bool FileSend();
  virtual bool FileRestore();
  // The parameters and results of the three: set by the subclass, read by
  // the base operations. RemoveFilesWhenDone is the state of "Remove files
  // when done" after a backup; BkArchiveName after a restore the restored
  // archive's file name, or "".
  bool RemoveFilesWhenDone = false;
  std::string BkDefaultLocation, BkArchiveName, BkDataDir, BkTargetDir, BkExtension, BkShippedFileName;
  // Installed by the windows: the backup dialog, and the open-file dialog
  // that picks the archive of a restore. Without the dialog nothing is
  // archived; without the picker a restore counts as cancelled.
  TBackupDialogHook ShowBackupDialog;
  TArchivePickerHook ChooseBackupArchive;
  // The removable media of the location list; by default those mounted.
  std::function<std::vector<std::string>()> BackupRemovableMedia;
  // ---- end of backup, shipment and restore ----

  bool ReopenLastFile();
  // Runs the options dialog; when the settings changed, writes the section,
  // applies them and returns true.
  bool EditOptions();
  // Writes the listing of the tables folder as <file>.TBK; with a commit,
  // as one of its files (it takes its name when the commit does). False,
  // after a message naming the listing and the reason, when it cannot be
  // written.
  bool ListTablesDir(sys::FileCommit* commit = nullptr);
  void SetDataPath(const std::string& path) { DataPath = path; }
  void SetAppName(const std::string& name) { AppName = name; }
  TGadroOptions& GetOptions() { return *Options; }

  // The folder of the executable, ending with "/".
  const std::string& ExeDir() const { return exeDir_; }
  // DataPath, or the folder of the executable when it is empty (never the
  // root folder).
  std::string DataFolder() const;
  // BackupPath, or when it is empty the default of the settings, the
  // executable's folder + "Backup", which is made when it is missing.
  std::string BackupFolder() const;

 protected:
  // The settings start-up: load the section (saving and loading the
  // defaults on a first start), then apply them.
  void LoadSettings();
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
  // Files of the open file's family that the next translation deletes in
  // the same commit as its results (the messages it makes unneeded); the
  // translation takes them, whatever its outcome.
  std::vector<std::string> TranslationOutdates;
  bool BatchRunTranslation = false;
  bool BatchPlus = false;
  std::string BatchParam;
  long AIBackgroundColor = kDefaultSuperGadroColor;
  std::string InfoURL;

  // ---- new, open, close, view and about -----------------------------------
  // The initial folder is DataPath (the program's folder when it is empty);
  // the KIVO files are the default.
  void GetFileSpec(TFileCmDlgInfo& info, int kind) override;
  // A new record file in the data folder: the name query, then the header
  // dialog, then the file with its header record alone. True when it was
  // created; FileName then names it and FileIsOpen is false. After a
  // refusal, a cancel or a failure FileName is "".
  bool FileNew() override;
  // Shows FileName's file with the extension ext in the report viewer;
  // "could not be found" and false when it does not exist.
  bool ViewFileWithExt(const std::string& ext);
  // The reports of the View menu: built from the open file's run files and
  // shown; "No Report Generated" and false when none was built.
  // The listing (.RPT) of the file with the extension ext (".KIN" or
  // ".GRJ").
  bool ViewInfileReport(const std::string& ext);
  // The UC control table (.VXO) of the .VLN file.
  bool ViewUCControlTable();
  // The messages of the rejected records (.RMS).
  bool ViewRejectMessages();
  // ---- end of new, open, close, view and about ----------------------------

  bool FileOpen() override;
  bool FileClose() override;

  // The answer-file swap around a run of an .ANS file.
  bool PrepareAnsFile();
  bool RestoreAnsFile();

  // ---- processing and the command-line batch -----------------------------
  // The settings, then the engine's run settings (support contact, report
  // organisation) from the same section.
  void ApplyOptions() override;
  // Runs the engine on FileName as ProcessMode says: the selection run (the
  // file sorted first, an answer file swapped in and back), the reprocessing
  // of rejects, or the axis translation; then the tables listing (for the
  // selection run, in its commit). True only when the run went through the
  // whole file and the listing was written (a message has said why
  // otherwise).
  bool ProcessFile();
  // The files named on the command line, with the switches "$", "!" and "+"
  // acting on the names after them; each run is logged in KIVOBAT.LOG in the
  // data folder. True when every named file was processed.
  bool RunBatch(const std::vector<std::string>& arguments);
  // The engine's sort of the record file (its old content kept as .BAK); a
  // .VLN file is sorted as translated records. False, after a message that
  // names the file and the reason, when the sort failed or refused the file
  // (it then keeps its content).
  bool SortInputFile(const std::string& path);
  // The selection run on FileName and its tables listing as one commit:
  // the listing is part of the run, so a run whose listing cannot be
  // written keeps nothing, and no listing stands beside the results of
  // another run. True when the run went through the whole file and both
  // took their names.
  bool RunSelectionWithListing();
  // The processing of the input file FileName, under its family's lock with
  // the run's names set: every file it replaces checked first, then the
  // sort, an answer file swapped in, the selection run with its listing,
  // and the answer file swapped back. A file it would replace and may not
  // (RunMayReplaceItsFiles) refuses it before the sort changes anything.
  bool SortAndRunInput();
  // Whether this user may replace every file that SortAndRunInput replaces
  // or deletes, in its several commits: the sort's (the input and its .BAK),
  // an answer file's swap, and the run's, each checked as the run checks
  // its own files. Says which file stops it and why when one does.
  bool RunMayReplaceItsFiles();
  // Rebuilds the .VIN from the .VLN at path.
  bool MakeVinFromVln(const std::string& path);
  // The UC control table of the open file's .VLN, without viewing it.
  bool BuildUCControlTable();

  // ---- record-file maintenance -------------------------------------------
  // All act on FileName and the files of its base name in its folder. The
  // rewrites write <file>.UPD (or .UHD) from whole lines as a scratch file
  // of the family's commit, check every write, and replace the file by
  // RenameScratchWithBackup only when the new content was written whole;
  // after a failure the commit removes the scratch file and the file keeps
  // its content.

  // True when the first record has the current layout; otherwise the
  // format message and false.
  bool CheckFileFormat();
  // True when the first record's data year is the edition's, or the user
  // agrees to go on.
  bool CheckDataYear();
  // In every line: the length characters from column replaced by newValue
  // where they equal oldValue (every line when oldValue is empty). Lines
  // keep their own width.
  bool ReplaceColumnValue(int column, int length, const std::string& newValue, const std::string& oldValue);
  // Column set to ch in every line of the file and of its .VLN; the .VIN,
  // .KRJ and .KMS, whose certificate numbers no longer exist, are deleted.
  // All of it or nothing: false, after a message naming the file and the
  // reason, when a file cannot be rewritten (without a message when the
  // file itself cannot be opened for reading).
  bool SetColumnChar(char ch, int column);
  // Asks for the first digit of the certificate numbers: '0'-'9', or a
  // blank when nothing usable was entered.
  char AskFirstCertDigit();
  // Tools > Undo '2': every reject mark '2' (column 44) back to '0', then
  // "Update Complete" or "Update Failed". The result of the rewrite.
  bool UndoReprocessedMarks();
  // Ctrl+Alt+1: asks for a digit and sets it as the first certificate digit
  // of every record. True when the digit was set.
  bool ResetFirstCertDigit();
  // Splits the file into itself and its .GRJ by column 40 (the old content
  // kept as .ORG). False, nothing changed, after a message naming the file
  // and the reason when a file cannot be read or written.
  bool RebuildGrjFile();
  // Copies the .VLN of the open file into the backup folder.
  bool CopyVlnToBackup();

  // The one-number question box (caption, label, preset text): the text of
  // its edit when it has closed. Installed by the windows; without one,
  // nothing is entered.
  std::function<std::string(const std::string& caption, const std::string& label, const std::string& preset)>
      AskNumberText;

  // ---- the input-file header ---------------------------------------------
  // The texts of the header dialog's edits: LoadHeaderInfo fills them, the
  // dialog edits them, RewriteHeaders, the shipment name and the merge read
  // them.
  HeaderFields Header;
  // The state lists of the header dialog, loaded from the tables folder
  // around each use of the dialog.
  StateList States;
  // The state picker over States: the chosen index, or -1 when cancelled.
  // Installed by the windows; without one, every pick is cancelled.
  std::function<int(const StateList&)> PickState;
  // Shows the header dialog modally on fields (with States for its state
  // code) and leaves the edits' texts in fields; true when OK was accepted,
  // false when the dialog was cancelled. Installed by the windows; without
  // one, the dialog counts as cancelled.
  std::function<bool(HeaderFields& fields, const StateList& states)> ShowHeaderDialog;

  // The file's header values into Header (a numeric state code becomes its
  // two-letter code, an unknown one is asked about with the picker). False
  // when the file cannot be read or the state list is missing.
  bool LoadHeaderInfo(const std::string& file);
  // State code, characters 3-4 of the data year and shipment number of the
  // file's header; "" when the file is missing or its header cannot be
  // loaded.
  std::string GetShipmentName(const std::string& file);
  // The header dialog on the open file's header; true when the header
  // columns of every record were rewritten.
  bool EditHeaderInfo();
  // Writes to out (a new file's stream, which it closes): every record of
  // the open file with the header columns taken from Header. False when the
  // header fields are not whole (nothing is written) or out is null, or a
  // read or write failed.
  bool RewriteHeaders(std::FILE* out);

  // ---- certificate sequence check ----------------------------------------
  // Checks the certificate numbers of the open file (FileName): proposes
  // the file's first and last numbers, asks for the range and the kind of
  // report, writes <file>.SSQ and shows it. False when the file cannot be
  // read, the dialog was cancelled or the report failed ("Sequence check
  // aborted."), or when a certificate number is not a number (its error is
  // shown).
  bool SequenceCheck() override;
  // Installed by the windows: the sequence-check dialog and the please-wait
  // box. Without the dialog the check counts as cancelled; without the box
  // nothing is shown. The report is shown by ViewFileWithExt.
  TSeqCheckDialogHook SequenceCheckDialog;
  TPleaseWaitHook SequenceCheckPleaseWait;
  // ---- end of certificate sequence check ---------------------------------

  // ---- backup, shipment and restore ----
  // Backup and send refuse (false, after "SuperGadro is using file.") while
  // the companion product holds the file's .DBF table. FileBackup: true
  // when the open file still exists afterwards. FileSend and BackupVln
  // (the .10N and .VLN as <ShipmentName>.ZIP): true once the dialog was
  // shown. FileRestore: true when a restored .KIN file is now FileName.
  bool FileBackup() override;
  bool FileSend() override;
  bool BackupVln();
  bool FileRestore() override;
  // The companion-record view of the test above; null outside it.
  companion::TSuperView* SuperView = nullptr;
  // ---- end of backup, shipment and restore ----

 private:
  // FileName less its extension, followed by ext.
  std::string Sibling(const std::string& ext) const;
};

}  // namespace kivo::app
