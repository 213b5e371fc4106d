/*
 * Reads dBASE/FoxPro tables through pread, with an .FPT memo file for the memo version, and
 * emulates their index tags in memory. Open checks other programs' record locks, takes a shared or
 * exclusive flock, parses the header and field descriptors, and opens the memo file when needed.
 * It keeps only the tag definitions with a C or N key field and a recognised filter. Each kept tag
 * is built lazily into a sorted vector of record numbers. Top, Bottom, Skip, Go and Seek move one
 * cursor over that order or over physical order. Field and Tag read through their bound Table.
 */
#include "platform/xbase/XbaseTable.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/sys/FileNames.h"

namespace kivo::xbase {

namespace {

constexpr unsigned char kVersionPlain = 0x03;  // dBASE III / FoxPro without memo
constexpr unsigned char kVersionMemo = 0xF5;   // FoxPro 2.x with a .FPT memo file
constexpr std::size_t kDbfHeaderSize = 32;
constexpr std::size_t kDescriptorSize = 32;
constexpr unsigned char kDescriptorEnd = 0x0D;
constexpr std::size_t kMemoHeaderSize = 8;  // of the .FPT file: next free block, block size
constexpr std::size_t kMemoBlockHead = 8;   // of a memo block: type, length
constexpr long kRecordsPerRead = 256;       // records read at once when a tag is built

char AsciiUpper(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The text upper-cased with every blank removed: the form in which filter
// expressions are recognised.
std::string Condensed(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (ch != ' ' && ch != '\t') out += AsciiUpper(ch);
  return out;
}

// .DBF header fields are read little-endian and .FPT memo fields big-endian. Each helper reads 2
// or 4 bytes at p, which must all be readable.
unsigned LittleEndian16(const unsigned char* p) { return p[0] | (p[1] << 8u); }
std::uint32_t LittleEndian32(const unsigned char* p) {
  // p[3] is widened before the 24-bit shift: a byte of 0x80 or more shifted as an int would run
  // into its sign bit.
  return p[0] | (p[1] << 8u) | (p[2] << 16u) | (static_cast<std::uint32_t>(p[3]) << 24u);
}
unsigned BigEndian16(const unsigned char* p) { return (p[0] << 8u) | p[1]; }
std::uint32_t BigEndian32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24u) | (p[1] << 16u) | (p[2] << 8u) | p[3];
}

// Reads up to size bytes at offset; the count read (short at the end of the
// file or on an error).
std::size_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done,
                              static_cast<off_t>(offset + done));
    // An interrupted call is retried. End of file or another error stops the loop with a short
    // count, which each caller treats as a failure or a shorter result.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// The value of a numeric field's text; 0 when it holds no number.
double NumericValue(std::string_view bytes) {
  const std::string text(TrimBlanks(bytes));
  if (text.empty()) return 0.0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod reads a leading number and ignores what follows: '12.5abc' gives 12.5, while 'abc'
  // gives 0 because end stays at the start.
  return end == text.c_str() ? 0.0 : value;
}

// Errors that mean the file system offers no flock; Open then goes on without the table lock.
bool LockUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

// Whether another process holds a record lock on fd's file that conflicts
// with the access asked for (a write lock conflicts with shared access, any
// lock with exclusive access).
bool HeldByOtherProgram(int fd, AccessMode mode) {
  // F_GETLK reports only locks of other processes, so this process's own locks never make the
  // probe fail.
  struct flock probe {};
  probe.l_type = mode == AccessMode::Exclusive ? F_WRLCK : F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // the whole file and beyond
  if (::fcntl(fd, F_GETLK, &probe) == -1) return false;  // no lock information: nothing known held
  // When no lock conflicts, the system rewrites l_type to F_UNLCK.
  return probe.l_type != F_UNLCK;
}

// The path with the extension of its last component replaced by extension
// (appended when it has none).
std::string WithExtension(const std::string& path, std::string_view extension) {
  // For 'data/ORDERS.DBF', the dot after the last slash gives 'data/ORDERS.FPT'. For
  // 'v1.0/ORDERS', the dot lies before the slash, so the extension is appended: 'v1.0/ORDERS.FPT'.
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + std::string(extension);
}

