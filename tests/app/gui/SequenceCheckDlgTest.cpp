// The sequence-check dialog, offscreen: its controls, the numbers shown and
// read, the exit checks and keys of the number edits, the Actual report's
// fixed range, the check of OK, and the modal run that fills the answers.
#include "app/gui/SequenceCheckDlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <string>

#include "shared/ScriptedUserInterface.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Looks the child up by object name; a missing one is reported as a test failure that names it,
// and nullptr is returned.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Shows the window and waits until it is the active one, so that focus
// moves as it would for a user.
void ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  // Activation arrives through the event queue, so events are pumped for up to 200 passes; the
  // ASSERT only returns from this helper, not from the calling test.
  for (int i = 0; i < 200 && !window.isActiveWindow(); ++i) QApplication::processEvents();
  ASSERT_TRUE(window.isActiveWindow());
}

// Sends a key press with no release, straight to the target, then pumps events so that any focus
// change it causes has happened before the caller checks the focus.
void PressKey(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QApplication::processEvents();
}

// Picks a report radio button by its position among the children of the OptionsRG group box, so
// the Standard text is at 0 and the Actual text at 2; the tests also pass report-option values as
// indices, so they rely on those values matching this order.
QRadioButton* Option(QWidget& dialog, int index) {
  return Child<QGroupBox>(dialog, "OptionsRG")->findChildren<QRadioButton*>().at(index);
}

// The members are declared so that the scripted interface is installed before the dialog exists,
// and the three edit and button pointers are looked up after the dialog is built.
struct Dialog {
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  TSequenceCheckDlg dlg;
  QLineEdit* beg = Child<QLineEdit>(dlg, "BegCertifNumEc");
  QLineEdit* end = Child<QLineEdit>(dlg, "EndCertifNumEc");
  QPushButton* ok = Child<QPushButton>(dlg, "OkBtn");

  // The proposed range is set after all members exist; by default it is 1 to 250.
  Dialog(unsigned begin = 1, unsigned last = 250) {
    dlg.SetBeginNumber(begin);
    dlg.SetEndNumber(last);
  }
};

// Numbers are shown as six zero-padded digits: 0 becomes "000000" and 1234 becomes "001234". The
// focus starts on OK, and no text is shown to the user.
TEST(SequenceCheckDlgTest, ShowsTheProposedRangeAndTheSeriesReport) {
  Dialog d(0, 1234);
  EXPECT_EQ(d.dlg.windowTitle(), "Sequence Check");
  EXPECT_EQ(d.dlg.size(), QSize(307, 249));
  EXPECT_EQ(d.beg->displayText(), "000000");
  EXPECT_EQ(d.end->displayText(), "001234");
  EXPECT_EQ(d.beg->maxLength(), 6);
  EXPECT_EQ(d.dlg.GetBeginNumber(), 0u);
  EXPECT_EQ(d.dlg.GetEndNumber(), 1234u);
  EXPECT_EQ(d.dlg.GetReportOption(), roSeries);
  EXPECT_EQ(Child<QGroupBox>(d.dlg, "OptionsRG")->title(), " Options: ");
  EXPECT_EQ(Option(d.dlg, 0)->text(), "Standard Report (All series, Missing records)");
  EXPECT_EQ(Option(d.dlg, 2)->text(), "Actual Report (All series, Non-missing records)");
  EXPECT_EQ(d.ok->text(), "&OK");
  EXPECT_EQ(Child<QPushButton>(d.dlg, "CancelBtn")->text(), "&Cancel");

  ShowActive(d.dlg);
  EXPECT_EQ(QApplication::focusWidget(), d.ok);
  EXPECT_THAT(d.ui.Texts(), IsEmpty());

  // The help context depends on the program name; the tests use both upper and lower case, with
  // and without ".exe".
  EXPECT_EQ(TSequenceCheckDlg::HelpContextFor("kivo2009"), 54);
  EXPECT_EQ(TSequenceCheckDlg::HelpContextFor("SupGadro.exe"), 126);
  EXPECT_EQ(TSequenceCheckDlg::HelpContextFor("GADRO"), 80);
  EXPECT_EQ(TSequenceCheckDlg::HelpContextFor("other"), 10);
}

// An emptied beginning is refused when the focus leaves it, and the focus goes back to it; "42" is
// accepted and padded to "000042".
TEST(SequenceCheckDlgTest, LeavingANumberEditChecksAndPadsIt) {
  Dialog d;
  ShowActive(d.dlg);
  d.beg->setFocus();
  d.beg->setText("");
  d.end->setFocus();
  EXPECT_THAT(d.ui.Messages(), ElementsAre("Must enter a certificate number."));
  EXPECT_EQ(QApplication::focusWidget(), d.beg);

  d.ui.Clear();
  d.beg->setText("42");
  d.end->setFocus();
  EXPECT_THAT(d.ui.Texts(), IsEmpty());
  EXPECT_EQ(d.beg->displayText(), "000042");
  EXPECT_EQ(QApplication::focusWidget(), d.end);
}

// Return and Down move the focus to the end edit and Up moves it back; five digits stay in place,
// and a sixth moves on.
TEST(SequenceCheckDlgTest, KeysAndFullNumbersMoveTheFocus) {
  Dialog d;
  ShowActive(d.dlg);
  d.beg->setFocus();
  PressKey(d.beg, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), d.end);
  PressKey(d.end, Qt::Key_Up);
  EXPECT_EQ(QApplication::focusWidget(), d.beg);
  PressKey(d.beg, Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), d.end);

  // A sixth digit moves on: from the beginning to the end, from the end to OK.
  d.beg->setFocus();
  d.beg->setText("00012");
  EXPECT_EQ(QApplication::focusWidget(), d.beg);
  d.beg->setText("000123");
  EXPECT_EQ(QApplication::focusWidget(), d.end);
  d.end->setText("000456");
  EXPECT_EQ(QApplication::focusWidget(), d.ok);
  EXPECT_THAT(d.ui.Texts(), IsEmpty());
}

