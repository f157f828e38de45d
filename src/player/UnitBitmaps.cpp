/*
 * Draws the panel instruments and the seek bar in two layers. Constructors, and DrawTimeline for
 * the seek bar, paint the fixed parts on Background; the per-update methods copy that onto the
 * control's picture, add needles, dots, texts or the cursor, and ask for a repaint. Input that is
 * missing or not finite leaves its moving part out, while the rest is still drawn. On the seek
 * bar, DrawTimeline must run first, because it stores the visible window that DrawCursor and
 * PositionFromX convert with. Times are handled as whole milliseconds where ticks and texts are
 * worked out.
 */
#include "player/UnitBitmaps.h"

#include <QLocale>
#include <QPainter>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gps/UnitGeo.h"

namespace kamvor {

namespace {

constexpr std::int64_t MsPerDay = 86400000;

// Values this far out would not fit a pixel coordinate; such a value draws
// nothing rather than failing.
bool Drawable(Extended V) { return std::isfinite(V) && std::fabs(V) < 1e9L; }

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int Rnd(Extended V) { return static_cast<int>(RoundHalfEven(V)); }

// C++ division truncates toward zero, while day and step arithmetic needs rounding down for
// negative times as well. For -7 / 2, Q starts at -3, the remainder is not zero and the signs
// differ, so the result is -4.
std::int64_t FloorDiv(std::int64_t A, std::int64_t B) {
  std::int64_t Q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --Q;
  return Q;
}

// Rounding up is rounding down mirrored: for 7 / 2, FloorDiv(-7, 2) is -4, giving 4.
std::int64_t CeilDiv(std::int64_t A, std::int64_t B) { return -FloorDiv(-A, B); }

constexpr Extended Rad = std::numbers::pi_v<Extended> / 180;

}  // namespace

// ---- TMyBitmap ------------------------------------------------------------------

TMyBitmap::TMyBitmap(TBS_Image* AImage) : Image(AImage) {
  // At least one pixel each way: a QImage with a zero side is null and cannot be painted on.
  Background = QImage(std::max(ImageWidth(), 1), std::max(ImageHeight(), 1), QImage::Format_RGB32);
  Background.fill(SystemColours().BtnFace);
  if (!Image->Picture.isNull()) {
    QPainter P(&Background);
    P.drawImage(0, 0, Image->Picture);
  }
}

TMyBitmap::~TMyBitmap() = default;

int TMyBitmap::ImageWidth() const { return Image->width(); }
int TMyBitmap::ImageHeight() const { return Image->height(); }

// A size change throws the old Background away, so whoever calls this has to draw the fixed parts
// again. With an unchanged size the pixels stay.
void TMyBitmap::Resize() {
  const int W = std::max(ImageWidth(), 1), H = std::max(ImageHeight(), 1);
  if (Background.width() != W || Background.height() != H) {
    Background = QImage(W, H, QImage::Format_RGB32);
    Background.fill(Qt::white);
  }
  if (Image->Picture.width() != W || Image->Picture.height() != H) Image->Picture = Background;
}

void TMyBitmap::FillBackground(const QColor& Colour) {
  GdiCanvas C(Background);
  // The outline is drawn with the pen, so it needs the same colour or a border would remain.
  C.SetPen(Colour);
  C.SetBrush(Colour);
  C.Rectangle(0, 0, Background.width(), Background.height());
}

// Later lists paint over earlier ones, so gaps stay visible on top of the other marks. The loop
// takes whole pairs; a leftover single value at the end is ignored.
void TMyBitmap::DrawMarks(int Margin, TMarkList Gaps, TMarkList Special, TMarkList AB) {
  GdiCanvas C(Background);
  const int H = Background.height();
  auto DrawList = [&](TMarkList List, const QColor& Fill, const QColor& Line) {
    for (std::size_t k = 0; k + 1 < List.size(); k += 2) {
      int X1 = List[k], X2 = List[k + 1];
      // An empty or reversed pair still gets one pixel, so a very short mark does not vanish at a
      // coarse zoom.
      if (X2 <= X1) X2 = X1 + 1;
      if (X2 == X1 + 1) {
        C.SetPen(Line);
        C.MoveTo(Margin + X1, 0);
        C.LineTo(Margin + X1, H - 1);
      } else {
        C.SetPen(Fill);
        C.SetBrush(Fill);
        C.Rectangle(Margin + X1, 0, Margin + X2, H);
      }
    }
  };
  DrawList(Special, QColor(255, 255, 0), QColor(255, 255, 0));
  DrawList(AB, SystemColours().Highlight, SystemColours().Highlight);
  // Up to two gaps (four values), a one-pixel gap is drawn darker to be noticed; with more, thin
  // gaps get the same light grey as wide ones.
  DrawList(Gaps, QColor(200, 200, 200),
           Gaps.size() <= 4 ? QColor(100, 100, 100) : QColor(200, 200, 200));
}

// QImage shares its pixels on assignment and separates them at the first write, so painting on the
// picture afterwards leaves Background unchanged.
void TMyBitmap::CopyBackground() { Image->Picture = Background; }

void TMyBitmap::Present() { Image->update(); }

// ---- speedometer -------------------------------------------------------------------

std::string SpeedText(Extended Speed) { return std::to_string(RoundHalfEven(Speed)); }

// The blank goes before the last three characters: 12345 becomes "12 345", while 999 and 1234567
// stay unbroken.
std::string DistanceText(int Digits, Extended Distance) {
  if (Digits > 0) return FloatToStrDot(Digits, true, Distance);
  std::string S = std::to_string(RoundHalfEven(Distance));
  if (S.size() >= 4 && S.size() <= 6) S.insert(S.size() - 3, " ");
  return S;
}

QImage SpeedDialPicture() {
  QImage Dial(134, 100, QImage::Format_RGB32);
  Dial.fill(Qt::white);
  QPainter P(&Dial);
  // The discs below start at 1 and are 133 wide, so their true centre is 1 + 66.5 = 67.5. The
  // image is only 100 high, which cuts off the bottom of the circle.
  const QPointF C(67.5, 67.5);
  // The rim is aliased so that the corner fill meets one clean colour.
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(70, 70, 70));
  P.drawEllipse(QRect(1, 1, 133, 133));
  P.setBrush(QColor(246, 246, 240));
  P.drawEllipse(QRect(4, 4, 127, 127));
  P.setRenderHint(QPainter::Antialiasing, true);
  // One unit of speed is one degree. With y growing downward, speed 0 (180 degrees) lies at the
  // left, 90 at the top and 180 at the right.
  auto At = [&](Extended Speed, qreal R) {
    const Extended A = (Speed + 180) * Rad;
    return QPointF(C.x() + R * static_cast<qreal>(std::cos(A)), C.y() + R * static_cast<qreal>(std::sin(A)));
  };
  for (int V = 0; V <= 180; V += 5) {
    const bool Major = V % 20 == 0, Mid = V % 10 == 0;
    QPen Pen(V >= 140 ? QColor(190, 30, 30) : QColor(40, 40, 40));
    Pen.setWidthF(Major ? 2.0 : 1.0);
    P.setPen(Pen);
    // The ticks share the outer radius 62 and differ in where they start: 54 for multiples of 20,
    // 57 for other multiples of 10, 59 for the rest.
    P.drawLine(At(V, Major ? 54 : (Mid ? 57 : 59)), At(V, 62));
  }
  QFont F(QStringLiteral("Arial"));
  F.setPixelSize(8);
  F.setBold(true);
  P.setFont(F);
  P.setPen(QColor(40, 40, 40));
  for (int V = 0; V <= 180; V += 20) {
    const QPointF Q = At(V, 47);
    P.drawText(QRectF(Q.x() - 12, Q.y() - 6, 24, 12), Qt::AlignCenter, QString::number(V));
  }
  return Dial;
}

