#include "gps/UnitMovingInfo.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/UnitPrefault.h"
#include "gps/UnitGpsConverters.h"

namespace kamvor {

namespace {

constexpr double kSecond = 1.0 / 86400.0;
constexpr double kMs = kSecond / 1000.0;
// The sample interval assumed before any pair of anchors is seen.
constexpr double kDefaultSampleInterval = 101.5 * kMs;
// Times at or below this (1 January 1900) are not real dates.
constexpr double kFirstRealTime = 2;
constexpr double kSegmentGap = 6 * kSecond;

constexpr Extended kPi = 3.141592653589793238462643383279502884L;

std::mutex& ProviderLock() {
  static std::mutex m;
  return m;
}

TFileTimesProvider& Provider() {
  static TFileTimesProvider p = [](const std::string& Name, TDateTime& C, TDateTime& M) { GetFileTimes(Name, C, M); };
  return p;
}

void ReadFileTimes(const std::string& FileName, TDateTime& Created, TDateTime& Modified) {
  TFileTimesProvider p;
  {
    std::lock_guard<std::mutex> g(ProviderLock());
    p = Provider();
  }
  Created = Modified = 0;
  if (p) p(FileName, Created, Modified);
}

// The median of one value per element, through a scratch copy.
template <class T, class Get>
Extended MedianOf(const std::vector<T>& A, Get get, std::vector<Extended>& Scratch) {
  Scratch.resize(A.size());
  for (std::size_t i = 0; i < A.size(); ++i) Scratch[i] = get(A[i]);
  const int m = MedianIndex(Scratch, static_cast<int>(Scratch.size()) - 1);
  return m < 0 ? Extended(0) : Scratch[static_cast<std::size_t>(m)];
}

// lo, hi around T by bisection over a time-ordered array (T within its first and last time).
template <class Array>
void Bracket(const Array& A, TDateTime T, std::size_t& Lo, std::size_t& Hi) {
  Lo = 0;
  Hi = A.size() - 1;
  while (Lo + 1 < Hi) {
    const std::size_t mid = (Lo + Hi) / 2;
    if (T < A[mid].Time)
      Hi = mid;
    else
      Lo = mid;
  }
}

Extended Lerp(Extended A, Extended B, Extended U) { return A + U * (B - A); }

Extended InterpolateCourse(Extended C1, Extended C2, Extended U) {
  if (C1 == -1) return C2;
  if (C2 == -1) return C1;
  // Along the shorter arc: 350 -> 10 passes through 0.
  if (std::fabs(C1 - C2) > 180) {
    if (C1 < C2)
      C1 += 360;
    else
      C2 += 360;
  }
  Extended c = Lerp(C1, C2, U);
  if (c >= 360) c -= 360;
  return c;
}

void AddToColumn(TGraphicItem& C, Extended V, TDateTime T) {
  if (C.Count == 0) {
    C.FirstTime = T;
    C.Min = C.Max = V;
  } else {
    C.Min = std::min(C.Min, V);
    C.Max = std::max(C.Max, V);
  }
  ++C.Count;
}

// Tracks of this many points measure their steps on several threads.
constexpr std::size_t kParallelSteps = 16384;
constexpr unsigned kMaxStepThreads = 8;

// The length of each step Points[k - 1] -> Points[k] into Points[k].Distance, for
// k in [From, To), From >= 1.
void MeasureSteps(std::vector<TGpsPoint>& Points, std::size_t From, std::size_t To) {
  if (From >= To) return;
  TLatTrig prev = LatTrig(Points[From - 1].Latitude);
  for (std::size_t k = From; k < To; ++k) {
    TGpsPoint& p = Points[k];
    const TGpsPoint& q = Points[k - 1];
    // Fixes often repeat the latitude (a stop, or the few decimals of NMEA
    // minutes): the same argument gives the same terms, so they are reused (the
    // sign test keeps -0 apart from 0).
    const bool sameLat = p.Latitude == q.Latitude && std::signbit(p.Latitude) == std::signbit(q.Latitude);
    const TLatTrig trig = sameLat ? prev : LatTrig(p.Latitude);
    p.Distance = GeoDistance(q.Longitude, q.Latitude, prev, p.Longitude, p.Latitude, trig);
    prev = trig;
  }
}

// Each step costs four long double functions, most of loading a long track; the
// steps are independent, so they are measured side by side and then summed in
// order, which gives the distances of a single pass.
void MeasureTrack(std::vector<TGpsPoint>& Points) {
  const std::size_t n = Points.size();
  if (n == 0) return;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts = n < kParallelSteps ? 1 : std::min(cores, kMaxStepThreads);
  const std::size_t per = (n - 1 + parts - 1) / parts;
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < parts; ++i) {
    const std::size_t from = std::min(n, 1 + i * per), to = std::min(n, 1 + (i + 1) * per);
    try {
      workers.emplace_back(MeasureSteps, std::ref(Points), from, to);
    } catch (const std::system_error&) {
      MeasureSteps(Points, from, to);  // no thread to be had: here, then
    }
  }
  MeasureSteps(Points, 1, std::min(n, 1 + per));
  for (std::thread& w : workers) w.join();
  Points[0].Distance = 0;
  for (std::size_t k = 1; k < n; ++k) Points[k].Distance += Points[k - 1].Distance;
}

TTrackInfoItem GpsItem(const TGpsPoint& P) {
  TTrackInfoItem it;
  static_cast<TGpsBlock&>(it) = P;
  it.Kind = KindGps;
  return it;
}

}  // namespace

