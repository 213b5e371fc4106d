#pragma once
// Zip archives over libzip: writing a standard archive safely, listing one,
// and extracting chosen members all or nothing.
//
// No exception leaves this interface: every operation gives a ZipResult whose
// text names the archive and, where there is one, the member and the reason.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace kivo::sys {
class FileCommit;
}

namespace kivo::zip {

struct ZipResult {
  bool ok = true;
  std::string error;  // empty on success
  // The failure without the archive's name: the member it concerns, if
  // any, and the reason, in the file layer's words (sys::ErrorText: the
  // sentence of a refused commit, which names what stands in the way).
  std::string reason;
  // The system's error number when the system refused a step (a create, a
  // write, a step of the commit), else 0 (libzip's own verdict, a member
  // that is no plain file): ENOSPC, EDQUOT and EFBIG tell a full disk.
  int systemError = 0;

  explicit operator bool() const { return ok; }
  static ZipResult Success() { return {}; }
  static ZipResult Failure(std::string text, std::string reason = {}, int systemError = 0) {
    return {false, std::move(text), std::move(reason), systemError};
  }
};

// A member name that can only ever name a plain file in the folder it is
// extracted into: not empty, not beginning with ".", no "/", "\\", "..",
// drive ("X:") or control character.
bool IsSafeMemberName(std::string_view name);

// ---- writing ---------------------------------------------------------------

struct ZipSource {
  std::string member;  // the stored name, a plain file name
  std::string path;    // the file whose bytes the member holds
};

// Gives the finished archive its final name: the archive is the scratch
// file scratchName of commit, the commit of the archive's family; the step
// stages it as finalPath (FileCommit::StageScratch), with whatever goes
// with it, and commits. The backup uses it to keep the previous archive
// in the same commit as the new one takes its place.
using ZipCommitStep = std::function<ZipResult(sys::FileCommit& commit, const std::string& scratchName,
                                              const std::string& finalPath)>;

// Writes archivePath with the sources as deflated members, in the order
// given (ZIP64 where sizes need it). The archive is written by libzip to a
// file that this function makes, as a scratch file of the commit of the
// archive's family in that family's staging folder (see FileCommit: made
// and opened through the checked staging folder, never by a path there;
// a stopped write's file goes with the family's next commit), and verified
// (reopened with consistency checks, every member read to its end, names
// and sizes as added) before commit, or by default that commit refusing to
// replace an existing file, gives it its name. On failure the scratch file
// is removed and no existing file changes. The sources are read only when
// the archive is closed: they must stay in place until this returns.
ZipResult WriteZipArchive(const std::string& archivePath, const std::vector<ZipSource>& sources,
                          const ZipCommitStep& commit = {});

// ---- reading and extracting ----------------------------------------------

enum class ZipMemberKind { Regular, Directory, SymbolicLink, Other };

struct ZipMemberInfo {
  std::string name;  // the stored name, bytes as they stand in the archive
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  ZipMemberKind kind = ZipMemberKind::Regular;
  bool encrypted = false;
};

class ZipArchive {
 public:
  ZipArchive() = default;
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens path read-only with consistency checks and lists its members.
  ZipResult Open(const std::string& path);
  void Close();
  bool IsOpen() const { return archive_ != nullptr; }
  const std::string& Path() const { return path_; }
  const std::vector<ZipMemberInfo>& Members() const { return members_; }

  // Extracts the named members into targetDir and deletes the files named
  // in filesToDelete there (plain names; missing ones are skipped), all or
  // nothing:
  // - the whole request is refused before anything is written when a member
  //   has an unsafe name, is not a regular file, is encrypted, shares its
  //   name (ASCII letter case ignored) with another member, or when the
  //   members need more than the free space of targetDir;
  // - the members are written under temporary names in the staging folder
  //   of their family (see FileCommit), each checked for its byte count and
  //   CRC (a member whose data runs past its declared size is stopped
  //   there);
  // - only when all came out whole, the new files take their names and the
  //   existing files of the same names (letter case ignored) and the files
  //   to delete go, as one commit of that family.
  ZipResult Extract(const std::vector<std::string>& memberNames, const std::string& targetDir,
                    const std::vector<std::string>& filesToDelete = {});
  // The checks of Extract that come before anything is written (names,
  // kinds, the declared sizes against the free space of targetDir), alone.
  ZipResult Check(const std::vector<std::string>& memberNames, const std::string& targetDir) const;
  // How the free space of the target is asked for (the bytes available, -1
  // when unknown): the file system's figure unless the caller gives another
  // (the program's seam, which its tests set).
  void SetFreeSpaceQuery(std::function<long long(const std::string& path)> query) { freeSpace_ = std::move(query); }

 private:
  // Those checks; the indexes of the members named, in order, in chosen.
  ZipResult Choose(const std::vector<std::string>& memberNames, const std::string& targetDir,
                   std::vector<std::uint64_t>& chosen) const;

  ::zip* archive_ = nullptr;
  std::function<long long(const std::string&)> freeSpace_;
  std::string path_;
  std::vector<ZipMemberInfo> members_;
};

// ---- test hooks --------------------------------------------------------------

// Ways for the tests to make the failures that cannot be made otherwise. An
// empty function does nothing.
struct ZipTestHooks {
  // Writer: after the members were added, before the archive is closed.
  std::function<void()> beforeClose;
  // Writer: after the archive was closed, before it is verified (with the
  // path of its scratch file).
  std::function<void(const std::string& temporaryPath)> afterClose;
  // Extraction: true makes the next write of that member fail.
  std::function<bool(const std::string& member)> failWrite;
};

// The hooks in use; the tests set and clear them.
ZipTestHooks& TestHooks();

}  // namespace kivo::zip
