// Every window of the program, offscreen, with whatever fonts the machine
// has: each label, button, radio button and check box that is shown has
// room for its whole text (the font's advance of each line, inside the
// part of the control that its window and its parents leave visible), and
// the record editor, with and without its companion panel, fits a 1366 x
// 768 screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/KivoFrm.h"
#include "app/core/StateList.h"
#include "app/gui/AboutBox.h"
#include "app/gui/BackupDlg.h"
#include "app/gui/FrmKivoFilter.h"
#include "app/gui/GadroMergeFilesDlg.h"
#include "app/gui/HeaderInfoDialog.h"
#include "app/gui/NewFileQuery.h"
#include "app/gui/SequenceCheckDlg.h"
#include "app/gui/StateListForm.h"
#include "editor/SuperViewLookup.h"
#include "editor/gui/CertSearchForm.h"
#include "editor/gui/EditAllInputForm.h"
#include "editor/gui/QcIntervalDialog.h"
#include "engine/RunFiles.h"
#include "shared/Edition.h"
#include "shared/ProgressDialog.h"
#include "shared/ScriptedUserInterface.h"
#include "shared/gui/DmUtil.h"
#include "shared/gui/GadroOptionsDlg.h"
#include "shared/gui/MsgDialog.h"
#include "shared/gui/ProgressDlg.h"
#include "shared/gui/QtUserInterface.h"
#include "shared/gui/ReportViewerDlg.h"
#include "shared/gui/SelectDirDlg.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

// A control's text as drawn: the mnemonic marks taken out.
QString Shown(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// The widest line of text in font.
int Advance(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// The width of control that its window and its parents leave visible.
int VisibleWidth(const QWidget& control) {
  QRect visible(control.mapTo(control.window(), QPoint(0, 0)), control.size());
  for (const QWidget* parent = control.parentWidget(); parent != nullptr; parent = parent->parentWidget())
    visible &= QRect(parent->mapTo(control.window(), QPoint(0, 0)), parent->size());
  return visible.width();
}

// The width a control's text needs: the text itself, and for buttons the
// style's decoration beside it.
int NeededWidth(const QWidget& control, const QString& text) {
  const int advance = Advance(control.fontMetrics(), Shown(text));
  const QStyle* style = control.style();
  if (const auto* label = qobject_cast<const QLabel*>(&control)) {
    const QMargins margins = label->contentsMargins();
    return advance + margins.left() + margins.right() + 2 * label->margin() + std::max(label->indent(), 0);
  }
  if (qobject_cast<const QCheckBox*>(&control) != nullptr)
    return advance + style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &control) +
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &control);
  if (qobject_cast<const QRadioButton*>(&control) != nullptr)
    return advance + style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &control) +
           style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &control);
  // A push button's text is centred between the style's margins.
  return advance + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &control);
}

// "name: needs N, has M" for each shown text of window that does not fit
// (for a wrapped text, its height).
std::vector<std::string> CutTexts(QWidget& window) {
  std::vector<std::string> cut;
  const auto report = [&](const QWidget& control, const QString& text, const std::string& needed, int has) {
    cut.push_back(window.objectName().toStdString() + "/" + control.objectName().toStdString() + " \"" +
                  text.toStdString() + "\": needs " + needed + ", has " + std::to_string(has));
  };
  for (QWidget* control : window.findChildren<QWidget*>()) {
    if (!control->isVisibleTo(&window)) continue;
    QString text;
    if (const auto* label = qobject_cast<QLabel*>(control)) {
      // Pictures have no line to measure.
      if (label->textFormat() == Qt::RichText) continue;
      // A wrapped text needs the height of its lines at the label's width.
      if (label->wordWrap()) {
        const QRect room = label->contentsRect();
        const int needed = label->fontMetrics()
                               .boundingRect(QRect(0, 0, room.width(), QWIDGETSIZE_MAX),
                                             static_cast<int>(label->alignment()) | Qt::TextWordWrap, label->text())
                               .height();
        if (room.height() < needed) report(*label, label->text(), std::to_string(needed) + " high", room.height());
        continue;
      }
      text = label->text();
    } else if (const auto* button = qobject_cast<QAbstractButton*>(control)) {
      text = button->text();
    } else {
      continue;
    }
    if (text.isEmpty()) continue;
    const int needed = NeededWidth(*control, text);
    const int has = std::min(control->width(), VisibleWidth(*control));
    if (has < needed) report(*control, Shown(text), std::to_string(needed), has);
  }
  return cut;
}

