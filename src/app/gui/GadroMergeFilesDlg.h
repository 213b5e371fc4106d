#pragma once
// The merge dialog: the VELSTAN result files of the data folder on the left,
// the files to merge, in merge order, on the right.
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace kivo::app {

class TGadroMergeFilesDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kHelpContext = 32;

  explicit TGadroMergeFilesDlg(QWidget* owner = nullptr);

  // The mask of the last LoadFileList.
  std::string FileMask;

  // Empties both lists, shows the mask's folder and offers the mergeable
  // files of that folder (ListMergeableFiles); true when there is one.
  bool LoadFileList(const std::string& mask);
  // Appends the names of the destination list, in its order.
  void GetSelectedFiles(std::vector<std::string>& names) const;
  bool HasSelectedFiles() const;

  // Escape, the close box and Cancel: the destination list is emptied.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void IncludeBtnClick();
  void IncAllBtnClick();
  void ExcludeBtnClick();
  void ExAllBtnClick();
  void UpdateButtons();
  // Puts the name into the source list at its place in the list's order.
  void AddToSource(const QString& name);

  QLabel* dataDirPathStcLbl_ = nullptr;
  QListWidget* srcList_ = nullptr;
  QListWidget* dstList_ = nullptr;
  QPushButton* includeBtn_ = nullptr;
  QPushButton* incAllBtn_ = nullptr;
  QPushButton* excludeBtn_ = nullptr;
  QPushButton* exAllBtn_ = nullptr;
};

// Shows the dialog modally on the files of mask: the chosen names in merge
// order after OK, nullopt after Cancel.
std::optional<std::vector<std::string>> ChooseMergeFiles(const std::string& mask, QWidget* owner);

}  // namespace kivo::app
