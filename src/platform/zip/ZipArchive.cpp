#include "platform/zip/ZipArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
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

// "<archive>: <member>: <reason>", the member left out when there is none;
// systemError: the system's error number behind reason, if any.
ZipResult Fail(const std::string& archive, const std::string& member, const std::string& reason,
               int systemError = 0) {
  const std::string why = member.empty() ? reason : member + ": " + reason;
  return ZipResult::Failure(archive + ": " + why, why, systemError);
}

// libzip's failure: the reason, in the system's words where the system
// reported it (a write, a read, an open), with its error number; else
// libzip's own text and 0.
std::pair<std::string, int> LibzipFailure(zip_error_t* error) {
  const int code = zip_error_code_system(error);
  if (zip_error_system_type(error) != ZIP_ET_SYS || code == 0) return {zip_error_strerror(error), 0};
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_WRITE: return {"cannot write: " + sys::ErrorText(code), code};
    case ZIP_ER_READ: return {"cannot read: " + sys::ErrorText(code), code};
    case ZIP_ER_OPEN: return {"cannot open: " + sys::ErrorText(code), code};
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL: return {"cannot seek: " + sys::ErrorText(code), code};
    default: return {zip_error_strerror(error), code};
  }
}

std::string WithSlash(const std::string& folder) {
  return (folder.empty() || folder.back() == '/') ? folder : folder + "/";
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

// Opens the archive on the open descriptor fd (which it owns from here)
// read-only with consistency checks; reason holds libzip's text on failure.
ArchivePtr OpenForReading(int fd, std::string& reason) {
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

// Opens path read-only with consistency checks; reason holds libzip's text
// on failure.
ArchivePtr OpenForReading(const std::string& path, std::string& reason) {
  // Only a regular file is read as an archive, and its open never waits.
  const int fd = sys::OpenRegularFile(path);
  if (fd < 0) {
    reason = sys::OpenErrorText(errno);
    return ArchivePtr(nullptr);
  }
  return OpenForReading(fd, reason);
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

// Reads the written archive back from the open descriptor fd (which it
// owns from here).
ZipResult VerifyArchive(int fd, const std::string& archivePath, const std::vector<ZipSource>& sources,
                        const std::vector<std::uint64_t>& sizes) {
  std::string reason;
  if (fd < 0) return Fail(archivePath, {}, "the written archive does not read back: " + SystemError(errno));
  ArchivePtr archive = OpenForReading(fd, reason);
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

// The archive libzip writes, on a file that we made and opened (the scratch
// file of the archive's commit, opened through its staging folder): libzip
// opens no path of its own for it, makes no temporary beside it, and holds
// none of it in memory. Its writes go through a buffered stream on the
// descriptor; its reads (it has nothing to read in an archive it creates)
// are answered from the descriptor.
class DescriptorArchive {
 public:
  // fd: open for reading and writing; the object owns it from here. shown:
  // the file's path, for the file-operations seam.
  DescriptorArchive(int fd, std::string shown) : fd_(fd), shown_(std::move(shown)) {
    zip_error_init(&error_);
    stream_ = fd_ >= 0 ? ::fdopen(fd_, "w+b") : nullptr;
    if (stream_ != nullptr) std::setvbuf(stream_, buffer_, _IOFBF, sizeof buffer_);
  }
  ~DescriptorArchive() {
    if (stream_ != nullptr)
      std::fclose(stream_);
    else if (fd_ >= 0)
      ::close(fd_);
    zip_error_fini(&error_);
  }
  DescriptorArchive(const DescriptorArchive&) = delete;
  DescriptorArchive& operator=(const DescriptorArchive&) = delete;

  bool IsOpen() const { return stream_ != nullptr; }

  static zip_int64_t Call(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<DescriptorArchive*>(self)->Command(data, length, command);
  }

 private:
  zip_int64_t Failed(int zipError) {
    zip_error_set(&error_, zipError, errno);
    return -1;
  }

  zip_int64_t Command(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:  // the object is its owner's
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        struct stat info {};
        if (stat == nullptr) return -1;
        if (std::fflush(stream_) != 0 || ::fstat(fd_, &info) != 0) return Failed(ZIP_ER_READ);
        zip_stat_init(stat);
        stat->size = static_cast<zip_uint64_t>(info.st_size);
        stat->mtime = info.st_mtime;
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
        readAt_ = 0;
        return std::fflush(stream_) == 0 ? 0 : Failed(ZIP_ER_READ);
      case ZIP_SOURCE_READ: {
        for (;;) {
          const ssize_t got = ::pread(fd_, data, length, static_cast<off_t>(readAt_));
          if (got < 0 && errno == EINTR) continue;
          if (got < 0) return Failed(ZIP_ER_READ);
          readAt_ += static_cast<zip_uint64_t>(got);
          return got;
        }
      }
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_SEEK: {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) return Failed(ZIP_ER_SEEK);
        const zip_int64_t at = zip_source_seek_compute_offset(readAt_, static_cast<zip_uint64_t>(info.st_size),
                                                              data, length, &error_);
        if (at < 0) return -1;
        readAt_ = static_cast<zip_uint64_t>(at);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(readAt_);
      case ZIP_SOURCE_BEGIN_WRITE:
        // The archive is written anew from its first byte.
        sys::CountFileOperation(sys::FileOperation::Write, shown_);
        if (std::fflush(stream_) != 0 || ::ftruncate(fd_, 0) != 0 || std::fseek(stream_, 0, SEEK_SET) != 0)
          return Failed(ZIP_ER_WRITE);
        return 0;
      case ZIP_SOURCE_WRITE:
        if (length > 0 && std::fwrite(data, 1, length, stream_) != length) return Failed(ZIP_ER_WRITE);
        return static_cast<zip_int64_t>(length);
      case ZIP_SOURCE_SEEK_WRITE: {
        const auto* seek = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
        if (seek == nullptr) return -1;
        return ::fseeko(stream_, static_cast<off_t>(seek->offset), seek->whence) == 0 ? 0 : Failed(ZIP_ER_SEEK);
      }
      case ZIP_SOURCE_TELL_WRITE: {
        const off_t at = ::ftello(stream_);
        return at >= 0 ? static_cast<zip_int64_t>(at) : Failed(ZIP_ER_TELL);
      }
      case ZIP_SOURCE_COMMIT_WRITE:
        // Every byte reaches the file; the archive's commit makes it
        // durable before it takes its name.
        return std::fflush(stream_) == 0 ? 0 : Failed(ZIP_ER_WRITE);
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
        // What was written goes with the commit's scratch file.
        return 0;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  int fd_;
  std::string shown_;
  std::FILE* stream_ = nullptr;
  char buffer_[1 << 16];
  zip_error_t error_;
  zip_uint64_t readAt_ = 0;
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
  for (const ZipSource& source : sources) {
    if (!IsSafeMemberName(source.member)) return Fail(archivePath, source.member, "not a plain file name");
    if (!seen.insert(LowerAscii(source.member)).second)
      return Fail(archivePath, source.member, "added twice (letter case ignored)");
  }
  // Every source is opened as every file the program reads is (a regular
  // file; another user's link only to that user's own file), and libzip
  // reads the descriptor opened, never the path again.
  struct StreamCloser {
    void operator()(std::FILE* stream) const {
      if (stream != nullptr) std::fclose(stream);
    }
  };
  std::vector<std::unique_ptr<std::FILE, StreamCloser>> opened;
  std::vector<std::uint64_t> sizes;
  for (const ZipSource& source : sources) {
    opened.emplace_back(sys::OpenRegularStream(source.path));
    struct stat info {};
    if (!opened.back() || ::fstat(::fileno(opened.back().get()), &info) != 0) {
      const int error = errno;
      return Fail(archivePath, source.member, source.path + ": " + sys::OpenErrorText(error), error);
    }
    sizes.push_back(static_cast<std::uint64_t>(info.st_size));
  }

  // The archive is written as a scratch file of its family's commit, in
  // the family's staging folder beside it, so that it takes its name in one
  // rename of that commit; a process stopped while writing leaves it where
  // the family's next commit removes it. It is made and opened through the
  // commit's checked staging folder, never by a path there.
  sys::FileCommit staging(archivePath);
  const std::string scratch = sys::FileNameOf(archivePath) + ".new";
  const std::string temporary = staging.Scratch(scratch);
  const int fd = temporary.empty() ? -1 : staging.OpenScratch(scratch, O_RDWR | O_CREAT | O_EXCL);
  // A refused commit (the family in use, its staging folder another
  // user's) is said in its own sentence, which names what stands in the
  // way; any other failure is the temporary file's.
  const auto notCreated = [&](int error) {
    if (error == EBUSY && !staging.Problem().empty()) return Fail(archivePath, {}, staging.Problem(), error);
    return Fail(archivePath, {}, "cannot create a temporary file: " + SystemError(error), error);
  };
  if (fd < 0) return notCreated(errno);
  DescriptorArchive target(fd, temporary);
  if (!target.IsOpen()) return notCreated(errno);

  zip_error_t openError;
  zip_error_init(&openError);
  zip_source_t* written = zip_source_function_create(&DescriptorArchive::Call, &target, &openError);
  ArchivePtr archive(written != nullptr ? zip_open_from_source(written, ZIP_CREATE | ZIP_TRUNCATE, &openError) : nullptr);
  if (!archive) {
    if (written != nullptr) zip_source_free(written);
    const std::string reason = zip_error_strerror(&openError);
    zip_error_fini(&openError);
    return Fail(archivePath, {}, reason);
  }
  zip_error_fini(&openError);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const ZipSource& source = sources[i];
    // The source owns the stream from here: libzip closes it.
    zip_source_t* data = zip_source_filep(archive.get(), opened[i].get(), 0, -1);
    if (data == nullptr) return Fail(archivePath, source.member, LibzipError(archive.get()));
    opened[i].release();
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
    const auto [reason, code] = LibzipFailure(zip_get_error(archive.get()));
    return Fail(archivePath, member, reason, code);
  }
  archive.release();

  if (TestHooks().afterClose) TestHooks().afterClose(temporary);
  if (ZipResult verified = VerifyArchive(staging.OpenScratch(scratch, O_RDONLY), archivePath, sources, sizes); !verified)
    return verified;

  // The archive takes its name in its family's commit (which removes the
  // scratch file whatever happens).
  if (commit) return commit(staging, scratch, archivePath);
  if (sys::EntryExists(archivePath))
    return Fail(archivePath, {}, "cannot give the archive its name: " + SystemError(EEXIST));
  if (!staging.StageScratch(scratch, archivePath) || !staging.Commit()) {
    const int error = staging.FailedError() != 0 ? staging.FailedError() : errno;
    const std::string problem = staging.Problem();
    return Fail(archivePath, {}, "cannot give the archive its name: " + (problem.empty() ? SystemError(error) : problem),
                error);
  }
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
