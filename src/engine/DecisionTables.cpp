#include "engine/DecisionTables.h"

#include <cerrno>
#include <cstring>

#include "engine/TableFile.h"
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

// A look-up's key: the code padded to 5 characters, for a group followed by
// the group marker.
std::string GroupKey(std::string_view code) { return PadCode(code) + kGroupMarker; }

// Compares two 5-character texts as unsigned bytes.
int Compare5(std::string_view a, std::string_view b) { return std::memcmp(a.data(), b.data(), 5); }

// Reads the records of key's group from offset on and stops at the first
// whose range (low at lowAt, high 5 bytes further) holds other and, for the
// modification table, whose byte 6 is relation; true and entry on a match.
struct RelationTest {
  bool wanted;
  char letter;
};
bool ScanGroup(TableFile& table, long long offset, std::string_view code, std::size_t lowAt,
               std::string_view other, RelationTest relation, std::string& entry) {
  const std::string key = PadCode(code);
  const auto length = static_cast<long long>(table.RecordLength());
  std::string record;
  for (long long at = offset; table.ReadAt(at, record); at += length) {
    std::string_view r = record;
    if (r.substr(0, 5) != key) return false;
    if (DecisionTables::CodeInRange(r.substr(lowAt, 5), other, r.substr(lowAt + 5, 5)) &&
        (!relation.wanted || r[6] == relation.letter)) {
      entry = record;
      return true;
    }
  }
  return false;
}

// The text of a substitute field up to its first blank.
std::string FieldText(std::string_view field) { return std::string(field.substr(0, field.find(' '))); }

}  // namespace

DecisionTables::DecisionTables() : suffix_(CurrentEdition().tableSuffix) {}

DecisionTables::DecisionTables(std::string tablesDir, std::string suffix) {
  SetTablesDir(std::move(tablesDir));
  SetSuffix(std::move(suffix));
}

void DecisionTables::SetTablesDir(std::string tablesDir) {
  if (!tablesDir.empty() && tablesDir.back() != '/') tablesDir += '/';
  tablesDir_ = std::move(tablesDir);
}

void DecisionTables::SetSuffix(std::string suffix) { suffix_ = std::move(suffix); }

std::string DecisionTables::YearlyTablePath(const std::string& name) const {
  return tablesDir_ + name + suffix_;
}

std::string DecisionTables::StableTablePath(const std::string& name) const {
  return tablesDir_ + name + kStableTableSuffix;
}

void DecisionTables::ResetRunMessages() { reported_.clear(); }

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
  ShowErrorMessage("Cannot open - " + path + " " + std::strerror(error));
}

long long DecisionTables::SearchTableFile(std::string_view key, const std::string& path,
                                          std::size_t recordLength, std::size_t keyLength) {
  TableFile table(path, recordLength);
  std::string fullKey(key.substr(0, keyLength));
  fullKey.resize(keyLength, ' ');
  return OpenAndSearch(table, fullKey);
}

