// A walk through the main window with the real windows and boxes, on the
// bundled sample in a temporary program folder (2010 edition): the start,
// opening the sample through the open dialog, processing it, the reports of
// the View menu, a copy run by the command-line batch and translated from
// the window, and the exit. Each step saves a numbered picture of the
// window, the open menu, the dialog or the box in $KIVO_SCREENSHOT_DIR
// (default: screenshots/ in the build folder).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <functional>
#include <deque>
#include <sys/stat.h>

#include "app/KivoFrm.h"
#include "app/core/Kivo.h"
#include "engine/SelectionRun.h"
#include "shared/Edition.h"
#include "shared/gui/DmUtil.h"
#include "shared/gui/ProgressDlg.h"
#include "shared/gui/QtUserInterface.h"
#include "shared/gui/ReportViewerDlg.h"
#include "support/TestFiles.h"

#ifndef KIVO_SCREENSHOT_DEFAULT
#define KIVO_SCREENSHOT_DEFAULT "screenshots"
#endif

namespace kivo::app {
namespace {

// Pictures numbered in the order they were taken.
class Pictures {
 public:
  Pictures() {
    const char* dir = std::getenv("KIVO_SCREENSHOT_DIR");
    folder_ = QString::fromLocal8Bit(dir != nullptr && *dir != '\0' ? dir : KIVO_SCREENSHOT_DEFAULT);
    QDir().mkpath(folder_);
    // A walk-through replaces the pictures of the last one.
    for (const QString& old : QDir(folder_).entryList({QStringLiteral("walk-*.png")})) QDir(folder_).remove(old);
  }
  void Take(QWidget& widget, const char* what) {
    QApplication::processEvents();
    const QString name = QStringLiteral("%1/walk-%2-%3.png").arg(folder_).arg(++count_, 2, 10, QLatin1Char('0')).arg(
        QString::fromLatin1(what));
    EXPECT_TRUE(widget.grab().save(name)) << name.toStdString();
  }
  int Count() const { return count_; }

 private:
  QString folder_;
  int count_ = 0;
};

// The Qt user interface, which also lets the walk look at the window while
// a run is going on. Its steady clock moves on by a repaint interval at
// each reading, so that the sample's few records, read in a few
// milliseconds, are drawn and their events processed as a slow run's are.
class WatchedUserInterface : public QtUserInterface {
 public:
  std::chrono::steady_clock::time_point SteadyNow() const override { return now_ += kRepaintInterval; }
  std::function<void()> duringRun;
  void ProcessPendingEvents() override {
    QtUserInterface::ProcessPendingEvents();
    if (duringRun) duringRun();
  }

 private:
  mutable std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

// Runs show while a timer hands each modal window that appears, in turn,
// to the next action. Fails when an action is left over or a modal window
// stays open after the last action.
void WithModals(std::deque<std::function<void(QWidget&)>> actions, const std::function<void()>& show) {
  QWidget* last = nullptr;
  int waited = 0;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == last) {
      if (modal != nullptr && ++waited > 500) {
        ADD_FAILURE() << "a modal window stayed open: " << modal->windowTitle().toStdString();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
      }
      return;
    }
    waited = 0;
    last = modal;
    if (actions.empty()) {
      ADD_FAILURE() << "an unexpected modal window: " << modal->windowTitle().toStdString();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
      return;
    }
    auto action = std::move(actions.front());
    actions.pop_front();
    action(*modal);
  });
  poll.start();
  show();
  poll.stop();
  EXPECT_TRUE(actions.empty()) << actions.size() << " modal window(s) did not appear";
}

// A message box: its picture, its text checked, then the button pressed.
std::function<void(QWidget&)> Box(Pictures& pictures, const char* what, const std::string& text,
                                  QMessageBox::StandardButton button = QMessageBox::Ok) {
  return [&pictures, what, text, button](QWidget& widget) {
    auto* box = qobject_cast<QMessageBox*>(&widget);
    ASSERT_NE(box, nullptr) << what;
    EXPECT_EQ(box->text().toStdString(), text) << what;
    pictures.Take(*box, what);
    box->button(button)->click();
  };
}

