// The instruments of the control panel and the timeline: speedometer, compass,
// three-axis G display and the seek bar. Each draws its static parts once on
// Background and, per update, copies Background onto its image control and
// draws only what moves.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "foundation/UnitUtils.h"
#include "player/GdiCanvas.h"
#include "player/UnitBSImage.h"

namespace kamvor {

using TMarkList = std::span<const int>;

class TMyBitmap {
 public:
  // Keeps Image (not owned); Background takes the image's size and its current
  // picture.
  explicit TMyBitmap(TBS_Image* Image);
  virtual ~TMyBitmap();
  TMyBitmap(const TMyBitmap&) = delete;
  TMyBitmap& operator=(const TMyBitmap&) = delete;

  TBS_Image* Image;
  QImage Background;
  std::array<QPoint, 3> Points;

  // The picture and Background take the image's current size.
  virtual void Resize();
  void FillBackground(const QColor& Colour);
  // Pixel pairs (x1, x2) from the left end of the band, on Background over its
  // full height: Special, then AB, then Gaps.
  void DrawMarks(int Margin, TMarkList Gaps, TMarkList Special, TMarkList AB);

 protected:
  int ImageWidth() const;
  int ImageHeight() const;
  // Background onto the picture, ready for the moving parts.
  void CopyBackground();
  // The image control shows the new picture.
  void Present();
};

// The rounded integer (halves to even).
std::string SpeedText(Extended Speed);
// Digits > 0: fixed with Digits decimals; otherwise whole metres, "12 345"
// for four to six characters.
std::string DistanceText(int Digits, Extended Distance);

class TSpeedBitmap : public TMyBitmap {
 public:
  // A picture that does not match the image control is replaced by the
  // program's own dial.
  explicit TSpeedBitmap(TBS_Image* Image);
  void DrawValues(int Digits, Extended Speed, Extended Distance, Extended Altitude);
};

// The 134 x 100 speedometer dial: 0..180 on the upper half circle around
// (67, 67), white outside the dial.
QImage SpeedDialPicture();

class TAzimutBitmap : public TMyBitmap {
 public:
  explicit TAzimutBitmap(TBS_Image* Image);
  // Course in degrees; negative: none.
  void DrawAzimut(Extended Course);
};

class TGSensorBitmap : public TMyBitmap {
 public:
  explicit TGSensorBitmap(TBS_Image* Image);
  int Cx = 0, Cy = 0, Yx = 0, Yy = 0, Zx = 0, Zy = 0, L = 0, D = 0;
  // g; Magnitude is not drawn.
  void DrawAcceleration(Extended X, Extended Y, Extended Z, Extended Magnitude);
};

// The shown time of day in the locale's long time format (no time zone),
// rounded to whole milliseconds.
std::string LocaleTimeText(TDateTime T);
using TTimeText = std::function<std::string(TDateTime)>;

struct TSeekTick {
  int X = 0;
  std::string Label;
};
struct TSeekScale {
  std::int64_t StepMs = 0;
  std::vector<TSeekTick> Ticks;  // only the ticks whose label has room
};
struct TSeekLayout {
  bool Fine = false;
  bool HasScales = false;
  TSeekScale Upper, Lower;
};
// Both time scales of the seek bar for a background Width pixels wide.
TSeekLayout SeekScaleLayout(const TTextMetrics& Metrics, int Width, int Margin, TDateTime RowStart,
                            TDateTime RowEnd, Extended VisibleStart, Extended VisibleEnd,
                            const TTimeText& TimeText);
// The elapsed time over the cursor at Precision 0..3 (tenths, hundredths, ms).
std::string SeekCursorText(int Precision, std::int64_t Ms);

class TSeekBitmap : public TMyBitmap {
 public:
  explicit TSeekBitmap(TBS_Image* Image);

  int BandHeight = 10;
  TDateTime RowStart = 0;
  TDateTime RowEnd = 0;
  Extended VisibleStart = 0;
  Extended VisibleEnd = 0;
  int CursorX = 0;
  std::string CursorText;  // the elapsed time drawn over the cursor last
  int Margin = 0;
  // The time-of-day text of the lower scale and box; tests pin it.
  TTimeText TimeText = LocaleTimeText;

  void DrawTimeline(TMarkList Gaps, TMarkList Special, TDateTime RowStart, TDateTime RowEnd,
                    Extended VisibleStart, Extended VisibleEnd, TMarkList AB);
  void DrawCursor(int Precision, Extended Pos);
  Extended PositionFromX(int X, bool& OnKnob) const;
};

}  // namespace kamvor
