/*
 * Turns one record's entity-axis entries into the fixed-width record-axis block, looking each code
 * up in the axis-translation table and keeping the tables' answers per code across records until
 * ForgetTableAnswers. BuildRecordAxis drives it in two phases. First, BeginRecordAxis loads the
 * entries into a 6×8 grid of cells. Then each live cell in turn becomes the anchor: its CD
 * partners on the line below, or else its CM partners among all entries, are checked against range
 * entries, and a link replaces both cells with one recode. Second, the surviving codes and recodes
 * go into 6-byte slots, which are sorted, deduplicated, pruned by the deletion table, converted
 * and stripped of the underlying cause. The shared buffers key_ (search keys) and line_ (listing
 * text) are reused by every step, so each step rebuilds them before use.
 */
#include "engine/VelstanCore.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdarg>
#include <climits>
#include <cstring>

#include "engine/RecordLayouts.h"
#include "platform/sys/FileNames.h"

namespace kivo::engine {

namespace {

constexpr std::string_view kBlankCode = "     ";

// Compares exactly 5 bytes, so codes need no terminator and may sit inside longer records.
bool SameCode(const char* a, const char* b) { return std::memcmp(a, b, 5) == 0; }

// A view of exactly 5 bytes; the 5-char arrays of this class (anchor_, partner_, uc_, slots) are
// not NUL-terminated.
std::string_view Code(const char* code) { return std::string_view(code, 5); }

// Copies a code of up to 5 characters, blank-padded, into out.
void CopyCode(char* out, std::string_view code) {
  // A longer code is cut to 5 characters; for example "A1" becomes "A1" followed by three blanks.
  for (std::size_t i = 0; i < 5; ++i) out[i] = i < code.size() ? code[i] : ' ';
}

// " NO" has three characters like "YES", so the answers line up in the listing's result column.
const char* YesNo(bool yes) { return yes ? "YES" : " NO"; }

// The CodeNumber of the 5 bytes at p (8 of them readable).
std::uint64_t CodeNumberAt(const char* p) { return OrderedBytes(p) & OrderedBytesMask(5); }

}  // namespace

// ---- listing ---------------------------------------------------------------

void LinkageListing::WriteLine(std::string_view text) {
  // With no listing attached nothing is written and failed_ keeps its value.
  if (stream_ == nullptr) return;
  // A blank line is written as a single blank.
  line_.assign(text.empty() ? std::string_view(" ") : text);
  // The line end is always CR LF, whatever the platform's own line end.
  line_ += "\r\n";
  // A failed write only sets failed_; later lines are still attempted, and the caller reads
  // Failed() to learn of it.
  if (!sys::WriteAll(stream_, line_)) failed_ = true;
}

void LinkageListing::WriteHeader(const std::string& date) {
  if (stream_ == nullptr) return;
  WriteLine("           MORTALITY ALL-CONDITION CODE LINKAGE REJECT LISTING - 1999 ");
  WriteLine("                           ALL LINKAGE STEPS ARE PRINTED");
  WriteLine(" ");
  WriteLine("Vstn ran on.....: " + date);
}

// ---- translator ------------------------------------------------------------

RecordAxisTranslator::RecordAxisTranslator(TableFile& vstntab, TableFile& conv, DecisionTables& tables,
                                           TVLNstats* stats, LinkageListing& listing)
    : vstntab_(vstntab), conv_(conv), tables_(tables), stats_(stats), listing_(listing) {
  // Reserved once so that assigning each listing line and each search key does not reallocate per
  // record.
  line_.reserve(256);
  key_.reserve(8);
}

void RecordAxisTranslator::BeginLine(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts the text at 255 characters and always terminates it, so a long code text cannot
  // overrun buffer.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  line_.assign(buffer);
}

// Flags '1' to '4' each hold for a fixed set of last digits, '5' holds for every digit and any
// other flag never holds; for example, flag '2' with digit '3' holds.
bool RecordAxisTranslator::AmbivalenceFlagHolds(char flag, char digit) {
  const char* holds = "";
  switch (flag) {
    case '1': holds = "5"; break;
    case '2': holds = "1367"; break;
    case '3': holds = "013457"; break;
    case '4': holds = "012356789"; break;
    case '5': return true;
    default: return false;
  }
  // strchr would find the terminating NUL for a digit '\0', so that digit is excluded explicitly.
  return digit != '\0' && std::strchr(holds, digit) != nullptr;
}

// ---- table look-ups --------------------------------------------------------

void RecordAxisTranslator::ForgetTableAnswers() {
  // With answers_ empty and answerBits_ 0, the next AnswersFor allocates a fresh table of 1024
  // slots.
  answers_.clear();
  answersUsed_ = 0;
  answerBits_ = 0;
}

// Linear probing: a slot with flags 0 is empty and ends the search. A stored answer always has
// kUsed set, and nothing is ever removed, so probe chains never break.
RecordAxisTranslator::CodeAnswers& RecordAxisTranslator::AnswersFor(const char* code) {
  const std::uint64_t key = CodeNumber(Code(code));
  if (!answers_.empty()) {
    const std::size_t last = answers_.size() - 1;
    // Masking with size-1 wraps the probe because the slot count is always a power of two.
    for (std::size_t slot = HashSlot(key, answerBits_);; slot = (slot + 1) & last) {
      CodeAnswers& a = answers_[slot];
      if (a.flags == 0) break;
      if (a.key == key) return a;
    }
  }
  // A code not met before: room is made when the slots are three quarters
  // used (twice the slots, the kept answers moved over).
  if (4 * (answersUsed_ + 1) > 3 * answers_.size()) {
    // Growth example: with 1024 slots and 768 used, the 769th code gives 4·769 = 3076 > 3072, so
    // the table doubles to 2048 before inserting.
    std::vector<CodeAnswers> old(answers_.empty() ? 1024 : answers_.size() * 2);
    old.swap(answers_);
    // Because the size is a power of two, answerBits_ is its log2; for example, 1024 slots give 10
    // bits for HashSlot.
    answerBits_ = std::countr_zero(answers_.size());
    for (const CodeAnswers& a : old) {
      if (a.flags == 0) continue;
      std::size_t slot = HashSlot(a.key, answerBits_);
      while (answers_[slot].flags != 0) slot = (slot + 1) & (answers_.size() - 1);
      answers_[slot] = a;
    }
  }
  // The new entry carries only kUsed; each of its answers is asked on first use and then marked
  // known by its own flag.
  std::size_t slot = HashSlot(key, answerBits_);
  while (answers_[slot].flags != 0) slot = (slot + 1) & (answers_.size() - 1);
  CodeAnswers& a = answers_[slot];
  a.key = key;
  a.flags = kUsed;
  ++answersUsed_;
  return a;
}

namespace {

// An offset of the table as a record number to keep: false when it cannot
// be kept as one (then it is searched for at every look-up).
bool RecordNumberOf(long long offset, std::size_t recordLength, std::int32_t& record) {
  const auto length = static_cast<long long>(recordLength);
  // For example, with 28-byte records offset 56 becomes record 2, while offset 50, a negative
  // offset or a record number above INT32_MAX is not kept.
  if (offset < 0 || length <= 0 || offset % length != 0 || offset / length > INT32_MAX) return false;
  record = static_cast<std::int32_t>(offset / length);
  return true;
}

}  // namespace

long long RecordAxisTranslator::AnchorTableOf(const char* code, char tableId[2]) {
  CodeAnswers& a = AnswersFor(code);
  const long long length = static_cast<long long>(vstntab_.RecordLength());
  // A known answer is rebuilt from the record number, so no table search happens; -1 stands for
  // "no group".
  if (a.flags & kAnchorKnown) {
    if (a.anchorRecord < 0) return -1;
    std::memcpy(tableId, a.tableId, 2);
    return a.anchorRecord * length;
  }
  const long long offset = FindAnchorTable(Code(code), tableId);
  // A miss is remembered too. A hit whose offset cannot be kept as a record number leaves the flag
  // unset, so it is searched again next time.
  if (offset < 0) {
    a.anchorRecord = -1;
    a.flags |= kAnchorKnown;
  } else if (RecordNumberOf(offset, vstntab_.RecordLength(), a.anchorRecord)) {
    std::memcpy(a.tableId, tableId, 2);
    a.flags |= kAnchorKnown;
  }
  return offset;
}

bool RecordAxisTranslator::DeletionEntryOf(const char* code, long long& offset) {
  CodeAnswers& a = AnswersFor(code);
  if (a.flags & kDeletionKnown) {
    if (a.deletionRecord < 0) return false;
    offset = a.deletionRecord * static_cast<long long>(vstntab_.RecordLength());
    return true;
  }
  long long found = -1;
  if (!FindDeletionEntry(Code(code), found)) {
    a.deletionRecord = -1;
    a.flags |= kDeletionKnown;
    return false;
  }
  // As with the anchor, kDeletionKnown is set only when the offset fits a record number; a found
  // entry is still returned either way.
  if (RecordNumberOf(found, vstntab_.RecordLength(), a.deletionRecord)) a.flags |= kDeletionKnown;
  offset = found;
  return true;
}

bool RecordAxisTranslator::ConversionOf(const char* code, char converted[5]) {
  CodeAnswers& a = AnswersFor(code);
  if (!(a.flags & kConversionKnown)) {
    // The first look-up of the code goes through the tables (and counts a
    // conversion as they do).
    std::string text(code, 5);
    // ConvertCreatedCode rewrites text in place and answers nonzero when the code converts; its
    // result is kept as 5 blank-padded bytes.
    if (tables_.ConvertCreatedCode(text, conv_) != 0) {
      CopyCode(a.converted, text);
      a.flags |= kConverts;
    }
    a.flags |= kConversionKnown;
  } else if ((a.flags & kConverts) && tables_.Statistics != nullptr) {
    ++tables_.Statistics->ConversionCount;
  }
  if (!(a.flags & kConverts)) return false;
  std::memcpy(converted, a.converted, 5);
  return true;
}

long long RecordAxisTranslator::FindAnchorTable(std::string_view code, char tableId[2]) {
  // The key is the 5-char code followed by kGroupMarker; Search answers the record's offset, or a
  // negative number when there is none.
  key_.assign(5, ' ');
  CopyCode(key_.data(), code);
  key_ += kGroupMarker;
  const long long offset = vstntab_.Search(key_);
  if (offset < 0) return -1;
  const std::string_view entry = vstntab_.RecordAt(offset);
  // The table id sits at bytes 6-7 of the 28-byte entry, so a shorter record counts as no group.
  if (entry.size() < kEntryLength) return -1;
  tableId[0] = entry[6];
  tableId[1] = entry[7];
  return offset;
}

namespace {

// Whether an entry begins with the first keyLength bytes of key, as
// entry.compare(0, keyLength, key.substr(0, keyLength)) == 0 tells: for up to
// 8 bytes one masked comparison of numbers (an entry is at least 8 bytes
// long), the key's number made once for a scan.
class KeyPrefix {
 public:
  // Keys of up to 8 bytes are compared as one masked 64-bit number; longer keys fall back to
  // comparing strings.
  KeyPrefix(std::string_view key, std::size_t keyLength)
      : key_(key.substr(0, keyLength)), length_(keyLength), numeric_(keyLength <= 8) {
    if (!numeric_) return;
    // A key shorter than keyLength never matches a whole entry's bytes.
    never_ = key.size() < keyLength;
    char padded[8] = {};
    // A key shorter than keyLength is zero-padded here, and never_ keeps that padding from ever
    // matching.
    CopyShortPrefix(padded, key, keyLength);
    mask_ = OrderedBytesMask(keyLength);
    wanted_ = OrderedBytes(padded) & mask_;
  }
  bool Begins(std::string_view entry) const {
    if (!numeric_) return entry.compare(0, length_, key_) == 0;
    // Reads 8 bytes of the entry; each caller has already checked that the entry is at least
    // kEntryLength (28) bytes long.
    return !never_ && (OrderedBytes(entry.data()) & mask_) == wanted_;
  }

