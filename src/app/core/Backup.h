#pragma once
// Backup, shipment and restore of a record file's family in zip archives:
// the work behind the backup dialog, without any window.
//
// A backup packs every file of the input file's family from the data folder
// into <backup folder>/<base>.KBK; a shipment packs the same family under
// the shipment name (<ShipmentName>.KBK), or only its .10N and .VLN files
// (<ShipmentName>.ZIP); a restore extracts an archive into the data folder.
// An archive that is replaced is kept, one generation, under its name with
// "$" as the last character (.KB$, .ZI$).
//
// The data files are never renamed for a shipment: each file is stored
// under the shipment name as a member, so the data folder stays as it was
// whatever happens while the archive is written.
#include <functional>
#include <string>
#include <vector>

#include "shared/FileCmDlgInfo.h"

namespace kivo::app {

enum TBackupMode : int { bmBackup = 0, bmShipment = 1, bmRestore = 2 };

// ---- file names --------------------------------------------------------

// Extensions of archives: left out of a backup or shipment and not
// extracted by a restore (.ZIP .ZI$ .KB$ .SB$ .SF$ .SFB .PB$ .SUP .SU$).
bool IsArchiveExtension(const std::string& extension);
// Extensions the removal after a backup never deletes.
bool IsKeptFromRemoval(const std::string& extension);
// The backup's exclusion mask "*.?BK": a three-character extension ending
// in "BK" (any letter case).
bool MatchesBackupExclusion(const std::string& fileName);

// The part of a file name before its last "." (the whole name without one).
std::string BaseNameOf(const std::string& fileName);
// Whether fileName belongs to the family of base: its base name is base,
// or base followed by "A" (the companion's additional-information table),
// compared without regard to ASCII letter case. Never a prefix match.
bool IsInFileFamily(const std::string& fileName, const std::string& base);
// The regular files of base's family in folder, sorted by name.
std::vector<std::string> FileFamily(const std::string& folder, const std::string& base);

// A folder and a file name joined with one "/".
std::string JoinPath(const std::string& folder, const std::string& name);
// The archive's kept name: its last character replaced by "$".
std::string KeptArchiveName(const std::string& path);

// ---- the dialog --------------------------------------------------------

// The list entry of a removable drive and the label that marks it.
inline constexpr const char* kFloppyLabel = " FLOPPY";
inline constexpr const char* kSelectOtherLocation = "SELECT OTHER LOCATION";

// The mount points of removable media (the drives listed for a backup),
// read from the mount table; sysBlockDir holds the kernel's block-device
// entries. Sorted.
std::vector<std::string> RemovableMediaFolders(const std::string& mountsFile = "/proc/self/mounts",
                                               const std::string& sysBlockDir = "/sys/class/block");

// What the backup dialog is shown with and what it answers.
struct TBackupDialogAnswers {
  // In.
  TBackupMode Mode = bmBackup;
  std::string DefaultLocation;
  std::vector<std::string> Locations;  // the list's entries, in order
  int SelectedLocation = -1;           // the entry selected at first
  bool ShowRemoveBox = true;           // "Remove files when done" (backup only)
  // In: the folder to write to; out: the one chosen.
  std::string TargetDir;
  // Out.
  bool Started = false;              // the work is to run
  bool RemoveFilesWhenDone = false;  // the check box's state when it closed
};

// A click on a list entry: a non-empty entry becomes the target folder,
// cut before " FLOPPY".
void ChooseLocationEntry(TBackupDialogAnswers& answers, const std::string& entry);
// When the target is "SELECT OTHER LOCATION": asks selectDirectory for a
// folder from the default location. A folder that does not exist (or none
// chosen) gives "No backup path selected." and false; otherwise it becomes
// the target. True when there is nothing to choose.
bool ResolveOtherLocation(TBackupDialogAnswers& answers,
                          const std::function<std::string(const std::string& initialDir)>& selectDirectory);

// Shows the backup dialog modally and fills the answers.
using TBackupDialogHook = std::function<void(TBackupDialogAnswers& answers)>;
// Runs the open-file dialog on the block; true with the chosen path in its
// FileName, false when cancelled.
using TArchivePickerHook = std::function<bool(TFileCmDlgInfo& info)>;

// ---- the work ------------------------------------------------------------

class TBackupWork {
 public:
  std::string DefaultLocation;
  // The archive's file name; its extension becomes Extension when the work
  // starts. After a restore, the full path of the archive chosen.
  std::string ArchiveName;
  std::string DataDir;    // the files to archive; in a restore, where the picker starts
  std::string TargetDir;  // where the archive goes; in a restore, where it is extracted
  std::string Extension;  // ".KBK" or ".ZIP"; "*.KBK" (the picker's pattern) for a restore
  std::string ShippedFileName;  // file name of the input file of a shipment
  TBackupMode Mode = bmBackup;
  bool Failed = false;
  int OverwriteAnswer = 0;  // 0 not asked, 1 refused, 2 allowed
  bool RemoveFilesChecked = false;
  std::vector<std::string> Locations;
  int SelectedLocation = -1;

  // The restore's archive picker; without one the picker counts as
  // cancelled.
  TArchivePickerHook ChooseArchive;
  // The removable media to list; RemovableMediaFolders by default.
  std::function<std::vector<std::string>()> RemovableMedia;

  void SetArchiveName(const std::string& name) { ArchiveName = name; }
  // Ignored in a restore.
  void SetTargetDir(const std::string& folder);
  // Set the mode; the first two fill the location list: the removable
  // media, the default location (selected) and "SELECT OTHER LOCATION".
  void InitForBackup();
  void InitForShipment();
  void InitForRestore() { Mode = bmRestore; }

  // The work of the mode.
  bool Start();
  bool BackupFiles();
  bool BackupForShipment();
  // Asks for an archive and extracts it into TargetDir. True also when the
  // picker was cancelled (ArchiveName is then unchanged).
  bool RestoreFromBackup();

 private:
  void FillLocations();
  struct Packed {
    bool ok = false;
    bool keptRenameFailed = false;
    // Why the archive was not written (its member, if any, and the reason),
    // and the system's error number behind it (0: none).
    std::string reason;
    int systemError = 0;
  };
  // Writes the archive at path from the (member, file) pairs, keeping a
  // previous archive under its kept name.
  Packed WriteArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files);
  // Packs files (stored name, path) into archive; on a failure shows its
  // messages, ending with the mode's abort or failure text. False then.
  bool PackWithMessages(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files,
                        const char* abortedText, const char* failedText);
  // After a backup: deletes the packed files (member, path) from the data
  // folder, but no archive, as one commit. False, after a message that
  // names the file and why, when they cannot all be deleted; then none is.
  bool RemoveArchivedFiles(const std::vector<std::pair<std::string, std::string>>& files);
};

}  // namespace kivo::app
