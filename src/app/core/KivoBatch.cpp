// The application object's processing drivers and the command-line batch.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/FileMaintenance.h"
#include "app/core/Kivo.h"
#include "engine/RecordReports.h"
#include "engine/RecordUtilities.h"
#include "engine/RunFiles.h"
#include "engine/SelectionRun.h"
#include "engine/VelstanBatch.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "shared/FileFamilyLock.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

constexpr const char* kBatchLogName = "KIVOBAT.LOG";
// An input file of this many bytes or fewer holds no record (the window's
// rule).
constexpr long long kNoRecordsSize = 11;

// A regular file too small to hold a record; anything that is not a regular
// file is left to the sort, which refuses it with its reason.
bool HoldsNoRecords(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kNoRecordsSize;
}

// Why folder cannot serve as the data folder; empty when it can.
std::string FolderProblem(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return "its name holds a NUL byte";
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  return {};
}

// The path as it can be shown: a NUL byte as "\0".
std::string Printable(const std::string& path) {
  std::string out;
  for (char ch : path) out += ch == '\0' ? std::string("\\0") : std::string(1, ch);
  return out;
}

// The batch log, opened for appending (never through a link). Each line is
// on the disk when Line returns, so that a batch that is killed shows how
// far it got. When the log cannot be opened or written, its lines go to
// standard error.
class BatchLog {
 public:
  explicit BatchLog(const std::string& folder) {
    path_ = sys::ResolveExistingPath(folder + "/" + kBatchLogName);
    const bool existed = sys::EntryExists(path_);
    stream_ = sys::OpenForAppending(path_);
    if (stream_ == nullptr) {
      std::cerr << "Cannot open " << path_ << ": " << sys::OpenErrorText(errno) << "\n";
      return;
    }
    // A new log's name is on the disk with its first line.
    if (!existed) {
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0 || !sys::SyncDescriptor(dir, folder))
        std::cerr << "Cannot make " << path_ << " durable: " << std::strerror(errno) << "\n";
      if (dir >= 0) ::close(dir);
    }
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
  const bool translated = sys::EqualIgnoringAsciiCase(ExtensionOf(path), ".VLN");
  try {
    engine::SortRecordFile(path, translated ? engine::kTranslatedRecordLength : engine::kCertificateRecordLength);
  } catch (const engine::RecordFileError& error) {
    ShowErrorMessage(error.what());
    return false;
  }
  return true;
}

bool TKivo::RunMayReplaceItsFiles() {
  const std::string input = sys::ResolveExistingPath(FileName);
  const engine::RunFiles& run = engine::SharedRunFiles();
  const engine::RunFileNames& names = run.Names();
  // How a refusal is said: as the step that would meet it says it.
  enum class Step {
    Sort,   // the sort's: a folder there is the sort's to refuse (the input)
            // or to keep nothing over (its .BAK), each with its own words
    Open,   // a run file the run opens: "Unable to open file - ..."
    Write,  // any other: the commit's words
  };
  struct File {
    std::string path;
    bool written;  // a file written anew, which the user must be able to write
    Step step;
  };
  // Each file in the order the processing comes to it. A file that is only
  // renamed or deleted (an older .BAK in another letter case, the names an
  // answer file's swap moves) must be one the folder lets the user replace.
  const std::string backup = ReplaceExtension(input, ".BAK");
  std::vector<File> files = {{input, true, Step::Sort}, {backup, true, Step::Sort}};
  if (const std::string older = sys::ResolveExistingPath(backup); older != backup)
    files.push_back({older, false, Step::Sort});
  if (sys::EqualIgnoringAsciiCase(ExtensionOf(FileName), ".ANS"))
    for (const char* ext : {".KIN", ".KI2"}) files.push_back({sys::ResolveExistingPath(Sibling(ext)), false, Step::Write});
  for (const std::string* name : {&names.MessageName, &names.RejectName, &names.OutputName})
    files.push_back({names.PathOf(*name), true, Step::Open});
  for (const std::string& path : {run.RareCausePath(), names.PathOf(names.StatsName), ReplaceExtension(FileName, ".TBK")})
    files.push_back({path, true, Step::Write});

  sys::FileCommit check(input);
  if (!check.Ready()) {
    ShowErrorMessage(CommitFailureText(check, input, errno));
    return false;
  }
  for (const File& file : files) {
    if (check.MayReplace(file.path, file.written)) continue;
    const int error = errno;
    if (file.step == Step::Sort && error == EISDIR) continue;
    ShowErrorMessage(file.step == Step::Open ? FileErrorText(7, file.path) + "\n" + sys::OpenErrorText(error)
                                             : CommitFailureText(check, file.path, error));
    return false;
  }
  return true;
}

bool TKivo::SortAndRunInput() {
  // The sort is a commit of its own: a run refused after it would have
  // changed the input and its .BAK.
  if (!RunMayReplaceItsFiles()) return false;
  // An unsorted file is not run; the sort has said why.
  if (!SortInputFile(FileName)) return false;
  if (!PrepareAnsFile()) {
    ShowErrorMessage("Cannot Process .ANS file");
    return false;
  }
  // The listing is part of the run's commit.
  bool completed = RunSelectionWithListing();
  if (!RestoreAnsFile()) completed = false;
  return completed;
}

