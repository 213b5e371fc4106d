// Links that another coder leaves in a shared folder: the reads of a family
// file (the open, the stream, the copy of LinkOrCopyFile and of a commit's
// StageCopy) follow a link that another user made only to a file of that
// same user, and else are refused naming the link and its owner, with
// nothing of the file they lead to written anywhere. The coder's own links
// and root's are followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "support/ForeignLinks.h"

namespace kivo::sys {
namespace {

using test::ForeignLinkLayout;
using test::Who;
using ::testing::IsEmpty;

// The whole content of the open descriptor fd, which it closes.
std::string ReadAndClose(int fd) {
  std::string bytes;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

TEST(ForeignLinkTest, AnotherUsersLinkIsFollowedOnlyToThatUsersOwnFile) {
  constexpr uid_t kSelf = 1000;
  constexpr uid_t kOther = 1001;
  constexpr uid_t kThird = 1002;
  struct Case {
    uid_t link, file;
    bool followed;
  };
  for (const Case& c : {Case{kSelf, kSelf, true}, Case{kSelf, kOther, true}, Case{0, kSelf, true},
                        Case{0, kOther, true}, Case{kOther, kOther, true}, Case{kOther, kSelf, false},
                        Case{kOther, kThird, false}, Case{kOther, 0, false}}) {
    EXPECT_EQ(MayFollowLink(c.link, c.file, kSelf), c.followed) << "link of " << c.link << " to a file of " << c.file;
  }
  // Root's own reads: another user's link leads only to that user's files.
  EXPECT_TRUE(MayFollowLink(0, kOther, 0));
  EXPECT_FALSE(MayFollowLink(kOther, 0, 0));
  EXPECT_FALSE(MayFollowLink(kOther, kThird, 0));
}

// Each way a family file is read, through a link in the shared folder that
// the coder opens: followed (the file's bytes read, copied and committed)
// or refused with the sentence that names the link and its owner, and then
// no byte of the file in the shared folder or its staging folder.
TEST(ForeignLinkTest, EveryReadOfAFamilyFileChecksWhoMadeTheLink) {
  ForeignLinkLayout layout;
  const std::string secret = "the coder's private records\r\n";
  const std::string theirs = "the other coder's own records\r\n";
  const std::string roots = "root's records\r\n";
  layout.PutFile(layout.Private("SECRET.KIN"), secret, Who::Coder, 0600);
  layout.PutFile(layout.Theirs("OWN.KIN"), theirs, Who::OtherCoder, 0644);
  layout.PutFile(layout.Top("ROOT.KIN"), roots, Who::Root, 0644);

  struct Case {
    const char* what;
    Who maker;
    std::string target;    // as the link holds it
    std::string bytes;     // of the file it leads to
    bool followed;
    bool needsOtherUsers;  // a link or file of the other coder's or root's
  };
  const std::vector<Case> cases = {
      {"the coder's own link, relative", Who::Coder, "../private/SECRET.KIN", secret, true, false},
      {"root's link to the coder's file", Who::Root, layout.Private("SECRET.KIN"), secret, true, true},
      {"the other coder's link to their own file", Who::OtherCoder, layout.Theirs("OWN.KIN"), theirs, true, true},
      {"the other coder's link to the coder's file", Who::OtherCoder, layout.Private("SECRET.KIN"), secret, false,
       true},
      {"the other coder's relative link to the coder's file", Who::OtherCoder, "../private/SECRET.KIN", secret, false,
       true},
      {"the other coder's link to root's file", Who::OtherCoder, layout.Top("ROOT.KIN"), roots, false, true},
      {"the other coder's link to their link to the coder's file", Who::OtherCoder, "HOP.KIN", secret, false, true},
  };
  if (ForeignLinkLayout::HasOtherUsers()) layout.MakeLink(layout.Private("SECRET.KIN"), layout.Shared("HOP.KIN"),
                                                          Who::OtherCoder);
  for (const Case& c : cases) {
    if (c.needsOtherUsers && !ForeignLinkLayout::HasOtherUsers()) continue;
    SCOPED_TRACE(c.what);
    const std::string link = layout.Shared("DEMO.KIN");
    layout.MakeLink(c.target, link, c.maker);
    const std::string refusal = ForeignLinkLayout::Refusal(link, layout.NameOf(c.maker));
    ASSERT_TRUE(layout.AsCoder([&] {
      // The open and the stream.
      errno = 0;
      const int fd = OpenRegularFile(link);
      if (c.followed) {
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(ReadAndClose(fd), c.bytes);
      } else {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, kForeignLink);
        EXPECT_EQ(OpenErrorText(kForeignLink), refusal);
        EXPECT_EQ(ErrorText(kForeignLink), refusal);
      }
      std::FILE* stream = OpenRegularStream(link);
      EXPECT_EQ(stream != nullptr, c.followed);
      if (stream != nullptr) std::fclose(stream);

      // A copy beside the link, and a commit's copy of it.
      errno = 0;
      EXPECT_EQ(LinkOrCopyFile(link, layout.Shared("DEMO.KI2")), c.followed);
      if (!c.followed) {
        EXPECT_EQ(errno, kForeignLink);
      }
      FileCommit commit(link);
      ASSERT_TRUE(commit.Ready()) << commit.Problem();
      errno = 0;
      const bool staged = commit.StageCopy(link, layout.Shared("DEMO.ANS"));
      EXPECT_EQ(staged, c.followed);
      if (staged) {
        EXPECT_TRUE(commit.Commit()) << commit.Problem();
      } else {
        EXPECT_EQ(errno, kForeignLink);
        EXPECT_EQ(ErrorText(errno), refusal);
      }
    }));
    if (c.followed) {
      EXPECT_EQ(test::ReadFileBytes(layout.Shared("DEMO.KI2")), c.bytes);
      EXPECT_EQ(test::ReadFileBytes(layout.Shared("DEMO.ANS")), c.bytes);
    } else {
      EXPECT_FALSE(test::FileExists(layout.Shared("DEMO.KI2")));
      EXPECT_FALSE(test::FileExists(layout.Shared("DEMO.ANS")));
      EXPECT_THAT(layout.FilesHolding(c.bytes), IsEmpty());
    }
    // The link itself is left as it was.
    struct stat info {};
    EXPECT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    for (const char* name : {"DEMO.KIN", "DEMO.KI2", "DEMO.ANS"}) ::unlink(layout.Shared(name).c_str());
  }
}

// A link is followed from the folder it lies in, whatever the program's
// current folder; a link that leads nowhere, or to something that is no
// regular file, is refused as the file it leads to would be.
TEST(ForeignLinkTest, ALinksTargetIsFoundFromItsOwnFolder) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0700), 0);
  ASSERT_TRUE(test::WriteFileBytes(dir.File("sub/DATA.KIN"), "beside the link"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("DATA.KIN"), "in the folder above"));
  ASSERT_EQ(::symlink("DATA.KIN", dir.File("sub/NEAR.KIN").c_str()), 0);
  ASSERT_EQ(::symlink("NONE.KIN", dir.File("sub/GONE.KIN").c_str()), 0);
  ASSERT_EQ(::symlink(".", dir.File("sub/HERE.KIN").c_str()), 0);
  ASSERT_EQ(::symlink("LOOP.KIN", dir.File("sub/LOOP.KIN").c_str()), 0);

  const int fd = OpenRegularFile(dir.File("sub/NEAR.KIN"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAndClose(fd), "beside the link");
  // Relative to a folder opened by descriptor, as a commit finds a source.
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const int at = OpenRegularFileAt(folder, "sub/NEAR.KIN", dir.File("sub/NEAR.KIN"));
  ASSERT_GE(at, 0);
  EXPECT_EQ(ReadAndClose(at), "beside the link");
  ::close(folder);

  struct Case {
    const char* name;
    int error;
  };
  for (const Case& c : {Case{"sub/GONE.KIN", ENOENT}, Case{"sub/HERE.KIN", EISDIR}, Case{"sub/LOOP.KIN", ELOOP}}) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(OpenRegularFile(dir.File(c.name)), -1);
    EXPECT_EQ(errno, c.error);
  }
}

}  // namespace
}  // namespace kivo::sys
