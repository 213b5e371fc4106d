#include "app/core/FileMaintenance.h"

#include <cstdio>

#include "platform/sys/FileNames.h"
#include "shared/TextUtil.h"

namespace kivo::app {

std::string ExtensionOf(const std::string& path) {
  const std::string name = sys::FileNameOf(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool RenameWithBackup(const std::string& source, const std::string& target) {
  const auto from = sys::FindExistingFile(source);
  if (!from) return false;
  const auto existingTarget = sys::FindExistingFile(target);
  if (!existingTarget) return sys::RenameNoReplace(*from, target);

  const std::string bak = ReplaceExtension(*existingTarget, ".BAK");
  if (const auto oldBak = sys::FindExistingFile(bak); oldBak && std::remove(oldBak->c_str()) != 0)
    return false;
  if (!sys::RenameNoReplace(*existingTarget, bak)) return false;
  if (sys::RenameNoReplace(*from, *existingTarget)) return true;
  // The source could not take the target's place: put the target back.
  sys::RenameNoReplace(bak, *existingTarget);
  return false;
}

}  // namespace kivo::app
