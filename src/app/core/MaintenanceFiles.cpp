#include "app/core/MaintenanceFiles.h"

#include <cerrno>
#include <cstdio>
#include <limits>

#include "engine/RecordUtilities.h"
#include "platform/sys/FileNames.h"
#include "shared/TextUtil.h"

namespace kivo::app {
namespace {

constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();

bool WriteLine(std::FILE* out, std::string_view line) {
  return sys::WriteAll(out, line) && sys::WriteAll(out, "\r\n");
}

// Notes the first failure: path, errno as the failed step left it, and
// whether it was read.
void NoteFault(LineFileFault* fault, const std::string& path, bool reading) {
  const int error = errno;
  if (fault != nullptr && fault->path.empty()) *fault = {path, error, reading};
}

}  // namespace

std::string ExistingSibling(const std::string& path, const std::string& ext) {
  return sys::ResolveExistingPath(engine::ReplaceExtension(path, ext));
}

RewriteResult RewriteLines(const std::string& source, const std::string& temp,
                           const std::function<bool(std::string& line, bool last)>& edit, LineFileFault* fault) {
  std::FILE* in = sys::OpenRegularStream(source);
  if (in == nullptr) {
    NoteFault(fault, source, true);
    return RewriteResult::NoSource;
  }
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) {
    NoteFault(fault, temp, false);
    std::fclose(in);
    return RewriteResult::NoTarget;
  }
  bool ok = true;
  std::string line, next;
  LineRead read = ReadTextLine(line, kWholeLine, in);
  while (ok && read == LineRead::Line) {
    const LineRead readNext = ReadTextLine(next, kWholeLine, in);
    if (readNext == LineRead::Error) {
      NoteFault(fault, source, true);
      ok = false;
    }
    if (ok && edit(line, readNext == LineRead::End)) {
      ok = WriteLine(out, line);
      if (!ok) NoteFault(fault, temp, false);
    }
    line.swap(next);
    read = readNext;
  }
  if (read == LineRead::Error) {
    NoteFault(fault, source, true);
    ok = false;
  }
  std::fclose(in);
  if (!sys::CloseChecked(out)) {
    NoteFault(fault, temp, false);
    ok = false;
  }
  if (!ok) {
    std::remove(temp.c_str());
    return RewriteResult::Failed;
  }
  return RewriteResult::Written;
}

bool SplitLines(const std::string& source, const std::string& keepPath, const std::string& otherPath,
                const std::function<bool(const std::string& line)>& toOther, std::size_t width,
                LineFileFault* fault) {
  std::FILE* in = sys::OpenRegularStream(source);
  if (in == nullptr) NoteFault(fault, source, true);
  std::FILE* keep = std::fopen(keepPath.c_str(), "wb");
  if (keep == nullptr) NoteFault(fault, keepPath, false);
  std::FILE* other = std::fopen(otherPath.c_str(), "wb");
  if (other == nullptr) NoteFault(fault, otherPath, false);
  bool ok = in != nullptr && keep != nullptr && other != nullptr;
  std::string line;
  while (ok) {
    const LineRead read = ReadTextLine(line, kWholeLine, in);
    if (read == LineRead::End) break;
    if (read == LineRead::Error) {
      NoteFault(fault, source, true);
      ok = false;
      break;
    }
    const std::string_view cut = std::string_view(line).substr(0, std::min(line.size(), width));
    const bool toOtherFile = toOther(line);
    ok = WriteLine(toOtherFile ? other : keep, cut);
    if (!ok) NoteFault(fault, toOtherFile ? otherPath : keepPath, false);
  }
  if (in != nullptr) std::fclose(in);
  if (keep != nullptr && !sys::CloseChecked(keep)) {
    NoteFault(fault, keepPath, false);
    ok = false;
  }
  if (other != nullptr && !sys::CloseChecked(other)) {
    NoteFault(fault, otherPath, false);
    ok = false;
  }
  if (!ok) {
    if (keep != nullptr) std::remove(keepPath.c_str());
    if (other != nullptr) std::remove(otherPath.c_str());
  }
  return ok;
}

bool CopyLinesReplacing(const std::string& source, const std::string& target) {
  std::FILE* in = sys::OpenRegularStream(source);
  if (in == nullptr) return false;
  sys::ReplacingFileWriter writer(target);
  bool ok = writer.Open();
  std::string line;
  while (ok) {
    const LineRead read = ReadTextLine(line, kWholeLine, in);
    if (read == LineRead::End) break;
    ok = read == LineRead::Line && writer.Write(line) && writer.Write("\r\n");
  }
  std::fclose(in);
  return ok && writer.Commit();
}

}  // namespace kivo::app
