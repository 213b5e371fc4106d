#pragma once
// Tests that need an ordinary user (a read-only file that must not be
// replaced, a folder another user owns, a file planted by another coder).
// CI runs the tests as root, for whom permissions do not hold: such a test
// runs its steps in a child process that has dropped to an unprivileged
// user, instead of skipping.
#include <sys/types.h>

#include <functional>
#include <string>

namespace kivo::test {

// Two unprivileged users for the tests, when they run as root: the coder
// (the user "nobody" where it exists) and another coder (a user number of
// no account, so that it can own nothing else). When the tests do not run
// as root, the coder is this process's own user and there is no other one.
uid_t CoderUid();
uid_t OtherCoderUid();
// Whether the tests can act as another user (they run as root).
bool CanActAsOtherUser();

// Runs fn in a child process as the user uid (with that user's number as
// its group and no other groups; this process's own user when uid is -1 or
// is this process's user). A gtest failure in fn, an exception out of it or
// a stop of the child fails the calling test. True when fn ran to its end
// without a failure.
bool RunAsUser(uid_t uid, const std::function<void()>& fn);
// RunAsUser(CoderUid(), fn): the steps of a coder who is an ordinary user.
bool RunAsCoder(const std::function<void()>& fn);

// A coder of a group, as coders who share a group folder work: the user
// uid, with the group gid as their group and their only one, and the umask
// their programs make files with.
struct GroupCoder {
  uid_t uid;
  gid_t gid;
  mode_t umask;
};
// In a child process (made by fork, about to run a step or a program):
// becomes coder. False, with errno set, when it cannot.
bool BecomeGroupCoder(const GroupCoder& coder);
// Runs fn in a child process as coder, as RunAsUser does.
bool RunAsGroupCoder(const GroupCoder& coder, const std::function<void()>& fn);

// Gives path (a folder with everything in it, or a file) to the user uid,
// with mode (for a file or folder path itself; what a folder holds keeps its
// mode). Needs root unless uid is this process's user.
bool GiveTo(const std::string& path, uid_t uid, mode_t mode);

}  // namespace kivo::test
