// Window placement: a form is centred on the main window and kept on the
// screen (offscreen Qt).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "shared/gui/FormPlacement.h"

namespace kivo {
namespace {

struct PlacementCase {
  const char* name;
  QRect form;  // only the size counts
  QRect main;
  QRect screen;
  QPoint expected;
};

TEST(FormPlacementTest, CentresOnTheMainWindowAndKeepsTheFormOnTheScreen) {
  const QRect screen(0, 0, 1024, 768);
  const PlacementCase cases[] = {
      // 100 + (600-200)/2 = 300, 50 + (400-100)/2 = 200.
      {"centred", QRect(0, 0, 200, 100), QRect(100, 50, 600, 400), screen, QPoint(300, 200)},
      // (601-200)/2 = 200.5 and (401-100)/2 = 150.5 round down.
      {"odd difference", QRect(0, 0, 200, 100), QRect(100, 50, 601, 401), screen,
       QPoint(300, 200)},
      // Form larger than main: (300-401)/2 = -50 (toward zero), (200-301)/2 = -50.
      {"form larger than main", QRect(0, 0, 401, 301), QRect(400, 300, 300, 200), screen,
       QPoint(350, 250)},
      // 700 + (300-500)/2 = 600, right edge 1100 > 1024: 1024 - 500 = 524.
      {"right edge overflow", QRect(0, 0, 500, 100), QRect(700, 100, 300, 300), screen,
       QPoint(524, 200)},
      // 600 + (200-400)/2 = 500, bottom 900 > 768: 768 - 400 = 368.
      {"bottom overflow", QRect(0, 0, 100, 400), QRect(100, 600, 100, 200), screen,
       QPoint(100, 368)},
      // Right edge meeting the screen's edge exactly stays.
      {"right edge meets screen", QRect(0, 0, 224, 100), QRect(600, 0, 424, 100), screen,
       QPoint(700, 0)},
      // Main window partly off to the left and top: -200 + (300-200)/2 = -150 -> 0,
      // -100 + (200-100)/2 = -50 -> 0.
      {"left and top pulled back", QRect(0, 0, 200, 100), QRect(-200, -100, 300, 200), screen,
       QPoint(0, 0)},
      // Wider and taller than the screen: 1024-1100 < 0 and 768-800 < 0, both pulled to 0.
      {"larger than the screen", QRect(0, 0, 1100, 800), QRect(0, 0, 1024, 768), screen,
       QPoint(0, 0)},
      // A second screen to the right: its own edges count.
      // 1900 + (200-300)/2 = 1850; its right edge 2150 is within 1024 + 1280 = 2304.
      {"screen with an origin", QRect(0, 0, 300, 100), QRect(1900, 10, 200, 100),
       QRect(1024, 0, 1280, 1024), QPoint(1850, 10)},
      // 2200 + (200-300)/2 = 2150, right 2450 > 2304: 2004.
      {"screen with an origin, right overflow", QRect(0, 0, 300, 100),
       QRect(2200, 10, 200, 100), QRect(1024, 0, 1280, 1024), QPoint(2004, 10)},
      // 1000 + (200-300)/2 = 950 < 1024: pulled to the screen's left edge.
      {"screen with an origin, left of it", QRect(0, 0, 300, 100), QRect(1000, 10, 200, 100),
       QRect(1024, 0, 1280, 1024), QPoint(1024, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CenteredFormPosition(c.form, c.main, c.screen), c.expected);
  }
}

TEST(FormPlacementTest, MovesTheFormOverTheMainWindow) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_GE(available.width(), 400);
  ASSERT_GE(available.height(), 300);

  QWidget mainWindow;
  mainWindow.setGeometry(available.x() + 10, available.y() + 20, 300, 200);
  mainWindow.show();
  QWidget form;
  form.resize(100, 60);
  CenterFormOnMainForm(&form, &mainWindow);

  // (300-100)/2 = 100 and (200-60)/2 = 70 from the main window's corner
  // (offscreen windows have no frame).
  EXPECT_EQ(form.pos(), QPoint(available.x() + 110, available.y() + 90));
  // Placed by the program: Qt will not place it again when it is shown.
  EXPECT_TRUE(form.testAttribute(Qt::WA_Moved));

  // Without a main window: the middle of the screen.
  QWidget lone;
  lone.resize(100, 60);
  CenterFormOnMainForm(&lone, nullptr);
  EXPECT_EQ(lone.pos(), QPoint(available.x() + (available.width() - 100) / 2,
                               available.y() + (available.height() - 60) / 2));
}

}  // namespace
}  // namespace kivo
