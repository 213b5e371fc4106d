#include "platform/sys/SystemInfo.h"

#include <sys/statvfs.h>
#include <syslog.h>

#include <limits>
#include <mutex>

namespace kivo::sys {

long long AvailableDiskBytes(const std::string& path) {
  struct statvfs info {};
  if (path.empty() || ::statvfs(path.c_str(), &info) != 0) return -1;
  const unsigned long long blocks = info.f_bavail;
  const unsigned long long blockSize = info.f_frsize;
  constexpr auto kMost = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  if (blockSize != 0 && blocks > kMost / blockSize) return std::numeric_limits<long long>::max();
  return static_cast<long long>(blocks * blockSize);
}

long long FreeDiskBytes(const std::string& path) {
  constexpr long long kCap = 2147483647;
  const long long bytes = AvailableDiskBytes(path);
  return bytes > kCap ? kCap : bytes;
}

void DebugOutput(const std::string& line) {
  static std::once_flag opened;
  std::call_once(opened, [] { ::openlog("KIVO", LOG_PID, LOG_USER); });
  ::syslog(LOG_DEBUG, "%s", line.c_str());
}

}  // namespace kivo::sys
