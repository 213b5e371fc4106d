// The record editor form, offscreen, driven by keys sent to its controls:
// opening each mode from the fixture files in tests/fixtures/editorform,
// the record display, moving between records, adding and deleting, the
// field checks with their messages, double-clicks and pastes into the
// fields, the code grid's keys and row operations,
// saving in each mode (and a failed save, which keeps the editor open), the
// recovery file, the close question, the companion panel, the manual
// look-up, help and the search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/gui/CertSearchForm.h"
#include "editor/gui/EditAllInputForm.h"
#include "editor/gui/MaskedText.h"
#include "companion/SuperView.h"
#include "editor/SuperViewLookup.h"
#include "editor/gui/QcIntervalDialog.h"
#include "engine/RunFiles.h"
#include "shared/ScriptedUserInterface.h"
#include "shared/gui/QtUserInterface.h"
#include "support/QtKeys.h"
#include "support/TestFiles.h"
#include "EditPoints.h"

namespace kivo::editor {
namespace {

using ::testing::ElementsAre;
using test::OverCharacter;
using test::ReadFileBytes;

const std::string kFixtures = std::string(KIVO_FIXTURES_DIR) + "/editorform/";

void Settle() { QApplication::processEvents(); }

std::string Text(const QLineEdit* edit) { return edit->displayText().toLatin1().toStdString(); }

// The lines of a record file without their CR LF.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Counts the bells of refused keys and pastes while it lives.
struct Bells {
  int count = 0;
  std::function<void()> previous = SetRefusalBeep([this] { ++count; });
  ~Bells() { SetRefusalBeep(previous); }
};

// The scripted interface; with boxesTakeActivation, each message box takes
// the window's activation while it is up, as a window of its own does on a
// desktop, and the form gets it back only when the test gives it back.
class EditorUserInterface : public ScriptedUserInterface {
 public:
  bool boxesTakeActivation = false;
  void ShowMessage(const std::string& text) override {
    ScriptedUserInterface::ShowMessage(text);
    if (!boxesTakeActivation) return;
    QWidget box;
    box.show();
    box.activateWindow();
    Settle();
  }
};

class EditAllInputFormTest : public testing::Test {
 protected:
  EditAllInputFormTest() {
    for (const char* name : {"RUN.KIN", "RUN.GRJ", "RUN.KRJ", "RUN.KMS"})
      std::filesystem::copy_file(kFixtures + name, dir.File(name));
    run.SetRunFileNames(dir.File("RUN.KIN"), "");
    environment.runFiles = &run;
    environment.workDirectory = work.path();
  }
  ~EditAllInputFormTest() override {
    if (form && form->isVisible()) {
      form->SaveOnClose = false;
      form->FileOpened = false;  // closes without the question
      form->close();
    }
  }

  void Open(TEditMode mode, const std::string& name = "RUN.KIN", const std::string& infoUrl = "") {
    form = std::make_unique<TfrmEditAllInput>(nullptr, mode, dir.File(name), environment);
    form->InfoURL = infoUrl;
    form->show();
    form->activateWindow();
    Settle();
  }
  void Remove(const char* name) { std::filesystem::remove(dir.File(name)); }

  QWidget* Focus() const { return form->focusWidget(); }
  // A key where the user's keys go.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    test::PressKey(Focus(), key, text, mods);
    Settle();
  }
  void Enter() { Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); }
  // Types text, each character where the focus is at that moment.
  void Type(const std::string& text) {
    for (const char c : text) {
      test::TypeText(Focus(), std::string(1, c));
      Settle();
    }
  }
  // Puts the focus into field, as a click would; the text of a field other
  // than the injury date and time is selected, so that typing replaces it.
  void Into(QWidget* field) {
    field->setFocus(Qt::MouseFocusReason);
    Settle();
    auto* edit = qobject_cast<QLineEdit*>(field);
    if (edit != nullptr && edit != form->DoInjVal && edit != form->TimeInjVal) edit->selectAll();
  }
  // From the header record to the record of certificate 000010.
  void ToFirstDeath() {
    Into(form->EntCodes);
    Key(Qt::Key_PageDown);
    ASSERT_EQ(Text(form->CertVal), "000010");
  }
  std::string Cell(int row, int column) const {
    return form->ICDGrid->item(row, column)->text().toLatin1().toStdString();
  }
  std::vector<std::string> FixtureLines(const char* name) const { return Lines(ReadFileBytes(kFixtures + name)); }

  test::TempDir dir;
  test::TempDir work;
  engine::RunFiles run;
  EditorEnvironment environment;
  EditorUserInterface ui;
  ScopedUserInterface scoped{ui};
  std::unique_ptr<TfrmEditAllInput> form;
};

// ---- opening and the record display ----------------------------------------------

TEST_F(EditAllInputFormTest, TheHeaderRecordOpensAsANewRecordWithTheCertificateFieldFocused) {
  Open(emAllInput);
  ASSERT_TRUE(form->FileOpened);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Edit All Input Records"));
  EXPECT_EQ(form->RecCountLbl->text(), QStringLiteral("1 of 4"));
  EXPECT_EQ(Text(form->CertVal), "000000");
  EXPECT_TRUE(form->CertVal->isEnabled());
  EXPECT_EQ(Focus(), form->CertVal);
  EXPECT_TRUE(form->Edit->NewRecord);
  EXPECT_EQ(form->StatusPanels[0]->text(), QStringLiteral("PgDn - Next"));
  EXPECT_EQ(form->StatusPanels[4]->text(), QStringLiteral("Replace"));
  EXPECT_TRUE(form->MsgPanel->isHidden());
  EXPECT_TRUE(form->SuperPanel->isHidden());
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(EditAllInputFormTest, EveryFieldShowsItsPartOfTheRecord) {
  Open(emAllInput);
  ToFirstDeath();
  EXPECT_EQ(form->RecCountLbl->text(), QStringLiteral("2 of 4"));
  EXPECT_FALSE(form->CertVal->isEnabled());
  EXPECT_EQ(Text(form->EntCodes).substr(0, 20), "I219 J189/K297*E119 ");
  EXPECT_EQ(Cell(0, 0), "I219");
  EXPECT_EQ(Cell(0, 1), "J189");
  EXPECT_EQ(Cell(1, 0), "K297");
  EXPECT_EQ(Cell(5, 0), "E119");
  EXPECT_EQ(Cell(2, 0), "");
  EXPECT_EQ(Text(form->UCVal), "I219 ");
  EXPECT_EQ(Text(form->MODVal), "N");
  EXPECT_EQ(Text(form->RejectVal), " ");
  EXPECT_EQ(Text(form->KIVORejectVal), "0");
  EXPECT_EQ(Text(form->POIVal), "4");
  EXPECT_EQ(Text(form->AutopVal), "Y");
  EXPECT_EQ(Text(form->FindingsVal), "N");
  EXPECT_EQ(Text(form->TobacVal), "U");
  EXPECT_EQ(Text(form->PregVal2), "9");
  EXPECT_EQ(Text(form->IAWVal), "N");
  EXPECT_EQ(Text(form->ActVal), "3");
  EXPECT_EQ(Text(form->DoInjVal), "01/02/2005");
  EXPECT_EQ(Text(form->TimeInjVal), "12:30");
  EXPECT_EQ(form->CertifierVal->text(), QStringLiteral("DR SMITH"));
  EXPECT_EQ(Text(form->StateVal), "STATE DATA 10" + std::string(16, ' ') + ".");

  // A blank date keeps its separators.
  Key(Qt::Key_PageDown);
  EXPECT_EQ(Text(form->DoInjVal), "  /  /    ");
  EXPECT_EQ(Text(form->TimeInjVal), "  :  ");
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(EditAllInputFormTest, MovingThroughTheRecordsAndShiftedKeysThatDoNot) {
  Open(emAllInput);
  Into(form->EntCodes);
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(form->RecCountLbl->text(), QStringLiteral("4 of 4"));
  Key(Qt::Key_PageUp);
  EXPECT_EQ(Text(form->CertVal), "000020");
  Key(Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(Text(form->CertVal), "000020");
  Key(Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(Text(form->CertVal), "000000");
  // Only a record first shown with the number 0 counts as new.
  EXPECT_FALSE(form->CertVal->isEnabled());
}

TEST_F(EditAllInputFormTest, PgDnOnTheLastRecordAddsANewRecordWhoseNumberIsPaddedAndChecked) {
  Open(emAllInput);
  Into(form->EntCodes);
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  ui.QueueAnswer(mrYes, "Add new record?");
  Key(Qt::Key_PageDown);
  EXPECT_EQ(form->RecCountLbl->text(), QStringLiteral("5 of 5"));
  EXPECT_EQ(Text(form->CertVal), "000031");
  EXPECT_TRUE(form->CertVal->isEnabled());
  EXPECT_EQ(Focus(), form->CertVal);

  // 42 and Enter: the field is left and padded.
  Into(form->CertVal);
  Type("42");
  Enter();
  EXPECT_EQ(Text(form->CertVal), "000042");
  EXPECT_EQ(Focus(), form->EntCodes);

  // The number of another record is refused.
  Into(form->CertVal);
  Type("10");
  Enter();
  EXPECT_THAT(ui.Messages(), ElementsAre("Certificate number already exists.  Please re-enter."));
  EXPECT_EQ(Focus(), form->CertVal);
  EXPECT_EQ(Text(form->CertVal), "000010");
}

// ---- field checks ---------------------------------------------------------------------

TEST_F(EditAllInputFormTest, OneCharacterFieldsRefuseOrMoveOn) {
  struct Case {
    const char* field;
    const char* typed;
    const char* shown;      // the field's text afterwards
    const char* message;    // nullptr: accepted, the focus moved on
  };
  const Case cases[] = {
      {"RejectVal", "7", " ", "Error in Reject.  Must be in range:\n          (1-6,9 or blank)."},
      {"RejectVal", "5", "5", nullptr},
      {"PregVal2", "Q", "9", "Error in Pregnancy.\n  Must be in range:\n        (1-4, 7-9)."},
      {"PregVal2", "q", "9", "Error in Pregnancy.\n  Must be in range:\n        (1-4, 7-9)."},
      {"PregVal2", "3", "3", nullptr},
      {"MODVal", "h", "H", nullptr},  // typed in capitals
      {"MODVal", "x", " ", "Error in MOD.  Must be in range:\n N, A, S, H, P, C or blank)."},
      {"FindingsVal", "x", "X", nullptr},
      {"TobacVal", "z", " ", "Must be in range:\n   (Y, N, P, C or U)."},
  };
  Open(emAllInput);
  ToFirstDeath();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    ui.Clear();
    auto* field = form->findChild<QLineEdit*>(QLatin1String(c.field));
    ASSERT_NE(field, nullptr);
    Into(field);
    Type(c.typed);
    EXPECT_EQ(Text(field), c.shown);
    if (c.message != nullptr) {
      EXPECT_THAT(ui.Messages(), ElementsAre(c.message));
      EXPECT_EQ(Focus(), field);
    } else {
      EXPECT_TRUE(ui.Messages().empty());
      EXPECT_NE(Focus(), field);
    }
  }
}

TEST_F(EditAllInputFormTest, FieldsShowingTheRecordTakeWhatIsTypedWhenEnteredByKeys) {
  // The record's values are put in by the form; the coder reaches each
  // field with the form's keys (F7, Enter, a full one-character field) and
  // types over it.
  Open(emAllInput);
  ToFirstDeath();
  Key(Qt::Key_F7);
  ASSERT_EQ(Focus(), form->UCVal);
  Type("j189");
  Enter();
  ASSERT_EQ(Focus(), form->KIVORejectVal);
  Type("1a2nyn1");
  EXPECT_EQ(Focus(), form->CertifierVal);
  const std::pair<QLineEdit*, const char*> fields[] = {
      {form->UCVal, "J189 "}, {form->KIVORejectVal, "1"}, {form->MODVal, "A"},   {form->ActVal, "2"},
      {form->AutopVal, "N"},  {form->FindingsVal, "Y"},   {form->TobacVal, "N"}, {form->PregVal2, "1"}};
  for (const auto& [field, text] : fields) EXPECT_EQ(Text(field), text) << field->objectName().toStdString();
  EXPECT_TRUE(ui.shown().empty());

  // A refused underlying cause keeps the focus; what is typed next replaces
  // it, also when the message box took the window's activation and the
  // focus, put back meanwhile, comes with the activation.
  ui.boxesTakeActivation = true;
  Key(Qt::Key_F7);
  Type("a4");
  Enter();
  EXPECT_THAT(ui.Messages(), ElementsAre("Error in UC format."));
  form->activateWindow();
  Settle();
  ASSERT_EQ(Focus(), form->UCVal);
  Type("a41");
  Enter();
  EXPECT_EQ(Text(form->UCVal), "A41  ");
  EXPECT_EQ(Focus(), form->KIVORejectVal);
}

TEST_F(EditAllInputFormTest, AShortUnderlyingCauseFailsOnExitAndStopsTheSaveWithAltF9) {
  Open(emAllInput);
  ToFirstDeath();
  Into(form->UCVal);
  Type("A4");
  EXPECT_TRUE(ui.Messages().empty());  // the change check passes
  Enter();
  EXPECT_THAT(ui.Messages(), ElementsAre("Error in UC format."));
  EXPECT_EQ(Focus(), form->UCVal);
  EXPECT_FALSE(form->Edit->RecordValid);

  // The record cannot be left, nor saved with Alt+F9.
  Key(Qt::Key_PageDown);
  EXPECT_EQ(Text(form->CertVal), "000010");
  ui.Clear();
  Key(Qt::Key_F9, Qt::AltModifier);
  EXPECT_THAT(ui.Messages(), ElementsAre("Error in UC format.", "Save aborted - record has invalid data."));
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->SaveOnClose);
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), ReadFileBytes(kFixtures + "RUN.KIN"));

  // A41 passes.
  ui.Clear();
  Into(form->UCVal);
  Type("A41");
  Enter();
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(form->Edit->RecordValid);
}

