#pragma once
// The companion product's header file: beside each table of its database a
// small text file of the table's base name with the extension .HDR holds the
// table's header values. TGadroHeader reads it into the value slots of its
// table object and, after a conversion of the state code, writes it again.
//
// The state code is converted (numeric code <-> two-letter abbreviation, by
// the state list States03.txt in the executable's folder) only by programs of
// the product family whose executable's name does not begin with K; this
// program's own editions never convert, never load the list and never write
// the file.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::companion {

// The header values in seven text slots; a value longer than its slot's room
// is cut to fit.
class GadroHeaderValues {
 public:
  enum Slot {
    Shipment,           // 3 characters
    Lot,                // 4
    Section,            // 1
    DataYear,           // 4
    StateCode,          // 2
    StateAbbreviation,  // 4
    CoderStatus,        // 23
  };
  static constexpr std::size_t kSlotCount = 7;
  static constexpr std::array<std::size_t, kSlotCount> kRoom = {3, 4, 1, 4, 2, 4, 23};

  const std::string& Get(Slot slot) const { return slots_[slot]; }
  void Set(Slot slot, std::string_view text);
  void Clear();

 private:
  std::array<std::string, kSlotCount> slots_;
};

// The path of the running executable (empty when it cannot be found).
std::string RunningExecutablePath();
// Whether a program of that executable path converts state codes: its file
// name, ASCII upper-cased, does not begin with K.
bool ConvertsStateCodes(std::string_view executablePath);

// The state list: five index-aligned lists, one entry per line of
// States03.txt. Loaded when it is created; it is never shown.
class TfrmStateList {
 public:
  // Loads the list from States03.txt in executableFolder (which ends with
  // "/"); a missing file shows "States03.TXT file not found. ..." and leaves
  // the lists empty.
  explicit TfrmStateList(std::string executableFolder);

  // Reads the state file again into the lists.
  void FormCreate();

  // The folder of States03.txt when not blank; nothing sets it, so the
  // executable's folder is used.
  std::string TablePath;
  std::vector<std::string> StateLines;         // the lines
  std::vector<std::string> StateNames;         // column 7 to the end
  std::vector<std::string> StateAlphaCodes;    // columns 1-2, the abbreviation
  std::vector<std::string> StateNumCodes;      // columns 3-4, the code up to data year 2002
  std::vector<std::string> StateNumCodes2003;  // columns 5-6, the code from data year 2003

 private:
  std::string executableFolder_;
};

class TGadroHeader {
 public:
  // Path := Folder and FileName joined with "/". Values are the caller's
  // slots (not owned); Count the initial count. executablePath decides
  // whether state codes are converted (the running program's by default);
  // when they are, the state list is loaded now.
  TGadroHeader(const std::string& Folder, const std::string& FileName, int Count, GadroHeaderValues& Values,
               const std::string& executablePath = RunningExecutablePath());
  ~TGadroHeader();
  TGadroHeader(const TGadroHeader&) = delete;
  TGadroHeader& operator=(const TGadroHeader&) = delete;

  // Reads the file's seven white-space separated values into the slots and
  // Count; false, with the slots untouched, when the file is missing or
  // fails IsValidFile. A numeric state code converted to its abbreviation
  // makes the file be written again.
  bool Read();
  // Writes shipment, lot, section, data year, state abbreviation, coder
  // status and Count as seven CR LF lines, through a temporary file that
  // replaces the file only when every write succeeded; when it could not be
  // written, "Unable to write file - ", the path and the reason are shown.
  void Write();
  void Save();
  // Empties the seven slots.
  void Clear();
  // The line check: the file's reads (its lines, plus one empty read after
  // a final line break) are counted until a blank read comes after eight;
  // valid when exactly eight were counted.
  bool IsValidFile() const;
  // True when every character is a decimal digit or a blank (also for "").
  static bool IsDigitsOrBlanks(std::string_view Text);

  bool Busy = false;
  GadroHeaderValues* Values;
  int Count;
  std::string Path;
  // Set when the running program converts state codes; the state list is
  // there exactly then.
  bool ConvertStateCodes = false;
  std::unique_ptr<TfrmStateList> StateList;

 private:
  // Path as it exists (found without regard to letter case), else Path.
  std::string ExistingPath() const;
};

}  // namespace kivo::companion
