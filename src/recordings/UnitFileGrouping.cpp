#include "recordings/UnitFileGrouping.h"

#include <algorithm>
#include <cmath>

namespace kamvor {

double GroupSpanDistance(const TGroupSpan& A, const TGroupSpan& B) {
  const double aS = A.Started, aF = A.Finished, bS = B.Started, bF = B.Finished;
  if (aS >= aF || bS >= bF || aS <= 0 || bS <= 0) return 1;
  const double tol = kGroupContainTolerance;
  if (bS >= aS - tol && bF <= aF + tol) return 1;  // B within A
  if (aS >= bS - tol && aF <= bF + tol) return 1;  // A within B
  // An overlap is near: its share of B's span, a full overlap two join gaps.
  if (0 < bS && bS <= aF && aF <= bF) return (aF - bS) / (bF - bS) * 2 / kGroupGapsPerDay;
  if (0 < aS && aS <= bF && bF <= aF) return (bF - aS) / (bF - bS) * 2 / kGroupGapsPerDay;
  double D = 1;
  if (aF > 0) D = std::min(D, std::fabs(aF - bS));
  if (bF > 0) D = std::min(D, std::fabs(bF - aS));
  return D;
}

bool GroupJoins(const TGroupSpan& Row, double Distance) {
  constexpr double kMsPerDay = 86'400'000.0;
  return Distance < kGroupJoinGap || Distance < static_cast<double>(Row.DurationMs) / kMsPerDay * kGroupJoinDurationShare;
}

std::vector<std::vector<int>> PlanAutoGroup(std::vector<TGroupSpan> Spans, const std::function<bool()>& Stop) {
  std::vector<int> order(Spans.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  std::vector<std::vector<int>> joined(Spans.size());
  int i = 0;
  while (i < static_cast<int>(order.size()) - 1 && !(Stop && Stop())) {
    const TGroupSpan& a = Spans[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    int best = -1;
    double bestDistance = 1;
    for (int j = i + 1; j < static_cast<int>(order.size()); ++j) {
      const double d = GroupSpanDistance(a, Spans[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])]);
      if (d < bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    if (best >= 0 && GroupJoins(a, bestDistance)) {
      const int t = order[static_cast<std::size_t>(i)], m = order[static_cast<std::size_t>(best)];
      TGroupSpan& ts = Spans[static_cast<std::size_t>(t)];
      const TGroupSpan& ms = Spans[static_cast<std::size_t>(m)];
      ts.Started = std::min(ts.Started, ms.Started);
      ts.Finished = std::max(ts.Finished, ms.Finished);
      ts.DurationMs += ms.DurationMs;
      joined[static_cast<std::size_t>(t)].push_back(m);
      order[static_cast<std::size_t>(best)] = order.back();
      order.pop_back();
    } else {
      ++i;
    }
  }
  return joined;
}

}  // namespace kamvor
