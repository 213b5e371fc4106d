// The file side of the record editor's model: opening a record file in one
// of the four modes, the reject work file TEMPREJ.KRJ, the look-up of a
// record's messages, the companion look-up, the saves, the crash-recovery
// files and the two merges of edited rejects back into the input file.
//
// Every file the editor rewrites is written to a temporary file in the same
// folder that replaces the old file only when every write succeeded, so a
// full disk or a failing device never leaves a half-written record file.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "editor/KivoEdit.h"
#include "engine/DecisionTables.h"
#include "engine/RunFiles.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"
#include "shared/FileFamilyLock.h"
#include "shared/ProgressDialog.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::editor {

namespace cert = engine::cert;

namespace {

constexpr std::size_t kLineLength = engine::kCertificateRecordLength;
// A record line and its CR LF.
constexpr long long kRecordBytes = static_cast<long long>(kLineLength) + 2;
// The shortest line that still holds a record key.
constexpr std::size_t kShortestRecord = 12;
constexpr const char* kLineEnd = "\r\n";

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The existing file that path names (exact name, else the one
// case-insensitive match), or path itself.
std::string Resolved(const std::string& path) { return sys::ResolveExistingPath(path); }

bool Exists(const std::string& path) { return sys::FindExistingFile(path).has_value(); }

// Why a step of commit failed at the file at: the commit's reason, or for a
// link of another user's that was not read through, the sentence that names
// the link and its owner.
std::string StepFailureReason(const sys::FileCommit& commit, int error, const std::string& at) {
  if (error == sys::kForeignLink) return sys::ErrorText(error);
  return CommitFailureReason(commit, {}, error, at);
}

// After a read of path failed: a link of another user's that was not read
// through is named with its owner (the window says of any other failure
// that the file could not be opened).
void SayRefusedLink(const std::string& path) {
  if (const int error = errno; error == sys::kForeignLink)
    ShowErrorMessage(FileErrorText(7, Resolved(path)) + "\n" + sys::OpenErrorText(error));
}

// A file that could not be opened for reading: "Unable to open file - " and
// its name, with the sentence on the next line when it is a link of another
// user's that was not read through.
void ShowOpenError(const std::string& path) {
  if (const int error = errno; error == sys::kForeignLink)
    ShowErrorMessage(FileErrorText(7, path) + "\n" + sys::OpenErrorText(error));
  else
    ShowFileError(7, path);
}

// The moves of recovery files that one commit makes: from's file takes the
// name to (found in any letter case; an older file at to goes with it),
// and when nothing is at from, an older file at to goes all the same.
struct Move {
  std::string from;
  std::string to;
};

// Stages moves and the deletion of the files deleted (where they exist) in
// commit, all files of the commit's family. False, with why set, at the
// first that cannot be staged.
bool StageMoves(sys::FileCommit& commit, const std::vector<Move>& moves, const std::vector<std::string>& deleted,
                std::string& why) {
  if (!commit.Ready()) {
    why = commit.Problem();
    return false;
  }
  const auto fail = [&](const std::string& path) {
    why = StepFailureReason(commit, errno, path);
    return false;
  };
  for (const Move& move : moves) {
    if (const auto source = sys::FindExistingFile(move.from)) {
      if (!commit.StageCopy(*source, move.to)) return fail(move.to);
      if (!commit.StageDeletion(*source)) return fail(*source);
    } else if (const auto older = sys::FindExistingFile(move.to)) {
      if (!commit.StageDeletion(*older)) return fail(*older);
    }
  }
  for (const std::string& path : deleted) {
    if (const auto existing = sys::FindExistingFile(path); existing && !commit.StageDeletion(*existing))
      return fail(*existing);
  }
  return true;
}

// The moves and deletions as one commit of their family (the family of the
// first file named): all of them, or none of them and why.
bool MoveFiles(const std::vector<Move>& moves, const std::vector<std::string>& deleted, std::string& why) {
  sys::FileCommit commit(moves.empty() ? deleted.front() : moves.front().to);
  if (!StageMoves(commit, moves, deleted, why)) return false;
  if (commit.Commit()) return true;
  why = CommitFailureReason(commit, {}, errno);
  return false;
}

// The certificate number of a record line (columns 7-12), as far as the line
// reaches.
std::string_view CertificateOf(std::string_view line) {
  const std::size_t first = cert::CertificateNumber.column - 1;
  if (line.size() <= first) return {};
  return line.substr(first, cert::CertificateNumber.width);
}

// The certificate number of a reject line (columns 4-9).
std::string_view RejectCertificateOf(std::string_view line) {
  const std::size_t first = engine::rej::CertificateNumber.column - 1;
  if (line.size() <= first) return {};
  return line.substr(first, engine::rej::CertificateNumber.width);
}

// The lines of a text file (CR LF or LF), without their line ends. False
// when the file cannot be read.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  File file(sys::OpenRegularStream(Resolved(path)));
  if (!file) return false;
  std::string content;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, got);
  if (std::ferror(file.get()) != 0) return false;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const std::size_t next = end == std::string::npos ? content.size() : end + 1;
    if (end == std::string::npos) end = content.size();
    std::size_t stop = end;
    if (stop > start && content[stop - 1] == '\r') --stop;
    lines.emplace_back(content, start, stop - start);
    start = next;
  }
  return true;
}

