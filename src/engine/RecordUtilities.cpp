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

// The lines, each followed by CR LF, as the new content of path (through a
// temporary file that replaces path only when it was written whole).
// False, with the system's error code in error, when it could not be
// written.
bool WriteLines(const std::string& path, const std::vector<std::string_view>& lines, int& error) {
  sys::ReplacingFileWriter writer(path);
  bool written = writer.Open();
  if (written) std::setvbuf(writer.Stream(), nullptr, _IOFBF, kWriteBuffer);
  for (auto line = lines.begin(); written && line != lines.end(); ++line)
    written = writer.Write(*line) && writer.Write(kLineEnd);
  written = written && writer.Commit();
  error = written ? 0 : errno;  // before the writer removes its temporary file
  return written;
}

// The previous generation of target, kept under the name keepName: an older
// file of that name (found without regard to case) is deleted first, then
// keepName is made a hard link to target, or, where the file system has
// none, a copy of it. Shows the file error and returns false when this
// fails; linked tells whether keepName shares target's file.
bool KeepPreviousGeneration(const std::string& target, const std::string& keepName, bool& linked) {
  linked = false;
  const std::optional<std::string> older = sys::FindExistingFile(keepName);
  if (keepName == target || older == target) return Fail(3, target);  // would delete target itself
  if (older && ::unlink(older->c_str()) != 0) return Fail(2, *older);
  if (::link(target.c_str(), keepName.c_str()) == 0) {
    linked = true;
    return true;
  }
  std::error_code ec;
  if (errno != EEXIST && std::filesystem::copy_file(target, keepName, ec) && !ec) return true;
  return Fail(3, target);
}

// Removes the link that KeepPreviousGeneration made when the new content
// could not take the target's place: the target keeps its content, and the
// kept name must not go on sharing its file.
void DropPreviousGeneration(const std::string& keepName, bool linked) {
  if (linked) ::unlink(keepName.c_str());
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

  const std::string backup = ReplaceExtension(file, ".BAK");
  bool linked = false;
  const bool backedUp = KeepPreviousGeneration(file, backup, linked);
  // Without the .BAK nothing is dropped: the sort keeps every line.
  if (!backedUp && !sorting) return false;

  std::vector<std::string_view> lines = SplitLines(content);
  if (backedUp) std::erase_if(lines, [](std::string_view line) { return !HasCertificateDigit(line); });
  // Whole lines in byte order (string_view compares as unsigned bytes).
  if (sorting) std::sort(lines.begin(), lines.end());

  int error = 0;
  if (!WriteLines(file, lines, error)) {
    DropPreviousGeneration(backup, linked);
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
  sys::ReplacingFileWriter out(vin);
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
  // Every record reached the disk before the old .VIN is touched.
  if (std::fflush(out.Stream()) != 0 || std::ferror(out.Stream()) != 0) return Fail(5, vin);

  const std::string kept = ReplaceExtension(vin, ".VI$");
  bool linked = false;
  if (PathExists(vin) && !KeepPreviousGeneration(vin, kept, linked)) return false;
  if (!out.Commit()) {
    DropPreviousGeneration(kept, linked);
    return Fail(5, vin);
  }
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