int DecisionTables::LookupValidity(std::string_view code, bool& rareCauseFlag) {
  const std::string path = YearlyTablePath("VCODES");
  TableFile table(path, kVcodesRecord);
  std::string record;
  const long long offset = OpenAndSearch(table, PadCode(code));
  if (offset < 0 || !table.ReadAt(offset, record)) {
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
  if (SearchTableFile(PadCode(code), YearlyTablePath("TRIV"), kTrivRecord, kTrivLayout.keyLength) < 0) return 0;
  if (Statistics) ++Statistics->TrivEncounters;
  return 1;
}

int DecisionTables::IsSuperficialInjury(std::string_view code) {
  const std::size_t keyLength = kSupinjLayout.keyLength;
  return SearchTableFile(PadCode(code).substr(0, keyLength), StableTablePath("SUPINJ"), kSupinjRecord,
                         keyLength) >= 0
             ? 1
             : 0;
}

int DecisionTables::LookupAsteriskCode(std::string_view code) {
  const std::string path = StableTablePath("ASTERISK");
  if (!TableExists(path)) return -1;
  return SearchTableFile(PadCode(code), path, kAsteriskRecord, kAsteriskLayout.keyLength) >= 0 ? 3 : -1;
}

int DecisionTables::LookupZCode(std::string_view code) {
  const std::string path = StableTablePath("ZCODE");
  if (!TableExists(path)) return -1;
  return SearchTableFile(PadCode(code), path, kZcodeRecord, kZcodeLayout.keyLength) >= 0 ? 3 : -1;
}

int DecisionTables::LookupWithSub(WithSubEntry& entry, std::string_view code) {
  const std::string path = StableTablePath("WITHSUB");
  if (!TableExists(path)) return -1;
  TableFile table(path, kWithsubRecord);
  std::string record;
  const long long offset = OpenAndSearch(table, PadCode(code));
  if (offset < 0 || !table.ReadAt(offset, record)) return 0;
  std::string_view r = record;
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
  const std::string path = YearlyTablePath("CONV");
  TableFile table(path, kConvRecord);
  const long long offset = OpenAndSearch(table, PadCode(code));
  std::string record;
  if (offset < 0 || !table.ReadAt(offset, record)) return 0;
  entry = record;
  return 1;
}

int DecisionTables::ConvertCreatedCode(std::string& code) {
  std::string entry;
  if (!LookupConversion(entry, code)) return 0;
  code = entry.substr(5, 5);
  if (Statistics) ++Statistics->ConversionCount;
  return 1;
}

int DecisionTables::ConvertCreatedCode(std::string& code, TableFile& conv) {
  const long long offset = conv.Search(PadCode(code));
  if (offset < 0) return 0;
  const std::string_view entry = conv.RecordAt(offset);
  if (entry.size() < kConvRecord) return 0;
  code.assign(entry.substr(5, 5));
  if (Statistics) ++Statistics->ConversionCount;
  return 1;
}

long long DecisionTables::FindTabaEntry(std::string_view code) {
  return SearchTableFile(GroupKey(code), YearlyTablePath("TABA"), kTabaRecord, kTabaLayout.keyLength);
}

long long DecisionTables::FindTabbEntry(std::string& entry, std::string_view code) {
  const std::string path = YearlyTablePath("TABB");
  TableFile table(path, kTabbRecord);
  const long long offset = OpenAndSearch(table, GroupKey(code));
  if (offset < 0 || !table.ReadAt(offset, entry)) return -1;
  return offset;
}

bool DecisionTables::CodeInRange(std::string_view low, std::string_view code, std::string_view high) {
  const std::string lo = PadCode(low), c = PadCode(code), hi = PadCode(high);
  if (hi == "     ") return c == lo;
  return Compare5(lo, c) <= 0 && Compare5(c, hi) <= 0;
}

int DecisionTables::ScanTabaRange(std::string& entry, long long offset, std::string_view codeA,
                                  std::string_view codeB) {
  const std::string path = YearlyTablePath("TABA");
  TableFile table(path, kTabaRecord);
  if (!OpenOrReport(table)) return 0;
  return ScanGroup(table, offset, codeA, 6, codeB, {false, ' '}, entry) ? 1 : 0;
}

int DecisionTables::ScanTabbRange(std::string& entry, long long offset, std::string_view code,
                                  std::string_view otherCode, char relation) {
  const std::string path = YearlyTablePath("TABB");
  TableFile table(path, kTabbRecord);
  if (!OpenOrReport(table)) return 0;
  return ScanGroup(table, offset, code, 11, otherCode, {true, relation}, entry) ? 1 : 0;
}

// QueryDueTo and LookupModification answer as FindTabaEntry / FindTabbEntry
// followed by the scan would, with one open of the table instead of two.
int DecisionTables::QueryDueTo(std::string_view codeA, std::string_view codeB) {
  const std::string path = YearlyTablePath("TABA");
  TableFile table(path, kTabaRecord);
  int answer = -1;
  if (const long long offset = OpenAndSearch(table, GroupKey(codeA)); offset >= 0) {
    std::string entry;
    answer = ScanGroup(table, offset, codeA, 6, codeB, {false, ' '}, entry) ? (entry[16] == 'M' ? 2 : 1) : 0;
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
  const std::string path = YearlyTablePath("TABB");
  TableFile table(path, kTabbRecord);
  const long long offset = OpenAndSearch(table, GroupKey(code));
  std::string entry;
  if (offset < 0 || !ScanGroup(table, offset, code, 11, otherCode, {true, relation}, entry)) return 0;
  int answer = entry[26] == 'M' ? 2 : 1;
  if (entry[27] == '1') answer += 10;
  if (entry[27] == '2') answer += 20;
  // A blank result code reads as empty; otherwise its text without the
  // trailing blanks.
  result.resultCode.clear();
  if (entry[21] != ' ') {
    result.resultCode = entry.substr(21, 5);
    while (result.resultCode.back() == ' ') result.resultCode.pop_back();
  }
  result.actionName = entry.substr(6, 5);
  return answer;
}

int DecisionTables::CheckDecisionTables() {
  for (const char* name : {"VCODES", "TRIV", "CONV", "TABA", "TABB"}) {
    const std::string path = YearlyTablePath(name);
    TableFile table(path, 1);
    if (!table.Open()) {
      ShowErrorMessage("Cannot open - " + path + " " + std::strerror(errno));
      return 0;
    }
  }
  return 1;
}

}  // namespace kivo::engine
