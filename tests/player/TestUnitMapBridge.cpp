/*
 * Drives TMapBridge through a fake host and through callback addresses of the kind the map page
 * sends, then checks the scripts, settings, seeks and ticks that come out. The fixture tests share
 * one pattern: Ready() opens the gate that holds scripts back until the page reports "inited", a
 * call or callback follows, and the scripts recorded by the host are compared. The script
 * builders, the callback parser, the navigation rule and the quoting are tested as free functions,
 * without a host. Longer scripts are compared with golden files, while counts and distances read
 * back from the text check their meaning.
 */
#include "player/UnitMapBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace kamvor {
namespace {

// TDateTime counts days, so a second is 1/86400 of a unit.
constexpr TDateTime kSec = 1.0 / 86400;
constexpr TDateTime kT0 = 46000.5;  // a moment in 2025

// ---- golden texts, shared with the page tests in tests/web ----

std::string GoldenPath(const std::string& Name) { return std::string(KAMVOR_SOURCE_DIR) + "/tests/golden/map/" + Name; }

// KAMVOR_UPDATE_GOLDEN=1 rewrites the files; review the diff before committing.
void ExpectGolden(const std::string& Name, const std::string& Text) {
  // Only the presence of the variable counts, so even "0" turns on rewriting. Nothing is compared
  // in this mode.
  if (std::getenv("KAMVOR_UPDATE_GOLDEN")) {
    std::ofstream(GoldenPath(Name), std::ios::binary) << Text;
    return;
  }
  // Binary mode on both sides keeps line ends as they are, so the comparison is byte for byte on
  // every platform.
  std::ifstream in(GoldenPath(Name), std::ios::binary);
  // A fatal assertion leaves only this helper; the calling test goes on with its next golden.
  ASSERT_TRUE(in) << "missing golden " << Name;
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), Text) << "golden " << Name;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& S, const std::string& Sub) {
  int n = 0;
  for (std::size_t p = S.find(Sub); p != std::string::npos; p = S.find(Sub, p + 1)) ++n;
  return n;
}

struct TLatLng {
  Extended Lat, Lon;
};
// Returns the coordinates in the order they stand in the script. Tests rely on this when they take
// the first vertex as the tip and the second as a tail corner.
std::vector<TLatLng> LatLngs(const std::string& S) {
  // Only plain decimals match. A coordinate written with an exponent would drop out of the result
  // and show up as a wrong count. Latitude comes first in the text, hence the field order of
  // TLatLng.
  static const std::regex re(R"(LatLng\((-?[0-9.]+), (-?[0-9.]+)\))");
  std::vector<TLatLng> r;
  // The iterator refers to S without copying it, so S must outlive the loop. A default-constructed
  // iterator marks the end.
  for (auto it = std::sregex_iterator(S.begin(), S.end(), re); it != std::sregex_iterator(); ++it)
    r.push_back({StrToFloatDot((*it)[1].str(), 0), StrToFloatDot((*it)[2].str(), 0)});
  return r;
}

// A track heading north-east from (Lon, Lat): one fix per second, about 11 m apart.
std::unique_ptr<TMovingInfo> MakeTrack(Extended Lon, Extended Lat, int N, TDateTime Start,
                                       std::vector<int> GapsAfter = {}, Extended DLon = 0.0001, Extended DLat = 0.00007) {
  auto t = TMovingInfo::Create();
  TDateTime time = Start;
  for (int i = 0; i < N; ++i) {
    TGpsPoint p;
    p.Time = time;
    p.Longitude = Lon + DLon * i;
    p.Latitude = Lat + DLat * i;
    p.Index = i;
    t->Points.push_back(p);
    time += kSec;
    // The ten seconds come on top of the one just added, so the fix after index g is 11 s later.
    // With GapsAfter = {3} and eight points, the times are 0 to 3 s and then 14 to 17 s.
    for (int g : GapsAfter)
      if (g == i) time += 10 * kSec;
  }
  // front() and back() need at least one point, so N must be 1 or more.
  t->SetTimeRange(t->Points.front().Time, t->Points.back().Time);
  return t;
}

// Stands in for the player. Tests set the public fields to choose what the bridge reads, and the
// vectors and counters record what the bridge asks for, in call order.
class FakeHost : public TMapHost {
 public:
  // Visible and Loaded are separate gates: the first is what the bridge asks about beforehand, the
  // second makes RunScript itself refuse.
  bool Visible = true, Loaded = true, Play = false;
  std::vector<std::string> Scripts;
  std::map<std::string, std::string> Settings;
  int Width = 800, Height = 600;
  TArrowSize Arrow = TArrowSize::Normal;
  TDateTime Interval = TimePoints1m;
  Extended Pos = 0, VS = 0, VE = 1;
  int Part = 0;
  TGpsPoint Current;
  // Looked up by exact floating-point equality, so a test must use the same literal for the key
  // and for the position it sets.
  std::map<Extended, TGpsPoint> PointsAt;
  std::vector<const TMovingInfo*> TrackList;
  std::vector<Extended> PartOffsets;  // group position of each part's start; parts of width 1/n
  std::vector<Extended> Seeks;
  std::vector<TTickSender> Ticks;
  int Focus = 0, Restarts = 0;

  bool MapVisible() const override { return Visible; }
  bool RunScript(const std::string& S) override {
    // A refused script is not recorded, so Scripts holds just what a loaded page would have been
    // given.
    if (!Loaded) return false;
    Scripts.push_back(S);
    return true;
  }
  std::string ReadSetting(std::string_view N, std::string_view D) override {
    auto it = Settings.find(std::string(N));
    return it == Settings.end() ? std::string(D) : it->second;
  }
  void WriteSetting(std::string_view N, std::string_view V) override { Settings[std::string(N)] = V; }
  int BrowserWidth() const override { return Width; }
  int BrowserHeight() const override { return Height; }
  bool Playing() const override { return Play; }
  TArrowSize ArrowSize() const override { return Arrow; }
  TDateTime TimePointInterval() const override { return Interval; }
  Extended Position() const override { return Pos; }
  int PartIndex() const override { return Part; }
  const TGpsPoint& CurrentPoint() const override { return Current; }
  Extended VisibleStart() const override { return VS; }
  Extended VisibleEnd() const override { return VE; }
  TGpsPoint GetPointAt(Extended P) override {
    auto it = PointsAt.find(P);
    // A position without an entry gives a default point, which plays the part of "no point here".
    return it == PointsAt.end() ? TGpsPoint{} : it->second;
  }
  std::vector<const TMovingInfo*> Tracks() const override { return TrackList; }
  Extended TrackPosToGroupPos(int I, Extended R) override {
    // The parts share the group range equally, whatever their length in time. With three tracks,
    // position 0.9 of the third (I = 2) becomes 2/3 + 0.3. TrackList must not be empty.
    const Extended w = 1.0L / TrackList.size();
    return I * w + R * w;
  }
  void SeekTo(Extended P) override { Seeks.push_back(P); }
  void Tick(TTickSender S) override { Ticks.push_back(S); }
  void FocusAwayFromMap() override { ++Focus; }
  void RestartUpdateChecker() override { ++Restarts; }
};

