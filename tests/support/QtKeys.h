#pragma once
// Keys and modal boxes for the window tests: key presses sent where a user's
// keys go, and a timer that answers the modal box a call opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

namespace kivo::test {

// A press and a release of key (with its text) sent to target; the release
// only while target lives (the press may close a cell editor).
inline void PressKey(QWidget* target, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  const QPointer<QWidget> alive(target);
  QApplication::sendEvent(target, &press);
  if (alive) QApplication::sendEvent(target, &release);
}

// Types the characters of text into target, one key each.
inline void TypeText(QWidget* target, const std::string& text) {
  for (const char c : text) {
    const int key = c >= 'a' && c <= 'z' ? Qt::Key_A + (c - 'a') : c >= 'A' && c <= 'Z' ? Qt::Key_A + (c - 'A') : c;
    PressKey(target, key, QString(QLatin1Char(c)));
  }
}

// Runs show, which opens a modal window, while a timer waits for a modal
// window other than skip to appear and hands it to action. A window still
// open after five seconds fails the test and is closed. False when no
// modal window appeared.
inline bool WhileAnsweringModal(const std::function<void(QWidget&)>& action, const std::function<void()>& show,
                                const QWidget* skip = nullptr) {
  bool acted = false;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == skip) return;
    if (!acted) {
      acted = true;
      action(*modal);
    } else if (clock.elapsed() > 5000) {
      ADD_FAILURE() << "the modal window stayed open";
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
    }
  });
  poll.start();
  show();
  poll.stop();
  return acted;
}

// Processes events until done() holds (true) or five seconds have passed
// (false): for what a window does after a timer of its own.
inline bool ProcessEventsUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > 5000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace kivo::test
