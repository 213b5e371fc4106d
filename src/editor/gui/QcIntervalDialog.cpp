/*
 * Builds a modal box with one labelled edit for up to three digits, centres it on the main form
 * when shown, and sends key presses from both the edit (through the event filter) and the box
 * itself to FormKeyDown, which closes it: Esc rejects with the text set to "1", Enter in the edit
 * accepts.
 */
#include "editor/gui/QcIntervalDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "editor/gui/MaskedText.h"
#include "shared/gui/FormPlacement.h"

namespace kivo::editor {

TQC_IntervalDlg::TQC_IntervalDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("QC_IntervalDlg"));
  setWindowTitle(QStringLiteral("QC_INTERVAL"));
  setModal(true);
  SkipValLbl = new QLabel(QStringLiteral("Enter skip value for Cert #: "), this);
  SkipValLbl->setObjectName(QStringLiteral("SkipValLbl"));
  SkipValEc = new MaskedEdit(this);
  SkipValEc->setObjectName(QStringLiteral("SkipValEc"));
  // Each digit is allowed but not required, and unfilled places show as blanks, so displayText
  // keeps those blanks.
  SkipValEc->setInputMask(QStringLiteral("000; "));
  SkipValEc->setMaxLength(3);
  // The filter lets Enter and Esc typed in the edit reach FormKeyDown before the edit handles
  // them.
  SkipValEc->installEventFilter(this);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(SkipValLbl);
  layout->addWidget(SkipValEc);
  SkipValEc->setFocus();
}

QString TQC_IntervalDlg::SkipValText() const { return SkipValEc->displayText(); }

void TQC_IntervalDlg::showEvent(QShowEvent* event) {
  CenterFormOnMainForm(this, nullptr);
  QDialog::showEvent(event);
}

bool TQC_IntervalDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && FormKeyDown(watched, static_cast<QKeyEvent*>(event)->key())) return true;
  return QDialog::eventFilter(watched, event);
}

void TQC_IntervalDlg::keyPressEvent(QKeyEvent* event) {
  if (FormKeyDown(this, event->key())) {
    event->accept();
    return;
  }
  // Enter outside the edit does nothing (the box has no default button).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(event);
}

bool TQC_IntervalDlg::FormKeyDown(QObject* target, int key) {
  if (key == Qt::Key_Escape) {
    SkipValEc->setText(QStringLiteral("1"));
    reject();
    return true;
  }
  // Only Enter from the edit accepts; Enter reaching keyPressEvent comes with target this and
  // falls through.
  if (target == SkipValEc && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    accept();
    return true;
  }
  return false;
}

}  // namespace kivo::editor