 private:
  std::string_view key_;
  std::size_t length_;
  bool numeric_;
  bool never_ = false;
  std::uint64_t mask_ = 0;
  std::uint64_t wanted_ = 0;
};

}  // namespace

// Steps through consecutive kEntryLength-byte entries while they begin with key. Byte 7 of 'M'
// marks a CM entry, so the first one found ends the walk; the walk also ends at a short record or
// at the first non-matching prefix.
int RecordAxisTranslator::FindCmEntry(long long& offset, std::string_view key, std::size_t keyLength) {
  const KeyPrefix prefix(key, keyLength);
  for (long long at = offset;; at += static_cast<long long>(kEntryLength)) {
    const std::string_view entry = vstntab_.RecordAt(at);
    if (entry.size() < kEntryLength || !prefix.Begins(entry)) return 0;
    if (entry[7] == 'M') {
      offset = at;
      return 1;
    }
  }
}

int RecordAxisTranslator::ScanVstntabRange(char* entry, long long& offset, std::string_view key,
                                           std::string_view partner, std::size_t keyLength) {
  // The caller's start offset is already the group's first entry, so that entry is taken without
  // comparing its prefix.
  bool first = true;
  const std::uint64_t wanted = CodeNumber(partner);
  const KeyPrefix prefix(key, keyLength);
  for (long long at = offset;; at += static_cast<long long>(kEntryLength)) {
    const std::string_view record = vstntab_.RecordAt(at);
    if (record.size() < kEntryLength) return 0;
    if (!first && !prefix.Begins(record)) return 0;
    first = false;
    // The partner within the entry's range (a blank upper end: equal to the
    // lower end), compared as numbers.
    const std::uint64_t low = CodeNumberAt(record.data() + 11);
    // The low end is at bytes 11-15 and the high end at 16-20; reading 8 bytes at offset 16 ends
    // at byte 24, inside the 28-byte entry. Because the numbers order as the bytes do, numeric
    // range checks equal byte-wise code comparison.
    const std::uint64_t high = CodeNumberAt(record.data() + 16);
    // For example, with low "A010 " and high "A019 " the partner "A015 " is in range; a blank high
    // end matches only the low code exactly.
    if (high == kBlankCodeNumber ? wanted == low : low <= wanted && wanted <= high) {
      std::memcpy(entry, record.data(), kEntryLength);
      offset = at;
      return 1;
    }
  }
}

int RecordAxisTranslator::FindDeletionEntry(std::string_view code, long long& offset) {
  key_.assign(5, ' ');
  CopyCode(key_.data(), code);
  key_ += " DE";
  const long long found = vstntab_.Search(key_);
  if (found < 0) return 0;
  offset = found;
  return 1;
}

// ---- one record ------------------------------------------------------------

void RecordAxisTranslator::BeginRecordAxis(std::string_view entityAxis, std::string_view uc,
                                           std::string_view selection) {
  // The blank grid is built once per process and copied whole at the start of each record, which
  // resets every cell's code, state and filled flag.
  static const auto kBlankGrid = [] {
    std::array<std::array<Cell, kPositions>, kLines> grid;
    for (auto& line : grid)
      for (Cell& cell : line) {
        std::memset(cell.code, ' ', 5);
        cell.state = ' ';
        cell.filled = false;
      }
    return grid;
  }();
  static_assert(sizeof kBlankGrid == sizeof grid_);
  CopyRecordBytes(reinterpret_cast<char*>(grid_), reinterpret_cast<const char*>(kBlankGrid.data()), sizeof grid_);
  loadedEntries_ = 0;
  step_ = 0;
  status_ = ' ';
  CopyCode(uc_, uc);
  anchorEntry_ = -1;
  reuseAnchor_ = false;
  recodeCount_ = 0;
  // All slots are blanked so that IsSlotBlank holds for every slot until CollectAxisCodes fills
  // them.
  std::memset(slots_, ' ', sizeof slots_);

  // Entries are read while their line digit is 1-6 and their position digit
  // 1-8; anything else (raw code text where a record had too many codes)
  // ends the entity axis, so nothing lands outside the grid.
  for (int i = 0; i < kMaxEntries; ++i) {
    // Each entry is 8 characters: the line digit, the position digit, then the 5-char code. With
    // 20 entries this makes the 160-character entity axis.
    const std::size_t at = static_cast<std::size_t>(i) * 8;
    if (at + 8 > entityAxis.size()) break;
    const char lineDigit = entityAxis[at];
    const char positionDigit = entityAxis[at + 1];
    if (lineDigit < '1' || lineDigit > '6' || positionDigit < '1' || positionDigit > '8') break;
    const Place place{lineDigit - '0', positionDigit - '0'};
    Cell& cell = CellAt(place);
    std::memcpy(cell.code, entityAxis.data() + at + 2, 5);
    cell.state = 'O';
    // An entry with a blank code still counts as loaded, but its cell stays unfilled, so it is
    // never taken as a partner or collected.
    cell.filled = cell.code[0] != ' ';
    entries_[loadedEntries_++] = place;
    // The code's kept answers are read when the code is an anchor or a
    // partner; reading them starts now, so that the reads of the record's
    // codes overlap instead of each waiting for the memory in turn (a hint
    // only).
    if (cell.filled && !answers_.empty())
      __builtin_prefetch(&answers_[HashSlot(CodeNumber(Code(cell.code)), answerBits_)]);
  }
  // entryCount_ starts as the number of entries loaded, blank ones included, and gates the linkage
  // loop.
  entryCount_ = loadedEntries_;

  if (listing_.On()) {
    auto column = [&](std::size_t first, std::size_t width) {
      // Columns are 1-based: column(5, 2) is selection[4..5]. A selection too short for the column
      // gives an empty field instead of throwing.
      return selection.size() >= first - 1 + width ? selection.substr(first - 1, width) : std::string_view();
    };
    listing_.WriteLine(" ");
    listing_.WriteLine("ST CERT_#  SEQ#     UC");
    const std::string_view state = column(5, 2), certificate = column(7, 6), ucColumn = column(45, 5);
    Begin("%.2s %.6s  %06ld  %.5s", std::string(state).c_str(), std::string(certificate).c_str(),
          sequenceNumber_, std::string(ucColumn).c_str());
    Emit();
    Begin("   ENTITY AX.:   %.120s", std::string(entityAxis).c_str());
    Emit();
    listing_.WriteLine("   ANCHOR CODE  QUERY                                     RESULTS");
    listing_.WriteLine("    #    L# C#  CODE L# C#");
  }
}

bool RecordAxisTranslator::NextAnchorCode() {
  // Set by ApplyRecode, so the recode just made is tried as the anchor at the same entry before
  // the walk moves on, even though that cell is now marked 'D'.
  if (reuseAnchor_) {
    reuseAnchor_ = false;
    return true;
  }
  // Deleted cells are skipped as anchors; once the entries are exhausted, anchorEntry_ stays at
  // loadedEntries_.
  for (int i = anchorEntry_ + 1; i < loadedEntries_; ++i) {
    Cell& cell = CellAt(entries_[i]);
    if (cell.state == 'D') continue;
    anchorEntry_ = i;
    anchorPlace_ = entries_[i];
    std::memcpy(anchor_, cell.code, 5);
    return true;
  }
  anchorEntry_ = loadedEntries_;
  return false;
}

bool RecordAxisTranslator::NextCdPartner(bool first) {
  if (first) {
    // Line e and Part II have no line below them.
    if (anchorPlace_.line >= 5) return false;
    partnerPlace_.line = anchorPlace_.line + 1;
    cdPosition_ = 1;
  } else {
    ++cdPosition_;
    // A later call moves one position on and stops at the first unfilled cell. Deleted cells are
    // passed over by the loop below.
    if (cdPosition_ > kPositions || !CellAt({partnerPlace_.line, cdPosition_}).filled) return false;
  }
  for (int p = cdPosition_; p <= kPositions; ++p) {
    const Cell& cell = CellAt({partnerPlace_.line, p});
    if (cell.filled && cell.state != 'D') {
      cdPosition_ = p;
      partnerPlace_.position = p;
      std::memcpy(partner_, cell.code, 5);
      return true;
    }
  }
  cdPosition_ = kPositions;
  return false;
}

bool RecordAxisTranslator::NextCmPartner(bool first) {
  // Guards the modulo below against a division by zero.
  if (loadedEntries_ == 0) return false;
  cmWalk_ = first ? anchorEntry_ + 1 : cmWalk_ + 1;
  // The entries are visited cyclically from the walk index; coming back to
  // the anchor's own entry ends the search.
  for (int k = 0; k < loadedEntries_; ++k) {
    // For example, with 5 entries and the anchor at 2, the walk visits 3, 4, 0 and 1, then
    // reaching 2 ends it. A later call resumes after the last partner found.
    const int index = (cmWalk_ + k) % loadedEntries_;
    if (index == anchorEntry_) {
      cmWalk_ = index;
      return false;
    }
    const Cell& cell = CellAt(entries_[index]);
    if (cell.filled && cell.state != 'D') {
      cmWalk_ = index;
      partnerPlace_ = entries_[index];
      std::memcpy(partner_, cell.code, 5);
      return true;
    }
  }
  return false;
}

bool RecordAxisTranslator::QueryLinkageTable(int table, long long startOffset, char* resultCode) {
  key_.assign(anchor_, 5);
  // The full 8-byte key (code, blank, table id) is compared, so the scan stays inside this
  // anchor's CD or CM run.
  key_ += table == 1 ? " CD" : " CM";
  char entry[kEntryLength];
  long long offset = startOffset;
  int answer = 0;
  bool ambivalent = false;
  if (ScanVstntabRange(entry, offset, key_, Code(partner_), 8)) {
    // Byte 27 is the entry's ambivalence flag; blank means the link holds without condition.
    if (entry[27] != ' ') {
      ambivalent = true;
      if (stats_) ++stats_->MaybeEncountered[table - 1];
      // May replace entry with a later entry of the chain, so the result code below comes from the
      // entry that decided.
      answer = ResolveAmbivalentLinkage(entry, Code(partner_), offset);
    } else {
      answer = 1;
    }
  }
  Begin("                %.5s %1d %1d IN THE SAME TABLE WITH ANCHOR CODE  ", partner_, partnerPlace_.line, partnerPlace_.position);
  Append(YesNo(answer != 0));
  Emit();
  if (answer == 0) return false;
  // The result code sits at bytes 21-25 of the entry; entry is read only after a match has filled
  // it.
  std::memcpy(resultCode, entry + 21, 5);
  // Statistics are indexed by table - 1: 0 for CD and 1 for CM; index 2 is for the deletion table.
  if (stats_) ++(ambivalent ? stats_->AmbivalentLinkagesUsed : stats_->NonAmbivalentLinkages)[table - 1];
  return true;
}

bool RecordAxisTranslator::QueryAnotherTable(long long groupOffset, long long& cmOffset) {
  long long offset = groupOffset;
  // Matches only the 5-byte code, so it walks the anchor's entries from the group start across any
  // table id until one is a CM entry.
  const bool found = FindCmEntry(offset, Code(anchor_), 5) != 0;
  Begin("                IS ANCHOR CODE IN ANOTHER TABLE?              ");
  Append(found ? "YES    TABLE CM" : " NO");
  Emit();
  if (found) cmOffset = offset;
  return found;
}

int RecordAxisTranslator::ResolveAmbivalentLinkage(char* entry, std::string_view partner, long long offset) {
  // Status 4 is set unconditionally, overriding any status set before.
  status_ = '4';
  Begin("                %.5s  CREATES AMBIVALENT LINKAGE", partner.data());
  Emit();
  const std::string_view uc = Code(uc_);
  for (;;) {
    const std::string_view table(entry + 6, 2);
    const std::string_view code(entry, 5);
    int byUc = -1;  // -1: the underlying cause does not decide
    // For DE entries the answer is yes when the partner is the underlying cause and no when the
    // entry's own code is; for CD and CM the answer is yes when the result code is the cause, and
    // no when the code or partner is.
    if (table == "DE") {
      if (partner == uc)
        byUc = 1;
      else if (code == uc)
        byUc = 0;
    } else if (table == "CD" || table == "CM") {
      if (std::string_view(entry + 21, 5) == uc)
        byUc = 1;
      else if (code == uc || partner == uc)
        byUc = 0;
    }
    if (byUc >= 0) {
      // entry[27] - '0' prints the flag digit as the rule number.
      Begin("                AMBIVALENT RULE #%1d USING UC, MAYBE BECOMES ", entry[27] - '0');
      Append(YesNo(byUc == 1));
      Emit();
      return byUc;
    }
    // A '0' at byte 26 makes the flag decide, tested against the certificate's last digit; any
    // other value continues the chain.
    if (entry[26] == '0') {
      const bool holds = AmbivalenceFlagHolds(entry[27], certificateDigit_);
      listing_.WriteLine("                       UC DOES NOT RESOLVE AMBIVALENCE");
      Begin("                       USING FLAG %c - MAYBE DETERMINED TO BE  ", entry[27]);
      Append(YesNo(holds));
      Emit();
      return holds ? 1 : 0;
    }
    // Decided over the following entries: the next entry of the same code
    // whose range holds the partner. A chain that ends without a decision
    // answers NO (the linkage is not made).
    char next[kEntryLength];
    long long at = offset + static_cast<long long>(kEntryLength);
    const std::string codeKey(code);
    const std::string_view first = vstntab_.RecordAt(at);
    // The chain continues only while the next entry begins with the same code; the scan then needs
    // its range to hold the partner.
    if (first.size() < kEntryLength || first.compare(0, 5, codeKey) != 0) return 0;
    if (!ScanVstntabRange(next, at, codeKey, partner, 5)) return 0;
    // The deciding entry is written back into the caller's buffer, and offset advances to it,
    // before the next round.
    std::memcpy(entry, next, kEntryLength);
    offset = at;
  }
}

void RecordAxisTranslator::ApplyRecode(const char* resultCode) {
  Begin("                           RECODE = ");
  Append(Code(resultCode));
  Emit();
  // A chain of recodes (the anchor is the last recode itself) keeps only its
  // last result.
  if (recodeCount_ == 0 || !SameCode(recodes_[recodeCount_ - 1], anchor_)) {
    if (recodeCount_ < kMaxRecodes) ++recodeCount_;
  }
  std::memcpy(recodes_[recodeCount_ - 1], resultCode, 5);
  reuseAnchor_ = true;
  SetStatusIfNoAction('3');
  // Both linked cells are deleted before listing, so the grid shows them as 'D'; anchor_ takes the
  // result only afterwards.
  CellAt(anchorPlace_).state = 'D';
  CellAt(partnerPlace_).state = 'D';
  ListGridCells();
  std::memcpy(anchor_, resultCode, 5);
}

void RecordAxisTranslator::ListGridCells() {
  if (!listing_.On()) return;
  line_.assign(" REV. CODES:  ");
  for (auto& line : grid_) {
    for (const Cell& cell : line) {
      // Cells of a line are listed up to its first unfilled cell.
      if (!cell.filled) break;
      line_ += ' ';
      line_.append(cell.code, 5);
      line_ += cell.state;
    }
  }
  Emit();
}

void RecordAxisTranslator::ListSlots(const char* prefix) {
  if (!listing_.On()) return;
  line_.assign(prefix);
  const int n = SlotsUpToFirstBlank();
  for (int i = 0; i < n; ++i) {
    line_ += ' ';
    line_.append(slots_[i], 6);
  }
  Emit();
}

void RecordAxisTranslator::CollectAxisCodes() {
  int n = 0;
  for (auto& line : grid_) {
    for (const Cell& cell : line) {
      if (!cell.filled) break;
      // Deleted cells are left out; codes beyond kSlots are dropped, and the loop goes on only to
      // skip them.
      if (cell.state == 'D' || n >= kSlots) continue;
      std::memcpy(slots_[n], cell.code, 5);
      // Byte 5 marks origin, 'O' for original and 'R' for recode. It is part of the sort key, so
      // equal codes still sort next to each other.
      slots_[n++][5] = 'O';
    }
  }
  for (int r = 0; r < recodeCount_ && n < kSlots; ++r) {
    std::memcpy(slots_[n], recodes_[r], 5);
    slots_[n++][5] = 'R';
  }
  slotBound_ = n;
}

namespace {

// A slot's 6 bytes as a number that orders as the bytes do (read as two
// loads: bytes copied into a buffer and read whole at once would wait for
// the copy), and back.
std::uint64_t SlotKey(const char* slot) {
  std::uint32_t high;
  std::uint16_t low;
  std::memcpy(&high, slot, 4);
  std::memcpy(&low, slot + 4, 2);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap32(high);
    low = __builtin_bswap16(low);
  }
  // Byte 0 lands in the top bits and the low 16 bits stay zero; for example, slots "A0100O" and
  // "A0100R" order as 'O' < 'R'.
  return (std::uint64_t{high} << 32) | (std::uint64_t{low} << 16);
}

void StoreSlotKey(char* slot, std::uint64_t key) {
  auto high = static_cast<std::uint32_t>(key >> 32);
  auto low = static_cast<std::uint16_t>(key >> 16);
  if constexpr (std::endian::native == std::endian::little) {
    high = __builtin_bswap32(high);
    low = __builtin_bswap16(low);
  }
  std::memcpy(slot, &high, 4);
  std::memcpy(slot + 4, &low, 2);
}

}  // namespace

