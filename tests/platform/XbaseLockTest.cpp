// Locks of a table: another program's flock or record lock on the .DBF or
// the .FPT makes the open fail with 70; while a table is open here another
// program cannot lock it exclusively; exclusive and shared access within
// this program. Nothing in the folder changes.
#include <gtest/gtest.h>

#include <string>

#include "platform/XbaseTestSupport.h"
#include "platform/xbase/XbaseTable.h"
#include "support/TestFiles.h"

namespace kivo::xbase {
namespace {

using test::xbase::LockHolder;
using test::xbase::OtherProgramGetsExclusiveLock;

class XbaseLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::xbase::MakeTables(dir_.path(), {"SUP64"}));
    before_ = test::xbase::FolderSnapshot(dir_.path());
  }
  void TearDown() override { EXPECT_TRUE(test::xbase::FolderSnapshot(dir_.path()) == before_); }
  std::string Dbf() const { return dir_.File("SUP64.DBF"); }

  test::TempDir dir_;
  test::xbase::FolderSnapshot before_;
};

TEST_F(XbaseLockTest, ATableThatAnotherProgramHoldsDoesNotOpen) {
  struct Case {
    const char* kind;
    const char* file;
    int exclusive;  // the result of an exclusive open
    int shared;     // of a shared one
  };
  const Case cases[] = {
      {"flock-ex", "SUP64.DBF", kResultNoOpen, kResultNoOpen},
      {"flock-sh", "SUP64.DBF", kResultNoOpen, kResultSuccess},
      {"lockf", "SUP64.DBF", kResultNoOpen, kResultNoOpen},
      {"lockf", "SUP64.FPT", kResultNoOpen, kResultNoOpen},
      {"lockf-sh", "SUP64.DBF", kResultNoOpen, kResultSuccess},  // a read lock keeps out exclusive access only
      {"flock-ex", "SUP64.FPT", kResultSuccess, kResultSuccess},  // only the .DBF is flock'ed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " on " + c.file);
    LockHolder holder(c.kind, dir_.File(c.file));
    ASSERT_TRUE(holder.Ready());
    for (AccessMode mode : {AccessMode::Exclusive, AccessMode::Shared}) {
      Context context;
      context.accessMode = mode;
      Table table;
      const int expected = mode == AccessMode::Exclusive ? c.exclusive : c.shared;
      EXPECT_EQ(table.Open(context, Dbf()), expected);
      EXPECT_EQ(table.IsValid(), expected == kResultSuccess);
      EXPECT_EQ(context.errorCode, expected == kResultSuccess ? 0 : expected);
    }
  }
  // Once the other program has let go, the table opens.
  Context context;
  Table table;
  EXPECT_EQ(table.Open(context, Dbf()), kResultSuccess);
}

TEST_F(XbaseLockTest, AnOpenTableKeepsOtherProgramsOut) {
  for (AccessMode mode : {AccessMode::Exclusive, AccessMode::Shared}) {
    Context context;
    context.accessMode = mode;
    Table table;
    ASSERT_EQ(table.Open(context, Dbf()), kResultSuccess);
    EXPECT_FALSE(OtherProgramGetsExclusiveLock(Dbf()));
    table.Close();
    EXPECT_TRUE(OtherProgramGetsExclusiveLock(Dbf()));
  }
}

TEST_F(XbaseLockTest, ExclusiveAccessHereExcludesASecondOpen) {
  Context exclusive;
  Context shared;
  shared.accessMode = AccessMode::Shared;
  Table first, second;
  ASSERT_EQ(first.Open(exclusive, Dbf()), kResultSuccess);
  EXPECT_EQ(second.Open(exclusive, Dbf()), kResultNoOpen);
  EXPECT_EQ(second.Open(shared, Dbf()), kResultNoOpen);
  EXPECT_EQ(exclusive.errorCode, kResultNoOpen);
  first.Close();

  shared.errorCode = 0;
  ASSERT_EQ(first.Open(shared, Dbf()), kResultSuccess);
  EXPECT_EQ(second.Open(shared, Dbf()), kResultSuccess);
  EXPECT_EQ(shared.errorCode, 0);
  Table third;
  EXPECT_EQ(third.Open(exclusive, Dbf()), kResultNoOpen);
  // Both shared tables read.
  EXPECT_EQ(first.Go(1), kResultSuccess);
  EXPECT_EQ(second.Go(1), kResultSuccess);
  EXPECT_EQ(first.FieldBytes(first.FieldIndex("CERT_NMB")), "000123 ");
  EXPECT_EQ(second.FieldBytes(second.FieldIndex("CERT_NMB")), "000123 ");
}

}  // namespace
}  // namespace kivo::xbase
