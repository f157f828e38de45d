// render_gallery OUTDIR: writes every instrument in typical states as PNG
// files, for a person to look at.
#include <QApplication>
#include <QDir>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "InstrumentScenes.h"

// Draws each scene from the shared scene list, saves it under the scene's name and keeps the image
// in memory. The kept images are then pasted into two overview pictures: one column with
// everything doubled, and a grid of the narrow ones enlarged four times. Platform and scale are
// fixed before QApplication is created, since Qt reads them at start-up. A failed save is counted
// and the work goes on, so the exit code is 1 if anything could not be written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: render_gallery OUTDIR\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "1");
  QApplication App(argc, argv);
  kamvor::test::PinDrawingEnvironment();
  const QString Dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(Dir)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  int Failed = 0;
  std::vector<QImage> All;
  for (const auto& S : kamvor::test::InstrumentScenes()) {
    const QString File = Dir + "/" + QString::fromStdString(S.Name) + ".png";
    // Kept before saving, so a picture whose own file fails still appears on the sheet.
    All.push_back(S.Draw());
    if (!All.back().save(File, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", File.toLocal8Bit().constData());
      ++Failed;
    } else {
      std::printf("%s\n", File.toLocal8Bit().constData());
    }
  }
  // All pictures on one sheet, doubled, for a quick look.
  int W = 0, H = 0;
  // The sheet is as wide as the widest doubled picture and as tall as all of them with 6 pixels
  // after each; the drawing loop must advance Y by the same amount.
  for (const QImage& I : All) {
    W = std::max(W, I.width() * 2);
    H += I.height() * 2 + 6;
  }
  QImage Sheet(W, H, QImage::Format_RGB32);
  Sheet.fill(QColor(255, 0, 255));
  QPainter P(&Sheet);
  int Y = 0;
  for (const QImage& I : All) {
    P.drawImage(QRect(0, Y, I.width() * 2, I.height() * 2), I);
    Y += I.height() * 2 + 6;
  }
  // The painter has to let go of the image before it is saved.
  P.end();
  if (!Sheet.save(Dir + "/sheet.png", "PNG")) ++Failed;
  // The small gauges four times enlarged, five to a row.
  std::vector<QImage> Small;
  for (const QImage& I : All)
    if (I.width() < 200) Small.push_back(I);
  if (!Small.empty()) {
    const int Cols = 5, Cell = 4 * 134 + 8, Row = 4 * 100 + 8;
    // Rounds up: 7 pictures give (7 + 4) / 5 = 2 rows, and picture 6 goes to column 1 of row 1,
    // counting from 0.
    const int Rows = (static_cast<int>(Small.size()) + Cols - 1) / Cols;
    QImage Zoom(Cols * Cell, Rows * Row, QImage::Format_RGB32);
    Zoom.fill(QColor(255, 0, 255));
    QPainter Z(&Zoom);
    for (int k = 0; k < static_cast<int>(Small.size()); ++k)
      Z.drawImage(QRect(k % Cols * Cell, k / Cols * Row, Small[k].width() * 4, Small[k].height() * 4), Small[k]);
    Z.end();
    if (!Zoom.save(Dir + "/gauges_x4.png", "PNG")) ++Failed;
  }
  return Failed ? 1 : 0;
}
