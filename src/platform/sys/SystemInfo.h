#pragma once
// Free space and debug output of the system.
#include <cstddef>
#include <string>

namespace kivo::sys {

// Free bytes available to the user on the file system holding path (statvfs),
// capped at 2147483647 (the figure the windows and the runs show and test);
// -1 when it cannot be examined. While a FreeSpaceWatch on path lives, the
// figure may come from its last query (see there).
long long FreeDiskBytes(const std::string& path);
// The same figure without the cap (at most the largest long long): what a
// write of a known size is compared with.
long long AvailableDiskBytes(const std::string& path);
// For the tests: the file system's figure that FreeDiskBytes asks for
// (AvailableDiskBytes), answered by query instead; null puts the file system
// back.
using AvailableBytesQuery = long long (*)(const std::string& path);
void SetAvailableBytesQuery(AvailableBytesQuery query);

namespace detail {
// The bytes written by the writers that note them (NoteBytesWritten).
inline unsigned long long notedBytesWritten = 0;
}  // namespace detail

// Notes that bytes were handed to the file system by this process (the run
// files' writers call it for every line): what a FreeSpaceWatch measures.
inline void NoteBytesWritten(std::size_t bytes) { detail::notedBytesWritten += bytes; }

// A run that asks for the free space of its folder at every record, and
// writes a few kilobytes per record, would spend a real share of its time in
// statvfs. While this object lives, FreeDiskBytes of its path answers from
// the last query of the file system as long as that query found at least
// kFloorBytes free, the bytes noted as written since then are less than a
// sixteenth of what it found, and fewer than kMostReuses answers came from
// it (so that space taken by other programs shows within a few thousand
// records). Otherwise, and always when little or no space is free, the file
// system is asked as before. One watch at a time; another replaces it until
// it goes.
class FreeSpaceWatch {
 public:
  static constexpr long long kFloorBytes = 64LL << 20;
  static constexpr int kMostReuses = 1000;

  explicit FreeSpaceWatch(std::string path);
  ~FreeSpaceWatch();
  FreeSpaceWatch(const FreeSpaceWatch&) = delete;
  FreeSpaceWatch& operator=(const FreeSpaceWatch&) = delete;

  // The number of times the file system was asked through this watch.
  long long Queries() const { return queries_; }

 private:
  friend long long FreeDiskBytes(const std::string& path);
  // The capped figure for path, from the last query when it still holds;
  // -2 when the file system is to be asked.
  long long Reuse(const std::string& path);
  void Note(const std::string& path, long long available);

  std::string path_;
  FreeSpaceWatch* previous_;
  long long available_ = -1;  // the uncapped figure of the last query; -1: none usable
  unsigned long long writtenAtQuery_ = 0;
  int reuses_ = 0;
  long long queries_ = 0;
};

// Asks the system to back the whole 2 MB pages inside the memory at data
// (not yet touched) with huge pages: a buffer of tens of megabytes then
// takes a few page faults instead of thousands. A hint only; a system
// without huge pages ignores it or refuses it, and nothing changes (errno
// stays as it was).
void AskForHugePages(char* data, std::size_t size);

// One line to the system's debug output (the system log at debug level).
void DebugOutput(const std::string& line);

}  // namespace kivo::sys
