// The application object's record-file maintenance: the format and data-year
// checks of the open file, the column rewrites (Undo '2', the first-digit
// reset), the rebuild of the .GRJ and the copy of the .VLN to the backup
// folder.
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "app/core/FileMaintenance.h"
#include "app/core/Kivo.h"
#include "app/core/MaintenanceFiles.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "shared/Edition.h"
#include "shared/FileFamilyLock.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kRecordWidth = 261;

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first line of path (whole, without its line end); nullopt when the
// file cannot be opened. A file without a line gives an empty line.
std::optional<std::string> FirstLineOf(const std::string& path) {
  std::FILE* file = sys::OpenRegularStream(path);
  if (file == nullptr) return std::nullopt;
  std::string line;
  ReadTextLine(line, kWholeLine, file);
  std::fclose(file);
  return line;
}

// Column (from 1) of line, or '\0' beyond its end.
char ColumnChar(const std::string& line, std::size_t column) {
  return column >= 1 && column <= line.size() ? line[column - 1] : '\0';
}

// Says what stopped a rewrite or a split: the file (what was written by
// the name of the file it was to replace) and the reason.
void ShowLineFileFault(const LineFileFault& fault) {
  if (fault.reading)
    ShowErrorMessage("Unable to read file - " + fault.path + "\n" + sys::OpenErrorText(fault.error));
  else
    ShowWriteError(fault.path, fault.error);
}

}  // namespace

bool TKivo::CheckFileFormat() {
  const std::string path = sys::ResolveExistingPath(FileName);
  std::string line;
  if (GetFileByteSize(path) < 12) {
    const auto grj = FirstLineOf(ExistingSibling(FileName, ".GRJ"));
    if (!grj) return true;
    if (IsLetter(ColumnChar(*grj, 5))) return true;
    line = *grj;
  } else {
    const auto first = FirstLineOf(path);
    if (!first) return false;
    line = *first;
  }

  const std::size_t length = line.size();
  const std::string ext = UpperAscii(ExtensionOf(FileName));
  const std::size_t expected = (ext == ".KIN" || ext == ".ANS") ? 261 : ext == ".VLN" ? 407 : 0;
  int format = 0;
  if (expected != 0 && length > expected) format = 2002;
  if (expected != 0 && length == expected) format = 2003;
  if (length == 260) format = 2002;
  if (IsDigit(ColumnChar(line, 5))) format = 2002;
  if (length == 406) format = 2003;
  if (expected == 407) format = 2003;
  if (format == 0) {
    if (ColumnsOf(line, 22, 8) == "00000000")
      format = 2003;
    else if (ColumnsOf(line, 22, 6) == "000000")
      format = 2002;
  }
  if (format == 0) {
    const char c172 = ColumnChar(line, 172);
    const char c173 = ColumnChar(line, 173);
    if (c172 != '\0' && c173 != '\0' && std::string_view("YNUX").find(c172) != std::string_view::npos &&
        std::string_view("YNPUC").find(c173) != std::string_view::npos)
      format = 2003;
  }
  if (format < 2003) {
    ShowErrorMessage("File Format is prior to 2003 or unknown.\nCannot open corrupt or outdated file.");
    return false;
  }
  return true;
}

bool TKivo::CheckDataYear() {
  const std::string path = sys::ResolveExistingPath(FileName);
  auto line = FirstLineOf(path);
  if (!line) return true;
  if (GetFileByteSize(path) < 12) {
    line = FirstLineOf(ExistingSibling(FileName, ".GRJ"));
    if (!line) return true;
  }
  if (WholeNumberOr0(ColumnsOf(*line, 1, 4)) == CurrentEdition().dataYear) return true;
  return ConfirmYesNo("Data Year from file doesn't match program data year.\nDo you wish to continue?");
}

