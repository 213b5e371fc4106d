// Two coders who share one data folder, through the program itself: the
// kivo2010 batch ("!" DEMO10: the selection and the translation of the
// sample input) run by each coder in a child process that has dropped to
// that coder, and the View menu's KIVO Input listing and the backup's
// removal of the originals through the application core in such a child.
// The coders are two unprivileged users of one group, with umask 002.
//
// In a setgid group folder each coder re-runs the other's family, and a
// run refused for a file of the other's changes nothing, its sort included;
// in a sticky folder the other coder's files are refused before anything
// is recorded, naming the file and its owner, and a listing of the other's
// family goes to the viewer's own folder; a commit recorded by one coder
// and killed is finished by the other once an administrator has given them
// its staging folder. Each output is compared with that of the same run in
// a private folder (the same bytes but for the folder's name and the
// dates). Only root can act as two users: elsewhere these tests skip.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/core/Kivo.h"
#include "shared/Edition.h"
#include "shared/ScriptedUserInterface.h"
#include "support/OtherUser.h"
#include "support/TestFiles.h"

namespace kivo::app {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The coders' group: a group number of no account.
constexpr gid_t kGroup = 64990;
const std::string kSample = std::string(KIVO_SOURCE_DIR) + "/data/sample/";

// A run's files besides the batch log. A run writes each of them anew
// except the .BAK, the input it replaced, which stays its writer's.
const std::vector<std::string> kWrittenByARun = {"DEMO10.KIN", "DEMO10.KMS", "DEMO10.KST", "DEMO10.RAR",
                                                 "DEMO10.TBK", "DEMO10.VIN", "DEMO10.VLN", "DEMO10.VST"};

std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
  return text;
}

std::string NameOf(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? std::string(entry->pw_name) : "user " + std::to_string(uid);
}

// bytes with every occurrence of folder replaced by "<data>/" and every date
// (dd/dd/dddd) by "<date>": a run in another folder, or on another day,
// writes those and nothing else differently.
std::string Normalised(const std::string& bytes, const std::string& folder) {
  std::string out;
  out.reserve(bytes.size());
  const auto digit = [&](std::size_t i) { return i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])); };
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes.compare(i, folder.size(), folder) == 0) {
      out += "<data>/";
      i += folder.size();
    } else if (digit(i) && digit(i + 1) && i + 2 < bytes.size() && bytes[i + 2] == '/' && digit(i + 3) &&
               digit(i + 4) && i + 5 < bytes.size() && bytes[i + 5] == '/' && digit(i + 6) && digit(i + 7) &&
               digit(i + 8) && digit(i + 9)) {
      out += "<date>";
      i += 10;
    } else {
      out += bytes[i++];
    }
  }
  return out;
}

// The family's files of a folder, normalised: every regular file but the
// batch log (which each run appends to).
using Contents = std::map<std::string, std::string>;
Contents ResultsIn(const std::string& folder) {
  Contents contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name == "KIVOBAT.LOG" || name.starts_with('.') || !entry.is_regular_file()) continue;
    contents[name] = Normalised(test::ReadFileBytes(entry.path()), folder);
  }
  return contents;
}

// The names whose contents differ between actual and expected, or that
// only one of them holds.
std::vector<std::string> Differences(const Contents& actual, const Contents& expected) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : actual) {
    const auto found = expected.find(name);
    if (found == expected.end())
      names.push_back(name + " (not expected)");
    else if (found->second != bytes)
      names.push_back(name + " (other contents)");
  }
  for (const auto& [name, bytes] : expected)
    if (!actual.contains(name)) names.push_back(name + " (missing)");
  return names;
}

