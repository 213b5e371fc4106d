#pragma once
// A program folder with settings, a tables folder holding a small state
// list, a data folder and a backup folder, and the application object over
// them (started as for a command-line run, so that it writes nothing back),
// with the scripted user interface installed.
#include <sys/stat.h>

#include <map>
#include <string>

#include "app/core/Kivo.h"
#include "shared/Edition.h"
#include "shared/ScriptedUserInterface.h"
#include "support/TestFiles.h"

namespace kivo::app::test_support {

// A CertificateRecord line: data year 2009, state NY, certificate cert,
// coder status 1, lot 0012, section 3, shipment 012, twelve "0", blanks,
// column 44 "0"; then the columns of cols (from 1) set.
inline std::string Record(const std::string& cert, const std::map<int, char>& cols = {},
                          std::size_t width = 261) {
  std::string line = "2009NY" + cert + "100123012" + std::string(12, '0');
  line.resize(width, ' ');
  if (width >= 44) line[43] = '0';
  for (const auto& [column, ch] : cols) line[static_cast<std::size_t>(column - 1)] = ch;
  return line;
}

struct KivoFixture {
  kivo::test::TempDir dir;
  ScriptedUserInterface ui;
  ScopedUserInterface scope{ui};
  std::unique_ptr<TKivo> kivo;

  explicit KivoFixture(const Edition& edition = kEdition2009) {
    SetCurrentEdition(edition);
    ::mkdir(dir.File("Tables").c_str(), 0755);
    ::mkdir(dir.File("Data").c_str(), 0755);
    ::mkdir(dir.File("Backup").c_str(), 0755);
    kivo::test::WriteFileBytes(dir.File(std::string("Tables/TABA") + edition.tableSuffix), "x");
    kivo::test::WriteFileBytes(dir.File("Tables/States03.txt"),
                               "NY3636New York\r\nNJ3434New Jersey\r\nCA0606California\r\n");
    kivo::test::WriteFileBytes(dir.File("HALV2003.INI"), "[Kivo]\r\nTablePath=" + dir.File("Tables") +
                                                             "\r\nDataPath=" + dir.File("Data") +
                                                             "\r\nBackupPath=" + dir.File("Backup") + "\r\n");
    kivo = std::make_unique<TKivo>(dir.path(), true);
    ui.Clear();
  }

  // Makes Data/<name> the open file with the given lines (each ending with
  // CR LF).
  std::string Open(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = Data(name);
    kivo::test::WriteFileBytes(path, Lines(lines));
    kivo->FileName = path;
    kivo->FileIsOpen = true;
    return path;
  }
  std::string Data(const std::string& name) const { return dir.File("Data/" + name); }
  static std::string Lines(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    return bytes;
  }
};

}  // namespace kivo::app::test_support
