// The user-interface seam: the file-error texts, the question helpers and
// their safe answers, the scoped user interface, the console answers and the
// scripted user interface the other tests rely on.
#include "shared/UserInterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "shared/ConsoleUserInterface.h"
#include "shared/ScriptedUserInterface.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using Kind = ScriptedUserInterface::Kind;

// Each code gets a fresh scripted interface and scope, so the single-entry check counts only that
// code's box. Codes 1 and 8 show fixed texts without the name, while codes 2 to 7 put the name
// into the text. ShowFileError returns 0 for every code listed.
TEST(UserInterfaceTest, ShowFileErrorShowsTheTextOfEachCode) {
  const std::string name = "/data/NY09012.KIN";
  struct Case {
    int code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {1, "Insufficient space on hard drive for temp files"},
      {2, "Unable to delete /data/NY09012.KIN"},
      {3, "Unable to rename file - /data/NY09012.KIN"},
      {4, "Unable to sort file - /data/NY09012.KIN"},
      {5, "Unable to create temp file /data/NY09012.KIN"},
      {6, "File /data/NY09012.KIN is empty"},
      {7, "Unable to open file - /data/NY09012.KIN"},
      {8, "Out of memory error"},
  };
  for (const Case& c : cases) {
    ScriptedUserInterface ui;
    // The scope makes ui the interface UI() returns until the loop body ends, so ShowFileError,
    // which takes no interface, reports into ui.
    ScopedUserInterface scope(ui);
    EXPECT_EQ(ShowFileError(c.code, name), 0);
    // ASSERT stops the test before shown()[0] is read when the count is wrong, and streaming
    // c.code names the failing case.
    ASSERT_EQ(ui.shown().size(), 1u) << c.code;
    EXPECT_EQ(ui.shown()[0].kind, Kind::Message);
    EXPECT_EQ(ui.shown()[0].text, c.text);
  }
}

// The name passed does not appear in the expected text, so code 9 uses only the system error text
// after the last dash.
TEST(UserInterfaceTest, ShowFileErrorNineCarriesTheLastSystemError) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  // Set just before the call, because any call in between that sets errno would change the text
  // shown.
  errno = ENOENT;
  EXPECT_EQ(ShowFileError(9, "ignored"), 0);
  EXPECT_THAT(ui.Messages(),
              ElementsAre("Unable to sort - xspawn failed - No such file or directory"));
}

TEST(UserInterfaceTest, ShowFileErrorOutsideTheTableShowsNothing) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  // Codes 0, 10 and -1 lie on both sides of the 1 to 9 table. They still return 0, like the listed
  // codes, but show no box.
  for (int code : {0, 10, -1}) EXPECT_EQ(ShowFileError(code, "X.KIN"), 0);
  EXPECT_TRUE(ui.shown().empty());
}

// A failed commit names its file and reason, except where the disk is full
// (or a size limit met), or where nothing names the file.
TEST(UserInterfaceTest, ShowCommitErrorNamesTheFileUnlessTheDiskIsFull) {
  // full is passed as the fallback text and is also the expected text in the full-disk cases, so
  // those cases check that the fallback is shown as given.
  const std::string full = "Out of disk space.";
  struct Case {
    std::string name;
    int error;
    std::string shown;
  };
  // EISDIR and EACCES give the file and the reason on two lines. ENOSPC, EDQUOT and EFBIG all give
  // the fallback. An empty name gives the fallback even for EIO, and error 0 gives it even with a
  // name.
  const std::vector<Case> cases = {
      {"/data/RUN.KMS", EISDIR, "Unable to write file - /data/RUN.KMS\nIs a directory"},
      {"/data/RUN.VIN", EACCES, "Unable to write file - /data/RUN.VIN\nPermission denied"},
      {"/data/RUN.VIN", ENOSPC, full},
      {"/data/RUN.VIN", EDQUOT, full},
      {"/data/RUN.VIN", EFBIG, full},
      {"", EIO, full},
      {"/data/RUN.VIN", 0, full},
  };
  for (const Case& c : cases) {
    ScriptedUserInterface ui;
    ScopedUserInterface scope(ui);
    // ShowCommitError returns 0 whatever it shows.
    EXPECT_EQ(ShowCommitError(c.name, c.error, full), 0);
    EXPECT_THAT(ui.Messages(), ElementsAre(c.shown)) << c.name << " " << c.error;
  }
}

