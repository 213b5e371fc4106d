// The progress controller and its window state: what Execute opens, how
// Cancel, position 0 and position 99 act, the one live window, how often a
// run's records are drawn, and the console's progress line with Ctrl-C as
// its Cancel button.
#include "shared/ProgressDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "shared/ConsoleUserInterface.h"
#include "shared/ScriptedUserInterface.h"

namespace kivo {
namespace {

class ProgressDialogTest : public ::testing::Test {
 protected:
  ProgressDialogTest() : scope(ui) {}
  ScriptedUserInterface ui;
  ScopedUserInterface scope;
};

TEST_F(ProgressDialogTest, WithoutExecuteNothingHappens) {
  TProgressDialog progress;
  progress.setPosition(40);
  progress.setProgressText("CERT# 000301");
  EXPECT_FALSE(progress.Cancelled());
  EXPECT_EQ(progress.Window(), nullptr);
  EXPECT_EQ(ui.ProgressWindowsCreated(), 0);
  EXPECT_EQ(ui.ProcessEventsCalls(), 0);
}

TEST_F(ProgressDialogTest, ExecuteOpensTheWindowWithTheControllersValues) {
  TProgressDialog progress;
  EXPECT_EQ(progress.ProgressTitle, "Progress Gauge");
  EXPECT_EQ(progress.ProgressStyle, ptPercent);
  progress.ProgressTitle = "Processing  KIVO Batch NY09012.KIN ...";
  progress.ProgressTextVisible = true;
  ASSERT_TRUE(progress.Execute());
  const ProgressWindow* window = progress.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(LiveProgressWindow(), window);
  EXPECT_EQ(window->Caption(), "Processing  KIVO Batch NY09012.KIN ...");
  EXPECT_TRUE(window->Visible());
  EXPECT_TRUE(window->TextVisible());
  EXPECT_EQ(window->Style(), ptPercent);
  EXPECT_EQ(window->FillColor(), clBlue);
  EXPECT_EQ(window->TextColor(), clBlack);  // the controller's white is not handed on
  EXPECT_EQ(window->Position(), 0);
  EXPECT_EQ(window->Text(), "");
  EXPECT_FALSE(window->CancelledFlag());

  progress.setProgressText("CERT# 000301    Record # 00002 of 00014");
  progress.setPosition(7);
  EXPECT_EQ(window->Text(), "CERT# 000301    Record # 00002 of 00014");
  EXPECT_EQ(window->Percent(), 7);
  EXPECT_EQ(progress.Position(), 0);  // the value held before Execute
}

TEST_F(ProgressDialogTest, UnchangedTextProcessesNoMessages) {
  TProgressDialog progress;
  progress.Execute();
  progress.setProgressText("CERT# 000301");
  const int calls = ui.ProcessEventsCalls();
  progress.setProgressText("CERT# 000301");
  EXPECT_EQ(ui.ProcessEventsCalls(), calls);
  progress.setPosition(3);
  EXPECT_EQ(ui.ProcessEventsCalls(), calls + 1);
}

TEST_F(ProgressDialogTest, CancelIsSeenAtTheNextPositionAndPositionZeroClearsIt) {
  TProgressDialog progress;
  progress.Execute();
  progress.setPosition(10);
  progress.Window()->CancelBtnClick();
  EXPECT_FALSE(progress.Window()->Visible());
  EXPECT_FALSE(progress.Cancelled());  // not yet: refreshed by setPosition
  progress.setPosition(12);
  EXPECT_TRUE(progress.Cancelled());
  EXPECT_FALSE(progress.Window()->Visible());

  progress.setPosition(0);  // the run goes on
  EXPECT_FALSE(progress.Cancelled());
  EXPECT_TRUE(progress.Window()->Visible());
  EXPECT_EQ(progress.Window()->Position(), 0);
}

TEST_F(ProgressDialogTest, PositionNinetyNineClosesTheWindowForGood) {
  TProgressDialog progress;
  progress.Execute();
  progress.Window()->CancelBtnClick();
  progress.setPosition(99);
  EXPECT_EQ(progress.Window(), nullptr);
  EXPECT_EQ(LiveProgressWindow(), nullptr);
  EXPECT_TRUE(progress.Cancelled());  // the value read at the 99 call stays
  progress.setPosition(0);
  progress.setProgressText("later");
  EXPECT_TRUE(progress.Cancelled());
  EXPECT_EQ(ui.ProgressLog().back(), "closed");
}

TEST_F(ProgressDialogTest, JumpingPastNinetyNineLeavesTheWindowOpenUntilTheControllerGoes) {
  {
    TProgressDialog progress;
    progress.Execute();
    progress.setPosition(98);
    progress.setPosition(100);
    ASSERT_NE(progress.Window(), nullptr);
    EXPECT_TRUE(progress.Window()->Visible());
  }
  EXPECT_EQ(LiveProgressWindow(), nullptr);
  EXPECT_EQ(ui.ProgressLog().back(), "closed");
}

TEST_F(ProgressDialogTest, ASecondExecuteReplacesTheLiveWindow) {
  TProgressDialog first;
  TProgressDialog second;
  first.Execute();
  second.Execute();
  EXPECT_EQ(first.Window(), nullptr);
  EXPECT_EQ(LiveProgressWindow(), second.Window());
  first.setPosition(50);  // ignored: no window of its own
  EXPECT_EQ(second.Window()->Position(), 0);
  EXPECT_EQ(ui.ProgressWindowsCreated(), 2);
}

// A run as the translation drives it: per record the position when the
// percentage grew, the record's text, the position again. The seam's clock
// stands still, so only new percentages are drawn, and every change at the
// end of the range, where the run's last record shows.
// A run drawn with its window: a fast one (20 microseconds a record, a
// percentage every 6 milliseconds) is drawn, and its events processed, once
// a repaint interval, not at every percentage, and its last state at 100
// at once; a slow one (50 milliseconds a record) at every record.
TEST_F(ProgressDialogTest, ARunIsDrawnOnceAnIntervalAndItsLastStateAtTheEnd) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    int records;
    std::chrono::microseconds step;
    int drawings;  // the window's first drawing not counted
  };
  const Case cases[] = {
      // 0.6 seconds: 15 intervals, and the last record at 100.
      {"fast", 30000, 20us, 15 + 1},
      // Every record an interval and more: each is drawn.
      {"slow", 300, 50000us, 300},
  };
  for (const Case& c : cases) {
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    ui.SetSteadyNow(now);
    {
      TProgressDialog progress;
      progress.ProgressTextVisible = true;
      progress.Execute();
      const auto textsBefore = static_cast<int>(ui.ProgressTexts().size());
      const int callsAtStart = ui.ProcessEventsCalls();
      for (int record = 1; record <= c.records; ++record) {
        now += c.step;
        ui.SetSteadyNow(now);
        // The percentage jumps from 98 to 100, so that the window stays open.
        const int percent = std::min(record * 100 / c.records, 98) + (record == c.records ? 2 : 0);
        progress.setProgressText("Record # " + std::to_string(record) + " of " + std::to_string(c.records));
        progress.setPosition(percent);
      }
      // Each drawing processes the events; a drawing at an unchanged text
      // logs no text.
      const int drawn = ui.ProcessEventsCalls() - callsAtStart;
      EXPECT_GE(drawn, c.drawings - 1) << c.name;
      EXPECT_LE(drawn, c.drawings + 1) << c.name;
      EXPECT_LE(static_cast<int>(ui.ProgressTexts().size()) - textsBefore, drawn) << c.name;
      ASSERT_FALSE(ui.ProgressTexts().empty()) << c.name;
      EXPECT_EQ(ui.ProgressTexts().back(), "Record # " + std::to_string(c.records) + " of " + std::to_string(c.records))
          << c.name;
      EXPECT_EQ(progress.Window()->Percent(), 100) << c.name;
    }
    EXPECT_EQ(ui.ProgressLog().back(), "closed") << c.name;
  }
}