// The text of a report with each line ending in LF, as the viewer breaks
// it: at CR LF, LF or a lone CR.
std::string ViewerText(std::string bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i] == '\r' ? '\n' : bytes[i];
  }
  // A last line without its line end is a line too.
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// The report viewer: its picture, its lines against the file's, then closed.
std::function<void(QWidget&)> Viewer(Pictures& pictures, const char* what, const std::string& path) {
  return [&pictures, what, path](QWidget& widget) {
    auto* viewer = qobject_cast<TReportViewerDlg*>(&widget);
    ASSERT_NE(viewer, nullptr) << what;
    std::string shown;
    for (const std::string& line : viewer->Lines()) shown += line + "\n";
    EXPECT_EQ(shown, ViewerText(test::ReadFileBytes(path))) << what;
    pictures.Take(*viewer, what);
    viewer->reject();
  };
}

// The open dialog: the file chosen by its name, the picture, then OK.
std::function<void(QWidget&)> OpenDialog(Pictures& pictures, const std::string& path) {
  return [&pictures, path](QWidget& widget) {
    auto* dialog = qobject_cast<TOpenFileDialog*>(&widget);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromLocal8Bit(path));
    // The dialog leaves its name field alone once that field has the focus,
    // which it may take before this step runs on a busy machine: the name is
    // then typed there, as a coder would.
    if (dialog->selectedFiles() != QStringList{QString::fromLocal8Bit(path)}) {
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromLocal8Bit(path));
    }
    pictures.Take(*dialog, "open-dialog");
    dialog->accept();
  };
}

// The menu's picture, shown open under its title.
void MenuPicture(Pictures& pictures, TKIVOFrm& frm, const char* menuName, const char* what) {
  QMenu* menu = frm.Menu(menuName);
  const QRect title = frm.menuBar()->actionGeometry(frm.Item(menuName));
  menu->popup(frm.menuBar()->mapToGlobal(title.bottomLeft()));
  pictures.Take(*menu, what);
  menu->hide();
}

