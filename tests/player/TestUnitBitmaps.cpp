/*
 * Checks the player's instrument texts, the layout of the seek bar's two scales, and the drawn
 * seek bar, speedometer, compass and G display. Texts and layout are tested as plain functions,
 * the layout with fixed fake font metrics, so pixel positions can be worked out by hand. The drawn
 * instruments paint into a TBS_Image and are checked by reading pixels. Each keeps a Background
 * without the moving parts, and the Picture shows it with cursor, needle or dots on top; the two
 * are equal when there is nothing to show. On the seek bar DrawTimeline must come before
 * DrawCursor, since it sets the window the cursor is placed in.
 */
#include <QImage>

#include <gtest/gtest.h>

#include "InstrumentScenes.h"
#include "player/UnitBitmaps.h"

using namespace kamvor;
using kamvor::test::FakeMetrics;
using kamvor::test::PinnedColours;

namespace {

bool IsRed(QRgb C) { return qRed(C) > 200 && qGreen(C) < 120 && qBlue(C) < 120; }
// The needle is pure red; the dial's red scale is not.
bool IsNeedle(QRgb C) { return C == qRgb(255, 0, 0); }
bool IsBlue(QRgb C) { return qBlue(C) > 200 && qRed(C) < 120 && qGreen(C) < 120; }
// The rectangle is half-open: column X1 and row Y1 are not counted, so an image's width and height
// can be passed as they are.
int CountIf(const QImage& I, bool (*Pred)(QRgb), int X0, int Y0, int X1, int Y1) {
  int N = 0;
  for (int y = Y0; y < Y1; ++y)
    for (int x = X0; x < X1; ++x) N += Pred(I.pixel(x, y));
  return N;
}

// The row starts 25 s past a minute, so the first whole clock minute lies 35 s into it. The clock
// tick tests depend on this offset.
const TDateTime Row0 = EncodeDateTime(2026, 5, 17, 10, 30, 25);
constexpr Extended Minute = 1.0L / 1440;

}  // namespace

// ---- texts ------------------------------------------------------------------------

TEST(SpeedTexts, SpeedRoundsHalvesToEven) {
  // A tie goes to the even neighbour: 2.5 gives 2 where rounding half up would give 3, while 3.5
  // gives 4 either way.
  EXPECT_EQ(SpeedText(2.5L), "2");
  EXPECT_EQ(SpeedText(3.5L), "4");
  EXPECT_EQ(SpeedText(0), "0");
  EXPECT_EQ(SpeedText(179.6L), "180");
}

TEST(SpeedTexts, DistanceTable) {
  struct Case {
    int Digits;
    Extended Distance;
    const char* Text;
  };
  // Digits is the number of decimals. Thousands are set apart by a space up to six digits, but
  // 1234567 stays ungrouped. Rounding comes before grouping: 999.5 first becomes 1000 and then "1
  // 000".
  const Case Cases[] = {{0, 0, "0"},          {0, 999, "999"},         {0, 1234, "1 234"},
                        {0, 12345, "12 345"}, {0, 123456, "123 456"},  {0, 1234567, "1234567"},
                        {0, 999.5L, "1 000"}, {3, 1.5L, "1.500"},      {3, 12.345L, "12.345"},
                        {1, 0.04L, "0.0"}};
  for (const Case& C : Cases) EXPECT_EQ(DistanceText(C.Digits, C.Distance), C.Text) << C.Distance;
}

TEST(SeekTexts, CursorTextAtEachPrecision) {
  // The first argument is the number of decimals, the second is milliseconds: 62345 is 1 min 2.345
  // s. Decimals keep their leading zeros, so 62005 ends in ".005", and the hour appears once there
  // is one, with the minutes then padded to two digits.
  EXPECT_EQ(SeekCursorText(0, 62345), "1:02");
  EXPECT_EQ(SeekCursorText(1, 62345), "1:02.3");
  EXPECT_EQ(SeekCursorText(2, 62345), "1:02.34");
  EXPECT_EQ(SeekCursorText(3, 62345), "1:02.345");
  EXPECT_EQ(SeekCursorText(2, 62005), "1:02.00");
  EXPECT_EQ(SeekCursorText(3, 62005), "1:02.005");
  EXPECT_EQ(SeekCursorText(0, 3723000), "1:02:03");
}