bool TKivo::ReplaceColumnValue(int column, int length, const std::string& newValue, const std::string& oldValue) {
  if (column < 1 || length < 1) return false;
  const auto first = static_cast<std::size_t>(column);
  const auto width = static_cast<std::size_t>(length);
  std::string from = oldValue.substr(0, std::min(oldValue.size(), width));
  from.resize(width, ' ');
  std::string to = newValue.substr(0, std::min(newValue.size(), width));
  to.resize(width, ' ');
  const std::string path = sys::ResolveExistingPath(FileName);
  const sys::FamilyLock lock = LockFileFamily(path);
  if (!lock) return false;
  // The rewrite is a scratch file of the family's commit, made and written
  // through its staging folder, that becomes the file's new version there.
  sys::FileCommit commit(path);
  const std::string upd = sys::FileNameOf(ReplaceExtension(path, ".UPD"));
  const RewriteResult written = RewriteLines(path, commit.CreateScratchStream(upd), path, [&](std::string& line, bool) {
    if (line.size() < first - 1 + width) return true;
    if (oldValue.empty() || line.compare(first - 1, width, from) == 0) line.replace(first - 1, width, to);
    return true;
  });
  if (written != RewriteResult::Written) return false;
  if (!RenameScratchWithBackup(commit, upd, path) || !commit.Commit()) {
    ShowErrorMessage("File rename failed.");
    return false;
  }
  return true;
}

bool TKivo::SetColumnChar(char ch, int column) {
  if (column < 1) return false;
  const auto at = static_cast<std::size_t>(column);
  const auto setColumn = [&](std::string& line, bool) {
    if (line.size() >= at) line[at - 1] = ch;
    return true;
  };
  // The input, the .VLN, their kept generation and the deletion of the
  // run's results are one commit: when either file cannot be rewritten,
  // neither changes (the two would no longer match).
  const std::string path = sys::ResolveExistingPath(FileName);
  const sys::FamilyLock lock = LockFileFamily(path);
  if (!lock) return false;
  // Each rewrite is a scratch file of the family's commit, made and
  // written through its staging folder, that becomes the file's new
  // version there.
  sys::FileCommit commit(path);
  const std::string upd = sys::FileNameOf(path) + ".UPD";
  LineFileFault fault;
  const RewriteResult written = RewriteLines(path, commit.CreateScratchStream(upd), path, setColumn, &fault);
  // A file that cannot be opened for reading ends the command without a
  // message of its own; any other failure is said.
  if (written == RewriteResult::NoSource) return false;
  if (written != RewriteResult::Written) {
    ShowLineFileFault(fault);
    return false;
  }
  if (!RenameScratchWithBackup(commit, upd, path)) {
    ShowErrorMessage("File rename failed from .UPD to .KIN");
    return false;
  }

  const std::string vln = ExistingSibling(path, ".VLN");
  if (PathExists(vln) && vln != path) {
    const std::string vlnUpd = sys::FileNameOf(vln) + ".UPD";
    if (RewriteLines(vln, commit.CreateScratchStream(vlnUpd), vln, setColumn, &fault) != RewriteResult::Written) {
      ShowLineFileFault(fault);
      return false;
    }
    if (!RenameScratchWithBackup(commit, vlnUpd, vln)) {
      ShowErrorMessage("File rename failed from .UPD to .VLN.");
      return false;
    }
  }
  // The certificate numbers of the run's results no longer exist.
  for (const char* ext : {".VIN", ".KRJ", ".KMS"}) {
    if (const auto stale = sys::FindExistingFile(ReplaceExtension(path, ext)); stale && !commit.StageDeletion(*stale)) {
      ShowErrorMessage(CommitFailureText(commit, *stale, errno, "Unable to delete "));
      return false;
    }
  }
  if (!commit.Commit()) {
    ShowErrorMessage("File rename failed from .UPD to .KIN");
    return false;
  }
  return true;
}

