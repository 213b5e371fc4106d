#pragma once
// Line-by-line rewrites of record files for the application object's
// maintenance operations. Lines are read whole (CR LF or LF) and written with
// CR LF; every write is checked.
#include <cstddef>
#include <functional>
#include <string>

namespace kivo::sys {
class FileCommit;
}

namespace kivo::app {

// The file named like path with extension ext, as it exists in the folder
// (case-insensitive match), else that name itself.
std::string ExistingSibling(const std::string& path, const std::string& ext);

// The file that stopped a rewrite or a split (as the caller named it), the
// system's error, and whether it failed while being read (or opened for
// reading) or written.
struct LineFileFault {
  std::string path;
  int error = 0;
  bool reading = false;
};

enum class RewriteResult {
  NoSource,  // the source could not be opened; nothing was created
  NoTarget,  // the temporary file could not be created
  Failed,    // a read or write failed; the temporary file was removed
  Written,   // the temporary file holds every line
};

// Writes every line of source, passed through edit, to temp (created anew).
// edit gets the line and whether it is the file's last; it returns false to
// leave the line out. On a failure, fault (when given) tells what failed.
RewriteResult RewriteLines(const std::string& source, const std::string& temp,
                           const std::function<bool(std::string& line, bool last)>& edit,
                           LineFileFault* fault = nullptr);

// Writes each line of source, cut to width characters, to otherTarget when
// toOther holds for it and to keepTarget otherwise, both staged anew in
// commit. False when a file could not be opened or a read or write failed;
// the files staged are then taken out of the commit, and fault (when given)
// tells what failed (a staged file by its temporary's path).
bool SplitLines(const std::string& source, sys::FileCommit& commit, const std::string& keepTarget,
                const std::string& otherTarget, const std::function<bool(const std::string& line)>& toOther,
                std::size_t width, LineFileFault* fault = nullptr);

// Copies source to target line by line, every line ending with CR LF,
// through a temporary file that replaces target only when it was written
// whole.
bool CopyLinesReplacing(const std::string& source, const std::string& target);

}  // namespace kivo::app
