#include "engine/RecordUtilities.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/RecordLayouts.h"
#include "engine/RunFiles.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::engine {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr char kCtrlZ = 26;
// Output streams write through a buffer of this size.
constexpr std::size_t kWriteBuffer = 1 << 16;
// A .VLN line is read up to its record and CR LF.
constexpr std::size_t kVlnLineMax = kTranslatedRecordLength + 2;
// The last certificate is looked for in this many bytes at the end of the
// file: a line of the longest record and its line end, and two more.
constexpr long long kTailBytes = 411;
constexpr std::size_t kCertificateLineMax = 4096;

std::string SystemText(int error) { return std::strerror(error); }

// Shows the file error and gives the operation's failure.
bool Fail(int code, const std::string& name) {
  ShowFileError(code, name);
  return false;
}

// Reads the whole file into content. False (errno set) when it cannot be
// opened or read.
bool ReadWholeFile(const std::string& path, std::string& content) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode))
    content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, got);
  return std::ferror(file.get()) == 0;
}

// The lines of content: split at LF, every CR and LF at a line's end
// removed; text after the last LF is a line too.
std::vector<std::string_view> SplitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  lines.reserve(content.size() / (kCertificateRecordLength + 2) + 1);
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
    if (end == std::string_view::npos) end = content.size();
    while (end > start && content[end - 1] == '\r') --end;
    lines.push_back(content.substr(start, end - start));
    start = next;
  }
  return lines;
}

// A line that the sort keeps: column 7, the first digit of the certificate
// number, is a digit.
bool HasCertificateDigit(std::string_view line) {
  return line.size() >= 7 && line[6] >= '0' && line[6] <= '9';
}

// The lines, each followed by CR LF, as the new content of path in commit.
// False, with the system's error code in error, when it could not be
// written.
bool WriteLines(sys::FileCommit& commit, const std::string& path, const std::vector<std::string_view>& lines,
                int& error) {
  sys::ReplacingFileWriter writer(path, commit);
  bool written = writer.Open();
  if (written) std::setvbuf(writer.Stream(), nullptr, _IOFBF, kWriteBuffer);
  for (auto line = lines.begin(); written && line != lines.end(); ++line)
    written = writer.Write(*line) && writer.Write(kLineEnd);
  written = writer.Commit() && written;
  error = written ? 0 : errno;
  return written;
}

// The previous generation of target, kept under the name keepName in
// commit: keepName becomes a hard link to target, or, where the file system
// has none, a copy of it; an older file of that name found without regard
// to case goes. Shows the file error and returns false when this fails
// (nothing of it is then in the commit).
bool KeepPreviousGeneration(sys::FileCommit& commit, const std::string& target, const std::string& keepName) {
  const std::optional<std::string> older = sys::FindExistingFile(keepName);
  if (keepName == target || older == target) return Fail(3, target);  // would replace target itself
  std::error_code ec;
  if (older && std::filesystem::is_directory(std::filesystem::symlink_status(*older, ec))) return Fail(2, *older);
  const std::string staged = commit.Stage(keepName);
  if (!staged.empty() && sys::LinkOrCopyFile(target, staged)) {
    if (older && *older != keepName) commit.Stage(*older);
    return true;
  }
  commit.Unstage(keepName);
  return Fail(3, target);
}

enum class Rewrite { Filter, FilterAndSort };

// The one pass behind BackupAndFilterRecords and SortRecordFile: one read,
// the .BAK, the lines kept (and sorted), one write.
bool RewriteRecordFile(const std::string& path, Rewrite mode) {
  const bool sorting = mode == Rewrite::FilterAndSort;
  const std::string file = sys::ResolveExistingPath(path);
  std::string content;
  if (!ReadWholeFile(file, content)) {
    const int error = errno;
    ShowFileError(3, file);  // the file cannot become the .BAK
    if (sorting) throw RecordFileError("Cannot open file \"" + file + "\". " + SystemText(error));
    return false;
  }

  // The .BAK and the rewritten file are one commit.
  sys::FileCommit commit(file);
  const std::string backup = ReplaceExtension(file, ".BAK");
  const bool backedUp = KeepPreviousGeneration(commit, file, backup);
  // Without the .BAK nothing is dropped: the sort keeps every line.
  if (!backedUp && !sorting) return false;

  std::vector<std::string_view> lines = SplitLines(content);
  if (backedUp) std::erase_if(lines, [](std::string_view line) { return !HasCertificateDigit(line); });
  // Whole lines in byte order (string_view compares as unsigned bytes).
  if (sorting) std::sort(lines.begin(), lines.end());

  int error = 0;
  if (!WriteLines(commit, file, lines, error) || !commit.Commit()) {
    if (error == 0) error = errno;
    if (sorting) throw RecordFileError("Cannot create file \"" + file + "\". " + SystemText(error));
    return Fail(5, file);
  }
  return sorting || backedUp;
}

