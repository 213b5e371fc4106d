#include "platform/zip/ZipArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "platform/sys/CommitJournal.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/SystemInfo.h"

namespace kivo::zip {

namespace {

using sys::AsciiLower;
using sys::EqualIgnoringAsciiCase;

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) ch = AsciiLower(ch);
  return lower;
}

std::string SystemError(int error) { return sys::ErrorText(error); }

std::string LibzipError(::zip* archive) { return zip_error_strerror(zip_get_error(archive)); }

std::string FileError(zip_file_t* file) { return zip_error_strerror(zip_file_get_error(file)); }

// "<archive>: <member>: <reason>", the member left out when there is none.
ZipResult Fail(const std::string& archive, const std::string& member, const std::string& reason) {
  std::string text = archive + ": ";
  if (!member.empty()) text += member + ": ";
  return ZipResult::Failure(text + reason);
}

std::string WithSlash(const std::string& folder) {
  return (folder.empty() || folder.back() == '/') ? folder : folder + "/";
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

struct ArchiveCloser {
  void operator()(::zip* archive) const {
    if (archive != nullptr) zip_discard(archive);
  }
};
using ArchivePtr = std::unique_ptr<::zip, ArchiveCloser>;

struct FileCloser {
  void operator()(zip_file_t* file) const {
    if (file != nullptr) zip_fclose(file);
  }
};
using MemberFilePtr = std::unique_ptr<zip_file_t, FileCloser>;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Opens path read-only with consistency checks; reason holds libzip's text
// on failure.
ArchivePtr OpenForReading(const std::string& path, std::string& reason) {
  // Only a regular file is read as an archive, and its open never waits.
  const int fd = sys::OpenRegularFile(path);
  if (fd < 0) {
    reason = sys::OpenErrorText(errno);
    return ArchivePtr(nullptr);
  }
  int code = 0;
  ::zip* archive = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (archive == nullptr) {
    ::close(fd);
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    reason = zip_error_strerror(&error);
    zip_error_fini(&error);
  }
  return ArchivePtr(archive);
}

ZipMemberKind KindOf(const std::string& name, zip_uint8_t system, zip_uint32_t attributes) {
  if (!name.empty() && name.back() == '/') return ZipMemberKind::Directory;
  if (system == ZIP_OPSYS_UNIX) {
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    switch (mode & S_IFMT) {
      case 0:  // no file type recorded: a plain file
      case S_IFREG: return ZipMemberKind::Regular;
      case S_IFDIR: return ZipMemberKind::Directory;
      case S_IFLNK: return ZipMemberKind::SymbolicLink;
      default: return ZipMemberKind::Other;
    }
  }
  constexpr zip_uint32_t kDosDirectory = 0x10;
  if (system == ZIP_OPSYS_DOS && (attributes & kDosDirectory) != 0) return ZipMemberKind::Directory;
  return ZipMemberKind::Regular;
}

ZipResult ListMembers(::zip* archive, const std::string& path, std::vector<ZipMemberInfo>& members) {
  members.clear();
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return Fail(path, {}, LibzipError(archive));
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || stat.name == nullptr)
      return Fail(path, "member " + std::to_string(index + 1), LibzipError(archive));
    ZipMemberInfo info;
    info.name = stat.name;
    info.size = stat.size;
    info.crc = stat.crc;
    info.encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
                     stat.encryption_method != ZIP_EM_NONE;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
      return Fail(path, info.name, LibzipError(archive));
    info.kind = KindOf(info.name, system, attributes);
    members.push_back(std::move(info));
  }
  return ZipResult::Success();
}

// Reads a member to its end, handing each piece to sink; checks libzip's
// verdict, the byte count and the CRC.
template <typename Sink>
ZipResult ReadMember(::zip* archive, const std::string& path, zip_uint64_t index,
                     const ZipMemberInfo& info, Sink&& sink) {
  MemberFilePtr file(zip_fopen_index(archive, index, 0));
  if (!file) return Fail(path, info.name, LibzipError(archive));
  char buffer[65536];
  std::uint64_t total = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
    if (got < 0) return Fail(path, info.name, FileError(file.get()));
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > info.size) return Fail(path, info.name, "more data than its recorded size");
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(got));
    if (ZipResult written = sink(buffer, static_cast<std::size_t>(got)); !written) return written;
  }
  if (zip_fclose(file.release()) != 0) return Fail(path, info.name, "read error at its end");
  if (total != info.size) return Fail(path, info.name, "less data than its recorded size");
  if (static_cast<std::uint32_t>(crc) != info.crc) return Fail(path, info.name, "CRC error");
  return ZipResult::Success();
}

