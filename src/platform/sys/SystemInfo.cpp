#include "platform/sys/SystemInfo.h"

#include <sys/statvfs.h>
#include <syslog.h>

#include <mutex>

namespace kivo::sys {

long long FreeDiskBytes(const std::string& path) {
  constexpr long long kCap = 2147483647;
  struct statvfs info {};
  if (path.empty() || ::statvfs(path.c_str(), &info) != 0) return -1;
  // Formed in floating point so that the product cannot overflow.
  const long double bytes =
      static_cast<long double>(info.f_bavail) * static_cast<long double>(info.f_frsize);
  return bytes > static_cast<long double>(kCap) ? kCap : static_cast<long long>(bytes);
}

void DebugOutput(const std::string& line) {
  static std::once_flag opened;
  std::call_once(opened, [] { ::openlog("KIVO", LOG_PID, LOG_USER); });
  ::syslog(LOG_DEBUG, "%s", line.c_str());
}

}  // namespace kivo::sys
