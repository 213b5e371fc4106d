#include "app/core/FileMaintenance.h"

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

bool RenameWithBackup(sys::FileCommit& commit, const std::string& source, const std::string& target) {
  const auto from = sys::FindExistingFile(source);
  if (!from) return false;
  const auto existingTarget = sys::FindExistingFile(target);
  const std::string real = existingTarget.value_or(target);
  std::string bak;
  if (existingTarget) {
    bak = ReplaceExtension(*existingTarget, ".BAK");
    const auto oldBak = sys::FindExistingFile(bak);
    std::error_code ec;
    if (oldBak && std::filesystem::is_directory(std::filesystem::symlink_status(*oldBak, ec))) return false;
    commit.Unstage(bak);  // an earlier step of this commit kept another generation
    if (!commit.KeepPrevious(*existingTarget, bak)) return false;
  }
  commit.Unstage(real);
  if (!commit.StageCopy(*from, real)) {
    if (!bak.empty()) commit.Unstage(bak);
    return false;
  }
  // The source goes at the commit (a scratch file of the commit goes with
  // it in any case).
  return sys::DirectoryOf(*from) != sys::DirectoryOf(real) || commit.StageDeletion(*from);
}

}  // namespace kivo::app
