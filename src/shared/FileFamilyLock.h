#pragma once
// The family lock of an operation that writes a file family's files, with
// the refusal said to the user.
#include <string>

#include "platform/sys/FamilyLock.h"

namespace kivo {

// Takes the lock of the family of the file at path. When another process
// holds it (or it cannot be taken), the refusal is shown in a message box
// and the lock returned is not held: the operation must not go on.
sys::FamilyLock LockFileFamily(const std::string& path);

}  // namespace kivo
