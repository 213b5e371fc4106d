#include "engine/DecisionTables.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/TableCheck.h"
#include "engine/TableFile.h"
#include "platform/sys/FileNames.h"
#include "shared/Edition.h"
#include "shared/UserInterface.h"

namespace kivo::engine {

const char* const kTabbActionNames[13] = {"",    "DS",  "DSC", "SENDC", "SENMC", "LMP", "LDP",
                                          "LMC", "LDC", "SMP", "SDC",   "SMC",   "IDDC"};

int TabbActionNumber(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (int i = 1; i <= 12; ++i)
    if (name == kTabbActionNames[i]) return i;
  return 0;
}

std::string PadCode(std::string_view code) {
  std::string padded(code.substr(0, 5));
  padded.resize(5, ' ');
  return padded;
}

namespace {

// The layouts of the tables that the look-ups read, in the order of
// DecisionTables::TableIndex.
constexpr const TableLayout* kLookupLayouts[] = {&kVcodesLayout,   &kTrivLayout,  &kConvLayout,
                                                 &kTabaLayout,     &kTabbLayout,  &kAsteriskLayout,
                                                 &kZcodeLayout,    &kSupinjLayout, &kWithsubLayout};

// A look-up's key in a fixed buffer: the code blank-padded (or cut) to 5
// characters, for a group followed by the group marker.
struct Key {
  char bytes[6];
  std::size_t size;
  std::string_view View() const { return {bytes, size}; }
};

void Pad5(std::string_view code, char* out) {
  std::memcpy(out, "     ", 5);
  CopyShortPrefix(out, code, 5);
}

Key CodeKey(std::string_view code) {
  Key key{};
  Pad5(code, key.bytes);
  key.size = 5;
  return key;
}

// A code blank-padded (or cut) to 5 characters as an OrderedBytes number.
std::uint64_t Code5(std::string_view code) {
  char padded[8] = {};
  Pad5(code, padded);
  return OrderedBytes(padded);
}

constexpr std::uint64_t kBlankCode5 = 0x2020202020000000ull;  // "     "

Key GroupKey(std::string_view code) {
  Key key = CodeKey(code);
  key.bytes[5] = kGroupMarker;
  key.size = 6;
  return key;
}

// The wanted relation letter of a scan (TABB) or none (TABA).
struct RelationTest {
  bool wanted;
  char letter;
};

}  // namespace

// The scans of one grouped table: the records of a code's group are read
// from an offset on, and the first whose range (low at lowAt, high 5 bytes
// further) holds the other code and, for the modification table, whose byte
// 6 is the relation letter answers. The ranges are taken out of the records
// once, as numbers, with the end of each record's run of one code.
class GroupScan {
 public:
  GroupScan(TableFile& table, std::size_t lowAt) : table_(table), lowAt_(lowAt) {
    const auto length = static_cast<long long>(table.RecordLength());
    const auto count = static_cast<std::size_t>(table.RecordCount());
    if (!table.Preloaded() || table.RecordLength() < lowAt + 10 || count >= (1ull << 32)) return;
    ranges_.resize(count);
    runEnd_.resize(count);
    for (std::size_t i = count; i-- > 0;) {
      const std::string_view r = table.RecordAt(static_cast<long long>(i) * length);
      const std::uint64_t low = Code5(r.substr(lowAt, 5));
      const std::uint64_t high = Code5(r.substr(lowAt + 5, 5));
      // A blank high: the range is the low code alone.
      ranges_[i] = Range{low, high == kBlankCode5 ? low : high};
      const bool sameCodeNext =
          i + 1 < count && std::memcmp(r.data(), table.RecordAt(static_cast<long long>(i + 1) * length).data(), 5) == 0;
      runEnd_[i] = sameCodeNext ? runEnd_[i + 1] : static_cast<std::uint32_t>(i + 1);
    }
  }

