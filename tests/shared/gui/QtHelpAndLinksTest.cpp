// Help and links of the Qt user interface: the help page next to the
// program at the context's anchor, the message when it is not installed,
// and which addresses reach the desktop (recorded, never opened).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QUrl>

#include "shared/HelpFile.h"
#include "shared/ScriptedUserInterface.h"
#include "shared/gui/QtUserInterface.h"
#include "support/TestFiles.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Receives the addresses that the desktop is asked to open, so that no test
// starts a browser.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};

// Routes the schemes to a recorder for the test's duration.
struct Desktop {
  UrlRecorder recorder;
  Desktop() {
    for (const char* scheme : {"file", "http", "https", "mailto", "ftp"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
  }
  ~Desktop() {
    for (const char* scheme : {"file", "http", "https", "mailto", "ftp"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  std::vector<std::string> Opened() const {
    std::vector<std::string> urls;
    for (const QUrl& url : recorder.urls) urls.push_back(url.toString().toStdString());
    return urls;
  }
};

TEST(QtHelpAndLinksTest, HelpOpensThePageNextToTheProgramOrSaysItIsNotInstalled) {
  ScriptedUserInterface messages;
  ScopedUserInterface scope(messages);
  Desktop desktop;
  QtUserInterface ui;
  const QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/HALVHelp.html");
  ASSERT_FALSE(QFile::exists(page)) << "a help page lies next to the test program";

  ui.ShowHelp(240);
  EXPECT_THAT(messages.Messages(), ElementsAre(kHelpNotInstalled));
  EXPECT_THAT(desktop.Opened(), IsEmpty());

  ASSERT_TRUE(test::WriteFileBytes(page.toStdString(), "<html></html>"));
  messages.Clear();
  ui.ShowHelp(240);
  ui.ShowHelpContents();
  QFile::remove(page);
  const std::string url = "file://" + page.toStdString();
  EXPECT_THAT(desktop.Opened(), ElementsAre(url + "#240", url));
  EXPECT_THAT(messages.Messages(), IsEmpty());
}

TEST(QtHelpAndLinksTest, OnlyHttpHttpsAndMailtoReachTheDesktop) {
  Desktop desktop;
  QtUserInterface ui;
  EXPECT_TRUE(ui.OpenUrl("http://example.org/manual?code=I10"));
  EXPECT_TRUE(ui.OpenUrl("HTTPS://example.org/"));
  EXPECT_TRUE(ui.OpenUrl("mailto:support@example.org"));
  for (const char* refused : {"ftp://example.org/", "file:///etc/passwd", "javascript:alert(1)", "example.org",
                              "/usr/bin/xterm", ""}) {
    EXPECT_FALSE(ui.OpenUrl(refused)) << refused;
  }
  EXPECT_THAT(desktop.Opened(),
              ElementsAre("http://example.org/manual?code=I10", "https://example.org/", "mailto:support@example.org"));
}

}  // namespace
}  // namespace kivo

#include "QtHelpAndLinksTest.moc"
