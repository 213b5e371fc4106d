/*
 * Routes the program's user-facing calls through one replaceable UserInterface: UI() returns the
 * installed object, or a console one built on first use, and the free functions forward to it. The
 * base class supplies defaults for the clock, disk queries, help and links, so an implementation
 * must at least provide the four dialogs. Pacer and ProcessPendingEventsPaced throttle event
 * processing inside long loops by the steady clock read through the same seam. The file- and
 * commit-error helpers turn error codes and a FileCommit's recorded failure into message text, and
 * the Show* ones display it and return 0.
 */
#include "shared/UserInterface.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/SystemInfo.h"
#include "shared/ConsoleUserInterface.h"
#include "shared/ProgressDialog.h"
#include "shared/HelpFile.h"

namespace kivo {

namespace {

// Not owned: SetUserInterface only stores the pointer, so an installed object must outlive its use
// through UI().
UserInterface* gCurrent = nullptr;  // nullptr: the console one

UserInterface& Console() {
  // A function-local static, built on first use, so UI() works before any interface is installed.
  static ConsoleUserInterface console;
  return console;
}

}  // namespace

int ModalResultOf(DialogButton button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
  }
  // Reached for a value outside the enum, such as several buttons or'd together and cast to
  // DialogButton.
  return mrNone;
}

int SafeAnswer(DialogButtons buttons) {
  if (buttons & mbNo) return mrNo;
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbOK) return mrOk;
  // The fallback scans from the lowest bit: for mbYes|mbRetry it meets bit 1 first and returns
  // mrYes. Bits above mbIgnore are ignored, so an empty or unknown set gives mrNone.
  for (DialogButtons bit = 1; bit <= mbIgnore; bit <<= 1) {
    if (buttons & bit) return ModalResultOf(static_cast<DialogButton>(bit));
  }
  return mrNone;
}

std::unique_ptr<ProgressWindow> UserInterface::CreateProgressWindow() {
  return std::make_unique<ProgressWindow>();
}

std::time_t UserInterface::Now() const { return std::time(nullptr); }

std::chrono::steady_clock::time_point UserInterface::SteadyNow() const {
  return std::chrono::steady_clock::now();
}

long long UserInterface::FreeDiskBytes(const std::string& path) const {
  return sys::FreeDiskBytes(path);
}

long long UserInterface::AvailableDiskBytes(const std::string& path) const {
  return sys::AvailableDiskBytes(path);
}

void UserInterface::DebugOutput(const std::string& line) { sys::DebugOutput(line); }

std::unique_ptr<PleaseWaitBox> UserInterface::ShowPleaseWait(const std::string&,
                                                             const std::string&) {
  return std::make_unique<PleaseWaitBox>();
}

// The default help shows the topic's text, read from the program folder's help file, in a plain
// message box.
void UserInterface::ShowHelp(int context) { ShowMessage(HelpTopicText(ProgramFolder(), context)); }

void UserInterface::ShowHelpContents() { ShowMessage(HelpTopicText(ProgramFolder(), kHelpContents)); }

// The base class has no desktop to hand the address to, so it refuses every URL.
bool UserInterface::OpenUrl(const std::string&) { return false; }

bool Pacer::Due() const {
  // Never done yet: due at the first asking, without reading the clock.
  if (!last_) return true;
  // Askings still covered by the last stride are answered without touching the clock.
  if (skip_ > 0) {
    --skip_;
    return false;
  }
  const auto now = UI().SteadyNow();
  // now < *last_ catches a clock that went back, such as another interface's clock after a switch.
  if (now < *last_ || now - *last_ >= kRepaintInterval) return true;
  const auto sinceRead = now - lastRead_;
  lastRead_ = now;
  // Fast means the clock moved since the last reading, but by less than 2.5 ms (40 ms / 16). A
  // standing clock gives zero and is never fast, so it is read at every asking.
  const bool fast = sinceRead > std::chrono::steady_clock::duration::zero() && sinceRead < kRepaintInterval / 16;
  // While askings stay fast, the stride grows 0, 1, 3, 7, 15 and then stays at kMostSkipped. One
  // slow reading drops it back to 0.
  stride_ = fast ? std::min(2 * stride_ + 1, kMostSkipped) : 0;
  skip_ = stride_;
  return false;
}

void Pacer::Done() {
  last_ = UI().SteadyNow();
  // The next reading's gap is measured from the moment of doing, not from an older reading.
  lastRead_ = *last_;
  // The askings after it are timed afresh (another clock may be in use by
  // then).
  stride_ = 0;
  skip_ = 0;
}

namespace {

// When the pending events were last processed during a run.
Pacer& EventPacer() {
  static Pacer pacer;
  return pacer;
}

}  // namespace

void ProcessPendingEventsPaced() {
  if (!EventPacer().Due()) return;
  UI().ProcessPendingEvents();
  // Called after processing, so the next interval counts from when the events were handled.
  EventPacer().Done();
}

// Lets code that processed events another way (a progress window) restart the same pacer.
void PendingEventsProcessed() { EventPacer().Done(); }

UserInterface& UI() { return gCurrent != nullptr ? *gCurrent : Console(); }

UserInterface* SetUserInterface(UserInterface* ui) {
  UserInterface* previous = gCurrent;
  gCurrent = ui;
  return previous;
}

int ShowMessageDlg(const std::string& text, DialogButtons buttons) {
  return UI().ShowInformation(text, buttons);
}

// Goes through the information box, not AskYesNoCancel, so any result other than mrYes gives
// false.
bool ConfirmYesNo(const std::string& text) { return ShowMessageDlg(text, mbYes | mbNo) == mrYes; }