// None is an empty filter; Unknown is any other unrecognised expression, and it makes the tag
// unusable.
enum class FilterKind { None, NotDeleted, Deleted, NotDeletedAndTrue, Unknown };

struct ParsedFilter {
  FilterKind kind = FilterKind::Unknown;
  std::string field;  // the logical field of NotDeletedAndTrue
};

// After Condensed, four forms are recognised: empty, .NOT.DELETED(), DELETED() and
// .NOT.DELETED().AND.<field>=.T. For example, '.not. deleted() .and. active = .t.' becomes
// '.NOT.DELETED().AND.ACTIVE=.T.', with the field 'ACTIVE'.
ParsedFilter ParseFilter(std::string_view filter) {
  const std::string text = Condensed(filter);
  static constexpr std::string_view kNotDeleted = ".NOT.DELETED()";
  static constexpr std::string_view kAnd = ".AND.";
  static constexpr std::string_view kIsTrue = "=.T.";
  if (text.empty()) return {FilterKind::None, {}};
  if (text == kNotDeleted) return {FilterKind::NotDeleted, {}};
  if (text == "DELETED()") return {FilterKind::Deleted, {}};
  const std::string_view view = text;
  const std::size_t prefix = kNotDeleted.size() + kAnd.size();
  // The size test leaves at least one character of field name between the 19-character prefix and
  // the 4-character '=.T.', so the two cannot overlap.
  if (view.size() > prefix + kIsTrue.size() && view.substr(0, kNotDeleted.size()) == kNotDeleted &&
      view.substr(kNotDeleted.size(), kAnd.size()) == kAnd &&
      view.substr(view.size() - kIsTrue.size()) == kIsTrue) {
    return {FilterKind::NotDeletedAndTrue,
            std::string(view.substr(prefix, view.size() - prefix - kIsTrue.size()))};
  }
  return {FilterKind::Unknown, {}};
}

// A logical field holds T, t, Y or y for true; anything else, a blank included, counts as false.
bool LogicalTrue(char ch) { return ch == 'T' || ch == 't' || ch == 'Y' || ch == 'y'; }

}  // namespace

// A tag definition checked against the table's fields.
struct UsableTag {
  std::string name;
  // The key field's index into fields; in a kept tag it is always a C or N field.
  int keyField = -1;
  bool numeric = false;
  FilterKind filter = FilterKind::None;
  // The logical field's index for a NotDeletedAndTrue filter; -1 for any other filter.
  int filterField = -1;
  bool unique = false;
  bool descending = false;
};

// A tag built in memory: the record numbers in key order, and the key of
// every record of the table (those outside the tag too, so that a record
// reached by Go can be placed in the order).
struct BuiltTag {
  // The 1-based numbers of the records that pass the filter, sorted by key and then by record
  // number.
  std::vector<std::uint32_t> order;
  std::string keyBytes;        // C keys: width bytes per record, record 1 first
  std::vector<double> values;  // N keys, record 1 first
  // The key field's width, which is the stride of keyBytes.
  std::size_t width = 0;
};

struct Table::Impl {
  int dbfFd = -1;
  int fptFd = -1;
  unsigned char version = 0;
  std::uint64_t fptSize = 0;
  std::size_t headerLength = 0;
  std::size_t recordLength = 0;
  // The number of usable records: the header's count, cut down to the whole records the file
  // holds.
  long recCount = 0;
  // Taken from the .FPT header; a memo pointer counts blocks of this size.
  unsigned memoBlockSize = 0;
  std::vector<FieldInfo> fields;
  std::vector<UsableTag> tags;
  // One slot per kept tag, filled the first time Build is asked for it.
  std::vector<std::optional<BuiltTag>> built;
  // The index into tags of the selected order; -1 means physical order.
  int selected = -1;
  // 1-based. It is 0 before any positioning and recCount + 1 at end of file.
  long recNo = 0;
  long tagPos = -1;    // the current record's place in the selected tag; -1 unknown
  std::string record;  // the current record's bytes; empty when there is none

  bool IsOpen() const { return dbfFd >= 0; }
  // A record number in range whose read failed leaves record empty, so such a position counts as
  // not positioned.
  bool Positioned() const { return recNo >= 1 && recNo <= recCount && !record.empty(); }