// The view the page test reports for an 800 x 600 map at zoom 14 about the default centre.
const std::string kView =
    "http://callback/view?t=59.95513&l=30.24635&b=59.92287&r=30.38365&w=800&h=600&x=30.315&y=59.939&z=14&mt=";

// Each test gets a fresh host and bridge. H is declared before B because members are built in that
// order and B is constructed from H.
struct BridgeTest : ::testing::Test {
  FakeHost H;
  TMapBridge B{H};
  // Takes the bridge to the state after the page's start-up. Only Scripts is cleared, so the tick
  // and the restart caused by "inited" stay recorded, and tests that count ticks start from one.
  void Ready() {
    B.HandleCallback("http://callback/inited");
    H.Scripts.clear();
  }
};

// ---- gating ----

TEST_F(BridgeTest, BeforeInitedOnlyTheForcedInitializeRuns) {
  // ExecScript answers -1 when the script was not sent and 0 when it was.
  EXPECT_EQ(B.ExecScript("ClearMarkers()"), -1);
  auto t = MakeTrack(30.3, 59.9, 5, kT0);
  const TMovingInfo* tracks[] = {t.get()};
  EXPECT_FALSE(B.DrawRoute(tracks, {}, true, false, true));
  EXPECT_TRUE(H.Scripts.empty());

  // "loaded" comes before "inited", so its scripts have to pass the gate while MapReady is still
  // false. Without that the page could never be initialized.
  EXPECT_TRUE(B.HandleCallback("http://callback/loaded"));
  ASSERT_EQ(H.Scripts.size(), 2u);
  // The settings are empty here, so the centre and zoom are the bridge's defaults. Latitude goes
  // first.
  EXPECT_EQ(H.Scripts[1], "initialize(59.939, 30.315, 14, '')");
  EXPECT_FALSE(B.MapReady);

  B.HandleCallback("http://callback/inited");
  EXPECT_TRUE(B.MapReady);
  EXPECT_EQ(H.Ticks, std::vector<TTickSender>{TTickSender::Browser});
  EXPECT_EQ(H.Restarts, 1);
  EXPECT_EQ(B.ExecScript("ClearMarkers()"), 0);
  EXPECT_EQ(B.LastScript, "ClearMarkers()");
}

TEST_F(BridgeTest, HiddenOrUnloadedMapSendsNothing) {
  Ready();
  auto t = MakeTrack(30.3, 59.9, 5, kT0);
  const TMovingInfo* tracks[] = {t.get()};
  H.Visible = false;
  EXPECT_FALSE(B.DrawRoute(tracks, {}, true, false, true));
  EXPECT_EQ(B.ExecScript("x()"), -1);
  H.Visible = true;
  H.Loaded = false;
  EXPECT_FALSE(B.DrawRoute(tracks, {}, true, false, true));
  // A script that did not go out must not be remembered, or the same text would later be held back
  // as a repeat.
  EXPECT_TRUE(B.LastScript.empty());
  EXPECT_TRUE(H.Scripts.empty());
}

TEST_F(BridgeTest, FailedRouteIsSentOnceUntilTheRouteChanges) {
  Ready();
  auto t = MakeTrack(30.3, 59.9, 5, kT0);
  const TMovingInfo* tracks[] = {t.get()};
  ASSERT_TRUE(B.DrawRoute(tracks, {}, true, false, true));
  // The route was drawn by a direct call here, so the test sets the flag that is found set after
  // TickMapStage has drawn one.
  B.RouteDrawn = true;
  const std::string route = B.LastScript;
  // Equal to the last script: held back.
  ASSERT_TRUE(B.DrawRoute(tracks, {}, true, false, true));
  // DrawRoute returned true although nothing new was sent: true does not mean that a script went
  // out.
  EXPECT_EQ(H.Scripts.size(), 1u);
  // Scripts are matched by their text. The second argument says that the script failed.
  B.ScriptFinished("other()", true);  // not the last one: ignored
  EXPECT_EQ(B.LastScript, route);
  B.ScriptFinished(route, true);
  // An empty LastScript alone would let the same text go again. For a route the failure has to be
  // remembered separately, or every tick would resend a script the page cannot run.
  EXPECT_TRUE(B.LastScript.empty());
  EXPECT_TRUE(B.RouteDrawn) << "the tick does not rebuild a route the page threw on";
  for (int tick = 0; tick < 3; ++tick) B.TickMapStage(true, true);
  ASSERT_TRUE(B.DrawRoute(tracks, {}, true, false, true));
  // The ticks may send scripts of their own, such as clearing the marker, so the check is that
  // none equals the route and not that nothing was sent.
  for (const auto& s : std::vector<std::string>(H.Scripts.begin() + 1, H.Scripts.end()))
    EXPECT_NE(s, route) << "the same route is not sent again";
  // Another route is sent.
  auto other = MakeTrack(30.4, 59.8, 5, kT0);
  const TMovingInfo* others[] = {other.get()};
  // Counted afresh because the ticks above have added scripts to the list.
  const std::size_t before = H.Scripts.size();
  ASSERT_TRUE(B.DrawRoute(others, {}, true, false, true));
  EXPECT_EQ(H.Scripts.size(), before + 1);
  EXPECT_NE(H.Scripts.back(), route);
  // A failing script that is not a route is rolled back and sent again.
  EXPECT_EQ(B.ExecScript("PlaceMarker()"), 0);
  B.ScriptFinished("PlaceMarker()", true);
  EXPECT_TRUE(B.LastScript.empty());
  // The wrapped script evaluates to 1 on success and -2 when it threw, so an exception comes back
  // as a value.
  EXPECT_EQ(WrapScript("f()"), "try{f();1}catch(e){-2}");
}