TEST_F(EditAllInputFormTest, AFullInjuryDateMovesOnAndIsCheckedOnExit) {
  Open(emAllInput);
  ToFirstDeath();
  Into(form->DoInjVal);
  EXPECT_EQ(form->DoInjVal->cursorPosition(), 0);
  Type("02302005");
  EXPECT_THAT(ui.Messages(), ElementsAre("Cannot have more than 29 days in February."));
  EXPECT_EQ(Focus(), form->DoInjVal);
  EXPECT_FALSE(form->Edit->RecordValid);

  ui.Clear();
  Into(form->DoInjVal);
  Type("02292004");
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(Focus(), form->TimeInjVal);
  EXPECT_TRUE(form->Edit->RecordValid);

  Type("9930");
  EXPECT_THAT(ui.Messages(), ElementsAre("Unknown time must be 99:99 or blank"));
  EXPECT_EQ(Focus(), form->TimeInjVal);
  ui.Clear();
  Into(form->TimeInjVal);
  Type("2400");
  EXPECT_THAT(ui.Messages(), ElementsAre("Hours must 00-23 or 99"));
}

// Every field of the form with what it shows, by name.
std::vector<std::pair<std::string, std::string>> FieldTexts(const TfrmEditAllInput& form) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const QLineEdit* edit : {form.CertVal, form.EntCodes, form.RejectVal, form.UCVal, form.KIVORejectVal,
                                form.MODVal, form.ActVal, form.AutopVal, form.FindingsVal, form.TobacVal,
                                form.PregVal2, form.CertifierVal, form.POIVal, form.IAWVal, form.DoInjVal,
                                form.TimeInjVal, form.StateVal})
    fields.emplace_back(edit->objectName().toStdString(), Text(edit));
  return fields;
}

TEST_F(EditAllInputFormTest, AClickIntoTheEmptyDateTypesTheWholeDateIntoIt) {
  // Certificate 000020 has no injury date or time. A click into the right
  // half of the date field, or a little inside its left edge (the point
  // taken from the field's own mapping of points to caret positions), then
  // 01022009: the date is typed from its first position, and only the
  // filled date moves the focus on, to the time.
  struct Case {
    const char* what;
    std::function<QPoint(QLineEdit&)> point;
  } cases[] = {
      {"right half", [](QLineEdit& edit) { return QPoint(edit.width() * 3 / 4, edit.height() / 2); }},
      {"left edge",
       [](QLineEdit& edit) {
         QPoint at(0, edit.height() / 2);
         while (at.x() < edit.width() && edit.cursorPositionAt(at) < 1) at.rx()++;
         return at;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(dir.File("RUN.KIN"), ReadFileBytes(kFixtures + "RUN.KIN"));
    ui.Clear();
    Open(emAllInput);
    ToFirstDeath();
    Key(Qt::Key_PageDown);
    ASSERT_EQ(Text(form->CertVal), "000020");
    ASSERT_EQ(Text(form->DoInjVal), "  /  /    ");
    QTest::mouseClick(form->DoInjVal, Qt::LeftButton, Qt::NoModifier, c.point(*form->DoInjVal));
    Settle();
    ASSERT_EQ(Focus(), form->DoInjVal);
    Type("01022009");
    EXPECT_EQ(Focus(), form->TimeInjVal);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CertVal", "000020"},
        {"EntCodes", "A419 R688" + std::string(111, ' ')},
        {"RejectVal", "1"},
        {"UCVal", "     "},
        {"KIVORejectVal", "0"},
        {"MODVal", "A"},
        {"ActVal", "0"},
        {"AutopVal", "N"},
        {"FindingsVal", "X"},
        {"TobacVal", "N"},
        {"PregVal2", "8"},
        {"CertifierVal", "DR JONES"},
        {"POIVal", " "},
        {"IAWVal", "U"},
        {"DoInjVal", "01/02/2009"},
        {"TimeInjVal", "  :  "},
        {"StateVal", "STATE DATA 20" + std::string(16, ' ') + "."},
    };
    EXPECT_EQ(FieldTexts(*form), expected);
    EXPECT_TRUE(ui.shown().empty());

    // Saved: the date in columns 176-183, the time and the state data as
    // they were.
    Key(Qt::Key_F9, Qt::AltModifier);
    EXPECT_FALSE(form->isVisible());
    std::vector<std::string> lines = FixtureLines("RUN.KIN");
    lines[2].replace(175, 8, "01022009");
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(lines));
    EXPECT_TRUE(ui.shown().empty());
  }
}

