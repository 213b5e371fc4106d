/*
 * Shows the program's messages and windows with Qt. Each message box is built by a Make helper,
 * parented to the active window, run modally with exec, and the button that was clicked is mapped
 * back to a modal result through the kButtons table. The file also creates the progress window and
 * the please-wait box, opens help topics in the help file found beside the executable, and opens
 * URLs through the desktop services.
 */
#include "shared/gui/QtUserInterface.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>
#include <QPushButton>
#include <QString>
#include <array>

#include "shared/Edition.h"
#include "shared/gui/ProgressDlg.h"
#include "shared/HelpFile.h"
#include "shared/gui/MsgDialog.h"

namespace kivo {

namespace {

// Dialog buttons in the order the boxes show them.
struct ButtonPair {
  DialogButton dialog;
  QMessageBox::StandardButton standard;
};
// Both lookups below take the first matching entry, so each dialog button must pair with a
// different standard button.
constexpr std::array<ButtonPair, 7> kButtons{{
    {mbYes, QMessageBox::Yes},
    {mbNo, QMessageBox::No},
    {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel},
    {mbAbort, QMessageBox::Abort},
    {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},
}};

// Record texts are bytes; the widgets see them as Latin-1.
QString FromBytes(const std::string& text) {
  // Latin-1 maps each byte to one character, so no byte is lost or rejected.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Plain text format keeps any markup-like characters in the text from being interpreted.
std::unique_ptr<QMessageBox> MakeBox(QMessageBox::Icon icon, const std::string& caption,
                                     const std::string& text, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(icon);
  box->setWindowTitle(FromBytes(caption));
  box->setTextFormat(Qt::PlainText);
  box->setText(FromBytes(text));
  return box;
}

// The window a box belongs to: the active one, if any.
QWidget* BoxParent() { return QApplication::activeWindow(); }

}  // namespace

// A value that is not a single listed button yields NoButton.
QMessageBox::StandardButton StandardButtonOf(DialogButton button) {
  for (const auto& pair : kButtons) {
    if (pair.dialog == button) return pair.standard;
  }
  return QMessageBox::NoButton;
}

// A box closed without a clicked button, or one whose button is not in the table, gives mrCancel.
int ModalResultOfClicked(const QMessageBox& box) {
  QAbstractButton* clicked = box.clickedButton();
  if (clicked == nullptr) return mrCancel;
  const QMessageBox::StandardButton standard = box.standardButton(clicked);
  for (const auto& pair : kButtons) {
    if (pair.standard == standard) return ModalResultOf(pair.dialog);
  }
  return mrCancel;
}

// Ok is also the escape button, so closing the box counts as Ok.
std::unique_ptr<QMessageBox> MakePlainMessageBox(const std::string& text, QWidget* parent) {
  auto box = MakeBox(QMessageBox::NoIcon, kProductName, text, parent);
  box->setStandardButtons(QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  return box;
}

// Each flag set in buttons adds its standard button; this box sets no default or escape button.
std::unique_ptr<QMessageBox> MakeInformationBox(const std::string& text, DialogButtons buttons,
                                                QWidget* parent) {
  auto box = MakeBox(QMessageBox::Information, "Information", text, parent);
  QMessageBox::StandardButtons standard;
  for (const auto& pair : kButtons) {
    if ((buttons & pair.dialog) != 0) standard |= pair.standard;
  }
  box->setStandardButtons(standard);
  return box;
}

std::unique_ptr<QMessageBox> MakeYesNoCancelBox(const std::string& title, const std::string& text,
                                                QWidget* parent) {
  auto box = MakeBox(QMessageBox::Question, title, text, parent);
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // No is the default, so Enter answers No rather than Yes.
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::Cancel);
  return box;
}

std::unique_ptr<QMessageBox> MakeOkCancelBox(const std::string& title, const std::string& text, QWidget* parent) {
  auto box = MakeBox(QMessageBox::Question, title, text, parent);
  box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Cancel);
  return box;
}

void QtUserInterface::ShowMessage(const std::string& text) {
  auto box = MakePlainMessageBox(text, BoxParent());
  box->exec();
}

int QtUserInterface::ShowInformation(const std::string& text, DialogButtons buttons) {
  auto box = MakeInformationBox(text, buttons, BoxParent());
  box->exec();
  return ModalResultOfClicked(*box);
}

int QtUserInterface::AskYesNoCancel(const std::string& title, const std::string& text) {
  auto box = MakeYesNoCancelBox(title, text, BoxParent());
  box->exec();
  return ModalResultOfClicked(*box);
}

int QtUserInterface::AskOkCancel(const std::string& title, const std::string& text) {
  auto box = MakeOkCancelBox(title, text, BoxParent());
  box->exec();
  return ModalResultOfClicked(*box);
}

// Processes all pending events, user input included, unlike the please-wait box's painting.
void QtUserInterface::ProcessPendingEvents() { QCoreApplication::processEvents(); }

std::unique_ptr<ProgressWindow> QtUserInterface::CreateProgressWindow() {
  return std::make_unique<TProgressDlg>();
}

namespace {

// Scoped please-wait box: it is shown and painted when constructed and closed and deleted when
// destroyed. With WA_DeleteOnClose off, closing does not delete it, so the destructor's delete is
// its only deletion.
class QtPleaseWait : public PleaseWaitBox {
 public:
  QtPleaseWait(const std::string& caption, const std::string& text) {
    box_ = new TMsgDialog();
    box_->setAttribute(Qt::WA_DeleteOnClose, false);
    // An empty caption keeps the box's own title.
    if (!caption.empty()) box_->setWindowTitle(FromBytes(caption));
    box_->MessageTxt()->setText(FromBytes(text));
    box_->ShowAndPaint();
  }
  ~QtPleaseWait() override {
    box_->close();
    delete box_;
  }
  QtPleaseWait(const QtPleaseWait&) = delete;
  QtPleaseWait& operator=(const QtPleaseWait&) = delete;

 private:
  TMsgDialog* box_;
};

void OpenHelpTopic(int context) {
  const QString file = QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                       QLatin1String(kHelpFileName);
  if (!QFileInfo(file).isFile()) {
    ShowErrorMessage(kHelpNotInstalled);
    return;
  }
  QUrl url = QUrl::fromLocalFile(file);
  // kHelpContents opens the file without a fragment; any other context becomes one, so 36 opens
  // the file at "#36".
  if (context != kHelpContents) url.setFragment(QString::number(context));
  if (!QDesktopServices::openUrl(url)) {
    ShowErrorMessage("The help file " + file.toStdString() + " could not be shown.");
  }
}

}  // namespace

std::unique_ptr<PleaseWaitBox> QtUserInterface::ShowPleaseWait(const std::string& caption,
                                                               const std::string& text) {
  return std::make_unique<QtPleaseWait>(caption, text);
}

void QtUserInterface::ShowHelp(int context) { OpenHelpTopic(context); }

void QtUserInterface::ShowHelpContents() { OpenHelpTopic(kHelpContents); }

bool QtUserInterface::OpenUrl(const std::string& url) {
  // Both IsOpenableUrl and a strict parse must pass before the desktop is asked; a failure at any
  // step returns false.
  if (!IsOpenableUrl(url)) return false;
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  return address.isValid() && QDesktopServices::openUrl(address);
}

}  // namespace kivo
