// The masked edits under a coder's mouse and keys, offscreen: a click into
// the right half of a field, or just inside its left edge, puts the caret no
// further than the end of what the field holds, so that what is typed next
// fills it from there; End goes after the last character that is not a
// blank; a character typed where the field has no room left rings the bell;
// a double-click selects the segment under the pointer; a paste goes in as
// typing would, or not at all. The click points come from the edit's own
// geometry and its own mapping of points to caret positions, never from a
// font's measures.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <string>

#include "editor/gui/MaskedText.h"
#include "EditPoints.h"
#include "support/QtKeys.h"

namespace kivo {
namespace {

using test::OverCharacter;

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

  // A mouse event of button at point, sent to the edit as the display
  // sends it; held: the buttons down afterwards.
  void Mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, const QPoint& at) {
    QMouseEvent event(type, at, edit->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(edit, &event);
  }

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

TEST_F(MaskedEditTest, ADoubleClickSelectsTheWholeFieldWithoutSeparatorsButNotItsClosingMark) {
  // The date's segments, with the record editor's form, are in its tests.
  const QString codes = QString(120, QLatin1Char('x')) + QStringLiteral("; ");
  const QString state = QString(30, QLatin1Char('x')) + QStringLiteral("; ");
  struct Case {
    const char* what;
    QString mask;
    QString text;
    QChar closingMark;
    int index;  // the character double-clicked
    std::string typed;
    std::string shown;
  } cases[] = {
      {"120 positions", codes, QStringLiteral("I219 J189"), QChar(), 6, "R54", "R54" + std::string(117, ' ')},
      {"state data", state, QStringLiteral("NY ABC") + QString(23, QLatin1Char(' ')) + QLatin1Char('.'),
       QLatin1Char('.'), 2, "Q", "Q" + std::string(28, ' ') + "."},
      // A state data of 30 characters has no closing mark.
      {"full state data", state, QString(29, QLatin1Char('A')) + QLatin1Char('B'), QLatin1Char('.'), 2, "Q",
       "Q" + std::string(29, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edit->SetClosingMark(c.closingMark);
    Prepare(c.mask, c.text);
    QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, OverCharacter(*edit, c.index, true));
    Type(c.typed);
    EXPECT_EQ(Shown(*edit), c.shown);
    EXPECT_EQ(beeps, 0);
  }
  edit->SetClosingMark(QChar());
}

TEST_F(MaskedEditTest, ATripleClickSelectsTheWholeFieldButNotItsClosingMark) {
  // A double-click, then a press within the double-click interval at the
  // same point; what is typed then replaces the field from its first
  // position.
  const QString state = QString(30, QLatin1Char('x')) + QStringLiteral("; ");
  struct Case {
    const char* what;
    QString mask;
    QString text;
    QChar closingMark;
    int index;  // the character triple-clicked
    std::string typed;
    std::string shown;
  } cases[] = {
      {"a date, on its day", QStringLiteral("00/00/0000; "), QStringLiteral("01022009"), QChar(), 4, "12",
       "12/  /    "},
      {"state data, on its text", state, QStringLiteral("NY ABC") + QString(23, QLatin1Char(' ')) + QLatin1Char('.'),
       QLatin1Char('.'), 1, "Q", "Q" + std::string(28, ' ') + "."},
      {"state data, among the blanks after its text", state,
       QStringLiteral("NY ABC") + QString(23, QLatin1Char(' ')) + QLatin1Char('.'), QLatin1Char('.'), 20, "Q",
       "Q" + std::string(28, ' ') + "."},
      {"a text without a mask", QString(), QStringLiteral("DR WHO"), QChar(), 4, "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edit->SetClosingMark(c.closingMark);
    Prepare(c.mask, c.text, 30);
    const QPoint at = OverCharacter(*edit, c.index, false);
    QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mousePress(edit, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(edit, Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(edit->cursorPosition(), 0);
    Type(c.typed);
    EXPECT_EQ(Shown(*edit), c.shown);
    EXPECT_EQ(beeps, 0);
  }
  edit->SetClosingMark(QChar());
}

TEST_F(MaskedEditTest, TheSegmentOfADoubleClickStaysSelectedWhileTheMouseMovesWithItsButtonDown) {
  // Without a double-click a move with the button down selects, as always.
  Prepare(QStringLiteral("00/00/0000; "), QStringLiteral("01022008"));
  edit->setFocus();
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, OverCharacter(*edit, 6, false));
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, OverCharacter(*edit, 9, true));
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, OverCharacter(*edit, 9, true));
  EXPECT_EQ(edit->selectedText(), QStringLiteral("2008"));

  // The mouse moves a little between the second press and its release, as
  // a hand does: the month stays selected, and what is typed replaces it.
  const QPoint at = OverCharacter(*edit, 4, false);
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
  Mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
  Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, at);
  Mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, OverCharacter(*edit, 4, true));
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, OverCharacter(*edit, 4, true));
  EXPECT_EQ(edit->selectedText(), QStringLiteral("02"));
  Type("1");
  EXPECT_EQ(Shown(*edit), "01/1 /2008");
}

