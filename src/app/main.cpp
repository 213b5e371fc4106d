// The entry of both programs; KIVO_EDITION_YEAR picks the edition.
#include "app/ProgramEntry.h"
#include "shared/Edition.h"
#ifdef KIVO_TEST_HOOKS
#include "platform/sys/FileOperations.h"
#endif

#ifndef KIVO_EDITION_YEAR
#error "KIVO_EDITION_YEAR must name the edition's data year"
#endif

// Only the two editions named here compile.
static_assert(KIVO_EDITION_YEAR == 2009 || KIVO_EDITION_YEAR == 2010, "KIVO_EDITION_YEAR must be 2009 or 2010");

int main(int argc, char** argv) {
#ifdef KIVO_TEST_HOOKS
  // The crash hook is set only in builds with test hooks.
  kivo::sys::SetCrashHookFromEnvironment();
#endif
  // The edition is set before the program proper starts.
  kivo::SetCurrentEdition(KIVO_EDITION_YEAR == 2010 ? kivo::kEdition2010 : kivo::kEdition2009);
  return kivo::app::ProgramMain(argc, argv);
}
