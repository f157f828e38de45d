// The track model: loading with its repairs (duplicate times, G-sensor timing,
// calibration, completion) and the queries on a finished track.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/UnitException.h"
#include "foundation/UnitUtils.h"
#include "gps/UnitGeo.h"
#include "gps/UnitMovingInfo.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;

constexpr double kSec = 1.0 / 86400;
constexpr double kMs = kSec / 1000;
const TDateTime T0 = EncodeDateTime(2024, 5, 6, 10, 0, 0);
// A TDateTime of today resolves about 0.6 microseconds: compare times to 2.
constexpr double kUs = 2e-3;  // ms

double Sec(TDateTime T) { return (T - T0) / kSec; }

class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("kamvor_track_" + std::to_string(::getpid()) + "_" +
                                                 std::to_string(counter_++))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string Write(const std::string& Name, const std::string& Text) const {
    const fs::path p = path_ / Name;
    std::ofstream(p, std::ios::binary) << Text;
    return p.string();
  }
  const fs::path& Path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Fixed file times for the G-sensor timing of files without fixes.
class FileTimesGuard {
 public:
  FileTimesGuard(TDateTime Created, TDateTime Modified)
      : saved_(SetMovingInfoFileTimes([=](const std::string&, TDateTime& C, TDateTime& M) {
          C = Created;
          M = Modified;
        })) {}
  ~FileTimesGuard() { SetMovingInfoFileTimes(saved_); }

 private:
  TFileTimesProvider saved_;
};

TTrackInfoItem Gps(double S, Extended Lon = 30.3, Extended Lat = 59.9) {
  TTrackInfoItem it;
  it.Kind = KindGps;
  it.Time = T0 + S * kSec;
  it.Longitude = Lon;
  it.Latitude = Lat;
  it.Course = -1;
  it.Speed = -1;
  return it;
}

TTrackInfoItem G(double S = -1, Extended X = 0, Extended Y = 0, Extended Z = 1) {
  TTrackInfoItem it;
  it.Kind = KindGsensor;
  it.Time = S < 0 ? 0 : T0 + S * kSec;  // -1: untimed
  it.Longitude = X;
  it.Latitude = Y;
  it.Altitude = Z;
  return it;
}

std::unique_ptr<TMovingInfo> FromItems(std::vector<TTrackInfoItem> Items) {
  TTrackInfo info;
  info.Items = std::move(Items);
  return TMovingInfo::FromTrackInfo(info);
}

struct TP {
  double s;
  Extended lon, lat;
  Extended alt = 0, course = -1, speed = -1;
};

// A finished track of points (distances, indices and span derived).
TMovingInfo Track(const std::vector<TP>& Pts, const std::vector<double>& SampleSecs = {}) {
  TMovingInfo t;
  for (const TP& p : Pts) {
    TGpsPoint g;
    g.Time = T0 + p.s * kSec;
    g.Longitude = p.lon;
    g.Latitude = p.lat;
    g.Altitude = p.alt;
    g.Course = p.course;
    g.Speed = p.speed;
    t.Points.push_back(g);
  }
  for (double s : SampleSecs) {
    TGsensorPoint g;
    g.Time = T0 + s * kSec;
    g.X = s;
    t.Gsensor.push_back(g);
  }
  t.FinishTrack(true);
  return t;
}

// Points along a meridian, Step metres and one second apart.
TMovingInfo MeridianTrack(int N, Extended Step, double Gap = 1) {
  std::vector<TP> pts;
  const Extended deg = Step / EarthRadius * 180 / 3.141592653589793238L;
  for (int i = 0; i < N; ++i) pts.push_back({i * Gap, 30, 59 + i * deg});
  return Track(pts);
}

Extended PosOf(const TMovingInfo& T, double S) {
  return (T0 + S * kSec - T.StartTime) / (static_cast<Extended>(T.EndTime) - T.StartTime);
}

// ---- median and duplicate times ----------------------------------------------------------

TEST(MedianIndex, RankKDiv2) {
  struct Row {
    std::vector<Extended> v;
    Extended expected;  // NAN: -1
  } rows[] = {{{}, NAN}, {{5}, NAN}, {{1, 3}, 3}, {{3, 1, 2}, 2}, {{1, 1, 2, 2}, 2}, {{2, 2, 2, 1, 9}, 2}};
  for (Row& r : rows) {
    const int m = MedianIndex(r.v, static_cast<int>(r.v.size()) - 1);
    if (std::isnan(r.expected))
      EXPECT_EQ(m, -1);
    else
      EXPECT_EQ(r.v[static_cast<std::size_t>(m)], r.expected);
  }
}

// Values closer than double precision still give the exact median.
TEST(MedianIndex, AgreesWithFullSelection) {
  std::mt19937 rng(8);
  for (int round = 0; round < 50; ++round) {
    const std::size_t n = 2 + rng() % 300;
    std::vector<Extended> v(n);
    for (Extended& x : v) x = 1 + static_cast<Extended>(rng() % 7) * 0x1p-60L + static_cast<Extended>(rng() % 3) * 1e-3L;
    std::vector<Extended> ref = v;
    std::nth_element(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(n / 2), ref.end());
    std::vector<Extended> work = v;
    const int m = MedianIndex(work, static_cast<int>(n) - 1);
    ASSERT_GE(m, 0);
    EXPECT_EQ(work[static_cast<std::size_t>(m)], ref[n / 2]) << n;
  }
}

