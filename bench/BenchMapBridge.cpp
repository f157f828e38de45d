// Map bridge benchmark: the route script of a 24-hour track (time and size) and
// the host side of one tick with the map marker. Prints figures; checks nothing.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gps/UnitMovingInfo.h"
#include "player/UnitMapBridge.h"

using namespace kamvor;

namespace {

// TDateTime counts days, so this is one second.
constexpr TDateTime kSec = 1.0 / 86400;

// One fix per second for a day: a car at 50 km/h on a slowly winding road,
// with a stop of a minute every hour.
std::unique_ptr<TMovingInfo> DayTrack() {
  // The track has 86400 points. Fixes go on during a stop with an unchanged position, so the
  // spacing stays one second throughout; the first stop is at the very start of the track.
  auto t = TMovingInfo::Create();
  Extended lon = 30.3, lat = 59.9, course = 45;
  TDateTime time = 46000.0;
  for (int i = 0; i < 86400; ++i) {
    TGpsPoint p;
    p.Time = time + i * kSec;
    const bool stopped = i % 3600 < 60;
    // The steps add up to a swing of about 388 degrees, from 45 to roughly 433 and back in some
    // 610 seconds, so the car drives in loops.
    course += std::sin(i / 97.0) * 2;
    if (!stopped) {
      // 50 km/h is about 13.9 m in each one-second step, and a degree of latitude is about 111195
      // m. A degree of longitude shrinks with the cosine of the latitude, to about half of that at
      // 59.9.
      lat += 13.9 * std::cos(course * M_PI / 180) / 111195;
      lon += 13.9 * std::sin(course * M_PI / 180) / (111195 * std::cos(lat * M_PI / 180));
    }
    p.Longitude = lon;
    p.Latitude = lat;
    // fmod keeps the sign of its first operand, so 3600, ten full turns, is added to keep the
    // result from going negative. A course of 433 is stored as 73.
    p.Course = std::fmod(course + 3600, 360);
    p.Speed = stopped ? 0 : 50;
    p.Index = i;
    t->Points.push_back(p);
  }
  // Has to follow the loop, since front() and back() need a filled Points.
  t->SetTimeRange(t->Points.front().Time, t->Points.back().Time);
  return t;
}

// Answers the bridge with fixed values: a visible 800x600 map, playing, no tracks. Settings come
// back as the caller's default, and writes are dropped. Current is the one answer that changes;
// main sets it before each tick.
class NullHost : public TMapHost {
 public:
  TGpsPoint Current;
  std::size_t Bytes = 0;
  bool MapVisible() const override { return true; }
  // Runs nothing; it adds up the script sizes and reports success, so the cost of a browser stays
  // out of the figures.
  bool RunScript(const std::string& S) override {
    Bytes += S.size();
    return true;
  }
  std::string ReadSetting(std::string_view, std::string_view D) override { return std::string(D); }
  void WriteSetting(std::string_view, std::string_view) override {}
  int BrowserWidth() const override { return 800; }
  int BrowserHeight() const override { return 600; }
  bool Playing() const override { return true; }
  TArrowSize ArrowSize() const override { return TArrowSize::Normal; }
  TDateTime TimePointInterval() const override { return TimePoints1m; }
  Extended Position() const override { return 0.5; }
  int PartIndex() const override { return 0; }
  const TGpsPoint& CurrentPoint() const override { return Current; }
  Extended VisibleStart() const override { return 0; }
  Extended VisibleEnd() const override { return 1; }
  TGpsPoint GetPointAt(Extended) override { return Current; }
  std::vector<const TMovingInfo*> Tracks() const override { return {}; }
  Extended TrackPosToGroupPos(int, Extended R) override { return R; }
  void SeekTo(Extended) override {}
  void Tick(TTickSender) override {}
  void FocusAwayFromMap() override {}
  void RestartUpdateChecker() override {}
};

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
  auto track = DayTrack();
  const TMovingInfo* tracks[] = {track.get()};

  // The fastest of five runs is kept, as the one least disturbed by other load.
  double best = 1e9;
  TRouteScript R;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    R = BuildRouteScript(tracks, {}, true, true, TimePoints1m);
    best = std::min(best, Ms(std::chrono::steady_clock::now() - t0));
  }
  std::printf("route script, 24 h at 1 Hz (%d points, K = %d): %.1f ms, %.0f KB\n", track->GetPointCount(),
              R.Thinning, best, R.Text.size() / 1024.0);
  double bestRoute = 1e9;
  for (int run = 0; run < 5; ++run) {
    // A new, empty route for each run, made before the clock starts.
    TTrack route;
    const auto t0 = std::chrono::steady_clock::now();
    track->BuildRoute(route, -1);
    bestRoute = std::min(bestRoute, Ms(std::chrono::steady_clock::now() - t0));
  }
  std::printf("  of which the track model's route simplification: %.1f ms\n", bestRoute);


  NullHost host;
  // The bridge works on host by reference, so host is declared first and outlives it.
  TMapBridge bridge(host);
  // These two callbacks play the part of the map page and must come before the ticks. Scripts they
  // cause are counted in host.Bytes too, spread over the 20000 ticks in the printed average.
  bridge.HandleCallback("http://callback/inited");
  bridge.HandleCallback(
      "http://callback/view?t=59.95513&l=30.24635&b=59.92287&r=30.38365&w=800&h=600&x=30.315&y=59.939&z=14&mt=");
  const int ticks = 20000;
  TGsensorPoint sample;
  bool exact = false;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < ticks; ++i) {
    // Writes the state straight into host.Current, where the bridge can fetch it through
    // CurrentPoint. The position moves by 0.00005 a tick, about 4.3 of the 86400 fixes, so
    // neighbouring ticks fall on different fixes. This lookup is part of the measured time.
    track->GetStateAt(static_cast<Extended>(i) / ticks, host.Current, sample, exact);
    bridge.UpdateMapMarker(exact, true);
  }
  const double perTick = Ms(std::chrono::steady_clock::now() - t0) / ticks;
  std::printf("tick with the map marker (state, marker script, follow): %.4f ms per tick, %.0f bytes sent\n", perTick,
              static_cast<double>(host.Bytes) / ticks);
  return 0;
}