TEST_F(MaskedEditTest, APasteGoesInAsTypingWouldOrIsRefusedWholeWithTheBell) {
  // The record editor's codes and date, pasted by its keys, are in its
  // tests; these are the rule's other sides. caret: where the paste goes
  // (selected: the text from there to the end is selected).
  const QString codes = QString(120, QLatin1Char('x')) + QStringLiteral("; ");
  struct Case {
    const char* what;
    QString mask;
    int maxLength;
    bool capitals;
    QString text;
    int caret;
    bool selected;
    QString pasted;
    std::string shown;  // empty: refused, the text as it was
  } cases[] = {
      // An edit without a mask, by its greatest length: one shorter, as
      // long as the room left, longer.
      {"text one shorter", QString(), 30, true, QStringLiteral("DR"), 2, false, QString(27, QLatin1Char('W')),
       "DR" + std::string(27, 'W')},
      {"text as long as the room", QString(), 30, true, QStringLiteral("DR"), 2, false,
       QString(28, QLatin1Char('W')), "DR" + std::string(28, 'W')},
      {"text longer", QString(), 30, true, QStringLiteral("DR"), 2, false, QString(29, QLatin1Char('W')), ""},
      // The selected text makes room.
      {"text over a selection", QString(), 30, true, QString(30, QLatin1Char('A')), 10, true,
       QString(20, QLatin1Char('b')), std::string(10, 'A') + std::string(20, 'B')},
      // What cannot be typed is not pasted either.
      {"a line break", QString(), 30, true, QStringLiteral("DR"), 2, false, QStringLiteral(" WHO\n"), ""},
      {"a tab in the codes", codes, 0, true, QStringLiteral("I21"), 3, false, QStringLiteral("\tR54"), ""},
      {"a letter in the date", QStringLiteral("00/00/0000; "), 0, false, QString(), 0, false,
       QStringLiteral("O1022009"), ""},
      {"a short year", QStringLiteral("00/00/0000; "), 0, false, QString(), 0, false, QStringLiteral("1/2/2009"),
       ""},
      // Small letters go in as the field types them.
      {"codes in capitals", codes, 0, true, QStringLiteral("I21"), 3, false, QStringLiteral(" r54"),
       "I21 R54" + std::string(113, ' ')},
      {"a mask that makes capitals", QStringLiteral(">a0000; "), 0, false, QString(), 0, false,
       QStringLiteral("i21"), "I21  "},
      {"an underlying cause with a digit first", QStringLiteral("a0000; "), 0, true, QString(), 0, false,
       QStringLiteral("219"), ""},
      // A time with and without its separator, at the caret after the
      // hours.
      {"minutes", QStringLiteral("00:00; "), 0, false, QStringLiteral("10"), 3, false, QStringLiteral("22"),
       "10:22"},
      {"a whole time", QStringLiteral("00:00; "), 0, false, QString(), 0, false, QStringLiteral("10:22"), "10:22"},
      {"a time too long", QStringLiteral("00:00; "), 0, false, QString(), 0, false, QStringLiteral("10:225"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edit->SetCapitals(c.capitals);
    edit->setMaxLength(32767);
    Prepare(c.mask, c.text, c.maxLength);
    edit->setFocus();
    const std::string before = Shown(*edit);
    if (c.selected) {
      edit->setSelection(c.caret, static_cast<int>(c.text.size()) - c.caret);
    } else {
      edit->setCursorPosition(c.caret);
    }
    beeps = 0;
    QGuiApplication::clipboard()->setText(c.pasted);
    test::PressKey(edit, Qt::Key_V, {}, Qt::ControlModifier);
    EXPECT_EQ(Shown(*edit), c.shown.empty() ? before : c.shown);
    EXPECT_EQ(beeps, c.shown.empty() ? 1 : 0);
  }
  edit->SetCapitals(false);
}

TEST_F(MaskedEditTest, ShiftInsertAndTheContextMenusPasteFollowTheSameRule) {
  const QString codes = QString(120, QLatin1Char('x')) + QStringLiteral("; ");
  // A blank and 117 letters after I21: one character more than the 117
  // positions left.
  const QString tooLong = QString(117, QLatin1Char('A'));
  Prepare(codes, QStringLiteral("I21"));
  edit->setFocus();
  test::PressKey(edit, Qt::Key_End);
  QGuiApplication::clipboard()->setText(QStringLiteral(" ") + tooLong);
  test::PressKey(edit, Qt::Key_Insert, {}, Qt::ShiftModifier);
  EXPECT_EQ(Shown(*edit), "I21" + std::string(117, ' '));
  EXPECT_EQ(beeps, 1);

  // The context menu's Paste.
  auto menuPaste = [this] {
    QContextMenuEvent event(QContextMenuEvent::Mouse, RightHalf(*edit), edit->mapToGlobal(RightHalf(*edit)));
    QApplication::sendEvent(edit, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* action : menu->actions())
      if (action->text().startsWith(QStringLiteral("&Paste"))) paste = action;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    menu->close();
    QApplication::processEvents();
  };
  menuPaste();
  EXPECT_EQ(Shown(*edit), "I21" + std::string(117, ' '));
  EXPECT_EQ(beeps, 2);
  QGuiApplication::clipboard()->setText(QStringLiteral(" R54"));
  menuPaste();
  EXPECT_EQ(Shown(*edit), "I21 R54" + std::string(113, ' '));
  EXPECT_EQ(beeps, 2);
}

TEST_F(MaskedEditTest, TheMiddleButtonPastesWhereAClickWouldPutTheCaret) {
  // The middle button's press places the caret as a click does; its release
  // pastes the X selection there through PasteText. The offscreen display
  // has no X selection (QClipboard::supportsSelection() is false), so the
  // release pastes nothing here: the selection's text is handed to
  // PasteText, as the release hands it on a desktop.
  struct Case {
    const char* what;
    QString text;
    QString selection;
    std::string shown;
  } cases[] = {
      {"empty date", QString(), QStringLiteral("01/02/2009"), "01/02/2009"},
      {"date with its day and month", QStringLiteral("0102"), QStringLiteral("2009"), "01/02/2009"},
      {"date too long for the room", QStringLiteral("0102"), QStringLiteral("20091"), "01/02/    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(QStringLiteral("00/00/0000; "), c.text);
    beeps = 0;
    QTest::mouseClick(edit, Qt::MiddleButton, Qt::NoModifier, RightHalf(*edit));
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), edit);
    EXPECT_EQ(Shown(*edit), c.text.isEmpty() ? "  /  /    " : "01/02/    ");
    edit->PasteText(c.selection);
    EXPECT_EQ(Shown(*edit), c.shown);
    EXPECT_EQ(beeps, c.shown == "01/02/    " ? 1 : 0);
  }
}

}  // namespace
}  // namespace kivo
