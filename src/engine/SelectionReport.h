#pragma once
// The statistical summary of a complete selection run, the .KST report:
// page 1 accounts for the records (rejected before and during processing,
// agreeing, reprocessed), page 2 compares the use of the decision tables.
#include <string>

#include "engine/RunFiles.h"
#include "engine/RunStatistics.h"

namespace kivo::engine {

// A count as a percentage of base, computed in floating point, rounded to
// single precision and formatted "%6.2f" (no "%" sign).
std::string FormatPercent(unsigned count, unsigned base);

// The report's text, with "\n" line ends and "\f" before page 2. It writes
// the totals back into stats as the report has always done: TotalRecords
// becomes the records of both kinds, AgreeCount the records written to .VIN.
// date is the run's date as MM/DD/YYYY.
std::string FormatKivoStatistics(const RunFileNames& names, SelectionRunStatistics& stats,
                                 const std::string& reportOrganisation, const std::string& date);

// Writes the report as names.Directory + names.StatsName, each line ending
// in CR LF, dated today by the seam's clock: staged in commit (the run's),
// or replacing the file whole. False when the file cannot be created or
// written (nothing of it is then left; errno says why).
bool WriteKivoStatistics(const RunFileNames& names, SelectionRunStatistics& stats,
                         const std::string& reportOrganisation, sys::FileCommit* commit = nullptr);

}  // namespace kivo::engine
