#pragma once
// The file-dialog services: the open-file dialog run from a parameter
// block, and the folder chooser.
#include <QFileDialog>
#include <QObject>
#include <QStringList>
#include <string>

#include "shared/FileCmDlgInfo.h"

namespace kivo {

// The Qt name filters of a "description|pattern|description|pattern" list:
// each description followed by its own pattern in brackets (the dialog
// shows the description alone; a pattern in the description's brackets is
// not used).
QStringList OpenDialogNameFilters(const std::string& filter);

// The open-file dialog: Qt's own widget dialog (so that it looks and acts
// the same everywhere). Patterns match names without regard to case; a name
// typed without an extension gets the default one; a typed name that does
// not exist as written is found by the case-insensitive look-up of its
// folder. Only an existing file can be chosen.
class TOpenFileDialog : public QFileDialog {
  Q_OBJECT
 public:
  TOpenFileDialog(QWidget* owner, const TFileCmDlgInfo& info);
  // The existing file confirmed; empty before.
  const std::string& Chosen() const { return chosen_; }

 public slots:
  void accept() override;

 private:
  std::string chosen_;
};

class TdmUtil : public QObject {
  Q_OBJECT
 public:
  explicit TdmUtil(QObject* owner = nullptr);
  ~TdmUtil() override;

  // Runs the open dialog with the block's title, folder, name, default
  // extension and filter. On a confirmed choice the block's FileName
  // becomes the full path and the result is true; otherwise the block is
  // unchanged and the result false.
  bool ExecuteOpenDialog(TFileCmDlgInfo& info);
  // Runs the folder chooser from initialDir; the folder confirmed, or the
  // empty text when the user cancelled, closed it or confirmed nothing.
  std::string SelectDirectory(const std::string& initialDir);
};

}  // namespace kivo