void RecordAxisTranslator::SortSlots() {
  // Each kept slot's 6 bytes as a number that orders as the bytes do:
  // sorting the numbers sorts the slots (slots with equal numbers are
  // equal). A slot whose second byte is blank is dropped, so only the others
  // are sorted: a record fills few of its slots.
  // The slots from slotBound_ on are blank already.
  std::uint64_t keys[kSlots];
  int n = 0;
  for (int i = 0; i < slotBound_; ++i) {
    // This is the same blank test as IsSlotBlank; blank slots are left out of the sort.
    if (slots_[i][1] == ' ') continue;
    // Insertion into the sorted keys so far.
    const std::uint64_t key = SlotKey(slots_[i]);
    int at = n++;
    // Insertion sort over at most kSlots (20) keys.
    for (; at > 0 && keys[at - 1] > key; --at) keys[at] = keys[at - 1];
    keys[at] = key;
  }
  // The kept slots to the front in sorted order, the rest blank.
  for (int i = 0; i < n; ++i) StoreSlotKey(slots_[i], keys[i]);
  // Slots left over from before are blanked, so after the sort the kept slots form an unbroken
  // prefix.
  for (int i = n; i < slotBound_; ++i) std::memset(slots_[i], ' ', 6);
  slotBound_ = n;
}