// The lambda runs before the base constructor, which copies the control's size and picture into
// Background. Replacing the dial in the constructor body would be too late for that copy.
TSpeedBitmap::TSpeedBitmap(TBS_Image* AImage)
    : TMyBitmap([&] {
        if (AImage->Picture.size() != QSize(134, 100) || AImage->size() != QSize(134, 100)) {
          AImage->Picture = SpeedDialPicture();
          AImage->resize(134, 100);
        }
        return AImage;
      }()) {
  GdiCanvas C(Background);
  C.SetBrush(SystemColours().BtnFace);
  const int W = Background.width(), H = Background.height();
  // The corner (0, 0) must come last: its pixel supplies the colour to be replaced for the other
  // three. Filled first, it would already hold the button colour and the others would no longer
  // match.
  for (QPoint Corner : {QPoint(W - 1, H - 1), QPoint(W - 1, 0), QPoint(0, H - 1), QPoint(0, 0)})
    C.FloodFillSurface(Corner.x(), Corner.y(), C.Pixel(0, 0));
}

void TSpeedBitmap::DrawValues(int Digits, Extended Speed, Extended Distance, Extended Altitude) {
  CopyBackground();
  {
    GdiCanvas C(Image->Picture);
    const int W = C.Width(), H = C.Height();
    // A negative speed means there is none. NaN fails the comparison too, so the needle and the
    // number are left out together.
    if (Speed >= 0 && Drawable(Speed)) {
      const Extended A = (Speed + 180) * Rad, S = std::sin(A), Co = std::cos(A);
      // A triangle around the pivot (67, 67): two base points 6 pixels to either side and a tip 60
      // pixels out. At speed 90, S is -1 and Co is 0, giving (73, 67), the tip (67, 7) and,
      // mirrored through the pivot, (61, 67). The fixed numbers rely on the 134 x 100 size set by
      // the constructor.
      Points[0] = QPoint(67 - Rnd(6 * S), 67 + Rnd(6 * Co));
      Points[1] = QPoint(67 + Rnd(60 * Co), 67 + Rnd(60 * S));
      Points[2] = QPoint(134 - Points[0].x(), 134 - Points[0].y());
      C.SetPen(Qt::red);
      C.SetBrush(Qt::red);
      C.Polygon(Points.data(), 3);
    }
    C.SetPen(Qt::black);
    C.SetBrush(Qt::white);
    // The boxes come after the needle so that they cover its base and the texts stay readable;
    // they appear even when their values are missing.
    C.RoundRect(W / 2 - 30, H - 45, W / 2 + 30, H - 5, 10);
    C.RoundRect(W / 2 - 25, H - 61, W / 2 + 25, H - 47, 5);
    C.RoundRect(W / 2 - 17, H - 75, W / 2 + 17, H - 63, 5);
    C.SetBrushStyle(TBrushStyle::Clear);
    if (Speed >= 0 && Drawable(Speed)) {
      C.SetFont(InstrumentFont(22));
      const std::string T = SpeedText(Speed);
      C.TextOut((W - C.TextWidth(T)) / 2, H - 25 - C.TextHeight(T) / 2, T);
    }
    C.SetFont(InstrumentFont(8));
    if (Distance >= 0 && Drawable(Distance)) {
      const std::string T = DistanceText(Digits, Distance);
      C.TextOut(W / 2 + 25 - C.TextWidth(T) - 4, H - 54 - C.TextHeight(T) / 2, T);
    }
    // Zero counts as no altitude and leaves the box blank; negative altitudes are shown.
    if (Altitude != 0 && Drawable(Altitude)) {
      const std::string T = std::to_string(RoundHalfEven(Altitude));
      C.TextOut((W - C.TextWidth(T)) / 2, H - 69 - C.TextHeight(T) / 2, T);
    }
  }
  Present();
}

