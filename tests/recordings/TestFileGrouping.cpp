// The grouping plan on plain spans: the distance of two spans, the join rule
// and the greedy pass, without a file list.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "recordings/UnitFileGrouping.h"

using namespace kamvor;

namespace {

// Times are counted in days, so a minute is 1/1440. A distance of 1 is therefore a whole day,
// which the tables below write as 1440 minutes.
constexpr double kMin = 1.0 / 1440;
constexpr double kT = 45'000;  // some day; only differences matter

// A span from minute A to minute B after kT; A below -1e8 means no start time.
TGroupSpan Span(double A, double B) {
  // An unknown start becomes 0 while the finish stays a real time. The duration is in milliseconds
  // and given apart from the two ends: minutes 0 to 3 give 180000.
  return {A > -1e8 ? kT + A * kMin : 0, kT + B * kMin, std::llround((B - A) * 60000)};
}

// The plan as text: "0+1 2" is row 0 with row 1 joined, row 2 alone.
std::string PlanText(const std::vector<std::vector<int>>& Plan, std::size_t Rows) {
  // Rows found in another row's list are marked first, so the second loop prints them only behind
  // the row they joined. The order of joining is kept: "0+2+1" says that row 2 was taken before
  // row 1.
  std::vector<bool> merged(Rows, false);
  for (const auto& j : Plan)
    for (int m : j) merged[static_cast<std::size_t>(m)] = true;
  std::string s;
  for (std::size_t i = 0; i < Rows; ++i) {
    if (merged[i]) continue;
    if (!s.empty()) s += ' ';
    s += std::to_string(i);
    for (int m : Plan[i]) s += "+" + std::to_string(m);
  }
  return s;
}

}  // namespace

TEST(FileGrouping, DistanceTable) {
  // A gap counts as it is. An overlap counts as its share of the span times 12 minutes: 1 minute
  // of 10 gives 1.2, and 9.8 of 10 gives 11.76. So a near copy lies far away although it overlaps
  // most.
  struct Case {
    const char* What;
    double AS, AF, BS, BF;
    double Minutes;  // 1440 = no match
  } cases[] = {
      {"B inside A within 5 s", 0, 10, 0.05, 10.05, 1440},
      {"B 12 s later: beyond the 5 s tolerance", 0, 10, 0.2, 10.2, 9.8 / 10 * 12},
      {"A inside B", 2, 5, 0, 10, 1440},
      {"no start time", -1e9, 10, 11, 20, 1440},
      {"empty span", 5, 5, 6, 10, 1440},
      {"overlap of 1 min on 10 min", 0, 10, 9, 19, 1.2},
      {"B ends inside A", 9, 19, 0, 10, 1.2},
      {"touching ends", 0, 10, 10, 20, 0},
      {"gap of 10 s", 0, 3, 3 + 1.0 / 6, 6, 1.0 / 6},
      {"gap of 10 min", 0, 10, 20, 30, 10},
      {"gap of 59 min", 0, 10, 69, 70, 59},
      {"B before A", 60, 70, 0, 10, 50},
      {"two days apart", 0, 10, 2 * 1440, 2 * 1440 + 10, 1440},
  };
  for (const Case& c : cases) {
    const double d = GroupSpanDistance(Span(c.AS, c.AF), Span(c.BS, c.BF));
    // Near day 45000 a double resolves about 7e-12 of a day, so the tolerance of a thousandth of a
    // minute is far above the rounding.
    EXPECT_NEAR(d / kMin, c.Minutes, 1e-3) << c.What;
  }
}

TEST(FileGrouping, JoinRule) {
  // The limit is the larger of a fixed gap near 6 minutes and a quarter of the row's duration. A
  // row of 1 minute still reaches 5.9, and one of 60 minutes reaches up to 15.
  struct Case {
    const char* What;
    double DurationMin, GapMin;
    bool Joins;
  } cases[] = {
      {"a short gap always joins", 1, 5.9, true},
      {"the fixed gap is a bound", 1, 6.1, false},
      {"a quarter of a long row's duration", 60, 14.9, true},
      {"beyond the quarter", 60, 15.1, false},
  };
  for (const Case& c : cases) {
    const TGroupSpan row{kT, kT + c.DurationMin * kMin, std::llround(c.DurationMin * 60000)};
    EXPECT_EQ(GroupJoins(row, c.GapMin * kMin), c.Joins) << c.What;
  }
}

TEST(FileGrouping, PlanScenarios) {
  // A gap of 10 minutes splits rows of 10 minutes, whose limit is the fixed one, but joins after a
  // row of 60, whose quarter is 15.
  struct Case {
    const char* What;
    std::vector<std::pair<double, double>> Spans;
    const char* Plan;
  } cases[] = {
      {"nothing", {}, ""},
      {"one row", {{0, 1}}, "0"},
      {"3 min, 10 s gap, 3 min", {{0, 3}, {3 + 1.0 / 6, 6 + 1.0 / 6}}, "0+1"},
      {"10 min, 10 min gap", {{0, 10}, {20, 30}}, "0 1"},
      {"60 min, 10 min gap", {{0, 60}, {70, 80}}, "0+1"},
      {"overlap of a tenth", {{0, 10}, {9, 19}}, "0+1"},
      {"inside another", {{0, 10}, {2, 5}}, "0 1"},
      {"the nearest row joins first", {{0, 3}, {5, 8}, {3.1, 4.9}}, "0+2+1"},
      // The joined span grows: a row far from the first clip joins through the second.
      {"a chain through the grown span", {{0, 3}, {6, 9}, {3.05, 5.95}}, "0+2+1"},
      {"two trips", {{0, 1}, {50, 51}, {1, 2}, {51, 52}}, "0+2 1+3"},
  };
  for (const Case& c : cases) {
    std::vector<TGroupSpan> spans;
    for (auto [a, b] : c.Spans) spans.push_back(Span(a, b));
    EXPECT_EQ(PlanText(PlanAutoGroup(spans), spans.size()), c.Plan) << c.What;
  }
}

