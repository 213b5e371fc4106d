// The application object's backup, shipment and restore: the base
// operations run the backup dialog and its work with the parameters that
// TKivo sets; TKivo first makes sure the companion product does not hold
// the file's .DBF table.
#include <memory>
#include <string>

#include "app/core/Backup.h"
#include "app/core/FileMaintenance.h"
#include "app/core/Kivo.h"
#include "companion/SuperView.h"
#include "engine/RunFiles.h"
#include "platform/sys/FileNames.h"
#include "shared/FileFamilyLock.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

// The work object with the parameters common to backup and shipment, its
// location list filled for mode.
TBackupWork PreparedWork(const TGadroBase& base, TBackupMode mode) {
  TBackupWork work;
  work.RemovableMedia = base.BackupRemovableMedia;
  work.DefaultLocation = base.BkDefaultLocation;
  work.SetArchiveName(base.BkArchiveName);
  work.DataDir = base.BkDataDir;
  work.SetTargetDir(base.BkTargetDir);
  work.Extension = base.BkExtension;
  if (mode == bmShipment) {
    work.ShippedFileName = base.BkShippedFileName;
    work.InitForShipment();
  } else {
    work.InitForBackup();
  }
  return work;
}

// Shows the dialog of work and runs the work when the user started it;
// the dialog's answers.
TBackupDialogAnswers RunDialog(const TGadroBase& base, TBackupWork& work, bool showRemoveBox) {
  TBackupDialogAnswers answers;
  answers.Mode = work.Mode;
  answers.DefaultLocation = work.DefaultLocation;
  answers.Locations = work.Locations;
  answers.SelectedLocation = work.SelectedLocation;
  answers.ShowRemoveBox = showRemoveBox;
  answers.TargetDir = work.TargetDir;
  if (base.ShowBackupDialog) base.ShowBackupDialog(answers);
  if (answers.Started) {
    work.TargetDir = answers.TargetDir;
    work.RemoveFilesChecked = showRemoveBox && answers.RemoveFilesWhenDone;
    work.Start();
  }
  return answers;
}

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

// ---- TGadroBase ----------------------------------------------------------

bool TGadroBase::FileBackup() {
  RemoveFilesWhenDone = false;
  TBackupWork work = PreparedWork(*this, bmBackup);
  RemoveFilesWhenDone = RunDialog(*this, work, true).RemoveFilesWhenDone;
  const bool exists = !FileName.empty() && sys::FindExistingFile(FileName).has_value();
  if (!exists) FileName.clear();
  return exists;
}

bool TGadroBase::FileSend() {
  TBackupWork work = PreparedWork(*this, bmShipment);
  RunDialog(*this, work, false);
  return true;
}

bool TGadroBase::FileRestore() {
  TBackupWork work;
  work.DataDir = BkDataDir;
  work.SetTargetDir(BkTargetDir);
  work.Extension = BkExtension;
  work.InitForRestore();
  work.ChooseArchive = ChooseBackupArchive;
  const bool restored = work.RestoreFromBackup();
  BkArchiveName = restored ? sys::FileNameOf(work.ArchiveName) : std::string();
  return restored;
}

// ---- TKivo ------------------------------------------------------------------

namespace {

// False, after its message, when the companion product holds the open
// file's .DBF table.
bool CompanionTableFree(TKivo& kivo) {
  if (!PathExists(sys::ResolveExistingPath(ReplaceExtension(kivo.FileName, ".DBF")))) return true;
  auto view = std::make_unique<companion::TSuperView>(kivo.FileName, 0);
  kivo.SuperView = view.get();
  const bool opened = view->Open(sys::FileNameOf(view->DbfName), WithSlash(kivo.DataPath));
  const bool held = !opened && view->Context && view->Context->errorCode == 70;
  if (!held) view->Close();
  view.reset();
  kivo.SuperView = nullptr;
  if (held) {
    ShowErrorMessage("SuperGadro is using file.\nCannot Backup .DBF file.\nBackup Aborted.");
    return false;
  }
  return true;
}

}  // namespace

bool TKivo::FileBackup() {
  // The removal after the backup deletes the family's files.
  const sys::FamilyLock lock = LockFileFamily(FileName);
  if (!lock) return false;
  if (!CompanionTableFree(*this)) return false;
  const std::string backupFolder = BackupFolder();
  BkDefaultLocation = backupFolder;
  BkArchiveName = sys::FileNameOf(FileName);
  BkDataDir = DataPath;
  BkTargetDir = backupFolder;
  BkExtension = ".KBK";
  return TGadroBase::FileBackup();
}

bool TKivo::FileSend() {
  if (!CompanionTableFree(*this)) return false;
  const std::string backupFolder = BackupFolder();
  BkDefaultLocation = backupFolder;
  BkArchiveName = GetShipmentName(FileName);
  BkDataDir = DataPath;
  BkTargetDir = backupFolder;
  BkExtension = ".KBK";
  BkShippedFileName = sys::FileNameOf(FileName);
  return TGadroBase::FileSend();
}

bool TKivo::BackupVln() {
  const std::string backupFolder = BackupFolder();
  BkDefaultLocation = backupFolder;
  BkArchiveName = GetShipmentName(FileName);
  BkDataDir = DataPath;
  BkTargetDir = backupFolder;
  BkExtension = ".ZIP";
  BkShippedFileName = sys::FileNameOf(FileName);
  return TGadroBase::FileSend();
}

bool TKivo::FileRestore() {
  BkDefaultLocation = BackupFolder();
  BkDataDir = BkDefaultLocation;
  BkTargetDir = DataPath;
  BkExtension = "*.KBK";
  TGadroBase::FileRestore();
  bool result = false;
  FileName.clear();
  if (!BkArchiveName.empty()) {
    const std::string kin = ReplaceExtension(WithSlash(DataPath) + BkArchiveName, ".KIN");
    if (const auto found = sys::FindExistingFile(kin)) {
      FileName = *found;
      result = true;
    }
  }
  engine::SharedRunFiles().SetRunFileNames(FileName, TablePath + "/");
  return result;
}

}  // namespace kivo::app
