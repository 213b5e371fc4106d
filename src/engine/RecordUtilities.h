#pragma once
// Operations on whole record files: the sort that runs before every run and
// edit (keeping the previous content as <name>.BAK), the rebuild of the .VIN
// file from a .VLN file (keeping the previous .VIN as .VI$), the first and
// last certificate numbers of a file, and a substring copy.
//
// A file that is sorted or rebuilt is written to a temporary file in its
// folder and takes the file's place only when it was written whole, so a
// failure never leaves the file missing or half-written. Lines are written
// with CR LF; lines are read with CR LF or LF.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RecordLayouts.h"

namespace kivo::engine {

// The record file that the sort had to load or save could not be opened or
// written. The sort's callers let it end the command; the text names the
// file and the system's reason.
class RecordFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path with the extension of its last component replaced by extension
// (which includes its "."), or extension appended when it has none.
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// Keeps the file's content as <name>.BAK (an older .BAK is deleted first) and
// writes the file again with only its record lines, those whose column 7
// (the first digit of the certificate number) is a digit; empty lines
// (blanks only, or the Ctrl-Z that ended old files) are left out. Blanks
// after a record's width (width) are cut.
//
// A file that holds any other line, which would be lost, is refused and left
// as it is, and so is a file whose lines are longer than a record with more
// than blanks after it (other line ends than LF, or none at all); the
// message ("Unable to sort file - " and the path) names the first such line.
// The file must be a regular file. False after a file error or a refusal,
// which is shown with the file and the reason ("Unable to open file - ",
// "Unable to delete ", "Unable to keep ", "Unable to create temp file ",
// "Unable to write file - ", or the commit's sentence); the file then keeps
// its content.
bool BackupAndFilterRecords(const std::string& path, std::size_t width = kCertificateRecordLength);

// What the sort found wrong with a record file: the line (from 1) and why
// it is not a record line. Empty while nothing was found.
struct LineFault {
  std::size_t line = 0;
  std::string reason;
  explicit operator bool() const { return !reason.empty(); }
};

// The reading behind BackupAndFilterRecords and SortRecordFile: the whole
// file at path, which must be a regular file, into content, in one buffer
// reserved from the open file's size (not grown as it fills), with the
// offset of every LF in it in lineEnds (found while the data is fresh, so
// that the lines are not searched for again). Stops at the first line that
// is longer than a record of width characters with more than blanks after
// it, or holds a CR before its end (fault set), so that a file without line
// ends is not read whole before it is refused. False (errno set) when the
// file cannot be opened or read.
bool ReadRecordFile(const std::string& path, std::size_t width, std::string& content, LineFault& fault,
                    std::vector<std::size_t>& lineEnds);

// BackupAndFilterRecords, then the lines sorted in ascending byte order of
// the whole line, written back under the same name; one read, one write.
// When the .BAK could not be made (the message is shown) the file is sorted
// all the same, only its empty lines left out. Throws RecordFileError, whose
// text is the message to show (the file and the reason), when the file
// cannot be loaded, is refused, or the sorted file cannot be saved; the file
// then keeps its content.
bool SortRecordFile(const std::string& path, std::size_t width = kCertificateRecordLength);

// Rebuilds <name>.VIN from the .VLN file at vlnPath: each line, padded with
// blanks to 409 characters, gives its columns 1-215 and 317-407 (the 306
// characters of the selection record). A previous .VIN is kept as <name>.VI$.
// False after a file error (shown; the .VIN then keeps its content).
bool StripRecordAxis(const std::string& vlnPath);

// The certificate numbers (columns 7-12) of the first line of the open file
// and of its last line that holds a record (neither empty nor beginning with
// Ctrl-Z); the last is looked for in the final 411 bytes of the file (fileSize
// its size in bytes), and in the whole file when they hold none. Both stay
// "000000" when the file has no line (result false); last stays "000000" when
// no line holds a record. The file is rewound.
bool GetFirstLastCertificate(std::FILE* file, std::string& first, std::string& last, long long fileSize);

// out := at most length characters of text from position (counted from 0)
// when position is below the text's length, else the empty text; returns out.
std::string& SubstringCopy(std::string& out, std::string_view text, int position, int length);

}  // namespace kivo::engine
