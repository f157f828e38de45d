/*
 * Turns per-pixel columns of minimum and maximum values into a graph strip with scale, curve, peak
 * labels and a cursor. Free functions do the arithmetic and return strokes, ticks and peaks;
 * TMyGraphic's methods paint them through a canvas. Resize has to set the margins before
 * DrawGraph, which stores the visible window and BaseY that DrawCursor and Geometry read later.
 * The column list is working data: scaling and peak search both empty columns in it.
 */
#include "player/UnitGraphics.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kamvor {

namespace {

// Beyond this a value is no plottable number (a broken sample); its column
// counts as empty.
bool Plottable(Extended V) { return std::isfinite(V) && std::fabs(V) < 1e9L; }

int Rnd(Extended V) { return static_cast<int>(RoundHalfEven(V)); }

// Times count in days, so six seconds are 6 of a day's 86400.
constexpr Extended SixSeconds = 6.0L / 86400;

}  // namespace

std::string GeneralNumberText(Extended V) {
  QLocale Locale;
  Locale.setNumberOptions(Locale.numberOptions() | QLocale::OmitGroupSeparator);
  return Locale.toString(static_cast<double>(V), 'g', 15).toStdString();
}

// V = Scale lands on TopMargin and 0 on BaseY. With BaseY 100, TopMargin 10 and Scale 50, the
// value 25 gives 100 - 45 = 55. A negative value falls below BaseY, as y grows downwards.
int TGraphGeometry::Y(Extended V) const { return BaseY - Rnd(V / Scale * (BaseY - TopMargin)); }

int TGraphGeometry::TickY(Extended V) const { return BaseY - Rnd(V * (BaseY - TopMargin) / Scale); }

TGraphScale GraphScaleOf(TGraphicItems& Items, bool AltitudeRepair, Extended MinRange) {
  TGraphScale Out;
  for (TGraphicItem& It : Items) {
    // Emptying the column here also keeps it out of GraphCurve and GraphPeaks, so no infinite or
    // huge value reaches the conversion to int.
    if (It.Count > 0 && (!Plottable(It.Min) || !Plottable(It.Max))) It.Count = 0;
    if (It.Count <= 0) continue;
    if (AltitudeRepair) {
      // 0 is an unknown altitude: it must not pull a column down, and a column
      // of zeros has no data.
      // An emptied column still counts for the scale and the sign below: a
      // column of negative altitudes and unknown zeros tells the graph that
      // it goes below 0.
      if (It.Min == 0) It.Min = It.Max;
      // A column of 0 to 120 has just become 120 to 120 and stays; one of 0 to 0 still has a
      // maximum of 0 and is emptied.
      if (It.Max == 0) It.Count = 0;
    }
    Out.Scale = std::max({Out.Scale, std::fabs(It.Min), std::fabs(It.Max)});
    if (It.Min < 0) Out.NonNegative = false;
  }
  // Also covers a graph without data: Scale ends at 1.05 * MinRange, never 0, so later divisions
  // by it hold. The factor keeps the tick at MinRange itself below Scale.
  if (Out.Scale < 1.05L * MinRange) Out.Scale = 1.05L * MinRange;
  return Out;
}

// With height 100 and margins 12 and 7, a graph without negatives has its zero at 93; otherwise
// zero sits in the middle of the plot, at 105 / 2 = 52.
int GraphBaseY(bool NonNegative, int Height, int TopMargin, int BottomMargin) {
  return NonNegative ? Height - BottomMargin : (Height + TopMargin - BottomMargin) / 2;
}

// Each filled column gives a vertical bar from its maximum to its minimum, and a joining line to
// the previous filled column where the two bars do not already meet. Items must have been through
// GraphScaleOf, and G must carry the resulting scale.
std::vector<TGraphStroke> GraphCurve(const TGraphicItems& Items, const TGraphGeometry& G) {
  std::vector<TGraphStroke> Out;
  const int M = G.Margin;
  int Prev = 0, PrevTop = 0, PrevBottom = 0;
  bool Connected = false;
  for (int i = 0; i < static_cast<int>(Items.size()); ++i) {
    const TGraphicItem& It = Items[i];
    if (It.Count <= 0) continue;
    // Breaks the line over a gap in the data: at least three empty columns that also span more
    // than six seconds. A column without a time is judged by distance alone, 51 columns or more.
    if ((i - Prev >= 4 && It.FirstTime - Items[Prev].FirstTime > SixSeconds) ||
        (It.FirstTime == 0 && i - Prev >= 51))
      Connected = false;
    const int Top = G.Y(It.Max), Bottom = G.Y(It.Min);
    if (!Connected)
      Connected = true;
    else if (Bottom <= PrevTop)
      Out.push_back({M + Prev, PrevTop, M + i, Bottom});
    else if (Top >= PrevBottom)
      Out.push_back({M + Prev, PrevBottom, M + i, Top});
    else if (Prev < i - 1)
      Out.push_back({M + Prev, PrevTop, M + i, Top});
    // The end pixel of a line is not drawn, hence Bottom + 1. A bar of one value becomes a single
    // pixel.
    if (Top != Bottom)
      Out.push_back({M + i, Top, M + i, Bottom + 1});
    else
      Out.push_back({M + i, Top, M + i, Top, true});
    Prev = i;
    PrevTop = Top;
    PrevBottom = Bottom;
  }
  return Out;
}

