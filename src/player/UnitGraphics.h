// The time graphs under the seek bar (speed, altitude, acceleration total and
// per axis), drawn from one column per pixel over the visible window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gps/UnitMovingInfo.h"
#include "player/UnitBitmaps.h"

namespace kamvor {

// The locale's general number text: its decimal separator, no grouping, 15
// significant digits so that 0.1 steps read 0.3, not 0.30000000000000004.
std::string GeneralNumberText(Extended V);

// The placement of values in one graph strip.
struct TGraphGeometry {
  int Width = 0, Height = 0, Margin = 0, TopMargin = 0, BottomMargin = 0, BaseY = 0;
  Extended Scale = 1;
  // The curve's and the peaks' y of a value.
  int Y(Extended V) const;
  // The ticks' y of a value (the other order of operations).
  int TickY(Extended V) const;
};

struct TGraphScale {
  Extended Scale = 0;
  bool NonNegative = true;
};
// One pass over the columns: the altitude repair when asked (it clears
// columns), the largest magnitude (at least 1.05 * MinRange) and the sign.
TGraphScale GraphScaleOf(TGraphicItems& Items, bool AltitudeRepair, Extended MinRange);
// The y of the value 0.
int GraphBaseY(bool NonNegative, int Height, int TopMargin, int BottomMargin);

// A stroke of the curve: a line leaving out its end pixel, or one pixel.
struct TGraphStroke {
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool Pixel = false;
  bool operator==(const TGraphStroke&) const = default;
};
std::vector<TGraphStroke> GraphCurve(const TGraphicItems& Items, const TGraphGeometry& G);

struct TGraphTick {
  Extended Value = 0;
  int Y = 0;
  std::string Label;
};
// The value step of the ticks: a multiple of MinRange whose pixel distance is
// at least 1.2 text heights (at most 1000 * MinRange).
Extended GraphTickStep(const TGraphGeometry& G, Extended MinRange, int DigitHeight);
// The ticks that fall inside the plot, in drawing order (0 first).
std::vector<TGraphTick> GraphTicks(const TGraphGeometry& G, Extended MinRange, int DigitHeight);

struct TGraphPeak {
  int Column = 0;
  Extended Extreme = 0;
  int Y = 0;
  std::string Label;
  int Left = 0, Top = 0;
};
// Up to five peak labels; clears the Count of the columns of each labelled
// hill.
std::vector<TGraphPeak> GraphPeaks(TGraphicItems& Items, const TGraphGeometry& G, Extended MinRange,
                                   const TTextMetrics& Metrics);

// The class of a graph, for building one by kind and for "the same class".
enum class TGraphicKind { Speed, Altitude, GsensorA, GsensorX, GsensorY, GsensorZ };
using TBoundFiller = std::function<void(TGraphicItems& Items, Extended FromPos, Extended ToPos)>;

class TMyGraphic : public TMyBitmap {
 public:
  int Margin = 0;
  int TopMargin = 0;
  int BottomMargin = 0;
  int BaseY = 0;
  bool NonNegative = true;
  Extended MinRange = 1;
  Extended VisibleStart = 0;
  Extended VisibleEnd = 0;
  QColor LineColour = Qt::black;

  // Builds the graph of a class (the virtual constructor).
  static std::unique_ptr<TMyGraphic> Create(TGraphicKind Kind, TBS_Image* Image, int Margin);

  void Resize() override;
  virtual TGraphicKind Kind() const = 0;
  virtual TGraphicItemsFiller GetBinFiller() const = 0;
  // The filler bound to Info.
  TBoundFiller GetBinFiller(const TMovingInfo* Info) const;
  virtual std::string GetShortName() const = 0;
  virtual std::string GetCaptionKey() const = 0;

  void DrawGraph(TGraphicItems& Items, Extended From, Extended To, TMarkList Gaps,
                 TMarkList Special, TMarkList AB);
  void DrawScale(Extended Scale);
  void DrawFrame();
  void DrawCursor(Extended Pos);

  TGraphGeometry Geometry(Extended Scale) const;

 protected:
  TMyGraphic(TBS_Image* Image, int Margin, Extended MinRange, const QColor& LineColour);
};

class TSpeedGraphic : public TMyGraphic {
 public:
  TSpeedGraphic(TBS_Image* Image, int Margin);
  TGraphicKind Kind() const override { return TGraphicKind::Speed; }
  TGraphicItemsFiller GetBinFiller() const override { return &TMovingInfo::FillSpeedBins; }
  using TMyGraphic::GetBinFiller;
  std::string GetShortName() const override { return "S"; }
  std::string GetCaptionKey() const override { return "N_View_Graphics_S"; }
};

class TAltitudeGraphic : public TMyGraphic {
 public:
  TAltitudeGraphic(TBS_Image* Image, int Margin);
  TGraphicKind Kind() const override { return TGraphicKind::Altitude; }
  TGraphicItemsFiller GetBinFiller() const override { return &TMovingInfo::FillAltitudeBins; }
  using TMyGraphic::GetBinFiller;
  std::string GetShortName() const override { return "H"; }
  std::string GetCaptionKey() const override { return "N_View_Graphics_H"; }
};

class TGsensorAGraphic : public TMyGraphic {
 public:
  TGsensorAGraphic(TBS_Image* Image, int Margin);
  TGraphicKind Kind() const override { return TGraphicKind::GsensorA; }
  TGraphicItemsFiller GetBinFiller() const override { return &TMovingInfo::FillGsensorABins; }
  using TMyGraphic::GetBinFiller;
  std::string GetShortName() const override { return "G"; }
  std::string GetCaptionKey() const override { return "N_View_Graphics_G"; }
};

class TGsensorXGraphic : public TMyGraphic {
 public:
  TGsensorXGraphic(TBS_Image* Image, int Margin);
  TGraphicKind Kind() const override { return TGraphicKind::GsensorX; }
  TGraphicItemsFiller GetBinFiller() const override { return &TMovingInfo::FillGsensorXBins; }
  using TMyGraphic::GetBinFiller;
  std::string GetShortName() const override { return "X"; }
  std::string GetCaptionKey() const override { return "N_View_Graphics_X"; }
};

class TGsensorYGraphic : public TMyGraphic {
 public:
  TGsensorYGraphic(TBS_Image* Image, int Margin);
  TGraphicKind Kind() const override { return TGraphicKind::GsensorY; }
  TGraphicItemsFiller GetBinFiller() const override { return &TMovingInfo::FillGsensorYBins; }
  using TMyGraphic::GetBinFiller;
  std::string GetShortName() const override { return "Y"; }
  std::string GetCaptionKey() const override { return "N_View_Graphics_Y"; }
};

class TGsensorZGraphic : public TMyGraphic {
 public:
  TGsensorZGraphic(TBS_Image* Image, int Margin);
  TGraphicKind Kind() const override { return TGraphicKind::GsensorZ; }
  TGraphicItemsFiller GetBinFiller() const override { return &TMovingInfo::FillGsensorZBins; }
  using TMyGraphic::GetBinFiller;
  std::string GetShortName() const override { return "Z"; }
  std::string GetCaptionKey() const override { return "N_View_Graphics_Z"; }
};

}  // namespace kamvor
