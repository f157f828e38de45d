/*
 * Checks the arithmetic behind a seek bar: the visible window as fractions 0..1 of the whole row,
 * its zooming and scrolling, the A and B loop marks, what a timer tick does, mouse presses, and
 * the layout of the panels. The functions under test take plain values and return a result or
 * change the start and end passed by reference, so no widgets are needed. Many tests are tables of
 * inputs and expected results run by one loop. Rows are filled by position, so a new Case field
 * needs its value at the same place in the rows.
 */
#include "player/UnitTimeline.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <cstdio>

namespace kamvor {
namespace {

constexpr TDateTime kSec = 1.0 / 86400;

TEST(Timeline, MinimalWindow) {
  EXPECT_EQ(MinimalWindow(0, false), 0.5L);
  // The expected values follow 0.5 / (seconds + 1): 60 s gives about 0.0082, and the added one
  // keeps a zero duration finite at 0.5.
  EXPECT_NEAR(MinimalWindow(60 * kSec, true), 0.5L / 61, 1e-15);
  EXPECT_NEAR(MinimalWindow(0, true), 0.5L, 1e-15);
}

TEST(Timeline, NormalizeWindowTable) {
  const Extended m60 = MinimalWindow(60 * kSec, true);
  struct Case {
    Extended VS, VE, M, ExpS, ExpE;
  } cases[] = {
      {0.6, 0.4, 0.01, 0.4, 0.6},                        // reversed
      {0.5, 0.5, m60, 0.5 - m60 / 2, 0.5 + m60 / 2},      // too narrow
      {0.8, 1.1, 0.01, 0.7, 1.0},                        // past 1: shifted back, width kept
      {-0.2, 0.1, 0.01, 0.0, 0.3},                       // before 0
      {-0.5, 1.5, 0.01, 0.0, 1.0},                       // wider than the row
      {0.2, 0.3, 0.01, 0.2, 0.3},                        // left alone
  };
  for (const Case& c : cases) {
    Extended s = c.VS, e = c.VE;
    NormalizeWindow(s, e, c.M);
    EXPECT_NEAR(s, c.ExpS, 1e-12) << c.VS << ".." << c.VE;
    EXPECT_NEAR(e, c.ExpE, 1e-12) << c.VS << ".." << c.VE;
  }
}

TEST(Timeline, ZoomStopsAtTheMinimalWindowAndTheWholeRow) {
  const Extended m = MinimalWindow(60 * kSec, true);
  Extended s = 0, e = 1;
  for (int i = 0; i < 20; ++i) {
    // Each step halves the window, so the limit of about 0.0082 is met at the seventh step (1/128
    // is 0.0078) and the rest show that it holds. ZoomWindow is not given the minimum, so
    // NormalizeWindow has to follow it.
    ZoomWindow(0.5, +1, DefaultZoomStep, s, e);
    NormalizeWindow(s, e, m);
  }
  EXPECT_NEAR(e - s, m, 1e-12);
  for (int i = 0; i < 20; ++i) {
    // The window is centred on 0.9, so its end passes 1 while it is still narrow (a width of 0.26
    // ends at 1.03) and must be shifted back. Once wider than the row it becomes 0 and 1 exactly.
    ZoomWindow(0.9, -1, DefaultZoomStep, s, e);
    NormalizeWindow(s, e, m);
  }
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 1);
  EXPECT_FALSE(ZoomScrollBar(600, s, e, 4).Enabled);
  // One step halves the window about the position.
  s = 0.2, e = 0.6;
  ZoomWindow(0.3, +1, DefaultZoomStep, s, e);
  EXPECT_NEAR(s, 0.2, 1e-12);
  EXPECT_NEAR(e, 0.4, 1e-12);
  ZoomWindow(0.3, 0, DefaultZoomStep, s, e);
  EXPECT_NEAR(e - s, 0.2, 1e-12);
}

TEST(Timeline, ZoomScrollBarAndItsQtRange) {
  struct Case {
    int Band;
    Extended VS, VE;
    int Page, Max, Pos;
    bool Enabled;
  } cases[] = {
      {600, 0, 1, 60, 59, 0, false},
      {600, 0.5, 0.6, 60, 599, 300, true},
      {600, 0, 0.5, 60, 119, 0, true},
      {600, 0.25, 0.75, 60, 119, 30, true},
      {5, 0, 0.4, 1, 1, 0, false},    // Max not above 1
      {20, 0, 0.9, 2, 1, 0, false},
      {600, 0, 0.51, 60, 117, 0, true},
  };
  for (const Case& c : cases) {
    // Page is a tenth of the band and Max is Page over the visible width, less one: 60 / 0.1 - 1 =
    // 599, while 60 / 0.51 - 1 = 116.6 becomes 117.
    const TZoomScrollBar b = ZoomScrollBar(c.Band, c.VS, c.VE, 4);
    EXPECT_EQ(b.Page, c.Page) << c.Band << " " << c.VS;
    EXPECT_EQ(b.Max, c.Max) << c.VS;
    EXPECT_EQ(b.Position, c.Pos) << c.VS;
    EXPECT_EQ(b.Enabled, c.Enabled) << c.VS;
    // Max includes the page, but a Qt scroll bar's maximum is the last value it can take, so the
    // page comes off: 599 - 60 + 1 = 540.
    EXPECT_EQ(b.QtMaximum(), c.Max - c.Page + 1);
  }
  // The last argument decides MaxFirst: the new Max of 599 is above 4 but below 1000. When the
  // maximum grows, a position of 300 fits only after the new maximum is set.
  EXPECT_TRUE(ZoomScrollBar(600, 0.5, 0.6, 4).MaxFirst);
  EXPECT_FALSE(ZoomScrollBar(600, 0.5, 0.6, 1000).MaxFirst);

  // Reading back: the minimum shows the window from 0; the top position leaves
  // the end a sliver past 1, as the scroll bar has always done.
  Extended s = 0.5, e = 0.6;
  ScrollBarMoved(true, 1, 1, 599, s, e);
  EXPECT_EQ(s, 0);
  EXPECT_NEAR(e, 0.1, 1e-12);
  // 540 is the top position for a page of 60. The start becomes (540 - 1) / (599 - 1) = 0.9013 and
  // the width of 0.1 is kept, so the end is 1.0013.
  ScrollBarMoved(true, 540, 1, 599, s, e);
  EXPECT_NEAR(s, 539.0 / 598, 1e-12);
  EXPECT_GT(e, 1);
  ScrollBarMoved(false, 540, 1, 599, s, e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 1);
}

TEST(Timeline, ScrollWithPlayback) {
  struct Case {
    Extended Pos, VS, VE;
    bool Moves;
    Extended ExpS;
  } cases[] = {
      {0.396, 0.2, 0.4, true, 0.376},   // past 95 %: position at 10 %
      {0.389, 0.2, 0.4, false, 0.2},
      {0.99, 0.8, 1.0, false, 0.8},     // the window already ends at 1
      {0.1, 0.2, 0.4, true, 0.0},       // before the window: centred
  };
  for (const Case& c : cases) {
    Extended s = c.VS, e = c.VE;
    // For 0.2..0.4 the 95 % point is 0.39, so 0.396 scrolls and 0.389 does not. The new start lies
    // a tenth of the width before the position: 0.396 - 0.02 = 0.376.
    EXPECT_EQ(ScrollWithPlayback(c.Pos, s, e), c.Moves) << c.Pos;
    EXPECT_NEAR(s, c.ExpS, 1e-12) << c.Pos;
    EXPECT_NEAR(e - s, c.VE - c.VS, 1e-12);
  }
}

TEST(Timeline, MarksAndLoop) {
  // A jump needs the loop on, A before B and a position that has reached B; B itself counts. The
  // notice is for the loop being on while B is not after A, equal marks included.
  EXPECT_TRUE(LoopJump(true, 0.2, 0.4, 0.4));
  EXPECT_TRUE(LoopJump(true, 0.2, 0.4, 0.5));
  EXPECT_FALSE(LoopJump(true, 0.2, 0.4, 0.39));
  EXPECT_FALSE(LoopJump(false, 0.2, 0.4, 0.4));
  EXPECT_FALSE(LoopJump(true, 0.4, 0.4, 0.5));
  EXPECT_TRUE(LoopNoticeNeeded(true, 0.4, 0.2));
  EXPECT_TRUE(LoopNoticeNeeded(true, 0.3, 0.3));
  EXPECT_FALSE(LoopNoticeNeeded(true, 0.2, 0.4));
  EXPECT_FALSE(LoopNoticeNeeded(false, 0.4, 0.2));

  Extended a = 0, b = 0.3;
  SetMarkA(0.5, a, b);  // behind B: B goes to the end
  EXPECT_EQ(a, 0.5L);
  EXPECT_EQ(b, 1);
  SetMarkB(0.2, a, b);  // before A: A goes to the start
  EXPECT_EQ(a, 0);
  // 0.2 has no exact binary form, so the expected value comes from the same double literal; 0.2L
  // could differ where Extended is wider.
  EXPECT_EQ(b, Extended(0.2));
  SetMarkA(0.2, a, b);
  EXPECT_FALSE(a < b);  // the same place: no selection
}

TEST(Timeline, TickPlan) {
  // Rows start from a copy of this input: playing, looping from 0.2 to 0.4, the whole row visible.
  // Pos is not set here, so each row must set it.
  TTickInput base;
  base.PartIndex = 0;
  base.Sender = TTickSource::Timer;
  base.Playing = true;
  base.LoopOn = true;
  base.MarkA = 0.2;
  base.MarkB = 0.4;
  base.VisibleStart = 0;
  base.VisibleEnd = 1;
  struct Case {
    const char* Name;
    std::function<void(TTickInput&)> Change;
    bool Run, SeekToA, Moved;
  } cases[] = {
      {"at B loops", [](TTickInput& i) { i.Pos = 0.4; }, true, true, false},
      {"past B loops", [](TTickInput& i) { i.Pos = 0.45; }, true, true, false},
      {"before B plays on", [](TTickInput& i) { i.Pos = 0.39; }, true, false, false},
      {"paused", [](TTickInput& i) { i.Pos = 0.4, i.Playing = false; }, true, false, false},
      {"nil sender", [](TTickInput& i) { i.Pos = 0.4, i.Sender = TTickSource::Nil; }, true, false, false},
      {"drag tick loops too", [](TTickInput& i) { i.Pos = 0.5, i.Sender = TTickSource::Other; }, true, true, false},
      {"no selection: scrolls", [](TTickInput& i) { i.Pos = 0.5, i.MarkB = 0.2, i.VisibleEnd = 0.5; }, true, false, true},
      {"loop off: scrolls", [](TTickInput& i) { i.Pos = 0.49, i.LoopOn = false, i.VisibleEnd = 0.5; }, true, false, true},
      {"no part", [](TTickInput& i) { i.Pos = 0.4, i.PartIndex = -1; }, false, false, false},
      {"no position", [](TTickInput& i) { i.Pos = -1; }, false, false, false},
      {"hidden window", [](TTickInput& i) { i.Pos = 0.4, i.WindowVisible = false; }, false, false, false},
  };
  for (const Case& c : cases) {
    TTickInput in = base;
    c.Change(in);
    // The scrolling rows narrow the window to 0..0.5, which puts 0.49 and 0.5 past its 95 % point
    // of 0.475. With the base window ending at 1, nothing could scroll.
    const TTickPlan p = PlanTick(in);
    EXPECT_EQ(p.Run, c.Run) << c.Name;
    EXPECT_EQ(p.SeekToA, c.SeekToA) << c.Name;
    EXPECT_EQ(p.WindowMoved, c.Moved) << c.Name;
  }
  TTickInput in = base;
  in.Pos = 0.49, in.LoopOn = false, in.VisibleEnd = 0.5;
  TTickPlan p = PlanTick(in);
  EXPECT_NEAR(p.VisibleStart, 0.49 - 0.05, 1e-12);
  EXPECT_NEAR(p.VisibleEnd - p.VisibleStart, 0.5, 1e-12);

  // A blocking window stops the map and the cursors; full screen with the panel brings back the
  // cursors only. Profile video stops the map alone.
  struct Active {
    TActiveWindow W;
    bool Profile, FullScreen, Map, Cursors;
  } actives[] = {
      {TActiveWindow::Main, false, false, true, true},    {TActiveWindow::None, false, false, true, true},
      {TActiveWindow::Other, false, false, true, true},   {TActiveWindow::Blocking, false, false, false, false},
      {TActiveWindow::Blocking, false, true, false, true}, {TActiveWindow::Main, true, false, false, true},
  };
  for (const Active& a : actives) {
    in = base;
    in.Pos = 0.1;
    in.Active = a.W;
    in.ProfileVideo = a.Profile;
    in.FullScreenWithPanel = a.FullScreen;
    p = PlanTick(in);
    EXPECT_EQ(p.MapAndGauges, a.Map) << static_cast<int>(a.W);
    EXPECT_EQ(p.Cursors, a.Cursors) << static_cast<int>(a.W);
  }
}

TEST(Timeline, MouseOnTheSeekBar) {
  using B = TMouseButton;
  using S = TSeekPress;
  // A drag needs the left button, the second argument false and the last two true. If one of those
  // two is false, the left press seeks at once.
  EXPECT_EQ(SeekMouseDown(B::Right, false, true, true), S::Nothing);
  EXPECT_EQ(SeekMouseDown(B::Left, true, true, true), S::Nothing);
  EXPECT_EQ(SeekMouseDown(B::Left, false, true, true), S::StartDrag);
  EXPECT_EQ(SeekMouseDown(B::Left, false, false, true), S::Seek);
  EXPECT_EQ(SeekMouseDown(B::Left, false, true, false), S::Seek);  // a graph never drags
  EXPECT_EQ(SeekMouseDown(B::Middle, false, false, false), S::Seek);
  // All conditions hold here; each line below changes one argument, so a failure points at its
  // condition. In the last, x = 616 is one pixel past the band.
  EXPECT_TRUE(DetailsWanted(true, false, true, true, 100, 620, 10));
  EXPECT_FALSE(DetailsWanted(false, false, true, true, 100, 620, 10));
  EXPECT_FALSE(DetailsWanted(true, true, true, true, 100, 620, 10));
  EXPECT_FALSE(DetailsWanted(true, false, false, true, 100, 620, 10));  // over a panel
  EXPECT_FALSE(DetailsWanted(true, false, true, false, 100, 620, 10));
  EXPECT_FALSE(DetailsWanted(true, false, true, true, 616, 620, 10));
}

TEST(Timeline, CursorPrecision) {
  // 240 s over 600 px (plus margins of 10): 0.4 s per pixel.
  EXPECT_EQ(CursorPrecision(240 * kSec, 0, 1, 620, 10), 0);
  // The digits follow the time per pixel, and only the visible share counts: 0.02 of 600 s is 12
  // s, over 600 px that is 0.02 s, which needs one digit.
  EXPECT_EQ(CursorPrecision(30 * kSec, 0, 1, 620, 10), 1);   // 0.05 s
  EXPECT_EQ(CursorPrecision(3 * kSec, 0, 1, 620, 10), 3);    // 0.005 s
  EXPECT_EQ(CursorPrecision(600 * kSec, 0, 0.02, 620, 10), 1);  // 0.02 s
  EXPECT_EQ(CursorPrecision(240 * kSec, 0, 1, 10, 10), 0);   // no band width: no division by zero
}

TEST(Timeline, SeekMarksTable) {
  using V = std::vector<int>;
  struct Case {
    const char* Name;
    int Width;
    Extended From, To;
    std::vector<TSeekPart> Parts;
    Extended A, B;
    // Flat lists of pixel pairs, start then end, counted from the window's left edge. In the
    // zoomed row 0.375 falls at (0.375 - 0.25) / 0.5 * 128 = 32.
    V Gaps, Special, AB;
  } cases[] = {
      // Binary fractions, so that Floor and Ceil meet exact pixels.
      {"first part starts after the left end", 64, 0, 1, {{0.125, 1, 3}}, 0, 0, {0, 8}, {}, {}},
      {"gap between parts", 64, 0, 1, {{0, 0.375, 3}, {0.5, 1, 3}}, 0, 0, {24, 32}, {}, {}},
      {"trailing gap", 64, 0, 1, {{0, 0.75, 3}}, 0, 0, {48, 64}, {}, {}},
      {"unreadable part", 64, 0, 1, {{0, 0.5, 3}, {0.5, 1.25, 2}}, 0, 0, {32, 32}, {32, 64}, {}},
      {"AB clipped", 64, 0.25, 0.75, {{0, 1, 3}}, 0.125, 0.5, {}, {}, {0, 32}},
      {"zoomed window", 128, 0.25, 0.75, {{0, 0.375, 3}, {0.625, 1, 3}}, 0.375, 0.625, {32, 96}, {}, {32, 96}},
      {"AB beyond the right end", 64, 0, 0.5, {{0, 1, 3}}, 0.25, 0.75, {}, {}, {32, 64}},
      {"no width", 0, 0, 1, {{0.1, 1, 3}}, 0.1, 0.2, {}, {}, {}},
      {"empty window", 100, 0.5, 0.5, {{0.1, 1, 3}}, 0.1, 0.2, {}, {}, {}},
  };
  for (const Case& c : cases) {
    // Marks are clipped to the width, so the part that runs to 1.25 ends at pixel 64. In that row
    // the touching parts still give a gap of no length, 32 to 32, so an end need not lie above its
    // start.
    const TSeekMarks m = GetSeekMarks(c.Width, c.From, c.To, c.Parts, c.A, c.B);
    EXPECT_EQ(m.Gaps, c.Gaps) << c.Name;
    EXPECT_EQ(m.Special, c.Special) << c.Name;
    EXPECT_EQ(m.AB, c.AB) << c.Name;
  }
}

TEST(Timeline, GraphRangesPerPart) {
  // Two parts: GPS spans 0..0.5 and 0.5..1; an empty span answers 0.
  struct Case {
    Extended From, To, S, E;
    bool Fill;
    Extended T1, T2;
  } cases[] = {
      {0.25, 0.75, 0, 0.5, true, 0.5, 1.5},
      {0.25, 0.75, 0.5, 1, true, -0.5, 0.5},
      {0.6, 0.9, 0, 0.5, false, 1.2, 1.8},
      {0, 0.4, 0.5, 1, false, -1, -0.2},
      {0, 1, 0.3, 0.3, false, 0, 0},
  };
  for (const Case& c : cases) {
    // T1 and T2 are the window's ends measured in the part's own span: (0.25 - 0.5) / 0.5 = -0.5.
    // They are not clipped to 0..1; Fill tells whether window and part overlap.
    const TGraphRange r = GraphPartRange(c.From, c.To, c.S, c.E);
    EXPECT_EQ(r.Fill, c.Fill) << c.From << " " << c.S;
    EXPECT_NEAR(r.T1, c.T1, 1e-12);
    EXPECT_NEAR(r.T2, c.T2, 1e-12);
  }
  // The inputs are km/h and metres, chosen to convert to round numbers: 100 mph, 1 mile and 1000
  // feet.
  const TGaugeValues g = GaugeValues(160.9344, 1609.344, 304.8, true);
  EXPECT_EQ(g.DistanceMode, 3);
  EXPECT_NEAR(g.Speed, 100, 1e-9);
  EXPECT_NEAR(g.Distance, 1, 1e-12);
  EXPECT_NEAR(g.Altitude, 1000, 1e-9);
  EXPECT_EQ(GaugeValues(50, 10, 5, false).Speed, 50);
  EXPECT_NEAR(100 * KmhToMph, 62.1371192237334, 1e-12);
}

TEST(Timeline, LayoutTable) {
  // Seek bar 40 px + zoom row 17 px.
  EXPECT_EQ(BottomPanelHeight(6, 180, 40, 17), 320);
  // A height too low for the graphs is replaced by a roomier one, not raised to the least allowed:
  // with six graphs 250 is accepted, yet 180 becomes 320. Without graphs the given height is
  // ignored and 40 + 17 = 57 remains.
  EXPECT_EQ(BottomPanelHeight(6, 250, 40, 17), 250);
  EXPECT_EQ(BottomPanelHeight(2, 120, 40, 17), 180);
  EXPECT_EQ(BottomPanelHeight(2, 240, 40, 17), 240);
  EXPECT_EQ(BottomPanelHeight(0, 240, 40, 17), 57);

  auto boxes = GraphLayout(163, 40, 2);  // 123 px for two graphs
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Top, 40);
  EXPECT_EQ(boxes[0].Height, 61);
  EXPECT_EQ(boxes[1].Top, 101);
  EXPECT_EQ(boxes[1].Height, 62);  // the last takes the rest
  // The share of (60 - 40) / 6 = 3 px is raised to 5, so the sixth graph starts at 40 + 5 * 5 =
  // 65, beyond the panel's 60 px.
  boxes = GraphLayout(60, 40, 6);  // too low: 5 px each, the last too
  for (const auto& b : boxes) EXPECT_EQ(b.Height, 5);
  EXPECT_EQ(boxes[5].Top, 65);
  EXPECT_TRUE(GraphLayout(100, 40, 0).empty());

