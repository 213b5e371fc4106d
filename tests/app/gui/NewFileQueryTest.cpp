// The new-file dialog offscreen: its texts, the mask (seven letters or
// digits, upper case), the focus on the edit and then on OK at the seventh
// character, the help context, and the modal run with OK and Cancel.
#include "app/gui/NewFileQuery.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "support/ModalSteps.h"
#include "support/QtKeys.h"

namespace kivo::app {
namespace {

// Shows the window and waits until it is the active one, so that focus
// moves as it would for a user.
void ShowActive(QWidget& window) {
  window.show();
  window.activateWindow();
  for (int i = 0; i < 200 && !window.isActiveWindow(); ++i) QApplication::processEvents();
  ASSERT_TRUE(window.isActiveWindow());
}

TEST(NewFileQueryTest, SevenLettersOrDigitsInUpperCaseAndThenTheFocusOnOk) {
  TNewFileQuery query;
  EXPECT_EQ(query.windowTitle(), QStringLiteral("File Name"));
  ASSERT_EQ(query.findChild<QLineEdit*>(QStringLiteral("NewFileName")), query.NewFileName);
  bool labelled = false;
  for (const QLabel* label : query.findChildren<QLabel*>())
    labelled = labelled || label->text() == QStringLiteral("Enter New File Name:");
  EXPECT_TRUE(labelled);
  EXPECT_TRUE(query.OkBtn->isDefault());
  EXPECT_EQ(query.CancelBtn->text(), QStringLiteral("Cancel"));

  ShowActive(query);
  EXPECT_EQ(QApplication::focusWidget(), query.NewFileName);
  // Other characters are not taken.
  test::TypeText(query.NewFileName, "ab-1_2c");
  EXPECT_EQ(query.NewFileName->displayText(), QStringLiteral("AB12C  "));
  EXPECT_EQ(QApplication::focusWidget(), query.NewFileName);
  test::TypeText(query.NewFileName, "d");
  EXPECT_EQ(QApplication::focusWidget(), query.NewFileName);
  test::TypeText(query.NewFileName, "3");
  EXPECT_EQ(query.NewFileName->displayText(), QStringLiteral("AB12CD3"));
  EXPECT_EQ(QApplication::focusWidget(), query.OkBtn);
  query.hide();
}

TEST(NewFileQueryTest, TheHelpContextIsKivosForAKivoProgram) {
  EXPECT_EQ(TNewFileQuery::HelpContextFor(QStringLiteral("kivo2009")), 46);
  EXPECT_EQ(TNewFileQuery::HelpContextFor(QStringLiteral("KIVO.EXE")), 46);
  EXPECT_EQ(TNewFileQuery::HelpContextFor(QStringLiteral("kiv")), 0);
  EXPECT_EQ(TNewFileQuery::HelpContextFor(QStringLiteral("gadro")), 0);
}

TEST(NewFileQueryTest, OkGivesTheTextShownAndCancelNothing) {
  std::optional<std::string> entered;
  test::RunWithModalSteps({test::Inspect([](QWidget& modal) {
                             test::TypeText(test::Child<QLineEdit>(modal, "NewFileName"), "xy9");
                           }),
                           test::ClickButton("OkBtn")},
                          [&] { entered = RunNewFileQuery(nullptr); });
  EXPECT_EQ(entered, std::optional<std::string>("XY9    "));

  test::RunWithModalSteps({test::SetText("NewFileName", QStringLiteral("ABCDEFG")), test::ClickButton("CancelBtn")},
                          [&] { entered = RunNewFileQuery(nullptr); });
  EXPECT_EQ(entered, std::nullopt);
}

}  // namespace
}  // namespace kivo::app