char TKivo::AskFirstCertDigit() {
  if (!AskNumberText) return ' ';
  const std::string entered = AskNumberText("Set First Cert# Digit To: ", "Set First Digit To: ", "1");
  const std::string text = TrimLeftBlanks(TrimRightBlanks(entered));
  if (text.empty()) return ' ';
  const std::optional<int> number = ParseWholeNumber(text);
  if (!number) {
    // Not a whole number (a blank typed between digits): the command ends.
    ShowErrorMessage("'" + entered + "' is not a valid integer value.");
    return ' ';
  }
  const int value = *number;
  return value >= 0 && value <= 9 ? static_cast<char>('0' + value) : ' ';
}

bool TKivo::UndoReprocessedMarks() {
  const bool ok = ReplaceColumnValue(44, 1, "0", "2");
  ShowErrorMessage(ok ? "Update Complete" : "Update Failed");
  return ok;
}

bool TKivo::ResetFirstCertDigit() {
  if (!FileIsOpen) {
    ShowErrorMessage("Please open file and try again to reset first digit.");
    return false;
  }
  if (sys::FindExistingFile(ReplaceExtension(FileName, ".GRJ"))) {
    ShowErrorMessage("Cannot renumber while GRJ file exists");
    return false;
  }
  const char ch = AskFirstCertDigit();
  if (ch == ' ') return false;
  if (!SetColumnChar(ch, 7)) return false;
  ShowErrorMessage(std::string("First digit reset to ") + ch);
  return true;
}

bool TKivo::RebuildGrjFile() {
  // The input kept as .ORG, the input and the .GRJ split from it are one
  // commit: a split that fails leaves every file as it was.
  const std::string path = sys::ResolveExistingPath(FileName);
  const sys::FamilyLock lock = LockFileFamily(path);
  if (!lock) return false;
  const std::string org = ReplaceExtension(path, ".ORG");
  sys::FileCommit commit(path);
  if (!RenameWithBackup(commit, path, org)) {
    ShowErrorMessage("File rename failed.\nCannot rebuild GRJ.");
    return false;
  }
  const std::string grj = ExistingSibling(path, ".GRJ");
  bool processedMet = false;
  LineFileFault fault;
  const bool written = SplitLines(path, commit, path, grj, [&](const std::string& line) {
    const char mark = ColumnChar(line, 40);
    if (mark == '2') processedMet = true;
    return mark == '1' || mark == '2' || mark == '3';
  }, kRecordWidth, &fault);
  // A split that fails, or a commit, changes nothing; what failed is said.
  if (!written) {
    ShowLineFileFault(fault);
    return false;
  }
  if (!commit.Commit()) {
    ShowWriteError(commit.FailedPath().empty() ? grj : commit.FailedPath(), commit.FailedError());
    return false;
  }
  if (processedMet) ShowErrorMessage("Processed info detected.\nProcessed records placed in GRJ file.");
  return true;
}

bool TKivo::CopyVlnToBackup() {
  const std::string name = sys::FileNameOf(ReplaceExtension(FileName, ".VLN"));
  const std::string source = ExistingSibling(FileName, ".VLN");
  std::string folder = BackupFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string target = sys::ResolveExistingPath(folder + name);
  if (!PathExists(source)) {
    ShowErrorMessage("The File:" + source + ", could not be found.");
    return false;
  }
  if (PathExists(target) && !ConfirmYesNo("File exists already. Do you wish to replace?")) return false;
  // What stopped the copy is said with its reason: the .VLN that could not
  // be read, the copy's temporary that could not be made, or the copy that
  // could not be written.
  LineFileFault fault;
  bool made = false;
  if (!CopyLinesReplacing(source, target, &fault, &made)) {
    if (fault.reading || made)
      ShowLineFileFault(fault);
    else
      ShowErrorMessage(FileErrorText(5, target) + "\n" + sys::ErrorText(fault.error));
    return false;
  }
  ShowErrorMessage("File Copied to backup directory.");
  return true;
}

}  // namespace kivo::app
