#pragma once
// One table of the companion product's database as one object: it allocates
// the record class of its kind, opens the table, tells the user why a table
// cannot be used (or keeps quiet, for the kind that tests whether the
// companion product holds the table), reads the table's .HDR header file and
// then finds certificates in it.
#include <memory>
#include <string>

#include "companion/CompanionTables.h"
#include "companion/FlatRecords.h"
#include "companion/GadroHeader.h"
#include "platform/xbase/XbaseTable.h"

namespace kivo::companion {

enum GadroFileType : int {
  gftSuper = 0,        // certificate table, with messages and the old-format question
  gftPcGadro = 1,      // the PC edition's certificate table
  gftSuperQuiet = 5,   // certificate table, without any message
  gftBbd = 10,
  gftState = 11,
  gftExtErn = 12,
  gftDict = 13,
  gftErn = 14,
  gftThesaur = 15,
  gftRule = 16,
  gftGadTime = 17,
};

// The message for a companion table at path that the opener refused with
// result: the file and why it cannot be used.
std::string UnusableTableText(const std::string& path, int result);

class TGadroFile {
 public:
  // Opens the table Name (a file name) in Folder as a table of FileType,
  // through the kit context Context (not owned). Afterwards IsOpen tells
  // whether it is open. executablePath decides whether the header's state
  // code is converted (the running program's by default).
  TGadroFile(xbase::Context* Context, const std::string& Name, const std::string& Folder, GadroFileType FileType,
             const std::string& executablePath = RunningExecutablePath());
  ~TGadroFile();
  TGadroFile(const TGadroFile&) = delete;
  TGadroFile& operator=(const TGadroFile&) = delete;

  // Allocate and free the record class of FileType.
  void CreateTables();
  void DeleteTables();
  // Closes the table; the object is then not open.
  void Close();

  // Kinds gftSuper and gftSuperQuiet: 0 when Cert (six characters) was found
  // and read into Rec, -1 when not; 0 at once for other kinds.
  int FindSuperRecord(SuperRecord& Rec, const std::string& Cert);
  // Order 1 CERT_TAG, 2 DEL_TAG, 3 REJ_TAG, any other the record order; the
  // order is selected only when the table holds records. False for the
  // kinds other than the certificate tables.
  bool SelectOrder(int Order);

  int FirstSuperRecord(SuperRecord& Rec);
  int LastSuperRecord(SuperRecord& Rec);
  int NextSuperRecord(SuperRecord& Rec);
  int FirstPcRecord(PcRecord& Rec);
  int LastPcRecord(PcRecord& Rec);
  int NextPcRecord(PcRecord& Rec);

  // The current record into the flat record.
  void ReadSuperRecord(SuperRecord& Rec);
  void ReadPcRecord(PcRecord& Rec);

  xbase::Context* Context;
  std::unique_ptr<BBD_TBL> Bbd;
  std::unique_ptr<DICT_TBL> Dict;
  std::unique_ptr<ERN_TBL> Ern;
  std::unique_ptr<EXT_ERN_TBL> ExtErn;
  std::unique_ptr<GADTIME_TBL> GadTime;
  std::unique_ptr<PCGADRO_TBL> PcGadro;
  std::unique_ptr<RULE_TBL> Rule;
  std::unique_ptr<STATE_TBL> State;
  std::unique_ptr<SUPGADRO_TBL> SupGadro;
  std::unique_ptr<THESAUR_TBL> Thesaur;
  std::string HeaderName;  // the .HDR file's name (kinds 0, 1 and 5)
  std::unique_ptr<TGadroHeader> Header;
  GadroHeaderValues HeaderValues;
  // The header was read and none of shipment, lot, section, data year, state
  // code and coder status is blank.
  bool HeaderComplete = false;
  bool IsOpen = false;
  std::string FullPath;  // Folder and Name joined with "/"
  GadroFileType FileType;
  std::string Folder;

 private:
  // The allocated record class of FileType; null when there is none.
  RecordClass* Table() const;
  void OpenSuper();
  void OpenSuperQuietly();
  void OpenPc();
  template <typename T>
  void OpenSmall(T& table);
  // Shows text and resets the context's errorCode.
  void Tell(const std::string& text);
  // The table is open: its order, its header.
  void Opened();

  std::string executablePath_;
};

}  // namespace kivo::companion
