#include "platform/sys/FileCommit.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/sys/FileNames.h"
#include "platform/sys/SystemInfo.h"

namespace kivo::sys {

namespace {

constexpr const char* kStagingPrefix = ".kivo-";
constexpr const char* kJournalName = "#journal";
constexpr const char* kJournalDraftName = "#journal.new";
constexpr std::string_view kJournalHeader = "KIVO COMMIT";
constexpr std::string_view kJournalEnd = "END";

long crashAt = -1;  // -1: not read from the environment yet; 0: off
long operationCount = 0;
bool durable = true;

long CrashLimit() {
  if (crashAt < 0) {
    const char* value = std::getenv("KIVO_CRASH_AT");
    crashAt = value != nullptr ? std::max(0L, std::atol(value)) : 0;
  }
  return crashAt;
}

// The staging folders of the commits under way in this process, with the
// number of commits on each.
std::map<std::string, int>& ActiveFolders() {
  static std::map<std::string, int> folders;
  return folders;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0644 & ~mask;
}

// A folder, not a link to one. The trailing "/" of a folder's path is left
// out: lstat follows a link named with one.
bool IsRealFolder(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Deletes path; true when it is gone.
bool Delete(const std::string& path) {
  if (!EntryExists(path)) return true;
  CountFileOperation();
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool SyncPath(const std::string& path, int flags) {
  if (!durable) return true;
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | flags);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

bool SyncFolder(const std::string& folder) { return SyncPath(folder, O_DIRECTORY); }

// Starts the write-back of the file at path (see StartWriteBack): started
// for every staged file before the first fsync waits, the writes of all of
// them go on together.
void StartPathWriteBack(const std::string& path) {
  if (!durable) return;
  const int error = errno;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd >= 0) {
    StartWriteBack(fd);
    ::close(fd);
  }
  errno = error;
}

// One step of a commit: rename the staged file of that name into the data
// folder, or delete the file of that name there.
struct Step {
  char kind;  // 'R' or 'D'
  std::string name;
};

// Carries the steps out; each can be done again after a stop (a rename
// whose staged file is gone was done). The first step that fails, with its
// errno, goes to failed.
struct StepFailure {
  std::string path;
  int error = 0;
};
bool ApplySteps(const std::vector<Step>& steps, const std::string& staging, const std::string& folder,
                StepFailure* failed = nullptr) {
  bool ok = true;
  auto note = [&](const std::string& path) {
    if (ok && failed != nullptr) *failed = {path, errno};
    ok = false;
  };
  for (const Step& step : steps) {
    if (step.kind == 'R') {
      if (EntryExists(staging + step.name) && !RenameFile(staging + step.name, folder + step.name))
        note(folder + step.name);
    } else if (!Delete(folder + step.name)) {
      note(folder + step.name);
    }
  }
  if (!SyncFolder(folder)) note(folder.empty() ? std::string(".") : folder);
  return ok;
}

// The steps of a whole journal; false when there is none or it is not whole.
bool ReadJournal(const std::string& path, std::vector<Step>& steps) {
  // Only a regular file is read, without waiting (a FIFO planted in the
  // staging folder is no journal).
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenRegularStream(path), std::fclose);
  if (!file) return false;
  std::string text;
  char buffer[4096];
  while (const std::size_t read = std::fread(buffer, 1, sizeof buffer, file.get())) text.append(buffer, read);
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;  // every line ends with LF
    lines.push_back(std::string_view(text).substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2 || lines.front() != kJournalHeader || lines.back() != kJournalEnd) return false;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.size() < 3 || (line[0] != 'R' && line[0] != 'D') || line[1] != ' ' ||
        line.find('/') != std::string_view::npos)
      return false;
    steps.push_back({line[0], std::string(line.substr(2))});
  }
  return true;
}

// Removes every file in the staging folder and the folder itself.
void ClearStagingFolder(const std::string& staging) {
  if (std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(staging.c_str()), ::closedir); dir) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    // The journal goes last, so that a stop before it leaves it to finish.
    for (const std::string& name : names)
      if (name != kJournalName) Delete(staging + name);
    Delete(staging + kJournalName);
  }
  ::rmdir(staging.c_str());
}