// Columns 7-12 of a line, as far as the line goes.
std::string CertificateOf(std::string_view line) { return CopySubstring(line, 6, 6); }

bool HoldsRecord(std::string_view line) { return !line.empty() && line.front() != kCtrlZ; }

// Reads file from start to its end; last := the certificate of the last line
// that holds a record. A piece of a line before the first line end (start
// inside a line) is not a line of its own. False when no line holds a
// record.
bool FindLastCertificate(std::FILE* file, long long start, std::string& last) {
  bool insideLine = false;
  if (start > 0) {
    if (::fseeko(file, static_cast<off_t>(start - 1), SEEK_SET) != 0) return false;
    insideLine = std::fgetc(file) != '\n';
  } else if (::fseeko(file, 0, SEEK_SET) != 0) {
    return false;
  }
  bool found = false;
  std::string line;
  while (ReadTextLine(line, kCertificateLineMax, file) == LineRead::Line) {
    if (insideLine) {
      insideLine = false;
      continue;
    }
    if (HoldsRecord(line)) {
      last = CertificateOf(line);
      found = true;
    }
  }
  return found;
}

}  // namespace

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  const std::size_t dot = FindExtension(path);
  std::string result(dot == std::string_view::npos ? path : path.substr(0, dot));
  result += extension;
  return result;
}

bool BackupAndFilterRecords(const std::string& path) { return RewriteRecordFile(path, Rewrite::Filter); }

bool SortRecordFile(const std::string& path) { return RewriteRecordFile(path, Rewrite::FilterAndSort); }

bool StripRecordAxis(const std::string& vlnPath) {
  // The .VLN is opened before anything is created or moved.
  const std::string vln = sys::ResolveExistingPath(vlnPath);
  FileHandle in(std::fopen(vln.c_str(), "rb"));
  if (!in) return Fail(5, vlnPath);

  const std::string vin = sys::ResolveExistingPath(ReplaceExtension(vlnPath, ".VIN"));
  // The new .VIN and the previous one kept as .VI$ are one commit.
  sys::FileCommit commit(vin);
  sys::ReplacingFileWriter out(vin, commit);
  if (!out.Open()) return Fail(5, vin);
  std::setvbuf(out.Stream(), nullptr, _IOFBF, kWriteBuffer);

  std::string line;
  std::string record;
  record.reserve(kSelectionRecordLength + kLineEnd.size());
  const int width = static_cast<int>(kVlnLineMax);
  for (;;) {
    const LineRead read = ReadTextLine(line, kVlnLineMax, in.get());
    if (read == LineRead::End) break;
    if (read == LineRead::Error) return Fail(7, vlnPath);
    const std::string padded = PadRightToWidth(line, width);
    record.assign(padded, 0, vln::SelectionPart.width);
    record.append(padded, vln::Trailer.column - 1, vln::Trailer.width);
    record += kLineEnd;
    if (!out.Write(record)) return Fail(5, vin);
  }
  in.reset();
  if (!out.Commit()) return Fail(5, vin);

  if (PathExists(vin) && !KeepPreviousGeneration(commit, vin, ReplaceExtension(vin, ".VI$"))) return false;
  if (!commit.Commit()) return Fail(5, vin);
  return true;
}

bool GetFirstLastCertificate(std::FILE* file, std::string& first, std::string& last, long long fileSize) {
  first = "000000";
  last = "000000";
  if (file == nullptr) return false;
  std::rewind(file);
  std::string line;
  if (ReadTextLine(line, kCertificateLineMax, file) != LineRead::Line) {
    std::rewind(file);
    return false;
  }
  first = CertificateOf(line);
  const long long start = std::max(0LL, fileSize - kTailBytes);
  // A tail of empty or Ctrl-Z lines longer than the window: the whole file.
  if (!FindLastCertificate(file, start, last) && start > 0) FindLastCertificate(file, 0, last);
  std::rewind(file);
  return true;
}

std::string& SubstringCopy(std::string& out, std::string_view text, int position, int length) {
  if (position < static_cast<int>(text.size()))
    out = CopySubstring(text, position, length);
  else
    out.clear();
  return out;
}

}  // namespace kivo::engine
