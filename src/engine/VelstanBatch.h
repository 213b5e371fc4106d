#pragma once
// The axis-translation (VELSTAN) run: reads the .VIN file of a selection
// run, translates every record to the record axis and writes the .VLN file,
// with its .VST statistics and, while the listing is on, the .VNS linkage
// listing.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/DecisionTables.h"
#include "engine/RecordLayouts.h"
#include "engine/RunFiles.h"
#include "engine/TableFile.h"
#include "engine/VelstanCore.h"
#include "engine/VelstanStats.h"
#include "platform/sys/FileCommit.h"
#include "shared/TextUtil.h"

namespace kivo::sys {
class FileCommit;
}

namespace kivo::engine {

// Results of a run.
inline constexpr int kVelstanDone = 1;
inline constexpr int kVelstanFailed = 0;
inline constexpr int kVelstanStopped = 114;

// The progress window as the run drives it: title, text line shown,
// Execute, then per record setProgressText and setPosition, with Cancelled
// polled before each record (position 99 closes the window).
class VelstanProgress {
 public:
  virtual ~VelstanProgress() = default;
  virtual void SetProgressTitle(const std::string& title) = 0;
  virtual void SetProgressTextVisible(bool visible) = 0;
  virtual bool Execute() = 0;
  virtual void setPosition(int position) = 0;
  virtual void setProgressText(const std::string& text) = 0;
  virtual bool Cancelled() const = 0;
};

// Makes the progress window of a run.
using VelstanProgressFactory = std::function<std::unique_ptr<VelstanProgress>()>;
// Installs the factory that runs use (an empty one: the program's progress
// window, TProgressDialog); the previous one is returned.
VelstanProgressFactory SetVelstanProgressFactory(VelstanProgressFactory factory);

class VelstanBatch {
 public:
  // names: the run's file names (the .VLN and .VST names, the folder);
  // tables: the tables folder and suffix of the run (VSTNTAB and CONV).
  VelstanBatch(const RunFileNames& names, DecisionTables& tables);
  ~VelstanBatch();
  VelstanBatch(const VelstanBatch&) = delete;
  VelstanBatch& operator=(const VelstanBatch&) = delete;

  // Translates the .VIN file at inputPath: 1 done, 0 the input is missing, a
  // table or a file could not be opened, 114 stopped (by the user, for lack
  // of disk space or by a failed write; the .VLN file is then deleted).
  int RunVelstanBatch(const std::string& inputPath, bool listing);

  // 1 when the input, the listing (while it is on) and the output opened;
  // else 0 after the message.
  int OpenVelstanFiles(const std::string& inputPath);
  // Builds and writes the translated record of one selection record line
  // (306 characters). 1 when written, 0 when the write failed.
  int TranslateRecord(std::string_view selectionLine);
  // Writes the translated record: the count of bytes written, 0 on failure.
  int WriteVlnRecord();
  // Closes the files and has the run's statistics write their summary;
  // false when the .VLN or the listing did not close cleanly.
  bool CloseVelstanFiles();

  // The paths of the run's files.
  std::string OutputPath() const { return names_.PathOf(names_.VlnName); }
  std::string ListingPath() const;
  const char* TranslatedRecord() const { return translated_; }
  void SetListing(bool on) { listingOn_ = on; }
  // Files of the family that the translation's commit deletes when it
  // gives the results their names (files that the translation outdates).
  void DeleteOnCommit(std::vector<std::string> paths) { deleteOnCommit_ = std::move(paths); }

 private:
  // Opens and checks VSTNTAB and CONV for the run; false after "Cannot
  // open - " or "Damaged table - ".
  bool OpenTables();
  // Closes the files (the run's commits are abandoned) and gives 114.
  int StopRun();
  // Abandons the run's commits: nothing of the run takes a real name.
  void Abandon();
  // Creates the report (the .VST beside the input, report) as a temporary:
  // of the run's commit when it is a file of the run's family in its
  // folder, else of a commit of the report's own family (reportCommit_).
  // Its stream, or null with errno set (EBUSY when that commit was
  // refused: its sentence says why).
  std::FILE* CreateReport(const std::string& report);

  RunFileNames names_;
  DecisionTables& tables_;
  TableFile vstntab_;
  TableFile conv_;
  LinkageListing listing_;
  RecordAxisTranslator translator_;
  TVLNstats* stats_ = nullptr;
  // The commit of the run's .VLN, listing and report, and the commit of a
  // report that lies outside the run's family (another folder's .VIN).
  std::unique_ptr<sys::FileCommit> commit_;
  std::unique_ptr<sys::FileCommit> reportCommit_;

  // The .VLN stream's buffer: declared before the stream, which is closed
  // (and flushed) first.
  std::unique_ptr<char[]> outputBuffer_;
  FileHandle input_;
  FileHandle output_;
  sys::WriteBackStepper writeBack_;  // of the .VLN
  FileHandle listingFile_;
  bool listingOn_ = false;
  bool writeFailed_ = false;
  std::vector<std::string> deleteOnCommit_;
  long sequenceNumber_ = 0;

  char record_[kSelectionRecordLength];
  // The translated record and its line end.
  char translated_[kTranslatedRecordLength + 2];
  char block_[kRecordAxisBlockLength];
  // The input's lines, as ReadTextLine reads them with at most kVinLineMax
  // characters, taken from a block of the file read at once.
  BlockLineReader inputLines_;
  std::string progressText_;
};

// Translates the current run's .VIN file (the run-file names of the shared
// run files, the tables of their tables folder with the running edition's
// suffix). The result is RunVelstanBatch's.
// The files in deleteOnCommit go with the same commit as the results.
int RunVelstanOnOutput(bool listing, const std::vector<std::string>& deleteOnCommit = {});
// Translates the .VIN file at inputPath, naming the other files after the
// shared run-file names.
int RunVelstanBatch(const std::string& inputPath, bool listing,
                    const std::vector<std::string>& deleteOnCommit = {});

}  // namespace kivo::engine
