#pragma once
// The selection run: the engine's main operation. It reads the sorted input
// file of the current run record by record, selects each certificate's
// underlying cause with the rule steps and the decision tables, and writes
// the output (.VIN), the messages (.KMS), the rejects (.KRJ), the rare
// causes (.RAR) and, after a complete run, the statistics report (.KST).
// The reprocessing of rejects runs the certificates of the previous reject
// file again and merges their results into the previous output and
// messages.
#include <cstdio>
#include <memory>
#include <string>

#include "engine/DecisionTables.h"
#include "engine/RunFiles.h"
#include "engine/RunStatistics.h"
#include "engine/SelectionContext.h"

namespace kivo {
class TGadroOptions;
class TProgressDialog;
}  // namespace kivo

namespace kivo::engine {

// Results of a run.
inline constexpr int kRunRefused = 0;     // a file or table could not be opened
inline constexpr int kRunComplete = 102;  // the end of the input was reached
inline constexpr int kRunStopped = 114;   // stopped early: cancelled, disk full, a failed read or write

inline constexpr const char* kDefaultSupportContact = "your KIVO support contact";
inline constexpr const char* kDefaultReportOrganisation = "KIVO";

class SelectionRun {
 public:
  // The run works on files' names and streams (the record editor shares
  // them).
  explicit SelectionRun(RunFiles& files);
  virtual ~SelectionRun();
  SelectionRun(const SelectionRun&) = delete;
  SelectionRun& operator=(const SelectionRun&) = delete;

  // ---- settings and options: set by whoever starts the run ----
  // Where users send an input file that made the engine fail.
  std::string SupportContact = kDefaultSupportContact;
  // The heading of page 2 of the statistics report.
  std::string ReportOrganisation = kDefaultReportOrganisation;
  // "+" when the command line asked for rejects in the .KRJ file.
  std::string BatchRejectOption;
  // The program runs files named on its command line: without "+", a
  // rejected record's output record goes to .VIN instead of a reject line.
  bool CommandLineMode = false;
  // Takes SupportContact and ReportOrganisation from the settings section
  // (keys "SupportContact" and "ReportOrganisation"); a key without a
  // value keeps the current text.
  void ApplySettings(const TGadroOptions& options);

  // ---- the run ----
  // Runs the input file of the current names. The result is kRunComplete,
  // kRunStopped or kRunRefused.
  int RunSelection();
  // Runs the certificates of the previous reject file again and merges the
  // results into the previous output and messages; the previous rejects
  // are kept as TEMP$$$.KRJ. The results are one commit: when the
  // reprocessing does not complete, the previous .VIN, .KRJ and .KMS stay.
  int ReprocessRejects();
  // The run driver over directory + name.
  int RunKivoBatch(const std::string& directory, const std::string& name);
  // The record loop: kRunComplete at the end of the input (or of the reject
  // list), kRunStopped when the run stopped early.
  int ProcessInputRecords();
  // Blanks the record buffers and sets every counter to 0.
  void ResetRunState();
  // The selection of the current record; 1.
  virtual int SelectUnderlyingCause();
  // 0 when code is a valid underlying cause (validity 0, or 3 while
  // FOREIGN.2K8 is present), else 6.
  int CheckTucValidity(const std::string& code);
  // True when the record needs both a nature-of-injury and an external-cause
  // code and lacks one.
  bool InjuryPairMissing() const;
  // Writes the current selection record to .VIN; 1.
  int WriteAcceptedRecord();
  // Merge the new .VIN and .KMS of a reprocessing (newer) with the previous
  // ones (previous; null when there are none) into merged, reading and
  // writing the open streams, which stay open (the caller closes merged,
  // checked). False when newer or merged is null, or a read or a write
  // failed (the stream's error flag says which).
  static bool MergeReprocessedOutput(std::FILE* previous, std::FILE* newer, std::FILE* merged);
  static bool MergeReprocessedMessages(std::FILE* previous, std::FILE* newer, std::FILE* merged);

  // ---- state that stays readable after the run ----
  const SelectionRunStatistics& Statistics() const { return stats_; }
  bool ReprocessMode() const { return reprocessMode_; }
  bool ForeignAbsent() const { return foreignAbsent_; }
  unsigned RecordCount() const { return recordCount_; }
  RunFiles& Files() { return files_; }
  DecisionTables& Tables() { return tables_; }
  SelectionContext& Context() { return ctx_; }

 private:
  // Steps 3 to 9 of one record.
  void ProcessRecord(const CertificateRecord& record, int percent, long long estimatedRecords);
  // Closes the run files; the run's commit is abandoned.
  void StopRun();
  // Says why the run's writes failed (RunFiles::FailedWritePath).
  void ReportWriteFailure();
  // The selection's last steps for the normal run and for the reprocessing.
  void DecideNormalRun(const std::string& muc, bool mucBlank);
  void DecideReprocessing(const std::string& muc);
  // Writes "MANUAL UC: ...  KIVO UC: ..." as the record's next message.
  void WriteManualAndKivoUc(const std::string& muc);
  bool ReasonPending() const;

  RunFiles& files_;
  DecisionTables tables_;
  SelectionRunStatistics stats_;
  SelectionContext ctx_;
  std::unique_ptr<TProgressDialog> progress_;
  std::string progressText_;  // the progress line of the current record

  bool reprocessMode_ = false;
  bool foreignAbsent_ = false;
  long long inputSize_ = 0;
  unsigned recordCount_ = 0;
  long long bytesRead_ = 0;
  std::string editionStamp_;
  // The normal run's rare-cause file, and whether it is staged in the run's
  // commit.
  std::string rareCausePath_;
  bool rareCauseStaged_ = false;
  // Set while the current record's selection record went to .VIN.
  bool acceptedWritten_ = false;
};

// The selection run over the shared run files.
SelectionRun& SharedSelectionRun();
// SharedSelectionRun().RunSelection() and .ReprocessRejects().
int RunSelection();
int ReprocessRejects();

}  // namespace kivo::engine