// ---- compass -----------------------------------------------------------------------

TAzimutBitmap::TAzimutBitmap(TBS_Image* AImage) : TMyBitmap(AImage) {
  FillBackground(SystemColours().BtnFace);
  GdiCanvas C(Background);
  const int W = Background.width(), H = Background.height();
  C.SetBrush(Qt::white);
  C.SetPen(QColor(150, 150, 150), 2);
  C.Ellipse(0, 0, W, H);
  C.SetPen(Qt::black, 1);
  C.Ellipse(0, 0, W, H);
  // Ticks at the left, right and bottom only; the top belongs to the arrow that DrawAzimut adds.
  C.MoveTo(0, H / 2);
  C.LineTo(4, H / 2);
  C.MoveTo(W - 1, H / 2);
  C.LineTo(W - 5, H / 2);
  C.MoveTo(W / 2, H - 1);
  C.LineTo(W / 2, H - 5);
}

void TAzimutBitmap::DrawAzimut(Extended Course) {
  CopyBackground();
  {
    GdiCanvas C(Image->Picture);
    C.SetFont(InstrumentFont(6));
    const int W = C.Width(), H = C.Height();
    if (Course >= 0 && Drawable(Course)) {
      const Extended A = Course * Rad, S = std::sin(A), Co = std::cos(A);
      const Extended R = EllipseRadius(W, H, Course) / 2 - 1;
      const Extended Q = EllipseRadius(W, H, Course + 90) / 8;
      // Half the needle: two base points beside the centre and the red tip. For course 0 the red
      // tip points down, for 90 to the right. The blue half is opposite, so it points up and left,
      // as a north needle does on a dial whose top is the direction of travel.
      Points[0] = QPoint(W / 2 - Rnd(Q * Co), H / 2 + Rnd(Q * S));
      Points[1] = QPoint(W / 2 + Rnd(R * S), H / 2 + Rnd(R * Co));
      Points[2] = QPoint(W - Points[0].x(), H - Points[0].y());
      C.SetPen(Qt::red);
      C.SetBrush(Qt::red);
      C.Polygon(Points.data(), 3);
      C.SetPen(QColor(255, 100, 100));
      // The open line brightens the two long sides and leaves the base, where both halves meet, in
      // the plain colour.
      C.Polyline(Points.data(), 3);
      // Mirroring the tip through the centre turns the same base into the blue half.
      Points[1] = QPoint(W - Points[1].x(), H - Points[1].y());
      C.SetPen(Qt::blue);
      C.SetBrush(Qt::blue);
      C.Polygon(Points.data(), 3);
      C.SetPen(QColor(80, 80, 255));
      C.Polyline(Points.data(), 3);

      C.SetPen(Qt::black);
      C.SetBrush(Qt::white);
      C.RoundRect(W / 2 + 2, H / 4 - 3, W / 2 + 19, H / 4 + 7, 5);
      C.SetBrushStyle(TBrushStyle::Clear);
      const std::string T = std::to_string(RoundHalfEven(Course));
      C.TextOut(W / 2 + 10 - C.TextWidth(T) / 2, H / 4 + 2 - C.TextHeight(T) / 2, T);
    }
    // The fixed arrow and the hub are outside the condition, so they show without a course, and
    // come last to lie over the needle.
    C.SetPen(Qt::black);
    C.SetBrush(Qt::black);
    C.MoveTo(W / 2, H / 2);
    C.LineTo(W / 2, 0);
    const QPoint Mark[3] = {{W / 2, 0}, {W / 2 - 3, 4}, {W / 2 + 3, 4}};
    C.Polygon(Mark, 3);
    C.Ellipse(W / 2 - 2, H / 2 - 2, W / 2 + 3, H / 2 + 3);
  }
  Present();
}

