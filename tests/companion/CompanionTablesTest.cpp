// The record classes of the companion's tables: their schemas against the
// tables python3-dbf writes from the same field lists, the certificate
// table's opener with its results (old format, foreign table, missing or
// held file), the PC edition's opener and the small tables' access modes.
#include "companion/CompanionTables.h"

#include <gtest/gtest.h>

#include <string>

#include "companion/CompanionTestSupport.h"
#include "platform/XbaseTestSupport.h"
#include "support/TestFiles.h"

namespace kivo::companion {
namespace {

using test::companion::MakeCompanionTables;
using test::xbase::FolderSnapshot;

// Each test makes its tables in a fresh temporary folder. TearDown then fails the test if the
// folder no longer matches the snapshot taken right after those tables were written, so an opener
// that leaves a file behind or alters one is caught.
class CompanionTablesTest : public ::testing::Test {
 protected:
  // The snapshot is taken after the script has run, so the tables themselves are the folder's
  // starting state.
  void Make(std::initializer_list<std::string> names) {
    ASSERT_TRUE(MakeCompanionTables(dir_.path(), names));
    before_ = FolderSnapshot(dir_.path());
  }
  // This runs after the test body, when the tables opened as locals in that body have already been
  // destroyed, so anything they left in the folder shows up here.
  void TearDown() override {
    const FolderSnapshot after(dir_.path());
    EXPECT_TRUE(after == before_) << "the folder changed; now: " << after.Names();
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  test::TempDir dir_;
  FolderSnapshot before_;
  xbase::Context context_;
};

// The fields of the python-made table, as the layer reads them, are the
// schema's: same names, types and widths in the same order.
void ExpectSchemaOf(const std::string& path, std::span<const xbase::FieldDefinition> schema) {
  SCOPED_TRACE(path);
  xbase::Context context;
  context.accessMode = xbase::AccessMode::Shared;
  xbase::Table table;
  // An ASSERT here returns from this helper only; the calling test goes on with its next table.
  ASSERT_EQ(table.Open(context, path), xbase::kResultSuccess);
  // When the counts differ, the helper stops here, before the loop could index past the shorter
  // list.
  ASSERT_EQ(table.Fields().size(), schema.size());
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const xbase::FieldInfo& read = table.Fields()[i];
    EXPECT_EQ(read.name, schema[i].name) << i;
    EXPECT_EQ(read.type, schema[i].type) << schema[i].name;
    EXPECT_EQ(read.width, schema[i].width) << schema[i].name;
    // Decimals are checked on the schema alone: every field of these tables is declared with none.
    EXPECT_EQ(schema[i].decimals, 0) << schema[i].name;
  }
}

TEST_F(CompanionTablesTest, SchemasAgreeWithTheTablesOfTheFixtureScript) {
  Make({"FULL", "PC", "BBD", "DICT", "ERN", "EXT_ERN", "RULE", "STATE", "THESAUR", "GADTIME"});
  ExpectSchemaOf(Path("FULL.DBF"), SUPGADRO_TBL::kFields);
  ExpectSchemaOf(Path("PC.DBF"), PCGADRO_TBL::kFields);
  ExpectSchemaOf(Path("BBD.DBF"), BBD_TBL::kFields);
  ExpectSchemaOf(Path("DICT.DBF"), DICT_TBL::kFields);
  ExpectSchemaOf(Path("ERN.DBF"), ERN_TBL::kFields);
  ExpectSchemaOf(Path("EXT_ERN.DBF"), EXT_ERN_TBL::kFields);
  ExpectSchemaOf(Path("RULE.DBF"), RULE_TBL::kFields);
  ExpectSchemaOf(Path("STATE.DBF"), STATE_TBL::kFields);
  // THESAUR_TBL gives its field list through an instance's FieldDefinitions rather than a static
  // kFields.
  ExpectSchemaOf(Path("THESAUR.DBF"), THESAUR_TBL().FieldDefinitions());
  ExpectSchemaOf(Path("GADTIME.DBF"), GADTIME_TBL::kFields);
}

TEST_F(CompanionTablesTest, TheCertificateTableOpensWithItsResults) {
  Make({"FULL", "NO_MAN", "OLD", "OLD_NO_SEX", "NO_AUX", "NO_D_OF_SUR"});
  struct Case {
    const char* file;
    bool bindFields;
    int result;
  };
  // With bindFields false, OLD.DBF opens with 0, so the old-format result comes only when the
  // fields are bound. A file that is not there gives kResultNoCreate.
  const Case cases[] = {
      {"FULL.DBF", true, 0},
      {"FULL.DBF", false, 0},
      {"NO_MAN.DBF", true, xbase::kErrorFieldName},
      {"OLD.DBF", true, ErrOldFormat},         // D_OF_SURG in place of D_OF_SUR
      {"OLD.DBF", false, 0},
      {"OLD_NO_SEX.DBF", true, xbase::kErrorFieldName},  // SEX comes before D_OF_SUR
      {"NO_AUX.DBF", true, ErrOldFormat},
      {"NO_D_OF_SUR.DBF", true, ErrOldFormat},
      {"NOSUCH.DBF", true, xbase::kResultNoCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.bindFields ? " binding fields" : " binding tags only"));
    SUPGADRO_TBL table;
    xbase::Context context;
    context.errorCode = 12;  // the opener starts afresh
    context.accessMode = xbase::AccessMode::Shared;
    EXPECT_EQ(table.Open(context, Path(c.file), c.bindFields), c.result);
    // The context's errorCode equals the returned result in every case, 0 included, so a caller
    // may read either one.
    EXPECT_EQ(context.errorCode, c.result);
    // Open leaves the context Exclusive even though Shared was set, whether the open succeeds or
    // fails.
    EXPECT_EQ(context.accessMode, xbase::AccessMode::Exclusive);
    EXPECT_EQ(table.Data.IsValid(), c.result == 0);
    if (c.result != 0) continue;
    // On success, every schema field's binding follows bindFields, while the three tags are bound
    // either way.
    for (std::size_t i = 0; i < std::size(SUPGADRO_TBL::kFields); ++i)
      EXPECT_EQ(table.FieldAt(i).IsBound(), c.bindFields) << SUPGADRO_TBL::kFields[i].name;
    for (const char* tag : {"CERT_TAG", "DEL_TAG", "REJ_TAG"}) EXPECT_TRUE(table.Tag(tag)->IsBound()) << tag;
    table.Data.Close();
  }
}

TEST_F(CompanionTablesTest, ATableThatTheCompanionHoldsGives70AndIsNotTouched) {
  Make({"FULL"});
  // Another process holds an exclusive flock on FULL.DBF for the rest of the test.
  test::xbase::LockHolder holder("flock-ex", Path("FULL.DBF"));
  ASSERT_TRUE(holder.Ready());
  SUPGADRO_TBL table;
  // The held file gives kResultNoOpen with no table and no bound field, and TearDown then checks
  // that the attempt left the folder as it was.
  EXPECT_EQ(table.Open(context_, Path("FULL.DBF"), true), xbase::kResultNoOpen);
  EXPECT_EQ(context_.errorCode, xbase::kResultNoOpen);
  EXPECT_FALSE(table.Data.IsValid());
  EXPECT_FALSE(table.Field("CERT_NMB").IsBound());
}

TEST_F(CompanionTablesTest, ThePcTableNeedsItsFirstNineFieldsOnly) {
  Make({"PC", "PC_NO_PART1", "PC_SHORT"});
  {
    PCGADRO_TBL table;
    // PC_NO_PART1.DBF fails with kErrorFieldName, and no table is left open.
    EXPECT_EQ(table.Open(context_, Path("PC_NO_PART1.DBF")), xbase::kErrorFieldName);
    EXPECT_EQ(context_.errorCode, xbase::kErrorFieldName);
    EXPECT_FALSE(table.Data.IsValid());
  }
  context_.errorCode = 0;
  {
    PCGADRO_TBL table;
    // PC_SHORT.DBF still opens: the fields after the needed ones are left unbound instead of
    // failing the open, as MOD2 bound and PART_NMB3 and PRESENT unbound show.
    EXPECT_EQ(table.Open(context_, Path("PC_SHORT.DBF")), 0);
    EXPECT_EQ(context_.errorCode, 0);
    EXPECT_TRUE(table.Data.IsValid());
    EXPECT_TRUE(table.Field("MOD2").IsBound());
    EXPECT_FALSE(table.Field("PART_NMB3").IsBound());
    EXPECT_FALSE(table.Field("PRESENT").IsBound());
    // Top returns 0 once the table stands on its first record, which the memo read below needs.
    ASSERT_EQ(table.Data.Top(), 0);
    // Reading GAD100 on this short table gives an empty text, not an error.
    EXPECT_EQ(table.Field("GAD100").MemoStr(), "");
  }
  {
    PCGADRO_TBL table;
    EXPECT_EQ(table.Open(context_, Path("PC.DBF")), 0);
    // On the full PC table, every schema field and all three tags bind.
    for (std::size_t i = 0; i < std::size(PCGADRO_TBL::kFields); ++i)
      EXPECT_TRUE(table.FieldAt(i).IsBound()) << PCGADRO_TBL::kFields[i].name;
    for (const char* tag : {"CERT_TAG", "DEL_TAG", "REJ_TAG"}) EXPECT_TRUE(table.Tag(tag)->IsBound()) << tag;
  }
}

// Opens the table twice: a shared table opens both times, an exclusive one
// gives 70 the second time.
template <typename T>
void ExpectOpensTwiceWhenShared(const std::string& path, bool shared) {
  SCOPED_TRACE(path);
  xbase::Context context;
  // Both tables share one context, and first stays open until the helper returns, so the second
  // open meets the file while it is still held.
  T first, second;
  ASSERT_EQ(first.Open(context, path), 0);
  EXPECT_EQ(context.errorCode, 0);
  for (std::size_t i = 0; i < first.FieldDefinitions().size(); ++i) EXPECT_TRUE(first.FieldAt(i).IsBound());
  for (const auto& tag : first.TagDefinitions()) EXPECT_TRUE(first.Tag(tag.name)->IsBound()) << tag.name;
  // For an exclusive table, the second open gives kResultNoOpen and leaves second without a table.
  const int expected = shared ? 0 : xbase::kResultNoOpen;
  EXPECT_EQ(second.Open(context, path), expected);
  EXPECT_EQ(context.errorCode, expected);
  EXPECT_EQ(second.Data.IsValid(), shared);
}

TEST_F(CompanionTablesTest, SmallTablesOpenInTheirAccessModes) {
  Make({"BBD", "DICT", "ERN", "EXT_ERN", "RULE", "STATE", "THESAUR", "GADTIME"});
  // BBD and ERN open shared; the other six open exclusive.
  ExpectOpensTwiceWhenShared<BBD_TBL>(Path("BBD.DBF"), true);
  ExpectOpensTwiceWhenShared<ERN_TBL>(Path("ERN.DBF"), true);
  ExpectOpensTwiceWhenShared<DICT_TBL>(Path("DICT.DBF"), false);
  ExpectOpensTwiceWhenShared<EXT_ERN_TBL>(Path("EXT_ERN.DBF"), false);
  ExpectOpensTwiceWhenShared<RULE_TBL>(Path("RULE.DBF"), false);
  ExpectOpensTwiceWhenShared<STATE_TBL>(Path("STATE.DBF"), false);
  ExpectOpensTwiceWhenShared<THESAUR_TBL>(Path("THESAUR.DBF"), false);
  ExpectOpensTwiceWhenShared<GADTIME_TBL>(Path("GADTIME.DBF"), false);
}

TEST_F(CompanionTablesTest, ASmallTableBindsTheFieldsItHasAndLeavesTheRestUnbound) {
  Make({"RULE", "ERN"});
  ERN_TBL table;  // opened over RULE.DBF: neither ERN nor TERM is there
  // Unlike the certificate and PC tables, a small table opens with 0 when its fields are missing;
  // those fields and their tag simply stay unbound.
  EXPECT_EQ(table.Open(context_, Path("RULE.DBF")), 0);
  EXPECT_EQ(context_.errorCode, 0);
  EXPECT_FALSE(table.Field("ERN").IsBound());
  EXPECT_FALSE(table.Tag("ERN")->IsBound());
  // An unbound field reads as an empty text.
  EXPECT_EQ(table.Field("TERM").Str(), "");
}

}  // namespace
}  // namespace kivo::companion