TEST(SeekTexts, LocaleTimeTextHasNoZoneAndRoundsToMilliseconds) {
  // 10:30:59.9996 is 10:31:00 once rounded to milliseconds.
  EXPECT_EQ(LocaleTimeText(Row0), "10:30:25");
  EXPECT_EQ(LocaleTimeText(Row0 + 34.9996 / 86400), "10:31:00");
}

// ---- seek-bar layout ----------------------------------------------------------------

namespace {

// With the fake metrics (6 px a character) and Margin 28, a 600-pixel bar
// has Span 544: 17 minute labels (32 px) and 8 clock labels (68 px) fit.
TSeekLayout Layout(int Width, Extended Minutes, Extended From = 0, Extended To = 1,
                   const TTimeText& Text = LocaleTimeText) {
  // Minutes is the length of the whole row, while From and To are fractions of it: 0.0375 of a
  // 40-minute row is 90 s.
  return SeekScaleLayout(FakeMetrics(), Width, 28, Row0, Row0 + Minutes * Minute, From, To, Text);
}

}  // namespace

TEST(SeekLayout, StepSelection) {
  struct Case {
    Extended Minutes;
    bool Fine;
    std::int64_t UpperStep;
  };
  // With 17 labels to fit, 17 minutes still take a one-minute step, 18 need two, and 40 need three
  // because 40 / 17 is about 2.4. Below four minutes the scale turns fine and steps in whole
  // seconds: 3 min 59 s gets 22 s steps, about 50 px apart.
  const Case Cases[] = {{10, false, 60000},          {40, false, 180000},
                        {17, false, 60000},          {18, false, 120000},
                        {4, false, 60000},           {3 + 59.0L / 60, true, 22000},
                        {0.5L, true, 3000}};
  for (const Case& C : Cases) {
    const TSeekLayout L = Layout(600, C.Minutes);
    EXPECT_TRUE(L.HasScales);
    EXPECT_EQ(L.Fine, C.Fine) << C.Minutes;
    EXPECT_EQ(L.Upper.StepMs, C.UpperStep) << C.Minutes;
  }
}

TEST(SeekLayout, FineWindowLabelsMinutesAndSeconds) {
  // A fine scale writes minutes and seconds, a coarse one only the minute number. The first tick
  // sits at X 28, the margin, because the window opens at the row's start.
  const TSeekLayout L = Layout(600, 3 + 59.0L / 60);
  ASSERT_GE(L.Upper.Ticks.size(), 3u);
  EXPECT_EQ(L.Upper.Ticks[0].Label, "0:00");
  EXPECT_EQ(L.Upper.Ticks[0].X, 28);
  EXPECT_EQ(L.Upper.Ticks[1].Label, "0:22");
  EXPECT_EQ(L.Upper.Ticks[2].Label, "0:44");
  const TSeekLayout Coarse = Layout(600, 10);
  EXPECT_EQ(Coarse.Upper.Ticks[1].Label, "1");
}

TEST(SeekLayout, UpperScaleStartsAtTheFirstWholeStepOfTheWindow) {
  // 90 s .. 20 min into a 40-minute row: a 2-minute step, the first tick at
  // 2 minutes, 30 s right of the band's start.
  const TSeekLayout L = Layout(600, 40, 0.0375L, 0.5L);
  ASSERT_FALSE(L.Upper.Ticks.empty());
  EXPECT_EQ(L.Upper.StepMs, 120000);
  EXPECT_EQ(L.Upper.Ticks[0].Label, "2");
  // The window is 1110 s long and spread over 544 px. The 2-minute tick is 30 s in: 30000 * 544 /
  // 1110000 is 14.7, rounded to 15, so X is 43.
  EXPECT_EQ(L.Upper.Ticks[0].X, 28 + static_cast<int>(RoundHalfEven(30000.0L * 544 / 1110000)));
  EXPECT_EQ(L.Upper.Ticks.back().Label, "18");  // 20 min is the window's end, not drawn
}

