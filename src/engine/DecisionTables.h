#pragma once
// The decision tables of the selection and their look-ups. A table is opened
// and read whole at its first look-up of a run and searched in memory from
// then on, with the answers of the binary search over the file: the tables
// keyed by a code through one directory of the codes, the others through an
// index of their keys; the next run opens them afresh.
#include <array>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/RunStatistics.h"
#include "engine/TableLayouts.h"

namespace kivo::engine {

class TableFile;
class GroupScan;
class CodeDirectory;

// Record lengths of the tables (their layouts are in TableLayouts.h).
inline constexpr std::size_t kVcodesRecord = kVcodesLayout.recordLength;
inline constexpr std::size_t kTrivRecord = kTrivLayout.recordLength;
inline constexpr std::size_t kConvRecord = kConvLayout.recordLength;
inline constexpr std::size_t kTabaRecord = kTabaLayout.recordLength;
inline constexpr std::size_t kTabbRecord = kTabbLayout.recordLength;
inline constexpr std::size_t kVstntabRecord = kVstntabLayout.recordLength;
inline constexpr std::size_t kAsteriskRecord = kAsteriskLayout.recordLength;
inline constexpr std::size_t kZcodeRecord = kZcodeLayout.recordLength;
inline constexpr std::size_t kSupinjRecord = kSupinjLayout.recordLength;
inline constexpr std::size_t kWithsubRecord = kWithsubLayout.recordLength;

// Names of the action kinds of the modification table, numbered 1-12.
extern const char* const kTabbActionNames[13];
// The number of an action name (blank-padded or not), 0 when unknown.
int TabbActionNumber(std::string_view name);

// A code blank-padded (or cut) to 5 characters.
std::string PadCode(std::string_view code);

// A WITHSUB entry: up to three substitute codes (at most 6 characters each).
struct WithSubEntry {
  std::string code;
  std::string substitutes[3];  // empty: no substitute in that field
  int count = 0;               // 1, 2 or 3 (the last filled field)
};

// The answer of LookupModification on a match.
struct ModificationResult {
  std::string resultCode;  // empty when the record's result code is blank
  std::string actionName;  // 5 characters
};

class DecisionTables {
 public:
  // The tables of the running edition in the current folder.
  DecisionTables();
  // tablesDir is the tables folder ("/" is added when it lacks one); suffix
  // is the yearly tables' suffix, e.g. ".2K9".
  DecisionTables(std::string tablesDir, std::string suffix);
  ~DecisionTables();
  DecisionTables(const DecisionTables&) = delete;
  DecisionTables& operator=(const DecisionTables&) = delete;

  void SetTablesDir(std::string tablesDir);
  void SetSuffix(std::string suffix);
  const std::string& TablesDir() const { return tablesDir_; }
  // The path of a yearly table ("TABA") or a stable one ("WITHSUB").
  std::string YearlyTablePath(const std::string& name) const;
  std::string StableTablePath(const std::string& name) const;

  // Set by the selection run when FOREIGN.2K8 is missing.
  bool ForeignAbsent = false;
  // Counters raised by the look-ups; none are counted when null.
  SelectionRunStatistics* Statistics = nullptr;

  // Begins a new run: forgets which tables failed to open, so that the next
  // run reports them again, and lets go of the tables read so far, so that
  // the next look-ups read the tables as they are now. Changing the tables
  // folder or the suffix does the same.
  void ResetRunMessages();

  // The byte offset of the first record of path whose key equals key, or -1.
  // A table that cannot be opened shows "Cannot open - " (once per table per
  // run) and answers -1. The file is opened for this one search.
  long long SearchTableFile(std::string_view key, const std::string& path,
                            std::size_t recordLength, std::size_t keyLength);

  // Starts reading what the look-ups of the code will read first (its entry
  // in the code directory, when there is one), without waiting for it: the
  // first look-up of a code would otherwise wait for the memory, and the
  // reads of several codes started together overlap. Answers nothing and
  // changes nothing.
  void PrefetchCode(std::string_view code) const;

