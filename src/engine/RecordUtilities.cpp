#include "engine/RecordUtilities.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/RecordLayouts.h"
#include "engine/RunFiles.h"
#include "engine/TableFile.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"
#include "platform/sys/SystemInfo.h"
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

// Shows the file error and gives the operation's failure.
bool Fail(int code, const std::string& name) {
  ShowFileError(code, name);
  return false;
}

bool OnlyBlanks(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// A line longer than a record, with more than blanks after the record's
// width, or a line with a CR before its end: the file's lines are not
// record lines (another line end than LF, or no line end at all).
LineFault CheckLength(std::string_view line, std::size_t number, std::size_t width) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > width && !OnlyBlanks(line.substr(width)))
    return {number, "Line " + std::to_string(number) + " is longer than a record (" + std::to_string(width) +
                        " characters) and holds more than blanks after it. The file does not hold one record"
                        " per line."};
  if (line.find('\r') != std::string_view::npos)
    return {number, "Line " + std::to_string(number) +
                        " holds a carriage return before its end. The file does not hold one record per line."};
  return {};
}

}  // namespace

bool ReadRecordFile(const std::string& path, std::size_t width, std::string& content, LineFault& fault,
                    std::vector<std::size_t>& lineEnds) {
  FileHandle file(sys::OpenRegularStream(path));
  if (!file) return false;
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0) return false;
  // One buffer of the file's size, reserved before the first byte is read:
  // grown as it fills, it would be copied at each doubling and hold the
  // file twice (a national year's input is hundreds of megabytes). The
  // reservation only claims addresses; its pages are touched as they fill,
  // so a huge file refused at its first line costs no more than that line.
  // The index of line ends is reserved for lines of a record's length, the
  // common case; a file of shorter lines grows it as it goes. Where even
  // the addresses cannot be had, both grow as they fill.
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (size > 0 && size < content.max_size()) {
    try {
      content.reserve(static_cast<std::size_t>(size));
      sys::AskForHugePages(content.data(), content.capacity());
      lineEnds.reserve(static_cast<std::size_t>(size / (kCertificateRecordLength + 2) + 1));
    } catch (const std::bad_alloc&) {
    }
  }
  std::size_t lineStart = 0;
  std::size_t lineNumber = 1;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    std::size_t scan = content.size();
    content.append(buffer, got);
    for (;;) {
      const void* found = std::memchr(content.data() + scan, '\n', content.size() - scan);
      if (found == nullptr) break;
      const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - content.data());
      lineEnds.push_back(end);
      fault = CheckLength(std::string_view(content).substr(lineStart, end - lineStart), lineNumber, width);
      if (fault) return true;
      lineStart = scan = end + 1;
      ++lineNumber;
    }
    // A line still open: refused as soon as it shows more than blanks
    // beyond a record and its line end.
    if (content.size() - lineStart > width + 2) {
      fault = CheckLength(std::string_view(content).substr(lineStart), lineNumber, width);
      if (fault) return true;
    }
  }
  if (std::ferror(file.get()) != 0) return false;
  fault = CheckLength(std::string_view(content).substr(lineStart), lineNumber, width);
  return true;
}

namespace {

// The lines of content, lineEnds the offsets of all of its LFs in order:
// split at LF, every CR and LF at a line's end removed; text after the last
// LF is a line too. The index is taken and freed on return, so that it is
// not held beside the sort's keys.
std::vector<std::string_view> SplitLines(std::string_view content, std::vector<std::size_t> lineEnds) {
  std::vector<std::string_view> lines;
  lines.reserve(lineEnds.size() + 1);
  std::size_t start = 0;
  const auto add = [&](std::size_t end) {
    while (end > start && content[end - 1] == '\r') --end;
    lines.push_back(content.substr(start, end - start));
  };
  for (const std::size_t end : lineEnds) {
    add(end);
    start = end + 1;
  }
  if (start < content.size()) add(content.size());
  return lines;
}

// A line that the sort keeps: column 7, the first digit of the certificate
// number, is a digit.
bool HasCertificateDigit(std::string_view line) {
  return line.size() >= 7 && line[6] >= '0' && line[6] <= '9';
}

// A line that holds nothing: blanks only (or empty), or the Ctrl-Z that
// ends a file in the old manner. The sort drops these without a word.
bool IsEmptyLine(std::string_view line) {
  return line.find_first_not_of(std::string_view(" \x1a", 2)) == std::string_view::npos;
}

// Leaves in lines only the record lines, blanks after a record's width cut
// (the reader would take them for a record of their own), in one pass.
// Only empty lines are left out, so nothing is lost even without the .BAK;
// the first line that is neither a record line nor an empty one would be
// lost, so it is the fault (lines are then partly done: the file is refused).
LineFault KeepRecordLines(std::vector<std::string_view>& lines, std::size_t width) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (HasCertificateDigit(line)) {
      lines[kept++] = line.size() > width ? line.substr(0, width) : line;
      continue;
    }
    if (IsEmptyLine(line)) continue;
    std::string excerpt;
    for (char ch : line.substr(0, 30)) excerpt += (ch >= ' ' && ch <= '~') ? ch : '?';
    return {i + 1, "Line " + std::to_string(i + 1) + " is not a certificate record (column 7 is not a digit): \"" +
                       excerpt + "\""};
  }
  lines.resize(kept);
  return {};
}