TEST(WalkThroughTest, SampleFromOpenToTranslationAndExit) {
  SetCurrentEdition(kEdition2010);
  WatchedUserInterface ui;
  ScopedUserInterface scope(ui);
  Pictures pictures;
  test::TempDir dir;
  ::mkdir(dir.File("Data").c_str(), 0755);
  std::filesystem::copy(std::string(KIVO_SOURCE_DIR) + "/data/sample/Tables", dir.File("Tables"));
  const std::string sample = test::ReadFileBytes(std::string(KIVO_SOURCE_DIR) + "/data/sample/DEMO10.KIN");
  ASSERT_TRUE(test::WriteFileBytes(dir.File("Data/DEMO10.KIN"), sample));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("HALV2003.INI"), "[Kivo]\r\nTablePath=" + dir.File("Tables") +
                                                                "\r\nDataPath=" + dir.File("Data") +
                                                                "\r\nAutoOpenLastFileOpened=false\r\n"));
  const std::string demo = dir.File("Data/DEMO10.KIN");
  auto data = [&](const std::string& name) { return dir.File("Data/" + name); };

  TKIVOFrm frm(dir.path());
  frm.resize(700, 420);
  frm.show();
  frm.activateWindow();
  QApplication::processEvents();

  // 1. The start: no file.
  EXPECT_EQ(frm.windowTitle(), "Kivo");
  EXPECT_EQ(frm.MenuState(), msNoFile);
  pictures.Take(frm, "start");
  MenuPicture(pictures, frm, "FileMnu", "file-menu");

  // 2. File > Open through the open dialog, in the data folder: no question.
  WithModals({OpenDialog(pictures, demo)}, [&] { frm.Item("FileOpenMnu")->trigger(); });
  EXPECT_EQ(frm.windowTitle().toStdString(), "Kivo-" + demo);
  EXPECT_EQ(frm.MenuState(), msInputOnly);
  pictures.Take(frm, "opened");
  MenuPicture(pictures, frm, "ProcessMnu", "process-menu");

  // 3. Process > KIVO Input, caught in the middle of the run.
  bool caught = false;
  ui.duringRun = [&] {
    if (caught) return;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<TProgressDlg*>(widget);
      if (progress == nullptr || !progress->isVisible() || !progress->TextLbl->text().contains("Record # 00010"))
        continue;
      caught = true;
      EXPECT_EQ(frm.StatusPanel0->text(), "Processing . . . Press ESC to Quit");
      EXPECT_TRUE(frm.Busy());
      pictures.Take(frm, "processing");
      pictures.Take(*progress, "progress");
    }
  };
  WithModals({Box(pictures, "process-completed", "Process Completed.")},
             [&] { frm.Item("ProcessKIVOInputMnu")->trigger(); });
  ui.duringRun = nullptr;
  EXPECT_TRUE(caught);
  EXPECT_EQ(frm.StatusPanel0->text(), "");
  // The sample's run rejects records besides the header record: a .KRJ
  // with rejects for the coder.
  EXPECT_TRUE(test::FileExists(data("DEMO10.KRJ")));
  EXPECT_EQ(frm.MenuState(), msKivoRejects);
  pictures.Take(frm, "processed");
  MenuPicture(pictures, frm, "ViewReportsMnu", "view-menu");

  // 4. The reports of the run: statistics, the rejects' messages, the
  // input's listing.
  WithModals({Viewer(pictures, "kivo-stats", data("DEMO10.KST"))}, [&] { frm.Item("ViewKIVOStatsMnu")->trigger(); });
  WithModals({Viewer(pictures, "kivo-rejects", data("DEMO10.RMS"))},
             [&] { frm.Item("ViewKIVORejectsMnu")->trigger(); });
  WithModals({Viewer(pictures, "kivo-input", data("DEMO10.RPT"))}, [&] { frm.Item("ViewKIVOInputMnu")->trigger(); });

  // 5. A copy run by the command-line batch (rejects into .VIN, so no
  // .KRJ), then opened in the window: the open file is closed first.
  ASSERT_TRUE(test::WriteFileBytes(data("DEMOBAT.KIN"), sample));
  {
    TKivo batch(dir.path(), true);
    EXPECT_TRUE(batch.RunBatch({"DEMOBAT"}));
  }
  engine::SharedSelectionRun().CommandLineMode = false;
  engine::SharedSelectionRun().BatchRejectOption.clear();
  EXPECT_FALSE(test::FileExists(data("DEMOBAT.KRJ")));
  WithModals({Box(pictures, "close-question", "The File " + demo + " is still open, close it?", QMessageBox::Yes),
              OpenDialog(pictures, data("DEMOBAT.KIN"))},
             [&] { frm.Item("FileOpenMnu")->trigger(); });
  EXPECT_EQ(frm.windowTitle().toStdString(), "Kivo-" + data("DEMOBAT.KIN"));
  EXPECT_EQ(frm.MenuState(), msTranslationInput);
  pictures.Take(frm, "batch-copy-opened");

  // 6. Process > VELSTAN, then its report and the UC control table.
  WithModals({Box(pictures, "velstan-completed", "Process Completed.")},
             [&] { frm.Item("ProcessVelstanMnu")->trigger(); });
  EXPECT_EQ(frm.MenuState(), msTranslationOutput);
  EXPECT_FALSE(test::FileExists(data("DEMOBAT.KMS")));
  EXPECT_TRUE(frm.Item("ViewVelstanStatsMnu")->isEnabled());
  pictures.Take(frm, "translated");
  WithModals({Viewer(pictures, "velstan-stats", data("DEMOBAT.VST"))},
             [&] { frm.Item("ViewVelstanStatsMnu")->trigger(); });
  WithModals({Viewer(pictures, "ucodes", data("DEMOBAT.VXO"))}, [&] { frm.Item("ViewUCodesMnu")->trigger(); });

  // 7. File > Exit, Yes: the settings name the last file.
  WithModals({Box(pictures, "exit-question", "Are you sure you want to exit?", QMessageBox::Yes)},
             [&] { frm.Item("FileExitMnu")->trigger(); });
  EXPECT_FALSE(frm.isVisible());
  EXPECT_NE(test::ReadFileBytes(dir.File("HALV2003.INI")).find("LastFileOpened=" + data("DEMOBAT.KIN")),
            std::string::npos);
  SetCurrentEdition(kEdition2009);
}

}  // namespace
}  // namespace kivo::app