// ---- G display ---------------------------------------------------------------------

TGSensorBitmap::TGSensorBitmap(TBS_Image* AImage) : TMyBitmap(AImage) {
  FillBackground(SystemColours().BtnFace);
  const int W = Background.width(), H = Background.height();
  // L is the length of 1 g on the x and z axes. D is the step of 1 g in both x and y on the
  // diagonal; dividing by about the square root of 2 makes it look equally long. With W = 100, L
  // is 40 and D is 29, a diagonal of about 41. DrawAcceleration places its dots with these same
  // values.
  L = W / 2 - 10;
  D = Rnd(L / 1.4L);
  Cx = L + 7;
  Cy = H - 5;
  Yx = Yy = D + 9;
  Zx = W - 5;
  Zy = L + 7;

  GdiCanvas C(Background);
  C.SetPen(Qt::black);
  C.SetBrush(Qt::black);
  auto Line = [&](int X1, int Y1, int X2, int Y2) {
    C.MoveTo(X1, Y1);
    C.LineTo(X2, Y2);
  };
  // Each arrowhead: two strokes meeting at the end point.
  auto Head = [&](int Ex, int Ey, int Dx, int Dy) {
    // (Dx, Dy) points outward along the axis.
    const int Px = -Dy, Py = Dx;
    // Lines leave out their end pixel. The first stroke stops just short of the tip and the second
    // starts on it, so the tip is drawn and both arms come out two pixels long, although one
    // offset is 2 and the other 3.
    Line(Ex - 2 * Dx + 2 * Px, Ey - 2 * Dy + 2 * Py, Ex, Ey);
    Line(Ex, Ey, Ex - 3 * Dx - 3 * Px, Ey - 3 * Dy - 3 * Py);
  };
  // X axis.
  Line(Cx - L - 5, Cy, Cx + L + 5, Cy);
  // The left-out end pixel explains the uneven offsets: -3 to +4 covers seven pixels centred on
  // the axis, -2 to +3 covers five.
  Line(Cx, Cy - 3, Cx, Cy + 4);
  Line(Cx - L, Cy - 2, Cx - L, Cy + 3);
  Line(Cx + L, Cy - 2, Cx + L, Cy + 3);
  Head(Cx + L + 5, Cy, 1, 0);
  Head(Cx - L - 5, Cy, -1, 0);
  // Z axis.
  Line(Zx, Zy - L - 5, Zx, Zy + L + 5);
  Line(Zx - 3, Zy, Zx + 4, Zy);
  Line(Zx - 2, Zy - L, Zx + 3, Zy - L);
  Line(Zx - 2, Zy + L, Zx + 3, Zy + L);
  Head(Zx, Zy - L - 5, 0, -1);
  Head(Zx, Zy + L + 5, 0, 1);
  // Y axis, the diagonal.
  Line(Yx + D + 5, Yy - D - 5, Yx - D - 5, Yy + D + 5);
  Line(Yx - 2, Yy - 2, Yx + 3, Yy + 3);
  Line(Yx + D - 2, Yy - D - 2, Yx + D + 3, Yy - D + 3);
  Line(Yx - D - 2, Yy + D - 2, Yx - D + 3, Yy + D + 3);
  {
    // On a diagonal the arms of the heads run horizontally and vertically, which Head does not
    // produce, so they are drawn directly.
    const int Ex = Yx + D + 5, Ey = Yy - D - 5;
    Line(Ex - 4, Ey, Ex, Ey);
    Line(Ex, Ey, Ex, Ey + 4);
    const int Fx = Yx - D - 5, Fy = Yy + D + 5;
    Line(Fx + 4, Fy, Fx, Fy);
    Line(Fx, Fy, Fx, Fy - 4);
  }
  C.SetFont(InstrumentFont(8));
  C.SetBrushStyle(TBrushStyle::Clear);
  C.TextOut(Cx - C.TextWidth("x") / 2, Cy - 1 - C.TextHeight("x"), "x");
  C.TextOut(Zx - 4 - C.TextWidth("z"), Zy - C.TextHeight("z") / 2, "z");
  C.TextOut(Yx - 2 - C.TextWidth("y"), Yy - C.TextHeight("y"), "y");
}

