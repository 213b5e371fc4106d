#pragma once
// The companion-record view: for the record file that is open, it finds the
// companion product's version of one certificate and turns it into the 21
// display strings and five flags of the record editor's companion panel.
//
// It looks in the companion table (the record file's base name with .DBF),
// in the additional-information table (the base name followed by A, .DBF)
// and, when there is no .DBF file, in the companion's text export (.SEX).
// A companion table that the companion product holds makes Open fail
// without a message, with 70 in the context's errorCode.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "companion/FlatRecords.h"
#include "companion/GadroFile.h"
#include "companion/GadroHeader.h"
#include "platform/xbase/XbaseTable.h"

namespace kivo::companion {

class TSuperView {
 public:
  // FileName is the record file's path; Mode is not used. executablePath
  // decides whether the tables' header files convert state codes (the
  // running program's by default).
  TSuperView(const std::string& FileName, int Mode, const std::string& executablePath = RunningExecutablePath());
  ~TSuperView();
  TSuperView(const TSuperView&) = delete;
  TSuperView& operator=(const TSuperView&) = delete;

  // Name is the companion table's file name, Folder its folder ending with
  // "/" (the two are joined as they are). True when certificates can be
  // looked up: the companion table is open, or (without a .DBF file) the
  // .SEX export was read and holds no additional information.
  bool Open(const std::string& Name, const std::string& Folder);
  // Closes and frees the table objects; a second call does nothing.
  void Close();

  // Cert is the six-character certificate number. -1 not found; 1 found in
  // the companion table or the .SEX file; 2 found in the
  // additional-information table, or, while ShowOriginal is set, in the
  // companion table. The record found is in Record.
  int FindCertificate(const std::string& Cert);
  // Record into the display strings and the flags.
  void LoadDisplayFields();
  // The display strings and flags of a certificate that was not found;
  // Record stays.
  void SetNotFound();

  // Used by Open and FindCertificate.
  // Sorts the .SEX lines; false, after its message, when they hold the
  // marker of additional-information records.
  bool CheckSexFile();
  // The index of the first .SEX line whose columns 7-12 are Cert (parsed
  // into Record), -1 when none.
  int FindInSexFile(const std::string& Cert);
  // The .SEX line of that index into Record.
  void ParseSexLine(int Index);
  // Blanks, an optional sign and digits give the number without leading
  // zeros; anything else "999".
  static std::string FormatAgeValue(std::string_view Digits);
  // The unit word of an age unit digit.
  static std::string AgeUnitName(std::string_view UnitDigit);

  std::string DbfName;  // the record file's path with the extension ".DBF"
  bool DbfExists = false;
  bool ShowOriginal = false;
  int AiPanelColor = 0;  // set by the creators, used by the record editor

  std::string Sex, Age, Unit, DOD;
  std::string CauseA, DurA, CauseB, DurB, CauseC, DurC, CauseD, DurD;
  std::string InjDesc, Part2, DoInj, Plinj, DoSurg, Tobacco, Pregnant, PlinjTxt, TranSpec;
  bool AttrLineB = false, AttrLineC = false, AttrLineD = false, AttrPart2 = false, AttrBit5 = false;

  std::unique_ptr<xbase::Context> Context;  // shared by both table objects
  std::unique_ptr<TGadroFile> MainFile;     // the companion table, quiet kind
  std::unique_ptr<TGadroFile> AiFile;       // the additional-information table
  SuperRecord Record;
  std::unique_ptr<std::vector<std::string>> SexLines;  // sorted; null in table mode
  std::string AiFileName;
  std::string AiFilePath;

 private:
  std::string executablePath_;
};

}  // namespace kivo::companion
