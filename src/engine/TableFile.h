#pragma once
// Access to one decision-table file: sorted fixed-length records without
// separators. Every table read of the engine goes through this class, so the
// way table files are read can change in this one place.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::engine {

// The 8 bytes at p as a number that orders as the bytes do (unsigned, first
// byte most significant): two keys of up to 8 bytes compare as memcmp would
// with one integer comparison.
inline std::uint64_t OrderedBytes(const char* p) {
  std::uint64_t value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// Copies the first min(text.size(), n) bytes of text (n at most 8) to out,
// with a copy of a fixed length for each length: a loop over the bytes, or
// a copy of a varying length (a library call), costs several times more,
// and the look-ups make keys millions of times per run.
inline void CopyShortPrefix(char* out, std::string_view text, std::size_t n) {
  switch (std::min(text.size(), n)) {
    case 8: std::memcpy(out, text.data(), 8); break;
    case 7: std::memcpy(out, text.data(), 7); break;
    case 6: std::memcpy(out, text.data(), 6); break;
    case 5: std::memcpy(out, text.data(), 5); break;
    case 4: std::memcpy(out, text.data(), 4); break;
    case 3: std::memcpy(out, text.data(), 3); break;
    case 2: std::memcpy(out, text.data(), 2); break;
    case 1: out[0] = text[0]; break;
    default: break;
  }
}

// The mask of the first n (1-8) bytes of an OrderedBytes value.
inline std::uint64_t OrderedBytesMask(std::size_t n) { return n >= 8 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} >> (8 * n)); }

// A code blank-padded (or cut) to 5 characters as the OrderedBytes value of
// those 5 bytes (the low 3 bytes zero): the look-ups compare codes and
// ranges of codes as these numbers. A code of 5 characters or more (most of
// them) is read directly, without a copy into a padded buffer; the look-ups
// make millions of these.
[[gnu::always_inline]] inline std::uint64_t CodeNumber(std::string_view code) {
  if (code.size() >= 5) {
    std::uint32_t head;
    std::memcpy(&head, code.data(), 4);
    if constexpr (std::endian::native == std::endian::little) head = __builtin_bswap32(head);
    return (std::uint64_t{head} << 32) | (std::uint64_t{static_cast<unsigned char>(code[4])} << 24);
  }
  char padded[8] = {' ', ' ', ' ', ' ', ' ', 0, 0, 0};
  CopyShortPrefix(padded, code, 5);
  return OrderedBytes(padded);
}
// The CodeNumber of a blank code ("     ").
inline constexpr std::uint64_t kBlankCodeNumber = 0x2020202020000000ull;

