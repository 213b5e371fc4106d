#pragma once
// What the record editor's model needs from outside when it works on files:
// the run's files and names, the folder of its TEMPREJ work files and the
// companion-record view. The editor's window fills these in (the companion
// view through SuperViewLookupFactory); tests use their own stand-ins.
#include <functional>
#include <memory>
#include <string>

#include "editor/EditMode.h"

namespace kivo::engine {
class RunFiles;
}

namespace kivo::editor {

// The companion product's version of a certificate, as the editor looks it
// up: the calls the model makes on the companion-record view. The window's
// adapter owns the view and gives the form its display strings.
class CompanionLookup {
 public:
  virtual ~CompanionLookup() = default;

  // Opens the companion table name (a file name) in folder (joined as
  // given); true when certificates can be looked up.
  virtual bool Open(const std::string& name, const std::string& folder) = 0;
  // Closes the tables.
  virtual void Close() = 0;
  // -1 not found; 1 found; 2 found in its additional-information version
  // (or, while the original is asked for, in the main table).
  virtual int FindCertificate(const std::string& certificate) = 0;
  // The record found last into the display strings.
  virtual void LoadDisplayFields() = 0;
  // The display strings of "not found".
  virtual void SetNotFound() = 0;
  // The record file's path with the extension ".DBF".
  virtual std::string DbfName() const = 0;
  // Whether DbfName existed when the view was created.
  virtual bool DbfExists() const = 0;
  // After a failed Open: the main table object exists and its database
  // context reports 70, the companion product holding the table.
  virtual bool MainTableHeld() const = 0;
};

// Makes the view for the record file fileName opened in mode.
using CompanionLookupFactory =
    std::function<std::unique_ptr<CompanionLookup>(const std::string& fileName, TEditMode mode)>;

struct EditorEnvironment {
  // The run's files and names; SharedRunFiles() when null.
  engine::RunFiles* runFiles = nullptr;
  // The folder of the TEMPREJ files, ending with "/"; empty: the folder of
  // the file the editor is opened on (the data folder).
  std::string workDirectory;
  // Without a factory the editor has no companion view.
  CompanionLookupFactory companion;
};

// The names of the editor's files.
inline constexpr const char* kRejectWorkName = "TEMPREJ.KRJ";
inline constexpr const char* kRejectWorkRecoveryName = "TEMPREJ.SWC";
inline constexpr const char* kRejectWorkClosedName = "TEMPREJ.$KI";
inline constexpr const char* kRejectWorkReplacedName = "TEMPREJ.KR$";
// The name of the reject list that TEMPREJ.SWC was written for.
inline constexpr const char* kRejectWorkRecoveryOriginName = "TEMPREJ.SWN";
inline constexpr const char* kInputBackupName = "KIVOIN.BAK";
inline constexpr const char* kOldRejectListName = "TEMP$$$.KRJ";

}  // namespace kivo::editor
