// Help, links and the please-wait box without windows: the help topic's
// address, what a window-less run says, which addresses may reach the
// desktop, and what the console and scripted user interfaces do with them.
#include "shared/HelpFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/ConsoleUserInterface.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;

TEST(HelpFileTest, TopicAddressesAreFileUrlsWithTheContextAsAnchor) {
  EXPECT_EQ(HelpTopicUrl("/opt/kivo/HALVHelp.html", 240), "file:///opt/kivo/HALVHelp.html#240");
  EXPECT_EQ(HelpTopicUrl("/opt/kivo/HALVHelp.html", kHelpContents), "file:///opt/kivo/HALVHelp.html");
  // Unsafe bytes are percent-encoded one by one while '/' separators stay: a blank becomes %20,
  // the byte 0xE9 becomes %E9, and a '#' in a folder name becomes %23 so it cannot be read as the
  // start of the fragment.
  EXPECT_EQ(HelpTopicUrl("/my kivo/#1/H\xE9.html", 36), "file:///my%20kivo/%231/H%E9.html#36");
}

TEST(HelpFileTest, WithoutAWindowTheTopicIsNamedOrTheHelpSaidMissing) {
  test::TempDir dir;
  // An existing folder without HALVHelp.html and an empty folder name both give the not-installed
  // text.
  EXPECT_EQ(HelpTopicText(dir.path(), 240), kHelpNotInstalled);
  EXPECT_EQ(HelpTopicText("", 240), kHelpNotInstalled);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("HALVHelp.html"), "<html></html>"));
  EXPECT_EQ(HelpTopicText(dir.path(), 240), "Help: file://" + dir.path() + "HALVHelp.html#240");
  EXPECT_FALSE(ProgramFolder().empty());
  // Callers can append a file name to ProgramFolder without adding a separator.
  EXPECT_EQ(ProgramFolder().back(), '/');
}

TEST(HelpFileTest, OnlyHttpHttpsAndMailtoMayBeOpened) {
  // The scheme is matched at the start of the address only and without regard to case, so
  // "example.org/http:" fails, while a bare "http" without its colon fails too.
  const std::pair<const char*, bool> cases[] = {
      {"http://example.org/", true},   {"HTTPS://example.org/", true}, {"mailto:a@example.org", true},
      {"file:///etc/passwd", false},   {"ftp://example.org/", false},  {"javascript:alert(1)", false},
      {"example.org/http:", false},    {"/usr/bin/xterm", false},      {"", false},
      {"http", false},
  };
  for (const auto& [url, openable] : cases) EXPECT_EQ(IsOpenableUrl(url), openable) << url;
}

TEST(HelpFileTest, TheScriptedInterfaceRecordsBoxesHelpAndLinks) {
  ScriptedUserInterface ui;
  // While scope lives, the free functions ShowPleaseWait, ShowHelp and OpenUrl go through ui,
  // which records each call.
  ScopedUserInterface scope(ui);
  {
    const auto box = ShowPleaseWait("Attention!", "Opening database . . .");
    ASSERT_EQ(ui.PleaseWaits().size(), 1u);
    EXPECT_TRUE(ui.PleaseWaits()[0].open);
    EXPECT_EQ(ui.PleaseWaits()[0].caption, "Attention!");
    EXPECT_EQ(ui.PleaseWaits()[0].text, "Opening database . . .");
  }
  // Destroying the object ShowPleaseWait returned, at the end of the block, closes the recorded
  // box.
  EXPECT_FALSE(ui.PleaseWaits()[0].open);

  ShowHelp(240);
  ShowHelpContents();
  EXPECT_THAT(ui.HelpRequests(), ElementsAre(240, kHelpContents));

  EXPECT_TRUE(OpenUrl("http://example.org/"));
  // An address of another kind never reaches the desktop.
  EXPECT_FALSE(OpenUrl("file:///etc/passwd"));
  // A refused openable address is still recorded and reported as not opened, while the file:
  // address above never reached the desktop at all.
  ui.SetDesktopOpensUrls(false);
  EXPECT_FALSE(OpenUrl("mailto:a@example.org"));
  EXPECT_THAT(ui.OpenedUrls(), ElementsAre("http://example.org/", "mailto:a@example.org"));
}

TEST(HelpFileTest, TheConsoleWritesWhatItCannotShow) {
  ConsoleUserInterface console;
  testing::internal::CaptureStderr();
  { const auto box = console.ShowPleaseWait("Attention!", "Checking . . ."); }
  const bool opened = console.OpenUrl("http://example.org/");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(opened);
  EXPECT_EQ(err,
            "KIVO: Checking . . .\n"
            "KIVO: http://example.org/ was not opened (no display)\n");
}

}  // namespace
}  // namespace kivo
