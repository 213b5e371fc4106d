// The modal-window driver of the window tests.
#include "support/ModalSteps.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "support/QtKeys.h"

namespace kivo::test {

namespace {
// Steps whose keys are still being typed. Typing lets events through
// between keys (a field may move the focus on its last character), and on
// a busy machine the poll's timer is due by then: the next step must wait
// until the keys before it have landed, or its Return would be pressed in
// the middle of the text.
int typingSteps = 0;
}  // namespace

void RunWithModalSteps(const std::vector<ModalStep>& steps, const std::function<void()>& run) {
  std::size_t next = 0;
  qint64 idleSince = -1;  // when a window was first seen with no step left
  QPointer<QWidget> waitingFor;  // the window last seen, and when
  qint64 shownAt = 0;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  poll.setInterval(15);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || typingSteps > 0) return;
    // A window just shown gets its focus when it is activated, which a busy
    // machine may do a few ticks later; keys sent before then would go to
    // the window itself, or to a field that has not had its focus-in yet
    // (with its caret where the program left it), and be lost. A window
    // whose focus widget never gets the focus gets its step after two
    // seconds all the same.
    if (modal != waitingFor) {
      waitingFor = modal;
      shownAt = clock.elapsed();
    }
    const QWidget* focus = modal->focusWidget();
    if ((focus == nullptr || !focus->hasFocus()) && clock.elapsed() - shownAt < 2000) return;
    if (next < steps.size() && clock.elapsed() < 10000) {
      steps[next++](*modal);
      return;
    }
    if (next >= steps.size() && clock.elapsed() < 10000) {
      // Give a closing window a moment before calling it left open.
      if (idleSince < 0) idleSince = clock.elapsed();
      if (clock.elapsed() - idleSince < 1000) return;
      idleSince = -1;
    }
    ADD_FAILURE() << "a modal window stayed open: " << modal->objectName().toStdString() << " \""
                  << modal->windowTitle().toStdString() << "\"";
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  });
  poll.start();
  run();
  poll.stop();
  EXPECT_EQ(next, steps.size()) << "not every step was used";
}

ModalStep ClickButton(const char* name) {
  return [name](QWidget& modal) {
    auto* button = Child<QAbstractButton>(modal, name);
    ASSERT_NE(button, nullptr) << "no button " << name;
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
  };
}

ModalStep SetText(const char* editName, const QString& text) {
  return [editName, text](QWidget& modal) {
    auto* edit = Child<QLineEdit>(modal, editName);
    ASSERT_NE(edit, nullptr) << "no edit " << editName;
    edit->setText(text);
  };
}

ModalStep PressKey(int key) {
  return [key](QWidget& modal) {
    QPointer<QWidget> target = modal.focusWidget() != nullptr ? modal.focusWidget() : &modal;
    QTimer::singleShot(0, [target, key] {
      if (!target.isNull()) PressKey(target.data(), key);
    });
  };
}

ModalStep TypeKeys(const std::string& text) {
  return [text](QWidget& modal) {
    QPointer<QWidget> window = &modal;
    ++typingSteps;
    QTimer::singleShot(0, [window, text] {
      struct Typed {
        ~Typed() { --typingSteps; }
      } typed;
      for (const char c : text) {
        if (window.isNull()) return;
        QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window.data();
        TypeText(target, std::string(1, c));
        QApplication::processEvents();
      }
    });
  };
}

ModalStep CloseWindow() {
  return [](QWidget& modal) {
    QPointer<QWidget> target = &modal;
    QTimer::singleShot(0, [target] {
      if (!target.isNull()) target->close();
    });
  };
}

ModalStep Inspect(std::function<void(QWidget& modal)> action) { return action; }

}  // namespace kivo::test
