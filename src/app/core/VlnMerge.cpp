#include "app/core/VlnMerge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <set>
#include <string_view>

#include "app/core/FileMaintenance.h"
#include "app/core/Kivo.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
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
  bool operator()(const std::string& a, const std::string& b) const { return LessIgnoringCase(a, b); }
};
using MergedLines = std::multiset<std::string, LineOrder>;

// True when columns 7-12 of the line hold a certificate number.
bool HasCertificateNumber(std::string_view line) {
  if (line.size() < kKeyWidth) return false;
  const std::string_view cert = line.substr(kCertColumn - 1, kCertWidth);
  return std::all_of(cert.begin(), cert.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Adds a line of a later file: an earlier record with the line's key goes
// first, and a line equal to one in the list is not added a second time.
// A line without a certificate number replaces nothing.
void AddLaterLine(MergedLines& lines, const std::string& line) {
  if (HasCertificateNumber(line)) {
    const std::string_view key = std::string_view(line).substr(0, kKeyWidth);
    const auto found = lines.lower_bound(std::string(key));
    if (found != lines.end() && found->size() >= kKeyWidth &&
        EqualIgnoringCase(std::string_view(*found).substr(0, kKeyWidth), key))
      lines.erase(found);
  }
  const auto at = lines.lower_bound(line);
  if (at != lines.end() && !LessIgnoringCase(line, *at)) return;
  lines.insert(at, line);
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

enum class WriteOutcome { Written, Exists, Failed };

// Writes the lines, each followed by CR LF, to a temporary file of target's
// family, which takes target's name only when every write succeeded and no
// file of that name has appeared meanwhile.
WriteOutcome WriteNewFile(const MergedLines& lines, const std::string& target) {
  sys::FileCommit commit(target);
  const std::string temp = commit.Stage(target);
  std::FILE* stream = temp.empty() ? nullptr : std::fopen(temp.c_str(), "wbx");
  if (stream == nullptr) return WriteOutcome::Failed;
  bool ok = true;
  for (const std::string& line : lines) {
    if (!sys::WriteAll(stream, line) || !sys::WriteAll(stream, "\r\n")) {
      ok = false;
      break;
    }
  }
  ok = sys::CloseChecked(stream) && ok;
  if (!ok) return WriteOutcome::Failed;
  if (sys::FindExistingFile(target)) return WriteOutcome::Exists;
  return commit.Commit() ? WriteOutcome::Written : WriteOutcome::Failed;
}

// The progress of a large merge: the window, the counts it shows and the
// question its Cancel button leads to.
class MergeProgress {
 public:
  MergeProgress(long long total, long long firstSize)
      : total_(total), done_(firstSize), recordNo_(static_cast<int>(firstSize / kRecordBytes)) {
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
  void AddDone(const std::string& line) {
    if (dialog_) done_ += static_cast<long long>(line.size());
  }

  void Show(const std::string& line) {
    if (!dialog_) return;
    char text[96];
    std::snprintf(text, sizeof text, "CERT# %.6s    Record # %.5d of about %.5d",
                  CopySubstring(line, static_cast<int>(kCertColumn - 1), static_cast<int>(kCertWidth)).c_str(),
                  recordNo_, estimate_);
    dialog_->setProgressText(text);
    const int percent = static_cast<int>(done_ * 100 / total_);
    if (percent > lastPosition_) {
      dialog_->setPosition(percent);
      lastPosition_ = percent;
    }
  }

  // Closes the window.
  void Close() { dialog_.reset(); }

 private:
  long long total_;
  long long done_;
  int recordNo_;
  int estimate_ = 0;
  int lastPosition_ = 0;
  std::unique_ptr<TProgressDialog> dialog_;
};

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

TMergeOutcome MergeTranslatedFiles(const std::vector<std::string>& paths, const std::string& target) {
  if (paths.empty()) return TMergeOutcome::Stopped;
  long long total = 0;
  for (const std::string& path : paths) total += GetFileByteSize(sys::ResolveExistingPath(path));
  MergeProgress progress(total, GetFileByteSize(sys::ResolveExistingPath(paths.front())));

  MergedLines lines;
  bool stopped = false;
  try {
    // The first file whole, every line of it.
    {
      FilePtr file = OpenForMerge(paths.front());
      if (!file) return TMergeOutcome::Failed;
      std::vector<std::string> first;
      std::string line;
      LineRead read;
      while ((read = ReadTextLine(line, std::numeric_limits<std::size_t>::max(), file.get())) == LineRead::Line)
        first.push_back(line);
      if (read == LineRead::Error) {
        ShowErrorMessage(kAddFailed);
        return TMergeOutcome::Failed;
      }
      std::stable_sort(first.begin(), first.end(), LineOrder());
      for (std::string& kept : first) lines.insert(lines.end(), std::move(kept));
    }

    // Each further file line by line.
    std::string line;
    for (std::size_t i = 1; i < paths.size() && !stopped; ++i) {
      // A Cancel seen at the previous file's last line asks before this
      // file is read.
      if (progress.StopRequested()) {
        stopped = true;
        break;
      }
      FilePtr file = OpenForMerge(paths[i]);
      if (!file) return TMergeOutcome::Failed;
      LineRead read;
      while ((read = ReadTextLine(line, std::numeric_limits<std::size_t>::max(), file.get())) == LineRead::Line) {
        if (line.size() > kMergeLineLimit) line.resize(kMergeLineLimit);
        progress.CountLine();
        if (progress.StopRequested()) {
          stopped = true;
          break;
        }
        progress.AddDone(line);
        AddLaterLine(lines, line);
        progress.Show(line);
        ProcessPendingEventsPaced();
      }
      if (read == LineRead::Error) {
        ShowErrorMessage(kAddFailed);
        return TMergeOutcome::Failed;
      }
    }
  } catch (const std::bad_alloc&) {
    progress.Close();
    ShowErrorMessage(kAddFailed);
    return TMergeOutcome::Failed;
  }
  progress.Close();
  if (stopped) return TMergeOutcome::Stopped;

  switch (WriteNewFile(lines, target)) {
    case WriteOutcome::Written:
      return TMergeOutcome::Written;
    case WriteOutcome::Exists:
      ShowErrorMessage(kExists);
      return TMergeOutcome::Failed;
    case WriteOutcome::Failed:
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