  void CloseFiles() {
    if (fptFd >= 0) ::close(fptFd);
    if (dbfFd >= 0) ::close(dbfFd);  // closing the last descriptor releases the flock
    fptFd = dbfFd = -1;
    version = 0;
    fields.clear();
    tags.clear();
    built.clear();
    selected = -1;
    recNo = 0;
    tagPos = -1;
    record.clear();
    recCount = 0;
  }

  int ReadHeader();
  int OpenMemoFile(const std::string& dbfPath);
  void PrepareTags(std::span<const TagDefinition> definitions);
  const BuiltTag& Build(int tag);
  std::string_view FieldOf(std::string_view rec, int field) const {
    const FieldInfo& info = fields[static_cast<std::size_t>(field)];
    return rec.substr(static_cast<std::size_t>(info.offset), static_cast<std::size_t>(info.width));
  }

  void LoadRecord(long number) {
    // recNo is set even when the number is out of range or unreadable, so navigation still knows
    // where it is while the field accessors see no record.
    recNo = number;
    record.clear();
    if (number < 1 || number > recCount) return;
    std::string bytes(recordLength, ' ');
    // Record n starts at headerLength + (n - 1) * recordLength. With a 97-byte header and 20-byte
    // records, record 3 starts at byte 137.
    const std::uint64_t offset = headerLength + static_cast<std::uint64_t>(number - 1) * recordLength;
    if (ReadAt(dbfFd, bytes.data(), recordLength, offset) == recordLength) record = std::move(bytes);
  }
  void SetEof() {
    // End of file is recNo = recCount + 1 with no record, which Skip tests for.
    recNo = recCount + 1;
    record.clear();
  }

  // The entries of the selected order and the record at a place in it.
  long OrderSize() {
    // This builds the selected tag on demand. In physical order every record counts, deleted ones
    // included.
    return selected < 0 ? recCount : static_cast<long>(Build(selected).order.size());
  }
  long RecordAt(long place) {
    // place is 0-based and must lie below OrderSize(); in physical order, place 0 is record 1.
    return selected < 0 ? place + 1 : static_cast<long>(Build(selected).order[static_cast<std::size_t>(place)]);
  }
  void PositionAt(long place) {
    tagPos = place;
    LoadRecord(RecordAt(place));
  }
  // Compares the keys of records a and b in tag t (then their numbers).
  int CompareKeys(const UsableTag& t, const BuiltTag& b, std::uint32_t x, std::uint32_t y) const {
    int c = 0;
    if (t.numeric) {
      const double vx = b.values[x - 1], vy = b.values[y - 1];
      c = vx < vy ? -1 : (vx > vy ? 1 : 0);
    } else {
      // Character keys compare as raw unsigned bytes with memcmp, with no case folding or locale.
      c = std::memcmp(b.keyBytes.data() + (x - 1) * b.width, b.keyBytes.data() + (y - 1) * b.width, b.width);
      c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Descending reverses only the key result; callers still break ties by ascending record
    // number.
    return t.descending ? -c : c;
  }
  // The current record's place in the selected tag: exact when the record is
  // in the tag, else the place of the first entry after it.
  long PlaceInTag(bool& exact);
};

// Fills version, headerLength, recordLength, fields and recCount. Any inconsistency returns
// kErrorData.
int Table::Impl::ReadHeader() {
  struct stat info {};
  if (::fstat(dbfFd, &info) != 0) return kResultNoOpen;
  const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);
  unsigned char head[kDbfHeaderSize];
  if (fileSize < kDbfHeaderSize || ReadAt(dbfFd, head, kDbfHeaderSize, 0) != kDbfHeaderSize) return kErrorData;
  version = head[0];
  if (version != kVersionPlain && version != kVersionMemo) return kErrorData;
  const std::uint32_t count = LittleEndian32(head + 4);
  headerLength = LittleEndian16(head + 8);
  recordLength = LittleEndian16(head + 10);
  // headerLength must leave room for descriptors and lie inside the file. A record needs its
  // deletion byte plus at least one data byte.
  if (headerLength <= kDbfHeaderSize || headerLength > fileSize || recordLength < 2) return kErrorData;