  EXPECT_EQ(BrowserHeight(401, 0.5), 200);  // halves to even
  EXPECT_EQ(BrowserHeight(403, 0.5), 202);
  const TZoomRow z = ZoomRowLayout(300, 17, 17);
  EXPECT_EQ(z.ZoomInLeft, 283);
  EXPECT_EQ(z.ScrollWidth, 266);
  // Compass keeps a right margin equal to its bottom margin, unless it would cover the speed gauge.
  TControlPanel c = ControlPanelLayout(600, 120, 100, 10, 100, 80, 150, 60, true);
  EXPECT_EQ(c.AzimutLeft, 490);
  EXPECT_EQ(c.GSensorLeft, 510);
  EXPECT_EQ(c.SpeedLeft, (80 + 490 - 150) / 2 + 2);
  EXPECT_EQ(c.LoopLeft, c.SpeedLeft);
  c = ControlPanelLayout(300, 120, 100, 10, 100, 80, 150, 60, false);
  // The margin rule alone would give 300 - 100 - 10 = 190, as it gave 490 at a width of 600; the
  // speed gauge pushes the compass on to 238.
  EXPECT_EQ(c.AzimutLeft, 238);
  EXPECT_FALSE(c.MoveGSensor);
}

TEST(Timeline, DetailsSpanAndBand) {
  EXPECT_NEAR(DetailsSpan(620, 10, 0, 1), 20.0 / 600, 1e-12);
  // The margins leave only 20 px, but the divisor is 32, which limits the span on a very narrow
  // bar.
  EXPECT_NEAR(DetailsSpan(40, 10, 0, 0.5), 20.0 / 32 * 0.5, 1e-12);
  EXPECT_TRUE(DetailsOverBand(5, 620, 10));
  // The band takes in half of each margin: 5 to 615 of 620 px, both ends included.
  EXPECT_FALSE(DetailsOverBand(4, 620, 10));
  EXPECT_TRUE(DetailsOverBand(615, 620, 10));
  EXPECT_FALSE(DetailsOverBand(616, 620, 10));
}

