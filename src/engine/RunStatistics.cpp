/*
 * Counts modification-table decisions into a run's statistics, dropping kinds or ambivalence flags
 * that fall outside DecisionCounts.
 */
#include "engine/RunStatistics.h"

namespace kivo::engine {

int CountDecisionKind(SelectionRunStatistics& stats, int kind, int ambivalent) {
  const bool known = kind >= 1 && kind < static_cast<int>(stats.DecisionCounts.size()) &&
                     (ambivalent == 0 || ambivalent == 1);
  if (known) ++stats.DecisionCounts[kind][ambivalent];
  return 1;
}

}  // namespace kivo::engine
