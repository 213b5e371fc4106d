#pragma once
// Free space and debug output of the system.
#include <string>

namespace kivo::sys {

// Free bytes available to the user on the file system holding path (statvfs),
// capped at 2147483647 (the figure the windows and the runs show and test);
// -1 when it cannot be examined.
long long FreeDiskBytes(const std::string& path);
// The same figure without the cap (at most the largest long long): what a
// write of a known size is compared with.
long long AvailableDiskBytes(const std::string& path);

// One line to the system's debug output (the system log at debug level).
void DebugOutput(const std::string& line);

}  // namespace kivo::sys
