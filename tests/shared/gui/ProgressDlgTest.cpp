// The Qt progress window offscreen: what it shows, Escape, Enter and a close
// request acting as Cancel, position 0 showing it again and position 99
// closing it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <string>

#include "shared/ProgressDialog.h"
#include "shared/gui/ProgressDlg.h"
#include "shared/gui/QtUserInterface.h"
#include "support/QtKeys.h"

namespace kivo {
namespace {

class ProgressDlgTest : public ::testing::Test {
 public:
  ProgressDlgTest() : scope(ui) {}

  TProgressDlg* Window(const TProgressDialog& progress) {
    return dynamic_cast<TProgressDlg*>(progress.Window());
  }

  static void PressKey(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }

  QtUserInterface ui;
  ScopedUserInterface scope;
};

TEST_F(ProgressDlgTest, ShowsCaptionGaugeTextAndCancelBesideTheWork) {
  TProgressDialog progress;
  progress.ProgressTitle = "Processing  KIVO Batch NY09012.KIN ...";
  progress.ProgressTextVisible = true;
  ASSERT_TRUE(progress.Execute());
  TProgressDlg* dlg = Window(progress);
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(dlg->isModal());
  EXPECT_EQ(dlg->windowTitle(), "Processing  KIVO Batch NY09012.KIN ...");
  EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
  // The designed size at least; wider and taller when the font needs it.
  EXPECT_GE(dlg->width(), 297);
  EXPECT_GE(dlg->height(), 133);

  auto* cancel = dlg->findChild<QPushButton*>("CancelBtn");
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), "&Cancel");
  EXPECT_TRUE(cancel->isDefault());
  EXPECT_GE(cancel->y(), 78);

  progress.setProgressText("CERT# 000301    Record # 00002 of 00014");
  progress.setPosition(42);
  auto* text = dlg->findChild<QLabel*>("TextLbl");
  ASSERT_NE(text, nullptr);
  auto* gauge = dlg->findChild<TCGauge*>("Gauge");
  ASSERT_NE(gauge, nullptr);
  // Set within the repaint interval of the first drawing: drawn when it is
  // over.
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return gauge->PercentDone() == 42; }));
  EXPECT_TRUE(text->isVisible());
  EXPECT_EQ(text->text(), "CERT# 000301    Record # 00002 of 00014");
  EXPECT_EQ(gauge->ForeColor(), QColor(0, 0, 255));
  EXPECT_EQ(gauge->pos(), QPoint(23, 16));
  EXPECT_EQ(gauge->height(), 19);
  EXPECT_EQ(gauge->width(), dlg->width() - 49);
  // The bar of the other style lies outside the window.
  EXPECT_EQ(dlg->findChild<QProgressBar*>("ProgBar")->x(), 293);
}

TEST_F(ProgressDlgTest, EscapeEnterAndCloseRequestActAsCancel) {
  struct Case {
    const char* name;
    std::function<void(ProgressDlgTest&, TProgressDlg*)> press;
  };
  const Case cases[] = {
      {"Escape", [](ProgressDlgTest& t, TProgressDlg* dlg) { t.PressKey(dlg, Qt::Key_Escape); }},
      {"Enter", [](ProgressDlgTest& t, TProgressDlg* dlg) { t.PressKey(dlg->CancelBtn, Qt::Key_Return); }},
      {"close request", [](ProgressDlgTest&, TProgressDlg* dlg) { dlg->close(); }},
      {"Cancel clicked", [](ProgressDlgTest&, TProgressDlg* dlg) { dlg->CancelBtn->click(); }},
  };
  for (const Case& c : cases) {
    TProgressDialog progress;
    progress.Execute();
    TProgressDlg* dlg = Window(progress);
    ASSERT_NE(dlg, nullptr) << c.name;
    progress.setPosition(10);
    c.press(*this, dlg);
    EXPECT_FALSE(dlg->isVisible()) << c.name;
    progress.setPosition(11);
    EXPECT_TRUE(progress.Cancelled()) << c.name;
    // The window was hidden, not destroyed: position 0 shows it again.
    progress.setPosition(0);
    EXPECT_FALSE(progress.Cancelled()) << c.name;
    EXPECT_TRUE(dlg->isVisible()) << c.name;
  }
}

