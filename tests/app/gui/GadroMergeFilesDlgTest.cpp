// The merge dialog, offscreen: its controls, the files it offers, moving
// files between the lists by button, double click and F2, the merge order
// it hands back, Cancel and Help, and the modal run.
#include "app/gui/GadroMergeFilesDlg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Same lookup as in the filter form tests: a missing name is a non-fatal failure naming it, and
// null is returned.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// The list's texts in row order.
QStringList Items(QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

// Exactly one exact match is required; the ASSERT only returns from this helper. Making the item
// current is what the move buttons and F2 act on.
void Select(QListWidget* list, const QString& text) {
  const auto found = list->findItems(text, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << text.toStdString();
  list->setCurrentItem(found.front());
}

// Sends only the release, with no press; the lists react to the F2 release.
void ReleaseKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent release(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(target, &release);
}

// The files are written in the constructor body, after the dialog is built; nothing is listed
// until Load.
struct Dialog {
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  kivo::test::TempDir dir;
  TGadroMergeFilesDlg dlg;
  QListWidget* src = Child<QListWidget>(dlg, "SrcList");
  QListWidget* dst = Child<QListWidget>(dlg, "DstList");
  QPushButton* include = Child<QPushButton>(dlg, "IncludeBtn");
  QPushButton* incAll = Child<QPushButton>(dlg, "IncAllBtn");
  QPushButton* exclude = Child<QPushButton>(dlg, "ExcludeBtn");
  QPushButton* exAll = Child<QPushButton>(dlg, "ExAllBtn");

  // The lower-case "a.vln" is still offered under the mask "*.VLN", as the listing at 431 shows.
  explicit Dialog(std::initializer_list<const char*> files = {"NY09001.VLN", "a.vln", "NJ09002.VLN"}) {
    for (const char* name : files) EXPECT_TRUE(kivo::test::WriteFileBytes(dir.File(name), "x"));
  }
  bool Load() { return dlg.LoadFileList(dir.File("*.VLN")); }
  // Names as GetSelectedFiles hands them back, in destination order.
  std::vector<std::string> Chosen() const {
    std::vector<std::string> names;
    dlg.GetSelectedFiles(names);
    return names;
  }
};

TEST(GadroMergeFilesDlgTest, OffersTheFolderFilesSortedWithItsControls) {
  Dialog d({"NY09001.VLN", "a.vln", "NJ09002.VLN", "ABCDEFGH.VLN", "B.KIN"});
  EXPECT_EQ(d.dlg.windowTitle(), "Merge Files Dialog");
  EXPECT_EQ(Child<QLabel>(d.dlg, "Label1")->text(), "Current Data  Path is:");
  EXPECT_EQ(Child<QLabel>(d.dlg, "SrcLabel")->text(), "Mergeable Files List:");
  EXPECT_EQ(Child<QLabel>(d.dlg, "DstLabel")->text(), "Destination List:");
  EXPECT_EQ(d.include->text(), "&>");
  EXPECT_EQ(d.incAll->text(), ">>");
  EXPECT_EQ(d.exclude->text(), "&<");
  EXPECT_EQ(d.exAll->text(), "<<");
  EXPECT_EQ(Child<QPushButton>(d.dlg, "OKBtn")->text(), "OK");
  EXPECT_EQ(Child<QPushButton>(d.dlg, "CancelBtn")->text(), "Cancel");
  EXPECT_EQ(Child<QPushButton>(d.dlg, "HelpBtn")->text(), "Help");
  for (const char* panel : {"DirPathPnl", "ListBoxPnl", "BtnPnl"}) Child<QWidget>(d.dlg, panel);

  EXPECT_FALSE(d.include->isEnabled());
  EXPECT_TRUE(d.Load());
  EXPECT_EQ(d.dlg.FileMask, d.dir.File("*.VLN"));
  EXPECT_EQ(Child<QLabel>(d.dlg, "DataDirPathStcLbl")->text().toStdString(), d.dir.path());
  // The sort ignores case: in plain byte order "NJ…" (N = 78) would come before "a.vln" (a = 97).
  // B.KIN is not offered.
  EXPECT_EQ(Items(d.src), QStringList({"a.vln", "NJ09002.VLN", "NY09001.VLN"}));
  EXPECT_THAT(Items(d.dst), IsEmpty());
  EXPECT_TRUE(d.include->isEnabled());
  EXPECT_TRUE(d.incAll->isEnabled());
  EXPECT_FALSE(d.exclude->isEnabled());
  EXPECT_FALSE(d.exAll->isEnabled());
  EXPECT_FALSE(d.dlg.HasSelectedFiles());

  kivo::test::TempDir empty;
  // A folder without matches: false, the source list emptied and the include button disabled
  // again.
  EXPECT_FALSE(d.dlg.LoadFileList(empty.File("*.VLN")));
  EXPECT_THAT(Items(d.src), IsEmpty());
  EXPECT_FALSE(d.include->isEnabled());
}

TEST(GadroMergeFilesDlgTest, MovesFilesInTheOrderChosenAndSortsThemBack) {
  Dialog d;
  d.Load();
  // The destination keeps the order of the moves, NY09001 before a.vln, not sorted.
  Select(d.src, "NY09001.VLN");
  d.include->click();
  Select(d.src, "a.vln");
  d.include->click();
  EXPECT_EQ(Items(d.src), QStringList({"NJ09002.VLN"}));
  EXPECT_EQ(Items(d.dst), QStringList({"NY09001.VLN", "a.vln"}));
  EXPECT_TRUE(d.exclude->isEnabled());
  // Nothing selected afterwards: the button moves nothing.
  d.include->click();
  // After a move no item is current, so the button moves nothing.
  EXPECT_EQ(Items(d.src), QStringList({"NJ09002.VLN"}));

  Select(d.dst, "NY09001.VLN");
  d.exclude->click();
  // A file sent back is placed sorted into the source list.
  EXPECT_EQ(Items(d.src), QStringList({"NJ09002.VLN", "NY09001.VLN"}));
  EXPECT_EQ(Items(d.dst), QStringList({"a.vln"}));

  // Include-all appends the remaining files after those already chosen.
  d.incAll->click();
  EXPECT_EQ(Items(d.dst), QStringList({"a.vln", "NJ09002.VLN", "NY09001.VLN"}));
  EXPECT_THAT(Items(d.src), IsEmpty());
  EXPECT_FALSE(d.include->isEnabled());
  EXPECT_FALSE(d.incAll->isEnabled());
  EXPECT_THAT(d.Chosen(), ElementsAre("a.vln", "NJ09002.VLN", "NY09001.VLN"));
  EXPECT_TRUE(d.dlg.HasSelectedFiles());

  d.exAll->click();
  EXPECT_EQ(Items(d.src), QStringList({"a.vln", "NJ09002.VLN", "NY09001.VLN"}));
  EXPECT_THAT(d.Chosen(), IsEmpty());
  EXPECT_FALSE(d.exAll->isEnabled());
}

TEST(GadroMergeFilesDlgTest, DoubleClickAndF2MoveLikeTheButtons) {
  Dialog d;
  d.Load();
  Select(d.src, "NJ09002.VLN");
  // The signal is emitted directly, without mouse events.
  emit d.src->itemDoubleClicked(d.src->currentItem());
  EXPECT_THAT(d.Chosen(), ElementsAre("NJ09002.VLN"));

  Select(d.src, "NY09001.VLN");
  // F2 moves the current item; Shift+F2 moves every remaining item, here a.vln alone.
  ReleaseKey(d.src, Qt::Key_F2);
  EXPECT_THAT(d.Chosen(), ElementsAre("NJ09002.VLN", "NY09001.VLN"));
  ReleaseKey(d.src, Qt::Key_F2, Qt::ShiftModifier);
  EXPECT_THAT(d.Chosen(), ElementsAre("NJ09002.VLN", "NY09001.VLN", "a.vln"));

  Select(d.dst, "NY09001.VLN");
  ReleaseKey(d.dst, Qt::Key_F2);
  EXPECT_THAT(d.Chosen(), ElementsAre("NJ09002.VLN", "a.vln"));
  Select(d.dst, "a.vln");
  emit d.dst->itemDoubleClicked(d.dst->currentItem());
  EXPECT_THAT(d.Chosen(), ElementsAre("NJ09002.VLN"));
  ReleaseKey(d.dst, Qt::Key_F2, Qt::ShiftModifier);
  EXPECT_THAT(d.Chosen(), IsEmpty());
  EXPECT_EQ(Items(d.src), QStringList({"a.vln", "NJ09002.VLN", "NY09001.VLN"}));
}

TEST(GadroMergeFilesDlgTest, CancelEmptiesTheDestinationAndHelpShowsItsTopic) {
  Dialog d;
  d.Load();
  d.incAll->click();
  Child<QPushButton>(d.dlg, "HelpBtn")->click();
  EXPECT_THAT(d.ui.HelpRequests(), ElementsAre(32));
  Child<QPushButton>(d.dlg, "CancelBtn")->click();
  // Cancel rejects the dialog and empties the destination, so nothing counts as chosen.
  EXPECT_EQ(d.dlg.result(), QDialog::Rejected);
  EXPECT_FALSE(d.dlg.HasSelectedFiles());
}

TEST(GadroMergeFilesDlgTest, TheModalRunHandsBackTheChosenNamesOrNothing) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  kivo::test::TempDir dir;
  for (const char* name : {"A.VLN", "B.VLN", "C.VLN"}) ASSERT_TRUE(kivo::test::WriteFileBytes(dir.File(name), "x"));

  // The action runs from a zero timer, that is, once the modal loop of ChooseMergeFiles is
  // running, on the active modal dialog; its ASSERT returns from the timer callback only.
  const auto act = [](std::function<void(QDialog&)> action) {
    QTimer::singleShot(0, [action] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      action(*dialog);
    });
  };
  act([](QDialog& dialog) {
    auto* src = Child<QListWidget>(dialog, "SrcList");
    Select(src, "C.VLN");
    Child<QPushButton>(dialog, "IncludeBtn")->click();
    Select(src, "A.VLN");
    Child<QPushButton>(dialog, "IncludeBtn")->click();
    Child<QPushButton>(dialog, "OKBtn")->click();
  });
  const auto chosen = ChooseMergeFiles(dir.File("*.VLN"), nullptr);
  ASSERT_TRUE(chosen.has_value());
  // The names come back in the order they were included, C before A.
  EXPECT_THAT(*chosen, ElementsAre("C.VLN", "A.VLN"));

  act([](QDialog& dialog) {
    Child<QPushButton>(dialog, "IncAllBtn")->click();
    Child<QPushButton>(dialog, "CancelBtn")->click();
  });
  // Cancel gives no value even with every file chosen.
  EXPECT_FALSE(ChooseMergeFiles(dir.File("*.VLN"), nullptr).has_value());

  act([](QDialog& dialog) { Child<QPushButton>(dialog, "OKBtn")->click(); });
  const auto none = ChooseMergeFiles(dir.File("*.VLN"), nullptr);
  ASSERT_TRUE(none.has_value());
  // OK with nothing chosen gives a value, an empty list.
  EXPECT_THAT(*none, IsEmpty());
}

}  // namespace
}  // namespace kivo::app
