// The please-wait box: its window and controls, its two placements, and the
// Qt user interface's please-wait box, painted before its creator goes on
// working and closed when its object goes.
#include "shared/gui/MsgDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include "shared/gui/QtUserInterface.h"

namespace kivo {
namespace {

TEST(MsgDialogTest, WindowAndControls) {
  TMsgDialog box;
  EXPECT_EQ(box.windowTitle(), QStringLiteral("Attention!"));
  EXPECT_EQ(box.size(), QSize(356, 154));
  EXPECT_FALSE(box.isModal());
  EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(box.Cancelled);
  auto* text = box.findChild<QLabel*>(QStringLiteral("MessageTxt"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text, box.MessageTxt());
  EXPECT_TRUE(text->alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(text->font().bold());
  EXPECT_EQ(text->font().pointSize(), 12);
  EXPECT_EQ(text->size(), QSize(341, 70));
  auto* busy = box.findChild<QProgressBar*>(QStringLiteral("Animate"));
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->maximum(), 0);  // a busy indicator, not a measure
  auto* cancel = box.findChild<QPushButton*>(QStringLiteral("CancelBtn"));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), QStringLiteral("&Cancel"));
  EXPECT_TRUE(cancel->isHidden());
  EXPECT_FALSE(cancel->isEnabled());
}

TEST(MsgDialogTest, CentredOnAFormByHalvesRoundedTowardZero) {
  EXPECT_EQ(MsgDialogPosition(QRect(100, 50, 401, 301), QSize(356, 154)), QPoint(122, 123));
  EXPECT_EQ(MsgDialogPosition(QRect(0, 0, 101, 51), QSize(357, 155)), QPoint(-128, -52));

  QWidget form;
  form.setGeometry(100, 50, 401, 301);
  TMsgDialog box(form);
  EXPECT_EQ(box.parentWidget(), nullptr);
  EXPECT_EQ(box.pos(), QPoint(100 + 200 - box.frameGeometry().width() / 2,
                              50 + 150 - box.frameGeometry().height() / 2));
}

// Counts the paintings of the please-wait box's text that reach the screen:
// those made while its window is exposed (before, the window system shows
// nothing of them).
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget != nullptr && widget->objectName() == QLatin1String("MessageTxt")) {
      const QWindow* window = widget->window()->windowHandle();
      if (window != nullptr && window->isExposed()) ++paints;
    }
    return false;
  }
};

TMsgDialog* OpenPleaseWaitBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<TMsgDialog*>(widget); box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

TEST(MsgDialogTest, ThePleaseWaitBoxIsPaintedAtOnceAndClosesWithItsObject) {
  PaintCounter counter;
  qApp->installEventFilter(&counter);
  QtUserInterface ui;
  {
    const auto handle = ui.ShowPleaseWait("Sequence Check", "Checking certificate numbers . . .");
    // No event loop has run since: what shows was painted by the call, in a
    // window already exposed.
    EXPECT_GE(counter.paints, 1);
    TMsgDialog* box = OpenPleaseWaitBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->windowHandle()->isExposed());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Sequence Check"));
    EXPECT_EQ(box->MessageTxt()->text(), QStringLiteral("Checking certificate numbers . . ."));
  }
  qApp->removeEventFilter(&counter);
  EXPECT_EQ(OpenPleaseWaitBox(), nullptr);
}

}  // namespace
}  // namespace kivo
