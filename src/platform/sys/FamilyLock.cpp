#include "platform/sys/FamilyLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>
#include <mutex>
#include <utility>

#include "platform/sys/FamilyFolder.h"
#include "platform/sys/FamilyRecovery.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/FileOperations.h"
#include "platform/sys/SystemInfo.h"

namespace kivo::sys {
namespace {

// A lock file this process holds, and how many FamilyLock objects share it.
// A child made by fork inherits the entries of its parent without holding
// their locks: an entry counts only in the process that made it.
struct HeldFile {
  pid_t owner;
  dev_t device;
  ino_t inode;
  int fd;
  bool writable;
  bool locked;  // false on a file system without locks
  std::string path;
  int users;
};

struct Registry {
  std::mutex mutex;
  std::map<long, HeldFile> files;
  long nextKey = 0;
};

Registry& HeldFiles() {
  static Registry registry;
  return registry;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// What the holder writes into the lock file: one line of its user name,
// process number and host, separated by tabs.
std::string HolderRecord() {
  return UserNameOf(::geteuid()) + "\t" + std::to_string(::getpid()) + "\t" + HostName() + "\n";
}

// The holder's record as a phrase: "jane, process 1234 on pc7"; empty when
// the file holds no record.
std::string HolderOf(int fd) {
  char buffer[512];
  const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(got));
  const auto end = text.find('\n');
  if (end == std::string::npos) return {};  // a record still being written
  text.erase(end);
  const auto firstTab = text.find('\t');
  const auto secondTab = firstTab == std::string::npos ? std::string::npos : text.find('\t', firstTab + 1);
  if (secondTab == std::string::npos) return {};
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') ch = '?';
  std::string phrase = text.substr(0, firstTab) + ", process " + text.substr(firstTab + 1, secondTab - firstTab - 1);
  if (secondTab + 1 < text.size()) phrase += " on " + text.substr(secondTab + 1);
  return phrase;
}

// Opens (creating it for everyone when missing) the lock file without
// following a link and without blocking on a planted FIFO. A file of another
// user that this user may not write is opened for reading: an flock needs
// no more.
int OpenLockFile(const std::string& lockPath, bool& writable) {
  constexpr int kFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  for (;;) {
    writable = true;
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
    if (fd >= 0) {
      // Readable and writable for the other coders of the folder, whatever
      // this process's umask.
      (void)::fchmod(fd, 0666);
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(lockPath.c_str(), O_RDWR | kFlags);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
      writable = false;
      fd = ::open(lockPath.c_str(), O_RDONLY | kFlags);
    }
    // Gone between the two opens (its holder ended): made afresh.
    if (fd >= 0 || errno != ENOENT) return fd;
  }
}

UnlockedFolderNotice& TheUnlockedFolderNotice() {
  static UnlockedFolderNotice notice;
  return notice;
}

// The sentence of the notice for folder, the first time in this process
// (under the registry's mutex); empty after that.
std::string UnlockedFolderSentence(const std::string& folder, int error) {
  static std::set<std::string> told;
  const std::string shown = folder.empty() ? std::string("./") : folder;
  if (!told.insert(shown).second) return {};
  return "Coders are not kept apart in the folder " + shown + ": its file system has no file locks (" +
         std::strerror(error) + "). Two coders who work on one file there at the same time can spoil each " +
         "other's results.";
}

// Gives the notice its sentence (outside the registry's mutex: a window
// may show it).
void TellUnlockedFolder(const std::string& sentence) {
  DebugOutput(sentence);
  if (const UnlockedFolderNotice& notice = TheUnlockedFolderNotice(); notice)
    notice(sentence);
  else
    std::fprintf(stderr, "%s\n", sentence.c_str());
}

}  // namespace

void SetUnlockedFolderNotice(UnlockedFolderNotice notice) { TheUnlockedFolderNotice() = std::move(notice); }

std::string FamilyLockPath(const std::string& path) {
  return DirectoryOf(path) + "." + FamilyBaseName(path) + ".lock";
}

FamilyLock::FamilyLock(const std::string& path) : base_(FamilyBaseName(path)) {
  std::string unlockedNotice;
  const bool taken = Take(path, unlockedNotice);
  if (!unlockedNotice.empty()) TellUnlockedFolder(unlockedNotice);
  if (!taken) return;
  if (!firstHolder_) return;
  // The first holder in this process recovers the family.
  std::string problem;
  if (RecoverFamily(*this, path, &problem)) return;
  Release();
  refusal_ = problem;
}

bool FamilyLock::Take(const std::string& path, std::string& unlockedNotice) {
  if (FamilyBaseName(path).empty()) {
    refusal_ = "Cannot lock \"" + path + "\": no file named";
    return false;
  }
  const std::string lockPath = FamilyLockPath(path);
  const auto cannot = [&](int error) {
    refusal_ = "Cannot lock " + path + " for writing: " + lockPath + ": " + std::strerror(error);
  };
  Registry& registry = HeldFiles();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  // The holder removes the lock file when it ends, so the file opened here
  // may be gone from the folder by the time its lock is had: then again with
  // the file now at the name.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    bool writable = true;
    const int fd = OpenLockFile(lockPath, writable);
    if (fd < 0) {
      cannot(errno);
      return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      refusal_ = "Cannot lock " + path + " for writing: " + lockPath + " is not a regular file";
      return false;
    }
    // A file linked elsewhere as well is locked but never written to.
    writable = writable && info.st_nlink == 1;

    for (auto& [key, held] : registry.files) {
      if (held.owner == ::getpid() && held.device == info.st_dev && held.inode == info.st_ino) {
        ::close(fd);
        ++held.users;
        key_ = key;
        return true;
      }
    }
    bool locked = true;
    if (LockDescriptor(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK) {
        holder_ = HolderOf(fd);
        refusal_ = path + " is in use by " + (holder_.empty() ? std::string("another program") : holder_) + ".";
        inUse_ = true;
        ::close(fd);
        return false;
      }
      if (!LocksUnsupported(error)) {
        ::close(fd);
        cannot(error);
        return false;
      }
      // A file system without locks (some network shares): the operation
      // goes on, and the coder is told once that coders are not kept
      // apart there.
      unlockedNotice = UnlockedFolderSentence(DirectoryOf(path), error);
      locked = false;
      writable = false;
    }
    struct stat named {};
    if (locked && (::lstat(lockPath.c_str(), &named) != 0 || named.st_dev != info.st_dev ||
                   named.st_ino != info.st_ino)) {
      ::close(fd);
      continue;
    }
    if (writable) {
      const std::string record = HolderRecord();
      if (::ftruncate(fd, 0) != 0 ||
          ::pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
        DebugOutput("Family lock " + lockPath + ": the holder is not recorded: " + std::strerror(errno));
    }
    key_ = registry.nextKey++;
    registry.files.emplace(key_, HeldFile{::getpid(), info.st_dev, info.st_ino, fd, writable, locked, lockPath, 1});
    firstHolder_ = true;
    return true;
  }
  cannot(EAGAIN);
  return false;
}

FamilyLock::~FamilyLock() { Release(); }

FamilyLock::FamilyLock(FamilyLock&& other) noexcept
    : base_(std::move(other.base_)),
      key_(std::exchange(other.key_, -1)),
      inUse_(other.inUse_),
      firstHolder_(std::exchange(other.firstHolder_, false)),
      holder_(std::move(other.holder_)),
      refusal_(std::move(other.refusal_)) {}

FamilyLock& FamilyLock::operator=(FamilyLock&& other) noexcept {
  if (this != &other) {
    Release();
    base_ = std::move(other.base_);
    key_ = std::exchange(other.key_, -1);
    inUse_ = other.inUse_;
    firstHolder_ = std::exchange(other.firstHolder_, false);
    holder_ = std::move(other.holder_);
    refusal_ = std::move(other.refusal_);
  }
  return *this;
}

void FamilyLock::Release() {
  if (key_ < 0) return;
  Registry& registry = HeldFiles();
  const std::lock_guard<std::mutex> guard(registry.mutex);
  const auto found = registry.files.find(key_);
  key_ = -1;
  if (found == registry.files.end() || --found->second.users > 0) return;
  const HeldFile& held = found->second;
  // The lock file goes while it is still locked (a process that opened it
  // meanwhile sees that it is no longer at its name and opens the new one);
  // where it cannot go (a folder that lets only a file's owner remove it),
  // it stays, emptied of its record.
  struct stat named {};
  const bool removed = held.locked && ::lstat(held.path.c_str(), &named) == 0 && named.st_dev == held.device &&
                       named.st_ino == held.inode && ::unlink(held.path.c_str()) == 0;
  if (!removed && held.writable && ::ftruncate(held.fd, 0) != 0)
    DebugOutput(std::string("Family lock: the holder's record stays: ") + std::strerror(errno));
  ::close(held.fd);
  registry.files.erase(found);
}

}  // namespace kivo::sys