TEST_F(EditAllInputFormTest, TheTimeMovesOnOnlyWhenTypingFillsItsLastPosition) {
  Open(emAllInput);
  ToFirstDeath();
  Key(Qt::Key_PageDown);
  Into(form->TimeInjVal);
  // Hours only: the caret stands after them, the field stays.
  Type("10");
  EXPECT_EQ(Focus(), form->TimeInjVal);
  Type("2");
  EXPECT_EQ(Focus(), form->TimeInjVal);
  Type("2");
  EXPECT_EQ(Text(form->TimeInjVal), "10:22");
  EXPECT_EQ(Focus(), form->StateVal);
}

TEST_F(EditAllInputFormTest, ADoubleClickOnADigitSelectsItsSegmentAndWhatIsTypedReplacesIt) {
  // Certificate 000010: date 01/02/2005 (columns 176-183: month, day,
  // year), time 12:30 (184-187). Each segment double-clicked on its first
  // and on its last digit, each in the digit's left and right half, then
  // the segment typed anew and Alt+F9: the record holds the typed digits in
  // the segment's columns and is otherwise the one read.
  struct Case {
    const char* segment;
    const char* field;
    int firstDigit;
    int lastDigit;
    std::string typed;
    std::size_t column;  // from 0
    std::string saved;
  } cases[] = {
      {"month", "DoInjVal", 0, 1, "12", 175, "12022005"},
      {"day", "DoInjVal", 3, 4, "28", 175, "01282005"},
      {"year", "DoInjVal", 6, 9, "2004", 175, "01022004"},
      {"hours", "TimeInjVal", 0, 1, "09", 183, "0930"},
      {"minutes", "TimeInjVal", 3, 4, "45", 183, "1245"},
  };
  for (const Case& c : cases) {
    for (const int digit : {c.firstDigit, c.lastDigit}) {
      for (const bool rightHalf : {false, true}) {
        SCOPED_TRACE(std::string(c.segment) + ", digit " + std::to_string(digit) + (rightHalf ? ", right" : ", left") +
                     " half");
        test::WriteFileBytes(dir.File("RUN.KIN"), ReadFileBytes(kFixtures + "RUN.KIN"));
        ui.Clear();
        Open(emAllInput);
        ToFirstDeath();
        auto* field = form->findChild<QLineEdit*>(QLatin1String(c.field));
        ASSERT_NE(field, nullptr);
        QTest::mouseDClick(field, Qt::LeftButton, Qt::NoModifier, OverCharacter(*field, digit, rightHalf));
        Settle();
        ASSERT_EQ(Focus(), field);
        // The segment selected, the caret at its first digit (Shift and an
        // arrow then move that end).
        EXPECT_EQ(field->selectionStart(), c.firstDigit);
        EXPECT_EQ(field->selectionEnd(), c.lastDigit + 1);
        EXPECT_EQ(field->cursorPosition(), c.firstDigit);
        Type(c.typed);
        Key(Qt::Key_F9, Qt::AltModifier);
        EXPECT_FALSE(form->isVisible());
        std::vector<std::string> lines = FixtureLines("RUN.KIN");
        lines[1].replace(c.column, c.saved.size(), c.saved);
        EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(lines));
        EXPECT_TRUE(ui.shown().empty());
      }
    }
  }
}

// A double-click as a hand makes it: a click, then the second press, which
// the display reports as the double-click; the button is let go.
void DoubleClick(QWidget* widget, const QPoint& at) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
  Settle();
}

// A triple-click: a double-click, then a press at the same point within the
// double-click interval.
void TripleClick(QWidget* widget, const QPoint& at) {
  DoubleClick(widget, at);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
  Settle();
}

// The codes columns 51-170 of a record: codes, padded with blanks.
std::string CodesColumns(const std::string& codes) { return codes + std::string(120 - codes.size(), ' '); }

TEST_F(EditAllInputFormTest, ADoubleClickOnACodeSelectsItAndWhatIsTypedOrPastedTakesItsPlace) {
  // Certificate 000010's codes: I219 J189/K297*E119 (columns 51-69). In
  // each typing mode, a double-click on one code (over the left half of
  // its first character, inside it, or over the right half of its last),
  // then typing or a paste: the record is saved with that code replaced and
  // every other code, separator and field as read. A code typed longer or
  // shorter than the one it replaces keeps the codes after it apart; "<"
  // stands for Backspace.
  struct Case {
    const char* what;
    int index;  // the character double-clicked
    bool rightHalf;
    const char* selected;  // the code, from caret position start
    int start;
    bool paste;
    std::string input;
    std::string codes;  // as saved
  } cases[] = {
      {"the first code, as long", 0, false, "I219", 0, false, "A419", "A419 J189/K297*E119"},
      {"the first code, longer", 2, false, "I219", 0, false, "I2510", "I2510 J189/K297*E119"},
      {"the first code, corrected while typed", 3, true, "I219", 0, false, "I2X<<2190", "I2190 J189/K297*E119"},
      {"a middle code, as long", 8, true, "J189", 5, false, "j180", "I219 J180/K297*E119"},
      {"a middle code, shorter", 11, false, "K297", 10, false, "r54", "I219 J189/R54*E119"},
      {"a middle code, pasted longer", 10, false, "K297", 10, true, "k2970", "I219 J189/K2970*E119"},
      {"the last code, longer", 18, true, "E119", 15, false, "E1190", "I219 J189/K297*E1190"},
      {"the last code, pasted shorter", 16, false, "E119", 15, true, "e11", "I219 J189/K297*E11"},
      // Past the codes (Replace only, where the field has blanks to click
      // on): no code is selected; the caret goes after the last code.
      {"the blanks after the codes", 40, false, "", 19, false, " r54", "I219 J189/K297*E119 R54"},
  };
  for (const bool insert : {false, true}) {
    for (const Case& c : cases) {
      if (insert && c.index >= 19) continue;
      SCOPED_TRACE(std::string(insert ? "Insert: " : "Replace: ") + c.what);
      test::WriteFileBytes(dir.File("RUN.KIN"), ReadFileBytes(kFixtures + "RUN.KIN"));
      ui.Clear();
      Open(emAllInput);
      ToFirstDeath();
      if (insert) Key(Qt::Key_Insert);
      ASSERT_EQ(form->StatusPanels[4]->text(), insert ? QStringLiteral("Insert") : QStringLiteral("Replace"));
      Into(form->UCVal);
      QLineEdit* codes = form->EntCodes;
      DoubleClick(codes, OverCharacter(*codes, c.index, c.rightHalf));
      ASSERT_EQ(Focus(), codes);
      EXPECT_EQ(codes->selectedText().toStdString(), c.selected);
      EXPECT_EQ(codes->cursorPosition(), c.start);
      Bells bells;
      if (c.paste) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(c.input));
        Key(Qt::Key_V, Qt::ControlModifier);
      } else {
        for (const char ch : c.input) {
          if (ch == '<') {
            Key(Qt::Key_Backspace);
          } else {
            Type(std::string(1, ch));
          }
        }
      }
      EXPECT_EQ(bells.count, 0);
      Key(Qt::Key_F9, Qt::AltModifier);
      EXPECT_FALSE(form->isVisible());
      std::vector<std::string> lines = FixtureLines("RUN.KIN");
      lines[1].replace(50, 120, CodesColumns(c.codes));
      EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(lines));
      EXPECT_TRUE(ui.shown().empty());
    }
  }
}

TEST_F(EditAllInputFormTest, ATripleClickSelectsAllTheCodesAndWhatIsTypedOrPastedReplacesThem) {
  // Certificate 000010's codes I219 J189/K297*E119, triple-clicked on a
  // code and, in Replace mode, on the blanks after them.
  struct Case {
    const char* what;
    int index;
    bool paste;
    std::string input;
    std::string codes;  // as saved
  } cases[] = {
      {"on the first code, typed", 1, false, "r54", "R54"},
      {"on a middle code, pasted", 11, true, "i219 j180", "I219 J180"},
      {"on the blanks after the codes, typed", 60, false, "a419", "A419"},
  };
  for (const bool insert : {false, true}) {
    for (const Case& c : cases) {
      if (insert && c.index >= 19) continue;
      SCOPED_TRACE(std::string(insert ? "Insert: " : "Replace: ") + c.what);
      test::WriteFileBytes(dir.File("RUN.KIN"), ReadFileBytes(kFixtures + "RUN.KIN"));
      ui.Clear();
      Open(emAllInput);
      ToFirstDeath();
      if (insert) Key(Qt::Key_Insert);
      QLineEdit* codes = form->EntCodes;
      TripleClick(codes, OverCharacter(*codes, c.index, false));
      ASSERT_EQ(Focus(), codes);
      EXPECT_EQ(codes->selectedText().trimmed().toStdString(), "I219 J189/K297*E119");
      Bells bells;
      if (c.paste) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(c.input));
        Key(Qt::Key_V, Qt::ControlModifier);
      } else {
        Type(c.input);
      }
      EXPECT_EQ(bells.count, 0);
      Key(Qt::Key_F9, Qt::AltModifier);
      EXPECT_FALSE(form->isVisible());
      std::vector<std::string> lines = FixtureLines("RUN.KIN");
      lines[1].replace(50, 120, CodesColumns(c.codes));
      EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(lines));
      EXPECT_TRUE(ui.shown().empty());
    }
  }
}

// n characters of codes to follow the last code of a field: a blank and a
// code, over and over (R500, R501, ...), the last code lengthened with 0s
// to make up n.
std::string MoreCodes(std::size_t n) {
  std::string codes;
  for (int number = 500; codes.size() + 5 <= n; ++number) codes += " R" + std::to_string(number);
  codes.append(n - codes.size(), '0');
  return codes;
}