int RecordAxisTranslator::SlotsUpToFirstBlank() const {
  int n = 0;
  while (n < kSlots && !IsSlotBlank(n)) ++n;
  return n;
}

bool RecordAxisTranslator::RemoveDuplicateCodes() {
  const int n = SlotsUpToFirstBlank();
  bool removed = false;
  for (int i = 0; i + 1 < n; ++i) {
    // After sorting, equal codes are adjacent. The first of each equal pair is blanked, so of
    // three equal codes only the last stays, which is the 'R' one when the copies differ by
    // origin.
    if (SameCode(slots_[i], slots_[i + 1])) {
      std::memset(slots_[i], ' ', 6);
      SetStatusIfNoAction('5');
      removed = true;
    }
  }
  return removed;
}

bool RecordAxisTranslator::QueryDeletionPair(const char* code, std::string_view partner,
                                             long long deletionOffset) {
  key_.assign(code, 5);
  key_ += " DE";
  char entry[kEntryLength];
  long long offset = deletionOffset;
  int answer = 0;
  bool ambivalent = false;
  // keyLength 7 compares the code, the blank and the 'D' of the key.
  if (ScanVstntabRange(entry, offset, key_, partner, 7)) {
    if (entry[27] != ' ') {
      ambivalent = true;
      if (stats_) ++stats_->MaybeEncountered[2];
      answer = ResolveAmbivalentLinkage(entry, partner, offset);
    } else {
      answer = 1;
    }
  }
  Begin("                %.5s     IN THE SAME TABLE WITH ANCHOR CODE  ", partner.data());
  Append(YesNo(answer != 0));
  Emit();
  if (answer == 0) return false;
  if (stats_) ++(ambivalent ? stats_->AmbivalentLinkagesUsed : stats_->NonAmbivalentLinkages)[2];
  return true;
}

