#pragma once
// The counters of one selection run, printed by the statistics report.
#include <array>

namespace kivo::engine {

struct SelectionRunStatistics {
  unsigned TotalRecords = 0;
  unsigned ReprocessedRecords = 0;
  unsigned RejectedInvalidData = 0;
  unsigned ReprocessedRejected = 0;
  unsigned Reject5Count = 0;
  unsigned Reject9Count = 0;
  unsigned MaybeRejects = 0;
  unsigned NoCausalEntryRejects = 0;
  unsigned CircularLinkageRejects = 0;
  unsigned InvalidUcRejects = 0;
  unsigned DisagreeRejects = 0;
  unsigned AgreeCount = 0;
  unsigned OtherRejectCount = 0;
  unsigned NoUcCodedCount = 0;
  unsigned ArjRecordCount = 0;
  unsigned RareCauseRecordCount = 0;
  unsigned CausalNegative = 0;
  unsigned CausalPositive = 0;
  unsigned CausalAmbivalent = 0;
  unsigned TrivEncounters = 0;
  unsigned ConversionCount = 0;
  // [TabbAction kind 1-12][0 not ambivalent, 1 ambivalent]; row 0 unused.
  std::array<std::array<unsigned, 2>, 13> DecisionCounts{};

  void Reset() { *this = SelectionRunStatistics{}; }
};

// Counts one decision of the modification table: DecisionCounts[kind]
// [ambivalent] + 1. Kinds outside 1-12 are ignored. Result 1.
int CountDecisionKind(SelectionRunStatistics& stats, int kind, int ambivalent);

}  // namespace kivo::engine