TEST(SeekLayout, ClockTicksFallOnWholeMinutes) {
  // 736 pixels: Span 680 holds 10 clock labels, so the step is one minute.
  const TSeekLayout L = Layout(736, 10);
  EXPECT_EQ(L.Lower.StepMs, 60000);
  ASSERT_EQ(L.Lower.Ticks.size(), 10u);
  EXPECT_EQ(L.Lower.Ticks[0].Label, "10:31:00");
  EXPECT_EQ(L.Lower.Ticks[1].Label, "10:32:00");
  EXPECT_EQ(L.Lower.Ticks[9].Label, "10:40:00");
  // 10:31:00 is 35 s after the row's start: 35000 * 680 / 600000 is 39.7, rounded to 40, so X is
  // 68. The row ends at 10:40:25, which makes 10:40:00 the tenth and last tick.
  EXPECT_EQ(L.Lower.Ticks[0].X, 28 + static_cast<int>(RoundHalfEven(35000.0L * 680 / 600000)));
}

TEST(SeekLayout, ALabelWithoutRoomSuppressesItsTick) {
  // Clock labels 90 px wide, ticks 68 px apart: every other one is left out.
  const TSeekLayout L = Layout(736, 10, 0, 1, [](TDateTime) { return std::string(15, 'x'); });
  // Fifteen characters of 6 px make the 90 px label. Half of the ten ticks remain, each 2 * 68 =
  // 136 px from the last one kept.
  ASSERT_EQ(L.Lower.Ticks.size(), 5u);
  for (std::size_t k = 1; k < L.Lower.Ticks.size(); ++k)
    EXPECT_EQ(L.Lower.Ticks[k].X - L.Lower.Ticks[k - 1].X, 136);
}

// An empty window, a reversed one and a row of zero length are all reported through HasScales.
TEST(SeekLayout, NoWindowNoScales) {
  EXPECT_FALSE(Layout(600, 10, 0.5L, 0.5L).HasScales);
  EXPECT_FALSE(Layout(600, 10, 0.6L, 0.5L).HasScales);
  EXPECT_FALSE(Layout(600, 0).HasScales);
}

TEST(SeekLayout, AHugeRowDoesNotHang) {
  // A broken end time a million days on: the step is found at once.
  const TSeekLayout L = Layout(600, 1440.0L * 1e6);
  EXPECT_TRUE(L.HasScales);
  // At most 17 steps fit into the bar, and 17 steps have 18 ends.
  EXPECT_LE(L.Upper.Ticks.size(), 18u);
}

// ---- seek bar drawn ---------------------------------------------------------------

namespace {

// The image is sized before the bitmap is built on it, and it is declared first so that it
// outlives the object drawing into it.
struct SeekFixture {
  TBS_Image Img;
  std::unique_ptr<TSeekBitmap> B;
  explicit SeekFixture(int W = 600) {
    Img.resize(W, 40);
    B = std::make_unique<TSeekBitmap>(&Img);
  }
};

}  // namespace

TEST(SeekBitmap, MarginFromTheFont) {
  SeekFixture F;
  QImage I(10, 10, QImage::Format_RGB32);
  GdiCanvas C(I);
  C.SetFont(InstrumentFont(8));
  // Half a clock text plus 4 px. The expected value is measured with the same font, so the test
  // does not depend on which fonts are installed.
  EXPECT_EQ(F.B->Margin, C.TextWidth("99:99:99") / 2 + 4);
  EXPECT_EQ(F.B->BandHeight, 10);
}