// A line written as exactly 261 characters (padded with blanks or cut) and a
// line end.
std::string RecordLine(std::string_view line) {
  std::string text(line.substr(0, std::min(line.size(), kLineLength)));
  text.resize(kLineLength, ' ');
  text += kLineEnd;
  return text;
}

// At most 261 characters of line and a line end.
std::string CutLine(std::string_view line) {
  std::string text(line.substr(0, std::min(line.size(), kLineLength)));
  text += kLineEnd;
  return text;
}

// The bytes of one line of a record file of fixed-length lines: the record
// and CR LF, or the record and LF when the first line ends so.
long long FixedLineBytes(const std::string& path) {
  File file(sys::OpenRegularStream(Resolved(path)));
  if (file && std::fseek(file.get(), static_cast<long>(kLineLength), SEEK_SET) == 0 && std::fgetc(file.get()) == '\n')
    return kRecordBytes - 1;
  return kRecordBytes;
}

// A save that failed: the file, and on the next line why.
void ReportWriteFailure(const std::string& path, const std::string& why) {
  ShowErrorMessage("Unable to save file - " + path + "\n" + why);
}

}  // namespace

// ---- construction ------------------------------------------------------------

TKivoEdit::TKivoEdit(std::string fileName, TEditMode mode, EditorEnvironment environment)
    : FileName(std::move(fileName)), Mode(mode), environment_(std::move(environment)) {
  familyLock_.emplace(LockFileFamily(FileName));
  if (!*familyLock_) return;  // not opened
  // The TEMPREJ files are one set for the whole work folder, whatever list
  // is edited: one reject editor at a time may use them, from before they
  // are first looked at until the editor ends.
  if (Mode == emKivoRejects) {
    workLock_.emplace(LockFileFamily(WorkPath(kRejectWorkName)));
    if (!*workLock_) {
      familyLock_.reset();
      return;  // not opened
    }
  }

  // Members as every editor starts (the initialisers of the class), with
  // nothing loaded yet.
  Opened = false;
  // An unfinished commit of the family (a run or save that was stopped) is
  // finished, or its temporaries removed, before anything is read.
  sys::RecoverFamily(Resolved(FileName));
  if (Mode == emKivoRejects) SortRejectRecoveryCopies();
  RecoveryKind = FindRecoveryFile();
  if (RecoveryKind != 0) {
    if (ConfirmYesNo("Crash recovery file found.\nDo you wish to recover lost data?")) {
      if (RestoreRecoveryFile(RecoveryKind)) {
        Mode = static_cast<TEditMode>(RecoveryKind);
        ShowErrorMessage("File restored.");
      } else {
        // Said why; the files are as they were, the recovery file with
        // them, and the file opens as it is.
        RecoveryKind = 0;
      }
    } else {
      // The recovery file stays; it is overwritten by the next recovery
      // write and set aside when the editor closes.
      RecoveryKind = 0;
    }
  }
  if (Exists(NamePath(".KMS"))) {
    Messages.clear();
    HasMessages = true;
  }
  if (Mode == emQCFile) QCInterval = AskQCInterval();
  if (Mode == emQCFile || Mode == emAllInput) CanAdd = true;

  const std::string path = Resolved(FileName);
  if (PathExists(path) && ::access(path.c_str(), R_OK | W_OK) == 0) {
    Opened = Mode == emKivoRejects ? LoadRejectFile() : LoadInputFile();
    if (Opened) First();
  }

  if ((Exists(NamePath(".DBF")) || Exists(NamePath(".SEX"))) && environment_.companion)
    SuperView = environment_.companion(FileName, Mode);
  if (SuperView) {
    SuperViewOpen = SuperView->Open(sys::FileNameOf(SuperView->DbfName()), Run().Names().Directory);
    if (!SuperViewOpen && SuperView->DbfExists() && SuperView->MainTableHeld()) SuperFileInUse = true;
    if (!SuperViewOpen && !SuperFileInUse) SuperViewProblem = SuperView->UnusableMainTable();
  }
}