TEST_F(ProgressDlgTest, PositionNinetyNineClosesTheWindow) {
  TProgressDialog progress;
  progress.Execute();
  ASSERT_NE(Window(progress), nullptr);
  progress.setPosition(99);
  EXPECT_EQ(progress.Window(), nullptr);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<TProgressDlg*>(widget), nullptr);
  }
}

// The Qt user interface with a steady clock that the test moves on: a run
// of records each taking kStep.
class SteppedClockUserInterface : public QtUserInterface {
 public:
  std::chrono::steady_clock::time_point SteadyNow() const override { return now; }
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

// Counts the paintings of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A text and position set within the repaint interval of the last drawing
// are not drawn at once; the window draws them when the interval is over,
// though nothing more is set.
TEST(ProgressDlgRunTest, WhatIsSetWithinTheIntervalShowsWhenItIsOver) {
  SteppedClockUserInterface ui;  // the clock stands still
  ScopedUserInterface scope(ui);
  TProgressDialog progress;
  progress.ProgressTextVisible = true;
  progress.Execute();
  auto* dlg = dynamic_cast<TProgressDlg*>(progress.Window());
  ASSERT_NE(dlg, nullptr);
  progress.setProgressText("CERT# 000301    Record # 00002 of 00014");
  progress.setPosition(42);
  EXPECT_EQ(dlg->Gauge->PercentDone(), 0);
  EXPECT_NE(dlg->TextLbl->text(), "CERT# 000301    Record # 00002 of 00014");
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return dlg->Gauge->PercentDone() == 42; }));
  EXPECT_EQ(dlg->TextLbl->text(), "CERT# 000301    Record # 00002 of 00014");
}

// A fast run of many records, as the selection drives its window (100
// microseconds a record, several percentages an interval): the text line is
// painted about once a repaint interval, not once per record nor once per
// percentage; a Cancel (the button, or Escape) pressed in the middle of the
// run reaches the run within about an interval; the last record's text,
// set within an interval of the previous drawing, shows once the interval
// is over though the run makes no further call.
TEST(ProgressDlgRunTest, ARunPaintsItsTextRarelyAndSeesACancelPressedMidRun) {
  struct Case {
    const char* name;
    std::function<void(TProgressDlg*)> press;  // nullptr: no Cancel
  };
  const Case cases[] = {
      {"no Cancel", nullptr},
      {"Cancel clicked",
       [](TProgressDlg* dlg) {
         QMetaObject::invokeMethod(dlg->CancelBtn, &QPushButton::click, Qt::QueuedConnection);
       }},
      {"Escape",
       [](TProgressDlg* dlg) {
         QApplication::postEvent(dlg, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
       }},
  };
  constexpr int kRecords = 20000;
  constexpr int kPressedAt = kRecords / 2;
  constexpr auto kStep = std::chrono::microseconds(100);
  // Records in one interval, and the askings the pacing may answer without
  // the clock after it.
  constexpr int kRecordsAnInterval = static_cast<int>(kRepaintInterval / kStep) + 2 * Pacer::kMostSkipped;
  // Drawings in the run: one an interval, the first and the last.
  constexpr int kDrawings = static_cast<int>(kRecords * kStep / kRepaintInterval) + 2;
  SteppedClockUserInterface ui;
  ScopedUserInterface scope(ui);
  for (const Case& c : cases) {
    TProgressDialog progress;
    progress.ProgressTitle = "Processing  KIVO Batch NY09012.KIN ...";
    progress.ProgressTextVisible = true;
    progress.Execute();
    auto* dlg = dynamic_cast<TProgressDlg*>(progress.Window());
    ASSERT_NE(dlg, nullptr) << c.name;
    QApplication::processEvents();  // the window's first painting
    PaintCounter counter(dlg->TextLbl);
    int record = 1;
    for (; record <= kRecords && !progress.Cancelled(); ++record) {
      ui.now += kStep;
      if (record == kPressedAt && c.press) c.press(dlg);
      progress.setProgressText("CERT# 000301    Record # " + std::to_string(record) + " of " +
                               std::to_string(kRecords));
      // Stops short of 99, which would close the window.
      progress.setPosition(std::min(record * 100 / kRecords, 98));
    }
    if (c.press) {
      EXPECT_TRUE(progress.Cancelled()) << c.name;
      EXPECT_LE(record, kPressedAt + kRecordsAnInterval + 1) << c.name;
      EXPECT_FALSE(dlg->isVisible()) << c.name;
    } else {
      EXPECT_FALSE(progress.Cancelled()) << c.name;
      EXPECT_GT(counter.paints, 0) << c.name;
      EXPECT_LE(counter.paints, 2 * kDrawings) << c.name;
      EXPECT_TRUE(test::ProcessEventsUntil(
          [&] { return dlg->TextLbl->text() == "CERT# 000301    Record # 20000 of 20000"; }))
          << c.name;
    }
  }
}

TEST_F(ProgressDlgTest, BarStyleAndHiddenTextLayOutTheWindowSmaller) {
  TProgressDialog progress;
  progress.ProgressStyle = ptWin95;
  progress.Execute();
  TProgressDlg* dlg = Window(progress);
  ASSERT_NE(dlg, nullptr);
  progress.setPosition(30);
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return dlg->ProgBar->value() == 30; }));
  // Without a text the designed width; the button where it was designed
  // unless its caption needs a bigger one.
  EXPECT_EQ(dlg->width(), 297);
  EXPECT_GE(dlg->height(), 98);
  EXPECT_EQ(dlg->CancelBtn->y(), 46);
  EXPECT_EQ(dlg->CancelBtn->x() + dlg->CancelBtn->width() / 2, 118 + 64 / 2);
  EXPECT_FALSE(dlg->TextLbl->isVisible());
  EXPECT_EQ(dlg->ProgBar->geometry(), QRect(20, 13, 252, 22));
  EXPECT_EQ(dlg->ProgBar->value(), 30);
  EXPECT_EQ(dlg->Gauge->x(), 293);
}