TEST(RepairDuplicateTimes, Table) {
  struct Row {
    std::vector<double> in, out;
  } rows[] = {
      {{0, 1, 2, 2, 2, 5, 6}, {0, 1, 2, 2, 3, 5, 6}},  // no room for the first, the second moves on
      {{5, 5, 6, 7}, {4, 5, 6, 7}},                    // a pair at the start: the first moves back
      {{3, 3, 3, 3}, {3, 3, 3, 3}},                    // median 0: nothing
      {{1, 1}, {1, 1}},
      {{0, 1, 2, 3, 3}, {0, 1, 2, 3, 4}},  // the last pair: the last moves on
  };
  for (const Row& r : rows) {
    std::vector<TTrackInfoItem> items;
    for (double s : r.in) items.push_back(Gps(s));
    auto t = FromItems(items);
    t->RepairDuplicateTimes();
    for (std::size_t i = 0; i < r.out.size(); ++i) EXPECT_NEAR(Sec(t->Points[i].Time), r.out[i], 1e-6) << i;
  }
}

// ---- G-sensor timing ------------------------------------------------------------------------

// A DOD side file: one fix then five samples each second for 3 s, with two
// samples before the first fix.
TEST(AssignGsensorTimes, DodPatternSpreadsAndExtrapolates) {
  std::string text;
  text += "[S]\t0\t0\t1000\r\n[S]\t0\t0\t1000\r\n";
  for (int s = 0; s < 3; ++s) {
    text += "[G]\t2024-05-06 10:00:0" + std::to_string(s) + "\tN59.900000\tE30.300000\t36\t0\r\n";
    for (int k = 0; k < 5; ++k) text += "[S]\t" + std::to_string(10 * k) + "\t0\t1000\r\n";
  }
  TempDir dir;
  auto t = TMovingInfo::LoadFromFile(dir.Write("FILE0001.dat", text), false);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->Points.size(), 3u);
  ASSERT_EQ(t->Gsensor.size(), 17u);
  const double interval = (101.5 + 2000) / 11 * 0.99;  // 189.135 ms
  EXPECT_NEAR(interval, 189.135, 1e-9);
  std::vector<double> expected;  // milliseconds from T0
  expected.push_back(-2 * interval);
  expected.push_back(-interval);
  for (int k = 0; k <= 10; ++k) expected.push_back(200.0 * k);
  for (int k = 1; k <= 4; ++k) expected.push_back(2000 + k * interval);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR((t->Gsensor[i].Time - T0) / kMs, expected[i], 1e-3) << i;
  EXPECT_NEAR(Sec(t->StartTime), -2 * interval / 1000, 1e-6);
  EXPECT_NEAR(Sec(t->EndTime), 2 + 4 * interval / 1000, 1e-6);
}

TEST(AssignGsensorTimes, StalledClockMovesEarlierDataBack) {
  // G0(T) S0 S1 S2 S3 G1(T) S4 S5 S6: the GPS clock stood still.
  auto t = FromItems({Gps(0), G(), G(), G(), G(), Gps(0, 30.4), G(), G(), G()});
  t->AssignGsensorTimes("");
  const double i = 101.5 * 0.99;  // 100.485 ms
  const double expected[] = {-4 * i, -3 * i, -2 * i, -i, 0, i, 2 * i};
  for (std::size_t k = 0; k < 7; ++k) EXPECT_NEAR((t->Gsensor[k].Time - T0) / kMs, expected[k], kUs) << k;
  EXPECT_NEAR((t->Points[0].Time - T0) / kMs, -401.94, kUs);
  EXPECT_NEAR((t->Points[1].Time - T0) / kMs, 0, kUs);
}

TEST(AssignGsensorTimes, RepeatedStallsAddUp) {
  // Two stalls: every earlier sample and fix moves back by both overlaps.
  auto t = FromItems({Gps(0), G(), G(), Gps(0, 30.4), G(), G(), Gps(0, 30.5), G()});
  t->AssignGsensorTimes("");
  const double i = 101.5 * 0.99;
  const double samples[] = {-4 * i, -3 * i, -2 * i, -i, 0};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR((t->Gsensor[k].Time - T0) / kMs, samples[k], kUs) << k;
  const double points[] = {-4 * i, -2 * i, 0};
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR((t->Points[k].Time - T0) / kMs, points[k], kUs) << k;
}

TEST(AssignGsensorTimes, OnlyAnchorFirstTimesForwards) {
  auto t = FromItems({Gps(0), G(), G(), G()});
  t->AssignGsensorTimes("");
  const double i = 101.5 * 0.99;
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR((t->Gsensor[k].Time - T0) / kMs, k * i, kUs);
}

