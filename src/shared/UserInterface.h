#pragma once
// The one seam through which code without Qt reaches the user, the clock,
// the free-space query and the debug output.
//
// Three implementations exist: the Qt one (shared/gui/QtUserInterface.h)
// when the program has a display, the console one for runs without a
// display, and the scripted one for tests. The free functions below are what
// the rest of the program calls.
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace kivo {

namespace sys {
class FileCommit;
}

class ProgressWindow;

// Modal results, with the values the program has always used.
enum ModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

// Buttons of an information box, combined with |.
enum DialogButton : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};
using DialogButtons = unsigned;

// The modal result of a button.
int ModalResultOf(DialogButton button);
// The answer a question takes when nobody can answer it: No, else Cancel,
// else OK, else the first button offered.
int SafeAnswer(DialogButtons buttons);

// A please-wait box on screen beside work that does not return to the event
// loop; the box closes when this object goes.
class PleaseWaitBox {
 public:
  virtual ~PleaseWaitBox() = default;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // A plain modal message box with OK (the program's title as caption).
  virtual void ShowMessage(const std::string& text) = 0;
  // A modal box of the information kind with the given buttons; the
  // modal result of the pressed button.
  virtual int ShowInformation(const std::string& text, DialogButtons buttons) = 0;
  // A modal Yes/No/Cancel question with the given title; No is the
  // default button. mrYes, mrNo, or mrCancel (also when it is closed by
  // Escape).
  virtual int AskYesNoCancel(const std::string& title, const std::string& text) = 0;
  // A modal OK/Cancel question with the given title; OK is the default
  // button. mrOk, or mrCancel (also when it is closed by Escape).
  virtual int AskOkCancel(const std::string& title, const std::string& text) = 0;

  // Lets the windows repaint and react while a long run goes on.
  virtual void ProcessPendingEvents() {}
  // A new progress window, not yet shown (TProgressDialog shows it). By
  // default one that draws nothing and is never cancelled.
  virtual std::unique_ptr<ProgressWindow> CreateProgressWindow();

  // The clock: the current calendar time.
  virtual std::time_t Now() const;
  // The steady clock that paces repainting: it never goes back.
  virtual std::chrono::steady_clock::time_point SteadyNow() const;
  // Free bytes on the file system of path, capped at 2147483647; -1 when it
  // cannot be examined.
  virtual long long FreeDiskBytes(const std::string& path) const;
  // The same without the cap: what a write of a known size (an archive's
  // members) is compared with.
  virtual long long AvailableDiskBytes(const std::string& path) const;
  // One line to the debug output.
  virtual void DebugOutput(const std::string& line);

  // ---- please-wait box, help and links --------------------------------
  // Shows the please-wait box with caption and text, modeless, painted at
  // once; it stays until the returned object goes. Without a display the
  // box is only an object.
  virtual std::unique_ptr<PleaseWaitBox> ShowPleaseWait(const std::string& caption,
                                                        const std::string& text);
  // The help topic of context number context, and the help's contents.
  virtual void ShowHelp(int context);
  virtual void ShowHelpContents();
  // Hands url to the desktop (http, https and mailto only). False for any
  // other address or when the desktop refuses it; without a desktop, false.
  virtual bool OpenUrl(const std::string& url);
};

// The user interface in use. Until one is installed this is the console one.
UserInterface& UI();
// Installs ui (nullptr: back to the console) and returns the one it
// replaced. The caller keeps ownership.
UserInterface* SetUserInterface(UserInterface* ui);

// Installs a user interface for the lifetime of this object.
class ScopedUserInterface {
 public:
  explicit ScopedUserInterface(UserInterface& ui) : previous_(SetUserInterface(&ui)) {}
  ~ScopedUserInterface() { SetUserInterface(previous_); }
  ScopedUserInterface(const ScopedUserInterface&) = delete;
  ScopedUserInterface& operator=(const ScopedUserInterface&) = delete;

 private:
  UserInterface* previous_;
};

// ---- pacing of what a long run does for every record ----------------------

// How often a long run at most repaints its progress window and lets the
// windows react, besides the moments that change the percentage: 25 times
// a second, often enough for the text to look live and for Cancel to answer
// at once.
inline constexpr std::chrono::milliseconds kRepaintInterval{40};

