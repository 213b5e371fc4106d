#pragma once
// The user interface of the tests: records every text shown, answers the
// questions from a queue filled by the test, and fails at once on a question
// that was not expected or has no answer left (it never waits for a person).
#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "shared/UserInterface.h"

namespace kivo {

class ScriptedUserInterface : public UserInterface {
 public:
  enum class Kind { Message, Information, Question };
  struct Shown {
    Kind kind;
    std::string title;  // a question's title ("Confirmation"), else empty
    std::string text;
    DialogButtons buttons;  // buttons offered (mbOK for a plain message)
    int answer;             // the modal result given back
  };

  // Called when a question arrives that was not expected or has no answer
  // queued. The default handler writes the complaint to standard error and
  // aborts the process; the test harness installs one that fails the test.
  using FailureHandler = std::function<void(const std::string& complaint)>;
  static void SetFailureHandler(FailureHandler handler);
  // The handler in use, so that a test can replace it for a while and put
  // it back.
  static FailureHandler GetFailureHandler();

  // Queues the answer to the next question (an information box with more
  // than the OK button, or a Yes/No/Cancel question). When expectedText is
  // not empty, the question's text must contain it.
  void QueueAnswer(int answer, std::string expectedText = {});
  // True when every queued answer was used.
  bool AllAnswersUsed() const { return answers_.empty(); }

  const std::vector<Shown>& shown() const { return shown_; }
  // The texts of every box shown, in order.
  std::vector<std::string> Texts() const;
  // The texts of the plain message boxes, in order.
  std::vector<std::string> Messages() const;
  const std::vector<std::string>& DebugLines() const { return debugLines_; }
  // Forgets what was shown (boxes, debug lines, event calls, help requests,
  // links); queued answers and the list of please-wait boxes stay.
  void Clear();

  // Fixes the clock and the free-space answer (capped and uncapped alike).
  void SetNow(std::time_t now) { now_ = now; fixedNow_ = true; }
  void SetFreeDiskBytes(long long bytes) { freeBytes_ = bytes; fixedFree_ = true; }
  // Fixes the steady clock that paces the progress windows' drawing. Until
  // it is fixed, that clock moves on a second at every reading, so that
  // every change a run makes is drawn and its events processed.
  void SetSteadyNow(std::chrono::steady_clock::time_point now) {
    steadyNow_ = now;
    fixedSteady_ = true;
  }
  int ProcessEventsCalls() const { return processEventsCalls_; }

  // ---- progress windows ----
  // What the progress windows were told, in order: "caption: <title>",
  // "text: <text>", "position: <p>", "shown", "hidden", "closed".
  const std::vector<std::string>& ProgressLog() const { return progressLog_; }
  // The texts the progress windows showed, in order.
  std::vector<std::string> ProgressTexts() const;
  int ProgressWindowsCreated() const { return progressWindowsCreated_; }
  // Called with each text a progress window is given; the hook may press
  // Cancel (PressProgressCancel) or change the free space.
  void OnProgressText(std::function<void(const std::string& text)> hook) {
    progressTextHook_ = std::move(hook);
  }
  // Presses the Cancel button of the live progress window, if any.
  static void PressProgressCancel();

  void ShowMessage(const std::string& text) override;
  int ShowInformation(const std::string& text, DialogButtons buttons) override;
  int AskYesNoCancel(const std::string& title, const std::string& text) override;
  int AskOkCancel(const std::string& title, const std::string& text) override;
  void ProcessPendingEvents() override { ++processEventsCalls_; }
  std::time_t Now() const override;
  std::chrono::steady_clock::time_point SteadyNow() const override;
  long long FreeDiskBytes(const std::string& path) const override;
  long long AvailableDiskBytes(const std::string& path) const override;
  void DebugOutput(const std::string& line) override { debugLines_.push_back(line); }
  std::unique_ptr<ProgressWindow> CreateProgressWindow() override;

  // ---- please-wait box, help and links --------------------------------
  struct PleaseWaitShown {
    std::string caption;
    std::string text;
    bool open;  // false once the box's object went
  };
  const std::vector<PleaseWaitShown>& PleaseWaits() const { return pleaseWaits_; }
  // The help contexts asked for, in order (kHelpContents for the contents).
  const std::vector<int>& HelpRequests() const { return helpRequests_; }
  // The addresses handed to OpenUrl, in order, and the desktop's answer to
  // the openable ones (true until set).
  const std::vector<std::string>& OpenedUrls() const { return openedUrls_; }
  void SetDesktopOpensUrls(bool opens) { desktopOpens_ = opens; }

  std::unique_ptr<PleaseWaitBox> ShowPleaseWait(const std::string& caption,
                                                const std::string& text) override;
  void ShowHelp(int context) override { helpRequests_.push_back(context); }
  void ShowHelpContents() override;
  bool OpenUrl(const std::string& url) override;

 private:
  class ScriptedPleaseWait;
  std::vector<PleaseWaitShown> pleaseWaits_;
  std::vector<int> helpRequests_;
  std::vector<std::string> openedUrls_;
  bool desktopOpens_ = true;

  struct Answer {
    int answer;
    std::string expectedText;
  };
  // Records a question with those buttons (Cancel until answered) and
  // answers it from the queue.
  int Ask(const std::string& title, const std::string& text, DialogButtons buttons);
  int NextAnswer(const std::string& text, DialogButtons buttons);

  std::deque<Answer> answers_;
  std::vector<Shown> shown_;
  std::vector<std::string> debugLines_;
  std::time_t now_ = 0;
  bool fixedNow_ = false;
  mutable std::chrono::steady_clock::time_point steadyNow_{};
  bool fixedSteady_ = false;
  long long freeBytes_ = 0;
  bool fixedFree_ = false;
  int processEventsCalls_ = 0;
  std::vector<std::string> progressLog_;
  int progressWindowsCreated_ = 0;
  std::function<void(const std::string&)> progressTextHook_;

  friend class ScriptedProgressWindow;
};

}  // namespace kivo