TFileTimesProvider SetMovingInfoFileTimes(TFileTimesProvider P) {
  std::lock_guard<std::mutex> g(ProviderLock());
  std::swap(Provider(), P);
  return P;
}

const TTrackTextFormat& SystemTrackTextFormat() {
  static const TTrackTextFormat format = [] {
    TTrackTextFormat f;
    locale_t loc = UserLocale();
    const std::string date = loc ? nl_langinfo_l(D_FMT, loc) : "%m/%d/%y";
    const std::string time = loc ? nl_langinfo_l(T_FMT, loc) : "%H:%M:%S";
    f.DateTimeText = [loc, fmt = date + " " + time](TDateTime DT) { return FormatTm(fmt.c_str(), DateTimeToTm(DT), loc); };
    f.DurationText = [loc, time](TDateTime Span) {
      if (Span < 1) return FormatTm(time.c_str(), DateTimeToTm(std::max(Span, 0.0)), loc);
      // A time of day would wrap at 24 h: a long span shows its whole hours.
      const std::int64_t s = static_cast<std::int64_t>(std::llround(Span * 86400.0));
      return std::to_string(s / 3600) + ":" + IntToStr2(s / 60 % 60) + ":" + IntToStr2(s % 60);
    };
    const char* radix = loc ? nl_langinfo_l(RADIXCHAR, loc) : ".";
    f.DecimalSeparator = radix && *radix ? radix : ".";
    return f;
  }();
  return format;
}

int MedianIndex(std::vector<Extended>& Values, int High) {
  const int k = High + 1;
  if (k < 2 || static_cast<std::size_t>(k) > Values.size()) return -1;
  const std::size_t n = static_cast<std::size_t>(k), m = n / 2;
  // The value of rank k div 2 (what removing the smallest values k div 2 times
  // leaves), found by selection in linear time. Selecting among doubles is several
  // times faster than among x87 values; rounding to double keeps the order, so the
  // median's key is the key of rank m, and the median is the right one among the
  // few values sharing that key.
  std::vector<double> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = static_cast<double>(Values[i]);
  std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(m), keys.end());
  const double d = keys[m];
  std::size_t less = 0;
  std::vector<Extended> same;
  for (std::size_t i = 0; i < n; ++i) {
    const double key = static_cast<double>(Values[i]);
    if (key < d)
      ++less;
    else if (key == d)
      same.push_back(Values[i]);
  }
  const std::size_t r = m - less;  // 0 <= r < same.size()
  std::nth_element(same.begin(), same.begin() + static_cast<std::ptrdiff_t>(r), same.end());
  const Extended median = same[r];
  for (std::size_t i = 0; i < n; ++i)
    if (Values[i] == median) return static_cast<int>(i);
  return -1;  // not reached
}

// ---- loading ------------------------------------------------------------------------

std::unique_ptr<TMovingInfo> TMovingInfo::FromTrackInfo(const TTrackInfo& Info) {
  auto t = std::make_unique<TMovingInfo>();
  std::size_t np = 0, ns = 0;
  for (const TTrackInfoItem& it : Info.Items) {
    np += it.Kind == KindGps;
    ns += it.Kind == KindGsensor;
  }
  t->Points.reserve(np);
  t->Gsensor.reserve(ns);
  TPagePrefault points, samples;  // stopped before this returns
  points.Start(t->Points.data(), np * sizeof(TGpsPoint));
  samples.Start(t->Gsensor.data(), ns * sizeof(TGsensorPoint));
  std::int32_t lastGps = -1;
  for (const TTrackInfoItem& it : Info.Items) {
    if (it.Kind == KindGps) {
      TGpsPoint p;
      static_cast<TGpsBlock&>(p) = it;
      lastGps = static_cast<std::int32_t>(t->Points.size());
      t->Points.push_back(p);
    } else if (it.Kind == KindGsensor) {
      TGsensorPoint s;
      s.Time = it.Time;
      s.X = it.Longitude;
      s.Y = it.Latitude;
      s.Z = it.Altitude;
      // Only the first untimed sample after a fix is tied to it; a sample with a
      // time of its own is an anchor of the timing and never tied.
      s.GpsIndex = it.Time == 0 ? lastGps : -1;
      t->Gsensor.push_back(s);
      lastGps = -1;
    }
  }
  return t;
}