  std::string descriptors(headerLength - kDbfHeaderSize, '\0');
  if (ReadAt(dbfFd, descriptors.data(), descriptors.size(), kDbfHeaderSize) != descriptors.size()) return kErrorData;
  const auto* bytes = reinterpret_cast<const unsigned char*>(descriptors.data());
  std::size_t pos = 0;
  int offset = 1;  // after the deletion mark
  bool ended = false;
  bool hasMemo = false;
  while (pos < descriptors.size()) {
    if (bytes[pos] == kDescriptorEnd) {
      ended = true;
      break;
    }
    // A truncated descriptor ends the scan without the end mark, which then fails the check after
    // the loop.
    if (pos + kDescriptorSize > descriptors.size()) break;
    const unsigned char* d = bytes + pos;
    FieldInfo field;
    const auto* nameEnd = static_cast<const unsigned char*>(std::memchr(d, 0, 11));
    // A name takes up to 11 bytes and ends at the first zero byte when there is one.
    field.name.assign(reinterpret_cast<const char*>(d), nameEnd ? static_cast<std::size_t>(nameEnd - d) : 11);
    field.type = static_cast<char>(d[11]);
    // A character field over 255 keeps its high byte in the decimals byte.
    field.width = field.type == 'C' ? d[16] + 256 * d[17] : d[16];
    field.decimals = field.type == 'C' ? 0 : d[17];
    field.offset = offset;
    offset += field.width;
    hasMemo = hasMemo || field.type == 'M';
    fields.push_back(std::move(field));
    pos += kDescriptorSize;
  }
  // The field widths plus the deletion byte must equal recordLength exactly: fields of 10 and 8
  // bytes need a recordLength of 19.
  if (!ended || fields.empty() || static_cast<std::size_t>(offset) != recordLength) return kErrorData;
  // Memo fields are accepted only in the memo version, because only that version opens the .FPT
  // file.
  if (hasMemo && version != kVersionMemo) return kErrorData;

  const std::uint64_t whole = (fileSize - headerLength) / recordLength;
  // A header count beyond what the file holds is cut down: a count of 1000 with room for 998 whole
  // records gives 998.
  recCount = static_cast<long>(std::min<std::uint64_t>(count, whole));
  return kResultSuccess;
}

int Table::Impl::OpenMemoFile(const std::string& dbfPath) {
  // The memo file shares the table's path with the extension .FPT. Without it, a memo table fails
  // to open.
  const std::optional<std::string> found = sys::FindExistingFile(WithExtension(dbfPath, ".FPT"));
  if (!found) return kErrorMemoOpen;
  fptFd = sys::OpenRegularFile(*found);
  if (fptFd < 0) return kErrorMemoOpen;
  struct stat info {};
  unsigned char head[kMemoHeaderSize];
  if (::fstat(fptFd, &info) != 0 || ReadAt(fptFd, head, kMemoHeaderSize, 0) != kMemoHeaderSize) {
    return kErrorMemoOpen;
  }
  fptSize = static_cast<std::uint64_t>(info.st_size);
  memoBlockSize = BigEndian16(head + 6);
  // A block size of 0 is refused because it would put every memo at offset 0.
  return memoBlockSize == 0 ? kErrorMemoOpen : kResultSuccess;
}

