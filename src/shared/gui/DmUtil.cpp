/*
 * Builds and runs the program's Qt file dialogs from a TFileCmDlgInfo parameter block.
 * OpenDialogNameFilters turns the bar-separated description/pattern list into Qt name filters.
 * TOpenFileDialog sets up a non-native, read-only open dialog from the block and, on accept,
 * resolves the typed name through sys::FindExistingFile. TdmUtil::ExecuteOpenDialog runs that
 * dialog and writes the chosen path back into the block, and SelectDirectory runs the folder
 * chooser and returns its choice or the empty string.
 */
#include "shared/gui/DmUtil.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>

#include "platform/sys/FileNames.h"
#include "shared/UserInterface.h"
#include "shared/gui/SelectDirDlg.h"

namespace kivo {

namespace {

QString FromLocal(const std::string& text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Empty parts are kept: "a||b" yields three parts, and a trailing bar gives a final empty part.
std::vector<std::string> SplitBars(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  parts.push_back(part);
  return parts;
}

// "*.kin", ".kin" and "kin" all mean the extension kin.
QString SuffixOf(const std::string& defaultExt) {
  std::string ext = defaultExt;
  // rfind at position 0 tests only for a leading character, and each prefix is removed at most
  // once.
  if (ext.rfind("*", 0) == 0) ext.erase(0, 1);
  if (ext.rfind(".", 0) == 0) ext.erase(0, 1);
  return FromLocal(ext);
}

}  // namespace

QStringList OpenDialogNameFilters(const std::string& filter) {
  QStringList filters;
  if (filter.empty()) return filters;
  const std::vector<std::string> parts = SplitBars(filter);
  // Parts are taken in pairs, so a trailing description without a pattern is dropped. "Kin
  // files|*.kin;*.kix" gives "Kin files (*.kin *.kix)".
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // Several patterns of one filter are separated by ";"; Qt separates
    // them by blanks.
    QString patterns = FromLocal(parts[i + 1]);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << FromLocal(parts[i]) + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}

TOpenFileDialog::TOpenFileDialog(QWidget* owner, const TFileCmDlgInfo& info) : QFileDialog(owner) {
  setObjectName(QStringLiteral("FileOpenCmDlg"));
  // The search for the "treeView" child below can only find the list in Qt's widget dialog.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setOption(QFileDialog::HideNameFilterDetails, true);
  setOption(QFileDialog::ReadOnly, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);
  setWindowTitle(FromLocal(info.Title));
  if (!info.InitialDir.empty()) setDirectory(FromLocal(info.InitialDir));
  const QStringList filters = OpenDialogNameFilters(info.Filter);
  if (!filters.isEmpty()) setNameFilters(filters);
  setDefaultSuffix(SuffixOf(info.DefaultExt));
  if (!info.FileName.empty()) selectFile(FromLocal(info.FileName));
  // The detail list's columns as wide as their sizes, types and dates are
  // in the font in use.
  if (auto* list = findChild<QTreeView*>(QStringLiteral("treeView"))) {
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  }
}

void TOpenFileDialog::accept() {
  const QStringList files = selectedFiles();
  // Only a single selection that is not a folder is resolved here; everything else goes to
  // QFileDialog's own accept.
  if (files.size() == 1 && !QFileInfo(files.first()).isDir()) {
    const std::string typed = files.first().toLocal8Bit().toStdString();
    // A found path must name a regular file, and the resolved path, not the typed one, is kept in
    // chosen_.
    if (const auto found = sys::FindExistingFile(typed); found && QFileInfo(FromLocal(*found)).isFile()) {
      chosen_ = *found;
      // QDialog::accept closes the dialog directly, skipping QFileDialog's own check of the typed
      // name, which the look-up has already replaced.
      QDialog::accept();
      return;
    }
  }
  // Folders are entered, and a name that names nothing is refused, as the
  // dialog always does.
  QFileDialog::accept();
}

TdmUtil::TdmUtil(QObject* owner) : QObject(owner) { setObjectName(QStringLiteral("dmUtil")); }

TdmUtil::~TdmUtil() { DebugOut("dtoring TdmUtil()"); }

bool TdmUtil::ExecuteOpenDialog(TFileCmDlgInfo& info) {
  TOpenFileDialog dialog(QApplication::activeWindow(), info);
  if (dialog.exec() != QDialog::Accepted) return false;
  std::string chosen = dialog.Chosen();
  // An empty Chosen means the dialog was accepted through QFileDialog::accept, so its own
  // selection is used as is.
  if (chosen.empty()) {
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    chosen = files.first().toLocal8Bit().toStdString();
  }
  info.FileName = chosen;
  return true;
}

std::string TdmUtil::SelectDirectory(const std::string& initialDir) {
  TSelectDirDlg dialog(QApplication::activeWindow());
  dialog.SetInitialDirectory(initialDir);
  // A cancelled or closed chooser returns the empty string without reading ChosenDir.
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.ChosenDir;
}

}  // namespace kivo
