// The windows of the main window's record-file commands, run as the main
// window runs them (offscreen): the merge's progress window and the
// sequence check's please-wait box are painted while the command works, not
// only once it is done, and are gone when it ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "app/core/DataWrapper.h"
#include "app/core/SequenceCheck.h"
#include "app/core/VlnMerge.h"
#include "shared/gui/MsgDialog.h"
#include "shared/gui/ProgressDlg.h"
#include "shared/gui/QtUserInterface.h"
#include "support/TestFiles.h"

namespace kivo {
namespace {

// The Qt user interface with its message boxes noted instead of shown.
class NotingUserInterface : public QtUserInterface {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  int ShowInformation(const std::string& text, DialogButtons) override {
    messages.push_back(text);
    return mrOk;
  }
  int AskYesNoCancel(const std::string&, const std::string& text) override {
    messages.push_back(text);
    return mrNo;
  }
  int AskOkCancel(const std::string&, const std::string& text) override {
    messages.push_back(text);
    return mrCancel;
  }
  std::vector<std::string> messages;
};

// Counts the paintings of the windows of one class that reach the screen
// (made while the window is exposed) while running is set.
class RunPaintCounter : public QObject {
 public:
  explicit RunPaintCounter(const char* windowClass) : windowClass_(windowClass) {
    qApp->installEventFilter(this);
  }
  ~RunPaintCounter() override { qApp->removeEventFilter(this); }
  RunPaintCounter(const RunPaintCounter&) = delete;
  RunPaintCounter& operator=(const RunPaintCounter&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (running && event->type() == QEvent::Paint && widget != nullptr &&
        widget->window()->inherits(windowClass_)) {
      const QWindow* window = widget->window()->windowHandle();
      if (window != nullptr && window->isExposed()) ++paints;
    }
    return false;
  }

  bool running = false;
  int paints = 0;

 private:
  const char* windowClass_;
};

bool WindowOfClassShown(const char* windowClass) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits(windowClass) && widget->isVisible()) return true;
  }
  return false;
}

// A translated line: the certificate number in columns 7-12, 409
// characters in all.
std::string VlnLine(int certificate) {
  std::string line = "2010NY" + std::to_string(100000 + certificate);
  line.resize(409, 'X');
  return line;
}

TEST(WindowsDuringRunTest, TheMergesProgressWindowIsPaintedWhileItMerges) {
  NotingUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  // Two files of alternate lines, together past the size that shows the
  // window.
  std::string first;
  std::string second;
  for (int i = 0; i < 6000; ++i) (i % 2 == 0 ? first : second) += VlnLine(i) + "\r\n";
  ASSERT_GT(first.size() + second.size(), static_cast<std::size_t>(app::kMergeProgressBytes));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("FIRST.VLN"), first));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("SECOND.VLN"), second));

  RunPaintCounter counter("kivo::TProgressDlg");
  counter.running = true;
  const app::TMergeOutcome outcome =
      app::MergeTranslatedFiles({dir.File("FIRST.VLN"), dir.File("SECOND.VLN")}, dir.File("MERGED.VLN"));
  counter.running = false;
  EXPECT_EQ(outcome, app::TMergeOutcome::Written);
  EXPECT_GE(counter.paints, 1);
  EXPECT_FALSE(WindowOfClassShown("kivo::TProgressDlg"));
  EXPECT_TRUE(ui.messages.empty());
  std::string merged;
  for (int i = 0; i < 6000; ++i) merged += VlnLine(i) + "\r\n";
  EXPECT_TRUE(test::ReadFileBytes(dir.File("MERGED.VLN")) == merged);
}

TEST(WindowsDuringRunTest, TheSequenceChecksPleaseWaitBoxIsPaintedBeforeItsWorkGoesOn) {
  NotingUserInterface ui;
  ScopedUserInterface scope(ui);
  test::TempDir dir;
  std::string records;
  for (int i = 1; i <= 2000; ++i) {
    std::string line = "2010NY" + std::to_string(100000 + i);
    line.resize(261, ' ');
    records += line + "\r\n";
  }
  const std::string file = dir.File("RECORDS.KIN");
  ASSERT_TRUE(test::WriteFileBytes(file, records));

  RunPaintCounter counter("kivo::TMsgDialog");
  int paintsWhenTheWorkWentOn = -1;
  bool shownWhenTheWorkWentOn = false;
  {
    app::TDataWrapper source(file, "Kivo");
    app::TSequenceCheck check(source);
    check.BeginNumber = 100001;
    check.EndNumber = 102000;
    check.Dialog = [](app::TSeqCheckAnswers& answers) {
      answers.Option = app::roStandard;
      return true;
    };
    check.PleaseWait = [&](const std::string& caption, const std::string& text) {
      counter.running = true;
      std::shared_ptr<void> box(ShowPleaseWait(caption, text));
      // The caller writes its report from here on without letting events
      // through: what shows was painted by now.
      paintsWhenTheWorkWentOn = counter.paints;
      shownWhenTheWorkWentOn = WindowOfClassShown("kivo::TMsgDialog");
      counter.running = false;
      return box;
    };
    EXPECT_TRUE(check.Execute());
  }
  EXPECT_TRUE(shownWhenTheWorkWentOn);
  EXPECT_GE(paintsWhenTheWorkWentOn, 1);
  EXPECT_FALSE(WindowOfClassShown("kivo::TMsgDialog"));
  EXPECT_TRUE(test::FileExists(dir.File("RECORDS.SSQ")));
}

}  // namespace
}  // namespace kivo