TEST_F(BridgeTest, TickStageRowSelectionAndClose) {
  Ready();
  auto t = MakeTrack(30.3, 59.9, 5, kT0);
  H.TrackList = {t.get()};
  // The view gives the bridge bounds to test against. Its southern edge is 59.92287, so a route
  // starting at 59.9 lies outside and needs the pan.
  B.HandleCallback(kView);
  H.Scripts.clear();
  // No current point: the route, panned once to its start outside the view, and no marker.
  B.TickMapStage(true, true);
  EXPECT_TRUE(B.RouteDrawn);
  ASSERT_EQ(H.Scripts.size(), 3u);
  EXPECT_EQ(H.Scripts[0], "SetMapCenter(59.900000 ,30.300000)");
  EXPECT_EQ(H.Scripts[1].rfind("ClearPath(); AddPath(", 0), 0u);
  EXPECT_EQ(H.Scripts[2], "ClearMarkers()");
  H.Scripts.clear();
  B.TickMapStage(true, true);
  EXPECT_EQ(H.Scripts, std::vector<std::string>{"ClearMarkers()"});  // the route is not sent again
  // A non-zero time is what makes this a current point; until now the marker was cleared instead.
  H.Current.Time = kT0;
  H.Current.Longitude = 30.3;
  H.Current.Latitude = 59.9;
  H.Current.Course = -1;
  H.Scripts.clear();
  B.TickMapStage(false, false);
  ASSERT_EQ(H.Scripts.size(), 1u);
  // The bracket belongs to the prefix: it tells PlaceMarkerD from PlaceMarker, which would
  // otherwise both match.
  EXPECT_EQ(H.Scripts[0].rfind("PlaceMarkerD(", 0), 0u);

  // Switched off first, so the next check proves that selecting a row turns following back on.
  B.Follow = false;
  H.Scripts.clear();
  EXPECT_TRUE(B.RowSelected());
  EXPECT_TRUE(B.Follow);
  ASSERT_EQ(H.Scripts.size(), 1u);
  // The bounds call sits inside a longer script, so it is searched for anywhere in the text.
  EXPECT_NE(H.Scripts[0].find("SetMapBounds("), std::string::npos);

  H.Scripts.clear();
  B.CloseTrack();
  EXPECT_EQ(H.Scripts, (std::vector<std::string>{"ClearPath()", "ClearMarkersAB()", "ClearMarkers()"}));
  // With nothing remembered, the first script for the next track cannot be mistaken for a repeat.
  EXPECT_TRUE(B.LastScript.empty());
  B.MapSwitched();
  // Switching the map closes the gate again, and scripts wait for the next "inited".
  EXPECT_EQ(B.ExecScript("ClearMarkers()"), -1);
  EXPECT_EQ(MapWheelScript(240), "SetMapZoom(2)");
  // The wheel delta is divided by 120 and cut towards zero: 240 gives 2 and -119 gives 0, where
  // rounding down would give -1.
  EXPECT_EQ(MapWheelScript(-119), "SetMapZoom(0)");
  EXPECT_EQ(MapWheelScript(-360), "SetMapZoom(-3)");
}

// ---- route scripts ----

TEST(RouteScript, FastLatLngTextEqualsLatLngToJs) {
  // Pairs are longitude, latitude. They cover signed zero, values that round to zero from below,
  // halves in the seventh decimal and the ends of both ranges.
  std::vector<std::pair<Extended, Extended>> pts = {
      {0, 0}, {-0.0, -0.0}, {30.3150005, 59.9389995}, {-0.0000005, 0.0000004}, {-0.0000006, 179.9999995},
      {-180, 90}, {1e-7, -1e-7}, {12.3456785, -12.3456785}, {0.1234565, 0.0000015}, {-73.98571249999, 40.7484}};
  // A fixed seed makes each run test the same points, so a failure can be repeated. It must not be
  // zero, since the xorshift below would then yield only zeros.
  std::uint64_t seed = 88172645463325252ull;
  for (int i = 0; i < 200000; ++i) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    // Gives -180 up to just under 180 with nine decimals, so most values need rounding to six.
    const Extended lon = static_cast<Extended>(seed % 360000000000ull) / 1e9L - 180;
    // Latitudes get six decimals, and odd rows add half a unit of the sixth. The cast to double
    // then pushes the value slightly to one side of the half, where a shortcut in rounding is most
    // likely to differ. The shift takes other bits of the seed than the longitude mostly depends
    // on.
    const Extended lat = static_cast<double>(static_cast<Extended>((seed >> 20) % 180000000ull) / 1e6L - 90 +
                                             (i % 2 ? 5e-7L : 0));  // many near-halves
    pts.emplace_back(lon, lat);
  }
  for (auto [lon, lat] : pts) {
    std::string s;
    AppendLatLng(s, lon, lat);
    // A fatal assertion stops at the first difference instead of printing up to 200,000 of them.
    ASSERT_EQ(s, LatLngToJs(lon, lat)) << static_cast<double>(lon) << " " << static_cast<double>(lat);
  }
}

TEST(RouteScript, ThinningFactor) {
  // The expected values equal total / 20000 rounded half to even, but at least 1. So 29999 stays
  // at 1, 30000 (1.5) gives 2, 50000 (2.5) also gives 2, and 70000 (3.5) gives 4.
  const std::pair<std::int64_t, int> cases[] = {{0, 1}, {10000, 1}, {29999, 1}, {30000, 2}, {45000, 2},
                                                {50000, 2}, {70000, 4}, {1728000, 86}};
  for (auto [total, k] : cases) EXPECT_EQ(RouteThinning(total), k) << total;
}

TEST(RouteScript, GoldenTexts) {
  // The pause after point 3 splits this track into two segments, which the path counts below
  // depend on.
  auto gap = MakeTrack(30.31, 59.935, 8, kT0, {3});
  // Starts 13 s after the last fix of the first track, which is at 17 s.
  auto part2 = MakeTrack(30.3175, 59.939, 5, kT0 + 30 * kSec);
  auto line = MakeTrack(30.32, 59.93, 5, kT0, {}, 0, 0.0001);  // one longitude
  auto single = MakeTrack(30.3, 59.94, 1, kT0);
  auto longTrack = MakeTrack(30.30, 59.93, 200, kT0, {}, 0.0001, 0.00007);

  // Paths counts every AddPath call, the grey joins included. The group case has three segments,
  // one join across the pause and one between the tracks, hence 5 and 2. Without joins the same
  // tracks give 3 and 0.
  struct Case {
    std::string Golden;
    std::vector<const TMovingInfo*> Tracks;
    std::vector<bool> Highlight;
    bool Fit, Joins;
    TDateTime Interval;
    int Paths, Joined, Marks;
    // False where the route has no extent in at least one direction: a single longitude or a
    // single point gives no area to fit, so no bounds call is expected even though Fit is true.
    bool Bounds;
  } cases[] = {
      {"route_gap.js", {gap.get()}, {}, true, true, TimePointsNever, 3, 1, 0, true},
      {"route_group.js", {gap.get(), part2.get()}, {}, true, true, TimePointsNever, 5, 2, 0, true},
      {"route_preview.js", {gap.get(), part2.get()}, {false, true}, true, false, TimePointsNever, 3, 0, 0, true},
      {"route_highlight_short.js", {gap.get(), part2.get()}, {true}, true, true, TimePointsNever, 5, 2, 0, true},
      {"route_one_longitude.js", {line.get()}, {}, true, true, TimePointsNever, 1, 0, 0, false},
      {"route_single_point.js", {single.get()}, {}, true, true, TimePointsNever, 1, 0, 0, false},
      {"route_time_points.js", {longTrack.get()}, {}, true, true, TimePoints1m, 1, 0, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Golden);
    const TRouteScript R = BuildRouteScript(c.Tracks, c.Highlight, c.Fit, c.Joins, c.Interval);
    EXPECT_EQ(R.Text.rfind("ClearPath(); ", 0), 0u);
    EXPECT_EQ(Count(R.Text, "AddPath("), c.Paths);
    EXPECT_EQ(Count(R.Text, "\"#444444\""), c.Joined);
    EXPECT_EQ(Count(R.Text, "gm_MarkerP.png"), c.Marks);
    EXPECT_EQ(Count(R.Text, "SetMapBounds("), c.Bounds ? 1 : 0);
    // One start and one finish for the whole route, however many tracks it has, and also when both
    // fall on the same point.
    EXPECT_EQ(Count(R.Text, "gm_MarkerS.png"), 1);
    EXPECT_EQ(Count(R.Text, "gm_MarkerF.png"), 1);
    // Time points come after everything else.
    if (c.Marks) {
      EXPECT_GT(R.Text.find("gm_MarkerP.png"), R.Text.find("gm_MarkerF.png"));
    }
    ExpectGolden(c.Golden, R.Text);
  }
  // The highlight array is shorter than the track list on purpose: a track without an entry counts
  // as not highlighted.
  const TRouteScript hl = BuildRouteScript(std::vector<const TMovingInfo*>{gap.get(), part2.get()}, {true}, true,
                                           true, TimePointsNever);
  EXPECT_EQ(Count(hl.Text, "\"#FF00FF\""), 2);  // both segments of the first track
  EXPECT_EQ(Count(hl.Text, "\"#FF0000\""), 1);  // the track beyond the array stays red
  // With a single point, First and Last must both be filled in from it.
  const TRouteScript one = BuildRouteScript(std::vector<const TMovingInfo*>{single.get()}, {}, true, true, 1);
  EXPECT_EQ(one.First.Longitude, one.Last.Longitude);
  EXPECT_EQ(one.First.Latitude, one.Last.Latitude);
}

