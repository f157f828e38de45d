#include "recordings/UnitFileGrouping.h"

#include <algorithm>
#include <cmath>

namespace kamvor {

namespace {
constexpr double kMsPerDay = 86'400'000.0;
}  // namespace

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
  return Distance < kGroupJoinGap ||
         Distance < static_cast<double>(Row.DurationMs) / kMsPerDay * kGroupJoinDurationShare;
}

// The pass looks at every later row for the nearest one, but only rows within
// the join distance can join, so it asks an index of the rows sorted by start
// for those whose span meets the row's span widened by that distance (a row
// with no start time or an empty span is never near). Ties go to the row
// earlier in the pass's order, as a scan of every row would have it. Spans
// with a NaN time are compared with every row, as before.
std::vector<std::vector<int>> PlanAutoGroup(std::vector<TGroupSpan> Spans, const std::function<bool()>& Stop) {
  const std::size_t n = Spans.size();
  std::vector<int> order(n), pos(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = pos[k] = static_cast<int>(k);
  std::vector<std::vector<int>> joined(n);
  // The rows that can be near any row, by start; the longest span bounds the search.
  auto clean = [](const TGroupSpan& S) { return S.Started > 0 && S.Started < S.Finished; };
  auto odd = [](const TGroupSpan& S) { return std::isnan(S.Started) || std::isnan(S.Finished); };
  std::vector<int> byStart, oddRows;
  double longest = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const TGroupSpan& s = Spans[k];
    if (odd(s)) oddRows.push_back(static_cast<int>(k));
    if (!clean(s)) continue;
    byStart.push_back(static_cast<int>(k));
    longest = std::max(longest, s.Finished - s.Started);
  }
  std::sort(byStart.begin(), byStart.end(), [&](int A, int B) {
    return Spans[static_cast<std::size_t>(A)].Started < Spans[static_cast<std::size_t>(B)].Started;
  });
  std::vector<double> starts;
  starts.reserve(byStart.size());
  for (int k : byStart) starts.push_back(Spans[static_cast<std::size_t>(k)].Started);
  std::vector<bool> merged(n, false);

  int i = 0;
  while (i < static_cast<int>(order.size()) - 1 && !(Stop && Stop())) {
    const int t = order[static_cast<std::size_t>(i)];
    const TGroupSpan& a = Spans[static_cast<std::size_t>(t)];
    int best = -1;  // a position in order
    double bestDistance = 1;
    auto consider = [&](int m) {
      if (merged[static_cast<std::size_t>(m)]) return;
      const int p = pos[static_cast<std::size_t>(m)];
      if (p <= i) return;
      const double d = GroupSpanDistance(a, Spans[static_cast<std::size_t>(m)]);
      if (d < bestDistance || (d == bestDistance && best >= 0 && p < best)) {
        bestDistance = d;
        best = p;
      }
    };
    if (odd(a)) {
      for (int p = i + 1; p < static_cast<int>(order.size()); ++p) consider(order[static_cast<std::size_t>(p)]);
    } else if (clean(a)) {
      // Only a distance below both 1 and the join bound can lead to a join; the
      // margin keeps rounding at the window's edges on the safe side.
      const double reach = std::min(
          1.0, std::max(kGroupJoinGap, static_cast<double>(a.DurationMs) / kMsPerDay * kGroupJoinDurationShare));
      constexpr double kMargin = 1e-6;
      const double lo = a.Started - reach - longest - kMargin, hi = a.Finished + reach + kMargin;
      for (auto it = std::lower_bound(starts.begin(), starts.end(), lo); it != starts.end() && *it <= hi; ++it)
        consider(byStart[static_cast<std::size_t>(it - starts.begin())]);
      for (int m : oddRows) consider(m);
    }
    if (best >= 0 && GroupJoins(a, bestDistance)) {
      const int m = order[static_cast<std::size_t>(best)];
      TGroupSpan& ts = Spans[static_cast<std::size_t>(t)];
      const TGroupSpan& ms = Spans[static_cast<std::size_t>(m)];
      ts.Started = std::min(ts.Started, ms.Started);
      ts.Finished = std::max(ts.Finished, ms.Finished);
      ts.DurationMs += ms.DurationMs;
      joined[static_cast<std::size_t>(t)].push_back(m);
      merged[static_cast<std::size_t>(m)] = true;
      order[static_cast<std::size_t>(best)] = order.back();
      pos[static_cast<std::size_t>(order[static_cast<std::size_t>(best)])] = best;
      order.pop_back();
    } else {
      ++i;
    }
  }
  return joined;
}

}  // namespace kamvor