// The Cancel button's size is kept between redraws and measured again when
// the button's font changed: its designed size at least, else its caption's.
TEST_F(ProgressDlgTest, TheButtonFollowsItsFontFromRedrawToRedraw) {
  TProgressDialog progress;
  progress.ProgressTextVisible = true;
  ASSERT_TRUE(progress.Execute());
  TProgressDlg* dlg = Window(progress);
  ASSERT_NE(dlg, nullptr);
  const auto expected = [dlg] {
    const QFontMetrics metrics(dlg->CancelBtn->font());
    return QSize(metrics.horizontalAdvance(QStringLiteral("Cancel")) + 16, metrics.height() + 6)
        .expandedTo(QSize(64, 21));
  };
  progress.setPosition(10);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return dlg->Gauge->PercentDone() == 10; }));
  EXPECT_EQ(dlg->CancelBtn->size(), expected());

  QFont big = dlg->CancelBtn->font();
  big.setPointSizeF(big.pointSizeF() * 3);
  dlg->CancelBtn->setFont(big);
  progress.setPosition(20);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return dlg->Gauge->PercentDone() == 20; }));
  EXPECT_EQ(dlg->CancelBtn->size(), expected());
  EXPECT_GT(dlg->CancelBtn->height(), 21);
  // The button stays in the middle and inside the window.
  EXPECT_LE(dlg->CancelBtn->geometry().bottom(), dlg->height());
}

// Only the control of the style in use follows the position; the other is
// brought up to date when the style changes to it.
TEST_F(ProgressDlgTest, AChangeOfStyleShowsTheCurrentPosition) {
  TProgressDialog progress;
  ASSERT_TRUE(progress.Execute());
  TProgressDlg* dlg = Window(progress);
  ASSERT_NE(dlg, nullptr);
  progress.setPosition(40);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return dlg->Gauge->PercentDone() == 40; }));
  dlg->SetProgressStyle(ptWin95);
  EXPECT_TRUE(dlg->ProgBar->isVisibleTo(dlg));
  EXPECT_EQ(dlg->ProgBar->value(), 40);
  progress.setPosition(60);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return dlg->ProgBar->value() == 60; }));
  dlg->SetProgressStyle(ptPercent);
  EXPECT_TRUE(dlg->Gauge->isVisibleTo(dlg));
  EXPECT_EQ(dlg->Gauge->PercentDone(), 60);
}

}  // namespace
}  // namespace kivo
