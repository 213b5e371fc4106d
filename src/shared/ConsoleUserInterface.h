#pragma once
// The user interface of a run without a display: every box goes to standard
// error, and a question takes the answer that changes nothing and says so.
// The progress window is a line on standard error when that is a terminal,
// and Ctrl-C presses its Cancel button.
#include <memory>
#include <string>

#include "shared/UserInterface.h"

namespace kivo {

class ConsoleUserInterface : public UserInterface {
 public:
  // Writes "KIVO: <text>" to standard error.
  void ShowMessage(const std::string& text) override;
  // An OK-only box is shown like a message and answered OK; any other box
  // takes SafeAnswer(buttons).
  int ShowInformation(const std::string& text, DialogButtons buttons) override;
  // Answered Cancel: the one answer that changes nothing.
  int AskYesNoCancel(const std::string& title, const std::string& text) override;
  int AskOkCancel(const std::string& title, const std::string& text) override;
  // The box's text is written like a message; nothing stays on screen.
  std::unique_ptr<PleaseWaitBox> ShowPleaseWait(const std::string& caption,
                                                const std::string& text) override;
  // Help topics are named by their address (or the help is said to be
  // missing), inherited; a link cannot be opened and says so.
  bool OpenUrl(const std::string& url) override;
  // Draws only when standard error is a terminal.
  std::unique_ptr<ProgressWindow> CreateProgressWindow() override;

  // Ctrl-C pressed Cancel: the user has already said that the run should
  // stop, so the next Yes/No question (the run's "stop?") takes Yes.
  void ConfirmNextQuestion() { confirmNext_ = true; }

 private:
  bool confirmNext_ = false;
};

// The console's progress window: while it lives, Ctrl-C presses its Cancel
// button instead of ending the program. With draw, it keeps one line on
// standard error up to date (caption, percentage, text).
std::unique_ptr<ProgressWindow> MakeConsoleProgressWindow(ConsoleUserInterface& ui, bool draw);

// The text written to standard error for text: "KIVO: " before the first
// line, continuation lines indented below it, and a final line end.
std::string ConsoleLine(const std::string& text);

}  // namespace kivo
