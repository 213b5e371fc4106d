/*
 * A modal dialog asks for the base name of a new file, up to seven letters or digits in one masked
 * edit. The constructor builds the label, the edit and the OK and Cancel buttons, with OK wired to
 * accept and Cancel to reject. Once every place of the name is filled, the focus moves on to OK.
 * F1 shows help only when the executable's name gives a non-zero context. RunNewFileQuery builds
 * the dialog on the stack, runs it once and hands back the shown text, or nullopt.
 */
#include "app/gui/NewFileQuery.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/gui/MaskedText.h"
#include "shared/UserInterface.h"
#include "shared/gui/FormPlacement.h"

namespace kivo::app {
namespace {

constexpr int kNameLength = 7;

}  // namespace

TNewFileQuery::TNewFileQuery(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("NewFileQuery"));
  setWindowTitle(QStringLiteral("File Name"));

  auto* label = new QLabel(QStringLiteral("Enter New File Name:"), this);
  label->setObjectName(QStringLiteral("Label1"));
  NewFileName = new MaskedEdit(this);
  NewFileName->setObjectName(QStringLiteral("NewFileName"));
  // In the Qt mask, '>' upper-cases the letters that follow and each 'n' is an optional
  // letter-or-digit place. The "; " part makes a blank the fill character, so displayText shows
  // blanks for unfilled places.
  NewFileName->setInputMask(QStringLiteral(">nnnnnnn; "));
  NewFileName->setMaxLength(kNameLength);
  // Cleared after the mask is set, the edit starts as seven blank places.
  NewFileName->clear();
  label->setBuddy(NewFileName);

  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  OkBtn->setObjectName(QStringLiteral("OkBtn"));
  // OK is the default, so Enter in the edit presses it.
  OkBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  // Without auto-default, Cancel does not become the default when it has the focus, so Enter still
  // presses OK.
  CancelBtn->setAutoDefault(false);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(NewFileName, &QLineEdit::textChanged, this, [this] { NewFileNameChange(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(NewFileName);
  layout->addLayout(buttons);
}

int TNewFileQuery::HelpContextFor(const QString& executableFileName) {
  // The name is upper-cased before the test, so "kivo.exe" gives 46 and "gadr.exe" gives 0.
  return executableFileName.toUpper().startsWith(QLatin1String("KIVO")) ? 46 : 0;
}

int TNewFileQuery::HelpContext() const {
  return HelpContextFor(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

void TNewFileQuery::showEvent(QShowEvent* event) {
  // The dialog is centred before the base class shows it.
  CenterFormOnMainForm(this, nullptr);
  QDialog::showEvent(event);
  // The focus is set after the base show, so the edit holds it when the dialog opens.
  NewFileName->setFocus();
}

void TNewFileQuery::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    // With a zero context, F1 is swallowed and no help is shown.
    if (const int context = HelpContext(); context != 0) ShowHelp(context);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TNewFileQuery::NewFileNameChange() {
  // Blanks are trimmed before counting, so "AB12" with three blank places counts 4 and the focus
  // stays; seven filled places move it to OK. The isVisible test keeps changes made while the
  // dialog is hidden from moving the focus.
  if (isVisible() && NewFileName->displayText().trimmed().size() == kNameLength) OkBtn->setFocus();
}

std::optional<std::string> RunNewFileQuery(QWidget* owner) {
  TNewFileQuery query(owner);
  if (query.exec() != QDialog::Accepted) return std::nullopt;
  // The display text keeps the blanks of unfilled places, so "AB12" comes back as "AB12" followed
  // by three blanks, converted to Latin-1.
  return query.NewFileName->displayText().toLatin1().toStdString();
}

}  // namespace kivo::app
