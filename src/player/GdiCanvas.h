// A canvas over QPainter on a QImage whose coordinates mean what the drawing
// code of the instruments was written for: a line leaves out its end pixel,
// rectangles, round rectangles and ellipses cover x1..x2-1 and y1..y2-1, a
// clear brush fills nothing and text on a solid brush fills its box first.
// Geometry is never antialiased.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>

#include <memory>
#include <string>
#include <string_view>

namespace kamvor {

// Text measurement, injectable so that layout code can be tested with exact
// widths.
class TTextMetrics {
 public:
  virtual ~TTextMetrics() = default;
  virtual int TextWidth(std::string_view Text) const = 0;
  virtual int TextHeight(std::string_view Text) const = 0;
};

// The system colours the instruments use, taken from the application palette
// unless a test (or the program) sets them.
struct TSystemColours {
  QColor BtnFace;       // QPalette::Window
  QColor BtnShadow;     // QPalette::Dark
  QColor BtnHighlight;  // QPalette::Light
  QColor Highlight;     // QPalette::Highlight
  QColor HighlightText; // QPalette::HighlightedText
};
// The table in use: read from the palette on first use.
const TSystemColours& SystemColours();
void SetSystemColours(const TSystemColours& Colours);
// The table of the current application palette.
TSystemColours PaletteSystemColours();

// "Arial" at a point size, as pixels at 96 dpi (8 pt -> 11 px).
QFont InstrumentFont(int PointSize);

enum class TPenMode { Copy, NotMerge };
enum class TBrushStyle { Solid, Clear };

class GdiCanvas : public TTextMetrics {
 public:
  // Draws on Image, which must outlive the canvas and stay the same object;
  // a canvas is meant for one drawing pass.
  explicit GdiCanvas(QImage& Image);
  ~GdiCanvas() override;
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  QImage& Image() { return Target; }
  int Width() const { return Target.width(); }
  int Height() const { return Target.height(); }

  void SetPen(const QColor& Colour, int Width = 1, TPenMode Mode = TPenMode::Copy);
  void SetPenColour(const QColor& Colour);
  void SetPenMode(TPenMode Mode);
  void SetBrush(const QColor& Colour);
  void SetBrushStyle(TBrushStyle Style);
  void SetFont(const QFont& Font);
  const QFont& Font() const { return CurrentFont; }

  void MoveTo(int X, int Y);
  void LineTo(int X, int Y);
  void Rectangle(int X1, int Y1, int X2, int Y2);
  void RoundRect(int X1, int Y1, int X2, int Y2, int Corner);
  void Ellipse(int X1, int Y1, int X2, int Y2);
  void Polygon(const QPoint* Points, int Count);
  void Polyline(const QPoint* Points, int Count);
  void SetPixel(int X, int Y, const QColor& Colour);
  QColor Pixel(int X, int Y) const;
  void TextOut(int X, int Y, std::string_view Text);
  int TextWidth(std::string_view Text) const override;
  int TextHeight(std::string_view Text) const override;
  // Replaces the 4-connected area around (X, Y) that has Colour by the brush
  // colour (a surface fill).
  void FloodFillSurface(int X, int Y, const QColor& Colour);
  // Copies Source (same size) over the whole image.
  void Draw(const QImage& Source);

 private:
  void ApplyPen();
  void ApplyBrush();
  void End();
  void Begin();

  QImage& Target;
  std::unique_ptr<QPainter> Painter;
  QColor PenColour = Qt::black;
  int PenWidth = 1;
  TPenMode PenMode = TPenMode::Copy;
  QColor BrushColour = Qt::white;
  TBrushStyle BrushStyle = TBrushStyle::Solid;
  QFont CurrentFont;
  QPoint Pos;
};

}  // namespace kamvor
