// The record filter's form, offscreen: its controls and their first state,
// the second value shown only for "Between", the extension label, Clear,
// the codes as typed (upper case), also after a click into the empty value,
// a search from the form, and the form
// closing with the new file as its result.
#include "app/gui/FrmKivoFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "engine/RecordLayouts.h"
#include "shared/ScriptedUserInterface.h"
#include "support/QtKeys.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;

// Looks up the named child of type T; a missing name is reported as a non-fatal failure carrying
// that name, and the null pointer is still returned, so the test goes on.
template <typename T>
T* Child(QWidget& parent, const char* name) {
  T* child = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// Sends one key press per character, with key code 0 and the character as the event text, straight
// to the edit, without release events or a focus change. The edit's own key handling therefore
// sees each character: "i21" typed into the empty five-place value shows as "I21  ", and "../Q/1"
// in the file name becomes "..Q1".
void Type(QLineEdit* edit, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(edit, &press);
  }
}

// One certificate record of year 2009 and state NY, with the given certificate number and entity
// axis codes, as the text line it is stored as.
std::string Kin(const char* cert, const char* codes) {
  engine::CertificateRecord record;
  record.Set(engine::cert::DataYear, "2009");
  record.Set(engine::cert::StateCode, "NY");
  record.Set(engine::cert::CertificateNumber, cert);
  record.Set(engine::cert::EntityAxisCodes, codes);
  return record.text();
}

// Members are built in declaration order: the scripted interface is installed before the form is
// built, and the paths exist before the form takes the KIN path. The KIN file itself is written
// only in the constructor body, after the form and the child lookups.
struct Form {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  // The query files (QUERY1.KIN, QUERY2.KIN) and the index ABCDEFG.QDX are expected in this same
  // folder, the index named after this file.
  std::string kin = dir.File("ABCDEFG.KIN");
  std::string first = Kin("000001", "I219 R99");
  std::string second = Kin("000002", "J189");
  TfrmKIVOFilter form{nullptr, kin};
  QComboBox* area = Child<QComboBox>(form, "cbSearchArea1");
  QComboBox* op = Child<QComboBox>(form, "cbOperator1");
  QLineEdit* value1 = Child<QLineEdit>(form, "mebValue1");
  QLineEdit* value2 = Child<QLineEdit>(form, "mebValue2");
  QLabel* value2Label = Child<QLabel>(form, "lblValue2");

  // Two records, each ended by "\r\n", so a query result can be compared with a record plus
  // "\r\n".
  Form() { EXPECT_TRUE(test::WriteFileBytes(kin, first + "\r\n" + second + "\r\n")); }
};

TEST(FrmKivoFilterTest, StartsWithNothingChosenAndTheIndexChecked) {
  Form f;
  EXPECT_EQ(f.form.windowTitle(), "KIVO Filter");
  EXPECT_EQ(f.form.size(), QSize(696, 331));
  EXPECT_TRUE(f.form.windowFlags() & Qt::WindowStaysOnTopHint);
  // Index -1 means no entry chosen at all; Clear later sets the lists to index 0, their blank
  // entries.
  EXPECT_EQ(f.area->currentIndex(), -1);
  EXPECT_EQ(f.area->count(), 3);
  EXPECT_EQ(f.area->itemText(1), "KIN Codes");
  EXPECT_EQ(f.area->itemText(2), "VLN Results");
  EXPECT_EQ(f.op->currentIndex(), -1);
  EXPECT_EQ(f.op->itemText(3), "Between");
  // An empty value shows as five blanks, the field's full length of 5.
  EXPECT_EQ(f.value1->displayText(), "     ");
  EXPECT_EQ(f.value1->maxLength(), 5);
  EXPECT_FALSE(f.value2->isVisibleTo(&f.form));
  EXPECT_FALSE(f.value2Label->isVisibleTo(&f.form));
  EXPECT_TRUE(Child<QRadioButton>(f.form, "rbtnListOnly")->isChecked());
  EXPECT_EQ(Child<QRadioButton>(f.form, "rbtnListOnly")->text(), "Create Filter Index ");
  EXPECT_FALSE(Child<QRadioButton>(f.form, "rbtnNewFile")->isChecked());
  EXPECT_EQ(Child<QLineEdit>(f.form, "tbFileName")->text(), "QUERY1");
  EXPECT_EQ(Child<QLabel>(f.form, "lblKIN")->text(), ".KIN");
  EXPECT_EQ(f.form.ResultFile(), f.kin);
}

TEST(FrmKivoFilterTest, TheListsShowTheSecondValueAndTheExtension) {
  Form f;
  // The filter enum values are used directly as list indexes.
  f.op->setCurrentIndex(foBetween);
  EXPECT_TRUE(f.value2->isVisibleTo(&f.form));
  EXPECT_TRUE(f.value2Label->isVisibleTo(&f.form));
  f.op->setCurrentIndex(foEquals);
  EXPECT_FALSE(f.value2->isVisibleTo(&f.form));
  EXPECT_FALSE(f.value2Label->isVisibleTo(&f.form));

  QLabel* extension = Child<QLabel>(f.form, "lblKIN");
  f.area->setCurrentIndex(faVlnResults);
  EXPECT_EQ(extension->text(), ".VLN");
  f.area->setCurrentIndex(faKinCodes);
  EXPECT_EQ(extension->text(), ".KIN");

  // Clear: the blank entries, empty values, the second value hidden.
  f.op->setCurrentIndex(foBetween);
  f.value1->setText("I21");
  f.value2->setText("I22");
  Child<QPushButton>(f.form, "btnClear")->click();
  EXPECT_EQ(f.area->currentIndex(), 0);
  EXPECT_EQ(f.op->currentIndex(), 0);
  EXPECT_EQ(f.value1->displayText().trimmed(), "");
  EXPECT_EQ(f.value2->displayText().trimmed(), "");
  EXPECT_FALSE(f.value2->isVisibleTo(&f.form));
  EXPECT_FALSE(f.value2Label->isVisibleTo(&f.form));
}

