/*
 * Implements the test user interface. Every box shown is appended to shown_, and each question
 * takes its answer from the answers_ queue through NextAnswer. Any mismatch goes to one
 * process-wide failure handler, which aborts by default. Progress windows created here are
 * ScriptedProgressWindow objects that hold a reference to this interface, so the interface must
 * outlive them; they append to its progressLog_ and call its text hook. Please-wait boxes mark
 * their entry in pleaseWaits_ closed when destroyed. The wall clock and the free space stay real
 * until a test fixes them; the steady clock moves on a second at every reading until fixed.
 */
#include "shared/ScriptedUserInterface.h"

#include "shared/HelpFile.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "shared/ProgressDialog.h"

namespace kivo {

// A progress window that writes down what it is told.
class ScriptedProgressWindow : public ProgressWindow {
 public:
  explicit ScriptedProgressWindow(ScriptedUserInterface& ui) : ui_(ui) {}
  // Logging "closed" here makes the log show the moment the controller destroys the window.
  ~ScriptedProgressWindow() override { ui_.progressLog_.push_back("closed"); }

 protected:
  // Each value is compared with the last one logged, so only a change adds an entry. For example,
  // two refreshes after SetPosition(5) log "position: 5" once. The hook runs after the text entry
  // is logged, so anything the hook causes appears after that text.
  void Refresh() override {
    if (Caption() != caption_) {
      caption_ = Caption();
      ui_.progressLog_.push_back("caption: " + caption_);
    }
    if (Text() != text_) {
      text_ = Text();
      ui_.progressLog_.push_back("text: " + text_);
      if (ui_.progressTextHook_) ui_.progressTextHook_(text_);
    }
    if (Position() != position_) {
      position_ = Position();
      ui_.progressLog_.push_back("position: " + std::to_string(position_));
    }
  }
  void Present() override { ui_.progressLog_.push_back("shown"); }
  void Conceal() override { ui_.progressLog_.push_back("hidden"); }

