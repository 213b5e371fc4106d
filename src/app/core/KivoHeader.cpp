// The application object's input-file header: loading a file's header into
// the header fields, the shipment name, the header dialog on the open file
// and the rewrite of the header columns of every record.
#include <cstdio>
#include <limits>
#include <string>

#include "app/core/FileMaintenance.h"
#include "app/core/Kivo.h"
#include "app/core/MaintenanceFiles.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "shared/FileFamilyLock.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {

bool TKivo::LoadHeaderInfo(const std::string& file) {
  std::FILE* in = sys::OpenRegularStream(sys::ResolveExistingPath(file));
  if (in == nullptr) return false;
  std::string line;
  ReadTextLine(line, std::numeric_limits<std::size_t>::max(), in);
  std::fclose(in);
  if (!States.Load(TablePath)) return false;

  const HeaderFields loaded = HeaderFields::FromLine(line);
  Header.DataYear = loaded.DataYear;
  Header.ShipmentNumber = loaded.ShipmentNumber;
  Header.StateCode = ChangeStateCode(loaded.StateCode, States, [this] {
                       return PickState ? PickState(States) : -1;
                     }).text;
  Header.CoderStatus = loaded.CoderStatus;
  Header.LotNumber = loaded.LotNumber;
  Header.SectionNumber = loaded.SectionNumber;
  return true;
}

std::string TKivo::GetShipmentName(const std::string& file) {
  if (!sys::FindExistingFile(file)) {
    ShowErrorMessage("Error: File not found.");
    return {};
  }
  if (!LoadHeaderInfo(file)) return {};
  return Header.StateCode + CopySubstring(Header.DataYear, 2, 2) + Header.ShipmentNumber;
}

bool TKivo::EditHeaderInfo() {
  // The file's header is shown and rewritten under the family's lock.
  const std::string path = sys::ResolveExistingPath(FileName);
  const sys::FamilyLock lock = LockFileFamily(path);
  if (!lock) return false;
  // The state lists first: without them neither the header's state code nor
  // the dialog can be handled, and the command ends here.
  if (!States.Load(TablePath)) return false;
  Header.Clear();
  LoadHeaderInfo(FileName);
  if (!ShowHeaderDialog || !ShowHeaderDialog(Header, States)) return false;

  // The rewritten file and its kept generation are one commit: the rewrite
  // is a scratch file of it, made and written through its staging folder,
  // that becomes the file's new version there.
  sys::FileCommit commit(path);
  const std::string uhd = sys::FileNameOf(ReplaceExtension(path, ".UHD"));
  if (!RewriteHeaders(commit.CreateScratchStream(uhd))) {
    ShowErrorMessage("File update failed.");
    return false;
  }
  if (!RenameScratchWithBackup(commit, uhd, path) || !commit.Commit()) {
    ShowErrorMessage("File rename failed.");
    return false;
  }
  return true;
}

bool TKivo::RewriteHeaders(std::FILE* out) {
  const std::string prefix = Header.Prefix();
  if (prefix.size() != 15) {
    if (out != nullptr) std::fclose(out);
    return false;
  }
  const std::string path = sys::ResolveExistingPath(FileName);
  const RewriteResult written = RewriteLines(path, out, path, [&](std::string& line, bool last) {
    // An empty line or an end-of-file mark at the end is no record.
    if (last && (line.empty() || line[0] == '\x1A')) return false;
    line = WithHeaderColumns(line, prefix);
    return true;
  });
  return written == RewriteResult::Written;
}

}  // namespace kivo::app
