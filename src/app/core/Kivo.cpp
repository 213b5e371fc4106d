/*
 * Implements the application object's start-up and shutdown, its folders, the tables listing, the
 * answer-file swap around an .ANS run and the certificate sequence check. The TGadroBase
 * constructor creates the options object on the settings file in the executable's folder.
 * LoadSettings loads or defaults the settings section, then ApplyOptions copies it into the path
 * and flag fields that the folder helpers and file operations read. TKivo sets its identity and
 * CriticalTable before LoadSettings, because the options receive CriticalTable before loading.
 * TKivo's destructor records the last file in the options, and the base destructor, which runs
 * after it, saves them.
 */
#include "app/core/Kivo.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/core/DataWrapper.h"
#include "app/core/FileMaintenance.h"
#include "engine/RecordUtilities.h"
#include "engine/RunFiles.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"
#include "shared/Edition.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

constexpr const char* kIniName = "HALV2003.ini";

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Keeps a lone "/" so the root stays the root: "/opt/kivo//" becomes "/opt/kivo", and "//" becomes
// "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// RenameWithBackup(source, target), one commit of target's family. False
// when source did not become target; a link of another user's at source
// that was not read through adds the sentence that names it to why, on a
// line of its own.
bool RenameAnswerFile(const std::string& source, const std::string& target, std::string& why) {
  sys::FileCommit commit(sys::ResolveExistingPath(target));
  if (!RenameWithBackup(commit, source, target)) {
    // errno is read right after the failed rename, before building the message can change it.
    if (const int error = errno; error == sys::kForeignLink) why += "\n" + sys::ErrorText(error);
    return false;
  }
  // A completed rename still fails when the commit does not take.
  return commit.Commit();
}

}  // namespace

// ---- TGadroBase --------------------------------------------------------

TGadroBase::TGadroBase(const std::string& exeDir) : exeDir_(exeDir) {
  // The trailing slash lets exeDir_ + kIniName and exeDir_ + "Backup" join as paths; an empty
  // exeDir stays empty.
  if (!exeDir_.empty() && exeDir_.back() != '/') exeDir_ += '/';
  DebugOut("Ctor - GadroBase class");
  Options = std::make_unique<TGadroOptions>(exeDir_ + kIniName);
}

TGadroBase::~TGadroBase() {
  // A command-line run ends without writing anything back.
  if (!CommandLineRun && Options->IsModified()) Options->SaveSection();
  DebugOut("Dtor - GadroBase class");
}

void TGadroBase::LoadSettings() {
  // The options get CriticalTable before LoadSection, so subclasses must set it before calling
  // LoadSettings.
  Options->CriticalTable = CriticalTable;
  if (!Options->LoadSection(GetAppName())) {
    Options->SaveSection();
    // Settings that could not be written are used from memory for this
    // run: the defaults, not empty paths.
    if (Options->LastSaveSucceeded()) Options->LoadSection(GetAppName());
  }
  ApplyOptions();
}

void TGadroBase::ApplyOptions() {
  DataPath = Options->GetDataPath();
  TablePath = Options->GetTablePath();
  BackupPath = Options->GetBackupPath();
  RUVPath = Options->GetRUVPath();
  LastFileOpened = Options->GetLastFileOpened();
  AutoOpenLastFile = Options->GetAutoOpenLastFileOpened();
  MultipleCauseActive = Options->GetMultipleCauseActive();
}

std::string TGadroBase::DataFolder() const { return DataPath.empty() ? WithoutTrailingSlash(exeDir_) : DataPath; }

std::string TGadroBase::BackupFolder() const {
  if (!BackupPath.empty()) return BackupPath;
  const std::string folder = exeDir_ + "Backup";
  // A folder that cannot be made is said by the operation that writes into
  // it.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) DebugOut("Backup folder not made: " + folder);
  return folder;
}

bool TGadroBase::ReopenLastFile() {
  // When no section was loaded, or auto-open is off, nothing is opened.
  if (!AutoOpenLastFile || !Options->Loaded) return false;
  // AutoOpening is true only for the duration of this FileOpen call and is cleared after it
  // returns.
  AutoOpening = true;
  const bool opened = FileOpen();
  AutoOpening = false;
  return opened;
}

bool TGadroBase::EditOptions() {
  // Nothing is saved or applied when Edit reports no change.
  if (!Options->Edit(FileIsOpen)) return false;
  Options->SaveSection();
  ApplyOptions();
  return true;
}

bool TGadroBase::ListTablesDir(sys::FileCommit* commit) {
  struct Entry {
    std::string name;
    struct stat info;
  };
  std::vector<Entry> entries;
  // An unreadable tables folder gives an empty listing, which is still written; entries that stat
  // cannot read are left out.
  if (DIR* dir = ::opendir(TablePath.c_str())) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      Entry entry{name, {}};
      if (::stat((TablePath + "/" + name).c_str(), &entry.info) == 0) entries.push_back(entry);
    }
    ::closedir(dir);
  }
  // Sorted by byte order of the name, so "B" comes before "a".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  std::string listing;
  for (const Entry& e : entries) {
    std::tm local{};
    const std::time_t when = e.info.st_mtime;
    ::localtime_r(&when, &local);
    char line[64];
    std::snprintf(line, sizeof line, "%s  %02d:%02d  ", FormatDateText(local, 2).c_str(), local.tm_hour,
                  local.tm_min);
    char size[32];
    // Folders show "<DIR>", and files their size right-aligned in 14 columns, so 2048 becomes ten
    // spaces followed by "2048".
    if (S_ISDIR(e.info.st_mode))
      std::snprintf(size, sizeof size, "%14s", "<DIR>");
    else
      std::snprintf(size, sizeof size, "%14lld", static_cast<long long>(e.info.st_size));
    // Each line ends in CRLF.
    listing += std::string(line) + size + "  " + e.name + "\r\n";
  }
  const std::string path = ReplaceExtension(FileName, ".TBK");
  if (commit == nullptr) {
    if (sys::ReplaceFileContents(path, listing)) return true;
  } else if (!commit->Stage(path, true).empty()) {
    sys::ReplacingFileWriter writer(path, *commit);
    if (writer.Open() && writer.Write(listing) && writer.Commit()) return true;
  }
  ShowWriteError(path, errno);
  return false;
}

