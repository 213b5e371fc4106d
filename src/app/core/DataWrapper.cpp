#include "app/core/DataWrapper.h"
#include "platform/sys/FileNames.h"

#include <utility>

#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {

bool ReadRecordLine(std::FILE* stream, std::string& line, std::size_t max) {
  line.clear();
  if (stream == nullptr) return false;
  bool any = false;
  int ch;
  while ((ch = std::getc(stream)) != EOF) {
    any = true;
    if (ch == '\n') break;
    if (line.size() < max) line.push_back(static_cast<char>(ch));
  }
  if (!any) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return true;
}

TDataWrapper::TDataWrapper(std::string fileName, const std::string& /*appCode*/)
    : fileName_(std::move(fileName)) {}

TDataWrapper::~TDataWrapper() { Close(); }

void TDataWrapper::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool TDataWrapper::Open() {
  record_.clear();
  Close();
  file_ = sys::OpenRegularStream(fileName_);
  if (file_ == nullptr) {
    ShowErrorMessage("File " + fileName_ + ", could not be opened.");
    return false;
  }
  endMarker_ = 0;
  return true;
}

bool TDataWrapper::First() {
  if (!Open()) return false;
  return ReadLine();
}

bool TDataWrapper::Next() { return ReadLine(); }

bool TDataWrapper::ReadLine() {
  std::string line;
  if (!ReadRecordLine(file_, line, kMaxLine)) {
    endMarker_ = -1;
    return false;
  }
  record_ = std::move(line);
  certText_ = CopySubstring(record_, 6, 6);
  certNumber_ = ToNumber(certText_);
  return true;
}

unsigned TDataWrapper::ReadCertNumber() const { return ToNumber(CopySubstring(record_, 6, 6)); }

unsigned TDataWrapper::ToNumber(std::string_view text) {
  unsigned value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') break;
    value = value * 10u + static_cast<unsigned>(ch - '0');
  }
  return value;
}

}  // namespace kivo::app