TKivoEdit::~TKivoEdit() {
  if (SuperView) SuperView->Close();
}

engine::RunFiles& TKivoEdit::Run() const {
  return environment_.runFiles != nullptr ? *environment_.runFiles : engine::SharedRunFiles();
}

std::string TKivoEdit::NamePath(const std::string& extension) const {
  const std::size_t dot = engine::FindExtension(FileName);
  return (dot == std::string::npos ? FileName : FileName.substr(0, dot)) + extension;
}

std::string TKivoEdit::WorkPath(const std::string& name) const {
  // Beside the reject list, in the data folder: never in whatever folder the
  // program was started from.
  return (environment_.workDirectory.empty() ? sys::DirectoryOf(FileName) : environment_.workDirectory) + name;
}

// ---- loading -------------------------------------------------------------------

bool TKivoEdit::LoadInputFile() {
  std::vector<std::string> lines;
  if (!ReadLines(FileName, lines)) {
    SayRefusedLink(FileName);
    return false;
  }
  // A file whose lines are not all records of 261 characters is cleaned:
  // lines too short to hold a record key go, the others are padded to a
  // full record; longer lines stay as they are.
  const bool allFull =
      std::all_of(lines.begin(), lines.end(), [](const std::string& line) { return line.size() == kLineLength; });
  if (!allFull) {
    std::erase_if(lines, [](const std::string& line) { return line.size() < kShortestRecord; });
    for (std::string& line : lines)
      if (line.size() < kLineLength) line.resize(kLineLength, ' ');
  }
  SetLines(std::move(lines));
  return Count() > 0;
}

bool TKivoEdit::LoadRejectFile() {
  if (BuildRejectWorkFile() == 0) return false;
  std::vector<std::string> lines;
  if (!ReadLines(WorkPath(kRejectWorkName), lines)) return false;
  SetLines(std::move(lines));
  return Count() > 0;
}

int TKivoEdit::BuildRejectWorkFile() {
  if (RecoveryKind == 3) return 1;
  if (!Exists(FileName)) {
    ShowErrorMessage("KRJ file not found");
    return 0;
  }
  // The certificates of the reject list, each as often as it is listed; an
  // empty line ends the list.
  std::map<std::string, int, std::less<>> wanted;
  int listed = 0;
  {
    File rejects(sys::OpenRegularStream(Resolved(FileName)));
    if (!rejects) {
      SayRefusedLink(FileName);
      return 0;
    }
    std::string line;
    while (ReadTextLine(line, 20, rejects.get()) == LineRead::Line) {
      line = TrimRightBlanks(line);
      if (line.empty()) break;
      ++wanted[std::string(RejectCertificateOf(line))];
      ++listed;
    }
    if (std::ferror(rejects.get()) != 0) return 0;
  }

  engine::RunFiles& run = Run();
  const std::string inputPath = run.Names().PathOf(run.Names().InputName);
  // The reading starts at the first input record.
  run.CloseInputFile();
  if (!run.OpenInputFile(inputPath)) {
    SayRefusedLink(inputPath);
    return 0;
  }
  sys::ReplacingFileWriter work(WorkPath(kRejectWorkName));
  if (!work.Open()) {
    const int error = errno;
    run.CloseInputFile();
    ReportWriteFailure(WorkPath(kRejectWorkName), sys::ErrorText(error));
    return 0;
  }

  // Both files are in certificate order, so one pass over the input finds
  // every reject; a reject whose certificate the input does not hold is
  // passed over and the rejects after it are still found.
  int count = 0;
  bool readFailed = false;
  bool writeFailed = false;
  engine::CertificateRecord record;
  while (count < listed) {
    const int got = run.ReadInputRecord(record);
    if (got < 0) readFailed = true;
    if (got <= 0) break;
    const auto entry = wanted.find(record.Get(cert::CertificateNumber));
    if (entry == wanted.end() || entry->second == 0) continue;
    --entry->second;
    record.Set(cert::KivoReject, "2");
    if (!work.Write(CutLine(record.view()))) {
      writeFailed = true;
      break;
    }
    ++count;
  }
  run.CloseInputFile();
  // An input that cannot be read is reported by the editor as a file it
  // cannot open.
  if (readFailed) return 0;
  if (writeFailed || !work.Commit()) {
    ReportWriteFailure(WorkPath(kRejectWorkName), sys::ErrorText(errno));
    return 0;
  }
  return count;
}

