/*
 * Reads a whole file through a descriptor and offers small text helpers that share no state. The
 * helpers split lines and drop a CR before each LF, join paths with a single slash, upper-case
 * ASCII, trim blanks, tabs, CR and LF, and take 1-based column slices.
 */
#include "companion/TextFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/sys/FileNames.h"
#include <cerrno>

namespace kivo::companion {

bool ReadWholeFile(const std::string& path, std::string& bytes, int& error) {
  bytes.clear();
  const int fd = sys::OpenRegularFile(path);
  if (fd < 0) {
    error = errno;
    return false;
  }
  char buffer[65536];
  for (;;) {
    // A read interrupted by a signal (EINTR) is retried. Any other failure closes the descriptor,
    // empties bytes so no partial content is returned, and keeps errno in error.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      ::close(fd);
      bytes.clear();
      return false;
    }
  }
  ::close(fd);
  return true;
}

std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) {
      end = bytes.size();
    } else if (end > start && bytes[end - 1] == '\r') {
      --end;
    }
    lines.emplace_back(bytes.substr(start, end - start));
    start = next;
  }
  return lines;
}

std::string JoinFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

char UpperAscii(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch; }

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = UpperAscii(ch);
  return out;
}

std::string_view TrimmedBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Columns(std::string_view text, std::size_t first, std::size_t length) {
  // first is 1-based, so Columns("ABCDEF", 3, 2) gives "CD". A first of zero or past the end gives
  // empty, and substr shortens length at the text's end.
  if (first == 0 || first > text.size()) return {};
  return std::string(text.substr(first - 1, length));
}

}  // namespace kivo::companion
