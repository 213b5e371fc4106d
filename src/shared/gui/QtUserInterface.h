#pragma once
// The user interface of a program with a display: Qt message boxes.
//
// Every text reaches the boxes as plain text (a record may hold "<" and "&",
// which must show as they are); record bytes are shown as Latin-1.
#include <memory>
#include <string>

#include <QMessageBox>

#include "shared/UserInterface.h"

class QWidget;

namespace kivo {

// The boxes the Qt user interface shows, built but not yet run, so that
// their buttons, captions and text format can be examined.
//
// The plain message: caption "KIVO", no icon, OK only.
std::unique_ptr<QMessageBox> MakePlainMessageBox(const std::string& text, QWidget* parent);
// The information box: caption "Information", information icon, the given
// buttons in the program's usual order.
std::unique_ptr<QMessageBox> MakeInformationBox(const std::string& text, DialogButtons buttons,
                                                QWidget* parent);
// The Yes/No/Cancel question: the given title, No the default button,
// Escape and the window's close both answer Cancel.
std::unique_ptr<QMessageBox> MakeYesNoCancelBox(const std::string& title, const std::string& text,
                                                QWidget* parent);
// The OK/Cancel question: the given title, question icon, OK the default
// button, Escape and the window's close both answer Cancel.
std::unique_ptr<QMessageBox> MakeOkCancelBox(const std::string& title, const std::string& text, QWidget* parent);

// The Qt button of a dialog button, and the modal result of the button that
// closed a box (mrCancel when none did).
QMessageBox::StandardButton StandardButtonOf(DialogButton button);
int ModalResultOfClicked(const QMessageBox& box);

class QtUserInterface : public UserInterface {
 public:
  void ShowMessage(const std::string& text) override;
  int ShowInformation(const std::string& text, DialogButtons buttons) override;
  int AskYesNoCancel(const std::string& title, const std::string& text) override;
  int AskOkCancel(const std::string& title, const std::string& text) override;
  void ProcessPendingEvents() override;
  // The progress window TProgressDlg.
  std::unique_ptr<ProgressWindow> CreateProgressWindow() override;

  // The please-wait box TMsgDialog with the given caption and text.
  std::unique_ptr<PleaseWaitBox> ShowPleaseWait(const std::string& caption,
                                                const std::string& text) override;
  // HALVHelp.html next to the program, at the context's anchor, in the
  // desktop's browser; without the file a plain message says that help is
  // not installed.
  void ShowHelp(int context) override;
  void ShowHelpContents() override;
  // Through the desktop; only http, https and mailto addresses.
  bool OpenUrl(const std::string& url) override;
};

}  // namespace kivo
