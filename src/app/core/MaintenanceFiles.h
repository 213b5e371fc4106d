#pragma once
// Line-by-line rewrites of record files for the application object's
// maintenance operations. Lines are read whole (CR LF or LF) and written with
// CR LF; every write is checked. What they write is a file of a commit, made
// and opened through the commit's staging folder (never by a path there).
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace kivo::sys {
class FileCommit;
}

namespace kivo::app {

// The file named like path with extension ext, as it exists in the folder
// (case-insensitive match), else that name itself.
std::string ExistingSibling(const std::string& path, const std::string& ext);

// The file that stopped a rewrite or a split (the source, or the file that
// what was written is to replace), the system's error, and whether it
// failed while being read (or opened for reading) or written.
struct LineFileFault {
  std::string path;
  int error = 0;
  bool reading = false;
};

enum class RewriteResult {
  NoSource,  // the source could not be opened; nothing was written
  NoTarget,  // the file to write could not be made
  Failed,    // a read or write failed
  Written,   // the file written holds every line
};

// Writes every line of source, passed through edit, to out: a new file's
// stream that the caller made (a scratch file of its commit, which the
// commit removes unless it is staged), null when it could not be made
// (errno says why). out is closed here, its close checked. edit gets the
// line and whether it is the file's last; it returns false to leave the
// line out. On a failure, fault (when given) tells what failed, naming
// what was written as target (the file it is to replace).
RewriteResult RewriteLines(const std::string& source, std::FILE* out, const std::string& target,
                           const std::function<bool(std::string& line, bool last)>& edit,
                           LineFileFault* fault = nullptr);

// Writes each line of source, cut to width characters, to otherTarget when
// toOther holds for it and to keepTarget otherwise, both staged anew in
// commit. False when a file could not be opened or a read or write failed;
// the files staged are then taken out of the commit, and fault (when given)
// tells what failed (a staged file by its real name).
bool SplitLines(const std::string& source, sys::FileCommit& commit, const std::string& keepTarget,
                const std::string& otherTarget, const std::function<bool(const std::string& line)>& toOther,
                std::size_t width, LineFileFault* fault = nullptr);

// Copies source to target line by line, every line ending with CR LF,
// through a temporary file that replaces target only when it was written
// whole. On a failure, fault (when given) tells what failed: the source
// (read), or target (written; with made false when its temporary could not
// even be made).
bool CopyLinesReplacing(const std::string& source, const std::string& target, LineFileFault* fault = nullptr,
                        bool* made = nullptr);

}  // namespace kivo::app
