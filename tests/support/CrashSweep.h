#pragma once
// The crash tests: an operation is run in a child process that stops itself
// (through the file layer's test hook) at its first, second, ... write,
// rename or delete of a file, until it runs to its end. After each stop,
// every file under its real name must be the version from before the
// operation or the one from after it; and the operation run again (or, for
// an operation that cannot be repeated over its own results, the family's
// recovery and then the operation when nothing of it was kept) must give
// the uninterrupted results byte for byte, with no temporary left.
#include <functional>
#include <map>
#include <string>

namespace kivo::test {

// The entries of a folder: a regular file's bytes, "<folder>" for a folder,
// "<link>" for anything else.
using FolderState = std::map<std::string, std::string>;
FolderState ReadFolderState(const std::string& folder);

// Runs fn in a child process; with crashAt > 0 the child stops at that
// file operation. The child's exit status, or -1 when it did not exit.
int RunInChild(const std::function<void()>& fn, long crashAt = 0);

struct CrashSweep {
  std::string folder;  // holds the before-state when the sweep starts
  std::function<void()> operation;
  // Null: the operation can be run again over its own results. Else the
  // family's recovery, after which the operation is run again only when
  // the folder is back in its before-state.
  std::function<void()> recover;
};

// Runs the sweep with gtest checks; the number of stops.
int SweepCrashes(const CrashSweep& sweep);

}  // namespace kivo::test