TEST_F(EditAllInputFormTest, APasteGoesInAsTypingWouldOrIsRefusedWholeWithTheBell) {
  // Certificate 000010 has the codes I219 J189/K297*E119 (19 of the 120
  // columns 51-170: 101 left after them) and the date 01/02/2005; 000020 has
  // no date. A paste that fits is saved in the record's columns; one that
  // does not is refused whole with the bell, and the save writes the record
  // as it was read.
  const std::string codes = "I219 J189/K297*E119";
  enum Gesture { kCtrlV, kShiftInsert, kMiddleButton };
  struct Case {
    const char* what;
    bool secondRecord;  // 000020 instead of 000010
    const char* field;
    std::function<void()> place;  // puts the caret where the paste goes
    Gesture gesture;
    std::string pasted;
    std::size_t column;  // from 0
    std::string saved;   // empty: refused
  };
  auto end = [this] {
    Into(form->EntCodes);
    Key(Qt::Key_End);
  };
  auto insertModeEnd = [this] {
    Into(form->EntCodes);
    Key(Qt::Key_Insert);
    Key(Qt::Key_End);
  };
  auto afterTheMonth = [this] {
    Into(form->DoInjVal);
    form->DoInjVal->setCursorPosition(3);
  };
  auto intoTheDate = [this] { Into(form->DoInjVal); };
  auto nothing = [] {};
  const Case cases[] = {
      // Small letters go in as capitals, as typed ones do.
      {"a code", false, "EntCodes", end, kCtrlV, " r54", 50, codes + " R54"},
      {"codes one shorter than the room", false, "EntCodes", end, kShiftInsert, MoreCodes(100), 50,
       codes + MoreCodes(100)},
      {"codes as long as the room", false, "EntCodes", end, kCtrlV, MoreCodes(101), 50, codes + MoreCodes(101)},
      {"codes longer than the room", false, "EntCodes", end, kCtrlV, MoreCodes(102), 0, ""},
      {"codes as long as the room, typing in Insert mode", false, "EntCodes", insertModeEnd, kCtrlV, MoreCodes(101),
       50, codes + MoreCodes(101)},
      {"codes longer than the room, typing in Insert mode", false, "EntCodes", insertModeEnd, kShiftInsert,
       MoreCodes(102), 0, ""},
      {"a date with separators, with the middle button", true, "DoInjVal", nothing, kMiddleButton, "01/02/2009", 175,
       "01022009"},
      {"a date without separators", true, "DoInjVal", intoTheDate, kCtrlV, "01022009", 175, "01022009"},
      {"a date one digit too long", true, "DoInjVal", intoTheDate, kCtrlV, "010220091", 0, ""},
      {"day and year one shorter than the room", false, "DoInjVal", afterTheMonth, kCtrlV, "15200", 175,
       "01152005"},
      {"day and year as long as the room", false, "DoInjVal", afterTheMonth, kShiftInsert, "152004", 175,
       "01152004"},
      {"day and year with their separator", false, "DoInjVal", afterTheMonth, kCtrlV, "15/2004", 175, "01152004"},
      {"day and year longer than the room", false, "DoInjVal", afterTheMonth, kCtrlV, "1520041", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(dir.File("RUN.KIN"), ReadFileBytes(kFixtures + "RUN.KIN"));
    ui.Clear();
    Open(emAllInput);
    ToFirstDeath();
    if (c.secondRecord) Key(Qt::Key_PageDown);
    auto* field = form->findChild<MaskedLine*>(QLatin1String(c.field));
    ASSERT_NE(field, nullptr);
    c.place();
    const std::string before = Text(field);
    const QString pasted = QString::fromLatin1(c.pasted.data(), static_cast<qsizetype>(c.pasted.size()));
    Bells bells;
    switch (c.gesture) {
      case kCtrlV:
      case kShiftInsert:
        QGuiApplication::clipboard()->setText(pasted);
        ASSERT_EQ(Focus(), field);
        if (c.gesture == kCtrlV) {
          Key(Qt::Key_V, Qt::ControlModifier);
        } else {
          Key(Qt::Key_Insert, Qt::ShiftModifier);
        }
        break;
      case kMiddleButton:
        // The press puts the caret as a click does (at the start of the
        // empty date); the offscreen display has no X selection, so the
        // selection's text is handed to PasteText, as the release hands it.
        QTest::mouseClick(field, Qt::MiddleButton, Qt::NoModifier,
                          QPoint(field->width() * 3 / 4, field->height() / 2));
        Settle();
        ASSERT_EQ(Focus(), field);
        field->PasteText(pasted);
        Settle();
        break;
    }
    if (c.saved.empty()) {
      EXPECT_EQ(Text(field), before);
      EXPECT_EQ(bells.count, 1);
    } else {
      EXPECT_EQ(bells.count, 0);
    }
    Key(Qt::Key_F9, Qt::AltModifier);
    EXPECT_FALSE(form->isVisible());
    std::vector<std::string> lines = FixtureLines("RUN.KIN");
    if (!c.saved.empty()) lines[c.secondRecord ? 2 : 1].replace(c.column, c.saved.size(), c.saved);
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(lines));
    EXPECT_TRUE(ui.shown().empty());
  }
}

TEST_F(EditAllInputFormTest, TheStateDataTakesTypingRightAfterItsTextAndNeverOverItsClosingPoint) {
  // Certificate 000010's state data: "STATE DATA 10", blanks, and the "."
  // in column 261. A click to the right of the text, or End, puts the caret
  // right after the text; what is typed there is saved from column 245;
  // the "." takes nothing (the bell), and stays.
  struct Case {
    const char* what;
    bool click;  // else End
    std::string typed;
    std::string saved;  // columns 232-261
    int bells;
  } cases[] = {
      {"a click to the right of the text", true, "q", "STATE DATA 10Q" + std::string(15, ' ') + ".", 0},
      {"End", false, " x", "STATE DATA 10 X" + std::string(14, ' ') + ".", 0},
      {"End, and one character more than the room before the point", false, "abcdefghijklmnopq",
       "STATE DATA 10ABCDEFGHIJKLMNOP.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(dir.File("RUN.KIN"), ReadFileBytes(kFixtures + "RUN.KIN"));
    ui.Clear();
    Open(emAllInput);
    ToFirstDeath();
    QLineEdit* state = form->StateVal;
    if (c.click) {
      // Among the blanks, well to the right of the text.
      QTest::mouseClick(state, Qt::LeftButton, Qt::NoModifier, OverCharacter(*state, 20, true));
      Settle();
      ASSERT_EQ(Focus(), state);
    } else {
      Into(state);
      state->setCursorPosition(0);
      Key(Qt::Key_End);
    }
    EXPECT_EQ(state->cursorPosition(), 13);
    Bells bells;
    Type(c.typed);
    EXPECT_EQ(Text(state), c.saved);
    EXPECT_EQ(bells.count, c.bells);
    Key(Qt::Key_F9, Qt::AltModifier);
    EXPECT_FALSE(form->isVisible());
    std::vector<std::string> lines = FixtureLines("RUN.KIN");
    lines[1].replace(231, 30, c.saved);
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(lines));
    EXPECT_TRUE(ui.shown().empty());
  }

  // A state data the program sets without its point (30 columns of text
  // have none) is typed after its text as far as its last column.
  Open(emAllInput);
  ToFirstDeath();
  Into(form->StateVal);
  form->StateVal->setText(QStringLiteral("STATE DATA 10"));
  form->StateVal->setCursorPosition(0);
  Key(Qt::Key_End);
  Bells bells;
  Type(" " + std::string(17, 'x'));
  EXPECT_EQ(Text(form->StateVal), "STATE DATA 10 " + std::string(16, 'X'));
  EXPECT_EQ(bells.count, 1);
}

TEST_F(EditAllInputFormTest, EndInTheCodesGoesAfterTheLastCodeAndWhatIsTypedThereIsSaved) {
  Open(emAllInput);
  ToFirstDeath();  // I219 J189/K297*E119
  form->EntCodes->setFocus(Qt::TabFocusReason);
  Settle();
  form->EntCodes->setCursorPosition(0);
  Key(Qt::Key_End);
  EXPECT_EQ(form->EntCodes->cursorPosition(), 19);
  Type(" r54");
  EXPECT_EQ(Text(form->EntCodes), "I219 J189/K297*E119 R54" + std::string(97, ' '));
  Key(Qt::Key_F9, Qt::AltModifier);
  EXPECT_FALSE(form->isVisible());
  // Part II holds E119 and R54.
  std::vector<std::string> expected = FixtureLines("RUN.KIN");
  expected[1].replace(50, 23, "I219 J189/K297*E119 R54");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(expected));
  EXPECT_TRUE(ui.shown().empty());
}

// ---- the code grid ----------------------------------------------------------------------

