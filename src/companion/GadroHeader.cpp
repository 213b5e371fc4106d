/*
 * Reads and writes the small header file that sits beside a companion table, keeping its values in
 * seven fixed-width text slots owned by the caller. Read first runs IsValidFile's line check, then
 * takes seven white-space tokens from the whole file, so line breaks only separate values. It then
 * normalizes section, state code and coder status. When a numeric state code is matched to an
 * abbreviation, Read writes the file back. The state list behind that conversion is loaded in the
 * constructor, and only when ConvertsStateCodes accepts the executable path. Busy is set while
 * Read or Write runs, and the destructor writes the file if it is still set.
 */
#include "companion/GadroHeader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "companion/TextFiles.h"
#include "engine/RecordLayouts.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/ReplacingFileWriter.h"
#include "shared/UserInterface.h"

namespace kivo::companion {

namespace {

constexpr std::size_t kHeaderLineLimit = 99;  // characters of a line the line check looks at
// A file that Write produced has seven CR LF lines, so it yields seven reads plus one empty read
// after the last break, eight in all, and passes the check.
constexpr int kHeaderReads = 8;
constexpr std::size_t kHeaderTokens = 7;

// The text's leading integer value as the C library reads it, kept within
// the range of an int.
int LeadingInteger(std::string_view text) {
  const long value = engine::StrToLong(text);
  // The clamp keeps an out-of-range token from wrapping; for example, "99999999999" becomes
  // INT_MAX.
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// The first kHeaderTokens tokens of the text, separated by any white space;
// the missing ones empty.
std::array<std::string, kHeaderTokens> Tokens(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  std::array<std::string, kHeaderTokens> tokens;
  std::size_t pos = 0;
  for (std::string& token : tokens) {
    const std::size_t start = text.find_first_not_of(kWhiteSpace, pos);
    if (start == std::string_view::npos) break;
    // find_first_of gives npos for the last token, and min turns that into the text's end; for
    // example, "A  B\r\nC" gives "A", "B" and "C", and the remaining four tokens stay empty.
    const std::size_t end = std::min(text.find_first_of(kWhiteSpace, start), text.size());
    token = std::string(text.substr(start, end - start));
    pos = end;
  }
  return tokens;
}

// The position of text in list, letter case ignored; -1 when it is not there.
int IndexIgnoringCase(const std::vector<std::string>& list, std::string_view text) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (EqualIgnoringAsciiCase(list[i], text)) return static_cast<int>(i);
  return -1;
}

}  // namespace

// ---- values -------------------------------------------------------------------

void GadroHeaderValues::Set(Slot slot, std::string_view text) {
  // substr cuts to the slot's room, so "12" set into Section (room 1) is stored as "1". A shorter
  // text is kept whole.
  slots_[slot] = std::string(text.substr(0, kRoom[slot]));
}

void GadroHeaderValues::Clear() {
  for (std::string& slot : slots_) slot.clear();
}

// ---- the running program ------------------------------------------------------

std::string RunningExecutablePath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink does not terminate the path, and a result that fills the whole buffer may be cut
  // short, so both that case and failure give an empty path.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

bool ConvertsStateCodes(std::string_view executablePath) {
  const std::string name = sys::FileNameOf(std::string(executablePath));
  // An empty name gives false, so a path that could not be found never converts. A name starting
  // with "k" or "K" is refused after upper-casing.
  return !name.empty() && UpperAscii(name[0]) != 'K';
}

// ---- state list ---------------------------------------------------------------

TfrmStateList::TfrmStateList(std::string executableFolder) : executableFolder_(std::move(executableFolder)) {
  FormCreate();
}

void TfrmStateList::FormCreate() {
  StateLines.clear();
  StateNames.clear();
  StateAlphaCodes.clear();
  StateNumCodes.clear();
  StateNumCodes2003.clear();

  const std::string wanted = TrimmedBlanks(TablePath).empty() ? executableFolder_ + "States03.txt"
                                                              : JoinFolder(TablePath, "States03.txt");
  std::string bytes;
  int error = 0;
  const std::optional<std::string> found = sys::FindExistingFile(wanted);
  // The lists were cleared above, so after this message they stay empty, and Read's lookups then
  // find nothing and keep the code as read.
  if (!found || !ReadWholeFile(*found, bytes, error)) {
    ShowErrorMessage("States03.TXT file not found. Please check the Tools/Options menu for the correct table path!");
    return;
  }
  StateLines = SplitLines(bytes);
  for (const std::string& line : StateLines) {
    // Columns are counted from 1, and the second argument is a length; for example, the line
    // "XY1234 Name" gives the name "Name", "XY", "12" and "34".
    StateNames.push_back(Columns(line, 7, std::string::npos));
    StateAlphaCodes.push_back(Columns(line, 1, 2));
    StateNumCodes.push_back(Columns(line, 3, 2));
    StateNumCodes2003.push_back(Columns(line, 5, 2));
  }
}

// ---- header file --------------------------------------------------------------

TGadroHeader::TGadroHeader(const std::string& Folder, const std::string& FileName, int Count,
                           GadroHeaderValues& Values, const std::string& executablePath)
    : Values(&Values), Count(Count), Path(JoinFolder(Folder, FileName)) {
  ConvertStateCodes = ConvertsStateCodes(executablePath);
  if (ConvertStateCodes) StateList = std::make_unique<TfrmStateList>(sys::DirectoryOf(executablePath));
}

TGadroHeader::~TGadroHeader() {
  StateList.reset();
  if (Busy) Save();
}

std::string TGadroHeader::ExistingPath() const { return sys::ResolveExistingPath(Path); }

bool TGadroHeader::IsDigitsOrBlanks(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char ch) { return ch == ' ' || (ch >= '0' && ch <= '9'); });
}

