#include "engine/TableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/sys/FileNames.h"

namespace kivo::engine {
namespace {

// Reads exactly size bytes at offset; false on a short read or an error.
bool ReadExact(int fd, long long offset, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The first slot for prefix in an index of last + 1 slots (a power of 2).
std::size_t SlotOf(std::uint64_t prefix, std::size_t last) { return HashSlot(prefix, std::countr_zero(last + 1)); }

// A key of 1-8 bytes as the OrderedBytes value of the key followed by
// zero bytes.
std::uint64_t KeyNumber(std::string_view key) {
  char padded[8] = {};
  CopyShortPrefix(padded, key, 8);
  return OrderedBytes(padded);
}

}  // namespace

TableFile::TableFile(const std::string& path, std::size_t recordLength)
    : path_(path), recordLength_(recordLength == 0 ? 1 : recordLength) {}

TableFile::~TableFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool TableFile::Open() {
  if (fd_ >= 0) return true;
  // The exact name first; only a name that does not exist is looked for in
  // another letter case (a table copied from Windows in lower case).
  int fd = sys::OpenRegularFile(path_);
  if (fd < 0 && errno == ENOENT) {
    if (auto found = sys::FindExistingFile(path_)) {
      fd = sys::OpenRegularFile(*found);
    } else {
      errno = ENOENT;
    }
  }
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  fd_ = fd;
  size_ = static_cast<long long>(st.st_size);
  return true;
}

bool TableFile::IsOpen() const { return fd_ >= 0; }

long long TableFile::RecordCount() const {
  return fd_ >= 0 ? size_ / static_cast<long long>(recordLength_) : 0;
}

long long TableFile::Search(std::string_view key) {
  // Most searches: a table held in memory and in order over the key's
  // bytes (sortedBytes_ is 0 before Preload), answered by the index alone.
  if (!key.empty() && key.size() <= sortedBytes_) return IndexedSearch(key);
  if (fd_ < 0 || key.empty() || key.size() > recordLength_) return -1;
  // Lower bound: the first record whose key bytes are not below the key, so
  // that of several records with an equal key the first one is found.
  const long long length = static_cast<long long>(recordLength_);
  long long lo = 0;
  long long hi = RecordCount();
  char buffer[64];
  std::string heap;
  char* probe = buffer;
  if (key.size() > sizeof buffer) {
    heap.resize(key.size());
    probe = heap.data();
  }
  // A probe at or above the key moves hi onto it; the search ends on hi, so
  // the record there is known to equal the key when the probe that last
  // moved hi found it equal (in an unsorted table that need not be the case,
  // and nothing else is ever reported as found).
  bool hiEqual = false;
  if (preloaded_ && key.size() <= 8) {
    // The same search in memory, a key of up to 8 bytes compared as one
    // number.
    const std::uint64_t mask = OrderedBytesMask(key.size());
    const std::uint64_t wanted = KeyNumber(key);
    const std::uint64_t* prefixes = prefixes_.data();
    // The same probes as below, the step chosen without a branch (the
    // direction of each step cannot be foreseen).
    while (lo < hi) {
      const long long mid = lo + (hi - lo) / 2;
      const std::uint64_t probed = prefixes[mid] & mask;
      const bool below = probed < wanted;
      lo = below ? mid + 1 : lo;
      hi = below ? hi : mid;
      hiEqual = below ? hiEqual : probed == wanted;
    }
    return hiEqual ? lo * length : -1;
  }
  while (lo < hi) {
    long long mid = lo + (hi - lo) / 2;
    const char* at = probe;
    if (preloaded_)
      at = image_.data() + mid * length;
    else if (!ReadExact(fd_, mid * length, probe, key.size()))
      return -1;
    int order = std::memcmp(at, key.data(), key.size());
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
      hiEqual = order == 0;
    }
  }
  return hiEqual ? lo * length : -1;
}

long long TableFile::IndexedSearch(std::string_view key) {
  // In order over the key's bytes: the first record of the key is the one
  // the binary search would end on.
  const std::size_t n = key.size();
  const std::uint64_t wanted = KeyNumber(key);
  const auto length = static_cast<long long>(recordLength_);
  if (keyFilter_[n].empty()) BuildKeyIndex(n);
  if (!MayHold(n, wanted)) return -1;
  if (Packs(n)) {
    const std::vector<std::uint64_t>& index = packedIndex_[n];
    const std::uint64_t mask = OrderedBytesMask(n);
    const std::size_t last = index.size() - 1;
    for (std::size_t slot = SlotOf(wanted, last);; slot = (slot + 1) & last) {
      const std::uint64_t entry = index[slot];
      if (entry == 0) return -1;
      if ((entry & mask) == wanted) return static_cast<long long>((entry & ~mask) - 1) * length;
    }
  }
  const std::vector<KeySlot>& index = keyIndex_[n];
  const std::size_t last = index.size() - 1;
  for (std::size_t slot = SlotOf(wanted, last);; slot = (slot + 1) & last) {
    const KeySlot& entry = index[slot];
    if (entry.record == 0) return -1;
    if (entry.prefix == wanted) return static_cast<long long>(entry.record - 1) * length;
  }
}

bool TableFile::ReadAt(long long offset, std::string& record) {
  if (fd_ < 0 || offset < 0 || offset + static_cast<long long>(recordLength_) > size_) return false;
  if (preloaded_) {
    record.assign(image_, static_cast<std::size_t>(offset), recordLength_);
    return true;
  }
  record.resize(recordLength_);
  return ReadExact(fd_, offset, record.data(), recordLength_);
}

std::string_view TableFile::ReadRecordAt(long long offset) {
  if (fd_ < 0 || offset < 0 || offset + static_cast<long long>(recordLength_) > size_) return {};
  record_.resize(recordLength_);
  if (!ReadExact(fd_, offset, record_.data(), recordLength_)) return {};
  return record_;
}

bool TableFile::Preload() {
  if (fd_ < 0) return false;
  if (preloaded_) return true;
  std::string image(static_cast<std::size_t>(size_) + 8, '\0');
  errno = 0;
  if (size_ > 0 && !ReadExact(fd_, 0, image.data(), static_cast<std::size_t>(size_))) {
    if (errno == 0) errno = EIO;
    return false;
  }
  image_ = std::move(image);
  const long long count = RecordCount();
  prefixes_.resize(static_cast<std::size_t>(count));
  for (long long i = 0; i < count; ++i)
    prefixes_[static_cast<std::size_t>(i)] = OrderedBytes(image_.data() + i * static_cast<long long>(recordLength_));
  // The leading bytes over which the records are in order: a pair out of
  // order limits it to the bytes the two have in common.
  sortedBytes_ = count < (1ll << 32) ? std::min<std::size_t>(8, recordLength_) : 0;
  for (long long i = 1; i < count && sortedBytes_ > 0; ++i) {
    const std::uint64_t before = prefixes_[static_cast<std::size_t>(i - 1)];
    const std::uint64_t after = prefixes_[static_cast<std::size_t>(i)];
    if (before > after)
      sortedBytes_ = std::min<std::size_t>(sortedBytes_, static_cast<std::size_t>(__builtin_clzll(before ^ after)) / 8);
  }
  for (auto& index : keyIndex_) index.clear();
  for (auto& index : packedIndex_) index.clear();
  for (auto& filter : keyFilter_) filter.clear();
  preloaded_ = true;
  return true;
}

void TableFile::BuildKeyIndex(std::size_t n) {
  const std::uint64_t mask = OrderedBytesMask(n);
  // In order over n bytes, the records of one prefix follow each other:
  // the first of each run is indexed.
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < prefixes_.size(); ++i)
    if (i == 0 || (prefixes_[i] & mask) != (prefixes_[i - 1] & mask)) ++distinct;
  std::size_t slots = 2;
  while (slots < 2 * distinct) slots *= 2;
  const std::size_t last = slots - 1;
  std::size_t filterBits = 512;
  while (filterBits < 16 * distinct) filterBits *= 2;
  keyFilter_[n].assign(filterBits / 64, 0);
  keyFilterShift_[n] = 64 - std::countr_zero(filterBits);
  const bool packed = Packs(n);
  if (packed) {
    packedIndex_[n].assign(slots, 0);
  } else {
    keyIndex_[n].assign(slots, KeySlot{0, 0});
  }
  for (std::size_t i = 0; i < prefixes_.size(); ++i) {
    const std::uint64_t prefix = prefixes_[i] & mask;
    if (i > 0 && prefix == (prefixes_[i - 1] & mask)) continue;
    const std::size_t bit = FilterBit(n, prefix);
    keyFilter_[n][bit / 64] |= std::uint64_t{1} << (bit % 64);
    std::size_t slot = SlotOf(prefix, last);
    if (packed) {
      // The number plus 1 is never 0, so a used slot is never 0.
      std::vector<std::uint64_t>& index = packedIndex_[n];
      while (index[slot] != 0) slot = (slot + 1) & last;
      index[slot] = prefix | (static_cast<std::uint64_t>(i) + 1);
    } else {
      std::vector<KeySlot>& index = keyIndex_[n];
      while (index[slot].record != 0) slot = (slot + 1) & last;
      index[slot] = KeySlot{prefix, static_cast<std::uint32_t>(i + 1)};
    }
  }
}

bool TableExists(const std::string& path) {
  auto found = sys::FindExistingFile(path);
  if (!found) return false;
  struct stat st {};
  return ::stat(found->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace kivo::engine
