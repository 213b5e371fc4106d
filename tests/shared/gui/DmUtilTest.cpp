// The open-file dialog run from its parameter block (what each filter
// lists, names typed without extension or in another case, cancel) and the
// folder chooser (initial folder, a missing one, cancel, read-only tree).
#include "shared/gui/DmUtil.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QThread>
#include <QTreeView>
#include <set>

#include "support/ModalSteps.h"
#include "shared/ScriptedUserInterface.h"
#include "shared/gui/SelectDirDlg.h"
#include "support/TestFiles.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;

// Description and pattern alternate between the bars, giving three filters. The patterns differ in
// case from the files (*.kin beside A.KIN, *.ANS beside C.ANS) to show that matching ignores case.
constexpr const char* kKivoFilter =
    "KIVO files (*.kin)|*.kin|Answer files (*.ans)|*.ANS|Velstan files (*.vln)|*.VLN";

// Drops one trailing slash so the path compares equal to the dialog's absolutePath, which has
// none. A lone "/" is kept because the size must exceed 1.
std::string WithoutSlash(std::string path) {
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// dir is built before ui and scope, and the files are written in the constructor body. A.KIN and
// b.kin differ in case, C.ANS matches only the second filter, and D.TXT matches no filter.
struct Folder {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  Folder() {
    for (const char* name : {"A.KIN", "b.kin", "C.ANS", "D.TXT"}) test::WriteFileBytes(dir.File(name), "x");
  }
  TFileCmDlgInfo Info() const {
    TFileCmDlgInfo info;
    info.Title = "Open";
    info.InitialDir = WithoutSlash(dir.path());
    // "proposed" is the name that must survive a cancelled dialog. DefaultExt carries a "*."
    // prefix.
    info.FileName = "proposed";
    info.DefaultExt = "*.kin";
    info.Filter = kKivoFilter;
    return info;
  }
};

// The files the open dialog lists, once its folder has been read and
// filtered into that set, or what it lists after three seconds.
std::set<std::string> ListedFiles(QFileDialog& dialog, const std::set<std::string>& expected) {
  // The dialog's model is found by its object name. Without it nothing can be listed, so the test
  // fails at once instead of polling.
  auto* model = dialog.findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
  std::set<std::string> listed;
  if (model == nullptr) {
    ADD_FAILURE() << "the dialog has no file-system model";
    return listed;
  }
  QElapsedTimer clock;
  clock.start();
  // Polls for up to 3000 ms, because the model fills the folder in over time. processEvents
  // delivers its updates, and each pass rebuilds the set from scratch, so the last pass decides
  // what is returned.
  while (clock.elapsed() < 3000) {
    QCoreApplication::processEvents();
    const QModelIndex root = model->index(dialog.directory().absolutePath());
    if (model->canFetchMore(root)) model->fetchMore(root);
    listed.clear();
    for (int row = 0; row < model->rowCount(root); ++row) {
      const QModelIndex index = model->index(row, 0, root);
      // Folders are skipped, and so are entries without ItemIsEnabled, so a file that the current
      // filter greys out does not count as listed.
      if (model->isDir(index) || !(model->flags(index) & Qt::ItemIsEnabled)) continue;
      listed.insert(model->fileName(index).toStdString());
    }
    if (listed == expected) break;
    // Waits 20 ms between passes while the set does not yet match.
    QThread::msleep(20);
  }
  return listed;
}

TEST(DmUtilTest, NameFiltersUseThePatternAfterTheBar) {
  // Each filter becomes its description followed by its pattern in parentheses. Semicolons become
  // spaces, so "*.KB$;*.ZI$" turns into "*.KB$ *.ZI$", and an empty filter string gives no
  // filters.
  EXPECT_EQ(OpenDialogNameFilters(kKivoFilter),
            QStringList({QStringLiteral("KIVO files (*.kin) (*.kin)"), QStringLiteral("Answer files (*.ans) (*.ANS)"),
                         QStringLiteral("Velstan files (*.vln) (*.VLN)")}));
  EXPECT_TRUE(OpenDialogNameFilters("").isEmpty());
  EXPECT_EQ(OpenDialogNameFilters("Backup Recovery (*.KB$),(*.ZI$)|*.KB$;*.ZI$"),
            QStringList({QStringLiteral("Backup Recovery (*.KB$),(*.ZI$) (*.KB$ *.ZI$)")}));
}

TEST(DmUtilTest, EachFilterListsItsFilesWithoutRegardToCaseAndCancelLeavesTheBlock) {
  Folder f;
  TFileCmDlgInfo info = f.Info();
  TdmUtil util;
  // result starts true, so a false after the run shows that ExecuteOpenDialog returned false.
  bool result = true;
  // Builds a step for one filter index. filter and expected are captured by value because the step
  // runs later, after listing has returned.
  const auto listing = [&](int filter, std::set<std::string> expected) {
    return test::Inspect([filter, expected](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
      ASSERT_NE(dialog, nullptr) << "not the open dialog: " << modal.objectName().toStdString();
      dialog->selectNameFilter(dialog->nameFilters().value(filter));
      EXPECT_EQ(ListedFiles(*dialog, expected), expected) << "filter " << filter;
    });
  };
  // The steps run in order against each modal window that opens while the last lambda runs
  // ExecuteOpenDialog. The first step checks the title, the starting folder and that Qt's own
  // dialog is used rather than a native one. Filter 0 must list both A.KIN and b.kin, and filter 2
  // lists nothing.
  test::RunWithModalSteps(
      {test::Inspect([&](QWidget& modal) {
         auto* dialog = qobject_cast<QFileDialog*>(&modal);
         ASSERT_NE(dialog, nullptr);
         EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open"));
         EXPECT_EQ(dialog->directory().absolutePath().toStdString(), info.InitialDir);
         EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
       }),
       listing(0, {"A.KIN", "b.kin"}), listing(1, {"C.ANS"}), listing(2, {}),
       test::PressKey(Qt::Key_Escape)},
      [&] { result = util.ExecuteOpenDialog(info); });
  EXPECT_FALSE(result);
  EXPECT_EQ(info.FileName, "proposed");
  EXPECT_EQ(info.Title, "Open");
}

// "a" gets the extension from DefaultExt without the "*" and finds A.KIN. "B.KIN" finds b.kin, and
// "c.ans" keeps its own extension and finds C.ANS. D.TXT is found although no filter lists it.
// FileName becomes the full path of the file on disk.
TEST(DmUtilTest, ATypedNameGetsTheDefaultExtensionAndIsFoundWithoutRegardToCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"a", "A.KIN"}, {"b", "b.kin"}, {"B.KIN", "b.kin"}, {"c.ans", "C.ANS"}, {"D.TXT", "D.TXT"}};
  for (const auto& [typed, found] : cases) {
    SCOPED_TRACE(typed);
    // A fresh Folder for each case, so every case starts with the same four files and a new
    // scripted interface.
    Folder f;
    TFileCmDlgInfo info = f.Info();
    TdmUtil util;
    bool result = false;
    test::RunWithModalSteps({test::SetText("fileNameEdit", QString::fromLatin1(typed)),
                             test::Inspect([](QWidget& modal) {
                               // accept is queued so that it runs from the dialog's own event loop
                               // after this step returns, as if OK had been pressed.
                               QMetaObject::invokeMethod(&modal, "accept", Qt::QueuedConnection);
                             })},
                            [&] { result = util.ExecuteOpenDialog(info); });
    EXPECT_TRUE(result);
    EXPECT_EQ(info.FileName, f.dir.File(found));
  }
}

