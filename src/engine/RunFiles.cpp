#include "engine/RunFiles.h"

#include <filesystem>
#include <string_view>
#include <system_error>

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
constexpr const char* kRejectListName = "TEMP$$$.KRJ";
constexpr const char* kRareCauseExtension = ".RAR";

// The record's bytes followed by CR LF, written at once.
bool WriteRecordLine(std::FILE* stream, std::string_view record) {
  std::string line(record);
  line += kLineEnd;
  return sys::WriteAll(stream, line);
}

bool Flush(std::FILE* stream) { return std::fflush(stream) == 0 && std::ferror(stream) == 0; }

// Closes the stream held by handle (checked) and leaves the handle empty.
bool CloseHandle(FileHandle& handle) { return sys::CloseChecked(handle.release()); }

FileHandle OpenFile(const std::string& path, const char* mode) { return FileHandle(std::fopen(path.c_str(), mode)); }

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

RunFiles::RunFiles() = default;

RunFiles::~RunFiles() { CloseAll(); }

void RunFiles::SetRunFileNames(const std::string& path, const std::string& tablesDir) {
  names_ = MakeRunFileNames(path, tablesDir);
}

bool RunFiles::OpenInputFile(const std::string& path) {
  const std::string resolved = sys::ResolveExistingPath(path);
  if (input_ && inputPath_ == resolved) return true;
  CloseInputFile();
  if (CommandLineModeSource) CommandLineMode = CommandLineModeSource();
  input_ = OpenFile(resolved, "rb");
  if (!input_) return false;
  inputPath_ = resolved;
  return true;
}

void RunFiles::CloseInputFile() {
  input_.reset();
  inputPath_.clear();
}

int RunFiles::ReadInputRecord(CertificateRecord& record) {
  if (!input_) return 0;
  std::string line;
  switch (ReadTextLine(line, kInputLineMax, input_.get())) {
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
  record = CertificateRecord(PadRightToWidth(line, static_cast<int>(kCertificateRecordLength)));
  return static_cast<int>(line.size()) + 1;
}

bool RunFiles::OpenMessageFile() {
  if (!message_) message_ = OpenFile(names_.PathOf(names_.MessageName), "wb");
  return message_ != nullptr;
}

bool RunFiles::CloseMessageFile() { return CloseHandle(message_); }

bool RunFiles::WriteMessageRecord(const MessageRecord& record) {
  if (!message_) return false;
  return WriteRecordLine(message_.get(), record.view()) && Flush(message_.get());
}

bool RunFiles::OpenRejectFile() {
  if (!reject_) reject_ = OpenFile(names_.PathOf(names_.RejectName), "wb");
  return reject_ != nullptr;
}

bool RunFiles::CloseRejectFile() {
  const bool closed = CloseHandle(reject_);
  // A run without rejects leaves no reject file.
  const std::filesystem::path path = names_.PathOf(names_.RejectName);
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec)
    std::filesystem::remove(path, ec);
  return closed;
}

bool RunFiles::WriteRejectLine(const RejectLine& line) {
  if (Statistics != nullptr) ++Statistics->ArjRecordCount;
  if (CommandLineMode && !BatchRejectsApart) return AcceptedRecordWriter ? AcceptedRecordWriter() : false;
  if (!reject_) return false;
  return WriteRecordLine(reject_.get(), line.view()) && Flush(reject_.get());
}

bool RunFiles::OpenRejectList() {
  if (!rejectList_) rejectList_ = OpenFile(sys::ResolveExistingPath(names_.Directory + kRejectListName), "rb");
  return rejectList_ != nullptr;
}

void RunFiles::CloseRejectList() { rejectList_.reset(); }

int RunFiles::ReadRejectListLine(std::string& line) {
  line.clear();
  if (!rejectList_) return 0;
  std::string read;
  switch (ReadTextLine(read, kRejectListLineMax, rejectList_.get())) {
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
  return GetFileByteSize(sys::ResolveExistingPath(names_.Directory + kRejectListName));
}

bool RunFiles::OpenOutputFile() {
  if (!output_) output_ = OpenFile(names_.PathOf(names_.OutputName), "wb");
  return output_ != nullptr;
}

bool RunFiles::CloseOutputFile() { return CloseHandle(output_); }

bool RunFiles::WriteOutputRecord(const SelectionRecord& record) {
  if (!output_) return false;
  return sys::WriteAll(output_.get(), record.view()) && sys::WriteAll(output_.get(), kLineEnd);
}

bool RunFiles::AppendRareCauseRecord(const CertificateRecord& record) {
  const std::string path = sys::ResolveExistingPath(names_.Directory + names_.BaseName() + kRareCauseExtension);
  FileHandle file = OpenFile(path, "ab");
  if (!file) return false;
  if (Statistics != nullptr) ++Statistics->RareCauseRecordCount;
  const bool written = WriteRecordLine(file.get(), record.view());
  const bool closed = CloseHandle(file);
  return written && closed;
}

bool RunFiles::CloseAll() {
  CloseInputFile();
  CloseRejectList();
  bool ok = CloseMessageFile();
  if (reject_) ok = CloseRejectFile() && ok;
  ok = CloseOutputFile() && ok;
  return ok;
}

RunFiles& SharedRunFiles() {
  static RunFiles files;
  return files;
}

}  // namespace kivo::engine
