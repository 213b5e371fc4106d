/*
 * Finds the companion product's version of one certificate for the record editor. Open either
 * opens the companion table quietly, ordered by certificate, together with an
 * additional-information table on the same exclusive context, or, without the table file, reads
 * the .SEX export into sorted lines. FindCertificate searches those sources in a fixed order and
 * leaves the hit in Record. LoadDisplayFields or SetNotFound then fill the panel's strings and
 * flags. The destructor calls Close before freeing the context the table objects use.
 */
#include "companion/SuperView.h"

#include <algorithm>
#include <cstring>

#include "companion/TextFiles.h"
#include "engine/RecordUtilities.h"
#include "platform/sys/FileNames.h"
#include "shared/UserInterface.h"

namespace kivo::companion {

namespace {

constexpr std::string_view kAiMarker = "***  Additional Information Follows";

// Orders lines with ASCII letters folded, ties by their bytes, whatever the
// locale.
bool SexLineBefore(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y;
  }
  // Lines that match after folding put the shorter first; for equal lengths, raw bytes decide, so
  // "AB" (65) comes before "ab" (97).
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  return false;
}

// Shifting the unsigned value lets a negative word still give bit 31.
bool Bit(std::int32_t word, int bit) { return ((static_cast<std::uint32_t>(word) >> bit) & 1u) != 0; }

}  // namespace

TSuperView::TSuperView(const std::string& FileName, [[maybe_unused]] int Mode, const std::string& executablePath)
    : DbfName(engine::ReplaceExtension(FileName, ".DBF")),
      Context(std::make_unique<xbase::Context>()),
      executablePath_(executablePath) {
  DbfExists = sys::FindExistingFile(DbfName).has_value();
}

TSuperView::~TSuperView() {
  // The table objects use Context without owning it, so they are closed before it is freed.
  Close();
  Context.reset();
  SexLines.reset();
}

bool TSuperView::Open(const std::string& Name, const std::string& Folder) {
  // Clearing Record first means a failed Open leaves no earlier certificate behind.
  Record = SuperRecord{};
  // Folder and Name are joined with nothing between them, so Folder must end with "/".
  const std::string path = Folder + Name;
  const std::string sexPath = engine::ReplaceExtension(path, ".SEX");
  if (!Context) return false;
  Context->accessMode = xbase::AccessMode::Exclusive;
  if (Folder.empty() || Name.empty()) return false;

  if (sys::FindExistingFile(path)) {
    MainFile.reset();
    // The quiet kind lets a table that the companion product holds fail without a message.
    MainFile = std::make_unique<TGadroFile>(Context.get(), Name, Folder, gftSuperQuiet, executablePath_);
    if (MainFile->IsOpen) {
      MainFile->SelectOrder(1);
      // For "ABC.DBF" this gives "ABCA.DBF"; a name without a dot is used whole, followed by
      // "A.DBF".
      AiFileName = Name.substr(0, Name.find('.')) + "A.DBF";
      AiFilePath = Folder + AiFileName;
      // An additional-information table that cannot be used shows its
      // messages; the view then works with the companion table alone.
      if (sys::FindExistingFile(AiFilePath))
        AiFile = std::make_unique<TGadroFile>(Context.get(), AiFileName, Folder, gftSuper, executablePath_);
    }
    // Only the companion table decides the result; an additional-information table that fails to
    // open does not fail Open.
    return MainFile->IsOpen;
  }

  // Without a table, MainFile is null, so FindCertificate searches only the .SEX lines.
  MainFile.reset();
  const std::string sexFile = sys::ResolveExistingPath(sexPath);
  std::string bytes;
  int error = 0;
  if (!ReadWholeFile(sexFile, bytes, error)) {
    ShowErrorMessage("Cannot open file \"" + sexFile + "\". " + std::strerror(error));
    return false;
  }
  SexLines = std::make_unique<std::vector<std::string>>(SplitLines(bytes));
  return CheckSexFile();
}

bool TSuperView::CheckSexFile() {
  std::sort(SexLines->begin(), SexLines->end(), SexLineBefore);
  // The marker must equal a whole line exactly; a line that only contains it does not count.
  if (std::find(SexLines->begin(), SexLines->end(), kAiMarker) != SexLines->end()) {
    ShowErrorMessage(".SEX file contains AI data - must find .DBF file instead.");
    return false;
  }
  return true;
}

void TSuperView::Close() {
  if (MainFile) {
    MainFile->Close();
    MainFile.reset();
  }
  if (AiFile) {
    AiFile->Close();
    AiFile.reset();
  }
}

int TSuperView::FindCertificate(const std::string& Cert) {
  int r = -1;
  if (AiFile) {
    r = AiFile->FindSuperRecord(Record, Cert);
    // FindSuperRecord gives 0 on a hit, which is reported here as 2.
    if (r != -1) r = 2;
  }
  // The companion table's version on request; a certificate that only the
  // additional-information table holds is then not found.
  if (ShowOriginal && MainFile) {
    r = MainFile->FindSuperRecord(Record, Cert);
    if (r != -1) r = 2;
  }
  if (r == -1 && MainFile) {
    r = MainFile->FindSuperRecord(Record, Cert);
    if (r != -1) r = 1;
  }
  if (r == -1 && SexLines) {
    r = FindInSexFile(Cert);
    // FindInSexFile returns a line index, and index 0 is also a hit, so the test is against -1
    // rather than against 0.
    if (r != -1) r = 1;
  }
  return r;
}

