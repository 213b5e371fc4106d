#include "engine/HeaderReject.h"

#include <cstdio>

#include "engine/RecordLayouts.h"
#include "engine/RunFiles.h"
#include "platform/sys/FileNames.h"

namespace kivo::engine {

namespace {

constexpr std::string_view kHeaderCertificate = "000000";

}  // namespace

bool IsHeaderRejectLine(std::string_view line) {
  const std::size_t first = rej::CertificateNumber.column - 1;
  return line.size() >= first + rej::CertificateNumber.width &&
         line.substr(first, rej::CertificateNumber.width) == kHeaderCertificate;
}

bool ListsRecordBesidesHeader(const std::string& path) {
  const FileHandle file(sys::OpenRegularStream(path));
  return !file || ListsRecordBesidesHeader(file.get());
}

bool ListsRecordBesidesHeader(std::FILE* stream) {
  if (stream == nullptr) return true;
  // Only the columns of a reject line are kept of each line (its line end
  // and anything after its ninth column are read past), so that a long
  // line costs no memory.
  std::string line;
  for (;;) {
    const int ch = std::getc(stream);
    // At the end: a read error, or a last line without its line end.
    if (ch == EOF) return std::ferror(stream) != 0 || (!line.empty() && !IsHeaderRejectLine(line));
    if (ch == '\n') {
      if (!IsHeaderRejectLine(line)) return true;
      line.clear();
    } else if (line.size() < kRejectLineLength) {
      line.push_back(static_cast<char>(ch));
    }
  }
}

}  // namespace kivo::engine
