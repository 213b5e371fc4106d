#include "shared/gui/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kivo {

QPoint CenteredFormPosition(const QRect& form, const QRect& main, const QRect& screen) {
  // Integer division rounds toward zero, also for a form larger than main.
  int left = main.x() + (main.width() - form.width()) / 2;
  int top = main.y() + (main.height() - form.height()) / 2;

  const int screenRight = screen.x() + screen.width();
  const int screenBottom = screen.y() + screen.height();
  if (left + form.width() > screenRight) left = screenRight - form.width();
  if (top + form.height() > screenBottom) top = screenBottom - form.height();

  // Keep the title bar reachable: never start off the left or top edge.
  if (left < screen.x()) left = screen.x();
  if (top < screen.y()) top = screen.y();
  return {left, top};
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

}  // namespace kivo