ZipResult VerifyArchive(const std::string& temporary, const std::string& archivePath,
                        const std::vector<ZipSource>& sources,
                        const std::vector<std::uint64_t>& sizes) {
  std::string reason;
  ArchivePtr archive = OpenForReading(temporary, reason);
  if (!archive) return Fail(archivePath, {}, "the written archive does not read back: " + reason);
  std::vector<ZipMemberInfo> members;
  if (ZipResult listed = ListMembers(archive.get(), archivePath, members); !listed) return listed;
  if (members.size() != sources.size())
    return Fail(archivePath, {}, "the written archive holds " + std::to_string(members.size()) +
                                     " members instead of " + std::to_string(sources.size()));
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].name != sources[i].member)
      return Fail(archivePath, sources[i].member, "stored as \"" + members[i].name + "\"");
    if (members[i].size != sizes[i])
      return Fail(archivePath, sources[i].member,
                  "stored with " + std::to_string(members[i].size) + " bytes instead of " +
                      std::to_string(sizes[i]));
    ZipResult read = ReadMember(archive.get(), archivePath, i, members[i],
                                [](const char*, std::size_t) { return ZipResult::Success(); });
    if (!read) return read;
  }
  return ZipResult::Success();
}

// Removes a file when the object goes, unless it was released.
class FileRemover {
 public:
  explicit FileRemover(std::string path) : path_(std::move(path)) {}
  ~FileRemover() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

ZipResult WriteMemberFile(int fd, const std::string& member, const char* data, std::size_t size,
                          const std::string& archive) {
  if (TestHooks().failWrite && TestHooks().failWrite(member))
    return Fail(archive, member, "cannot write: " + SystemError(EIO));
  if (!sys::WriteAllTo(fd, std::string_view(data, size)))
    return Fail(archive, member, "cannot write: " + SystemError(errno));
  return ZipResult::Success();
}


}  // namespace

ZipTestHooks& TestHooks() {
  static ZipTestHooks hooks;
  return hooks;
}

