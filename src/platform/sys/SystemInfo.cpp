/*
 * Answers free disk space and two small system requests. FreeDiskBytes first asks the innermost
 * live FreeSpaceWatch, then statvfs or the test query. It notes each fresh uncapped figure in the
 * watch and caps only what it returns. Watches form a stack through a file-scope pointer.
 * DebugOutput opens the system log once per process.
 */
#include "platform/sys/SystemInfo.h"

#include <sys/mman.h>
#include <sys/statvfs.h>
#include <syslog.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

namespace kivo::sys {

namespace {

constexpr long long kFreeBytesCap = 2147483647;

// The innermost watch. Each watch restores its predecessor when destroyed, so watches must end in
// the reverse order of their creation.
FreeSpaceWatch* activeWatch = nullptr;
AvailableBytesQuery availableBytesQuery = nullptr;

long long Capped(long long bytes) { return bytes > kFreeBytesCap ? kFreeBytesCap : bytes; }

}  // namespace

long long AvailableDiskBytes(const std::string& path) {
  struct statvfs info {};
  if (path.empty() || ::statvfs(path.c_str(), &info) != 0) return -1;
  const unsigned long long blocks = info.f_bavail;
  const unsigned long long blockSize = info.f_frsize;
  constexpr auto kMost = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  // Guards blocks * blockSize against overflowing long long: with 4096-byte blocks, any count
  // above kMost / 4096 answers the largest long long instead.
  if (blockSize != 0 && blocks > kMost / blockSize) return std::numeric_limits<long long>::max();
  return static_cast<long long>(blocks * blockSize);
}

long long FreeDiskBytes(const std::string& path) {
  FreeSpaceWatch* watch = activeWatch;
  if (watch != nullptr) {
    if (const long long reused = watch->Reuse(path); reused >= 0) return reused;
  }
  const long long bytes = availableBytesQuery != nullptr ? availableBytesQuery(path) : AvailableDiskBytes(path);
  // The uncapped figure is noted, -1 included, so that Reuse tests kFloorBytes against the real
  // value and never reuses a failed query.
  if (watch != nullptr) watch->Note(path, bytes);
  return Capped(bytes);
}

void SetAvailableBytesQuery(AvailableBytesQuery query) { availableBytesQuery = query; }

FreeSpaceWatch::FreeSpaceWatch(std::string path) : path_(std::move(path)), previous_(activeWatch) {
  activeWatch = this;
}

FreeSpaceWatch::~FreeSpaceWatch() { activeWatch = previous_; }

long long FreeSpaceWatch::Reuse(const std::string& path) {
  if (available_ < kFloorBytes || reuses_ >= kMostReuses || path != path_) return -2;
  const unsigned long long written = detail::notedBytesWritten - writtenAtQuery_;
  // For example, a query that found 1 GiB free allows reuse until 64 MiB have been noted as
  // written since that query.
  if (written >= static_cast<unsigned long long>(available_ / 16)) return -2;
  ++reuses_;
  return Capped(available_);
}

void FreeSpaceWatch::Note(const std::string& path, long long available) {
  if (path != path_) return;
  ++queries_;
  available_ = available;
  writtenAtQuery_ = detail::notedBytesWritten;
  reuses_ = 0;
}

void DebugOutput(const std::string& line) {
  static std::once_flag opened;
  std::call_once(opened, [] { ::openlog("KIVO", LOG_PID, LOG_USER); });
  ::syslog(LOG_DEBUG, "%s", line.c_str());
}

void AskForHugePages(char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  // start rounds data up and end rounds data + size down to a 2 MB boundary. A 5 MB buffer that
  // begins 1 MB past a boundary advises the 4 MB between the 2 MB and 6 MB marks, two whole pages.
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > start) {
    const int error = errno;
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    errno = error;
  }
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace kivo::sys
