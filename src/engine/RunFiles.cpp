#include "engine/RunFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "shared/TextUtil.h"

namespace kivo::engine {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// A line of the input file is read up to this many characters: the record
// and its CR LF.
constexpr std::size_t kInputLineMax = kCertificateRecordLength + 2;
constexpr std::size_t kRejectListLineMax = 75;
constexpr char kCtrlZ = 26;
constexpr const char* kRareCauseExtension = ".RAR";

// The bytes of the buffer of each run-file stream: a large run writes
// hundreds of megabytes of messages, and every buffer's worth is one system
// call.
constexpr std::size_t kWriteBufferBytes = 1 << 16;

// The record's bytes followed by CR LF, as one write when the record is no
// longer than the longest record (a run writes a million message lines).
bool WriteRecordLine(std::FILE* stream, std::string_view record) {
  char line[kSelectionRecordLength + 2];
  if (record.size() + kLineEnd.size() > sizeof line)
    return sys::WriteAll(stream, record) && sys::WriteAll(stream, kLineEnd);
  std::memcpy(line, record.data(), record.size());
  std::memcpy(line + record.size(), kLineEnd.data(), kLineEnd.size());
  // Without the stream's lock: a run's files are written by its one thread
  // only, and the lock costs as much as the copy into the buffer.
  const std::size_t size = record.size() + kLineEnd.size();
  return stream != nullptr && ::fwrite_unlocked(line, 1, size, stream) == size && ::ferror_unlocked(stream) == 0;
}

bool Flush(std::FILE* stream) { return std::fflush(stream) == 0 && std::ferror(stream) == 0; }

// Closes the stream held by handle (checked) and leaves the handle empty.
bool CloseHandle(FileHandle& handle) { return sys::CloseChecked(handle.release()); }

// True when path names the file that stream has open, also when it is
// spelt differently ("/data//ABC.VIN"), so that such a file is never opened
// a second time (and, for writing, emptied).
bool SameFile(std::FILE* stream, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(::fileno(stream), &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

void FileCloser::operator()(std::FILE* f) const {
  if (f != nullptr) std::fclose(f);
}

// ---- names ---------------------------------------------------------------

std::string RunFileNames::BaseName() const {
  constexpr std::string_view kInputExtension = ".KIN";
  if (InputName.size() >= kInputExtension.size() &&
      std::string_view(InputName).substr(InputName.size() - kInputExtension.size()) == kInputExtension)
    return InputName.substr(0, InputName.size() - kInputExtension.size());
  return InputName;
}

RunFileNames MakeRunFileNames(const std::string& path, const std::string& tablesDir) {
  RunFileNames names;
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  names.Directory = path.substr(0, nameStart);
  names.TablesDir = tablesDir;

  const std::size_t extension = FindExtension(path);
  const std::size_t nameEnd = extension == std::string::npos || extension < nameStart ? path.size() : extension;
  const std::string base = path.substr(nameStart, nameEnd - nameStart);

  names.InputName = base + ".KIN";
  names.OutputName = base + ".VIN";
  names.MessageName = base + ".KMS";
  names.RejectName = base + ".KRJ";
  names.StatsName = base + ".KST";
  names.GadroRejectName = base + ".GRJ";
  names.VlnName = base + ".VLN";
  names.VstName = base + ".VST";
  return names;
}

// ---- streams -------------------------------------------------------------

RunFiles::RunFiles() : inputLines_(kInputLineMax) {}

RunFiles::~RunFiles() { CloseAll(); }

void RunFiles::SetRunFileNames(const std::string& path, const std::string& tablesDir) {
  names_ = MakeRunFileNames(path, tablesDir);
}

bool RunFiles::IsOpenOn(const Stream& stream, const std::string& path) {
  return stream.handle && (stream.path == path || SameFile(stream.handle.get(), path));
}

bool RunFiles::OpenOn(Stream& stream, const std::string& path, const char* mode) {
  // Files that are read must be regular files, opened without waiting.
  const bool reading = std::string_view(mode) == "rb";
  std::FILE* handle = nullptr;
  if (!path.empty()) handle = reading ? sys::OpenRegularStream(path) : std::fopen(path.c_str(), mode);
  return Adopt(stream, handle, path, nullptr);
}

bool RunFiles::Adopt(Stream& stream, std::FILE* handle, const std::string& path, sys::FileCommit* commit) {
  stream.handle.reset(handle);
  stream.path = stream.handle ? path : std::string();
  stream.commit = stream.handle ? commit : nullptr;
  stream.written = false;
  stream.writeBack = {};
  if (stream.handle) {
    if (!stream.buffer) stream.buffer = std::make_unique<char[]>(kWriteBufferBytes);
    std::setvbuf(stream.handle.get(), stream.buffer.get(), _IOFBF, kWriteBufferBytes);
  }
  return stream.handle != nullptr;
}

bool RunFiles::Checked(bool ok, const std::string& path) {
  if (ok || writeFailed_) return ok;
  failedError_ = errno;
  failedPath_ = path;
  writeFailed_ = true;
  return ok;
}

void RunFiles::Wrote(Stream& stream, std::size_t bytes) {
  // The run's files are fsynced by its commit: their write-back starts as
  // they grow, so that the commit finds little left to write.
  stream.writeBack.Wrote(::fileno(stream.handle.get()), bytes);
}

bool RunFiles::WriteLine(Stream& stream, std::string_view record) {
  if (!WriteRecordLine(stream.handle.get(), record)) return false;
  Wrote(stream, record.size() + kLineEnd.size());
  if (stream.written && BufferLines) return true;
  stream.written = true;
  return Flush(stream.handle.get());
}

bool RunFiles::OpenInputFile(const std::string& path) {
  const std::string resolved = sys::ResolveExistingPath(path);
  if (IsOpenOn(input_, resolved)) return true;
  CloseInputFile();
  if (CommandLineModeSource) CommandLineMode = CommandLineModeSource();
  const bool opened = OpenOn(input_, resolved, "rb");
  inputLines_.Reset(input_.handle.get());
  return opened;
}

void RunFiles::CloseInputFile() {
  input_.handle.reset();
  input_.path.clear();
  inputLines_.Reset(nullptr);
}

int RunFiles::ReadInputRecord(CertificateRecord& record) {
  if (!input_.handle) return 0;
  std::string_view line;
  switch (inputLines_.Next(line)) {
    case LineRead::End:
      record.Fill('\0');
      return 0;
    case LineRead::Error:
      record.Fill('\0');
      return -1;
    case LineRead::Line:
      break;
  }
  if (!line.empty() && line.front() == kCtrlZ) {
    record.Fill('\0');
    return 0;
  }
  record = CertificateRecord(line);
  return static_cast<int>(line.size()) + 1;
}

// A stream still open on the path of an earlier family of names is closed
// before the current path is opened; its close result belongs to that
// earlier run, which no longer asks for it.
bool RunFiles::OpenForWriting(Stream& stream, const std::string& path) {
  if (IsOpenOn(stream, path)) return true;
  CloseStream(stream);
  return OpenWriteTarget(stream, path);
}

// In a commit the file is its staged temporary, made anew there; else the
// file itself.
bool RunFiles::OpenWriteTarget(Stream& stream, const std::string& path) {
  if (Commit == nullptr) return OpenOn(stream, path, "wb");
  return Adopt(stream, Commit->CreateStagedStream(path, true), path, Commit);
}

bool RunFiles::CloseStream(Stream& stream) {
  stream.path.clear();
  stream.commit = nullptr;
  return CloseHandle(stream.handle);
}

bool RunFiles::OpenMessageFile() { return OpenForWriting(message_, names_.PathOf(names_.MessageName)); }

bool RunFiles::CloseMessageFile() { return CloseStream(message_); }

bool RunFiles::WriteMessageRecord(const MessageRecord& record) {
  if (!message_.handle) return false;
  return Checked(WriteLine(message_, record.view()), message_.path);
}

bool RunFiles::OpenRejectFile() {
  const std::string path = names_.PathOf(names_.RejectName);
  if (IsOpenOn(reject_, path)) return true;
  if (reject_.handle) CloseRejectFile();
  return OpenWriteTarget(reject_, path);
}

bool RunFiles::CloseRejectFile() {
  // The file the stream was opened on (under a commit, its temporary there);
  // without an open stream, the current name, staged in the commit or not.
  const bool open = reject_.handle != nullptr;
  const std::string path = open ? reject_.path : names_.PathOf(names_.RejectName);
  sys::FileCommit* const commit = open ? reject_.commit : Commit;
  // Whether it holds nothing: asked of the open stream (its buffer
  // written first), or of the temporary opened through the commit, or of
  // the file at its name.
  bool empty = false;
  struct stat info {};
  if (open) {
    empty = std::fflush(reject_.handle.get()) == 0 && ::fstat(::fileno(reject_.handle.get()), &info) == 0 &&
            S_ISREG(info.st_mode) && info.st_size == 0;
  } else if (commit != nullptr) {
    const int fd = commit->OpenStaged(path, O_RDONLY | O_NONBLOCK);
    empty = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
    if (fd >= 0) ::close(fd);
  } else {
    empty = ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
  }
  const bool closed = CloseStream(reject_);
  // A run without rejects leaves no reject file: in a commit, the earlier
  // one goes with it.
  if (empty) {
    if (commit != nullptr) {
      if (!commit->StageDeletion(path)) return false;
    } else {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  }
  return closed;
}

bool RunFiles::WriteRejectLine(const RejectLine& line) {
  if (Statistics != nullptr) ++Statistics->ArjRecordCount;
  if (CommandLineMode && !BatchRejectsApart) return AcceptedRecordWriter ? AcceptedRecordWriter() : false;
  if (!reject_.handle) return false;
  return Checked(WriteLine(reject_, line.view()), reject_.path);
}

std::string RunFiles::RejectList() const {
  return RejectListPath.empty() ? sys::ResolveExistingPath(names_.Directory + kPreviousRejectsName) : RejectListPath;
}

bool RunFiles::OpenRejectList() {
  const std::string path = RejectList();
  if (IsOpenOn(rejectList_, path)) return true;
  CloseRejectList();
  return OpenOn(rejectList_, path, "rb");
}

void RunFiles::CloseRejectList() {
  rejectList_.handle.reset();
  rejectList_.path.clear();
}

int RunFiles::ReadRejectListLine(std::string& line) {
  line.clear();
  if (!rejectList_.handle) return 0;
  std::string read;
  switch (ReadTextLine(read, kRejectListLineMax, rejectList_.handle.get())) {
    case LineRead::End:
      return 0;
    case LineRead::Error:
      return -1;
    case LineRead::Line:
      break;
  }
  line = TrimRightBlanks(read);
  return static_cast<int>(read.size()) + 1;
}

long long RunFiles::RejectListSize() const {
  return GetFileByteSize(RejectList());
}

bool RunFiles::OpenOutputFile() { return OpenForWriting(output_, names_.PathOf(names_.OutputName)); }

bool RunFiles::CloseOutputFile() { return CloseStream(output_); }

bool RunFiles::WriteOutputRecord(const SelectionRecord& record) {
  if (!output_.handle) return false;
  if (!WriteRecordLine(output_.handle.get(), record.view())) return Checked(false, output_.path);
  Wrote(output_, record.view().size() + kLineEnd.size());
  return true;
}

bool RunFiles::AppendRareCauseRecord(const CertificateRecord& record) {
  const std::string real = RareCausePath();
  if (Commit != nullptr && Commit->Stage(real, true).empty()) return Checked(false, real);
  return AppendRareCauseRecord(record, real);
}

bool RunFiles::AppendRareCauseRecord(const CertificateRecord& record, const std::string& real) {
  // A rare cause that cannot be kept fails the run like any other write;
  // the failure names the real file, not its temporary. The file is opened
  // at the first rare cause and stays open for the ones after it (a run
  // finds thousands); its lines are flushed as WriteLine says. Under a
  // commit its temporary is opened, and made at the first rare cause,
  // relative to the commit's checked staging folder: never by a path that
  // another user could have put another folder under.
  if (!rare_.handle || rare_.path != real || rare_.commit != Commit) {
    CloseRareCauseFile();
    std::FILE* handle = Commit != nullptr ? Commit->OpenStagedStream(real, "ab") : sys::OpenForAppending(real);
    if (!Adopt(rare_, handle, real, Commit)) return Checked(false, real);
  }
  if (Statistics != nullptr) ++Statistics->RareCauseRecordCount;
  return Checked(WriteLine(rare_, record.view()), real);
}

bool RunFiles::CloseRareCauseFile() {
  if (!rare_.handle) return true;
  const std::string real = rare_.path;
  return Checked(CloseStream(rare_), real);
}

std::string RunFiles::RareCausePath() const {
  return sys::ResolveExistingPath(names_.Directory + names_.BaseName() + kRareCauseExtension);
}

bool RunFiles::CloseAll() {
  CloseInputFile();
  CloseRejectList();
  bool ok = CloseRareCauseFile();
  ok = CloseMessageFile() && ok;
  if (reject_.handle) ok = CloseRejectFile() && ok;
  ok = CloseOutputFile() && ok;
  return ok;
}

RunFiles& SharedRunFiles() {
  static RunFiles files;
  return files;
}

}  // namespace kivo::engine