TEST(AssignGsensorTimes, WithoutFixesFromFileTimes) {
  const TDateTime created = T0, written = T0 + 10 * kSec;
  struct Row {
    TDateTime created, written;
    double step;  // ms
  } rows[] = {
      {created, written, 100},
      {created, T0 + 5.0 / 24, 101.5},  // 5 hours: not the recording's own span
      {0, written, 101.5},              // no creation time on this file system
  };
  for (const Row& r : rows) {
    FileTimesGuard g(r.created, r.written);
    std::vector<TTrackInfoItem> items(100, G());
    auto t = FromItems(items);
    t->AssignGsensorTimes("x.dat");
    for (std::size_t k = 0; k < 100; ++k)
      ASSERT_NEAR((r.written - t->Gsensor[k].Time) / kMs, (99 - k) * r.step, 1e-3) << k;
  }
  // The same rule when every sample comes before every fix (no anchor at all).
  FileTimesGuard g(created, written);
  std::vector<TTrackInfoItem> items(100, G());
  items.push_back(Gps(100));
  auto t = FromItems(items);
  t->AssignGsensorTimes("x.dat");
  EXPECT_NEAR((t->Gsensor.front().Time - T0) / kMs, 100, 1e-3);
  EXPECT_NEAR((t->Gsensor.back().Time - T0) / kMs, 10000, 1e-3);
  // Without any file time the samples stay untimed.
  FileTimesGuard none(0, 0);
  auto u = FromItems({G(), G()});
  u->AssignGsensorTimes("x.dat");
  EXPECT_EQ(u->Gsensor[0].Time, 0);
}

// Regression: samples that carry a time are anchors and keep it; the untimed ones
// between them are timed, wherever the untimed ones stand.
TEST(AssignGsensorTimes, MixedTimedAndUntimedSamples) {
  struct Row {
    const char* name;
    std::vector<TTrackInfoItem> items;
  } rows[] = {
      {"first untimed", {Gps(0), G(), G(0.5), G(), G(0.9), Gps(1, 30.4), G(), G(), G(1.9)}},
      {"first timed", {G(0.0), G(), G(0.2), Gps(1), G(), G(1.4), G()}},
      {"no fixes", {G(), G(0.0), G(), G(0.2), G()}},  // timed samples anchor without GPS
  };
  for (const Row& r : rows) {
    auto t = FromItems(r.items);
    std::vector<TDateTime> own;
    for (const auto& g : t->Gsensor) own.push_back(g.Time);
    t->AssignGsensorTimes("");
    for (std::size_t k = 0; k < t->Gsensor.size(); ++k) {
      const TDateTime tk = t->Gsensor[k].Time;
      EXPECT_GT(tk, 2) << r.name << " " << k;
      if (own[k] > 0) {
        EXPECT_EQ(tk, own[k]) << r.name << " " << k;
      }
      if (k > 0) {
        EXPECT_GT(tk, t->Gsensor[k - 1].Time) << r.name << " " << k;
      }
    }
  }
  // The untimed sample between two timed ones lies halfway.
  auto t = FromItems({G(0.0), G(), G(0.2)});
  t->AssignGsensorTimes("");
  EXPECT_NEAR(Sec(t->Gsensor[1].Time), 0.1, 1e-6);
}

// ---- calibration and completion -----------------------------------------------------------

TEST(CalibrateGsensor, AxisMedians) {
  struct Row {
    std::vector<Extended> z, out;
  } rows[] = {{{1.0L, 1.1L, 0.9L}, {0, 0.1L, -0.1L}}, {{1, 3}, {-2, 0}}, {{1.5L}, {1.5L}}};
  for (const Row& r : rows) {
    std::vector<TTrackInfoItem> items;
    for (Extended z : r.z) items.push_back(G(1, 0, 0, z));
    auto t = FromItems(items);
    t->CalibrateGsensor();
    for (std::size_t k = 0; k < r.out.size(); ++k) {
      EXPECT_NEAR(t->Gsensor[k].Z, r.out[k], 1e-15);
      EXPECT_NEAR(t->Gsensor[k].Magnitude, std::fabs(r.out[k]), 1e-15);
    }
  }
  auto t = FromItems({G(1, 3, 4, 0), G(1, 0, 0, 0), G(1, 0, 0, 0)});
  t->CalibrateGsensor();
  EXPECT_NEAR(t->Gsensor[0].Magnitude, 5, 1e-15);
}

TEST(FinishTrack, Derivation) {
  const Extended m10 = 10 / EarthRadius * 180 / 3.141592653589793238L;  // 10 m in degrees of latitude
  // Due north, 1 s and 10 m apart.
  TMovingInfo north;
  for (int k = 0; k < 9; ++k) {
    TGpsPoint p;
    static_cast<TGpsBlock&>(p) = Gps(k, 30, 0 + k * m10);
    north.Points.push_back(p);
  }
  north.Points[3].Course = 12;  // given by the file: kept
  north.Points[3].Speed = 50;
  north.FinishTrack(false);
  EXPECT_NEAR(north.Points[8].Distance, 80, 1e-6);
  EXPECT_NEAR(north.Points[4].Speed, 36, 1e-4);
  EXPECT_NEAR(north.Points[4].Course, 0, 1e-12);
  EXPECT_EQ(north.Points[3].Course, 12);
  EXPECT_EQ(north.Points[3].Speed, 50);
  EXPECT_EQ(north.Points[4].Index, 4);
  EXPECT_EQ(north.StartTime, T0);
  EXPECT_NEAR(Sec(north.EndTime), 8, 1e-6);

  auto east = FromItems({Gps(0, 30.0), Gps(1, 30.001), Gps(2, 30.002)});
  east->FinishTrack(false);
  EXPECT_NEAR(east->Points[1].Course, 90, 1e-12);

  // The window ends coincide: unknown course.
  auto still = FromItems({Gps(0), Gps(1), Gps(2)});
  still->FinishTrack(false);
  EXPECT_EQ(still->Points[1].Course, -1);
  EXPECT_EQ(still->Points[1].Speed, 0);

  // A fast load leaves every unknown course and speed unknown.
  auto fast = FromItems({Gps(0, 30.0), Gps(1, 30.001), Gps(2, 30.002)});
  fast->FinishTrack(true);
  for (const auto& p : fast->Points) {
    EXPECT_EQ(p.Course, -1);
    EXPECT_EQ(p.Speed, -1);
  }
  EXPECT_GT(fast->Points[2].Distance, 100);
}

