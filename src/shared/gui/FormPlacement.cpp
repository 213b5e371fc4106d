#include "shared/gui/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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
}

void KeepFormOnScreen(QWidget* form) {
  if (form == nullptr) return;
  const QScreen* screen = form->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect frame = form->frameGeometry();
  const QPoint position = PositionOnScreen(frame, screen->availableGeometry());
  if (position != frame.topLeft()) form->move(position);
}

}  // namespace kivo
