// The header dialog offscreen: the field checks when a field is left (with
// a 2010 clock), the moves by Enter, Down, Up and while typing, the unknown
// state code and the picker, Esc answered No and then the close box, OK
// refused by an invalid field; the state picker itself; and the header
// command of the application object through the installed windows.
#include "app/gui/HeaderInfoDialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QAbstractButton>
#include <QMouseEvent>
#include <QPushButton>
#include <ctime>
#include <sys/stat.h>

#include "app/core/Kivo.h"
#include "app/gui/ApplicationWindows.h"
#include "app/gui/StateListForm.h"
#include "editor/gui/QcIntervalDialog.h"
#include "shared/Edition.h"
#include "shared/ScriptedUserInterface.h"
#include "shared/gui/QtUserInterface.h"
#include "support/ModalSteps.h"
#include "support/QtKeys.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::PressKey;
using test::TypeText;

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

std::time_t Mid2010() {
  std::tm t{};
  t.tm_year = 110;
  t.tm_mon = 5;
  t.tm_mday = 15;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

StateList ThreeStates() {
  StateList states;
  for (const char* line : {"NY3636New York", "NJ3434New Jersey", "CA0606California"}) {
    const std::string text = line;
    states.Lines.push_back(text);
    states.AlphaCodes.push_back(text.substr(0, 2));
    states.NumCodes.push_back(text.substr(2, 2));
    states.Names.push_back(text.substr(6));
  }
  return states;
}

std::string Text(const QLineEdit* edit) { return edit->displayText().toStdString(); }

// Answers the state picker that the call opens: row (or Cancel when -1).
bool AnsweringPicker(int row, const std::function<void()>& call, const QWidget* skip) {
  return test::WhileAnsweringModal(
      [row](QWidget& window) {
        auto* picker = qobject_cast<TfrmKVStList*>(&window);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->windowTitle(), QStringLiteral("Select the State"));
        EXPECT_EQ(picker->StateListBox->currentRow(), 0);
        if (row < 0) {
          picker->CancelBtn->click();
          return;
        }
        picker->StateListBox->setCurrentRow(row);
        picker->SelectBtn->click();
      },
      call, skip);
}

struct DialogFixture {
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  StateList states = ThreeStates();
  THeaderInfoDlg dlg;

  DialogFixture() {
    ui.SetNow(Mid2010());
    dlg.SetStates(&states, [this] { return PickStateIndex(&dlg, states); });
    dlg.show();
    dlg.activateWindow();
    Settle();
  }
  ~DialogFixture() {
    dlg.Cancelled = true;
    dlg.reject();
  }
  // Types text into edit and leaves it with Enter.
  void Enter(QLineEdit* edit, const std::string& text) {
    edit->setFocus();
    Settle();
    TypeText(edit, text);
    // A full field has moved on by itself; otherwise Enter leaves it.
    if (QApplication::focusWidget() == edit) PressKey(edit, Qt::Key_Return);
    Settle();
  }
};

TEST(HeaderInfoDialogTest, TheDialogIsBuiltAsDescribed) {
  DialogFixture f;
  EXPECT_EQ(f.dlg.windowTitle(), QStringLiteral("Header Information"));
  EXPECT_TRUE(f.dlg.Cancelled);
  EXPECT_FALSE(f.dlg.OkPressed);
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.ShipmentNumEc);
  EXPECT_FALSE(f.dlg.CancelBtn->isVisible());
  EXPECT_EQ(f.dlg.OkBtn->text(), QStringLiteral("OK"));
  const std::pair<QLineEdit*, int> lengths[] = {{f.dlg.ShipmentNumEc, 3}, {f.dlg.LotNumEc, 4},
                                                {f.dlg.SectionNumEc, 1}, {f.dlg.DataYearEc, 4},
                                                {f.dlg.StateCodeEc, 2},  {f.dlg.CoderStatusEc, 1}};
  for (const auto& [edit, length] : lengths) EXPECT_EQ(edit->maxLength(), length) << Text(edit);
  // Letters are upper-cased as they are typed.
  TypeText(f.dlg.ShipmentNumEc, "a");
  EXPECT_EQ(Text(f.dlg.ShipmentNumEc), "A  ");
}

