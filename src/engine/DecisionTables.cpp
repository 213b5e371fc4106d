#include "engine/DecisionTables.h"

#include <algorithm>
#include <bit>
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
      const std::uint64_t low = CodeNumber(r.substr(lowAt, 5));
      const std::uint64_t high = CodeNumber(r.substr(lowAt + 5, 5));
      // A blank high: the range is the low code alone.
      ranges_[i] = Range{low, high == kBlankCodeNumber ? low : high};
      const bool sameCodeNext =
          i + 1 < count && std::memcmp(r.data(), table.RecordAt(static_cast<long long>(i + 1) * length).data(), 5) == 0;
      runEnd_[i] = sameCodeNext ? runEnd_[i + 1] : static_cast<std::uint32_t>(i + 1);
    }
  }

  // True and the record on a match (valid while the table is held).
  bool Scan(long long offset, std::string_view code, std::string_view other, RelationTest relation,
            std::string_view& entry) const {
    const std::uint64_t key = CodeNumber(code);
    const std::uint64_t wanted = CodeNumber(other);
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
      const std::uint64_t low = CodeNumber(r.substr(lowAt_, 5));
      const std::uint64_t high = CodeNumber(r.substr(lowAt_ + 5, 5));
      const bool inRange = high == kBlankCodeNumber ? wanted == low : low <= wanted && wanted <= high;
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

// The answers of the tables keyed by a code, per code: open addressing over
// the codes' numbers (CodeNumber) with an entry of half a cache line each, so
// that one read answers a code's questions to all of these tables.
struct alignas(32) CodeEntry {
  std::uint64_t key = 0;             // the code's number and 1; 0: an empty slot
  std::uint32_t groupFirst[2] = {};  // TABA, TABB: the record number of the code's group
  std::uint32_t conv = 0;            // CONV: the record number of the code plus 1; 0 not listed
  std::uint16_t groupSize[2] = {};   // the records of the group; 0: no group
  std::uint16_t rank[2] = {};        // the code's place among the range codes of TABA, TABB
  char validity = 0;                 // VCODES: byte 5 of the code's record
  std::uint8_t listedIn = 0;         // the code's flags below
  static constexpr std::uint8_t kInVcodes = 1, kInTriv = 2, kInAsterisk = 4, kInZcode = 8, kInWithsub = 16;
  // A code of a range of TABA (kRangeCode << 0) or TABB (kRangeCode << 1).
  static constexpr std::uint8_t kRangeCode = 32;
};
static_assert(sizeof(CodeEntry) == 32);

class CodeDirectory {
 public:
  // The ranges of a grouped table's record, the codes given by their rank
  // (below), with the byte of the record that the look-ups ask for: TABA's
  // answer letter, TABB's relation letter. Six bytes: a group of ten
  // records lies in one or two cache lines.
  struct Row {
    std::uint16_t low, high;  // a blank high: the low code's rank
    std::uint16_t tag;
  };

  // The entry of the code (its CodeNumber), nullptr when no table in the
  // directory holds it.
  const CodeEntry* Find(std::uint64_t code) const {
    const std::uint64_t key = code | 1;
    for (std::size_t slot = SlotOf(code);; slot = (slot + 1) & mask_) {
      const CodeEntry& entry = slots_[slot];
      if (entry.key == key) return &entry;
      if (entry.key == 0) return nullptr;
    }
  }

  // Starts reading the slot where the search for the code begins (a hint to
  // the processor; nothing is changed).
  void Prefetch(std::uint64_t code) const { __builtin_prefetch(&slots_[SlotOf(code)]); }

  // Makes room for more codes (at most half of the slots are used).
  void Reserve(std::size_t more) {
    std::size_t size = 16;
    while (size < 2 * (used_ + more)) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<CodeEntry> old(size);
    old.swap(slots_);
    mask_ = size - 1;
    bits_ = std::countr_zero(size);
    for (const CodeEntry& entry : old) {
      if (entry.key == 0) continue;
      std::size_t slot = SlotOf(entry.key & ~std::uint64_t{1});
      while (slots_[slot].key != 0) slot = (slot + 1) & mask_;
      slots_[slot] = entry;
    }
  }

  // The entry of the code, made when missing (the pointers to entries then
  // lapse when the slots grow).
  CodeEntry& Insert(std::uint64_t code) {
    if (2 * (used_ + 1) > slots_.size()) Reserve(1);
    const std::uint64_t key = code | 1;
    std::size_t slot = SlotOf(code);
    for (; slots_[slot].key != 0; slot = (slot + 1) & mask_)
      if (slots_[slot].key == key) return slots_[slot];
    ++used_;
    CodeEntry& entry = slots_[slot];
    entry.key = key;
    for (int g = 0; g < 2; ++g) entry.rank[g] = RankAmong(g, code);
    return entry;
  }

  // Takes the ranges of a grouped table's records (g: 0 TABA, 1 TABB; a
  // blank high given as the low code) and their tags: their codes are put
  // into the directory and ranked, and every code held is ranked.
  void SetGroupRows(int g, const std::vector<std::uint64_t>& lows, const std::vector<std::uint64_t>& highs,
                    const std::vector<std::uint16_t>& tags) {
    const std::uint8_t mark = static_cast<std::uint8_t>(CodeEntry::kRangeCode << g);
    for (const auto* codes : {&lows, &highs})
      for (const std::uint64_t code : *codes) Insert(code).listedIn |= mark;
    // The codes held in order: each one's rank counts the range codes
    // before it.
    std::vector<CodeEntry*> held;
    held.reserve(used_);
    for (CodeEntry& entry : slots_)
      if (entry.key != 0) held.push_back(&entry);
    std::sort(held.begin(), held.end(), [](const CodeEntry* a, const CodeEntry* b) { return a->key < b->key; });
    std::vector<std::uint64_t> rangeCodes;
    for (CodeEntry* entry : held) {
      const bool isRangeCode = (entry->listedIn & mark) != 0;
      entry->rank[g] = static_cast<std::uint16_t>(2 * rangeCodes.size() + (isRangeCode ? 1 : 0));
      if (isRangeCode) rangeCodes.push_back(entry->key & ~std::uint64_t{1});
    }
    rangeCodes_[g] = std::move(rangeCodes);
    std::vector<Row>& rows = rows_[g];
    rows.resize(lows.size());
    for (std::size_t i = 0; i < lows.size(); ++i) rows[i] = Row{Find(lows[i])->rank[g], Find(highs[i])->rank[g], tags[i]};
  }

  // The number of different codes in a grouped table's ranges.
  std::size_t RangeCodeCount(int g) const { return rangeCodes_[g].size(); }

  // The first record of the group (of the entry, g as above) whose range
  // holds the code and, when a relation is wanted, whose tag is its letter;
  // -1 when none does.
  long long ScanGroup(int g, const CodeEntry& group, std::uint64_t code, bool relationWanted, char letter) const {
    const CodeEntry* other = Find(code);
    const std::uint16_t wanted = other != nullptr ? other->rank[g] : RankAmong(g, code);
    const Row* rows = rows_[g].data();
    const std::size_t end = std::size_t{group.groupFirst[g]} + group.groupSize[g];
    // One branch per record, which the processor foresees (most records do
    // not match): the tests are combined without branches of their own.
    const std::uint16_t anyTag = relationWanted ? 0 : 0xFFFF;
    const std::uint16_t tag = static_cast<unsigned char>(letter);
    for (std::size_t i = group.groupFirst[g]; i < end; ++i) {
      const Row& row = rows[i];
      if ((row.low <= wanted) & (wanted <= row.high) & ((row.tag | anyTag) == (tag | anyTag))) return static_cast<long long>(i);
    }
    return -1;
  }

  // The tag of a row of a grouped table.
  char Tag(int g, long long row) const { return static_cast<char>(rows_[g][static_cast<std::size_t>(row)].tag); }

  // The rank of a code among the sorted distinct range codes: twice the
  // number of them below it, plus 1 when it is one of them. Two codes
  // compare as their ranks do when one of them is a range code, so a range
  // holds a code exactly when its ranks hold the code's rank.
  static std::uint16_t Rank(const std::vector<std::uint64_t>& rangeCodes, std::uint64_t code) {
    const auto at = std::lower_bound(rangeCodes.begin(), rangeCodes.end(), code);
    return static_cast<std::uint16_t>(2 * (at - rangeCodes.begin()) + (at != rangeCodes.end() && *at == code ? 1 : 0));
  }
  // The most range codes that ranks of 16 bits can tell apart.
  static constexpr std::size_t kMostRangeCodes = 0x7FFF;

 private:
  std::size_t SlotOf(std::uint64_t code) const { return HashSlot(code, bits_); }
  std::uint16_t RankAmong(int g, std::uint64_t code) const { return Rank(rangeCodes_[g], code); }

  std::vector<CodeEntry> slots_ = std::vector<CodeEntry>(16);
  std::size_t used_ = 0;
  std::size_t mask_ = 15;
  int bits_ = 4;
  std::vector<Row> rows_[2];                  // of each whole record of TABA, TABB when in the directory
  std::vector<std::uint64_t> rangeCodes_[2];  // their range codes, sorted, distinct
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

GroupScan& DecisionTables::ScanOf(TableIndex index, TableFile& table) {
  std::unique_ptr<GroupScan>& scan = tables_[index].scan;
  // The ranges of TABA from byte 6, of TABB from byte 11.
  if (!scan) scan = std::make_unique<GroupScan>(table, index == kTaba ? 6 : 11);
  return *scan;
}

void DecisionTables::ForgetTables() {
  for (RunTable& table : tables_) table = RunTable{};
  directory_.reset();
}

void DecisionTables::ForgetDirectory() {
  directory_.reset();
  for (RunTable& table : tables_) table.listed = 0;
}

bool DecisionTables::List(TableIndex index) {
  RunTable& run = tables_[index];
  run.listed = -1;
  TableFile* table = run.file.get();
  // SUPINJ is keyed by 4 bytes of a code, not by the code.
  if (table == nullptr || index == kSupinj || !table->Preloaded()) return false;
  // The first record of a key is the one the search finds when the records
  // are in order over the key's bytes (the code; a group's code and marker).
  const bool grouped = index == kTaba || index == kTabb;
  if (table->SortedBytes() < (grouped ? 6u : 5u)) return false;
  const std::vector<std::uint64_t>& prefixes = table->Prefixes();
  const std::uint64_t codeMask = OrderedBytesMask(5);
  const std::uint64_t groupMask = OrderedBytesMask(6);
  const std::size_t count = prefixes.size();
  const auto length = static_cast<long long>(table->RecordLength());
  // The first record of each key: the first of each run of one code, for a
  // group the first record of its run that carries the marker.
  std::vector<std::uint32_t> firsts;
  for (std::size_t i = 0; i < count; ++i) {
    if (!grouped) {
      if (i == 0 || (prefixes[i] & codeMask) != (prefixes[i - 1] & codeMask)) firsts.push_back(static_cast<std::uint32_t>(i));
    } else if (static_cast<char>(prefixes[i] >> 16) == kGroupMarker &&
               (i == 0 || (prefixes[i] & groupMask) != (prefixes[i - 1] & groupMask))) {
      firsts.push_back(static_cast<std::uint32_t>(i));
    }
  }
  // A group is its marker record and the records of its code after it (the
  // scan from the group's record reads on while the code is the same).
  std::vector<std::uint16_t> sizes;
  if (grouped) {
    for (const std::uint32_t first : firsts) {
      std::size_t end = first + 1;
      while (end < count && (prefixes[end] & codeMask) == (prefixes[first] & codeMask)) ++end;
      if (end - first > 0xFFFF) return false;  // searched as before
      sizes.push_back(static_cast<std::uint16_t>(end - first));
    }
  }
  if (!directory_) directory_ = std::make_unique<CodeDirectory>();
  if (grouped) {
    // The ranges of every record (low at byte 6 of TABA, 11 of TABB, high 5
    // bytes further) and the byte the look-ups ask for (TABA's answer
    // letter, TABB's relation letter).
    const std::size_t lowAt = index == kTaba ? 6 : 11;
    const std::size_t tagAt = index == kTaba ? 16 : 6;
    std::vector<std::uint64_t> lows(count), highs(count);
    std::vector<std::uint16_t> tags(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view r = table->RecordAt(static_cast<long long>(i) * length);
      lows[i] = CodeNumber(r.substr(lowAt, 5));
      const std::uint64_t high = CodeNumber(r.substr(lowAt + 5, 5));
      highs[i] = high == kBlankCodeNumber ? lows[i] : high;
      tags[i] = static_cast<unsigned char>(r[tagAt]);
    }
    directory_->SetGroupRows(index == kTabb, lows, highs, tags);
    if (directory_->RangeCodeCount(index == kTabb) > CodeDirectory::kMostRangeCodes) {
      // Too many to rank in 16 bits: the table is searched as before.
      ForgetDirectory();
      run.listed = -1;
      return false;
    }
  }
  directory_->Reserve(firsts.size());
  for (std::size_t k = 0; k < firsts.size(); ++k) {
    const std::uint32_t i = firsts[k];
    CodeEntry& entry = directory_->Insert(prefixes[i] & codeMask);
    switch (index) {
      case kVcodes:
        entry.listedIn |= CodeEntry::kInVcodes;
        entry.validity = table->RecordAt(i * length)[5];
        break;
      case kTriv: entry.listedIn |= CodeEntry::kInTriv; break;
      case kAsterisk: entry.listedIn |= CodeEntry::kInAsterisk; break;
      case kZcode: entry.listedIn |= CodeEntry::kInZcode; break;
      case kWithsub: entry.listedIn |= CodeEntry::kInWithsub; break;
      case kConv: entry.conv = i + 1; break;
      case kTaba:
      case kTabb:
        entry.groupFirst[index == kTabb] = i;
        entry.groupSize[index == kTabb] = sizes[k];
        break;
      default: break;
    }
  }
  run.listed = 1;
  return true;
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

bool DecisionTables::Holds(TableIndex index, TableFile& table, std::string_view code) {
  if (!Listed(index)) return table.Search(CodeKey(code).View()) >= 0;
  const std::uint8_t flag = index == kVcodes     ? CodeEntry::kInVcodes
                            : index == kTriv     ? CodeEntry::kInTriv
                            : index == kAsterisk ? CodeEntry::kInAsterisk
                            : index == kZcode    ? CodeEntry::kInZcode
                                                 : CodeEntry::kInWithsub;
  const CodeEntry* entry = directory_->Find(CodeNumber(code));
  return entry != nullptr && (entry->listedIn & flag) != 0;
}

void DecisionTables::PrefetchCode(std::string_view code) const {
  if (directory_) directory_->Prefetch(CodeNumber(code));
}

int DecisionTables::LookupValidity(std::string_view code, bool& rareCauseFlag) {
  TableFile* table = Table(kVcodes);
  char digit = 0;
  bool listed = false;
  if (table != nullptr && Listed(kVcodes)) {
    // The digit is held in the directory: the record is not read.
    const CodeEntry* entry = directory_->Find(CodeNumber(code));
    listed = entry != nullptr && (entry->listedIn & CodeEntry::kInVcodes) != 0;
    if (listed) digit = entry->validity;
  } else if (const std::string_view record = Find(table, CodeKey(code).View()); !record.empty()) {
    listed = true;
    digit = record[5];
  }
  if (!listed) {
    int asterisk = LookupAsteriskCode(code);
    return asterisk != -1 ? asterisk : LookupZCode(code);
  }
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
  if (table == nullptr || !Holds(kTriv, *table, code)) return 0;
  if (Statistics) ++Statistics->TrivEncounters;
  return 1;
}

int DecisionTables::IsSuperficialInjury(std::string_view code) {
  TableFile* table = Table(kSupinj);
  return table != nullptr && table->Search(CodeKey(code).View().substr(0, kSupinjLayout.keyLength)) >= 0 ? 1 : 0;
}

int DecisionTables::LookupAsteriskCode(std::string_view code) {
  TableFile* table = OptionalTable(kAsterisk);
  return table != nullptr && Holds(kAsterisk, *table, code) ? 3 : -1;
}

int DecisionTables::LookupZCode(std::string_view code) {
  TableFile* table = OptionalTable(kZcode);
  return table != nullptr && Holds(kZcode, *table, code) ? 3 : -1;
}

int DecisionTables::LookupWithSub(WithSubEntry& entry, std::string_view code) {
  TableFile* table = OptionalTable(kWithsub);
  // Without the table -1; a table that exists but cannot be read finds
  // nothing.
  if (table == nullptr) return tables_[kWithsub].absent ? -1 : 0;
  // Most codes have no entry: the directory tells so without a search.
  const std::string_view r = Holds(kWithsub, *table, code) ? Find(table, CodeKey(code).View()) : std::string_view();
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

std::string_view DecisionTables::ConversionOf(TableFile& table, std::string_view code) {
  if (!Listed(kConv)) return Find(&table, CodeKey(code).View());
  const CodeEntry* entry = directory_->Find(CodeNumber(code));
  if (entry == nullptr || entry->conv == 0) return {};
  return table.RecordAt(static_cast<long long>(entry->conv - 1) * static_cast<long long>(kConvRecord));
}

int DecisionTables::LookupConversion(std::string& entry, std::string_view code) {
  TableFile* table = Table(kConv);
  const std::string_view record = table == nullptr ? std::string_view() : ConversionOf(*table, code);
  if (record.empty()) return 0;
  entry.assign(record);
  return 1;
}

int DecisionTables::ConvertCreatedCode(std::string& code) {
  TableFile* table = Table(kConv);
  const std::string_view record = table == nullptr ? std::string_view() : ConversionOf(*table, code);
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
  const std::uint64_t lo = CodeNumber(low), c = CodeNumber(code), hi = CodeNumber(high);
  if (hi == kBlankCodeNumber) return c == lo;
  return lo <= c && c <= hi;
}

int DecisionTables::ScanTabaRange(std::string& entry, long long offset, std::string_view codeA,
                                  std::string_view codeB) {
  TableFile* table = Table(kTaba);
  std::string_view match;
  if (table == nullptr || !ScanOf(kTaba, *table).Scan(offset, codeA, codeB, {false, ' '}, match)) return 0;
  entry.assign(match);
  return 1;
}

int DecisionTables::ScanTabbRange(std::string& entry, long long offset, std::string_view code,
                                  std::string_view otherCode, char relation) {
  TableFile* table = Table(kTabb);
  std::string_view match;
  if (table == nullptr || !ScanOf(kTabb, *table).Scan(offset, code, otherCode, {true, relation}, match)) return 0;
  entry.assign(match);
  return 1;
}

// QueryDueTo and LookupModification answer as FindTabaEntry / FindTabbEntry
// followed by the scan would.
int DecisionTables::QueryDueTo(std::string_view codeA, std::string_view codeB) {
  int answer = -1;
  if (TableFile* table = Table(kTaba)) {
    if (Listed(kTaba)) {
      // The group from the directory; the answer letter is held with the
      // ranges, so the record is not read.
      const CodeEntry* group = directory_->Find(CodeNumber(codeA));
      if (group != nullptr && group->groupSize[0] != 0) {
        const long long row = directory_->ScanGroup(0, *group, CodeNumber(codeB), false, ' ');
        answer = row < 0 ? 0 : directory_->Tag(0, row) == 'M' ? 2 : 1;
      }
    } else if (const long long offset = table->Search(GroupKey(codeA).View()); offset >= 0) {
      std::string_view entry;
      answer = ScanOf(kTaba, *table).Scan(offset, codeA, codeB, {false, ' '}, entry) ? (entry[16] == 'M' ? 2 : 1) : 0;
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
  std::string_view entry;
  if (Listed(kTabb)) {
    const CodeEntry* group = directory_->Find(CodeNumber(code));
    if (group == nullptr || group->groupSize[1] == 0) return 0;
    const long long row = directory_->ScanGroup(1, *group, CodeNumber(otherCode), true, relation);
    if (row < 0) return 0;
    entry = table->RecordAt(row * static_cast<long long>(kTabbRecord));
  } else {
    const long long offset = table->Search(GroupKey(code).View());
    if (offset < 0 || !ScanOf(kTabb, *table).Scan(offset, code, otherCode, {true, relation}, entry)) return 0;
  }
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
  // use what was read. A table without a record is as damaged as a missing
  // one: a run on it would give other results without a word.
  for (const TableIndex index : {kVcodes, kTriv, kConv, kTaba, kTabb})
    if (!LoadChecked(index, true)) return 0;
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
  // The directory may hold the table read before.
  ForgetDirectory();
  tables_[index] = RunTable{};
  tables_[index].tried = true;
  tables_[index].file = std::move(file);
  return true;
}

}  // namespace kivo::engine
