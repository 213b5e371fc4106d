#include "platform/sys/FileOperations.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace kivo::sys {

namespace {

struct Seam {
  FileOperationObserver observer;
  long crashAt = 0;  // 0: off
  bool kill = false;
  long count = 0;
  bool durable = true;
};

Seam& TheSeam() {
  static Seam seam;
  return seam;
}

}  // namespace

void SetFileOperationObserver(FileOperationObserver observer) { TheSeam().observer = std::move(observer); }

void CountFileOperation(FileOperation kind, std::string_view what) {
  Seam& seam = TheSeam();
  if (seam.observer) seam.observer(kind, what);
  if (kind == FileOperation::Sync || seam.crashAt <= 0 || ++seam.count < seam.crashAt) return;
  if (seam.kill) ::kill(::getpid(), SIGKILL);
  ::_exit(kCrashExitStatus);
}

void SetCrashAtFileOperation(long n, bool kill) {
  Seam& seam = TheSeam();
  seam.crashAt = n > 0 ? n : 0;
  seam.kill = kill;
  seam.count = 0;
}

void SetCrashHookFromEnvironment() {
  const char* at = std::getenv("KIVO_CRASH_AT");
  if (at == nullptr) return;
  const char* kill = std::getenv("KIVO_CRASH_KILL");
  SetCrashAtFileOperation(std::atol(at), kill != nullptr && std::string_view(kill) == "1");
}

void SetDurableCommits(bool on) { TheSeam().durable = on; }

bool DurableCommits() { return TheSeam().durable; }

bool SyncDescriptor(int fd, std::string_view what) {
  if (!TheSeam().durable) return true;
  CountFileOperation(FileOperation::Sync, what);
  return ::fsync(fd) == 0;
}

}  // namespace kivo::sys