TEST_F(EditAllInputFormTest, TypingInTheGridFillsTheCellsAndTheRecordFollows) {
  Open(emAllInput);
  Into(form->EntCodes);
  Key(Qt::Key_PageDown, Qt::ControlModifier);  // certificate 000030, codes I10
  Key(Qt::Key_G, Qt::AltModifier);
  EXPECT_TRUE(form->InGrid);
  EXPECT_EQ(form->ICDGrid->currentRow(), 0);
  EXPECT_EQ(form->ICDGrid->currentColumn(), 0);
  Type("i219");
  EXPECT_EQ(Cell(0, 0), "I219");
  EXPECT_EQ(form->Edit->GetEntCodes(), "I219");
  Enter();
  Type("j189");
  EXPECT_EQ(Cell(0, 1), "J189");
  EXPECT_EQ(form->Edit->GetEntCodes(), "I219 J189");
  EXPECT_EQ(Text(form->EntCodes).substr(0, 10), "I219 J189 ");

  // Leaving the grid with a valid cell puts its current cell at line e.
  Key(Qt::Key_F7);
  EXPECT_EQ(Focus(), form->UCVal);
  EXPECT_FALSE(form->InGrid);
  EXPECT_EQ(form->ICDGrid->currentRow(), 4);
  EXPECT_EQ(form->ICDGrid->currentColumn(), 7);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(EditAllInputFormTest, SmallLettersPastedIntoAGridCellAreSavedAsCapitals) {
  // Certificate 000030 has the one code I10; "i219" is pasted into the
  // cell after it, whose editor F2 opens.
  for (const bool insert : {false, true}) {
    SCOPED_TRACE(insert ? "Insert" : "Replace");
    test::WriteFileBytes(dir.File("RUN.KIN"), ReadFileBytes(kFixtures + "RUN.KIN"));
    Open(emAllInput);
    Into(form->EntCodes);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    ASSERT_EQ(Text(form->CertVal), "000030");
    if (insert) Key(Qt::Key_Insert);
    Key(Qt::Key_G, Qt::AltModifier);
    Enter();
    ASSERT_EQ(form->ICDGrid->currentColumn(), 1);
    Key(Qt::Key_F2);
    ASSERT_NE(form->ICDGrid->CellEditor(), nullptr);
    ASSERT_EQ(Focus(), form->ICDGrid->CellEditor());
    QGuiApplication::clipboard()->setText(QStringLiteral("i219"));
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Cell(0, 1), "I219");
    Key(Qt::Key_F9, Qt::AltModifier);
    EXPECT_FALSE(form->isVisible());
    std::vector<std::string> lines = FixtureLines("RUN.KIN");
    lines[3].replace(50, 120, CodesColumns("I10 I219"));
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(lines));
  }
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(EditAllInputFormTest, GridKeysMoveBetweenCellsAndLines) {
  Open(emAllInput);
  ToFirstDeath();
  Key(Qt::Key_G, Qt::AltModifier);
  struct Move {
    int row, column;
    const char* typed;
    int toRow, toColumn;
  };
  const Move moves[] = {
      {2, 3, "/", 3, 0}, {5, 4, "/", 0, 0}, {0, 6, ";", 0, 7}, {0, 7, ";", 1, 0},
      {3, 5, "*", 5, 0}, {4, 7, "\r", 5, 0},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(std::string(m.typed) + " from " + std::to_string(m.row) + "," + std::to_string(m.column));
    form->ICDGrid->setCurrentCell(m.row, m.column);
    Key(m.typed[0] == '\r' ? static_cast<int>(Qt::Key_Return) : m.typed[0], Qt::NoModifier, QLatin1String(m.typed));
    EXPECT_EQ(form->ICDGrid->currentRow(), m.toRow);
    EXPECT_EQ(form->ICDGrid->currentColumn(), m.toColumn);
  }
  // Up and Down go to the first column; from line a and Part II they leave
  // the grid.
  form->ICDGrid->setCurrentCell(2, 3);
  Key(Qt::Key_Up);
  EXPECT_EQ(form->ICDGrid->currentRow(), 1);
  EXPECT_EQ(form->ICDGrid->currentColumn(), 0);
  form->ICDGrid->setCurrentCell(0, 3);
  Key(Qt::Key_Up);
  EXPECT_EQ(Focus(), form->EntCodes);
  Key(Qt::Key_G, Qt::AltModifier);
  form->ICDGrid->setCurrentCell(5, 2);
  Key(Qt::Key_Down);
  EXPECT_EQ(Focus(), form->RejectVal);
  Key(Qt::Key_G, Qt::AltModifier);

  // Ctrl+End goes to Part II; Enter in its last cell leaves the grid.
  form->ICDGrid->setCurrentCell(1, 1);
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(form->ICDGrid->currentRow(), 5);
  EXPECT_EQ(form->ICDGrid->currentColumn(), 0);
  form->ICDGrid->setCurrentCell(5, 7);
  Enter();
  EXPECT_EQ(Focus(), form->RejectVal);
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(EditAllInputFormTest, AnInvalidCellCannotBeLeftAndIsReportedOncePerStay) {
  Open(emAllInput);
  Into(form->EntCodes);
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  Key(Qt::Key_G, Qt::AltModifier);
  Type("i2");
  Enter();
  EXPECT_THAT(ui.Messages(), ElementsAre("Invalid ICD-10 format"));
  EXPECT_EQ(form->ICDGrid->currentColumn(), 0);

  // Leaving the grid: refused once more, then the message is not repeated.
  ui.Clear();
  Key(Qt::Key_F7);
  EXPECT_THAT(ui.Messages(), ElementsAre("Invalid ICD-10 format"));
  EXPECT_TRUE(form->GridInvalid);
  EXPECT_TRUE(form->ICDGrid->isAncestorOf(Focus()) || Focus() == form->ICDGrid);
  ui.Clear();
  Key(Qt::Key_F7);
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(form->ICDGrid->isAncestorOf(Focus()) || Focus() == form->ICDGrid);

  // While the cell is wrong the record is not left.
  Key(Qt::Key_PageUp);
  EXPECT_EQ(Text(form->CertVal), "000030");
}

// With the real message box, which takes the focus from the cell while it
// is open: after the refused Enter the coder corrects the cell with
// Backspace, as after a refused Tab.
TEST_F(EditAllInputFormTest, BackspaceCorrectsTheCellThatEnterOrTabCouldNotLeave) {
  QtUserInterface boxes;
  ScopedUserInterface scope(boxes);
  auto ok = [](QWidget& box) { test::PressKey(&box, Qt::Key_Return, QStringLiteral("\r")); };
  // After Tab the cell's text comes back selected, after Enter the caret
  // is at its end.
  struct Case {
    int key;
    QString text;
    std::string afterBackspace;
    std::string retyped;
  };
  const Case cases[] = {{Qt::Key_Return, QStringLiteral("\r"), "I", "219"},
                        {Qt::Key_Tab, QStringLiteral("\t"), "", "i219"}};
  for (const auto& [key, text, afterBackspace, retyped] : cases) {
    SCOPED_TRACE(text.toStdString());
    Open(emAllInput);
    Into(form->EntCodes);
    Key(Qt::Key_PageDown, Qt::ControlModifier);
    Key(Qt::Key_G, Qt::AltModifier);
    Type("i2");
    ASSERT_EQ(Cell(0, 0), "I2");
    EXPECT_TRUE(test::WhileAnsweringModal(ok, [&] { Key(key, Qt::NoModifier, text); }, form.get()));
    EXPECT_EQ(form->ICDGrid->currentColumn(), 0);
    Key(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    EXPECT_EQ(Cell(0, 0), afterBackspace);
    Type(retyped);
    EXPECT_EQ(Cell(0, 0), "I219");
    Enter();
    EXPECT_EQ(form->ICDGrid->currentColumn(), 1);
    form->SaveOnClose = false;
    form->FileOpened = false;  // closes without the question
    form->close();
  }
}

TEST_F(EditAllInputFormTest, RowAndCellOperationsOfTheKeyTable) {
  Open(emAllInput);
  ToFirstDeath();  // I219 J189 / K297 * E119
  Key(Qt::Key_G, Qt::AltModifier);

  // Ctrl+Enter on line a: the lines move down into the first empty line and
  // line a gets blanks.
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(Cell(0, 0), " ");
  EXPECT_EQ(Cell(1, 0), "I219");
  EXPECT_EQ(Cell(1, 1), "J189");
  EXPECT_EQ(Cell(2, 0), "K297");
  EXPECT_EQ(Cell(5, 0), "E119");

  // Ctrl+Backspace deletes line a again; the lines below move up, Part II
  // into line e.
  Key(Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(Cell(0, 0), "I219");
  EXPECT_EQ(Cell(1, 0), "K297");
  EXPECT_EQ(Cell(4, 0), "E119");
  EXPECT_EQ(Cell(5, 0), "");

  // Ctrl+D deletes the cell: the next one moves left.
  Key(Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(Cell(0, 0), "J189");
  EXPECT_EQ(Cell(0, 1), "");
  EXPECT_EQ(form->Edit->GetEntCodes(), "J189/K297///E119");

  // Ctrl+W empties the cell in the grid and in the model's cells.
  Key(Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(Cell(0, 0), "");
  EXPECT_EQ(form->Edit->Cells.At(0, 0), "");

  // No insert in Part II.
  Key(Qt::Key_End, Qt::ControlModifier);
  ui.Clear();
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_THAT(ui.Messages(), ElementsAre("Cannot Insert Row in Part II."));
}

TEST_F(EditAllInputFormTest, CodesThatDoNotFitTheGridAreNeverCutByIt) {
  // Certificate 000020 with codes the grid cannot hold.
  const std::string notice =
      "These codes do not fit the grid (more than eight codes on a line, or a code of more than six "
      "characters).\nThe grid cannot be edited: change the codes in the Entity-axis Codes field.";
  struct Case {
    const char* what;
    std::string codes;
  } cases[] = {
      {"nine codes on line a", "A01 A02 A03 A04 A05 A06 A07 A08 A09/B01*C01"},
      {"a code of seven characters", "A419 R6881234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = FixtureLines("RUN.KIN");
    std::string field = c.codes;
    field.resize(120, ' ');
    lines[2].replace(50, 120, field);
    test::WriteFileBytes(dir.File("RUN.KIN"), CrLf(lines));
    ui.Clear();
    Open(emAllInput);
    ToFirstDeath();
    // From the grid of certificate 000010 to the next record: the grid says
    // why it cannot be edited.
    Key(Qt::Key_G, Qt::AltModifier);
    Key(Qt::Key_PageDown);
    ASSERT_EQ(Text(form->CertVal), "000020");
    EXPECT_THAT(ui.Messages(), ElementsAre(notice));
    // The text field shows the codes whole; the grid shows none of them.
    EXPECT_EQ(Text(form->EntCodes), field);
    for (int row = 0; row < kGridRows; ++row)
      for (int column = 0; column < kGridColumns; ++column) EXPECT_EQ(Cell(row, column), "");

    // Typing, the row and cell keys and leaving the grid change nothing.
    Type("i10");
    Key(Qt::Key_D, Qt::ControlModifier);
    Key(Qt::Key_Return, Qt::ControlModifier);
    Key(Qt::Key_Backspace, Qt::ControlModifier);
    Key(Qt::Key_W, Qt::ControlModifier);
    Key(Qt::Key_F7);
    EXPECT_EQ(Focus(), form->UCVal);
    EXPECT_EQ(Cell(0, 0), "");
    EXPECT_EQ(form->Edit->GetEntCodes(), c.codes);
    EXPECT_EQ(Text(form->EntCodes), field);

    // Entering the grid (Alt+G) says it again; leaving it changes nothing.
    Key(Qt::Key_G, Qt::AltModifier);
    EXPECT_THAT(ui.Messages(), ElementsAre(notice, notice));
    Key(Qt::Key_F7);
    EXPECT_EQ(form->Edit->GetEntCodes(), c.codes);

    // Saved, the record is the one read.
    Key(Qt::Key_F9, Qt::AltModifier);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(lines));
  }

  // Once the codes in the text field fit, the grid takes them and can be
  // edited again.
  Open(emAllInput);
  ToFirstDeath();
  Key(Qt::Key_PageDown);
  Into(form->EntCodes);
  Type("a419 r688");
  ui.Clear();
  Key(Qt::Key_G, Qt::AltModifier);
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(Cell(0, 1), "R688");
  Type("b01");
  EXPECT_EQ(Cell(0, 0), "B01");
  EXPECT_EQ(form->Edit->GetEntCodes(), "B01 R688");
}

TEST_F(EditAllInputFormTest, AnInvalidCellStopsEverySaveUntilItIsCorrected) {
  // The refused Enter tells of the cell; the save key checks the cell again
  // as it leaves the grid, then tells that the save was aborted.
  const std::string invalid = "Invalid ICD-10 format";
  const std::string aborted = "Save aborted - record has invalid data.";
  struct Case {
    const char* what;
    std::vector<std::function<void()>> keys;
    std::vector<std::string> messages;
  } cases[] = {
      {"Alt+F9 after the refused Enter",
       {[this] { Enter(); }, [this] { Key(Qt::Key_F9, Qt::AltModifier); }},
       {invalid, invalid, aborted}},
      {"Alt+F9 at once", {[this] { Key(Qt::Key_F9, Qt::AltModifier); }}, {invalid, aborted}},
      {"Ctrl+F9 after the refused Enter",
       {[this] { Enter(); }, [this] { Key(Qt::Key_F9, Qt::ControlModifier); }},
       {invalid, invalid, aborted}},
      {"Ctrl+F9 at once", {[this] { Key(Qt::Key_F9, Qt::ControlModifier); }}, {invalid, aborted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(dir.File("RUN.KIN"), ReadFileBytes(kFixtures + "RUN.KIN"));
    ui.Clear();
    Open(emAllInput);
    ToFirstDeath();  // I219 J189/K297*E119
    // Part II's first code typed over with I21A.
    Key(Qt::Key_2, Qt::AltModifier);
    Type("i21a");
    for (const auto& key : c.keys) key();
    EXPECT_EQ(ui.Messages(), c.messages);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->SaveOnClose);
    EXPECT_TRUE(form->GridInvalid);
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), ReadFileBytes(kFixtures + "RUN.KIN"));

    // Corrected, the same key saves.
    Key(Qt::Key_W, Qt::ControlModifier);
    Type("e149");
    c.keys.back()();
    EXPECT_FALSE(form->isVisible());
    std::vector<std::string> expected = FixtureLines("RUN.KIN");
    expected[1].replace(50, 20, "I219 J189/K297*E149 ");
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(expected));
    EXPECT_EQ(ui.Messages(), c.messages);
  }
}

TEST_F(EditAllInputFormTest, LeavingTheCodesTextRefillsTheGrid) {
  Open(emAllInput);
  ToFirstDeath();
  Into(form->EntCodes);
  form->EntCodes->setText(QStringLiteral("A01 B02/C03"));
  Into(form->UCVal);
  EXPECT_EQ(Cell(0, 0), "A01");
  EXPECT_EQ(Cell(0, 1), "B02");
  EXPECT_EQ(Cell(1, 0), "C03");
  EXPECT_EQ(Cell(5, 0), "");
  EXPECT_EQ(form->Edit->GetEntCodes(), "A01 B02/C03");
}

// ---- saving and closing ---------------------------------------------------------------

TEST_F(EditAllInputFormTest, AltF9SavesTheEditedRecordIntoTheInputFile) {
  Open(emAllInput);
  ToFirstDeath();
  Into(form->CertifierVal);
  Type("dr who");
  Into(form->POIVal);
  Type("7");
  Key(Qt::Key_F9, Qt::AltModifier);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->SaveOnClose);

  std::vector<std::string> expected = FixtureLines("RUN.KIN");
  expected[1].replace(188, 30, "DR WHO" + std::string(24, ' '));
  expected[1][44] = '7';
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(expected));
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(EditAllInputFormTest, TheCodesAreSavedAsLeavingTheFieldGivesThemWhateverKeySaves) {
  // Typed as "I219 J189/ R54 *E119", the codes are stored as leaving the
  // field stores them: "I219 J189/R54*E119".
  struct Case {
    const char* what;
    std::vector<std::function<void()>> keys;
  } cases[] = {
      {"Alt+F9 in the field", {[this] { Key(Qt::Key_F9, Qt::AltModifier); }}},
      {"Ctrl+F9 in the field", {[this] { Key(Qt::Key_F9, Qt::ControlModifier); }}},
      {"PgDn in the field, then Ctrl+F9",
       {[this] { Key(Qt::Key_PageDown); }, [this] { Key(Qt::Key_F9, Qt::ControlModifier); }}},
      {"Enter, then Alt+F9", {[this] { Enter(); }, [this] { Key(Qt::Key_F9, Qt::AltModifier); }}},
  };
  std::vector<std::string> expected = FixtureLines("RUN.KIN");
  expected[1].replace(50, 20, "I219 J189/R54*E119  ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFileBytes(dir.File("RUN.KIN"), ReadFileBytes(kFixtures + "RUN.KIN"));
    Open(emAllInput);
    ToFirstDeath();
    Into(form->EntCodes);
    Type("I219 J189/ R54 *E119");
    for (const auto& key : c.keys) key();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(expected));
  }
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(EditAllInputFormTest, CtrlF9SavesWithoutTheValidityTest) {
  Open(emAllInput);
  ToFirstDeath();
  Into(form->UCVal);
  Type("A4");
  Key(Qt::Key_F9, Qt::ControlModifier);
  EXPECT_FALSE(form->isVisible());
  std::vector<std::string> expected = FixtureLines("RUN.KIN");
  expected[1].replace(45, 5, "A4   ");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(expected));
}

TEST_F(EditAllInputFormTest, AFailedSaveKeepsTheEditorOpenWithTheEdits) {
  Open(emAllInput);
  ToFirstDeath();
  Into(form->CertifierVal);
  Type("dr who");
  // The input file cannot be replaced: a folder stands in its place.
  Remove("RUN.KIN");
  std::filesystem::create_directory(dir.File("RUN.KIN"));
  Key(Qt::Key_F9, Qt::ControlModifier);
  EXPECT_THAT(ui.Messages(), ElementsAre("Unable to save file - " + dir.File("RUN.KIN") + "\nIs a directory"));
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->SaveOnClose);
  EXPECT_EQ(form->CertifierVal->text(), QStringLiteral("DR WHO"));

  // Once the file can be written again, the same save succeeds.
  std::filesystem::remove(dir.File("RUN.KIN"));
  ui.Clear();
  Key(Qt::Key_F9, Qt::ControlModifier);
  EXPECT_FALSE(form->isVisible());
  std::vector<std::string> expected = FixtureLines("RUN.KIN");
  expected[1].replace(188, 30, "DR WHO" + std::string(24, ' '));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(expected));
}

