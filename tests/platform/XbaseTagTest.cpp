// Index tags built in memory from their definitions: the order and the
// filters of the certificate table's three tags, unique keys, numeric keys,
// seeks with their three results, skipping on from a seek or from a record
// outside the tag, an empty table, and tags that cannot be built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/XbaseTestSupport.h"
#include "platform/xbase/XbaseTable.h"
#include "support/TestFiles.h"

namespace kivo::xbase {
namespace {

// The certificate table's tags, with the letter case and blanks a schema
// may write them in.
constexpr TagDefinition kCertificateTags[] = {
    {"CERT_TAG", "cert_nmb", ".NOT.DELETED()", kUniqueContinue, false},
    {"DEL_TAG", "cert_nmb", "DELETED()", kUniqueContinue, false},
    {"REJ_TAG", "cert_nmb", ".NOT.DELETED().AND.rejects=.T.", kUniqueContinue, false},
    {"REJ_SPACED", "CERT_NMB", ".not.deleted() .AND. REJECTS = .t.", kUniqueContinue, false},
    {"ALL_CERTS", "CERT_NMB", "", 0, false},
    {"DOWN", "CERT_NMB", "", 0, true},
    {"NO_FIELD", "CERT_NMBR", "", 0, false},
    {"NO_FLAG", "CERT_NMB", ".NOT.DELETED().AND.rejected=.T.", 0, false},
    {"OTHER_FILTER", "CERT_NMB", "AGE>5", 0, false},
    {"MEMO_KEY", "DESCR_LIN2", "", 0, false},
};

constexpr TagDefinition kErnTags[] = {
    {"ERN", "ern", "", kUniqueContinue, false},
    {"ERN_ALL", "ERN", "", 0, false},
};

class XbaseTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::xbase::MakeTables(dir_.path(), {"SUP64", "ERN", "EMPTY"}));
    before_ = test::xbase::FolderSnapshot(dir_.path());
  }
  void TearDown() override {
    table_.Close();
    EXPECT_TRUE(test::xbase::FolderSnapshot(dir_.path()) == before_);
  }
  // The record numbers of the tag's order, from the top to the end.
  std::vector<long> Order(const char* tagName) {
    Tag tag;
    tag.Init(table_, tagName);
    EXPECT_TRUE(tag.IsBound()) << tagName;
    table_.Select(&tag);
    std::vector<long> order;
    for (int r = table_.Top(); r == kResultSuccess; r = table_.Skip()) order.push_back(table_.RecNo());
    EXPECT_EQ(table_.RecNo(), table_.RecCount() + 1);
    return order;
  }

  test::TempDir dir_;
  test::xbase::FolderSnapshot before_;
  Context context_;
  Table table_;
};

// SUP64 holds: 1 000123 rejected, 2 000045, 3 000045, 4 000077 deleted,
// 5 000010 rejected and deleted, 6 000200 rejected, 7 000099.
TEST_F(XbaseTagTest, FiltersAndUniqueKeysMakeTheCertificateOrders) {
  ASSERT_EQ(table_.Open(context_, dir_.File("SUP64.DBF"), kCertificateTags), kResultSuccess);
  EXPECT_EQ(Order("CERT_TAG"), (std::vector<long>{2, 7, 1, 6}));  // 000045 once: the lower record
  EXPECT_EQ(Order("DEL_TAG"), (std::vector<long>{5, 4}));
  EXPECT_EQ(Order("REJ_TAG"), (std::vector<long>{1, 6}));
  EXPECT_EQ(Order("rej_spaced"), (std::vector<long>{1, 6}));
  EXPECT_EQ(Order("ALL_CERTS"), (std::vector<long>{5, 2, 3, 4, 7, 1, 6}));
  EXPECT_EQ(Order("DOWN"), (std::vector<long>{6, 1, 7, 4, 2, 3, 5}));
}

TEST_F(XbaseTagTest, NumericKeysAreOrderedByValue) {
  // ERN holds 1 12, 2 -3, 3 7, 4 12, 5 blank.
  ASSERT_EQ(table_.Open(context_, dir_.File("ERN.DBF"), kErnTags), kResultSuccess);
  EXPECT_EQ(Order("ERN"), (std::vector<long>{2, 5, 3, 1}));
  EXPECT_EQ(Order("ERN_ALL"), (std::vector<long>{2, 5, 3, 1, 4}));
}

