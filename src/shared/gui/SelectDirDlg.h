#pragma once
// The folder chooser: a tree of the file system's folders.
#include <QDialog>
#include <string>

class QFileSystemModel;
class QPushButton;
class QTreeView;

namespace kivo {

class TSelectDirDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TSelectDirDlg(QWidget* owner = nullptr);

  std::string InitialDir;
  std::string Drive;
  // The folder confirmed with OK; empty when none was selected.
  std::string ChosenDir;

  // Selects dir in the tree (opening the tree down to it) when it exists;
  // otherwise the tree shows no selection.
  void SetInitialDirectory(const std::string& dir);
  // The folder selected in the tree; empty when none is.
  std::string SelectedDirectory() const;

 private:
  void OKBtnClick();
  void CancelBtnClick() { InitialDir.clear(); }

  QFileSystemModel* model_ = nullptr;
  QTreeView* tree_ = nullptr;
};

}  // namespace kivo