TEST(HeaderInfoDialogTest, FieldsAreCheckedWhenTheyAreLeft) {
  struct Case {
    const char* what;
    QLineEdit* THeaderInfoDlg::*field;
    std::string typed;
    std::string after;  // the field's text, without trailing blanks
    std::vector<std::string> messages;
  } cases[] = {
      {"shipment 5", &THeaderInfoDlg::ShipmentNumEc, "5", "005", {}},
      {"shipment 05", &THeaderInfoDlg::ShipmentNumEc, "05", "005", {}},
      {"shipment empty", &THeaderInfoDlg::ShipmentNumEc, "", "000", {}},
      {"shipment A01", &THeaderInfoDlg::ShipmentNumEc, "A01", "A01", {}},
      {"shipment AB1", &THeaderInfoDlg::ShipmentNumEc, "AB1", "", {"Shipment number must be 1-999 or A01-Z99"}},
      {"lot 12", &THeaderInfoDlg::LotNumEc, "12", "0012", {}},
      {"lot 0", &THeaderInfoDlg::LotNumEc, "0", "", {"Lot number must be 1 - 9999"}},
      {"lot empty", &THeaderInfoDlg::LotNumEc, "", "", {"Lot number must be 1 - 9999"}},
      {"section empty", &THeaderInfoDlg::SectionNumEc, "", "", {"Section number must be 0 - 9"}},
      {"year 1989", &THeaderInfoDlg::DataYearEc, "1989", "", {"Data year incorrect"}},
      {"year 1990", &THeaderInfoDlg::DataYearEc, "1990", "1990", {}},
      {"year 2010", &THeaderInfoDlg::DataYearEc, "2010", "2010", {}},
      {"year 2011", &THeaderInfoDlg::DataYearEc, "2011", "", {"Data year incorrect"}},
      {"state empty", &THeaderInfoDlg::StateCodeEc, "", "", {"This field cannot be left blank"}},
      {"state one letter", &THeaderInfoDlg::StateCodeEc, "N", "N", {"Alpha state code must be two characters."}},
      {"coder status empty", &THeaderInfoDlg::CoderStatusEc, "", "", {"Coder stats must be 0 - 9"}},
  };
  for (const Case& c : cases) {
    DialogFixture f;
    QLineEdit* edit = f.dlg.*(c.field);
    f.Enter(edit, c.typed);
    std::string after = Text(edit);
    while (!after.empty() && after.back() == ' ') after.pop_back();
    EXPECT_EQ(after, c.after) << c.what;
    EXPECT_EQ(f.ui.Texts(), c.messages) << c.what;
    EXPECT_EQ(f.dlg.LastFieldValid, c.messages.empty()) << c.what;
    // A refused field keeps the focus; an accepted one lets it go on.
    if (c.messages.empty())
      EXPECT_NE(QApplication::focusWidget(), edit) << c.what;
    else
      EXPECT_EQ(QApplication::focusWidget(), edit) << c.what;
  }
  // The one-letter state code goes to a plain box, the others to an
  // information box.
  DialogFixture f;
  f.Enter(f.dlg.StateCodeEc, "N");
  f.dlg.StateCodeEc->clear();
  f.Enter(f.dlg.StateCodeEc, "");
  ASSERT_EQ(f.ui.shown().size(), 2u);
  EXPECT_EQ(f.ui.shown()[0].kind, ScriptedUserInterface::Kind::Message);
  EXPECT_EQ(f.ui.shown()[1].kind, ScriptedUserInterface::Kind::Information);
}