int TSuperView::FindInSexFile(const std::string& Cert) {
  for (std::size_t i = 0; i < SexLines->size(); ++i) {
    if (Columns((*SexLines)[i], 7, 6) == Cert) {
      ParseSexLine(static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

void TSuperView::ParseSexLine(int Index) {
  const std::string& line = (*SexLines)[static_cast<std::size_t>(Index)];
  // Both bounds are 1-based and inclusive; for example, at(34, 35) takes two characters.
  auto at = [&line](std::size_t first, std::size_t last) { return Columns(line, first, last - first + 1); };
  Record = SuperRecord{};
  Record.SEX = at(38, 38);
  Record.AGE = FormatAgeValue(at(40, 42));
  Record.AgeUnit = AgeUnitName(at(39, 39));
  Record.D_OF_DEATH = at(34, 35) + "/" + at(36, 37);
  Record.DESCR_LIN1 = at(43, 162);
  Record.DURATION1 = at(163, 182);
  Record.DESCR_LIN2 = at(183, 302);
  Record.DURATION2 = at(303, 322);
  Record.DESCR_LIN3 = at(323, 442);
  Record.DURATION3 = at(443, 462);
  Record.DESCR_LIN4 = at(463, 582);
  Record.DURATION4 = at(583, 602);
  Record.INJ_DESCR = at(911, 1160);
  Record.DESCR_LIN5 = at(603, 842);
  Record.D_OF_INJ = at(847, 848) + "/" + at(849, 850) + "/" + at(851, 854);
  Record.I_PLAC_CD = at(1237, 1237);
  Record.D_OF_SUR = at(1223, 1224) + "/" + at(1225, 1226) + "/" + at(1227, 1230);
  Record.TOB_USE = at(843, 843);
  Record.IF_FEMALE = at(844, 844);
  Record.PLAC_OF_IN = at(860, 909);
  Record.TRANS_INJ = at(1161, 1190);
}

std::string TSuperView::FormatAgeValue(std::string_view Digits) {
  std::size_t i = Digits.find_first_not_of(' ');
  if (i == std::string_view::npos) return "999";
  bool negative = false;
  if (Digits[i] == '+' || Digits[i] == '-') {
    negative = Digits[i] == '-';
    ++i;
  }
  const std::string_view digits = Digits.substr(i);
  // At most nine digits fit in a long without overflow. A lone sign, a blank after the digits, or
  // any other character gives "999"; for example, "1 2" and "+" do, while "007" gives "7" and
  // "-05" gives "-5".
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return "999";
  }
  long value = 0;
  for (char ch : digits) value = value * 10 + (ch - '0');
  return std::to_string(negative ? -value : value);
}

std::string TSuperView::AgeUnitName(std::string_view UnitDigit) {
  // Both "0" and "1" give YEARS; anything else, a blank included, gives UNKNOWN.
  if (UnitDigit == "0" || UnitDigit == "1") return "YEARS";
  if (UnitDigit == "2") return "MONTHS";
  if (UnitDigit == "3") return "WEEKS";
  if (UnitDigit == "4") return "DAYS";
  if (UnitDigit == "5") return "HOURS";
  if (UnitDigit == "6") return "MINUTES";
  return "UNKNOWN";
}

void TSuperView::LoadDisplayFields() {
  Sex = Record.SEX;
  Age = Record.AGE;
  Unit = Record.AgeUnit;
  DOD = Record.D_OF_DEATH;
  CauseA = Record.DESCR_LIN1;
  DurA = Record.DURATION1;
  CauseB = Record.DESCR_LIN2;
  DurB = Record.DURATION2;
  CauseC = Record.DESCR_LIN3;
  DurC = Record.DURATION3;
  CauseD = Record.DESCR_LIN4;
  DurD = Record.DURATION4;
  InjDesc = Record.INJ_DESCR;
  Part2 = Record.DESCR_LIN5;
  DoInj = Record.D_OF_INJ;
  Plinj = Record.I_PLAC_CD;
  DoSurg = Record.D_OF_SUR;
  Tobacco = Record.TOB_USE;
  Pregnant = Record.IF_FEMALE;
  PlinjTxt = Record.PLAC_OF_IN;
  TranSpec = Record.TRANS_INJ;
  // Bits are counted from 0 at the low end; for example, an ATTR_BYTE of 0x10002 sets AttrLineB
  // (bit 1) and AttrPart2 (bit 16).
  AttrLineB = Bit(Record.ATTR_BYTE, 1);
  AttrLineC = Bit(Record.ATTR_BYTE, 2);
  AttrLineD = Bit(Record.ATTR_BYTE, 3);
  AttrBit5 = Bit(Record.ATTR_BYTE, 5);
  AttrPart2 = Bit(Record.ATTR_BYTE, 16);
}

void TSuperView::SetNotFound() {
  const std::string one = " ";
  const std::string three = "   ";
  Sex = one;
  Age = one;
  Unit = one;
  DOD = one;
  // Only CauseA carries text, so the message shows in the first cause field while the other fields
  // stay blank.
  CauseA = "SuperGadro Record Not Found";
  DurA = three;
  CauseB = one;
  DurB = three;
  CauseC = three;
  DurC = three;
  CauseD = three;
  DurD = three;
  InjDesc = three;
  Part2 = three;
  DoInj = one;
  Plinj = one;
  DoSurg = one;
  Tobacco = one;
  Pregnant = one;
  PlinjTxt = one;
  TranSpec = one;
  AttrLineB = AttrLineC = AttrLineD = AttrPart2 = AttrBit5 = false;
}

}  // namespace kivo::companion
