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

// Writes the report to path (by default names.Directory + names.StatsName;
// the run gives its commit's temporary), each line ending in CR LF, dated
// today by the seam's clock. False when the file cannot be created or
// written (nothing of it is then left; errno says why).
bool WriteKivoStatistics(const RunFileNames& names, SelectionRunStatistics& stats,
                         const std::string& reportOrganisation,
                         const std::string& path = {});

}  // namespace kivo::engine