// Finishes the journal's commit in staging, if any; false when a recorded
// commit could not be finished (the staging folder then stays as it is).
bool RecoverStagingFolder(const std::string& staging, const std::string& folder) {
  if (ActiveFolders().count(staging) != 0 || !IsRealFolder(staging)) return true;
  std::vector<Step> steps;
  if (ReadJournal(staging + kJournalName, steps) && !ApplySteps(steps, staging, folder)) return false;
  ClearStagingFolder(staging);
  return true;
}

}  // namespace

// ---- the test hook ------------------------------------------------------------

void SetCrashAtFileOperation(long n) {
  crashAt = std::max(0L, n);
  operationCount = 0;
}

void SetDurableCommits(bool on) { durable = on; }

void StartWriteBack(int fd, unsigned long long from) {
  if (!durable) return;
  const int error = errno;
  ::sync_file_range(fd, static_cast<off_t>(from), 0, SYNC_FILE_RANGE_WRITE);
  errno = error;
}

void WriteBackStepper::Wrote(int fd, std::size_t bytes) {
  NoteBytesWritten(bytes);
  bytes_ += bytes;
  if (bytes_ - startedAt_ < kStep) return;
  // Larger than any writer's buffer.
  constexpr unsigned long long kSlack = 1ull << 20;
  StartWriteBack(fd, startedAt_ > kSlack ? (startedAt_ - kSlack) & ~4095ull : 0);
  startedAt_ = bytes_;
}

void CountFileOperation() {
  const long limit = CrashLimit();
  if (limit <= 0 || ++operationCount < limit) return;
  if (const char* kill = std::getenv("KIVO_CRASH_KILL"); kill != nullptr && std::string_view(kill) == "1")
    ::kill(::getpid(), SIGKILL);
  ::_exit(kCrashExitStatus);
}

bool RenameFile(const std::string& from, const std::string& to) {
  CountFileOperation();
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool LinkOrCopyFile(const std::string& from, const std::string& to) {
  CountFileOperation();
  // A link at from is copied through: the new name never shares the
  // inode of a file outside the folder.
  struct stat info {};
  const bool isLink = ::lstat(from.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  if (!isLink) {
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
  }
  // The copy reads from only when it is a regular file, without waiting.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(OpenRegularStream(from), std::fclose);
  std::FILE* out = in ? std::fopen(to.c_str(), "wbx") : nullptr;
  bool ok = out != nullptr;
  char buffer[1 << 16];
  while (ok) {
    const std::size_t read = std::fread(buffer, 1, sizeof buffer, in.get());
    if (read == 0) break;
    ok = WriteAll(out, std::string_view(buffer, read));
  }
  ok = ok && std::ferror(in.get()) == 0;
  return CloseChecked(out) && ok;
}

// ---- families --------------------------------------------------------------

std::string StagingFolderOf(const std::string& path) {
  return DirectoryOf(path) + kStagingPrefix + FamilyBaseName(path) + "/";
}

void RecoverFamily(const std::string& path) { RecoverStagingFolder(StagingFolderOf(path), DirectoryOf(path)); }

// ---- the commit -------------------------------------------------------------

FileCommit::FileCommit(const std::string& familyPath)
    : folder_(DirectoryOf(familyPath)), staging_(StagingFolderOf(familyPath)) {
  // A recorded commit that cannot be finished keeps the folder: nothing can
  // be staged over it.
  if (!RecoverStagingFolder(staging_, folder_)) return;
  ++ActiveFolders()[staging_];
  active_ = true;
}

FileCommit::~FileCommit() { Abandon(); }

std::string FileCommit::StagedPath(const std::string& path) const {
  for (const Entry& entry : entries_)
    if (entry.real == path) return entry.temp;
  return {};
}

std::string FileCommit::Stage(const std::string& path, bool mustBeWritable) {
  if (!active_) {
    errno = EBUSY;
    return {};
  }
  if (std::string staged = StagedPath(path); !staged.empty()) return staged;
  if (DirectoryOf(path) != folder_) {
    errno = EXDEV;
    return {};
  }
  struct stat info {};
  if (mustBeWritable && ::lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return {};
    }
    if (S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) != 0) return {};
  }
  if (::mkdir(staging_.c_str(), 0777) != 0 && errno != EEXIST) return {};
  if (!IsRealFolder(staging_)) {
    errno = ENOTDIR;
    return {};
  }
  const std::string temp = staging_ + FileNameOf(path);
  Delete(temp);
  entries_.push_back({path, temp});
  return temp;
}

