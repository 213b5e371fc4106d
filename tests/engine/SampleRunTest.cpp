// The bundled sample input runs end to end through the selection run with
// the sample tables; its certificates 000301-000306 show the run's
// decisions: a reject code, a MAYBE answer, a converted created code, an
// invalid code, a rare cause and a record back from a reject.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/SelectionRun.h"
#include "shared/Edition.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::engine {
namespace {

const std::string kSample = std::string(KIVO_SOURCE_DIR) + "/data/sample/";

// The texts of one certificate's messages after "01", trailing blanks
// removed.
std::vector<std::string> TracesOf(const std::string& kms, const std::string& certificate) {
  std::vector<std::string> texts;
  for (std::size_t at = 0; at + 263 <= kms.size(); at += 263) {
    if (kms.compare(at + 6, 6, certificate) != 0 || kms.compare(at + 12, 2, "01") == 0) continue;
    std::string text = kms.substr(at + 16, 245);
    text.erase(text.find_last_not_of(' ') + 1);
    texts.push_back(text);
  }
  return texts;
}

// The certificate numbers (columns 7-12) of a record file's lines of the
// given length.
std::vector<std::string> NumbersIn(const std::string& bytes, std::size_t lineLength, std::size_t numberAt) {
  std::vector<std::string> numbers;
  for (std::size_t at = 0; at + lineLength + 2 <= bytes.size(); at += lineLength + 2) {
    const std::string number = bytes.substr(at + numberAt, 6);
    if (number >= "000300" && number <= "000399") numbers.push_back(number);
  }
  return numbers;
}

TEST(SampleRunTest, SampleInputRunsEndToEnd) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("DEMO10.KIN"), test::ReadFileBytes(kSample + "DEMO10.KIN")));
  ScriptedUserInterface ui;
  ScopedUserInterface scope(ui);
  SetCurrentEdition(kEdition2010);
  RunFiles files;
  files.SetRunFileNames(dir.File("DEMO10.KIN"), kSample + "Tables/");
  SelectionRun run(files);
  const int result = run.RunSelection();
  SetCurrentEdition(kEdition2009);
  ASSERT_EQ(result, kRunComplete);
  EXPECT_TRUE(ui.Texts().empty());
  EXPECT_TRUE(test::FileExists(dir.File("DEMO10.KST")));

  const std::string kms = test::ReadFileBytes(dir.File("DEMO10.KMS"));
  const std::string noReject = "Intentional Reject = ' '   Place of Inj = ' '";
  struct Expected {
    std::string number;
    std::vector<std::string> traces;
  };
  const Expected expected[] = {
      {"000301", {"REJECT CODE=9", "MANUAL UC: I10    KIVO UC:"}},
      {"000302",
       {noReject, "Is I64 due to I48? MAYBE", "Select Initial TUC = I48   - GenPrin",
        "MANUAL UC: I64    KIVO UC: I48", "REJECT FOR 'MAYBE'"}},
      {"000303",
       {noReject, "Select Initial TUC = I129  - GenPrin", "Created code I129   converted to I119",
        "MANUAL UC: I119   KIVO UC: I119", "MUC AND TUC AGREE"}},
      {"000304", {noReject, "INVALID CODE Q999", "MANUAL UC:        KIVO UC:", "NO UC CODED"}},
      {"000305", {noReject, "Select Initial TUC = A000  - GenPrin", "MANUAL UC:        KIVO UC: A000"}},
      {"000306", {"Intentional Reject = ' '   Place of Inj = ' '", "MANUAL UC: I219   KIVO UC: I219",
                  "MUC AND TUC AGREE"}},
  };
  for (const Expected& e : expected) EXPECT_EQ(TracesOf(kms, e.number), e.traces) << e.number;

  EXPECT_EQ(NumbersIn(test::ReadFileBytes(dir.File("DEMO10.VIN")), 306, 6),
            (std::vector<std::string>{"000303", "000305", "000306"}));
  EXPECT_EQ(NumbersIn(test::ReadFileBytes(dir.File("DEMO10.KRJ")), 9, 3),
            (std::vector<std::string>{"000301", "000302", "000304"}));
  EXPECT_EQ(NumbersIn(test::ReadFileBytes(dir.File("DEMO10.RAR")), 261, 6), (std::vector<std::string>{"000305"}));
}

}  // namespace
}  // namespace kivo::engine