TEST(HeaderInfoDialogTest, AMessageBoxTakingTheFocusChecksNoFurtherField) {
  // With real message boxes: the refused shipment number's box takes the
  // focus from the lot number, which was not left for a control of the
  // dialog and is not checked; one box only, and the focus returns to the
  // shipment number.
  DialogFixture f;
  QtUserInterface qt;
  ScopedUserInterface real(qt);
  int boxes = 0;
  std::string text;
  EXPECT_TRUE(test::WhileAnsweringModal(
      [&](QWidget& window) {
        auto* box = qobject_cast<QMessageBox*>(&window);
        ASSERT_NE(box, nullptr);
        ++boxes;
        text = box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
      },
      [&] {
        TypeText(f.dlg.ShipmentNumEc, "AB1");
        for (int i = 0; i < 20; ++i) Settle();
      },
      &f.dlg));
  for (int i = 0; i < 20; ++i) Settle();
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(text, "Shipment number must be 1-999 or A01-Z99");
  EXPECT_EQ(f.dlg.focusWidget(), f.dlg.ShipmentNumEc);
  EXPECT_EQ(Text(f.dlg.ShipmentNumEc), "   ");
  EXPECT_EQ(Text(f.dlg.LotNumEc), "    ");
}

TEST(HeaderInfoDialogTest, TypingAFullFieldMovesOnToTheNext) {
  DialogFixture f;
  TypeText(f.dlg.ShipmentNumEc, "012");
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.LotNumEc);
  TypeText(f.dlg.LotNumEc, "0012");
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.SectionNumEc);
  TypeText(f.dlg.SectionNumEc, "3");
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.DataYearEc);
  TypeText(f.dlg.DataYearEc, "2009");
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.StateCodeEc);
  TypeText(f.dlg.StateCodeEc, "ny");
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.CoderStatusEc);
  TypeText(f.dlg.CoderStatusEc, "1");
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.OkBtn);
  EXPECT_THAT(f.ui.Texts(), IsEmpty());
  // Enter on the focused OK button accepts the dialog.
  PressKey(f.dlg.OkBtn, Qt::Key_Return);
  Settle();
  EXPECT_FALSE(f.dlg.isVisible());
  EXPECT_FALSE(f.dlg.Cancelled);
  EXPECT_EQ(f.dlg.Fields(), (HeaderFields{"2009", "NY", "1", "0012", "3", "012"}));
}

TEST(HeaderInfoDialogTest, FieldsFilledOrClearedByTheProgramTakeTheTypingThatFollows) {
  // The dialog loaded with a header, and cleared again as a new file clears
  // it: every field, entered by the dialog's own moves, takes what is typed
  // from its start.
  const HeaderFields loaded{"2009", "NY", "1", "0001", "1", "001"};
  struct Case {
    const char* what;
    std::vector<HeaderFields> set;
  } cases[] = {
      {"loaded", {loaded}},
      {"cleared after a header", {loaded, HeaderFields{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DialogFixture f;
    for (const HeaderFields& fields : c.set) f.dlg.SetFields(fields);
    Settle();
    ASSERT_EQ(QApplication::focusWidget(), f.dlg.ShipmentNumEc);
    // Each full field moves on by itself; the state code moves on to the
    // coder status, and the coder status to OK.
    for (const char* typed : {"047", "0002", "5", "2009", "NJ", "3"}) {
      TypeText(QApplication::focusWidget(), typed);
      Settle();
    }
    EXPECT_EQ(QApplication::focusWidget(), f.dlg.OkBtn);
    EXPECT_EQ(f.dlg.Fields(), (HeaderFields{"2009", "NJ", "3", "0002", "5", "047"}));
    EXPECT_THAT(f.ui.Texts(), IsEmpty());
  }
}

TEST(HeaderInfoDialogTest, ARefusedFieldTakesTheNumberTypedAgain) {
  // The refused shipment number is emptied and the focus put back: the 5
  // typed next is the shipment number, written to 005 when it is left.
  DialogFixture f;
  f.Enter(f.dlg.ShipmentNumEc, "AB1");
  ASSERT_THAT(f.ui.Texts(), ElementsAre("Shipment number must be 1-999 or A01-Z99"));
  ASSERT_EQ(QApplication::focusWidget(), f.dlg.ShipmentNumEc);
  TypeText(f.dlg.ShipmentNumEc, "5");
  PressKey(f.dlg.ShipmentNumEc, Qt::Key_Return);
  Settle();
  EXPECT_EQ(Text(f.dlg.ShipmentNumEc), "005");
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.LotNumEc);
  EXPECT_THAT(f.ui.Texts(), ElementsAre("Shipment number must be 1-999 or A01-Z99"));
}

TEST(HeaderInfoDialogTest, DownMovesOnWithTheCheckAndUpMovesBackWithoutIt) {
  DialogFixture f;
  f.dlg.LotNumEc->setFocus();
  Settle();
  PressKey(f.dlg.LotNumEc, Qt::Key_Up);
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.ShipmentNumEc);
  EXPECT_THAT(f.ui.Texts(), IsEmpty());
  PressKey(f.dlg.ShipmentNumEc, Qt::Key_Down);
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.LotNumEc);
  EXPECT_EQ(Text(f.dlg.ShipmentNumEc), "000");
  // Down from the lot number checks it: refused, the focus stays.
  PressKey(f.dlg.LotNumEc, Qt::Key_Down);
  Settle();
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.LotNumEc);
  EXPECT_THAT(f.ui.Texts(), ElementsAre("Lot number must be 1 - 9999"));
}