std::unique_ptr<TMovingInfo> TMovingInfo::LoadFromFile(const std::string& FileName, bool Fast, std::string* Why) {
  std::unique_ptr<TMovingInfo> t;
  {
    TTrackInfo info;
    {
      const std::string text = ReadFileText(FileName, GpsFileSizeLimit);
      if (!ReadGpsInfoFile(text, FileName, info, nullptr, Why)) return nullptr;
    }  // the text goes before the points are made: it is the larger of the two
    t = FromTrackInfo(info);
  }
  t->RepairDuplicateTimes();
  t->AssignGsensorTimes(FileName);
  t->CalibrateGsensor();
  t->FinishTrack(Fast);
  return t;
}

void TMovingInfo::RepairDuplicateTimes() {
  const std::size_t n = Points.size();
  if (n < 2) return;
  std::vector<Extended> d(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) d[i] = Points[i + 1].Time - Points[i].Time;
  Extended m = d[0];
  if (d.size() >= 2) m = d[static_cast<std::size_t>(MedianIndex(d, static_cast<int>(d.size()) - 1))];
  if (!(m > 0)) return;
  const double md = static_cast<double>(m);
  auto t = [&](std::size_t i) -> double& { return Points[i].Time; };
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (!(std::fabs(t(i + 1) - t(i)) < md / 1000)) continue;
    if (i == 0 || t(i - 1) < t(i) - 1.5 * md)
      t(i) -= md;
    else if (i + 1 == n - 1 || t(i + 1) + 1.5 * md < t(i + 2))
      t(i + 1) += md;
  }
}

void TMovingInfo::AssignGsensorTimes(const std::string& FileName) {
  std::vector<TGsensorPoint>& s = Gsensor;
  const std::size_t ns = s.size();
  if (ns == 0) return;
  if (std::none_of(s.begin(), s.end(), [](const TGsensorPoint& g) { return g.Time <= 0; })) return;

  // Samples with a time of their own are anchors that keep it.
  std::vector<char> own(ns);
  for (std::size_t k = 0; k < ns; ++k) own[k] = s[k].Time > 0;

  // 1. Anchors: untimed samples tied to a fix take its time; between two anchors
  // of rising time the samples are spread evenly.
  double sum = kDefaultSampleInterval;
  double count = 1;
  std::ptrdiff_t first = -1, last = -1;
  for (std::size_t k = 0; k < ns; ++k) {
    TGsensorPoint& g = s[k];
    if (!own[k] && g.GpsIndex >= 0 && static_cast<std::size_t>(g.GpsIndex) < Points.size())
      g.Time = Points[static_cast<std::size_t>(g.GpsIndex)].Time;
    if (!(g.Time > 0)) continue;
    if (last >= 0) {
      const double t0 = s[static_cast<std::size_t>(last)].Time, t1 = g.Time;
      if (t0 > 0 && t0 < t1) {
        const std::size_t n = k - static_cast<std::size_t>(last);
        for (std::size_t j = 1; j < n; ++j) s[static_cast<std::size_t>(last) + j].Time = t0 + j * (t1 - t0) / n;
        sum += t1 - t0;
        count += static_cast<double>(n);
      }
    }
    if (first < 0) first = static_cast<std::ptrdiff_t>(k);
    last = static_cast<std::ptrdiff_t>(k);
  }

  if (first < 0) {
    // Nothing to count from: the samples end at the file's last write.
    TDateTime created = 0, modified = 0;
    ReadFileTimes(FileName, created, modified);
    if (!(modified > kFirstRealTime)) return;
    const double span = modified - created;
    const double step = span > 0 && span < 4.0 / 24 ? span / static_cast<double>(ns) : kDefaultSampleInterval;
    for (std::size_t k = 0; k < ns; ++k) s[k].Time = modified - static_cast<double>(ns - 1 - k) * step;
    return;
  }

  // 2.-4. The interval, and the samples before the first and after the last anchor.
  const double interval = sum / count * 0.99;
  const std::size_t f = static_cast<std::size_t>(first), l = static_cast<std::size_t>(last);
  for (std::size_t k = 0; k < f; ++k) s[k].Time = s[f].Time - static_cast<double>(f - k) * interval;
  for (std::size_t k = l + 1; k < ns; ++k) s[k].Time = s[l].Time + static_cast<double>(k - l) * interval;

  // 5. A stalled GPS clock leaves untimed runs between anchors whose times did not
  // rise. Each run is timed backwards from the anchor after it, taking the sample
  // clock as steady, and everything up to the anchor before it (samples and the
  // fixes behind them) moves back by the overlap. The overlaps are collected and
  // applied once as suffix sums.
  std::vector<double> sampleShift(ns, 0.0), pointShift(Points.size(), 0.0);
  bool stalled = false;
  std::ptrdiff_t e = -1;
  for (std::size_t i = 0; i + 1 < ns; ++i) {
    if (s[i].Time > 0) {
      e = static_cast<std::ptrdiff_t>(i);
      continue;
    }
    if (!(s[i + 1].Time > 0) || e < 0) continue;
    const std::size_t ue = static_cast<std::size_t>(e);
    for (std::size_t k = i + 1; k-- > ue + 1;) s[k].Time = s[k + 1].Time - interval;
    const double g = s[ue].Time - (s[ue + 1].Time - interval);
    sampleShift[ue] += g;
    const std::int32_t gi = s[ue].GpsIndex;
    if (gi >= 0 && static_cast<std::size_t>(gi) < Points.size()) pointShift[static_cast<std::size_t>(gi)] += g;
    stalled = true;
  }
  if (!stalled) return;
  double acc = 0;
  for (std::size_t k = ns; k-- > 0;) {
    acc += sampleShift[k];
    if (!own[k]) s[k].Time -= acc;
  }
  acc = 0;
  for (std::size_t k = Points.size(); k-- > 0;) {
    acc += pointShift[k];
    Points[k].Time -= acc;
  }
}

