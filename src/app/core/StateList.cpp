/*
 * Reads the state list into four index-aligned vectors, one entry per kept line, and looks codes
 * up in them by linear search. Load clears the vectors first and again on any failure, so callers
 * see either a whole list or empty vectors.
 */
#include "app/core/StateList.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "platform/sys/FileNames.h"
#include "shared/TextUtil.h"
#include "shared/UserInterface.h"

namespace kivo::app {
namespace {

// The first match wins, so a code listed twice gives its lower index.
int IndexIn(const std::vector<std::string>& list, const std::string& text) {
  const auto it = std::find(list.begin(), list.end(), text);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

}  // namespace

void StateList::Clear() {
  Lines.clear();
  Names.clear();
  AlphaCodes.clear();
  NumCodes.clear();
}

bool StateList::Load(const std::string& tablesDir) {
  Clear();
  std::string dir = tablesDir;
  // An empty tablesDir gets no slash, leaving the bare file name.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string path = sys::ResolveExistingPath(dir + kStateListName);
  std::FILE* file = sys::OpenRegularStream(path);
  if (file == nullptr) {
    // A list that is there but cannot be read (a FIFO, a folder) is named
    // with the reason.
    if (const int error = errno; error != ENOENT)
      ShowErrorMessage(FileErrorText(7, path) + "\n" + sys::OpenErrorText(error));
    else
      ShowErrorMessage("States03.TXT file not found. Please check the Tools/Options menu for the correct table path!");
    return false;
  }
  std::string line;
  bool readError = false;
  for (;;) {
    const LineRead read = ReadTextLine(line, std::numeric_limits<std::size_t>::max(), file);
    if (read == LineRead::End) break;
    if (read == LineRead::Error) {
      readError = true;
      break;
    }
    // A line starting with Ctrl-Z is skipped, not taken as the file's end.
    if (line.empty() || line[0] == '\x1A') continue;
    Lines.push_back(line);
    Names.push_back(CopySubstring(line, 6, static_cast<int>(line.size())));
    AlphaCodes.push_back(CopySubstring(line, 0, 2));
    NumCodes.push_back(CopySubstring(line, 2, 2));
  }
  std::fclose(file);
  // A read error drops the lines already read as well.
  if (readError || Lines.empty()) {
    Clear();
    ShowErrorMessage("States03.TXT file holds no states: " + path);
    return false;
  }
  return true;
}

int StateList::IndexOfAlpha(const std::string& code) const { return IndexIn(AlphaCodes, code); }
int StateList::IndexOfNum(const std::string& code) const { return IndexIn(NumCodes, code); }

}  // namespace kivo::app