// Long tracks are measured in parts: every distance is still the running sum of
// the steps in order, whatever part a step fell in (stops, -0 and 0, jumps).
TEST(FinishTrack, LongTrackDistancesAreTheRunningSum) {
  for (std::size_t n : {std::size_t{16383}, std::size_t{16384}, std::size_t{50001}}) {
    TMovingInfo t;
    for (std::size_t k = 0; k < n; ++k) {
      TGpsPoint p;
      const Extended lat = k % 7 == 0 ? (k % 14 == 0 ? 0.0L : -0.0L) : 59.9L + static_cast<Extended>(k % 97) * 1e-5L;
      static_cast<TGpsBlock&>(p) = Gps(static_cast<int>(k), 30.3L + static_cast<Extended>(k / 3) * 1e-5L, lat);
      t.Points.push_back(p);
    }
    t.FinishTrack(true);
    Extended sum = 0;
    for (std::size_t k = 1; k < n; ++k) {
      const TGpsPoint &q = t.Points[k - 1], &p = t.Points[k];
      sum += GeoDistance(q.Longitude, q.Latitude, p.Longitude, p.Latitude);
      ASSERT_EQ(p.Distance, sum) << n << " points, point " << k;
    }
    EXPECT_EQ(t.Points[0].Distance, 0);
  }
}

TEST(FinishTrack, EndAltitudesAndSpan) {
  auto t = FromItems({Gps(0), Gps(1, 30.4), Gps(2, 30.5), Gps(3, 30.6)});
  t->Points[1].Altitude = 100;
  t->Points[2].Altitude = 120;
  t->Gsensor.push_back(TGsensorPoint{});  // an untimed sample does not widen the span
  t->Gsensor.push_back(TGsensorPoint{T0 + 10 * kSec});
  t->FinishTrack(true);
  EXPECT_EQ(t->Points[0].Altitude, 100);
  EXPECT_EQ(t->Points[3].Altitude, 120);
  EXPECT_EQ(t->StartTime, T0);
  EXPECT_NEAR(Sec(t->EndTime), 10, 1e-6);
  EXPECT_EQ(t->Gsensor[1].Index, 1);
}

TEST(LoadFromFile, NoTrackAndDegenerateFiles) {
  TempDir dir;
  EXPECT_FALSE(TMovingInfo::LoadFromFile((dir.Path() / "missing.dat").string(), false));
  {
    std::string reported;
    TReportSink saved = SetReportSink([&](const std::string& Text) { reported += Text; });
    EXPECT_FALSE(TMovingInfo::LoadFromFile(dir.Path().string(), false));  // a folder
    SetReportSink(saved);
  }
  EXPECT_FALSE(TMovingInfo::LoadFromFile(dir.Write("x.dat", "hello, world\n"), false));
  EXPECT_FALSE(TMovingInfo::LoadFromFile(dir.Write("e.dat", ""), false));
  // Samples only.
  FileTimesGuard g(T0, T0 + 1 * kSec);
  auto t = TMovingInfo::LoadFromFile(dir.Write("s.dat", "[S]\t0\t0\t1000\r\n[S]\t0\t0\t1000\r\n"), true);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->Points.empty());
  EXPECT_EQ(t->Gsensor.size(), 2u);
  EXPECT_EQ(t->GetLength(), 0);
  EXPECT_EQ(t->GetAvgSpeed(), -1);
  EXPECT_EQ(t->GetPointCount(), 0);
  EXPECT_EQ(t->GetGsensorCount(), 2);
  TTrackInfo info;
  EXPECT_FALSE(t->InitTrackInfo(info));
  EXPECT_TRUE(info.Items.empty());
}

// ---- state at a position ------------------------------------------------------------------

TEST(GetStateAt, ValidityWindows) {
  TMovingInfo t = Track({{0, 30.0, 60.0, 100, 90, 36}, {10, 30.01, 60.0, 200, 90, 72}, {11, 30.02, 60.0},
                         {11, 30.03, 60.0}, {12, 30.04, 60.0}});
  struct Row {
    double s;
    bool hasPoint, valid;
    double pointSec;
  } rows[] = {
      {-2.9, true, true, 0}, {-3.01, false, false, 0}, {1, true, true, 1},    {5, true, false, 5},
      {9, true, true, 9},    {12, true, true, 12},     {14.9, true, true, 12}, {15.01, false, false, 0},
  };
  for (const Row& r : rows) {
    TGpsPoint p;
    TGsensorPoint g;
    bool valid = true;
    t.GetStateAt(PosOf(t, r.s), p, g, valid);
    EXPECT_EQ(p.Time != 0, r.hasPoint) << r.s;
    EXPECT_EQ(valid, r.valid) << r.s;
    if (r.hasPoint) {
      EXPECT_NEAR(Sec(p.Time), r.pointSec, 1e-5) << r.s;
    }
  }
  TGpsPoint p;
  TGsensorPoint g;
  bool valid;
  t.GetStateAt(PosOf(t, 5), p, g, valid);
  EXPECT_NEAR(p.Longitude, 30.005, 1e-9);
  EXPECT_NEAR(p.Altitude, 150, 1e-6);
  EXPECT_NEAR(p.Speed, 54, 1e-6);
  EXPECT_NEAR(p.Distance, t.Points[1].Distance / 2, 1e-6);
  EXPECT_EQ(p.Index, 0);
  // Inverted span: nothing.
  TMovingInfo inv = t;
  inv.SetTimeRange(t.EndTime, t.StartTime);
  inv.GetStateAt(0.5, p, g, valid);
  EXPECT_EQ(p.Time, 0);
  EXPECT_FALSE(valid);
}

