#include "app/core/VlnMerge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include "app/core/FileMaintenance.h"
#include "app/core/Kivo.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/SystemInfo.h"
#include "shared/FileFamilyLock.h"
#include "shared/ProgressDialog.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

constexpr const char* kAddFailed = "Unable to add to merge file.\nProcess Aborted.";
constexpr const char* kExists = "File already exists.  Merge cancelled.";
// A TranslatedRecord line with its CR LF: the unit of the record estimates.
constexpr long long kRecordBytes = 409;
// Columns 1-12: data year, state code and certificate number.
constexpr std::size_t kKeyWidth = 12;
constexpr std::size_t kCertColumn = 7;
constexpr std::size_t kCertWidth = 6;

char LowerAscii(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }
char UpperAscii(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& ch : upper) ch = UpperAscii(ch);
  return upper;
}

bool LessIgnoringCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(LowerAscii(x)) < static_cast<unsigned char>(LowerAscii(y));
  });
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !LessIgnoringCase(a, b) && !LessIgnoringCase(b, a);
}

// The merged list's order: the whole line, ASCII letter case ignored.
struct LineOrder {
  bool operator()(std::string_view a, std::string_view b) const { return LessIgnoringCase(a, b); }
};

// The merged list: views of the lines in the files' buffers, in line order,
// equal lines of the first file in that file's order.
using MergedLines = std::vector<std::string_view>;

