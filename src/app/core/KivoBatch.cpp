// The application object's processing drivers and the command-line batch.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>

#include "app/core/FileMaintenance.h"
#include "app/core/Kivo.h"
#include "engine/RecordReports.h"
#include "engine/RecordUtilities.h"
#include "engine/RunFiles.h"
#include "engine/SelectionRun.h"
#include "engine/VelstanBatch.h"
#include "platform/sys/FileNames.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

constexpr const char* kBatchLogName = "KIVOBAT.LOG";

// The batch log, opened for appending (never through a link). Each line is
// on the disk when Line returns, so that a batch that is killed shows how
// far it got. When the log cannot be opened or written, its lines go to
// standard error.
class BatchLog {
 public:
  explicit BatchLog(const std::string& folder) {
    path_ = sys::ResolveExistingPath(folder + "/" + kBatchLogName);
    stream_ = sys::OpenForAppending(path_);
    if (stream_ == nullptr) std::cerr << "Cannot open " << path_ << ": " << std::strerror(errno) << "\n";
  }
  ~BatchLog() { sys::CloseChecked(stream_); }
  BatchLog(const BatchLog&) = delete;
  BatchLog& operator=(const BatchLog&) = delete;

  void Line(const std::string& text) {
    if (stream_ != nullptr && sys::WriteAll(stream_, text + "\r\n") && std::fflush(stream_) == 0 &&
        ::fdatasync(::fileno(stream_)) == 0)
      return;
    if (stream_ != nullptr) {
      std::cerr << "Cannot write " << path_ << ": " << std::strerror(errno) << "\n";
      sys::CloseChecked(stream_);
      stream_ = nullptr;
    }
    std::cerr << text << "\n";
  }
  // "<text> - <path>", the text with its own trailing blank.
  void Entry(const std::string& text, const std::string& path) { Line(text + " - " + path); }

 private:
  std::string path_;
  std::FILE* stream_ = nullptr;
};

}  // namespace

void TKivo::ApplyOptions() {
  TGadroBase::ApplyOptions();
  engine::SharedSelectionRun().ApplySettings(*Options);
}

bool TKivo::SortInputFile(const std::string& path) {
  engine::SortRecordFile(path);
  return true;
}

bool TKivo::MakeVinFromVln(const std::string& path) { return engine::StripRecordAxis(path); }

bool TKivo::BuildUCControlTable() { return engine::MakeUcControlReport(Sibling(".VLN")); }

bool TKivo::ProcessFile() {
  engine::SharedRunFiles().SetRunFileNames(FileName, TablePath + "/");
  bool completed = false;
  switch (ProcessMode) {
    case pmInput:
      try {
        SortInputFile(FileName);
      } catch (const engine::RecordFileError&) {
        // The sort has said why; an unsorted file is not run.
        return false;
      }
      if (!PrepareAnsFile()) {
        ShowErrorMessage("Cannot Process .ANS file");
        return false;
      }
      completed = engine::RunSelection() == engine::kRunComplete;
      if (!RestoreAnsFile()) completed = false;
      break;
    case pmTranslation:
      completed = engine::RunVelstanOnOutput(DebugMessages) == engine::kVelstanDone;
      break;
    case pmRejects:
      completed = engine::ReprocessRejects() == engine::kRunComplete;
      break;
  }
  ListTablesDir();
  return completed;
}

bool TKivo::RunBatch(const std::vector<std::string>& arguments) {
  const std::string tables = TablePath + "/";
  bool result = true;
  engine::SelectionRun& run = engine::SharedSelectionRun();
  run.CommandLineMode = true;

  BatchLog log(DataFolder());
  std::tm today{};
  FillLocalTime(today);
  log.Line("BATCH RAN ON.....: " + FormatDateText(today, 2));

  for (const std::string& argument : arguments) {
    BatchParam = sys::FileNameOf(argument);
    if (BatchParam == "$") {
      DebugMessages = true;
      continue;
    }
    if (BatchParam == "!") {
      BatchRunTranslation = true;
      continue;
    }
    if (BatchParam == "+") {
      BatchPlus = true;
      run.BatchRejectOption = "+";
      continue;
    }

    // Every name is taken as an input file in the data folder.
    BatchParam = sys::ResolveExistingPath(DataFolder() + "/" + ReplaceExtension(BatchParam, ".KIN"));
    FileName = BatchParam;
    if (!sys::FindExistingFile(FileName)) {
      log.Entry("**ERROR** File not found: ", FileName);
      result = false;
      continue;
    }
    if (const auto grj = sys::FindExistingFile(ReplaceExtension(FileName, ".GRJ"))) {
      log.Entry("**ERROR** .GRJ found: ", *grj);
      result = false;
      continue;
    }
    try {
      engine::SharedRunFiles().SetRunFileNames(FileName, tables);
      SortInputFile(FileName);
      // Only a run that went through the whole file counts as processed; a
      // refused or stopped run is logged as a failure and not translated.
      if (engine::RunSelection() != engine::kRunComplete) {
        log.Entry("**ERROR** Process failed: ", FileName);
        result = false;
      } else {
        log.Entry("File processed: ", FileName);
        if (BatchRunTranslation && !BatchPlus &&
            engine::RunVelstanOnOutput(DebugMessages) != engine::kVelstanDone)
          result = false;
      }
      ListTablesDir();
    } catch (const std::exception& error) {
      // One file's failure does not stop the others.
      log.Entry("**ERROR** Process failed: ", FileName);
      DebugOut(std::string("Batch: ") + error.what());
      result = false;
    }
  }
  return result;
}

}  // namespace kivo::app
