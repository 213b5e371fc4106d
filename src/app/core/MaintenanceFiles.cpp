#include "app/core/MaintenanceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "engine/RecordUtilities.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "shared/TextUtil.h"

namespace kivo::app {
namespace {

constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();

bool WriteLine(std::FILE* out, std::string_view line) {
  return sys::WriteAll(out, line) && sys::WriteAll(out, "\r\n");
}

}  // namespace

std::string ExistingSibling(const std::string& path, const std::string& ext) {
  return sys::ResolveExistingPath(engine::ReplaceExtension(path, ext));
}

namespace {

// Creates path for writing, or empties the file there; a link at path is
// refused (never written through), and so is anything but a regular file.
std::FILE* CreateNoFollow(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    const int error = S_ISREG(info.st_mode) ? errno : sys::kNotRegularFile;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) ::close(fd);
  return stream;
}

}  // namespace

RewriteResult RewriteLines(const std::string& source, const std::string& temp,
                           const std::function<bool(std::string& line, bool last)>& edit) {
  std::FILE* in = sys::OpenRegularStream(source);
  if (in == nullptr) return RewriteResult::NoSource;
  std::FILE* out = CreateNoFollow(temp);
  if (out == nullptr) {
    std::fclose(in);
    return RewriteResult::NoTarget;
  }
  bool ok = true;
  std::string line, next;
  LineRead read = ReadTextLine(line, kWholeLine, in);
  while (ok && read == LineRead::Line) {
    const LineRead readNext = ReadTextLine(next, kWholeLine, in);
    if (readNext == LineRead::Error) ok = false;
    if (ok && edit(line, readNext == LineRead::End)) ok = WriteLine(out, line);
    line.swap(next);
    read = readNext;
  }
  if (read == LineRead::Error) ok = false;
  std::fclose(in);
  if (!sys::CloseChecked(out)) ok = false;
  if (!ok) {
    std::remove(temp.c_str());
    return RewriteResult::Failed;
  }
  return RewriteResult::Written;
}

bool SplitLines(const std::string& source, sys::FileCommit& commit, const std::string& keepTarget,
                const std::string& otherTarget, const std::function<bool(const std::string& line)>& toOther,
                std::size_t width) {
  std::FILE* in = sys::OpenRegularStream(source);
  std::FILE* keep = in != nullptr ? commit.CreateStagedStream(keepTarget) : nullptr;
  std::FILE* other = keep != nullptr ? commit.CreateStagedStream(otherTarget) : nullptr;
  bool ok = in != nullptr && keep != nullptr && other != nullptr;
  std::string line;
  while (ok) {
    const LineRead read = ReadTextLine(line, kWholeLine, in);
    if (read == LineRead::End) break;
    if (read == LineRead::Error) {
      ok = false;
      break;
    }
    const std::string_view cut = std::string_view(line).substr(0, std::min(line.size(), width));
    ok = WriteLine(toOther(line) ? other : keep, cut);
  }
  const int error = errno;
  if (in != nullptr) std::fclose(in);
  if (keep != nullptr && !sys::CloseChecked(keep)) ok = false;
  if (other != nullptr && !sys::CloseChecked(other)) ok = false;
  if (!ok) {
    if (keep != nullptr) commit.Unstage(keepTarget);
    if (other != nullptr) commit.Unstage(otherTarget);
    errno = error;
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
