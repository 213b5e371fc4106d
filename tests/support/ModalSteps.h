#pragma once
// Drives modal windows from the tests: while a piece of code runs (and
// opens one modal window after another), a timer applies the given steps,
// one per tick, to the modal window on top. Clicks are queued, so a click
// that opens a further window does not block the timer. Windows still open
// when the steps are used up, or after ten seconds, fail the test and are
// closed, so no test can hang.
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace kivo::test {

using ModalStep = std::function<void(QWidget& modal)>;

void RunWithModalSteps(const std::vector<ModalStep>& steps, const std::function<void()>& run);

// The child of modal with objectName name; fails the test when there is none.
template <typename T>
T* Child(QWidget& modal, const char* name) {
  return modal.findChild<T*>(QString::fromLatin1(name));
}

ModalStep ClickButton(const char* name);
ModalStep SetText(const char* editName, const QString& text);
// Presses key on the modal window's focus widget (the window without one).
ModalStep PressKey(int key);
// Types the characters of text, each on the modal window's focus widget of
// that moment (a full field may move the focus on).
ModalStep TypeKeys(const std::string& text);
// The window's close box.
ModalStep CloseWindow();
// Any check or action on the window; it must not block.
ModalStep Inspect(std::function<void(QWidget& modal)> action);


}  // namespace kivo::test