TEST(FrmKivoFilterTest, TypedCodesAreUpperCaseAndFileNamesStayInTheFolder) {
  Form f;
  // The cursor is put at the start of the five blanks so the typed characters fill the field from
  // its left.
  f.value1->setCursorPosition(0);
  Type(f.value1, "i21");
  EXPECT_EQ(f.value1->displayText(), "I21  ");
  QLineEdit* name = Child<QLineEdit>(f.form, "tbFileName");
  name->setText("");
  Type(name, "../Q/1");
  EXPECT_EQ(name->text(), "..Q1");

  f.area->setCurrentIndex(faKinCodes);
  f.op->setCurrentIndex(foBeginsWith);
  name->setText("QUERY1");
  // Criteria reads the controls as they stand: Value1 keeps its trailing blanks, and CreateIndex
  // is true because "Create Filter Index" is checked from the start.
  const TFilterCriteria c = f.form.Criteria();
  EXPECT_EQ(c.SearchArea, faKinCodes);
  EXPECT_EQ(c.Operator, foBeginsWith);
  EXPECT_EQ(c.Value1, "I21  ");
  EXPECT_TRUE(c.CreateIndex);
  EXPECT_FALSE(c.CreateNewFile);
  EXPECT_EQ(c.FileNameText, "QUERY1");
}

TEST(FrmKivoFilterTest, AClickIntoTheEmptyValueTypesTheCodeFromItsStart) {
  // In the middle of the field, or a little inside its left edge: the point
  // taken from the field's own geometry and its own mapping of points to
  // caret positions.
  for (const bool middle : {true, false}) {
    SCOPED_TRACE(middle ? "middle" : "left edge");
    Form f;
    f.form.show();
    f.form.activateWindow();
    // The click at 293 only has to give the value the focus once the window is active; the check
    // at 294 relies on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.form));
    f.area->setCurrentIndex(faKinCodes);
    f.op->setCurrentIndex(foBeginsWith);
    // The focus starts on the area list, so the click itself must move the focus into the empty
    // value.
    f.area->setFocus();
    QPoint at(f.value1->width() / 2, f.value1->height() / 2);
    if (!middle) {
      // From x = 0 the point moves right until the field maps it to caret position 1 or more, or
      // the width is reached, so the click lands just inside the first character, not before it.
      at.setX(0);
      while (at.x() < f.value1->width() && f.value1->cursorPositionAt(at) < 1) at.rx()++;
    }
    QTest::mouseClick(f.value1, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(QApplication::focusWidget(), f.value1);
    test::TypeText(f.value1, "I21");
    EXPECT_EQ(f.value1->displayText(), "I21  ");
    Child<QPushButton>(f.form, "btnSearch")->click();
    // Only the first record's codes ("I219 R99") begin with "I21", so one record is found and
    // QUERY1.KIN holds exactly that line.
    EXPECT_THAT(f.ui.Messages(), ElementsAre("Query File Created.  1 records found. "));
    EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.KIN")), f.first + "\r\n");
    f.form.close();
  }
}

TEST(FrmKivoFilterTest, SearchFromTheFormAndOpenTheNewFile) {
  Form f;
  f.form.show();
  QPushButton* search = Child<QPushButton>(f.form, "btnSearch");
  // Nothing chosen yet.
  search->click();
  // Without a search area the search stops with this message alone.
  EXPECT_THAT(f.ui.Messages(), ElementsAre("No search area selected.  Query aborted."));

  f.ui.Clear();
  f.area->setCurrentIndex(faKinCodes);
  f.op->setCurrentIndex(foEquals);
  // "J189" with Equals matches only the second record.
  f.value1->setText("J189");
  search->click();
  EXPECT_THAT(f.ui.Messages(), ElementsAre("Query File Created.  1 records found. "));
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("QUERY1.KIN")), f.second + "\r\n");
  // The index line holds the state code, a blank and the certificate number of the matching
  // record.
  EXPECT_EQ(test::ReadFileBytes(f.dir.File("ABCDEFG.QDX")), "NY 000002\r\n");
  // In index mode the form stays open after a search.
  EXPECT_TRUE(f.form.isVisible());

  f.ui.Clear();
  Child<QRadioButton>(f.form, "rbtnNewFile")->click();
  Child<QLineEdit>(f.form, "tbFileName")->setText("QUERY2");
  // Answers Yes to the question whose text contains this part, so the new file is opened: the form
  // hides and its result becomes QUERY2.KIN.
  f.ui.QueueAnswer(mrYes, "has been created.  Open this file?");
  search->click();
  EXPECT_TRUE(f.ui.AllAnswersUsed());
  EXPECT_FALSE(f.form.isVisible());
  EXPECT_EQ(f.form.ResultFile(), f.dir.File("QUERY2.KIN"));

  // Exit closes the form and keeps the result.
  f.form.show();
  Child<QPushButton>(f.form, "btnExit")->click();
  EXPECT_FALSE(f.form.isVisible());
  EXPECT_EQ(f.form.ResultFile(), f.dir.File("QUERY2.KIN"));
}

}  // namespace
}  // namespace kivo::app
