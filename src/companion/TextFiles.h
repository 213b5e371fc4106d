#pragma once
// Small file and text helpers of the companion access: whole-file reads,
// line splitting, folder joins and ASCII case folding.
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/FileNames.h"

namespace kivo::companion {

// Reads the whole file at path into bytes. False when it cannot be opened or
// read; error then holds the system's error number.
bool ReadWholeFile(const std::string& path, std::string& bytes, int& error);

// The lines of a text: each ends at LF, a CR right before the LF is dropped,
// the bytes are never converted. A final line without LF is a line; the end
// of the text after a final LF is not.
std::vector<std::string> SplitLines(std::string_view bytes);

// Folder and name joined with "/", without a second one when the folder
// already ends with "/" and without any when the folder is empty.
std::string JoinFolder(std::string_view folder, std::string_view name);

char UpperAscii(char ch);
std::string UpperAscii(std::string_view text);
using sys::EqualIgnoringAsciiCase;

// The text without blanks, tabs, CR and LF at either end.
std::string_view TrimmedBlanks(std::string_view text);

// At most length bytes of text from the 1-based column first; empty when the
// text does not reach that column.
std::string Columns(std::string_view text, std::size_t first, std::size_t length);

}  // namespace kivo::companion