// ---- messages --------------------------------------------------------------------

bool TKivoEdit::LoadMessages() {
  if (records_.empty()) return false;
  const std::string key = Current().substr(0, cert::RecordKey.width);
  const std::string kms = NamePath(".KMS");
  if (!messageSearch_) messageSearch_ = std::make_unique<engine::DecisionTables>();
  const long long offset =
      messageSearch_->SearchTableFile(key + "01", kms, FixedLineBytes(kms), cert::RecordKey.width + 2);
  if (offset < 0) return false;
  File file(sys::OpenRegularStream(Resolved(kms)));
  if (!file || std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;

  Messages.clear();
  std::string line;
  if (ReadTextLine(line, 300, file.get()) == LineRead::Line) Messages.push_back(TrimRightBlanks(line));
  static constexpr std::string_view kKivoUc = "KIVO UC:";
  while (ReadTextLine(line, 300, file.get()) == LineRead::Line) {
    if (line.compare(0, key.size(), key) != 0) break;
    line = TrimRightBlanks(line);
    if (Mode == emKivoRejects && GetUC().empty()) {
      const std::size_t at = line.find(kKivoUc);
      // "MANUAL UC: %.5s  KIVO UC: %.5s": the five characters after the
      // label and its blank.
      if (at != std::string::npos) {
        const std::size_t from = at + kKivoUc.size() + 1;
        SetUC(from < line.size() ? std::string_view(line).substr(from, 5) : std::string_view());
      }
    }
    Messages.push_back(std::move(line));
  }
  return true;
}

void TKivoEdit::UpdateMaybes() {
  if (Mode != emKivoRejects) return;
  First();
  // Every record exactly once: while the causes are filled in, no line moves.
  sorted_ = false;
  int updated = 0;
  for (int i = 0; i < Count(); ++i) {
    index_ = i;
    if (!GetUC().empty()) continue;
    LoadMessages();
    if (!GetUC().empty()) ++updated;
  }
  Sort();
  ShowErrorMessage(std::to_string(updated) + " - Maybes updated.");
}

bool TKivoEdit::LookUpSuperView() {
  if (!SuperView) return true;
  const int found = SuperView->FindCertificate(GetCert());
  if (found == -1) {
    SuperView->SetNotFound();
  } else {
    SuperView->LoadDisplayFields();
    TwoVersions = found == 2;
  }
  return true;
}

// ---- saves -------------------------------------------------------------------------

bool TKivoEdit::WriteRecords(const std::string& path, sys::FileCommit* commit) {
  int error = 0;
  {
    std::optional<sys::ReplacingFileWriter> writer;
    if (commit != nullptr) {
      writer.emplace(Resolved(path), *commit);
    } else {
      writer.emplace(Resolved(path));
    }
    bool ok = writer->Open();
    for (std::size_t i = 0; ok && i < records_.size(); ++i) ok = writer->Write(records_[i]) && writer->Write(kLineEnd);
    if (ok && writer->Commit()) return true;
    error = errno;
  }
  errno = error;  // as the failed step left it, for the message
  return false;
}

bool TKivoEdit::SaveDroppingRunFiles(const std::string& path, std::initializer_list<const char*> dropped) {
  // The saved file and the deletion of the run files that no longer
  // describe it are one commit.
  sys::FileCommit commit(Resolved(path));
  for (const char* extension : dropped) {
    const auto existing = sys::FindExistingFile(NamePath(extension));
    if (existing && !commit.StageDeletion(*existing)) {
      ReportWriteFailure(path, CommitFailureReason(commit, path, errno, *existing));
      return false;
    }
  }
  if (!WriteRecords(path, &commit) || !commit.Commit()) {
    ReportWriteFailure(path, CommitFailureReason(commit, Resolved(path), errno));
    return false;
  }
  return true;
}

bool TKivoEdit::SaveInputFile() { return SaveDroppingRunFiles(FileName, {".KRJ", ".VIN", ".VLN", ".RAR"}); }

bool TKivoEdit::SaveGadroRejectFile() { return SaveDroppingRunFiles(NamePath(".GRJ"), {".KRJ", ".VIN", ".VLN"}); }

bool TKivoEdit::SaveRejectWorkFile() {
  const std::string path = WorkPath(kRejectWorkName);
  if (!WriteRecords(path)) {
    ReportWriteFailure(path, sys::ErrorText(errno));
    return false;
  }
  return MergeRejectWorkFile();
}

// ---- crash recovery ------------------------------------------------------------------

std::string TKivoEdit::RecoveryPath(int kind) const {
  switch (kind) {
    case 1:
      return NamePath(".SKI");
    case 2:
      return NamePath(".SGJ");
    case 3:
      return WorkPath(kRejectWorkRecoveryName);
    default:
      return {};
  }
}

namespace {
// The recovery kind of a mode: modes emQCFile and emAllInput share kind 1.
int RecoveryKindOf(TEditMode mode) {
  switch (mode) {
    case emQCFile:
    case emAllInput:
      return 1;
    case emGadroRejects:
      return 2;
    case emKivoRejects:
      return 3;
  }
  return 0;
}
}  // namespace

int TKivoEdit::FindRecoveryFile() const {
  const int kind = RecoveryKindOf(Mode);
  if (kind == 3 && !RejectRecoveryCopyIsOurs()) return 0;
  return kind != 0 && Exists(RecoveryPath(kind)) ? kind : 0;
}

std::string TKivoEdit::RejectRecoveryOrigin() const {
  std::vector<std::string> lines;
  if (!ReadLines(WorkPath(kRejectWorkRecoveryOriginName), lines) || lines.empty()) return {};
  // A name only: the copy is never moved out of the work folder.
  return sys::FileNameOf(TrimRightBlanks(lines.front()));
}

bool TKivoEdit::RejectRecoveryCopyIsOurs() const {
  return sys::EqualIgnoringAsciiCase(RejectRecoveryOrigin(), sys::FileNameOf(FileName));
}

bool TKivoEdit::AnotherListsRecoveryCopy() const {
  return Exists(WorkPath(kRejectWorkRecoveryName)) && !RejectRecoveryCopyIsOurs();
}

bool TKivoEdit::WriteRejectRecoveryOrigin() const {
  return sys::ReplaceFileContents(WorkPath(kRejectWorkRecoveryOriginName), sys::FileNameOf(FileName) + kLineEnd);
}

void TKivoEdit::SortRejectRecoveryCopies() {
  if (AnotherListsRecoveryCopy()) {
    KeepAnotherListsRecoveryCopy();
    return;
  }
  // A copy of this list set aside by another list's editor: back under
  // the TEMPREJ name with the note of its list, in one commit of the
  // TEMPREJ files; then the set-aside name goes. A stop in between leaves
  // the copy under both names, never under none.
  const std::string copy = WorkPath(kRejectWorkRecoveryName);
  const std::string setAside = WorkPath(sys::FileNameOf(NamePath(".SWC")));
  const auto source = sys::FindExistingFile(setAside);
  if (Exists(copy) || !source) return;
  const std::string origin = WorkPath(kRejectWorkRecoveryOriginName);
  std::string why;
  {
    sys::FileCommit taking(copy);
    std::string failedAt = origin;
    std::FILE* note = taking.CreateStagedStream(origin);
    bool ok = sys::WriteAll(note, sys::FileNameOf(FileName) + kLineEnd);
    int error = errno;
    if (!sys::CloseChecked(note) && ok) {
      ok = false;
      error = errno;
    }
    if (ok && !taking.StageCopy(*source, copy)) {
      ok = false;
      error = errno;
      failedAt = copy;
    }
    if (ok && !taking.Commit()) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      why = StepFailureReason(taking, error, failedAt);
      ShowErrorMessage("Unable to take back the crash recovery file - " + *source + "\n" + why);
      return;
    }
  }
  if (!MoveFiles({}, {*source}, why)) ShowErrorMessage("Unable to delete " + *source + "\n" + why);
}