void TMovingInfo::CalibrateGsensor() {
  if (Gsensor.empty()) return;
  if (Gsensor.size() >= 2) {
    std::vector<Extended> scratch;
    const Extended mx = MedianOf(Gsensor, [](const TGsensorPoint& g) { return g.X; }, scratch);
    const Extended my = MedianOf(Gsensor, [](const TGsensorPoint& g) { return g.Y; }, scratch);
    const Extended mz = MedianOf(Gsensor, [](const TGsensorPoint& g) { return g.Z; }, scratch);
    for (TGsensorPoint& g : Gsensor) {
      g.X -= mx;
      g.Y -= my;
      g.Z -= mz;
    }
  }
  for (TGsensorPoint& g : Gsensor) g.Magnitude = sqrtl(g.X * g.X + g.Y * g.Y + g.Z * g.Z);
}

void TMovingInfo::FinishTrack(bool Fast) {
  auto widen = [this](TDateTime t) {
    if (!(t > kFirstRealTime)) return;
    if (StartTime == 0 || StartTime > t) StartTime = t;
    if (EndTime < t) EndTime = t;
  };
  for (std::size_t k = 0; k < Gsensor.size(); ++k) {
    Gsensor[k].Index = static_cast<std::int32_t>(k);
    widen(Gsensor[k].Time);
  }
  const std::size_t n = Points.size();
  MeasureTrack(Points);
  for (std::size_t k = 0; k < n; ++k) {
    Points[k].Index = static_cast<std::int32_t>(k);
    widen(Points[k].Time);
  }
  if (n >= 2) {
    if (Points[0].Altitude == 0 && Points[1].Altitude != 0) Points[0].Altitude = Points[1].Altitude;
    if (Points[n - 1].Altitude == 0 && Points[n - 2].Altitude != 0) Points[n - 1].Altitude = Points[n - 2].Altitude;
  }
  if (Fast) return;
  for (std::size_t k = 0; k < n; ++k) {
    TGpsPoint& p = Points[k];
    if (p.Course < 0) {
      const TGpsPoint& a = Points[k >= 2 ? k - 2 : 0];
      const TGpsPoint& b = Points[std::min(n - 1, k + 4)];
      if (a.Longitude != b.Longitude || a.Latitude != b.Latitude) {
        // Flat bearing: a degree of longitude counts as much as one of latitude.
        Extended c = atan2l(b.Longitude - a.Longitude, b.Latitude - a.Latitude) * 180 / kPi;
        if (c < 0) c += 360;
        p.Course = c;
      } else {
        p.Course = -1;
      }
    }
    if (p.Speed < 0) {
      std::size_t a = 0, b = 0;
      for (std::size_t j = 1; j <= 200; ++j) {
        a = k >= j ? k - j : 0;
        b = std::min(n - 1, k + j);
        if (a == 0 || b == n - 1) break;
        if (Points[a].Time != p.Time && Points[b].Time != p.Time && Points[b].Time - Points[a].Time > 0) break;
      }
      const double dt = Points[b].Time - Points[a].Time;
      p.Speed = dt > 0 ? (Points[b].Distance - Points[a].Distance) / 1000 / (dt * 24) : 0;
    }
  }
}