// Every entry of a folder with its owner, group, mode, inode and contents
// (a hash), but the batch log and the family locks' files (a killed holder
// leaves one, and the next holder removes it): what another coder's refused
// operation must leave as it was.
using Snapshot = std::map<std::string, std::string>;
Snapshot SnapshotOf(const std::string& folder) {
  Snapshot snapshot;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name == "KIVOBAT.LOG" || (name.starts_with('.') && name.ends_with(".lock"))) continue;
    struct stat info {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0) << name;
    std::string text = "owner " + std::to_string(info.st_uid) + ", group " + std::to_string(info.st_gid) +
                       ", mode " + Octal(info.st_mode) + ", inode " + std::to_string(info.st_ino);
    if (S_ISDIR(info.st_mode))
      text += ", a folder";
    else
      text += ", " + std::to_string(info.st_size) + " bytes, hash " +
              std::to_string(std::hash<std::string>{}(test::ReadFileBytes(entry.path())));
    snapshot[name] = text;
  }
  return snapshot;
}

struct Ran {
  int status = -1;  // the exit status, or 128 and the signal that ended it
  std::string err;  // what it wrote to standard error
};

class SharedFolderTest : public ::testing::Test {
 protected:
  const test::GroupCoder a_{test::CoderUid(), kGroup, 002};
  const test::GroupCoder b_{test::OtherCoderUid(), kGroup, 002};

