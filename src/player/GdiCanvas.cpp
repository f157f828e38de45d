/*
 * Draws lines, shapes, text and fills into a QImage through a QPainter that is opened on demand.
 * Pen, brush, font and current position are kept as the canvas's own state, so they can be set
 * with no painter open, and Begin replays pen, brush and font into each new painter. Steps that
 * replace the image or write its memory directly call End first, and the next drawing call opens a
 * painter again. Boxes exclude their right and bottom edges. The system colours are shared by the
 * whole program, apart from any canvas.
 */
#include "player/GdiCanvas.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QPen>
#include <QString>

#include <optional>
#include <vector>

namespace kamvor {

namespace {

// Empty until first read or set, because the palette can only be asked for once the application
// object is there.
std::optional<TSystemColours>& ColourTable() {
  static std::optional<TSystemColours> Table;
  return Table;
}

QString Q(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }

}  // namespace

// The values are positional: their order must follow the fields of TSystemColours.
TSystemColours PaletteSystemColours() {
  const QPalette P = QGuiApplication::palette();
  return {P.color(QPalette::Window), P.color(QPalette::Dark), P.color(QPalette::Light),
          P.color(QPalette::Highlight), P.color(QPalette::HighlightedText)};
}

// The palette is read once and kept, so a later palette change shows only after SetSystemColours.
const TSystemColours& SystemColours() {
  auto& T = ColourTable();
  if (!T) T = PaletteSystemColours();
  return *T;
}

void SetSystemColours(const TSystemColours& Colours) { ColourTable() = Colours; }

// Adding 36, half the divisor, rounds to the nearest pixel: 8 points give 804 / 72 = 11, 10 points
// give 996 / 72 = 13.
QFont InstrumentFont(int PointSize) {
  QFont F(QStringLiteral("Arial"));
  // Points at 96 dpi, whatever the screen says, so that sizes match the layout.
  F.setPixelSize((PointSize * 96 + 36) / 72);
  return F;
}

GdiCanvas::GdiCanvas(QImage& Image) : Target(Image), CurrentFont(InstrumentFont(8)) {}

GdiCanvas::~GdiCanvas() { End(); }

// Does nothing when a painter is already open, so every drawing method may call it first.
void GdiCanvas::Begin() {
  if (Painter) return;
  Painter = std::make_unique<QPainter>(&Target);
  Painter->setRenderHint(QPainter::Antialiasing, false);
  Painter->setFont(CurrentFont);
  ApplyPen();
  ApplyBrush();
}

void GdiCanvas::End() {
  if (!Painter) return;
  Painter->end();
  Painter.reset();
}

// The raster mode belongs to the painter, not the pen, so it also affects fills. NotMerge yields
// NOT (pen OR pixel): a black pen inverts what is there, and drawing the same again restores it.
void GdiCanvas::ApplyPen() {
  if (!Painter) return;
  QPen P(PenColour);
  P.setWidth(PenWidth);
  // A flat cap leaves out the end point of a line.
  P.setCapStyle(Qt::FlatCap);
  P.setJoinStyle(Qt::MiterJoin);
  Painter->setPen(P);
  Painter->setCompositionMode(PenMode == TPenMode::NotMerge
                                  ? QPainter::RasterOp_NotSourceAndNotDestination
                                  : QPainter::CompositionMode_SourceOver);
}

void GdiCanvas::ApplyBrush() {
  if (!Painter) return;
  if (BrushStyle == TBrushStyle::Clear)
    Painter->setBrush(Qt::NoBrush);
  else
    Painter->setBrush(BrushColour);
}

void GdiCanvas::SetPen(const QColor& Colour, int Width, TPenMode Mode) {
  PenColour = Colour;
  // Qt takes width 0 as a cosmetic pen, so anything below 1 becomes 1.
  PenWidth = Width < 1 ? 1 : Width;
  PenMode = Mode;
  ApplyPen();
}

void GdiCanvas::SetPenColour(const QColor& Colour) {
  PenColour = Colour;
  ApplyPen();
}

void GdiCanvas::SetPenMode(TPenMode Mode) {
  PenMode = Mode;
  ApplyPen();
}

// Also ends a Clear style; to keep shapes unfilled, call SetBrushStyle after this.
void GdiCanvas::SetBrush(const QColor& Colour) {
  BrushColour = Colour;
  BrushStyle = TBrushStyle::Solid;
  ApplyBrush();
}

void GdiCanvas::SetBrushStyle(TBrushStyle Style) {
  BrushStyle = Style;
  ApplyBrush();
}

void GdiCanvas::SetFont(const QFont& Font) {
  CurrentFont = Font;
  if (Painter) Painter->setFont(CurrentFont);
}

void GdiCanvas::MoveTo(int X, int Y) { Pos = QPoint(X, Y); }

void GdiCanvas::LineTo(int X, int Y) {
  Begin();
  if (QPoint(X, Y) != Pos) Painter->drawLine(Pos, QPoint(X, Y));
  Pos = QPoint(X, Y);
}

void GdiCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  if (X2 <= X1 || Y2 <= Y1) return;
  Begin();
  // The outline is drawn inside the box, which ends one pixel before X2 and Y2.
  if (X2 - X1 == 1 || Y2 - Y1 == 1) {
    // With the one-pixel reduction below, such a box would have no width or height left, so it is
    // filled as a strip in the pen colour.
    Painter->fillRect(X1, Y1, X2 - X1, Y2 - Y1, PenColour);
    return;
  }
  // With a one-pixel pen Qt's outline spans width + 1 pixels: X1 = 10, X2 = 13 passes width 2 and
  // covers 10 to 12.
  Painter->drawRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
}

void GdiCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int Corner) {
  if (X2 <= X1 || Y2 <= Y1) return;
  Begin();
  // Corner is the full diameter of the rounding, Qt wants the radius: 5 gives 2.5.
  const qreal R = Corner / 2.0;
  Painter->drawRoundedRect(QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1), R, R, Qt::AbsoluteSize);
}

void GdiCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  if (X2 <= X1 || Y2 <= Y1) return;
  Begin();
  Painter->drawEllipse(QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1));
}

void GdiCanvas::Polygon(const QPoint* Points, int Count) {
  Begin();
  Painter->drawPolygon(Points, Count);
}

void GdiCanvas::Polyline(const QPoint* Points, int Count) {
  Begin();
  Painter->drawPolyline(Points, Count);
}

void GdiCanvas::SetPixel(int X, int Y, const QColor& Colour) {
  if (X < 0 || Y < 0 || X >= Target.width() || Y >= Target.height()) return;
  Begin();
  Painter->fillRect(X, Y, 1, 1, Colour);
}

// Outside the image the result is an invalid QColor.
QColor GdiCanvas::Pixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= Target.width() || Y >= Target.height()) return {};
  return Target.pixelColor(X, Y);
}

void GdiCanvas::TextOut(int X, int Y, std::string_view Text) {
  Begin();
  const QString S = Q(Text);
  const QFontMetrics FM(CurrentFont);
  if (BrushStyle == TBrushStyle::Solid)
    Painter->fillRect(X, Y, FM.horizontalAdvance(S), FM.height(), BrushColour);
  // Text takes the font colour, black, not the pen's; nor its raster mode.
  Painter->save();
  Painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  Painter->setPen(Qt::black);
  // Y is the top of the text, while drawText expects the baseline, hence the ascent.
  Painter->drawText(X, Y + FM.ascent(), S);
  Painter->restore();
}

int GdiCanvas::TextWidth(std::string_view Text) const {
  return QFontMetrics(CurrentFont).horizontalAdvance(Q(Text));
}

// The height of one line in the current font, whatever the text.
int GdiCanvas::TextHeight(std::string_view Text) const { return QFontMetrics(CurrentFont).height(); }

// Replaces the area of Colour connected to the start point, sideways and up or down but not
// diagonally, by the brush colour, even when the brush style is Clear.
void GdiCanvas::FloodFillSurface(int X, int Y, const QColor& Colour) {
  const int W = Target.width(), H = Target.height();
  if (X < 0 || Y < 0 || X >= W || Y >= H) return;
  // The painter must be closed before the image is converted or its rows are written.
  End();
  if (Target.format() != QImage::Format_RGB32 && Target.format() != QImage::Format_ARGB32)
    Target = Target.convertToFormat(QImage::Format_RGB32);
  // Alpha is forced to opaque on both sides, so only red, green and blue are compared.
  const QRgb From = Colour.rgb() | 0xff000000u, To = BrushColour.rgb() | 0xff000000u;
  auto At = [&](int x, int y) -> QRgb& { return reinterpret_cast<QRgb*>(Target.scanLine(y))[x]; };
  // With equal colours filled pixels would still match and the loop would never end.
  if ((At(X, Y) | 0xff000000u) != From || From == To) return;
  // Scanline fill: each stack entry is a seed; a run is filled and the rows
  // above and below are searched for new seeds.
  std::vector<QPoint> Stack{{X, Y}};
  while (!Stack.empty()) {
    QPoint P = Stack.back();
    Stack.pop_back();
    int y = P.y();
    // Another seed's run may have filled this pixel since it was pushed.
    if ((At(P.x(), y) | 0xff000000u) != From) continue;
    int L = P.x(), R = P.x();
    while (L > 0 && (At(L - 1, y) | 0xff000000u) == From) --L;
    while (R < W - 1 && (At(R + 1, y) | 0xff000000u) == From) ++R;
    for (int x = L; x <= R; ++x) At(x, y) = To;
    for (int ny : {y - 1, y + 1}) {
      if (ny < 0 || ny >= H) continue;
      bool InRun = false;
      for (int x = L; x <= R; ++x) {
        const bool Match = (At(x, ny) | 0xff000000u) == From;
        // One seed per stretch is enough, as the run grows both ways from it: matches at 2, 3 and
        // 5 push 2 and 5.
        if (Match && !InRun) Stack.push_back({x, ny});
        InRun = Match;
      }
    }
  }
}

// Replaces the whole image, size and format included, instead of painting over it.
void GdiCanvas::Draw(const QImage& Source) {
  End();
  Target = Source;
}

}  // namespace kamvor