void Table::Impl::PrepareTags(std::span<const TagDefinition> definitions) {
  // Field names match ignoring ASCII case, and the first match wins when names repeat.
  auto fieldIndex = [this](std::string_view name) {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (EqualIgnoringAsciiCase(fields[i].name, name)) return static_cast<int>(i);
    return -1;
  };
  for (const TagDefinition& definition : definitions) {
    UsableTag tag;
    tag.name = std::string(definition.name);
    // The key expression must be a bare field name, blanks around it allowed; any other expression
    // drops the tag.
    tag.keyField = fieldIndex(TrimBlanks(definition.expression));
    const ParsedFilter filter = ParseFilter(definition.filter);
    tag.filter = filter.kind;
    if (filter.kind == FilterKind::NotDeletedAndTrue) tag.filterField = fieldIndex(filter.field);
    tag.unique = definition.unique != 0;
    tag.descending = definition.descending;
    const bool keyUsable =
        tag.keyField >= 0 && (fields[static_cast<std::size_t>(tag.keyField)].type == 'C' ||
                              fields[static_cast<std::size_t>(tag.keyField)].type == 'N');
    const bool filterUsable = filter.kind != FilterKind::Unknown &&
                              (filter.kind != FilterKind::NotDeletedAndTrue || tag.filterField >= 0);
    if (!keyUsable || !filterUsable) continue;  // the tag stays unbound
    tag.numeric = fields[static_cast<std::size_t>(tag.keyField)].type == 'N';
    tags.push_back(std::move(tag));
  }
  // tags holds only the kept definitions, so a Tag's index is its place among them. built gets one
  // empty slot per kept tag.
  built.resize(tags.size());
}

const BuiltTag& Table::Impl::Build(int index) {
  std::optional<BuiltTag>& slot = built[static_cast<std::size_t>(index)];
  // A built tag is cached. References stay valid because built changes size only in PrepareTags
  // and CloseFiles.
  if (slot) return *slot;
  const UsableTag& tag = tags[static_cast<std::size_t>(index)];
  BuiltTag b;
  const FieldInfo& key = fields[static_cast<std::size_t>(tag.keyField)];
  b.width = static_cast<std::size_t>(key.width);
  if (tag.numeric) {
    b.values.assign(static_cast<std::size_t>(recCount), 0.0);
  } else {
    b.keyBytes.assign(static_cast<std::size_t>(recCount) * b.width, ' ');
  }
  std::string chunk;
  // Records are read kRecordsPerRead at a time: 600 records take reads of records 1-256, 257-512
  // and 513-600.
  for (long first = 1; first <= recCount; first += kRecordsPerRead) {
    const long n = std::min(kRecordsPerRead, recCount - first + 1);
    chunk.assign(static_cast<std::size_t>(n) * recordLength, ' ');
    const std::size_t got = ReadAt(dbfFd, chunk.data(), chunk.size(),
                                   headerLength + static_cast<std::uint64_t>(first - 1) * recordLength);
    for (long i = 0; i < n; ++i) {
      // A record beyond a short read keeps its blank key or 0.0 and stays out of order.
      const long number = first + i;
      if (static_cast<std::size_t>(i + 1) * recordLength > got) break;  // unreadable: not in the tag
      const std::string_view rec(chunk.data() + static_cast<std::size_t>(i) * recordLength, recordLength);
      const std::string_view keyText = FieldOf(rec, tag.keyField);
      if (tag.numeric) {
        b.values[static_cast<std::size_t>(number - 1)] = NumericValue(keyText);
      } else {
        // All width bytes are copied, trailing blanks included, so C keys compare in their padded
        // form.
        std::memcpy(b.keyBytes.data() + static_cast<std::size_t>(number - 1) * b.width, keyText.data(), b.width);
      }
      // The first byte of each record is its deletion mark: '*' means deleted, anything else means
      // live.
      const bool deleted = rec[0] == '*';
      bool in = true;
      switch (tag.filter) {
        case FilterKind::NotDeleted: in = !deleted; break;
        case FilterKind::Deleted: in = deleted; break;
        case FilterKind::NotDeletedAndTrue: {
          const std::string_view flag = FieldOf(rec, tag.filterField);
          in = !deleted && !flag.empty() && LogicalTrue(flag[0]);
          break;
        }
        default: break;
      }
      if (in) b.order.push_back(static_cast<std::uint32_t>(number));
    }
  }
  // The record-number tiebreak puts equal keys in ascending record order in both directions, and
  // PlaceInTag searches with the same ordering.
  std::stable_sort(b.order.begin(), b.order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const int c = CompareKeys(tag, b, x, y);
    return c != 0 ? c < 0 : x < y;
  });
  // Uniqueness applies only among the filtered entries, so under NotDeleted a deleted record never
  // takes a key's place.
  if (tag.unique) {
    // Entries of one key are in record order: the first holds the lowest number.
    auto last = std::unique(b.order.begin(), b.order.end(),
                            [&](std::uint32_t x, std::uint32_t y) { return CompareKeys(tag, b, x, y) == 0; });
    b.order.erase(last, b.order.end());
  }
  slot = std::move(b);
  return *slot;
}

