#pragma once
// The fixture of the rule-step tests: synthetic tables built by the table
// builder in a temporary folder, a record prepared as the selection run
// prepares it, and the trace lines the steps wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/CertificateGrid.h"
#include "engine/DecisionTables.h"
#include "engine/RecordLayouts.h"
#include "engine/RunFiles.h"
#include "engine/RunStatistics.h"
#include "engine/SelectionContext.h"
#include "engine/SelectionRules.h"
#include "engine/TraceMessages.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"
#include "tablebuild/TableBuilder.h"

namespace kivo::engine::ruletest {

// Synthetic tables for the rule tests only; not classification data.
inline constexpr const char* kVcodes = R"(
A22  | 0
A221 | 0
A35  | 0
A410 | 0
A419 | 0
C169 | 0
C349 | 0
E119 | 0
E86  | 1
I10  | 0
I219 | 0
I251 | 0
I38  | 0
I48  | 0
I500 | 0
I64  | 0
I694 | 0
J00  | 0
J189 | 0
K259 | 0
K918 | 0
K922 | 0
R54  | 0
R99  | 1
S000 | 4
S068 | 4
S720 | 0
T179 | 4
V899 | 4
W19  | 0
W79  | 0
X470 | 0
X589 | 0
X59  | 0
Y450 | 0
Y600 | 0
Y831 | 0
Y881 | 0
)";

inline constexpr const char* kTriv = R"(
J00
)";

inline constexpr const char* kSupinj = R"(
S000
)";

inline constexpr const char* kTaba = R"(
A410 | S000
A419 | J189
A419 | S000
C349 | E119
I10  | E119
I219 | I10
I251 | I10  |      | M
I500 | I10
J00  | I10
J189 | C349
K922 | Y600
)";

inline constexpr const char* kTabb = R"(
C169 | DS  | K259
I219 | DSC | I694 |      | I694 | M
I48  | DS  | I64
I64  | DS  | I38  |      | R99
K259 | DS  | C169
)";

struct RecordFields {
  char manner = ' ';
  char rejectCode = ' ';
};

class RulesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTable("VCODES.2K9", kVcodes);
    BuildTable("TRIV.2K9", kTriv);
    BuildTable("TABA.2K9", kTaba);
    BuildTable("TABB.2K9", kTabb);
    BuildTable("SUPINJ.2K8", kSupinj);
    files_.SetRunFileNames(dir_.File("TEST.KIN"), dir_.path());
    files_.Statistics = &stats_;
    tables_.Statistics = &stats_;
    ASSERT_TRUE(files_.OpenMessageFile());
    ASSERT_TRUE(files_.OpenRejectFile());
  }

  void TearDown() override { EXPECT_TRUE(ui_.Texts().empty()) << ui_.Texts().front(); }

  void BuildTable(const std::string& name, const char* source) {
    std::string error;
    ASSERT_TRUE(tablebuild::WriteTableFile(dir_.File(name), source, error)) << error;
  }

  // Takes a record with the codes text and prepares it as the selection run
  // does: the grid is read, checked and compacted, and an intentional reject
  // on a Part I line is made pending.
  void Prepare(const std::string& codes, const RecordFields& f = {}) {
    CertificateRecord record;
    record.Set(cert::RecordKey, "2009NY000123");
    record.SetAt(cert::MannerOfDeath.column, f.manner);
    record.SetAt(cert::RejectCode.column, f.rejectCode);
    record.Set(cert::EntityAxisCodes, codes);
    ctx_.BeginRecord(record, "0950");
    ASSERT_EQ(ParseEntityAxisCodes(ctx_), 1) << codes;
    ValidateRecordFields(ctx_);
    CompactCertificateLines(ctx_);
    ctx_.InconDursPending = f.rejectCode >= '0' && f.rejectCode <= '4';
    firstTrace_ = Written();
  }

  // Makes the cell the TUC's, as a rule step that chose it would.
  void SetTuc(int line, int position) {
    ctx_.TucLine = line;
    ctx_.TucPosition = position;
    ctx_.SetTuc(ctx_.grid.Cell(line, position).code);
  }

  // The texts of the message lines written since the record was prepared,
  // without their trailing blanks.
  std::vector<std::string> Traces() {
    const std::vector<std::string> all = AllTexts();
    return std::vector<std::string>(all.begin() + static_cast<long>(firstTrace_), all.end());
  }

  std::vector<int> Marks(int line) const {
    std::vector<int> out;
    for (int p = 0; p < ctx_.grid.Count(line); ++p) out.push_back(ctx_.grid.Cell(line, p).mark);
    return out;
  }

  test::TempDir dir_;
  ScriptedUserInterface ui_;
  ScopedUserInterface scope_{ui_};
  RunFiles files_;
  DecisionTables tables_{dir_.path(), ".2K9"};
  SelectionRunStatistics stats_;
  SelectionContext ctx_{files_, tables_, stats_};

 private:
  // Every message text after the records' "01" lines written so far.
  std::vector<std::string> AllTexts() {
    const std::string bytes = test::ReadFileBytes(files_.Names().PathOf(files_.Names().MessageName));
    std::vector<std::string> out;
    for (std::size_t at = 0; at + kMessageRecordLength + 2 <= bytes.size(); at += kMessageRecordLength + 2) {
      if (bytes.compare(at + 12, 2, "01") == 0) continue;
      std::string text = bytes.substr(at + 16, kMessageRecordLength - 16);
      text.erase(text.find_last_not_of(' ') + 1);
      out.push_back(text);
    }
    return out;
  }
  std::size_t Written() { return AllTexts().size(); }

  std::size_t firstTrace_ = 0;
};

}  // namespace kivo::engine::ruletest
