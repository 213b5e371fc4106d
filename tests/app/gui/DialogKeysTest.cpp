// The keys of the sequence-check and backup dialogs as a coder presses
// them, each to the control that has the focus: F1 opens the dialog's help
// topic, and Enter presses the focused button of the sequence check, or its
// default button OK from a radio button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>

#include "app/gui/BackupDlg.h"
#include "app/gui/SequenceCheckDlg.h"
#include "shared/ScriptedUserInterface.h"
#include "support/QtKeys.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;

// A key pressed in the modal dialog: it goes to the dialog's focused
// control.
void KeyInto(QWidget& dialog, int key, const QString& text = {}) {
  QWidget* focus = dialog.focusWidget();
  test::PressKey(focus != nullptr ? focus : &dialog, key, text);
  QApplication::processEvents();
}

TEST(DialogKeysTest, F1InTheSequenceCheckOpensItsHelpFromEveryControl) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TSeqCheckAnswers answers{1, 250, roSeries};
  std::vector<std::string> focused;
  EXPECT_TRUE(test::WhileAnsweringModal(
      [&](QWidget& dialog) {
        // OK has the focus when the dialog opens; then the beginning edit.
        focused.push_back(dialog.focusWidget()->objectName().toStdString());
        KeyInto(dialog, Qt::Key_F1);
        dialog.findChild<QWidget*>(QStringLiteral("BegCertifNumEc"))->setFocus();
        focused.push_back(dialog.focusWidget()->objectName().toStdString());
        KeyInto(dialog, Qt::Key_F1);
        KeyInto(dialog, Qt::Key_Escape);
      },
      [&] { RunSequenceCheckDialog(answers, nullptr); }));
  EXPECT_THAT(focused, ElementsAre("OkBtn", "BegCertifNumEc"));
  const int context = TSequenceCheckDlg::HelpContextFor(
      QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  EXPECT_THAT(ui.HelpRequests(), ElementsAre(context, context));
  EXPECT_EQ(TSequenceCheckDlg::HelpContextFor(QStringLiteral("kivo2010")), 54);
}

TEST(DialogKeysTest, EnterPressesTheFocusedButtonOfTheSequenceCheck) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  struct Case {
    const char* button;
    bool accepted;
  };
  for (const Case& c : {Case{"OkBtn", true}, Case{"CancelBtn", false}}) {
    SCOPED_TRACE(c.button);
    TSeqCheckAnswers answers{1, 250, roStandard};
    bool result = !c.accepted;
    EXPECT_TRUE(test::WhileAnsweringModal(
        [&](QWidget& dialog) {
          dialog.findChild<QPushButton*>(QString::fromLatin1(c.button))->setFocus();
          KeyInto(dialog, Qt::Key_Return, QStringLiteral("\r"));
        },
        [&] { result = RunSequenceCheckDialog(answers, nullptr); }));
    EXPECT_EQ(result, c.accepted);
    // The dialog's default report kind came back with OK.
    EXPECT_EQ(answers.Option, c.accepted ? roSeries : roStandard);
  }
  EXPECT_TRUE(ui.shown().empty());
}

TEST(DialogKeysTest, EnterOnARadioButtonOfTheSequenceCheckPressesOk) {
  // Whichever button had the focus before, Enter on the report kind that
  // Tab reached presses OK, the dialog's default button.
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  for (const char* before : {"CancelBtn", "OkBtn"}) {
    SCOPED_TRACE(before);
    TSeqCheckAnswers answers{1, 250, roStandard};
    bool result = false;
    EXPECT_TRUE(test::WhileAnsweringModal(
        [&](QWidget& dialog) {
          dialog.findChild<QPushButton*>(QString::fromLatin1(before))->setFocus(Qt::TabFocusReason);
          QApplication::processEvents();
          QRadioButton* series = nullptr;
          for (QRadioButton* radio : dialog.findChildren<QRadioButton*>())
            if (radio->isChecked()) series = radio;
          ASSERT_NE(series, nullptr);
          series->setFocus(Qt::TabFocusReason);
          QApplication::processEvents();
          ASSERT_EQ(dialog.focusWidget(), series);
          KeyInto(dialog, Qt::Key_Return, QStringLiteral("\r"));
        },
        [&] { result = RunSequenceCheckDialog(answers, nullptr); }));
    EXPECT_TRUE(result);
    // The dialog's own report kind (Series) and range came back with OK.
    EXPECT_EQ(answers.Option, roSeries);
    EXPECT_EQ(answers.BeginNumber, 1u);
    EXPECT_EQ(answers.EndNumber, 250u);
  }
  EXPECT_TRUE(ui.shown().empty());
}

TEST(DialogKeysTest, F1OnTheBackupDialogOpensItsHelp) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TBackupDialogAnswers answers;
  answers.Locations = {"/tmp", "SELECT OTHER LOCATION"};
  answers.SelectedLocation = 0;
  EXPECT_TRUE(test::WhileAnsweringModal(
      [&](QWidget& dialog) {
        KeyInto(dialog, Qt::Key_F1);
        dialog.findChild<QWidget*>(QStringLiteral("BackupCheckBox"))->setFocus();
        KeyInto(dialog, Qt::Key_F1);
        KeyInto(dialog, Qt::Key_Escape);
      },
      [&] { RunBackupDialog(answers, nullptr); }));
  EXPECT_THAT(ui.HelpRequests(), ElementsAre(33, 33));
  EXPECT_FALSE(answers.Started);
}

}  // namespace
}  // namespace kivo::app
