// The merge of VELSTAN result files without windows: the files offered, the
// merged file byte for byte (order, a later record replacing an earlier one,
// long lines), the state and data-year questions, the refusals before the
// merge, the progress window with its Cancel, and failures that leave no
// file behind.
#include "app/core/VlnMerge.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/KivoFixture.h"
#include "shared/ProgressDialog.h"

namespace kivo::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test_support::KivoFixture;

// A TranslatedRecord line: year, state and certificate, the header columns
// 13-21, blanks, mark in column 216 (the record-axis status) and "." in
// column 407.
std::string Vln(const std::string& cert, char mark = 'A', const std::string& yearState = "2009NY") {
  std::string line = yearState + cert + "100123012";
  line.resize(407, ' ');
  line[215] = mark;
  line[406] = '.';
  return line;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The application object with a data folder of .VLN files and the merge's
// hooks, which record what they were asked.
struct MergeFixture : KivoFixture {
  std::string entered = "MERGED1.kin";
  std::optional<std::vector<std::string>> choice = std::vector<std::string>{"A.VLN", "B.VLN"};
  std::vector<std::string> masks;
  int noFileShown = 0;
  int nameQueries = 0;
  std::vector<TSeqCheckAnswers> sequenceChecks;

  MergeFixture() {
    kivo->SequenceCheckDialog = [this](TSeqCheckAnswers& answers) {
      sequenceChecks.push_back(answers);
      return true;
    };
  }

  TVlnMergeHooks Hooks() {
    TVlnMergeHooks hooks;
    hooks.QueryNewFileName = [this]() -> std::optional<std::string> {
      ++nameQueries;
      if (entered.empty()) return std::nullopt;
      return entered;
    };
    hooks.ChooseFiles = [this](const std::string& mask) {
      masks.push_back(mask);
      return choice;
    };
    hooks.ShowNoFile = [this] { ++noFileShown; };
    return hooks;
  }

  void Write(const std::string& name, const std::vector<std::string>& lines) {
    ASSERT_TRUE(kivo::test::WriteFileBytes(Data(name), Lines(lines)));
  }
  void Merge() { MergeVelstanFiles(*kivo, Hooks()); }
  std::string Merged() const { return kivo::test::ReadFileBytes(Data("MERGED1.VLN")); }
  bool MergedExists() const { return kivo::test::FileExists(Data("MERGED1.VLN")); }
};

TEST(VlnMergeTest, OffersTheFilesOfOneToSevenCharactersWithTheMasksExtension) {
  kivo::test::TempDir dir;
  for (const char* name : {"b.vln", "A.VLN", "ABCDEFG.VLN", "ABCDEFGH.VLN", "X.KIN", "C.VLN.BAK", ".VLN"})
    ASSERT_TRUE(kivo::test::WriteFileBytes(dir.File(name), "x"));
  ASSERT_EQ(::mkdir(dir.File("D.VLN").c_str(), 0755), 0);

  EXPECT_THAT(ListMergeableFiles(dir.File("*.VLN")), ElementsAre("A.VLN", "ABCDEFG.VLN", "b.vln"));
  EXPECT_THAT(ListMergeableFiles(dir.File("missing/*.VLN")), IsEmpty());
}

TEST(VlnMergeTest, MergesTheChosenFilesIntoTheNewFileAndChecksItsSequence) {
  MergeFixture f;
  // A's 000123 is replaced by B's; A's two equal 000300 lines both stay; a
  // line of B longer than 412 characters keeps its first 412.
  std::string longLine = Vln("000150", 'B');
  longLine += "0123456789ABCDE";  // 422 characters
  f.Write("A.VLN", {Vln("000300"), Vln("000123"), Vln("000100"), Vln("000300")});
  f.Write("B.VLN", {Vln("000123", 'B'), longLine});
  f.Open("OPEN.KIN", {Vln("000001")});
  f.ui.QueueAnswer(mrYes, "Close File: " + f.Data("OPEN.KIN"));

  f.Merge();

  const std::string expected = Vln("000100") + "\r\n" + Vln("000123", 'B') + "\r\n" + Vln("000150", 'B') +
                               "01234\r\n" + Vln("000300") + "\r\n" + Vln("000300") + "\r\n";
  EXPECT_EQ(f.Merged(), expected);
  EXPECT_THAT(f.masks, ElementsAre(f.Data("*.VLN")));
  EXPECT_THAT(f.ui.Texts(), ElementsAre("Close File: " + f.Data("OPEN.KIN")));
  // The sequence check ran on the new file: its first and last numbers.
  ASSERT_EQ(f.sequenceChecks.size(), 1u);
  EXPECT_EQ(f.sequenceChecks[0].BeginNumber, 100u);
  EXPECT_EQ(f.sequenceChecks[0].EndNumber, 300u);
  EXPECT_TRUE(kivo::test::FileExists(f.Data("MERGED1.SSQ")));
  EXPECT_TRUE(f.kivo->FileName.empty());
  EXPECT_FALSE(f.kivo->FileIsOpen);
  EXPECT_EQ(f.noFileShown, 1);
  EXPECT_EQ(f.ui.ProgressWindowsCreated(), 0);
  EXPECT_THAT(FolderEntries(f.dir.File("Data")),
              ElementsAre("A.VLN", "B.VLN", "MERGED1.SSQ", "MERGED1.VLN", "OPEN.KIN"));
}

TEST(VlnMergeTest, TheRecordOfTheLaterFileInMergeOrderStays) {
  struct Case {
    std::vector<std::string> order;
    char kept;
  } cases[] = {
      {{"A.VLN", "B.VLN"}, 'B'},
      {{"B.VLN", "A.VLN"}, 'A'},
      {{"A.VLN", "C.VLN", "B.VLN"}, 'B'},
      {{"B.VLN", "A.VLN", "C.VLN"}, 'C'},
  };
  for (const Case& c : cases) {
    MergeFixture f;
    f.Write("A.VLN", {Vln("000007", 'A'), Vln("000123", 'A')});
    f.Write("B.VLN", {Vln("000123", 'B'), Vln("000200", 'B')});
    f.Write("C.VLN", {Vln("000123", 'C')});
    f.choice = c.order;
    f.Merge();
    EXPECT_EQ(f.Merged(), Vln("000007", 'A') + "\r\n" + Vln("000123", c.kept) + "\r\n" + Vln("000200", 'B') + "\r\n")
        << c.order.front() << " first";
  }
}

TEST(VlnMergeTest, RecordsOfAnotherStateOrYearReplaceNothing) {
  // After Yes to both questions, certificate 000123 of New Jersey and of
  // 2010 are other certificates: all three records stay, in line order.
  MergeFixture f;
  f.Write("A.VLN", {Vln("000123", 'A'), Vln("000500", 'A')});
  f.Write("B.VLN", {Vln("000123", 'B', "2009NJ")});
  f.Write("C.VLN", {Vln("000123", 'C', "2010NY")});
  f.choice = std::vector<std::string>{"A.VLN", "B.VLN", "C.VLN"};
  f.ui.QueueAnswer(mrYes, "State is not same for all files.  Merge anyway?");
  f.ui.QueueAnswer(mrYes, "Years are not same for all files.  Merge anyway?");
  f.Merge();
  EXPECT_EQ(f.Merged(), Vln("000123", 'B', "2009NJ") + "\r\n" + Vln("000123", 'A') + "\r\n" + Vln("000500", 'A') +
                            "\r\n" + Vln("000123", 'C', "2010NY") + "\r\n");
  EXPECT_TRUE(f.ui.AllAnswersUsed());
}

TEST(VlnMergeTest, NoToAStateOrYearQuestionWritesNothing) {
  struct Case {
    const char* what;
    std::string second;  // the year and state of B.VLN
    std::vector<std::pair<int, std::string>> answers;
  } cases[] = {
      {"states, No", "2009NJ", {{mrNo, "State is not same for all files.  Merge anyway?"}}},
      {"states, Cancel", "2009NJ", {{mrCancel, "State is not same"}}},
      {"years, No", "2010NY", {{mrNo, "Years are not same for all files.  Merge anyway?"}}},
      {"both, Yes then No", "2010NJ", {{mrYes, "State is not same"}, {mrNo, "Years are not same"}}},
      {"both, No", "2010NJ", {{mrNo, "State is not same"}}},
  };
  for (const Case& c : cases) {
    MergeFixture f;
    f.Write("A.VLN", {Vln("000001")});
    f.Write("B.VLN", {Vln("000002", 'B', c.second)});
    for (const auto& [answer, text] : c.answers) f.ui.QueueAnswer(answer, text);
    f.Merge();
    EXPECT_FALSE(f.MergedExists()) << c.what;
    EXPECT_EQ(f.ui.shown().size(), c.answers.size()) << c.what;
    EXPECT_TRUE(f.sequenceChecks.empty()) << c.what;
    EXPECT_TRUE(f.kivo->FileName.empty()) << c.what;
    EXPECT_EQ(f.noFileShown, 1) << c.what;
    EXPECT_THAT(FolderEntries(f.dir.File("Data")), ElementsAre("A.VLN", "B.VLN")) << c.what;
  }
}

TEST(VlnMergeTest, ANumericStateCodeAgreesWithItsLetters) {
  MergeFixture f;
  f.Write("A.VLN", {Vln("000001", 'A', "2009NY")});
  f.Write("B.VLN", {Vln("000002", 'B', "200936")});
  EXPECT_FALSE(StatesDiffer(*f.kivo, {f.Data("A.VLN"), f.Data("B.VLN")}));
  EXPECT_FALSE(YearsDiffer(*f.kivo, {f.Data("A.VLN"), f.Data("B.VLN")}));
  f.Write("C.VLN", {Vln("000003", 'C', "2009NJ")});
  EXPECT_TRUE(StatesDiffer(*f.kivo, {f.Data("A.VLN"), f.Data("B.VLN"), f.Data("C.VLN")}));
}

TEST(VlnMergeTest, EndsBeforeMergingWhenTheUserDeclinesOrTheNameIsTaken) {
  {  // No to closing the open file: nothing happens, the file stays open.
    MergeFixture f;
    f.Open("OPEN.KIN", {Vln("000001")});
    f.ui.QueueAnswer(mrNo, "Close File: ");
    f.Merge();
    EXPECT_EQ(f.kivo->FileName, f.Data("OPEN.KIN"));
    EXPECT_TRUE(f.kivo->FileIsOpen);
    EXPECT_EQ(f.nameQueries, 0);
    EXPECT_EQ(f.noFileShown, 0);
  }
  {  // The open file closed, then the name query cancelled.
    MergeFixture f;
    f.Open("OPEN.KIN", {Vln("000001")});
    f.ui.QueueAnswer(mrYes, "Close File: ");
    f.entered.clear();
    f.Merge();
    EXPECT_TRUE(f.kivo->FileName.empty());
    EXPECT_EQ(f.noFileShown, 1);
    EXPECT_TRUE(f.masks.empty());
  }
  {  // A name in use, whatever its letter case: before the dialog.
    MergeFixture f;
    f.Write("merged1.vln", {Vln("000001")});
    f.Merge();
    EXPECT_THAT(f.ui.Texts(), ElementsAre("File already exists.  Merge cancelled."));
    EXPECT_TRUE(f.masks.empty());
    EXPECT_EQ(kivo::test::ReadFileBytes(f.Data("merged1.vln")), Vln("000001") + "\r\n");
    EXPECT_TRUE(f.kivo->FileName.empty());
    EXPECT_EQ(f.noFileShown, 1);
  }
  {  // The dialog cancelled.
    MergeFixture f;
    f.choice.reset();
    f.Merge();
    EXPECT_THAT(f.ui.Texts(), ElementsAre("Merge Cancelled"));
    EXPECT_FALSE(f.MergedExists());
    EXPECT_EQ(f.noFileShown, 1);
  }
  {  // OK with no file chosen: nothing, and no message.
    MergeFixture f;
    f.choice = std::vector<std::string>{};
    f.Merge();
    EXPECT_THAT(f.ui.Texts(), IsEmpty());
    EXPECT_FALSE(f.MergedExists());
    EXPECT_TRUE(f.kivo->FileName.empty());
    EXPECT_EQ(f.noFileShown, 1);
  }
  {  // A name that would lead out of the data folder.
    MergeFixture f;
    f.entered = "../X123.kin";
    f.Merge();
    EXPECT_THAT(f.ui.Texts(), ElementsAre("Invalid file name - ../X123.kin"));
    EXPECT_TRUE(f.masks.empty());
    EXPECT_FALSE(kivo::test::FileExists(f.dir.File("X123.VLN")));
  }
}

TEST(VlnMergeTest, FailuresLeaveNoFileBehind) {
  {  // A chosen file that has gone: its open failure, nothing written.
    MergeFixture f;
    f.Write("A.VLN", {Vln("000001")});
    f.choice = std::vector<std::string>{"A.VLN", "GONE.VLN"};
    f.Merge();
    EXPECT_THAT(f.ui.Texts(), ElementsAre("Unable to open file - " + f.Data("GONE.VLN")));
    EXPECT_THAT(FolderEntries(f.dir.File("Data")), ElementsAre("A.VLN"));
    EXPECT_TRUE(f.sequenceChecks.empty());
    EXPECT_EQ(f.noFileShown, 1);
  }
  {  // The new file's folder is missing: the write fails.
    KivoFixture f;
    f.Open("A.VLN", {Vln("000001")});
    const std::string target = f.dir.File("Missing/NEW.VLN");
    EXPECT_EQ(MergeTranslatedFiles({f.Data("A.VLN")}, target), TMergeOutcome::Failed);
    EXPECT_THAT(f.ui.Texts(), ElementsAre("Unable to write file - " + target));
  }
  {  // A file of the new name appeared meanwhile: it keeps its content.
    KivoFixture f;
    f.Open("A.VLN", {Vln("000001")});
    ASSERT_TRUE(kivo::test::WriteFileBytes(f.Data("NEW.VLN"), "theirs"));
    EXPECT_EQ(MergeTranslatedFiles({f.Data("A.VLN")}, f.Data("NEW.VLN")), TMergeOutcome::Failed);
    EXPECT_THAT(f.ui.Texts(), ElementsAre("File already exists.  Merge cancelled."));
    EXPECT_EQ(kivo::test::ReadFileBytes(f.Data("NEW.VLN")), "theirs");
    EXPECT_THAT(FolderEntries(f.dir.File("Data")), ElementsAre("A.VLN", "NEW.VLN"));
  }
}

// Record lines of 409 bytes with CR LF, certificates from first on.
std::vector<std::string> Records(int count, int first, char mark) {
  std::vector<std::string> lines;
  char cert[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(cert, sizeof cert, "%06d", first + i);
    lines.push_back(Vln(cert, mark));
  }
  return lines;
}

TEST(VlnMergeTest, AProgressWindowOnlyAboveAMillionBytes) {
  // A.VLN: 2443 records and a line of 402 characters, 999,591 bytes; B.VLN
  // one record of 409 bytes: 1,000,000 in all.
  std::vector<std::string> a = Records(2443, 1, 'A');
  a.push_back(Vln("009000").substr(0, 402));
  {
    MergeFixture f;
    f.Write("A.VLN", a);
    f.Write("B.VLN", {Vln("009999", 'B')});
    f.Merge();
    EXPECT_TRUE(f.MergedExists());
    EXPECT_EQ(f.ui.ProgressWindowsCreated(), 0);
  }
  {  // One more record in A: 1,000,409 bytes, about 2445 records.
    MergeFixture f;
    a.push_back(Vln("009001"));
    f.Write("A.VLN", a);
    f.Write("B.VLN", {Vln("009999", 'B')});
    f.Merge();
    EXPECT_TRUE(f.MergedExists());
    EXPECT_EQ(f.ui.ProgressWindowsCreated(), 1);
    // Record number: 1,000,000 / 409 = 2444 before B, 2445 at its line;
    // position 1,000,407 * 100 / 1,000,409 = 99, which closes the window.
    EXPECT_THAT(f.ui.ProgressLog(),
                ElementsAre("caption: Merging Velstan Files", "shown",
                            "text: CERT# 009999    Record # 02445 of about 02445", "hidden", "position: 99",
                            "closed"));
  }
}

TEST(VlnMergeTest, CancelInTheProgressWindowAsksWhetherToStop) {
  for (const int answer : {mrNo, mrYes}) {
    MergeFixture f;
    f.Write("A.VLN", Records(1, 1, 'A'));
    f.Write("B.VLN", Records(2500, 2, 'B'));
    bool pressed = false;
    f.ui.OnProgressText([&](const std::string&) {
      if (!pressed) ScriptedUserInterface::PressProgressCancel();
      pressed = true;
    });
    f.ui.QueueAnswer(answer, "Stop processing and return to menu?");
    f.Merge();
    EXPECT_TRUE(f.ui.AllAnswersUsed());
    if (answer == mrYes) {
      EXPECT_FALSE(f.MergedExists());
      EXPECT_TRUE(f.sequenceChecks.empty());
    } else {
      // The window showed again and the merge went on to the end.
      EXPECT_EQ(f.Merged().size(), 2501u * 409u);
      EXPECT_EQ(f.sequenceChecks.size(), 1u);
      EXPECT_THAT(f.ui.ProgressLog(), ::testing::Contains("position: 0"));
    }
    EXPECT_TRUE(f.kivo->FileName.empty());
  }
}

TEST(VlnMergeTest, CancelSeenAtTheEndOfAFileAsksBeforeTheNextFile) {
  // A: 1 record, B: n records, C: 1500 records. n is chosen so that B's last
  // line moves the gauge, so that the Cancel pressed at that line is seen
  // there and no line of B is left to ask about it.
  const long long m = 1500;
  long long n = 1000;
  const auto percent = [&](long long k) { return (409 + 407 * k) * 100 / (409 * (1 + n + m)); };
  while (percent(n) == percent(n - 1)) ++n;
  for (const int answer : {mrYes, mrNo}) {
    MergeFixture f;
    f.Write("A.VLN", Records(1, 1, 'A'));
    f.Write("B.VLN", Records(static_cast<int>(n), 2, 'B'));
    f.Write("C.VLN", Records(static_cast<int>(m), 5000, 'C'));
    f.choice = std::vector<std::string>{"A.VLN", "B.VLN", "C.VLN"};
    char lastOfB[32];
    std::snprintf(lastOfB, sizeof lastOfB, "# %05lld", 1 + n);
    f.ui.OnProgressText([&](const std::string& text) {
      if (text.find(lastOfB) != std::string::npos) ScriptedUserInterface::PressProgressCancel();
    });
    f.ui.QueueAnswer(answer, "Stop processing and return to menu?");
    f.Merge();
    EXPECT_TRUE(f.ui.AllAnswersUsed());
    if (answer == mrYes)
      EXPECT_FALSE(f.MergedExists());
    else
      EXPECT_EQ(f.Merged().size(), static_cast<std::size_t>(1 + n + m) * 409u);
  }
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when missing.
long long StatusKb(const std::string& field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  long long kb = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::string(line).rfind(field + ":", 0) == 0) kb = std::atoll(line + field.size() + 1);
  }
  std::fclose(status);
  return kb;
}