long Table::Impl::PlaceInTag(bool& exact) {
  const UsableTag& tag = tags[static_cast<std::size_t>(selected)];
  const BuiltTag& b = Build(selected);
  // The cached tagPos is trusted only while it still points at recNo. Otherwise a binary search
  // finds the place, and it works for records outside the tag too because their keys were kept.
  if (tagPos >= 0 && tagPos < static_cast<long>(b.order.size()) &&
      static_cast<long>(b.order[static_cast<std::size_t>(tagPos)]) == recNo) {
    exact = true;
    return tagPos;
  }
  const auto current = static_cast<std::uint32_t>(recNo);
  const auto it = std::lower_bound(b.order.begin(), b.order.end(), current, [&](std::uint32_t x, std::uint32_t y) {
    const int c = CompareKeys(tag, b, x, y);
    return c != 0 ? c < 0 : x < y;
  });
  // exact is false for a record that the filter or uniqueness left out; the place is then where
  // that record would sort.
  exact = it != b.order.end() && *it == current;
  return static_cast<long>(it - b.order.begin());
}

// ---- Table ------------------------------------------------------------------

Table::Table() : impl_(std::make_unique<Impl>()) {}
Table::~Table() { Close(); }

int Table::Open(Context& context, const std::string& path, std::span<const TagDefinition> tags) {
  Close();
  // Each failure closes what was opened and stores its code in context.errorCode as well as
  // returning it.
  auto fail = [&](int code) {
    impl_->CloseFiles();
    context.errorCode = code;
    return code;
  };
  const std::optional<std::string> dbfPath = sys::FindExistingFile(path);
  // A file that cannot be found reports kResultNoCreate; one that cannot be opened reports
  // kResultNoOpen.
  if (!dbfPath) return fail(kResultNoCreate);
  impl_->dbfFd = sys::OpenRegularFile(*dbfPath);
  if (impl_->dbfFd < 0) return fail(kResultNoOpen);

  // Another program's record locks, then our own lock on the whole table.
  if (HeldByOtherProgram(impl_->dbfFd, context.accessMode)) return fail(kResultNoOpen);
  const int how = context.accessMode == AccessMode::Exclusive ? LOCK_EX : LOCK_SH;
  // With LOCK_NB, a table held by another program fails Open at once instead of waiting. A file
  // system without flock lets Open go on unlocked.
  if (::flock(impl_->dbfFd, how | LOCK_NB) != 0 && !LockUnsupported(errno)) return fail(kResultNoOpen);

  if (const int r = impl_->ReadHeader(); r != kResultSuccess) return fail(r);
  if (impl_->version == kVersionMemo) {
    if (const int r = impl_->OpenMemoFile(*dbfPath); r != kResultSuccess) return fail(r);
    // The memo file is checked for other programs' record locks but is not flocked itself.
    if (HeldByOtherProgram(impl_->fptFd, context.accessMode)) return fail(kResultNoOpen);
  }
  // Unusable tag definitions are dropped without an error, so Open succeeds anyway.
  impl_->PrepareTags(tags);
  return kResultSuccess;
}

bool Table::IsValid() const { return impl_->IsOpen(); }

int Table::Close() {
  impl_->CloseFiles();
  return kResultSuccess;
}

long Table::RecCount() const { return impl_->recCount; }
long Table::RecNo() const { return impl_->recNo; }
// A record whose read failed counts as not deleted.
bool Table::Deleted() const { return impl_->Positioned() && impl_->record[0] == '*'; }

int Table::Top() {
  if (!IsValid()) return kResultEof;
  if (impl_->OrderSize() == 0) {
    impl_->SetEof();
    return kResultEof;
  }
  // Setting tagPos here lets a following Skip continue without a search.
  impl_->PositionAt(0);
  return kResultSuccess;
}

int Table::Bottom() {
  if (!IsValid()) return kResultEof;
  const long size = impl_->OrderSize();
  if (size == 0) {
    impl_->SetEof();
    return kResultEof;
  }
  impl_->PositionAt(size - 1);
  return kResultSuccess;
}

