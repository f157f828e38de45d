#include <QLocale>

#include <gtest/gtest.h>

#include "InstrumentScenes.h"
#include "player/UnitGraphics.h"

using namespace kamvor;
using kamvor::test::FakeMetrics;

namespace {

TGraphicItem Col(Extended Min, Extended Max, TDateTime First = 0) { return {Min, Max, 1, First}; }

TGraphGeometry Geo(int H, Extended Scale, bool NonNegative, int W = 600, int Margin = 28) {
  const int TM = H >= 60 ? 12 : 7, BM = 7;
  return {W, H, Margin, TM, BM, GraphBaseY(NonNegative, H, TM, BM), Scale};
}

struct LocaleGuard {
  QLocale Old;
  explicit LocaleGuard(const QLocale& L) { QLocale::setDefault(L); }
  ~LocaleGuard() { QLocale::setDefault(Old); }
};

std::vector<std::string> Labels(const std::vector<TGraphTick>& T) {
  std::vector<std::string> Out;
  for (const auto& K : T) Out.push_back(K.Label);
  return Out;
}

}  // namespace

// ---- scale ----------------------------------------------------------------------------

TEST(GraphScale, NeverBelowMinRangeAndSign) {
  TGraphicItems Slow{Col(0, 9), {}, Col(3, 4)};
  TGraphScale S = GraphScaleOf(Slow, false, 10);
  EXPECT_DOUBLE_EQ(static_cast<double>(S.Scale), 10.5);
  EXPECT_TRUE(S.NonNegative);

  TGraphicItems Signed{Col(-0.3L, 0.1L), Col(0.05L, 0.2L)};
  S = GraphScaleOf(Signed, false, 0.1L);
  EXPECT_DOUBLE_EQ(static_cast<double>(S.Scale), 0.3);
  EXPECT_FALSE(S.NonNegative);
  EXPECT_EQ(GraphBaseY(false, 100, 12, 7), 52);
  EXPECT_EQ(GraphBaseY(true, 100, 12, 7), 93);
}

TEST(GraphScale, AltitudeRepair) {
  TGraphicItems Items{Col(0, 0), Col(0, 120), Col(-20, 0), Col(100, 130)};
  const TGraphScale S = GraphScaleOf(Items, true, 5);
  EXPECT_EQ(Items[0].Count, 0);  // all zeros: unknown altitude
  EXPECT_EQ(Items[1].Count, 1);
  EXPECT_DOUBLE_EQ(static_cast<double>(Items[1].Min), 120);  // 0 does not pull it down
  EXPECT_EQ(Items[2].Count, 0);  // its Max is 0: empty, as the 0 convention has it
  EXPECT_DOUBLE_EQ(static_cast<double>(S.Scale), 130);
  EXPECT_FALSE(S.NonNegative) << "the emptied column's -20 still makes the graph signed";
  // ... and its size still counts for the scale.
  TGraphicItems Deep{Col(100, 130), Col(-200, 0)};
  const TGraphScale D = GraphScaleOf(Deep, true, 5);
  EXPECT_EQ(Deep[1].Count, 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(D.Scale), 200);
  // Columns of zeros alone leave the graph one-sided at its least scale.
  TGraphicItems Zeros{Col(0, 0), Col(0, 0)};
  const TGraphScale Z = GraphScaleOf(Zeros, true, 5);
  EXPECT_TRUE(Z.NonNegative);
  EXPECT_DOUBLE_EQ(static_cast<double>(Z.Scale), 5.25);
  // Other graphs keep zeros.
  TGraphicItems Speed{Col(0, 0)};
  GraphScaleOf(Speed, false, 10);
  EXPECT_EQ(Speed[0].Count, 1);
}

TEST(GraphScale, BrokenValuesCountAsEmpty) {
  TGraphicItems Items{Col(1, 2), Col(std::numeric_limits<double>::quiet_NaN(), 3), Col(0, 1e30L)};
  const TGraphScale S = GraphScaleOf(Items, false, 10);
  EXPECT_EQ(Items[1].Count, 0);
  EXPECT_EQ(Items[2].Count, 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(S.Scale), 10.5);
}

// ---- ticks -----------------------------------------------------------------------------

TEST(GraphTicks, SpeedUpToNineKmh) {
  const TGraphGeometry G = Geo(100, 10.5L, true);
  const auto T = GraphTicks(G, 10, 12);
  EXPECT_EQ(Labels(T), (std::vector<std::string>{"0", "10"}));
  EXPECT_EQ(T[0].Y, 93);
  EXPECT_EQ(T[1].Y, 93 - 77);
  // A low strip needs a larger step: 30 km/h, and only the 0 tick fits.
  const TGraphGeometry Low = Geo(20, 10.5L, true);
  EXPECT_DOUBLE_EQ(static_cast<double>(GraphTickStep(Low, 10, 12)), 30);
  EXPECT_EQ(Labels(GraphTicks(Low, 10, 12)), (std::vector<std::string>{"0"}));
}

