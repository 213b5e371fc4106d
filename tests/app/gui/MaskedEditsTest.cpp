// Every masked edit of the dialogs, offscreen: emptied, then clicked in its
// right half (a point taken from the edit's own geometry), it takes the
// caret at its first position, so that what is typed next fills it from
// its start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "app/gui/FrmKivoFilter.h"
#include "app/gui/HeaderInfoDialog.h"
#include "app/gui/NewFileQuery.h"
#include "app/gui/SequenceCheckDlg.h"
#include "editor/gui/CertSearchForm.h"
#include "editor/gui/QcIntervalDialog.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

TEST(MaskedEditsTest, AClickIntoAnEmptiedMaskedEditOfEveryDialogPutsTheCaretAtItsStart) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  const std::string kin = dir.File("ABCDEFG.KIN");
  ASSERT_TRUE(test::WriteFileBytes(kin, ""));
  const struct {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
  } dialogs[] = {
      {"header", [] { return std::make_unique<THeaderInfoDlg>(); }},
      {"new file", [] { return std::make_unique<TNewFileQuery>(); }},
      {"sequence check", [] { return std::make_unique<TSequenceCheckDlg>(); }},
      {"filter", [&] { return std::make_unique<TfrmKIVOFilter>(nullptr, kin); }},
      {"search", [] { return std::make_unique<editor::TCertSearchFrm>(); }},
      {"QC interval", [] { return std::make_unique<editor::TQC_IntervalDlg>(); }},
  };
  for (const auto& [name, make] : dialogs) {
    SCOPED_TRACE(name);
    const std::unique_ptr<QDialog> dialog = make();
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    int masked = 0;
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
      if (edit->inputMask().isEmpty() || !edit->isVisible() || !edit->isEnabled()) continue;
      SCOPED_TRACE(edit->objectName().toStdString());
      ++masked;
      // What the edit held goes back afterwards, so that leaving it for the
      // next edit passes the dialog's exit check.
      const QString held = edit->text();
      edit->clear();
      QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(edit->width() * 3 / 4, edit->height() / 2));
      EXPECT_EQ(QApplication::focusWidget(), edit);
      EXPECT_EQ(edit->cursorPosition(), 0);
      edit->setText(held.isEmpty() ? QStringLiteral("1") : held);
    }
    EXPECT_GT(masked, 0);
    dialog->hide();
  }
}

}  // namespace
}  // namespace kivo::app
