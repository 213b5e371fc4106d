// Reading FoxPro 2.x tables: every field of every record as dbfread reads
// it, the field accessors, the record order, and the hostile files (cut,
// lying headers, memo pointers out of range, missing files) that must fail
// clearly or read only what is there. No test may change the table's folder.
#include "platform/xbase/XbaseTable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/XbaseTestSupport.h"
#include "support/TestFiles.h"

namespace kivo::xbase {
namespace {

using test::xbase::FolderSnapshot;
using test::xbase::MakeTables;

// Each test ends with TearDown's check that the folder is byte for byte as it was at the last
// Freeze. Tests that rename, cut or patch files call Freeze again afterwards, so only Open's own
// effect on the folder is checked.
class XbaseTableTest : public ::testing::Test {
 protected:
  // Makes the named tables; the folder must stay as it is from here on.
  void Make(std::initializer_list<std::string> names) {
    // A failed ASSERT here returns from Make only, not from the test, and Freeze is then skipped.
    ASSERT_TRUE(MakeTables(dir_.path(), names));
    Freeze();
  }
  void Freeze() { before_ = FolderSnapshot(dir_.path()); }
  void TearDown() override {
    // Close comes before the snapshot so the folder is compared after the table has let go of its
    // files.
    table_.Close();
    const FolderSnapshot after(dir_.path());
    // Names() is printed so a failure shows which files are there now.
    EXPECT_TRUE(after == before_) << "the folder changed; now: " << after.Names();
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  test::TempDir dir_;
  FolderSnapshot before_;
  Context context_;
  Table table_;
};

// Writes each byte as two lowercase hex digits, high nibble first: byte 0x80 gives "80" and 'A'
// gives "41". The loop variable is unsigned char so bytes above 0x7f still index 0 to 15.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char ch : bytes) {
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out;
}

// The table as the dump of the fixture script prints it: the records that
// are not deleted, then the deleted ones, each with every field in hex.
std::string DumpAsDbfread(Table& table) {
  // Kept and deleted lines are gathered apart and joined at the end, so every deleted record
  // follows every kept one and each group keeps its record order. A line starts with '*' for a
  // deleted record and ' ' otherwise. Memo fields give their memo text, all other fields their raw
  // bytes.
  std::string kept, deleted;
  for (long r = 1; r <= table.RecCount(); ++r) {
    EXPECT_EQ(table.Go(r), kResultSuccess);
    std::string line(1, table.Deleted() ? '*' : ' ');
    for (std::size_t i = 0; i < table.Fields().size(); ++i) {
      const FieldInfo& field = table.Fields()[i];
      const int index = static_cast<int>(i);
      line += " " + field.name + "=" + Hex(field.type == 'M' ? table.MemoText(index) : table.FieldBytes(index));
    }
    (table.Deleted() ? deleted : kept) += line + "\n";
  }
  return kept + deleted;
}

// The table's dump must equal the fixture script's dump of the same file exactly. EMPTY has no
// records, so both sides are the empty string.
TEST_F(XbaseTableTest, EveryFieldOfEveryRecordEqualsDbfread) {
  Make({"SUP64", "SUP512", "ERN", "WIDE", "EMPTY"});
  const struct {
    const char* name;
    long records;
  } cases[] = {{"SUP64.DBF", 7}, {"SUP512.DBF", 7}, {"ERN.DBF", 5}, {"WIDE.DBF", 2}, {"EMPTY.DBF", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(table_.Open(context_, Path(c.name)), kResultSuccess);
    EXPECT_EQ(table_.RecCount(), c.records);
    const auto expected = test::xbase::RunScript("xbase/xbase_tables.py", {"dump", Path(c.name)});
    // A non-zero status means the script itself failed, so there is nothing to compare against.
    ASSERT_EQ(expected.status, 0);
    EXPECT_EQ(DumpAsDbfread(table_), expected.out);
    table_.Close();
  }
  // Five opens and closes in a row leave no error code behind.
  EXPECT_EQ(context_.errorCode, 0);
}

TEST_F(XbaseTableTest, TheFixturesHoldWhatTheComparisonIsMeantToCover) {
  Make({"SUP64", "WIDE"});
  ASSERT_EQ(table_.Open(context_, Path("SUP64.DBF")), kResultSuccess);
  ASSERT_EQ(table_.Fields().size(), 39u);
  EXPECT_EQ(table_.Fields()[10].name, "DESCR_LIN2");
  EXPECT_EQ(table_.Fields()[10].type, 'M');
  // The lowercase name still finds the field, since lookup ignores case.
  const int line1 = table_.FieldIndex("descr_lin1");
  const int line2 = table_.FieldIndex("DESCR_LIN2");
  ASSERT_EQ(table_.Go(1), kResultSuccess);
  EXPECT_EQ(table_.MemoText(line2), std::string(300, 'X'));
  ASSERT_EQ(table_.Go(2), kResultSuccess);
  EXPECT_EQ(table_.MemoText(line2), "LINE ONE\r\nLINE TWO");
  // The byte 0x80 comes back unchanged; FieldBytes does no character conversion.
  EXPECT_EQ(table_.FieldBytes(line1).substr(0, 9), "PRICE 5 \x80");  // the euro sign of cp1252
  table_.Close();

  ASSERT_EQ(table_.Open(context_, Path("WIDE.DBF")), kResultSuccess);
  EXPECT_EQ(table_.Fields()[0].width, 300);
  // The second field starts at offset 301 because a record opens with its one deletion byte and
  // the first field is 300 wide: 1 + 300 = 301.
  EXPECT_EQ(table_.Fields()[1].offset, 301);
  ASSERT_EQ(table_.Go(1), kResultSuccess);
  EXPECT_EQ(table_.FieldBytes(0), std::string(299, 'A') + "Z");
}

TEST_F(XbaseTableTest, AccessorsBindByNameIgnoringCaseAndUnboundOnesReadEmpty) {
  Make({"SUP64"});
  ASSERT_EQ(table_.Open(context_, Path("SUP64.DBF")), kResultSuccess);
  Field cert, attr, missing;
  FieldMemo memo, memoOfText;
  cert.Init(context_, table_, "Cert_Nmb");
  memo.Init(context_, table_, "descr_lin2");
  // A memo accessor bound to a character field still binds; MemoStr then returns the field's own
  // bytes.
  memoOfText.Init(context_, table_, "CERT_NMB");
  attr.Init(context_, table_, "ATTR_BYTE");
  // Four good Inits leave errorCode at 0. The failed Init on the next line sets it to
  // kErrorFieldName, and that field stays unbound.
  EXPECT_EQ(context_.errorCode, 0);
  missing.Init(context_, table_, "D_OF_SURG");
  EXPECT_EQ(context_.errorCode, kErrorFieldName);
  EXPECT_FALSE(missing.IsBound());
  EXPECT_TRUE(cert.IsBound());

  // Right after Open no record is current: RecNo is 0 and accessors read empty.
  EXPECT_EQ(table_.RecNo(), 0);
  EXPECT_EQ(cert.Str(), "");  // not positioned yet

  ASSERT_EQ(table_.Go(1), kResultSuccess);
  EXPECT_EQ(cert.Str(), "000123 ");
  // The numeric field comes back as its stored bytes, right-aligned in a width of 9, not as a
  // formatted number.
  EXPECT_EQ(attr.Str(), "        5");
  EXPECT_EQ(memo.MemoStr(), std::string(300, 'X'));
  // Str on a memo field returns the 10 stored bytes of the block number, not the memo text.
  EXPECT_EQ(memo.Str().size(), 10u);          // the stored block number
  EXPECT_EQ(memoOfText.MemoStr(), "000123 ");  // not a memo: its bytes
  EXPECT_EQ(missing.Str(), "");
  EXPECT_EQ(missing.MemoStr(), "");

  ASSERT_EQ(table_.Go(3), kResultSuccess);
  EXPECT_EQ(memo.MemoStr(), "");  // the record has no memo
  table_.Close();
  // After Close a bound accessor reads empty rather than the last record.
  EXPECT_EQ(cert.Str(), "");
}

TEST_F(XbaseTableTest, RecordOrderRunsOverDeletedRecordsToTheEnd) {
  Make({"SUP64", "EMPTY"});
  ASSERT_EQ(table_.Open(context_, Path("SUP64.DBF")), kResultSuccess);
  std::vector<long> seen;
  std::vector<bool> deleted;
  // Top and then Skip, until a result other than success, walk every record. That includes the
  // deleted records 4 and 5.
  for (int r = table_.Top(); r == kResultSuccess; r = table_.Skip()) {
    seen.push_back(table_.RecNo());
    deleted.push_back(table_.Deleted());
  }
  EXPECT_EQ(seen, (std::vector<long>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(deleted, (std::vector<bool>{false, false, false, true, true, false, false}));
  // Stepping past the last of 7 records leaves RecNo at RecCount + 1 = 8. A further Skip stays at
  // end of file, and Skip(-1) returns to 7.
  EXPECT_EQ(table_.RecNo(), 8);
  EXPECT_EQ(table_.Skip(), kResultEof);
  EXPECT_EQ(table_.Skip(-1), kResultSuccess);
  EXPECT_EQ(table_.RecNo(), 7);

  EXPECT_EQ(table_.Bottom(), kResultSuccess);
  EXPECT_EQ(table_.RecNo(), 7);
  EXPECT_EQ(table_.Go(3), kResultSuccess);
  // From record 3, five steps back would reach -2, so the walk stops at record 1 and reports Bof.
  EXPECT_EQ(table_.Skip(-5), kResultBof);
  EXPECT_EQ(table_.RecNo(), 1);
  // Record numbers 0, 8 (one past RecCount) and -1 fail with kResultEntry and leave the position
  // at record 1.
  for (long bad : {0L, 8L, -1L}) {
    EXPECT_EQ(table_.Go(bad), kResultEntry) << bad;
    EXPECT_EQ(table_.RecNo(), 1);
  }
  table_.Close();

  ASSERT_EQ(table_.Open(context_, Path("EMPTY.DBF")), kResultSuccess);
  EXPECT_EQ(table_.RecCount(), 0);
  EXPECT_EQ(table_.Top(), kResultEof);
  // With no records, Top leaves RecNo at RecCount + 1 = 1.
  EXPECT_EQ(table_.RecNo(), 1);
  EXPECT_EQ(table_.Bottom(), kResultEof);
  EXPECT_EQ(table_.Skip(), kResultEof);
  EXPECT_FALSE(table_.Deleted());
}

TEST_F(XbaseTableTest, NamesAreFoundWhateverTheirCase) {
  Make({"SUP64"});
  // The memo file is renamed to lowercase and the table is opened by a mixed-case path. The memo
  // must still be found.
  std::filesystem::rename(Path("SUP64.FPT"), Path("sup64.fpt"));
  Freeze();
  ASSERT_EQ(table_.Open(context_, Path("Sup64.Dbf")), kResultSuccess);
  FieldMemo memo;
  memo.Init(context_, table_, "DESCR_LIN2");
  ASSERT_EQ(table_.Go(1), kResultSuccess);
  EXPECT_EQ(memo.MemoStr(), std::string(300, 'X'));
}

// ---- hostile and missing files ----------------------------------------------

// Overwrites bytes of a file at offset.
void Patch(const std::string& path, std::size_t offset, const std::string& bytes) {
  // Reads the whole file and overwrites bytes in place, so the length stays the same. The patch
  // must lie inside the file.
  std::string content = test::ReadFileBytes(path);
  ASSERT_LE(offset + bytes.size(), content.size());
  content.replace(offset, bytes.size(), bytes);
  ASSERT_TRUE(test::WriteFileBytes(path, content));
}

void Cut(const std::string& path, std::size_t size) { std::filesystem::resize_file(path, size); }

std::string LittleEndian16(unsigned value) {
  // Low byte first: 60000 (0xEA60) becomes "\x60\xEA". Only values that fit in 16 bits survive
  // whole.
  return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// SUP64.DBF: 39 descriptors, so the header is 32 + 39 * 32 + 1 + 263 bytes.
constexpr std::size_t kSupHeader = 1544;
// The record length of SUP64, counting the deletion byte. The case that stores 780 in the header
// is one byte short of it.
constexpr std::size_t kSupRecord = 781;

TEST_F(XbaseTableTest, FilesThatAreNotTablesOfAKnownFormFail) {
  ASSERT_TRUE(MakeTables(dir_.path(), {"SUP64", "ERN"}));
  const std::string sup = test::ReadFileBytes(Path("SUP64.DBF"));
  struct Case {
    const char* what;
    std::size_t offset;  // where the patch goes; npos: the file is cut to size
    std::string bytes;
    std::size_t size;
    int result;
  };
  // npos never occurs as a real offset, so it marks the cases that cut the file to size instead of
  // patching it.
  constexpr std::size_t kCut = std::string::npos;
  // Offset 8 holds the header length and offset 10 the record length, both 16-bit little-endian. A
  // header length of 64 falls inside the descriptors, which end at 32 + 39 * 32 = 1280. That same
  // offset, 1280, holds the descriptors' end byte, which one case overwrites with a blank.
  const Case cases[] = {
      {"version 0x00", 0, std::string(1, '\0'), 0, kErrorData},
      {"version 0x30 (Visual FoxPro)", 0, "\x30", 0, kErrorData},
      {"empty file", kCut, "", 0, kErrorData},
      {"cut inside the first 32 bytes", kCut, "", 20, kErrorData},
      {"cut inside the descriptors", kCut, "", 500, kErrorData},
      {"header length beyond the file", 8, LittleEndian16(60000), 0, kErrorData},
      {"header length inside the descriptors", 8, LittleEndian16(64), 0, kErrorData},
      {"header length 0", 8, LittleEndian16(0), 0, kErrorData},
      {"record length not the sum of the widths", 10, LittleEndian16(780), 0, kErrorData},
      {"record length 0", 10, LittleEndian16(0), 0, kErrorData},
      {"no end of the descriptors", 32 + 39 * 32, " ", 0, kErrorData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The original bytes are written back before each case so the patches do not add up.
    ASSERT_TRUE(test::WriteFileBytes(Path("SUP64.DBF"), sup));
    if (c.offset == kCut) {
      Cut(Path("SUP64.DBF"), c.size);
    } else {
      Patch(Path("SUP64.DBF"), c.offset, c.bytes);
    }
    Freeze();
    // errorCode is reset so the next check sees only this open's code.
    context_.errorCode = 0;
    EXPECT_EQ(table_.Open(context_, Path("SUP64.DBF")), c.result);
    EXPECT_EQ(context_.errorCode, c.result);
    EXPECT_FALSE(table_.IsValid());
    EXPECT_TRUE(FolderSnapshot(dir_.path()) == before_);
  }

  // A table without a memo file must not have memo fields.
  Patch(Path("ERN.DBF"), 32 + 11, "M");
  // Version byte 0x03 declares a table without a memo file, while the first descriptor's type byte
  // (offset 32 + 11) now says 'M'. The open must refuse this mix.
  Patch(Path("ERN.DBF"), 0, "\x03");
  Freeze();
  EXPECT_EQ(table_.Open(context_, Path("ERN.DBF")), kErrorData);
}

TEST_F(XbaseTableTest, MissingFilesFailWithoutCreatingAnything) {
  ASSERT_TRUE(MakeTables(dir_.path(), {"SUP64", "ERN"}));
  // SUP64 has memo fields, so removing its memo file makes the open fail with kErrorMemoOpen. A
  // directory named DIR.DBF fails with kResultNoOpen, and a missing name with kResultNoCreate.
  std::filesystem::remove(Path("SUP64.FPT"));
  std::filesystem::create_directory(Path("DIR.DBF"));
  Freeze();
  EXPECT_EQ(table_.Open(context_, Path("NOSUCH.DBF")), kResultNoCreate);
  EXPECT_EQ(context_.errorCode, kResultNoCreate);
  EXPECT_EQ(table_.Open(context_, Path("SUP64.DBF")), kErrorMemoOpen);
  EXPECT_EQ(context_.errorCode, kErrorMemoOpen);
  EXPECT_EQ(table_.Open(context_, Path("DIR.DBF")), kResultNoOpen);
  EXPECT_FALSE(table_.IsValid());
  // A table without memo fields needs no memo file.
  EXPECT_EQ(table_.Open(context_, Path("ERN.DBF")), kResultSuccess);
}

TEST_F(XbaseTableTest, BrokenMemoFilesFailOrReadOnlyWhatIsThere) {
  ASSERT_TRUE(MakeTables(dir_.path(), {"SUP64"}));
  const std::string fpt = test::ReadFileBytes(Path("SUP64.FPT"));
  // Seven bytes end inside the two bytes at offset 6 that the next case zeroes as the block size.
  Cut(Path("SUP64.FPT"), 7);
  Freeze();
  EXPECT_EQ(table_.Open(context_, Path("SUP64.DBF")), kErrorMemoOpen);

  ASSERT_TRUE(test::WriteFileBytes(Path("SUP64.FPT"), fpt));
  Patch(Path("SUP64.FPT"), 6, std::string(2, '\0'));  // block size 0
  Freeze();
  EXPECT_EQ(table_.Open(context_, Path("SUP64.DBF")), kErrorMemoOpen);
}

TEST_F(XbaseTableTest, MemoPointersAndLengthsOutOfRangeReadWhatIsThere) {
  ASSERT_TRUE(MakeTables(dir_.path(), {"SUP64"}));
  // Record 1's DESCR_LIN2 holds the 300 X, record 2's the CR LF text and
  // record 3's DESCR_LIN3 a short text; the block numbers of DESCR_LIN2 are
  // at offset 1+2+9+5+7+11+2+2+11+121+21 of a record, those of DESCR_LIN3
  // 10+21 further.
  constexpr std::size_t kLine2 = 192;
  // kLine2 is 1+2+9+5+7+11+2+2+11+121+21 = 192, and kLine3 is 192 + 31 = 223.
  constexpr std::size_t kLine3 = kLine2 + 10 + 21;
  const std::string dbf = test::ReadFileBytes(Path("SUP64.DBF"));
  // kSupHeader + 2 * kSupRecord is where record 3 starts. Its 10-byte DESCR_LIN3 pointer is parsed
  // as a number, and stoul skips the leading blanks.
  const std::size_t block = std::stoul(dbf.substr(kSupHeader + 2 * kSupRecord + kLine3, 10));
  Patch(Path("SUP64.DBF"), kSupHeader + kLine2, "9999999999");               // far beyond the file
  Patch(Path("SUP64.DBF"), kSupHeader + kSupRecord + kLine2, "   12x    ");  // not a number
  // block * 64 takes the memo file's block size as 64. The four bytes after the block's first four
  // are its length, here set to 0x7fffffff.
  Patch(Path("SUP64.FPT"), block * 64 + 4, "\x7f\xff\xff\xff");             // a length of 2 GB
  // The expected text runs from just after the block's 8-byte head to the end of the file.
  const std::string tail = test::ReadFileBytes(Path("SUP64.FPT")).substr(block * 64 + 8);
  Freeze();

  ASSERT_EQ(table_.Open(context_, Path("SUP64.DBF")), kResultSuccess);
  FieldMemo line2, line3;
  line2.Init(context_, table_, "DESCR_LIN2");
  line3.Init(context_, table_, "DESCR_LIN3");
  ASSERT_EQ(table_.Go(1), kResultSuccess);
  // A pointer far beyond the file and a pointer that is not a number both read as empty. Neither
  // fails the open.
  EXPECT_EQ(line2.MemoStr(), "");
  ASSERT_EQ(table_.Go(2), kResultSuccess);
  EXPECT_EQ(line2.MemoStr(), "");
  ASSERT_EQ(table_.Go(3), kResultSuccess);
  EXPECT_EQ(line3.MemoStr(), tail);  // up to the end of the memo file, no further
  EXPECT_EQ(line3.MemoStr().substr(0, 13), "SECOND 000045");
}

TEST_F(XbaseTableTest, ATableCutMidRecordHoldsItsWholeRecords) {
  ASSERT_TRUE(MakeTables(dir_.path(), {"SUP64"}));
  // 1544 + 2 * 781 + 390 = 3496 bytes: two whole records and half of the third.
  Cut(Path("SUP64.DBF"), kSupHeader + 2 * kSupRecord + kSupRecord / 2);
  Freeze();
  ASSERT_EQ(table_.Open(context_, Path("SUP64.DBF")), kResultSuccess);
  // RecCount counts only the whole records that are there, 2 here, not the 7 the header holds.
  EXPECT_EQ(table_.RecCount(), 2);
  Field cert;
  cert.Init(context_, table_, "CERT_NMB");
  EXPECT_EQ(table_.Bottom(), kResultSuccess);
  EXPECT_EQ(cert.Str(), "000045 ");
  EXPECT_EQ(table_.Go(3), kResultEntry);
  // Bottom left record 2 current, and that is now the last record, so Skip reaches end of file.
  EXPECT_EQ(table_.Skip(), kResultEof);
}

}  // namespace
}  // namespace kivo::xbase