TEST(GetStateAt, EqualTimePair) {
  TMovingInfo t = Track({{0, 30.0, 60.0}, {0, 30.1, 60.0}});
  t.SetTimeRange(T0 - kSec, T0 + kSec);
  TGpsPoint p;
  TGsensorPoint g;
  bool valid = true;
  t.GetStateAt(0.5, p, g, valid);
  EXPECT_FALSE(valid);
  EXPECT_EQ(p.Longitude, 30.0);
  EXPECT_EQ(p.Time, T0);
}

TEST(GetStateAt, Samples) {
  TMovingInfo t = Track({{0, 30, 60}, {10, 30.1, 60}}, {1, 2});
  TGpsPoint p;
  TGsensorPoint g;
  bool valid;
  t.GetStateAt(PosOf(t, 1.25), p, g, valid);
  EXPECT_NEAR(g.X, 1.25, 1e-6);
  EXPECT_NEAR(Sec(g.Time), 1.25, 1e-6);
  t.GetStateAt(PosOf(t, 4.9), p, g, valid);  // within 3 s after the last sample
  EXPECT_EQ(g.X, 2);
  t.GetStateAt(PosOf(t, 5.1), p, g, valid);
  EXPECT_EQ(g.Time, 0);
  // A single sample.
  TMovingInfo one = Track({{0, 30, 60}, {10, 30.1, 60}}, {4});
  one.GetStateAt(PosOf(one, 4), p, g, valid);
  EXPECT_EQ(g.X, 4);
  one.GetStateAt(PosOf(one, 2), p, g, valid);
  EXPECT_EQ(g.X, 4);
  one.GetStateAt(PosOf(one, 0.9), p, g, valid);
  EXPECT_EQ(g.Time, 0);
}

TEST(GetStateAt, CourseAlongTheShorterArc) {
  struct Row {
    Extended c1, c2;
    double u;
    Extended expected;
  } rows[] = {{350, 10, 0.25, 355}, {350, 10, 0.5, 0},  {10, 350, 0.25, 5},  {10, 350, 0.75, 355},
              {-1, 90, 0.5, 90},    {90, -1, 0.5, 90},  {100, 200, 0.5, 150}, {0, 180, 0.5, 90}};
  for (const Row& r : rows) {
    TMovingInfo t = Track({{0, 30, 60, 0, r.c1}, {1, 30.001, 60, 0, r.c2}});
    TGpsPoint p;
    TGsensorPoint g;
    bool valid;
    t.GetStateAt(r.u, p, g, valid);
    EXPECT_NEAR(p.Course, r.expected, 1e-4) << r.c1 << " " << r.c2 << " " << r.u;
  }
}

TEST(TrackSummary, LengthSpeedCounts) {
  TMovingInfo t = MeridianTrack(11, 10);  // 100 m in 10 s
  EXPECT_NEAR(t.GetLength(), 100, 1e-5);  // the cosine formula: ~1e-8 relative at 10 m steps
  EXPECT_NEAR(t.GetAvgSpeed(), 36, 1e-5);
  EXPECT_EQ(t.GetPointCount(), 11);
  EXPECT_EQ(Track({{0, 30, 60}}).GetAvgSpeed(), -1);
  EXPECT_EQ(Track({{0, 30, 60}, {0, 30.1, 60}}).GetAvgSpeed(), -1);
}

// ---- route and nearest position ----------------------------------------------------------

TEST(BuildRoute, ToleranceFromThePointCount) {
  struct Row {
    int n;
    std::size_t kept;
  } rows[] = {{2000, 1 + 1999 / 4 + 1}, {15000, 1 + 14999 / 20 + 1}};
  for (const Row& r : rows) {
    TMovingInfo t = MeridianTrack(r.n, 1.01);  // 4 steps: 4.04 m, 20 steps: 20.2 m
    TTrack route;
    t.BuildRoute(route, -1);
    ASSERT_EQ(route.size(), 1u);
    EXPECT_EQ(route[0].Points.size(), r.kept) << r.n;
    EXPECT_EQ(route[0].Points.back().Time, t.Points.back().Time);
  }
}

TEST(BuildRoute, SegmentsAndEnds) {
  TMovingInfo t = Track({{0, 30, 60}, {5, 30.001, 60}, {12, 30.002, 60}});
  TTrack route;
  t.BuildRoute(route, -1);
  ASSERT_EQ(route.size(), 2u);
  EXPECT_EQ(route[0].Points.size(), 2u);
  ASSERT_EQ(route[1].Points.size(), 1u);  // a one-point segment holds it once
  EXPECT_NEAR(route[1].Points[0].Longitude, 30.002, 1e-12);
  EXPECT_EQ(route[1].Points[0].Distance, t.Points[2].Distance);
  // A last point the tolerance rule kept is not repeated; a close one still ends it.
  TMovingInfo m = MeridianTrack(5, 10);
  m.BuildRoute(route, 10 - 1e-6);
  EXPECT_EQ(route[0].Points.size(), 5u);
  m.BuildRoute(route, 25);
  EXPECT_EQ(route[0].Points.size(), 3u);  // 0, 3, and the last
  TMovingInfo empty;
  empty.BuildRoute(route, -1);
  EXPECT_TRUE(route.empty());
}