// Paces a thing that a run would otherwise do for every record: due at the
// first asking and then once kRepaintInterval has passed on the seam's
// steady clock since it was last done (also when that clock went back, as
// when a test installs another user interface).
//
// A run asks several times per record, a few microseconds apart, and
// reading the clock each time costs more than the rest of the pacing. So
// while the clock is seen to move by less than a sixteenth of the interval
// from one reading to the next, the askings between readings are answered
// "not due" without the clock, their number doubling up to kMostSkipped
// (and back to none as soon as the askings are seen to slow down): the
// interval is still met within a few askings. A clock that stands still (a
// test's) is read at every asking.
class Pacer {
 public:
  static constexpr int kMostSkipped = 15;

  bool Due() const;
  // It was done now.
  void Done();

 private:
  std::optional<std::chrono::steady_clock::time_point> last_;
  mutable std::chrono::steady_clock::time_point lastRead_{};  // the clock at Due's last reading
  mutable int stride_ = 0;  // askings answered without the clock after a reading
  mutable int skip_ = 0;  // of those, still to come
};

// Processes the pending events when the last processing through here or
// through a progress window is kRepaintInterval ago: for the loops of long
// runs, that call it once per record.
void ProcessPendingEventsPaced();
// Records that the pending events were processed just now.
void PendingEventsProcessed();

// ---- the routines the rest of the program calls ---------------------------

// Information box with the given buttons; the modal result.
int ShowMessageDlg(const std::string& text, DialogButtons buttons);
// Information box with Yes and No; true on Yes.
bool ConfirmYesNo(const std::string& text);
// "Confirmation" box with Yes, No and Cancel, No the default: 6, 7 or 2.
int ConfirmYesNoCancel(const std::string& text);
// "Confirmation" box with OK and Cancel: true on OK.
bool ConfirmOkCancel(const std::string& text);
// A plain message box.
void ShowErrorMessage(const std::string& text);
// The text of a file-error code 1-9 with name; empty for other codes.
std::string FileErrorText(int code, const std::string& name);
// Shows the file-error message of code in a plain message box (nothing for a
// code outside 1-9); result 0, so callers can return it as their failure.
int ShowFileError(int code, const std::string& name);
// Shows that the file name could not be written: "Unable to write file - ",
// the name, and on the next line the system's text for error (errno). 0.
int ShowWriteError(const std::string& name, int error);
// A commit of files that failed on name with error: a full disk or a
// file-size limit (or a failure that names no file) shows outOfSpaceText,
// anything else the write error of name. 0.
int ShowCommitError(const std::string& name, int error, const std::string& outOfSpaceText);
// Why a family's commit could not be used, or why a step of it failed, for
// a message: the commit's own sentence where it has one (the family in use
// elsewhere, a staging folder or journal refused, a staged file gone, a
// file this user may not replace), which names what stands in the way;
// else headline, the file it failed on and, on the next line, the system's
// text of its error ("Unable to write file - NAME\nNo space left on
// device"). The file is the commit's failed real name; name when it named
// none or failed inside the staging folder (the user knows no temporary
// file). error is the errno of a step that failed before Commit (a
// staging, a link), for a commit that noted no error of its own.
std::string CommitFailureText(const sys::FileCommit& commit, const std::string& name, int error,
                              const std::string& headline = "Unable to write file - ");
// The same for the line under a message that names name: the commit's
// sentence, or the system's text of the error, after the file it failed on
// (at, for a step before Commit that failed on that file) and ": " when
// that is another real file than name.
std::string CommitFailureReason(const sys::FileCommit& commit, const std::string& name, int error,
                                const std::string& at = {});
// One line to the debug output.
void DebugOut(const std::string& text);

// The please-wait box, help and links of the user interface in use.
std::unique_ptr<PleaseWaitBox> ShowPleaseWait(const std::string& caption, const std::string& text);
void ShowHelp(int context);
void ShowHelpContents();
bool OpenUrl(const std::string& url);
// True for the addresses the desktop may be handed: http:, https: and
// mailto: (the scheme compared without regard to case).
bool IsOpenableUrl(const std::string& url);

}  // namespace kivo
