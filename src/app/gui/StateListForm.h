#pragma once
// The state picker "Select the State": the names of the state list, the
// first row selected whenever it is shown; a double click or Select takes
// the row, Cancel takes none.
#include <QDialog>

#include "app/core/StateList.h"

class QListWidget;
class QPushButton;

namespace kivo::app {

class TfrmKVStList : public QDialog {
  Q_OBJECT
 public:
  TfrmKVStList(QWidget* owner, const StateList& states);

  QListWidget* StateListBox;
  QPushButton* SelectBtn;
  QPushButton* CancelBtn;

  // The selected row; -1 when none is.
  int SelectedIndex() const;

 protected:
  void showEvent(QShowEvent* event) override;
};

// Runs the picker modally over states: the chosen row, or -1 when it was
// cancelled or no row could be chosen.
int PickStateIndex(QWidget* owner, const StateList& states);

}  // namespace kivo::app