// ---- queries ----------------------------------------------------------------------------

TDateTime TMovingInfo::PosToTime(Extended Pos) const {
  return static_cast<TDateTime>(StartTime + Pos * (static_cast<Extended>(EndTime) - StartTime));
}

void TMovingInfo::GetStateAt(Extended Pos, TGpsPoint& Point, TGsensorPoint& Sample, bool& Valid) const {
  Valid = false;
  Point = TGpsPoint{};
  Sample = TGsensorPoint{};
  Sample.GpsIndex = 0;
  if (!(StartTime > 0 && StartTime < EndTime)) return;
  const TDateTime t = PosToTime(Pos);

  if (!Gsensor.empty()) {
    const TGsensorPoint& f = Gsensor.front();
    const TGsensorPoint& l = Gsensor.back();
    if (t >= f.Time && t <= l.Time) {
      std::size_t lo, hi;
      Bracket(Gsensor, t, lo, hi);
      const TGsensorPoint& a = Gsensor[lo];
      const TGsensorPoint& b = Gsensor[hi];
      Sample = a;
      const double span = b.Time - a.Time;
      if (span > 0) {
        const Extended u = (t - a.Time) / span;
        Sample.Time = t;
        Sample.X = Lerp(a.X, b.X, u);
        Sample.Y = Lerp(a.Y, b.Y, u);
        Sample.Z = Lerp(a.Z, b.Z, u);
        Sample.Magnitude = Lerp(a.Magnitude, b.Magnitude, u);
      }
    } else if (t < f.Time && f.Time - t < 3 * kSecond) {
      Sample = f;
    } else if (t > l.Time && t - l.Time < 3 * kSecond) {
      Sample = l;
    }
  }

  if (Points.empty()) return;
  const TGpsPoint& f = Points.front();
  const TGpsPoint& l = Points.back();
  if (t >= f.Time && t <= l.Time) {
    std::size_t lo, hi;
    Bracket(Points, t, lo, hi);
    const TGpsPoint& a = Points[lo];
    const TGpsPoint& b = Points[hi];
    Point = a;
    const double span = b.Time - a.Time;
    if (!(span > 0)) return;
    const Extended u = (t - a.Time) / span;
    Point.Time = t;
    Point.Longitude = Lerp(a.Longitude, b.Longitude, u);
    Point.Latitude = Lerp(a.Latitude, b.Latitude, u);
    Point.Speed = Lerp(a.Speed, b.Speed, u);
    Point.Distance = Lerp(a.Distance, b.Distance, u);
    if (a.Altitude != 0 && b.Altitude != 0)
      Point.Altitude = Lerp(a.Altitude, b.Altitude, u);
    else
      Point.Altitude = a.Altitude != 0 ? a.Altitude : b.Altitude;
    Point.Course = InterpolateCourse(a.Course, b.Course, u);
    Valid = span < kSegmentGap || t - a.Time < 1.5 * kSecond || b.Time - t < 1.5 * kSecond;
  } else if (t < f.Time && f.Time - t < 3 * kSecond) {
    Point = f;
    Valid = true;
  } else if (t > l.Time && t - l.Time < 3 * kSecond) {
    Point = l;
    Valid = true;
  }
}

Extended TMovingInfo::GetLength() const {
  return Points.empty() ? 0 : Points.back().Distance - Points.front().Distance;
}

Extended TMovingInfo::GetAvgSpeed() const {
  if (Points.size() < 2) return -1;
  const double span = Points.back().Time - Points.front().Time;
  return span > 0 ? GetLength() / 1000 / (span * 24) : -1;
}

int TMovingInfo::GetPointCount() const { return Points.empty() ? 0 : Points.back().Index + 1; }
int TMovingInfo::GetGsensorCount() const { return Gsensor.empty() ? 0 : Gsensor.back().Index + 1; }