// At one percentage the text is drawn, and the events processed, once an
// interval; Cancel, pressed in between, is seen at the next position all
// the same.
TEST_F(ProgressDialogTest, AtOnePercentageTheTextIsDrawnOnceAnInterval) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  ui.SetSteadyNow(start);
  TProgressDialog progress;
  progress.Execute();
  progress.setPosition(5);
  const int calls = ui.ProcessEventsCalls();
  progress.setProgressText("CERT# 000301");
  ui.SetSteadyNow(start + kRepaintInterval - 1ms);
  progress.setProgressText("CERT# 000302");
  progress.setPosition(5);
  EXPECT_TRUE(ui.ProgressTexts().empty());
  EXPECT_EQ(ui.ProcessEventsCalls(), calls);

  ui.SetSteadyNow(start + kRepaintInterval);
  progress.setProgressText("CERT# 000303");
  EXPECT_EQ(ui.ProgressTexts(), std::vector<std::string>{"CERT# 000303"});
  EXPECT_EQ(ui.ProcessEventsCalls(), calls + 1);

  ScriptedUserInterface::PressProgressCancel();
  progress.setProgressText("CERT# 000304");
  progress.setPosition(5);
  EXPECT_TRUE(progress.Cancelled());
  EXPECT_EQ(ui.ProcessEventsCalls(), calls + 1);
}