// ---- TKivo -------------------------------------------------------------

TKivo::TKivo(const std::string& exeDir, bool commandLine) : TGadroBase(exeDir) {
  const Edition& edition = CurrentEdition();
  AppName = "Kivo";
  Signature = "KIVO is my Name";
  ProductTitle = "KIVO for Windows";
  Version = edition.version;
  // Built before LoadSettings, which passes it to the options.
  CriticalTable = std::string("TABA") + edition.tableSuffix;
  CommandLineRun = commandLine;
  DebugOut("ctoring KIVO" + Signature);

  // Running in TKivo's constructor, LoadSettings reaches TKivo's ApplyOptions override.
  LoadSettings();
  if (!commandLine) ReopenLastFile();
  InfoURL = Options->GetInfoURL();
  // Read from the "SuperGADRO" section of the same settings file, with a default when it is
  // absent.
  AIBackgroundColor = ReadIniColor(Options->IniFileName, "SuperGADRO", "AIBackgroundColor", kDefaultSuperGadroColor);
}

TKivo::~TKivo() {
  DebugOut("dtoring TKivo");
  if (CommandLineRun) return;
  // The base destructor, which runs after this one, saves these values when they changed the
  // options.
  Options->SetLastFileOpened(FileName);
  Options->SetAutoOpenLastFileOpened(!FileName.empty());
  if (FileName.empty()) FileIsOpen = false;
}

std::string TKivo::Sibling(const std::string& ext) const { return ReplaceExtension(FileName, ext); }

bool TKivo::PrepareAnsFile() {
  // Only an .ANS file, in any letter case, needs the swap; any other file counts as prepared.
  if (UpperAscii(ExtensionOf(FileName)) != ".ANS") return true;
  const std::string kin = Sibling(".KIN");
  const std::string ki2 = Sibling(".KI2");
  // An existing .KIN is parked as .KI2 first, so the answer file can take the .KIN name.
  const bool parked = sys::FindExistingFile(kin).has_value();
  std::string why;
  if (parked && !RenameAnswerFile(kin, ki2, why)) {
    ShowErrorMessage("Unable to safely rename .KIN file." + why);
    return false;
  }
  if (!RenameAnswerFile(FileName, kin, why)) {
    ShowErrorMessage("Unable to safely rename .ANS file." + why);
    // Puts the parked .KIN back; the outcome of this rename is not checked.
    if (parked) RenameWithBackup(ki2, kin);
    return false;
  }
  return true;
}

bool TKivo::RestoreAnsFile() {
  if (UpperAscii(ExtensionOf(FileName)) != ".ANS") return true;
  const std::string kin = Sibling(".KIN");
  std::string why;
  // A missing .KIN is an error, since PrepareAnsFile moved the answer file there.
  if (!sys::FindExistingFile(kin) || !RenameAnswerFile(kin, FileName, why)) {
    ShowErrorMessage("Error in restoring ANS file." + why);
    return false;
  }
  const std::string ki2 = Sibling(".KI2");
  // A .KI2 exists only when PrepareAnsFile parked a .KIN, which now returns to its name.
  if (sys::FindExistingFile(ki2) && !RenameAnswerFile(ki2, kin, why)) {
    ShowErrorMessage("Unable to safely rename .KI2 file." + why);
    return false;
  }
  return true;
}

// ---- TKivo: certificate sequence check ----------------------------------

bool TKivo::SequenceCheck() {
  const std::string path = sys::ResolveExistingPath(FileName);
  TDataWrapper records(path, "Kivo");
  TSequenceCheck check(records);

  std::FILE* file = sys::OpenRegularStream(path);
  if (file == nullptr) return false;
  std::string first, last;
  // Reads the file's first and last certificate numbers as text; they become the proposed range.
  engine::GetFirstLastCertificate(file, first, last, GetFileByteSize(path));
  std::fclose(file);
  check.BeginNumber = TDataWrapper::ToNumber(first);
  check.EndNumber = TDataWrapper::ToNumber(last);
  check.Dialog = SequenceCheckDialog;
  check.PleaseWait = SequenceCheckPleaseWait;

  bool done;
  try {
    done = check.Execute();
  } catch (const CertificateNumberError& error) {
    ShowErrorMessage(error.what());
    return false;
  }
  if (!done) {
    ShowErrorMessage("Sequence check aborted.");
    return false;
  }
  // The .SSQ report is shown only after a completed check.
  ViewFileWithExt(".SSQ");
  return true;
}
// ---- end of certificate sequence check -----------------------------------

}  // namespace kivo::app
