#pragma once
// The values that tell the two data-year editions of the program apart.
// Both programs are built from the same source; each program's entry selects
// its edition once at start-up, and everything else asks CurrentEdition().
#include <string>

namespace kivo {

struct Edition {
  int dataYear;             // 2009 or 2010
  const char* tableSuffix;  // suffix of the yearly decision tables: ".2K9"
  const char* version;      // shown to the user: "2009.50"
  const char* build;        // shown to the user: "0950"
  const char* stamp;        // written into columns 38-41 of output records
  const char* programName;  // executable name: "kivo2009"
};

inline constexpr const char* kProductName = "KIVO";
// Suffix of the decision tables that do not change from year to year.
inline constexpr const char* kStableTableSuffix = ".2K8";

extern const Edition kEdition2009;
extern const Edition kEdition2010;

// The edition of the running program (the 2009 edition until one is set).
const Edition& CurrentEdition();
void SetCurrentEdition(const Edition& edition);
// The edition of a data year, or nullptr when no edition has that year.
const Edition* EditionForYear(int dataYear);

}  // namespace kivo
