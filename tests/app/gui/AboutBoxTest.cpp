// The about box offscreen: its texts and presets, the links handed to the
// desktop (the e-mail with "mailto:"), help context 3 and OK.
#include "app/gui/AboutBox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "shared/ScriptedUserInterface.h"

namespace kivo::app {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Sends one press and one release straight to the widget at its centre, with no real mouse. The
// release carries Qt::NoButton as the buttons still held, as a real release does. The optional
// button lets a test check that a right click opens nothing.
void Click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton) {
  const QPointF at = QPointF(widget->rect().center());
  const QPointF global = QPointF(widget->mapToGlobal(widget->rect().center()));
  QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

// Gathers the text of every QLabel under the box, in findChildren order, so a test can look for a
// caption without knowing which label holds it.
std::vector<std::string> LabelTexts(const QWidget& box) {
  std::vector<std::string> texts;
  for (const QLabel* label : box.findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
  return texts;
}

// A box that is built and never filled shows "-Not Set-" as its product name and version. The
// labels found by object name must be the very pointers the box exposes as public members.
TEST(AboutBoxTest, ShowsTheProductBlockAndTheProjectsOwnSupportTexts) {
  TAboutBox box;
  EXPECT_EQ(box.objectName(), QStringLiteral("AboutBox"));
  ASSERT_EQ(box.findChild<QLabel*>(QStringLiteral("ProductName")), box.ProductName);
  ASSERT_EQ(box.findChild<QLabel*>(QStringLiteral("Version")), box.Version);
  EXPECT_EQ(box.ProductName->text(), QStringLiteral("-Not Set-"));
  EXPECT_EQ(box.Version->text(), QStringLiteral("-Not Set-"));
  const std::vector<std::string> texts = LabelTexts(box);
  for (const char* text : {"Product Name:", "Version:", "Technical Support", "Shipment Info: "})
    EXPECT_THAT(texts, Contains(std::string(text)));
  // Placeholder addresses only: no organisation stands behind them.
  for (const QLabel* link : {static_cast<QLabel*>(box.EmailLbl), static_cast<QLabel*>(box.WebPageLbl),
                             static_cast<QLabel*>(box.ShipmentDocLbl)}) {
    // Each of the three link labels shows a placeholder address and a pointing-hand cursor.
    EXPECT_THAT(link->text().toStdString(), HasSubstr("example.org"));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  }
  // OK is the default button, so Enter in the box presses it.
  EXPECT_TRUE(box.OKButton->isDefault());
  EXPECT_EQ(box.OKButton->text(), QStringLiteral("OK"));
}

// For this scope the ScopedUserInterface puts the scripted interface in place, so opened links and
// help requests are recorded rather than passed to the desktop.
TEST(AboutBoxTest, TheLinksReachTheDesktopAndF1AsksForItsHelp) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  TAboutBox box;
  // Sizes the box before the clicks, which aim at the centre of each label's rectangle.
  box.resize(500, 300);
  Click(box.EmailLbl);
  Click(box.WebPageLbl);
  Click(box.ShipmentDocLbl);
  // Another button and the plain labels open nothing.
  Click(box.WebPageLbl, Qt::RightButton);
  Click(box.HelplineLbl);
  Click(box.CompanyLbl);
  // The links are recorded in click order and only the e-mail gets the "mailto:" prefix. The right
  // click and the two plain labels add nothing, so exactly three entries are expected.
  EXPECT_THAT(ui.OpenedUrls(), ElementsAre("mailto:" + box.EmailLbl->text().toStdString(),
                                           box.WebPageLbl->text().toStdString(),
                                           box.ShipmentDocLbl->text().toStdString()));
  // None of the clicks asked for help.
  EXPECT_THAT(ui.HelpRequests(), IsEmpty());
  // F1 is sent to the box itself, not to a child, and asks for help context 3.
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(&box, &f1);
  EXPECT_THAT(ui.HelpRequests(), ElementsAre(3));
}

}  // namespace
}  // namespace kivo::app