void TKivoEdit::KeepAnotherListsRecoveryCopy() {
  const std::string copy = *sys::FindExistingFile(WorkPath(kRejectWorkRecoveryName));
  const std::string origin = WorkPath(kRejectWorkRecoveryOriginName);
  const std::string list = RejectRecoveryOrigin();
  const std::string owner = list.empty() ? std::string("another file") : list;
  const std::string stem = list.substr(0, engine::FindExtension(list));
  const std::string firstChoice = WorkPath(list.empty() ? "TEMPREJ.SW1" : stem + ".SWC");
  // First a link of the copy under a free name of that list's family, in
  // a commit of that family (its lock keeps the family's own operations
  // out); then the TEMPREJ names go. A stop in between leaves the copy
  // under both names, never under none. A name of the TEMPREJ files
  // (TEMPREJ.SW1) is one commit with the rest. The copy stays where it is
  // when it cannot be kept; WriteRecoveryFile leaves it alone.
  std::optional<std::string> kept;
  bool removed = false;
  std::string why;
  {
    sys::FileCommit keeping(firstChoice);
    if (keeping.Ready()) kept = sys::UnusedName(firstChoice);
    removed = kept && sys::FamilyBaseName(*kept) == sys::FamilyBaseName(copy);
    if (!keeping.Ready()) {
      why = keeping.Problem();
    } else if (!kept) {
      why = firstChoice + ": every name of its kind is taken";
    } else if (removed) {
      if (StageMoves(keeping, {{copy, *kept}}, {origin}, why) && !keeping.Commit())
        why = CommitFailureReason(keeping, {}, errno);
    } else if (!keeping.StageCopy(copy, *kept)) {
      why = StepFailureReason(keeping, errno, *kept);
    } else if (!keeping.Commit()) {
      why = CommitFailureReason(keeping, {}, errno);
    }
  }
  if (!why.empty()) {
    ShowErrorMessage("Unable to keep the crash recovery file of " + owner + " - " + copy + "\n" + why);
    return;
  }
  ShowErrorMessage("Crash recovery file of " + owner + " kept as " + *kept + ".");
  if (!removed && !MoveFiles({}, {copy, origin}, why)) ShowErrorMessage("Unable to delete " + copy + "\n" + why);
}