TEST(FindNearestPosition, EdgesAndGuards) {
  TMovingInfo t = Track({{0, 30.0, 60}, {1, 30.1, 60}, {2, 30.2, 60}, {12, 30.3, 60}, {13, 30.4, 60}});
  Extended best = 1e9;
  // Nearest to the first point after the 10 s gap: half a second into its segment.
  EXPECT_NEAR(t.FindNearestPosition(best, 30.31, 60), PosOf(t, 12.5), 1e-9);
  EXPECT_NEAR(best, 0.01L * 0.01L, 1e-12);
  // Not nearer than the best so far.
  EXPECT_EQ(t.FindNearestPosition(best, 30.0, 60.5), -1);
  best = 1e9;
  EXPECT_NEAR(t.FindNearestPosition(best, 30.19, 60), PosOf(t, 1.5), 1e-9);  // before the gap
  best = 1e9;
  EXPECT_NEAR(t.FindNearestPosition(best, 30.1, 60), PosOf(t, 1), 1e-9);
  best = 1e9;
  EXPECT_NEAR(t.FindNearestPosition(best, 29, 60), PosOf(t, 0.5), 1e-9);
  // A zero span has no positions.
  TMovingInfo z = Track({{0, 30, 60}});
  best = 1e9;
  EXPECT_EQ(z.FindNearestPosition(best, 30, 60), -1);
  EXPECT_EQ(best, 1e9);
}

// ---- graph columns -----------------------------------------------------------------------

TEST(FillBins, Columns) {
  TMovingInfo t = Track({{0, 30, 60, 0, -1, 10}, {10, 30.1, 60, 0, -1, 20}, {20, 30.2, 60, 0, -1, -1}});
  auto fill = [&](std::size_t n, double from, double to) {
    TGraphicItems items(n);
    t.FillSpeedBins(items, PosOf(t, from), PosOf(t, to));
    return items;
  };
  // One column takes every sample of the window.
  TGraphicItems one = fill(1, 0, 20);
  EXPECT_EQ(one[0].Count, 3);
  EXPECT_EQ(one[0].Min, -1);  // unknown speeds are binned as stored
  EXPECT_EQ(one[0].Max, 20);
  // A window between two fixes: interpolated values at both ends, nothing between.
  TGraphicItems mid = fill(5, 2, 6);
  EXPECT_EQ(mid[0].Count, 1);
  EXPECT_NEAR(mid[0].Min, 12, 1e-6);
  EXPECT_NEAR(Sec(mid[0].FirstTime), 2, 1e-6);
  EXPECT_EQ(mid[4].Count, 1);
  EXPECT_NEAR(mid[4].Max, 16, 1e-6);
  for (int c = 1; c < 4; ++c) EXPECT_EQ(mid[c].Count, 0);
  // A window edge inside a gap is bridged from the sample before it.
  TGraphicItems bridged = fill(3, 5, 15);
  EXPECT_EQ(bridged[0].Count, 1);
  EXPECT_NEAR(bridged[0].Min, 15, 1e-6);
  EXPECT_EQ(bridged[1].Count, 1);
  EXPECT_EQ(bridged[1].Min, 20);
  EXPECT_EQ(bridged[2].Count, 1);
  EXPECT_NEAR(bridged[2].Min, 9.5, 1e-6);  // 20 .. -1 at three quarters
  // Half a column goes to the even column. Times in sixteenths of a day are
  // exact, so the halves are exact too.
  TMovingInfo h;
  const double day = std::floor(T0);
  for (int k = 0; k <= 4; ++k) {
    TGpsPoint p;
    p.Time = day + k / 16.0;
    p.Longitude = 30;
    p.Latitude = 60;
    p.Speed = k;
    h.Points.push_back(p);
  }
  h.FinishTrack(true);
  TGraphicItems half(3);  // columns centred on 0, 2/16 and 4/16: points 1 and 3 lie halfway
  h.FillSpeedBins(half, 0, 1);
  EXPECT_EQ(half[0].Count, 2);  // 0 and 1
  EXPECT_EQ(half[1].Count, 1);  // 2
  EXPECT_EQ(half[2].Count, 2);  // 3 and 4
  EXPECT_EQ(half[2].Min, 3);
  // Nothing for no columns, an empty window or an inverted span.
  TGraphicItems none;
  t.FillSpeedBins(none, 0, 1);
  EXPECT_EQ(fill(4, 10, 10)[0].Count, 0);
  TMovingInfo inv = t;
  inv.SetTimeRange(t.EndTime, t.StartTime);
  TGraphicItems cols(4);
  inv.FillSpeedBins(cols, 0, 1);
  for (const auto& c : cols) EXPECT_EQ(c.Count, 0);
}

