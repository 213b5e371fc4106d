/*
 * Finds the folder of the running executable through /proc/self/exe and turns the help page in it
 * into a file URL for a context number, or into the text a window-less run shows. HelpTopicText
 * first checks that the page is a regular file, then encodes the path through HelpTopicUrl.
 */
#include "shared/HelpFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace kivo {

std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  std::string path(buffer, static_cast<std::size_t>(length));
  // Cuts after the last '/': "/opt/kivo/kivo" gives "/opt/kivo/".
  path.erase(path.rfind('/') + 1);
  return path;
}

std::string HelpFilePath(const std::string& folder) { return folder + kHelpFileName; }

std::string HelpTopicUrl(const std::string& helpFile, int context) {
  std::string url = "file://";
  for (unsigned char c : helpFile) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      url.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  // Context 12 appends "#12"; kHelpContents leaves the page without an anchor.
  if (context != kHelpContents) url += "#" + std::to_string(context);
  return url;
}

std::string HelpTopicText(const std::string& folder, int context) {
  const std::string file = HelpFilePath(folder);
  struct stat info {};
  // An empty folder is refused before the stat, so a bare file name in the working folder is never
  // taken for the page.
  if (folder.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return kHelpNotInstalled;
  return "Help: " + HelpTopicUrl(file, context);
}

}  // namespace kivo