TEST_F(XbaseTagTest, SeekFindsTheFirstKeyBeginningWithTheText) {
  struct Case {
    const char* table;
    const TagDefinition* tags;
    std::size_t tagCount;
    const char* tag;
    const char* text;
    int result;
    long recNo;
  };
  const Case cases[] = {
      {"SUP64.DBF", kCertificateTags, 3, "CERT_TAG", "000045", kResultSuccess, 2},
      {"SUP64.DBF", kCertificateTags, 3, "CERT_TAG", "000123", kResultSuccess, 1},
      {"SUP64.DBF", kCertificateTags, 3, "CERT_TAG", "0001", kResultSuccess, 1},
      {"SUP64.DBF", kCertificateTags, 3, "CERT_TAG", "000045 ", kResultSuccess, 2},
      {"SUP64.DBF", kCertificateTags, 3, "CERT_TAG", "000050", kResultAfter, 7},
      {"SUP64.DBF", kCertificateTags, 3, "CERT_TAG", "000077", kResultAfter, 7},  // only deleted
      {"SUP64.DBF", kCertificateTags, 3, "CERT_TAG", "000001", kResultAfter, 2},
      {"SUP64.DBF", kCertificateTags, 3, "CERT_TAG", "000201", kResultEof, 8},
      {"SUP64.DBF", kCertificateTags, 3, "CERT_TAG", "999999", kResultEof, 8},
      {"SUP64.DBF", kCertificateTags, 3, "DEL_TAG", "000077", kResultSuccess, 4},
      {"SUP64.DBF", kCertificateTags, 3, "DEL_TAG", "000045", kResultAfter, 4},
      {"SUP64.DBF", kCertificateTags, 3, "REJ_TAG", "000200", kResultSuccess, 6},
      {"ERN.DBF", kErnTags, 1, "ERN", "7", kResultSuccess, 3},
      {"ERN.DBF", kErnTags, 1, "ERN", "   -3", kResultSuccess, 2},
      {"ERN.DBF", kErnTags, 1, "ERN", "8", kResultAfter, 1},
      {"ERN.DBF", kErnTags, 1, "ERN", "13", kResultEof, 6},
      {"EMPTY.DBF", kCertificateTags, 3, "CERT_TAG", "000045", kResultEof, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.tag + " '" + c.text + "'");
    ASSERT_EQ(table_.Open(context_, dir_.File(c.table), {c.tags, c.tagCount}), kResultSuccess);
    Tag tag;
    tag.Init(table_, c.tag);
    table_.Select(&tag);
    EXPECT_EQ(table_.Seek(c.text), c.result);
    EXPECT_EQ(table_.RecNo(), c.recNo);
    table_.Close();
  }
}

TEST_F(XbaseTagTest, SkippingGoesOnInTheTagFromASeekOrFromAnyRecord) {
  ASSERT_EQ(table_.Open(context_, dir_.File("SUP64.DBF"), kCertificateTags), kResultSuccess);
  Tag cert;
  cert.Init(table_, "CERT_TAG");
  table_.Select(&cert);
  ASSERT_EQ(table_.Seek("000099"), kResultSuccess);
  EXPECT_EQ(table_.Skip(), kResultSuccess);
  EXPECT_EQ(table_.RecNo(), 1);
  EXPECT_EQ(table_.Skip(-2), kResultSuccess);
  EXPECT_EQ(table_.RecNo(), 2);
  EXPECT_EQ(table_.Skip(-1), kResultBof);
  EXPECT_EQ(table_.RecNo(), 2);

  // Record 3 (the second 000045) and record 4 (deleted) are not in the tag:
  // skipping goes on from between the entries around their key.
  ASSERT_EQ(table_.Go(3), kResultSuccess);
  EXPECT_EQ(table_.Skip(), kResultSuccess);
  EXPECT_EQ(table_.RecNo(), 7);
  ASSERT_EQ(table_.Go(4), kResultSuccess);
  EXPECT_EQ(table_.Skip(-1), kResultSuccess);
  EXPECT_EQ(table_.RecNo(), 2);
  ASSERT_EQ(table_.Go(4), kResultSuccess);
  EXPECT_EQ(table_.Skip(), kResultSuccess);
  EXPECT_EQ(table_.RecNo(), 7);

  EXPECT_EQ(table_.Bottom(), kResultSuccess);
  EXPECT_EQ(table_.RecNo(), 6);
  EXPECT_EQ(table_.Skip(), kResultEof);
  EXPECT_EQ(table_.RecNo(), 8);
  EXPECT_EQ(table_.Skip(-1), kResultSuccess);
  EXPECT_EQ(table_.RecNo(), 6);

  // Back to the record order: the current record stays.
  table_.Select(nullptr);
  EXPECT_EQ(table_.RecNo(), 6);
  EXPECT_EQ(table_.Skip(), kResultSuccess);
  EXPECT_EQ(table_.RecNo(), 7);
}

TEST_F(XbaseTagTest, AnEmptyTableHasEmptyTags) {
  ASSERT_EQ(table_.Open(context_, dir_.File("EMPTY.DBF"), kCertificateTags), kResultSuccess);
  EXPECT_TRUE(Order("CERT_TAG").empty());
  EXPECT_EQ(table_.Bottom(), kResultEof);
  EXPECT_EQ(table_.Skip(), kResultEof);
  EXPECT_EQ(table_.RecNo(), 1);
}

TEST_F(XbaseTagTest, TagsThatCannotBeBuiltStayUnbound) {
  ASSERT_EQ(table_.Open(context_, dir_.File("SUP64.DBF"), kCertificateTags), kResultSuccess);
  for (const char* name : {"NO_FIELD", "NO_FLAG", "OTHER_FILTER", "MEMO_KEY", "NOT_DEFINED"}) {
    Tag tag;
    tag.Init(table_, name);
    EXPECT_FALSE(tag.IsBound()) << name;
    table_.Select(&tag);  // the record order
    ASSERT_EQ(table_.Top(), kResultSuccess);
    EXPECT_EQ(table_.Skip(), kResultSuccess);
    EXPECT_EQ(table_.RecNo(), 2) << name;
  }
  EXPECT_EQ(context_.errorCode, 0);
  // A table without the flag field leaves REJ_TAG unbound and the others built.
  table_.Close();
  ASSERT_EQ(table_.Open(context_, dir_.File("ERN.DBF"), kCertificateTags), kResultSuccess);
  Tag rej;
  rej.Init(table_, "REJ_TAG");
  EXPECT_FALSE(rej.IsBound());
}

}  // namespace
}  // namespace kivo::xbase