TEST(RouteScript, TimePointsAtWholeMinutesOfDrawnPoints) {
  // 200 s at one fix per second: marks at 60, 120 and 180 s, none in the first minute.
  auto t = MakeTrack(30.30, 59.93, 200, kT0);
  const TRouteScript R = BuildRouteScript(std::vector<const TMovingInfo*>{t.get()}, {}, false, true, TimePoints1m);
  // Cutting at the first time mark drops the path and the S and F markers, so only the marks'
  // coordinates remain. This works because the marks come last and each icon name precedes its
  // position.
  const auto pts = LatLngs(R.Text.substr(R.Text.find("gm_MarkerP.png")));
  ASSERT_EQ(pts.size(), 3u);
  // Mark m stands on fix 60 * (m + 1), so the longitudes are 30.306, 30.312 and 30.318. The
  // tolerance matches the six decimals of the text.
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(pts[m].Lon, 30.30 + 0.0001 * 60 * (m + 1), 1e-6);
}

TEST(RouteScript, ThinsLargeRoutesEveryKthPointAndAlwaysTheLast) {
  // 45 000 points, spaced far enough apart to survive simplification: K = 2.
  auto t = MakeTrack(10, 50, 45001, kT0, {}, 0.001, 0);
  const TRouteScript R = BuildRouteScript(std::vector<const TMovingInfo*>{t.get()}, {}, false, true, TimePointsNever);
  EXPECT_EQ(R.Thinning, 2);
  // Indexes 0, 2, ... 45000 make 22501 points. The last index is even, so the thinning already
  // keeps it and it must not be added twice.
  EXPECT_EQ(Count(R.Text, "new google.maps.LatLng("), 22501 + 2);  // + S and F
}

// ---- marker scripts ----

TEST(MarkerScriptTest, ShapesAndGoldenTexts) {
  TGpsPoint P;
  P.Time = kT0;
  P.Longitude = 30.315;
  P.Latitude = 59.939;
  P.Course = 45;
  const Extended base = 40;
  // Exact = false asks for the circle, which has one coordinate. Among the exact shapes, course -1
  // gives the hexagon, and the arrow sizes and speeds decide the rest.
  struct Case {
    std::string Golden;
    bool Exact;
    Extended Course, Speed;
    TArrowSize Size;
    int Vertices;
    Extended Tip, HalfAngle;  // tip distance as a multiple of S, half-angle of the tail
  } cases[] = {
      {"marker_circle.js", false, 45, 50, TArrowSize::Big, 1, 0, 0},
      {"marker_hexagon.js", true, -1, 0, TArrowSize::Normal, 6, 0.5, 0},
      {"marker_arrow_0.js", true, 45, 0, TArrowSize::Big, 4, 1, 60},
      {"marker_arrow_120.js", true, 45, 120, TArrowSize::Big, 4, 1.4, 20},
      {"marker_arrow_300.js", true, 45, 300, TArrowSize::Big, 4, 2, 20},
      {"marker_dart.js", true, 45, 50, TArrowSize::Small, 4, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Golden);
    P.Course = c.Course;
    P.Speed = c.Speed;
    const std::string s = MarkerScript(P, c.Exact, base, c.Size);
    ExpectGolden(c.Golden, s);
    const auto v = LatLngs(s);
    ASSERT_EQ(static_cast<int>(v.size()), c.Vertices);
    if (!c.Exact) {
      EXPECT_EQ(s.substr(s.rfind(',') + 1), "80)");
      // The circle has no tip or tail, so the geometry checks below do not apply to it.
      continue;
    }
    // With base 40, S is 20 m for the small size, 25 m for the normal one and 40 m for the big
    // one. The hexagon's first vertex is then 12.5 m from the point, and the tip at 120 km/h is
    // 1.4 * 40 = 56 m away.
    const Extended S = base / (c.Size == TArrowSize::Small ? 2 : c.Size == TArrowSize::Normal ? 1.6L : 1);
    const Extended tip = GeoDistance(P.Longitude, P.Latitude, v[0].Lon, v[0].Lat);
    EXPECT_NEAR(tip, c.Tip * S, 0.15);  // 6 decimals: about 0.1 m
    if (c.HalfAngle > 0) {
      // The tail vertices stand at Course + 180 -/+ H.
      const Extended dx = (v[1].Lon - P.Longitude) * std::cos(P.Latitude * M_PI / 180), dy = v[1].Lat - P.Latitude;
      // East goes first into atan2, so the angle runs clockwise from north. The offset was scaled
      // by the cosine of the latitude to make both axes comparable, and adding 360 before fmod
      // removes negative angles.
      const Extended bearing = std::fmod(std::atan2(dx, dy) * 180 / M_PI + 360, 360);
      // For course 45 the first tail corner stands at 165 degrees with half-angle 60, and at 205
      // degrees with 20.
      EXPECT_NEAR(bearing, 45 + 180 - c.HalfAngle, 0.2);
    }
  }
}

TEST(MarkerScriptTest, OffsetGoesClockwiseFromNorth) {
  // The arguments are longitude, latitude, bearing and metres. At bearing 90 the longitude must
  // grow while the latitude stays practically the same.
  const auto east = LatLngs(OffsetLatLngToJs(30, 60, 90, 1000));
  ASSERT_EQ(east.size(), 1u);
  EXPECT_GT(east[0].Lon, 30);
  EXPECT_NEAR(east[0].Lat, 60, 1e-4);
}

// ---- view and follow ----

