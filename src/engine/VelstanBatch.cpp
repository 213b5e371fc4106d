#include "engine/VelstanBatch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/TableCheck.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/SystemInfo.h"
#include "shared/Edition.h"
#include "shared/ProgressDialog.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::engine {

namespace {

// A .VIN line is read up to this many characters (the record and its line
// end); the progress total counts records of 308 bytes.
constexpr std::size_t kVinLineMax = 309;
constexpr long long kVinLineBytes = kSelectionRecordLength + 2;
constexpr std::size_t kOutputBufferBytes = 1 << 16;

constexpr long kFreeSpaceInterval = 64;

// A file of the translation that could not be made: its name and why (the
// commit's own sentence where the commit refused it).
int ShowFileErrorWithReason(const std::string& path, int error) {
  ShowErrorMessage(FileErrorText(7, path) + "\n" + sys::ErrorText(error));
  return 0;
}

constexpr const char* kStopQuestion = "Stop processing and return to menu?";
constexpr const char* kOutOfSpace = "Out of disk space.  Clear space on drive and reprocess.";

VelstanProgressFactory& ProgressFactory() {
  static VelstanProgressFactory factory;
  return factory;
}

// The program's progress window, the one the selection run shows too.
class ProgressDialogWindow : public VelstanProgress {
 public:
  void SetProgressTitle(const std::string& title) override { dialog_.ProgressTitle = title; }
  void SetProgressTextVisible(bool visible) override { dialog_.ProgressTextVisible = visible; }
  bool Execute() override { return dialog_.Execute(); }
  void setPosition(int position) override { dialog_.setPosition(position); }
  void setProgressText(const std::string& text) override { dialog_.setProgressText(text); }
  bool Cancelled() const override { return dialog_.Cancelled(); }

 private:
  TProgressDialog dialog_;
};

bool CloseFile(FileHandle& file) { return sys::CloseChecked(file.release()); }

}  // namespace

VelstanProgressFactory SetVelstanProgressFactory(VelstanProgressFactory factory) {
  VelstanProgressFactory previous = std::move(ProgressFactory());
  ProgressFactory() = std::move(factory);
  return previous;
}

VelstanBatch::VelstanBatch(const RunFileNames& names, DecisionTables& tables)
    : names_(names),
      tables_(tables),
      vstntab_(tables.YearlyTablePath(std::string(kVstntabLayout.kind)), kVstntabLayout.recordLength),
      conv_(tables.YearlyTablePath(std::string(kConvLayout.kind)), kConvLayout.recordLength),
      translator_(vstntab_, conv_, tables, nullptr, listing_),
      inputLines_(kVinLineMax) {
  std::memset(record_, ' ', sizeof record_);
  std::memset(translated_, ' ', sizeof translated_);
  progressText_.reserve(64);
}

VelstanBatch::~VelstanBatch() {
  listing_.Attach(nullptr);
  CloseFile(listingFile_);
  CloseFile(output_);
  input_.reset();
}

std::string VelstanBatch::ListingPath() const {
  // The .VST name with its extension replaced, wherever else ".VST" may
  // stand in the path.
  return PathWithExtension(names_.PathOf(names_.VstName), ".VNS");
}

bool VelstanBatch::OpenTables() {
  // Both tables are checked once, when the run starts, and stay open for the
  // run: a missing table is reported once, not at every look-up.
  // Whole records in key order, and at least one: the translation cannot do
  // without either table. The size is checked before a table is read into
  // memory.
  const struct {
    TableFile* table;
    const TableLayout& layout;
  } tables[] = {{&vstntab_, kVstntabLayout}, {&conv_, kConvLayout}};
  for (const auto& [table, layout] : tables)
    if (!LoadTableForRun(*table, layout, true)) return false;
  for (const auto& [table, layout] : tables)
    if (!CheckLoadedTable(*table, layout, true)) return false;
  return true;
}

int VelstanBatch::OpenVelstanFiles(const std::string& inputPath) {
  input_.reset(sys::OpenRegularStream(sys::ResolveExistingPath(inputPath)));
  inputLines_.Reset(input_.get());
  if (!input_) return ShowFileError(7, inputPath);
  if (listingOn_) {
    const std::string path = ListingPath();
    listingFile_.reset(commit_ ? commit_->CreateStagedStream(path, true) : nullptr);
    if (!listingFile_) return ShowFileErrorWithReason(path, errno);
  }
  const std::string output = OutputPath();
  output_.reset(commit_ ? commit_->CreateStagedStream(output, true) : nullptr);
  if (!output_) return ShowFileErrorWithReason(output, errno);
  // A buffer of its own: with the C library's default of one file-system
  // block, every 4 KiB of translated records would be a system call.
  if (!outputBuffer_) outputBuffer_ = std::make_unique<char[]>(kOutputBufferBytes);
  std::setvbuf(output_.get(), outputBuffer_.get(), _IOFBF, kOutputBufferBytes);
  writeBack_ = {};
  listing_.Attach(listingFile_.get());
  return 1;
}

