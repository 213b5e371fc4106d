#include "app/core/MaintenanceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "engine/RecordUtilities.h"
#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"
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
                           const std::function<bool(std::string& line, bool last)>& edit, LineFileFault* fault) {
  std::FILE* in = sys::OpenRegularStream(source);
  if (in == nullptr) {
    NoteFault(fault, source, true);
    return RewriteResult::NoSource;
  }
  std::FILE* out = CreateNoFollow(temp);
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

bool SplitLines(const std::string& source, sys::FileCommit& commit, const std::string& keepTarget,
                const std::string& otherTarget, const std::function<bool(const std::string& line)>& toOther,
                std::size_t width, LineFileFault* fault) {
  // A staged file is named by its temporary; one that could not be staged
  // by its real name.
  const auto named = [&commit](const std::string& target) {
    const std::string staged = commit.StagedPath(target);
    return staged.empty() ? target : staged;
  };
  std::FILE* in = sys::OpenRegularStream(source);
  if (in == nullptr) NoteFault(fault, source, true);
  std::FILE* keep = in != nullptr ? commit.CreateStagedStream(keepTarget) : nullptr;
  if (in != nullptr && keep == nullptr) NoteFault(fault, named(keepTarget), false);
  std::FILE* other = keep != nullptr ? commit.CreateStagedStream(otherTarget) : nullptr;
  if (keep != nullptr && other == nullptr) NoteFault(fault, named(otherTarget), false);
  const std::string keepPath = named(keepTarget);
  const std::string otherPath = named(otherTarget);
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
  const int error = errno;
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