// With a plot 90 pixels high, Scale 52.5, MinRange 10 and digits 15 high, ticks need 18 pixels. A
// step of 10 gives about 17.1, so the step becomes 20 with about 34.3.
Extended GraphTickStep(const TGraphGeometry& G, Extended MinRange, int DigitHeight) {
  // Whole multiples of MinRange, so that 0.1 steps do not drift.
  int K = 1;
  auto Step = [&] { return K * MinRange; };
  while (Step() < 1000 * MinRange && (G.BaseY - G.TopMargin) / (G.Scale / Step()) < 1.2L * DigitHeight)
    ++K;
  return Step();
}

std::vector<TGraphTick> GraphTicks(const TGraphGeometry& G, Extended MinRange, int DigitHeight) {
  std::vector<TGraphTick> Out;
  const Extended Step = GraphTickStep(G, MinRange, DigitHeight);
  // Past one tick per pixel row more ticks only overdraw; a huge scale would
  // otherwise run this loop for ages.
  const std::size_t Cap = 2 * static_cast<std::size_t>(std::max(G.Height, 0)) + 4;
  for (long long K = 0; K * Step < G.Scale && Out.size() < Cap; ++K) {
    const Extended V = K * Step;
    // 0 once; then the negative value and the positive one.
    for (int Sign = K == 0 ? 1 : -1; Sign <= 1; Sign += 2) {
      const Extended Value = Sign * V;
      const int Y = G.TickY(Value);
      // In a graph without negatives BaseY is the lower edge of the plot, so this test drops the
      // negative ticks.
      if (G.TopMargin <= Y && Y <= G.Height - G.BottomMargin)
        Out.push_back({Value, Y, GeneralNumberText(Value)});
    }
  }
  return Out;
}

// Each round labels the largest remaining magnitude and empties the columns around it, so the next
// round finds another hill. Items is used up by this; draw the curve first.
std::vector<TGraphPeak> GraphPeaks(TGraphicItems& Items, const TGraphGeometry& G, Extended MinRange,
                                   const TTextMetrics& Metrics) {
  std::vector<TGraphPeak> Out;
  const int N = static_cast<int>(Items.size());
  for (int Round = 0; Round < 5; ++Round) {
    int Best = -1;
    Extended BestExtreme = 0;
    for (int i = 0; i < N; ++i) {
      if (Items[i].Count <= 0) continue;
      // Takes whichever end is farther from 0: -3 to 2 gives -3, and a tie gives the maximum.
      const Extended E = Items[i].Max < -Items[i].Min ? Items[i].Min : Items[i].Max;
      // The strict comparison keeps the leftmost of equal peaks.
      if (Best < 0 || std::fabs(E) > std::fabs(BestExtreme)) {
        Best = i;
        BestExtreme = E;
      }
    }
    if (Best < 0) break;
    TGraphPeak P;
    P.Column = Best;
    P.Extreme = BestExtreme;
    P.Y = G.Y(BestExtreme);
    const Extended Unit = MinRange / 10;
    // Rounds to a tenth of MinRange: whole numbers for a MinRange of 10, so 57.4 reads 57, and
    // hundredths for 0.1, so 1.237 reads 1.24.
    P.Label = GeneralNumberText(static_cast<Extended>(RoundHalfEven(BestExtreme / Unit)) * Unit);
    const int TH = Metrics.TextHeight(P.Label);
    // The label stands above a positive peak and below a negative one, held inside the strip.
    P.Top = BestExtreme >= 0 ? std::max(P.Y - TH, 1) : std::min(P.Y, G.Height - TH);
    P.Left = G.Margin + Best + 2;
    Out.push_back(P);

    // Clear the hill: every column within Z of the peak, then on while the
    // curve does not rise again.
    const int Z = 2 * Metrics.TextWidth(P.Label) + 10;
    for (int Dir : {1, -1}) {
      int Last = 0;
      for (int j = Best; j >= 0 && j < N; j += Dir) {
        TGraphicItem& It = Items[j];
        if (It.Count <= 0) continue;
        const int YMax = G.Y(It.Max);
        // A label 20 pixels wide gives Z = 50: columns nearer than that are always emptied, the
        // peak's own included, so every round makes progress. Farther out, a smaller y than the
        // last emptied column means the curve rises again, and the walk stops there.
        if (std::abs(j - Best) >= Z && YMax < Last) break;
        It.Count = 0;
        Last = YMax;
      }
    }
  }
  return Out;
}