TEST(SeekBitmap, MarkColoursAndOrder) {
  SeekFixture F;
  const int M = F.B->Margin, H = 40;
  // Marks come as pairs of start and end, in pixels from the margin, with the end excluded: the
  // gap 35 to 45 colours column 44 but not 45. The lists overlap so that the painting order shows.
  const std::vector<int> Special{20, 30}, AB{25, 40}, TwoGaps{35, 45, 50, 48};
  F.B->DrawTimeline(TwoGaps, Special, Row0, Row0 + 10 * Minute, 0, 0, AB);
  const QImage& I = F.B->Background;
  const QRgb Face = PinnedColours.BtnFace.rgb(), Yellow = qRgb(255, 255, 0);
  EXPECT_EQ(I.pixel(M + 20, 0), Yellow);
  EXPECT_EQ(I.pixel(M + 24, H - 1), Yellow);
  EXPECT_EQ(I.pixel(M + 27, 0), PinnedColours.Highlight.rgb());  // AB over Special
  EXPECT_EQ(I.pixel(M + 36, 0), qRgb(200, 200, 200));           // Gaps over AB
  EXPECT_EQ(I.pixel(M + 44, H - 1), qRgb(200, 200, 200));
  EXPECT_EQ(I.pixel(M + 45, 0), Face);
  // x2 <= x1 is a one-pixel gap: a line in the dark colour (two gaps), without
  // the bottom pixel.
  EXPECT_EQ(I.pixel(M + 50, 0), qRgb(100, 100, 100));
  EXPECT_EQ(I.pixel(M + 50, H - 2), qRgb(100, 100, 100));
  EXPECT_EQ(I.pixel(M + 50, H - 1), Face);
  EXPECT_EQ(I.pixel(M + 51, 0), Face);
  // Three gaps: the light colour.
  const std::vector<int> ThreeGaps{10, 11, 60, 61, 70, 71};
  F.B->DrawTimeline(ThreeGaps, {}, Row0, Row0 + 10 * Minute, 0, 0, {});
  EXPECT_EQ(F.B->Background.pixel(M + 10, 0), qRgb(200, 200, 200));
  // A single gap is dark, as with two. The same column was light a moment ago, so the new timeline
  // paints over the old mark.
  const std::vector<int> OneGap{10, 11};
  F.B->DrawTimeline(OneGap, {}, Row0, Row0 + 10 * Minute, 0, 0, {});
  EXPECT_EQ(F.B->Background.pixel(M + 10, 0), qRgb(100, 100, 100));
  // The band covers the middle of the marks.
  EXPECT_EQ(F.B->Background.pixel(M + 10, H / 2), PinnedColours.BtnShadow.rgb());
}

TEST(SeekBitmap, CursorBoxesKnobAndLine) {
  SeekFixture F;
  const int M = F.B->Margin, W = 600, H = 40;
  F.B->DrawTimeline({}, {}, Row0, Row0 + 10 * Minute, 0.2L, 0.6L, {});
  F.B->DrawCursor(1, 0.4L);
  // Position 0.4 lies halfway through the window 0.2 to 0.6, so the cursor belongs in the middle
  // of the band, not at 0.4 of its width.
  const int X = static_cast<int>(RoundHalfEven((W - 2 * M) * 0.5L)) + M;
  EXPECT_EQ(F.B->CursorX, X);
  const QImage& I = F.Img.Picture;
  // The band is 10 px high around the middle row, so 6 px away is just clear of it.
  EXPECT_EQ(I.pixel(X, H / 2 - 6), qRgb(0, 0, 0));          // line above the band
  EXPECT_EQ(I.pixel(X, H / 2 + 6), qRgb(0, 0, 0));          // and below it
  EXPECT_EQ(I.pixel(X, 0), qRgb(100, 100, 100));            // upper box edge
  EXPECT_EQ(I.pixel(X, H - 1), qRgb(100, 100, 100));        // lower box edge
  EXPECT_EQ(I.pixel(X, H / 2), PinnedColours.BtnHighlight.rgb());  // knob
  EXPECT_EQ(I.pixel(X - 5, H / 2), qRgb(0, 0, 0));
  // The background keeps no cursor.
  EXPECT_EQ(F.B->Background.pixel(X, 0), F.B->Background.pixel(X - 30, 0));
}

