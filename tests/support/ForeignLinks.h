#pragma once
// A folder that two coders of one group share, where one of them leaves
// symbolic links for the other to open: beside it, a folder only the coder
// may enter with the coder's private file, and a folder of the other
// coder's with a file they let every user read. The coder's operations run
// as the coder (a child process that has dropped to that user when the
// tests run as root); without root there is no other user, and only the
// coder's own links can be made.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys/FamilyFolder.h"
#include "support/OtherUser.h"
#include "support/TestFiles.h"

namespace kivo::test {

// Who makes a link, or owns a file.
enum class Who { Coder, OtherCoder, Root };

class ForeignLinkLayout {
 public:
  // The group of the shared folder: a group number of no account.
  static constexpr gid_t kGroup = 64993;

  ForeignLinkLayout() {
    const bool root = CanActAsOtherUser();
    coder_ = {CoderUid(), root ? kGroup : ::getegid(), 002};
    other_ = {root ? OtherCoderUid() : CoderUid(), root ? kGroup : ::getegid(), 002};
    EXPECT_EQ(::chmod(top_.path().c_str(), 0755), 0);
    // A group folder: setgid, every coder of the group may write it.
    MakeFolder(Shared(), root ? 0 : ::geteuid(), coder_.gid, root ? 02770 : 0700);
    MakeFolder(Private(), coder_.uid, coder_.gid, 0700);
    MakeFolder(Theirs(), other_.uid, other_.gid, 0755);
  }

  // Whether links and files of the other coder and of root can be made.
  static bool HasOtherUsers() { return CanActAsOtherUser(); }

  // The shared folder (ending with "/") and its entries.
  std::string Shared(const std::string& name = {}) const { return top_.File("shared/") + name; }
  // The coder's folder, 0700, and its files.
  std::string Private(const std::string& name = {}) const { return top_.File("private/") + name; }
  // The other coder's folder, which every user may read, and its files.
  std::string Theirs(const std::string& name = {}) const { return top_.File("theirs/") + name; }
  // A folder and file of root's (a user other than both coders).
  std::string Top(const std::string& name = {}) const { return top_.File(name); }

  const GroupCoder& Coder() const { return coder_; }
  const GroupCoder& OtherCoder() const { return other_; }
  uid_t UidOf(Who who) const { return who == Who::Coder ? coder_.uid : who == Who::OtherCoder ? other_.uid : 0; }
  std::string NameOf(Who who) const { return sys::UserNameOf(UidOf(who)); }

  // path with bytes, owned by who, with mode.
  void PutFile(const std::string& path, const std::string& bytes, Who who, mode_t mode) const {
    ASSERT_TRUE(WriteFileBytes(path, bytes)) << path;
    if (CanActAsOtherUser()) {
      ASSERT_EQ(::chown(path.c_str(), UidOf(who), who == Who::Root ? 0 : kGroup), 0) << path;
    }
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  // A symbolic link at path to target, made by who.
  void MakeLink(const std::string& target, const std::string& path, Who who) const {
    const auto make = [&] { ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path << " " << std::strerror(errno); };
    if (!CanActAsOtherUser() || who == Who::Root) {
      make();
    } else {
      ASSERT_TRUE(RunAsGroupCoder(who == Who::Coder ? coder_ : other_, make));
    }
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, UidOf(who)) << path;
  }

  // fn run as the coder: in a child process when the tests run as root,
  // else in this process. False when a check in fn failed.
  bool AsCoder(const std::function<void()>& fn) const {
    if (CanActAsOtherUser()) return RunAsGroupCoder(coder_, fn);
    fn();
    return !::testing::Test::HasFailure();
  }

  // Every file under the shared folder (in its staging folders too) that
  // holds needle, by its path below the folder.
  std::vector<std::string> FilesHolding(const std::string& needle) const {
    std::vector<std::string> found;
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(Shared())) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      if (ReadFileBytes(entry.path()).find(needle) != std::string::npos)
        found.push_back(fs::relative(entry.path(), Shared()).string());
    }
    return found;
  }

  // The sentence that names a link that was not read through.
  static std::string Refusal(const std::string& link, const std::string& owner) {
    return link + " is a link made by " + owner + " to a file that is not theirs: KIVO does not read through it.";
  }

 private:
  static void MakeFolder(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    if (CanActAsOtherUser()) {
      ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    }
    // chmod after chown: a chown clears the setgid bit.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }

  TempDir top_;
  GroupCoder coder_{};
  GroupCoder other_{};
};

}  // namespace kivo::test