  // True and the record on a match (valid while the table is held).
  bool Scan(long long offset, std::string_view code, std::string_view other, RelationTest relation,
            std::string_view& entry) const {
    const std::uint64_t key = Code5(code);
    const std::uint64_t wanted = Code5(other);
    const std::uint64_t mask = OrderedBytesMask(5);
    const auto length = static_cast<long long>(table_.RecordLength());
    if (offset >= 0 && offset % length == 0 && static_cast<std::size_t>(offset / length) < ranges_.size()) {
      const auto first = static_cast<std::size_t>(offset / length);
      if ((OrderedBytes(table_.RecordAt(offset).data()) & mask) != key) return false;
      for (std::size_t i = first; i < runEnd_[first]; ++i) {
        if (ranges_[i].low > wanted || wanted > ranges_[i].high) continue;
        const std::string_view r = table_.RecordAt(static_cast<long long>(i) * length);
        if (!relation.wanted || r[6] == relation.letter) {
          entry = r;
          return true;
        }
      }
      return false;
    }
    // Any other offset: the records as they lie from there on.
    for (long long at = offset;; at += length) {
      const std::string_view r = table_.RecordAt(at);
      if (r.size() < lowAt_ + 10 || (OrderedBytes(r.data()) & mask) != key) return false;
      const std::uint64_t low = Code5(r.substr(lowAt_, 5));
      const std::uint64_t high = Code5(r.substr(lowAt_ + 5, 5));
      const bool inRange = high == kBlankCode5 ? wanted == low : low <= wanted && wanted <= high;
      if (inRange && (!relation.wanted || r[6] == relation.letter)) {
        entry = r;
        return true;
      }
    }
  }