// Positive x moves its dot left, positive z down and positive y toward the lower left; 0.5 with L
// = 40 is 20 pixels from the centre. Values beyond 1 g pass the end ticks, as nothing limits them.
// A value that cannot be drawn drops just its own dot.
void TGSensorBitmap::DrawAcceleration(Extended X, Extended Y, Extended Z, Extended) {
  CopyBackground();
  {
    GdiCanvas C(Image->Picture);
    C.SetPen(Qt::black);
    C.SetBrush(Qt::white);
    auto Dot = [&](int x, int y) { C.Ellipse(x - 2, y - 2, x + 3, y + 3); };
    if (Drawable(X)) Dot(Cx - Rnd(X * L), Cy);
    if (Drawable(Z)) Dot(Zx, Zy + Rnd(Z * L));
    if (Drawable(Y)) {
      const int d = Rnd(Y * D);
      Dot(Yx - d, Yy + d);
    }
  }
  Present();
}

// ---- seek bar ----------------------------------------------------------------------

std::string LocaleTimeText(TDateTime T) {
  if (!std::isfinite(T)) return {};
  // Rounding comes before the day is removed, so a time less than half a millisecond before
  // midnight wraps to 0 instead of giving an invalid QTime. FloorDiv keeps times before day zero
  // in range: -0.25 becomes 64800000 ms, which is 18:00.
  const std::int64_t Ms = RoundHalfEven(static_cast<Extended>(T) * MsPerDay);
  const std::int64_t OfDay = Ms - FloorDiv(Ms, MsPerDay) * MsPerDay;
  const QLocale Locale;
  QString Format = Locale.timeFormat(QLocale::LongFormat);
  // The long format names the time zone ("t"): leave it out, and the blank
  // before it.
  QString Clean;
  bool Quoted = false;
  for (QChar Ch : Format) {
    // Text in quotes is literal, so a "t" inside it has to survive.
    if (Ch == QLatin1Char('\'')) Quoted = !Quoted;
    if (!Quoted && Ch == QLatin1Char('t')) continue;
    Clean += Ch;
  }
  Clean = Clean.trimmed();
  return Locale.toString(QTime::fromMSecsSinceStartOfDay(static_cast<int>(OfDay)), Clean).toStdString();
}