bool VelstanBatch::CloseVelstanFiles() {
  listing_.Attach(nullptr);
  bool ok = CloseFile(output_);
  input_.reset();
  ok = CloseFile(listingFile_) && ok;
  if (TVLNstats* stats = VlnStats()) stats->WriteSummary();
  return ok;
}

int VelstanBatch::TranslateRecord(std::string_view selectionLine) {
  if (selectionLine.data() != record_) {
    const std::size_t n = std::min(selectionLine.size(), kSelectionRecordLength);
    std::memmove(record_, selectionLine.data(), n);
    std::memset(record_ + n, ' ', kSelectionRecordLength - n);
  }
  const std::string_view record(record_, kSelectionRecordLength);
  std::memcpy(translated_, record_, vln::SelectionPart.width);
  translator_.BuildRecordAxis(record.substr(sel::EntityAxis.column - 1, sel::EntityAxis.width),
                              record.substr(sel::SelectedUc.column - 1, sel::SelectedUc.width), block_, record);
  std::memcpy(translated_ + vln::RecordAxisBlock.column - 1, block_, kRecordAxisBlockLength);
  std::memcpy(translated_ + vln::Trailer.column - 1, record_ + sel::Trailer.column - 1, sel::Trailer.width);
  if (translated_[kTranslatedRecordLength - 1] == ' ') translated_[kTranslatedRecordLength - 1] = '.';
  translated_[kTranslatedRecordLength] = '\r';
  translated_[kTranslatedRecordLength + 1] = '\n';
  return WriteVlnRecord() > 0 ? 1 : 0;
}

int VelstanBatch::WriteVlnRecord() {
  if (!output_ || !sys::WriteAll(output_.get(), std::string_view(translated_, sizeof translated_))) {
    writeFailed_ = true;
    return 0;
  }
  // The commit fsyncs the .VLN: its write-back starts as it grows.
  writeBack_.Wrote(::fileno(output_.get()), sizeof translated_);
  if (stats_ != nullptr) {
    ++stats_->RecordsTranslated;
    stats_->CountAction(translated_[vln::RecordAxisBlock.column - 1]);
  }
  return static_cast<int>(sizeof translated_);
}

int VelstanBatch::StopRun() {
  CloseVelstanFiles();
  Abandon();
  return kVelstanStopped;
}

void VelstanBatch::Abandon() {
  reportCommit_.reset();
  commit_.reset();
}

std::FILE* VelstanBatch::CreateReport(const std::string& report) {
  // A report of the run's family in its folder (the name spelt as the
  // run's files are) is a temporary of the run's commit.
  const std::string folder = sys::DirectoryOf(report);
  if ((folder == names_.Directory || sys::SameFolder(folder, names_.Directory)) &&
      sys::FamilyBaseName(report) == sys::FamilyBaseName(OutputPath()))
    return commit_->CreateStagedStream(names_.PathOf(sys::FileNameOf(report)), true);
  // Elsewhere, a commit of the report's own family, under its lock.
  reportCommit_ = std::make_unique<sys::FileCommit>(report);
  if (!reportCommit_->Ready()) {
    errno = EBUSY;  // the refusal's sentence says why
    return nullptr;
  }
  return reportCommit_->CreateStagedStream(report, true);
}