  // 0 valid underlying cause; 1, 2, 4 not valid; 3 valid only with FOREIGN;
  // -1 unknown. Sets rareCauseFlag on a rare-cause digit 5-9.
  int LookupValidity(std::string_view code, bool& rareCauseFlag);
  int IsTrivialCode(std::string_view code);
  int IsSuperficialInjury(std::string_view code);
  int LookupAsteriskCode(std::string_view code);
  int LookupZCode(std::string_view code);
  // -1 without the table, 0 when not listed, else the number of substitutes.
  int LookupWithSub(WithSubEntry& entry, std::string_view code);
  // 1 and the 10-byte record when listed, else 0.
  int LookupConversion(std::string& entry, std::string_view code);
  // 1 when listed: code (5 characters) replaced by the converted code.
  int ConvertCreatedCode(std::string& code);
  // The same with the CONV table already open (a run that converts many
  // codes opens it once).
  int ConvertCreatedCode(std::string& code, TableFile& conv);
  long long FindTabaEntry(std::string_view code);
  long long FindTabbEntry(std::string& entry, std::string_view code);
  static bool CodeInRange(std::string_view low, std::string_view code, std::string_view high);
  int ScanTabaRange(std::string& entry, long long offset, std::string_view codeA, std::string_view codeB);
  int ScanTabbRange(std::string& entry, long long offset, std::string_view code,
                    std::string_view otherCode, char relation);
  // -1 no group for A, 0 NO, 1 YES, 2 MAYBE.
  int QueryDueTo(std::string_view codeA, std::string_view codeB);
  // 0 none; 1 YES; 2 MAYBE; plus 10 / 20 for line condition '1' / '2'.
  int LookupModification(std::string_view code, std::string_view otherCode, char relation,
                         ModificationResult& result);
  // 1 when VCODES, TRIV, CONV, TABA and TABB can be opened, in this order,
  // and each of them and of the stable tables that exist is a whole number
  // of records in key order, the five not empty; else 0 after
  // "Cannot open - " or "Damaged table - " for the first that cannot be
  // used. The tables read here are those the run's look-ups then search.
  int CheckDecisionTables();

 private:
  // The tables that the look-ups read, in the order of kLookupLayouts.
  enum TableIndex { kVcodes, kTriv, kConv, kTaba, kTabb, kAsterisk, kZcode, kSupinj, kWithsub, kTableCount };
  // A table of the current run: not yet asked for, read into memory, or
  // unusable (missing, unreadable or, for an optional table, absent).
  struct RunTable {
    bool tried = false;
    bool absent = false;  // an optional table that does not exist
    std::unique_ptr<TableFile> file;  // set when the table is usable
    std::unique_ptr<GroupScan> scan;  // a grouped table's ranges, made at its first scan
    // Whether the look-ups read the table through the code directory: 0 not
    // yet decided, 1 yes, -1 no (they search the table).
    signed char listed = 0;
  };
  // The table read for this run; nullptr after "Cannot open - " (shown once
  // per run) when it cannot be opened or read.
  TableFile* Table(TableIndex index) {
    // (The answer once the table was tried is given inline: the rules ask
    // for a table at every look-up.)
    return tables_[index].tried ? tables_[index].file.get() : TryTable(index);
  }
  // Table for a table not yet tried in this run.
  TableFile* TryTable(TableIndex index);
  // The same for an optional table: nullptr without a message when the
  // file does not exist (looked for once per run).
  TableFile* OptionalTable(TableIndex index);
  // The scan of a grouped table (TABA or TABB) whose look-ups are not
  // answered by the code directory, made at its first use.
  GroupScan& ScanOf(TableIndex index, TableFile& table);
  // Reads the table and checks it for a run (required: it may not be
  // empty); false after the message when it cannot be used.
  bool LoadChecked(TableIndex index, bool required);
  // Lets go of the tables read so far.
  void ForgetTables();
  // True when the look-ups of the table, which is held for the run, are
  // answered by the code directory; the table's codes are put into it at
  // the first such question.
  bool Listed(TableIndex index) { return tables_[index].listed > 0 || (tables_[index].listed == 0 && List(index)); }
  bool List(TableIndex index);
  // Whether the code has a record in VCODES, TRIV, ASTERISK, ZCODE or
  // WITHSUB (index), held for the run.
  bool Holds(TableIndex index, TableFile& table, std::string_view code);
  // The CONV record of the code (CONV held for the run); empty when it has
  // none.
  std::string_view ConversionOf(TableFile& table, std::string_view code);
  // Empties the code directory: every table is put into it afresh.
  void ForgetDirectory();
  std::string PathOf(TableIndex index) const;

  // Opens table; when it cannot be opened, reports it (once per run) and
  // gives false.
  bool OpenOrReport(TableFile& table);
  // OpenOrReport, then the offset of the first record whose key equals key;
  // -1 when the table cannot be opened or does not hold the key.
  long long OpenAndSearch(TableFile& table, std::string_view key);
  void ReportCannotOpen(const std::string& path, int error);

  std::string tablesDir_;
  std::string suffix_;
  std::set<std::string> reported_;
  std::array<RunTable, kTableCount> tables_;
  // The answers of the tables read for the run that are keyed by a code
  // (all but SUPINJ), one entry per code: a code's look-ups in the
  // different tables read one entry instead of an index slot of each table.
  std::unique_ptr<CodeDirectory> directory_;
};

}  // namespace kivo::engine
