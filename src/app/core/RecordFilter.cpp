#include "app/core/RecordFilter.h"

#include <cerrno>
#include <optional>

#include "app/core/DataWrapper.h"
#include "engine/RecordLayouts.h"
#include "engine/RecordUtilities.h"
#include "platform/sys/FileCommit.h"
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

// A new file's name: 1 to 8 ASCII letters or digits, so that it names a file
// in the open file's folder and nothing else.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  for (const char ch : name)
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) return false;
  return true;
}

// Tells the coder where the previous file of a name now is (when one was
// kept).
void TellKept(const std::string& target, const std::string& kept) {
  if (!kept.empty()) ShowErrorMessage("The previous file " + target + " is kept as " + kept + ".");
}

// Says that the previous file at path could not be kept under another name,
// and why (errno).
void ShowRenameError(const std::string& path) {
  ShowErrorMessage(FileErrorText(3, path) + "\n" + sys::ErrorText(errno));
}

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
  if (!IsPlainFileName(name)) {
    ShowErrorMessage("File name must be 1 to 8 letters or digits.  Query aborted.");
    return false;
  }
  // The search would replace the file it reads (the .KIN or the .VLN).
  const std::string openName = sys::FileNameOf(ResultFile);
  if (sys::EqualIgnoringAsciiCase(name, openName.substr(0, engine::FindExtension(openName)))) {
    ShowErrorMessage("File name must differ from the open file's name.  Query aborted.");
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

  // The output, the index and the files they replace (each kept under a
  // name of its own) are one commit: nothing takes its real name before
  // the search is complete, and a stop at any point leaves the previous
  // files or the new ones. The commit is the output family's, whose
  // recovery finishes it.
  sys::FileCommit commit(OutputFile);
  if (!commit.Ready()) {
    ShowErrorMessage(commit.Problem());
    return false;
  }
  const int found = RunQuery(criteria, commit);
  if (found < 0) return false;
  std::string kept;
  if (!KeepPrevious(commit, OutputFile, &kept)) {
    ShowRenameError(OutputFile);
    return false;
  }
  const std::string index = ReplaceExtension(InputFile, ".QDX");
  std::string keptIndex;
  // The index belongs to the input's family: when that is another family
  // than the output's, the index is a commit of its own under that
  // family's lock, made once the output's has been.
  std::optional<sys::FileCommit> indexFamily;
  sys::FileCommit* indexCommit = &commit;
  // One folder is compared on disk: "dir/./" or a link to the folder names
  // the same family, whose one commit the output's already is.
  const auto folderOf = [](const std::string& path) {
    const std::string folder = sys::DirectoryOf(path);
    return folder.empty() ? std::string(".") : folder;
  };
  if (criteria.CreateIndex && (!sys::SameFolder(folderOf(index), folderOf(OutputFile)) ||
                               sys::FamilyBaseName(index) != sys::FamilyBaseName(OutputFile))) {
    indexFamily.emplace(index);
    indexCommit = &*indexFamily;
    if (!indexFamily->Ready()) ShowErrorMessage(indexFamily->Problem());
  }
  if (criteria.CreateIndex && indexCommit->Ready()) {
    // An index that cannot be written is said; the output stands alone.
    if (BuildIndexFile(commit, OutputFile, *indexCommit, index) < 0) {
      indexCommit->Unstage(index);
    } else if (!KeepPrevious(*indexCommit, index, &keptIndex)) {
      ShowRenameError(index);
      indexCommit->Unstage(index);
    }
  }
  if (!commit.Commit()) {
    ShowWriteError(commit.FailedPath().empty() ? OutputFile : commit.FailedPath(), commit.FailedError());
    return false;
  }
  if (indexFamily && indexFamily->Ready() && !indexFamily->Commit()) {
    ShowWriteError(indexFamily->FailedPath().empty() ? index : indexFamily->FailedPath(), indexFamily->FailedError());
    keptIndex.clear();
  }
  TellKept(OutputFile, kept);
  TellKept(index, keptIndex);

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

int TRecordFilter::RunQuery(const TFilterCriteria& criteria, sys::FileCommit& commit) {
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

  if (!OpenQueryFiles(InputFile, commit, OutputFile)) return -1;
  const std::size_t cut = SearchInputCodes ? kInputRecordCut : kResultRecordCut;
  int written = 0;
  bool writeOk = true;
  int writeError = 0;
  RecordLineReader lines(kMaxInputLine);
  lines.Reset(input_);
  std::string line;
  while (lines.Next(line)) {
    if (SearchInputCodes)
      ParseInputCodes(line);
    else
      ParseResultCodes(line);
    if (!MatchCodes(LowCode, HighCode)) continue;
    if (line.size() > cut) line.resize(cut);
    line += "\r\n";
    if (writeOk && !sys::WriteAll(query_, line)) {
      writeOk = false;
      writeError = errno;
    }
    ++written;
  }
  const bool readOk = std::ferror(input_) == 0;
  const int readError = errno;
  const bool closed = CloseQueryFiles();
  if (!readOk) {
    ShowErrorMessage("Unable to read file - " + InputFile + "\n" + sys::OpenErrorText(readError));
    return -1;
  }
  if (!writeOk || !closed) {
    ShowWriteError(OutputFile, writeOk ? errno : writeError);
    return -1;
  }
  return written;
}

bool TRecordFilter::OpenQueryFiles(const std::string& input, sys::FileCommit& commit, const std::string& output) {
  CloseQueryFiles();
  input_ = sys::OpenRegularStream(input);
  if (input_ == nullptr) {
    ShowErrorMessage("Cannot open - " + input + " " + sys::OpenErrorText(errno));
    return false;
  }
  // The output is the search's temporary, made anew through the commit's
  // staging folder: never written through, never opened by its path.
  query_ = commit.CreateStagedStream(output);
  if (query_ == nullptr) {
    ShowWriteError(output, errno);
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

int TRecordFilter::BuildIndexFile(sys::FileCommit& outputCommit, const std::string& output,
                                  sys::FileCommit& indexCommit, const std::string& index) {
  // The output as written (its temporary), read back through its commit.
  std::FILE* records = outputCommit.OpenStagedStream(output, "rb");
  if (records == nullptr) {
    ShowErrorMessage("Unable to read file - " + output + "\n" + sys::OpenErrorText(errno));
    return -1;
  }
  std::string text;
  int lines = 0;
  RecordLineReader reader(kMaxInputLine);
  reader.Reset(records);
  std::string line;
  while (reader.Next(line)) {
    text += ColumnsOf(line, 5, 2) + " " + ColumnsOf(line, 7, 6) + "\r\n";
    ++lines;
  }
  const bool read = std::ferror(records) == 0;
  const int readError = errno;
  std::fclose(records);
  if (!read) {
    ShowErrorMessage("Unable to read file - " + output + "\n" + sys::OpenErrorText(readError));
    return -1;
  }
  // The index's temporary, made anew through its commit's staging folder.
  std::FILE* out = indexCommit.CreateStagedStream(index);
  const int createError = errno;
  const bool written = out != nullptr && sys::WriteAll(out, text);
  const int writeError = errno;
  const bool closed = sys::CloseChecked(out);
  if (!written || !closed) {
    ShowWriteError(index, out == nullptr ? createError : !written ? writeError : errno);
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

bool TRecordFilter::KeepPrevious(sys::FileCommit& commit, const std::string& target, std::string* kept) {
  const auto existing = sys::FindExistingFile(target);
  if (!existing) return true;
  // The previous file takes a name of its own: no earlier kept file is
  // replaced.
  const auto keptName = sys::UnusedName(ReplaceExtension(target, ".$KK"));
  if (!keptName) {
    errno = EEXIST;
    return false;
  }
  bool wasKept = false;
  if (!commit.KeepPrevious(*existing, *keptName, &wasKept)) return false;
  // A previous file under another letter case goes: the new one has the
  // output's name.
  if (*existing != target && !commit.StageDeletion(*existing)) return false;
  if (wasKept) *kept = *keptName;
  return true;
}

}  // namespace kivo::app
