#pragma once
// The record filter: copies the records of the open file whose entity-axis
// codes fall in a range into a new record file in the same folder, and can
// write an index of the records found. It searches the input file's codes
// (KIN Codes) or the entity-axis entries of the VELSTAN result of the same
// name (VLN Results).
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/CertificateGrid.h"

namespace kivo::sys {
class FileCommit;
}

namespace kivo::app {

// Item indexes of the filter form's lists; -1 when nothing was chosen.
enum TFilterArea : int { faNone = -1, faBlank = 0, faKinCodes = 1, faVlnResults = 2 };
enum TFilterOperator : int { foNone = -1, foBlank = 0, foBeginsWith = 1, foEquals = 2, foBetween = 3 };

// What the filter form's controls hold when Search is pressed.
struct TFilterCriteria {
  int SearchArea = faNone;
  int Operator = foNone;
  std::string Value1;  // the first code's edit text, blanks included
  std::string Value2;  // the second code's edit text (also when hidden)
  bool CreateIndex = true;     // "Create Filter Index " checked
  bool CreateNewFile = false;  // "Create New File" checked
  std::string FileNameText = "QUERY1";
};

class TRecordFilter {
 public:
  // fileName is the open record file: the input and result from the start.
  explicit TRecordFilter(const std::string& fileName);

  std::string ResultFile;
  std::string InputFile;
  std::string OutputFile;
  std::string LowCode;
  std::string HighCode;
  bool SearchInputCodes = false;

  // One search with the form's criteria; messages and questions go to the
  // user. True when the form is to close (the user chose to open the new
  // file: ResultFile then names it).
  bool Search(const TFilterCriteria& criteria);

  // Writes OutputFile, as its temporary in commit, with the records of
  // InputFile that match the range of the criteria's operator and values;
  // the number of records written, -1 when a file could not be opened,
  // read or written (shown).
  int RunQuery(const TFilterCriteria& criteria, sys::FileCommit& commit);

  // Opens input for reading and creates output's temporary in commit
  // (through its staging folder); false (shown) on failure.
  bool OpenQueryFiles(const std::string& input, sys::FileCommit& commit, const std::string& output);
  // Closes both; false when the output was not written whole.
  bool CloseQueryFiles();

  // Writes index, as its temporary in indexCommit: one line per record of
  // output (read from its temporary in outputCommit), state (columns 5-6),
  // a blank and certificate number (columns 7-12). The temporaries are
  // opened through their commits' staging folders. The number of lines
  // written; -1 when a file could not be opened, read or written (shown).
  int BuildIndexFile(sys::FileCommit& outputCommit, const std::string& output, sys::FileCommit& indexCommit,
                     const std::string& index);

  // The grid of a certificate record's entity-axis codes (columns 51-170),
  // and of a translated record's 20 entity-axis entries (columns 56-215).
  void ParseInputCodes(std::string_view record);
  void ParseResultCodes(std::string_view record);
  // True when a code of the grid lies in [low, high] (byte order).
  bool MatchCodes(const std::string& low, const std::string& high) const;

  // Keeps the previous target (found in any letter case), in commit, as
  // <target>.$KK, or <target>.$K2, .$K3 ... when that name is taken (an
  // earlier kept file stays); kept receives the kept file's path, or stays
  // as it was when nothing was kept (no previous target, or a link or
  // anything but a regular file there, which is replaced and not kept).
  // False (errno set) when the previous target cannot be kept.
  static bool KeepPrevious(sys::FileCommit& commit, const std::string& target, std::string* kept);

  const engine::CertificateGrid& Grid() const { return grid_; }

 private:
  engine::CertificateGrid grid_;
  std::FILE* input_ = nullptr;
  std::FILE* query_ = nullptr;
};

}  // namespace kivo::app