  void SetUp() override {
    if (!test::CanActAsOtherUser())
      GTEST_SKIP() << "two coders need two users, and the tests act as other users only when they run as root";
    ASSERT_EQ(::chmod(work_.path().c_str(), 0755), 0);
    // The program and the tables, for every coder to read.
    MakeFolder(Path("program"), 0, 0, 0755);
    fs::copy_file(KIVO_PROGRAM_2010, Path("program/kivo2010"));
    ASSERT_EQ(::chmod(Path("program/kivo2010").c_str(), 0755), 0);
    MakeFolder(Path("Tables"), 0, 0, 0755);
    for (const auto& entry : fs::directory_iterator(kSample + "Tables")) {
      const std::string copy = Path("Tables/") + entry.path().filename().string();
      fs::copy_file(entry.path(), copy);
      ASSERT_EQ(::chmod(copy.c_str(), 0644), 0) << copy;
    }
    MakeFolder(Path("Backup"), 0, 0, 0777);
    for (const test::GroupCoder& coder : {a_, b_}) MakeFolder(InstanceFolder(coder), coder.uid, coder.gid, 0700);

    // The reference: A's run of the input, and A's listing, in A's own
    // folder.
    const std::string own = Path("private/");
    MakeFolder(own, a_.uid, a_.gid, 0700);
    PutFile(own + "DEMO10.KIN", test::ReadFileBytes(kSample + "DEMO10.KIN"), a_);
    const Ran ran = RunProgram(a_, own, {"!", "DEMO10"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    ViewListing(a_, own);
    reference_ = ResultsIn(own);
    for (const std::string& name : kWrittenByARun) ASSERT_TRUE(reference_.contains(name)) << name;
    ASSERT_TRUE(reference_.contains("DEMO10.BAK"));
    ASSERT_TRUE(reference_.contains("DEMO10.RPT"));
  }

  std::string Path(const std::string& name) const { return work_.File(name); }
  std::string InstanceFolder(const test::GroupCoder& coder) const {
    return Path("instance-" + std::to_string(coder.uid));
  }
  // The shared data folder (ending with "/") and its files.
  std::string Data(const std::string& name = {}) const { return Path("shared/") + name; }

  static void MakeFolder(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    // chmod after chown: a chown clears the setgid bit.
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  // path with bytes, as coder made it (their file, 0664 by their umask).
  static void PutFile(const std::string& path, const std::string& bytes, const test::GroupCoder& coder) {
    ASSERT_TRUE(test::WriteFileBytes(path, bytes)) << path;
    ASSERT_EQ(::chown(path.c_str(), coder.uid, coder.gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0666 & ~coder.umask), 0) << path;
  }

  // The settings file beside the program, with folder (ending with "/") as
  // the data folder.
  void UseDataFolder(const std::string& folder) {
    ASSERT_TRUE(test::WriteFileBytes(Path("program/HALV2003.INI"),
                                     "; KIVO settings\r\n[Kivo]\r\nDataPath=" + folder.substr(0, folder.size() - 1) +
                                         "\r\nTablePath=" + Path("Tables") + "\r\nBackupPath=" + Path("Backup") +
                                         "\r\nAutoOpenLastFileOpened=false\r\n"));
  }

  // The program run by coder with arguments, with folder as its data
  // folder; with crashAt, killed at that file operation.
  Ran RunProgram(const test::GroupCoder& coder, const std::string& folder, const std::vector<std::string>& arguments,
                 long crashAt = 0) {
    UseDataFolder(folder);
    const std::string errPath = Path("stderr");
    const int out = ::open(Path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_TRUE(out >= 0 && err >= 0);
    std::vector<std::string> words = {Path("program/kivo2010")};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string instance = InstanceFolder(coder);
    const std::string crash = std::to_string(crashAt);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || !test::BecomeGroupCoder(coder) ||
          ::chdir(work_.path().c_str()) != 0)
        ::_exit(126);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("KIVO_INSTANCE_DIR", instance.c_str(), 1);
      if (crashAt > 0) {
        ::setenv("KIVO_CRASH_AT", crash.c_str(), 1);
        ::setenv("KIVO_CRASH_KILL", "1", 1);
      } else {
        ::unsetenv("KIVO_CRASH_AT");
        ::unsetenv("KIVO_CRASH_KILL");
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out);
    ::close(err);
    Ran ran;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child)
      ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    ran.err = test::ReadFileBytes(errPath);
    return ran;
  }

  // step run by coder through the application core, on DEMO10.KIN of
  // folder (its open file): the texts of the boxes it showed, one a line.
  std::string AppCore(const test::GroupCoder& coder, const std::string& folder,
                      const std::function<void(TKivo&, ScriptedUserInterface&)>& step) {
    UseDataFolder(folder);
    int fds[2];
    if (::pipe(fds) != 0) {
      ADD_FAILURE() << "pipe";
      return {};
    }
    test::RunAsGroupCoder(coder, [&] {
      ::close(fds[0]);
      ::setenv("KIVO_INSTANCE_DIR", InstanceFolder(coder).c_str(), 1);
      ScriptedUserInterface ui;
      ScopedUserInterface scope(ui);
      SetCurrentEdition(kEdition2010);
      TKivo kivo(Path("program/"), true);
      ui.Clear();
      kivo.FileName = folder + "DEMO10.KIN";
      kivo.FileIsOpen = true;
      step(kivo, ui);
      std::string texts;
      for (const std::string& text : ui.Texts()) texts += text + "\n";
      EXPECT_EQ(::write(fds[1], texts.data(), texts.size()), static_cast<ssize_t>(texts.size()));
      ::close(fds[1]);
    });
    ::close(fds[1]);
    std::string shown;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
    ::close(fds[0]);
    return shown;
  }

  // View > KIVO Input, as coder: the listing is written and nothing is said.
  void ViewListing(const test::GroupCoder& coder, const std::string& folder) {
    const std::string shown =
        AppCore(coder, folder, [](TKivo& kivo, ScriptedUserInterface&) { EXPECT_TRUE(kivo.ViewInfileReport(".KIN")); });
    EXPECT_EQ(shown, "");
  }

  // The run's files in the shared folder are those of the reference: the
  // same names (and the listing when there is one) and the same bytes.
  void ExpectTheRunsResults() {
    Contents expected = reference_;
    if (!fs::exists(Data("DEMO10.RPT"))) expected.erase("DEMO10.RPT");
    EXPECT_THAT(Differences(ResultsIn(Data()), expected), IsEmpty());
  }

  // Every entry of the shared folder is a file that every coder of the
  // group may write (0664) and of the folder's group, and each file of
  // names is coder's (written by their step).
  void ExpectGroupFiles(const test::GroupCoder& coder, const std::vector<std::string>& names) {
    for (const auto& entry : fs::directory_iterator(Data())) {
      const std::string name = entry.path().filename();
      struct stat info {};
      ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
      EXPECT_TRUE(S_ISREG(info.st_mode)) << name << " is not a file";
      EXPECT_EQ(Octal(info.st_mode & 07777), "664") << name;
      EXPECT_EQ(info.st_gid, kGroup) << name;
    }
    for (const std::string& name : names) {
      struct stat info {};
      ASSERT_EQ(::lstat(Data(name).c_str(), &info), 0) << name;
      EXPECT_EQ(info.st_uid, coder.uid) << name << " was not written by " << NameOf(coder.uid);
    }
  }

  // What a coder is told when another coder's file in a sticky folder
  // stops their commit: the file, its owner (A) and why.
  std::string StickyRefusal(const std::string& name, const std::string& verb) const {
    return Data(name) + " belongs to " + NameOf(a_.uid) + " and cannot be " + verb + " by you: the folder " + Data() +
           " lets only a file's owner (or the folder's) replace or delete it. Nothing was changed.";
  }

  test::TempDir work_;
  Contents reference_;
};

// A runs, B re-runs A's family, B views its listing, A re-runs: each step
// succeeds and writes its own files, each output is the run's, and every
// file stays one that each coder of the group may replace.
TEST_F(SharedFolderTest, TwoCodersOfOneGroupWorkOnEachOthersFamilyInAGroupFolder) {
  MakeFolder(Data(), 0, kGroup, 02775);
  PutFile(Data("DEMO10.KIN"), test::ReadFileBytes(kSample + "DEMO10.KIN"), a_);
  const struct {
    const char* what;
    const test::GroupCoder& coder;
    bool listing;
  } steps[] = {
      {"A runs DEMO10", a_, false},
      {"B runs A's DEMO10 again", b_, false},
      {"B views the listing of DEMO10", b_, true},
      {"A runs DEMO10 again", a_, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.listing) {
      ViewListing(step.coder, Data());
      ExpectGroupFiles(step.coder, {"DEMO10.RPT"});
    } else {
      const Ran ran = RunProgram(step.coder, Data(), {"!", "DEMO10"});
      EXPECT_EQ(ran.status, 0) << ran.err;
      EXPECT_THAT(test::ReadFileBytes(Data("KIVOBAT.LOG")),
                  ::testing::EndsWith("\r\nFile processed:  - " + Data("DEMO10.KIN") + "\r\n"));
      ExpectGroupFiles(step.coder, kWrittenByARun);
    }
    ExpectTheRunsResults();
  }
}

// After A's run and A's listing, each of B's operations that would replace
// or delete A's files is refused before anything is recorded: the file and
// A named, A's files as they were, no staging folder or journal left. A's
// next run then works as before.
TEST_F(SharedFolderTest, InAStickyFolderAnotherCodersFilesAreRefusedBeforeAnythingIsRecorded) {
  MakeFolder(Data(), 0, 0, 01777);
  PutFile(Data("DEMO10.KIN"), test::ReadFileBytes(kSample + "DEMO10.KIN"), a_);
  const Ran first = RunProgram(a_, Data(), {"!", "DEMO10"});
  ASSERT_EQ(first.status, 0) << first.err;
  ViewListing(a_, Data());
  const Snapshot before = SnapshotOf(Data());

  // The first file each operation would replace or delete: the run checks
  // the sort's .KIN first; the removal deletes the archived files in name
  // order, the .BAK first. (B's listing of A's family goes to B's own
  // folder: see the test of the listings below.)
  const struct {
    const char* what;
    std::function<std::string()> tell;  // runs it, and says what B was told
    const char* file;
    const char* verb;
  } operations[] = {
      {"B's run",
       [&] {
         const Ran ran = RunProgram(b_, Data(), {"!", "DEMO10"});
         EXPECT_NE(ran.status, 0);
         return ran.err;
       },
       "DEMO10.KIN", "replaced"},
      {"B's backup with the removal of the originals",
       [&] {
         return AppCore(b_, Data(), [](TKivo& kivo, ScriptedUserInterface& ui) {
           kivo.BackupRemovableMedia = [] { return std::vector<std::string>{}; };
           kivo.ShowBackupDialog = [](TBackupDialogAnswers& answers) {
             answers.Started = true;
             answers.RemoveFilesWhenDone = true;
           };
           ui.QueueAnswer(mrYes, "Backup Successful. Do you wish to remove original files?");
           kivo.FileBackup();
           EXPECT_TRUE(ui.AllAnswersUsed());
         });
       },
       "DEMO10.BAK", "deleted"},
  };
  for (const auto& operation : operations) {
    SCOPED_TRACE(operation.what);
    const std::string told = operation.tell();
    EXPECT_THAT(told, HasSubstr(StickyRefusal(operation.file, operation.verb)));
    // No creation failed: the refusal is the only reason.
    EXPECT_THAT(told, Not(HasSubstr("Unable to create temp file")));
    EXPECT_EQ(SnapshotOf(Data()), before);
    EXPECT_FALSE(fs::exists(Data(".kivo-DEMO10")));
  }

  const Ran again = RunProgram(a_, Data(), {"!", "DEMO10"});
  EXPECT_EQ(again.status, 0) << again.err;
  ExpectTheRunsResults();
}

// A's input and message file gone (A took them away) and a new input of
// B's in their place: B's run would sort its own input, and its selection
// commit would stage the .KMS, now a new name, before A's .VIN. It is
// refused at A's .VIN before the sort: nothing changes, and no .KMS
// appears beside A's older results.
TEST_F(SharedFolderTest, InAStickyFolderACommitWhoseNewFilesComeFirstLeavesNothingHalfNew) {
  MakeFolder(Data(), 0, 0, 01777);
  const std::string input = test::ReadFileBytes(kSample + "DEMO10.KIN");
  PutFile(Data("DEMO10.KIN"), input, a_);
  const Ran first = RunProgram(a_, Data(), {"!", "DEMO10"});
  ASSERT_EQ(first.status, 0) << first.err;
  for (const char* name : {"DEMO10.KIN", "DEMO10.BAK", "DEMO10.KMS"}) ASSERT_TRUE(fs::remove(Data(name))) << name;
  PutFile(Data("DEMO10.KIN"), input, b_);
  Snapshot before = SnapshotOf(Data());

  const Ran ran = RunProgram(b_, Data(), {"!", "DEMO10"});
  EXPECT_NE(ran.status, 0);
  EXPECT_THAT(ran.err, HasSubstr(StickyRefusal("DEMO10.VIN", "replaced")));
  EXPECT_FALSE(fs::exists(Data("DEMO10.KMS")));
  EXPECT_FALSE(fs::exists(Data(".kivo-DEMO10")));
  EXPECT_EQ(SnapshotOf(Data()), before);
}

// B, whose umask keeps the group from writing B's files, ran the family on
// an unsorted input: the sorted input, its .BAK (B's original) and the
// run's files are B's, 0644; or B left only a message file of that mode
// beside A's unsorted input. A's run of the family, in the batch and
// through the window's Process menu, is refused naming the first of B's
// files it would replace, and changes nothing: the sort, a commit of its
// own before the run's, replaces neither the input nor its .BAK.
TEST_F(SharedFolderTest, ARunRefusedForAnotherCodersFileChangesNothingNotEvenItsSort) {
  MakeFolder(Data(), 0, kGroup, 02775);
  const test::GroupCoder b022{b_.uid, b_.gid, 022};
  // The sample's records, the last one first: a sort moves it.
  std::string unsorted = test::ReadFileBytes(kSample + "DEMO10.KIN");
  ASSERT_GT(unsorted.size(), 2u);
  const std::size_t lastStart = unsorted.rfind('\n', unsorted.size() - 2) + 1;
  unsorted = unsorted.substr(lastStart) + unsorted.substr(0, lastStart);

  const struct {
    const char* what;
    std::function<void()> setUp;
    const char* named;  // the file A is told about
  } cases[] = {
      {"B ran the family on an unsorted input",
       [&] {
         PutFile(Data("DEMO10.KIN"), unsorted, b022);
         const Ran ran = RunProgram(b022, Data(), {"!", "DEMO10"});
         ASSERT_EQ(ran.status, 0) << ran.err;
         ASSERT_EQ(test::ReadFileBytes(Data("DEMO10.BAK")), unsorted);
         ASSERT_NE(test::ReadFileBytes(Data("DEMO10.KIN")), unsorted);
       },
       "DEMO10.KIN"},
      {"B left a message file beside A's unsorted input",
       [&] {
         PutFile(Data("DEMO10.KIN"), unsorted, a_);
         PutFile(Data("DEMO10.KMS"), "B's messages\r\n", b022);
       },
       "DEMO10.KMS"},
  };
  const struct {
    const char* how;
    std::function<std::string()> run;  // A's run; what A was told
  } ways[] = {
      {"in the batch",
       [&] {
         const Ran ran = RunProgram(a_, Data(), {"!", "DEMO10"});
         EXPECT_EQ(ran.status, 1);
         return ran.err;
       }},
      {"through the window's Process menu",
       [&] {
         return AppCore(a_, Data(), [](TKivo& kivo, ScriptedUserInterface&) {
           kivo.ProcessMode = pmInput;
           EXPECT_FALSE(kivo.ProcessFile());
         });
       }},
  };
  for (const auto& setting : cases) {
    for (const auto& way : ways) {
      SCOPED_TRACE(std::string(setting.what) + ", A's run " + way.how);
      for (const auto& entry : fs::directory_iterator(Data())) fs::remove_all(entry.path());
      setting.setUp();
      const Snapshot before = SnapshotOf(Data());
      const std::string told = way.run();
      EXPECT_THAT(told, HasSubstr(Data(setting.named) + " belongs to " + NameOf(b_.uid) +
                                  " and cannot be written by you: KIVO does not replace a file its user may not "
                                  "write. Nothing was changed."));
      EXPECT_EQ(SnapshotOf(Data()), before);
    }
  }
}

// In a sticky folder, B's view of the KIVO Input listing of A's family is
// written in B's own folder and shown from there: beside the input it
// would be B's file under a name of A's family, which A could neither
// replace nor delete. A's own listing goes beside the input, as before, and
// B's next view leaves it as it is.
TEST_F(SharedFolderTest, InAStickyFolderAListingOfAnotherCodersFamilyIsWrittenInTheViewersOwnFolder) {
  MakeFolder(Data(), 0, 0, 01777);
  PutFile(Data("DEMO10.KIN"), test::ReadFileBytes(kSample + "DEMO10.KIN"), a_);
  const Ran first = RunProgram(a_, Data(), {"!", "DEMO10"});
  ASSERT_EQ(first.status, 0) << first.err;
  const Snapshot before = SnapshotOf(Data());

  // coder views the listing, which is shown from shown; nothing is said.
  const auto view = [&](const test::GroupCoder& coder, const std::string& shown) {
    EXPECT_EQ(AppCore(coder, Data(),
                      [&shown](TKivo& kivo, ScriptedUserInterface&) {
                        std::string viewed;
                        kivo.ShowReportViewer = [&viewed](const std::string& path, const std::string&) {
                          viewed = path;
                        };
                        EXPECT_TRUE(kivo.ViewInfileReport(".KIN"));
                        EXPECT_EQ(viewed, shown);
                      }),
              "");
  };
  // The listing at path is the run's, and coder's file.
  const auto expectListing = [&](const std::string& path, const test::GroupCoder& coder) {
    EXPECT_EQ(Normalised(test::ReadFileBytes(path), Data()), reference_["DEMO10.RPT"]) << path;
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_uid, coder.uid) << path;
  };
  const std::string bsListing = InstanceFolder(b_) + "/DEMO10.RPT";

  view(b_, bsListing);
  expectListing(bsListing, b_);
  EXPECT_EQ(SnapshotOf(Data()), before);

  view(a_, Data("DEMO10.RPT"));
  expectListing(Data("DEMO10.RPT"), a_);
  const Snapshot withAsListing = SnapshotOf(Data());

  ASSERT_TRUE(fs::remove(bsListing));
  view(b_, bsListing);
  expectListing(bsListing, b_);
  EXPECT_EQ(SnapshotOf(Data()), withAsListing);
}

// A's run killed after its selection commit was recorded and partly carried
// out (the .VIN new, the .KST old): B is told how the commit is finished and
// never to remove the folder, and B's refusal changes nothing. Once the
// administrator has made the staging folder B's, B's next opening of the
// family finishes the commit: B's run gives the run's files; B's listing
// leaves the selection's files all new and the translation's all old.
TEST_F(SharedFolderTest, ACommitKilledAfterItsJournalIsFinishedByAnotherCoderGivenItsStagingFolder) {
  MakeFolder(Data(), 0, kGroup, 02775);
  const std::string staging = Data(".kivo-DEMO10/");
  // The input, and an earlier run's files with other contents.
  Contents earlier = {{"DEMO10.KIN", test::ReadFileBytes(kSample + "DEMO10.KIN")}};
  for (const char* ext : {"VIN", "KMS", "KST", "RAR", "VLN", "VST"})
    earlier[std::string("DEMO10.") + ext] = std::string("earlier ") + ext + "\r\n";
  const auto reset = [&] {
    for (const auto& entry : fs::directory_iterator(Data())) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : earlier) PutFile(Data(name), bytes, a_);
  };
  const auto runKilledAt = [&](long n) {
    reset();
    const Ran ran = RunProgram(a_, Data(), {"!", "DEMO10"}, n);
    return ran.status;
  };
  const auto vinIsNew = [&] { return Normalised(test::ReadFileBytes(Data("DEMO10.VIN")), Data()) == reference_["DEMO10.VIN"]; };

