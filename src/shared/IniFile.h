#pragma once
// A settings file in the family's INI format, read and written with the
// semantics the family's other programs expect of it: section and key names
// compared without regard to ASCII case, blanks around keys and values
// trimmed when read, and every line the program does not change (other
// sections, comments, unknown keys, their line ends) kept byte for byte.
// The file is replaced atomically when it is written.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

class IniFile {
 public:
  using KeyValue = std::pair<std::string, std::string>;

  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // Reads the file. A missing file reads as empty (true); false when it
  // exists but cannot be read.
  bool Load();
  // Writes the lines back through a temporary file in the same folder;
  // false (the file unchanged) when that fails.
  bool Save() const;

  // The keys of section with their values, in file order (blanks around
  // both trimmed). A key that occurs twice is listed once, with its first
  // value.
  std::vector<KeyValue> SectionValues(std::string_view section) const;
  std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
  bool KeyExists(std::string_view section, std::string_view key) const {
    return ReadString(section, key).has_value();
  }
  // Sets key to value: the key's first line in the section is replaced in
  // place; a new key is added after the section's last key line; a new
  // section is added at the end of the file.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

 private:
  struct Line {
    std::string text;  // without its line end
    std::string end;   // "\r\n", "\n" or "" (the last line without one)
  };
  // Index range [first, last) of the section's body lines; nullopt when
  // the section is absent. first is the line after the head.
  std::optional<std::pair<std::size_t, std::size_t>> FindSection(std::string_view section) const;
  std::string NewLineEnd() const;

  std::string path_;
  std::vector<Line> lines_;
};

}  // namespace kivo
