// The map page inside Qt WebEngine with the real bridge: the handshake over the
// web channel, "view" callbacks, a route, a failing script and the navigation
// policy. Runs under xvfb-run (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <map>

#include "player/UnitMapBridge.h"
#include "player/UnitMapView.h"

namespace kamvor {
namespace {

// TDateTime counts days, so one second is 1/86400 of a day.
constexpr TDateTime kSec = 1.0 / 86400;

// Runs the event loop in slices of up to 20 ms until Done holds. Page callbacks and script results
// arrive as events on this thread, so a plain sleep would never see them. The time limit is tested
// only between slices. Returns false on timeout, which ASSERT_TRUE turns into a failure.
bool Pump(const std::function<bool()>& Done, int TimeoutMs = 30000) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Turns the asynchronous runJavaScript into a blocking call by pumping events until the result
// callback has run. World 0 is the page's main world, so Js sees page globals such as mylines.
// After a 10 s timeout the result is an invalid QVariant, which reads as 0 or false.
QVariant Eval(TMapWebView& V, const QString& Js) {
  QVariant result;
  bool done = false;
  V.WebView()->page()->runJavaScript(Js, 0, [&](const QVariant& r) {
    result = r;
    done = true;
  });
  Pump([&] { return done; }, 10000);
  return result;
}

// Passes scripts, size and visibility through to the real view and answers the rest with fixed
// values. It keeps a reference, so the view must outlive it.
class ViewHost : public TMapHost {
 public:
  explicit ViewHost(TMapWebView& V) : V(V) {}
  TMapWebView& V;
  std::map<std::string, std::string> Settings{{"map_TileUrl", "http://127.0.0.1:9/{z}/{x}/{y}.png"}};
  TGpsPoint Current;
  int TicksSeen = 0;
  bool MapVisible() const override { return V.isVisible(); }
  bool RunScript(const std::string& S) override { return V.RunScript(S); }
  // A name that was never stored yields the caller's default. WriteSetting fills the same map, so
  // the test can read back what the bridge saved, such as gm_Z.
  std::string ReadSetting(std::string_view N, std::string_view D) override {
    auto it = Settings.find(std::string(N));
    return it == Settings.end() ? std::string(D) : it->second;
  }
  void WriteSetting(std::string_view N, std::string_view Val) override { Settings[std::string(N)] = Val; }
  int BrowserWidth() const override { return V.width(); }
  int BrowserHeight() const override { return V.height(); }
  bool Playing() const override { return false; }
  TArrowSize ArrowSize() const override { return TArrowSize::Normal; }
  TDateTime TimePointInterval() const override { return TimePoints1m; }
  Extended Position() const override { return 0; }
  int PartIndex() const override { return -1; }
  const TGpsPoint& CurrentPoint() const override { return Current; }
  Extended VisibleStart() const override { return 0; }
  Extended VisibleEnd() const override { return 1; }
  TGpsPoint GetPointAt(Extended) override { return {}; }
  std::vector<const TMovingInfo*> Tracks() const override { return {}; }
  Extended TrackPosToGroupPos(int, Extended R) override { return R; }
  void SeekTo(Extended) override {}
  void Tick(TTickSender) override { ++TicksSeen; }
  void FocusAwayFromMap() override {}
  void RestartUpdateChecker() override {}
};

// rfind with position 0 can match only at the start, which makes this a prefix test.
int Count(const std::vector<std::string>& Log, const std::string& Prefix) {
  return static_cast<int>(std::count_if(Log.begin(), Log.end(), [&](const std::string& u) { return u.rfind(Prefix, 0) == 0; }));
}

TEST(MapWebView, HandshakeViewRouteAndPolicy) {
  TMapWebView view;
  view.resize(800, 600);
  view.show();
  ViewHost host(view);
  TMapBridge bridge(host);
  std::vector<std::string> log;
  // Both handlers are set before ShowMapPage, so the first "loaded" callback is not missed. Each
  // URL is logged before the bridge acts on it, which keeps the log in arrival order.
  view.OnCallback = [&](const std::string& u) {
    log.push_back(u);
    bridge.HandleCallback(u);
  };
  view.OnScriptFailed = [&](const std::string& s) { bridge.ScriptFinished(s, true); };
  view.ShowMapPage();

  ASSERT_TRUE(Pump([&] { return Count(log, "http://callback/view?") > 0; })) << log.size() << " callbacks";
  EXPECT_EQ(log.front(), "http://callback/loaded");
  EXPECT_EQ(Count(log, "http://callback/inited"), 1);
  EXPECT_TRUE(bridge.MapReady);
  EXPECT_GT(bridge.MapView.WidthPx, 100);
  EXPECT_GT(bridge.MarkerBase, 0);
  EXPECT_EQ(host.Settings["gm_Z"], "14");
  EXPECT_TRUE(Eval(view, "hostChannel !== null").toBool()) << "callbacks came through navigation";

  // A route with a fit.
  auto t = TMovingInfo::Create();
  // The points fall at 0, 1, 2, 3, 14, 15, 16 and 17 seconds: an 11 s gap splits them into two
  // runs of four.
  for (int i = 0; i < 8; ++i) {
    TGpsPoint p;
    p.Time = 46000.5 + i * kSec + (i > 3 ? 10 * kSec : 0);
    p.Longitude = 30.31 + 0.0001 * i;
    p.Latitude = 59.935 + 0.00007 * i;
    t->Points.push_back(p);
  }
  t->SetTimeRange(t->Points.front().Time, t->Points.back().Time);
  const TMovingInfo* tracks[] = {t.get()};
  // Only callbacks logged after this index count below; the "view" of the first page load would
  // otherwise end the wait at once.
  const std::size_t before = log.size();
  ASSERT_TRUE(bridge.DrawRoute(tracks, {}, true, false, true));
  ASSERT_TRUE(Pump([&] { return Count(std::vector<std::string>(log.begin() + before, log.end()), "http://callback/view?") > 0; }));
  EXPECT_EQ(Eval(view, "mylines.length").toInt(), 5);
  EXPECT_GT(bridge.MapView.Zoom, 14);

  // A script that throws rolls LastScript back.
  ASSERT_EQ(bridge.ExecScript("NoSuchFunction()"), 0);
  EXPECT_TRUE(Pump([&] { return bridge.LastScript.empty(); }, 10000));

  // The page cannot carry the view away.
  Eval(view, "location.href = 'https://example.com/'; 1");
  // The condition is never true, so this simply runs events for 500 ms and gives the attempted
  // navigation time to happen. The false result is expected and ignored.
  Pump([] { return false; }, 500);
  EXPECT_EQ(view.WebView()->page()->url().toString(), QStringLiteral("qrc:/map/gm.html"));
  EXPECT_EQ(Eval(view, "inited").toInt(), 1);

  const QString shot = QStringLiteral(KAMVOR_BINARY_DIR "/map-webengine.png");
  view.grab().save(shot);
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  // Widgets need the application object, so it is made before any test runs.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