// Choosing Actual with the proposed numbers unchanged disables the edits without a message. After
// the end is changed to 80, Actual shows the message and restores 90, and the focus goes to OK.
TEST(SequenceCheckDlgTest, TheActualReportKeepsTheProposedRange) {
  Dialog d(5, 90);
  ShowActive(d.dlg);
  // Unchanged numbers: no message, the edits are disabled.
  Option(d.dlg, roActual)->click();
  EXPECT_THAT(d.ui.Texts(), IsEmpty());
  EXPECT_FALSE(d.beg->isEnabled());
  Option(d.dlg, roStandard)->click();
  EXPECT_TRUE(d.beg->isEnabled());

  d.end->setText("000080");
  Option(d.dlg, roActual)->click();
  EXPECT_THAT(d.ui.Messages(),
              ElementsAre("You can only change the beginning and ending certificate numbers for the 'Standard' "
                          "or 'Series' reports (which show MISSING records). Values changed back to internal "
                          "(default) range."));
  EXPECT_EQ(d.end->displayText(), "000090");
  EXPECT_EQ(d.dlg.GetReportOption(), roActual);
  EXPECT_EQ(QApplication::focusWidget(), d.ok);
}

// A beginning of 30 after an end of 20 keeps the dialog open and puts the focus into the
// beginning; a beginning of 20 equal to the end is accepted.
TEST(SequenceCheckDlgTest, OkRefusesABeginningAfterTheEnd) {
  Dialog d(10, 20);
  ShowActive(d.dlg);
  d.beg->setText("000030");
  d.ok->click();
  EXPECT_THAT(d.ui.Messages(), ElementsAre("Beginning cannot be greater than end."));
  EXPECT_TRUE(d.dlg.isVisible());
  EXPECT_EQ(QApplication::focusWidget(), d.beg);

  d.beg->setText("000020");
  d.ok->click();
  EXPECT_FALSE(d.dlg.isVisible());
  EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
}

// The key events carry their text, so the mask takes "15" as typed input; Return then pads it to
// "000015" and moves on to the end edit.
TEST(SequenceCheckDlgTest, AProposedNumberRefusedByOkTakesTheNumberTypedAgain) {
  // The numbers come from the program; OK refuses them and puts the focus
  // into the beginning, where the coder types the right number.
  Dialog d(50, 20);
  ShowActive(d.dlg);
  d.ok->click();
  EXPECT_THAT(d.ui.Messages(), ElementsAre("Beginning cannot be greater than end."));
  ASSERT_EQ(QApplication::focusWidget(), d.beg);
  for (const char c : std::string("15")) {
    QKeyEvent press(QEvent::KeyPress, c, Qt::NoModifier, QString(QLatin1Char(c)));
    QApplication::sendEvent(d.beg, &press);
  }
  PressKey(d.beg, Qt::Key_Return);
  EXPECT_EQ(d.beg->displayText(), QStringLiteral("000015"));
  EXPECT_EQ(QApplication::focusWidget(), d.end);
  d.ok->click();
  EXPECT_FALSE(d.dlg.isVisible());
  EXPECT_EQ(d.dlg.GetBeginNumber(), 15u);
}

// Runs the modal dialog while a timer acts on it.
bool RunWith(TSeqCheckAnswers& answers, const std::function<void(TSequenceCheckDlg&)>& act) {
  bool acted = false;
  QTimer::singleShot(0, [&] {
    if (auto* dlg = qobject_cast<TSequenceCheckDlg*>(QApplication::activeModalWidget())) {
      act(*dlg);
      acted = true;
    }
  });
  const bool ok = RunSequenceCheckDialog(answers, nullptr);
  EXPECT_TRUE(acted);
  return ok;
}

// OK copies the edited beginning (6) and the Standard option back into the answers. Escape returns
// false and leaves the answers as they were (5), even though the edit held 7.
TEST(SequenceCheckDlgTest, TheModalRunFillsTheAnswersOnOkOnly) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TSeqCheckAnswers answers{5, 9, roSeries};
  EXPECT_TRUE(RunWith(answers, [](TSequenceCheckDlg& dlg) {
    EXPECT_EQ(dlg.GetBeginNumber(), 5u);
    EXPECT_EQ(dlg.GetEndNumber(), 9u);
    Child<QLineEdit>(dlg, "BegCertifNumEc")->setText("000006");
    Option(dlg, roStandard)->click();
    Child<QPushButton>(dlg, "OkBtn")->click();
  }));
  EXPECT_EQ(answers.BeginNumber, 6u);
  EXPECT_EQ(answers.EndNumber, 9u);
  EXPECT_EQ(answers.Option, roStandard);

  TSeqCheckAnswers cancelled{5, 9, roSeries};
  EXPECT_FALSE(RunWith(cancelled, [](TSequenceCheckDlg& dlg) {
    Child<QLineEdit>(dlg, "BegCertifNumEc")->setText("000007");
    PressKey(&dlg, Qt::Key_Escape);
  }));
  EXPECT_EQ(cancelled.BeginNumber, 5u);
  EXPECT_THAT(ui.Texts(), IsEmpty());
}

}  // namespace
}  // namespace kivo::app
