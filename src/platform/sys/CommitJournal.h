#pragma once
// The journal of a commit: the renames and deletions that give a family's
// staged files their real names, recorded before the first of them is
// carried out, so that whoever next takes the family's lock can finish them.
//
// The text is a header line, one line a step ("R NAME": the staged file NAME
// takes its real name; "K NAME": the same for a kept previous generation,
// which may be a hard link of another user's file of the folder; "D NAME":
// the file NAME in the data folder goes) and
// an end line, each ending with LF. A journal is acted on only when it is
// whole and every name in it is a file of its family.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::sys {

struct CommitStep {
  char kind;  // 'R', 'K' or 'D'
  std::string name;
  bool operator==(const CommitStep&) const = default;
};

// Larger than any commit's journal: a larger file is not read.
inline constexpr std::size_t kMaxJournalBytes = 64 * 1024;

// Whether name may be written or deleted by a commit of the family of the
// base name familyBase (upper case): a file of the family (its name before
// the last "." is the base, or the base followed by "A", the companion's
// additional-information table, in any letter case), or one of the folder's
// shared work files a family's commit also writes (the kept reject list
// TEMP$$$.KRJ and the editor's KIVOIN.BAK). Never a dot-name (the lock file,
// a staging folder, "." and ".."), a name with "/" or a control character.
bool IsCommitName(std::string_view name, std::string_view familyBase);

// The journal's text for steps, into text; empty when it may be written,
// else what is wrong (a name that DecodeJournal would refuse, as a phrase).
std::string EncodeJournal(const std::vector<CommitStep>& steps, std::string_view familyBase, std::string& text);

// The steps of a journal's text, checked against the family of familyBase.
// Empty when the journal may be acted on; else what is wrong with it, as a
// phrase ("names OTHER.KIN, which is not a file of DEMO").
std::string DecodeJournal(std::string_view text, std::string_view familyBase, std::vector<CommitStep>& steps);

}  // namespace kivo::sys
