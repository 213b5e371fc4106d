/*
 * Serves a record file's lines to the certificate check: TDataWrapper opens the file and hands the
 * stream to its RecordLineReader, which cuts lines out of 64 KiB blocks. Each line read is swapped
 * into the record buffer, and its certificate text and number are taken from it.
 */
#include "app/core/DataWrapper.h"
#include "platform/sys/FileNames.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {

namespace {
// The blocks a RecordLineReader reads at a time.
constexpr std::size_t kRecordBlockBytes = 1 << 16;
}  // namespace

RecordLineReader::RecordLineReader(std::size_t max) : max_(max) {}

void RecordLineReader::Reset(std::FILE* stream) {
  stream_ = stream;
  begin_ = end_ = 0;
  atEnd_ = false;
}

bool RecordLineReader::Fill() {
  if (atEnd_ || stream_ == nullptr) return false;
  // The block is allocated on the first read only, and a reader reset onto another stream keeps
  // it.
  if (buffer_.empty()) buffer_.resize(kRecordBlockBytes);
  begin_ = 0;
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), stream_);
  // A short read is the end of the file or a read error: nothing more is
  // asked for.
  if (end_ < buffer_.size()) atEnd_ = true;
  return end_ > 0;
}

bool RecordLineReader::Next(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    // A line that crosses a block boundary continues here with the next block; a last line without
    // an LF ends when Fill gives nothing more.
    if (begin_ == end_ && !Fill()) break;
    const char* from = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* lf = std::memchr(from, '\n', available);
    const std::size_t length =
        lf == nullptr ? available : static_cast<std::size_t>(static_cast<const char*>(lf) - from);
    any = true;
    // Bytes beyond max are consumed but not kept: with max 511, a 600-character line yields its
    // first 511 characters, and the next line starts after its LF.
    if (line.size() < max_) line.append(from, std::min(length, max_ - line.size()));
    begin_ += length;
    if (lf != nullptr) {
      ++begin_;
      break;
    }
  }
  // An empty line still counts, because any is set before the copy; only a stream with no bytes
  // left gives false.
  if (!any) return false;
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

TDataWrapper::TDataWrapper(std::string fileName, const std::string& /*appCode*/)
    : fileName_(std::move(fileName)) {}

TDataWrapper::~TDataWrapper() { Close(); }

void TDataWrapper::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // The reader lets go of the stream as it is closed, so a later Next gives false instead of
  // reading the closed stream.
  lines_.Reset(nullptr);
}

bool TDataWrapper::Open() {
  record_.clear();
  Close();
  file_ = sys::OpenRegularStream(fileName_);
  if (file_ == nullptr) {
    ShowErrorMessage("File " + fileName_ + ", could not be opened.");
    return false;
  }
  lines_.Reset(file_);
  endMarker_ = 0;
  return true;
}

bool TDataWrapper::First() {
  if (!Open()) return false;
  return ReadLine();
}

bool TDataWrapper::Next() { return ReadLine(); }

bool TDataWrapper::ReadLine() {
  // The record buffer keeps the line before when there is none.
  if (!lines_.Next(line_)) {
    endMarker_ = -1;
    return false;
  }
  record_.swap(line_);
  certText_ = CopySubstring(record_, 6, 6);
  certNumber_ = ToNumber(certText_);
  return true;
}

unsigned TDataWrapper::ReadCertNumber() const { return ToNumber(CopySubstring(record_, 6, 6)); }

// Reading stops at the first non-digit: "00123A" gives 123, and " 12" gives 0.
unsigned TDataWrapper::ToNumber(std::string_view text) {
  unsigned value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') break;
    value = value * 10u + static_cast<unsigned>(ch - '0');
  }
  return value;
}

}  // namespace kivo::app
