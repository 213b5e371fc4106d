#include "engine/DecisionTables.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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
  const std::size_t n = std::min<std::size_t>(code.size(), 5);
  std::memcpy(out, code.data(), n);
  std::memset(out + n, ' ', 5 - n);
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

// Reads the records of code's group from offset on and stops at the first
// whose range (low at lowAt, high 5 bytes further) holds other and, for the
// modification table, whose byte 6 is relation; true and the record on a
// match (valid while the table is held).
struct RelationTest {
  bool wanted;
  char letter;
};
bool ScanGroup(TableFile& table, long long offset, std::string_view code, std::size_t lowAt,
               std::string_view other, RelationTest relation, std::string_view& entry) {
  // The codes compare as OrderedBytes numbers of their 5 characters.
  const std::uint64_t key = Code5(code);
  const std::uint64_t wanted = Code5(other);
  const std::uint64_t mask = OrderedBytesMask(5);
  const auto length = static_cast<long long>(table.RecordLength());
  for (long long at = offset;; at += length) {
    const std::string_view r = table.RecordAt(at);
    if (r.size() < lowAt + 10 || (OrderedBytes(r.data()) & mask) != key) return false;
    const std::uint64_t low = Code5(r.substr(lowAt, 5));
    const std::uint64_t high = Code5(r.substr(lowAt + 5, 5));
    const bool inRange = high == kBlankCode5 ? wanted == low : low <= wanted && wanted <= high;
    if (inRange && (!relation.wanted || r[6] == relation.letter)) {
      entry = r;
      return true;
    }
  }
}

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

void DecisionTables::ForgetTables() {
  for (RunTable& table : tables_) table = RunTable{};
}

std::string DecisionTables::PathOf(TableIndex index) const {
  const TableLayout& layout = *kLookupLayouts[index];
  const std::string kind(layout.kind);
  return layout.yearly ? YearlyTablePath(kind) : StableTablePath(kind);
}

TableFile* DecisionTables::Table(TableIndex index) {
  RunTable& table = tables_[index];
  if (!table.tried) {
    // Opened and read once per run: the run asks each table many times per
    // record, and a missing table is reported once, not at every look-up.
    table.tried = true;
    auto file = std::make_unique<TableFile>(PathOf(index), kLookupLayouts[index]->recordLength);
    if (file->Open() && file->Preload()) {
      table.file = std::move(file);
    } else {
      ReportCannotOpen(file->Path(), errno);
    }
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
  if (table == nullptr || !ScanGroup(*table, offset, codeA, 6, codeB, {false, ' '}, match)) return 0;
  entry.assign(match);
  return 1;
}

int DecisionTables::ScanTabbRange(std::string& entry, long long offset, std::string_view code,
                                  std::string_view otherCode, char relation) {
  TableFile* table = Table(kTabb);
  std::string_view match;
  if (table == nullptr || !ScanGroup(*table, offset, code, 11, otherCode, {true, relation}, match)) return 0;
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
      answer = ScanGroup(*table, offset, codeA, 6, codeB, {false, ' '}, entry) ? (entry[16] == 'M' ? 2 : 1) : 0;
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
  if (offset < 0 || !ScanGroup(*table, offset, code, 11, otherCode, {true, relation}, entry)) return 0;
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
  for (const char* name : {"VCODES", "TRIV", "CONV", "TABA", "TABB"}) {
    const std::string path = YearlyTablePath(name);
    TableFile table(path, 1);
    if (!table.Open()) {
      ShowErrorMessage("Cannot open - " + path + " " + sys::OpenErrorText(errno));
      return 0;
    }
  }
  return 1;
}

}  // namespace kivo::engine