void ShowAndSettle(QWidget& window) {
  window.show();
  QApplication::processEvents();
}

class LayoutTest : public testing::Test {
 protected:
  LayoutTest() {
    SetCurrentEdition(kEdition2010);
    std::filesystem::create_directory(dir.File("Data"));
    std::filesystem::copy(std::string(KIVO_SOURCE_DIR) + "/data/sample/Tables", dir.File("Tables"));
    test::WriteFileBytes(dir.File("HALV2003.INI"), "[Kivo]\r\nTablePath=" + dir.File("Tables") +
                                                       "\r\nDataPath=" + dir.File("Data") + "\r\n");
    for (const char* name : {"RUN.KIN", "RUN.KMS", "RUN.SEX"})
      std::filesystem::copy_file(std::string(KIVO_FIXTURES_DIR) + "/editorform/" + name,
                                 dir.File(std::string("Data/") + name));
  }
  ~LayoutTest() override { SetCurrentEdition(kEdition2009); }

  void Check(QWidget& window) {
    ShowAndSettle(window);
    EXPECT_THAT(CutTexts(window), testing::IsEmpty()) << window.objectName().toStdString();
  }

  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
};

TEST_F(LayoutTest, EveryWindowShowsItsWholeTexts) {
  {
    TKIVOFrm frm(dir.path());
    Check(frm);
    frm.hide();
  }
  {
    TAboutBox box;
    Check(box);
  }
  {
    TBackupDialogAnswers answers;
    answers.Locations = {"/media/u/STICK FLOPPY", dir.File("Data"), "SELECT OTHER LOCATION"};
    TBackupDlg backup(answers);
    Check(backup);
  }
  {
    TfrmKIVOFilter filter(nullptr, dir.File("Data/RUN.KIN"));
    Check(filter);
  }
  {
    TGadroMergeFilesDlg merge;
    Check(merge);
  }
  {
    THeaderInfoDlg header;
    Check(header);
  }
  {
    TNewFileQuery query;
    Check(query);
  }
  {
    TSequenceCheckDlg sequence;
    sequence.SetBeginNumber(1);
    sequence.SetEndNumber(999999);
    Check(sequence);
  }
  {
    StateList states;
    ASSERT_TRUE(states.Load(dir.File("Tables")));
    TfrmKVStList list(nullptr, states);
    Check(list);
  }
  {
    TGadroOptionsDlg options;
    Check(options);
  }
  {
    TMsgDialog wait;
    wait.setWindowTitle(QStringLiteral("Converting DataBase Files..."));
    wait.MessageTxt()->setText(
        QStringLiteral("For files with a large number of records\nthis could take a few minutes.\nPlease Wait..."));
    wait.ShowAndPaint();  // as the program shows it
    Check(wait);
  }
  {
    TReportViewerDlg viewer;
    Check(viewer);
  }
  {
    TSelectDirDlg folders;
    Check(folders);
  }
  {
    editor::TCertSearchFrm search;
    Check(search);
  }
  {
    editor::TQC_IntervalDlg interval;
    Check(interval);
  }
  // The message boxes.
  Check(*MakePlainMessageBox("Debugging message files are turned ON.", nullptr));
  Check(*MakeInformationBox("Add new record?", mbYes | mbNo, nullptr));
  Check(*MakeYesNoCancelBox("Confirmation", "Exit without saving?", nullptr));
}

