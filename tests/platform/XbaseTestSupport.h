#pragma once
// Helpers of the tests over dBASE/FoxPro tables: the python3-dbf fixture
// script, another program's locks held by a python child, and a snapshot of
// a folder that shows whether anything in it was created or changed.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include "support/TestFiles.h"

namespace kivo::test::xbase {

// The Debian python, which has the modules dbf and dbfread.
inline const std::string kPython = "/usr/bin/python3";

inline std::string FixturePath(const std::string& relative) {
  return std::string(KIVO_FIXTURES_DIR) + "/" + relative;
}

inline std::string ShellQuoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

struct CommandResult {
  int status = -1;  // the exit status; -1 when the command did not end normally
  std::string out;  // its standard output
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Runs a python script of the fixtures with its arguments (each quoted).
inline CommandResult RunScript(const std::string& script, std::initializer_list<std::string> args) {
  std::string command = ShellQuoted(kPython) + " " + ShellQuoted(FixturePath(script));
  for (const std::string& arg : args) command += " " + ShellQuoted(arg);
  return RunCommand(command);
}

// Writes the named tables of xbase/xbase_tables.py into folder.
inline ::testing::AssertionResult MakeTables(const std::string& folder, std::initializer_list<std::string> names) {
  std::string command = ShellQuoted(kPython) + " " + ShellQuoted(FixturePath("xbase/xbase_tables.py")) + " " +
                        ShellQuoted(folder);
  for (const std::string& name : names) command += " " + ShellQuoted(name);
  const CommandResult r = RunCommand(command);
  if (r.status != 0)
    return ::testing::AssertionFailure() << "the fixture script failed (is python3-dbf installed?): " << command;
  return ::testing::AssertionSuccess();
}

// The names, bytes and modification times of the files in a folder.
class FolderSnapshot {
 public:
  FolderSnapshot() = default;
  explicit FolderSnapshot(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      struct stat info {};
      const std::string path = entry.path().string();
      ::lstat(path.c_str(), &info);
      files_[entry.path().filename().string()] =
          Entry{S_ISREG(info.st_mode) ? ReadFileBytes(path) : std::string("(not a file)"),
                info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    }
  }
  bool operator==(const FolderSnapshot& other) const { return files_ == other.files_; }
  std::string Names() const {
    std::string out;
    for (const auto& [name, entry] : files_) out += name + " ";
    return out;
  }

 private:
  struct Entry {
    std::string bytes;
    long long seconds;
    long long nanoseconds;
    bool operator==(const Entry& o) const {
      return std::tie(bytes, seconds, nanoseconds) == std::tie(o.bytes, o.seconds, o.nanoseconds);
    }
  };
  std::map<std::string, Entry> files_;
};

// A python child that holds a lock on a file until the object goes: kind
// "flock-ex", "flock-sh", "lockf" (a write lock on the whole file) or
// "lockf-sh" (a read lock on the whole file).
class LockHolder {
 public:
  LockHolder(const std::string& kind, const std::string& path) {
    const std::string ready = readyDir_.File("ready");
    const std::string command = ShellQuoted(kPython) + " " + ShellQuoted(FixturePath("xbase/locks.py")) +
                                " hold " + ShellQuoted(kind) + " " + ShellQuoted(path) + " " + ShellQuoted(ready);
    child_ = ::popen(command.c_str(), "w");
    for (int i = 0; child_ != nullptr && i < 500 && !FileExists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ready_ = FileExists(ready);
  }
  ~LockHolder() {
    if (child_ != nullptr) ::pclose(child_);  // its input ends: it lets go and exits
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool Ready() const { return ready_; }

 private:
  TempDir readyDir_;
  std::FILE* child_ = nullptr;
  bool ready_ = false;
};

// Whether another program gets flock(LOCK_EX | LOCK_NB) on the file.
inline bool OtherProgramGetsExclusiveLock(const std::string& path) {
  return RunScript("xbase/locks.py", {"try", path}).status == 0;
}

}  // namespace kivo::test::xbase
