#include "platform/sys/FileNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/sys/FamilyFolder.h"
#include "platform/sys/FileOperations.h"
#include "platform/sys/SystemInfo.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace kivo::sys {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool EntryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FamilyBaseName(const std::string& path) {
  std::string name = FileNameOf(path);
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  for (char& ch : name)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return name;
}

char AsciiLower(char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool SameFolder(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat left {};
  struct stat right {};
  if (::stat(a.c_str(), &left) == 0 && ::stat(b.c_str(), &right) == 0) {
    return left.st_dev == right.st_dev && left.st_ino == right.st_ino;
  }
  std::string l = a;
  std::string r = b;
  while (l.size() > 1 && l.back() == '/') l.pop_back();
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return l == r;
}

std::optional<std::string> FindExistingFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return path;

  const std::string folder = DirectoryOf(path);
  const std::string name = FileNameOf(path);
  if (name.empty() || name == "." || name == "..") return std::nullopt;

  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (!EqualIgnoringAsciiCase(entryName, name)) continue;
    if (found) return std::nullopt;  // more than one: the name is ambiguous
    found = folder + std::string(entryName);
  }
  return found;
}

std::string ResolveExistingPath(const std::string& path) {
  return FindExistingFile(path).value_or(path);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;

  // The file system cannot rename without replacing: a hard link refuses an
  // existing target just the same.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return true;
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
  }
  if (errno == EEXIST) return false;

  // Neither works here (no hard links, or a folder): test, then rename.
  if (EntryExists(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<std::string> UnusedName(const std::string& firstChoice) {
  if (firstChoice.empty()) return std::nullopt;
  const std::string numbered = firstChoice.substr(0, firstChoice.size() - 1);
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? firstChoice : numbered + std::to_string(n);
    if (!EntryExists(name) && !FindExistingFile(name)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> RenameToUnusedName(const std::string& from, const std::string& firstChoice) {
  // A name taken meanwhile by another process is passed over.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::optional<std::string> name = UnusedName(firstChoice);
    if (!name) return std::nullopt;
    if (RenameNoReplace(from, *name)) return name;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// Makes fd, opened with O_NONBLOCK, block again when it is a regular file.
// 0 then; else the error number (EISDIR for a folder, kNotRegularFile for
// any other file that is not regular).
int MakeRegularBlocking(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return kNotRegularFile;
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return errno;
  return 0;
}

}  // namespace

std::FILE* StreamOfDescriptor(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

namespace {

thread_local std::string linkRefusal;

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens the file that the link name of the folder dir leads to, when it may
// be followed. The link itself is opened (O_PATH), so that its owner and
// its target are those of one link, whatever is put at its name meanwhile;
// its target is then opened from the link's folder, as the system follows
// a link, and the file's owner is read from the descriptor opened.
int OpenThroughLink(int dir, const std::string& name, const std::string& shown) {
  const int link = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (link < 0) return -1;
  struct stat made {};
  char target[PATH_MAX + 1];
  ssize_t length = -1;
  if (::fstat(link, &made) == 0) {
    // No longer a link: what was put at the name is opened as it is.
    if (!S_ISLNK(made.st_mode)) {
      ::close(link);
      return ::openat(dir, name.c_str(), kReadFlags | O_NOFOLLOW);
    }
    length = ::readlinkat(link, "", target, sizeof target);
  }
  const int error = errno;
  ::close(link);
  if (length < 0) {
    errno = error;
    return -1;
  }
  if (length == 0 || static_cast<std::size_t>(length) >= sizeof target) {
    errno = length == 0 ? ENOENT : ENAMETOOLONG;
    return -1;
  }
  const std::string to(target, static_cast<std::size_t>(length));
  const int fd = ::openat(dir, (to.front() == '/' ? to : DirectoryOf(name) + to).c_str(), kReadFlags);
  if (fd < 0) return -1;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int failed = errno;
    ::close(fd);
    errno = failed;
    return -1;
  }
  if (MayFollowLink(made.st_uid, opened.st_uid, ::geteuid())) return fd;
  ::close(fd);
  linkRefusal = shown + " is a link made by " + UserNameOf(made.st_uid) +
                " to a file that is not theirs: KIVO does not read through it.";
  errno = kForeignLink;
  return -1;
}

}  // namespace

bool MayFollowLink(uid_t linkOwner, uid_t fileOwner, uid_t self) {
  return linkOwner == self || linkOwner == 0 || linkOwner == fileOwner;
}

int OpenRegularFileAt(int dir, const std::string& name, const std::string& shown) {
  // A link at the name fails the open without following (ELOOP) and is
  // then followed only as OpenThroughLink allows.
  int fd = ::openat(dir, name.c_str(), kReadFlags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) fd = OpenThroughLink(dir, name, shown);
  if (fd < 0) return -1;
  const int error = MakeRegularBlocking(fd);
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

int OpenRegularFile(const std::string& path) { return OpenRegularFileAt(AT_FDCWD, path, path); }

std::FILE* OpenRegularStream(const std::string& path) {
  const int fd = OpenRegularFile(path);
  return StreamOfDescriptor(fd, "rb");
}

namespace {
thread_local std::string commitRefusal;
}  // namespace

void NoteCommitRefusal(std::string sentence) { commitRefusal = std::move(sentence); }

std::string ErrorText(int error) {
  if (error == EBUSY && !commitRefusal.empty()) return commitRefusal;
  if (error == kForeignLink)
    return linkRefusal.empty() ? "a link made by another user to a file that is not theirs: KIVO does not read through it"
                               : linkRefusal;
  return std::strerror(error);
}

std::string OpenErrorText(int error) {
  if (error == kNotRegularFile) return "not a regular file";
  return ErrorText(error);
}

bool WriteAll(std::FILE* stream, std::string_view bytes) {
  if (stream == nullptr) return false;
  CountFileOperation();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
    return false;
  return std::ferror(stream) == 0;
}

bool WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::FILE* OpenForAppending(const std::string& path) {
  // O_NONBLOCK: a FIFO at the name is refused instead of waited on.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(path.c_str(), kFlags, 0666);
  struct stat info {};
  if (fd < 0 && errno == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
      ::unlink(path.c_str()) == 0)
    fd = ::open(path.c_str(), kFlags | O_EXCL, 0666);
  if (fd < 0) {
    if (errno == ENXIO) errno = kNotRegularFile;  // a FIFO that nobody reads
    return nullptr;
  }
  // A folder is refused by the open itself (EISDIR).
  if (const int error = MakeRegularBlocking(fd); error != 0) {
    ::close(fd);
    errno = error;
    return nullptr;
  }
  return StreamOfDescriptor(fd, "ab");
}

bool CloseChecked(std::FILE* stream) {
  if (stream == nullptr) return true;
  const bool flushed = std::fflush(stream) == 0;
  const bool clean = std::ferror(stream) == 0;
  const bool closed = std::fclose(stream) == 0;
  return flushed && clean && closed;
}

}  // namespace kivo::sys
