#include "app/core/RecordFilter.h"

#include <cerrno>
#include <cstring>

#include "app/core/DataWrapper.h"
#include "engine/RecordUtilities.h"
#include "platform/sys/FileNames.h"
#include "shared/FileFamilyLock.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

using engine::CertificateGrid;
using engine::kGridLines;
using engine::kGridPositions;
using engine::kPartTwoLine;
using engine::ReplaceExtension;

// Input lines are read with at most this many characters.
constexpr std::size_t kMaxInputLine = 500;
// The records written keep at most their layout's length.
constexpr std::size_t kInputRecordCut = 261;
constexpr std::size_t kResultRecordCut = 407;

// Columns (from 1) of the codes searched.
constexpr std::size_t kEntityAxisColumn = 51;
constexpr std::size_t kEntityAxisWidth = 120;
constexpr std::size_t kEntriesColumn = 56;
constexpr int kEntries = 20;
constexpr std::size_t kEntryWidth = 8;

std::string Trim(std::string_view text) { return TrimLeftBlanks(TrimRightBlanks(text)); }

// width characters from column (from 1) of record; missing characters are
// blanks.
std::string ColumnsOf(std::string_view record, std::size_t column, std::size_t width) {
  std::string out(width, ' ');
  for (std::size_t i = 0; i < width && column - 1 + i < record.size(); ++i) out[i] = record[column - 1 + i];
  return out;
}

// Counts, the Part I total and the marks of a freshly filled grid.
void FinishGrid(CertificateGrid& grid) {
  int partOne = 0;
  for (int line = 0; line < kGridLines; ++line) {
    int count = 0;
    for (int position = 0; position < kGridPositions; ++position) {
      if (!grid.Cell(line, position).Empty()) ++count;
      grid.Cell(line, position).mark = engine::cmActive;
    }
    grid.SetCount(line, count);
    if (line < kPartTwoLine) partOne += count;
  }
  grid.PartOneTotal = partOne;
}

}  // namespace

TRecordFilter::TRecordFilter(const std::string& fileName) : ResultFile(fileName), InputFile(fileName) {}

bool TRecordFilter::Search(const TFilterCriteria& criteria) {
  // The blank first entries of the lists count as no choice.
  if (criteria.SearchArea != faKinCodes && criteria.SearchArea != faVlnResults) {
    ShowErrorMessage("No search area selected.  Query aborted.");
    return false;
  }
  SearchInputCodes = criteria.SearchArea == faKinCodes;
  if (criteria.Operator != foBeginsWith && criteria.Operator != foEquals && criteria.Operator != foBetween) {
    ShowErrorMessage("No operator selected.  Query aborted.");
    return false;
  }
  if (Trim(criteria.Value1).empty()) {
    ShowErrorMessage("No code provided.  Query aborted.");
    return false;
  }
  const std::string name = Trim(criteria.FileNameText);
  if (name.empty()) {
    ShowErrorMessage("No file name provided.  Query aborted.");
    return false;
  }

  const std::string base = sys::DirectoryOf(ResultFile) + name;
  if (SearchInputCodes) {
    InputFile = ResultFile;
    OutputFile = ReplaceExtension(base, ".KIN");
  } else {
    InputFile = ReplaceExtension(ResultFile, ".VLN");
    OutputFile = ReplaceExtension(base, ".VLN");
  }
  const auto input = sys::FindExistingFile(InputFile);
  if (!input) {
    ShowErrorMessage("File " + InputFile + " does not Exist.\nQuery Aborted");
    return false;
  }
  InputFile = *input;
  const sys::FamilyLock inputLock = LockFileFamily(InputFile);
  if (!inputLock) return false;
  const sys::FamilyLock outputLock = LockFileFamily(OutputFile);
  if (!outputLock) return false;
  if (const auto existing = sys::FindExistingFile(OutputFile)) {
    OutputFile = *existing;
    if (ConfirmYesNoCancel("File " + OutputFile + " exists.  Delete this file?") != mrYes) {
      ShowErrorMessage("Query cancelled - re-enter filename");
      return false;
    }
  }

  const int found = RunQuery(criteria);
  if (found < 0) return false;
  if (!ReplaceFile(QueryFile, OutputFile)) {
    ShowFileError(3, QueryFile);
    return false;
  }
  if (criteria.CreateIndex) {
    IndexFile = ReplaceExtension(OutputFile, ".QDX");
    if (BuildIndexFile(OutputFile, IndexFile) >= 0 && !ReplaceFile(IndexFile, ReplaceExtension(InputFile, ".QDX")))
      ShowFileError(3, IndexFile);
  }

  char text[128];
  std::snprintf(text, sizeof text, "%s  %d records found. ", "Query File Created.", found);
  ShowErrorMessage(text);

  if (criteria.CreateNewFile && SearchInputCodes &&
      ConfirmYesNoCancel("File " + OutputFile + " has been created.  Open this file?") == mrYes) {
    ResultFile = OutputFile;
    return true;
  }
  return false;
}