  // The first stop after which the .VIN is the run's: the stop just after
  // the .VIN's rename in the selection commit.
  long low = 0;
  long high = 16;
  for (runKilledAt(high); !vinIsNew(); runKilledAt(high)) {
    low = high;
    high *= 2;
    ASSERT_LT(high, 1 << 14) << "the run's .VIN never became the run's";
  }
  while (high - low > 1) {
    const long middle = (low + high) / 2;
    runKilledAt(middle);
    (vinIsNew() ? high : low) = middle;
  }

  // How B opens the family once it is given the staging folder, and what
  // the family then is.
  Contents afterRun = reference_;
  afterRun.erase("DEMO10.RPT");
  Contents afterListing = reference_;
  for (const char* name : {"DEMO10.VLN", "DEMO10.VST"}) afterListing[name] = earlier[name];
  const struct {
    const char* what;
    std::function<void()> open;
    Contents family;
  } openings[] = {
      {"B runs DEMO10",
       [&] {
         const Ran ran = RunProgram(b_, Data(), {"!", "DEMO10"});
         EXPECT_EQ(ran.status, 0) << ran.err;
       },
       afterRun},
      {"B views the listing of DEMO10", [&] { ViewListing(b_, Data()); }, afterListing},
  };
  for (const auto& opening : openings) {
    SCOPED_TRACE(opening.what);
    ASSERT_EQ(runKilledAt(high), 128 + SIGKILL) << "the program did not stop at file operation " << high
                                                << " (a program built without the tests' hook?)";
    ASSERT_TRUE(fs::exists(staging + "#journal"));
    ASSERT_TRUE(vinIsNew());
    ASSERT_EQ(test::ReadFileBytes(Data("DEMO10.KST")), earlier["DEMO10.KST"]) << "the commit was carried out whole";
    const Snapshot killed = SnapshotOf(Data());

    const Ran refused = RunProgram(b_, Data(), {"!", "DEMO10"});
    EXPECT_NE(refused.status, 0);
    EXPECT_THAT(refused.err,
                HasSubstr("The staging folder " + staging + " belongs to " + NameOf(a_.uid) +
                          ": KIVO does not use another user's staging folder. " + NameOf(a_.uid) +
                          " opens DEMO10 again, which finishes or clears what is in it; or an administrator makes "
                          "the folder theirs (chown -R <user> " +
                          staging + ") and that user opens DEMO10, which finishes it."));
    EXPECT_THAT(refused.err, Not(ContainsRegex("[Rr]emov")));
    EXPECT_EQ(SnapshotOf(Data()), killed);

    // The administrator's way: chown -R B of the staging folder.
    for (const auto& entry : fs::recursive_directory_iterator(staging))
      ASSERT_EQ(::lchown(entry.path().c_str(), b_.uid, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::lchown(staging.c_str(), b_.uid, static_cast<gid_t>(-1)), 0);

    opening.open();
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_THAT(Differences(ResultsIn(Data()), opening.family), IsEmpty());
  }
}

}  // namespace
}  // namespace kivo::app