TEST(SeekBitmap, NoCursorOutsideTheBandOrWithoutAWindow) {
  {
    SeekFixture F;
    F.B->DrawTimeline({}, {}, Row0, Row0 + 10 * Minute, 0.2L, 0.6L, {});
    // 0.7 is a valid place in the row but lies past the window's end at 0.6. CursorX stays 0 when
    // no cursor is shown.
    F.B->DrawCursor(0, 0.7L);
    EXPECT_EQ(F.Img.Picture, F.B->Background);
    EXPECT_EQ(F.B->CursorX, 0);
  }
  {
    // An empty window on a bar exactly 2 * Margin wide: a cursor would land in
    // the band if the missing window were not checked.
    SeekFixture Probe;
    // Probe serves only to learn the margin, which the font decides. The second bar then has a
    // band of zero width, where every position would map to the margin.
    SeekFixture F(2 * Probe.B->Margin);
    F.B->DrawTimeline({}, {}, Row0, Row0 + 10 * Minute, 0.5L, 0.5L, {});
    F.B->DrawCursor(0, 0.5L);
    EXPECT_EQ(F.Img.Picture, F.B->Background);
    EXPECT_EQ(F.B->CursorX, 0);
  }
  {
    SeekFixture F;  // before any timeline
    F.B->DrawCursor(0, 0.5L);
    EXPECT_EQ(F.B->CursorX, 0);
  }
}

TEST(SeekBitmap, PositionFromXClampsAndFindsTheKnob) {
  SeekFixture F;
  const int M = F.B->Margin, W = 600;
  F.B->DrawTimeline({}, {}, Row0, Row0 + 10 * Minute, 0.2L, 0.6L, {});
  F.B->DrawCursor(0, 0.4L);
  const int X = F.B->CursorX;
  // Starts as true, so the first EXPECT_FALSE also proves that the call writes the flag.
  bool OnKnob = true;
  EXPECT_DOUBLE_EQ(static_cast<double>(F.B->PositionFromX(0, OnKnob)), 0.2);
  EXPECT_FALSE(OnKnob);
  // Pixels in the margins clamp to the ends of the visible window, here 0.2 and 0.6, not to 0 and
  // 1.
  EXPECT_DOUBLE_EQ(static_cast<double>(F.B->PositionFromX(W - 1, OnKnob)), 0.6);
  EXPECT_DOUBLE_EQ(static_cast<double>(F.B->PositionFromX(M, OnKnob)), 0.2);
  // One pixel is worth roughly 0.0007 of the row here, so the tolerance allows for an error of
  // about one pixel.
  EXPECT_NEAR(static_cast<double>(F.B->PositionFromX(M + (W - 2 * M) / 2, OnKnob)), 0.4, 1e-3);
  // The knob can be grabbed up to 4 px either side of CursorX; its black edge at 5 px no longer
  // counts.
  for (int D : {-4, 0, 4}) {
    F.B->PositionFromX(X + D, OnKnob);
    EXPECT_TRUE(OnKnob) << D;
  }
  for (int D : {-5, 5}) {
    F.B->PositionFromX(X + D, OnKnob);
    EXPECT_FALSE(OnKnob) << D;
  }
}

// ---- speedometer ------------------------------------------------------------------

TEST(SpeedBitmap, NeedleTips) {
  struct Case {
    Extended Speed;
    int X, Y, OutX, OutY;
  };
  // The needle turns about (67, 67) with a length of 60 px, one degree per km/h: 0 points left, 90
  // up, 180 right. The second point of each case lies 2 px past the tip and proves that the needle
  // ends there.
  const Case Cases[] = {{0, 7, 67, 5, 67}, {90, 67, 7, 67, 5}, {180, 127, 67, 129, 67}};
  for (const Case& C : Cases) {
    TBS_Image Img;
    TSpeedBitmap B(&Img);
    B.DrawValues(0, C.Speed, -1, 0);
    EXPECT_TRUE(IsNeedle(Img.Picture.pixel(C.X, C.Y))) << C.Speed;
    EXPECT_FALSE(IsNeedle(Img.Picture.pixel(C.OutX, C.OutY))) << C.Speed;
  }
}

