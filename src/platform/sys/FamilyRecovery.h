#pragma once
// The recovery of a file family: whoever takes a family's lock finishes the
// commit its previous holder recorded, or clears the temporaries that no
// commit recorded (see FileCommit.h for the commits themselves).
//
// A recorded commit is only ever finished, never thrown away: when one of
// its steps cannot be carried out, the journal and every staged file stay,
// and the sentence says which file stops it and why, and how it can be
// finished. A journal that fails its checks stops the operation and stays
// as it is. A folder in the staging folder (which no commit makes there)
// stops the family until its owner removes it and is kept; a commit
// recorded beside it is finished first (its staged files are the user's
// own, checked as always), and the sentence says so.
#include <string>
#include <vector>

#include "platform/sys/CommitJournal.h"
#include "platform/sys/FamilyFolder.h"
#include "platform/sys/FamilyLock.h"

namespace kivo::sys {

// The names of the journal in the staging folder, and of its draft.
inline constexpr const char* kJournalName = "#journal";
inline constexpr const char* kJournalDraftName = "#journal.new";

// The commits under way in this process, by staging folder (its
// StagingIdentity: however the data folder's path is spelled): one at a
// time for a family. BeginCommit is false when one is under way already.
bool BeginCommit(const FamilyFolder& folder);
void EndCommit(const FamilyFolder& folder);
bool CommitUnderWay(const FamilyFolder& folder);

// Finishes the recorded commit of the family of path, or removes the
// temporaries that no commit recorded, and removes the staging folder. lock
// is the family's lock, held by the caller. Nothing is done while a
// FileCommit of the family is under way in this process. False when the
// staging folder cannot be used (another user's, not a folder, holding a
// folder, a journal that cannot be read or names files outside the family),
// a file of the journal's steps belongs to a family another process holds,
// or its recorded commit cannot be finished: problem (when given) then says
// why, naming the staging folder or the file. Nothing is changed then,
// except where a folder found in the staging folder stops the family after
// the commit recorded beside it was finished: the sentence says that it was.
bool RecoverFamily(const FamilyLock& lock, const std::string& path, std::string* problem = nullptr);
// The same, taking the family's lock for the time of the recovery.
bool RecoverFamily(const std::string& path, std::string* problem = nullptr);
// The same on a family folder the caller has opened.
bool RecoverStaging(const FamilyLock& lock, FamilyFolder& folder, std::string& problem);

// The locks of the families other than the folder's own whose files steps
// name (the base name followed by "A", the folder's shared work files),
// taken into locks (which may already hold some). False, with refusal set
// to the sentence of the lock that was refused, when one is held elsewhere.
bool LockStepFamilies(const FamilyFolder& folder, const std::vector<CommitStep>& steps,
                      std::vector<FamilyLock>& locks, std::string& refusal);

// Carries the steps out; each can be done again after a stop (a rename
// whose staged file is gone was done), and the data folder is synced after
// the last. False at the first step that fails, with the real path and
// errno in failedPath and failedError.
bool ApplySteps(FamilyFolder& folder, const std::vector<CommitStep>& steps, std::string& failedPath,
                int& failedError);

// Why a recorded commit whose steps ApplySteps failed at failedPath with
// error stopped, and how it is finished, as the end of a sentence: the
// step's reason (or the data folder's failed sync), that the files stay in
// the staging folder, and that the next of this user's operations (next:
// "next operation on RUN", "next opening of RUN") finishes it; where
// another user's file stops it in a folder that lets only a file's owner
// replace it, that user removes the file first.
std::string WhyCommitStopped(const FamilyFolder& folder, const std::vector<CommitStep>& steps,
                             const std::string& failedPath, int error, const std::string& next);
// The kind of the step on name ('R' when none names it).
char KindOfStep(const std::vector<CommitStep>& steps, const std::string& name);
// Why the step of kind ('R', 'K' or 'D') on the file name of the data folder
// fails with error, in words: whose file it is and what the folder allows,
// a full disk, a read-only file system; the system's text otherwise.
std::string WhyStepFails(const FamilyFolder& folder, const std::string& name, char kind, int error);

}  // namespace kivo::sys
