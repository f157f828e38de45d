// One tick's redraw of the instruments: the three gauges, the seek-bar cursor
// and four graph cursors, with the backgrounds drawn once beforehand. Prints
// figures; it checks nothing.
//
//   bench_instruments [--width W] [--ticks N]
#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/UnitBitmaps.h"
#include "player/UnitGraphics.h"

using namespace kamvor;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

// Collects durations in milliseconds for one printed row. Print sorts Samples in place, so the
// order of the ticks is lost after it, and it needs at least one sample, because Samples.size() -
// 1 would wrap round on an empty vector. The lower limit of 10 on Ticks sees to that.
struct Stats {
  std::vector<double> Samples;
  void Print(const char* Name) {
    std::sort(Samples.begin(), Samples.end());
    double Sum = 0;
    for (double S : Samples) Sum += S;
    // The index is rounded down, with no interpolation: with 2000 samples the median is element
    // 999 (0.5 * 1999 = 999.5) and p99 is element 1979.
    const auto At = [&](double Q) { return Samples[static_cast<std::size_t>(Q * (Samples.size() - 1))]; };
    std::printf("%-28s mean %7.3f ms  median %7.3f  p99 %7.3f  max %7.3f\n", Name, Sum / Samples.size(),
                At(0.5), At(0.99), Samples.back());
  }
};

// Makes N items one second apart, since a TDateTime counts days. The two sines and the 5% band
// keep the values within Offset ± 1.25 * Amp, so Amp 30 and Offset 60 stay between 22.5 and 97.5.
TGraphicItems Columns(int N, Extended Amp, Extended Offset) {
  TGraphicItems Items(N);
  const TDateTime T0 = EncodeDateTime(2026, 5, 17, 10, 30, 25);
  for (int i = 0; i < N; ++i) {
    const Extended V = Offset + Amp * std::sin(i / 37.0L) + Amp * 0.2L * std::sin(i / 3.0L);
    Items[i] = {V - Amp * 0.05L, V + Amp * 0.05L, 4, T0 + i * 1.0 / 86400};
  }
  return Items;
}

}  // namespace

