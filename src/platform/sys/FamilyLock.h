#pragma once
// One writer per file family: an exclusive lock on a lock file of the family
// in its folder, held by every operation that writes the family's files.
//
// A family is the files of one base name (and of the base name followed by
// "A"), letter case ignored. The files of NAME + "A" are also a family of
// their own: a commit of NAME that writes them holds NAMEA's lock as well,
// as one that writes the folder's shared work files (TEMP$$$.*, KIVOIN.BAK)
// holds theirs; no lock is ever waited for, so two holders cannot wait on
// each other. A family's lock file is ".<BASE>.lock" in the same
// folder, BASE upper-cased. The lock is an flock, so it holds across users,
// sessions and (where the file system supports locks) network shares, and it
// goes with the process. The holder removes the lock file while it still
// holds it (a holder without an flock, on a file system without locks,
// never removes it: another client of the share may hold a real lock on
// it); a process that had opened it before checks, once it has the
// lock, that the file is still the one at the name, and starts again when
// it is not. A file left by a process that ended without removing it is
// simply taken over.
//
// Within one process the lock is shared: an operation that runs inside
// another one of the same family (the sort inside a run) takes it again
// without a conflict. The holder writes its user name, process number and
// host into the lock file, so that a refused writer can say who holds it.
//
// The lock owns the family's staging folder: the process that takes it
// first finishes a commit the family's previous holder left, or clears
// what no commit recorded (FamilyRecovery.h). When that cannot be done (the
// staging folder is another user's, or not a folder, or its journal cannot
// be acted on), the lock is not taken and Refusal() says why.
#include <functional>
#include <string>

namespace kivo::sys {

// The lock file of the family of the file at path.
std::string FamilyLockPath(const std::string& path);

// Where a folder's file system has no locks (flock fails with ENOLCK,
// EOPNOTSUPP or ENOSYS, as on an NFS mount without its lock service), a
// family's lock is held without one and coders are not kept apart there.
// The notice is given that sentence once per folder in a process: the
// program shows it in its window or batch log and on standard error. Until
// one is set, the sentence goes to standard error.
using UnlockedFolderNotice = std::function<void(const std::string& sentence)>;
void SetUnlockedFolderNotice(UnlockedFolderNotice notice);

class FamilyLock {
 public:
  // Takes the lock of the family of the file at path without waiting.
  explicit FamilyLock(const std::string& path);
  ~FamilyLock();
  FamilyLock(FamilyLock&& other) noexcept;
  FamilyLock& operator=(FamilyLock&& other) noexcept;
  FamilyLock(const FamilyLock&) = delete;
  FamilyLock& operator=(const FamilyLock&) = delete;

  bool Held() const { return key_ >= 0; }
  // The family's base name (upper case).
  const std::string& Base() const { return base_; }
  explicit operator bool() const { return Held(); }
  // When not held: whether another process holds it (the family is in use),
  // rather than its staging folder or lock file standing in the way.
  bool InUse() const { return inUse_; }
  // When held: whether this object took the lock first in this process,
  // and so has just recovered the family.
  bool RecoveredFamily() const { return Held() && firstHolder_; }
  // When not held: who holds it ("jane, process 1234 on pc7"), empty when
  // that cannot be told or the lock file could not be used at all.
  const std::string& Holder() const { return holder_; }
  // When not held: the sentence that says why, naming the file.
  const std::string& Refusal() const { return refusal_; }

 private:
  // Takes the lock; unlockedNotice gets the sentence to tell when the
  // folder has no locks and it was not told before.
  bool Take(const std::string& path, std::string& unlockedNotice);
  void Release();

  std::string base_;
  long key_ = -1;  // the process's entry of the held lock file, -1 when none
  bool inUse_ = false;
  bool firstHolder_ = false;  // this object took the lock file in this process
  std::string holder_;
  std::string refusal_;
};

}  // namespace kivo::sys