TEST_F(EditAllInputFormTest, CompanionRejectsThatCannotBeWrittenAreNotMerged) {
  Open(emGadroRejects, "RUN.GRJ");
  Remove("RUN.GRJ");
  std::filesystem::create_directory(dir.File("RUN.GRJ"));
  Key(Qt::Key_F9, Qt::ControlModifier);  // no merge question
  EXPECT_THAT(ui.Messages(), ElementsAre("Unable to save file - " + dir.File("RUN.GRJ") + "\nIs a directory"));
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->SaveOnClose);
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), ReadFileBytes(kFixtures + "RUN.KIN"));
}

TEST_F(EditAllInputFormTest, EachStoredRecordRewritesTheRecoveryFileUntilAltBStopsIt) {
  Open(emAllInput);
  ToFirstDeath();
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.SKI")), ReadFileBytes(kFixtures + "RUN.KIN"));
  Into(form->CertifierVal);
  Type("x");
  Key(Qt::Key_PageDown);
  std::vector<std::string> expected = FixtureLines("RUN.KIN");
  expected[1].replace(188, 30, "X" + std::string(29, ' '));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.SKI")), CrLf(expected));

  Key(Qt::Key_B, Qt::AltModifier);
  Into(form->CertifierVal);
  Type("y");
  Key(Qt::Key_PageUp);
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.SKI")), CrLf(expected));

  // Closing sets the recovery file aside.
  ui.QueueAnswer(mrYes, "Exit without saving?");
  Key(Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(test::FileExists(dir.File("RUN.SKI")));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.$KI")), CrLf(expected));
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), ReadFileBytes(kFixtures + "RUN.KIN"));
}