TEST(FillBins, EveryFillerTakesItsQuantity) {
  TMovingInfo t = Track({{0, 30, 60, 50}, {1, 30.1, 60, 70}}, {0, 1});
  for (auto& g : t.Gsensor) {
    g.Y = 2;
    g.Z = 3;
    g.Magnitude = 4;
  }
  struct Row {
    TGraphicItemsFiller filler;
    Extended max;
  } rows[] = {{&TMovingInfo::FillAltitudeBins, 70}, {&TMovingInfo::FillGsensorXBins, 1},
              {&TMovingInfo::FillGsensorYBins, 2},  {&TMovingInfo::FillGsensorZBins, 3},
              {&TMovingInfo::FillGsensorABins, 4}};
  for (const Row& r : rows) {
    TGraphicItems items(1);
    (t.*r.filler)(items, 0, 1);
    EXPECT_EQ(items[0].Count, 2);
    EXPECT_EQ(items[0].Max, r.max);
  }
}

// ---- crop, chain, altitude ---------------------------------------------------------------

TEST(Crop, PartialAndWhollyOutside) {
  TMovingInfo t = Track({{0, 30.0, 60}, {1, 30.001, 60}, {2, 30.002, 60}, {3, 30.003, 60}}, {0.5, 1.5, 2.5, 3.5});
  TMovingInfo part = t;
  part.Crop(T0 + 1 * kSec, T0 + 2.6 * kSec);
  ASSERT_EQ(part.Points.size(), 2u);
  EXPECT_EQ(part.Points[0].Distance, 0);
  EXPECT_NEAR(part.Points[1].Distance, t.Points[2].Distance - t.Points[1].Distance, 1e-9);
  EXPECT_EQ(part.Points[1].Index, 1);
  ASSERT_EQ(part.Gsensor.size(), 2u);
  EXPECT_EQ(part.Gsensor[0].Index, 0);
  EXPECT_NEAR(Sec(part.StartTime), 1, 1e-6);
  EXPECT_NEAR(Sec(part.EndTime), 2.5, 1e-6);

  TMovingInfo out = t;
  out.Crop(T0 + 100 * kSec, T0 + 200 * kSec);
  EXPECT_TRUE(out.Points.empty());
  EXPECT_TRUE(out.Gsensor.empty());
  EXPECT_GT(out.StartTime, out.EndTime);
  TGpsPoint p;
  TGsensorPoint g;
  bool valid;
  out.GetStateAt(0.5, p, g, valid);
  EXPECT_EQ(p.Time, 0);
  TGraphicItems cols(3);
  out.FillSpeedBins(cols, 0, 1);
  EXPECT_EQ(cols[0].Count, 0);
  // Nothing removed: nothing changes.
  TMovingInfo same = t;
  same.Crop(T0 - kSec, T0 + 10 * kSec);
  EXPECT_EQ(same.StartTime, t.StartTime);
  EXPECT_EQ(same.EndTime, t.EndTime);
}

TEST(ChainTracks, NumberingAndDistanceRunOn) {
  struct Row {
    std::vector<int> sizes;
    int lastFirstIndex, lastCount;
  } rows[] = {{{100, 0, 50}, 100, 150}, {{0, 50}, 0, 50}, {{3, 4}, 3, 7}};
  for (const Row& r : rows) {
    std::vector<TMovingInfo> tracks;
    for (int n : r.sizes) {
      TMovingInfo t = MeridianTrack(n, 10);
      for (int k = 0; k < n; ++k) {
        TGsensorPoint g;
        g.Time = t.Points[static_cast<std::size_t>(k)].Time;
        g.Index = k;
        t.Gsensor.push_back(g);
      }
      tracks.push_back(t);
    }
    std::vector<TMovingInfo*> ptrs;
    for (auto& t : tracks) ptrs.push_back(&t);
    TMovingInfo::ChainTracks(ptrs);
    const TMovingInfo& last = tracks.back();
    EXPECT_EQ(last.Points.front().Index, r.lastFirstIndex);
    EXPECT_EQ(last.GetPointCount(), r.lastCount);
    EXPECT_EQ(last.GetGsensorCount(), r.lastCount);
    EXPECT_NEAR(last.Points.front().Distance, (r.sizes.front() > 0 ? (r.sizes.front() - 1) * 10 : 0), 1e-4);
  }
}

TEST(CopyAltitude, FromALogTrack) {
  TMovingInfo own = Track({{0, 30, 60}, {1, 30, 60.1}, {2, 30, 60.2}, {3, 30, 60.3}, {4, 30, 60.4}, {5, 30, 60.5}});
  TMovingInfo log = Track({{-1, 30, 60, 50}, {0.5, 30, 60, 100}, {2.2, 30, 60, 0}, {3.5, 30, 60, 160}});
  own.CopyAltitude(&log);
  // 0.5 s -> point 1, 3.5 s -> point 4, between them by position; the unknown 0 is skipped.
  const Extended expected[] = {0, 100, 120, 140, 160, 0};
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(own.Points[k].Altitude, expected[k], 1e-9) << k;
  own.CopyAltitude(nullptr);
  TMovingInfo empty;
  own.CopyAltitude(&empty);
  EXPECT_NEAR(own.Points[1].Altitude, 100, 1e-9);
}

// ---- fragment and assembly ---------------------------------------------------------------