TEST(HeaderInfoDialogTest, AnUnknownStateCodeIsReportedAndPicked) {
  DialogFixture f;
  f.dlg.StateCodeEc->setFocus();
  Settle();
  EXPECT_TRUE(AnsweringPicker(2, [&] { TypeText(f.dlg.StateCodeEc, "ZZ"); }, &f.dlg));
  Settle();
  EXPECT_EQ(Text(f.dlg.StateCodeEc), "CA");
  EXPECT_EQ(f.dlg.focusWidget(), f.dlg.CoderStatusEc);
  EXPECT_THAT(f.ui.Texts(), ElementsAre("ZZ is not a valid state code"));

  // A cancelled picker empties the field and leaves the focus in it.
  f.ui.Clear();
  f.dlg.StateCodeEc->setFocus();
  f.dlg.StateCodeEc->clear();
  Settle();
  EXPECT_TRUE(AnsweringPicker(-1, [&] { TypeText(f.dlg.StateCodeEc, "QQ"); }, &f.dlg));
  Settle();
  EXPECT_EQ(Text(f.dlg.StateCodeEc), "  ");
  EXPECT_EQ(f.dlg.focusWidget(), f.dlg.StateCodeEc);
  EXPECT_THAT(f.ui.Texts(), ElementsAre("QQ is not a valid state code"));
}

TEST(HeaderInfoDialogTest, EscAnsweredNoKeepsTheDialogAndTheCloseBoxStillCancels) {
  DialogFixture f;
  f.dlg.SetFields(HeaderFields{"2009", "NY", "1", "0012", "3", "012"});
  f.ui.QueueAnswer(mrNo, "Are you sure you want to Cancel?");
  PressKey(f.dlg.ShipmentNumEc, Qt::Key_Escape);
  Settle();
  EXPECT_TRUE(f.dlg.isVisible());
  EXPECT_TRUE(f.ui.AllAnswersUsed());
  EXPECT_TRUE(f.dlg.close());
  EXPECT_FALSE(f.dlg.isVisible());
  EXPECT_TRUE(f.dlg.Cancelled);

  DialogFixture g;
  g.ui.QueueAnswer(mrYes, "Are you sure you want to Cancel?");
  PressKey(g.dlg.LotNumEc, Qt::Key_Escape);
  Settle();
  EXPECT_FALSE(g.dlg.isVisible());
  EXPECT_TRUE(g.dlg.Cancelled);
}