TEST(GraphTicks, SignedAndNonNegative) {
  const auto Signed = GraphTicks(Geo(100, 0.3L, false), 0.1L, 12);
  EXPECT_EQ(Labels(Signed), (std::vector<std::string>{"0", "-0.2", "0.2"}));
  EXPECT_EQ(Signed[1].Y, 52 + 27);
  EXPECT_EQ(Signed[2].Y, 52 - 27);
  const auto Positive = GraphTicks(Geo(100, 0.3L, true), 0.1L, 12);
  for (const auto& T : Positive) EXPECT_GE(T.Value, 0) << T.Label;
  EXPECT_GT(Positive.size(), 1u);
}

TEST(GraphTicks, StepsOfATenthReadClean) {
  EXPECT_EQ(Labels(GraphTicks(Geo(200, 0.5L, true), 0.1L, 12)),
            (std::vector<std::string>{"0", "0.1", "0.2", "0.3", "0.4"}));
}

TEST(GraphTicks, AHugeScaleEnds) {
  const auto T = GraphTicks(Geo(100, 1e9L, true), 0.1L, 12);
  EXPECT_LE(T.size(), 206u);
}

// ---- curve -----------------------------------------------------------------------------

namespace {

// Scale 21 on a 100-pixel strip: y(v) = 93 - Round(v / 21 * 81).
const TGraphGeometry CurveGeo = Geo(100, 21, true, 600, 10);
int Y(Extended V) { return CurveGeo.Y(V); }
constexpr TDateTime Sec = 1.0 / 86400;

int Joins(const std::vector<TGraphStroke>& S) {
  int N = 0;
  for (const auto& K : S) N += K.X1 != K.X2;
  return N;
}

}  // namespace

TEST(GraphCurve, BreaksAndJoins) {
  struct Case {
    int Gap;
    TDateTime Delta;  // between the first samples of the two columns
    TDateTime First;  // of the first column
    bool Joined;
  };
  const Case Cases[] = {
      {11, 30 * Sec, 1000, false},  // far apart in columns and in time
      {11, 5 * Sec, 1000, true},    // columns apart, but little time
      {3, 3600 * Sec, 1000, true},  // at most three apart: always joined
      {4, 7 * Sec, 1000, false},
      {51, 0, 0, false},  // no time and a long run of empty columns
      {50, 0, 0, true},
  };
  for (const Case& C : Cases) {
    TGraphicItems Items(C.Gap + 1);
    Items[0] = Col(10, 10, C.First);
    Items[C.Gap] = Col(10, 10, C.First + C.Delta);
    EXPECT_EQ(Joins(GraphCurve(Items, CurveGeo)), C.Joined ? 1 : 0) << C.Gap;
  }
}

TEST(GraphCurve, JoiningRulesAndColumns) {
  // Above, below, overlapping neighbour, overlapping after an empty column.
  TGraphicItems Items{Col(10, 10), Col(20, 20), Col(0, 0), Col(0, 20), Col(5, 15), {}, Col(5, 15)};
  const auto S = GraphCurve(Items, CurveGeo);
  const std::vector<TGraphStroke> Expected{
      {10, Y(10), 10, Y(10), true},
      {10, Y(10), 11, Y(20)},  // wholly above: previous top to its bottom
      {11, Y(20), 11, Y(20), true},
      {11, Y(20), 12, Y(0)},  // wholly below: previous bottom to its top
      {12, Y(0), 12, Y(0), true},
      {12, Y(0), 13, Y(0)},  // touching the previous bottom counts as above
      {13, Y(20), 13, Y(0) + 1},  // the column, both ends painted
      {14, Y(15), 14, Y(5) + 1},  // overlapping neighbour: no join
      {14, Y(15), 16, Y(15)},     // overlapping two apart: top to top
      {16, Y(15), 16, Y(5) + 1},
  };
  EXPECT_EQ(S, Expected);
}

// ---- peaks -----------------------------------------------------------------------------

namespace {

TGraphicItems Shape(int N, const std::function<Extended(int)>& V) {
  TGraphicItems Items(N);
  for (int i = 0; i < N; ++i) Items[i] = Col(V(i), V(i));
  return Items;
}

}  // namespace

