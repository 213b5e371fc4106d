// The backup and the restore in a shared folder where another coder left
// links: a source of the backup, or the archive a restore reads, that is a
// link another user made is read only when it leads to that user's own
// file; else the work stops naming the link and its owner, and no archive
// and no restored file holds anything of the file it leads to.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/Backup.h"
#include "platform/zip/ZipArchive.h"
#include "shared/ScriptedUserInterface.h"
#include "support/ForeignLinks.h"

namespace kivo::app {
namespace {

using test::ForeignLinkLayout;
using test::Who;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ForeignLinkBackupTest : public ::testing::Test {
 protected:
  ForeignLinkBackupTest() {
    layout.PutFile(layout.Private("PRIVATE.VIN"), "the coder's private records\r\n", Who::Coder, 0600);
    layout.PutFile(layout.Theirs("THEIRS.VIN"), "the other coder's records\r\n", Who::OtherCoder, 0644);
    layout.PutFile(layout.Shared("DEMO.KIN"), "the family's input\r\n", Who::Coder, 0664);
  }

  // The backup of DEMO into the shared folder, by the coder; check is given
  // its result and what it said.
  void BackUp(const std::function<void(bool, const std::vector<std::string>&)>& check) {
    ASSERT_TRUE(layout.AsCoder([&] {
      ScriptedUserInterface ui;
      ScopedUserInterface scoped(ui);
      TBackupWork work;
      work.DataDir = layout.Shared();
      work.TargetDir = layout.Shared();
      work.ArchiveName = "DEMO.KBK";
      work.Extension = ".KBK";
      const bool done = work.BackupFiles();
      check(done, ui.Messages());
    }));
  }

  // The archive's members and their bytes.
  static std::vector<std::string> Members(const std::string& path) {
    std::vector<std::string> members;
    zip::ZipArchive archive;
    EXPECT_TRUE(archive.Open(path)) << path;
    for (const auto& member : archive.Members()) members.push_back(member.name);
    return members;
  }

  ForeignLinkLayout layout;
};

TEST_F(ForeignLinkBackupTest, ABackupSourceThatIsAnotherCodersLinkToTheCodersFileStopsTheBackup) {
  if (!ForeignLinkLayout::HasOtherUsers()) GTEST_SKIP() << "another coder's link needs another user (root)";
  const std::string link = layout.Shared("DEMO.VIN");
  layout.MakeLink(layout.Private("PRIVATE.VIN"), link, Who::OtherCoder);
  BackUp([&](bool done, const std::vector<std::string>& messages) {
    EXPECT_FALSE(done);
    EXPECT_THAT(messages,
                ElementsAre(ForeignLinkLayout::Refusal(link, layout.NameOf(Who::OtherCoder)), "Backup failed"));
  });
  EXPECT_FALSE(test::FileExists(layout.Shared("DEMO.KBK")));
  EXPECT_FALSE(std::filesystem::exists(layout.Shared(".kivo-DEMO")));
  EXPECT_THAT(layout.FilesHolding("private records"), IsEmpty());
}

// The archive's own read of its sources refuses such a link too, whatever
// its caller checked before.
TEST_F(ForeignLinkBackupTest, TheArchiveReadsNoSourceThroughAnotherCodersLinkToTheCodersFile) {
  if (!ForeignLinkLayout::HasOtherUsers()) GTEST_SKIP() << "another coder's link needs another user (root)";
  const std::string link = layout.Shared("DEMO.VIN");
  layout.MakeLink(layout.Private("PRIVATE.VIN"), link, Who::OtherCoder);
  const std::string archive = layout.Shared("DEMO.KBK");
  ASSERT_TRUE(layout.AsCoder([&] {
    const zip::ZipResult written =
        zip::WriteZipArchive(archive, {{"DEMO.KIN", layout.Shared("DEMO.KIN")}, {"DEMO.VIN", link}});
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.error, archive + ": DEMO.VIN: " + link + ": " +
                                 ForeignLinkLayout::Refusal(link, layout.NameOf(Who::OtherCoder)));
  }));
  EXPECT_FALSE(test::FileExists(archive));
  EXPECT_FALSE(std::filesystem::exists(layout.Shared(".kivo-DEMO")));
}

// Links to a file of their maker's own are archived as the file they lead
// to: the coder's link to their private file, the other coder's link to
// theirs.
TEST_F(ForeignLinkBackupTest, ALinkToAFileOfItsMakersOwnIsBackedUp) {
  struct Case {
    Who maker;
    std::string target;
  };
  for (const Case& c : {Case{Who::Coder, layout.Private("PRIVATE.VIN")}, Case{Who::OtherCoder, layout.Theirs("THEIRS.VIN")}}) {
    if (c.maker == Who::OtherCoder && !ForeignLinkLayout::HasOtherUsers()) continue;
    SCOPED_TRACE(c.target);
    layout.MakeLink(c.target, layout.Shared("DEMO.VIN"), c.maker);
    BackUp([&](bool done, const std::vector<std::string>& messages) {
      EXPECT_TRUE(done);
      EXPECT_THAT(messages, ElementsAre("Backup successful"));
    });
    EXPECT_THAT(Members(layout.Shared("DEMO.KBK")), ElementsAre("DEMO.KIN", "DEMO.VIN"));
    zip::ZipArchive archive;
    ASSERT_TRUE(archive.Open(layout.Shared("DEMO.KBK")));
    test::TempDir out;
    ASSERT_TRUE(archive.Extract({"DEMO.VIN"}, out.path(), {}));
    EXPECT_EQ(test::ReadFileBytes(out.File("DEMO.VIN")), test::ReadFileBytes(c.target));
    for (const char* name : {"DEMO.VIN", "DEMO.KBK", "DEMO.KB$"}) ::unlink(layout.Shared(name).c_str());
  }
}

// A restore whose chosen archive is another coder's link to the coder's own
// archive: refused naming the link, nothing extracted.
TEST_F(ForeignLinkBackupTest, ARestoreReadsNoArchiveThroughAnotherCodersLinkToTheCodersFile) {
  if (!ForeignLinkLayout::HasOtherUsers()) GTEST_SKIP() << "another coder's link needs another user (root)";
  const std::string own = layout.Private("OWN.KBK");
  ASSERT_TRUE(zip::WriteZipArchive(own, {{"SECRET.KIN", layout.Private("PRIVATE.VIN")}}));
  ASSERT_EQ(::chown(own.c_str(), layout.UidOf(Who::Coder), ForeignLinkLayout::kGroup), 0);
  ASSERT_EQ(::chmod(own.c_str(), 0600), 0);
  const std::string link = layout.Shared("DEMO.KBK");
  layout.MakeLink(own, link, Who::OtherCoder);
  ASSERT_TRUE(layout.AsCoder([&] {
    ScriptedUserInterface ui;
    ScopedUserInterface scoped(ui);
    TBackupWork work;
    work.InitForRestore();
    work.DataDir = layout.Shared();
    work.TargetDir = layout.Shared();
    work.Extension = "*.KBK";
    work.ChooseArchive = [&](TFileCmDlgInfo& info) {
      info.FileName = link;
      return true;
    };
    EXPECT_FALSE(work.RestoreFromBackup());
    EXPECT_THAT(ui.Messages(),
                ElementsAre(link + ": " + ForeignLinkLayout::Refusal(link, layout.NameOf(Who::OtherCoder))));
  }));
  EXPECT_FALSE(test::FileExists(layout.Shared("SECRET.KIN")));
  EXPECT_THAT(layout.FilesHolding("private records"), IsEmpty());
}

}  // namespace
}  // namespace kivo::app