TEST_F(BridgeTest, ViewDerivationMarginsAndMarkerBase) {
  Ready();
  EXPECT_TRUE(B.HandleCallback(kView));
  const TMapView& V = B.MapView;
  EXPECT_EQ(V.WidthPx, 800);
  EXPECT_EQ(V.Zoom, 14);
  // The width is measured along the latitude of the centre, not along an edge, because a degree of
  // longitude shortens towards the pole.
  const Extended widthM = GeoDistance(30.24635, 59.939, 30.38365, 59.939);
  EXPECT_NEAR(V.MetresPerPixelX, widthM / 800, 1e-9);
  EXPECT_NEAR(V.MetresPerDegreeX, widthM / (30.38365 - 30.24635), 1e-6);
  EXPECT_NEAR(V.MarginX, 0.15 * (30.38365 - 30.24635), 1e-12);  // 15 % > 30 px
  // The marker base is the length of 20 screen pixels in metres, so the marker keeps its size on
  // screen when the zoom changes.
  EXPECT_NEAR(B.MarkerBase, 20 * widthM / 800, 1e-9);
  EXPECT_EQ(H.Scripts, std::vector<std::string>{"ClearMarkers()"});  // from 0 to a size
  EXPECT_EQ(H.Settings["gm_X"], "30.315000");
  EXPECT_EQ(H.Settings["gm_Y"], "59.939000");
  EXPECT_EQ(H.Settings["gm_Z"], "14");
  EXPECT_EQ(H.Settings["gm_T"], "");
  EXPECT_EQ(H.Ticks.back(), TTickSender::None);
  EXPECT_EQ(H.Focus, 1);
  EXPECT_FALSE(B.Follow);  // no current point: (0, 0) is outside

  // A small window: 30 px beat 15 %.
  B.HandleCallback("http://callback/bounds?t=59.95&l=30.3&b=59.94&r=30.31&w=100&h=100&x=30.305&y=59.945&z=14");
  // 30 of 100 pixels is 0.3 of the 0.01 degree width, or 0.003 degrees; 15 % would be only 0.0015.
  EXPECT_NEAR(B.MapView.MarginX, 0.3 * 0.01, 1e-9);
  EXPECT_EQ(H.Focus, 1);  // "bounds" leaves the focus alone
}

TEST_F(BridgeTest, MarkerBaseTenPercentRule) {
  Ready();
  B.HandleCallback(kView);
  H.Scripts.clear();
  // 5 % wider: kept.
  B.HandleCallback("http://callback/bounds?t=59.95513&l=30.24292&b=59.92287&r=30.38708&w=800&h=600&x=30.315&y=59.939&z=14");
  // The span grows from 0.1373 to 0.14416 degrees at the same pixel width, so the marker base
  // changes by 5 %, within the ten percent allowed.
  EXPECT_TRUE(H.Scripts.empty());
  // Twice as wide: cleared.
  B.HandleCallback("http://callback/bounds?t=59.97&l=30.178&b=59.907&r=30.452&w=800&h=600&x=30.315&y=59.939&z=13");
  EXPECT_EQ(H.Scripts, std::vector<std::string>{"ClearMarkers()"});
}

TEST_F(BridgeTest, StoredZoomIsClampedAndNothingStoredWhileZoomPending) {
  Ready();
  // The zoom is kept between 10 and 17 when stored; the rows test both limits and a value beyond
  // each.
  const std::pair<int, std::string> zooms[] = {{3, "10"}, {10, "10"}, {17, "17"}, {19, "17"}};
  for (const auto& [z, stored] : zooms) {
    B.HandleCallback("http://callback/bounds?t=59.95&l=30.3&b=59.94&r=30.31&w=100&h=100&x=30.305&y=59.945&z=" +
                     std::to_string(z));
    EXPECT_EQ(H.Settings["gm_Z"], stored) << z;
  }
  H.Settings.clear();
  // A pending zoom means that the page shows a temporary view, so position and zoom are not
  // stored. The map type does not depend on the view and still is.
  B.PendingZoom = 12;
  B.HandleCallback("http://callback/bounds?t=59.95&l=30.3&b=59.94&r=30.31&w=100&h=100&x=30.305&y=59.945&z=14&mt=osm");
  // The size is checked first because operator[] on the next line would insert a missing key.
  EXPECT_EQ(H.Settings.size(), 1u);
  EXPECT_EQ(H.Settings["gm_T"], "osm");
}

TEST_F(BridgeTest, ZeroSpanKeepsLastGoodValues) {
  Ready();
  B.HandleCallback(kView);
  const TMapView good = B.MapView;
  const Extended base = B.MarkerBase;
  // Top equals bottom and left equals right, which would make the scale zero. The callback still
  // counts as handled, but the derived values stay as they were.
  EXPECT_TRUE(B.HandleCallback("http://callback/view?t=59.9&l=30.3&b=59.9&r=30.3&w=800&h=600&x=30.3&y=59.9&z=14"));
  EXPECT_EQ(B.MapView.MetresPerPixelX, good.MetresPerPixelX);
  EXPECT_EQ(B.MapView.MarginY, good.MarginY);
  EXPECT_EQ(B.MarkerBase, base);
  // Zero pixel sizes are taken from the browser.
  B.HandleCallback("http://callback/view?t=59.95&l=30.3&b=59.94&r=30.31&w=0&h=abc&x=30.305&y=59.945&z=14");
  // Both the explicit 0 and the unreadable "abc" come out as 0 and are replaced by the browser's
  // own size.
  EXPECT_EQ(B.MapView.WidthPx, 800);
  EXPECT_EQ(B.MapView.HeightPx, 600);
}

TEST_F(BridgeTest, RouteFitBeforeFirstViewLeavesNoZeroPendingZoom) {
  Ready();
  auto t = MakeTrack(30.3, 59.9, 5, kT0);
  const TMovingInfo* tracks[] = {t.get()};
  ASSERT_TRUE(B.DrawRoute(tracks, {}, true, false, true));
  // -1 means that no zoom is pending. Before the first view no zoom is known, and keeping 0 as
  // pending would block the storing of later views.
  EXPECT_EQ(B.PendingZoom, -1);
  B.HandleCallback(kView);
  EXPECT_EQ(H.Settings["gm_Z"], "14");  // the view is still stored
  // Cleared by hand so the identical route is not held back as a repeat.
  B.LastScript.clear();
  ASSERT_TRUE(B.DrawRoute(tracks, {}, true, false, true));
  // Now there is a known zoom, 14, and the fit keeps it so that playback can return to it.
  EXPECT_EQ(B.PendingZoom, 14);
  EXPECT_EQ(B.RouteStart.Longitude, 30.3);
}