TEST(GraphPeaks, LargestMagnitudeFirstAndLabelPlaces) {
  const TGraphGeometry G = Geo(100, 30, false);
  TGraphicItems Items = Shape(300, [](int i) -> Extended {
    if (i == 100) return -30;
    if (i == 200) return 20;
    return 1;
  });
  const auto P = GraphPeaks(Items, G, 10, FakeMetrics());
  ASSERT_GE(P.size(), 1u);
  EXPECT_EQ(P[0].Column, 100);
  EXPECT_EQ(P[0].Label, "-30");
  EXPECT_EQ(P[0].Y, G.Y(-30));
  EXPECT_EQ(P[0].Top, std::min(P[0].Y, 100 - 12));  // below its cross
  EXPECT_EQ(P[0].Left, 28 + 100 + 2);
  ASSERT_GE(P.size(), 2u);
  EXPECT_EQ(P[1].Column, 200);
  EXPECT_EQ(P[1].Top, std::max(P[1].Y - 12, 1));  // above its cross
}

TEST(GraphPeaks, TopIsClampedToOne) {
  const TGraphGeometry G = Geo(40, 10.5L, true);  // TopMargin 7: y(10.5) - 12 < 1
  TGraphicItems Items{Col(10.5L, 10.5L)};
  const auto P = GraphPeaks(Items, G, 10, FakeMetrics());
  ASSERT_EQ(P.size(), 1u);
  EXPECT_EQ(P[0].Top, 1);
}

