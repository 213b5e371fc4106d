// kivo-tablebuild: builds decision-table files from their readable sources
// and checks built tables.
//
//   kivo-tablebuild build <source> <table>       build one table
//   kivo-tablebuild check <table>...             check built tables
//   kivo-tablebuild build-dir <srcdir> <outdir>  build every <table>.src
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tablebuild/TableBuilder.h"

namespace fs = std::filesystem;
using kivo::tablebuild::CheckTable;
using kivo::tablebuild::LayoutFor;
using kivo::tablebuild::WriteTableFile;

namespace {

// Read in binary so the bytes arrive unchanged; only a file that cannot be opened or a hard read
// error gives false, and an empty file gives empty bytes.
bool ReadWhole(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  bytes = s.str();
  return !in.bad();
}

int Usage() {
  std::cerr << "usage: kivo-tablebuild build <source> <table>\n"
               "       kivo-tablebuild check <table>...\n"
               "       kivo-tablebuild build-dir <source folder> <table folder>\n";
  return 2;
}

// The table's kind comes from tablePath's name, not from the source's.
bool Build(const std::string& sourcePath, const std::string& tablePath) {
  std::string source;
  if (!ReadWhole(sourcePath, source)) {
    std::cerr << "cannot read " << sourcePath << "\n";
    return false;
  }
  std::string error;
  if (!WriteTableFile(tablePath, source, error)) {
    std::cerr << sourcePath << ": " << error << "\n";
    return false;
  }
  return true;
}

// Each fault is printed on its own line; the table passes only when there are none.
bool Check(const std::string& tablePath) {
  const auto* layout = LayoutFor(tablePath);
  if (layout == nullptr) {
    std::cerr << tablePath << ": no table kind is named so\n";
    return false;
  }
  std::string bytes;
  if (!ReadWhole(tablePath, bytes)) {
    std::cerr << "cannot read " << tablePath << "\n";
    return false;
  }
  auto faults = CheckTable(*layout, bytes);
  for (const auto& fault : faults) std::cerr << tablePath << ": " << fault << "\n";
  return faults.empty();
}

// Only regular files ending in ".src" directly in the folder are built, sorted so the builds and
// their messages come in a fixed order.
bool BuildDir(const std::string& sourceDir, const std::string& outDir) {
  std::vector<fs::path> sources;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sourceDir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".src") sources.push_back(entry.path());
  // A folder that cannot be opened leaves the loop empty, and its error is reported here.
  if (ec) {
    std::cerr << "cannot read folder " << sourceDir << ": " << ec.message() << "\n";
    return false;
  }
  std::sort(sources.begin(), sources.end());
  bool ok = true;
  for (const auto& source : sources) {
    // TABA.2K9.src builds TABA.2K9.
    std::string tableName = source.stem().string();
    // Build is called before "&& ok", so every source is still built after a failure.
    ok = Build(source.string(), (fs::path(outDir) / tableName).string()) && ok;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Exit status is 0 on success, 1 when any table failed, and 2 from Usage for a wrong command
  // line.
  if (args.size() == 3 && args[0] == "build") return Build(args[1], args[2]) ? 0 : 1;
  if (args.size() >= 2 && args[0] == "check") {
    bool ok = true;
    // Every table is checked even after one fails, so all faults are reported in one run.
    for (std::size_t i = 1; i < args.size(); ++i) ok = Check(args[i]) && ok;
    return ok ? 0 : 1;
  }
  if (args.size() == 3 && args[0] == "build-dir") return BuildDir(args[1], args[2]) ? 0 : 1;
  return Usage();
}