// The lines (pieces of content), each followed by CR LF, as the new content
// of path in commit. False, with the system's error code in error, when it
// could not be written.
bool WriteLines(sys::FileCommit& commit, const std::string& path, std::string_view content,
                const std::vector<std::string_view>& lines, int& error) {
  sys::ReplacingFileWriter writer(path, commit);
  bool written = writer.Open();
  if (written) writer.SetBuffer(kWriteBuffer);
  // A line followed by CR LF in content is written with it, and lines that
  // follow one another there go out as one piece of content: a file already
  // in order, with CR LF after every line, is written in one piece.
  const char* const contentEnd = content.data() + content.size();
  const char* pieceStart = nullptr;
  const char* pieceEnd = nullptr;
  const auto writePiece = [&] {
    if (pieceStart != pieceEnd) written = writer.Write(std::string_view(pieceStart, pieceEnd - pieceStart));
    pieceStart = pieceEnd = nullptr;
  };
  for (auto line = lines.begin(); written && line != lines.end(); ++line) {
    const char* const end = line->data() + line->size();
    if (contentEnd - end >= 2 && end[0] == '\r' && end[1] == '\n') {
      if (line->data() != pieceEnd) {
        writePiece();
        pieceStart = line->data();
      }
      pieceEnd = end + kLineEnd.size();
    } else {
      writePiece();
      written = written && writer.Write(*line) && writer.Write(kLineEnd);
    }
  }
  if (written) writePiece();
  written = writer.Commit() && written;
  error = written ? 0 : errno;
  return written;
}

// The previous generation of target, kept under the name keepName in
// commit: keepName becomes a hard link to target, or, where the file system
// has none, a copy of it; an older file of that name found without regard
// to case goes. Shows the file error (a link or copy that cannot be made:
// both files and the reason) and returns false when this fails (nothing of
// it is then in the commit).
bool KeepPreviousGeneration(sys::FileCommit& commit, const std::string& target, const std::string& keepName) {
  const std::optional<std::string> older = sys::FindExistingFile(keepName);
  if (keepName == target || older == target) return Fail(3, target);  // would replace target itself
  std::error_code ec;
  if (older && std::filesystem::is_directory(std::filesystem::symlink_status(*older, ec))) return Fail(2, *older);
  if (commit.KeepPrevious(target, keepName)) return true;
  ShowErrorMessage(CommitFailureText(commit, keepName, errno, "Unable to keep " + target + " as "));
  return false;
}

enum class Rewrite { Filter, FilterAndSort };

// Sorts whole lines in byte order (unsigned bytes; a line before the
// longer lines it begins). The lines are ordered by their first 16 bytes,
// padded with zero bytes, as two numbers, and only lines equal in those
// as texts: records differ early (their certificate number is in columns
// 7-12), and two numbers compare faster than the texts.
void SortLines(std::vector<std::string_view>& lines) {
  // Lines already in order (as an input file mostly is) stay as they are:
  // string_view's order is this one (bytes compared as unsigned char), and
  // equal lines are the same bytes, so a sort would give the same file.
  if (std::is_sorted(lines.begin(), lines.end())) return;
  struct Keyed {
    std::uint64_t first, second;  // OrderedBytes of bytes 0-7 and 8-15
    std::string_view line;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(lines.size());
  for (const std::string_view line : lines) {
    char head[16] = {};
    if (!line.empty()) std::memcpy(head, line.data(), std::min<std::size_t>(line.size(), sizeof head));
    keyed.push_back(Keyed{OrderedBytes(head), OrderedBytes(head + 8), line});
  }
  // Zero padding keeps the order: where two padded heads first differ,
  // either both lines have a byte there, or the shorter line ended and its
  // remaining bytes are the longer line's zero bytes, so it begins it.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    return a.line < b.line;
  });
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = keyed[i].line;
}

