/*
 * Rewrites, splits and copies line-oriented record files. Each function reads its source whole,
 * line by line through ReadTextLine, and writes every kept line with a CR LF ending. It records
 * the first failing path and errno in an optional LineFileFault. RewriteLines writes to a stream
 * the caller made and closes it. SplitLines creates two staged streams in a FileCommit and
 * unstages them on any failure. CopyLinesReplacing writes through a ReplacingFileWriter that is
 * committed only after every line is written.
 */
#include "app/core/MaintenanceFiles.h"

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

// Passed as the read limit, so no line read here is cut short.
constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();

bool WriteLine(std::FILE* out, std::string_view line) {
  return sys::WriteAll(out, line) && sys::WriteAll(out, "\r\n");
}

// Notes the first failure: path, errno as the failed step left it, and
// whether it was read.
void NoteFault(LineFileFault* fault, const std::string& path, bool reading) {
  // errno is taken before anything else runs, so the fault keeps the failed step's error.
  const int error = errno;
  // A nonempty path means a fault is already noted: later faults, such as a failed close after a
  // failed write, never overwrite the first.
  if (fault != nullptr && fault->path.empty()) *fault = {path, error, reading};
}

}  // namespace

std::string ExistingSibling(const std::string& path, const std::string& ext) {
  return sys::ResolveExistingPath(engine::ReplaceExtension(path, ext));
}

RewriteResult RewriteLines(const std::string& source, std::FILE* out, const std::string& target,
                           const std::function<bool(std::string& line, bool last)>& edit, LineFileFault* fault) {
  if (out == nullptr) {
    NoteFault(fault, target, false);
    return RewriteResult::NoTarget;
  }
  std::FILE* in = sys::OpenRegularStream(source);
  if (in == nullptr) {
    NoteFault(fault, source, true);
    std::fclose(out);
    return RewriteResult::NoSource;
  }
  bool ok = true;
  std::string line, next;
  // Reading one line ahead lets edit learn whether a line is the last. In a three-line file, only
  // the third line reaches edit with last true.
  LineRead read = ReadTextLine(line, kWholeLine, in);
  while (ok && read == LineRead::Line) {
    const LineRead readNext = ReadTextLine(next, kWholeLine, in);
    if (readNext == LineRead::Error) {
      NoteFault(fault, source, true);
      ok = false;
    }
    // After a failed lookahead read the current line is neither edited nor written.
    if (ok && edit(line, readNext == LineRead::End)) {
      ok = WriteLine(out, line);
      if (!ok) NoteFault(fault, target, false);
    }
    line.swap(next);
    read = readNext;
  }
  // Also catches an error on the very first read, when the loop body never ran.
  if (read == LineRead::Error) {
    NoteFault(fault, source, true);
    ok = false;
  }
  std::fclose(in);
  if (!sys::CloseChecked(out)) {
    NoteFault(fault, target, false);
    ok = false;
  }
  return ok ? RewriteResult::Written : RewriteResult::Failed;
}

bool SplitLines(const std::string& source, sys::FileCommit& commit, const std::string& keepTarget,
                const std::string& otherTarget, const std::function<bool(const std::string& line)>& toOther,
                std::size_t width, LineFileFault* fault) {
  // The files written are named by the files they are to replace.
  std::FILE* in = sys::OpenRegularStream(source);
  if (in == nullptr) NoteFault(fault, source, true);
  // Each stream is made only when the previous one opened, so after a failure the later pointers
  // stay null.
  std::FILE* keep = in != nullptr ? commit.CreateStagedStream(keepTarget) : nullptr;
  if (in != nullptr && keep == nullptr) NoteFault(fault, keepTarget, false);
  std::FILE* other = keep != nullptr ? commit.CreateStagedStream(otherTarget) : nullptr;
  if (keep != nullptr && other == nullptr) NoteFault(fault, otherTarget, false);
  const std::string& keepPath = keepTarget;
  const std::string& otherPath = otherTarget;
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
    // Only the written text is cut to width; toOther decides on the whole line.
    const std::string_view cut = std::string_view(line).substr(0, std::min(line.size(), width));
    const bool toOtherFile = toOther(line);
    ok = WriteLine(toOtherFile ? other : keep, cut);
    if (!ok) NoteFault(fault, toOtherFile ? otherPath : keepPath, false);
  }
  // Saved so that the closes and unstaging below leave the caller the errno of the failure.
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
  // Both staged files leave the commit, so neither replaces its target.
  if (!ok) {
    if (keep != nullptr) commit.Unstage(keepTarget);
    if (other != nullptr) commit.Unstage(otherTarget);
    errno = error;
  }
  return ok;
}

bool CopyLinesReplacing(const std::string& source, const std::string& target, LineFileFault* fault, bool* made) {
  if (made != nullptr) *made = false;
  std::FILE* in = sys::OpenRegularStream(source);
  if (in == nullptr) {
    NoteFault(fault, source, true);
    return false;
  }
  sys::ReplacingFileWriter writer(target);
  bool ok = writer.Open();
  if (!ok) NoteFault(fault, target, false);
  // made reports only that the temporary opened; it stays true when a later read or write fails.
  if (made != nullptr) *made = ok;
  std::string line;
  while (ok) {
    const LineRead read = ReadTextLine(line, kWholeLine, in);
    if (read == LineRead::End) break;
    if (read == LineRead::Error) {
      NoteFault(fault, source, true);
      ok = false;
    } else if (!writer.Write(line) || !writer.Write("\r\n")) {
      NoteFault(fault, target, false);
      ok = false;
    }
  }
  std::fclose(in);
  // Commit is called only when every line was read and written.
  if (ok && !writer.Commit()) {
    NoteFault(fault, target, false);
    ok = false;
  }
  return ok;
}

}  // namespace kivo::app