TEST(DmUtilTest, TheModuleSaysGoodbyeOnTheDebugOutput) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  { TdmUtil util; }
  EXPECT_THAT(ui.DebugLines(), ElementsAre("dtoring TdmUtil()"));
}

TEST(DmUtilTest, TheBlockStartsWithItsDefaults) {
  TFileCmDlgInfo info;
  info.FileName = "x";
  info.Filter = "y";
  // SetDefaults overwrites the FileName and Filter set before it. The concatenation is empty only
  // if all five fields are empty.
  info.SetDefaults();
  EXPECT_EQ(info.Title, "Open File");
  EXPECT_EQ(info.FileName + info.InitialDir + info.DefaultExt + info.Filter + info.Extra, "");
}

// Only OK on an existing folder returns that folder. A missing initial folder, Cancel, Escape and
// the close box all return "". The inspect step checks that the tree cannot edit, drag or write.
TEST(DmUtilTest, FolderChooserReturnsTheFolderConfirmedOrNothing) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("Sub").c_str(), 0755), 0);
  const std::string sub = dir.File("Sub");
  struct Case {
    const char* name;
    std::string initial;
    test::ModalStep end;
    std::string expected;
  };
  const Case cases[] = {
      {"OK on the initial folder", sub, test::ClickButton("OKBtn"), sub},
      {"a missing initial folder selects nothing", dir.File("Missing"), test::ClickButton("OKBtn"), ""},
      {"Cancel", sub, test::ClickButton("CancelBtn"), ""},
      {"Escape", sub, test::PressKey(Qt::Key_Escape), ""},
      {"the close box", sub, test::CloseWindow(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TdmUtil util;
    // "unset" shows that SelectDirectory did assign result, even where it assigns "".
    std::string result = "unset";
    test::RunWithModalSteps({test::Inspect([](QWidget& modal) {
                               EXPECT_EQ(modal.windowTitle(), QStringLiteral("Select Directory"));
                               auto* tree = modal.findChild<QTreeView*>(QStringLiteral("DirectoryTreeView"));
                               ASSERT_NE(tree, nullptr);
                               EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
                               EXPECT_EQ(tree->dragDropMode(), QAbstractItemView::NoDragDrop);
                               auto* model = qobject_cast<QFileSystemModel*>(tree->model());
                               ASSERT_NE(model, nullptr);
                               EXPECT_TRUE(model->isReadOnly());
                             }),
                             c.end},
                            [&] { result = util.SelectDirectory(c.initial); });
    EXPECT_EQ(result, c.expected);
  }
}

// SetInitialDirectory both stores InitialDir and selects the folder in the tree. A second call
// moves the selection, which SelectedDirectory then reports as a path.
TEST(DmUtilTest, FolderChooserTakesTheFolderSelectedInTheTree) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("One").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("Two").c_str(), 0755), 0);
  TSelectDirDlg dialog;
  dialog.SetInitialDirectory(dir.File("One"));
  EXPECT_EQ(dialog.InitialDir, dir.File("One"));
  EXPECT_EQ(dialog.SelectedDirectory(), dir.File("One"));
  dialog.SetInitialDirectory(dir.File("Two"));
  EXPECT_EQ(dialog.SelectedDirectory(), dir.File("Two"));
}

}  // namespace
}  // namespace kivo