// The longest record line of a run (the certificate and the record count
// of a national file) in both styles of the progress window.
TEST_F(LayoutTest, TheProgressWindowShowsItsWholeRecordLine) {
  QtUserInterface windows;
  ScopedUserInterface real(windows);
  for (const ProgTypeEnum style : {ptPercent, ptWin95}) {
    SCOPED_TRACE(static_cast<int>(style));
    TProgressDialog progress;
    progress.ProgressTitle = "Processing  KIVO Batch NY09012.KIN ...";
    progress.ProgressTextVisible = true;
    progress.ProgressStyle = style;
    ASSERT_TRUE(progress.Execute());
    auto* dlg = dynamic_cast<TProgressDlg*>(progress.Window());
    ASSERT_NE(dlg, nullptr);
    progress.setProgressText("CERT# 036099    Record # 36099 of 300000");
    progress.setPosition(12);
    QApplication::processEvents();
    EXPECT_THAT(CutTexts(*dlg), testing::IsEmpty());
    // Only the control of the style in use is shown, all of it inside the
    // window.
    QWidget* unused = style == ptPercent ? static_cast<QWidget*>(dlg->ProgBar) : static_cast<QWidget*>(dlg->Gauge);
    EXPECT_FALSE(unused->isVisible());
    QWidget* used = style == ptPercent ? static_cast<QWidget*>(dlg->GaugeBvl) : static_cast<QWidget*>(dlg->ProgBar);
    EXPECT_TRUE(used->isVisible());
    EXPECT_TRUE(dlg->rect().contains(used->geometry()));
    EXPECT_TRUE(dlg->rect().contains(dlg->CancelBtn->geometry()));
    EXPECT_GE(dlg->width(), 297);
    EXPECT_GE(dlg->height(), 133);
  }
}

