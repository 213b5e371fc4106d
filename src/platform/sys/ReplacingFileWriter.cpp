/*
 * Replaces a file through a staged stream of a FileCommit. Open takes the stream, making a commit
 * of its own when none was given. Write latches the first failure. Commit closes the stream, and
 * only with an own commit renames the temporary over the target. ReplaceFileContents chains the
 * three steps and keeps the failing step's errno.
 */
#include "platform/sys/ReplacingFileWriter.h"

#include <cerrno>
#include <utility>

#include "platform/sys/FileNames.h"

namespace kivo::sys {

ReplacingFileWriter::ReplacingFileWriter(std::string targetPath) : target_(std::move(targetPath)) {}

ReplacingFileWriter::ReplacingFileWriter(std::string targetPath, FileCommit& commit)
    : target_(std::move(targetPath)), commit_(&commit) {}

ReplacingFileWriter::~ReplacingFileWriter() {
  if (stream_ != nullptr) std::fclose(stream_);
}

bool ReplacingFileWriter::Open() {
  // A second Open on a writer that is already open is refused, so a held staged stream is never
  // replaced.
  if (stream_ != nullptr) return false;
  if (commit_ == nullptr) {
    own_ = std::make_unique<FileCommit>(target_);
    commit_ = own_.get();
  }
  stream_ = commit_->CreateStagedStream(target_);
  if (stream_ == nullptr) return false;
  failed_ = false;
  return true;
}

void ReplacingFileWriter::SetBuffer(std::size_t bytes) {
  if (stream_ == nullptr) return;
  buffer_ = std::make_unique<char[]>(bytes);
  std::setvbuf(stream_, buffer_.get(), _IOFBF, bytes);
}

bool ReplacingFileWriter::Write(std::string_view bytes) {
  if (stream_ == nullptr || failed_) return false;
  if (!WriteAll(stream_, bytes)) failed_ = true;
  return !failed_;
}

bool ReplacingFileWriter::Commit() {
  if (stream_ == nullptr) return false;
  bool ok = !failed_;
  ok = CloseChecked(stream_) && ok;
  stream_ = nullptr;
  if (!own_) {
    // With a caller's commit, a failed write or close unstages this target; on success the rename
    // is left to the caller's commit.
    if (!ok) commit_->Unstage(target_);
    return ok;
  }
  ok = ok && own_->Commit();
  // errno is saved here because destroying the own commit, which removes an unfinished temporary,
  // may change it.
  const int error = errno;
  own_.reset();  // an unfinished commit removes its temporary
  commit_ = nullptr;
  errno = error;
  return ok;
}

bool ReplaceFileContents(const std::string& path, std::string_view contents) {
  int error = 0;
  {
    ReplacingFileWriter writer(path);
    if (writer.Open() && writer.Write(contents) && writer.Commit()) return true;
    error = errno;
  }
  errno = error;  // as the failed step left it
  return false;
}

}  // namespace kivo::sys