void TGadroHeader::Clear() { Values->Clear(); }

bool TGadroHeader::IsValidFile() const {
  std::string bytes;
  int error = 0;
  if (!ReadWholeFile(ExistingPath(), bytes, error)) return false;
  std::vector<std::string_view> reads;
  if (!bytes.empty()) {
    // Every line is one read; after a final line break the end of the file
    // gives one more, empty read.
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = bytes.find('\n', start);
      if (end == std::string::npos) {
        if (start < bytes.size()) reads.push_back(std::string_view(bytes).substr(start));
        break;
      }
      reads.push_back(std::string_view(bytes).substr(start, end - start));
      start = end + 1;
      // A final '\n' adds an empty read, so "a\nb\n" gives three reads: "a", "b" and "".
      if (start == bytes.size()) {
        reads.emplace_back();
        break;
      }
    }
  }
  int counted = 0;
  for (std::string_view read : reads) {
    const bool blank = TrimmedBlanks(read.substr(0, kHeaderLineLimit)).empty();
    // Blank reads before the eighth still count; only a blank read after eight ends the count. A
    // ninth non-blank read makes the count 9 and the file invalid.
    if (counted == kHeaderReads && blank) break;
    ++counted;
  }
  return counted == kHeaderReads;
}

bool TGadroHeader::Read() {
  // A missing or invalid file returns here, before Clear, so the slots keep their old values.
  if (!IsValidFile()) return false;
  Clear();
  Busy = true;
  struct BusyEnd {
    bool& busy;
    ~BusyEnd() { busy = false; }
  };
  bool rewrite = false;
  bool result = false;
  {
    // BusyEnd resets Busy on leaving this block, even when the read fails, before Write below sets
    // it again.
    BusyEnd busyEnd{Busy};
    std::string bytes;
    int error = 0;
    if (ReadWholeFile(ExistingPath(), bytes, error)) {
      const std::array<std::string, kHeaderTokens> token = Tokens(bytes);
      using Slot = GadroHeaderValues::Slot;
      Values->Set(Slot::Shipment, token[0]);
      Values->Set(Slot::Lot, token[1]);
      Values->Set(Slot::Section, token[2]);
      // LeadingInteger looks at the full token, not the cut slot; for example, "-5" was stored as
      // "-" and is replaced by "0".
      if (LeadingInteger(token[2]) < 0) Values->Set(Slot::Section, "0");
      Values->Set(Slot::DataYear, token[3]);
      const int year = LeadingInteger(token[3]);

      Values->Set(Slot::StateCode, token[4]);
      const std::string state = Values->Get(Slot::StateCode);
      if (!IsDigitsOrBlanks(state)) {
        Values->Set(Slot::StateAbbreviation, state);
        if (ConvertStateCodes && StateList) {
          // A state that the list lacks keeps the code as read.
          const int at = IndexIgnoringCase(StateList->StateAlphaCodes, state);
          if (at >= 0)
            Values->Set(Slot::StateCode,
                        (year >= 2003 ? StateList->StateNumCodes2003 : StateList->StateNumCodes)[at]);
        }
      } else if (ConvertStateCodes && StateList) {
        // IsDigitsOrBlanks is true for an empty code as well, so an empty state also takes this
        // branch.
        const int at = IndexIgnoringCase(year >= 2003 ? StateList->StateNumCodes2003 : StateList->StateNumCodes, state);
        if (at >= 0) {
          Values->Set(Slot::StateAbbreviation, StateList->StateAlphaCodes[at]);
          rewrite = true;
        }
      }
      const std::string_view code = TrimmedBlanks(Values->Get(Slot::StateCode));
      // A code that is one character after TrimmedBlanks gets a leading zero; for example, "5"
      // becomes "05".
      if (code.size() == 1) Values->Set(Slot::StateCode, "0" + std::string(code));

      Values->Set(Slot::CoderStatus, token[5]);
      const int status = LeadingInteger(token[5]);
      if (status < 0 || status > 9) Values->Set(Slot::CoderStatus, "0");
      // A missing seventh token is empty.
      Count = LeadingInteger(token[6]);
      result = true;
    }
  }
  // This runs after the block, so Busy has already been reset. rewrite can only be set when the
  // file was read.
  if (rewrite) Write();
  return result;
}

void TGadroHeader::Write() {
  using Slot = GadroHeaderValues::Slot;
  Busy = true;
  std::string text;
  // The abbreviation slot is written in place of the numeric code. A converted file therefore
  // holds the abbreviation, and the next Read takes the non-numeric branch.
  for (Slot slot : {Slot::Shipment, Slot::Lot, Slot::Section, Slot::DataYear, Slot::StateAbbreviation,
                    Slot::CoderStatus})
    text += Values->Get(slot) + "\r\n";
  // Count makes the seventh CR LF line, which gives the eight reads that IsValidFile wants.
  text += std::to_string(Count) + "\r\n";
  // The old file stays whole unless the new one was written completely; a
  // file that could not be written is said, with the reason.
  const std::string path = ExistingPath();
  // The reason shown comes from errno as left after ReplaceFileContents.
  if (!sys::ReplaceFileContents(path, text)) ShowWriteError(path, errno);
  Busy = false;
}

void TGadroHeader::Save() { Write(); }

}  // namespace kivo::companion