int Table::Skip(long n) {
  if (!IsValid()) return kResultEof;
  Impl& t = *impl_;
  const long size = t.OrderSize();
  long target = 0;
  if (t.recNo < 1) {
    // Before any positioning, Skip(1) lands on place 0, the first entry.
    target = n - 1;  // not positioned yet: skipping starts before the first record
  } else if (t.recNo > t.recCount) {
    // From end of file, n counts back from the end: Skip(-1) reaches place size - 1, the last
    // entry.
    target = size + n;
  } else if (t.selected < 0) {
    // In physical order, a record's place is recNo - 1.
    target = t.recNo - 1 + n;
  } else {
    bool exact = false;
    const long place = t.PlaceInTag(exact);
    // A record outside the tag lies just before the entry at place.
    target = exact || n <= 0 ? place + n : place + n - 1;
  }
  // Any target at or past the last entry leaves the cursor at end of file and returns kResultEof.
  if (target >= size) {
    t.SetEof();
    t.tagPos = size;
    return kResultEof;
  }
  // A move before the first entry stops on that entry and returns kResultBof, unless the order is
  // empty.
  if (target < 0) {
    if (size == 0) {
      t.SetEof();
      return kResultEof;
    }
    t.PositionAt(0);
    return kResultBof;
  }
  t.PositionAt(target);
  return kResultSuccess;
}

int Table::Go(long recNo) {
  // Go takes physical record numbers whatever tag is selected. Clearing tagPos makes the next Skip
  // locate the record by its key.
  if (!IsValid() || recNo < 1 || recNo > impl_->recCount) return kResultEntry;
  impl_->tagPos = -1;
  impl_->LoadRecord(recNo);
  return kResultSuccess;
}

void Table::Select(const Tag* tag) {
  if (!IsValid()) return;
  impl_->tagPos = -1;
  // A null tag, a tag bound to another Table, or an out-of-range index selects physical order.
  if (tag == nullptr || tag->BoundTable() != this || tag->Index() < 0 ||
      tag->Index() >= static_cast<int>(impl_->tags.size())) {
    impl_->selected = -1;
    return;
  }
  impl_->selected = tag->Index();
  // Building here means Select, not the next move, pays for reading every record.
  impl_->Build(impl_->selected);
}