bool TKivo::RunSelectionWithListing() {
  sys::FileCommit commit(FileName);
  engine::RunFiles& files = engine::SharedRunFiles();
  // The run stages its files in this commit and leaves the commit to us.
  struct CommitScope {
    engine::RunFiles& files;
    ~CommitScope() { files.Commit = nullptr; }
  } scope{files};
  files.Commit = &commit;
  if (engine::RunSelection() != engine::kRunComplete) return false;
  files.Commit = nullptr;
  if (!ListTablesDir(&commit)) return false;
  if (commit.Commit()) return true;
  ShowErrorMessage(CommitFailureText(commit, FileName, errno));
  return false;
}

bool TKivo::MakeVinFromVln(const std::string& path) {
  const sys::FamilyLock lock = LockFileFamily(path);
  return lock && engine::StripRecordAxis(path);
}

bool TKivo::BuildUCControlTable() { return engine::MakeUcControlReport(Sibling(".VLN")); }

bool TKivo::ProcessFile() {
  // The files the translation outdates are this call's only.
  const std::vector<std::string> outdated = std::exchange(TranslationOutdates, {});
  const sys::FamilyLock lock = LockFileFamily(FileName);
  if (!lock) return false;
  engine::SharedRunFiles().SetRunFileNames(FileName, TablePath + "/");
  bool completed = false;
  switch (ProcessMode) {
    case pmInput:
      return SortAndRunInput();
    case pmTranslation:
      completed = engine::RunVelstanOnOutput(DebugMessages, outdated) == engine::kVelstanDone;
      break;
    case pmRejects:
      completed = engine::ReprocessRejects() == engine::kRunComplete;
      break;
  }
  return ListTablesDir() && completed;
}

bool TKivo::RunBatch(const std::vector<std::string>& arguments) {
  const std::string tables = TablePath + "/";
  bool result = true;
  engine::SelectionRun& run = engine::SharedSelectionRun();
  run.CommandLineMode = true;

  // Without a data folder no file can be found or logged: the run says
  // which folder it could not use, and why, and ends.
  if (const std::string problem = FolderProblem(DataFolder()); !problem.empty()) {
    ShowErrorMessage("Cannot use the data folder " + Printable(DataFolder()) + ": " + problem);
    return false;
  }
  BatchLog log(DataFolder());
  // A data folder without file locks is said once in the log as well.
  SetUnlockedFolderLog([&log](const std::string& sentence) { log.Line(sentence); });
  struct LogEnds {
    ~LogEnds() { SetUnlockedFolderLog({}); }
  } logEnds;
  std::tm today{};
  FillLocalTime(today);
  log.Line("BATCH RAN ON.....: " + FormatDateText(today, 2));
  // A file that failed: its log entry, and the batch's result is false.
  const auto failed = [&](const std::string& text, const std::string& path) {
    log.Entry(text, path);
    result = false;
  };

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
      failed("**ERROR** File not found: ", FileName);
      continue;
    }
    // Another coder's operation on the family (it has been said): this file
    // is left to it.
    const sys::FamilyLock lock = LockFileFamily(FileName);
    if (!lock) {
      if (lock.InUse()) {
        const std::string holder = lock.Holder().empty() ? std::string() : " (" + lock.Holder() + ")";
        failed("**ERROR** File in use" + holder + ": ", FileName);
      } else {
        // Its staging folder or lock file stands in the way: the log says
        // why, naming it, as standard error has.
        failed("**ERROR** File family cannot be used: ", FileName + ": " + lock.Refusal());
      }
      continue;
    }
    if (const auto grj = sys::FindExistingFile(ReplaceExtension(FileName, ".GRJ"))) {
      failed("**ERROR** .GRJ found: ", *grj);
      continue;
    }
    // A file without records is refused as the window refuses it, before
    // anything touches it.
    if (HoldsNoRecords(FileName)) {
      ShowErrorMessage("No records in .KIN file. Process aborted.");
      failed("**ERROR** No records: ", FileName);
      continue;
    }
    try {
      engine::SharedRunFiles().SetRunFileNames(FileName, tables);
      // Only a run that went through the whole file counts as processed; a
      // file that could not be sorted, or a refused or stopped run, is
      // logged as a failure and not translated. Each has said why.
      // The tables listing belongs to the run: a listing that cannot be
      // written fails it.
      if (!SortAndRunInput()) {
        failed("**ERROR** Process failed: ", FileName);
        continue;
      }
      log.Entry("File processed: ", FileName);
      if (BatchRunTranslation && !BatchPlus && engine::RunVelstanOnOutput(DebugMessages) != engine::kVelstanDone) {
        failed("**ERROR** VELSTAN failed: ", FileName);
      }
    } catch (const std::exception& error) {
      // One file's failure does not stop the others.
      ShowErrorMessage(error.what());
      failed("**ERROR** Process failed: ", FileName);
    }
  }
  return result;
}

}  // namespace kivo::app