TEST_F(BridgeTest, PendingZoomRestoredOnFirstPlayingTimerTick) {
  Ready();
  B.HandleCallback(kView);
  B.PendingZoom = 16;
  H.Current.Time = kT0;
  H.Current.Longitude = 30.315;
  H.Current.Latitude = 59.939;
  H.Current.Course = -1;
  H.Scripts.clear();
  B.UpdateMapMarker(true, false);  // redraw-only: the marker and nothing else
  // Neither the pan nor the zoom may happen on a mere redraw; the pending zoom waits for a timer
  // tick during playback.
  EXPECT_EQ(H.Scripts.size(), 1u);
  H.Play = true;
  B.UpdateMapMarker(true, true);  // the marker stands: not sent again
  ASSERT_EQ(H.Scripts.size(), 3u);
  // The map is centred on the point before the zoom is restored.
  EXPECT_EQ(H.Scripts[1], "SetMapCenter(59.939000 ,30.315000)");
  EXPECT_EQ(H.Scripts[2], "map.setZoom(16)");
  // The bridge updates its own view at once, without waiting for the page to report the change.
  EXPECT_EQ(B.MapView.Zoom, 16);
  EXPECT_EQ(B.PendingZoom, -1);
  EXPECT_TRUE(B.Follow);
}

TEST_F(BridgeTest, FollowPansAheadAlongTheCourse) {
  Ready();
  B.HandleCallback(kView);
  B.Follow = true;
  H.Current.Time = kT0;
  // The eastern edge is 30.38365 and the margin about 0.0206 degrees, so the inner area ends near
  // 30.363.
  H.Current.Longitude = 30.37;  // east of the inner area
  H.Current.Latitude = 59.939;
  H.Current.Course = 90;
  H.Scripts.clear();
  B.UpdateMapMarker(true, true);
  ASSERT_EQ(H.Scripts.size(), 2u);
  ExpectGolden("pan_ahead.js", H.Scripts[1]);
  // The centre moved east of the point by 0.7 of the inner half-width.
  const Extended halfX = 400 * B.MapView.MetresPerPixelX - B.MapView.MarginX * B.MapView.MetresPerDegreeX;
  EXPECT_NEAR(GeoDistance(30.37, 59.939, B.MapView.CenterX, B.MapView.CenterY), 0.7 * halfX, 0.5);
  EXPECT_GT(B.MapView.CenterX, 30.37);
  // A pan shifts the edges and leaves the span as it was.
  EXPECT_NEAR(B.MapView.East - B.MapView.West, 30.38365 - 30.24635, 1e-9);
  // Now inside the moved view: following continues without a pan (and the
  // marker, where it was, is not sent again).
  H.Scripts.clear();
  H.Current.Longitude += 0.001;
  B.UpdateMapMarker(true, true);
  // The point moved 0.001 degrees, nearly six pixels, so the one script is the marker's. A pan
  // would have been a second one.
  EXPECT_EQ(H.Scripts.size(), 1u);
}

// The page repaints for every script: the marker goes only when it visibly
// changes, a pixel of the reported view or a degree.
TEST(MarkerMoved, PixelAndDegreeTable) {
  TMapView v;
  v.MetresPerPixelX = v.MetresPerPixelY = 2;       // 2 m a pixel
  v.MetresPerDegreeX = v.MetresPerDegreeY = 100000;  // so a pixel is 0.00002 degrees
  TGpsPoint p;
  p.Longitude = 30;
  p.Latitude = 60;
  p.Course = 90;
  p.Speed = 50;
  const TMarkerState last = MarkerStateOf(p, true, 40, TArrowSize::Normal);
  // The D fields are added to the reference point, while Base, Exact and Size replace its values.
  // The moves of 0.000021 degrees lie just over a pixel, so rounding errors cannot decide the
  // result.
  struct {
    const char* What;
    Extended DLon, DLat, DCourse, DSpeed, Base;
    bool Exact;
    TArrowSize Size;
    bool Moved;
  } cases[] = {
      {"the same", 0, 0, 0, 0, 40, true, TArrowSize::Normal, false},
      {"half a pixel east", 0.00001L, 0, 0, 0, 40, true, TArrowSize::Normal, false},
      {"a pixel east", 0.000021L, 0, 0, 0, 40, true, TArrowSize::Normal, true},
      {"a pixel south", 0, -0.000021L, 0, 0, 40, true, TArrowSize::Normal, true},
      {"half a degree", 0, 0, 0.5L, 0, 40, true, TArrowSize::Normal, false},
      {"a degree", 0, 0, 1, 0, 40, true, TArrowSize::Normal, true},
      {"2 km/h faster", 0, 0, 0, 2, 40, true, TArrowSize::Normal, false},
      {"3 km/h faster: the barbs turn", 0, 0, 0, 3, 40, true, TArrowSize::Normal, true},
      {"a zoom", 0, 0, 0, 0, 80, true, TArrowSize::Normal, true},
      {"not exact", 0, 0, 0, 0, 40, false, TArrowSize::Normal, true},
      {"another arrow", 0, 0, 0, 0, 40, true, TArrowSize::Big, true},
  };
  for (const auto& c : cases) {
    TGpsPoint q = p;
    q.Longitude += c.DLon;
    q.Latitude += c.DLat;
    q.Course += c.DCourse;
    q.Speed += c.DSpeed;
    EXPECT_EQ(MarkerMoved(last, MarkerStateOf(q, c.Exact, c.Base, c.Size), v), c.Moved) << c.What;
  }
  // Turns are measured across north.
  TGpsPoint n = p, m = p;
  // From 359.6 to 0.2 is a turn of 0.6 degrees, and to 0.7 it is 1.1. Plain subtraction would see
  // more than 358 in both cases.
  n.Course = 359.6L;
  m.Course = 0.2L;
  EXPECT_FALSE(MarkerMoved(MarkerStateOf(n, true, 40, TArrowSize::Normal), MarkerStateOf(m, true, 40, TArrowSize::Normal), v));
  m.Course = 0.7L;
  EXPECT_TRUE(MarkerMoved(MarkerStateOf(n, true, 40, TArrowSize::Normal), MarkerStateOf(m, true, 40, TArrowSize::Normal), v));
  EXPECT_TRUE(MarkerMoved(TMarkerState{}, last, v)) << "never shown";
  TGpsPoint q = p;
  q.Longitude += 1e-9L;
  // A default view has no metres per pixel, so a move cannot be judged in pixels and even the
  // smallest one counts.
  EXPECT_TRUE(MarkerMoved(last, MarkerStateOf(q, true, 40, TArrowSize::Normal), TMapView{})) << "no scale yet";
}