std::string SeekCursorText(int Precision, std::int64_t Ms) {
  std::string Text = MsToDurationStr(true, Ms);
  // Digits are cut off, not rounded: 1987 ms adds ".9", ".98" or ".987". Rounding could reach the
  // next second, which the text before the point would not show.
  const std::int64_t Part = Ms % 1000;
  if (Precision == 1)
    Text += "." + std::to_string(Part / 100);
  else if (Precision == 2)
    Text += "." + IntToStr2(Part / 10);
  else if (Precision == 3)
    Text += "." + IntToStrPad(Part, 3);
  return Text;
}

TSeekLayout SeekScaleLayout(const TTextMetrics& M, int Width, int Margin, TDateTime RowStart,
                            TDateTime RowEnd, Extended VisibleStart, Extended VisibleEnd,
                            const TTimeText& TimeText) {
  TSeekLayout Out;
  const Extended RowSpan = static_cast<Extended>(RowEnd) - RowStart;
  if (!Drawable(RowStart) || !Drawable(RowSpan) || !Drawable(VisibleStart) || !Drawable(VisibleEnd))
    return Out;
  // Times in whole milliseconds: steps then add up exactly and a tick on a
  // whole minute stays on it.
  const std::int64_t Sr = RoundHalfEven(VisibleStart * RowSpan * MsPerDay);  // S - RowStart
  const std::int64_t Er = RoundHalfEven(VisibleEnd * RowSpan * MsPerDay);    // E - RowStart
  const std::int64_t Row = RoundHalfEven(static_cast<Extended>(RowStart) * MsPerDay);
  const std::int64_t S = Row + Sr, E = Row + Er;
  // MsPerDay / 360 is four minutes; shorter windows get steps in seconds instead of minutes.
  Out.Fine = std::llabs(E - S) < MsPerDay / 360;
  if (!(S < E)) return Out;
  Out.HasScales = true;
  // Margins wider than the control would make this zero or negative; one pixel keeps the divisions
  // below valid.
  const int Span = std::max(Width - 2 * Margin, 1);
  const std::int64_t Unit = Out.Fine ? 1000 : 60000;
  const std::int64_t Range = E - S;
  // The smallest multiple of Unit for which at most N steps cover the window.
  auto StepFor = [&](int LabelWidth) {
    const std::int64_t N = LabelWidth > 0 ? Span / LabelWidth : Span;
    // For an hour in minute units with N = 12, 3600000 / (60000 * 13) is 4, plus 1 gives five
    // minutes and 12 steps; four minutes would need 15. The added 1 also keeps the step above
    // zero, so the tick loops end.
    return (Range / (Unit * (N + 1)) + 1) * Unit;
  };
  auto X = [&](std::int64_t FromS) {
    return Rnd(static_cast<Extended>(FromS) * Span / Range) + Margin;
  };

  Out.Upper.StepMs = StepFor(M.TextWidth(Out.Fine ? "99:99" : "99") + 20);
  {
    const std::int64_t Step = Out.Upper.StepMs;
    // Far enough left that the first label normally has room.
    int Last = -100;
    // The upper scale counts from the row start: with Sr = 90000 and a one-minute step, the first
    // tick is at 120000.
    for (std::int64_t T = CeilDiv(Sr, Step) * Step; Er > T; T += Step) {
      const int x = X(T - Sr);
      std::string Label = MsToDurationStr(Out.Fine, T);
      // Labels are centred on their ticks, so the distance between two ticks must exceed the new
      // label's width. A label longer than the sample used for the step is dropped together with
      // its tick.
      if (M.TextWidth(Label) < x - Last) {
        Out.Upper.Ticks.push_back({x, std::move(Label)});
        Last = x;
      }
    }
  }
  Out.Lower.StepMs = StepFor(M.TextWidth("99:99:99") + 20);
  {
    const std::int64_t Step = Out.Lower.StepMs;
    const std::int64_t Day = FloorDiv(S, MsPerDay) * MsPerDay;
    int Last = -100;
    // The lower scale counts from midnight, so ticks fall on round clock times: a window from
    // 10:03 with five-minute steps starts at 10:05.
    for (std::int64_t T = Day + CeilDiv(S - Day, Step) * Step; T < E; T += Step) {
      const int x = X(T - S);
      std::string Label = TimeText(static_cast<TDateTime>(static_cast<Extended>(T) / MsPerDay));
      if (M.TextWidth(Label) < x - Last) {
        Out.Lower.Ticks.push_back({x, std::move(Label)});
        Last = x;
      }
    }
  }
  return Out;
}