// True when columns 7-12 of the line hold a certificate number.
bool HasCertificateNumber(std::string_view line) {
  if (line.size() < kKeyWidth) return false;
  const std::string_view cert = line.substr(kCertColumn - 1, kCertWidth);
  return std::all_of(cert.begin(), cert.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// A later line acts only on the lines of its group: the lines that share
// its record key (columns 1-12, ASCII case ignored), or for a line shorter
// than that the lines equal to it. Groups follow one another in the list
// in the order of these keys, each group's lines together.
std::string_view GroupKey(std::string_view line) { return line.substr(0, std::min(line.size(), kKeyWidth)); }

std::vector<std::string_view>::iterator LowerBound(std::vector<std::string_view>& lines, std::string_view line) {
  return std::lower_bound(lines.begin(), lines.end(), line, LineOrder());
}
std::multiset<std::string_view, LineOrder>::iterator LowerBound(std::multiset<std::string_view, LineOrder>& lines,
                                                                 std::string_view line) {
  return lines.lower_bound(line);
}

// Adds a later line to the lines of its group, in order: with a
// certificate number the group's first line (the list's first with the
// line's key) goes first, and a line equal to one in the group is not added
// a second time.
template <typename Group>
void AddLaterLine(Group& group, std::string_view line) {
  if (HasCertificateNumber(line) && !group.empty()) group.erase(group.begin());
  const auto at = LowerBound(group, line);
  if (at != group.end() && !LessIgnoringCase(line, *at)) return;
  group.insert(at, line);
}

// Above this many lines a group is kept in a tree while the later lines are
// added (a vector would move its lines at every insertion).
constexpr std::size_t kSmallGroup = 64;

// Adds the later lines [from, to) of one group, in their file's order, to
// the list's lines of that group (in line order).
void AddToGroup(std::vector<std::string_view>& group, const std::string_view* from, const std::string_view* to) {
  if (group.size() + static_cast<std::size_t>(to - from) <= kSmallGroup) {
    for (const std::string_view* line = from; line != to; ++line) AddLaterLine(group, *line);
    return;
  }
  std::multiset<std::string_view, LineOrder> tree;
  for (const std::string_view line : group) tree.insert(tree.end(), line);
  for (const std::string_view* line = from; line != to; ++line) AddLaterLine(tree, *line);
  group.assign(tree.begin(), tree.end());
}

// Adds the later lines (in their file's order) to the list: the list's
// groups that no later line shares are taken over as they are, the others
// take the later lines of their group one after another. The same list as
// adding every later line in turn, in one pass over the list.
MergedLines AddLaterLines(const MergedLines& lines, const std::vector<std::string_view>& later) {
  const auto groupLess = [](std::string_view a, std::string_view b) {
    return LessIgnoringCase(GroupKey(a), GroupKey(b));
  };
  // The later lines by group, each group's in file order.
  std::vector<std::string_view> sorted = later;
  if (!std::is_sorted(sorted.begin(), sorted.end(), groupLess))
    std::stable_sort(sorted.begin(), sorted.end(), groupLess);

  MergedLines merged;
  merged.reserve(lines.size() + later.size());
  auto next = lines.begin();
  std::vector<std::string_view> group;
  for (auto from = sorted.begin(); from != sorted.end();) {
    const std::string_view key = GroupKey(*from);
    const auto to = std::find_if(from, sorted.end(), [&](std::string_view line) { return groupLess(key, line); });
    // The list's lines of earlier groups, then this group's.
    while (next != lines.end() && LessIgnoringCase(GroupKey(*next), key)) merged.push_back(*next++);
    const auto groupEnd =
        std::find_if(next, lines.end(), [&](std::string_view line) { return LessIgnoringCase(key, GroupKey(line)); });
    group.assign(next, groupEnd);
    const std::string_view* first = sorted.data() + (from - sorted.begin());
    AddToGroup(group, first, first + (to - from));
    merged.insert(merged.end(), group.begin(), group.end());
    next = groupEnd;
    from = to;
  }
  merged.insert(merged.end(), next, lines.end());
  return merged;
}

std::string Trimmed(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && text[first] == ' ') ++first;
  while (last > first && text[last - 1] == ' ') --last;
  return std::string(text.substr(first, last - first));
}

template <typename Field>
bool HeadersDiffer(TKivo& kivo, const std::vector<std::string>& paths, Field field) {
  if (paths.empty()) return false;
  kivo.LoadHeaderInfo(paths.front());
  const std::string first = UpperAscii(Trimmed(field(kivo.Header)));
  for (std::size_t i = 1; i < paths.size(); ++i) {
    kivo.LoadHeaderInfo(paths[i]);
    if (UpperAscii(Trimmed(field(kivo.Header))) != first) return true;
  }
  return false;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A file of the merge, opened for reading; the open failure is shown.
FilePtr OpenForMerge(const std::string& path) {
  FilePtr file(sys::OpenRegularStream(sys::ResolveExistingPath(path)));
  if (!file) ShowFileError(7, path);
  return file;
}

// A file's bytes, read whole, and its lines: split at LF, every CR and LF
// at a line's end removed, text after the last LF a line too.
struct FileLines {
  // Not cleared before it is read into: clearing would touch every page
  // once more.
  std::unique_ptr<char[]> bytes;
  std::vector<std::string_view> lines;
};

// Reads file into lines; false on a read error.
bool ReadFileLines(std::FILE* file, FileLines& into) {
  struct stat info {};
  // Room for the whole file and one byte more, so that the end is found by
  // the next read; a file that grows meanwhile makes room for itself.
  std::size_t room = ::fstat(::fileno(file), &info) == 0 && info.st_size > 0
                         ? static_cast<std::size_t>(info.st_size) + 1
                         : std::size_t{1} << 16;
  std::unique_ptr<char[]> bytes(new char[room]);
  sys::AskForHugePages(bytes.get(), room);
  std::size_t size = 0;
  for (;;) {
    if (size == room) {
      std::unique_ptr<char[]> larger(new char[room * 2]);
      std::memcpy(larger.get(), bytes.get(), size);
      bytes = std::move(larger);
      room *= 2;
    }
    const std::size_t got = std::fread(bytes.get() + size, 1, room - size, file);
    size += got;
    if (got == 0) break;
  }
  if (std::ferror(file) != 0) return false;
  into.bytes = std::move(bytes);

  const std::string_view text(into.bytes.get(), size);
  into.lines.clear();
  into.lines.reserve(size / kRecordBytes + 1);
  std::size_t start = 0;
  const auto add = [&](std::size_t end) {
    while (end > start && text[end - 1] == '\r') --end;
    into.lines.push_back(text.substr(start, end - start));
  };
  while (start < size) {
    const void* lf = std::memchr(text.data() + start, '\n', size - start);
    if (lf == nullptr) {
      add(size);
      break;
    }
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    add(end);
    start = end + 1;
  }
  return true;
}

// The new file's bytes: the lines, each followed by CR LF, written to the
// staged file's descriptor in blocks of about a megabyte.
class BlockWriter {
 public:
  explicit BlockWriter(int fd) : fd_(fd) { block_.reserve(kBlockBytes + kMergeLineLimit + 2); }

  void Line(std::string_view line) {
    block_ += line;
    block_ += "\r\n";
    if (block_.size() >= kBlockBytes) Flush();
  }
  // Writes what the block holds; false when a write failed (now or before).
  bool Flush() {
    if (ok_ && !block_.empty()) ok_ = sys::WriteAllTo(fd_, block_);
    block_.clear();
    return ok_;
  }
  bool Ok() const { return ok_; }
  // Drops everything written so far: the file is empty again.
  bool Restart() {
    block_.clear();
    ok_ = ok_ && ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
    return ok_;
  }

 private:
  static constexpr std::size_t kBlockBytes = 1 << 20;
  int fd_;
  bool ok_ = true;
  std::string block_;
};

// How a merge of the files into the new file ended.
enum class MergeStep {
  Done,        // every line written to the block writer
  Stopped,     // the user stopped the merge
  ReadFailed,  // a file could not be opened or read (shown)
  WriteFailed,
  OutOfOrder,  // the streaming merge met a file out of the merged list's order
};

// The progress of a large merge: the window, the counts it shows and the
// question its Cancel button leads to.
class MergeProgress {
 public:
  MergeProgress(long long total, long long firstSize)
      : total_(total), firstSize_(firstSize), done_(firstSize), recordNo_(static_cast<int>(firstSize / kRecordBytes)) {
    if (total_ <= kMergeProgressBytes) return;
    estimate_ = static_cast<int>(total_ / kRecordBytes);
    dialog_ = std::make_unique<TProgressDialog>();
    dialog_->ProgressTitle = "Merging Velstan Files";
    dialog_->ProgressTextVisible = true;
    dialog_->Execute();
  }

  // After a Cancel: true when the user chose to stop; otherwise the window
  // shows again and the merge goes on.
  bool StopRequested() {
    if (!dialog_ || !dialog_->Cancelled()) return false;
    if (ConfirmYesNo("Stop processing and return to menu?")) return true;
    dialog_->setPosition(0);
    lastPosition_ = 0;
    return false;
  }

  void CountLine() { ++recordNo_; }
  void AddDone(std::string_view line) {
    if (dialog_) done_ += static_cast<long long>(line.size());
  }

  // "CERT# %.6s    Record # %.5d of about %.5d" of columns 7-12 of the
  // line, the record number and the estimate, formatted by hand into a
  // string kept from line to line (it is set for every line).
  void Show(std::string_view line) {
    if (!dialog_) return;
    text_.assign("CERT# ");
    const std::string_view cert =
        line.size() < kCertColumn ? std::string_view() : line.substr(kCertColumn - 1, kCertWidth);
    text_.append(cert.substr(0, std::min(cert.find('\0'), cert.size())));
    text_.append("    Record # ");
    AppendNumber(recordNo_);
    text_.append(" of about ");
    AppendNumber(estimate_);
    dialog_->setProgressText(text_);
    const int percent = static_cast<int>(done_ * 100 / total_);
    if (percent > lastPosition_) {
      dialog_->setPosition(percent);
      lastPosition_ = percent;
    }
  }

  // The counts as they were before the first later line: the merge starts
  // again.
  void Restart() {
    done_ = firstSize_;
    recordNo_ = static_cast<int>(firstSize_ / kRecordBytes);
    if (dialog_ && lastPosition_ != 0) dialog_->setPosition(0);
    lastPosition_ = 0;
  }

  // Closes the window.
  void Close() { dialog_.reset(); }

 private:
  // value as "%.5d" writes it: at least five digits.
  void AppendNumber(int value) {
    long long magnitude = value;
    if (magnitude < 0) {
      text_ += '-';
      magnitude = -magnitude;
    }
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    for (int i = count; i < 5; ++i) text_ += '0';
    while (count > 0) text_ += digits[--count];
  }

  std::string text_;
  long long total_;
  long long firstSize_;
  long long done_;
  int recordNo_;
  int estimate_ = 0;
  int lastPosition_ = 0;
  std::unique_ptr<TProgressDialog> dialog_;
};

// Counts and shows a later file's line in the progress window; false when
// the user chose to stop.
bool ShowLaterLine(MergeProgress& progress, std::string_view line) {
  progress.CountLine();
  if (progress.StopRequested()) return false;
  progress.AddDone(line);
  progress.Show(line);
  ProcessPendingEventsPaced();
  return true;
}

// ---- every file whole ---------------------------------------------------------

// The merge in memory: the first file whole, every line of it, sorted;
// then each further file's lines counted and shown in turn, and added to
// the list in one pass. The list is written once every file is in it.
MergeStep MergeWhole(const std::vector<std::string>& paths, MergeProgress& progress, BlockWriter& out) {
  // Every file's bytes stay until the new file is written: the list holds
  // views of their lines.
  std::vector<FileLines> files(paths.size());
  MergedLines lines;
  {
    FilePtr file = OpenForMerge(paths.front());
    if (!file) return MergeStep::ReadFailed;
    if (!ReadFileLines(file.get(), files.front())) {
      ShowErrorMessage(kAddFailed);
      return MergeStep::ReadFailed;
    }
    lines = std::move(files.front().lines);
    if (!std::is_sorted(lines.begin(), lines.end(), LineOrder()))
      std::stable_sort(lines.begin(), lines.end(), LineOrder());
  }
  for (std::size_t i = 1; i < paths.size(); ++i) {
    // A Cancel seen at the previous file's last line asks before this file
    // is read.
    if (progress.StopRequested()) return MergeStep::Stopped;
    FilePtr file = OpenForMerge(paths[i]);
    if (!file) return MergeStep::ReadFailed;
    if (!ReadFileLines(file.get(), files[i])) {
      ShowErrorMessage(kAddFailed);
      return MergeStep::ReadFailed;
    }
    file.reset();
    std::vector<std::string_view>& later = files[i].lines;
    for (std::string_view& line : later) {
      if (line.size() > kMergeLineLimit) line = line.substr(0, kMergeLineLimit);
      if (!ShowLaterLine(progress, line)) return MergeStep::Stopped;
    }
    lines = AddLaterLines(lines, later);
  }
  for (const std::string_view line : lines) {
    out.Line(line);
    if (!out.Ok()) return MergeStep::WriteFailed;
  }
  return MergeStep::Done;
}

// ---- a block at a time ------------------------------------------------------

// A line as the merge takes it, from its bytes before the LF: the CRs at
// its end removed, then cut to limit characters.
std::string_view TakenLine(const char* begin, const char* end, std::size_t limit) {
  while (end > begin && end[-1] == '\r') --end;
  return std::string_view(begin, std::min(static_cast<std::size_t>(end - begin), limit));
}

// The order of record keys (LessIgnoringCase) as -1, 0 or 1.
int CompareKeys(std::string_view a, std::string_view b) {
  const std::size_t size = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < size; ++i) {
    const auto x = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A file of the streaming merge, read a block at a time and split into
// lines as ReadFileLines splits them; a line of a later file is cut to
// kMergeLineLimit. Its next line (the head) waits until its group comes;
// the lines of the group being merged stay in the buffer, which grows only
// for a group (or a line) longer than a block.
class GroupReader {
 public:
  GroupReader(int fd, std::size_t limit) : fd_(fd), limit_(limit) {}
  ~GroupReader() { ::close(fd_); }
  GroupReader(const GroupReader&) = delete;
  GroupReader& operator=(const GroupReader&) = delete;

  // Reads the first line; false on a read error.
  bool Start() { return LoadHead(); }
  bool HasHead() const { return hasHead_; }
  // The next line; valid until the next TakeHead.
  std::string_view Head() const { return View(head_); }
  // Moves the next line into the current group and reads the line after
  // it; false on a read error.
  bool TakeHead() {
    group_.push_back(head_);
    return LoadHead();
  }
  // The current group's lines, in file order, into lines; valid until the
  // next TakeHead.
  void GroupLines(std::vector<std::string_view>& lines) const {
    lines.clear();
    for (const Span& span : group_) lines.push_back(View(span));
  }
  // The current group has been merged: its bytes may go.
  void DropGroup() {
    group_.clear();
    keep_ = hasHead_ ? head_.offset : next_;
  }

 private:
  static constexpr std::size_t kBlockBytes = 1 << 18;
  struct Span {
    std::size_t offset;
    std::size_t size;
  };
  std::string_view View(Span span) const { return std::string_view(buffer_.get() + span.offset, span.size); }

  bool LoadHead() {
    hasHead_ = false;
    for (;;) {
      const char* data = buffer_.get();
      const void* lf = next_ < end_ ? std::memchr(data + next_, '\n', end_ - next_) : nullptr;
      // The text after the last LF is a line too, unless a read failed
      // before the file's end.
      if (lf != nullptr || (atEnd_ && !failed_ && next_ < end_)) {
        const std::size_t stop = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : end_;
        head_ = {next_, TakenLine(data + next_, data + stop, limit_).size()};
        hasHead_ = true;
        next_ = lf != nullptr ? stop + 1 : end_;
        return true;
      }
      if (atEnd_) return !failed_;
      Fill();
    }
  }

  // Moves the bytes still needed to the front of the buffer (making it
  // larger when they fill it) and reads the next block after them.
  void Fill() {
    if (keep_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + keep_, end_ - keep_);
      for (Span& span : group_) span.offset -= keep_;
      next_ -= keep_;
      end_ -= keep_;
      keep_ = 0;
    }
    if (end_ == room_) {
      const std::size_t room = std::max(kBlockBytes, room_ * 2);
      std::unique_ptr<char[]> larger(new char[room]);
      if (end_ > 0) std::memcpy(larger.get(), buffer_.get(), end_);
      buffer_ = std::move(larger);
      room_ = room;
    }
    ssize_t got;
    do {
      got = ::read(fd_, buffer_.get() + end_, room_ - end_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      atEnd_ = true;
      failed_ = got < 0;
      return;
    }
    end_ += static_cast<std::size_t>(got);
  }

  int fd_;
  std::size_t limit_;
  // The file's bytes from keep_ to end_ are in the buffer: the current
  // group's lines, the head, and the bytes after it read so far.
  std::unique_ptr<char[]> buffer_;
  std::size_t room_ = 0;
  std::size_t end_ = 0;
  std::size_t keep_ = 0;
  std::size_t next_ = 0;  // where the line after the head begins
  bool atEnd_ = false;
  bool failed_ = false;
  std::vector<Span> group_;
  Span head_{0, 0};
  bool hasHead_ = false;
};

// The merge as the files are read: group by group in the order of their
// record keys, each group's lines taken from every file (the first file's
// sorted, as the whole first file is), the later files' lines added in
// merge order, and the group written. The same lines as MergeWhole when
// every file's record keys come in order; the first that does not ends
// this merge with OutOfOrder, whatever it wrote.
MergeStep MergeStreaming(const std::vector<std::string>& paths, MergeProgress& progress, BlockWriter& out) {
  std::vector<std::unique_ptr<GroupReader>> files;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const int fd = sys::OpenRegularFile(sys::ResolveExistingPath(paths[i]));
    if (fd < 0) {
      ShowFileError(7, paths[i]);
      return MergeStep::ReadFailed;
    }
    files.push_back(std::make_unique<GroupReader>(fd, i == 0 ? std::string_view::npos : kMergeLineLimit));
    if (!files.back()->Start()) {
      ShowErrorMessage(kAddFailed);
      return MergeStep::ReadFailed;
    }
  }

  std::vector<std::string_view> group;
  std::vector<std::string_view> later;
  char keyBytes[kKeyWidth];
  for (;;) {
    // The least record key of the files' next lines is the group's.
    std::string_view least;
    bool any = false;
    for (const auto& file : files) {
      if (!file->HasHead()) continue;
      const std::string_view key = GroupKey(file->Head());
      if (!any || CompareKeys(key, least) < 0) least = key;
      any = true;
    }
    if (!any) return MergeStep::Done;
    std::memcpy(keyBytes, least.data(), least.size());
    const std::string_view key(keyBytes, least.size());

    for (std::size_t i = 0; i < files.size(); ++i) {
      GroupReader& file = *files[i];
      while (file.HasHead() && CompareKeys(GroupKey(file.Head()), key) == 0) {
        if (i > 0 && !ShowLaterLine(progress, file.Head())) return MergeStep::Stopped;
        if (!file.TakeHead()) {
          ShowErrorMessage(kAddFailed);
          return MergeStep::ReadFailed;
        }
      }
      if (file.HasHead() && CompareKeys(GroupKey(file.Head()), key) < 0) return MergeStep::OutOfOrder;
    }

    files.front()->GroupLines(group);
    if (!std::is_sorted(group.begin(), group.end(), LineOrder()))
      std::stable_sort(group.begin(), group.end(), LineOrder());
    for (std::size_t i = 1; i < files.size(); ++i) {
      files[i]->GroupLines(later);
      if (!later.empty()) AddToGroup(group, later.data(), later.data() + later.size());
    }
    for (const std::string_view line : group) out.Line(line);
    if (!out.Ok()) return MergeStep::WriteFailed;
    for (const auto& file : files) file->DropGroup();
  }
}

}  // namespace

std::vector<std::string> ListMergeableFiles(const std::string& mask) {
  const std::string folder = sys::DirectoryOf(mask);
  const std::string extension = ExtensionOf(sys::FileNameOf(mask));
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot > 7) continue;
    if (!EqualIgnoringCase(std::string_view(name).substr(dot), extension)) continue;
    struct stat info {};
    if (::stat((folder + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return LessIgnoringCase(a, b) || (!LessIgnoringCase(b, a) && a < b);
  });
  return names;
}

bool StatesDiffer(TKivo& kivo, const std::vector<std::string>& paths) {
  return HeadersDiffer(kivo, paths, [](const HeaderFields& header) { return header.StateCode; });
}

bool YearsDiffer(TKivo& kivo, const std::vector<std::string>& paths) {
  return HeadersDiffer(kivo, paths, [](const HeaderFields& header) { return header.DataYear; });
}

TMergeOutcome MergeTranslatedFiles(const std::vector<std::string>& paths, const std::string& target,
                                   TMergeReading reading) {
  if (paths.empty()) return TMergeOutcome::Stopped;
  long long total = 0;
  for (const std::string& path : paths) total += GetFileByteSize(sys::ResolveExistingPath(path));
  MergeProgress progress(total, GetFileByteSize(sys::ResolveExistingPath(paths.front())));

  // The new file is written under a temporary name of its family, and
  // takes its name only when it was written whole and no file of that name
  // has appeared meanwhile.
  sys::FileCommit commit(target);
  const int fd = commit.CreateStaged(target);
  MergeStep step = MergeStep::WriteFailed;
  if (fd >= 0) {
    try {
      BlockWriter out(fd);
      step = reading == TMergeReading::Streaming ? MergeStreaming(paths, progress, out) : MergeStep::OutOfOrder;
      if (step == MergeStep::OutOfOrder) {
        // What the streaming merge wrote goes, and the merge starts again
        // with every file whole.
        progress.Restart();
        step = out.Restart() ? MergeWhole(paths, progress, out) : MergeStep::WriteFailed;
      }
      if (step == MergeStep::Done && !out.Flush()) step = MergeStep::WriteFailed;
    } catch (const std::bad_alloc&) {
      step = MergeStep::ReadFailed;
      progress.Close();
      ShowErrorMessage(kAddFailed);
    }
    if (::close(fd) != 0 && step == MergeStep::Done) step = MergeStep::WriteFailed;
  }
  progress.Close();

  switch (step) {
    case MergeStep::Done:
      if (sys::FindExistingFile(target)) {
        ShowErrorMessage(kExists);
        return TMergeOutcome::Failed;
      }
      if (commit.Commit()) return TMergeOutcome::Written;
      break;
    case MergeStep::Stopped:
      return TMergeOutcome::Stopped;
    case MergeStep::ReadFailed:
      return TMergeOutcome::Failed;
    case MergeStep::WriteFailed:
    case MergeStep::OutOfOrder:
      break;
  }
  ShowErrorMessage("Unable to write file - " + target);
  return TMergeOutcome::Failed;
}

void MergeVelstanFiles(TKivo& kivo, const TVlnMergeHooks& hooks) {
  const auto finish = [&] {
    kivo.FileName.clear();
    if (hooks.ShowNoFile) hooks.ShowNoFile();
  };

  // The new-file steps: the open file closed when the user agrees, then
  // the name query.
  if (kivo.FileIsOpen) {
    if (!ConfirmYesNo("Close File: " + kivo.FileName)) return;
    kivo.FileClose();
  }
  const std::optional<std::string> name = hooks.QueryNewFileName ? hooks.QueryNewFileName() : std::nullopt;
  if (!name) {
    if (kivo.FileName.empty()) finish();
    return;
  }

  // The name is a file name in the data folder, never a path elsewhere.
  if (name->empty() || name->find('/') != std::string::npos || name->find('\\') != std::string::npos ||
      name->find('\0') != std::string::npos) {
    ShowErrorMessage("Invalid file name - " + *name);
    finish();
    return;
  }
  std::string folder = kivo.DataFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string prefix = folder == "/" ? folder : folder + "/";
  kivo.FileName = prefix + ReplaceExtension(UpperAscii(*name), ".VLN");

  if (sys::FindExistingFile(kivo.FileName)) {
    ShowErrorMessage(kExists);
    finish();
    return;
  }

  const std::optional<std::vector<std::string>> chosen =
      hooks.ChooseFiles ? hooks.ChooseFiles(prefix + "*.VLN") : std::nullopt;
  if (!chosen) {
    ShowErrorMessage("Merge Cancelled");
    finish();
    return;
  }
  if (chosen->empty()) {
    finish();
    return;
  }

  std::vector<std::string> paths;
  paths.reserve(chosen->size());
  for (const std::string& file : *chosen) paths.push_back(prefix + file);
  const bool statesDiffer = StatesDiffer(kivo, paths);
  const bool yearsDiffer = YearsDiffer(kivo, paths);
  if (statesDiffer && ConfirmYesNoCancel("State is not same for all files.  Merge anyway?") != mrYes) {
    finish();
    return;
  }
  if (yearsDiffer && ConfirmYesNoCancel("Years are not same for all files.  Merge anyway?") != mrYes) {
    finish();
    return;
  }

  {
    const sys::FamilyLock lock = LockFileFamily(kivo.FileName);
    if (lock && MergeTranslatedFiles(paths, kivo.FileName) == TMergeOutcome::Written) kivo.SequenceCheck();
  }
  finish();
}

}  // namespace kivo::app
