#pragma once
// The family lock of an operation that writes a file family's files, with
// the refusal said to the user.
#include <functional>
#include <string>

#include "platform/sys/FamilyLock.h"

namespace kivo {

// Takes the lock of the family of the file at path. When another process
// holds it (or it cannot be taken), the refusal is shown in a message box
// and the lock returned is not held: the operation must not go on.
sys::FamilyLock LockFileFamily(const std::string& path);

// From now on, a folder whose file system has no locks is said once, when
// a family of it is first locked: coders are not kept apart there. The
// sentence goes to the window (on the console: standard error), to
// standard error, and to the log set with SetUnlockedFolderLog.
void InstallUnlockedFolderNotice();
// Where the sentence is also written while a batch runs (its log); an empty
// function: nowhere else.
void SetUnlockedFolderLog(std::function<void(const std::string& sentence)> log);

}  // namespace kivo
