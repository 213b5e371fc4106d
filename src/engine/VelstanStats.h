#pragma once
// The counters of one axis-translation (VELSTAN) run and its statistical
// summary, the .VST file next to the run's input.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "engine/RunFiles.h"

namespace kivo::engine {

class TVLNstats {
 public:
  TVLNstats() = default;
  TVLNstats(const TVLNstats&) = delete;
  TVLNstats& operator=(const TVLNstats&) = delete;

  // Table numbers of the per-table counters: 1 CD, 2 CM, 3 DE (index 0-2).
  int RecordsRead = 0;
  int RecordsTranslated = 0;
  int RecordsWithConversions = 0;
  int RecordsWithArtificialCodes = 0;
  int ArtificialCodeCount = 0;
  int RecordsWithDuplicatesDeleted = 0;
  int RecordsWithNoAction = 0;
  int NonAmbivalentLinkages[3] = {0, 0, 0};
  int MaybeEncountered[3] = {0, 0, 0};
  int AmbivalentLinkagesUsed[3] = {0, 0, 0};

  // Sets every counter to 0; true.
  bool Reset();
  // Begins the report of the translation of inputPath on report and writes
  // its head; true when report is open. report is a new file's stream made
  // by the caller (the temporary of the report's commit), which the
  // statistics own from here: WriteSummary closes it.
  bool WriteHeader(const std::string& inputPath, std::FILE* report);
  // Writes the counter lines when the report is open, then closes it. False
  // when a line of the report (its head included) or its close failed.
  bool WriteSummary();
  // Takes report (see WriteHeader) as the report of inputPath, whose name
  // is inputPath with its extension changed to ".VST"; false, noted as a
  // failed write of that name with errno, when report is null.
  bool OpenReport(const std::string& inputPath, std::FILE* report);
  // Writes text and a line end to the open report. Every line feed inside
  // the text is written as CR LF, and so is the line end.
  void WriteLine(std::string_view text);
  void CloseReport();
  bool ReportOpen() const { return ReportFile != nullptr; }
  // The report's path once OpenReport was called, and the system's error
  // code of its first failed write (0: none).
  const std::string& ReportPath() const { return reportPath_; }
  int WriteError() const { return writeError_; }
  // Counts one written record by its record-axis status.
  void CountAction(char status);

 private:
  FileHandle ReportFile;
  std::string LineBuffer;  // the line being written, with its line ends
  std::string reportPath_;
  int writeError_ = 0;
  // Notes the first failed write.
  void NoteFailure();
};

// The path with the extension of its last component replaced by extension
// (".VST"); extension is appended to a path without one.
std::string PathWithExtension(const std::string& path, std::string_view extension);

// The statistics object of the current run, or of the last one; null before
// the first run.
TVLNstats* VlnStats();
// Makes a new object the current run's and returns it. The previous run's
// object is freed: nothing refers to it once a new run has begun.
TVLNstats& NewVlnStats();

}  // namespace kivo::engine