bool RecordAxisTranslator::ApplyDeletionTable() {
  // A single code has nothing to be redundant with.
  if (entryCount_ < 2) return false;
  bool deleted = false;
  // entryCount_ here is the count of slots before the first blank, set after deduplication.
  const int n = std::min(entryCount_, kSlots);
  for (int i = 0; i < n; ++i) {
    if (IsSlotBlank(i)) continue;
    ++step_;
    char code[5];
    std::memcpy(code, slots_[i], 5);
    Begin("%2d %.5s        IN DELETION TABLE?                            ", step_, code);
    long long deletionOffset = -1;
    if (!DeletionEntryOf(code, deletionOffset)) {
      Append(" NO");
      Emit();
      continue;
    }
    Append("YES");
    Emit();
    for (int j = 0; j < n; ++j) {
      if (j == i || IsSlotBlank(j)) continue;
      char partner[5];
      std::memcpy(partner, slots_[j], 5);
      // It is the code being tested that is blanked, not the partner; a blanked slot is no longer
      // a partner for later codes.
      if (QueryDeletionPair(code, Code(partner), deletionOffset)) {
        std::memset(slots_[i], ' ', 6);
        // A status of 4 from an ambivalent decision takes precedence over 3.
        if (status_ != '4') status_ = '3';
        deleted = true;
        break;
      }
    }
  }
  return deleted;
}