TEST(SpeedBitmap, IdleDrawsNoNeedleNorTexts) {
  TBS_Image Img;
  TSpeedBitmap B(&Img);
  // The image was never sized by the test: the constructor gives it the dial's own size.
  EXPECT_EQ(Img.size(), QSize(134, 100));
  // The corners took the panel colour, the dial did not.
  EXPECT_EQ(B.Background.pixel(0, 0), PinnedColours.BtnFace.rgb());
  EXPECT_EQ(B.Background.pixel(133, 99), PinnedColours.BtnFace.rgb());
  EXPECT_NE(B.Background.pixel(67, 30), PinnedColours.BtnFace.rgb());
  // A speed of -1 means none is known, unlike 0, which draws the needle at the left end.
  B.DrawValues(0, -1, -1, 0);
  const QImage& I = Img.Picture;
  EXPECT_EQ(CountIf(I, IsNeedle, 0, 0, 134, 100), 0);
  // The three boxes are empty inside.
  auto Dark = [](QRgb C) { return qGray(C) < 128; };
  int DarkInside = 0;
  for (const QRect& R : {QRect(40, 58, 54, 34), QRect(45, 42, 44, 8), QRect(53, 28, 28, 6)})
    for (int y = R.top(); y <= R.bottom(); ++y)
      for (int x = R.left(); x <= R.right(); ++x) DarkInside += Dark(I.pixel(x, y));
  EXPECT_EQ(DarkInside, 0);
  // A negative altitude is written, a zero one is not.
  B.DrawValues(0, -1, -1, -12);
  // Only the topmost of the three boxes is scanned this time, since that is where the altitude is
  // written.
  DarkInside = 0;
  for (int y = 28; y <= 34; ++y)
    for (int x = 53; x <= 80; ++x) DarkInside += Dark(Img.Picture.pixel(x, y));
  EXPECT_GT(DarkInside, 5);
}

// ---- compass ------------------------------------------------------------------------

TEST(AzimutBitmap, BlueTipPointsNorthRelativeToTravel) {
  // The order runs counter-clockwise, so adding 2 modulo 4 gives the opposite side. Reordering the
  // names would break that.
  enum Side { Up, Left, Down, Right };
  struct Case {
    Extended Course;
    Side Blue;
  };
  // The top of the dial is the direction of travel. Heading east, at 90, north is to the left.
  const Case Cases[] = {{0, Up}, {90, Left}, {180, Down}, {270, Right}};
  for (const Case& C : Cases) {
    TBS_Image Img;
    Img.resize(73, 49);
    TAzimutBitmap B(&Img);
    B.DrawAzimut(C.Course);
    const QImage& I = Img.Picture;
    // The areas stop short of the centre at (36, 24), leaving the hub and the needle's middle out,
    // so each half of the needle is counted on its own side.
    auto Count = [&](bool (*P)(QRgb), Side S) {
      switch (S) {
        case Up: return CountIf(I, P, 0, 0, 73, 22);
        case Down: return CountIf(I, P, 0, 27, 73, 49);
        case Left: return CountIf(I, P, 0, 0, 34, 49);
        case Right: return CountIf(I, P, 39, 0, 73, 49);
      }
      return 0;
    };
    const Side Opposite = static_cast<Side>((C.Blue + 2) % 4);
    EXPECT_GT(Count(IsBlue, C.Blue), 20) << C.Course;
    EXPECT_EQ(Count(IsBlue, Opposite), 0) << C.Course;
    EXPECT_GT(Count(IsRed, Opposite), 20) << C.Course;
    EXPECT_EQ(Count(IsRed, C.Blue), 0) << C.Course;
  }
}

