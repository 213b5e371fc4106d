#pragma once
// The state list States03.txt of the tables folder: one state per line, the
// two-letter code in columns 1-2, the numeric code used up to data year 2002
// in columns 3-4, the numeric code used from 2003 on in columns 5-6 and the
// state's name from column 7 to the end of the line.
#include <string>
#include <vector>

namespace kivo::app {

inline constexpr const char* kStateListName = "States03.txt";

class StateList {
 public:
  // Index-aligned, one entry per state line, in file order.
  std::vector<std::string> Lines;
  std::vector<std::string> Names;
  std::vector<std::string> AlphaCodes;
  std::vector<std::string> NumCodes;

  // Reads States03.txt from tablesDir (with or without a trailing "/").
  // Empty lines and a Ctrl-Z end mark hold no state and are left out; a
  // short line gives the columns it has. False, with a plain message naming
  // the file, when the file is missing or holds no state; the lists are
  // then empty.
  bool Load(const std::string& tablesDir);
  void Clear();
  bool Empty() const { return Lines.empty(); }
  std::size_t Size() const { return Lines.size(); }

  // The index of code among the two-letter codes or the numeric codes; -1
  // when absent.
  int IndexOfAlpha(const std::string& code) const;
  int IndexOfNum(const std::string& code) const;
};

}  // namespace kivo::app