 private:
  ScriptedUserInterface& ui_;
  // The last logged values. Because position_ starts at 0, a window that stays at position 0 never
  // logs a position.
  std::string caption_;
  std::string text_;
  int position_ = 0;
};

namespace {

void AbortOnFailure(const std::string& complaint) {
  std::fprintf(stderr, "ScriptedUserInterface: %s\n", complaint.c_str());
  std::fflush(stderr);
  std::abort();
}

// A function-local static, so the handler exists at its first use. It is shared by every instance,
// which is why it is set and read through static methods.
ScriptedUserInterface::FailureHandler& Handler() {
  static ScriptedUserInterface::FailureHandler handler = AbortOnFailure;
  return handler;
}

void Fail(const std::string& complaint) {
  // A copy, so that a handler that replaces itself stays alive while it runs.
  const ScriptedUserInterface::FailureHandler handler = Handler();
  // An empty handler, installed through SetFailureHandler, falls back to aborting.
  if (handler) {
    handler(complaint);
  } else {
    AbortOnFailure(complaint);
  }
}

constexpr DialogButtons kYesNoCancel = mbYes | mbNo | mbCancel;

// True when answer is the modal result of one of the buttons offered.
bool Offered(int answer, DialogButtons buttons) {
  // Tests each single bit from 1 through mbIgnore; a button bit above mbIgnore is never matched.
  for (DialogButtons bit = 1; bit <= mbIgnore; bit <<= 1) {
    if ((buttons & bit) && ModalResultOf(static_cast<DialogButton>(bit)) == answer) return true;
  }
  return false;
}

}  // namespace

void ScriptedUserInterface::SetFailureHandler(FailureHandler handler) {
  Handler() = std::move(handler);
}

ScriptedUserInterface::FailureHandler ScriptedUserInterface::GetFailureHandler() {
  return Handler();
}

void ScriptedUserInterface::QueueAnswer(int answer, std::string expectedText) {
  answers_.push_back({answer, std::move(expectedText)});
}

std::vector<std::string> ScriptedUserInterface::Texts() const {
  std::vector<std::string> texts;
  for (const Shown& entry : shown_) texts.push_back(entry.text);
  return texts;
}

std::vector<std::string> ScriptedUserInterface::Messages() const {
  std::vector<std::string> texts;
  for (const Shown& entry : shown_) {
    if (entry.kind == Kind::Message) texts.push_back(entry.text);
  }
  return texts;
}

void ScriptedUserInterface::Clear() {
  shown_.clear();
  helpRequests_.clear();
  openedUrls_.clear();
  debugLines_.clear();
  processEventsCalls_ = 0;
  progressLog_.clear();
}

void ScriptedUserInterface::ShowMessage(const std::string& text) {
  // A plain message takes no queued answer and is recorded as answered OK.
  shown_.push_back({Kind::Message, {}, text, mbOK, mrOk});
}

int ScriptedUserInterface::ShowInformation(const std::string& text, DialogButtons buttons) {
  shown_.push_back({Kind::Information, {}, text, buttons, mrOk});
  // An information box with only the OK button consumes no queued answer.
  if (buttons == mbOK) return mrOk;
  // The entry is recorded before answering, so it appears even when NextAnswer fails; its answer
  // is filled in afterwards by index.
  const std::size_t index = shown_.size() - 1;
  const int answer = NextAnswer(text, buttons);
  shown_[index].answer = answer;
  return answer;
}

int ScriptedUserInterface::AskYesNoCancel(const std::string& title, const std::string& text) {
  return Ask(title, text, kYesNoCancel);
}

int ScriptedUserInterface::AskOkCancel(const std::string& title, const std::string& text) {
  return Ask(title, text, mbOK | mbCancel);
}

int ScriptedUserInterface::Ask(const std::string& title, const std::string& text, DialogButtons buttons) {
  // The question is recorded as Cancel until NextAnswer returns.
  shown_.push_back({Kind::Question, title, text, buttons, mrCancel});
  const std::size_t index = shown_.size() - 1;
  const int answer = NextAnswer(text, buttons);
  shown_[index].answer = answer;
  return answer;
}

int ScriptedUserInterface::NextAnswer(const std::string& text, DialogButtons buttons) {
  // Without a usable answer the question takes the answer that changes
  // nothing (if the failure handler lets the run go on at all).
  const int safe = buttons == kYesNoCancel ? mrCancel : SafeAnswer(buttons);
  if (answers_.empty()) {
    Fail("unexpected question, no answer queued: \"" + text + "\"");
    return safe;
  }
  // The answer is consumed even when a check below rejects it, so the next question gets the next
  // queued answer.
  const Answer next = answers_.front();
  answers_.pop_front();
  // An empty expectedText accepts any question; otherwise the question text must contain it as a
  // substring.
  if (!next.expectedText.empty() && text.find(next.expectedText) == std::string::npos) {
    Fail("question \"" + text + "\" does not contain the expected text \"" +
         next.expectedText + "\"");
    return safe;
  }
  if (!Offered(next.answer, buttons)) {
    Fail("queued answer " + std::to_string(next.answer) +
         " is not a button of the question \"" + text + "\"");
    return safe;
  }
  return next.answer;
}

std::unique_ptr<ProgressWindow> ScriptedUserInterface::CreateProgressWindow() {
  ++progressWindowsCreated_;
  return std::make_unique<ScriptedProgressWindow>(*this);
}

std::vector<std::string> ScriptedUserInterface::ProgressTexts() const {
  std::vector<std::string> texts;
  for (const std::string& entry : progressLog_) {
    // rfind at position 0 is a prefix test; substr(6) drops the "text: " prefix.
    if (entry.rfind("text: ", 0) == 0) texts.push_back(entry.substr(6));
  }
  return texts;
}

void ScriptedUserInterface::PressProgressCancel() {
  // Static, because it reaches the one live window through LiveProgressWindow rather than through
  // this interface.
  if (ProgressWindow* window = LiveProgressWindow()) window->CancelBtnClick();
}

class ScriptedUserInterface::ScriptedPleaseWait : public PleaseWaitBox {
 public:
  ScriptedPleaseWait(ScriptedUserInterface& ui, std::size_t index) : ui_(ui), index_(index) {}
  ~ScriptedPleaseWait() override {
    // The entry is found by index. The index stays valid because entries are only appended and
    // Clear leaves this list alone.
    if (index_ < ui_.pleaseWaits_.size()) ui_.pleaseWaits_[index_].open = false;
  }

 private:
  ScriptedUserInterface& ui_;
  std::size_t index_;
};

std::unique_ptr<PleaseWaitBox> ScriptedUserInterface::ShowPleaseWait(const std::string& caption,
                                                                     const std::string& text) {
  pleaseWaits_.push_back({caption, text, true});
  return std::make_unique<ScriptedPleaseWait>(*this, pleaseWaits_.size() - 1);
}

void ScriptedUserInterface::ShowHelpContents() { helpRequests_.push_back(kHelpContents); }

bool ScriptedUserInterface::OpenUrl(const std::string& url) {
  openedUrls_.push_back(url);
  // Every address is recorded, but the result is true only when IsOpenableUrl accepts it and the
  // desktop is set to open links.
  return IsOpenableUrl(url) && desktopOpens_;
}

std::time_t ScriptedUserInterface::Now() const {
  return fixedNow_ ? now_ : std::time(nullptr);
}

std::chrono::steady_clock::time_point ScriptedUserInterface::SteadyNow() const {
  // steadyNow_ is mutable so this const reading can advance it. Moving a second per reading makes
  // every paced progress draw due at once.
  if (!fixedSteady_) steadyNow_ += std::chrono::seconds(1);
  return steadyNow_;
}

long long ScriptedUserInterface::FreeDiskBytes(const std::string& path) const {
  return fixedFree_ ? freeBytes_ : UserInterface::FreeDiskBytes(path);
}

long long ScriptedUserInterface::AvailableDiskBytes(const std::string& path) const {
  return fixedFree_ ? freeBytes_ : UserInterface::AvailableDiskBytes(path);
}

}  // namespace kivo