void TMovingInfo::BuildRoute(TTrack& Route, Extended Tolerance) const {
  Route.clear();
  const std::size_t n = Points.size();
  if (Tolerance < 0) Tolerance = std::min<Extended>(static_cast<Extended>(n) / 500, 20);
  auto routePoint = [](const TGpsPoint& p) { return TRoutePoint{p.Longitude, p.Latitude, p.Distance, p.Time}; };
  std::size_t begin = 0;
  while (begin < n) {
    std::size_t end = begin + 1;  // one past the segment's last point
    while (end < n && !(Points[end].Time - Points[end - 1].Time > kSegmentGap)) ++end;
    TTrackItem item;
    std::size_t kept = begin;
    item.Points.push_back(routePoint(Points[begin]));
    // The kept point's latitude terms are reused until the next point is kept.
    TLatTrig keptTrig = LatTrig(Points[begin].Latitude);
    for (std::size_t k = begin + 1; k < end; ++k) {
      const TGpsPoint& a = Points[kept];
      const TGpsPoint& p = Points[k];
      if (a.Longitude == p.Longitude && a.Latitude == p.Latitude) {
        if (0 >= Tolerance) {
          item.Points.push_back(routePoint(p));
          kept = k;
        }
        continue;
      }
      const TLatTrig pTrig = LatTrig(p.Latitude);
      if (GeoDistance(a.Longitude, a.Latitude, keptTrig, p.Longitude, p.Latitude, pTrig) >= Tolerance) {
        item.Points.push_back(routePoint(p));
        kept = k;
        keptTrig = pTrig;
      }
    }
    // The segment's last point always ends it, once.
    if (kept != end - 1) item.Points.push_back(routePoint(Points[end - 1]));
    Route.push_back(std::move(item));
    begin = end;
  }
}

Extended TMovingInfo::FindNearestPosition(Extended& BestSq, Extended Lon, Extended Lat) const {
  const double span = EndTime - StartTime;
  if (!(span > 0)) return -1;  // no position to answer
  Extended result = -1;
  const std::size_t n = Points.size();
  for (std::size_t k = 0; k < n; ++k) {
    const TGpsPoint& p = Points[k];
    const Extended dx = p.Longitude - Lon, dy = p.Latitude - Lat;
    const Extended d = dx * dx + dy * dy;
    if (!(d < BestSq)) continue;
    BestSq = d;
    // A segment's edge answers half a second inside it, so the seek lands in it.
    double t = p.Time;
    if (k == 0 || p.Time - Points[k - 1].Time > kSegmentGap)
      t += 0.5 * kSecond;
    else if (k + 1 == n || Points[k + 1].Time - p.Time > kSegmentGap)
      t -= 0.5 * kSecond;
    result = (t - StartTime) / span;
  }
  return result;
}

template <class Array, class Value>
void TMovingInfo::FillBins(TGraphicItems& Items, Extended FromPos, Extended ToPos, const Array& Samples,
                           Value Get) const {
  const std::size_t n = Items.size();
  if (n == 0 || !(StartTime > 0 && StartTime < EndTime)) return;
  const TDateTime from = PosToTime(FromPos), to = PosToTime(ToPos);
  if (!(to > from)) return;
  const Extended w = n == 1 ? (Extended(to) - from) * 4 : (Extended(to) - from) / static_cast<Extended>(n - 1);
  auto at = [](TDateTime t0, Extended v0, TDateTime t1, Extended v1, TDateTime t) {
    return v0 + (Extended(t) - t0) / (Extended(t1) - t0) * (v1 - v0);
  };
  TDateTime prevT = 0;
  Extended prevV = 0;
  for (std::size_t k = 0; k < Samples.size(); ++k) {
    const TDateTime t = Samples[k].Time;
    const Extended v = Get(Samples[k]);
    if (t < from) {
      prevT = t;
      prevV = v;
      continue;
    }
    if (t <= to) {
      // Halves to even: rintl rounds as nearbyintl in the default mode, without
      // the cost of saving the floating-point environment.
      const Extended c = rintl((Extended(t) - from) / w);
      if (k > 0 && c > 0 && prevT < from && prevT > 0) AddToColumn(Items[0], at(prevT, prevV, t, v, from), from);
      if (c >= 0 && c < static_cast<Extended>(n)) AddToColumn(Items[static_cast<std::size_t>(c)], v, t);
      prevT = t;
      prevV = v;
      continue;
    }
    // The first sample after the window bridges its edges from the one before.
    if (k > 0 && prevT > 0) {
      if (Items[n - 1].Count == 0) AddToColumn(Items[n - 1], at(prevT, prevV, t, v, to), to);
      if (prevT < from) AddToColumn(Items[0], at(prevT, prevV, t, v, from), from);
    }
    break;
  }
}