int main(int argc, char** argv) {
  int Width = 1280, Ticks = 2000;
  // Arguments are read in pairs, and a last word without a value is ignored. atoi gives 0 for text
  // that is no number, so "--width abc" ends up at the lower limit of 200.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--width")) Width = std::max(200, std::atoi(argv[i + 1]));
    if (!std::strcmp(argv[i], "--ticks")) Ticks = std::max(10, std::atoi(argv[i + 1]));
  }
  // Must come before QApplication is constructed, because Qt picks its platform plugin there.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);

  // The images are declared before the bitmaps that take their addresses, so they are destroyed
  // after them.
  TBS_Image ImageSpeed, ImageAzimut, ImageGSensor, ImageSeek;
  ImageAzimut.resize(73, 49);
  ImageGSensor.resize(65, 65);
  ImageSeek.resize(Width, 40);
  TSpeedBitmap Speed(&ImageSpeed);
  TAzimutBitmap Azimut(&ImageAzimut);
  TGSensorBitmap GSensor(&ImageGSensor);
  TSeekBitmap Seek(&ImageSeek);

  const TDateTime Start = EncodeDateTime(2026, 5, 17, 10, 30, 25), End = Start + 30.0 / 1440;
  const std::vector<int> Gaps{300, 301}, Special{500, 560}, AB{100, 220};
  const TGraphicKind Kinds[4] = {TGraphicKind::Speed, TGraphicKind::Altitude, TGraphicKind::GsensorA,
                                 TGraphicKind::GsensorX};
  // Held by pointer so that an image keeps its address while the vector grows. Graphs is declared
  // second and so is destroyed first, while its images still exist.
  std::vector<std::unique_ptr<TBS_Image>> GraphImages;
  std::vector<std::unique_ptr<TMyGraphic>> Graphs;

  // The static drawing, once per layout.
  const auto B0 = Clock::now();
  Seek.DrawTimeline(Gaps, Special, Start, End, 0, 1, AB);
  // One item per pixel column between the margins. The graphs are created with the same margin, so
  // they share the seek bar's horizontal extent.
  const int Cols = Width - 2 * Seek.Margin;
  for (TGraphicKind K : Kinds) {
    GraphImages.push_back(std::make_unique<TBS_Image>());
    GraphImages.back()->resize(Width, 60);
    Graphs.push_back(TMyGraphic::Create(K, GraphImages.back().get(), Seek.Margin));
    TMyGraphic& G = *Graphs.back();
    G.Resize();
    G.FillBackground(Qt::white);
    // The acceleration items run from -0.175 to 0.575, so those two graphs get values on both
    // sides of zero.
    TGraphicItems Items = K == TGraphicKind::Speed      ? Columns(Cols, 30, 60)
                          : K == TGraphicKind::Altitude ? Columns(Cols, 20, 150)
                                                        : Columns(Cols, 0.3L, 0.2L);
    G.DrawGraph(Items, 0, 1, Gaps, Special, AB);
    G.DrawFrame();
  }
  // Takes in creating the images and building the items as well as the drawing.
  const double Backgrounds = Ms(Clock::now() - B0);

  // The backing store the window would paint the pictures into.
  QImage Window(Width, 480, QImage::Format_RGB32);
  Stats Tick, Gauges, SeekCursor, GraphCursors, Present;
  for (int t = 0; t < Ticks; ++t) {
    // Runs from 0 to 0.999 and jumps back to 0 after 1000 ticks, so the default 2000 ticks sweep
    // the width twice.
    const Extended Pos = (t % 1000) / 1000.0L;
    const auto T0 = Clock::now();
    // The inputs change from tick to tick: the second argument swings between -20 and 100, and the
    // azimuth turns 3 degrees a tick, a full circle in 120 ticks.
    Speed.DrawValues(0, 40 + 60 * std::sin(t / 50.0), 1234 + t, 151);
    Azimut.DrawAzimut(std::fmod(t * 3.0, 360.0));
    GSensor.DrawAcceleration(0.3 * std::sin(t / 10.0), 0.2 * std::cos(t / 7.0), 1.0, 0);
    const auto T1 = Clock::now();
    Seek.DrawCursor(1, Pos);
    const auto T2 = Clock::now();
    for (auto& G : Graphs) G->DrawCursor(Pos);
    const auto T3 = Clock::now();
    {
      // The painter is destroyed at the end of this block, before T4 is taken, so finishing the
      // painting is part of the measured time.
      QPainter P(&Window);
      P.drawImage(0, 0, ImageSpeed.Picture);
      P.drawImage(140, 0, ImageAzimut.Picture);
      P.drawImage(220, 0, ImageGSensor.Picture);
      P.drawImage(0, 110, ImageSeek.Picture);
      // The tops are at 150, 212, 274 and 336, so the last 60-pixel graph ends at 396, inside the
      // 480 rows of Window.
      for (int k = 0; k < 4; ++k) P.drawImage(0, 150 + 62 * k, GraphImages[k]->Picture);
    }
    const auto T4 = Clock::now();
    // Samples are stored after T4, so growing the vectors falls outside the measured intervals.
    // Tick spans T0 to T3 and leaves out the painting, which has its own row.
    Gauges.Samples.push_back(Ms(T1 - T0));
    SeekCursor.Samples.push_back(Ms(T2 - T1));
    GraphCursors.Samples.push_back(Ms(T3 - T2));
    Tick.Samples.push_back(Ms(T3 - T0));
    Present.Samples.push_back(Ms(T4 - T3));
  }
  std::printf("instruments %d px wide, %d ticks; backgrounds drawn once in %.2f ms\n", Width, Ticks,
              Backgrounds);
  Gauges.Print("three gauges");
  SeekCursor.Print("seek-bar cursor");
  GraphCursors.Print("four graph cursors");
  Tick.Print("one tick (budget 3 ms)");
  Present.Print("painting the pictures");
  return 0;
}