bool IsSafeMemberName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  for (const char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '/' || ch == '\\' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// ---- writing -----------------------------------------------------------------

ZipResult WriteZipArchive(const std::string& archivePath, const std::vector<ZipSource>& sources,
                          const ZipCommitStep& commit) {
  if (sources.empty()) return Fail(archivePath, {}, "no files to archive");

  std::set<std::string> seen;
  std::vector<std::uint64_t> sizes;
  for (const ZipSource& source : sources) {
    if (!IsSafeMemberName(source.member)) return Fail(archivePath, source.member, "not a plain file name");
    if (!seen.insert(LowerAscii(source.member)).second)
      return Fail(archivePath, source.member, "added twice (letter case ignored)");
    struct stat info {};
    if (::stat(source.path.c_str(), &info) != 0)
      return Fail(archivePath, source.member, source.path + ": " + SystemError(errno));
    if (!S_ISREG(info.st_mode)) return Fail(archivePath, source.member, source.path + ": not a regular file");
    sizes.push_back(static_cast<std::uint64_t>(info.st_size));
  }

  // The temporary lies in the staging folder of the archive's family beside
  // it, so that the final rename stays on one file system, and a process
  // stopped while writing leaves it where the family's next commit in that
  // folder removes it.
  sys::FileCommit staging(archivePath);
  const std::string temporary = staging.Scratch(sys::FileNameOf(archivePath) + ".new");
  const int fd = temporary.empty() ? -1
                                   : ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(archivePath, {}, "cannot create a temporary file: " + SystemError(errno));
  FileRemover removeTemporary(temporary);
  const bool moded = ::fchmod(fd, NewFileMode()) == 0;
  const int modeError = errno;
  ::close(fd);
  if (!moded) return Fail(archivePath, {}, "cannot set the temporary file's mode: " + SystemError(modeError));

  int code = 0;
  ArchivePtr archive(zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Fail(archivePath, {}, reason);
  }
  for (const ZipSource& source : sources) {
    zip_source_t* data = zip_source_file(archive.get(), source.path.c_str(), 0, -1);
    if (data == nullptr) return Fail(archivePath, source.member, LibzipError(archive.get()));
    const zip_int64_t index = zip_file_add(archive.get(), source.member.c_str(), data, 0);
    if (index < 0) {
      zip_source_free(data);
      return Fail(archivePath, source.member, LibzipError(archive.get()));
    }
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
      return Fail(archivePath, source.member, LibzipError(archive.get()));
  }
  if (TestHooks().beforeClose) TestHooks().beforeClose();
  // libzip reads the sources and writes the archive only now.
  if (zip_close(archive.get()) != 0) {
    // libzip does not say which source failed: name the first that is gone
    // or changed since it was added.
    std::string member;
    for (std::size_t i = 0; i < sources.size() && member.empty(); ++i) {
      struct stat info {};
      if (::stat(sources[i].path.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != sizes[i])
        member = sources[i].member;
    }
    return Fail(archivePath, member, LibzipError(archive.get()));
  }
  archive.release();

  if (TestHooks().afterClose) TestHooks().afterClose(temporary);
  if (ZipResult verified = VerifyArchive(temporary, archivePath, sources, sizes); !verified) return verified;

  if (commit) {
    if (ZipResult committed = commit(temporary, archivePath); !committed) return committed;
  } else if (!sys::RenameNoReplace(temporary, archivePath)) {
    return Fail(archivePath, {}, "cannot give the archive its name: " + SystemError(errno));
  }
  // A commit step may leave the temporary in place after a failure only;
  // after success the name is gone or the file is the archive.
  removeTemporary.Release();
  return ZipResult::Success();
}

// ---- reading -----------------------------------------------------------------

ZipArchive::~ZipArchive() { Close(); }

void ZipArchive::Close() {
  if (archive_ != nullptr) zip_discard(archive_);
  archive_ = nullptr;
  path_.clear();
  members_.clear();
}

ZipResult ZipArchive::Open(const std::string& path) {
  Close();
  std::string reason;
  ArchivePtr archive = OpenForReading(path, reason);
  if (!archive) return Fail(path, {}, reason);
  std::vector<ZipMemberInfo> members;
  if (ZipResult listed = ListMembers(archive.get(), path, members); !listed) return listed;
  archive_ = archive.release();
  path_ = path;
  members_ = std::move(members);
  return ZipResult::Success();
}

ZipResult ZipArchive::Choose(const std::vector<std::string>& memberNames, const std::string& targetDir,
                             std::vector<std::uint64_t>& chosen) const {
  chosen.clear();
  if (archive_ == nullptr) return ZipResult::Failure("no archive is open");
  const std::string target = WithSlash(targetDir);
  struct stat targetInfo {};
  if (::stat(target.c_str(), &targetInfo) != 0 || !S_ISDIR(targetInfo.st_mode))
    return Fail(path_, {}, "the folder " + targetDir + " does not exist");

  std::uint64_t totalSize = 0;
  for (const std::string& name : memberNames) {
    std::size_t index = members_.size();
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].name == name) {
        index = i;
        break;
      }
    }
    if (index == members_.size()) return Fail(path_, name, "no such member");
    const ZipMemberInfo& info = members_[index];
    if (!IsSafeMemberName(info.name)) return Fail(path_, info.name, "unsafe member name");
    if (info.kind == ZipMemberKind::Directory) return Fail(path_, info.name, "a folder, not a file");
    if (info.kind == ZipMemberKind::SymbolicLink) return Fail(path_, info.name, "a symbolic link, not a file");
    if (info.kind != ZipMemberKind::Regular) return Fail(path_, info.name, "not a regular file");
    if (info.encrypted) return Fail(path_, info.name, "encrypted");
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (i != index && EqualIgnoringAsciiCase(members_[i].name, info.name))
        return Fail(path_, info.name, "another member has the same name");
    }
    for (const std::uint64_t earlier : chosen) {
      if (earlier == index) return Fail(path_, info.name, "chosen twice");
    }
    chosen.push_back(index);
    // The declared sizes of a hostile archive may add up past 2^64.
    totalSize = info.size > UINT64_MAX - totalSize ? UINT64_MAX : totalSize + info.size;
  }

  // The real free space, not the capped figure the windows show: an archive
  // whose members declare more than the disk holds is refused before
  // anything is written; one whose data inflates past what it declares is
  // stopped while it is read.
  const long long freeBytes = freeSpace_ ? freeSpace_(target) : sys::AvailableDiskBytes(target);
  if (freeBytes >= 0 && totalSize > static_cast<std::uint64_t>(freeBytes))
    return Fail(path_, {}, "the members need " + std::to_string(totalSize) + " bytes, " + targetDir + " has " +
                               std::to_string(freeBytes) + " free");
  return ZipResult::Success();
}

