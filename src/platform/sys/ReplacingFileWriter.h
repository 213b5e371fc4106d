#pragma once
// A file written whole or not at all, through a staged temporary of its
// family's commit.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sys/FileCommit.h"

namespace kivo::sys {

// Writes a file through a temporary file of its family's commit (see
// FileCommit); the temporary replaces the target only at Commit, when every
// write succeeded. Without a Commit the temporary is removed and the target
// is untouched.
class ReplacingFileWriter {
 public:
  explicit ReplacingFileWriter(std::string targetPath);
  // Writes the temporary of commit, which a Commit here only closes: the
  // caller commits it with its other files.
  ReplacingFileWriter(std::string targetPath, FileCommit& commit);
  ~ReplacingFileWriter();
  ReplacingFileWriter(const ReplacingFileWriter&) = delete;
  ReplacingFileWriter& operator=(const ReplacingFileWriter&) = delete;

  bool Open();
  // Gives the stream just opened a buffer of its own of the given size (a
  // size alone, without a buffer, is ignored by the C library).
  void SetBuffer(std::size_t bytes);
  bool Write(std::string_view bytes);
  // Closes the temporary and renames it over the target (with a caller's
  // commit: closes it); false (target untouched) when a write, the close or
  // the rename failed.
  bool Commit();
  std::FILE* Stream() const { return stream_; }

 private:
  std::string target_;
  std::unique_ptr<FileCommit> own_;
  FileCommit* commit_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::FILE* stream_ = nullptr;
  bool failed_ = false;
};

// Replaces the whole content of path with contents (via ReplacingFileWriter).
// False, with errno from the step that failed, when it could not.
bool ReplaceFileContents(const std::string& path, std::string_view contents);

}  // namespace kivo::sys
