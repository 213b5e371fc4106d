// The application object's file commands through the installed windows,
// offscreen: open through the open dialog, a new file through the new-file
// dialog (a short name first) and the header dialog, the about box, and a
// report in the report viewer.
#include "app/gui/ApplicationWindows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <ctime>

#include "app/core/Kivo.h"
#include "app/gui/AboutBox.h"
#include "app/gui/HeaderInfoDialog.h"
#include "app/gui/NewFileQuery.h"
#include "shared/Edition.h"
#include "shared/ScriptedUserInterface.h"
#include "support/ModalSteps.h"
#include "shared/gui/ReportViewerDlg.h"
#include "support/QtKeys.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// tm_year counts from 1900 and tm_mon from 0. tm_isdst = -1 lets mktime work out daylight saving,
// so the hour stays as given in local time.
std::time_t Mid2010() {
  std::tm t{};
  t.tm_year = 110;
  t.tm_mon = 5;
  t.tm_mday = 15;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Sets up a temporary install with Tables and Data folders, an INI that points at them, and a
// TKivo with the application windows installed. Members are built in declaration order, so ui
// exists before scope binds it. On teardown the TKivo and the dialog are destroyed before the
// scripted interface goes away.
struct Program {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  std::unique_ptr<TKivo> kivo;
  THeaderInfoDlg dialog;

  Program() {
    // The edition and the scripted clock are set before the TKivo is constructed.
    SetCurrentEdition(kEdition2009);
    ui.SetNow(Mid2010());
    ::mkdir(dir.File("Tables").c_str(), 0755);
    ::mkdir(dir.File("Data").c_str(), 0755);
    test::WriteFileBytes(dir.File("Tables/TABA.2K9"), "x");
    test::WriteFileBytes(dir.File("Tables/States03.txt"), "NY3636New York\r\nNJ3434New Jersey\r\n");
    // The INI's TablePath and DataPath name the temporary folders, using CRLF line ends.
    test::WriteFileBytes(dir.File("HALV2003.INI"), "[Kivo]\r\nTablePath=" + dir.File("Tables") +
                                                       "\r\nDataPath=" + dir.File("Data") + "\r\n");
    kivo = std::make_unique<TKivo>(dir.path(), true);
    InstallApplicationWindows(*kivo, dialog);
    // Drops whatever startup recorded, so each test sees only what its own steps cause.
    ui.Clear();
  }
  std::string Data(const std::string& name) const { return dir.File("Data/" + name); }
};

// Each step acts on the modal window that is up while FileOpen runs. Accept is queued, so the file
// dialog closes from the event loop rather than from inside the step.
TEST(ApplicationWindowsTest, TheOpenDialogChoosesAFileOfTheDataFolder) {
  Program p;
  test::WriteFileBytes(p.Data("AbcDefg.kin"), "x");
  bool opened = false;
  test::RunWithModalSteps(
      {test::Inspect([&](QWidget& modal) {
         auto* dialog = qobject_cast<QFileDialog*>(&modal);
         ASSERT_NE(dialog, nullptr);
         EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open"));
         // The open dialog starts in the DataPath read from the INI.
         EXPECT_EQ(dialog->directory().absolutePath().toStdString(), p.dir.File("Data"));
       }),
       test::SetText("fileNameEdit", QStringLiteral("AbcDefg.kin")),
       test::Inspect([](QWidget& modal) { QMetaObject::invokeMethod(&modal, "accept", Qt::QueuedConnection); })},
      [&] { opened = p.kivo->FileOpen(); });
  EXPECT_TRUE(opened);
  EXPECT_EQ(p.kivo->FileName, p.Data("AbcDefg.kin"));
  EXPECT_TRUE(p.kivo->FileIsOpen);
  // Opening shows the user no text at all.
  EXPECT_THAT(p.ui.Texts(), IsEmpty());
}

// The first name has six characters, so a message appears and the new-file dialog comes back. The
// second name is accepted, and then the header dialog opens with empty fields and is filled with
// six fields.
TEST(ApplicationWindowsTest, ANewFileIsNamedInItsDialogAndHeadedInTheHeaderDialog) {
  Program p;
  bool created = false;
  std::string typed;
  test::RunWithModalSteps(
      {// Six characters: said, and the dialog comes again.
       test::Inspect([](QWidget& modal) {
         ASSERT_NE(qobject_cast<TNewFileQuery*>(&modal), nullptr);
         test::TypeText(test::Child<QLineEdit>(modal, "NewFileName"), "abcdef");
       }),
       test::ClickButton("OkBtn"),
       test::Inspect([&](QWidget& modal) {
         ASSERT_NE(qobject_cast<TNewFileQuery*>(&modal), nullptr);
         auto* edit = test::Child<QLineEdit>(modal, "NewFileName");
         test::TypeText(edit, "abc1234");
         typed = edit->displayText().toStdString();
       }),
       test::ClickButton("OkBtn"),
       test::Inspect([](QWidget& modal) {
         auto* header = qobject_cast<THeaderInfoDlg*>(&modal);
         ASSERT_NE(header, nullptr);
         EXPECT_EQ(header->Fields(), HeaderFields{});
         header->SetFields(HeaderFields{"2009", "NY", "1", "0012", "3", "012"});
         header->OkBtn->click();
       })},
      [&] { created = p.kivo->FileNew(); });
  EXPECT_TRUE(created);
  // Text typed in lower case is shown in upper case.
  EXPECT_EQ(typed, "ABC1234");
  EXPECT_THAT(p.ui.Messages(), ElementsAre("File Name must be EXACTLY 7 characters."));
  // The new file gets an upper-case .KIN name in the Data folder. It is written but not left open.
  EXPECT_EQ(p.kivo->FileName, p.Data("ABC1234.KIN"));
  EXPECT_FALSE(p.kivo->FileIsOpen);
  // Columns 1-21 from the dialog, 22-33 "0", column 44 "0", 261 in all.
  std::string header = std::string("2009") + "NY" + "000000" + "1" + "0012" + "3" + "012" + std::string(12, '0');
  // resize pads columns 34-261 with spaces. Index 43 is column 44, which then becomes "0".
  header.resize(261, ' ');
  header[43] = '0';
  EXPECT_EQ(test::ReadFileBytes(p.Data("ABC1234.KIN")), header);
}

// With the 2009 edition set, the box shows the product title and version "2009.50", and its OK
// button closes it.
TEST(ApplicationWindowsTest, TheAboutBoxShowsTheEdition) {
  Program p;
  test::RunWithModalSteps({test::Inspect([](QWidget& modal) {
                             auto* box = qobject_cast<TAboutBox*>(&modal);
                             ASSERT_NE(box, nullptr);
                             EXPECT_EQ(box->windowTitle(), QStringLiteral("About KIVO for Windows"));
                             EXPECT_EQ(box->ProductName->text(), QStringLiteral("KIVO for Windows"));
                             EXPECT_EQ(box->Version->text(), QStringLiteral("2009.50"));
                           }),
                           test::ClickButton("OKButton")},
                          [&] { p.kivo->ShowAbout(); });
}

TEST(ApplicationWindowsTest, TheReportViewerShowsTheReportFile) {
  Program p;
  const std::string kin = p.Data("NY09012.KIN");
  test::WriteFileBytes(kin, "x\r\n");
  test::WriteFileBytes(p.Data("NY09012.KRJ"), "NY4000101\r\n");
  test::WriteFileBytes(p.Data("NY09012.KMS"), "2009NY00010101  NO UC CODED\r\n2009NY00010102  SECOND\r\n");
  p.kivo->FileName = kin;
  p.kivo->FileIsOpen = true;
  std::vector<std::string> shown;
  QString caption;
  test::RunWithModalSteps({test::Inspect([&](QWidget& modal) {
                             auto* viewer = qobject_cast<TReportViewerDlg*>(&modal);
                             ASSERT_NE(viewer, nullptr);
                             // The caption and lines are read while the viewer is still up, before
                             // CancelBtn closes it.
                             caption = viewer->windowTitle();
                             shown = viewer->Lines();
                           }),
                           test::ClickButton("CancelBtn")},
                          [&] { EXPECT_TRUE(p.kivo->ViewRejectMessages()); });
  const std::string rms = p.Data("NY09012.RMS");
  EXPECT_EQ(caption.toStdString(), "Viewing File: " + rms);
  // The viewer holds the report's lines, line for line.
  std::vector<std::string> lines;
  const std::string bytes = test::ReadFileBytes(rms);
  ASSERT_FALSE(bytes.empty());
  // Splits on CRLF. After a final CRLF, start becomes bytes.size(), so no empty last line is
  // added. Without a final CRLF, npos makes substr take the rest of the bytes. For example,
  // "a\r\nb" gives {"a","b"} and "a\r\n" gives {"a"}.
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", start);
    lines.push_back(bytes.substr(start, end - start));
    start = end == std::string::npos ? bytes.size() : end + 2;
  }
  EXPECT_EQ(shown, lines);
  // Viewing the report shows the user no message.
  EXPECT_THAT(p.ui.Texts(), IsEmpty());
}

}  // namespace
}  // namespace kivo::app
