#pragma once
// A family's data folder and its staging folder, held open.
//
// The data folder is opened once; the staging folder (".kivo-NAME" in it)
// is opened relative to it without following a link, and used only when it
// is a folder of this process's user (root included: root trusts no other
// user's folder). Every later step works through these descriptors
// (openat, renameat, unlinkat, fchmod), never by the path again, so that a
// folder swapped for a link between a check and a use cannot lead a step
// outside the data folder.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace kivo::sys {

// The name of the user uid ("user 1234" when the system has none).
std::string UserNameOf(uid_t uid);

// Closes a descriptor at the end of a scope.
struct ScopedDescriptor {
  int fd = -1;
  explicit ScopedDescriptor(int value) : fd(value) {}
  ~ScopedDescriptor();
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
};

class FamilyFolder {
 public:
  // The folder of familyPath (any path of the family), opened at once. The
  // folder's own path may be a link the user chose; nothing below it is
  // followed.
  explicit FamilyFolder(const std::string& familyPath);
  ~FamilyFolder();
  FamilyFolder(const FamilyFolder&) = delete;
  FamilyFolder& operator=(const FamilyFolder&) = delete;

  // The data folder could not be opened: Problem() says why.
  bool IsOpen() const { return dir_ >= 0; }
  int Dir() const { return dir_; }
  // The staging folder's descriptor, -1 while it is not open.
  int Staging() const { return staging_; }
  // The data folder's path with its trailing "/" (empty for the current
  // folder), the staging folder's path with its trailing "/", its name, and
  // the family's base name (upper case).
  const std::string& FolderPath() const { return folder_; }
  const std::string& StagingPath() const { return stagingPath_; }
  const std::string& StagingName() const { return stagingName_; }
  const std::string& Base() const { return base_; }
  // What names the staging folder whatever the spelling of the data
  // folder's path ("dir/./", a link to it): the data folder's device and
  // inode, and the staging folder's name in it. The path, while the data
  // folder is not open.
  std::string StagingIdentity() const;

  enum class StagingState { Open, Missing, Refused };
  // Opens the staging folder (with create, makes it first when it is not
  // there: 0700, this user's). Refused, with Problem() and Error() set, when
  // it is not a folder (a link, a file) or another user's; a folder of this
  // user that others may write is first made 0700.
  StagingState OpenStaging(bool create);
  // Removes the staging folder when it is empty, and closes it; false when
  // it stays (not empty). A folder that stands at its name but is not the
  // one opened (it was moved away and another put there) is not removed.
  bool RemoveStagingIfEmpty();
  // Whether the open staging folder is still the one at its name: in a
  // folder others may write, it can be moved away and another put in its
  // place, and a journal recorded in a folder that is no longer there would
  // be found by no recovery.
  bool StagingAtItsName() const;

  // fsync of the data folder and of the staging folder.
  bool SyncDir();
  bool SyncStaging();

  // Whether the entry name of the folder fd (this folder or its staging
  // folder) is a regular file of this user; ENOENT when there is none. On
  // false, why (errno, and a phrase).
  bool IsOwnRegularFile(int fd, const std::string& name, int& error, std::string& why) const;
  // Whether the user uid counts as this user here: on a file system that
  // records no owners (FileSystemHasOwners) every file shows the mount's
  // owner, and whoever may write the folder counts as its files' owner.
  bool IsOwnUser(uid_t uid) const;
  bool HasOwners() const { return owners_; }
  // The data folder's status, read when it was opened.
  const struct stat& Status() const { return status_; }
  // Whether the data folder lets only a file's owner (or the folder's, or
  // a privileged user) rename or delete it: the sticky bit.
  bool OnlyOwnersReplace() const;
  // Whether this user may replace or delete the entry name of the data
  // folder as the folder's permissions stand (the entry's status in info).
  bool MayReplace(const struct stat& info) const;

  // Deletes the entry name of the folder fd (a file, never a folder); true
  // when it is gone. shown names it to the file-operations seam.
  static bool DeleteIn(int fd, const std::string& name, std::string_view shown);

  const std::string& Problem() const { return problem_; }
  int Error() const { return error_; }

 private:
  bool Refuse(int error, std::string problem);

  std::string folder_;
  std::string base_;
  std::string stagingName_;
  std::string stagingPath_;
  int dir_ = -1;
  int staging_ = -1;
  bool owners_ = true;
  struct stat status_ {};
  std::string problem_;
  int error_ = 0;
};

}  // namespace kivo::sys
