/*
 * Holds the two edition records and a pointer to the running one, which starts at 2009;
 * EditionForYear knows only those two years and returns nullptr for any other.
 */
#include "shared/Edition.h"

namespace kivo {

const Edition kEdition2009{2009, ".2K9", "2009.50", "0950", "0950", "kivo2009"};
const Edition kEdition2010{2010, ".2KX", "2010.50", "1050", "1050", "kivo2010"};

namespace {
const Edition* gCurrent = &kEdition2009;
}

const Edition& CurrentEdition() { return *gCurrent; }

void SetCurrentEdition(const Edition& edition) { gCurrent = &edition; }

const Edition* EditionForYear(int dataYear) {
  if (dataYear == kEdition2009.dataYear) return &kEdition2009;
  if (dataYear == kEdition2010.dataYear) return &kEdition2010;
  return nullptr;
}

}  // namespace kivo
