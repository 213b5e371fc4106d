// The Qt message boxes, run modally offscreen and answered by key presses
// and clicks from a timer; a watchdog closes any box left open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>
#include <optional>
#include <string>

#include "shared/gui/QtUserInterface.h"

namespace kivo {
namespace {

// What a test saw of the box that was open.
struct SeenBox {
  QString title;
  QString text;
  QString labelText;  // what the box's text label displays
  Qt::TextFormat format = Qt::AutoText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  const QWidget* parent = nullptr;
};

using BoxAction = std::function<void(QMessageBox&)>;

// Sends the key as a press followed by its release, both delivered synchronously by sendEvent, so
// the box has reacted before the action returns to the timer.
void PressKey(QMessageBox& box, int key) {
  // Keys go where a user's keys go: to the widget with the focus.
  QWidget* target = box.focusWidget() != nullptr ? box.focusWidget() : &box;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

// The key is captured by value because the returned action runs later, from the timer inside the
// modal loop.
BoxAction Key(int key) {
  return [key](QMessageBox& box) { PressKey(box, key); };
}

// If the box lacks the button, the assertion returns from the lambda without clicking; the box
// then stays open until the five-second watchdog closes it.
BoxAction Click(QMessageBox::StandardButton which) {
  return [which](QMessageBox& box) {
    QAbstractButton* button = box.button(which);
    ASSERT_NE(button, nullptr) << "the box has no such button";
    button->click();
  };
}

// Runs show (which opens one modal box) while a timer waits for the box,
// records it and applies action to it. A box still open after five seconds
// fails the test and is closed, so no test can hang.
template <typename Show>
std::optional<SeenBox> WhileAnswering(const BoxAction& action, Show show) {
  // Stays empty when show returns without any modal message box having been seen.
  std::optional<SeenBox> seen;
  // The action is applied only on the first poll that finds a box; later polls only watch the
  // clock.
  bool acted = false;
  // Started before show, so the five seconds count from the start of the call and not from the
  // box's appearance.
  QElapsedTimer clock;
  clock.start();
  // The timer's ticks still arrive while show blocks, because a modal box runs its own event loop
  // and the timer fires inside it.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Any other modal widget casts to null and is ignored, so only message boxes are recorded or
    // answered.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (!acted) {
      acted = true;
      // Qt's message box keeps its text in a child label with this object name; if it is not
      // found, labelText is left empty.
      const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
      QAbstractButton* defaultButton = box->defaultButton();
      // The box is recorded before the action runs, since the action may close it and end the
      // modal loop.
      seen = SeenBox{box->windowTitle(),
                     box->text(),
                     label != nullptr ? label->text() : QString(),
                     box->textFormat(),
                     box->icon(),
                     box->standardButtons(),
                     defaultButton != nullptr ? box->standardButton(defaultButton)
                                              : QMessageBox::NoButton,
                     box->parentWidget()};
      action(*box);
    } else if (clock.elapsed() > 5000) {
      ADD_FAILURE() << "the box stayed open";
      // Ending the box with Rejected returns control from its modal loop, so show returns and the
      // test goes on.
      box->done(QDialog::Rejected);
    }
  });
  // Must start before show, which does not return until the box is closed.
  poll.start();
  show();
  // Stopped so that the timer's lambda, which refers to this frame's locals, cannot run after they
  // are gone.
  poll.stop();
  EXPECT_TRUE(seen.has_value()) << "no modal box was shown";
  return seen;
}

// ---- the Yes/No/Cancel question -------------------------------------------

struct QuestionCase {
  const char* name;
  BoxAction action;
  // The mr* code that the asking call must return for this action.
  int expected;
};

// The two questions: Yes/No/Cancel with No the default, and OK/Cancel with
// OK the default; both "Confirmation" boxes with the question icon.
TEST(QtUserInterfaceTest, QuestionsAnswerByButtonAndKey) {
  struct Question {
    const char* name;
    std::function<int(QtUserInterface&)> ask;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    // The actions tried against this question, each on a new box.
    std::vector<QuestionCase> cases;
  };
  const Question questions[] = {
      {"Yes/No/Cancel",
       [](QtUserInterface& ui) { return ui.AskYesNoCancel("Confirmation", "Save changes?"); },
       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::No,
       {{"Escape", Key(Qt::Key_Escape), mrCancel},
        {"Return takes the default No", Key(Qt::Key_Return), mrNo},
        {"Enter takes the default No", Key(Qt::Key_Enter), mrNo},
        {"Yes clicked", Click(QMessageBox::Yes), mrYes},
        {"No clicked", Click(QMessageBox::No), mrNo},
        {"Cancel clicked", Click(QMessageBox::Cancel), mrCancel},
        {"window closed", [](QMessageBox& box) { box.close(); }, mrCancel}}},
      {"OK/Cancel",
       [](QtUserInterface& ui) { return ui.AskOkCancel("Confirmation", "Save changes?"); },
       QMessageBox::Ok | QMessageBox::Cancel,
       QMessageBox::Ok,
       {{"Escape", Key(Qt::Key_Escape), mrCancel},
        {"Return takes the default OK", Key(Qt::Key_Return), mrOk},
        {"OK clicked", Click(QMessageBox::Ok), mrOk},
        {"Cancel clicked", Click(QMessageBox::Cancel), mrCancel},
        {"window closed", [](QMessageBox& box) { box.close(); }, mrCancel}}},
  };
  // One interface serves every case; each call opens and closes its own box.
  QtUserInterface ui;
  for (const Question& question : questions) {
    for (const auto& c : question.cases) {
      SCOPED_TRACE(std::string(question.name) + ": " + c.name);
      // -1 is not returned by any of the mr* results checked here, so a call that never assigned
      // the result fails the comparison.
      int result = -1;
      const auto seen = WhileAnswering(c.action, [&] { result = question.ask(ui); });
      EXPECT_EQ(result, c.expected);
      ASSERT_TRUE(seen.has_value());
      EXPECT_EQ(seen->title, QStringLiteral("Confirmation"));
      EXPECT_EQ(seen->text, QStringLiteral("Save changes?"));
      EXPECT_EQ(seen->icon, QMessageBox::Question);
      EXPECT_EQ(seen->buttons, question.buttons);
      EXPECT_EQ(seen->defaultButton, question.defaultButton);
    }
  }
}