TEST(ExtractFragment, Window) {
  // Fixes every 4 s from 0 to 40 s, samples every 2 s starting at 1 s.
  std::vector<TP> pts;
  for (int s = 0; s <= 40; s += 4) pts.push_back({static_cast<double>(s), 30 + s * 0.001L, 60});
  std::vector<double> samples;
  for (int s = 1; s < 40; s += 2) samples.push_back(s);
  TMovingInfo t = Track(pts, samples);
  auto kinds = [](const TTrackInfo& info) {
    std::string k;
    for (const auto& it : info.Items) k += it.Kind == KindGps ? 'G' : 'S';
    return k;
  };
  TTrackInfo info;
  info.Name = "kept";
  // 15 s from 10 s: the fix at 8 s (4 s before the first inside) comes first.
  t.ExtractFragment(info, PosOf(t, 10), PosOf(t, 25));
  EXPECT_EQ(kinds(info), "GSGSSGSSGSSG");  // 8 | 11 12 | 13 15 16 | 17 19 20 | 21 23 24; not the sample at 25
  EXPECT_NEAR(Sec(info.Items.front().Time), 8, 1e-6);
  EXPECT_EQ(info.Name, "kept");
  for (const auto& it : info.Items) EXPECT_LT(Sec(it.Time), 25 - 1e-6);
  // 25 s: no fix before the window.
  t.ExtractFragment(info, PosOf(t, 10), PosOf(t, 35));
  EXPECT_NEAR(Sec(info.Items.front().Time), 11, 1e-6);
  // Points up to and including To, samples only before it.
  t.ExtractFragment(info, PosOf(t, 11), PosOf(t, 16));
  EXPECT_EQ(kinds(info), "GSGSSG");  // 8, 11, 12, 13, 15, 16
  EXPECT_NEAR(Sec(info.Items.back().Time), 16, 1e-6);
  EXPECT_EQ(info.Items[1].Longitude, 11);  // the sample's X
}

TTrackTextFormat FixedFormat() {
  TTrackTextFormat f;
  f.DateTimeText = [](TDateTime T) {
    const TDateTimeParts p = DecodeDateTime(T);
    return IntToStr2(p.Day) + "." + IntToStr2(p.Month) + "." + IntToStrPad(p.Year, 4) + " " + std::to_string(p.Hour) +
           ":" + IntToStr2(p.Minute) + ":" + IntToStr2(p.Second);
  };
  f.DurationText = [](TDateTime S) {
    const TDateTimeParts p = DecodeDateTime(S);
    return std::to_string(p.Hour) + ":" + IntToStr2(p.Minute) + ":" + IntToStr2(p.Second);
  };
  f.DecimalSeparator = ",";
  return f;
}

TEST(TrackInfoAssembly, TwoTracks) {
  const TTrackTextFormat fmt = FixedFormat();
  // 12345.6 m in 25 minutes over two tracks.
  const Extended deg = 1 / EarthRadius * 180 / 3.141592653589793238L;
  TMovingInfo a = Track({{0, 30.0, 60.0}, {600, 30.0, 60 + 5000 * deg}});
  TMovingInfo b = Track({{900, 30.1, 59.9}, {1500, 30.1, 59.9 + 7345.6L * deg}});
  TTrackInfo info;
  ASSERT_TRUE(a.InitTrackInfo(info, fmt));
  ASSERT_TRUE(b.AppendToTrackInfo(info, fmt));
  EXPECT_EQ(info.Items.size(), 4u);
  EXPECT_EQ(info.MinLongitude, 30.0);
  EXPECT_NEAR(info.MaxLongitude, 30.1, 1e-12);
  EXPECT_NEAR(info.MinLatitude, 59.9, 1e-12);
  EXPECT_NEAR(info.MaxLatitude, 60 + 5000 * deg, 1e-12);
  EXPECT_NEAR(info.CenterLongitude, 30.05L, 1e-12);
  EXPECT_NEAR(info.Width, GeoDistance(30.0, info.CenterLatitude, 30.1L, info.CenterLatitude), 1e-9);
  EXPECT_NEAR(info.Height, GeoDistance(30.05L, info.MaxLatitude, 30.05L, 59.9L), 1e-9);
  EXPECT_NEAR(info.Length, 12345.6L, 1e-6);
  EXPECT_EQ(info.StartTime, T0);
  EXPECT_NEAR(Sec(info.EndTime), 1500, 1e-6);
  EXPECT_NEAR(info.AvgSpeed, 12.3456L / (25.0L / 60), 1e-6);
  EXPECT_EQ(info.Name, "Track 06.05.2024 10:00:00");
  EXPECT_EQ(info.Description, "Duration: 0:25:00. Length: 12346m. AvgSpeed: 29,6km/h.");
  // A track without points changes nothing, not even the texts.
  const TTrackInfo before = info;
  TMovingInfo empty;
  EXPECT_FALSE(empty.AppendToTrackInfo(info, fmt));
  EXPECT_EQ(info.Items.size(), before.Items.size());
  EXPECT_EQ(info.Description, before.Description);
  EXPECT_EQ(info.Name, before.Name);
  // A single fix: no span, speed 0 in shortest form.
  TMovingInfo one = Track({{0, 30, 60}});
  ASSERT_TRUE(one.InitTrackInfo(info, fmt));
  EXPECT_EQ(info.Description, "Duration: 0:00:00. Length: 0m. AvgSpeed: 0km/h.");
  EXPECT_EQ(info.Width, 0);
}

TEST(TrackInfoAssembly, SystemFormatsAreUsable) {
  const TTrackTextFormat& f = SystemTrackTextFormat();
  ASSERT_TRUE(f.DateTimeText);
  EXPECT_FALSE(f.DateTimeText(T0).empty());
  EXPECT_EQ(f.DurationText(30.0 * 3600 / 86400), "30:00:00");  // a day or more does not wrap
  EXPECT_FALSE(f.DecimalSeparator.empty());
}

}  // namespace
}  // namespace kamvor
