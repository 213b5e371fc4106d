/*
 * A TProgressDialog controller creates a ProgressWindow through the user interface, copies its
 * settings into it and forwards position and text changes. The window keeps the drawing state,
 * paces its redraws and hides itself at position 99 or on cancel. Two globals track the single
 * live window and its controller, so Execute closes any earlier one and CloseWindow clears them.
 * The controller owns the window and deletes it; until Execute succeeds, setPosition and
 * setProgressText do nothing.
 */
#include "shared/ProgressDialog.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "shared/UserInterface.h"

namespace kivo {

namespace {

// The one live progress window and the controller that drives it.
ProgressWindow* gLiveWindow = nullptr;
TProgressDialog* gLiveDriver = nullptr;

// At this position the window hides, and the controller's setPosition deletes it.
constexpr int kClosingPosition = 99;

}  // namespace

// ---- the window's state -----------------------------------------------------

void ProgressWindow::SetCaption(const std::string& caption) {
  caption_ = caption;
  Redraw();
}

void ProgressWindow::SetStartPosition(int value) {
  start_ = value;
  // A new start position clears a cancellation from the previous run.
  cancelled_ = false;
  Redraw();
}

void ProgressWindow::SetEndPosition(int value) {
  end_ = value;
  Redraw();
}

void ProgressWindow::SetPosition(int p) {
  const bool wasVisible = visible_;
  const bool moved = p != position_;
  // Position 0 begins a run: it clears the cancellation and shows the window again.
  if (p == 0) {
    cancelled_ = false;
    SetVisible(true);
  }
  position_ = p;
  if (p == kClosingPosition) SetVisible(false);
  // The window shown again or hidden is drawn at once.
  Update(visible_ != wasVisible, moved);
}

void ProgressWindow::SetProgressText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  Update(false, true);
}

void ProgressWindow::Redraw() {
  // pending_ is cleared first, and Done restarts the pacing interval from this draw.
  pending_ = false;
  Refresh();
  drawPacer_.Done();
}

void ProgressWindow::Update(bool force, bool changed) {
  if (!force) {
    // At most once an interval: a new percentage or text that comes sooner
    // is drawn by the first call after the interval. The run's last state
    // (at 100) is drawn at once.
    const bool due = (changed && Percent() == 100) || drawPacer_.Due();
    // A change that reaches 100% is drawn at once, even within the interval.
    if (!due) {
      if (changed && !pending_) {
        pending_ = true;
        // Only one later draw is requested per pending change; DrawPending carries it out.
        DrawLater();
      }
      return;
    }
  }
  Redraw();
  // Queued events are handled after each real draw, so a handler can change the window's state
  // before setPosition reads it back.
  ProcessPendingEvents();
  PendingEventsProcessed();
}

void ProgressWindow::DrawPending() {
  if (pending_) Redraw();
}

void ProgressWindow::SetFillColor(TColor color) {
  fillColor_ = color;
  Redraw();
}

void ProgressWindow::SetProgressStyle(ProgTypeEnum style) {
  style_ = style;
  Redraw();
}

void ProgressWindow::SetTextVisible(bool visible) {
  if (visible == textVisible_) return;
  textVisible_ = visible;
  Redraw();
}

void ProgressWindow::SetShowEstTime(bool show) {
  showEstTime_ = show;
  Redraw();
}

void ProgressWindow::SetCenterOnMainForm(bool center) { center_ = center; }

void ProgressWindow::ShowModeless() {
  startTime_ = std::chrono::steady_clock::now();
  SetVisible(true);
}

void ProgressWindow::CancelBtnClick() {
  cancelled_ = true;
  SetVisible(false);
}

void ProgressWindow::SetVisible(bool visible) {
  // No-op when unchanged, so Present and Conceal run only on a real change.
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    Present();
  } else {
    Conceal();
  }
}

std::string ProgressWindow::ShownText() const {
  if (!showEstTime_) return text_;
  const int percent = Percent();
  // At 0% there is no rate yet, so the text is empty.
  if (percent <= 0) return {};
  // The time per percent so far, times the percent still to come.
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
  // At 20% after 30 s: 30 / 20 × 80 = 120 s, shown as "Minutes remaining: 2.00".
  const double remaining = elapsed / percent * (100 - percent);
  char text[64];
  if (remaining >= 60.0) {
    std::snprintf(text, sizeof text, "Minutes remaining: %2.2f", remaining / 60.0);
  } else {
    std::snprintf(text, sizeof text, "Seconds remaining: %2.2f", remaining);
  }
  return text;
}

int ProgressWindow::Percent() const {
  // An end not above the start gives 0, which keeps the division below from being by zero.
  if (end_ <= start_) return 0;
  const long long done = static_cast<long long>(position_) - start_;
  // long long keeps done × 100 from overflowing. Start 0, end 200, position 50 gives 25; a
  // position outside the range is clamped to 0 or 100.
  long long percent = done * 100 / (static_cast<long long>(end_) - start_);
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return static_cast<int>(percent);
}

void ProgressWindow::ProcessPendingEvents() { UI().ProcessPendingEvents(); }

// ---- the controller ----------------------------------------------------------

TProgressDialog::~TProgressDialog() { CloseWindow(); }

void TProgressDialog::CloseWindow() {
  if (window_ == nullptr) return;
  ProgressWindow* window = window_;
  // Cleared before the delete, so a re-entrant CloseWindow finds no window.
  window_ = nullptr;
  // The globals are cleared only when they point to this window.
  if (gLiveWindow == window) {
    gLiveWindow = nullptr;
    gLiveDriver = nullptr;
  }
  delete window;
}

bool TProgressDialog::Execute() {
  try {
    // Only one progress window at a time: an earlier one goes first.
    if (gLiveDriver != nullptr) gLiveDriver->CloseWindow();
    CloseWindow();

    std::unique_ptr<ProgressWindow> window = UI().CreateProgressWindow();
    if (!window) return false;
    // Ownership moves to window_, which CloseWindow deletes.
    window_ = window.release();
    gLiveWindow = window_;
    gLiveDriver = this;

    window_->SetCaption(ProgressTitle);
    window_->SetStartPosition(StartPosition);
    window_->SetEndPosition(EndPosition);
    window_->SetPosition(position_);
    window_->SetProgressStyle(ProgressStyle);
    window_->SetFillColor(FillColor);
    window_->SetCenterOnMainForm(CenterOnMainForm);
    window_->SetProgressText(progressText_);
    window_->SetTextVisible(ProgressTextVisible);
    window_->SetShowEstTime(ShowEstTime);
    // Comes last; it records the start time used for the estimate.
    window_->ShowModeless();
    return true;
  } catch (const std::exception&) {
    // A throw during setup deletes the partly set-up window and clears the globals.
    CloseWindow();
    return false;
  }
}

void TProgressDialog::setPosition(int p) {
  if (window_ == nullptr) return;
  window_->SetPosition(p);
  // The window may have gone while the messages were processed.
  if (window_ == nullptr) return;
  // Copied from the window at each step.
  cancelled_ = window_->CancelledFlag();
  // Reaching 99 deletes the window; later calls then do nothing.
  if (window_->Position() == kClosingPosition) CloseWindow();
}

void TProgressDialog::setProgressText(const std::string& text) {
  // Unchanged text is skipped, and progressText_ is stored only while a window exists.
  if (window_ == nullptr || text == window_->Text()) return;
  progressText_ = text;
  window_->SetProgressText(text);
}

// Null when no progress window is open.
ProgressWindow* LiveProgressWindow() { return gLiveWindow; }

}  // namespace kivo