int VelstanBatch::RunVelstanBatch(const std::string& inputPath, bool listing) {
  listingOn_ = listing;
  sequenceNumber_ = 0;
  writeFailed_ = false;
  stats_ = nullptr;
  translator_.SetStatistics(nullptr);

  if (!PathExists(inputPath)) {
    ShowErrorMessage("Cannot open -- " + inputPath + "\nFile does not exist.");
    return kVelstanFailed;
  }
  if (!OpenTables()) return kVelstanFailed;
  // The tables are read anew: nothing that an earlier run found in them is
  // taken over.
  translator_.ForgetTableAnswers();
  // The .VLN, the listing and the report are one commit: nothing takes its
  // real name before the run completes.
  commit_ = std::make_unique<sys::FileCommit>(OutputPath());
  if (!commit_->Ready()) {
    ShowErrorMessage(commit_->Problem());
    commit_.reset();
    return kVelstanFailed;
  }
  if (!OpenVelstanFiles(inputPath)) {
    CloseVelstanFiles();
    Abandon();
    return kVelstanFailed;
  }

  std::tm now{};
  FillLocalTime(now);
  listing_.WriteHeader(FormatDateText(now, 2));
  const long long size = GetFileByteSize(inputPath);
  const long long total = size / kVinLineBytes;

  std::unique_ptr<VelstanProgress> progress = ProgressFactory() ? ProgressFactory()() : nullptr;
  if (!progress) progress = std::make_unique<ProgressDialogWindow>();
  char text[128];
  std::snprintf(text, sizeof text, "Processing  VELSTAN Batch %s ...", names_.OutputName.c_str());
  progress->SetProgressTitle(text);
  progress->SetProgressTextVisible(true);
  progress->Execute();

  stats_ = &NewVlnStats();
  translator_.SetStatistics(stats_);
  stats_->Reset();
  // The report lies beside the input: a temporary of the run's commit when
  // that is the run's family's folder, else of a commit of its own family
  // (see CreateReport). A translation without its statistics is not run.
  if (!stats_->WriteHeader(inputPath, CreateReport(PathWithExtension(inputPath, ".VST")))) {
    ShowWriteError(stats_->ReportPath(), stats_->WriteError());
    return StopRun();
  }

  // The free space is asked for at the first record and then every
  // kFreeSpaceInterval records; the watch answers from its last look at the
  // file system while the run's writes since then cannot have filled it
  // (with little space free, the file system is asked every time).
  const sys::FreeSpaceWatch freeSpace(inputPath);
  long long bytesRead = 0;
  int lastPosition = 0;
  for (;;) {
    std::string_view line;
    const LineRead read = inputLines_.Next(line);
    if (read == LineRead::End) break;
    if (read == LineRead::Error) return StopRun();  // a partial .VLN is never left as a result

    CopyBlankPadded(record_, line, kSelectionRecordLength);

    if (progress->Cancelled()) {
      if (ConfirmYesNo(kStopQuestion)) return StopRun();
      progress->setPosition(0);
      lastPosition = 0;
    }
    // A disk that fills up between two questions is caught by the checked
    // writes.
    if (sequenceNumber_ % kFreeSpaceInterval == 0 && GetFreeDiskBytes(inputPath) == 0) {
      ShowErrorMessage(kOutOfSpace);
      return StopRun();
    }

    bytesRead += static_cast<long long>(line.size());
    const int percent = size > 0 ? static_cast<int>(static_cast<double>(bytesRead) / static_cast<double>(size) * 100.0) : 0;
    if (percent > lastPosition) {
      progress->setPosition(percent);
      lastPosition = percent;
    }

    ++sequenceNumber_;
    ++stats_->RecordsRead;
    translator_.SetCertificateDigit(record_[sel::CertificateNumber.column + sel::CertificateNumber.width - 2]);
    translator_.SetSequenceNumber(sequenceNumber_);
    if (!TranslateRecord(std::string_view(record_, kSelectionRecordLength)) || listing_.Failed()) {
      ShowErrorMessage(kOutOfSpace);
      return StopRun();
    }

    if (!progress->Cancelled()) {
      FormatRecordProgress(progressText_, std::string_view(record_ + sel::CertificateNumber.column - 1, 6),
                           sequenceNumber_, total);
      progress->setProgressText(progressText_);
      progress->setPosition(percent);
      lastPosition = percent;
    }
    ProcessPendingEventsPaced();
  }

  const bool summarised = stats_->WriteSummary();
  if (!CloseVelstanFiles()) {
    // The last records did not reach the disk.
    Abandon();
    ShowErrorMessage(kOutOfSpace);
    return kVelstanStopped;
  }
  if (!summarised) {
    // The translation is whole, but its statistics are not: the run has
    // failed, and nothing of it is kept.
    Abandon();
    ShowWriteError(stats_->ReportPath(), stats_->WriteError());
    return kVelstanFailed;
  }
  for (const std::string& path : deleteOnCommit_) {
    if (!commit_->StageDeletion(path)) {
      ShowWriteError(path, errno);
      Abandon();
      return kVelstanStopped;
    }
  }
  // A report of another family takes its name first: a translation whose
  // report could not is not kept either.
  for (sys::FileCommit* commit : {reportCommit_.get(), commit_.get()}) {
    if (commit == nullptr || commit->Commit()) continue;
    ShowCommitError(commit->FailedPath(), commit->FailedError(), kOutOfSpace);
    Abandon();
    return kVelstanStopped;
  }
  Abandon();
  return kVelstanDone;
}

int RunVelstanBatch(const std::string& inputPath, bool listing, const std::vector<std::string>& deleteOnCommit) {
  const RunFileNames& names = SharedRunFiles().Names();
  DecisionTables tables(names.TablesDir, CurrentEdition().tableSuffix);
  VelstanBatch batch(names, tables);
  batch.DeleteOnCommit(deleteOnCommit);
  return batch.RunVelstanBatch(inputPath, listing);
}

int RunVelstanOnOutput(bool listing, const std::vector<std::string>& deleteOnCommit) {
  const RunFileNames& names = SharedRunFiles().Names();
  return RunVelstanBatch(names.Directory + names.OutputName, listing, deleteOnCommit);
}

}  // namespace kivo::engine
