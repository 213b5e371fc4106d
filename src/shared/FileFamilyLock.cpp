/*
 * Wraps the platform family lock so that a refusal is shown to the user. It also installs the
 * notice for folders whose file system has no locks. That notice goes to the message box, to
 * standard error unless the interface is the console, and to an optional batch log kept in a
 * function-local static.
 */
#include "shared/FileFamilyLock.h"

#include <cstdio>
#include <utility>

#include "shared/ConsoleUserInterface.h"
#include "shared/UserInterface.h"

namespace kivo {

// The lock is returned even when refused; callers test it, since its refusal has already been
// shown here.
sys::FamilyLock LockFileFamily(const std::string& path) {
  sys::FamilyLock lock(path);
  if (!lock) ShowErrorMessage(lock.Refusal());
  return lock;
}

namespace {

std::function<void(const std::string&)>& UnlockedFolderLog() {
  static std::function<void(const std::string&)> log;
  return log;
}

}  // namespace

void InstallUnlockedFolderNotice() {
  sys::SetUnlockedFolderNotice([](const std::string& sentence) {
    // The console's messages are standard error already.
    if (dynamic_cast<ConsoleUserInterface*>(&UI()) == nullptr) {
      std::fprintf(stderr, "%s\n", sentence.c_str());
      std::fflush(stderr);
    }
    ShowErrorMessage(sentence);
    if (const auto& log = UnlockedFolderLog(); log) log(sentence);
  });
}

void SetUnlockedFolderLog(std::function<void(const std::string& sentence)> log) {
  UnlockedFolderLog() = std::move(log);
}

}  // namespace kivo