// ---- TMyGraphic ----------------------------------------------------------------------

TMyGraphic::TMyGraphic(TBS_Image* AImage, int AMargin, Extended AMinRange, const QColor& ALineColour)
    : TMyBitmap(AImage), Margin(AMargin), MinRange(AMinRange), LineColour(ALineColour) {}

std::unique_ptr<TMyGraphic> TMyGraphic::Create(TGraphicKind Kind, TBS_Image* Image, int Margin) {
  switch (Kind) {
    case TGraphicKind::Speed: return std::make_unique<TSpeedGraphic>(Image, Margin);
    case TGraphicKind::Altitude: return std::make_unique<TAltitudeGraphic>(Image, Margin);
    case TGraphicKind::GsensorA: return std::make_unique<TGsensorAGraphic>(Image, Margin);
    case TGraphicKind::GsensorX: return std::make_unique<TGsensorXGraphic>(Image, Margin);
    case TGraphicKind::GsensorY: return std::make_unique<TGsensorYGraphic>(Image, Margin);
    case TGraphicKind::GsensorZ: return std::make_unique<TGsensorZGraphic>(Image, Margin);
  }
  return nullptr;
}

// The third argument is MinRange: it sets the smallest scale, the unit of the tick step and,
// divided by ten, the rounding of peak labels.
TSpeedGraphic::TSpeedGraphic(TBS_Image* I, int M) : TMyGraphic(I, M, 10, Qt::blue) {}
TAltitudeGraphic::TAltitudeGraphic(TBS_Image* I, int M) : TMyGraphic(I, M, 5, Qt::black) {}
TGsensorAGraphic::TGsensorAGraphic(TBS_Image* I, int M) : TMyGraphic(I, M, 0.1L, QColor(153, 110, 11)) {}
TGsensorXGraphic::TGsensorXGraphic(TBS_Image* I, int M) : TMyGraphic(I, M, 0.1L, Qt::red) {}
TGsensorYGraphic::TGsensorYGraphic(TBS_Image* I, int M) : TMyGraphic(I, M, 0.1L, QColor(0, 128, 0)) {}
TGsensorZGraphic::TGsensorZGraphic(TBS_Image* I, int M) : TMyGraphic(I, M, 0.1L, QColor(211, 0, 169)) {}

// Info is held as a bare pointer and must outlive the returned filler.
TBoundFiller TMyGraphic::GetBinFiller(const TMovingInfo* Info) const {
  const TGraphicItemsFiller F = GetBinFiller();
  return [Info, F](TGraphicItems& Items, Extended FromPos, Extended ToPos) {
    (Info->*F)(Items, FromPos, ToPos);
  };
}

void TMyGraphic::Resize() {
  TMyBitmap::Resize();
  GdiCanvas C(Image->Picture);
  const int TH = C.TextHeight("9");
  // A strip below 60 pixels gives up half the top margin: with text 13 high, 7 instead of 13.
  TopMargin = ImageHeight() >= 60 ? TH : TH / 2 + 1;
  BottomMargin = TH / 2 + 1;
}

TGraphGeometry TMyGraphic::Geometry(Extended Scale) const {
  return {Background.width(), Background.height(), Margin, TopMargin, BottomMargin, BaseY, Scale};
}