int ConfirmYesNoCancel(const std::string& text) {
  return UI().AskYesNoCancel("Confirmation", text);
}

bool ConfirmOkCancel(const std::string& text) { return UI().AskOkCancel("Confirmation", text) == mrOk; }

void ShowErrorMessage(const std::string& text) { UI().ShowMessage(text); }

std::string FileErrorText(int code, const std::string& name) {
  const int lastError = errno;  // read before anything else can change it
  switch (code) {
    case 1: return "Insufficient space on hard drive for temp files";
    case 2: return "Unable to delete " + name;
    case 3: return "Unable to rename file - " + name;
    case 4: return "Unable to sort file - " + name;
    case 5: return "Unable to create temp file " + name;
    case 6: return "File " + name + " is empty";
    case 7: return "Unable to open file - " + name;
    case 8: return "Out of memory error";
    // Only code 9 uses the errno saved at entry.
    case 9: return std::string("Unable to sort - xspawn failed - ") + std::strerror(lastError);
    default: return {};
  }
}

int ShowFileError(int code, const std::string& name) {
  const std::string text = FileErrorText(code, name);
  if (!text.empty()) ShowErrorMessage(text);
  return 0;
}

int ShowWriteError(const std::string& name, int error) {
  // A family whose commit was refused (in use elsewhere, its staging folder
  // not usable) is said in the refusal's own sentence, which names what
  // stands in the way.
  const std::string reason = sys::ErrorText(error);
  // A text that differs from the plain strerror text is the refusal's own sentence. It is shown
  // alone, without the "Unable to write file" headline.
  if (error == EBUSY && reason != std::strerror(error)) {
    ShowErrorMessage(reason);
    return 0;
  }
  ShowErrorMessage("Unable to write file - " + name + "\n" + reason);
  return 0;
}

int ShowCommitError(const std::string& name, int error, const std::string& outOfSpaceText) {
  // An empty name or a zero error leaves nothing to name, so it is shown like ENOSPC, EDQUOT and
  // EFBIG.
  if (name.empty() || error == 0 || error == ENOSPC || error == EDQUOT || error == EFBIG) {
    ShowErrorMessage(outOfSpaceText);
    return 0;
  }
  return ShowWriteError(name, error);
}

namespace {

// What a failed step of commit says: its own sentence (empty when it has
// none), the real file it failed on (empty when none, or a temporary in
// the staging folder, which the user does not know) and its error (error
// when the commit has none).
struct CommitFailure {
  std::string sentence;
  std::string file;
  int error = 0;
};

CommitFailure FailureOf(const sys::FileCommit& commit, int error) {
  CommitFailure failure;
  // Problem() is a sentence of the commit's own, or else the failed path,
  // ": " and the system's text of the failed step.
  const std::string problem = commit.Problem();
  const std::string& failed = commit.FailedPath();
  // bare rebuilds what Problem() says for a plain failure, e.g. "a/b.kin: " plus the errno text. A
  // problem equal to it adds nothing, so it is dropped and the headline form is used.
  const std::string bare = (failed.empty() ? std::string() : failed + ": ") + std::strerror(commit.FailedError());
  if (!problem.empty() && (commit.FailedError() == 0 || problem != bare)) failure.sentence = problem;
  // A path inside the family's staging folder is a temporary, so it is left out and callers fall
  // back to the name they were given.
  if (!failed.empty() && !failed.starts_with(sys::StagingFolderOf(commit.FamilyPath()))) failure.file = failed;
  // The error falls back from the commit's own, to the caller's, to EIO, so the text of error 0 is
  // never shown.
  failure.error = commit.FailedError() != 0 ? commit.FailedError() : error != 0 ? error : EIO;
  return failure;
}

}  // namespace

std::string CommitFailureText(const sys::FileCommit& commit, const std::string& name, int error,
                              const std::string& headline) {
  const CommitFailure failure = FailureOf(commit, error);
  if (!failure.sentence.empty()) return failure.sentence;
  // Example: no sentence, no real failed file, name "x.kin" and ENOSPC give the headline, "x.kin",
  // then the system text on the next line.
  return headline + (failure.file.empty() ? name : failure.file) + "\n" + sys::ErrorText(failure.error);
}

std::string CommitFailureReason(const sys::FileCommit& commit, const std::string& name, int error,
                                const std::string& at) {
  const CommitFailure failure = FailureOf(commit, error);
  if (!failure.sentence.empty()) return failure.sentence;
  const std::string reason = sys::ErrorText(failure.error);
  const std::string& file = failure.file.empty() ? at : failure.file;
  // The file is prefixed only when it differs from name, since the message above already names
  // name; with no file, the reason stands alone.
  return file.empty() || file == name ? reason : file + ": " + reason;
}

void DebugOut(const std::string& text) { UI().DebugOutput(text); }

std::unique_ptr<PleaseWaitBox> ShowPleaseWait(const std::string& caption, const std::string& text) {
  return UI().ShowPleaseWait(caption, text);
}

void ShowHelp(int context) { UI().ShowHelp(context); }

void ShowHelpContents() { UI().ShowHelpContents(); }

// The scheme is checked first, so an implementation's OpenUrl only sees http, https and mailto
// addresses.
bool OpenUrl(const std::string& url) { return IsOpenableUrl(url) && UI().OpenUrl(url); }

bool IsOpenableUrl(const std::string& url) {
  std::string scheme;
  // The scheme is everything before the first colon, lowered by ASCII only.
  for (char c : url) {
    if (c == ':') break;
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  if (scheme.size() == url.size()) return false;  // no scheme at all
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace kivo
