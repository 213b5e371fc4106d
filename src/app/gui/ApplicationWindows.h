#pragma once
// The windows that the application object's operations ask through.
namespace kivo::app {

class TKivo;
class THeaderInfoDlg;

// Installs into kivo: the header dialog (dialog, which must outlive kivo's
// use of it) with the state picker for its unknown state codes, the state
// picker for loaded headers, the one-number question box, the open dialog,
// the new-file dialog, the about box, the report viewer, and the backup
// dialog with the archive picker of a restore.
void InstallApplicationWindows(TKivo& kivo, THeaderInfoDlg& dialog);

}  // namespace kivo::app