void TMyGraphic::DrawGraph(TGraphicItems& Items, Extended From, Extended To, TMarkList Gaps,
                           TMarkList Special, TMarkList AB) {
  VisibleStart = From;
  VisibleEnd = To;
  // Without columns the background stays as it was, but the cursor already uses the new window.
  if (Items.empty()) return;
  const TGraphScale S = GraphScaleOf(Items, Kind() == TGraphicKind::Altitude, MinRange);
  NonNegative = S.NonNegative;
  DrawMarks(Margin, Gaps, Special, AB);
  // BaseY must be set before DrawScale and Geometry, which both read it. The scale is painted
  // before the curve so that its grey lines lie underneath.
  BaseY = GraphBaseY(NonNegative, Background.height(), TopMargin, BottomMargin);
  DrawScale(S.Scale);
  const TGraphGeometry G = Geometry(S.Scale);
  GdiCanvas C(Background);
  C.SetPen(LineColour);
  for (const TGraphStroke& St : GraphCurve(Items, G)) {
    if (St.Pixel) {
      C.SetPixel(St.X1, St.Y1, LineColour);
    } else {
      C.MoveTo(St.X1, St.Y1);
      C.LineTo(St.X2, St.Y2);
    }
  }
  C.SetPen(Qt::black);
  C.SetBrushStyle(TBrushStyle::Clear);
  // Comes last because it empties the columns that GraphCurve needs.
  for (const TGraphPeak& P : GraphPeaks(Items, G, MinRange, C)) {
    const int X = Margin + P.Column;
    C.MoveTo(X, P.Y - 1);
    C.LineTo(X, P.Y + 2);
    C.MoveTo(X - 1, P.Y);
    C.LineTo(X + 2, P.Y);
    C.TextOut(P.Left, P.Top, P.Label);
  }
}

void TMyGraphic::DrawScale(Extended Scale) {
  GdiCanvas C(Background);
  const int W = C.Width(), H = C.Height();
  C.SetPen(Qt::black);
  C.SetBrush(Qt::white);
  C.MoveTo(Margin, 0);
  C.LineTo(Margin, H);
  C.MoveTo(W - Margin, 0);
  C.LineTo(W - Margin, H);
  C.MoveTo(Margin, BaseY);
  C.LineTo(W - Margin, BaseY);
  const TGraphGeometry G = Geometry(Scale);
  for (const TGraphTick& T : GraphTicks(G, MinRange, C.TextHeight("9"))) {
    C.SetPen(Qt::black);
    C.MoveTo(Margin - 1, T.Y);
    C.LineTo(Margin + 1, T.Y);
    C.TextOut(Margin - C.TextWidth(T.Label) - 2, T.Y - C.TextHeight(T.Label) / 2, T.Label);
    // The zero line is already drawn in black; a grey line would cover it.
    if (T.Y != BaseY) {
      C.SetPen(QColor(220, 220, 220));
      C.MoveTo(Margin + 1, T.Y);
      C.LineTo(W - Margin, T.Y);
    }
  }
  C.SetPen(Qt::black);
  const std::string Name = GetShortName();
  C.TextOut(W - Margin / 2 - C.TextWidth(Name) / 2,
            (ImageHeight() + TopMargin - BottomMargin) / 2 - C.TextHeight(Name) / 2, Name);
}

void TMyGraphic::DrawFrame() {
  GdiCanvas C(Background);
  const int W = C.Width(), H = C.Height();
  C.SetPen(QColor(100, 100, 100));
  C.MoveTo(0, 0);
  C.LineTo(W - 1, 0);
  C.SetPen(QColor(200, 200, 200));
  C.MoveTo(W - 1, H - 1);
  C.LineTo(0, H - 1);
}

// Draws on Image->Picture and not on Background, so the stored graph stays free of old cursor
// lines. For a window from 10 to 20, width 220 and margin 10, position 15 gives x = 110.
void TMyGraphic::DrawCursor(Extended Pos) {
  CopyBackground();
  if (VisibleStart < VisibleEnd && Plottable(Pos)) {
    const int W = ImageWidth(), H = ImageHeight();
    const Extended F = (Pos - VisibleStart) / (VisibleEnd - VisibleStart);
    // A very short window can make the fraction huge even for a good Pos, so the product is
    // checked before it becomes an int.
    if (Plottable((W - 2 * Margin) * F)) {
      const int X = Rnd((W - 2 * Margin) * F) + Margin;
      if (Margin <= X && X <= W - Margin) {
        GdiCanvas C(Image->Picture);
        // Not-merge: the inverse of pen OR background, visible on every colour.
        C.SetPen(Qt::red, 1, TPenMode::NotMerge);
        C.MoveTo(X, 0);
        C.LineTo(X, H);
      }
    }
  }
  Present();
}

}  // namespace kamvor