// ---- the information box --------------------------------------------------

struct InformationCase {
  // The DialogButtons flags given to ShowInformation; shown is the QMessageBox button set they
  // must produce.
  DialogButtons buttons;
  QMessageBox::StandardButtons shown;
  BoxAction action;
  int expected;
};

TEST(QtUserInterfaceTest, InformationBoxShowsTheAskedButtonsAndReturnsTheirResults) {
  // With OK as the only button, Escape still yields mrOk, as the second case checks.
  const InformationCase cases[] = {
      {mbOK, QMessageBox::Ok, Click(QMessageBox::Ok), mrOk},
      {mbOK, QMessageBox::Ok, Key(Qt::Key_Escape), mrOk},
      {mbYes | mbNo, QMessageBox::Yes | QMessageBox::No, Click(QMessageBox::Yes), mrYes},
      {mbYes | mbNo, QMessageBox::Yes | QMessageBox::No, Click(QMessageBox::No), mrNo},
      {mbOK | mbCancel, QMessageBox::Ok | QMessageBox::Cancel, Click(QMessageBox::Cancel),
       mrCancel},
      {mbAbort | mbRetry | mbIgnore, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
       Click(QMessageBox::Abort), mrAbort},
      {mbAbort | mbRetry | mbIgnore, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
       Click(QMessageBox::Retry), mrRetry},
      {mbAbort | mbRetry | mbIgnore, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
       Click(QMessageBox::Ignore), mrIgnore},
  };
  QtUserInterface ui;
  for (const auto& c : cases) {
    // The trace names the flags and expected result, since these cases have no names.
    SCOPED_TRACE(testing::Message() << "buttons " << c.buttons << ", expected " << c.expected);
    int result = -1;
    const auto seen =
        WhileAnswering(c.action, [&] { result = ui.ShowInformation("File saved.", c.buttons); });
    EXPECT_EQ(result, c.expected);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->title, QStringLiteral("Information"));
    EXPECT_EQ(seen->icon, QMessageBox::Information);
    EXPECT_EQ(seen->buttons, c.shown);
  }
}

TEST(QtUserInterfaceTest, PlainMessageHasTheProgramCaptionAndOk) {
  QtUserInterface ui;
  const auto seen =
      WhileAnswering(Key(Qt::Key_Return), [&] { ui.ShowMessage("Cannot open - A.KIN"); });
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->title, QStringLiteral("KIVO"));
  EXPECT_EQ(seen->text, QStringLiteral("Cannot open - A.KIN"));
  EXPECT_EQ(seen->buttons, QMessageBox::Ok);
}

// ---- texts reach the box as they are --------------------------------------

TEST(QtUserInterfaceTest, EveryBoxShowsMarkupLiterallyAndBytesAsLatin1) {
  // Looks like markup, and holds a Latin-1 byte (E acute).
  const std::string text = "<b>I10</b> & \xC9tat <br>";
  // The expected text is the same markup left unrendered, with the byte read as U+00C9.
  const QString shown = QStringLiteral("<b>I10</b> & \u00C9tat <br>");
  QtUserInterface ui;
  const std::function<void()> kinds[] = {
      [&] { ui.ShowMessage(text); },
      [&] { ui.ShowInformation(text, mbOK); },
      [&] { ui.AskYesNoCancel("Confirmation", text); },
  };
  for (const auto& show : kinds) {
    const auto seen = WhileAnswering(Key(Qt::Key_Escape), show);
    ASSERT_TRUE(seen.has_value());
    // The plain text format is checked on every kind of box, so the tags and the ampersand are
    // shown literally.
    EXPECT_EQ(seen->format, Qt::PlainText);
    EXPECT_EQ(seen->text, shown);
    // The label's own text is checked too, confirming that what is displayed equals the input and
    // not rendered HTML.
    EXPECT_EQ(seen->labelText, shown);
  }
}

TEST(QtUserInterfaceTest, BoxBelongsToTheActiveWindow) {
  QWidget window;
  window.show();
  // The window is made active so that the box opened next takes it as its parent.
  QApplication::setActiveWindow(&window);
  ASSERT_EQ(QApplication::activeWindow(), &window);
  QtUserInterface ui;
  const auto seen = WhileAnswering(Key(Qt::Key_Return), [&] { ui.ShowMessage("x"); });
  ASSERT_TRUE(seen.has_value());
  // The recorded pointer is only compared; the box itself has been closed by then.
  EXPECT_EQ(seen->parent, &window);
}

TEST(QtUserInterfaceTest, ProcessPendingEventsDeliversPostedWork) {
  bool ran = false;
  // A zero-delay single shot is only posted; it runs when events are next processed, so ran stays
  // false until ProcessPendingEvents delivers it.
  QTimer::singleShot(0, [&] { ran = true; });
  QtUserInterface ui;
  ui.ProcessPendingEvents();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace kivo