TEST_F(EditAllInputFormTest, F8DeletesTheRecordAfterTheQuestion) {
  Open(emAllInput);
  ToFirstDeath();
  ui.QueueAnswer(mrNo, "Delete this record?");
  Key(Qt::Key_F8);
  EXPECT_EQ(form->RecCountLbl->text(), QStringLiteral("2 of 4"));
  ui.QueueAnswer(mrYes, "Delete this record?");
  Key(Qt::Key_F8);
  EXPECT_EQ(form->RecCountLbl->text(), QStringLiteral("2 of 3"));
  EXPECT_EQ(Text(form->CertVal), "000020");
  EXPECT_TRUE(ui.AllAnswersUsed());
}

TEST_F(EditAllInputFormTest, EscHidesTheMessagesThenAsksBeforeLeavingWithoutSaving) {
  Open(emAllInput);
  Into(form->EntCodes);
  Key(Qt::Key_PageDown);
  Key(Qt::Key_PageDown);  // 000020, which has messages
  EXPECT_EQ(Text(form->CertVal), "000020");
  Key(Qt::Key_M, Qt::AltModifier);
  EXPECT_FALSE(form->KIVOMsgViewer->isHidden());
  EXPECT_TRUE(form->ICDGrid->isHidden());
  EXPECT_EQ(form->KIVOMsgViewer->toPlainText(),
            QStringLiteral("2009NY00002001  A419 R688\n2009NY00002002  MANUAL UC:        KIVO UC: A419"));

  Key(Qt::Key_Escape);
  EXPECT_TRUE(form->KIVOMsgViewer->isHidden());
  EXPECT_FALSE(form->ICDGrid->isHidden());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(ui.shown().empty());

  ui.QueueAnswer(mrNo, "Exit without saving?");
  Key(Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());

  // The close box asks the same; Yes leaves without saving.
  Into(form->CertifierVal);
  Type("x");
  ui.QueueAnswer(mrYes, "Exit without saving?");
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->SaveOnClose);
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), ReadFileBytes(kFixtures + "RUN.KIN"));
  EXPECT_TRUE(ui.AllAnswersUsed());
}

TEST_F(EditAllInputFormTest, TheCompanionRejectsAreStoredBeforeTheMergeQuestions) {
  Open(emGadroRejects, "RUN.GRJ");
  ASSERT_TRUE(form->FileOpened);
  Into(form->MODVal);
  Type("h");
  ui.QueueAnswer(mrCancel, "Finished editing ALL rejects?");
  Key(Qt::Key_F9, Qt::ControlModifier);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->SaveOnClose);
  std::vector<std::string> grj = FixtureLines("RUN.GRJ");
  grj[0][41] = 'H';
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.GRJ")), CrLf(grj));

  // A later Esc asks the close question.
  ui.QueueAnswer(mrNo, "Exit without saving?");
  Key(Qt::Key_Escape);
  EXPECT_TRUE(form->isVisible());

  // Saving again and answering Yes twice merges the rejects into the input.
  ui.QueueAnswer(mrYes, "Finished editing ALL rejects?");
  ui.QueueAnswer(mrYes, "Do you wish to merge GRJ file with KIN file?");
  Key(Qt::Key_F9, Qt::ControlModifier);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->SaveOnClose);
  const std::vector<std::string> kin = FixtureLines("RUN.KIN");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf({kin[0], kin[1], grj[0], kin[2], grj[1], kin[3]}));
  EXPECT_TRUE(ui.AllAnswersUsed());
}

TEST_F(EditAllInputFormTest, TheRejectModeShowsTheCauseFromTheMessagesAndDeletesNothing) {
  Open(emKivoRejects, "RUN.KRJ");
  ASSERT_TRUE(form->FileOpened);
  EXPECT_EQ(form->RecCountLbl->text(), QStringLiteral("1 of 1"));
  EXPECT_EQ(Text(form->CertVal), "000020");
  EXPECT_EQ(Text(form->UCVal), "A419 ");
  EXPECT_EQ(Text(form->KIVORejectVal), "2");
  Key(Qt::Key_F8);
  EXPECT_THAT(ui.Messages(), ElementsAre("Deleting records not available."));

  // Ctrl+F6: the blank causes from the messages, then the merge.
  ui.Clear();
  Key(Qt::Key_F6, Qt::ControlModifier);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Updating Maybes - Saving .KRJ file"));
  EXPECT_TRUE(form->SaveOnClose);
  std::vector<std::string> kin = FixtureLines("RUN.KIN");
  kin[2].replace(45, 5, "A419 ");
  kin[2][43] = '2';
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(kin));
}

TEST_F(EditAllInputFormTest, ARefusedCtrlF6LeavesNoMaybesRequestBehind) {
  Open(emKivoRejects, "RUN.KRJ");
  ASSERT_TRUE(form->FileOpened);
  const QString caption = form->windowTitle();
  // Part II's first cell typed as I21A, which fails its check.
  Key(Qt::Key_2, Qt::AltModifier);
  Type("i21a");
  Key(Qt::Key_F6, Qt::ControlModifier);
  EXPECT_THAT(ui.Messages(), ElementsAre("Invalid ICD-10 format", "Save aborted - record has invalid data."));
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->SaveOnClose);
  EXPECT_FALSE(form->Edit->MaybesRequested);
  EXPECT_EQ(form->windowTitle(), caption);
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), ReadFileBytes(kFixtures + "RUN.KIN"));

  // Corrected, a plain Alt+F9 saves without updating the maybes.
  ui.Clear();
  Key(Qt::Key_W, Qt::ControlModifier);
  Type("e149");
  Key(Qt::Key_F9, Qt::AltModifier);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(form->SaveOnClose);
  EXPECT_EQ(form->windowTitle(), caption);
  EXPECT_TRUE(ui.shown().empty());
  // The merged record: the cause from the messages, the reject mark 2 and
  // the codes with Part II.
  std::vector<std::string> kin = FixtureLines("RUN.KIN");
  kin[2].replace(45, 5, "A419 ");
  kin[2][43] = '2';
  kin[2].replace(50, 14, "A419 R688*E149");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(kin));
}

TEST_F(EditAllInputFormTest, TheQCModeAsksTheStepAndMarksEveryRecordWhenSaving) {
  form.reset();
  std::string asked;
  const bool shown = test::WhileAnsweringModal(
      [&](QWidget& window) {
        auto* box = qobject_cast<TQC_IntervalDlg*>(&window);
        ASSERT_NE(box, nullptr);
        asked = box->SkipValText().toStdString();
        box->SkipValEc->setText(QStringLiteral("5"));
        box->accept();
      },
      [&] { Open(emQCFile); });
  ASSERT_TRUE(shown);
  EXPECT_EQ(asked, "1  ");
  EXPECT_EQ(form->Edit->QCInterval, 5);
  EXPECT_EQ(Text(form->KIVORejectVal), "2");

  Into(form->EntCodes);
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  ui.QueueAnswer(mrYes, "Add new record?");
  Key(Qt::Key_PageDown);
  EXPECT_EQ(Text(form->CertVal), "000035");
  Key(Qt::Key_F9, Qt::AltModifier);
  EXPECT_FALSE(form->isVisible());

  std::vector<std::string> expected = FixtureLines("RUN.KIN");
  std::string added = expected[3].substr(0, 37);
  added.replace(6, 6, "000035");
  added.resize(261, ' ');
  added[260] = '.';
  expected.push_back(added);
  for (std::string& line : expected) line[43] = '2';
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(expected));
}

TEST_F(EditAllInputFormTest, AFileThatCannotBeOpenedClosesTheEditorUnseen) {
  Remove("RUN.KIN");
  form = std::make_unique<TfrmEditAllInput>(nullptr, emAllInput, dir.File("RUN.KIN"), environment);
  EXPECT_FALSE(form->FileOpened);
  EXPECT_THAT(ui.Messages(), ElementsAre("Unable to open file."));
  EXPECT_TRUE(form->close());  // no question
  EXPECT_EQ(form->Edit, nullptr);

  ui.Clear();
  EXPECT_FALSE(RunRecordEditor(emAllInput, "Edit .KIN File - ", dir.File("RUN.KIN"), 0, ""));
  EXPECT_THAT(ui.Messages(), ElementsAre("Unable to open file."));
}