ZipResult ZipArchive::Check(const std::vector<std::string>& memberNames, const std::string& targetDir) const {
  std::vector<std::uint64_t> chosen;
  return Choose(memberNames, targetDir, chosen);
}

ZipResult ZipArchive::Extract(const std::vector<std::string>& memberNames, const std::string& targetDir,
                              const std::vector<std::string>& filesToDelete) {
  // ---- every check before anything is written
  std::vector<std::uint64_t> chosen;
  if (ZipResult checked = Choose(memberNames, targetDir, chosen); !checked) return checked;
  const std::string target = WithSlash(targetDir);
  for (const std::string& name : filesToDelete) {
    if (!IsSafeMemberName(name)) return Fail(path_, {}, "unsafe file name to delete: " + name);
  }

  // What stands in the target: the entries the new files replace.
  std::vector<std::string> entries;
  {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(target.c_str()));
    if (!dir) return Fail(path_, {}, "cannot read the folder " + targetDir + ": " + SystemError(errno));
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") entries.push_back(name);
    }
  }
  std::vector<std::string> setAside;  // names in the target, in the order they go
  auto addSetAside = [&setAside](const std::string& name) {
    for (const std::string& known : setAside) {
      if (known == name) return;
    }
    setAside.push_back(name);
  };
  for (const std::uint64_t index : chosen) {
    for (const std::string& entry : entries) {
      if (!EqualIgnoringAsciiCase(entry, members_[index].name)) continue;
      struct stat info {};
      if (::lstat((target + entry).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return Fail(path_, members_[index].name, "a folder of that name stands in " + targetDir);
      addSetAside(entry);
    }
  }
  for (const std::string& name : filesToDelete) {
    struct stat info {};
    if (::lstat((target + name).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    addSetAside(name);
  }

  // ---- one commit for each family the archive writes (a family's files,
  // and its additional-information table, share the family's staging
  // folder and lock): every member is written under a temporary name, the
  // files it replaces and the files to delete are staged for deletion, and
  // only when every member of every family came out whole do they take
  // their real names, family by family, each under its commit's journal. A
  // stop at any point leaves each family's previous files or its new ones,
  // which the family's next commit finishes.
  if (chosen.empty() && setAside.empty()) return ZipResult::Success();
  std::vector<std::unique_ptr<sys::FileCommit>> commits;
  const auto commitFor = [&](const std::string& name) -> sys::FileCommit* {
    for (const auto& commit : commits)
      if (sys::IsCommitName(name, sys::FamilyBaseName(commit->FamilyPath()))) return commit.get();
    commits.push_back(std::make_unique<sys::FileCommit>(target + name));
    return commits.back().get();
  };
  // Every family named takes its commit, and so recovers what a stopped
  // extraction left, also when none of its files stands there any longer.
  for (const std::uint64_t index : chosen) commitFor(members_[index].name);
  for (const std::string& name : filesToDelete) commitFor(name);
  for (const std::string& name : setAside) {
    sys::FileCommit* commit = commitFor(name);
    if (!commit->Ready()) return Fail(path_, {}, commit->Problem());
    if (!commit->StageDeletion(target + name))
      return Fail(path_, {}, "cannot stage " + name + " in " + targetDir + ": " + SystemError(errno));
  }
  for (const std::uint64_t index : chosen) {
    const ZipMemberInfo& info = members_[index];
    sys::FileCommit* commit = commitFor(info.name);
    if (!commit->Ready()) return Fail(path_, {}, commit->Problem());
    const int fd = commit->CreateStaged(target + info.name);
    if (fd < 0) return Fail(path_, info.name, "cannot create in " + targetDir + ": " + SystemError(errno));
    ZipResult read = ReadMember(archive_, path_, index, info, [&](const char* data, std::size_t size) {
      return WriteMemberFile(fd, info.name, data, size, path_);
    });
    if (::close(fd) != 0 && read) read = Fail(path_, info.name, "cannot write: " + SystemError(errno));
    if (!read) return read;
  }
  for (const auto& commit : commits) {
    if (commit->Commit()) continue;
    const std::string reason = SystemError(commit->FailedError());
    return Fail(path_, {}, !commit->Problem().empty() ? commit->Problem()
                           : commit->FailedPath().empty() ? reason : commit->FailedPath() + ": " + reason);
  }
  return ZipResult::Success();
}

}  // namespace kivo::zip
