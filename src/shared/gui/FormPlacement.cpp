#include "shared/gui/FormPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace kivo {

namespace {

// The top-left corner nearest to the frame form's own that keeps it within
// screen: moved back to end at the right or bottom edge, then never
// starting left of or above the screen, so its title bar stays reachable.
QPoint PositionOnScreen(const QRect& form, const QRect& screen) {
  int left = form.x();
  int top = form.y();
  const int screenRight = screen.x() + screen.width();
  const int screenBottom = screen.y() + screen.height();
  if (left + form.width() > screenRight) left = screenRight - form.width();
  if (top + form.height() > screenBottom) top = screenBottom - form.height();

  if (left < screen.x()) left = screen.x();
  if (top < screen.y()) top = screen.y();
  return {left, top};
}

// The window manager has told the size of the form's frame (its title bar
// and borders): the frame is more than the form itself.
bool FrameKnown(const QWidget* form) { return form->frameGeometry() != form->geometry(); }

// Moves form, when part of its frame has left the available area of its
// screen, back onto it.
void MoveOntoScreen(QWidget* form) {
  const QScreen* screen = form->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect frame = form->frameGeometry();
  const QPoint position = PositionOnScreen(frame, screen->availableGeometry());
  if (position != frame.topLeft()) form->move(position);
}

const QString kFrameWatchName = QStringLiteral("FrameWatch");

// Keeps a form that was placed before its frame was known on the screen. A
// window manager frames a window some time after it was shown, or grew, and
// Qt knows the form's frame only once the window's geometry is reported
// back; the reports of what the window was before it grew may still come
// first. At each report after which the frame is known, the form is moved
// back onto the screen if it has left it, until the size it was placed with
// has been reported.
class FrameWatch : public QObject {
 public:
  FrameWatch(QWidget* form, QWindow* window) : QObject(form), form_(form) {
    setObjectName(kFrameWatchName);
    window->installEventFilter(this);
  }
  void Expect(const QSize& size) { expected_ = size; }
  // Goes, and is no longer found by its name meanwhile.
  void Retire() {
    setObjectName(QString());
    deleteLater();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Queued: Qt takes the frame in while it handles the report.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
      QMetaObject::invokeMethod(this, [this] { Reported(); }, Qt::QueuedConnection);
    return false;
  }

 private:
  void Reported() {
    if (!form_->isVisible() || !FrameKnown(form_)) return;
    MoveOntoScreen(form_);
    if (form_->size() == expected_) Retire();
  }

  QWidget* form_;
  QSize expected_;
};

// While form's frame is not known, the form is kept on the screen again
// once it is.
void WatchFrame(QWidget* form) {
  auto* watch = static_cast<FrameWatch*>(form->findChild<QObject*>(kFrameWatchName, Qt::FindDirectChildrenOnly));
  QWindow* window = form->windowHandle();
  if (window == nullptr || FrameKnown(form)) {
    // Placed with its frame: nothing is left to watch.
    if (watch != nullptr) watch->Retire();
    return;
  }
  if (watch == nullptr) watch = new FrameWatch(form, window);
  watch->Expect(form->size());
}

}  // namespace

QPoint CenteredFormPosition(const QRect& form, const QRect& main, const QRect& screen) {
  // Integer division rounds toward zero, also for a form larger than main.
  const int left = main.x() + (main.width() - form.width()) / 2;
  const int top = main.y() + (main.height() - form.height()) / 2;
  return PositionOnScreen(QRect(QPoint(left, top), form.size()), screen);
}

void CenterFormOnMainForm(QWidget* form, const QWidget* mainWindow) {
  if (form == nullptr) return;
  const QScreen* screen = mainWindow != nullptr ? mainWindow->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  const QRect main = mainWindow != nullptr ? mainWindow->frameGeometry() : available;
  // move() places the frame's top-left corner and marks the window as
  // placed by the program.
  form->move(CenteredFormPosition(form->frameGeometry(), main, available));
  WatchFrame(form);
}

void KeepFormOnScreen(QWidget* form) {
  if (form == nullptr) return;
  MoveOntoScreen(form);
  WatchFrame(form);
}

}  // namespace kivo
