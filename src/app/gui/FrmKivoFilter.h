#pragma once
// The record filter's form: the search area, the operator, one or two codes,
// whether to write the index or offer to open the new file, and the new
// file's name. The searches themselves are TRecordFilter's.
#include <QDialog>
#include <string>

#include "app/core/RecordFilter.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kivo::app {

class TfrmKIVOFilter : public QDialog {
  Q_OBJECT
 public:
  // fileName: the open record file's full path.
  TfrmKIVOFilter(QWidget* owner, const std::string& fileName);
  ~TfrmKIVOFilter() override;

  // The file the main window makes current afterwards: the open file, or
  // the new file when the user chose to open it.
  const std::string& ResultFile() const { return filter_.ResultFile; }
  TRecordFilter& Filter() { return filter_; }

  // What the controls hold, as the search takes it.
  TFilterCriteria Criteria() const;

 private:
  void btnSearchClick();
  void btnClearClick();
  void btnExitClick();
  void cbOperator1Change();
  void cbSearchArea1Change();

  TRecordFilter filter_;
  QComboBox* cbSearchArea1_ = nullptr;
  QComboBox* cbOperator1_ = nullptr;
  QLineEdit* mebValue1_ = nullptr;
  QLineEdit* mebValue2_ = nullptr;
  QLabel* lblValue2_ = nullptr;
  QRadioButton* rbtnListOnly_ = nullptr;
  QRadioButton* rbtnNewFile_ = nullptr;
  QLineEdit* tbFileName_ = nullptr;
  QLabel* lblKIN_ = nullptr;
  QPushButton* btnSearch_ = nullptr;
  QPushButton* btnClear_ = nullptr;
  QPushButton* btnExit_ = nullptr;
};

}  // namespace kivo::app
