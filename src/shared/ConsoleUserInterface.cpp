/*
 * Every box of a run without a display goes to standard error through ConsoleLine, so that each
 * message starts with the "KIVO: " prefix. A question is not waited on: it gets SafeAnswer, Cancel
 * or, once after Ctrl-C, Yes, and the answer is written on the question's own line. The progress
 * window keeps one line redrawn in place with carriage returns. While the window lives, SIGINT
 * only raises a flag. ProcessPendingEvents picks that flag up, arms the next Yes/No question and
 * presses Cancel.
 */
#include "shared/ConsoleUserInterface.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "shared/ProgressDialog.h"

namespace kivo {

namespace {

constexpr const char* kPrefix = "KIVO: ";

const char* AnswerName(int answer) {
  switch (answer) {
    case mrOk: return "OK";
    case mrCancel: return "Cancel";
    case mrAbort: return "Abort";
    case mrRetry: return "Retry";
    case mrIgnore: return "Ignore";
    case mrYes: return "Yes";
    case mrNo: return "No";
    default: return "nothing";
  }
}

void WriteToStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// For the text "Stop?", the answer mrYes and the reason "Ctrl-C", the result is "KIVO: Stop? ->
// answered Yes (Ctrl-C)\n".
std::string AnsweredLine(const std::string& text, int answer, const char* why = "no display") {
  std::string line = ConsoleLine(text);
  line.pop_back();  // the answer goes on the question's last line
  line += " -> answered ";
  line += AnswerName(answer);
  line += " (";
  line += why;
  line += ")\n";
  return line;
}

// Set by the Ctrl-C handler while a console progress window lives.
volatile std::sig_atomic_t gInterrupted = 0;

// The handler only stores into a sig_atomic_t flag; the real work waits for ProcessPendingEvents,
// outside the signal's context.
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

class ConsoleProgressWindow : public ProgressWindow {
 public:
  ConsoleProgressWindow(ConsoleUserInterface& ui, bool draw) : ui_(ui), draw_(draw) {
    // Clears a Ctrl-C left over from an earlier window, so that it cannot cancel this one.
    gInterrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The old action is kept in previous_ for the destructor; when the call fails, installed_
    // stays false and nothing is restored later.
    installed_ = ::sigaction(SIGINT, &action, &previous_) == 0;
  }
  ~ConsoleProgressWindow() override {
    // The line is wiped before the old handler returns, so that nothing is left half drawn on the
    // terminal.
    if (Visible()) Erase();
    if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
  }

 protected:
  // The window asks for a drawing at most a few dozen times a second
  // (and on a new percentage), so that a terminal is not flooded.
  void Refresh() override {
    if (Visible()) Draw();
  }
  void Present() override { Draw(); }
  void Conceal() override { Erase(); }
  void ProcessPendingEvents() override {
    // The question is armed before Cancel is pressed, so that a Yes/No question raised by the
    // cancel already finds it set.
    if (gInterrupted != 0) {
      gInterrupted = 0;
      ui_.ConfirmNextQuestion();
      CancelBtnClick();
    }
    ui_.ProcessPendingEvents();
  }

 private:
  void Draw() {
    if (!draw_) return;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%", Percent());
    std::string line = Caption() + "  " + percent;
    if (TextVisible()) line += "  " + ShownText();
    std::string out = "\r" + line;
    // When the old line was 30 characters and the new one is 25, five spaces cover the leftover
    // tail.
    if (line.size() < drawn_) out.append(drawn_ - line.size(), ' ');
    drawn_ = line.size();
    WriteToStandardError(out);
  }
  void Erase() {
    if (!draw_ || drawn_ == 0) return;
    WriteToStandardError("\r" + std::string(drawn_, ' ') + "\r");
    drawn_ = 0;
  }

  ConsoleUserInterface& ui_;
  bool draw_;
  bool installed_ = false;
  struct sigaction previous_ {};
  std::size_t drawn_ = 0;  // characters of the line on the terminal
};

}  // namespace

std::string ConsoleLine(const std::string& text) {
  std::string line = kPrefix;
  for (char ch : text) {
    line.push_back(ch);
    // Continuation lines are indented by the prefix's length, six spaces, so "a\nb" becomes "KIVO:
    // a\n      b\n".
    if (ch == '\n') line.append(std::string(std::char_traits<char>::length(kPrefix), ' '));
  }
  line.push_back('\n');
  return line;
}

void ConsoleUserInterface::ShowMessage(const std::string& text) {
  WriteToStandardError(ConsoleLine(text));
}

int ConsoleUserInterface::ShowInformation(const std::string& text, DialogButtons buttons) {
  if (buttons == mbOK) {
    WriteToStandardError(ConsoleLine(text));
    return mrOk;
  }
  // Only a box that offers Yes uses up the Ctrl-C confirmation; an OK-only box returns above and
  // leaves it armed.
  if (confirmNext_ && (buttons & mbYes) != 0) {
    confirmNext_ = false;
    WriteToStandardError(AnsweredLine(text, mrYes, "Ctrl-C"));
    return mrYes;
  }
  const int answer = SafeAnswer(buttons);
  WriteToStandardError(AnsweredLine(text, answer));
  return answer;
}

std::unique_ptr<ProgressWindow> ConsoleUserInterface::CreateProgressWindow() {
  // Without a terminal, nothing is drawn, but Ctrl-C still presses Cancel.
  return MakeConsoleProgressWindow(*this, ::isatty(STDERR_FILENO) == 1);
}

std::unique_ptr<ProgressWindow> MakeConsoleProgressWindow(ConsoleUserInterface& ui, bool draw) {
  return std::make_unique<ConsoleProgressWindow>(ui, draw);
}

int ConsoleUserInterface::AskYesNoCancel(const std::string& title, const std::string& text) {
  WriteToStandardError(AnsweredLine(title.empty() ? text : title + ": " + text, mrCancel));
  return mrCancel;
}

std::unique_ptr<PleaseWaitBox> ConsoleUserInterface::ShowPleaseWait(const std::string&,
                                                                    const std::string& text) {
  WriteToStandardError(ConsoleLine(text));
  return std::make_unique<PleaseWaitBox>();
}

bool ConsoleUserInterface::OpenUrl(const std::string& url) {
  WriteToStandardError(ConsoleLine(url + " was not opened (no display)"));
  return false;
}

}  // namespace kivo