TEST(Timeline, BrowserRatioTextIgnoresTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the returned string, so the name is copied first.
  std::string saved = old ? old : "C";
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
  if (comma) {
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5");
  }
  EXPECT_EQ(BrowserRatioText(0.5), "0.500");
  EXPECT_EQ(BrowserRatioText(0.3335), "0.334");
  // The locale belongs to the whole process and GTEST_SKIP leaves the function, so restoring comes
  // first. Skipping last lets both texts be checked even without a comma locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) GTEST_SKIP() << "no comma-decimal locale installed";
}

TEST(Timeline, ControlPanelByProfile) {
  // Play 50x36, frame buttons 24x16, speed buttons 105x20, volume 100x20, loop 80x16.
  const TControlSizes z{50, 36, 24, 16, 105, 20, 100, 20, 80, 16};
  // Full: the frame row spans 105 px, the zoom pair meets in its middle, play
  // and stop under it by the row's own gap.
  TControlArrangement a = ControlPanelArrangement(true, z);
  EXPECT_EQ(a.PanelHeight, 132);
  // The extra parentheses stop the macro from splitting the braces at their commas.
  EXPECT_EQ(a.FramePrev, (TControlRect{4, 7, 24, 16}));
  EXPECT_EQ(a.FrameNext.Right(), 109);
  // The row runs from 4 to 109 and its middle, 56.5, is cut to 56. The 24 px button then starts at
  // 32, which makes the gap of 4 below.
  EXPECT_EQ(a.ZoomOut.Right(), 56);
  EXPECT_EQ(a.ZoomIn.Left, 56);
  const int gap = a.ZoomOut.Left - a.FramePrev.Right();
  EXPECT_EQ(gap, 4);
  EXPECT_EQ(a.Play, (TControlRect{4, 7 + 16 + gap, 50, 36}));
  EXPECT_EQ(a.Stop.Right(), 109);
  EXPECT_EQ(a.Stop.Top, a.Play.Top);
  EXPECT_EQ(a.PlaySpeed.Top, a.Play.Bottom() + 8);
  EXPECT_EQ(a.Volume.Left, 0);
  EXPECT_EQ(a.Volume.Top, a.PlaySpeed.Bottom() + 1);
  EXPECT_LE(a.Volume.Bottom(), a.PanelHeight);
  EXPECT_EQ(a.Loop.Top, 7);
  // Compact: one row; the panel is as high as the play button and its margins.
  a = ControlPanelArrangement(false, z);
  EXPECT_EQ(a.Play, (TControlRect{4, 7, 50, 36}));
  EXPECT_EQ(a.Stop.Left, 4 + 50 + 7);
  EXPECT_EQ(a.FramePrev.Left, a.Stop.Right() + 7);
  EXPECT_EQ(a.FrameNext.Left, a.FramePrev.Right());
  EXPECT_EQ(a.ZoomIn.Right(), a.FramePrev.Left + 105);
  EXPECT_EQ(a.ZoomOut.Right(), a.ZoomIn.Left);
  EXPECT_EQ(a.PlaySpeed.Left, a.FramePrev.Left);
  EXPECT_EQ(a.PlaySpeed.Bottom(), a.Play.Bottom());
  EXPECT_EQ(a.Loop.Left, a.PlaySpeed.Right() + 7);
  EXPECT_EQ(a.Volume.Bottom(), a.Play.Bottom());
  EXPECT_EQ(a.PanelHeight, 2 * 7 + 36);
  // The speed buttons end level with Play at 43 and start at 43 - 20 = 23, just enough room for 16
  // px buttons placed at 7.
  for (const TControlRect* r : {&a.FramePrev, &a.FrameNext, &a.ZoomOut, &a.ZoomIn})
    EXPECT_LE(r->Bottom(), a.PlaySpeed.Top) << "the buttons sit above the speed buttons";
}

TEST(Timeline, TimeZoneItems) {
  EXPECT_EQ(TimeZoneItemText(-12), "GMT-12");
  EXPECT_EQ(TimeZoneItemText(0), "GMT+0");
  EXPECT_EQ(TimeZoneItemText(12), "GMT+12");
  const double local = 3.0 / 24;  // a computer at UTC+3
  struct {
    const char* Text;
    double Shift;
  } cases[] = {
      {"GMT+0", -3.0 / 24},  // shown three hours before the stored local times
      {"GMT-12", -15.0 / 24},
      {"GMT+3", 0},
      {"GMT", -3.0 / 24},     // unreadable: hour 0
      {"GMT+3x", -3.0 / 24},
      {"", -3.0 / 24},
  };
  // The shift is the item's hour / 24 less the local offset: -12/24 - 3/24 = -15/24. Trailing text
  // spoils the whole item, so GMT+3x counts as hour 0, not 3.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(TimeZoneShift(c.Text, local), c.Shift) << c.Text;
}

}  // namespace
}  // namespace kamvor
