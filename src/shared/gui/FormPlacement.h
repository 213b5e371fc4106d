#pragma once
// Placing a window over the middle of the main window, and keeping a
// window on the screen.
#include <QPoint>
#include <QRect>

class QWidget;

namespace kivo {

// The top-left corner that centres a window of the frame `form` on the
// frame `main`, each half rounded toward zero; a window that would pass the
// right or bottom edge of `screen` is moved back to end at that edge, and
// one that would then start left of or above the screen starts at its edge,
// so the window's top-left part always stays on the visible screen.
QPoint CenteredFormPosition(const QRect& form, const QRect& main, const QRect& screen);

// Moves form to the centre of mainWindow (by the rule above) on the
// available area of mainWindow's screen. Without a main window the form is
// centred on the primary screen. The position is fixed, so Qt does not
// place the window again when it is shown.
void CenterFormOnMainForm(QWidget* form, const QWidget* mainWindow);

// Moves form, when part of it has left the available area of its screen
// (a window that grew), back onto it by the rule above.
//
// Both placings count the form's frame. A window manager frames a window
// only after it was shown (or grew), so a form placed before its frame was
// known is moved back onto the screen, with its frame, once the window's
// geometry is reported back with it.
void KeepFormOnScreen(QWidget* form);

}  // namespace kivo
