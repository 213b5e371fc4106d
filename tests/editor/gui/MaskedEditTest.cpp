// The masked edits under a coder's mouse and keys, offscreen: a click into
// the right half of a field, or just inside its left edge, puts the caret no
// further than the end of what the field holds, so that what is typed next
// fills it from there; End goes after the last character that is not a
// blank; a character typed where the field has no room left rings the bell.
// The click points come from the edit's own geometry and its own mapping of
// points to caret positions, never from a font's measures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string>

#include "editor/gui/MaskedText.h"
#include "support/QtKeys.h"

namespace kivo {
namespace {

std::string Shown(const QLineEdit& edit) { return edit.displayText().toLatin1().toStdString(); }

// A point in the middle of the right half of the edit.
QPoint RightHalf(const QLineEdit& edit) { return QPoint(edit.width() * 3 / 4, edit.height() / 2); }

// The leftmost point of the edit that its own mapping puts after the first
// position (where a click a little inside the left edge lands).
QPoint AfterFirstPosition(QLineEdit& edit) {
  for (int x = 0; x < edit.width(); ++x)
    if (edit.cursorPositionAt(QPoint(x, edit.height() / 2)) >= 1) return QPoint(x, edit.height() / 2);
  ADD_FAILURE() << "no point of the edit lies after its first position";
  return QPoint(edit.width() - 1, edit.height() / 2);
}

class MaskedEditTest : public testing::Test {
 protected:
  MaskedEditTest() {
    window.resize(900, 80);
    auto* layout = new QVBoxLayout(&window);
    edit = new MaskedEdit(&window);
    other = new MaskedEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    previousBeep = SetRefusalBeep([this] { ++beeps; });
  }
  ~MaskedEditTest() override { SetRefusalBeep(previousBeep); }

  // A fresh field with mask and text, shown, the focus elsewhere.
  void Prepare(const QString& mask, const QString& text, int maxLength = 0) {
    edit->setInputMask(mask);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    edit->setText(text);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    QApplication::processEvents();
  }
  void Click(const QPoint& at) {
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
  }
  void Type(const std::string& text) { test::TypeText(QApplication::focusWidget(), text); }

  QWidget window;
  MaskedEdit* edit;
  MaskedEdit* other;
  int beeps = 0;
  std::function<void()> previousBeep;
};

TEST_F(MaskedEditTest, AClickIntoAnEmptyFieldTypesFromItsFirstPosition) {
  struct Case {
    const char* what;
    QString mask;
    std::string typed;
    std::string shown;
  } cases[] = {
      {"date", QStringLiteral("00/00/0000; "), "01022009", "01/02/2009"},
      {"time", QStringLiteral("00:00; "), "1022", "10:22"},
      {"certificate", QStringLiteral("000000; "), "42", "42    "},
      {"underlying cause", QStringLiteral("a0000; "), "I21", "I21  "},
      {"filter value", QStringLiteral(">a0000; "), "i21", "I21  "},
      {"new file name", QStringLiteral(">nnnnnnn; "), "ab1", "AB1    "},
      {"codes", QString(120, QLatin1Char('x')) + QStringLiteral("; "), "I219 J189", "I219 J189" + std::string(111, ' ')},
  };
  for (const Case& c : cases) {
    for (const bool right : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (right ? ", right half" : ", left edge"));
      Prepare(c.mask, QString());
      Click(right ? RightHalf(*edit) : AfterFirstPosition(*edit));
      ASSERT_EQ(QApplication::focusWidget(), edit);
      EXPECT_EQ(edit->cursorPosition(), 0);
      Type(c.typed);
      EXPECT_EQ(Shown(*edit), c.shown);
      EXPECT_TRUE(other->text().isEmpty());
      EXPECT_EQ(beeps, 0);
    }
  }
}

TEST_F(MaskedEditTest, AClickPastWhatTheFieldHoldsTypesAfterIt) {
  struct Case {
    const char* what;
    QString mask;
    QString text;
    std::string typed;
    std::string shown;
  } cases[] = {
      // After the day: the separator is passed, the year comes next.
      {"date", QStringLiteral("00/00/0000; "), QStringLiteral("0102"), "2009", "01/02/2009"},
      {"codes", QString(120, QLatin1Char('x')) + QStringLiteral("; "), QStringLiteral("I21"), " R54",
       "I21 R54" + std::string(113, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(c.mask, c.text);
    Click(RightHalf(*edit));
    Type(c.typed);
    EXPECT_EQ(Shown(*edit), c.shown);
    EXPECT_EQ(beeps, 0);
  }

  // A click inside what the field holds keeps its place: the typing
  // replaces from there.
  Prepare(QStringLiteral("00/00/0000; "), QStringLiteral("01022009"));
  Click(AfterFirstPosition(*edit));
  EXPECT_EQ(edit->cursorPosition(), 1);
  Type("2");
  EXPECT_EQ(Shown(*edit), "02/02/2009");
}

TEST_F(MaskedEditTest, EndGoesAfterTheLastCharacterThatIsNotABlank) {
  const QString codes = QString(120, QLatin1Char('x')) + QStringLiteral("; ");
  Prepare(codes, QStringLiteral("I219 J189"));
  edit->setFocus();
  edit->setCursorPosition(0);
  test::PressKey(edit, Qt::Key_End);
  EXPECT_EQ(edit->cursorPosition(), 9);
  Type(" R54");
  EXPECT_EQ(Shown(*edit), "I219 J189 R54" + std::string(107, ' '));

  // Shift+End selects up to there.
  edit->setCursorPosition(5);
  test::PressKey(edit, Qt::Key_End, {}, Qt::ShiftModifier);
  EXPECT_EQ(edit->selectedText(), QStringLiteral("J189 R54"));

  // An empty date: its first position; a date with its month: after the
  // month's separator.
  Prepare(QStringLiteral("00/00/0000; "), QString());
  edit->setFocus();
  test::PressKey(edit, Qt::Key_End);
  EXPECT_EQ(edit->cursorPosition(), 0);
  Prepare(QStringLiteral("00/00/0000; "), QStringLiteral("12"));
  edit->setFocus();
  edit->setCursorPosition(0);
  test::PressKey(edit, Qt::Key_End);
  EXPECT_EQ(edit->cursorPosition(), 3);
  EXPECT_EQ(beeps, 0);
}

TEST_F(MaskedEditTest, TypingIntoAFullFieldRingsTheBell) {
  struct Case {
    const char* what;
    QString mask;
    int maxLength;
    QString text;
    std::string shown;
  } cases[] = {
      {"full codes", QString(120, QLatin1Char('x')) + QStringLiteral("; "), 0, QString(120, QLatin1Char('A')),
       std::string(120, 'A')},
      {"full date", QStringLiteral("00/00/0000; "), 0, QStringLiteral("01022009"), "01/02/2009"},
      {"text at its greatest length", QString(), 5, QStringLiteral("ABCDE"), "ABCDE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(c.mask, c.text, c.maxLength);
    edit->setFocus();
    edit->setCursorPosition(0);
    test::PressKey(edit, Qt::Key_End);
    beeps = 0;
    Type("1");
    EXPECT_EQ(Shown(*edit), c.shown);
    EXPECT_EQ(beeps, 1);
  }
  // Where there is room, no bell.
  Prepare(QStringLiteral("00/00/0000; "), QStringLiteral("0102"));
  edit->setFocus();
  test::PressKey(edit, Qt::Key_End);
  beeps = 0;
  Type("2009");
  EXPECT_EQ(Shown(*edit), "01/02/2009");
  EXPECT_EQ(beeps, 0);
}

}  // namespace
}  // namespace kivo