TEST(AzimutBitmap, UnknownCourseShowsOnlyTheMarkAndTheHub) {
  TBS_Image Img;
  Img.resize(73, 49);
  TAzimutBitmap B(&Img);
  B.DrawAzimut(-1);
  const QImage& I = Img.Picture;
  EXPECT_EQ(CountIf(I, IsRed, 0, 0, 73, 49) + CountIf(I, IsBlue, 0, 0, 73, 49), 0);
  EXPECT_EQ(I.pixel(36, 10), qRgb(0, 0, 0));  // heading line
  EXPECT_EQ(I.pixel(36, 24), qRgb(0, 0, 0));  // hub
  EXPECT_EQ(I.pixel(46, 9), qRgb(255, 255, 255));  // no course box
  // Course 0 is a real heading, due north, so the box appears; only the negative value stands for
  // unknown.
  B.DrawAzimut(0);
  EXPECT_EQ(Img.Picture.pixel(46, 9), qRgb(0, 0, 0));  // its top edge
  // The ellipse: grey then black outline on the panel colour.
  EXPECT_EQ(B.Background.pixel(0, 0), PinnedColours.BtnFace.rgb());
  EXPECT_EQ(B.Background.pixel(36, 24), qRgb(255, 255, 255));
}

// ---- G display ------------------------------------------------------------------------

TEST(GSensorBitmap, Geometry) {
  TBS_Image Img;
  Img.resize(65, 65);
  TGSensorBitmap B(&Img);
  // L is the pixels per g along the straight axes. D is the shift in both x and y for the slanting
  // Y axis, close to 22 / sqrt(2) = 15.6. The three points are where the dots rest at zero.
  EXPECT_EQ(B.L, 22);
  EXPECT_EQ(B.D, 16);
  EXPECT_EQ(QPoint(B.Cx, B.Cy), QPoint(29, 60));
  EXPECT_EQ(QPoint(B.Yx, B.Yy), QPoint(25, 25));
  EXPECT_EQ(QPoint(B.Zx, B.Zy), QPoint(60, 29));
}

TEST(GSensorBitmap, DotsAtTheirPlaces) {
  struct Case {
    Extended X, Y, Z;
    QPoint DX, DY, DZ;
  };
  // In the second case X = 1 moves its dot from 29 to 29 - 22 = 7, Y = 0.5 moves by 8 px to (17,
  // 33), and Z = -1 rises from 29 to 7. Negative X and Y and positive Z go the other way.
  const Case Cases[] = {
      {0, 0, 0, {29, 60}, {25, 25}, {60, 29}},
      {1, 0.5L, -1, {7, 60}, {17, 33}, {60, 7}},   // X left, Y towards the lower left, Z up
      {-0.5L, -1, 0.5L, {40, 60}, {41, 9}, {60, 40}},
  };
  for (const Case& C : Cases) {
    TBS_Image Img;
    Img.resize(65, 65);
    TGSensorBitmap B(&Img);
    B.DrawAcceleration(C.X, C.Y, C.Z, 0);
    const QImage& I = Img.Picture;
    for (QPoint P : {C.DX, C.DY, C.DZ}) {
      // Each dot is white at its centre with black 2 px out, so both a missing dot and one that is
      // slightly off fail.
      EXPECT_EQ(I.pixel(P), qRgb(255, 255, 255)) << P.x() << "," << P.y();
      EXPECT_EQ(I.pixel(P.x() - 2, P.y()), qRgb(0, 0, 0)) << P.x() << "," << P.y();
      EXPECT_EQ(I.pixel(P.x() + 2, P.y()), qRgb(0, 0, 0)) << P.x() << "," << P.y();
      EXPECT_EQ(I.pixel(P.x(), P.y() - 2), qRgb(0, 0, 0)) << P.x() << "," << P.y();
    }
  }
}

TEST(GSensorBitmap, TenGIdleEqualsTheBackground) {
  TBS_Image Img;
  Img.resize(65, 65);
  TGSensorBitmap B(&Img);
  // A reading of 10 on the three axes draws no dots, so the picture is the bare background.
  B.DrawAcceleration(10, 10, 10, 0);
  EXPECT_EQ(Img.Picture, B.Background);
  // The axis centres show the black axes there.
  EXPECT_EQ(B.Background.pixel(29, 60), qRgb(0, 0, 0));
  // A dot resting at zero would be white at these points, so black shows that none was painted
  // into the background.
  EXPECT_EQ(B.Background.pixel(60, 29), qRgb(0, 0, 0));
}