bool TKivoEdit::WriteRecoveryFile() {
  if (!WriteRecovery) return true;
  const int kind = RecoveryKindOf(Mode);
  // The copy names the reject list it belongs to; another list's copy is
  // never written over.
  if (kind == 3 && AnotherListsRecoveryCopy()) return false;
  // In the reject modes the copy's origin (the list it belongs to) is
  // written first; a failure of either is said like the other.
  const bool originWritten = kind != 3 || WriteRejectRecoveryOrigin();
  const std::string path = originWritten ? RecoveryPath(kind) : WorkPath(kRejectWorkRecoveryOriginName);
  if (originWritten && WriteRecords(path)) {
    recoveryFailureShown_ = false;
    return true;
  }
  const int error = errno;
  if (!recoveryFailureShown_)
    ShowErrorMessage("Unable to write the crash recovery file - " + Resolved(path) + "\n" + std::strerror(error));
  recoveryFailureShown_ = true;
  return false;
}

bool TKivoEdit::LockRefused() const {
  return (familyLock_ && !*familyLock_) || (workLock_ && !*workLock_);
}

void TKivoEdit::RotateRecoveryFiles() {
  // An editor refused its files (another process edits them) leaves their
  // recovery files to that process.
  if (LockRefused()) return;
  std::string recovery;
  std::string closed;
  std::vector<std::string> deleted;
  switch (RecoveryKindOf(Mode)) {
    case 1:
      recovery = NamePath(".SKI");
      closed = NamePath(".$KI");
      break;
    case 2:
      recovery = NamePath(".SGJ");
      closed = NamePath(".$GR");
      break;
    case 3:
      if (AnotherListsRecoveryCopy()) return;
      recovery = WorkPath(kRejectWorkRecoveryName);
      closed = WorkPath(kRejectWorkClosedName);
      deleted.push_back(WorkPath(kRejectWorkRecoveryOriginName));
      break;
    default:
      return;
  }
  // The closed copy of an earlier edit goes, the recovery file takes its
  // name: one commit.
  std::string why;
  if (!MoveFiles({{recovery, closed}}, deleted, why))
    ShowErrorMessage("Unable to set aside the crash recovery file - " + Resolved(recovery) + "\n" + why);
}

bool TKivoEdit::RestoreFileFromRecovery(const std::string& setAside, const std::string& recovery) {
  // The file goes to setAside (replacing an earlier one) and the recovery
  // file takes its name, as one commit of the family: a stop leaves the
  // three as they were or as they are to be.
  const auto copy = sys::FindExistingFile(recovery);
  const auto file = sys::FindExistingFile(FileName);
  std::vector<Move> moves;
  if (file) moves.push_back({*file, setAside});
  if (copy) moves.push_back({*copy, FileName});
  std::string why;
  if (!copy) {
    why = recovery + ": " + std::strerror(ENOENT);
  } else if (MoveFiles(moves, {}, why)) {
    return true;
  }
  ShowErrorMessage("Unable to restore the crash recovery file - " + Resolved(recovery) + "\n" + why);
  return false;
}