void TMovingInfo::FillSpeedBins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const {
  FillBins(Items, FromPos, ToPos, Points, [](const TGpsPoint& p) { return p.Speed; });
}
void TMovingInfo::FillAltitudeBins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const {
  FillBins(Items, FromPos, ToPos, Points, [](const TGpsPoint& p) { return p.Altitude; });
}
void TMovingInfo::FillGsensorABins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const {
  FillBins(Items, FromPos, ToPos, Gsensor, [](const TGsensorPoint& g) { return g.Magnitude; });
}
void TMovingInfo::FillGsensorXBins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const {
  FillBins(Items, FromPos, ToPos, Gsensor, [](const TGsensorPoint& g) { return g.X; });
}
void TMovingInfo::FillGsensorYBins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const {
  FillBins(Items, FromPos, ToPos, Gsensor, [](const TGsensorPoint& g) { return g.Y; });
}
void TMovingInfo::FillGsensorZBins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const {
  FillBins(Items, FromPos, ToPos, Gsensor, [](const TGsensorPoint& g) { return g.Z; });
}

namespace {
// Removes the elements before From from the front and after To from the end, each
// in one step; true when anything went.
template <class Array>
bool CropArray(Array& A, TDateTime From, TDateTime To) {
  const std::size_t before = A.size();
  auto front = std::find_if(A.begin(), A.end(), [&](const auto& x) { return !(x.Time < From); });
  A.erase(A.begin(), front);
  auto back = std::find_if(A.rbegin(), A.rend(), [&](const auto& x) { return !(x.Time > To); });
  A.erase(back.base(), A.end());
  return A.size() != before;
}
}  // namespace

void TMovingInfo::Crop(TDateTime FromTime, TDateTime ToTime) {
  const bool points = CropArray(Points, FromTime, ToTime);
  const bool samples = CropArray(Gsensor, FromTime, ToTime);
  if (points && !Points.empty()) {
    const Extended base = Points.front().Distance;
    for (std::size_t k = 0; k < Points.size(); ++k) {
      Points[k].Distance -= base;
      Points[k].Index = static_cast<std::int32_t>(k);
    }
  }
  if (samples)
    for (std::size_t k = 0; k < Gsensor.size(); ++k) Gsensor[k].Index = static_cast<std::int32_t>(k);
  if (!points && !samples) return;
  // Nothing left keeps the inverted span, which every query takes as empty.
  StartTime = ToTime;
  EndTime = FromTime;
  auto widen = [this](TDateTime t) {
    if (!(t > kFirstRealTime)) return;
    StartTime = std::min(StartTime, t);
    EndTime = std::max(EndTime, t);
  };
  if (!Points.empty()) {
    widen(Points.front().Time);
    widen(Points.back().Time);
  }
  if (!Gsensor.empty()) {
    widen(Gsensor.front().Time);
    widen(Gsensor.back().Time);
  }
}

void TMovingInfo::ChainTracks(std::span<TMovingInfo* const> Tracks) {
  // Numbers run on by the count of points and samples so far, so an empty first
  // part does not shift them; distances by the last distance seen.
  std::int64_t points = 0, samples = 0;
  Extended distance = 0;
  bool first = true;
  for (TMovingInfo* t : Tracks) {
    if (!t) continue;
    if (!first) {
      for (TGpsPoint& p : t->Points) {
        p.Index += static_cast<std::int32_t>(points);
        p.Distance += distance;
      }
      for (TGsensorPoint& g : t->Gsensor) g.Index += static_cast<std::int32_t>(samples);
    }
    first = false;
    points += static_cast<std::int64_t>(t->Points.size());
    samples += static_cast<std::int64_t>(t->Gsensor.size());
    if (!t->Points.empty()) distance = t->Points.back().Distance;
  }
}

void TMovingInfo::CopyAltitude(const TMovingInfo* Source) {
  if (!Source || Source->Points.empty() || Points.empty()) return;
  const auto& src = Source->Points;
  const std::size_t n = Points.size();
  std::size_t k = 0;
  while (k < src.size() && src[k].Time < Points.front().Time) ++k;
  std::size_t j = 0;  // search position in the own points
  std::ptrdiff_t prev = -1;
  for (; k < src.size(); ++k) {
    // An unknown altitude (0) would overwrite a known one.
    if (src[k].Altitude == 0) continue;
    while (j < n && Points[j].Time < src[k].Time) ++j;
    if (j == n) break;
    Points[j].Altitude = src[k].Altitude;
    if (prev >= 0 && static_cast<std::size_t>(prev) < j) {
      const std::size_t p = static_cast<std::size_t>(prev);
      const Extended a0 = Points[p].Altitude, a1 = Points[j].Altitude;
      for (std::size_t m = p + 1; m < j; ++m)
        Points[m].Altitude = a0 + (a1 - a0) * static_cast<Extended>(m - p) / static_cast<Extended>(j - p);
    }
    prev = static_cast<std::ptrdiff_t>(j);
  }
}

