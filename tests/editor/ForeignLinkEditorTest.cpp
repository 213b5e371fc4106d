// The record editor on a family in a shared folder where another coder left
// links: a link at the input, the reject list or the crash-recovery file
// made by another user is read only when it leads to that user's own file.
// Else the opening, the restore or the close says which link it is and who
// made it, and nothing of the file it leads to reaches the folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/KivoEdit.h"
#include "engine/RunFiles.h"
#include "shared/ScriptedUserInterface.h"
#include "support/ForeignLinks.h"

namespace kivo::editor {
namespace {

using test::ForeignLinkLayout;
using test::Who;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A record of 261 characters: the key with certificate number, and note in
// the certifier field, which tells the files apart.
std::string Record(const std::string& number, const std::string& note) {
  std::string line(261, ' ');
  line.replace(0, 12, "2009NY" + number);
  line.replace(12, 25, "1004230120000000000001234");
  line[41] = 'N';
  line.replace(50, 4, "I219");
  line.replace(188, note.size(), note);
  line[218] = '3';
  line[260] = '.';
  return line;
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class ForeignLinkEditorTest : public ::testing::Test {
 protected:
  ForeignLinkEditorTest() {
    layout.PutFile(layout.Private("PRIVATE.KIN"), Private(), Who::Coder, 0600);
    layout.PutFile(layout.Private("PRIVATE.KRJ"), "NY3000001\r\n", Who::Coder, 0600);
    layout.PutFile(layout.Theirs("THEIRS.KIN"), Theirs(), Who::OtherCoder, 0644);
    layout.PutFile(layout.Shared("DEMO.KIN"), Shared(), Who::Coder, 0664);
  }

  static std::string Private() { return CrLf({Record("000001", "PRIVATE"), Record("000002", "PRIVATE")}); }
  static std::string Theirs() { return CrLf({Record("000001", "THEIRS")}); }
  static std::string Shared() { return CrLf({Record("000001", "SHARED"), Record("000003", "SHARED")}); }

  // The editor opened by the coder on name of the shared folder in mode,
  // answering answer to the recovery question (0: none is asked), and
  // closed when close; check is then given the editor and what it said.
  void Edit(const std::string& name, TEditMode mode, int answer, bool close,
            const std::function<void(const TKivoEdit&, const std::vector<std::string>&)>& check) {
    ASSERT_TRUE(layout.AsCoder([&] {
      ScriptedUserInterface ui;
      ScopedUserInterface scoped(ui);
      engine::RunFiles run;
      run.SetRunFileNames(layout.Shared("DEMO.KIN"), "");
      EditorEnvironment environment;
      environment.runFiles = &run;
      if (answer != 0) ui.QueueAnswer(answer, "Crash recovery file found.");
      TKivoEdit edit(layout.Shared(name), mode, environment);
      if (close) edit.RotateRecoveryFiles();
      EXPECT_TRUE(ui.AllAnswersUsed());
      check(edit, ui.Messages());
    }));
  }

  ForeignLinkLayout layout;
};

// The other coder's link to the coder's private file, at each file the
// editor reads: refused with the link and its owner named; the files stay
// as they were, and no byte of the private file is in the folder.
TEST_F(ForeignLinkEditorTest, AnotherCodersLinkToTheCodersFileIsNotRead) {
  if (!ForeignLinkLayout::HasOtherUsers()) GTEST_SKIP() << "another coder's link needs another user (root)";
  const std::string other = layout.NameOf(Who::OtherCoder);
  struct Case {
    const char* what;
    std::string link;
    std::string target;
    std::string open;
    TEditMode mode;
    int answer;
    bool close;
    bool opened;
    std::string message;
  };
  const std::string ski = layout.Shared("DEMO.SKI");
  const std::vector<Case> cases = {
      {"the recovery file set aside at the close", "DEMO.SKI", "PRIVATE.KIN", "DEMO.KIN", emAllInput, mrNo, true, true,
       "Unable to set aside the crash recovery file - " + ski + "\n" + ForeignLinkLayout::Refusal(ski, other)},
      {"the recovery file restored", "DEMO.SKI", "PRIVATE.KIN", "DEMO.KIN", emAllInput, mrYes, false, true,
       "Unable to restore the crash recovery file - " + ski + "\n" + ForeignLinkLayout::Refusal(ski, other)},
      {"the input", "LINK.KIN", "PRIVATE.KIN", "LINK.KIN", emAllInput, 0, false, false,
       "Unable to open file - " + layout.Shared("LINK.KIN") + "\n" +
           ForeignLinkLayout::Refusal(layout.Shared("LINK.KIN"), other)},
      {"the reject list", "DEMO.KRJ", "PRIVATE.KRJ", "DEMO.KRJ", emKivoRejects, 0, false, false,
       "Unable to open file - " + layout.Shared("DEMO.KRJ") + "\n" +
           ForeignLinkLayout::Refusal(layout.Shared("DEMO.KRJ"), other)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layout.MakeLink(layout.Private(c.target), layout.Shared(c.link), Who::OtherCoder);
    Edit(c.open, c.mode, c.answer, c.close, [&](const TKivoEdit& edit, const std::vector<std::string>& messages) {
      EXPECT_EQ(edit.Opened, c.opened);
      EXPECT_THAT(messages, ElementsAre(c.message));
      if (c.opened) {
        EXPECT_EQ(CrLf(edit.Records()), Shared());
      }
    });
    EXPECT_EQ(test::ReadFileBytes(layout.Shared("DEMO.KIN")), Shared());
    struct stat info {};
    EXPECT_EQ(::lstat(layout.Shared(c.link).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_THAT(layout.FilesHolding("PRIVATE"), IsEmpty());
    EXPECT_THAT(layout.FilesHolding("NY3000001"), IsEmpty());
    EXPECT_FALSE(test::FileExists(layout.Shared("TEMPREJ.KRJ")));
    ASSERT_EQ(::unlink(layout.Shared(c.link).c_str()), 0);
  }
}

// A recovery file that is a link to a file of its maker's own is restored
// as a file would be: the other coder's link to their own file, and the
// coder's own link to their private file.
TEST_F(ForeignLinkEditorTest, ALinkToAFileOfItsMakersOwnIsRestored) {
  struct Case {
    const char* what;
    Who maker;
    std::string target;
    std::string bytes;
  };
  for (const Case& c : {Case{"the other coder's link to their file", Who::OtherCoder, layout.Theirs("THEIRS.KIN"), Theirs()},
                        Case{"the coder's link to their file", Who::Coder, layout.Private("PRIVATE.KIN"), Private()}}) {
    if (c.maker == Who::OtherCoder && !ForeignLinkLayout::HasOtherUsers()) continue;
    SCOPED_TRACE(c.what);
    layout.PutFile(layout.Shared("DEMO.KIN"), Shared(), Who::Coder, 0664);
    layout.MakeLink(c.target, layout.Shared("DEMO.SKI"), c.maker);
    Edit("DEMO.KIN", emAllInput, mrYes, false, [&](const TKivoEdit& edit, const std::vector<std::string>& messages) {
      EXPECT_TRUE(edit.Opened);
      EXPECT_THAT(messages, ElementsAre("File restored."));
      EXPECT_EQ(CrLf(edit.Records()), c.bytes);
    });
    EXPECT_EQ(test::ReadFileBytes(layout.Shared("DEMO.KIN")), c.bytes);
    EXPECT_EQ(test::ReadFileBytes(layout.Shared("DEMO.KI$")), Shared());
    EXPECT_FALSE(test::FileExists(layout.Shared("DEMO.SKI")));
    // The file the link led to is left as it was.
    EXPECT_EQ(test::ReadFileBytes(c.target), c.bytes);
  }
}

}  // namespace
}  // namespace kivo::editor