// The per-record event processing of a run's own loop is paced the same
// way, and a progress window's processing counts for it.
TEST_F(ProgressDialogTest, ARunsOwnEventProcessingIsPacedWithTheWindows) {
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(2);
  ui.SetSteadyNow(start);
  TProgressDialog progress;
  progress.Execute();  // the window processes the events as it shows
  const int calls = ui.ProcessEventsCalls();
  for (int record = 0; record < 1000; ++record) ProcessPendingEventsPaced();
  EXPECT_EQ(ui.ProcessEventsCalls(), calls);
  ui.SetSteadyNow(start + kRepaintInterval);
  for (int record = 0; record < 1000; ++record) ProcessPendingEventsPaced();
  EXPECT_EQ(ui.ProcessEventsCalls(), calls + 1);
}

// A clock that the test moves, and that counts its readings.
class CountingClock : public ScriptedUserInterface {
 public:
  std::chrono::steady_clock::time_point SteadyNow() const override {
    ++readings;
    return now;
  }
  std::chrono::steady_clock::time_point now{std::chrono::hours(3)};
  mutable int readings = 0;
};

// Askings a few microseconds apart (as a run's records make them) read the
// clock only now and then, and still find the pacer due within a few
// askings of the interval's end; askings that come slowly read it each time.
TEST(PacerTest, FastAskingsReadTheClockRarelyAndStillFindTheIntervalsEnd) {
  using namespace std::chrono_literals;
  CountingClock clock;
  ScopedUserInterface scope(clock);
  Pacer pacer;
  EXPECT_TRUE(pacer.Due());
  pacer.Done();
  for (const auto step : {std::chrono::steady_clock::duration(10us), std::chrono::steady_clock::duration(5ms)}) {
    SCOPED_TRACE(step.count());
    const auto done = clock.now;
    clock.readings = 0;
    int askings = 0;
    do {
      clock.now += step;
      ++askings;
    } while (!pacer.Due() && askings < 100000);
    const auto late = clock.now - (done + kRepaintInterval);
    EXPECT_GE(late, 0us);
    EXPECT_LE(late, step * (Pacer::kMostSkipped + 1));
    if (step == 10us) {
      EXPECT_LT(clock.readings * 4, askings);
    } else {
      EXPECT_EQ(clock.readings, askings);
    }
    pacer.Done();
  }
}

TEST(ConsoleProgressTest, DrawsNothingWhenStandardErrorIsNoTerminal) {
  ConsoleUserInterface console;
  ScopedUserInterface scope(console);
  testing::internal::CaptureStderr();
  {
    TProgressDialog progress;
    progress.ProgressTextVisible = true;
    progress.Execute();  // standard error is captured in a file here
    progress.setProgressText("CERT# 000301");
    progress.setPosition(50);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ConsoleProgressTest, DrawsOneLineOnATerminal) {
  ConsoleUserInterface console;
  // The seam's clock stands still: a new text alone is not drawn.
  ScriptedUserInterface clock;
  clock.SetSteadyNow(std::chrono::steady_clock::time_point{});
  ScopedUserInterface scope(clock);
  testing::internal::CaptureStderr();
  {
    auto window = MakeConsoleProgressWindow(console, true);
    window->SetCaption("Processing");
    window->SetTextVisible(true);
    window->SetProgressText("CERT# 000301");
    window->ShowModeless();
    // Within the repaint interval of the first drawing: waits.
    window->SetPosition(42);
    // Once the interval is over, the next call draws what was set.
    clock.SetSteadyNow(std::chrono::steady_clock::time_point{} + kRepaintInterval);
    window->SetProgressText("x");
    window->SetPosition(43);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\rProcessing    0%  CERT# 000301"
            "\rProcessing   42%  x           "
            "\r                   \r");  // the 19 characters of the last line
}

TEST(ConsoleProgressTest, CtrlCIsCancelAndAnswersTheStopQuestion) {
  ConsoleUserInterface console;
  ScopedUserInterface scope(console);
  testing::internal::CaptureStderr();
  {
    TProgressDialog progress;
    progress.Execute();
    progress.setPosition(5);
    std::raise(SIGINT);  // the window's handler takes it: the program goes on
    // Seen when the pending events are next processed: at the first calls
    // after the repaint interval.
    std::this_thread::sleep_for(kRepaintInterval);
    for (int call = 0; call <= 2 * Pacer::kMostSkipped && !progress.Cancelled(); ++call) progress.setPosition(6);
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_TRUE(ConfirmYesNo("Stop processing and return to menu?"));
    // Later questions take their safe answer again.
    EXPECT_FALSE(ConfirmYesNo("Stop processing and return to menu?"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "KIVO: Stop processing and return to menu? -> answered Yes (Ctrl-C)\n"
            "KIVO: Stop processing and return to menu? -> answered No (no display)\n");
  // The window is gone and with it its handler: the previous one is back.
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGINT, nullptr, &current), 0);
  EXPECT_EQ(current.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace kivo