void TMovingInfo::ExtractFragment(TTrackInfo& Info, Extended FromPos, Extended ToPos) const {
  const TDateTime from = PosToTime(FromPos), to = PosToTime(ToPos);
  std::vector<TTrackInfoItem> items;
  std::size_t i = 0, j = 0;
  while (i < Points.size() && Points[i].Time < from) ++i;
  while (j < Gsensor.size() && Gsensor[j].Time < from) ++j;
  auto addSample = [&](const TGsensorPoint& g) {
    TTrackInfoItem it;
    it.Kind = KindGsensor;
    it.Time = g.Time;
    it.Longitude = g.X;
    it.Latitude = g.Y;
    it.Altitude = g.Z;
    items.push_back(it);
  };
  // A short fragment keeps the fix just before it.
  if (to - from < 20 * kSecond && i < Points.size() && i > 0 && Points[i].Time - Points[i - 1].Time < kSegmentGap)
    items.push_back(GpsItem(Points[i - 1]));
  for (; i < Points.size() && !(Points[i].Time > to); ++i) {
    for (; j < Gsensor.size() && Gsensor[j].Time < Points[i].Time; ++j) addSample(Gsensor[j]);
    items.push_back(GpsItem(Points[i]));
  }
  for (; j < Gsensor.size() && Gsensor[j].Time < to; ++j) addSample(Gsensor[j]);
  Info.Items = std::move(items);
}

bool TMovingInfo::InitTrackInfo(TTrackInfo& Info, const TTrackTextFormat& Format) const {
  Info = TTrackInfo{};
  Info.MinLongitude = 1000;
  Info.MaxLatitude = -1000;
  Info.MaxLongitude = -1000;
  Info.MinLatitude = 1000;
  return AppendToTrackInfo(Info, Format);
}

bool TMovingInfo::AppendToTrackInfo(TTrackInfo& Info, const TTrackTextFormat& Format) const {
  if (Points.empty()) return false;
  auto& items = Info.Items;
  const std::size_t need = items.size() + Points.size();
  if (need > items.capacity()) items.reserve(std::max(need, 2 * items.capacity()));
  for (const TGpsPoint& p : Points) {
    items.push_back(GpsItem(p));
    Info.MinLongitude = std::min(Info.MinLongitude, p.Longitude);
    Info.MaxLatitude = std::max(Info.MaxLatitude, p.Latitude);
    Info.MaxLongitude = std::max(Info.MaxLongitude, p.Longitude);
    Info.MinLatitude = std::min(Info.MinLatitude, p.Latitude);
    if (Info.StartTime == 0 || Info.StartTime > p.Time) Info.StartTime = p.Time;
    if (Info.EndTime < p.Time) Info.EndTime = p.Time;
  }
  Info.CenterLongitude = (Info.MinLongitude + Info.MaxLongitude) / 2;
  Info.CenterLatitude = (Info.MinLatitude + Info.MaxLatitude) / 2;
  Info.Width = GeoDistance(Info.MinLongitude, Info.CenterLatitude, Info.MaxLongitude, Info.CenterLatitude);
  Info.Height = GeoDistance(Info.CenterLongitude, Info.MaxLatitude, Info.CenterLongitude, Info.MinLatitude);
  Info.Length += GetLength();
  const double span = Info.EndTime - Info.StartTime;
  Info.AvgSpeed = span > 0 ? Info.Length / 1000 / (span * 24) : 0;

  const TDateTime shown = Info.StartTime + DisplayTimeShift.load();
  Info.Name = "Track " + (Format.DateTimeText ? Format.DateTimeText(shown) : DateTimeToIsoStr(shown));
  std::string speed = FloatToStrDot(1, true, Info.AvgSpeed);
  if (speed.size() >= 2 && speed.compare(speed.size() - 2, 2, ".0") == 0) speed.resize(speed.size() - 2);
  if (const std::size_t dot = speed.find('.'); dot != std::string::npos)
    speed.replace(dot, 1, Format.DecimalSeparator);
  Info.Description = "Duration: " + (Format.DurationText ? Format.DurationText(span) : MsToTimeStr(std::llround(span * 864e5))) +
                     ". Length: " + std::to_string(RoundHalfEven(Info.Length)) + "m. AvgSpeed: " + speed + "km/h.";
  return true;
}

}  // namespace kamvor
