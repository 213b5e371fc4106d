#pragma once
// The settings store: one section of the family's settings file HALV2003.INI
// held in memory, with typed getters and setters, the defaults of a new
// section and the check of the critical decision table.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// The application (section) names of the family, by application index.
extern const char* const kAppNames[4];
inline constexpr int kKivoAppIndex = 2;
// The colour of the companion panel when [SuperGADRO] does not set one.
inline constexpr long kDefaultSuperGadroColor = 255;
inline constexpr long kDefaultAIBackgroundColor = 7629762;

// "true" / "false".
std::string BoolToText(bool value);
// Lenient reading: upper-cased; a one-digit text is true only for "1", any
// other one-character text for "T" or "Y"; a longer text only for "TRUE".
bool TextToBool(std::string_view text);

// The values the options dialog shows and gives back.
struct OptionsDialogValues {
  std::string DataPath;
  std::string TablePath;
  std::string BackupPath;
  // Carried to the dialog, never read back by this program.
  long AIBackgroundColor = kDefaultAIBackgroundColor;
};

// How the options dialog ended.
struct OptionsDialogResult {
  bool Ok = false;       // closed with OK
  bool Changed = false;  // the dialog's change flag as it closed
};

// Runs the options dialog modally for the application section, with
// values filled in and taken back into values; fileOpen tells whether a
// record file is open. The windows install it; the store knows no windows.
using OptionsDialogRunner = std::function<OptionsDialogResult(
    const std::string& section, bool fileOpen, OptionsDialogValues& values)>;
// Installs runner (an empty one: no dialog) and returns the one it replaced.
OptionsDialogRunner SetOptionsDialogRunner(OptionsDialogRunner runner);

class TGadroOptions {
 public:
  // fileName's extension is replaced by ".INI". The folder of fileName is
  // the folder of the executable, from which the defaults are made.
  explicit TGadroOptions(const std::string& fileName);

  int AppIndex = -1;
  std::string IniFileName;
  std::string Section;
  // The section's lines, "name=value", in file order.
  std::vector<std::string> Values;
  bool Loaded = false;
  bool Modified = false;
  // The decision table that must lie in the table folder (e.g. TABA.2K9).
  std::string CriticalTable;

  // Reads the section; true when the file held at least one of its lines.
  // Without one, the defaults are set and "Path information not found.
  // Paths set to defaults." is shown. The table path is checked either way.
  bool LoadSection(const std::string& name);
  // Writes every line of Values into the section; other sections, comments
  // and keys it does not hold stay as they are. Shows "Unable to write to
  // INI file." when the file cannot be written (and writes nothing). 0.
  int SaveSection();
  // Writes value to the file at once when key exists in section ("UseAppName"
  // for the loaded one), and sets it in Values; false (nothing written)
  // otherwise.
  bool WriteValueIfExists(const std::string& key, const std::string& value, const std::string& section);
  // False when the last write failed.
  bool LastSaveSucceeded() const { return lastSaveOk_; }

  // Runs the options dialog; true when the values were taken back from it
  // (OK with the change flag set), which also marks the section modified.
  // Without an installed dialog nothing happens and the result is false.
  bool Edit(bool fileOpen);
  // The section's values into the dialog's; marks the section modified.
  void FillDialog(OptionsDialogValues& dialog);
  // The dialog's folders back into the section; a table folder without the
  // critical table is said and reset to the default.
  void ReadDialog(const OptionsDialogValues& dialog);

  void SetDefaults();
  void CheckTablePath();
  // Kinds 'b' and 's' set Values[name]; any other kind sets nothing.
  void SetTypedValue(const std::string& name, const std::string& value, char kind);
  void IndexOfApp(const std::string& section);

  // The text after the first "=" of name's line; empty when absent.
  std::string Value(std::string_view name) const;
  // Replaces name's value in place, appends a new name, removes the line
  // when value is empty.
  void SetValue(std::string_view name, std::string_view value);

  std::string GetDataPath() const { return Value("DataPath"); }
  std::string GetTablePath() const { return Value("TablePath"); }
  std::string GetBackupPath() const { return Value("BackupPath"); }
  std::string GetRUVPath() const { return Value("RUVPath"); }
  std::string GetInfoURL() const { return Value("InfoURL"); }
  const std::string& GetSection() const { return Section; }
  long GetAIBackgroundColor() const;
  bool GetMultipleCauseActive() const { return TextToBool(Value("MultipleCauseActive")); }
  bool GetAutoOpenLastFileOpened() const { return TextToBool(Value("AutoOpenLastFileOpened")); }
  // "Empty" (exactly) reads as the empty text.
  std::string GetLastFileOpened() const;
  bool IsModified() const { return Modified; }

  void SetLastFileOpened(const std::string& path);
  void SetAutoOpenLastFileOpened(bool value);

  // The folder of the executable, ending with "/".
  const std::string& ExeDir() const { return exeDir_; }

 private:
  std::string exeDir_;
  bool lastSaveOk_ = true;
};

// Reads a decimal colour number from section/key of the settings file;
// fallback when it is absent or malformed.
long ReadIniColor(const std::string& iniFileName, const std::string& section, const std::string& key,
                  long fallback);

}  // namespace kivo