bool TKivoEdit::RestoreRecoveryFile(int kind) {
  switch (kind) {
    case 1:
      return RestoreFileFromRecovery(NamePath(".KI$"), NamePath(".SKI"));
    case 2:
      return RestoreFileFromRecovery(NamePath(".GR$"), NamePath(".SGJ"));
    case 3: {
      // The work file is kept aside and the copy takes its place, with the
      // note of its list gone: one commit of the TEMPREJ files.
      const std::string recovery = WorkPath(kRejectWorkRecoveryName);
      std::string why;
      if (MoveFiles({{WorkPath(kRejectWorkName), WorkPath(kRejectWorkReplacedName)}, {recovery, WorkPath(kRejectWorkName)}},
                    {WorkPath(kRejectWorkRecoveryOriginName)}, why))
        return true;
      ShowErrorMessage("Unable to restore the crash recovery file - " + Resolved(recovery) + "\n" + why);
      return false;
    }
    default:
      return false;
  }
}

// ---- merges ----------------------------------------------------------------------------

bool TKivoEdit::CertInOldRejectFile(std::string_view record, const std::set<std::string, std::less<>>& oldRejects) {
  return oldRejects.find(CertificateOf(record)) != oldRejects.end();
}

bool TKivoEdit::MergeRejectWorkFile() {
  engine::RunFiles& run = Run();
  const engine::RunFileNames& names = run.Names();
  const std::string kinPath = Resolved(names.PathOf(names.InputName));
  const std::string krjPath = Resolved(names.PathOf(names.RejectName));
  const std::string backupPath = names.Directory + kInputBackupName;
  const std::string oldRejectList = names.Directory + kOldRejectListName;
  // KIVOIN.BAK is the folder's one, whichever family's rejects are merged,
  // and so is the reprocessing's old reject list this merge deletes: while
  // the merge writes them, they are its own, as the TEMPREJ files are the
  // reject editor's.
  const sys::FamilyLock backupLock = LockFileFamily(backupPath);
  if (!backupLock) return false;
  const sys::FamilyLock oldListLock = LockFileFamily(oldRejectList);
  if (!oldListLock) return false;

  // The edited records, in their order.
  std::vector<std::string> edited;
  if (!ReadLines(WorkPath(kRejectWorkName), edited)) {
    ShowFileError(7, WorkPath(kRejectWorkName));
    return false;
  }
  std::erase_if(edited, [](const std::string& line) { return line.empty(); });

  // The certificates of the previous reject list.
  std::set<std::string, std::less<>> oldRejects;
  if (Exists(krjPath)) {
    std::vector<std::string> lines;
    if (!ReadLines(krjPath, lines)) {
      ShowOpenError(krjPath);
      return false;
    }
    for (const std::string& line : lines) {
      const std::string_view number = RejectCertificateOf(line);
      if (number.size() == engine::rej::CertificateNumber.width) oldRejects.emplace(number);
    }
  }

  run.CloseInputFile();
  if (!run.OpenInputFile(kinPath)) {
    ShowOpenError(kinPath);
    return false;
  }
  // The new input, its backup, the new reject list and the deletion of the
  // previous reprocessing's reject list are one commit.
  sys::FileCommit commit(kinPath);
  sys::ReplacingFileWriter newInput(kinPath, commit);
  sys::ReplacingFileWriter newRejects(krjPath, commit);
  bool ok = newInput.Open() && newRejects.Open();

  std::size_t used = 0;
  bool readFailed = false;
  engine::CertificateRecord record;
  while (ok) {
    const int got = run.ReadInputRecord(record);
    if (got < 0) readFailed = true;
    if (got <= 0) break;
    if (used < edited.size() && record.Get(cert::CertificateNumber) == CertificateOf(edited[used])) {
      ok = newInput.Write(CutLine(edited[used])) &&
           newRejects.Write(engine::BuildRejectLine(record).text() + kLineEnd);
      ++used;
    } else if (!CertInOldRejectFile(record.view(), oldRejects)) {
      ok = newInput.Write(CutLine(record.view()));
    }
  }
  for (; ok && !readFailed && used < edited.size(); ++used) ok = newInput.Write(CutLine(edited[used]));
  run.CloseInputFile();
  if (readFailed) {
    ShowFileError(7, kinPath);
    return false;
  }
  if (!ok) {
    ReportWriteFailure(kinPath, CommitFailureReason(commit, kinPath, errno));
    return false;
  }

  // The old input file becomes KIVOIN.BAK; the new one takes its name.
  if (!commit.KeepPrevious(kinPath, backupPath)) {
    ShowErrorMessage(CommitFailureText(commit, backupPath, errno, "Unable to keep " + kinPath + " as "));
    return false;
  }
  if (const auto list = sys::FindExistingFile(oldRejectList); list && !commit.StageDeletion(*list)) {
    ReportWriteFailure(kinPath, CommitFailureReason(commit, kinPath, errno, *list));
    return false;
  }
  const bool rejectsWritten = newRejects.Commit();
  if (edited.empty()) {
    // No edited reject is left: no reject list.
    if (!commit.StageDeletion(krjPath)) {
      ReportWriteFailure(kinPath, CommitFailureReason(commit, kinPath, errno, krjPath));
      return false;
    }
  } else if (!rejectsWritten) {
    ReportWriteFailure(krjPath, CommitFailureReason(commit, krjPath, errno));
    return false;
  }
  if (!newInput.Commit() || !commit.Commit()) {
    ReportWriteFailure(kinPath, CommitFailureReason(commit, kinPath, errno));
    return false;
  }
  return true;
}

