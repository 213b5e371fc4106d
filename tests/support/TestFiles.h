#pragma once
// Temporary folders and whole-file reads and writes for the tests.
#include <string>
#include <string_view>

namespace kivo::test {

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path, ending with "/".
  const std::string& path() const { return path_; }
  // path() followed by name.
  std::string File(std::string_view name) const { return path_ + std::string(name); }

 private:
  std::string path_;
};

// The file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes bytes as the file's whole content; false on failure.
bool WriteFileBytes(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);

}  // namespace kivo::test
