#pragma once
// Replacement of record files with one kept generation.
#include <string>

namespace kivo::app {

// The path with its extension (from the last "." of its file name) replaced
// by ext (".BAK"); ext is appended when the name has none.
std::string ReplaceExtension(const std::string& path, const std::string& ext);

// The extension of path's file name from its last "." on; empty without one.
std::string ExtensionOf(const std::string& path);

// Replaces target by source and keeps the previous target as the .BAK named
// after target. Every step is checked: the target is never left missing, the
// previous .BAK is discarded only when there is a target to take its place,
// and a source that is missing changes nothing. False when source did not
// become target.
bool RenameWithBackup(const std::string& source, const std::string& target);

}  // namespace kivo::app
