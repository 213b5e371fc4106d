/*
 * Opens one companion table chosen by GadroFileType, tells the user why a table cannot be used,
 * and walks the certificate tables record by record into flat records. The constructor creates
 * only the table object of its type and opens it; on success, Opened selects the certificate tag
 * and reads the header file named after the table. Table() maps the type to that one object, and
 * the later calls go through it or through the matching pointer, which stays null for the other
 * types. A told message clears the context's errorCode; an untold failure is left there.
 */
#include "companion/GadroFile.h"

#include "companion/PleaseWait.h"
#include "companion/TextFiles.h"
#include "engine/RecordUtilities.h"
#include "platform/sys/FileNames.h"
#include "shared/UserInterface.h"

namespace kivo::companion {

namespace {

// The companion product's own bookkeeping tables, refused by name (letter
// case counts).
bool IsInternalTable(const std::string& fileName) {
  // Compares the bare file name exactly, so a lower-case "gadtime.dbf" is not refused.
  return fileName == "GADTIME.DBF" || fileName == "MASTTIME.DBF";
}

// Replaces a ".DBF" ending in any letter case with ".HDR" and appends it otherwise: "ABC.dbf" and
// "ABC" both give "ABC.HDR".
std::string HeaderNameOf(const std::string& name) {
  if (name.size() >= 4 && EqualIgnoringAsciiCase(std::string_view(name).substr(name.size() - 4), ".DBF"))
    return name.substr(0, name.size() - 4) + ".HDR";
  return name + ".HDR";
}

// The opener's result "open, a key was not unique".
constexpr int kResultNotUnique = 20;
constexpr int kResultLocked = 50;

}  // namespace

// Builds the sentence told for a failed open; a result without a case of its own is named by its
// number.
std::string UnusableTableText(const std::string& path, int result) {
  std::string why;
  switch (result) {
    case xbase::kErrorData: why = "it is not a FoxPro table."; break;
    case xbase::kErrorMemoOpen:
      // The memo file is the table's path with its extension replaced by .FPT, shown without its
      // folder.
      why = "its memo file " + sys::FileNameOf(engine::ReplaceExtension(path, ".FPT")) +
            " is missing or cannot be read.";
      break;
    case xbase::kErrorFieldName: why = "it is not a SuperGADRO table."; break;
    case ErrOldFormat: why = "it has the old SuperGADRO format (2002.03 or earlier)."; break;
    case xbase::kResultNoOpen: why = "it is in use by another program or cannot be read."; break;
    case xbase::kResultNoCreate: why = "it does not exist."; break;
    default: why = "error " + std::to_string(result) + "."; break;
  }
  return path + " could not be used: " + why;
}

// Only the certificate types get a header name, which Opened uses. CreateTables must run before
// the open so that the pointer the open uses exists.
TGadroFile::TGadroFile(xbase::Context* Context, const std::string& Name, const std::string& Folder,
                       GadroFileType FileType, const std::string& executablePath)
    : Context(Context), FullPath(JoinFolder(Folder, Name)), FileType(FileType), Folder(Folder),
      executablePath_(executablePath) {
  // The kit's default code for a duplicate key in a unique tag (20) has no
  // counterpart here: the tags are built in memory and keep the first record
  // of a key without a result.
  if (FileType == gftSuper || FileType == gftPcGadro || FileType == gftSuperQuiet) HeaderName = HeaderNameOf(Name);
  CreateTables();
  switch (FileType) {
    case gftSuper: OpenSuper(); break;
    case gftSuperQuiet: OpenSuperQuietly(); break;
    case gftPcGadro: OpenPc(); break;
    case gftBbd: OpenSmall(*Bbd); break;
    case gftState: OpenSmall(*State); break;
    case gftExtErn: OpenSmall(*ExtErn); break;
    case gftDict: OpenSmall(*Dict); break;
    case gftErn: OpenSmall(*Ern); break;
    case gftThesaur: OpenSmall(*Thesaur); break;
    case gftRule: OpenSmall(*Rule); break;
    case gftGadTime: OpenSmall(*GadTime); break;
  }
}

// Closes whichever of the ten tables exists and is valid; only the one of FileType was created,
// and the others are null. The header is released before the tables.
TGadroFile::~TGadroFile() {
  for (RecordClass* table : std::initializer_list<RecordClass*>{Bbd.get(), Dict.get(), Ern.get(), ExtErn.get(),
                                                                GadTime.get(), PcGadro.get(), Rule.get(),
                                                                State.get(), SupGadro.get(), Thesaur.get()}) {
    if (table != nullptr && table->Data.IsValid()) {
      table->Data.Close();
      IsOpen = false;
    }
  }
  Header.reset();
  DeleteTables();
}

// Shows the message, then clears the context's errorCode, so a failure that has been told is no
// longer reported there.
void TGadroFile::Tell(const std::string& text) {
  ShowErrorMessage(text);
  Context->errorCode = 0;
}

// An internal table is refused without a message and without setting any errorCode here.
void TGadroFile::OpenSuperQuietly() {
  if (IsInternalTable(sys::FileNameOf(FullPath))) return;
  // Any result but 0 stays in the context's errorCode, so that the caller
  // can tell a table that the companion product holds (70).
  if (SupGadro->Open(*Context, FullPath, true) == 0) Opened();
}

void TGadroFile::OpenSuper() {
  const std::string fileName = sys::FileNameOf(FullPath);
  if (IsInternalTable(fileName)) {
    Tell("The file you have selected is a special internal-use\nSuperGADRO file. Please re-select.");
    return;
  }
  // Binds and tests every field, so an old-format table shows up as ErrOldFormat.
  int result = SupGadro->Open(*Context, FullPath, true);
  if (result == ErrOldFormat) {
    // The name of an additional-information table (twelve characters) is
    // converted without asking.
    const bool convert =
        fileName.size() == 12 ||
        ConfirmYesNo("The file you have selected: " + fileName + ", contains an OLD version\n" +
                     "of the SuperGADRO database format (2002.03 or earlier). Do you wish to convert the\n" +
                     "database to the NEW format?\n\n" +
                     "Note: As part of the conversion process, ALL file types associated with\n" + fileName +
                     "(in it's current folder) will be deleted, leaving only\n" +
                     "the essential database files (.DBF,.CDX, .FPT) and the header file (.HDR).");
    // The || stops at a twelve-character name, so ConfirmYesNo is only asked for other names.
    if (convert) {
      SupGadro->Data.Close();
      {
        ScopedPleaseWait wait("Converting DataBase Files...",
                              "For files with a large number of records\nthis could take a few minutes.\nPlease Wait...");
        // Opens with only the tags bound, so the missing fields do not stop this open; result
        // comes from the last open alone.
        SupGadro->Open(*Context, FullPath, false);
        SupGadro->Data.Close();
        result = SupGadro->Open(*Context, FullPath, true);
      }
      if (result != 0) {
        Tell(fileName + " had a problem with the conversion. File may be unuseable.");
      } else if (fileName.size() == 11) {
        Tell(fileName + " conversion successful! Now checking for Additional Information");
      } else {
        Tell(fileName + " conversion successful!");
      }
    } else {
      Tell(fileName + " did NOT convert. File can not be used with this version of SuperGADRO.");
    }
  }
  // If the conversion's last open failed with another code, this switch tells that code too, after
  // the conversion message.
  switch (result) {
    case xbase::kErrorFieldName:
      Tell("The file you have selected is not a SuperGADRO file.\nPlease re-select.");
      break;
    case xbase::kResultNoOpen:
      Tell("The file you have selected could not be opened.\nIt may be currently in use. Please re-select.");
      break;
    case kResultLocked:
      Tell("The file you have selected is locked by another user.\nPlease re-select.");
      break;
    // A non-unique key counts as open: result and errorCode are both cleared, without a message.
    case kResultNotUnique:
      result = 0;
      Context->errorCode = 0;
      break;
    case 0:
    case ErrOldFormat:  // told by the conversion's messages
      break;
    default:
      // Any other refusal (a file that is no table, a missing memo file)
      // is told too, naming the file.
      Tell(UnusableTableText(FullPath, result));
      break;
  }
  // Only 0 opens; a declined or failed conversion leaves result at a failure code.
  if (result == 0) Opened();
}

void TGadroFile::OpenPc() {
  const std::string pcMessage = "The file you have selected is not a PCGADRO file\nPlease re-select.";
  // Internal tables and tables without the PC fields get the same message; other failures are not
  // told and stay in the context's errorCode.
  if (IsInternalTable(sys::FileNameOf(FullPath))) {
    Tell(pcMessage);
    return;
  }
  const int result = PcGadro->Open(*Context, FullPath);
  if (result == xbase::kErrorFieldName) Tell(pcMessage);
  // Only a table that really opened counts as open.
  if (result == 0) Opened();
}

template <typename T>
void TGadroFile::OpenSmall(T& table) {
  // Small tables skip Opened, so no tag is selected and no header is read; only kErrorFieldName is
  // told.
  const int result = table.Open(*Context, FullPath);
  if (result == xbase::kErrorFieldName) Tell("File is not of the correct type, please reselect");
  IsOpen = result == 0;
}

void TGadroFile::Opened() {
  IsOpen = true;
  RecordClass* table = Table();
  // On an empty table no tag is selected; a schema without CERT_TAG would select null.
  if (table->Data.RecCount() > 0) table->Data.Select(table->Tag("CERT_TAG"));
  Header = std::make_unique<TGadroHeader>(Folder, HeaderName, 0, HeaderValues, executablePath_);
  // HeaderComplete is set only when Read succeeds and each of the six slots is nonblank after
  // trimming; one blank slot clears it.
  if (Header->Read()) {
    using Slot = GadroHeaderValues::Slot;
    HeaderComplete = true;
    for (Slot slot : {Slot::Shipment, Slot::Lot, Slot::Section, Slot::DataYear, Slot::StateCode, Slot::CoderStatus})
      if (TrimmedBlanks(HeaderValues.Get(slot)).empty()) HeaderComplete = false;
  } else {
    HeaderComplete = false;
  }
  // The tables hold no record locks to give back.
}

RecordClass* TGadroFile::Table() const {
  switch (FileType) {
    case gftSuper:
    case gftSuperQuiet: return SupGadro.get();
    case gftPcGadro: return PcGadro.get();
    case gftBbd: return Bbd.get();
    case gftState: return State.get();
    case gftExtErn: return ExtErn.get();
    case gftDict: return Dict.get();
    case gftErn: return Ern.get();
    case gftThesaur: return Thesaur.get();
    case gftRule: return Rule.get();
    case gftGadTime: return GadTime.get();
  }
  // Null only for a FileType outside the cases above; callers test for it.
  return nullptr;
}

void TGadroFile::CreateTables() {
  // The tables are opened exclusively, so a table that the companion
  // product holds open fails with 70.
  Context->accessMode = xbase::AccessMode::Exclusive;
  switch (FileType) {
    case gftSuper:
    case gftSuperQuiet: SupGadro = std::make_unique<SUPGADRO_TBL>(); break;
    case gftPcGadro: PcGadro = std::make_unique<PCGADRO_TBL>(); break;
    case gftBbd: Bbd = std::make_unique<BBD_TBL>(); break;
    case gftState: State = std::make_unique<STATE_TBL>(); break;
    case gftExtErn: ExtErn = std::make_unique<EXT_ERN_TBL>(); break;
    case gftDict: Dict = std::make_unique<DICT_TBL>(); break;
    case gftErn: Ern = std::make_unique<ERN_TBL>(); break;
    case gftThesaur: Thesaur = std::make_unique<THESAUR_TBL>(); break;
    case gftRule: Rule = std::make_unique<RULE_TBL>(); break;
    case gftGadTime: GadTime = std::make_unique<GADTIME_TBL>(); break;
  }
}

void TGadroFile::DeleteTables() {
  switch (FileType) {
    case gftSuper:
    case gftSuperQuiet: SupGadro.reset(); break;
    case gftPcGadro: PcGadro.reset(); break;
    case gftBbd: Bbd.reset(); break;
    case gftState: State.reset(); break;
    case gftExtErn: ExtErn.reset(); break;
    case gftDict: Dict.reset(); break;
    case gftErn: Ern.reset(); break;
    case gftThesaur: Thesaur.reset(); break;
    case gftRule: Rule.reset(); break;
    case gftGadTime: GadTime.reset(); break;
  }
  // Only the pointer of FileType is reset; IsOpen is cleared whether or not the table was open.
  IsOpen = false;
}

void TGadroFile::Close() {
  // Closes the data without destroying the table object, which stays until the destructor.
  if (RecordClass* table = Table(); table != nullptr && table->Data.IsValid()) table->Data.Close();
  IsOpen = false;
}

int TGadroFile::FindSuperRecord(SuperRecord& Rec, const std::string& Cert) {
  // Returns 0 for a type other than the super edition's, the same value as found, and leaves Rec
  // untouched.
  if ((FileType != gftSuper && FileType != gftSuperQuiet) || !SupGadro) return 0;
  xbase::Table& data = SupGadro->Data;
  const bool hasRecords = data.RecCount() > 0;
  // The search runs on CERT_TAG, and the position before it is kept so the table can go back
  // there.
  if (hasRecords) data.Select(SupGadro->Tag("CERT_TAG"));
  const long stoodOn = hasRecords ? data.RecNo() : -1;
  if (!hasRecords) {
    data.Top();
    return -1;
  }
  // Only the first six characters of Cert are sought, the width of CERT_NMB.
  const int sought = data.Seek(std::string_view(Cert).substr(0, 6));
  if (sought == xbase::kResultSuccess) {
    ReadSuperRecord(Rec);
    return 0;
  }
  // Not found: back to the record the table stood on, which Rec then holds.
  if (stoodOn > 0 && sought != xbase::kResultEof) {
    data.Go(stoodOn);
    ReadSuperRecord(Rec);
  } else {
    // With no prior record or an end-of-file result, the table goes to its top and Rec is left as
    // it was; -1 either way.
    data.Top();
  }
  return -1;
}

bool TGadroFile::SelectOrder(int Order) {
  if (FileType != gftSuper && FileType != gftSuperQuiet && FileType != gftPcGadro) return false;
  RecordClass* table = Table();
  if (table == nullptr) return false;
  if (table->Data.RecCount() > 0) {
    // Orders 1, 2 and 3 pick CERT_TAG, DEL_TAG and REJ_TAG, and any other number selects no tag.
    // An empty table selects nothing but still gives true; small tables give false.
    const char* name = Order == 1 ? "CERT_TAG" : Order == 2 ? "DEL_TAG" : Order == 3 ? "REJ_TAG" : nullptr;
    table->Data.Select(name != nullptr ? table->Tag(name) : nullptr);
  }
  return true;
}

namespace {

// The navigation over one certificate table and its reader.
template <typename Record, typename Read>
int First(xbase::Table& data, Record& rec, Read read) {
  // Always returns 0; Rec is read only when the table has records.
  data.Top();
  if (data.RecCount() > 0) read(rec);
  return 0;
}

template <typename Record, typename Read>
int Last(xbase::Table& data, Record& rec, Read read) {
  const long at = data.RecNo();
  // From a position inside 1 to RecCount the table goes to its bottom; any other position, as on
  // an empty table, goes to its top. Always returns 0.
  if (at >= 1 && at <= data.RecCount()) {
    data.Bottom();
  } else {
    data.Top();
  }
  if (data.RecCount() > 0) read(rec);
  return 0;
}

template <typename Record, typename Read>
int Next(xbase::Table& data, Record& rec, Read read) {
  // Needs records and a position of at least 0; otherwise the table goes to its top and -1 is
  // returned without reading.
  if (data.RecCount() > 0 && data.RecNo() >= 0) {
    // A failed skip, as past the last record, goes back to the bottom, rereads the last record and
    // returns -1.
    if (data.Skip(1) != xbase::kResultSuccess) {
      data.Bottom();
      read(rec);
      return -1;
    }
    read(rec);
    return 0;
  }
  data.Top();
  return -1;
}

}  // namespace

int TGadroFile::FirstSuperRecord(SuperRecord& Rec) {
  // With no table, First and Last return 0 and Next returns -1, and Rec is left as it was.
  if (!SupGadro) return 0;
  return First(SupGadro->Data, Rec, [this](SuperRecord& r) { ReadSuperRecord(r); });
}

int TGadroFile::LastSuperRecord(SuperRecord& Rec) {
  if (!SupGadro) return 0;
  return Last(SupGadro->Data, Rec, [this](SuperRecord& r) { ReadSuperRecord(r); });
}

int TGadroFile::NextSuperRecord(SuperRecord& Rec) {
  if (!SupGadro) return -1;
  return Next(SupGadro->Data, Rec, [this](SuperRecord& r) { ReadSuperRecord(r); });
}

int TGadroFile::FirstPcRecord(PcRecord& Rec) {
  if (!PcGadro) return 0;
  return First(PcGadro->Data, Rec, [this](PcRecord& r) { ReadPcRecord(r); });
}

int TGadroFile::LastPcRecord(PcRecord& Rec) {
  if (!PcGadro) return 0;
  return Last(PcGadro->Data, Rec, [this](PcRecord& r) { ReadPcRecord(r); });
}

int TGadroFile::NextPcRecord(PcRecord& Rec) {
  if (!PcGadro) return -1;
  return Next(PcGadro->Data, Rec, [this](PcRecord& r) { ReadPcRecord(r); });
}

void TGadroFile::ReadSuperRecord(SuperRecord& Rec) {
  // Forwards to the free reader of FlatRecords; without the table Rec is left as it was.
  if (SupGadro) companion::ReadSuperRecord(*SupGadro, Rec);
}

void TGadroFile::ReadPcRecord(PcRecord& Rec) {
  if (PcGadro) companion::ReadPcRecord(*PcGadro, Rec);
}

}  // namespace kivo::companion
