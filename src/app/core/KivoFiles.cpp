// The application object's file commands: open, close and new, the about
// box, and the viewing of a file and of the reports of the View menu.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/core/FileMaintenance.h"
#include "app/core/Kivo.h"
#include "engine/RecordReports.h"
#include "engine/RunFiles.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

constexpr const char* kKivoDefaultExt = "*.kin";
constexpr const char* kKivoFilter =
    "KIVO files (*.kin)|*.kin|Answer files (*.ans)|*.ANS|Velstan files (*.vln)|*.VLN";
constexpr std::size_t kNewFileNameLength = 7;
constexpr std::size_t kRecordWidth = 261;

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string TrimBlanks(const std::string& text) { return TrimLeftBlanks(TrimRightBlanks(text)); }

// The header record of a new file: data year, state code, certificate
// "000000", coder status, lot, section and shipment, twelve "0", blanks, and
// "0" in column 44; exactly 261 characters. Empty when a field does not have
// its width.
std::string NewHeaderRecord(const HeaderFields& fields) {
  const std::string prefix = fields.Prefix();
  if (prefix.empty()) return {};
  std::string record = prefix.substr(0, 6) + "000000" + prefix.substr(6) + std::string(12, '0');
  record.resize(kRecordWidth, ' ');
  record[43] = '0';
  return record;
}

// "Cannot create file "PATH". " and why.
void SayNotCreated(const std::string& path, const std::string& why) {
  ShowErrorMessage("Cannot create file \"" + path + "\". " + why);
}

// Creates path, which does not exist (the caller holds its family's lock
// and has looked), holding bytes alone: written whole under a temporary
// name of the family's commit, then given its name. On failure says so
// with the reason and leaves no file behind.
bool CreateFileHolding(const std::string& path, const std::string& bytes) {
  sys::FileCommit commit(path);
  if (!commit.Ready()) {
    SayNotCreated(path, commit.Problem());
    return false;
  }
  std::FILE* file = commit.CreateStagedStream(path);
  bool written = file != nullptr && sys::WriteAll(file, bytes);
  int error = errno;
  if (file != nullptr && !sys::CloseChecked(file) && written) {
    written = false;
    error = errno;
  }
  if (written && commit.Commit()) return true;
  // The reason alone, as the file is named already; a commit's own
  // sentence names what stands in the way.
  SayNotCreated(path, CommitFailureReason(commit, path, written ? errno : error));
  return false;
}

}  // namespace

// ---- TGadroBase ----------------------------------------------------------

bool TGadroBase::FileOpen() {
  if (FileIsOpen) {
    if (!ConfirmYesNo("The File " + FileName + " is still open, close it?")) return false;
    FileClose();
  }
  GetFileSpec(FileDlgInfo, 0);
  FileDlgInfo.Title = "Open";
  if (!RunOpenDialog || !RunOpenDialog(FileDlgInfo)) return false;
  const std::string chosen = FileDlgInfo.FileName;

  // The folders are compared as folders: on this system "/data" and
  // "/DATA" are two folders, and the file keeps the name it has.
  const std::string dir = WithoutTrailingSlash(sys::DirectoryOf(chosen));
  if (sys::SameFolder(dir, FileDlgInfo.InitialDir)) {
    FileName = chosen;
    return true;
  }
  if (!ConfirmYesNo("Opening file will change default directory.\nDo you wish to do this?")) return false;
  DataPath = dir;
  FileName = chosen;
  Options->WriteValueIfExists("DataPath", DataPath, "UseAppName");
  return true;
}

void TGadroBase::GetFileSpec(TFileCmDlgInfo& /*info*/, int /*kind*/) {}

bool TGadroBase::FileNew() {
  if (FileIsOpen) {
    // No keeps the open file open and current.
    if (!ConfirmYesNo("Close File: " + FileName)) return false;
    FileClose();
  }
  std::string name;
  if (!QueryNewFileName(name)) return false;
  FileName = name;
  return true;
}

bool TGadroBase::QueryNewFileName(std::string& name) {
  std::optional<std::string> entered = AskNewFileName ? AskNewFileName() : std::nullopt;
  while (entered && TrimBlanks(*entered).size() != kNewFileNameLength) {
    ShowErrorMessage("File Name must be EXACTLY 7 characters.");
    entered = AskNewFileName();
  }
  if (!entered) return false;
  // The extension of the open dialog's default, as files are created here:
  // upper case.
  TFileCmDlgInfo info;
  GetFileSpec(info, 0);
  const std::size_t dot = info.DefaultExt.find('.');
  name = TrimBlanks(*entered) + (dot == std::string::npos ? std::string() : UpperAscii(info.DefaultExt.substr(dot)));
  return true;
}