int TRecordFilter::RunQuery(const TFilterCriteria& criteria) {
  QueryFile = ReplaceExtension(InputFile, ".QR1");
  LowCode = Trim(criteria.Value1);
  HighCode = Trim(criteria.Value2);
  switch (criteria.Operator) {
    case foBeginsWith:
      HighCode = LowCode + "99";
      break;
    case foEquals:
      HighCode = LowCode;
      break;
    case foBetween:
      if (HighCode.empty()) HighCode = LowCode;
      break;
    default:
      break;
  }

  if (!OpenQueryFiles(InputFile, QueryFile)) return -1;
  const std::size_t cut = SearchInputCodes ? kInputRecordCut : kResultRecordCut;
  int written = 0;
  bool writeOk = true;
  std::string line;
  while (ReadRecordLine(input_, line, kMaxInputLine)) {
    if (SearchInputCodes)
      ParseInputCodes(line);
    else
      ParseResultCodes(line);
    if (!MatchCodes(LowCode, HighCode)) continue;
    if (line.size() > cut) line.resize(cut);
    line += "\r\n";
    writeOk = sys::WriteAll(query_, line) && writeOk;
    ++written;
  }
  const bool readOk = std::ferror(input_) == 0;
  if (!CloseQueryFiles() || !writeOk || !readOk) {
    std::remove(QueryFile.c_str());
    ShowFileError(5, QueryFile);
    return -1;
  }
  return written;
}

bool TRecordFilter::OpenQueryFiles(const std::string& input, const std::string& output) {
  CloseQueryFiles();
  input_ = std::fopen(input.c_str(), "rb");
  if (input_ == nullptr) {
    ShowErrorMessage("Cannot open - " + input + " " + std::strerror(errno));
    return false;
  }
  query_ = std::fopen(output.c_str(), "wb");
  if (query_ == nullptr) {
    ShowErrorMessage("Cannot open - " + output + " " + std::strerror(errno));
    std::fclose(input_);
    input_ = nullptr;
    return false;
  }
  return true;
}

bool TRecordFilter::CloseQueryFiles() {
  if (input_ != nullptr) std::fclose(input_);
  input_ = nullptr;
  const bool closed = sys::CloseChecked(query_);
  query_ = nullptr;
  return closed;
}

int TRecordFilter::BuildIndexFile(const std::string& output, const std::string& index) {
  std::FILE* records = std::fopen(output.c_str(), "rb");
  if (records == nullptr) {
    ShowErrorMessage("Cannot open - " + output + " " + std::strerror(errno));
    return -1;
  }
  std::string text;
  int lines = 0;
  std::string line;
  while (ReadRecordLine(records, line, kMaxInputLine)) {
    text += ColumnsOf(line, 5, 2) + " " + ColumnsOf(line, 7, 6) + "\r\n";
    ++lines;
  }
  std::fclose(records);
  if (!sys::ReplaceFileContents(index, text)) {
    ShowFileError(5, index);
    return -1;
  }
  return lines;
}

void TRecordFilter::ParseInputCodes(std::string_view record) {
  grid_.Clear();
  const std::string field = ColumnsOf(record, kEntityAxisColumn, kEntityAxisWidth);
  int line = 0;
  int position = 0;
  std::string code;
  // Puts the code read so far at the current cell (nothing beyond the
  // line's eighth position) and begins a new one.
  auto store = [&]() {
    if (position < kGridPositions) grid_.Cell(line, position).code = code;
    code.clear();
  };

  // The character before the first counts as a blank; the end of the field
  // ends the last code like a blank.
  char previous = ' ';
  bool ended = false;
  for (std::size_t i = 0; i <= field.size() && !ended; ++i) {
    const char ch = i < field.size() ? field[i] : ' ';
    switch (ch) {
      case ' ':
        if (previous != ' ' && previous != '*' && previous != '/') {
          store();
          if (position >= kGridPositions)
            ended = true;  // a ninth code on the line
          else
            ++position;
        }
        break;
      case '&':
        grid_.Cell(line, position).ampersand = true;
        break;
      case '*':
        store();
        line = kPartTwoLine;
        position = 0;
        break;
      case '/':
        store();
        if (line >= kPartTwoLine - 1) {
          ended = true;
        } else {
          ++line;
          position = 0;
        }
        break;
      default:
        if (code.size() == 5)
          ended = true;  // a sixth character: the code is not stored
        else
          code += ch;
        break;
    }
    previous = ch;
  }
  FinishGrid(grid_);
}

void TRecordFilter::ParseResultCodes(std::string_view record) {
  grid_.Clear();
  const std::string entries = ColumnsOf(record, kEntriesColumn, kEntries * kEntryWidth);
  for (int entry = 0; entry < kEntries; ++entry) {
    std::string code = entries.substr(entry * kEntryWidth + 2, 5);
    if (code[3] == ' ')
      code.resize(3);
    else if (code[4] == ' ')
      code.resize(4);
    grid_.Cell(entry / kGridPositions, entry % kGridPositions).code = code;
  }
  FinishGrid(grid_);
}

bool TRecordFilter::MatchCodes(const std::string& low, const std::string& high) const {
  for (int line = 0; line < kGridLines; ++line) {
    for (int position = 0; position < grid_.Count(line); ++position) {
      const std::string& code = grid_.Cell(line, position).code;
      if (low <= code && code <= high) return true;
    }
  }
  return false;
}

bool TRecordFilter::ReplaceFile(const std::string& source, const std::string& target) {
  if (source == target) return true;
  const std::string kept = ReplaceExtension(target, ".$KK");
  if (const auto old = sys::FindExistingFile(kept); old && std::remove(old->c_str()) != 0) return false;
  if (const auto existing = sys::FindExistingFile(target)) ReplaceFile(*existing, kept);
  return sys::RenameNoReplace(source, target);
}

}  // namespace kivo::app
