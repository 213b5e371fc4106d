#pragma once
// The progress component of long runs: a controller (TProgressDialog) that a
// run drives once per record, and the state of the one progress window it
// opens (ProgressWindow). The window itself comes from the user-interface
// seam: a Qt dialog with a display, a line on a terminal in a console run,
// a recording window in the tests.
#include <chrono>
#include <cstdint>
#include <string>

#include "shared/UserInterface.h"

namespace kivo {

enum ProgTypeEnum : int {
  ptWin95 = 0,    // the window shows a progress bar
  ptPercent = 1,  // the window shows a percentage gauge
};

// A colour as 0x00RRGGBB.
using TColor = std::uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clBlue = 0x0000FF;
inline constexpr TColor clWhite = 0xFFFFFF;

// The progress window: its values and what its operations do to them. A
// subclass draws it; the drawing hooks are called after a change. A run
// sets the text and the position for every record, far more often than
// anyone can read them (a fast run passes several percentages in one
// interval): those two are drawn, and the pending events processed, at most
// once a kRepaintInterval (a new percentage or text shows at the first call
// after the interval) and at once at the end of the range, so that the
// run's last state shows. Every other change is drawn at once.
class ProgressWindow {
 public:
  ProgressWindow() = default;
  virtual ~ProgressWindow() = default;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void SetCaption(const std::string& caption);
  // Lower end of the range; clears the cancelled flag.
  void SetStartPosition(int value);
  void SetEndPosition(int value);
  // 0 clears the cancelled flag and shows the window again; 99 hides it;
  // the gauge shows p; the pending window messages are processed (paced,
  // as the text).
  void SetPosition(int p);
  // A changed text is kept and, unless the estimate is shown, drawn; the
  // pending window messages are processed (both paced).
  void SetProgressText(const std::string& text);
  void SetFillColor(TColor color);
  void SetProgressStyle(ProgTypeEnum style);
  void SetTextVisible(bool visible);
  void SetShowEstTime(bool show);
  void SetCenterOnMainForm(bool center);
  // Shows the window beside the work (modeless) and starts the clock of
  // the remaining-time estimate.
  void ShowModeless();
  // The Cancel button (also Escape, Enter, a close request, Ctrl-C in a
  // console): the cancelled flag is set and the window hidden, not
  // destroyed.
  void CancelBtnClick();

  const std::string& Caption() const { return caption_; }
  int StartPosition() const { return start_; }
  int EndPosition() const { return end_; }
  int Position() const { return position_; }
  bool CancelledFlag() const { return cancelled_; }
  ProgTypeEnum Style() const { return style_; }
  TColor FillColor() const { return fillColor_; }
  TColor TextColor() const { return textColor_; }
  bool CenterOnMainForm() const { return center_; }
  bool TextVisible() const { return textVisible_; }
  bool ShowEstTime() const { return showEstTime_; }
  const std::string& Text() const { return text_; }
  bool Visible() const { return visible_; }
  // The text the text line shows: the remaining-time estimate while that
  // is switched on, else the text.
  std::string ShownText() const;
  // The gauge's percentage of the position within the range (0-100).
  int Percent() const;
  // Draws a text or position that was set but not drawn yet (the interval
  // was not over); nothing when everything set has been drawn. A window
  // calls it once the interval is over (see DrawLater), so that the last
  // values show also when the run makes no further call.
  void DrawPending();

 protected:
  // Drawing hooks: the window's values changed (redraw what shows them);
  // the window is to appear or disappear.
  virtual void Refresh() {}
  virtual void Present() {}
  virtual void Conceal() {}
  // Lets the windows repaint and react; by default the seam's.
  virtual void ProcessPendingEvents();
  // A set was not drawn: a window with a timer calls DrawPending once
  // kRepaintInterval is over.
  virtual void DrawLater() {}

 private:
  void SetVisible(bool visible);
  // Draws the values now.
  void Redraw();
  // The text or the position was set (changed: to another value): draws
  // the values and processes the pending events when forced or due.
  void Update(bool force, bool changed);

  std::string caption_;
  int start_ = 0;
  int end_ = 100;
  int position_ = 0;
  bool cancelled_ = false;
  ProgTypeEnum style_ = ptWin95;
  TColor fillColor_ = clBlue;
  TColor textColor_ = clBlack;
  bool center_ = false;
  bool textVisible_ = false;
  bool showEstTime_ = false;
  std::string text_;
  bool visible_ = false;
  bool pending_ = false;  // a set text or position not drawn yet
  Pacer drawPacer_;
  std::chrono::steady_clock::time_point startTime_ = std::chrono::steady_clock::now();
};

// The progress controller. A run constructs it, sets ProgressTitle and
// ProgressTextVisible, calls Execute, and then once per record polls
// Cancelled and calls setProgressText and setPosition. Without Execute (or
// after position 99 closed the window) the calls do nothing and Cancelled
// keeps its value. At most one progress window is live: Execute closes one
// that another controller (or an earlier Execute) opened.
class TProgressDialog {
 public:
  TProgressDialog() = default;
  // Closes the live window of this controller, if any.
  ~TProgressDialog();
  TProgressDialog(const TProgressDialog&) = delete;
  TProgressDialog& operator=(const TProgressDialog&) = delete;

  int StartPosition = 0;
  int EndPosition = 100;
  ProgTypeEnum ProgressStyle = ptPercent;
  TColor FillColor = clBlue;
  // Kept by the controller; the window's text stays black.
  TColor TextColor = clWhite;
  bool CenterOnMainForm = false;
  std::string ProgressTitle = "Progress Gauge";
  bool ProgressTextVisible = false;
  // The text line shows a remaining-time estimate instead of the text.
  bool ShowEstTime = false;

  // Opens the window with the values above and shows it; false when that
  // failed.
  bool Execute();
  // The position held before Execute (writing goes to the window).
  int Position() const { return position_; }
  bool Cancelled() const { return cancelled_; }
  // Moves the gauge and processes the pending window messages (paced, see
  // ProgressWindow); Cancelled is refreshed from the window; at 99 the
  // window closes for good.
  void setPosition(int p);
  // A changed text is shown, and the pending window messages processed
  // (paced, see ProgressWindow).
  void setProgressText(const std::string& text);

  // The live window of this controller, or null.
  ProgressWindow* Window() const { return window_; }

 private:
  void CloseWindow();

  int position_ = 0;
  bool cancelled_ = false;
  std::string progressText_;
  ProgressWindow* window_ = nullptr;  // owned; null when none is live
};

// The live progress window of any controller, or null.
ProgressWindow* LiveProgressWindow();

}  // namespace kivo