TEST(HeaderInfoDialogTest, OkIsRefusedWhileAFieldIsInvalid) {
  DialogFixture f;
  f.dlg.SetFields(HeaderFields{"2009", "NY", "", "0012", "3", "012"});
  f.dlg.OkBtn->click();
  Settle();
  EXPECT_TRUE(f.dlg.isVisible());
  EXPECT_TRUE(f.dlg.Cancelled);
  EXPECT_FALSE(f.dlg.OkPressed);
  EXPECT_THAT(f.ui.Texts(), ElementsAre("Coder stats must be 0 - 9"));
  EXPECT_EQ(QApplication::focusWidget(), f.dlg.CoderStatusEc);

  // A one-letter state code stands: OK does not close either.
  f.ui.Clear();
  f.dlg.SetFields(HeaderFields{"2009", "N", "1", "0012", "3", "012"});
  f.dlg.OkBtn->click();
  Settle();
  EXPECT_TRUE(f.dlg.isVisible());
  EXPECT_THAT(f.ui.Texts(), ElementsAre("Alpha state code must be two characters."));

  // Valid fields: OK closes, and the shipment 5 was written to 005.
  f.ui.Clear();
  f.dlg.SetFields(HeaderFields{"2009", "NJ", "1", "12", "3", "5"});
  f.dlg.OkBtn->click();
  Settle();
  EXPECT_FALSE(f.dlg.isVisible());
  EXPECT_FALSE(f.dlg.Cancelled);
  EXPECT_THAT(f.ui.Texts(), IsEmpty());
  EXPECT_EQ(f.dlg.Fields(), (HeaderFields{"2009", "NJ", "1", "0012", "3", "005"}));
}

TEST(HeaderInfoDialogTest, ThePickerSelectsTheChosenRowOrNone) {
  const StateList states = ThreeStates();
  QWidget* none = nullptr;
  int chosen = -2;
  // The first row is selected when the picker opens.
  EXPECT_TRUE(test::WhileAnsweringModal(
      [](QWidget& w) { qobject_cast<TfrmKVStList*>(&w)->SelectBtn->click(); },
      [&] { chosen = PickStateIndex(none, states); }));
  EXPECT_EQ(chosen, 0);
  // A double click on a row takes it.
  EXPECT_TRUE(test::WhileAnsweringModal(
      [](QWidget& w) {
        auto* picker = qobject_cast<TfrmKVStList*>(&w);
        QListWidget* list = picker->StateListBox;
        const QPoint at = list->visualItemRect(list->item(1)).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        QApplication::sendEvent(list->viewport(), &release);
        QApplication::sendEvent(list->viewport(), &twice);
      },
      [&] { chosen = PickStateIndex(none, states); }));
  EXPECT_EQ(chosen, 1);
  EXPECT_TRUE(test::WhileAnsweringModal(
      [](QWidget& w) { qobject_cast<TfrmKVStList*>(&w)->CancelBtn->click(); },
      [&] { chosen = PickStateIndex(none, states); }));
  EXPECT_EQ(chosen, -1);
  // Select on an empty list is a cancel.
  EXPECT_TRUE(test::WhileAnsweringModal(
      [](QWidget& w) { qobject_cast<TfrmKVStList*>(&w)->SelectBtn->click(); },
      [&] { chosen = PickStateIndex(none, StateList()); }));
  EXPECT_EQ(chosen, -1);
}

// ---- the application object through the installed windows ---------------

struct Program {
  test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  std::unique_ptr<TKivo> kivo;
  THeaderInfoDlg dialog;

  Program() {
    SetCurrentEdition(kEdition2009);
    ui.SetNow(Mid2010());
    ::mkdir(dir.File("Tables").c_str(), 0755);
    test::WriteFileBytes(dir.File("Tables/TABA.2K9"), "x");
    test::WriteFileBytes(dir.File("Tables/States03.txt"), "NY3636New York\r\nNJ3434New Jersey\r\n");
    test::WriteFileBytes(dir.File("HALV2003.INI"), "[Kivo]\r\nTablePath=" + dir.File("Tables") + "\r\n");
    kivo = std::make_unique<TKivo>(dir.path(), true);
    InstallApplicationWindows(*kivo, dialog);
    ui.Clear();
  }
};

std::string Record(const std::string& start) {
  std::string line = start + std::string(12, '0');
  line.resize(261, ' ');
  line[43] = '0';
  return line;
}

// The certificates 000000 and 000101 of state (columns 5-6) with the header
// fields (columns 13-21: coder status, lot, section, shipment).
std::string TwoRecords(const std::string& state, const std::string& fields) {
  return Record("2009" + state + "000000" + fields) + "\r\n" + Record("2009" + state + "000101" + fields) + "\r\n";
}

