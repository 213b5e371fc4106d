/*
 * Checks and converts a commit's journal. IsCommitName decides which names a family's commit may
 * touch; EncodeJournal turns steps into text, and DecodeJournal reads text back into steps. Both
 * apply the same name check, so any journal that may be written is also one that may be acted on.
 */
#include "platform/sys/CommitJournal.h"

#include "platform/sys/FileNames.h"

namespace kivo::sys {

namespace {

constexpr std::string_view kHeader = "KIVO COMMIT";
constexpr std::string_view kEnd = "END";

// The name as a message can show it: control characters as "?".
std::string Shown(std::string_view name) {
  // At most 80 characters are kept, with "..." marking the cut, so a long name does not swell a
  // message.
  std::string shown(name.substr(0, 80));
  for (char& ch : shown)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  if (name.size() > 80) shown += "...";
  return shown;
}

}  // namespace

bool IsCommitName(std::string_view name, std::string_view familyBase) {
  // Empty names, dot-names and an empty base are refused before any other test.
  if (name.empty() || name.front() == '.' || familyBase.empty()) return false;
  for (const char ch : name)
    if (ch == '/' || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
  if (EqualIgnoringAsciiCase(name, "TEMP$$$.KRJ") || EqualIgnoringAsciiCase(name, "KIVOIN.BAK")) return true;
  const std::string base = FamilyBaseName(std::string(name));
  // With familyBase DEMO, a name whose FamilyBaseName is DEMO or DEMOA passes; DEMOB, DEMOAA or
  // DEM does not.
  return base == familyBase || (base.size() == familyBase.size() + 1 && base.starts_with(familyBase) && base.back() == 'A');
}

std::string EncodeJournal(const std::vector<CommitStep>& steps, std::string_view familyBase, std::string& text) {
  text = kHeader;
  text += '\n';
  for (const CommitStep& step : steps) {
    if (step.kind != 'R' && step.kind != 'K' && step.kind != 'D') {
      // The text is cleared on any failure, so no part of a refused journal can be written.
      text.clear();
      return "holds a step that is none";
    }
    if (!IsCommitName(step.name, familyBase)) {
      text.clear();
      return "names " + Shown(step.name) + ", which is not a file of " + std::string(familyBase);
    }
    text += step.kind;
    text += ' ';
    text += step.name;
    text += '\n';
  }
  text += kEnd;
  text += '\n';
  return {};
}

std::string DecodeJournal(std::string_view text, std::string_view familyBase, std::vector<CommitStep>& steps) {
  steps.clear();
  // The size is checked before the text is split into lines.
  if (text.size() > kMaxJournalBytes) return "is larger than any journal (" + std::to_string(text.size()) + " bytes)";
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // A last line without an LF means the write stopped partway, so nothing in the journal is
    // acted on.
    if (end == std::string_view::npos) return "is not whole (its last line has no end)";
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty() || lines.front() != kHeader) return "is not a journal of KIVO's";
  if (lines.size() < 2 || lines.back() != kEnd) return "is not whole (it has no END line)";
  // Every line between the header and END is a step; "KIVO COMMIT" followed directly by "END"
  // gives an empty list. A refused line returns with the steps before it still in steps.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Requiring at least three characters keeps the name after the kind and the space nonempty.
    if (line.size() < 3 || (line[0] != 'R' && line[0] != 'K' && line[0] != 'D') || line[1] != ' ')
      return "holds a line that is no step: \"" + Shown(line) + "\"";
    const std::string_view name = line.substr(2);
    if (!IsCommitName(name, familyBase))
      return "names " + Shown(name) + ", which is not a file of " + std::string(familyBase);
    steps.push_back({line[0], std::string(name)});
  }
  return {};
}

}  // namespace kivo::sys
