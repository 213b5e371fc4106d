/*
 * A modal picker lists the names of a state list with Select and Cancel buttons. Select or a
 * double click accepts the dialog. PickStateIndex runs it and returns the selected row, bounded by
 * the list's size, or -1.
 */
#include "app/gui/StateListForm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/gui/FormPlacement.h"

namespace kivo::app {

TfrmKVStList::TfrmKVStList(QWidget* owner, const StateList& states) : QDialog(owner) {
  setObjectName(QStringLiteral("frmKVStList"));
  setWindowTitle(QStringLiteral("Select the State"));
  StateListBox = new QListWidget(this);
  StateListBox->setObjectName(QStringLiteral("StateListBox"));
  for (const std::string& name : states.Names)
    StateListBox->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  SelectBtn = new QPushButton(QStringLiteral("Select"), this);
  SelectBtn->setObjectName(QStringLiteral("SelectBtn"));
  SelectBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  connect(SelectBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(StateListBox, &QListWidget::itemDoubleClicked, this, [this] { accept(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(SelectBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StateListBox);
  layout->addLayout(buttons);
  // The first row is made current when there is one.
  if (StateListBox->count() > 0) StateListBox->setCurrentRow(0);
}

int TfrmKVStList::SelectedIndex() const {
  // The row counts only when the current item is also selected; otherwise the result is -1.
  return StateListBox->currentItem() != nullptr && StateListBox->currentItem()->isSelected()
             ? StateListBox->currentRow()
             : -1;
}

void TfrmKVStList::showEvent(QShowEvent* event) {
  CenterFormOnMainForm(this, nullptr);
  // Every show makes the first row current again, whatever was chosen before.
  if (StateListBox->count() > 0) StateListBox->setCurrentRow(0);
  StateListBox->setFocus();
  QDialog::showEvent(event);
}

int PickStateIndex(QWidget* owner, const StateList& states) {
  TfrmKVStList picker(owner, states);
  if (picker.exec() != QDialog::Accepted) return -1;
  const int index = picker.SelectedIndex();
  // The row must also lie within the list's size; anything outside gives -1.
  return index >= 0 && static_cast<std::size_t>(index) < states.Size() ? index : -1;
}

}  // namespace kivo::app
