#include "shared/FileFamilyLock.h"

#include "shared/UserInterface.h"

namespace kivo {

sys::FamilyLock LockFileFamily(const std::string& path) {
  sys::FamilyLock lock(path);
  if (!lock) ShowErrorMessage(lock.Refusal());
  return lock;
}

}  // namespace kivo
