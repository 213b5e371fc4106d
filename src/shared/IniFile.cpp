/*
 * Holds the file as a list of lines, each keeping its own line end, so untouched lines are written
 * back unchanged. Load splits the bytes into lines. FindSection locates a section's body between
 * head lines, and the read and write methods search only that range, matching keys without ASCII
 * case. Save joins the lines and hands them to the platform's replacing writer. Load comes first:
 * before it, lines_ is empty and reads find nothing.
 */
#include "shared/IniFile.h"

#include <cerrno>
#include <cstdio>

#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"

namespace kivo {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  // "  a b \t" gives "a b"; a text of only blanks gives empty.
  return text.substr(first, last - first + 1);
}

using sys::EqualIgnoringAsciiCase;

// The section name of a head line "[name]", or nullopt for another line.
std::optional<std::string_view> SectionHead(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  // The first ']' ends the name: "[ Kivo ] x" gives "Kivo" and ignores the rest; "[]" gives an
  // empty name.
  const auto close = trimmed.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(trimmed.substr(1, close - 1));
}

// The key and value of a key line, or nullopt for a comment, a blank line or
// a line without "=".
std::optional<std::pair<std::string_view, std::string_view>> KeyLine(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  // "=" is found in the untrimmed text, so both halves use the same index. "=x" is rejected for
  // its empty key, and "a=b=c" gives key "a" and value "b=c".
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = Trim(text.substr(0, equals));
  if (key.empty()) return std::nullopt;
  return std::make_pair(key, Trim(text.substr(equals + 1)));
}

}  // namespace

bool IniFile::Load() {
  lines_.clear();
  const auto existing = sys::FindExistingFile(path_);
  // path_ takes the path that was found, so Save writes back to the same file.
  if (!existing) return true;
  path_ = *existing;
  std::FILE* stream = sys::OpenRegularStream(path_);
  if (stream == nullptr) return false;
  std::string bytes;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, n);
  const bool ok = std::ferror(stream) == 0;
  std::fclose(stream);
  if (!ok) return false;

  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto newline = bytes.find('\n', start);
    if (newline == std::string::npos) {
      lines_.push_back({bytes.substr(start), ""});
      break;
    }
    // Only a CR directly before the LF is stripped. A last line without a newline gets end "", and
    // a final "\n" adds no empty line.
    const bool crlf = newline > start && bytes[newline - 1] == '\r';
    const std::size_t textEnd = crlf ? newline - 1 : newline;
    lines_.push_back({bytes.substr(start, textEnd - start), crlf ? "\r\n" : "\n"});
    start = newline + 1;
  }
  return true;
}

bool IniFile::Save() const {
  std::string bytes;
  for (const Line& line : lines_) bytes += line.text + line.end;
  return sys::ReplaceFileContents(path_, bytes);
}

std::optional<std::pair<std::size_t, std::size_t>> IniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto head = SectionHead(lines_[i].text);
    // The first matching head wins, so a later duplicate section is never read or written.
    // "[A]\nx=1\n[B]" gives the range [1, 2) for A.
    if (!head || !EqualIgnoringAsciiCase(*head, Trim(section))) continue;
    std::size_t last = i + 1;
    while (last < lines_.size() && !SectionHead(lines_[last].text)) ++last;
    return std::make_pair(i + 1, last);
  }
  return std::nullopt;
}

std::vector<IniFile::KeyValue> IniFile::SectionValues(std::string_view section) const {
  std::vector<KeyValue> values;
  const auto range = FindSection(section);
  if (!range) return values;
  for (std::size_t i = range->first; i < range->second; ++i) {
    const auto kv = KeyLine(lines_[i].text);
    if (!kv) continue;
    bool seen = false;
    for (const KeyValue& v : values) seen = seen || EqualIgnoringAsciiCase(v.first, kv->first);
    if (!seen) values.emplace_back(std::string(kv->first), std::string(kv->second));
  }
  return values;
}

std::optional<std::string> IniFile::ReadString(std::string_view section, std::string_view key) const {
  const auto range = FindSection(section);
  if (!range) return std::nullopt;
  for (std::size_t i = range->first; i < range->second; ++i) {
    const auto kv = KeyLine(lines_[i].text);
    if (kv && EqualIgnoringAsciiCase(kv->first, Trim(key))) return std::string(kv->second);
  }
  return std::nullopt;
}

std::string IniFile::NewLineEnd() const {
  // New lines follow the file's own convention; a new file gets CR LF, the
  // line end of the family's other programs.
  for (const Line& line : lines_)
    if (!line.end.empty()) return line.end;
  return "\r\n";
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string text = std::string(Trim(key)) + "=" + std::string(value);
  const std::string end = NewLineEnd();
  const auto range = FindSection(section);
  if (!range) {
    // The former last line gets an end, so that the new head does not join it.
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = end;
    lines_.push_back({"[" + std::string(Trim(section)) + "]", end});
    lines_.push_back({text, end});
    return;
  }
  std::size_t insertAt = range->first;
  for (std::size_t i = range->first; i < range->second; ++i) {
    const auto kv = KeyLine(lines_[i].text);
    if (kv && EqualIgnoringAsciiCase(kv->first, Trim(key))) {
      // The key keeps its spelling in the file; only its value changes.
      lines_[i].text = std::string(kv->first) + "=" + std::string(value);
      return;
    }
    // Comments count as non-blank, so a new key can land after a trailing comment.
    if (!Trim(lines_[i].text).empty()) insertAt = i + 1;
  }
  // After the section's last non-blank line, so that a blank line that
  // separates it from the next section stays where it is.
  if (insertAt > 0 && lines_[insertAt - 1].end.empty()) lines_[insertAt - 1].end = end;
  // "[A]\nx=1\n\n[B]" with a new key y inserts at index 2, before the blank line.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{text, end});
}

}  // namespace kivo