int TKivoEdit::MergeGadroRejectFile() {
  const int total = Count();
  int count = 0;
  bool duplicates = false;

  int answer = ConfirmYesNoCancel("Finished editing ALL rejects?");
  if (answer != mrYes) return answer;
  answer = ConfirmYesNoCancel("Do you wish to merge GRJ file with KIN file?");
  if (answer != mrYes) return answer;

  auto progress = std::make_unique<TProgressDialog>();
  progress->ProgressTitle = "Merging .GRJ file.";
  progress->ProgressTextVisible = true;
  progress->Execute();
  auto report = [&]() {
    progress->setPosition(total > 0 ? static_cast<int>(static_cast<long long>(count) * 100 / total) : 0);
  };

  engine::RunFiles& run = Run();
  const engine::RunFileNames& names = run.Names();
  const std::string kinPath = Resolved(names.PathOf(names.InputName));
  const std::string grjPath = Resolved(names.PathOf(names.GadroRejectName));

  File rejects(sys::OpenRegularStream(grjPath));
  if (!rejects) {
    const int error = errno;
    progress.reset();
    errno = error;
    ShowOpenError(grjPath);
    return mrCancel;
  }
  run.CloseInputFile();
  if (!run.OpenInputFile(kinPath)) {
    const int error = errno;
    progress.reset();
    errno = error;
    ShowOpenError(kinPath);
    return mrCancel;
  }
  // The merged input and the deletion of the companion rejects are one
  // commit.
  sys::FileCommit commit(kinPath);
  sys::ReplacingFileWriter output(kinPath, commit);
  bool ok = output.Open();

  // The next companion reject; empty lines are no records and are passed over.
  std::string reject;
  bool haveReject = false;
  auto readReject = [&]() {
    haveReject = false;
    while (ReadTextLine(reject, 263, rejects.get()) == LineRead::Line) {
      if (!reject.empty()) {
        haveReject = true;
        return;
      }
    }
  };
  readReject();

  bool readFailed = false;
  engine::CertificateRecord record;
  while (ok) {
    const int got = run.ReadInputRecord(record);
    if (got < 0) readFailed = true;
    if (got <= 0) break;
    const std::string_view number = record.Get(cert::CertificateNumber);
    while (ok && haveReject && number > CertificateOf(reject)) {
      ok = output.Write(RecordLine(reject));
      ++count;
      readReject();
      report();
    }
    if (ok) ok = output.Write(RecordLine(record.view()));
    if (ok && haveReject && number == CertificateOf(reject)) {
      // The input record wins.
      duplicates = true;
      readReject();
    }
  }
  while (ok && !readFailed && haveReject) {
    ok = output.Write(RecordLine(reject));
    ++count;
    readReject();
    report();
  }
  const bool rejectsFailed = std::ferror(rejects.get()) != 0;
  run.CloseInputFile();
  rejects.reset();
  if (readFailed || rejectsFailed) {
    progress.reset();
    ShowFileError(7, rejectsFailed ? grjPath : kinPath);
    return mrCancel;
  }
  if (ok) ok = output.Commit();
  if (ok) ok = commit.StageDeletion(grjPath);
  if (ok) ok = commit.Commit();
  const int error = errno;
  progress.reset();
  if (!ok) {
    ReportWriteFailure(kinPath, CommitFailureReason(commit, kinPath, error));
    return mrCancel;
  }
  if (duplicates) ShowErrorMessage("Duplicate records detected.  Please check data.");
  return 1;
}

}  // namespace kivo::editor
