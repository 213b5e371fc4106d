// The run statistics: which decision kinds the decision counts take.
#include <gtest/gtest.h>

#include "engine/RunStatistics.h"

namespace kivo::engine {
namespace {

// Each case feeds one decision kind and ambivalence into a fresh statistics object and checks
// where, if anywhere, a count lands.
TEST(RunStatisticsTest, CountDecisionKindCountsKnownKindsOnly) {
  struct Case {
    int kind;
    int ambivalent;
    bool counted;
  };
  // Kinds 1 and 12 are counted while 0 and 13 are not; ambivalence 2 and -1 fall outside each
  // row's two columns, so kind 5 with them is dropped.
  const Case cases[] = {{1, 0, true},   {12, 1, true}, {0, 0, false},
                        {13, 0, false}, {5, 2, false}, {5, -1, false}};
  for (const Case& c : cases) {
    SelectionRunStatistics stats;
    // The call returns 1 whether or not it counts, so only the table shows the difference.
    EXPECT_EQ(CountDecisionKind(stats, c.kind, c.ambivalent), 1);
    unsigned total = 0;
    // Summing both columns of every row catches a count that lands anywhere at all, not just in
    // the expected cell.
    for (const auto& row : stats.DecisionCounts) total += row[0] + row[1];
    EXPECT_EQ(total, c.counted ? 1u : 0u) << c.kind << "/" << c.ambivalent;
    if (c.counted) {
      EXPECT_EQ(stats.DecisionCounts[c.kind][c.ambivalent], 1u);
    }
  }
}

}  // namespace
}  // namespace kivo::engine