// The one pass behind BackupAndFilterRecords and SortRecordFile: one read,
// the check of every line, the .BAK, the lines kept (and sorted), one
// write. A file with a line that is not a record line is refused before
// anything is touched. The sort's failures end it with RecordFileError,
// whose text names the file and the reason; the filter shows them.
bool RewriteRecordFile(const std::string& path, Rewrite mode, std::size_t width) {
  const bool sorting = mode == Rewrite::FilterAndSort;
  const auto refuse = [sorting](const std::string& text) {
    if (sorting) throw RecordFileError(text);
    ShowErrorMessage(text);
    return false;
  };
  const std::string file = sys::ResolveExistingPath(path);
  std::string content;
  std::vector<std::size_t> lineEnds;
  LineFault fault;
  if (!ReadRecordFile(file, width, content, fault, lineEnds))
    return refuse(FileErrorText(7, file) + "\n" + sys::OpenErrorText(errno));
  std::vector<std::string_view> lines;
  if (!fault) {
    lines = SplitLines(content, std::move(lineEnds));
    fault = KeepRecordLines(lines, width);
  }
  if (!fault && !content.empty() && lines.empty()) fault.reason = "The file holds no record.";
  if (fault) return refuse(FileErrorText(4, file) + "\n" + fault.reason);

  if (sorting) SortLines(lines);

  // The .BAK and the rewritten file are one commit. The new content is
  // written to its temporary first, so that a full disk is found before the
  // .BAK is made; nothing under a real name changes until the commit.
  sys::FileCommit commit(file);
  if (!commit.Ready()) return refuse(commit.Problem());
  int error = 0;
  if (!WriteLines(commit, file, content, lines, error))
    return refuse(CommitFailureText(commit, file, error, FileErrorText(5, "")));
  const std::string backup = ReplaceExtension(file, ".BAK");
  const bool backedUp = KeepPreviousGeneration(commit, file, backup);
  if (!backedUp && !sorting) return false;
  // The temporary was written whole: a failure now is the commit's (a
  // file at a real name that cannot be replaced, a journal that cannot be
  // recorded), said as such.
  if (!commit.Commit()) return refuse(CommitFailureText(commit, file, errno));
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

bool BackupAndFilterRecords(const std::string& path, std::size_t width) {
  return RewriteRecordFile(path, Rewrite::Filter, width);
}

bool SortRecordFile(const std::string& path, std::size_t width) {
  return RewriteRecordFile(path, Rewrite::FilterAndSort, width);
}

bool StripRecordAxis(const std::string& vlnPath) {
  // The .VLN is opened before anything is created or moved.
  const std::string vln = sys::ResolveExistingPath(vlnPath);
  FileHandle in(sys::OpenRegularStream(vln));
  if (!in) {
    ShowErrorMessage(FileErrorText(7, vln) + "\n" + sys::OpenErrorText(errno));
    return false;
  }

  const std::string vin = sys::ResolveExistingPath(ReplaceExtension(vlnPath, ".VIN"));
  // The new .VIN and the previous one kept as .VI$ are one commit.
  sys::FileCommit commit(vin);
  sys::ReplacingFileWriter out(vin, commit);
  // The new .VIN's temporary could not be made or written: why, and the
  // file.
  const auto notWritten = [&commit, &vin] {
    ShowErrorMessage(CommitFailureText(commit, vin, errno, FileErrorText(5, "")));
    return false;
  };
  if (!out.Open()) return notWritten();
  out.SetBuffer(kWriteBuffer);

  std::string line;
  std::string record;
  record.reserve(kSelectionRecordLength + kLineEnd.size());
  const int width = static_cast<int>(kVlnLineMax);
  for (;;) {
    const LineRead read = ReadTextLine(line, kVlnLineMax, in.get());
    if (read == LineRead::End) break;
    if (read == LineRead::Error) {
      ShowErrorMessage(FileErrorText(7, vln) + "\n" + std::strerror(errno));
      return false;
    }
    const std::string padded = PadRightToWidth(line, width);
    record.assign(padded, 0, vln::SelectionPart.width);
    record.append(padded, vln::Trailer.column - 1, vln::Trailer.width);
    record += kLineEnd;
    if (!out.Write(record)) return notWritten();
  }
  in.reset();
  if (!out.Commit()) return notWritten();

  if (PathExists(vin) && !KeepPreviousGeneration(commit, vin, ReplaceExtension(vin, ".VI$"))) return false;
  if (!commit.Commit()) {
    ShowErrorMessage(CommitFailureText(commit, vin, errno));
    return false;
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