TEST(UserInterfaceTest, ConfirmYesNoAsksAnInformationBoxWithYesAndNo) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  // The hint "Delete" appears in the question text, so the scripted interface accepts this answer
  // for it. mrYes makes ConfirmYesNo return true, and the unhinted mrNo makes it return false.
  ui.QueueAnswer(mrYes, "Delete");
  ui.QueueAnswer(mrNo);
  EXPECT_TRUE(ConfirmYesNo("Delete the file?"));
  EXPECT_FALSE(ConfirmYesNo("Delete the file?"));
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[0].kind, Kind::Information);
  EXPECT_EQ(ui.shown()[0].buttons, mbYes | mbNo);
  // AllAnswersUsed confirms that both queued answers were taken, one per ConfirmYesNo call.
  EXPECT_TRUE(ui.AllAnswersUsed());
}

TEST(UserInterfaceTest, ConfirmYesNoCancelReturnsThePressedButton) {
  // A fresh interface for each button shows that the queued value comes back unchanged, whichever
  // of the three it is.
  for (int answer : {mrYes, mrNo, mrCancel}) {
    ScriptedUserInterface ui;
    ScopedUserInterface scope(ui);
    ui.QueueAnswer(answer);
    EXPECT_EQ(ConfirmYesNoCancel("Save the changes?"), answer);
    ASSERT_EQ(ui.shown().size(), 1u);
    EXPECT_EQ(ui.shown()[0].kind, Kind::Question);
    EXPECT_EQ(ui.shown()[0].title, "Confirmation");
    EXPECT_EQ(ui.shown()[0].text, "Save the changes?");
  }
}

// With no answer queued and only mbOK, ShowMessageDlg returns mrOk. Texts() lists both boxes in
// order, while Messages() lists only the error box, so the two are recorded as different kinds.
// DebugOut lines go to a separate list.
TEST(UserInterfaceTest, PlainBoxesNeedNoAnswer) {
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  ShowErrorMessage("Cannot open - X.KIN");
  EXPECT_EQ(ShowMessageDlg("Done.", mbOK), mrOk);
  EXPECT_THAT(ui.Texts(), ElementsAre("Cannot open - X.KIN", "Done."));
  EXPECT_THAT(ui.Messages(), ElementsAre("Cannot open - X.KIN"));
  DebugOut("one line");
  EXPECT_THAT(ui.DebugLines(), ElementsAre("one line"));
}

// No is taken whenever it is offered. Otherwise Cancel is taken over OK, Abort over Retry and
// Ignore, and Retry over Ignore. With no buttons the answer is mrNone.
TEST(UserInterfaceTest, SafeAnswerPrefersNoThenCancelThenOk) {
  struct Case {
    DialogButtons buttons;
    int expected;
  };
  const std::vector<Case> cases = {
      {mbYes | mbNo, mrNo},
      {mbYes | mbNo | mbCancel, mrNo},
      {mbOK | mbCancel, mrCancel},
      {mbOK, mrOk},
      {mbAbort | mbRetry | mbIgnore, mrAbort},
      {mbRetry | mbIgnore, mrRetry},
      {0, mrNone},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeAnswer(c.buttons), c.expected) << c.buttons;
}

TEST(UserInterfaceTest, ScopedUserInterfacePutsThePreviousOneBack) {
  // Taken before any scope, so its address can be compared after both scopes have ended; scopes
  // nest like a stack.
  UserInterface& before = UI();
  {
    ScriptedUserInterface outer;
    ScopedUserInterface outerScope(outer);
    {
      ScriptedUserInterface inner;
      ScopedUserInterface innerScope(inner);
      EXPECT_EQ(&UI(), &inner);
    }
    EXPECT_EQ(&UI(), &outer);
  }
  EXPECT_EQ(&UI(), &before);
}

// With no display the console answers each question itself with the safe answer: No for Yes/No, OK
// for OK and Cancel for Yes/No/Cancel. Every box goes to stderr after the "KIVO: " prefix, only
// boxes with a real choice get the "-> answered" suffix, and the second line of a message is
// indented six spaces to line up under the prefix.
TEST(ConsoleUserInterfaceTest, QuestionsTakeTheAnswerThatChangesNothing) {
  ConsoleUserInterface console;
  // Capture starts before the first box, and GetCapturedStderr ends it, so all four writes land in
  // err.
  testing::internal::CaptureStderr();
  const int yesNo = console.ShowInformation("Delete X.KIN?", mbYes | mbNo);
  const int ok = console.ShowInformation("Done.", mbOK);
  const int yesNoCancel = console.AskYesNoCancel("Confirmation", "Save the changes?");
  console.ShowMessage("Two\nlines");
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(yesNo, mrNo);
  EXPECT_EQ(ok, mrOk);
  EXPECT_EQ(yesNoCancel, mrCancel);
  EXPECT_EQ(err,
            "KIVO: Delete X.KIN? -> answered No (no display)\n"
            "KIVO: Done.\n"
            "KIVO: Confirmation: Save the changes? -> answered Cancel (no display)\n"
            "KIVO: Two\n"
            "      lines\n");
}

