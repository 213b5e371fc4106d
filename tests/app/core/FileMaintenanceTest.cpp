// Replacement of a file with one kept generation: the .BAK named after the
// target, the order of the steps, and what is left when a step fails.
#include "app/core/FileMaintenance.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TestFiles.h"

namespace kivo::app {
namespace {

TEST(FileMaintenanceTest, ExtensionsAreReplacedFromTheLastDotOfTheName) {
  EXPECT_EQ(ReplaceExtension("/d.x/ABC.KIN", ".BAK"), "/d.x/ABC.BAK");
  EXPECT_EQ(ReplaceExtension("/d.x/ABC", ".BAK"), "/d.x/ABC.BAK");
  EXPECT_EQ(ReplaceExtension("A.B.ans", ".KIN"), "A.B.KIN");
  EXPECT_EQ(ExtensionOf("/d.x/ABC"), "");
  EXPECT_EQ(ExtensionOf("/d/ABC.ans"), ".ans");
}

TEST(FileMaintenanceTest, TheTargetBecomesTheBakAndTheSourceTakesItsName) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("ABC.UHD"), "new"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("ABC.KIN"), "old"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("ABC.BAK"), "older"));
  EXPECT_TRUE(RenameWithBackup(dir.File("ABC.UHD"), dir.File("ABC.KIN")));
  EXPECT_EQ(test::ReadFileBytes(dir.File("ABC.KIN")), "new");
  EXPECT_EQ(test::ReadFileBytes(dir.File("ABC.BAK")), "old");
  EXPECT_FALSE(test::FileExists(dir.File("ABC.UHD")));
}

TEST(FileMaintenanceTest, WithoutATargetTheBakIsKept) {
  test::TempDir dir;
  ASSERT_TRUE(test::WriteFileBytes(dir.File("ABC.ANS"), "answers"));
  ASSERT_TRUE(test::WriteFileBytes(dir.File("ABC.BAK"), "sorted input"));
  EXPECT_TRUE(RenameWithBackup(dir.File("ABC.ANS"), dir.File("ABC.KIN")));
  EXPECT_EQ(test::ReadFileBytes(dir.File("ABC.KIN")), "answers");
  EXPECT_EQ(test::ReadFileBytes(dir.File("ABC.BAK")), "sorted input");
}

TEST(FileMaintenanceTest, AFailedStepNeverLeavesTheTargetMissing) {
  {
    // No source: nothing changes.
    test::TempDir dir;
    ASSERT_TRUE(test::WriteFileBytes(dir.File("ABC.KIN"), "old"));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("ABC.BAK"), "older"));
    EXPECT_FALSE(RenameWithBackup(dir.File("ABC.UHD"), dir.File("ABC.KIN")));
    EXPECT_EQ(test::ReadFileBytes(dir.File("ABC.KIN")), "old");
    EXPECT_EQ(test::ReadFileBytes(dir.File("ABC.BAK")), "older");
  }
  {
    // A .BAK that cannot be deleted (a folder that is not empty): nothing
    // is renamed.
    test::TempDir dir;
    ASSERT_TRUE(test::WriteFileBytes(dir.File("ABC.UHD"), "new"));
    ASSERT_TRUE(test::WriteFileBytes(dir.File("ABC.KIN"), "old"));
    ASSERT_EQ(::mkdir(dir.File("ABC.BAK").c_str(), 0755), 0);
    ASSERT_TRUE(test::WriteFileBytes(dir.File("ABC.BAK/x"), "x"));
    EXPECT_FALSE(RenameWithBackup(dir.File("ABC.UHD"), dir.File("ABC.KIN")));
    EXPECT_EQ(test::ReadFileBytes(dir.File("ABC.KIN")), "old");
    EXPECT_EQ(test::ReadFileBytes(dir.File("ABC.UHD")), "new");
  }
}

}  // namespace
}  // namespace kivo::app
