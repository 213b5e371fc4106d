// kivo-bench: runs one phase of the batch on a named input file, for the
// benchmark (scripts/bench.sh) while it times each phase on its own.
//
//   kivo-bench select <tables folder> <input .KIN>
//   kivo-bench translate <tables folder> <input .KIN>
//
// "select" runs the selection over the input as the command-line batch does
// (rejected records go to the .VIN file); "translate" translates the .VIN
// file that the selection wrote. The 2010 edition's tables are used. Any
// message box text goes to standard error, and the program's peak resident
// size as its last line there ("peak memory N KB"); the exit status is 0
// when the phase completed.
#include <sys/resource.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "engine/RunFiles.h"
#include "engine/SelectionRun.h"
#include "engine/VelstanBatch.h"
#include "shared/Edition.h"

namespace {

int Finish(int status) {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) == 0) std::fprintf(stderr, "peak memory %ld KB\n", usage.ru_maxrss);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kivo-bench select|translate <tables folder> <input .KIN>\n";
    return 2;
  }
  const std::string phase = argv[1];
  std::string tables = argv[2];
  if (!tables.empty() && tables.back() != '/') tables += '/';
  kivo::SetCurrentEdition(kivo::kEdition2010);
  kivo::engine::RunFiles& files = kivo::engine::SharedRunFiles();
  files.SetRunFileNames(argv[3], tables);
  if (phase == "select") {
    kivo::engine::SelectionRun& run = kivo::engine::SharedSelectionRun();
    run.CommandLineMode = true;
    const int result = run.RunSelection();
    std::fprintf(stderr, "selection: %d records, result %d\n", static_cast<int>(run.RecordCount()), result);
    return Finish(result == kivo::engine::kRunComplete ? 0 : 1);
  }
  if (phase == "translate") {
    const int result = kivo::engine::RunVelstanOnOutput(false);
    return Finish(result == kivo::engine::kVelstanDone ? 0 : 1);
  }
  std::cerr << "unknown phase " << phase << "\n";
  return 2;
}