TSeekBitmap::TSeekBitmap(TBS_Image* AImage) : TMyBitmap(AImage) {
  GdiCanvas C(Background);
  C.SetFont(InstrumentFont(8));
  // Half a time label plus a little, so that one centred on either end of the band still fits.
  Margin = C.TextWidth("99:99:99") / 2 + 4;
  BandHeight = 10;
}

void TSeekBitmap::DrawTimeline(TMarkList Gaps, TMarkList Special, TDateTime ARowStart,
                               TDateTime ARowEnd, Extended AVisibleStart, Extended AVisibleEnd,
                               TMarkList AB) {
  // Resize may replace Background, so it comes before any drawing; the fill then removes the
  // previous marks and scales.
  Resize();
  FillBackground(SystemColours().BtnFace);
  DrawMarks(Margin, Gaps, Special, AB);
  RowStart = ARowStart;
  RowEnd = ARowEnd;
  VisibleStart = AVisibleStart;
  VisibleEnd = AVisibleEnd;
  {
    GdiCanvas C(Background);
    C.SetFont(InstrumentFont(8));
    const int W = C.Width(), H = C.Height(), B = BandHeight;
    const TSeekLayout Lay =
        SeekScaleLayout(C, W, Margin, RowStart, RowEnd, VisibleStart, VisibleEnd, TimeText);
    if (Lay.HasScales) {
      C.SetPen(Qt::black);
      C.SetBrushStyle(TBrushStyle::Clear);
      for (const TSeekTick& T : Lay.Upper.Ticks) {
        C.TextOut(T.X - C.TextWidth(T.Label) / 2, H / 2 - B / 2 - C.TextHeight(T.Label), T.Label);
        C.MoveTo(T.X, H / 2);
        C.LineTo(T.X, H / 2 - B / 2 - 2);
      }
      for (const TSeekTick& T : Lay.Lower.Ticks) {
        C.TextOut(T.X - C.TextWidth(T.Label) / 2, H / 2 + B / 2 + 1, T.Label);
        C.MoveTo(T.X, H / 2);
        C.LineTo(T.X, H / 2 + B / 2 + 1);
      }
    }
    // The band comes last, covering the marks behind it and the inner ends of the ticks. It
    // reaches half its height past both ends, which leaves room for the knob there.
    C.SetPen(Qt::black);
    C.SetBrush(SystemColours().BtnShadow);
    C.RoundRect(Margin - B / 2, H / 2 - B / 2, W - Margin + B / 2, H / 2 + B / 2, B - 1);
  }
  CopyBackground();
  Present();
}