// Replaces the failure handler of the scripted user interface with one that
// records the complaints, and puts the test main's handler back afterwards.
class RecordedFailures {
 public:
  // The current handler is saved before the new one is installed, so the destructor can restore
  // it. The lambda captures this, so the object must outlive every scripted call that may complain
  // while it is installed.
  RecordedFailures() : previous_(ScriptedUserInterface::GetFailureHandler()) {
    ScriptedUserInterface::SetFailureHandler(
        [this](const std::string& complaint) { complaints.push_back(complaint); });
  }
  ~RecordedFailures() { ScriptedUserInterface::SetFailureHandler(previous_); }
  // Complaints in the order they were raised.
  std::vector<std::string> complaints;

 private:
  ScriptedUserInterface::FailureHandler previous_;
};

TEST(ScriptedUserInterfaceTest, AnswersComeFromTheQueueInOrder) {
  ScriptedUserInterface ui;
  // The hint "disk" matches "Insert a disk". The unhinted mrYes is taken by the next question,
  // whatever its text.
  ui.QueueAnswer(mrRetry, "disk");
  ui.QueueAnswer(mrYes);
  EXPECT_EQ(ui.ShowInformation("Insert a disk", mbRetry | mbCancel), mrRetry);
  EXPECT_EQ(ui.AskYesNoCancel("Confirmation", "Overwrite?"), mrYes);
  EXPECT_TRUE(ui.AllAnswersUsed());
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[0].answer, mrRetry);
  EXPECT_EQ(ui.shown()[1].answer, mrYes);
  // AskYesNoCancel records its buttons as Yes, No and Cancel, although the caller passes no
  // buttons.
  EXPECT_EQ(ui.shown()[1].buttons, mbYes | mbNo | mbCancel);
}

// Each of the four questions raises one complaint and takes SafeAnswer of its buttons. A
// mismatched or out-of-range queued answer is still taken from the queue, which is why
// AllAnswersUsed is true at the end.
TEST(ScriptedUserInterfaceTest, UnexpectedQuestionsFailAndTakeTheSafeAnswer) {
  RecordedFailures failures;
  ScriptedUserInterface ui;

  // Nothing queued.
  EXPECT_EQ(ui.ShowInformation("Delete X.KIN?", mbYes | mbNo), mrNo);
  EXPECT_EQ(ui.AskYesNoCancel("Confirmation", "Save?"), mrCancel);
  // The queued answer was meant for another question.
  ui.QueueAnswer(mrYes, "Overwrite");
  EXPECT_EQ(ui.ShowInformation("Delete X.KIN?", mbYes | mbNo), mrNo);
  // The queued answer is not one of the buttons.
  ui.QueueAnswer(mrCancel);
  EXPECT_EQ(ui.ShowInformation("Delete X.KIN?", mbYes | mbNo), mrNo);

  ASSERT_EQ(failures.complaints.size(), 4u);
  // Complaint 0 names the question asked, and complaint 2 names the hint of the answer that did
  // not fit.
  EXPECT_THAT(failures.complaints[0], ::testing::HasSubstr("Delete X.KIN?"));
  EXPECT_THAT(failures.complaints[2], ::testing::HasSubstr("Overwrite"));
  EXPECT_TRUE(ui.AllAnswersUsed());
  // Questions that complained are still recorded as shown.
  EXPECT_EQ(ui.shown().size(), 4u);
}

TEST(ScriptedUserInterfaceTest, ClockAndFreeSpaceCanBeFixed) {
  ScriptedUserInterface ui;
  // Before SetNow, Now gives a value above 1000000000; after it, the fixed value. FreeDiskBytes
  // gives -1 for a missing folder until a value is fixed, and a fixed 0 is returned even for that
  // folder.
  EXPECT_GT(ui.Now(), 1000000000);
  ui.SetNow(12345);
  EXPECT_EQ(ui.Now(), 12345);
  EXPECT_EQ(ui.FreeDiskBytes("/no/such/folder/"), -1);
  ui.SetFreeDiskBytes(0);
  EXPECT_EQ(ui.FreeDiskBytes("/no/such/folder/"), 0);
}

TEST(ScriptedUserInterfaceTest, ClearForgetsWhatWasShownButKeepsQueuedAnswers) {
  ScriptedUserInterface ui;
  ui.ShowMessage("first");
  ui.ProcessPendingEvents();
  ui.QueueAnswer(mrNo);
  // Clear empties the shown list and resets the count of ProcessPendingEvents calls, but it leaves
  // the answer queue, so the mrNo queued before Clear still answers the question after it.
  ui.Clear();
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(ui.ProcessEventsCalls(), 0);
  EXPECT_FALSE(ui.AllAnswersUsed());
  EXPECT_EQ(ui.ShowInformation("Go on?", mbYes | mbNo), mrNo);
}

}  // namespace
}  // namespace kivo