// A.KIN holding TwoRecords of state 36 with fields, made the open file.
std::string OpenTwoRecords(Program& p, const std::string& fields) {
  const std::string kin = p.dir.File("A.KIN");
  test::WriteFileBytes(kin, TwoRecords("36", fields));
  p.kivo->FileName = kin;
  p.kivo->FileIsOpen = true;
  return kin;
}

TEST(HeaderInfoDialogTest, TheHeaderCommandShowsTheLoadedHeaderAndRewritesTheFile) {
  Program p;
  const std::string kin = OpenTwoRecords(p, "100123012");
  std::string shownState;
  const bool shown = test::WhileAnsweringModal(
      [&](QWidget& window) {
        auto* dlg = qobject_cast<THeaderInfoDlg*>(&window);
        ASSERT_NE(dlg, nullptr);
        shownState = Text(dlg->StateCodeEc);
        dlg->LotNumEc->setText(QStringLiteral("77"));
        dlg->OkBtn->click();
      },
      [&] { EXPECT_TRUE(p.kivo->EditHeaderInfo()); });
  EXPECT_TRUE(shown);
  // The numeric code 36 was loaded as NY.
  EXPECT_EQ(shownState, "NY");
  EXPECT_EQ(test::ReadFileBytes(kin), TwoRecords("NY", "100773012"));
  EXPECT_EQ(p.kivo->GetShipmentName(kin), "NY09012");
  EXPECT_THAT(p.ui.Texts(), IsEmpty());
}

TEST(HeaderInfoDialogTest, AShipmentTypedOverTheLoadedHeaderIsWrittenToEveryRecord) {
  // Header 001/0001/1 (shipment, lot, section): "047" typed for the
  // shipment, then Enter through every field to OK.
  Program p;
  const std::string kin = OpenTwoRecords(p, "100011001");
  std::vector<test::ModalStep> steps{test::TypeKeys("047")};
  for (int i = 0; i < 6; ++i) steps.push_back(test::PressKey(Qt::Key_Return));
  test::RunWithModalSteps(steps, [&] { EXPECT_TRUE(p.kivo->EditHeaderInfo()); });
  EXPECT_EQ(test::ReadFileBytes(kin), TwoRecords("NY", "100011047"));
  EXPECT_EQ(p.kivo->GetShipmentName(kin), "NY09047");
  EXPECT_THAT(p.ui.Texts(), IsEmpty());
}

TEST(HeaderInfoDialogTest, TheFirstDigitQuestionIsTheNumberBox) {
  Program p;
  struct Case {
    std::function<void(editor::TQC_IntervalDlg&)> answer;
    char digit;
  } cases[] = {
      {[](editor::TQC_IntervalDlg& box) {
         box.SkipValEc->selectAll();
         TypeText(box.SkipValEc, "7");
         PressKey(box.SkipValEc, Qt::Key_Escape);
       },
       '1'},
      {[](editor::TQC_IntervalDlg& box) {
         box.SkipValEc->selectAll();
         TypeText(box.SkipValEc, "7");
         PressKey(box.SkipValEc, Qt::Key_Return);
       },
       '7'},
  };
  for (const Case& c : cases) {
    char digit = '?';
    QString caption, label;
    EXPECT_TRUE(test::WhileAnsweringModal(
        [&](QWidget& window) {
          auto* box = qobject_cast<editor::TQC_IntervalDlg*>(&window);
          ASSERT_NE(box, nullptr);
          caption = box->windowTitle();
          label = box->SkipValLbl->text();
          c.answer(*box);
        },
        [&] { digit = p.kivo->AskFirstCertDigit(); }));
    EXPECT_EQ(digit, c.digit);
    EXPECT_EQ(caption, QStringLiteral("Set First Cert# Digit To: "));
    EXPECT_EQ(label, QStringLiteral("Set First Digit To: "));
  }
}

}  // namespace
}  // namespace kivo::app