TEST(GraphPeaks, FiveRoundsAndHillClearing) {
  const TGraphGeometry G = Geo(100, 60, true);
  // Six equal peaks far apart on a flat line: five labels, leftmost first.
  TGraphicItems Six = Shape(600, [](int i) -> Extended { return i % 100 == 50 ? 50 : 1; });
  auto P = GraphPeaks(Six, G, 10, FakeMetrics());
  ASSERT_EQ(P.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(P[k].Column, 50 + 100 * k);
  // Two peaks closer than 2 * width("50") + 10 = 34 columns: one label.
  TGraphicItems Close = Shape(300, [](int i) -> Extended { return i == 100 || i == 120 ? 50 : 1; });
  P = GraphPeaks(Close, G, 10, FakeMetrics());
  ASSERT_EQ(P.size(), 1u);
  EXPECT_EQ(P[0].Column, 100);
  // A second peak behind a valley keeps its own label.
  TGraphicItems Valley = Shape(300, [](int i) -> Extended {
    return std::max<Extended>({1, 50 - std::abs(i - 100), 40 - std::abs(i - 200)});
  });
  P = GraphPeaks(Valley, G, 10, FakeMetrics());
  ASSERT_GE(P.size(), 2u);
  EXPECT_EQ(P[0].Column, 100);
  EXPECT_EQ(P[1].Column, 200);
  EXPECT_EQ(P[1].Label, "40");
}

TEST(GraphPeaks, LabelTextsInTheLocale) {
  auto LabelOf = [](Extended V, Extended MinRange) {
    TGraphicItems Items{Col(V, V)};
    return GraphPeaks(Items, Geo(100, 200, true), MinRange, FakeMetrics())[0].Label;
  };
  EXPECT_EQ(LabelOf(123.4L, 5), "123.5");
  EXPECT_EQ(LabelOf(0.29L, 0.1L), "0.29");
  EXPECT_EQ(LabelOf(0.287L, 0.1L), "0.29");
  EXPECT_EQ(LabelOf(57.4L, 10), "57");
  LocaleGuard German(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(LabelOf(123.4L, 5), "123,5");
  EXPECT_EQ(GeneralNumberText(12345.5L), "12345,5");
  EXPECT_EQ(Labels(GraphTicks(Geo(200, 0.5L, true), 0.1L, 12))[3], "0,3");
}

// ---- drawn graphs -------------------------------------------------------------------------

TEST(MyGraphic, ClassTable) {
  struct Case {
    TGraphicKind Kind;
    Extended MinRange;
    QColor Colour;
    const char *Short, *Key;
    TGraphicItemsFiller Filler;
  };
  const Case Cases[] = {
      {TGraphicKind::Speed, 10, Qt::blue, "S", "N_View_Graphics_S", &TMovingInfo::FillSpeedBins},
      {TGraphicKind::Altitude, 5, Qt::black, "H", "N_View_Graphics_H", &TMovingInfo::FillAltitudeBins},
      {TGraphicKind::GsensorA, 0.1L, QColor(153, 110, 11), "G", "N_View_Graphics_G", &TMovingInfo::FillGsensorABins},
      {TGraphicKind::GsensorX, 0.1L, Qt::red, "X", "N_View_Graphics_X", &TMovingInfo::FillGsensorXBins},
      {TGraphicKind::GsensorY, 0.1L, QColor(0, 128, 0), "Y", "N_View_Graphics_Y", &TMovingInfo::FillGsensorYBins},
      {TGraphicKind::GsensorZ, 0.1L, QColor(211, 0, 169), "Z", "N_View_Graphics_Z", &TMovingInfo::FillGsensorZBins},
  };
  for (const Case& C : Cases) {
    TBS_Image Img;
    Img.resize(100, 60);
    auto G = TMyGraphic::Create(C.Kind, &Img, 20);
    ASSERT_TRUE(G);
    EXPECT_EQ(G->Kind(), C.Kind);
    EXPECT_EQ(G->Margin, 20);
    EXPECT_DOUBLE_EQ(static_cast<double>(G->MinRange), static_cast<double>(C.MinRange));
    EXPECT_EQ(G->LineColour, C.Colour);
    EXPECT_EQ(G->GetShortName(), C.Short);
    EXPECT_EQ(G->GetCaptionKey(), C.Key);
    EXPECT_TRUE(G->GetBinFiller() == C.Filler) << C.Short;
  }
}

TEST(MyGraphic, TopMarginSwitchesAtSixtyPixels) {
  QImage Probe(4, 4, QImage::Format_RGB32);
  GdiCanvas C(Probe);
  const int TH = C.TextHeight("9");
  for (auto [H, Top] : {std::pair{59, TH / 2 + 1}, {60, TH}, {90, TH}}) {
    TBS_Image Img;
    Img.resize(200, H);
    auto G = TMyGraphic::Create(TGraphicKind::Speed, &Img, 25);
    G->Resize();
    EXPECT_EQ(G->TopMargin, Top) << H;
    EXPECT_EQ(G->BottomMargin, TH / 2 + 1) << H;
    EXPECT_EQ(G->Background.height(), H);
  }
}

namespace {

struct GraphFixture {
  TBS_Image Img;
  std::unique_ptr<TMyGraphic> G;
  GraphFixture() {
    Img.resize(300, 80);
    G = TMyGraphic::Create(TGraphicKind::Speed, &Img, 25);
    G->Resize();
    G->FillBackground(Qt::white);
    TGraphicItems Items(250, Col(5, 5, 1000));
    const std::vector<int> Special{100, 140};
    G->DrawGraph(Items, 0, 1, {}, Special, {});
    G->DrawFrame();
  }
  // The y of the 10 km/h grid line.
  int GridY() const { return G->BaseY - static_cast<int>(RoundHalfEven(10.0L * (G->BaseY - G->TopMargin) / 10.5L)); }
};

}  // namespace

TEST(MyGraphic, CursorRasterOperation) {
  GraphFixture F;
  const int Grid = F.GridY(), Plain = 40;
  ASSERT_EQ(F.G->Background.pixel(100, Grid), qRgb(220, 220, 220));
  ASSERT_EQ(F.G->Background.pixel(145, Plain), qRgb(255, 255, 0));
  // On white and on the grid.
  F.G->DrawCursor(0.2L);  // x = 25 + 50
  EXPECT_EQ(F.Img.Picture.pixel(75, Plain), qRgb(0, 0, 0));
  EXPECT_EQ(F.Img.Picture.pixel(75, Grid), qRgb(0, 35, 35));
  EXPECT_EQ(F.Img.Picture.pixel(76, Plain), qRgb(255, 255, 255));
  // On the yellow mark.
  F.G->DrawCursor(0.48L);  // x = 25 + 120
  EXPECT_EQ(F.Img.Picture.pixel(145, Plain), qRgb(0, 0, 255));
  EXPECT_EQ(F.Img.Picture.pixel(145, Grid), qRgb(0, 35, 35));
  EXPECT_EQ(F.Img.Picture.pixel(145, 78), qRgb(0, 0, 255));  // down to the frame
  EXPECT_EQ(F.Img.Picture.pixel(145, 79), qRgb(0, 55, 55));  // and over it
  // On the black right axis, at the edge of the margins.
  F.G->DrawCursor(1);
  EXPECT_EQ(F.Img.Picture.pixel(275, Plain), qRgb(0, 255, 255));
}

TEST(MyGraphic, NoCursorOutsideTheMargins) {
  GraphFixture F;
  for (Extended Pos : {-0.1L, 1.1L}) {
    F.G->DrawCursor(Pos);
    EXPECT_EQ(F.Img.Picture, F.G->Background) << static_cast<double>(Pos);
  }
}

TEST(MyGraphic, FrameScaleAndCurve) {
  GraphFixture F;
  const QImage& B = F.G->Background;
  EXPECT_EQ(B.pixel(10, 0), qRgb(100, 100, 100));
  EXPECT_EQ(B.pixel(10, 79), qRgb(200, 200, 200));
  EXPECT_EQ(B.pixel(25, 40), qRgb(0, 0, 0));   // left axis
  EXPECT_EQ(B.pixel(275, 40), qRgb(0, 0, 0));  // right axis
  EXPECT_EQ(B.pixel(200, F.G->BaseY), qRgb(0, 0, 0));  // base line
  const int CurveY = F.G->BaseY - static_cast<int>(RoundHalfEven(5.0L / 10.5L * (F.G->BaseY - F.G->TopMargin)));
  EXPECT_EQ(B.pixel(200, CurveY), qRgb(0, 0, 255));
  EXPECT_EQ(B.pixel(24, F.GridY()), qRgb(0, 0, 0));  // tick left of the axis
}

TEST(MyGraphic, EmptyColumnsDrawNothingButKeepTheWindow) {
  TBS_Image Img;
  Img.resize(200, 60);
  auto G = TMyGraphic::Create(TGraphicKind::Altitude, &Img, 25);
  G->Resize();
  G->FillBackground(Qt::white);
  const QImage Before = G->Background;
  TGraphicItems None;
  G->DrawGraph(None, 0.25L, 0.5L, {}, {}, {});
  EXPECT_EQ(G->Background, Before);
  EXPECT_DOUBLE_EQ(static_cast<double>(G->VisibleStart), 0.25);
  EXPECT_DOUBLE_EQ(static_cast<double>(G->VisibleEnd), 0.5);
}

// ---- fed by a track --------------------------------------------------------------------

TEST(MyGraphic, DrawsTheColumnsOfATrack) {
  // Ten minutes at one point a second: speed rises to 88 km/h at 5 min and
  // falls again; the altitude is unknown (0) in the fifth minute.
  TMovingInfo Track;
  const TDateTime T0 = EncodeDateTime(2026, 5, 17, 10, 30, 0);
  for (int s = 0; s <= 600; ++s) {
    TGpsPoint P;
    P.Time = T0 + s / 86400.0;
    P.Longitude = 30 + s * 1e-4;
    P.Latitude = 60;
    P.Speed = 88 - std::abs(s - 300) * 88.0 / 300;
    P.Altitude = s >= 240 && s < 300 ? 0 : 100 + s / 10.0;
    P.Index = s;
    Track.Points.push_back(P);
  }
  Track.SetTimeRange(T0, T0 + 600 / 86400.0);
  for (TGraphicKind Kind : {TGraphicKind::Speed, TGraphicKind::Altitude}) {
    TBS_Image Img;
    Img.resize(300, 60);
    auto G = TMyGraphic::Create(Kind, &Img, 25);
    G->Resize();
    G->FillBackground(Qt::white);
    TGraphicItems Items(250);
    G->GetBinFiller(&Track)(Items, 0, 1);
    TGraphicItems Copy = Items;
    G->DrawGraph(Items, 0, 1, {}, {}, {});
    const QRgb Line = G->LineColour.rgb();
    int Left = 0, Right = 0;  // curve pixels in the first and the last tenth
    for (int y = 0; y < 60; ++y) {
      for (int x = 26; x < 50; ++x) Left += G->Background.pixel(x, y) == Line;
      for (int x = 250; x < 275; ++x) Right += G->Background.pixel(x, y) == Line;
    }
    if (Kind == TGraphicKind::Speed) {
      EXPECT_GT(Left, 10);
      EXPECT_GT(Right, 10);
      const auto Peaks = GraphPeaks(Copy, G->Geometry(88 * 1.0L), G->MinRange, FakeMetrics());
      ASSERT_FALSE(Peaks.empty());
      EXPECT_EQ(Peaks[0].Label, "88");
    } else {
      // Minutes 4 to 5 have no altitude: a gap, not a dive to the base line.
      // Below the curve (about 124 m) and above the base line, around the
      // gap, nothing is black.
      const int Below = G->Geometry(160).Y(124) + 3;
      int Dive = 0;
      for (int y = Below; y < G->BaseY; ++y)
        for (int x = 25 + 95; x < 25 + 130; ++x) Dive += G->Background.pixel(x, y) == Line;
      EXPECT_EQ(Dive, 0);
      EXPECT_GT(Right, 10);
    }
  }
}
