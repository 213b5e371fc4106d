#include "engine/SelectionRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/RuleSupport.h"
#include "engine/SelectionReport.h"
#include "engine/SelectionRules.h"
#include "engine/TraceMessages.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/SystemInfo.h"
#include "shared/Edition.h"
#include "shared/FileFamilyLock.h"
#include "shared/GadroOptions.h"
#include "shared/ProgressDialog.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::engine {

namespace {

constexpr const char* kStopQuestion = "Stop processing and return to menu?";
constexpr const char* kOutOfDiskSpace = "Out of disk space.  Clear space on drive and reprocess.";
constexpr const char* kBlankCode = "     ";
// Bytes of one input record with its line end, and of one reject line.
constexpr long long kInputLineBytes = 263;
constexpr long long kRejectLineBytes = 11;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[320];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Whether the temporary of path in commit was made: asked of the file
// opened through the commit's staging folder, not by its path. A temporary
// that cannot be asked about counts as made (the commit then finds what is
// wrong with it).
bool StagedFileMade(sys::FileCommit& commit, const std::string& path) {
  const int fd = commit.OpenStaged(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT;
  ::close(fd);
  return true;
}

// Sets the run files' commit for a scope and gives the previous one back.
class CommitScope {
 public:
  CommitScope(RunFiles& files, sys::FileCommit* commit) : files_(files), previous_(files.Commit) {
    files_.Commit = commit;
  }
  ~CommitScope() { files_.Commit = previous_; }
  CommitScope(const CommitScope&) = delete;
  CommitScope& operator=(const CommitScope&) = delete;

 private:
  RunFiles& files_;
  sys::FileCommit* previous_;
};

// The certificate number (columns 7-12) of a record line.
std::string_view CertificateOf(const std::string& line) {
  return line.size() >= 12 ? std::string_view(line).substr(6, 6) : std::string_view(line).substr(std::min<std::size_t>(6, line.size()));
}

// Writes the line cut or blank-padded to width, and CR LF.
bool WriteFixedLine(std::FILE* file, const std::string& line, std::size_t width) {
  std::string out = line.substr(0, std::min(line.size(), width));
  out.resize(width, ' ');
  out += "\r\n";
  return sys::WriteAll(file, out);
}

// Reads the next line of a record file; false at its end, and error set
// on a read error.
bool NextLine(std::FILE* file, std::string& line, std::size_t max, bool& error) {
  if (file == nullptr) return false;
  switch (ReadTextLine(line, max, file)) {
    case LineRead::Line: return true;
    case LineRead::End: return false;
    case LineRead::Error: error = true; return false;
  }
  return false;
}

// The category of a code as a three-character text.
std::string Category3(std::string_view code) {
  std::string category(code.substr(0, std::min<std::size_t>(3, code.size())));
  category.resize(3, ' ');
  return category;
}

bool Between(const std::string& value, const char* low, const char* high) { return value >= low && value <= high; }

}  // namespace

SelectionRun::SelectionRun(RunFiles& files) : files_(files), ctx_(files_, tables_, stats_) {}

SelectionRun::~SelectionRun() = default;

void SelectionRun::ApplySettings(const TGadroOptions& options) {
  if (std::string value = options.Value("SupportContact"); !value.empty()) SupportContact = value;
  if (std::string value = options.Value("ReportOrganisation"); !value.empty()) ReportOrganisation = value;
}

// ---- the driver ----------------------------------------------------------------

int SelectionRun::RunSelection() {
  reprocessMode_ = false;
  return RunKivoBatch(files_.Names().Directory, files_.Names().InputName);
}

void SelectionRun::ResetRunState() {
  ctx_.BeginRecord(CertificateRecord(), CurrentEdition().stamp);
  ctx_.certificate = CertificateRecord();
  ctx_.selection = SelectionRecord();
  ctx_.message = MessageRecord();
  ctx_.rejectLine = RejectLine();
  ctx_.TraceCertificate.clear();
  stats_.Reset();
  recordCount_ = 0;
  bytesRead_ = 0;
  acceptedWritten_ = false;
}

int SelectionRun::RunKivoBatch(const std::string& directory, const std::string& name) {
  ResetRunState();
  tables_.ResetRunMessages();
  const RunFileNames& names = files_.Names();
  tables_.SetTablesDir(names.TablesDir);
  tables_.SetSuffix(CurrentEdition().tableSuffix);
  tables_.Statistics = &stats_;
  editionStamp_ = CurrentEdition().stamp;
  files_.Statistics = &stats_;
  files_.BatchRejectsApart = BatchRejectOption == "+";
  files_.AcceptedRecordWriter = [this] { return WriteAcceptedRecord() == 1; };
  // A rare-cause file left open by appends outside a run is closed; its
  // failures are not this run's.
  files_.CloseRareCauseFile();
  files_.ClearWriteFailure();

  // The run's files are one commit: the caller's (the reprocessing's) or
  // the run's own. Nothing takes its real name before the run completes.
  // Its family's unfinished commit, if any, is finished before anything is
  // read.
  const std::string inputPath = directory + name;
  std::optional<sys::FileCommit> own;
  if (files_.Commit == nullptr) own.emplace(inputPath);
  CommitScope scope(files_, own ? &*own : files_.Commit);

  if (reprocessMode_) {
    inputSize_ = files_.RejectListSize();
    if (!files_.OpenRejectList()) {
      // A link of another user's at the rejects is named with its owner.
      if (const int error = errno; error == sys::kForeignLink)
        ShowErrorMessage(FileErrorText(7, files_.RejectList()) + "\n" + sys::OpenErrorText(error));
      return kRunRefused;
    }
  }
  foreignAbsent_ = !sys::FindExistingFile(tables_.StableTablePath("FOREIGN")).has_value();
  tables_.ForeignAbsent = foreignAbsent_;

  if (!files_.OpenInputFile(inputPath)) {
    const int error = errno;
    ShowErrorMessage(FileErrorText(7, inputPath) + "\n" + sys::OpenErrorText(error));
    files_.CloseRejectList();
    return kRunRefused;
  }
  files_.CommandLineMode = CommandLineMode;
  if (!reprocessMode_) inputSize_ = GetFileByteSize(sys::ResolveExistingPath(inputPath));

  // The tables are checked before any run file is created, so that a run
  // refused for a missing table leaves the previous results as they are.
  if (!tables_.CheckDecisionTables()) {
    files_.CloseInputFile();
    files_.CloseRejectList();
    return kRunRefused;
  }

  std::string refused;
  if (!files_.OpenMessageFile()) {
    refused = names.MessageName;
  } else if (!files_.OpenRejectFile()) {
    refused = names.RejectName;
  } else if (!files_.OpenOutputFile()) {
    refused = names.OutputName;
  }
  if (!refused.empty()) {
    // Said with the reason: a full folder, a protected file, or the
    // sentence of a refused commit.
    const int error = errno;
    files_.CloseAll();
    ShowErrorMessage(FileErrorText(7, names.PathOf(refused)) + "\n" + sys::OpenErrorText(error));
    return kRunRefused;
  }
  // A normal run starts the rare-cause file afresh, so that running a file
  // again does not repeat its records there: without rare causes, the
  // previous file goes at the commit. A rare-cause file that cannot be
  // replaced (a folder or a protected file at its name) fails the run before
  // any record is read, with its name and the reason.
  // The file is found and staged here once for the run's records; its
  // temporary is made at the first rare cause.
  rareCauseStaged_ = false;
  if (!reprocessMode_) {
    rareCausePath_ = files_.RareCausePath();
    rareCauseStaged_ = !files_.Commit->Stage(rareCausePath_, true).empty();
    if (!rareCauseStaged_) {
      const int error = errno;
      files_.CloseAll();
      ShowWriteError(rareCausePath_, error);
      return kRunRefused;
    }
  }

  progress_ = std::make_unique<TProgressDialog>();
  progress_->ProgressTitle = "Processing  KIVO Batch " + name + " ...";
  progress_->ProgressTextVisible = true;
  progress_->Execute();

  bytesRead_ = 0;
  // Hundreds of thousands of messages: written buffer by buffer, every
  // write and the closes checked.
  files_.BufferLines = true;
  int result;
  try {
    result = ProcessInputRecords();
  } catch (const std::exception& error) {
    // A failure outside the records' own catch-all: the run stops like a
    // run whose writes failed, its window closed and nothing of it kept.
    files_.BufferLines = false;
    progress_.reset();
    ShowErrorMessage(error.what());
    StopRun();
    return kRunStopped;
  }
  files_.BufferLines = false;

  progress_.reset();
  files_.CloseInputFile();
  bool closed = files_.CloseMessageFile();
  closed = files_.CloseRejectFile() && closed;
  closed = files_.CloseOutputFile() && closed;
  closed = files_.CloseRareCauseFile() && closed;
  files_.CloseRejectList();
  // A run without rare causes made no rare-cause file: the earlier one goes.
  if (result == kRunComplete && !reprocessMode_ && rareCauseStaged_ && !StagedFileMade(*files_.Commit, rareCausePath_) &&
      !files_.Commit->StageDeletion(rareCausePath_)) {
    ShowWriteError(rareCausePath_, errno);
    StopRun();
    result = kRunStopped;
  }

  if (result == kRunComplete && (!closed || files_.WriteFailed())) {
    // What was written cannot be trusted: nothing of it is kept.
    ReportWriteFailure();
    StopRun();
    result = kRunStopped;
  }
  if (result == kRunComplete && !reprocessMode_) {
    // The report belongs to the run's commit. A run whose statistics cannot
    // be written has not completed: its report would be missing or another
    // run's, so nothing of the run is kept.
    const std::string reportPath = names.PathOf(names.StatsName);
    if (!WriteKivoStatistics(names, stats_, ReportOrganisation, files_.Commit)) {
      ShowWriteError(reportPath, errno);
      StopRun();
      result = kRunStopped;
    }
  }
  if (result == kRunComplete && own && !own->Commit()) {
    ShowCommitError(own->FailedPath(), own->FailedError(), kOutOfDiskSpace);
    result = kRunStopped;
  }
  return result;
}

void SelectionRun::ReportWriteFailure() {
  // A full disk (or a file-size limit) gets the run's own words; any other
  // failure names the file and the reason, as for a failed commit.
  ShowCommitError(files_.FailedWritePath(), files_.FailedWriteError(), kOutOfDiskSpace);
}

void SelectionRun::StopRun() {
  // Nothing of the run takes a real name: the commit is abandoned and the
  // folder stays as it was before the run.
  files_.CloseAll();
}

// ---- the record loop -------------------------------------------------------------

int SelectionRun::ProcessInputRecords() {
  const long long estimatedRecords = inputSize_ / (reprocessMode_ ? kRejectLineBytes : kInputLineBytes);
  const auto percentDone = [this] {
    return inputSize_ > 0 ? static_cast<int>(100 * bytesRead_ / inputSize_) : 0;
  };
  const std::string inputPath = files_.Names().PathOf(files_.Names().InputName);
  int percent = 0;
  CertificateRecord record;
  // The free space is asked for at every record; the watch answers from its
  // last look at the file system while the run's writes since then cannot
  // have filled it (with little space free, the file system is asked every
  // time).
  const sys::FreeSpaceWatch freeSpace(files_.Names().Directory);

  for (;;) {
    if (progress_ && progress_->Cancelled()) {
      if (ConfirmYesNo(kStopQuestion)) {
        StopRun();
        return kRunStopped;
      }
      progress_->setPosition(0);
    }

    if (!reprocessMode_) {
      if (bytesRead_ > 0) {
        percent = percentDone();
        if (progress_) progress_->setPosition(percent);
      }
      const int read = files_.ReadInputRecord(record);
      if (read == 0) return kRunComplete;
      if (read < 0) {
        ShowErrorMessage("Unable to read file - " + inputPath);
        StopRun();
        return kRunStopped;
      }
      ++recordCount_;
      if (GetFreeDiskBytes(files_.Names().Directory) == 0) {
        ShowErrorMessage(kOutOfDiskSpace);
        StopRun();
        return kRunStopped;
      }
      bytesRead_ += read;
    } else {
      std::string rejectLine;
      const int listed = files_.ReadRejectListLine(rejectLine);
      if (listed == 0) return kRunComplete;
      if (listed < 0) {
        ShowErrorMessage("Unable to read file - " + files_.RejectList());
        StopRun();
        return kRunStopped;
      }
      bytesRead_ += listed;
      rejectLine.resize(9, ' ');
      const std::string_view wanted = std::string_view(rejectLine).substr(3, 6);
      for (;;) {
        const int read = files_.ReadInputRecord(record);
        if (read < 0) {
          ShowErrorMessage("Unable to read file - " + inputPath);
          StopRun();
          return kRunStopped;
        }
        if (read == 0) {
          ShowErrorMessage(Format("Unable to find input record for certificate number %s.",
                                  std::string(wanted).c_str()));
          StopRun();
          return kRunStopped;
        }
        if (record.Get(cert::CertificateNumber) == wanted) break;
      }
      ++recordCount_;
      percent = percentDone();
      if (progress_) progress_->setPosition(percent);
    }

    ProcessRecord(record, percent, estimatedRecords);

    if (files_.WriteFailed()) {
      ReportWriteFailure();
      StopRun();
      return kRunStopped;
    }
  }
}

void SelectionRun::ProcessRecord(const CertificateRecord& record, int percent, long long estimatedRecords) {
  ctx_.BeginRecord(record, editionStamp_);
  acceptedWritten_ = false;
  // The record's message "01" holds its codes; the messages after it go
  // through the same buffer with a blank text.
  files_.WriteMessageRecord(ctx_.message);
  ctx_.message.Set(msg::Text, "");
  ctx_.PendingRejectReason = kNoPendingReject;
  ctx_.RejectLineWritten = false;
  ctx_.AmbivalentDecisionUsed = false;

  const bool kivoReject = record.At(cert::KivoReject.column) == '2';
  if (kivoReject) {
    ++stats_.ReprocessedRecords;
  } else {
    ++stats_.TotalRecords;
  }
  const unsigned rejectLinesBefore = stats_.ArjRecordCount;

  const char rejectCode = record.At(cert::RejectCode.column);
  int reason = rrNone;
  if (rejectCode == ' ' || (rejectCode >= '0' && rejectCode <= '4')) {
    reason = rrNone;
  } else if (rejectCode == '5') {
    if (!kivoReject) reason = rrRejectCode5;
  } else if (rejectCode == '9') {
    if (!kivoReject) reason = rrRejectCode9;
  } else {
    reason = rrRejectCodeOther;
  }
  if (reason != rrNone) {
    // Rejected before selection: no output record.
    RecordRejectReason(ctx_, reason);
    files_.WriteRejectLine(ctx_.rejectLine);
    WriteManualAndKivoUc(std::string(record.Get(cert::UnderlyingCause)));
    return;
  }

  ctx_.RareCauseFlag = false;
  if (progress_ && !progress_->Cancelled()) {
    FormatRecordProgress(progressText_, record.Get(cert::CertificateNumber), static_cast<int>(recordCount_),
                         static_cast<int>(estimatedRecords));
    progress_->setProgressText(progressText_);
    progress_->setPosition(percent);
  }
  ProcessPendingEventsPaced();

  try {
    SelectUnderlyingCause();
  } catch (...) {
    ShowErrorMessage("E-mail .KIN file to " + SupportContact);
    // A record abandoned before it reached .VIN or .KRJ is rejected, so
    // that no record is missing from both.
    if (stats_.ArjRecordCount == rejectLinesBefore && !acceptedWritten_) {
      files_.WriteRejectLine(ctx_.rejectLine);
      if (!ctx_.RejectLineWritten) {
        if (kivoReject) {
          ++stats_.ReprocessedRejected;
        } else {
          ++stats_.RejectedInvalidData;
        }
        ctx_.RejectLineWritten = true;
      }
    }
  }
  if (ctx_.RareCauseFlag && !reprocessMode_) files_.AppendRareCauseRecord(record, rareCausePath_);
}

// ---- one record's selection ---------------------------------------------------------

bool SelectionRun::ReasonPending() const {
  return ctx_.PendingRejectReason != kNoPendingReject && ctx_.PendingRejectReason != rrNone;
}

void SelectionRun::WriteManualAndKivoUc(const std::string& muc) {
  rules::Trace(ctx_, "MANUAL UC: %.5s  KIVO UC: %.5s", muc.c_str(), ctx_.Tuc().c_str());
}

int SelectionRun::SelectUnderlyingCause() {
  enum class MucMode { None, Valid, Invalid };

  // 1. Reset.
  ctx_.InconDursPending = false;
  ctx_.LinkageReselecting = false;
  ctx_.PendingRejectReason = kNoPendingReject;
  ctx_.RejectCodeText.clear();
  ctx_.AmbivalentDecisionUsed = false;
  const CertificateRecord& record = ctx_.certificate;
  const std::string muc(record.Get(cert::UnderlyingCause));
  const bool mucBlank = muc.compare(0, 3, "   ") == 0;
  const bool kivoReject = record.At(cert::KivoReject.column) == '2';
  MucMode mucMode = MucMode::None;

  // 2-3. A record back from a reject keeps its manual cause when it is valid.
  if (kivoReject && mucBlank) ctx_.PendingRejectReason = rrNoUcCoded;
  if (kivoReject && !mucBlank) {
    const int validity = ctx_.tables.LookupValidity(muc, ctx_.RareCauseFlag);
    if (validity != 0 && validity != 3) {
      ctx_.RejectCodeText = muc;
      ctx_.PendingRejectReason = rrInvalidManualUc;
      RecordRejectReason(ctx_, rrInvalidManualUc, muc);
      mucMode = MucMode::Invalid;
    } else {
      mucMode = MucMode::Valid;
    }
  }

  // 4. The record's first trace line, always sequence "02".
  ctx_.TraceCertificate = std::string(record.Get(cert::CertificateNumber));
  ctx_.TraceSequence = 1;
  rules::Trace(ctx_, "Intentional Reject = '%c'   Place of Inj = '%c'", record.At(cert::RejectCode.column),
               record.At(cert::PlaceOfInjury.column));

  // 5-10. The grid and the rule steps.
  if (ParseEntityAxisCodes(ctx_) != 0) {
    ValidateRecordFields(ctx_);
    CompactCertificateLines(ctx_);

    int go = 0;
    if (mucMode == MucMode::None && !kivoReject) {
      const char rejectCode = ctx_.selection.At(sel::RejectCode.column);
      if (rejectCode == ' ') {
        go = ApplyGenPrin(ctx_);
      } else if (rejectCode >= '0' && rejectCode <= '4') {
        // The rule steps go on whatever GenPrin answers.
        ctx_.InconDursPending = true;
        go = ApplyGenPrin(ctx_) + 1;
      } else if (rejectCode != '5' && rejectCode != '9') {
        ctx_.PendingRejectReason = rrRejectCodeOther;
      }
    }
    if (mucMode == MucMode::Valid) ctx_.SetTuc(PadCode(muc));

    if (ReasonPending()) {
      RecordRejectReason(ctx_, ctx_.PendingRejectReason, ctx_.RejectCodeText);
      WriteManualAndKivoUc(muc);
      return 1;
    }

    if (go != 0) go = ApplyRule3(ctx_);
    if (go != 0) go = ApplySenility(ctx_);
    if (go != 0) go = ApplyIllDef(ctx_);
    if (go != 0) go = ApplyRuleB(ctx_);
    if (go != 0) go = ApplyRuleC(ctx_);
    std::string previous = ctx_.Tuc();
    if (go != 0) go = ApplyRuleD(ctx_);
    while (go != 0 && ctx_.Tuc() != previous) {
      ApplyRuleC(ctx_);
      previous = ctx_.Tuc();
      ApplyRuleD(ctx_);
    }
    if (go != 0) ApplyECodeRule(ctx_);
  }

  // 11. The selected cause: Rule3 once more, the conversion of created
  // codes and the validity check.
  if (ctx_.Tuc() == kBlankCode) {
    ctx_.PendingRejectReason = rrNoUcCoded;
  } else {
    RepeatRule3(ctx_);
    const std::string old = ctx_.Tuc();
    std::string converted = old;
    if (ctx_.tables.ConvertCreatedCode(converted) == 1) {
      ctx_.SetTuc(converted);
      rules::Trace(ctx_, "Created code %.5s  converted to %.5s", old.c_str(), ctx_.Tuc().c_str());
    }
    if (!ReasonPending() && CheckTucValidity(ctx_.Tuc()) == 6) {
      ctx_.RejectCodeText = ctx_.Tuc();
      ctx_.PendingRejectReason = rrInvalidUc;
    }
  }

  // 12.
  WriteManualAndKivoUc(muc);

  // 13-14.
  if (reprocessMode_) {
    DecideReprocessing(muc);
  } else {
    DecideNormalRun(muc, mucBlank);
  }
  return 1;
}

void SelectionRun::DecideNormalRun(const std::string& muc, bool mucBlank) {
  if (ReasonPending()) {
    RecordRejectReason(ctx_, ctx_.PendingRejectReason, ctx_.RejectCodeText);
    return;
  }
  const bool agree = ctx_.Tuc() == muc;
  if (agree) RecordRejectReason(ctx_, rrMucAndTucAgree);
  if (ctx_.AmbivalentDecisionUsed && !agree) {
    RecordRejectReason(ctx_, rrRejectForMaybe);
    return;
  }
  if (InjuryPairMissing()) {
    RecordRejectReason(ctx_, rrInjuryPairRequired);
    return;
  }
  if (mucBlank || agree) {
    WriteAcceptedRecord();
    if (mucBlank) ++stats_.NoUcCodedCount;
    return;
  }
  RecordRejectReason(ctx_, rrMucDifferent);
}

void SelectionRun::DecideReprocessing(const std::string& muc) {
  // A reprocessed record is not rejected for a different manual cause or
  // for a MAYBE answer.
  if (ReasonPending()) {
    RecordRejectReason(ctx_, ctx_.PendingRejectReason, ctx_.RejectCodeText);
    return;
  }
  if (InjuryPairMissing()) {
    RecordRejectReason(ctx_, rrInjuryPairRequired);
    return;
  }
  if (ctx_.Tuc() == muc) RecordRejectReason(ctx_, rrMucAndTucAgree);
  WriteAcceptedRecord();
}

int SelectionRun::CheckTucValidity(const std::string& code) {
  const int validity = ctx_.tables.LookupValidity(code, ctx_.RareCauseFlag);
  if (validity == 0 || (validity == 3 && !foreignAbsent_)) return 0;
  return 6;
}

bool SelectionRun::InjuryPairMissing() const {
  const CertificateGrid& grid = ctx_.grid;
  bool nature = false;
  bool external = false;
  for (int line = 0; line < kGridLines; ++line) {
    for (int position = 0; position < kGridPositions; ++position) {
      const GridCell& cell = grid.Cell(line, position);
      if (cell.Empty()) break;
      // The whole code is compared as a text, so that U010-U019 and V001-V009
      // lie above U01 and V00; trailing blanks would put "R99 " above "R99".
      // (Compared in place, without a copy: this runs for every code of
      // every record.)
      std::string_view code(cell.code);
      while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
      using namespace std::string_view_literals;
      if (code > "R99"sv && code < "T99"sv) nature = true;
      if ((code > "V00"sv && code < "Y90"sv) || (code > "U01"sv && code < "U04"sv)) external = true;
    }
  }
  if (nature && !external) return true;
  if (!external || nature) return false;
  if (grid.CountActivePartOne() + grid.Count(kPartTwoLine) <= 1) return false;

  const std::string tuc = ctx_.Tuc();
  if (tuc.empty() || std::string_view("VWXY").find(tuc[0]) == std::string_view::npos) return false;
  const std::string category = Category3(tuc);
  const char fourth = tuc.size() > 3 ? tuc[3] : ' ';
  const bool excepted = Between(category, "X40", "X49") || Between(category, "Y40", "Y59") ||
                        Between(category, "Y83", "Y84") || Between(category, "W78", "W80") ||
                        (category == "Y88" && fourth <= '3');
  return !excepted;
}

int SelectionRun::WriteAcceptedRecord() {
  if (files_.CommandLineMode) ctx_.grid.RestoreRejectLine(ctx_.selection.At(sel::RejectCode.column));
  files_.WriteOutputRecord(ctx_.selection);
  acceptedWritten_ = true;
  return 1;
}

// ---- the reprocessing ----------------------------------------------------------

int SelectionRun::ReprocessRejects() {
  reprocessMode_ = true;
  const RunFileNames& names = files_.Names();
  const std::string& dir = names.Directory;

  // The folder's reprocessing work files (TEMP$$$.*) are shared by every
  // family of the folder: a reprocessing holds their lock of their own for
  // its whole duration, and one refused it (another family's reprocessing
  // runs in the folder) says so and changes nothing.
  const sys::FamilyLock workFiles = LockFileFamily(dir + kPreviousRejectsName);
  if (!workFiles) return kRunRefused;

  // The previous .VIN, .KRJ and .KMS keep their names until the merged
  // results are whole: the run reads the previous rejects where they are,
  // writes its new results as temporaries of one commit, and the merges
  // read the previous files beside them.
  sys::FileCommit commit(dir + names.InputName);
  const std::string previousOutput = sys::ResolveExistingPath(dir + names.OutputName);
  const std::string previousRejects = sys::ResolveExistingPath(dir + names.RejectName);
  const std::string previousMessages = sys::ResolveExistingPath(dir + names.MessageName);
  int result;
  {
    CommitScope scope(files_, &commit);
    files_.RejectListPath = previousRejects;
    result = RunKivoBatch(dir, names.InputName);
    files_.RejectListPath.clear();
  }
  if (result != kRunComplete) return result;

  // The new results move aside in the staging folder; the merged ones take
  // their place in the commit. Every file there is opened through the
  // commit's staging folder, never by its path. A failure names its file
  // and the reason (a full disk in the run's own words).
  std::string failedPath;
  int failedError = 0;
  bool failedReading = false;
  const auto fail = [&](const std::string& path, bool reading = false) {
    failedPath = path;
    failedError = errno != 0 ? errno : EIO;
    failedReading = reading;
    return false;
  };
  const auto merge = [&](const std::string& name, const std::string& previous, auto mergeFiles) {
    const std::string path = names.PathOf(name);
    const std::string aside = name + ".NEW";
    if (!commit.MoveStagedToScratch(path, aside)) return fail(path);
    FileHandle newer(commit.OpenScratchStream(aside, "rb"));
    if (!newer) return fail(path, true);
    FileHandle old(sys::OpenRegularStream(previous));  // none: no previous records
    // A link of another user's at a previous file is not read through:
    // its records are not left out without a word.
    if (!old && errno == sys::kForeignLink) return fail(previous, true);
    FileHandle merged(commit.CreateStagedStream(path, true));
    if (!merged) return fail(path);
    errno = 0;
    if (!mergeFiles(old.get(), newer.get(), merged.get())) {
      // A file that could not be read is named as the file it stands for.
      if (std::ferror(newer.get()) != 0) return fail(path, true);
      if (old && std::ferror(old.get()) != 0) return fail(previous, true);
      return fail(path);
    }
    errno = 0;
    return sys::CloseChecked(merged.release()) || fail(path);
  };
  bool ok = merge(names.OutputName, previousOutput, MergeReprocessedOutput) &&
            merge(names.MessageName, previousMessages, MergeReprocessedMessages);
  // The previous rejects stay as TEMP$$$.KRJ.
  if (ok && Exists(previousRejects) && !commit.StageCopy(previousRejects, dir + kPreviousRejectsName)) {
    // A link of another user's there is not copied through: said as a
    // file that could not be read.
    const bool refusedLink = errno == sys::kForeignLink;
    ok = fail(refusedLink ? previousRejects : dir + kPreviousRejectsName, refusedLink);
  }
  if (!ok) {
    if (failedReading)
      ShowErrorMessage("Unable to read file - " + failedPath + "\n" + sys::OpenErrorText(failedError));
    else
      ShowCommitError(failedPath, failedError, kOutOfDiskSpace);
    return kRunStopped;
  }
  if (!commit.Commit()) {
    ShowCommitError(commit.FailedPath(), commit.FailedError(), kOutOfDiskSpace);
    return kRunStopped;
  }
  return result;
}

bool SelectionRun::MergeReprocessedOutput(std::FILE* old, std::FILE* in, std::FILE* out) {
  bool ok = in != nullptr && out != nullptr;
  bool readError = false;
  std::string fresh;
  std::string prior;
  bool haveFresh = ok && NextLine(in, fresh, kSelectionRecordLength + 2, readError);
  // Before each previous record, the new records whose number is not
  // greater; a new and a previous record of one number are both kept.
  while (ok && NextLine(old, prior, kSelectionRecordLength + 2, readError)) {
    while (ok && haveFresh && CertificateOf(fresh) <= CertificateOf(prior)) {
      ok = WriteFixedLine(out, fresh, kSelectionRecordLength);
      haveFresh = NextLine(in, fresh, kSelectionRecordLength + 2, readError);
    }
    if (ok) ok = WriteFixedLine(out, prior, kSelectionRecordLength);
  }
  while (ok && haveFresh) {
    ok = WriteFixedLine(out, fresh, kSelectionRecordLength);
    haveFresh = NextLine(in, fresh, kSelectionRecordLength + 2, readError);
  }
  return ok && !readError;
}

bool SelectionRun::MergeReprocessedMessages(std::FILE* old, std::FILE* in, std::FILE* out) {
  constexpr std::size_t kLineMax = kMessageRecordLength + 2;
  bool ok = in != nullptr && out != nullptr;
  bool readError = false;
  std::string fresh;
  std::string prior;
  bool haveFresh = ok && NextLine(in, fresh, kLineMax, readError);
  std::vector<std::string> atEnd;  // new messages of certificates the previous file lacks
  bool replacing = false;
  std::string replaced;  // the certificate whose previous messages are skipped

  // Takes the new messages of the current new certificate, into the
  // output or to the end.
  const auto takeCertificate = [&](bool write) {
    const std::string number(CertificateOf(fresh));
    while (ok && haveFresh && CertificateOf(fresh) == number) {
      if (write) {
        ok = WriteFixedLine(out, fresh, kMessageRecordLength);
      } else {
        atEnd.push_back(fresh);
      }
      haveFresh = NextLine(in, fresh, kLineMax, readError);
    }
  };

  while (ok && NextLine(old, prior, kLineMax, readError)) {
    const std::string number(CertificateOf(prior));
    // The files are in certificate order: a new certificate that sorts
    // before the previous one here is not in the previous file.
    while (ok && haveFresh && CertificateOf(fresh) < number) takeCertificate(false);
    if (haveFresh && CertificateOf(fresh) == number) {
      takeCertificate(true);
      replacing = true;
      replaced = number;
    }
    if (replacing && number == replaced) continue;
    replacing = false;
    if (ok) ok = WriteFixedLine(out, prior, kMessageRecordLength);
  }
  for (const std::string& line : atEnd) {
    if (ok) ok = WriteFixedLine(out, line, kMessageRecordLength);
  }
  while (ok && haveFresh) {
    ok = WriteFixedLine(out, fresh, kMessageRecordLength);
    haveFresh = NextLine(in, fresh, kLineMax, readError);
  }
  return ok && !readError;
}

// ---- the shared run ---------------------------------------------------------------

SelectionRun& SharedSelectionRun() {
  static SelectionRun run(SharedRunFiles());
  return run;
}

int RunSelection() { return SharedSelectionRun().RunSelection(); }

int ReprocessRejects() { return SharedSelectionRun().ReprocessRejects(); }

}  // namespace kivo::engine
