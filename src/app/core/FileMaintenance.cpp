#include "app/core/FileMaintenance.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/sys/FileCommit.h"
#include "platform/sys/FileNames.h"
#include "shared/TextUtil.h"

namespace kivo::app {

std::string ExtensionOf(const std::string& path) {
  const std::string name = sys::FileNameOf(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool RenameWithBackup(const std::string& source, const std::string& target) {
  sys::FileCommit commit(sys::ResolveExistingPath(target));
  return RenameWithBackup(commit, source, target) && commit.Commit();
}

namespace {

// Stages the new version of target (found in any letter case) by stage,
// with the previous target kept as its .BAK; false, nothing of it staged,
// when either cannot be staged. real: the name the new version takes.
template <typename Stage>
bool StageWithBackup(sys::FileCommit& commit, const std::string& target, std::string& real, Stage stage) {
  const auto existingTarget = sys::FindExistingFile(target);
  real = existingTarget.value_or(target);
  std::string bak;
  if (existingTarget) {
    bak = ReplaceExtension(*existingTarget, ".BAK");
    const auto oldBak = sys::FindExistingFile(bak);
    std::error_code ec;
    if (oldBak && std::filesystem::is_directory(std::filesystem::symlink_status(*oldBak, ec))) {
      errno = EISDIR;
      return false;
    }
    commit.Unstage(bak);  // an earlier step of this commit kept another generation
    if (!commit.KeepPrevious(*existingTarget, bak)) return false;
  }
  commit.Unstage(real);
  if (!stage(real)) {
    const int error = errno;
    if (!bak.empty()) commit.Unstage(bak);
    errno = error;
    return false;
  }
  return true;
}

}  // namespace

bool RenameWithBackup(sys::FileCommit& commit, const std::string& source, const std::string& target) {
  const auto from = sys::FindExistingFile(source);
  if (!from) return false;
  std::string real;
  if (!StageWithBackup(commit, target, real, [&](const std::string& name) { return commit.StageCopy(*from, name); }))
    return false;
  // The source goes at the commit.
  return sys::DirectoryOf(*from) != sys::DirectoryOf(real) || commit.StageDeletion(*from);
}

bool RenameScratchWithBackup(sys::FileCommit& commit, const std::string& scratchName, const std::string& target) {
  std::string real;
  return StageWithBackup(commit, target, real,
                         [&](const std::string& name) { return commit.StageScratch(scratchName, name); });
}

}  // namespace kivo::app