void RecordAxisTranslator::ConvertAxisCreatedCodes() {
  const int n = std::min(entryCount_, kSlots);
  for (int i = 0; i < n; ++i) {
    char code[6] = {};
    // Every slot up to n is asked, so blank slots are looked up too, and a converted code keeps
    // its slot's byte 5.
    if (!ConversionOf(slots_[i], code)) continue;
    Begin("Created code %.5s  converted to %.5s", slots_[i], code);
    Emit();
    std::memcpy(slots_[i], code, 5);
    // Widens slotBound_ so that a later SortSlots still reaches the converted slot.
    slotBound_ = std::max(slotBound_, i + 1);
    if (stats_) ++stats_->ArtificialCodeCount;
    SetStatusIfNoAction('6');
  }
}

bool RecordAxisTranslator::DiscardUcFromAxis() {
  const int n = std::min(entryCount_, kSlots);
  for (int i = 0; i < n; ++i) {
    // Only the first slot equal to the underlying cause is blanked.
    if (!SameCode(slots_[i], uc_)) continue;
    std::memset(slots_[i], ' ', 6);
    --entryCount_;
    Begin("    UC %.5s DISCARDED", uc_);
    Emit();
    return true;
  }
  return false;
}

void RecordAxisTranslator::StoreRecordAxis(char* block) {
  block[0] = status_;
  std::memcpy(block + 1, uc_, 5);
  // The layout is status (1) + cause (5) + 19 codes × 5 = 101 bytes, kRecordAxisBlockLength; each
  // slot's origin byte is not stored.
  const int stored = std::min<int>(entryCount_, static_cast<int>(kRecordAxisStoredCodes));
  for (int i = 0; i < stored; ++i) std::memcpy(block + 6 + 5 * i, slots_[i], 5);
  if (listing_.On()) {
    line_.assign("    RECORD AX.: ");
    for (int i = 0; i < stored; ++i) line_.append(slots_[i], 5);
    Emit();
  }
}