TEST(FileGrouping, ChainOfFiftyClipsNewestFirst) {
  std::vector<TGroupSpan> spans;
  // Row 0 is the latest clip, from minute 49.05 to 50, and the clips lie 3 seconds apart. It
  // reaches the oldest one only if its span grows backwards with each join.
  for (int i = 0; i < 50; ++i) spans.push_back(Span((49 - i) + 0.05, (49 - i) + 1.0));
  const auto plan = PlanAutoGroup(spans);
  EXPECT_EQ(plan[0].size(), 49u);
  for (std::size_t i = 1; i < plan.size(); ++i) EXPECT_TRUE(plan[i].empty()) << i;
}

TEST(FileGrouping, StopEndsThePlan) {
  std::vector<TGroupSpan> spans{Span(0, 1), Span(1, 2), Span(2, 3)};
  int asked = 0;
  // The callback lets the first question pass and stops at the second. The join already made stays
  // in the plan, and row 2 is left alone although it touches row 1.
  const auto plan = PlanAutoGroup(spans, [&] { return ++asked > 1; });
  EXPECT_EQ(PlanText(plan, spans.size()), "0+1 2");
}

namespace {

// The plan as a scan of every later row finds it: what the index must agree with.
std::vector<std::vector<int>> PlanByScan(std::vector<TGroupSpan> Spans) {
  // Positions in this list, not row numbers, drive the scan: rows before i are finished, rows from
  // i on are still free.
  std::vector<int> order(Spans.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  std::vector<std::vector<int>> joined(Spans.size());
  int i = 0;
  while (i < static_cast<int>(order.size()) - 1) {
    const TGroupSpan& a = Spans[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    int best = -1;
    // Starting at a whole day with a strict comparison leaves out the no-match distance, and a tie
    // goes to the earlier position.
    double bestDistance = 1;
    for (int j = i + 1; j < static_cast<int>(order.size()); ++j) {
      const double d = GroupSpanDistance(a, Spans[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])]);
      if (d < bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    // After a join i stays where it is, so the grown span is compared with the remaining rows
    // again. It moves on once nothing is near enough.
    if (best >= 0 && GroupJoins(a, bestDistance)) {
      const int t = order[static_cast<std::size_t>(i)], m = order[static_cast<std::size_t>(best)];
      TGroupSpan& ts = Spans[static_cast<std::size_t>(t)];
      const TGroupSpan ms = Spans[static_cast<std::size_t>(m)];
      ts.Started = std::min(ts.Started, ms.Started);
      ts.Finished = std::max(ts.Finished, ms.Finished);
      // Durations are added up, so a gap between clips widens the span but not the duration.
      ts.DurationMs += ms.DurationMs;
      joined[static_cast<std::size_t>(t)].push_back(m);
      // The last row fills the freed place: 0 1 2 3 becomes 0 3 2 when 1 is taken. This changes
      // which row wins a later tie, so the plan under test has to match it.
      order[static_cast<std::size_t>(best)] = order.back();
      order.pop_back();
    } else {
      ++i;
    }
  }
  return joined;
}

}  // namespace

// Random lists of clips of a trip or several, with repeated spans (ties), clips
// inside others, unknown starts, empty spans, NaN times and long rows.
TEST(FileGrouping, PlanAgreesWithAScanOfEveryRow) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::size_t joins = 0;
  for (int round = 0; round < 400; ++round) {
    const int n = 1 + static_cast<int>(u(rng) * 60);
    const double spread = round % 3 == 0 ? 60 : (round % 3 == 1 ? 600 : 3000);  // minutes
    std::vector<TGroupSpan> spans;
    for (int k = 0; k < n; ++k) {
      const double r = u(rng);
      if (r < 0.1 && !spans.empty()) {
        spans.push_back(spans[static_cast<std::size_t>(u(rng) * static_cast<double>(spans.size()))]);
        continue;
      }
      const double a = u(rng) * spread, len = r < 0.2 ? u(rng) * 240 : 0.1 + u(rng) * 5;
      TGroupSpan s = Span(a, a + len);
      // The bands are cut from the top: above 0.97 no start, then an empty span, a NaN start and a
      // NaN finish. DurationMs keeps the value of the undamaged span.
      if (r > 0.97)
        s.Started = 0;
      else if (r > 0.95)
        s.Finished = s.Started;
      else if (r > 0.94)
        s.Started = NAN;
      else if (r > 0.93)
        s.Finished = NAN;
      spans.push_back(s);
    }
    const auto plan = PlanAutoGroup(spans);
    EXPECT_EQ(PlanText(plan, spans.size()), PlanText(PlanByScan(spans), spans.size())) << round;
    for (const auto& j : plan) joins += j.size();
  }
  // Two plans without joins would agree as well, so the total shows that the comparison had
  // something to compare.
  EXPECT_GT(joins, 2000u);  // the lists do group
}