void TGadroBase::ShowAbout() {
  if (ShowAboutBox) ShowAboutBox("About " + ProductTitle, ProductTitle, Version);
}

void TGadroBase::ViewFile(const std::string& path) {
  if (ShowReportViewer) ShowReportViewer(path, "Viewing File: " + path);
}

// ---- TKivo ---------------------------------------------------------------

bool TKivo::FileOpen() {
  DebugOut("TKivo::FileOpen() called.");
  bool opened;
  if (AutoOpening) {
    FileName = LastFileOpened;
    opened = !FileName.empty() && sys::FindExistingFile(FileName).has_value();
  } else {
    opened = TGadroBase::FileOpen();
  }
  if (opened) FileIsOpen = true;
  engine::SharedRunFiles().SetRunFileNames(FileName, TablePath + "/");
  return opened;
}

void TKivo::GetFileSpec(TFileCmDlgInfo& info, int kind) {
  DebugOut("Called - TKivo::GetFileSpec()");
  if (kind == 4) return;
  info.InitialDir = DataFolder();
  info.FileName.clear();
  if (AppCode == "KIVO") {
    info.DefaultExt = kKivoDefaultExt;
    info.Filter = kKivoFilter;
  }
}

bool TKivo::FileClose() {
  DebugOut("Closing File" + FileName);
  FileName.clear();
  FileIsOpen = false;
  return true;
}

bool TKivo::FileNew() {
  if (!TGadroBase::FileNew()) return false;
  // A new file is current but not open.
  FileIsOpen = false;
  FileName = WithoutTrailingSlash(DataFolder()) + "/" + FileName;

  // Whatever stops the creation leaves no name behind: no file stands
  // under it.
  const auto refuse = [this] {
    FileName.clear();
    return false;
  };
  // The family is this creation's from before its name is looked for
  // until the file stands there: no other coder's operation makes it, or
  // anything of its family, meanwhile.
  const sys::FamilyLock lock(FileName);
  if (!lock) {
    // Another process's operation on the family is said in the lock's own
    // sentence; a lock that cannot be taken at all (the folder missing or
    // not writable) means that the file cannot be created.
    if (lock.InUse())
      ShowErrorMessage(lock.Refusal());
    else
      SayNotCreated(FileName, lock.Refusal());
    return refuse();
  }
  if (sys::FindExistingFile(FileName)) {
    ShowErrorMessage("File already exists.  Creation cancelled.");
    return refuse();
  }
  // The state picker's lists; without them the header dialog cannot run
  // (the list says why).
  if (!States.Load(TablePath)) return refuse();
  Header.Clear();
  if (!ShowHeaderDialog || !ShowHeaderDialog(Header, States)) return refuse();
  // A program that takes no lock may have made it while the dialog was
  // open: it is never replaced.
  if (sys::FindExistingFile(FileName)) {
    ShowErrorMessage("File already exists.  Creation cancelled.");
    return refuse();
  }
  // The dialog accepts only complete fields.
  const std::string header = NewHeaderRecord(Header);
  if (header.empty() || !CreateFileHolding(FileName, header)) return refuse();
  return true;
}

bool TKivo::ViewFileWithExt(const std::string& ext) {
  const std::string path = Sibling(ext);
  const std::optional<std::string> found = sys::FindExistingFile(path);
  if (!found) {
    ShowErrorMessage("The File:" + path + ", could not be found.");
    return false;
  }
  ViewFile(*found);
  return true;
}

// The listings are viewed where they were written: beside the open file,
// or in the coder's own folder when that is where they had to go.
bool TKivo::ViewInfileReport(const std::string& ext) {
  // The run files of the open file, whatever run was named last.
  std::string listing;
  if (!engine::BuildInfileReport(engine::MakeRunFileNames(FileName, TablePath + "/"), ext, &listing)) {
    ShowErrorMessage("No Report Generated");
    return false;
  }
  ViewFile(listing);
  return true;
}

bool TKivo::ViewUCControlTable() {
  std::string table;
  if (!engine::MakeUcControlReport(FileName, &table)) {
    ShowErrorMessage("No Report Generated");
    return false;
  }
  ViewFile(table);
  return true;
}

bool TKivo::ViewRejectMessages() {
  std::string listing;
  if (!engine::ListRejectMessages(engine::MakeRunFileNames(FileName, TablePath + "/"), &listing)) {
    ShowErrorMessage("No Report Generated");
    return false;
  }
  ViewFile(listing);
  return true;
}

}  // namespace kivo::app