// The slot of key among 2^bits slots of an open-addressing table: the top
// bits of its product with a large odd constant, which depend on every byte
// of the key.
inline std::size_t HashSlot(std::uint64_t key, int bits) {
  return bits == 0 ? 0 : static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

class TableFile {
 public:
  // path is used as given when it exists, else the unique case-insensitive
  // match in its folder.
  TableFile(const std::string& path, std::size_t recordLength);
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens the file for reading; false (errno set) when it cannot be opened.
  bool Open();
  bool IsOpen() const;
  const std::string& Path() const { return path_; }
  std::size_t RecordLength() const { return recordLength_; }
  // The file's size in bytes, once it is open.
  long long Size() const { return size_; }
  // The number of whole records.
  long long RecordCount() const;
  // The first record whose first key.size() bytes equal key (byte order,
  // unsigned): its byte offset, or -1.
  long long Search(std::string_view key);
  // Reads the record at the byte offset; false past the end.
  bool ReadAt(long long offset, std::string& record);
  // The record at the byte offset, without a copy when the table is held in
  // memory, else read into a buffer of this object; empty past the end or on
  // a read error. Valid until the next call.
  std::string_view RecordAt(long long offset) {
    // Held in memory: the scans of the grouped tables read many records per
    // look-up.
    if (preloaded_ && offset >= 0 && offset + static_cast<long long>(recordLength_) <= size_)
      return std::string_view(image_.data() + offset, recordLength_);
    return ReadRecordAt(offset);
  }

  // Reads the open file whole into memory; searches and reads then use that
  // image and never go back to the file. For a run that asks one table
  // millions of questions. False (errno set) when the read fails.
  bool Preload();
  bool Preloaded() const { return preloaded_; }
  // After Preload: the number of leading bytes (at most 8) over which the
  // whole records are in order (0 before); a key no longer than that is
  // answered by the first record of its run of equal keys.
  std::size_t SortedBytes() const { return sortedBytes_; }
  // After Preload: the OrderedBytes value of each whole record's first 8
  // bytes (bytes past the end of the file read as zero).
  const std::vector<std::uint64_t>& Prefixes() const { return prefixes_; }
  // The file's bytes after Preload (empty before).
  std::string_view Bytes() const {
    return preloaded_ ? std::string_view(image_.data(), static_cast<std::size_t>(size_)) : std::string_view();
  }

 private:
  // Search through the key index: the table is held in memory and in order
  // over the key's 1 to sortedBytes_ bytes.
  long long IndexedSearch(std::string_view key);
  // RecordAt for the file on disk (and for an offset past the end).
  std::string_view ReadRecordAt(long long offset);

  std::string path_;
  std::size_t recordLength_;
  long long size_ = 0;
  int fd_ = -1;  // the open file; reads are positioned (pread), so no stream buffer is refilled per probe
  bool preloaded_ = false;
  std::string image_;   // the whole file and 8 zero bytes (so that 8 bytes can be read at any record), after Preload
  // The OrderedBytes value of each whole record's first 8 bytes, after
  // Preload: the search probes this small array instead of the records.
  std::vector<std::uint64_t> prefixes_;
  // After Preload: the number of leading bytes (at most 8) over which the
  // whole records are in order. A key no longer than that is found through
  // an index of the first record of each key: in such a table that record
  // is the one the binary search finds.
  std::size_t sortedBytes_ = 0;
  // The index for keys of n bytes (built at the first search with such a
  // key): open addressing over the distinct n-byte prefixes; a slot holds
  // the prefix and its first record's number plus 1 (0: an empty slot).
  struct KeySlot {
    std::uint64_t prefix;
    std::uint32_t record;
  };
  std::vector<KeySlot> keyIndex_[9];
  // The same in 8 bytes a slot when the record's number plus 1 fits in the
  // bits that an n-byte prefix leaves free (keys of up to 7 bytes in a table
  // small enough): the prefix in the high bits, the number in the low ones.
  // Twice as many slots in a cache line: a search reads fewer lines.
  std::vector<std::uint64_t> packedIndex_[8];
  bool Packs(std::size_t n) const {
    return n < 8 && static_cast<std::uint64_t>(prefixes_.size()) + 1 < (std::uint64_t{1} << (64 - 8 * n));
  }
  // A filter of the n-byte prefixes held, built with the index: one bit of
  // a hash of each prefix, 16 or more bits per prefix. Most searches of some
  // tables find nothing (the translation's searches of CONV and VSTNTAB);
  // a clear bit tells so from a few kilobytes that stay in the cache,
  // without reading the index.
  std::vector<std::uint64_t> keyFilter_[9];
  int keyFilterShift_[9] = {};
  // The filter's bit of an n-byte prefix (a hash other than the index's).
  std::size_t FilterBit(std::size_t n, std::uint64_t prefix) const {
    return static_cast<std::size_t>((prefix * 0xC2B2AE3D27D4EB4Full) >> keyFilterShift_[n]);
  }
  bool MayHold(std::size_t n, std::uint64_t prefix) const {
    const std::size_t bit = FilterBit(n, prefix);
    return (keyFilter_[n][bit / 64] >> (bit % 64)) & 1;
  }
  void BuildKeyIndex(std::size_t n);
  std::string record_;  // RecordAt's buffer when the file is read on demand
};

// True when the file at path (exact or case-insensitive name) exists.
bool TableExists(const std::string& path);

}  // namespace kivo::engine
