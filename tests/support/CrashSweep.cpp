/*
 * Snapshots folders, runs operations in forked children with the file layer's stop hook set, and
 * sweeps the stop point over 1, 2, 3 and so on. Before each stop point SweepCrashes restores the
 * before snapshot. It checks the stopped folder against the before and after snapshots, then
 * reruns or recovers and expects the after snapshot. The loop ends when a run finishes without
 * stopping, or at the first gtest failure, and the folder is left in its before-state.
 */
#include "support/CrashSweep.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>

#include "platform/sys/FileCommit.h"
#include "support/TestFiles.h"

namespace kivo::test {

namespace {

// The folder is joined to each name without a separator, so the folder must end in one.
void RestoreFolder(const std::string& folder, const FolderState& state) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry.path());
  for (const auto& [name, bytes] : state) ASSERT_TRUE(WriteFileBytes(folder + name, bytes)) << name;
}

// Returns nullopt for a missing file, which keeps it apart from an empty file.
std::optional<std::string> Version(const FolderState& state, const std::string& name) {
  const auto found = state.find(name);
  if (found == state.end()) return std::nullopt;
  return found->second;
}

// Shows only sizes, so that failure messages stay short.
std::string Shown(const std::optional<std::string>& version) {
  return version ? std::to_string(version->size()) + " bytes" : "missing";
}

}  // namespace

FolderState ReadFolderState(const std::string& folder) {
  FolderState state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // A family's lock file is not one of its files: a stopped holder leaves
    // it, and the next holder takes it over and removes it.
    if (name.starts_with('.') && name.ends_with(".lock")) continue;
    if (entry.is_symlink()) {
      state[name] = "<link>";
    } else if (entry.is_directory()) {
      state[name] = "<folder>";
    } else {
      state[name] = ReadFileBytes(entry.path().string());
    }
  }
  return state;
}

int RunInChild(const std::function<void()>& fn, long crashAt) {
  // Flushes stdio buffers before fork so that output still buffered is not written a second time
  // by the child.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    // The hooks are set only in the child, so the parent's file layer is unchanged. A crashAt of 0
    // means no stop.
    sys::SetCrashAtFileOperation(crashAt);
    sys::SetDurableCommits(false);
    fn();
    ::_exit(0);
  }
  int status = 0;
  // -1 covers a failed fork, a failed wait and a child that ended by a signal.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

int SweepCrashes(const CrashSweep& sweep) {
  const FolderState before = ReadFolderState(sweep.folder);
  for (const auto& [name, bytes] : before) EXPECT_NE(bytes, "<folder>") << "the before-state holds files only";
  // The uninterrupted run gives the after snapshot that every stopped run is judged against.
  EXPECT_EQ(RunInChild(sweep.operation), 0);
  const FolderState after = ReadFolderState(sweep.folder);
  EXPECT_NE(before, after) << "the operation changes nothing";

  int stops = 0;
  // Stopping at the first failure keeps one fault from being reported again for every later stop
  // point.
  for (long n = 1; !::testing::Test::HasFailure(); ++n) {
    RestoreFolder(sweep.folder, before);
    const int status = RunInChild(sweep.operation, n);
    if (status == 0) break;
    EXPECT_EQ(status, sys::kCrashExitStatus) << "stop " << n;
    ++stops;

    // Every file under its real name is the previous or the new version;
    // our staging folders are not files of the family.
    const FolderState stopped = ReadFolderState(sweep.folder);
    // The names are collected over all three snapshots, so a file that exists in only one of them
    // is still checked. The ".kivo-" staging entries are skipped.
    std::set<std::string> names;
    for (const FolderState* state : {&before, &after, &stopped})
      for (const auto& [name, bytes] : *state)
        if (name.rfind(".kivo-", 0) != 0) names.insert(name);
    for (const std::string& name : names) {
      const auto version = Version(stopped, name);
      EXPECT_TRUE(version == Version(before, name) || version == Version(after, name))
          << "stop " << n << ": " << name << " is " << Shown(version) << ", before " << Shown(Version(before, name))
          << ", after " << Shown(Version(after, name));
    }

    if (sweep.recover) {
      EXPECT_EQ(RunInChild(sweep.recover), 0);
      // The operation is rerun only when recovery rolled back to the before-state; otherwise
      // recovery alone must have produced the after snapshot.
      if (ReadFolderState(sweep.folder) == before) EXPECT_EQ(RunInChild(sweep.operation), 0);
    } else {
      EXPECT_EQ(RunInChild(sweep.operation), 0);
    }
    EXPECT_TRUE(ReadFolderState(sweep.folder) == after) << "stop " << n << ": the results differ from an uninterrupted run's";
  }
  RestoreFolder(sweep.folder, before);
  EXPECT_GT(stops, 0);
  // Setting KIVO_SWEEP_COUNT prints the number of stop points to stderr.
  if (std::getenv("KIVO_SWEEP_COUNT")) std::fprintf(stderr, "stops: %d\n", stops);
  return stops;
}

}  // namespace kivo::test