 private:
  struct Range {
    std::uint64_t low, high;
  };
  TableFile& table_;
  std::size_t lowAt_;
  std::vector<Range> ranges_;  // of each whole record (none when the table is not held in memory)
  std::vector<std::uint32_t> runEnd_;  // one past the last record of each record's code
};

namespace {

// The text of a substitute field up to its first blank.
std::string FieldText(std::string_view field) { return std::string(field.substr(0, field.find(' '))); }

}  // namespace

DecisionTables::DecisionTables() : suffix_(CurrentEdition().tableSuffix) {}

DecisionTables::DecisionTables(std::string tablesDir, std::string suffix) {
  SetTablesDir(std::move(tablesDir));
  SetSuffix(std::move(suffix));
}

DecisionTables::~DecisionTables() = default;

void DecisionTables::SetTablesDir(std::string tablesDir) {
  if (!tablesDir.empty() && tablesDir.back() != '/') tablesDir += '/';
  tablesDir_ = std::move(tablesDir);
  ForgetTables();
}

void DecisionTables::SetSuffix(std::string suffix) {
  suffix_ = std::move(suffix);
  ForgetTables();
}

std::string DecisionTables::YearlyTablePath(const std::string& name) const {
  return tablesDir_ + name + suffix_;
}

std::string DecisionTables::StableTablePath(const std::string& name) const {
  return tablesDir_ + name + kStableTableSuffix;
}

void DecisionTables::ResetRunMessages() {
  reported_.clear();
  ForgetTables();
}

GroupScan& DecisionTables::ScanOf(TableIndex index, TableFile& table, std::size_t lowAt) {
  std::unique_ptr<GroupScan>& scan = tables_[index].scan;
  if (!scan) scan = std::make_unique<GroupScan>(table, lowAt);
  return *scan;
}

void DecisionTables::ForgetTables() {
  for (RunTable& table : tables_) table = RunTable{};
}

std::string DecisionTables::PathOf(TableIndex index) const {
  const TableLayout& layout = *kLookupLayouts[index];
  const std::string kind(layout.kind);
  return layout.yearly ? YearlyTablePath(kind) : StableTablePath(kind);
}

TableFile* DecisionTables::TryTable(TableIndex index) {
  RunTable& table = tables_[index];
  // Opened and read once per run: the run asks each table many times per
  // record, and a missing table is reported once, not at every look-up.
  table.tried = true;
  auto file = std::make_unique<TableFile>(PathOf(index), kLookupLayouts[index]->recordLength);
  if (file->Open() && file->Preload()) {
    table.file = std::move(file);
  } else {
    ReportCannotOpen(file->Path(), errno);
  }
  return table.file.get();
}

TableFile* DecisionTables::OptionalTable(TableIndex index) {
  RunTable& table = tables_[index];
  if (!table.tried && !TableExists(PathOf(index))) {
    // Absent for this run: answered without a message.
    table.tried = true;
    table.absent = true;
  }
  return Table(index);
}

bool DecisionTables::OpenOrReport(TableFile& table) {
  if (table.Open()) return true;
  ReportCannotOpen(table.Path(), errno);
  return false;
}

long long DecisionTables::OpenAndSearch(TableFile& table, std::string_view key) {
  return OpenOrReport(table) ? table.Search(key) : -1;
}

void DecisionTables::ReportCannotOpen(const std::string& path, int error) {
  // One message per table and run: a missing table would otherwise show the
  // same modal box at every look-up of every record.
  if (!reported_.insert(path).second) return;
  ShowErrorMessage("Cannot open - " + path + " " + sys::OpenErrorText(error));
}

long long DecisionTables::SearchTableFile(std::string_view key, const std::string& path,
                                          std::size_t recordLength, std::size_t keyLength) {
  TableFile table(path, recordLength);
  std::string fullKey(key.substr(0, keyLength));
  fullKey.resize(keyLength, ' ');
  return OpenAndSearch(table, fullKey);
}

namespace {

// The record of table whose key equals key; empty when there is none (or
// without the table).
std::string_view Find(TableFile* table, std::string_view key) {
  if (table == nullptr) return {};
  const long long offset = table->Search(key);
  return offset < 0 ? std::string_view() : table->RecordAt(offset);
}

}  // namespace

int DecisionTables::LookupValidity(std::string_view code, bool& rareCauseFlag) {
  const std::string_view record = Find(Table(kVcodes), CodeKey(code).View());
  if (record.empty()) {
    int asterisk = LookupAsteriskCode(code);
    return asterisk != -1 ? asterisk : LookupZCode(code);
  }
  const char digit = record[5];
  if (digit < '0' || digit > '9') return -1;  // a damaged entry: the code is unknown
  int validity = digit - '0';
  if ((validity == 3 || validity == 4) && ForeignAbsent) return -1;
  if (validity > 4) {
    rareCauseFlag = true;
    validity -= 5;
  }
  return validity;
}

int DecisionTables::IsTrivialCode(std::string_view code) {
  TableFile* table = Table(kTriv);
  if (table == nullptr || table->Search(CodeKey(code).View()) < 0) return 0;
  if (Statistics) ++Statistics->TrivEncounters;
  return 1;
}

int DecisionTables::IsSuperficialInjury(std::string_view code) {
  TableFile* table = Table(kSupinj);
  return table != nullptr && table->Search(CodeKey(code).View().substr(0, kSupinjLayout.keyLength)) >= 0 ? 1 : 0;
}

int DecisionTables::LookupAsteriskCode(std::string_view code) {
  TableFile* table = OptionalTable(kAsterisk);
  return table != nullptr && table->Search(CodeKey(code).View()) >= 0 ? 3 : -1;
}

int DecisionTables::LookupZCode(std::string_view code) {
  TableFile* table = OptionalTable(kZcode);
  return table != nullptr && table->Search(CodeKey(code).View()) >= 0 ? 3 : -1;
}

int DecisionTables::LookupWithSub(WithSubEntry& entry, std::string_view code) {
  TableFile* table = OptionalTable(kWithsub);
  // Without the table -1; a table that exists but cannot be read finds
  // nothing.
  if (table == nullptr) return tables_[kWithsub].absent ? -1 : 0;
  const std::string_view r = Find(table, CodeKey(code).View());
  if (r.empty()) return 0;
  entry = WithSubEntry{};
  entry.code = std::string(r.substr(0, 5));
  while (!entry.code.empty() && entry.code.back() == ' ') entry.code.pop_back();
  entry.substitutes[0] = FieldText(r.substr(6, 6));
  entry.substitutes[1] = FieldText(r.substr(13, 6));
  entry.substitutes[2] = FieldText(r.substr(20, 6));
  // The count is that of the last filled field; a field left empty before it
  // keeps an empty substitute.
  entry.count = 1;
  if (r[13] != ' ') entry.count = 2;
  if (r[20] != ' ') entry.count = 3;
  return entry.count;
}

int DecisionTables::LookupConversion(std::string& entry, std::string_view code) {
  const std::string_view record = Find(Table(kConv), CodeKey(code).View());
  if (record.empty()) return 0;
  entry.assign(record);
  return 1;
}

int DecisionTables::ConvertCreatedCode(std::string& code) {
  const std::string_view record = Find(Table(kConv), CodeKey(code).View());
  if (record.empty()) return 0;
  code.assign(record.substr(5, 5));
  if (Statistics) ++Statistics->ConversionCount;
  return 1;
}

int DecisionTables::ConvertCreatedCode(std::string& code, TableFile& conv) {
  const long long offset = conv.Search(CodeKey(code).View());
  if (offset < 0) return 0;
  const std::string_view entry = conv.RecordAt(offset);
  if (entry.size() < kConvRecord) return 0;
  code.assign(entry.substr(5, 5));
  if (Statistics) ++Statistics->ConversionCount;
  return 1;
}

long long DecisionTables::FindTabaEntry(std::string_view code) {
  TableFile* table = Table(kTaba);
  return table != nullptr ? table->Search(GroupKey(code).View()) : -1;
}

long long DecisionTables::FindTabbEntry(std::string& entry, std::string_view code) {
  TableFile* table = Table(kTabb);
  if (table == nullptr) return -1;
  const long long offset = table->Search(GroupKey(code).View());
  if (offset < 0) return -1;
  const std::string_view record = table->RecordAt(offset);
  if (record.empty()) return -1;
  entry.assign(record);
  return offset;
}

bool DecisionTables::CodeInRange(std::string_view low, std::string_view code, std::string_view high) {
  const std::uint64_t lo = Code5(low), c = Code5(code), hi = Code5(high);
  if (hi == kBlankCode5) return c == lo;
  return lo <= c && c <= hi;
}

int DecisionTables::ScanTabaRange(std::string& entry, long long offset, std::string_view codeA,
                                  std::string_view codeB) {
  TableFile* table = Table(kTaba);
  std::string_view match;
  if (table == nullptr || !ScanOf(kTaba, *table, 6).Scan(offset, codeA, codeB, {false, ' '}, match)) return 0;
  entry.assign(match);
  return 1;
}

int DecisionTables::ScanTabbRange(std::string& entry, long long offset, std::string_view code,
                                  std::string_view otherCode, char relation) {
  TableFile* table = Table(kTabb);
  std::string_view match;
  if (table == nullptr || !ScanOf(kTabb, *table, 11).Scan(offset, code, otherCode, {true, relation}, match)) return 0;
  entry.assign(match);
  return 1;
}

// QueryDueTo and LookupModification answer as FindTabaEntry / FindTabbEntry
// followed by the scan would.
int DecisionTables::QueryDueTo(std::string_view codeA, std::string_view codeB) {
  int answer = -1;
  if (TableFile* table = Table(kTaba)) {
    if (const long long offset = table->Search(GroupKey(codeA).View()); offset >= 0) {
      std::string_view entry;
      answer = ScanOf(kTaba, *table, 6).Scan(offset, codeA, codeB, {false, ' '}, entry) ? (entry[16] == 'M' ? 2 : 1) : 0;
    }
  }
  if (Statistics) {
    if (answer <= 0) {
      ++Statistics->CausalNegative;
    } else {
      ++Statistics->CausalPositive;
      if (answer == 2) ++Statistics->CausalAmbivalent;
    }
  }
  return answer;
}

int DecisionTables::LookupModification(std::string_view code, std::string_view otherCode, char relation,
                                       ModificationResult& result) {
  TableFile* table = Table(kTabb);
  if (table == nullptr) return 0;
  const long long offset = table->Search(GroupKey(code).View());
  std::string_view entry;
  if (offset < 0 || !ScanOf(kTabb, *table, 11).Scan(offset, code, otherCode, {true, relation}, entry)) return 0;
  int answer = entry[26] == 'M' ? 2 : 1;
  if (entry[27] == '1') answer += 10;
  if (entry[27] == '2') answer += 20;
  // A blank result code reads as empty; otherwise its text without the
  // trailing blanks.
  result.resultCode.clear();
  if (entry[21] != ' ') {
    std::string_view resultCode = entry.substr(21, 5);
    while (resultCode.back() == ' ') resultCode.remove_suffix(1);
    result.resultCode.assign(resultCode);
  }
  result.actionName.assign(entry.substr(6, 5));
  return answer;
}

int DecisionTables::CheckDecisionTables() {
  // The tables a run cannot do without, in this order; each is read and
  // checked here, before any run file is written, and the run's look-ups
  // use what was read.
  for (const TableIndex index : {kVcodes, kTriv, kConv, kTaba, kTabb}) {
    const bool required = index != kTriv && index != kConv;
    if (!LoadChecked(index, required)) return 0;
  }
  // The stable tables when they exist (a missing one is answered by the
  // look-ups as before).
  for (const TableIndex index : {kAsterisk, kZcode, kSupinj, kWithsub})
    if (TableExists(PathOf(index)) && !LoadChecked(index, false)) return 0;
  return 1;
}

bool DecisionTables::LoadChecked(TableIndex index, bool required) {
  const TableLayout& layout = *kLookupLayouts[index];
  auto file = std::make_unique<TableFile>(PathOf(index), layout.recordLength);
  if (!LoadTableForRun(*file, layout, required) || !CheckLoadedTable(*file, layout, required)) return false;
  tables_[index] = RunTable{};
  tables_[index].tried = true;
  tables_[index].file = std::move(file);
  return true;
}

}  // namespace kivo::engine
