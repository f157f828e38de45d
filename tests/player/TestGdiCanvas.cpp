/*
 * Draws small shapes and text through GdiCanvas on plain images, then checks single pixels just
 * inside and just outside each edge. Each canvas lives in a block of its own, so it is destroyed
 * before the image is read. The expected results follow the GDI rule that a line's end point and a
 * shape's right and bottom edges are not drawn.
 */
#include <QFontInfo>
#include <QImage>

#include <gtest/gtest.h>

#include "player/GdiCanvas.h"

using namespace kamvor;

namespace {

// RGB32 pixels read back as opaque, so they can be compared directly with qRgb values.
QImage White(int W, int H) {
  QImage I(W, H, QImage::Format_RGB32);
  I.fill(Qt::white);
  return I;
}

bool IsBlack(const QImage& I, int X, int Y) { return I.pixel(X, Y) == qRgb(0, 0, 0); }

}  // namespace

TEST(GdiCanvas, LineLeavesOutItsEndPixel) {
  QImage I = White(20, 20);
  {
    GdiCanvas C(I);
    C.SetPen(Qt::black);
    C.MoveTo(2, 3);
    // Covers x 2 to 9; the end point 10 stays white.
    C.LineTo(10, 3);
    C.MoveTo(4, 5);
    C.LineTo(4, 12);
    C.MoveTo(6, 6);
    C.LineTo(6, 6);  // empty
  }
  EXPECT_TRUE(IsBlack(I, 2, 3));
  EXPECT_TRUE(IsBlack(I, 9, 3));
  EXPECT_FALSE(IsBlack(I, 10, 3));
  EXPECT_TRUE(IsBlack(I, 4, 11));
  EXPECT_FALSE(IsBlack(I, 4, 12));
  EXPECT_FALSE(IsBlack(I, 6, 6));
}

TEST(GdiCanvas, RectangleAndEllipseLeaveOutRightAndBottomEdge) {
  QImage I = White(20, 20);
  {
    GdiCanvas C(I);
    C.SetPen(Qt::black);
    C.SetBrush(Qt::red);
    C.Rectangle(2, 2, 7, 6);  // x 2..6, y 2..5
    C.Ellipse(10, 10, 15, 15);  // the 5 x 5 dot
  }
  EXPECT_TRUE(IsBlack(I, 2, 2));
  EXPECT_TRUE(IsBlack(I, 6, 5));
  EXPECT_EQ(I.pixel(7, 3), qRgb(255, 255, 255));
  EXPECT_EQ(I.pixel(3, 6), qRgb(255, 255, 255));
  EXPECT_EQ(I.pixel(4, 3), qRgb(255, 0, 0));
  // The dot: centre filled, extent 10..14.
  EXPECT_EQ(I.pixel(12, 12), qRgb(255, 0, 0));
  EXPECT_TRUE(IsBlack(I, 10, 12));
  EXPECT_TRUE(IsBlack(I, 14, 12));
  EXPECT_EQ(I.pixel(15, 12), qRgb(255, 255, 255));
  EXPECT_EQ(I.pixel(9, 12), qRgb(255, 255, 255));
}

TEST(GdiCanvas, ClearBrushFillsNothing) {
  QImage I = White(10, 10);
  {
    GdiCanvas C(I);
    C.SetPen(Qt::black);
    C.SetBrush(Qt::red);
    // Set after the red brush, so the style alone must stop the fill while the outline is still
    // drawn.
    C.SetBrushStyle(TBrushStyle::Clear);
    C.Rectangle(0, 0, 10, 10);
  }
  EXPECT_TRUE(IsBlack(I, 0, 0));
  EXPECT_EQ(I.pixel(5, 5), qRgb(255, 255, 255));
}

TEST(GdiCanvas, NotMergeIsTheInverseOfPenOrBackground) {
  struct Case {
    QRgb Under, Expected;
  };
  // Each channel is the inverse of pen OR background. Red over 220, 220, 220 gives 255, 220, 220,
  // and inverted 0, 35, 35.
  const Case Cases[] = {{qRgb(255, 255, 255), qRgb(0, 0, 0)},
                        {qRgb(220, 220, 220), qRgb(0, 35, 35)},
                        {qRgb(255, 255, 0), qRgb(0, 0, 255)},
                        {qRgb(0, 0, 0), qRgb(0, 255, 255)}};
  for (const Case& K : Cases) {
    QImage I(4, 4, QImage::Format_RGB32);
    I.fill(K.Under);
    {
      GdiCanvas C(I);
      C.SetPen(Qt::red, 1, TPenMode::NotMerge);
      C.MoveTo(1, 0);
      C.LineTo(1, 4);
    }
    EXPECT_EQ(I.pixel(1, 2), K.Expected) << std::hex << K.Under;
    EXPECT_EQ(I.pixel(2, 2), K.Under);
  }
}

TEST(GdiCanvas, FloodFillReplacesOnlyTheConnectedArea) {
  QImage I = White(12, 12);
  {
    GdiCanvas C(I);
    C.SetPen(Qt::black);
    C.SetBrushStyle(TBrushStyle::Clear);
    C.Rectangle(3, 3, 9, 9);  // a closed ring around 4..7
    // Choosing a colour must also end the clear style set above, or the fill would paint nothing.
    C.SetBrush(Qt::green);
    C.FloodFillSurface(0, 0, QColor(Qt::white));
  }
  EXPECT_EQ(I.pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(I.pixel(11, 11), qRgb(0, 255, 0));
  EXPECT_EQ(I.pixel(10, 5), qRgb(0, 255, 0));
  EXPECT_TRUE(IsBlack(I, 3, 3));
  EXPECT_EQ(I.pixel(5, 5), qRgb(255, 255, 255));  // inside the ring
  // A seed of another colour fills nothing.
  {
    GdiCanvas C(I);
    C.SetBrush(Qt::blue);
    // The pixel at 5, 5 is white but the fill looks for black, so it stops at once.
    C.FloodFillSurface(5, 5, QColor(Qt::black));
  }
  EXPECT_EQ(I.pixel(5, 5), qRgb(255, 255, 255));
}

TEST(GdiCanvas, ArialResolvesToLiberationSansAtPixelSizes) {
  // Pixels are points times 4/3, rounded: 8 gives 10.67, so 11, and 22 gives 29.33, so 29.
  for (auto [Points, Pixels] : {std::pair{8, 11}, {6, 8}, {22, 29}}) {
    const QFont F = InstrumentFont(Points);
    EXPECT_EQ(F.pixelSize(), Pixels);
    EXPECT_EQ(QFontInfo(F).family().toStdString(), "Liberation Sans");
  }
}

TEST(GdiCanvas, TextOnASolidBrushFillsItsBox) {
  QImage I = White(60, 20);
  int W = 0, H = 0;
  {
    GdiCanvas C(I);
    C.SetBrush(Qt::yellow);
    C.TextOut(2, 3, "1");
    W = C.TextWidth("1");
    H = C.TextHeight("1");
  }
  EXPECT_EQ(I.pixel(2, 3), qRgb(255, 255, 0));
  // The last pixel of the box, which starts at 2, 3 and is W by H; column 2 + W is already
  // outside.
  EXPECT_EQ(I.pixel(2 + W - 1, 3 + H - 1), qRgb(255, 255, 0));
  EXPECT_EQ(I.pixel(2 + W, 3), qRgb(255, 255, 255));
}