// The open dialog's file list shows whole sizes and names in its columns.
TEST_F(LayoutTest, TheOpenDialogsFileListShowsItsColumns) {
  TFileCmDlgInfo info;
  info.Title = "Open File";
  info.InitialDir = dir.File("Data");
  info.Filter = "KIVO files (*.kin)|*.kin";
  TOpenFileDialog open(nullptr, info);
  ShowAndSettle(open);
  auto* list = open.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(list, nullptr);
  auto* model = qobject_cast<QFileSystemModel*>(list->model());
  ASSERT_NE(model, nullptr);
  for (int i = 0; i < 200 && model->rowCount(list->rootIndex()) == 0; ++i) QApplication::processEvents();
  const QModelIndex file = model->index(dir.File("Data/RUN.KIN").c_str());
  ASSERT_TRUE(file.isValid());
  // The columns that cut their text; the model fills in a file's type and
  // date a little after its name, and the columns follow, so a busy machine
  // is given a few seconds before a cut column counts.
  const auto cut = [&] {
    std::vector<std::string> cuts;
    for (int column = 0; column < model->columnCount(file.parent()); ++column) {
      if (list->isColumnHidden(column)) continue;
      const QString text = model->index(file.row(), column, file.parent()).data().toString();
      const QString header = model->headerData(column, Qt::Horizontal).toString();
      const int needed = std::max(list->fontMetrics().horizontalAdvance(text),
                                  list->header()->fontMetrics().horizontalAdvance(header));
      if (list->columnWidth(column) < needed)
        cuts.push_back(header.toStdString() + ": " + text.toStdString() + " in " +
                       std::to_string(list->columnWidth(column)) + " of " + std::to_string(needed));
    }
    return cuts;
  };
  QElapsedTimer waited;
  waited.start();
  while (!cut().empty() && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(cut(), std::vector<std::string>{});
}

// The record editor fits a 1366 x 768 screen, also with its companion panel
// or its messages open, with room left for a title bar and a panel of the
// desktop. Opening one takes its room, on the screen; closing it gives the
// room back.
TEST_F(LayoutTest, TheRecordEditorFitsTheSmallScreenWithAndWithoutItsPanel) {
  constexpr int kDesktopRoom = 70;
  engine::RunFiles run;
  run.SetRunFileNames(dir.File("Data/RUN.KIN"), "");
  editor::EditorEnvironment environment;
  environment.runFiles = &run;
  environment.companion = editor::SuperViewLookupFactory();
  test::TempDir work;
  environment.workDirectory = work.path();
  editor::TfrmEditAllInput form(nullptr, editor::emAllInput, dir.File("Data/RUN.KIN"), environment);
  ASSERT_TRUE(form.FileOpened);
  ASSERT_TRUE(form.Edit->SuperViewOpen);
  const auto expectFits = [&] {
    EXPECT_LE(form.width(), 1366);
    EXPECT_LE(form.height() + kDesktopRoom, 768);
    EXPECT_THAT(CutTexts(form), testing::IsEmpty());
    // On the screen, or as much of it as the screen holds, from the top.
    const QRect available = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    EXPECT_TRUE(available.contains(frame.topLeft())) << frame.y() << " " << frame.x();
    EXPECT_TRUE(frame.bottom() <= available.bottom() || frame.top() == available.top()) << frame.bottom();
  };
  ShowAndSettle(form);
  const QSize plain = form.size();
  expectFits();

  const struct {
    const char* name;
    void (editor::TfrmEditAllInput::*toggle)();
    QWidget* panel;
  } panels[] = {
      {"the companion panel", &editor::TfrmEditAllInput::SuperViewClick, form.SuperPanel},
      {"the messages", &editor::TfrmEditAllInput::MsgBtnClick, form.KIVOMsgViewer},
  };
  for (const auto& [name, toggle, panel] : panels) {
    SCOPED_TRACE(name);
    // At the foot of the screen, where a form that grows leaves it.
    const QRect available = form.screen()->availableGeometry();
    form.move(available.x(), available.bottom() + 1 - form.frameGeometry().height());
    (form.*toggle)();
    QApplication::processEvents();
    ASSERT_FALSE(panel->isHidden());
    expectFits();
    (form.*toggle)();
    QApplication::processEvents();
    ASSERT_TRUE(panel->isHidden());
    EXPECT_EQ(form.height(), plain.height());
    EXPECT_EQ(form.width(), plain.width());
    expectFits();
  }
  form.SaveOnClose = false;
  form.FileOpened = false;  // closes without the question
  form.close();
}

// Several openings of the record editor, each with its companion panel
// opened at once (Alt+S) and again after moving through the records: the
// whole window, its frame included, stays on the screen's available area
// once the window has settled, however soon after the opening the panel
// came.
TEST_F(LayoutTest, EveryOpeningOfTheRecordEditorWithItsPanelStaysOnTheScreen) {
  engine::RunFiles run;
  run.SetRunFileNames(dir.File("Data/RUN.KIN"), "");
  editor::EditorEnvironment environment;
  environment.runFiles = &run;
  environment.companion = editor::SuperViewLookupFactory();
  test::TempDir work;
  environment.workDirectory = work.path();
  const auto settle = [] {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 200) QApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  for (int opening = 0; opening < 3; ++opening) {
    SCOPED_TRACE(opening);
    editor::TfrmEditAllInput form(nullptr, editor::emAllInput, dir.File("Data/RUN.KIN"), environment);
    ASSERT_TRUE(form.FileOpened);
    ASSERT_TRUE(form.Edit->SuperViewOpen);
    form.show();
    if (opening > 0) settle();
    for (int record = 0; record < 2; ++record) {
      SCOPED_TRACE(record);
      QTest::keyClick(form.focusWidget(), Qt::Key_S, Qt::AltModifier);
      ASSERT_FALSE(form.SuperPanel->isHidden());
      settle();
      const QRect available = form.screen()->availableGeometry();
      const QRect frame = form.frameGeometry();
      EXPECT_TRUE(available.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                             << frame.height() << " on " << available.width() << "x"
                                             << available.height();
      // The next record, then the panel closed for it.
      QTest::keyClick(form.focusWidget(), Qt::Key_PageDown);
      QTest::keyClick(form.focusWidget(), Qt::Key_S, Qt::AltModifier);
      ASSERT_TRUE(form.SuperPanel->isHidden());
      settle();
      EXPECT_TRUE(available.contains(form.frameGeometry()));
    }
    form.SaveOnClose = false;
    form.FileOpened = false;  // closes without the question
    form.close();
  }
}

}  // namespace
}  // namespace kivo::app