TEST_F(BridgeTest, MarkerGoesAgainAfterTheMapWasHiddenOrReloaded) {
  Ready();
  B.HandleCallback(kView);
  H.Current.Time = kT0;
  H.Current.Longitude = 30.315;
  H.Current.Latitude = 59.939;
  H.Current.Course = 10;
  H.Scripts.clear();
  B.UpdateMapMarker(true, false);
  B.UpdateMapMarker(true, false);
  // The second call finds the marker unchanged and sends nothing.
  EXPECT_EQ(H.Scripts.size(), 1u);
  // Hidden, nothing goes; the move made meanwhile goes once it shows.
  H.Visible = false;
  H.Current.Longitude += 0.01;
  B.UpdateMapMarker(true, false);
  // The move made while hidden must not be recorded as shown, or the marker would stay at its old
  // place once the map is visible.
  EXPECT_EQ(H.Scripts.size(), 1u);
  H.Visible = true;
  B.UpdateMapMarker(true, false);
  ASSERT_EQ(H.Scripts.size(), 2u);
  EXPECT_EQ(H.Scripts[1].rfind("PlaceMarker(", 0), 0u);
  // A marker script that threw, and a reloaded page, draw it again.
  B.ScriptFinished(H.Scripts[1], true);
  B.UpdateMapMarker(true, false);
  EXPECT_EQ(H.Scripts.size(), 3u);
  // A page that starts anew has no marker on it, so the remembered state must be dropped although
  // the point has not moved.
  B.HandleCallback("http://callback/inited");
  H.Scripts.clear();
  B.UpdateMapMarker(true, false);
  EXPECT_EQ(H.Scripts.size(), 1u);
}

TEST_F(BridgeTest, ZoomCallbackKeepsTheMarkerInPlace) {
  Ready();
  B.HandleCallback(kView);
  H.Current.Time = kT0;
  H.Current.Longitude = 30.30;
  H.Current.Latitude = 59.93;
  struct Case {
    std::string Url;
    bool Follow, Point, Pans;
  } cases[] = {{"http://callback/zoom?z=16", true, true, true},
               {"http://callback/zoom?z=13", true, true, false},
               {"http://callback/zoom?z=16", false, true, false},
               {"http://callback/zoom?z=16", true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Url);
    // Put back for each row, so that no row depends on what an earlier callback left in the view.
    B.MapView.Zoom = 14;
    B.MapView.CenterX = 30.315;
    B.MapView.CenterY = 59.939;
    B.Follow = c.Follow;
    // Time 0 stands for "no current point".
    H.Current.Time = c.Point ? kT0 : 0;
    H.Scripts.clear();
    B.HandleCallback(c.Url);
    if (!c.Pans) {
      EXPECT_TRUE(H.Scripts.empty());
      continue;
    }
    // D = 2: a quarter of the way from the point to the centre.
    ASSERT_EQ(H.Scripts.size(), 1u);
    // Zooming in by two levels enlarges the map four times. The centre was 0.015 and 0.009 degrees
    // from the point, and a quarter of that keeps the point at the same place on screen: the new
    // centre is 30.30375, 59.93225.
    EXPECT_EQ(H.Scripts[0], SetMapCenterScript(59.93 + 0.009 / 4, 30.30 + 0.015 / 4));
  }
}

// ---- A and B ----

TEST_F(BridgeTest, ABMarkers) {
  Ready();
  TGpsPoint a, b, start;
  a.Longitude = 30.31, a.Latitude = 59.93;
  b.Longitude = 30.32, b.Latitude = 59.94;
  start.Longitude = 30.30, start.Latitude = 59.92;
  B.RouteStart = {30.30, 59.92};
  B.RouteFinish = {30.33, 59.95};
  H.PointsAt = {{0.2, a}, {0.6, b}, {0.9, start}};
  // A selection edge at 0 or 1 coincides with the end of the track and gets no mark of its own. If
  // only one edge is inside, its point is passed for both A and B, and if neither is, the markers
  // are cleared.
  struct Case {
    Extended VS, VE;
    std::string Script;
  } cases[] = {
      {0, 1, "ClearMarkersAB()"},
      {0.2, 0.6, ABMarkersScript({30.31, 59.93}, {30.32, 59.94})},
      {0.2, 1, ABMarkersScript({30.31, 59.93}, {30.31, 59.93})},
      {0, 0.6, ABMarkersScript({30.32, 59.94}, {30.32, 59.94})},
      {0.9, 1, "ClearMarkersAB()"},              // the route's first point is not marked
      {0.3, 0.7, "ClearMarkersAB()"},            // outside the track
  };
  for (const Case& c : cases) {
    H.VS = c.VS;
    H.VE = c.VE;
    H.Scripts.clear();
    B.ShowABMarkers();
    // One script goes out in every case, so marks from an earlier selection never linger.
    ASSERT_EQ(H.Scripts.size(), 1u);
    EXPECT_EQ(H.Scripts[0], c.Script) << c.VS << ".." << c.VE;
  }
  ExpectGolden("ab.js", ABMarkersScript({30.31, 59.93}, {30.32, 59.94}));
}

// ---- callbacks ----

TEST(CallbackParser, Robustness) {
  TMapCallback C;
  EXPECT_FALSE(ParseCallback("http://example.com/callback/view", C));
  EXPECT_FALSE(ParseCallback("http://callback", C));
  EXPECT_FALSE(ParseCallback("HTTP://CALLBACK/view", C));
  ASSERT_TRUE(ParseCallback("http://callback/", C));
  EXPECT_EQ(C.Command, "");
  // Parameters keep their order and are split at the first "=", so a value may contain another
  // one. Empty names and empty values are kept.
  ASSERT_TRUE(ParseCallback("http://callback/view?t=1e-7&l=&x&=5&y=a=b", C));
  EXPECT_EQ(C.Command, "view");
  ASSERT_EQ(C.Params.size(), 5u);
  EXPECT_EQ(C.Params[0], (std::pair<std::string, std::string>{"t", "1e-7"}));
  EXPECT_EQ(C.Params[2], (std::pair<std::string, std::string>{"x", ""}));
  EXPECT_EQ(C.Params[3], (std::pair<std::string, std::string>{"", "5"}));
  EXPECT_EQ(C.Params[4], (std::pair<std::string, std::string>{"y", "a=b"}));
  EXPECT_EQ(StrToIntDef0("abc"), 0);
  EXPECT_EQ(StrToIntDef0("14"), 14);
  // The whole text must be an integer that fits an int; otherwise the result is 0, with no partial
  // reading of "14.5" as 14.
  EXPECT_EQ(StrToIntDef0("14.5"), 0);
  EXPECT_EQ(StrToIntDef0("99999999999"), 0);
}

TEST_F(BridgeTest, UnknownAndForeignAddresses) {
  Ready();
  // True tells the caller that the address was meant for the bridge, even if the command is
  // unknown. False leaves the address to others.
  EXPECT_TRUE(B.HandleCallback("http://callback/Inited"));  // case matters: cancelled, nothing done
  EXPECT_TRUE(B.HandleCallback("http://callback/nothing?x=1"));
  EXPECT_FALSE(B.HandleCallback("https://www.openstreetmap.org/copyright"));
  EXPECT_TRUE(H.Scripts.empty());
  // The one tick comes from Ready().
  EXPECT_EQ(H.Ticks.size(), 1u);
  // Exponent forms as the script engine writes them.
  B.HandleCallback("http://callback/view?t=5.995e1&l=3.03e1&b=59.94&r=30.31&w=100&h=100&x=30.305&y=59.945&z=14");
  EXPECT_NEAR(B.MapView.North, 59.95, 1e-12);
}

