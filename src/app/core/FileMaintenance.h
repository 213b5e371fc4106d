#pragma once
// Replacement of record files with one kept generation.
#include <string>

#include "engine/RecordUtilities.h"

namespace kivo::sys {
class FileCommit;
}

namespace kivo::app {

using engine::ReplaceExtension;

// The extension of path's file name from its last "." on; empty without one.
std::string ExtensionOf(const std::string& path);

// Replaces target by source and keeps the previous target as the .BAK named
// after target, as one commit of their family: the target is never left
// missing, the previous .BAK is discarded only when there is a target to
// take its place, and a source that is missing changes nothing. False when
// source did not become target.
bool RenameWithBackup(const std::string& source, const std::string& target);
// The same steps staged in commit (which the caller commits): target's new
// version is a link to (or a copy of) source, source goes at the commit
// unless it is written there itself, and the .BAK is staged as the previous
// target. False (nothing of it staged) when a step cannot be staged.
bool RenameWithBackup(sys::FileCommit& commit, const std::string& source, const std::string& target);
// The same for a source that is the scratch file scratchName of commit (a
// rewrite made there): it becomes target's new version within the staging
// folder (FileCommit::StageScratch), never by a path there, and the .BAK is
// staged as the previous target. False (nothing of it staged, errno set)
// when a step cannot be staged.
bool RenameScratchWithBackup(sys::FileCommit& commit, const std::string& scratchName, const std::string& target);

}  // namespace kivo::app