int Table::Seek(std::string_view text) {
  if (!IsValid()) return kResultEof;
  Impl& t = *impl_;
  // Without a selected tag, Seek uses the first kept tag. With no kept tags it returns kResultEof
  // and leaves the cursor where it was.
  const int index = t.selected >= 0 ? t.selected : (t.tags.empty() ? -1 : 0);
  if (index < 0) return kResultEof;
  const UsableTag& tag = t.tags[static_cast<std::size_t>(index)];
  const BuiltTag& b = t.Build(index);
  // sign makes 'below' mean later in a descending tag, so partition_point still scans the order's
  // direction.
  const int sign = tag.descending ? -1 : 1;
  // The comparison of an entry's key with the text searched for.
  std::string_view prefix = text.substr(0, std::min(text.size(), b.width));
  // Numeric seeks parse the text the way fields are parsed: '  42' seeks 42, and non-numeric text
  // seeks 0.
  const double value = tag.numeric ? NumericValue(text) : 0.0;
  auto compare = [&](std::uint32_t number) {
    int c = 0;
    if (tag.numeric) {
      const double v = b.values[number - 1];
      c = v < value ? -1 : (v > value ? 1 : 0);
    } else {
      // Only the first text.size() bytes of each key are compared, so a shorter text matches as a
      // prefix: 'SMI' finds 'SMITH'. Text longer than the key is cut to its width.
      c = std::memcmp(b.keyBytes.data() + (number - 1) * b.width, prefix.data(), prefix.size());
      c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return sign * c;
  };
  // This finds the first entry not below the text. The order is sorted on the same key, so the
  // predicate holds for a leading run and then stops holding.
  const auto it = std::partition_point(b.order.begin(), b.order.end(),
                                       [&](std::uint32_t number) { return compare(number) < 0; });
  // tagPos belongs to the selected tag only, so a seek through another tag clears it.
  if (index != t.selected) t.tagPos = -1;
  if (it == b.order.end()) {
    t.SetEof();
    if (index == t.selected) t.tagPos = static_cast<long>(b.order.size());
    return kResultEof;
  }
  if (index == t.selected) t.tagPos = static_cast<long>(it - b.order.begin());
  t.LoadRecord(static_cast<long>(*it));
  // kResultAfter means the cursor sits on the next entry in the tag's direction, without an exact
  // match.
  return compare(*it) == 0 ? kResultSuccess : kResultAfter;
}

const std::vector<FieldInfo>& Table::Fields() const { return impl_->fields; }

int Table::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < impl_->fields.size(); ++i)
    if (EqualIgnoringAsciiCase(impl_->fields[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::string Table::FieldBytes(int index) const {
  // Returns empty without a current record or for a bad index. Otherwise it returns the raw bytes,
  // padding included.
  if (!impl_->Positioned() || index < 0 || index >= static_cast<int>(impl_->fields.size())) return {};
  return std::string(impl_->FieldOf(impl_->record, index));
}

std::string Table::MemoText(int index) const {
  std::string bytes = FieldBytes(index);
  // Non-memo fields come back exactly as FieldBytes returns them.
  if (bytes.empty() || impl_->fields[static_cast<std::size_t>(index)].type != 'M') return bytes;
  const std::string_view pointer = TrimBlanks(bytes);
  // After trimming, the memo pointer must be 1 to 10 decimal digits; anything else gives empty
  // text.
  if (pointer.empty() || pointer.size() > 10 ||
      !std::all_of(pointer.begin(), pointer.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return {};
  }
  const std::uint64_t block = std::strtoull(std::string(pointer).c_str(), nullptr, 10);
  // Block 5 with 64-byte blocks starts at byte 320. Its 8-byte head holds the text length in its
  // last four bytes.
  const std::uint64_t offset = block * impl_->memoBlockSize;
  const std::uint64_t size = impl_->fptSize;
  // Block 0 is refused because offset 0 is the memo header. An offset at or past the end, or one
  // without room for a block head, also gives empty text.
  if (block == 0 || offset >= size || size - offset < kMemoBlockHead) return {};
  unsigned char head[kMemoBlockHead];
  if (ReadAt(impl_->fptFd, head, kMemoBlockHead, offset) != kMemoBlockHead) return {};
  // The stored length is limited to the bytes left in the file, so a damaged length cannot ask for
  // more than the file holds.
  const std::uint64_t length = std::min<std::uint64_t>(BigEndian32(head + 4), size - offset - kMemoBlockHead);
  std::string text(static_cast<std::size_t>(length), '\0');
  // A short read shrinks the text to what was actually read.
  text.resize(ReadAt(impl_->fptFd, text.data(), text.size(), offset + kMemoBlockHead));
  return text;
}

int Table::TagIndex(std::string_view name) const {
  for (std::size_t i = 0; i < impl_->tags.size(); ++i)
    if (EqualIgnoringAsciiCase(impl_->tags[i].name, name)) return static_cast<int>(i);
  return -1;
}

// ---- accessors --------------------------------------------------------------

void Field::Init(Context& context, const Table& table, std::string_view name) {
  const int index = table.FieldIndex(name);
  // An unknown name unbinds the field and reports kErrorFieldName; Str and MemoStr then return
  // empty text.
  if (index < 0) {
    table_ = nullptr;
    index_ = -1;
    context.errorCode = kErrorFieldName;
    return;
  }
  table_ = &table;
  index_ = index;
}

// Only a pointer to the Table is kept, so the Table must outlive the Field.
std::string Field::Str() const { return table_ ? table_->FieldBytes(index_) : std::string(); }
std::string Field::MemoStr() const { return table_ ? table_->MemoText(index_) : std::string(); }

void Tag::Init(const Table& table, std::string_view name) {
  const int index = table.TagIndex(name);
  // An unknown name, which includes a tag that PrepareTags dropped, leaves table_ null and index_
  // -1.
  table_ = index < 0 ? nullptr : &table;
  index_ = index;
}

}  // namespace kivo::xbase