TEST_F(BridgeTest, RouteClickSeeksToTheNearestPointEarlierPartOnTie) {
  Ready();
  auto p1 = MakeTrack(30.30, 59.93, 11, kT0);
  auto p2 = MakeTrack(30.30, 59.93, 11, kT0 + 20 * kSec);  // the same place again
  auto p3 = MakeTrack(30.40, 59.93, 11, kT0 + 40 * kSec);
  H.TrackList = {p1.get(), p2.get(), p3.get()};
  B.HandleCallback("http://callback/routeClick?x=30.3005&y=59.93035");  // point 5 of parts 1 and 2
  ASSERT_EQ(H.Seeks.size(), 1u);
  // Point 5 of 11 is halfway through its part. Parts 1 and 2 are equally near and the earlier
  // wins, giving 0.5 / 3; part 2 would have given 1.5 / 3.
  EXPECT_NEAR(H.Seeks[0], 0.5 / 3, 1e-9);
  B.HandleCallback("http://callback/routeClick?x=30.4009&y=59.93063");  // point 9 of part 3
  ASSERT_EQ(H.Seeks.size(), 2u);
  EXPECT_NEAR(H.Seeks[1], 2.0 / 3 + 0.9 / 3, 1e-9);
  // A coordinate that is zero or unreadable counts as missing, so neither address causes a seek.
  for (const char* url : {"http://callback/routeClick?x=0&y=59.93", "http://callback/routeClick?x=30.3&y=abc"})
    B.HandleCallback(url);
  // With no current part the click is ignored, even though the same address caused a seek above.
  H.Part = -1;
  B.HandleCallback("http://callback/routeClick?x=30.3005&y=59.93035");
  EXPECT_EQ(H.Seeks.size(), 2u);
}

// ---- hardening ----

TEST_F(BridgeTest, StoredValuesCannotBreakOutOfTheInitializeScript) {
  // Each stored value is judged alone: an unusable one gives way to its default while the others
  // are kept. So 12.5 survives beside an overflowing latitude, a decimal comma is accepted, and
  // zooms of 3 and 25 are moved to 10 and 17.
  struct Case {
    std::string X, Y, Z, T, Script;
  } cases[] = {
      {"30.315", "59.939", "14", "", "initialize(59.939, 30.315, 14, '')"},
      {"1);alert(1);//", "59.939", "14", "", "initialize(59.939, 30.315, 14, '')"},
      {"12.5", "1e400", "14'", "x');alert(1);//", "initialize(59.939, 12.5, 14, '')"},
      {"-73.9857", "40.7484", "3", "osm.hot", "initialize(40.7484, -73.9857, 10, 'osm.hot')"},
      {"200", "-95", "25", std::string(33, 'a'), "initialize(59.939, 30.315, 17, '')"},
      {"30,5", "59.939000", "1e1", "a b", "initialize(59.939, 30.5, 10, '')"},
  };
  for (const Case& c : cases) {
    H.Settings = {{"gm_X", c.X}, {"gm_Y", c.Y}, {"gm_Z", c.Z}, {"gm_T", c.T}};
    H.Scripts.clear();
    // "loaded" needs no earlier "inited" and may be repeated, so every row builds its script from
    // the settings just put in.
    B.HandleCallback("http://callback/loaded");
    ASSERT_EQ(H.Scripts.size(), 2u);
    EXPECT_EQ(H.Scripts[1], c.Script) << c.X << " " << c.T;
  }
  // A map type from the page is stored only when it is a plain id.
  Ready();
  H.Settings.clear();
  B.HandleCallback("http://callback/bounds?t=59.95&l=30.3&b=59.94&r=30.31&w=100&h=100&x=30.3&y=59.9&z=14&mt=a'b");
  // count() is used because operator[] would create the entry it looks for.
  EXPECT_EQ(H.Settings.count("gm_T"), 0u);
}

TEST(Hardening, NavigationPolicy) {
  using N = TMapNavigation;
  struct Case {
    std::string Url;
    // Link says whether the user followed a link, Main whether the main frame is navigating. The
    // same address can be allowed, opened outside or denied depending on the two.
    bool Link, Main;
    N Expected;
  } cases[] = {
      {"qrc:/map/gm.html", false, true, N::Allow},
      {"qrc:/map/gm.html?", true, true, N::Allow},  // the Refresh form
      {"qrc:///map/gm.html", false, true, N::Allow},
      {"qrc:/map/gm.html", false, false, N::Deny},
      {"qrc:/map/gm.htmlx", false, true, N::Deny},
      {"qrc:/map/other.html", false, true, N::Deny},
      {"about:blank", false, true, N::Allow},
      {"about:blank", false, false, N::Deny},
      {"http://callback/view?t=1", false, true, N::Callback},
      {"http://callback/routeClick?x=1&y=2", false, false, N::Deny},  // not from a frame
      {"https://www.openstreetmap.org/copyright", true, true, N::OpenExternal},
      {"https://www.openstreetmap.org/copyright", false, true, N::Deny},  // a script may not carry the view off
      {"file:///etc/passwd", true, true, N::Deny},
      {"javascript:alert(1)", true, true, N::Deny},
      {"data:text/html,x", false, true, N::Deny},
  };
  for (const Case& c : cases) EXPECT_EQ(MapNavigationPolicy(c.Url, c.Link, c.Main), c.Expected) << c.Url;
}

TEST(Hardening, StringsAreQuotedAsScriptLiterals) {
  // Besides quotes, backslashes and control characters, the angle brackets are escaped, so the
  // text cannot close a script element that contains it.
  EXPECT_EQ(JsQuote("a\"b\\c\n</script>\x01"), "\"a\\\"b\\\\c\\n\\u003C/script\\u003E\\u0001\"");
  // The first three bytes are U+2028, which JavaScript treats as a line terminator. Other
  // characters beyond ASCII pass through as UTF-8.
  EXPECT_EQ(JsQuote("\xE2\x80\xA8 \xC2\xA9"), "\"\\u2028 \xC2\xA9\"");
  EXPECT_TRUE(IsValidMapTypeId(""));
  EXPECT_TRUE(IsValidMapTypeId("Road-map_2.x"));
  EXPECT_FALSE(IsValidMapTypeId("a'"));
  EXPECT_FALSE(IsValidMapTypeId("a%27"));
  // 33 characters are too many for an id, whatever they are.
  EXPECT_FALSE(IsValidMapTypeId(std::string(33, 'a')));
  // The page test evaluates this and reads the values back unchanged.
  ExpectGolden("tile_server_injection.js",
               TileServerScript("http://127.0.0.1:1/t/{z}/{x}/{y}.png?a=\");alert(1);//\n</script>",
                                "Tiles \xC2\xA9 \"x\" <b>y</b>", "18'", "javascript:alert(1)"));
  // A third argument that is not a number is replaced by 19 and written without quotes.
  EXPECT_EQ(TileServerScript("u", "a", "junk", ""), "SetTileServer(\"u\", \"a\", 19, \"\")");
}

}  // namespace
}  // namespace kamvor