void TSeekBitmap::DrawCursor(int Precision, Extended Pos) {
  CopyBackground();
  // Every break still leads to Present, so the previous cursor disappears even when no new one is
  // drawn.
  do {
    // No window (before the first timeline, or an empty one): no cursor.
    if (!(VisibleStart < VisibleEnd) || !Drawable(Pos)) break;
    const Extended RowSpan = static_cast<Extended>(RowEnd) - RowStart;
    if (!Drawable(RowSpan * MsPerDay)) break;
    GdiCanvas C(Image->Picture);
    C.SetFont(InstrumentFont(8));
    const int W = C.Width(), H = C.Height(), B = BandHeight;
    // Pos is a fraction of the row, as the visible limits are. In a window from 0.2 to 0.6, Pos
    // 0.3 gives F = 0.25; with W = 440 and Margin = 20, x is 120.
    const Extended F = (Pos - VisibleStart) / (VisibleEnd - VisibleStart);
    if (!Drawable((W - 2 * Margin) * F)) break;
    const int x = Rnd((W - 2 * Margin) * F) + Margin;
    if (!(Margin <= x && x <= W - Margin)) break;
    const std::int64_t Ms = RoundHalfEven(RowSpan * Pos * MsPerDay);
    const TDateTime Clock = static_cast<TDateTime>(RowStart + Pos * RowSpan);

    C.SetPen(Qt::black);
    C.MoveTo(x, H / 2 + B / 2 + 5);
    C.LineTo(x, H / 2 - B / 2 - 5);

    std::string Text = SeekCursorText(Precision, Ms);
    CursorText = Text;
    int TW = C.TextWidth(Text);
    C.SetPen(QColor(100, 100, 100));
    C.SetBrush(Qt::white);
    // Both text boxes are painted after the cursor line and hide its ends.
    C.RoundRect(x - TW / 2 - 4, 0, x + TW / 2 + 5, H / 2 - B / 2 - 2, 5);
    C.SetPen(Qt::black);
    C.SetBrushStyle(TBrushStyle::Clear);
    C.TextOut(x - TW / 2, H / 2 - B / 2 - C.TextHeight(Text) - 2, Text);

    Text = TimeText(Clock);
    TW = C.TextWidth(Text);
    C.SetPen(QColor(100, 100, 100));
    C.SetBrush(Qt::white);
    C.RoundRect(x - TW / 2 - 4, H / 2 + B / 2 + 2, x + TW / 2 + 5, H, 5);
    C.SetBrushStyle(TBrushStyle::Clear);
    C.TextOut(x - TW / 2, H / 2 + B / 2 + 2, Text);

    C.SetPen(Qt::black);
    C.SetBrush(SystemColours().BtnHighlight);
    C.Ellipse(x - B / 2, H / 2 - B / 2, x + B / 2, H / 2 + B / 2);
    CursorX = x;
  } while (false);
  Present();
}

// Inverse of the mapping in DrawCursor. Clicks in the margins are held to the ends of the window,
// but the knob test uses the unclamped X: with the cursor at 120 and a band of 10, 116 to 124 hit
// the knob. Before the first timeline the window is empty and the result is 0.
Extended TSeekBitmap::PositionFromX(int X, bool& OnKnob) const {
  Extended F = static_cast<Extended>(X - Margin) / std::max(1, ImageWidth() - 2 * Margin);
  F = std::clamp<Extended>(F, 0, 1);
  OnKnob = std::abs(X - CursorX) < BandHeight / 2;
  return VisibleStart + F * (VisibleEnd - VisibleStart);
}

}  // namespace kamvor
