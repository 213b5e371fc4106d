#include "app/core/Backup.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/RecordUtilities.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/zip/ZipArchive.h"
#include "shared/FileFamilyLock.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

constexpr const char* kDiskFull =
    "Not enough disk space. If writing to a floppy diskette, please insert a blank one and try again.";
constexpr const char* kNothingToArchive = "No files to archive.";

// Why an archive could not be written at path: a folder that is missing (or
// is no folder) is named; a full disk (or a file-size limit) is said in the
// words for a diskette; anything else names the archive and the reason.
std::string ArchiveFailureText(const std::string& path, const std::string& reason, int systemError) {
  std::string folder = sys::DirectoryOf(path);
  if (folder.empty()) folder = ".";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return "The folder " + folder + " does not exist.";
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder.";
  if (systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG) return kDiskFull;
  return "Unable to write file - " + path + "\n" + reason;
}

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) { return UpperAscii(a) == UpperAscii(b); }

// The extension of a file name from its last "." on, upper-cased.
std::string UpperExtension(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  return dot == std::string::npos ? std::string() : UpperAscii(fileName.substr(dot));
}

bool InList(const std::string& extension, std::initializer_list<const char*> list) {
  const std::string upper = UpperAscii(extension);
  return std::any_of(list.begin(), list.end(), [&](const char* e) { return upper == e; });
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names of the entries of folder (without "." and "..").
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// The name of the entry of folder equal to name without regard to letter
// case; empty when there is none.
std::string EntryNamed(const std::vector<std::string>& entries, const std::string& name) {
  for (const std::string& entry : entries)
    if (entry == name) return entry;
  for (const std::string& entry : entries)
    if (EqualIgnoringCase(entry, name)) return entry;
  return {};
}

// Whether an archive (a file, found also under another letter case) stands
// at path.
bool ArchiveExists(const std::string& path) {
  const auto found = sys::FindExistingFile(path);
  return found && IsRegularFile(*found);
}

// "Overwrite %s?" in the OK/Cancel confirmation box; true on OK.
bool AskOverwrite(const std::string& name) { return ConfirmOkCancel("Overwrite " + name + "?"); }

// Whether one of files (member, path) is a link another user made to a file
// that is not theirs, which no archive reads through: then its sentence,
// naming the link and its owner, is said, and failedText after it. Whatever
// else keeps a file from being read is the packing's to say.
bool SaidRefusedLink(const std::vector<std::pair<std::string, std::string>>& files, const char* failedText) {
  for (const auto& [member, path] : files) {
    const int fd = sys::OpenRegularFile(path);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno == sys::kForeignLink) {
      ShowErrorMessage(sys::ErrorText(errno));
      ShowErrorMessage(failedText);
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- file names ------------------------------------------------------------

bool IsArchiveExtension(const std::string& extension) {
  return InList(extension, {".ZIP", ".ZI$", ".KB$", ".SB$", ".SF$", ".SFB", ".PB$", ".SUP", ".SU$"});
}

bool IsKeptFromRemoval(const std::string& extension) {
  return InList(extension,
                {".KBK", ".SBK", ".SFB", ".PBK", ".KB$", ".SB$", ".SF$", ".PB$", ".SUP", ".SU$", ".ZIP", ".ZI$"});
}

bool MatchesBackupExclusion(const std::string& fileName) {
  const std::string extension = UpperExtension(fileName);
  return extension.size() == 4 && extension.compare(2, 2, "BK") == 0;
}

std::string BaseNameOf(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

bool IsInFileFamily(const std::string& fileName, const std::string& base) {
  if (base.empty()) return false;
  const std::string own = BaseNameOf(fileName);
  return EqualIgnoringCase(own, base) || EqualIgnoringCase(own, base + "A");
}

std::vector<std::string> FileFamily(const std::string& folder, const std::string& base) {
  std::vector<std::string> names;
  for (const std::string& name : EntriesOf(folder))
    if (IsInFileFamily(name, base) && IsRegularFile(JoinPath(folder, name))) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string KeptArchiveName(const std::string& path) {
  if (path.empty()) return path;
  std::string kept = path;
  kept.back() = '$';
  return kept;
}

std::vector<std::string> RemovableMediaFolders(const std::string& mountsFile, const std::string& sysBlockDir) {
  std::vector<std::string> folders;
  std::ifstream mounts(mountsFile);
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, folder;
    if (!(fields >> device >> folder) || device.rfind("/dev/", 0) != 0) continue;
    // The kernel's entry of the device; a partition's flag is its disk's.
    const std::string name = sys::FileNameOf(device);
    std::string entry = JoinPath(sysBlockDir, name);
    char resolved[4096];
    if (::realpath(entry.c_str(), resolved) == nullptr) continue;
    std::string real = resolved;
    if (IsRegularFile(JoinPath(real, "partition"))) real = sys::DirectoryOf(real);
    std::ifstream flag(JoinPath(real, "removable"));
    char removable = '0';
    if (!(flag >> removable) || removable != '1') continue;
    // The mount table writes blanks and the like in a folder's name as
    // "\" and three octal digits.
    std::string decoded;
    for (std::size_t i = 0; i < folder.size(); ++i) {
      const auto octal = [](char c) { return c >= '0' && c <= '7'; };
      if (folder[i] == '\\' && i + 3 < folder.size() && octal(folder[i + 1]) &&
          octal(folder[i + 2]) && octal(folder[i + 3])) {
        decoded += static_cast<char>((folder[i + 1] - '0') * 64 + (folder[i + 2] - '0') * 8 + (folder[i + 3] - '0'));
        i += 3;
        continue;
      }
      decoded += folder[i];
    }
    if (std::find(folders.begin(), folders.end(), decoded) == folders.end()) folders.push_back(decoded);
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// ---- the dialog ---------------------------------------------------------------

void ChooseLocationEntry(TBackupDialogAnswers& answers, const std::string& entry) {
  if (entry.empty()) return;
  answers.TargetDir = entry;
  if (const auto label = answers.TargetDir.find(kFloppyLabel); label != std::string::npos)
    answers.TargetDir.erase(label);
}

bool ResolveOtherLocation(TBackupDialogAnswers& answers,
                          const std::function<std::string(const std::string& initialDir)>& selectDirectory) {
  if (answers.TargetDir.find("SELECT") == std::string::npos) return true;
  const std::string folder = selectDirectory ? selectDirectory(answers.DefaultLocation) : std::string();
  if (!IsFolder(folder)) {
    ShowErrorMessage("No backup path selected.");
    return false;
  }
  answers.TargetDir = folder;
  return true;
}

// ---- the work --------------------------------------------------------------------

void TBackupWork::SetTargetDir(const std::string& folder) {
  if (Mode != bmRestore) TargetDir = folder;
}

void TBackupWork::InitForBackup() {
  Mode = bmBackup;
  FillLocations();
}

void TBackupWork::InitForShipment() {
  Mode = bmShipment;
  FillLocations();
}

void TBackupWork::FillLocations() {
  Locations.clear();
  SelectedLocation = -1;
  const std::vector<std::string> media = RemovableMedia ? RemovableMedia() : RemovableMediaFolders();
  for (const std::string& folder : media) Locations.push_back(folder + kFloppyLabel);
  // The list never shows a blank row.
  if (!DefaultLocation.empty()) {
    Locations.push_back(DefaultLocation);
    SelectedLocation = static_cast<int>(Locations.size()) - 1;
  }
  Locations.push_back(kSelectOtherLocation);
}

bool TBackupWork::Start() {
  switch (Mode) {
    case bmBackup: return BackupFiles();
    case bmShipment: return BackupForShipment();
    case bmRestore: return RestoreFromBackup();
  }
  return false;
}

TBackupWork::Packed TBackupWork::WriteArchive(const std::string& path,
                                              const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<zip::ZipSource> sources;
  for (const auto& [member, file] : files) sources.push_back({member, file});
  Packed packed;
  // The previous archive (found also under another letter case) goes to its
  // kept name only once the new one was written whole, in one commit with
  // the new archive: a stop leaves the two previous archives or the two new
  // ones.
  // A failed step: the file it failed on and why, in the commit's words
  // (its sentence for a refusal, which names the file and its owner), with
  // the system's error number.
  const auto failure = [](const sys::FileCommit& files, const std::string& finalPath, const std::string& at) {
    const int error = files.FailedError() != 0 ? files.FailedError() : errno;
    const std::string reason = CommitFailureReason(files, finalPath, error, at);
    return zip::ZipResult::Failure(finalPath + ": " + reason, reason, error);
  };
  const zip::ZipCommitStep commit = [&packed, &failure](sys::FileCommit& files, const std::string& archive,
                                                        const std::string& finalPath) {
    std::string kept;
    if (const auto previous = sys::FindExistingFile(finalPath); previous && IsRegularFile(*previous)) {
      kept = KeptArchiveName(*previous);
      if (!files.KeepPrevious(*previous, kept)) {
        packed.keptRenameFailed = true;
        return failure(files, finalPath, kept);
      }
      if (*previous != finalPath && !files.StageDeletion(*previous)) return failure(files, finalPath, *previous);
    }
    if (!files.StageScratch(archive, finalPath) || !files.Commit()) {
      const std::string failed = files.FailedPath().empty() ? finalPath : files.FailedPath();
      packed.keptRenameFailed = !kept.empty() && failed == kept;
      // The commit names the real file it failed on itself.
      return failure(files, finalPath, {});
    }
    return zip::ZipResult::Success();
  };
  const zip::ZipResult written = zip::WriteZipArchive(path, sources, commit);
  if (!written) DebugOut("Archive not written: " + written.error);
  packed.ok = written.ok;
  packed.reason = written.reason;
  packed.systemError = written.systemError;
  return packed;
}

bool TBackupWork::PackWithMessages(const std::string& archive,
                                   const std::vector<std::pair<std::string, std::string>>& files,
                                   const char* abortedText, const char* failedText) {
  if (files.empty()) {
    ShowErrorMessage(kNothingToArchive);
    Failed = true;
  } else {
    const Packed packed = WriteArchive(archive, files);
    if (packed.keptRenameFailed) {
      ShowErrorMessage("Rename failed.");
      ShowErrorMessage("Backup aborted.");
      ShowErrorMessage(abortedText);
      return false;
    }
    if (!packed.ok) {
      ShowErrorMessage(ArchiveFailureText(archive, packed.reason, packed.systemError));
      Failed = true;
    }
  }
  if (Failed) {
    ShowErrorMessage(failedText);
    return false;
  }
  return true;
}

bool TBackupWork::BackupFiles() {
  ArchiveName = engine::ReplaceExtension(ArchiveName, Extension);
  const std::string archive = JoinPath(TargetDir, ArchiveName);
  if (ArchiveExists(archive) && !ConfirmYesNo("File exists already. Do you wish to replace?")) {
    ShowErrorMessage("Backup aborted.");
    return false;
  }

  const std::string kept = KeptArchiveName(archive);
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& name : FileFamily(DataDir, BaseNameOf(ArchiveName))) {
    const std::string path = JoinPath(DataDir, name);
    if (MatchesBackupExclusion(name) || IsArchiveExtension(UpperExtension(name))) continue;
    if (EqualIgnoringCase(path, archive) || EqualIgnoringCase(path, kept)) continue;
    files.emplace_back(name, path);
  }
  if (SaidRefusedLink(files, "Backup failed")) {
    Failed = true;
    return false;
  }
  if (!PackWithMessages(archive, files, "Backup aborted.", "Backup failed")) return false;

  if (!RemoveFilesChecked) {
    ShowErrorMessage("Backup successful");
    return true;
  }
  if (ConfirmYesNoCancel("Backup Successful. Do you wish to remove original files?") == mrYes)
    return RemoveArchivedFiles(files);
  return true;
}

bool TBackupWork::RemoveArchivedFiles(const std::vector<std::pair<std::string, std::string>>& files) {
  // Every member but the kept kinds, in one commit of the family: a stop
  // leaves them all or none. Archives are never deleted. A member gone
  // since it was packed has nothing left to remove; whatever else stands
  // at its name (a folder) stops the removal.
  std::vector<std::string> removed;
  for (const auto& [member, path] : files)
    if (!IsKeptFromRemoval(UpperExtension(member)) && sys::EntryExists(path)) removed.push_back(path);
  if (removed.empty()) return true;
  const auto failed = [](const std::string& why) {
    ShowErrorMessage("Removal of the original files failed.\n" + why);
    return false;
  };
  // The commit of the family the archive is named after (its input file
  // names it in a refusal).
  const std::string family = engine::ReplaceExtension(JoinPath(DataDir, ArchiveName), ".KIN");
  sys::FileCommit commit(family);
  if (!commit.Ready()) return failed(commit.Problem());
  for (const std::string& path : removed)
    if (!commit.StageDeletion(path)) return failed(CommitFailureText(commit, path, errno, "Unable to delete "));
  if (!commit.Commit()) {
    // Recorded and stopped part-way, the commit's sentence says so and
    // that the family's next operation finishes it.
    return failed(CommitFailureText(commit, family, errno, "Unable to delete "));
  }
  return true;
}

bool TBackupWork::BackupForShipment() {
  const std::string shipmentBase = BaseNameOf(ArchiveName);
  // Nothing is ever packed under an empty name.
  if (shipmentBase.empty()) {
    ShowErrorMessage("Backup to QVRS aborted");
    return false;
  }
  ArchiveName = engine::ReplaceExtension(ArchiveName, Extension);
  const std::string archive = JoinPath(TargetDir, ArchiveName);
  if (ArchiveExists(archive) && !ConfirmYesNo("File exists already. Do you wish to replace?")) {
    ShowErrorMessage("Backup to QVRS aborted");
    return false;
  }

  const std::string shippedBase = BaseNameOf(ShippedFileName);
  const std::string kept = KeptArchiveName(archive);
  std::vector<std::pair<std::string, std::string>> files;
  if (UpperAscii(Extension) == ".ZIP") {
    // The VELSTAN result: the .10N and the .VLN under the shipment name.
    for (const char* extension : {".10N", ".VLN"}) {
      if (const auto found = sys::FindExistingFile(JoinPath(DataDir, shippedBase + extension));
          found && !shippedBase.empty() && IsRegularFile(*found))
        files.emplace_back(shipmentBase + extension, *found);
    }
  } else {
    // The whole family, each file under the shipment name (the
    // additional-information table keeps its "A").
    for (const std::string& name : FileFamily(DataDir, shippedBase)) {
      const std::string path = JoinPath(DataDir, name);
      if (IsArchiveExtension(UpperExtension(name))) continue;
      if (EqualIgnoringCase(path, archive) || EqualIgnoringCase(path, kept)) continue;
      const bool additional = !EqualIgnoringCase(BaseNameOf(name), shippedBase);
      const auto dot = name.rfind('.');
      const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
      files.emplace_back(shipmentBase + (additional ? "A" : "") + extension, path);
    }
  }
  if (SaidRefusedLink(files, "Backup to QVRS failed")) {
    Failed = true;
    return false;
  }
  if (!PackWithMessages(archive, files, "Backup to QVRS aborted", "Backup to QVRS failed")) return false;
  ShowErrorMessage("Backup to QVRS successful");
  return true;
}

bool TBackupWork::RestoreFromBackup() {
  TFileCmDlgInfo info;
  info.Title = "Restore from backup dialog";
  info.InitialDir = DataDir;
  info.DefaultExt.clear();
  info.FileName.clear();
  info.Filter = Extension == "*.KBK"
                    ? "Kivo Backup (*.KBK)|*.KBK|Kivo Backup (*.ZIP)|*.ZIP|Backup Recovery (*.KB$),(*.ZI$)|*.KB$;*.ZI$"
                    : Extension;
  if (!ChooseArchive || !ChooseArchive(info)) return true;

  ArchiveName = info.FileName;
  // A chosen archive that is not there fails without a word. Anything else
  // that is no regular file (a FIFO, a device, a folder) is refused by the
  // open below, with the archive's name and the reason, never read.
  struct stat chosen {};
  if (::stat(ArchiveName.c_str(), &chosen) != 0 && errno == ENOENT) return false;

  zip::ZipArchive archive;
  archive.SetFreeSpaceQuery([](const std::string& path) { return UI().AvailableDiskBytes(path); });
  if (const zip::ZipResult opened = archive.Open(ArchiveName); !opened) {
    ShowErrorMessage(opened.error);
    return false;
  }
  const std::vector<zip::ZipMemberInfo>& members = archive.Members();
  std::vector<std::string> tagged;
  for (const zip::ZipMemberInfo& member : members)
    if (!IsArchiveExtension(UpperExtension(member.name))) tagged.push_back(member.name);

  // Everything that can be known of the archive is checked before the user
  // is asked anything: the members' names and kinds, and their sizes
  // against the free space of the data folder.
  if (const zip::ZipResult checked = archive.Check(tagged, TargetDir); !checked) {
    ShowErrorMessage(checked.error);
    return false;
  }
  // The families the archive writes are this restore's until it ends.
  std::vector<sys::FamilyLock> locks;
  for (const std::string& name : tagged) {
    locks.push_back(LockFileFamily(JoinPath(TargetDir, name)));
    if (!locks.back()) return false;
  }

  // The archive's families, in the order of their first members: a member
  // whose base name is another member's followed by "A" (the companion's
  // additional-information table) belongs to that member's family.
  struct Family {
    std::string base;                  // as the family's first member writes it
    std::vector<std::string> members;  // in the archive's order
  };
  std::vector<Family> families;
  const auto familyOf = [&tagged](const std::string& name) {
    const std::string base = BaseNameOf(name);
    if (base.size() > 1 && (base.back() == 'A' || base.back() == 'a')) {
      const std::string shorter = base.substr(0, base.size() - 1);
      for (const std::string& other : tagged)
        if (EqualIgnoringCase(BaseNameOf(other), shorter)) return shorter;
    }
    return base;
  };
  for (const std::string& name : tagged) {
    const std::string base = familyOf(name);
    const auto known = std::find_if(families.begin(), families.end(),
                                    [&](const Family& f) { return EqualIgnoringCase(f.base, base); });
    if (known != families.end())
      known->members.push_back(name);
    else
      families.push_back({base, {name}});
  }

  // When a file of the archive is already there, the whole family of the
  // first member it restores is replaced, or nothing is extracted.
  std::vector<std::string> entries = EntriesOf(TargetDir);
  const auto exists = [&entries](const std::string& name) { return !EntryNamed(entries, name).empty(); };
  std::vector<std::string> toDelete;
  const auto replaceFamily = [&](const std::string& base) {
    for (const std::string& name : FileFamily(TargetDir, base)) toDelete.push_back(name);
  };
  if (std::any_of(tagged.begin(), tagged.end(), exists)) {
    const std::string family = BaseNameOf(tagged.front());
    if (AskOverwrite(family)) {
      replaceFamily(family);
    } else {
      OverwriteAnswer = 1;
    }
  }
  if (OverwriteAnswer != 0) return false;

  // Every other family that would replace files still there: only the
  // first is asked about. A family allowed is replaced whole, as the first
  // is (none of its older files stays beside the restored ones); a family
  // refused, or not asked about, is left out whole and keeps its files.
  std::vector<std::string> extract;
  std::vector<std::string> leftOut;  // families left out without a question
  bool refused = false;
  for (const Family& family : families) {
    const bool inTheWay = std::any_of(family.members.begin(), family.members.end(), [&](const std::string& name) {
      const std::string existing = EntryNamed(entries, name);
      return !existing.empty() && std::find(toDelete.begin(), toDelete.end(), existing) == toDelete.end();
    });
    if (inTheWay) {
      const bool asked = OverwriteAnswer == 0;
      const bool allowed = asked && AskOverwrite(family.base);
      if (asked) OverwriteAnswer = allowed ? 2 : 1;
      if (!allowed) {
        refused = true;
        if (!asked) leftOut.push_back(family.base);
        continue;
      }
      replaceFamily(family.base);
    }
    extract.insert(extract.end(), family.members.begin(), family.members.end());
  }
  if (!extract.empty()) {
    if (const zip::ZipResult done = archive.Extract(extract, TargetDir, toDelete); !done) {
      ShowErrorMessage(done.error);
      return false;
    }
  }
  for (const std::string& base : leftOut)
    ShowErrorMessage(base + " was not restored from " + ArchiveName + ": its files in " + TargetDir + " are kept.");
  return !refused;
}

}  // namespace kivo::app
