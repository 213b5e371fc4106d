/*
 * A modal dialog that asks for a certificate number in a six-digit masked field. Enter and Escape
 * presses in the field are swallowed, and the work happens when the key is released. Escape clears
 * the field and rejects. Enter checks the text, then either warns and clears the field or writes
 * the number back zero-padded to six digits and accepts. The caller reads the result through
 * CertNoText.
 */
#include "editor/gui/CertSearchForm.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>
#include <string>

#include "editor/gui/MaskedText.h"
#include "shared/gui/FormPlacement.h"

namespace kivo::editor {
namespace {

bool IsEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// The text as a whole number; 0 when it does not convert (a blank typed
// between the digits).
long CertificateNumberOf(const std::string& text) {
  // Blanks at either end are trimmed. Any other non-digit, such as the blank in "12 34", gives 0.
  // "  123 " gives 123.
  const auto begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return 0;
  const auto end = text.find_last_not_of(' ');
  long value = 0;
  for (std::size_t i = begin; i <= end; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Stops with 0 once the value passes seven digits, so a long run of digits cannot overflow the
    // long.
    if (value > 9999999) return 0;
  }
  return value;
}

}  // namespace

TCertSearchFrm::TCertSearchFrm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("CertSearchFrm"));
  setWindowTitle(QStringLiteral("Certificate Number Search"));
  setModal(true);

  QFont bold = font();
  bold.setBold(true);
  FindLabel = new QLabel(QStringLiteral("Enter Certificate Number To Find:"), this);
  FindLabel->setObjectName(QStringLiteral("FindLabel"));
  FindLabel->setFont(bold);
  CertNoVal = new MaskedEdit(this);
  CertNoVal->setObjectName(QStringLiteral("CertNoVal"));
  CertNoVal->setFont(bold);
  // Six optional digit positions with a blank as the fill character, so unfilled positions read
  // back as blanks.
  CertNoVal->setInputMask(QStringLiteral("000000; "));
  CertNoVal->setMaxLength(6);
  CertNoVal->clear();
  // Routes the field's key events through eventFilter before the field handles them.
  CertNoVal->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FindLabel);
  layout->addWidget(CertNoVal);
  CertNoVal->setFocus();
}

QString TCertSearchFrm::CertNoText() const { return CertNoVal->displayText(); }

void TCertSearchFrm::showEvent(QShowEvent* event) {
  CenterFormOnMainForm(this, nullptr);
  QDialog::showEvent(event);
}

bool TCertSearchFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CertNoVal && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ours = IsEnter(key->key()) || key->key() == Qt::Key_Escape;
    if (event->type() == QEvent::KeyPress) return ours;  // the dialog must not close on the press
    // Auto-repeated releases are not handled here and fall through to QDialog's own filter.
    if (!key->isAutoRepeat()) return CertNoValKeyUp(key->key());
  }
  return QDialog::eventFilter(watched, event);
}

void TCertSearchFrm::keyPressEvent(QKeyEvent* event) {
  // QDialog's default handling would end the dialog on the press. Accepting the event here leaves
  // Enter and Escape to the release.
  if (IsEnter(event->key()) || event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TCertSearchFrm::keyReleaseEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat() && CertNoValKeyUp(event->key())) {
    event->accept();
    return;
  }
  QDialog::keyReleaseEvent(event);
}

bool TCertSearchFrm::CertNoValKeyUp(int key) {
  if (key == Qt::Key_Escape) {
    CertNoVal->clear();
    reject();
    return true;
  }
  if (!IsEnter(key)) return false;
  const std::string text = MaskedEditText(*CertNoVal);
  // An all-blank field on Enter is consumed, and the dialog stays open.
  if (text.find_first_not_of(' ') == std::string::npos) return true;
  const long number = CertificateNumberOf(text);
  // Both "000000" and text that did not convert give 0 and are refused.
  if (number <= 0 || number > 999999) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Find Certificate"),
                    QStringLiteral("Invalid Certificate Number.  Please Reenter."), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    CertNoVal->clear();
    CertNoVal->setFocus();
    return true;
  }
  // For example, "  4521" becomes 4521 and is written back as "004521".
  CertNoVal->setText(QStringLiteral("%1").arg(number, 6, 10, QLatin1Char('0')));
  accept();
  return true;
}

}  // namespace kivo::editor
