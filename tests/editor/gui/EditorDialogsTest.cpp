// The record editor's small dialogs, offscreen: the certificate search (a
// number written to six digits, the invalid-number box, Enter on an empty
// field, Esc) and the one-number question box (Esc gives "1", Enter and the
// close box keep what was typed).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "editor/gui/CertSearchForm.h"
#include "editor/gui/QcIntervalDialog.h"
#include "support/ModalSteps.h"
#include "support/QtKeys.h"

namespace kivo::editor {
namespace {

using test::PressKey;
using test::TypeText;

// Each test builds its own fixture, so a form's field, visibility and result never carry over
// between tests. The form is shown and its number field focused, so that keys sent to CertNoVal
// reach it as a coder's would.
struct SearchFixture {
  TCertSearchFrm form;
  SearchFixture() {
    form.show();
    form.CertNoVal->setFocus();
  }
};

// Checks the form as built, without showing it. It has no close box and stays on top, its number
// field takes at most six characters, and the field starts blank.
TEST(EditorDialogsTest, TheSearchDialogIsBuiltAsDescribed) {
  TCertSearchFrm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Certificate Number Search"));
  EXPECT_EQ(form.FindLabel->text(), QStringLiteral("Enter Certificate Number To Find:"));
  EXPECT_TRUE(form.FindLabel->font().bold());
  EXPECT_EQ(form.CertNoVal->objectName(), QStringLiteral("CertNoVal"));
  EXPECT_EQ(form.CertNoVal->maxLength(), 6);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form.CertNoText().trimmed(), QString());
}

TEST(EditorDialogsTest, ANumberIsWrittenToSixDigitsAndClosesTheSearch) {
  SearchFixture f;
  TypeText(f.form.CertNoVal, "42");
  PressKey(f.form.CertNoVal, Qt::Key_Return);
  // Two digits typed, "42", come back with four leading zeros as "000042". The form then hides
  // with an accepted result.
  EXPECT_EQ(f.form.CertNoText(), QStringLiteral("000042"));
  EXPECT_FALSE(f.form.isVisible());
  EXPECT_EQ(f.form.result(), QDialog::Accepted);
}

TEST(EditorDialogsTest, ZeroShowsTheInvalidNumberBoxAndEmptiesTheField) {
  SearchFixture f;
  TypeText(f.form.CertNoVal, "0");
  QString title, text;
  // The second lambda, the Enter press, runs while the first answers the modal window that opens.
  // The call returns whether such a window was shown.
  const bool shown = test::WhileAnsweringModal(
      [&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        // A failed ASSERT here ends only this lambda. The expectations on title and text below
        // then report it.
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        // Clicking Ok ends the message box's modal loop, so the Enter press can return.
        box->button(QMessageBox::Ok)->click();
      },
      [&] { PressKey(f.form.CertNoVal, Qt::Key_Enter); }, &f.form);
  EXPECT_TRUE(shown);
  EXPECT_EQ(title, QStringLiteral("Find Certificate"));
  EXPECT_EQ(text, QStringLiteral("Invalid Certificate Number.  Please Reenter."));
  // Once the box is answered, the field is emptied and the search stays open for another number.
  EXPECT_EQ(f.form.CertNoText().trimmed(), QString());
  EXPECT_TRUE(f.form.isVisible());
  // The user types again.
  TypeText(f.form.CertNoVal, "999999");
  // Six digits need no padding, and the search closes.
  PressKey(f.form.CertNoVal, Qt::Key_Return);
  EXPECT_EQ(f.form.CertNoText(), QStringLiteral("999999"));
  EXPECT_FALSE(f.form.isVisible());
}

TEST(EditorDialogsTest, EnterOnAnEmptySearchDoesNothingAndEscLeavesItBlank) {
  SearchFixture f;
  // Return on an empty field changes nothing, and the form stays open.
  PressKey(f.form.CertNoVal, Qt::Key_Return);
  EXPECT_TRUE(f.form.isVisible());
  TypeText(f.form.CertNoVal, "17");
  PressKey(f.form.CertNoVal, Qt::Key_Escape);
  EXPECT_FALSE(f.form.isVisible());
  // Esc rejects, and the "17" typed before it is not kept in the field.
  EXPECT_EQ(f.form.result(), QDialog::Rejected);
  EXPECT_EQ(f.form.CertNoText().trimmed(), QString());
}

struct IntervalFixture {
  TQC_IntervalDlg box;
  IntervalFixture() {
    // As the editor does, "1" is put in first and then selected, so the first digit typed replaces
    // it instead of adding to it.
    box.SkipValEc->setText(QStringLiteral("1"));
    box.show();
    box.SkipValEc->setFocus();
    box.SkipValEc->selectAll();
  }
};

TEST(EditorDialogsTest, TheNumberBoxIsBuiltAsDescribed) {
  TQC_IntervalDlg box;
  EXPECT_EQ(box.windowTitle(), QStringLiteral("QC_INTERVAL"));
  EXPECT_EQ(box.SkipValLbl->text(), QStringLiteral("Enter skip value for Cert #: "));
  EXPECT_EQ(box.SkipValEc->maxLength(), 3);
  EXPECT_TRUE(box.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST(EditorDialogsTest, TheNumberPutInTheBoxIsReplacedByTheDigitsTyped) {
  // As the editor asks for the QC step: the box opens with 1 in it, and the
  // coder types 5 and Enter.
  TQC_IntervalDlg box;
  box.SkipValEc->setText(QStringLiteral("1"));
  // exec() blocks in its own loop, so the keys are queued as steps that run inside it. Without the
  // Return step, exec() would not return.
  test::RunWithModalSteps({test::TypeKeys("5"), test::PressKey(Qt::Key_Return)}, [&] { box.exec(); });
  EXPECT_EQ(box.result(), QDialog::Accepted);
  // The text comes back padded with blanks to the field's maxLength of 3: one digit and two
  // blanks.
  EXPECT_EQ(box.SkipValText(), QStringLiteral("5  "));
}

TEST(EditorDialogsTest, EscInTheNumberBoxGivesOneWhateverWasTyped) {
  IntervalFixture f;
  TypeText(f.box.SkipValEc, "57");
  PressKey(f.box.SkipValEc, Qt::Key_Escape);
  EXPECT_FALSE(f.box.isVisible());
  // Whatever was typed, "57" here, Esc leaves the value as "1".
  EXPECT_EQ(f.box.SkipValText().trimmed(), QStringLiteral("1"));

  // Esc on the box itself does the same.
  IntervalFixture g;
  TypeText(g.box.SkipValEc, "8");
  // This time Esc goes to the dialog, not to its field.
  PressKey(&g.box, Qt::Key_Escape);
  EXPECT_FALSE(g.box.isVisible());
  EXPECT_EQ(g.box.SkipValText().trimmed(), QStringLiteral("1"));
}

TEST(EditorDialogsTest, EnterAndTheCloseBoxKeepTheTypedDigits) {
  IntervalFixture f;
  TypeText(f.box.SkipValEc, "123");
  PressKey(f.box.SkipValEc, Qt::Key_Return);
  EXPECT_FALSE(f.box.isVisible());
  EXPECT_EQ(f.box.SkipValText(), QStringLiteral("123"));

  IntervalFixture g;
  TypeText(g.box.SkipValEc, "12");
  // Closing by the close box keeps the digits, padded to three as "12 ".
  EXPECT_TRUE(g.box.close());
  EXPECT_FALSE(g.box.isVisible());
  EXPECT_EQ(g.box.SkipValText(), QStringLiteral("12 "));
}

}  // namespace
}  // namespace kivo::editor