TEST(VlnMergeTest, TwoFilesOfAMillionLinesInOrderMergeInAFewMegabytes) {
  // A.VLN: a million records of 13 characters and CR LF (certificates 0 to
  // 999999, mark A); B.VLN the same certificates with mark B, which replace
  // them: the new file is B.VLN's bytes. Read whole, the two files would
  // take 30 MB and their lines' list 16 MB each.
  kivo::test::TempDir dir;
  const auto write = [&](const std::string& name, char mark) {
    std::FILE* file = std::fopen(dir.File(name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 1000000; ++i) std::fprintf(file, "2009NY%06d%c\r\n", i, mark);
    ASSERT_EQ(std::fclose(file), 0);
  };
  write("A.VLN", 'A');
  write("B.VLN", 'B');

  // The progress window draws nothing (the scripted one writes down every
  // text it shows).
  struct QuietUserInterface : ScriptedUserInterface {
    int windows = 0;
    std::unique_ptr<ProgressWindow> CreateProgressWindow() override {
      ++windows;
      return std::make_unique<ProgressWindow>();
    }
  } ui;
  ScopedUserInterface scope(ui);
  // The peak resident size starts again from the present one.
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  ASSERT_NE(clear, nullptr);
  ASSERT_EQ(std::fputs("5", clear) >= 0 && std::fclose(clear) == 0, true);
  const long long before = StatusKb("VmRSS");
  ASSERT_GT(before, 0);
  EXPECT_EQ(MergeTranslatedFiles({dir.File("A.VLN"), dir.File("B.VLN")}, dir.File("MERGED.VLN")),
            TMergeOutcome::Written);
  const long long grown = StatusKb("VmHWM") - before;
  EXPECT_LT(grown, 16 * 1024) << "kB";
  EXPECT_EQ(ui.windows, 1);
  EXPECT_TRUE(kivo::test::ReadFileBytes(dir.File("MERGED.VLN")) == kivo::test::ReadFileBytes(dir.File("B.VLN")));
}

}  // namespace
}  // namespace kivo::app
