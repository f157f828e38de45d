// The plan of the automatic grouping: which recordings of one trip are joined
// into one row. Plain C++ over spans, without Qt, threads or the file list, so
// the rules can be tried on their own; TFileManager::AutoGroup applies the plan.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kamvor {

// A row's span in days (0 unknown) and its duration in ms (the sum of its parts).
struct TGroupSpan {
  double Started = 0;
  double Finished = 0;
  std::int64_t DurationMs = 0;
};

// Two spans within this of each other's ends count as one inside the other.
constexpr double kGroupContainTolerance = 5 * (1.0 / 86'400);  // 5 s
// The gap below which two rows always join: a day holds this many of it (6 min).
constexpr double kGroupGapsPerDay = 240;
constexpr double kGroupJoinGap = 1.0 / kGroupGapsPerDay;
// A longer gap still joins while it stays under this share of the row's duration.
constexpr double kGroupJoinDurationShare = 0.25;

// The distance of two spans in days: their gap; for an overlap its share of B's
// span, a full overlap counting as two join gaps; 1 for no match (one inside
// the other, an unknown or empty span, a day or more apart).
double GroupSpanDistance(const TGroupSpan& A, const TGroupSpan& B);
// Whether a row with this span joins the nearest row at Distance.
bool GroupJoins(const TGroupSpan& Row, double Distance);

// The greedy pass over the spans in list order: each row takes its nearest
// later row while that one joins, the joined span being the union of both and
// its duration their sum; the merged row's slot takes the list's last row.
// Result[i] lists the rows merged into row i in the order they joined; Stop is
// asked between steps and ends the plan early.
std::vector<std::vector<int>> PlanAutoGroup(std::vector<TGroupSpan> Spans, const std::function<bool()>& Stop = {});

}  // namespace kamvor
