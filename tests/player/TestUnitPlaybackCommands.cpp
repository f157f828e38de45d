// The playback commands' decisions: jumps and their guard, the step back, the
// rate change on a fake engine, the wheel, the full-screen place and the
// sliding timeline.
#include <gtest/gtest.h>

#include "FakeMediaEngine.h"
#include "player/UnitPlaybackCommands.h"

namespace kamvor {
namespace {

using namespace std::chrono_literals;
using test::TFakeMediaEngine;

// Checks the choices behind the playback commands, largely as tables of input and expected result.
// Jumps, back steps, wheel input, the full-screen place and the sliding timeline are functions or
// small objects that need no player. The jump guard reads its time from a function passed in, so
// the test moves the clock by hand. Only the rate change needs a loaded player, and its fake
// engine shifts the position on each change to show whether the old one is restored.
TEST(PlaybackCommands, JumpTable) {
  // A 3-part row: parts of 30 s each at 0..0.3, 0.4..0.7, 0.7..1.
  const double d30 = 30;
  // S and E bound the part within the row, which turns seconds into a share of the row: 8.312 s of
  // a 30 s part spanning 0.3 is 0.08312, so 0.1 becomes 0.18312. Results are held to 0..1, while
  // an unknown position or a direction of 0 gives no target at all.
  struct {
    Extended Pos;
    int Dir;
    double Duration;
    Extended S, E;
    std::optional<double> Out;
  } cases[] = {
      {0.1L, 1, d30, 0, 0.3L, 0.1 + 8.312 / 30 * 0.3},
      {0.3L - 5.0L / 30 * 0.3L, 1, d30, 0, 0.3L, 0.3 - 5.0 / 30 * 0.3 + 8.312 / 30 * 0.3},  // into part 1
      {0.0L, -1, d30, 0, 0.3L, 0.0},           // back from the start stays at 0
      {1.0L, 1, d30, 0.7L, 1.0L, 1.0},         // forward at the end stays at 1
      {0.5L, 1, 0, 0.4L, 0.7L, 1.0},           // a part of no duration: a jump to the end
      {0.5L, -1, 0, 0.4L, 0.4L, 0.5},          // no share of the row: no move
      {-1.0L, 1, d30, 0, 0.3L, std::nullopt},  // position unknown
      {0.5L, 0, d30, 0, 0.3L, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = JumpTarget(c.Pos, c.Dir, c.Duration, c.S, c.E);
    ASSERT_EQ(r.has_value(), c.Out.has_value()) << double(c.Pos);
    // The cases without a target hold no value, and reading one from them would be undefined.
    if (r) EXPECT_NEAR(double(*r), *c.Out, 1e-12) << double(c.Pos) << " " << c.Dir;
  }
  // 5 s before the end is 0.25, and 0.25 + 0.08312 = 0.33312. The target is not cut at the part's
  // end; 0.33312 lies in the gap, which the seek has to resolve.
  EXPECT_GT(double(*JumpTarget(0.3L - 5.0L / 30 * 0.3L, 1, d30, 0, 0.3L)), 0.3) << "lands past the first part";
  // A raw count and a duration type must agree: both count units of 100 ns, so 150000000 is 15 s.
  EXPECT_DOUBLE_EQ(MediaSeconds(std::int64_t{150000000}), 15.0);
  EXPECT_DOUBLE_EQ(MediaSeconds(std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(150000000)), 15.0);
}

// On a 100 s row the step from 0.5 to 0.49 is one second. A row whose finish is not after its
// start has no length to convert with, so there is no target.
TEST(PlaybackCommands, BackFrames) {
  const TDateTime s = 45000.5, f = s + 100.0 / 86400;  // 100 s row
  EXPECT_NEAR(double(*BackFramesTarget(0.5L, s, f)), 0.49, 1e-9);
  EXPECT_FALSE(BackFramesTarget(0.5L, s, s));
  EXPECT_FALSE(BackFramesTarget(0.5L, f, s));
}

TEST(PlaybackCommands, JumpGuardOnAnInjectedClock) {
  std::chrono::steady_clock::time_point now{};
  // The guard holds a reference to now, so assigning now is all it takes to let time pass.
  TJumpGuard g([&] { return now; });
  // Time counts from the last accepted jump: 1300 ms passes although a refusal came only 300 ms
  // earlier. Shortening covers just the next wait, so 1450 passes 150 ms after 1300, while 2000 is
  // refused 550 ms after 1450 and 2650 passes again.
  struct {
    std::chrono::milliseconds At;
    bool Accepted;
    bool ShortenAfter;
  } steps[] = {
      {0ms, true, false},     {1000ms, false, false}, {1300ms, true, true},  // a landing without GPS
      {1350ms, false, false}, {1450ms, true, false},  {2000ms, false, false}, {2650ms, true, false},
  };
  for (const auto& s : steps) {
    now = std::chrono::steady_clock::time_point{} + s.At;
    EXPECT_EQ(g.Accept(), s.Accepted) << s.At.count();
    if (s.ShortenAfter) g.Shorten();
  }
  // Wheel jumps reset the guard after each: every 50 ms accepted.
  g.Reset();
  for (int i = 1; i <= 5; ++i) {
    now += 50ms;
    EXPECT_TRUE(g.Accept()) << i;
    g.Reset();
  }
  // A clock far back (a fresh epoch) must not refuse the first jump.
  TJumpGuard fresh([] { return std::chrono::steady_clock::time_point{}; });
  EXPECT_TRUE(fresh.Accept());
}

struct RateEngine : TFakeMediaEngine {
  // A rate change moves the reported position a little, as a real one may.
  void SetRate(double R) override {
    // to_string gives six decimals; the first three characters keep the log entry short, so 2
    // reads "rate 2.0".
    Log.push_back("rate " + std::to_string(R).substr(0, 3));
    Rate_ = R;
    // 1000 units of 100 ns, or 0.1 ms: enough to tell a restored position from one that was merely
    // left alone.
    Current += decltype(Current)(1000);
  }
};

struct RateFixture : ::testing::Test {
  // Has to outlive the player that uses it, so it is declared first and destroyed last.
  RateEngine Engine;
  std::unique_ptr<TGroupPlayer> Player;
  int Ticks = 0;
  void SetUp() override {
    Engine.Files["/c/A.MOV"] = decltype(Engine.Files)::mapped_type(300000000);
    TGroupPlayer::THooks h;
    h.Tick = [this] { ++Ticks; };
    Player = std::make_unique<TGroupPlayer>(Engine, h);
    TFileItem row;
    row.Files = std::make_shared<TFileItemParts>();
    TFileItemSubitem p;
    p.Video.FileName = p.Video.Name = "/c/A.MOV";
    // The only part covers the whole row, so 15 s of the 30 s file is also the middle of the row.
    p.Video.EndPos = p.Meta.EndPos = 1;
    row.Files->push_back(p);
    row.Summary.Video = p.Video;
    row.Summary.Video.Started = 45000;
    row.Summary.Video.Finished = 45000 + 30.0 / 86400;
    Player->Load(row, {});
    Player->PlayDown = true;
    Player->ButtonPlayClick();
    // Set after the click, because opening the file comes first and the tests need a known
    // position to hold.
    Engine.Current = decltype(Engine.Current)(150000000);  // 15 s
    Engine.Log.clear();
  }
};

TEST_F(RateFixture, WhilePlayingThePositionIsHeldAndPlayingGoesOn) {
  // The position has to be read before the rate is set and sought afterwards. In the other order
  // the seek would go to the drifted 150001000.
  ChangePlayRate(*Player, Engine, 2, true);
  EXPECT_EQ(Engine.Log, (std::vector<std::string>{"rate 2.0", "seek 150000000"}));
  EXPECT_EQ(Engine.State(), TGraphState::Running);
  EXPECT_TRUE(Engine.Current == decltype(Engine.Current)(150000000)) << "the held position, not the drifted one";
  EXPECT_EQ(Ticks, 1);
  Engine.Log.clear();
  // Asking for the rate already in force goes through 1 first, so the engine sees a real change.
  // The position drifts twice on the way, and the one seek at the end still restores it.
  ChangePlayRate(*Player, Engine, 2, true);
  EXPECT_EQ(Engine.Log, (std::vector<std::string>{"rate 1.0", "rate 2.0", "seek 150000000"}))
      << "the rate in force again: 1 first";
  Engine.Log.clear();
  ChangePlayRate(*Player, Engine, 1, true);
  EXPECT_EQ(Engine.Log, (std::vector<std::string>{"rate 1.0", "seek 150000000"}));
}

TEST_F(RateFixture, WhilePausedOnlyTheRateIsSet) {
  // A second click with PlayDown false pauses the graph that the setup left running.
  Player->PlayDown = false;
  Player->ButtonPlayClick();
  Engine.Log.clear();
  ChangePlayRate(*Player, Engine, 4, false);
  EXPECT_EQ(Engine.Log, (std::vector<std::string>{"rate 4.0"})) << "no seek, no run";
  EXPECT_EQ(Engine.State(), TGraphState::Paused);
}

TEST_F(RateFixture, NothingLoadedSetsTheRateOnly) {
  Player->ButtonStopClick();
  Engine.Log.clear();
  // The last argument is true as it is while playing, but without a loaded row there is no
  // position to hold and so no seek.
  ChangePlayRate(*Player, Engine, 4, true);
  EXPECT_EQ(Engine.Log, (std::vector<std::string>{"rate 4.0"}));
}

// One notch is 120 units, and what is left over is kept with its sign: 200 gives one notch and
// leaves 80, and the next 40 completes a second. Opposite movement cancels the remainder, so -30
// and 30 leave nothing behind.
TEST(PlaybackCommands, WheelNotchesAddUp) {
  struct {
    std::vector<int> Deltas;
    std::vector<int> Notches;
  } cases[] = {
      {{-119}, {0}},
      {{-60, -60}, {0, -1}},
      {{240}, {2}},
      {{-30, 30}, {0, 0}},
      {{-30, 30, 60, 60}, {0, 0, 0, 1}},
      {{200, 40}, {1, 1}},
      {{15, 15, 15, 15, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    // The remainder lives in the object, so each case needs a new one.
    TWheelAccumulator a;
    std::vector<int> out;
    for (int d : c.Deltas) out.push_back(a.Add(d));
    EXPECT_EQ(out, c.Notches) << c.Deltas.size();
  }
}

TEST(PlaybackCommands, WheelDispatchTable) {
  using A = TWheelAction;
  using T = TWheelTarget;
  // Enabled and Playing matter for the control bar: playing turns a notch into a jump, paused into
  // a single frame. Handled false hands the event on, so it must stay true even where nothing is
  // done but the event may not reach another window.
  struct {
    T Target;
    int Notches;
    bool Enabled, Playing;
    A Action;
    bool Handled;
  } cases[] = {
      {T::Video, 1, true, true, A::VideoZoomIn, true},
      {T::Video, -2, true, true, A::VideoZoomOut, true},
      {T::Video, 0, true, true, A::Nothing, true},  // a piece of a notch: no re-fit
      {T::Graphics, 1, false, false, A::TimelineZoomIn, true},
      {T::Graphics, -1, false, false, A::TimelineZoomOut, true},
      {T::ZoomScroll, -1, false, false, A::Scroll, true},
      {T::Control, 1, true, true, A::JumpBack, true},
      {T::Control, -1, true, true, A::JumpForward, true},
      {T::Control, 1, true, false, A::FramePrev, true},
      {T::Control, -1, true, false, A::FrameNext, true},
      {T::Control, 0, true, false, A::Nothing, true},   // never a step forward while scrolling back
      {T::Control, 1, false, false, A::Nothing, true},  // disabled: handled all the same
      {T::Map, 1, true, true, A::Nothing, false},       // the page zooms itself
      {T::None, 1, true, true, A::Nothing, false},
  };
  for (const auto& c : cases) {
    const TWheelPlan p = PlanWheel(c.Target, c.Notches, c.Enabled, c.Playing);
    EXPECT_EQ(p.Action, c.Action) << int(c.Target) << " " << c.Notches;
    EXPECT_EQ(p.Handled, c.Handled) << int(c.Target) << " " << c.Notches;
  }
  // A notch up lowers the position by the step, 10 - 4 = 6. The result is held to the range: 2 - 4
  // gives 0, and 18 + 4 gives 20.
  EXPECT_EQ(WheelScrollPosition(10, 1, 4, 20), 6);
  EXPECT_EQ(WheelScrollPosition(2, 1, 4, 20), 0);
  EXPECT_EQ(WheelScrollPosition(18, -1, 4, 20), 20);
}

TEST(PlaybackCommands, FullScreenPlaceTable) {
  // The two screens share the edge at x = 1280, and together they cover 0..2560.
  const TIntRect a{0, 0, 1280, 800}, b{1280, 0, 2560, 800};
  // Spanning needs at least 100 px of the window on both screens, the EVR renderer and a window
  // system that allows it. A window from 900 to 1900 has 380 px on the first and 620 on the
  // second; if it may not span, it goes to the second. From 1200 only 80 px lie on the first, too
  // few to span.
  struct {
    std::vector<TIntRect> Screens;
    TIntRect Main;
    bool Evr, CanSpan;
    TIntRect Out;
    int Screen;
    bool Spans;
  } cases[] = {
      {{a}, {100, 100, 900, 700}, true, true, a, 0, false},                     // one monitor
      {{a, b}, {1400, 100, 2200, 700}, true, true, b, 1, false},                // inside the second
      {{a, b}, {900, 100, 1900, 700}, true, true, {0, 0, 2560, 800}, 1, true},  // spanning, EVR
      {{a, b}, {900, 100, 1900, 700}, false, true, b, 1, false},                // spanning, VMR: a monitor
      {{a, b}, {900, 100, 1900, 700}, true, false, b, 1, false},                // no spanning window system
      {{a, b}, {1200, 100, 1960, 700}, true, true, b, 1, false},                // over the edge by less than 100 px
      {{a, b}, {-50, 50, 700, 700}, true, true, a, 0, false},
      {{a, b}, {5000, 5000, 5500, 5500}, true, true, {0, 0, 2560, 800}, 0, true},  // off every monitor
      {{}, {0, 0, 10, 10}, true, true, {}, -1, false},
  };
  for (const auto& c : cases) {
    const TFullScreenPlace p = ChooseFullScreenPlace(c.Screens, c.Main, c.Evr, c.CanSpan);
    EXPECT_EQ(p.Rect, c.Out) << c.Main.Left << " evr " << c.Evr;
    EXPECT_EQ(p.Screen, c.Screen) << c.Main.Left;
    EXPECT_EQ(p.Spans, c.Spans) << c.Main.Left;
  }
}

// For a height of 800 the timeline slides in from row 797 and goes home above row 750. Rows 750 to
// 796 change nothing, so a pointer wavering near the edge does not make it flicker.
TEST(PlaybackCommands, TimelineSlidesAtTheBottomEdge) {
  struct {
    int Y;
    TTimelinePlace Out;
  } cases[] = {{799, TTimelinePlace::FullScreen}, {797, TTimelinePlace::FullScreen}, {796, TTimelinePlace::Keep},
               {750, TTimelinePlace::Keep},       {749, TTimelinePlace::Home},       {0, TTimelinePlace::Home}};
  for (const auto& c : cases) EXPECT_EQ(SlideTimeline(c.Y, 800), c.Out) << c.Y;
}

}  // namespace
}  // namespace kamvor