bool FileCommit::StageCopy(const std::string& from, const std::string& name) {
  const std::optional<std::string> older = FindExistingFile(name);
  const std::string staged = Stage(name);
  if (staged.empty() || !LinkOrCopyFile(from, staged)) {
    const int error = errno;
    Unstage(name);
    errno = error;
    return false;
  }
  if (older && *older != name) Stage(*older);
  return true;
}

void FileCommit::Unstage(const std::string& path) {
  std::erase_if(entries_, [&path](const Entry& entry) {
    if (entry.real != path) return false;
    Delete(entry.temp);
    return true;
  });
}

std::string FileCommit::Scratch(const std::string& name) {
  if (!active_ || (::mkdir(staging_.c_str(), 0777) != 0 && errno != EEXIST) || !IsRealFolder(staging_)) return {};
  scratch_.push_back(staging_ + name);
  return scratch_.back();
}

bool FileCommit::Commit() {
  failedPath_.clear();
  failedError_ = 0;
  if (!active_) {
    failedError_ = EBUSY;
    errno = EBUSY;
    return false;
  }
  if (entries_.empty()) {
    End();
    return true;
  }
  for (const Entry& entry : entries_) StartPathWriteBack(entry.temp);
  std::vector<Step> steps;
  std::string journal(kJournalHeader);
  journal += '\n';
  for (const Entry& entry : entries_) {
    // A folder at a real name would stop the renames half-way.
    if (IsRealFolder(entry.real)) return Fail(entry.real, EISDIR);
    struct stat staged {};
    const bool written = ::lstat(entry.temp.c_str(), &staged) == 0;
    if (written) {
      // The new file keeps the permissions of the one it replaces; a new
      // file gets 0644 as far as the umask allows.
      struct stat old {};
      const bool replaces = ::stat(entry.real.c_str(), &old) == 0 && S_ISREG(old.st_mode);
      ::chmod(entry.temp.c_str(), replaces ? old.st_mode & 07777 : NewFileMode());
      if (!SyncPath(entry.temp, 0)) return Fail(entry.temp, errno);
    }
    steps.push_back({written ? 'R' : 'D', FileNameOf(entry.real)});
    journal += steps.back().kind;
    journal += ' ' + steps.back().name + '\n';
  }
  journal += kJournalEnd;
  journal += '\n';

  // The journal is written whole under another name and renamed: it exists
  // only when it is complete.
  const std::string draft = staging_ + kJournalDraftName;
  const std::string recorded = staging_ + kJournalName;
  {
    std::FILE* file = std::fopen(draft.c_str(), "wbx");
    bool ok = WriteAll(file, journal);
    ok = file != nullptr && std::fflush(file) == 0 && (!durable || ::fsync(::fileno(file)) == 0) && ok;
    int error = errno;
    if (!CloseChecked(file) && ok) {
      ok = false;
      error = errno;
    }
    if (ok && !(RenameFile(draft, recorded) && SyncFolder(staging_))) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      Delete(draft);
      return Fail(recorded, error);
    }
  }
  // From here the commit is recorded: a stop is finished by the next
  // recovery.
  StepFailure failed;
  if (!ApplySteps(steps, staging_, folder_, &failed)) {
    // Left for the next recovery to finish; nothing staged is removed.
    failedPath_ = failed.path;
    failedError_ = failed.error;
    --ActiveFolders()[staging_];
    if (ActiveFolders()[staging_] == 0) ActiveFolders().erase(staging_);
    active_ = false;
    errno = failedError_;
    return false;
  }
  Delete(recorded);
  entries_.clear();
  End();
  return true;
}

// A commit that fails before it is recorded: nothing of it is kept.
bool FileCommit::Fail(const std::string& path, int error) {
  failedPath_ = path;  // path may be an entry's, which Abandon removes
  Abandon();
  failedError_ = error;
  errno = error;
  return false;
}

void FileCommit::Abandon() {
  if (!active_) return;
  for (const Entry& entry : entries_) Delete(entry.temp);
  entries_.clear();
  End();
}

void FileCommit::End() {
  for (const std::string& path : scratch_) Delete(path);
  scratch_.clear();
  active_ = false;
  int& count = ActiveFolders()[staging_];
  if (--count > 0) return;
  ActiveFolders().erase(staging_);
  ::rmdir(staging_.c_str());
}

}  // namespace kivo::sys
