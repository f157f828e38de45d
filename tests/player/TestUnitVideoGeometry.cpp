/*
 * Checks how a video picture is placed in a panel: choosing a zoom, reading zooms from captions
 * and typed text, computing rectangles and naming a saved frame. Zoom and pan are inputs of
 * PlaceVideo, which returns the destination, its clip, the source and a corrected pan. A pan of
 * 0.5 is the centre, and the source is in fractions 0..1 of the decoded frame. Odd input such as
 * empty sizes, empty panels and NaN must still give finite results.
 */
#include "player/UnitVideoGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kamvor {
namespace {

TEST(VideoGeometry, ZoomCommandTable) {
  struct Case {
    const char* What;
    TZoomKind Kind;
    Extended ItemZoom;
    TVideoMode Mode;
    // Zoom counts only when Mode is Custom: the first row passes 7 from Letterbox and still ends
    // at 1.0.
    Extended Zoom, Step;
    int W, H, Wp, Hp;
    TVideoMode ExpMode;
    Extended ExpZoom;
  } cases[] = {
      // 1280 is not below 801: the search goes down to 0.5, the step makes 1.
      {"fit search, no snap from another mode", TZoomKind::ZoomIn, 0, TVideoMode::Letterbox, 7, 2, 1280, 720, 800,
       600, TVideoMode::Custom, 1.0},
      {"a small picture grows first", TZoomKind::ZoomIn, 0, TVideoMode::Stretch, 1, 2, 100, 100, 800, 600,
       TVideoMode::Custom, 8.0},
      {"zoom out from another mode only fits", TZoomKind::ZoomOut, 0, TVideoMode::Letterbox, 1, 2, 1280, 720, 800,
       600, TVideoMode::Custom, 0.5},
      // Fit = Min(800 / 1280, 600 / 720) = 0.625.
      {"below the fit stays Custom", TZoomKind::ZoomIn, 0, TVideoMode::Custom, 0.5, 1.2, 1280, 720, 800, 600,
       TVideoMode::Custom, 0.6},
      {"crossing the fit snaps, the zoom kept", TZoomKind::ZoomIn, 0, TVideoMode::Custom, 0.6, 1.2, 1280, 720, 800,
       600, TVideoMode::Letterbox, 0.72},
      {"crossing it downwards too", TZoomKind::ZoomOut, 0, TVideoMode::Custom, 0.72, 1.2, 1280, 720, 800, 600,
       TVideoMode::Letterbox, 0.6},
      {"800%", TZoomKind::Other, 8, TVideoMode::Letterbox, 1, 2, 1280, 720, 800, 600, TVideoMode::Custom, 8},
      {"10% from Custom: no snap", TZoomKind::Other, 0.1L, TVideoMode::Custom, 2, 2, 1280, 720, 800, 600,
       TVideoMode::Custom, 0.1},
      {"no size: from 1", TZoomKind::ZoomIn, 0, TVideoMode::Letterbox, 5, 2, 0, 0, 800, 600, TVideoMode::Custom, 2},
      {"no height: from 1", TZoomKind::ZoomOut, 0, TVideoMode::Letterbox, 5, 2, 640, 0, 800, 600,
       TVideoMode::Custom, 1},
      {"clamped above", TZoomKind::ZoomIn, 0, TVideoMode::Custom, 16, 2, 1280, 720, 800, 600, TVideoMode::Custom,
       16},
      {"clamped below", TZoomKind::ZoomOut, 0, TVideoMode::Custom, 0.02, 2, 1280, 720, 800, 600, TVideoMode::Custom,
       0.02},
      {"Other 2000 clamped", TZoomKind::Other, 20, TVideoMode::Custom, 1, 2, 1280, 720, 800, 600,
       TVideoMode::Custom, 16},
      {"an empty panel ends the search", TZoomKind::ZoomIn, 0, TVideoMode::Letterbox, 1, 2, 1280, 720, -5, 0,
       TVideoMode::Custom, 0.02},
  };
  for (const Case& c : cases) {
    // From another mode a fitting zoom is searched by factors of two, and only ZoomIn then adds
    // its step: 100 x 100 fits 800 x 600 at 4, since 8 would be 800 high, and the step makes 8.
    // From Custom the step applies to Zoom itself, and crossing the fit of 0.625 switches to
    // Letterbox, as 0.6 * 1.2 = 0.72 does.
    const TZoomResult r = ZoomCommand(c.Kind, c.ItemZoom, c.Mode, c.Zoom, c.Step, c.W, c.H, c.Wp, c.Hp);
    EXPECT_EQ(r.Mode, c.ExpMode) << c.What;
    EXPECT_NEAR(static_cast<double>(r.Zoom), static_cast<double>(c.ExpZoom), 1e-12) << c.What;
  }
}

TEST(VideoGeometry, CaptionsAndTypedZooms) {
  EXPECT_EQ(ZoomOfCaption("800%"), 8);
  EXPECT_NEAR(static_cast<double>(ZoomOfCaption("10%")), 0.1, 1e-15);
  // Text after the percent sign is ignored, so a padded and marked caption still reads as 100 %.
  EXPECT_EQ(ZoomOfCaption("100%                      *"), 1);
  EXPECT_EQ(ZoomOfCaption("abc%"), 1) << "unreadable: 100 %";
  EXPECT_EQ(ZoomOfOtherText("2000"), 20) << "clamped by the placement, not here";
  EXPECT_EQ(ClampVideoZoom(ZoomOfOtherText("2000")), 16);
  EXPECT_EQ(ZoomOfOtherText("abc"), 1);
  EXPECT_EQ(ZoomOfOtherText("37,5"), 0.375L);
  // NaN compares false with both bounds, so plain range tests would let it through; it has to come
  // out as the minimum.
  EXPECT_EQ(ClampVideoZoom(NAN), MinVideoZoom);

  struct {
    const char *In, *Suffix;
    bool Show;
    const char* Out;
  } suffixes[] = {
      {"Custom", "100%", true, "Custom (100%)"},
      {"Custom (100%)", "200%", true, "Custom (200%)"},
      {"Custom (200%)", "200%", false, "Custom"},
      {"Flip Vertical (VMR only)", "VMR only", true, "Flip Vertical (VMR only)"},  // never a second one
      {"(Letterbox) Fill in the window", "x", false, "(Letterbox) Fill in the window"},
  };
  // A bracketed text at the end is taken off before the new one is added, so repeated calls do not
  // pile up suffixes. Brackets at the start belong to the caption and stay.
  for (const auto& s : suffixes) EXPECT_EQ(CaptionWithSuffix(s.In, s.Suffix, s.Show), s.Out) << s.In;
}

// Holds for the rows that are not placed as well: the source edges stay inside 0..1, and neither
// they nor the pan become NaN or infinite.
void ExpectFinite(const TPlacement& P, const char* What) {
  for (float f : {P.Source.Left, P.Source.Top, P.Source.Right, P.Source.Bottom}) {
    EXPECT_TRUE(std::isfinite(f)) << What;
    EXPECT_GE(f, 0) << What;
    EXPECT_LE(f, 1) << What;
  }
  EXPECT_TRUE(std::isfinite(static_cast<double>(P.PanX)) && std::isfinite(static_cast<double>(P.PanY))) << What;
}

TEST(VideoGeometry, PlacementTable) {
  const TIntRect panel{0, 0, 800, 600};
  struct Case {
    const char* What;
    TVideoMode Mode;
    int W, H;
    TIntRect R;
    Extended Zoom, PanX, PanY;
    bool Placed;
    TIntRect Dest, Clip;
    // Edges are pixel indexes over the last index, not over the size: a picture 1280 wide placed
    // at -240 shows columns 240 to 1039 of 0..1279. One pixel would make that divisor 0, so its
    // row expects the whole picture.
    TSourceRect Source;
    // The pan after limiting: 5 is cut to 0.6875, because (0.6875 - 0.5) * 1280 = 240 moves the
    // left edge from -240 to exactly 0.
    Extended ExpPanX, ExpPanY;
  } cases[] = {
      {"Letterbox: the panel", TVideoMode::Letterbox, 1280, 720, panel, 1, 0.5, 0.5, true, panel, panel, {}, 0.5, 0.5},
      {"Stretch", TVideoMode::Stretch, 1280, 720, panel, 1, 0.5, 0.5, true, panel, panel, {}, 0.5, 0.5},
      {"NotLinear", TVideoMode::NotLinear, 1280, 720, panel, 1, 0.5, 0.5, true, panel, panel, {}, 0.5, 0.5},
      // 4:3 in 16:9: the width filled, 150 px cropped above and below.
      {"PanAndScan crops top and bottom equally", TVideoMode::PanAndScan, 640, 480, {0, 0, 1600, 900}, 1, 0.5, 0.5,
       true, {0, -150, 1600, 1050}, {0, 0, 1600, 900}, {0, 150.0f / 1199, 1, 1049.0f / 1199}, 0.5, 0.5},
      {"PanAndScan of a wide picture crops the sides", TVideoMode::PanAndScan, 1920, 800, {0, 0, 800, 600}, 1, 0.5,
       0.5, true, {-320, 0, 1120, 600}, {0, 0, 800, 600}, {320.0f / 1439, 0, 1119.0f / 1439, 1}, 0.5, 0.5},
      {"Custom 100% centred", TVideoMode::Custom, 1280, 720, panel, 1, 0.5, 0.5, true, {-240, -60, 1040, 660}, panel,
       {240.0f / 1279, 60.0f / 719, 1039.0f / 1279, 659.0f / 719}, 0.5, 0.5},
      // The window stays inside the picture: its edge meets the picture's.
      {"Custom dragged far right", TVideoMode::Custom, 1280, 720, panel, 1, 5, 0.5, true, {0, -60, 1280, 660}, panel,
       {0, 60.0f / 719, 799.0f / 1279, 659.0f / 719}, 0.6875, 0.5},
      {"Custom dragged far left and up", TVideoMode::Custom, 1280, 720, panel, 1, -3, 9, true, {-480, 0, 800, 720},
       panel, {480.0f / 1279, 0, 1, 599.0f / 719}, 0.3125, 1 - 300.0L / 720},
      {"Custom smaller than the panel stays centred", TVideoMode::Custom, 320, 240, panel, 1, 0.9, 0.1, true,
       {240, 180, 560, 420}, {240, 180, 560, 420}, {}, 0.5, 0.5},
      // Only one axis larger: the clip shrinks on the other axis only.
      {"Custom wide in height, narrow in width", TVideoMode::Custom, 320, 1200, panel, 1, 0.5, 0.5, true,
       {240, -300, 560, 900}, {240, 0, 560, 600}, {0, 300.0f / 1199, 1, 899.0f / 1199}, 0.5, 0.5},
      {"no size", TVideoMode::Custom, 0, 0, panel, 2, 0.5, 0.5, false, panel, panel, {}, 0.5, 0.5},
      {"no height", TVideoMode::Letterbox, 640, 0, panel, 2, 0.5, 0.5, false, panel, panel, {}, 0.5, 0.5},
      {"empty panel", TVideoMode::Letterbox, 640, 480, {0, 0, 0, 600}, 1, 0.5, 0.5, false, {0, 0, 0, 600},
       {0, 0, 0, 600}, {}, 0.5, 0.5},
      // A destination one pixel wide and high: the whole picture as source.
      {"one pixel", TVideoMode::Custom, 2, 2, {0, 0, 801, 601}, 0.5, 0.5, 0.5, true, {400, 300, 401, 301},
       {400, 300, 401, 301}, {0, 0, 1, 1}, 0.5, 0.5},
      {"under one pixel", TVideoMode::Custom, 1, 1, panel, 0.02, 0.5, 0.5, false, {400, 300, 400, 300},
       {400, 300, 400, 300}, {0, 0, 1, 1}, 0.5, 0.5},
  };
  for (const Case& c : cases) {
    // PanAndScan fills the panel and crops evenly: 1920 x 800 at 600 high is 1440 wide, so 320 px
    // go on each side. A 1 x 1 picture at 0.02 has no whole pixel left and is not placed.
    const TPlacement p = PlaceVideo(c.Mode, c.W, c.H, c.R, c.Zoom, c.PanX, c.PanY);
    EXPECT_EQ(p.Placed, c.Placed) << c.What;
    EXPECT_EQ(p.VideoDest, c.Dest) << c.What;
    EXPECT_EQ(p.VideoClip, c.Clip) << c.What;
    EXPECT_FLOAT_EQ(p.Source.Left, c.Source.Left) << c.What;
    EXPECT_FLOAT_EQ(p.Source.Top, c.Source.Top) << c.What;
    EXPECT_FLOAT_EQ(p.Source.Right, c.Source.Right) << c.What;
    EXPECT_FLOAT_EQ(p.Source.Bottom, c.Source.Bottom) << c.What;
    EXPECT_NEAR(static_cast<double>(p.PanX), static_cast<double>(c.ExpPanX), 1e-12) << c.What;
    EXPECT_NEAR(static_cast<double>(p.PanY), static_cast<double>(c.ExpPanY), 1e-12) << c.What;
    ExpectFinite(p, c.What);
  }
}

TEST(VideoGeometry, AnamorphicPictureAtTheRightEdge) {
  // 720 x 576 at 64:45 zooms as 1024 x 576; the source stays in fractions of
  // the decoded frame, so the right edge is its last column, not beyond it.
  const int W = AspectWidth(720, 576, 1024, 576);
  EXPECT_EQ(W, 1024);
  // Only the ratio counts: 576 * 16 / 9 = 1024 as well. A ratio of 0:0 falls back to the decoded
  // width.
  EXPECT_EQ(AspectWidth(720, 576, 16, 9), 1024);
  EXPECT_EQ(AspectWidth(720, 576, 0, 0), 720);
  const TPlacement p = PlaceVideo(TVideoMode::Custom, W, 576, {0, 0, 800, 600}, 2, -1, 0.5);
  EXPECT_FLOAT_EQ(p.Source.Right, 1);
  EXPECT_EQ(p.VideoDest.Right, 800);
  // At zoom 2 the picture is 2048 wide and the limited pan ends it at 800, so the left edge is
  // 1248 / 2047. The expected value divides by 2048 instead, hence the loose tolerance.
  EXPECT_NEAR(p.Source.Left, 1 - 800.0 / 2048, 1e-3);
  EXPECT_EQ(PanBy(0.5, 10, 0), 0.5) << "no destination: the pan stays";
  EXPECT_EQ(PanBy(0.5, 100, 400), 0.75);
}

TEST(VideoGeometry, NonLinearStretchIsMonotonicAndKeepsTheCentre) {
  for (Extended r : {0.5L, 1.0L, 4.0L / 3, 16.0L / 9 / (4.0L / 3), 3.0L}) {
    EXPECT_EQ(NonLinearSource(0, r), 0);
    EXPECT_EQ(NonLinearSource(1, r), 1);
    EXPECT_NEAR(static_cast<double>(NonLinearSource(0.5, r)), 0.5, 1e-15);
    // Starts below 0 so that the first sample, which is 0, passes the strict comparison.
    Extended last = -1;
    for (int i = 0; i <= 100; ++i) {
      const Extended s = NonLinearSource(i / 100.0L, r);
      EXPECT_GT(s, last) << static_cast<double>(r);
      last = s;
    }
    // Slope r at the centre: a source pixel keeps its shape there.
    const Extended h = 1e-6L;
    EXPECT_NEAR(static_cast<double>((NonLinearSource(0.5L + h, r) - NonLinearSource(0.5L - h, r)) / (2 * h)),
                static_cast<double>(r), 1e-4);
  }
  EXPECT_EQ(NonLinearSource(0.25, 1), 0.25L) << "no stretch: linear";
  // A ratio that is not a number falls back to the linear mapping.
  EXPECT_EQ(NonLinearSource(0.25, NAN), 0.25L);
}

TEST(VideoGeometry, SavedPictureNames) {
  // 0.5 of 10:00:00-10:02:00 on 31 Dec 2016: 10:01:00 and 60 000 ms in.
  const TDateTime dt = EncodeDateTime(2016, 12, 31, 10, 1, 0);
  struct {
    const char* Locale;
    const char* Prefix;
    std::int64_t Ms;
    const char* Name;
  } cases[] = {
      {"en_US.UTF-8", "Frame", 60000, "Frame 12-31-2016 10-01-00 AM (12-01-00 AM.000).jpg"},
      {"ru_RU.UTF-8", "Window", 60123, "Window 31.12.2016 10-01-00 (00-01-00.123).jpg"},
      {"C", "Frame", 3723004, "Frame 12-31-16 10-01-00 (01-02-03.004).jpg"},
  };
  for (const auto& c : cases) {
    // A separate locale object leaves the process locale untouched. newlocale returns null for a
    // locale that is not installed; that fails the test, but the remaining rows still run.
    locale_t loc = newlocale(LC_ALL_MASK, c.Locale, nullptr);
    if (!loc) {
      ADD_FAILURE() << c.Locale << " is not built (LOCPATH)";
      continue;
    }
    // 3723004 ms is 1 h 2 min 3 s and 4 ms. The elapsed time is written like a time of day, so one
    // minute in a 12-hour locale reads 12-01-00 AM.
    const std::string name = SavedPictureName(c.Prefix, dt, c.Ms, loc);
    EXPECT_EQ(name, c.Name) << c.Locale;
    // A slash left over from the locale's date format would act as a directory separator in the
    // path.
    EXPECT_EQ(name.find('/'), std::string::npos) << c.Locale;
    freelocale(loc);
  }
}

}  // namespace
}  // namespace kamvor
