// The operations that write a file family refuse, changing nothing, while
// another process holds the family's lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/core/FileMaintenance.h"
#include "app/core/KivoFixture.h"
#include "support/LockHolder.h"

namespace kivo::app {
namespace {

using test_support::KivoFixture;
using test_support::Record;
using ::testing::HasSubstr;

TEST(FamilyLockingTest, EveryWriterOfTheFamilyIsRefusedWhileAnotherProcessHoldsIt) {
  // Each operation pairs the name shown by SCOPED_TRACE with a call that returns whether the
  // writer went ahead, and each one runs against its own fresh fixture so that no operation sees
  // another's files.
  struct Operation {
    const char* name;
    std::function<bool(TKivo&)> run;
  };
  const Operation operations[] = {
      {"run", [](TKivo& k) { k.ProcessMode = pmInput; return k.ProcessFile(); }},
      {"translation", [](TKivo& k) { k.ProcessMode = pmTranslation; return k.ProcessFile(); }},
      {"rerun translation", [](TKivo& k) { return k.MakeVinFromVln(ReplaceExtension(k.FileName, ".VLN")); }},
      {"undo marks", [](TKivo& k) { return k.UndoReprocessedMarks(); }},
      {"first digit", [](TKivo& k) { return k.SetColumnChar('5', 7); }},
      {"rebuild GRJ", [](TKivo& k) { return k.RebuildGrjFile(); }},
      {"backup", [](TKivo& k) { return k.FileBackup(); }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    KivoFixture f;
    // The same records fill both the .KIN and the .VLN, and the marks on the first record give
    // undo, rerun and the column change something to alter, so unchanged bytes show a refusal and
    // not an operation with nothing to do.
    const std::string bytes = KivoFixture::Lines({Record("000002", {{44, '2'}, {40, '1'}}), Record("000001")});
    const std::string kin = f.Open("ABCDEFG.KIN", {Record("000002", {{44, '2'}, {40, '1'}}), Record("000001")});
    kivo::test::WriteFileBytes(f.Data("ABCDEFG.VLN"), bytes);
    bool done = true;
    {
      // The lock is taken through the lower-case .vin name, so it stands for the whole ABCDEFG
      // family whatever the case or extension, and it lasts only until the block closes.
      kivo::test::LockHolder other(f.Data("abcdefg.vin"));
      ASSERT_TRUE(other.Held());
      done = operation.run(*f.kivo);
    }
    EXPECT_FALSE(done);
    ASSERT_FALSE(f.ui.Messages().empty());
    // Either the .KIN or the .VLN may be named, because rerun translation starts from the .VLN.
    EXPECT_THAT(f.ui.Messages().front(),
                ::testing::MatchesRegex(f.Data("ABCDEFG") + "\\.(KIN|VLN) is in use by .*, process .*"));
    EXPECT_EQ(kivo::test::ReadFileBytes(kin), bytes);
    EXPECT_EQ(kivo::test::ReadFileBytes(f.Data("ABCDEFG.VLN")), bytes);
    // None of the files a writer of the family could create may appear, not even briefly left
    // behind.
    for (const char* other : {"ABCDEFG.BAK", "ABCDEFG.VIN", "ABCDEFG.GRJ", "ABCDEFG.ORG", "ABCDEFG.UPD"})
      EXPECT_FALSE(kivo::test::FileExists(f.Data(other))) << other;
  }
}

TEST(FamilyLockingTest, AnotherFamilyOfTheFolderIsWrittenSideBySide) {
  KivoFixture f;
  f.Open("ABCDEFG.KIN", {Record("000001", {{44, '2'}})});
  // A lock on a different family in the same folder does not block ABCDEFG, so the lock is per
  // family and not per folder.
  kivo::test::LockHolder other(f.Data("HIJKLMN.KIN"));
  ASSERT_TRUE(other.Held());
  EXPECT_TRUE(f.kivo->UndoReprocessedMarks());
  EXPECT_EQ(kivo::test::ReadFileBytes(f.Data("ABCDEFG.KIN")), KivoFixture::Lines({Record("000001")}));
}

}  // namespace
}  // namespace kivo::app