int RecordAxisTranslator::BuildRecordAxis(std::string_view entityAxis, std::string_view uc, char* block,
                                          std::string_view selection) {
  BeginRecordAxis(entityAxis, uc, selection);
  // Every column not written later stays blank.
  std::memset(block, ' ', kRecordAxisBlockLength);

  // The loop ends when the anchors run out, or at once for a record with fewer than two entries.
  while (NextAnchorCode() && entryCount_ >= 2) {
    ++step_;
    cdPosition_ = 0;
    partnerPlace_ = Place{};
    Begin("%2d %.5s %2d %2d  IS ANCHOR CODE IN TABLE 1 OR 2?               ", step_, anchor_,
          anchorPlace_.line, anchorPlace_.position);
    char tableId[2];
    const long long groupOffset = AnchorTableOf(anchor_, tableId);
    if (groupOffset < 0) {
      Append(" NO");
      Emit();
      continue;
    }
    Append("YES    TABLE ");
    Append(std::string_view(tableId, 2));
    Emit();

    // Any group id other than CD or CM gives 0, which skips the partner search for this anchor.
    int table = tableId[0] == 'C' && tableId[1] == 'D' ? 1 : tableId[0] == 'C' && tableId[1] == 'M' ? 2 : 0;
    long long startOffset = groupOffset;
    bool firstCall = true;
    while (table != 0) {
      char resultCode[5];
      bool linked = false;
      if (table == 1) {
        const bool found = NextCdPartner(firstCall);
        firstCall = false;
        if (found) {
          linked = QueryLinkageTable(1, startOffset, resultCode);
        } else {
          long long cmOffset = -1;
          // When the CD partners run out, the anchor's CM entries are tried from the group start.
          // Without any, the anchor is done.
          if (!QueryAnotherTable(groupOffset, cmOffset)) break;
          table = 2;
          startOffset = cmOffset;
          firstCall = true;
          continue;
        }
      } else {
        const bool found = NextCmPartner(firstCall);
        firstCall = false;
        if (!found) break;
        linked = QueryLinkageTable(2, startOffset, resultCode);
      }
      if (linked) {
        // After a link the anchor round ends; reuseAnchor_ makes the recode the next anchor.
        ApplyRecode(resultCode);
        break;
      }
    }
  }

  // The slots are rebuilt from the grid and recodes after the linkage phase, whatever they held
  // before.
  std::memset(slots_, ' ', sizeof slots_);
  CollectAxisCodes();
  SortSlots();
  // Deduplication leaves gaps, which a second sort closes.
  if (RemoveDuplicateCodes()) SortSlots();
  ListSlots("    TEM R/A CD:  ");
  // From here on entryCount_ counts the kept slots, which bounds the deletion, conversion and
  // store steps.
  entryCount_ = SlotsUpToFirstBlank();

  if (ApplyDeletionTable()) {
    SortSlots();
    ListSlots(" REV. CODES:  ");
  }
  ConvertAxisCreatedCodes();
  // The sort closes the gap left by the discarded cause; with no codes left there is nothing to
  // close.
  if (DiscardUcFromAxis() && entryCount_ > 0) SortSlots();
  StoreRecordAxis(block);
  return 1;
}

}  // namespace kivo::engine
