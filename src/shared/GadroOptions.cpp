/*
 * Keeps one section of the settings file in memory as "name=value" lines in Values, and moves them
 * between the file (through IniFile) and the options dialog. LoadSection comes first: it sets
 * Section and AppIndex, fills Values or the defaults, and checks the table folder. SaveSection and
 * WriteValueIfExists each load the file afresh and change only this section's keys. Defaults, the
 * table check and the dialog exchange act only when AppIndex is the Kivo index. The dialog is a
 * function installed from outside.
 */
#include "shared/GadroOptions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/sys/FileNames.h"
#include "shared/IniFile.h"
#include "shared/UserInterface.h"

namespace kivo {
namespace {

// ASCII only: every byte outside 'a'..'z' is returned unchanged, so the locale plays no part.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

using sys::EqualIgnoringAsciiCase;

// "DataPath=/x" gives "DataPath"; a line without "=" is wholly its own name, because find returns
// npos and substr then takes everything.
std::string_view NameOf(std::string_view line) { return line.substr(0, line.find('=')); }

// A decimal integer filling the whole text; false for anything else.
bool ParseDecimal(const std::string& text, long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // errno is cleared because strtol sets it only on a range error; an out-of-range number is
  // refused, and "12x" fails because end stops at 'x'.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  out = value;
  return true;
}

// The file cannot be opened for both reading and writing: it is a folder,
// it refuses the access, or it is marked read-only (no write permission for
// anyone, which even the administrator's runs respect).
bool RefusesReadWrite(const std::string& path) {
  struct stat info {};
  // A file that does not exist gives false, so the caller's IniFile load and save decide what
  // happens.
  if (::stat(path.c_str(), &info) != 0) return false;
  // 0222 tests the write bits of owner, group and others; with all three clear the file counts as
  // read-only even when fopen would succeed.
  if ((info.st_mode & 0222) == 0) return true;
  std::FILE* stream = std::fopen(path.c_str(), "r+b");
  if (stream == nullptr) return true;
  std::fclose(stream);
  return false;
}

constexpr const char* kCannotWrite = "Unable to write to INI file.";

// Function-local static holding the installed runner; it is empty until SetOptionsDialogRunner is
// called.
OptionsDialogRunner& Runner() {
  static OptionsDialogRunner runner;
  return runner;
}

void SayTableMissing(const std::string& table) {
  ShowErrorMessage("Critical KIVO table missing: " + table);
  ShowErrorMessage("Table Path reset to default.");
}

}  // namespace

OptionsDialogRunner SetOptionsDialogRunner(OptionsDialogRunner runner) {
  OptionsDialogRunner previous = std::move(Runner());
  Runner() = std::move(runner);
  return previous;
}

const char* const kAppNames[4] = {"PCGADRO", "SuperGADRO", "Kivo", "GADRO200"};

std::string BoolToText(bool value) { return value ? "true" : "false"; }

// Examples: "1" true, "0" and "5" false, "y" true, "Yes" false (longer than one character and not
// TRUE), "true" true.
bool TextToBool(std::string_view text) {
  if (text.empty()) return false;
  if (text.size() == 1) {
    const char c = Upper(text[0]);
    if (c >= '0' && c <= '9') return c == '1';
    return c == 'T' || c == 'Y';
  }
  return EqualIgnoringAsciiCase(text, "TRUE");
}

// The dot is searched for in the file name only, so a dot in a folder name stays:
// "app.v2/kivo.bin" gives "app.v2/kivo.INI".
TGadroOptions::TGadroOptions(const std::string& fileName) {
  const std::string dir = sys::DirectoryOf(fileName);
  std::string name = sys::FileNameOf(fileName);
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  IniFileName = dir + name + ".INI";
  exeDir_ = dir;
}

// The first matching line wins, compared without ASCII case, so "datapath" finds "DataPath=…"; a
// line without "=" matches on its whole text and yields empty.
std::string TGadroOptions::Value(std::string_view name) const {
  for (const std::string& line : Values) {
    if (EqualIgnoringAsciiCase(NameOf(line), name)) {
      const auto equals = line.find('=');
      return equals == std::string::npos ? std::string() : line.substr(equals + 1);
    }
  }
  return {};
}

// Returning right after erase keeps the invalidated iterator from being used. A replaced line
// keeps the spelling of the name already stored, and an empty value for a name not present adds
// nothing.
void TGadroOptions::SetValue(std::string_view name, std::string_view value) {
  for (auto it = Values.begin(); it != Values.end(); ++it) {
    if (!EqualIgnoringAsciiCase(NameOf(*it), name)) continue;
    if (value.empty())
      Values.erase(it);
    else
      *it = std::string(NameOf(*it)) + "=" + std::string(value);
    return;
  }
  if (!value.empty()) Values.push_back(std::string(name) + "=" + std::string(value));
}

void TGadroOptions::IndexOfApp(const std::string& section) {
  // A case-sensitive exact match; a section matching no name leaves AppIndex as it was (-1 on a
  // new object).
  for (int i = 0; i < 4; ++i)
    if (section == kAppNames[i]) AppIndex = i;
}

bool TGadroOptions::LoadSection(const std::string& name) {
  Section = name;
  Modified = false;
  IndexOfApp(name);

  IniFile ini(IniFileName);
  // Values is cleared so that lines of a previously loaded section do not survive.
  Values.clear();
  if (ini.Load()) {
    for (const auto& [key, value] : ini.SectionValues(name)) Values.push_back(key + "=" + value);
  } else {
    // A settings file that is there but cannot be read is named, with the
    // reason, before the defaults take its place.
    const int error = errno;
    // error was taken from errno before this call, so the message box cannot change it first.
    ShowErrorMessage(FileErrorText(7, sys::ResolveExistingPath(IniFileName)) + "\n" + sys::OpenErrorText(error));
  }

  // A missing file loads as empty without error, so it lands here in the defaults branch without a
  // file message; Loaded is left as it was when nothing is found.
  const bool found = !Values.empty();
  if (found) {
    Loaded = true;
  } else {
    SetDefaults();
    ShowErrorMessage("Path information not found. Paths set to defaults.");
  }
  // Also runs after the defaults, so a default table folder without the critical table is reported
  // too.
  CheckTablePath();
  return found;
}

// Returns 0 in every case; callers learn the outcome from LastSaveSucceeded, which is cleared
// first so that every early return leaves it false.
int TGadroOptions::SaveSection() {
  lastSaveOk_ = false;
  const std::string path = sys::ResolveExistingPath(IniFileName);
  IniFile ini(path);
  // A missing file passes both tests and is created holding only this section.
  if (RefusesReadWrite(path) || !ini.Load()) {
    ShowErrorMessage(kCannotWrite);
    return 0;
  }
  for (const std::string& line : Values) {
    const auto equals = line.find('=');
    // Lines without "=" are skipped; keys the file holds but Values lacks are not removed from the
    // file.
    if (equals == std::string::npos) continue;
    ini.WriteString(Section, line.substr(0, equals), line.substr(equals + 1));
  }
  // A failed write leaves the file as it was and is said, never taken as
  // written.
  if (!ini.Save()) {
    ShowErrorMessage(kCannotWrite);
    return 0;
  }
  lastSaveOk_ = true;
  return 0;
}

bool TGadroOptions::WriteValueIfExists(const std::string& key, const std::string& value,
                                       const std::string& section) {
  // "UseAppName" selects the loaded section; any other text names a section literally.
  const std::string target = section == "UseAppName" ? Section : section;
  const std::string path = sys::ResolveExistingPath(IniFileName);
  IniFile ini(path);
  // Only an existing key is written; a missing file loads empty, so nothing is written and the
  // result is false.
  if (!ini.Load() || !ini.KeyExists(target, key)) return false;
  ini.WriteString(target, key, value);
  // The change exists only in memory until Save, so a refusal here leaves both the file and Values
  // untouched.
  if (RefusesReadWrite(path) || !ini.Save()) {
    ShowErrorMessage(kCannotWrite);
    return false;
  }
  // Values mirrors the loaded section only, so a write to another section leaves it alone.
  if (target == Section) SetValue(key, value);
  return true;
}

void TGadroOptions::SetDefaults() {
  if (AppIndex != kKivoAppIndex) {
    // The family's other applications keep their own defaults; this program
    // only ever loads its own section.
    return;
  }
  // Built from the executable folder: with exeDir_ "/opt/kivo/", DataPath becomes
  // "/opt/kivo/Data". Lines from the file with other names stay.
  SetValue("DataPath", exeDir_ + "Data");
  SetValue("TablePath", exeDir_ + "Tables");
  SetValue("BackupPath", exeDir_ + "Backup");
  // With no folder known, RUVPath becomes "./", while the other paths become the bare relative
  // names.
  SetValue("RUVPath", exeDir_.empty() ? std::string("./") : exeDir_);
  SetValue("DictionaryActive", BoolToText(true));
  SetValue("CoderStatActive", BoolToText(false));
  SetValue("UseAliasLookup", BoolToText(false));
  SetValue("AIBackgroundColor", std::to_string(kDefaultAIBackgroundColor));
  SetValue("AutoOpenLastFileOpened", BoolToText(true));
}

void TGadroOptions::CheckTablePath() {
  if (AppIndex != kKivoAppIndex) return;
  // TablePath "/t" and table "TABA.2K9" give "/t/TABA.2K9".
  if (sys::FindExistingFile(GetTablePath() + "/" + CriticalTable)) return;
  SetValue("TablePath", exeDir_ + "Tables");
  SayTableMissing(CriticalTable);
}

bool TGadroOptions::Edit(bool fileOpen) {
  // A copy, so that the runner stays alive even if it replaces itself through
  // SetOptionsDialogRunner while it runs.
  const OptionsDialogRunner runner = Runner();
  if (!runner) return false;
  OptionsDialogValues values;
  FillDialog(values);
  const OptionsDialogResult result = runner(Section, fileOpen, values);
  // Replaces the true set by FillDialog with the dialog's flag even when it was cancelled.
  Modified = result.Changed;
  if (result.Ok && result.Changed) ReadDialog(values);
  return Modified;
}

void TGadroOptions::FillDialog(OptionsDialogValues& dialog) {
  // Set before the application check, so sections of other applications are marked too.
  Modified = true;
  if (AppIndex != kKivoAppIndex) return;
  dialog.DataPath = GetDataPath();
  dialog.TablePath = GetTablePath();
  dialog.BackupPath = GetBackupPath();
  dialog.AIBackgroundColor = GetAIBackgroundColor();
}

void TGadroOptions::ReadDialog(const OptionsDialogValues& dialog) {
  if (AppIndex != kKivoAppIndex) return;
  SetValue("DataPath", dialog.DataPath);
  // A folder without the critical table falls back to the executable's Tables folder, not to the
  // previous table path.
  if (sys::FindExistingFile(dialog.TablePath + "/" + CriticalTable)) {
    SetValue("TablePath", dialog.TablePath);
  } else {
    SayTableMissing(CriticalTable);
    SetValue("TablePath", exeDir_ + "Tables");
  }
  SetValue("BackupPath", dialog.BackupPath);
}

void TGadroOptions::SetTypedValue(const std::string& name, const std::string& value, char kind) {
  if (kind == 'b' || kind == 's') SetValue(name, value);
}

long TGadroOptions::GetAIBackgroundColor() const {
  long color = kDefaultAIBackgroundColor;
  // Decimal only: "0x10" gives the default, while a parsed 0 is kept.
  return ParseDecimal(Value("AIBackgroundColor"), color) ? color : kDefaultAIBackgroundColor;
}

std::string TGadroOptions::GetLastFileOpened() const {
  std::string value = Value("LastFileOpened");
  // Exact case: "empty" is returned as it stands.
  return value == "Empty" ? std::string() : value;
}

void TGadroOptions::SetLastFileOpened(const std::string& path) {
  // "Empty" is stored because SetValue would remove the line for an empty value.
  SetValue("LastFileOpened", path.empty() ? std::string("Empty") : path);
  Modified = true;
}

void TGadroOptions::SetAutoOpenLastFileOpened(bool value) {
  SetValue("AutoOpenLastFileOpened", BoolToText(value));
  Modified = true;
}

long ReadIniColor(const std::string& iniFileName, const std::string& section, const std::string& key,
                  long fallback) {
  IniFile ini(iniFileName);
  // A missing file loads as empty, so ReadString finds nothing and the fallback is returned.
  if (!ini.Load()) return fallback;
  const auto text = ini.ReadString(section, key);
  long color = fallback;
  return text && ParseDecimal(*text, color) ? color : fallback;
}

}  // namespace kivo