TEST_F(EditAllInputFormTest, TheOpenerCaptionsTheEditorAndTellsWhetherItSaved) {
  QString caption;
  const bool shown = test::WhileAnsweringModal(
      [&](QWidget& window) {
        caption = window.windowTitle();
        test::PressKey(window.focusWidget(), Qt::Key_F9, {}, Qt::ControlModifier);
      },
      [&] {
        EXPECT_TRUE(RunRecordEditor(emAllInput, "Edit .KIN File - ", dir.File("RUN.KIN"), 0, ""));
      });
  EXPECT_TRUE(shown);
  EXPECT_EQ(caption.toStdString(), "Edit .KIN File - " + dir.File("RUN.KIN"));
}

// ---- manuals, help, search and the companion panel ---------------------------------

TEST_F(EditAllInputFormTest, F3HandsTheFocusedCodesToTheManualOpener) {
  Open(emAllInput, "RUN.KIN", "https://manuals.example/find?q=%s");
  ToFirstDeath();
  Into(form->EntCodes);
  Key(Qt::Key_F3);
  EXPECT_THAT(ui.OpenedUrls(), ElementsAre("https://manuals.example/find?q=EAC%3AI219+J189%2FK297%2AE119"));

  // A grid cell, and nothing for an empty field or a field without a prefix.
  Key(Qt::Key_G, Qt::AltModifier);
  Key(Qt::Key_F3);
  Into(form->UCVal);
  Key(Qt::Key_F3);
  EXPECT_THAT(ui.OpenedUrls(), ElementsAre("https://manuals.example/find?q=EAC%3AI219+J189%2FK297%2AE119",
                                           "https://manuals.example/find?q=CELL%3AI219"));
}

TEST_F(EditAllInputFormTest, F1ShowsTheTopicOfTheFocusedControlOrOfTheMode) {
  Open(emAllInput);
  ToFirstDeath();
  Into(form->UCVal);
  Key(Qt::Key_F1);
  Into(form->HelpBtn);
  Key(Qt::Key_F1);
  EXPECT_THAT(ui.HelpRequests(), ElementsAre(208, 51));
}

TEST_F(EditAllInputFormTest, TheSearchGoesToTheNumberOrSaysNoSearchWasMade) {
  Open(emAllInput);
  Into(form->EntCodes);
  auto answer = [](const char* text) {
    return [text](QWidget& window) {
      auto* search = qobject_cast<TCertSearchFrm*>(&window);
      ASSERT_NE(search, nullptr);
      if (text == nullptr) {
        search->CertNoVal->clear();
        search->reject();
        return;
      }
      search->CertNoVal->setText(QLatin1String(text));
      search->accept();
    };
  };
  EXPECT_TRUE(test::WhileAnsweringModal(answer("000030"), [&] { Key(Qt::Key_F5); }, form.get()));
  EXPECT_EQ(Text(form->CertVal), "000030");
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(test::WhileAnsweringModal(answer(nullptr), [&] { Key(Qt::Key_F, Qt::AltModifier); }, form.get()));
  EXPECT_THAT(ui.Messages(), ElementsAre("No search performed"));
  EXPECT_EQ(Text(form->CertVal), "000030");
}

TEST_F(EditAllInputFormTest, TheCompanionPanelWithoutACompanionTableSaysSo) {
  Open(emAllInput);
  Key(Qt::Key_S, Qt::AltModifier);
  EXPECT_THAT(ui.Messages(), ElementsAre("No Super Gadro file found."));
  EXPECT_TRUE(form->SuperPanel->isHidden());
}

TEST_F(EditAllInputFormTest, TheCompanionPanelShowsTheCompanionVersionOfTheCertificate) {
  std::filesystem::copy_file(kFixtures + "RUN.SEX", dir.File("RUN.SEX"));
  environment.companion = SuperViewLookupFactory();
  Open(emAllInput);
  ASSERT_TRUE(form->Edit->SuperViewOpen);
  ToFirstDeath();
  Key(Qt::Key_S, Qt::AltModifier);
  EXPECT_FALSE(form->SuperPanel->isHidden());
  EXPECT_TRUE(form->SuperPanel->isEnabled());
  EXPECT_FALSE(form->MsgPanel->isHidden());
  EXPECT_TRUE(form->ICDGrid->isHidden());
  EXPECT_FALSE(form->SuperPlinjTxtVal->isHidden());
  EXPECT_EQ(form->SuperSex->text(), QStringLiteral("F"));
  EXPECT_EQ(form->SuperAge->text(), QStringLiteral("45"));
  EXPECT_EQ(form->SuperUnit->text(), QStringLiteral("YEARS"));
  EXPECT_EQ(form->SuperDOD->text(), QStringLiteral("03/15"));
  EXPECT_EQ(form->SuperCauseA->text().trimmed(), QStringLiteral("CHEST PAIN"));
  EXPECT_EQ(form->SuperCauseA->toolTip(), form->SuperCauseA->text());
  EXPECT_EQ(form->SuperDurB->text().trimmed(), QStringLiteral("3 HOURS"));
  EXPECT_EQ(form->SuperPart2->text().trimmed(), QStringLiteral("DIABETES"));
  EXPECT_EQ(form->SuperInjDesc->text().trimmed(), QStringLiteral("FELL FROM LADDER"));
  EXPECT_EQ(form->SuperPlinjTxtVal->text().trimmed(), QStringLiteral("HOME"));
  // The export has one version only.
  EXPECT_TRUE(form->btnAI->isHidden());
  EXPECT_EQ(form->btnAI->text(), QStringLiteral("Orig. Shown"));

  // A record with an additional-information version: the button offers the
  // original and the panel has the opener's colour (0x00BBGGRR); showing the
  // original puts the panel on the button face.
  companion::TSuperView* view = form->SuperViewObject();
  ASSERT_NE(view, nullptr);
  view->AiPanelColor = 0x00FF8000;
  form->Edit->TwoVersions = true;
  form->ShowSuperView();
  EXPECT_FALSE(form->btnAI->isHidden());
  EXPECT_EQ(form->btnAI->text(), QStringLiteral("Show Orig."));
  EXPECT_EQ(form->SuperPanel->palette().color(QPalette::Window), QColor(0x00, 0x80, 0xFF));
  view->ShowOriginal = true;
  form->ShowSuperView();
  EXPECT_EQ(form->btnAI->text(), QStringLiteral("Show AI"));
  EXPECT_EQ(form->SuperPanel->palette().color(QPalette::Window), form->palette().color(QPalette::Button));

  // Esc closes the panel, not the editor.
  Key(Qt::Key_Escape);
  EXPECT_TRUE(form->SuperPanel->isHidden());
  EXPECT_FALSE(form->ICDGrid->isHidden());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(EditAllInputFormTest, TheFieldLengthsHoldInInsertMode) {
  Open(emAllInput);
  ToFirstDeath();
  // The mode changes where the coder is typing.
  form->EntCodes->setCursorPosition(5);
  Key(Qt::Key_Insert);
  ASSERT_EQ(form->StatusPanels[4]->text(), QStringLiteral("Insert"));
  EXPECT_EQ(form->EntCodes->cursorPosition(), 5);

  // 144 characters typed: the field takes the first 120.
  const std::string lines = "A01 A02 A03 A04 A05 A06 A07 A08/C01 C02 C03 C04 C05 C06 C07 C08/"
                            "D01 D02 D03 D04 D05 D06 D07 D08*";
  const std::string typed = lines + "E01 E02 E03 E04 E05 E06 E07 E08 E09 E10 E11 E123";
  ASSERT_EQ(typed.size(), 144u);
  Into(form->EntCodes);
  Type(typed);
  EXPECT_EQ(form->EntCodes->text().toStdString(), typed.substr(0, 120));
  Into(form->UCVal);
  Type("i2199x");
  EXPECT_EQ(form->UCVal->text(), QStringLiteral("I2199"));

  Key(Qt::Key_F9, Qt::AltModifier);
  EXPECT_FALSE(form->isVisible());
  std::vector<std::string> expected = FixtureLines("RUN.KIN");
  expected[1].replace(45, 5, "I2199");
  expected[1].replace(50, 120, lines + "E01 E02 E03 E04 E05 E06 ");
  EXPECT_EQ(ReadFileBytes(dir.File("RUN.KIN")), CrLf(expected));
  EXPECT_TRUE(ui.shown().empty());
}

TEST_F(EditAllInputFormTest, InsertSwitchesTheTypingMode) {
  Open(emAllInput);
  ToFirstDeath();
  Into(form->EntCodes);
  Key(Qt::Key_Insert);
  EXPECT_EQ(form->StatusPanels[4]->text(), QStringLiteral("Insert"));
  EXPECT_TRUE(form->EntCodes->inputMask().isEmpty());
  EXPECT_EQ(form->EntCodes->text(), QStringLiteral("I219 J189/K297*E119"));
  EXPECT_EQ(Text(form->UCVal), "I219");
  Key(Qt::Key_Insert);
  EXPECT_EQ(form->StatusPanels[4]->text(), QStringLiteral("Replace"));
  EXPECT_FALSE(form->EntCodes->inputMask().isEmpty());
  EXPECT_EQ(Text(form->UCVal), "I219 ");
}

}  // namespace
}  // namespace kivo::editor
