#pragma once
// The merge of several VELSTAN result files (.VLN) of one state and data
// year into one new .VLN file in the data folder: the main window's File >
// Merge Multiple VELSTAN Files command without its windows.
//
// The records of all chosen files are kept in whole-line order (ASCII letter
// case ignored); a record of a later file replaces the record of an earlier
// file that has the same record key (data year, state and certificate
// number, columns 1-12), and a line equal to one already merged is not added
// twice. The new file is written through a temporary file in the data
// folder and takes its name only when it was written whole.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kivo::app {

class TKivo;

// The longest line taken from the second and later files; the rest of a
// longer line is dropped.
inline constexpr std::size_t kMergeLineLimit = 412;
// Above this many bytes in all chosen files the merge shows a progress
// window.
inline constexpr long long kMergeProgressBytes = 1000000;

// The files a merge can take from the folder of mask (a path whose last
// component is "*" followed by an extension, such as "/data/*.VLN"): the
// names of the regular files whose extension equals the mask's (ASCII case
// ignored) with one to seven characters before it, in the order of the
// merge dialog's list (ASCII case ignored).
std::vector<std::string> ListMergeableFiles(const std::string& mask);

// Whether the headers of the files disagree in state code, or in data year:
// each file's header is loaded into kivo.Header in turn (LoadHeaderInfo) and
// its field, trimmed and upper-cased, compared with the first file's. A file
// whose header cannot be loaded leaves the field as it was and so agrees
// with the file before it. paths are full paths.
bool StatesDiffer(TKivo& kivo, const std::vector<std::string>& paths);
bool YearsDiffer(TKivo& kivo, const std::vector<std::string>& paths);

// The outcome of merging the chosen files into a new file.
enum class TMergeOutcome {
  Written,  // the new file holds the merged records
  Stopped,  // the user stopped the merge; nothing was written
  Failed,   // a file could not be read or the new file written (shown); nothing was written
};

// How the merge reads the files; both write the same new file.
enum class TMergeReading {
  // A block at a time, the new file written as the files are read, keeping
  // only the lines of the current record key of each file: for files in the
  // merged list's order, as translated files come. A file found out of
  // that order starts the merge again as Whole.
  Streaming,
  // Every file read whole into memory, and merged there.
  Whole,
};

// Merges the files at paths (in merge order) into the new file target,
// which must not exist: the first file's lines whole, then each further
// file's lines in turn. Above kMergeProgressBytes a progress window reports
// the certificate and record number, and its Cancel asks whether to stop.
TMergeOutcome MergeTranslatedFiles(const std::vector<std::string>& paths, const std::string& target,
                                   TMergeReading reading = TMergeReading::Streaming);

// What the merge command asks through the windows.
struct TVlnMergeHooks {
  // The new-file name query: the name entered (seven characters) with the
  // default extension of new files, such as "NAME123.kin"; nullopt when it
  // was cancelled. Without it the query counts as cancelled.
  std::function<std::optional<std::string>()> QueryNewFileName;
  // The merge dialog, shown modally on the files of mask
  // (ListMergeableFiles): the chosen file names in merge order (possibly
  // none) after OK, nullopt after Cancel. Without it the dialog counts as
  // cancelled.
  std::function<std::optional<std::vector<std::string>>(const std::string& mask)> ChooseFiles;
  // The main window without a file: its caption loses the file name and
  // its menu state becomes the no-file state.
  std::function<void()> ShowNoFile;
};

// The whole merge command: closes the open file when the user agrees, asks
// for the new file's name, lets the user choose and order the files, checks
// their states and data years, merges them into <data folder>/<NAME>.VLN
// and runs the sequence check on the new file. Afterwards no file is
// current (kivo.FileName is empty) and ShowNoFile has been called, except
// when the user kept the open file or cancelled the name query while a file
// name was still current.
void MergeVelstanFiles(TKivo& kivo, const TVlnMergeHooks& hooks);

}  // namespace kivo::app
