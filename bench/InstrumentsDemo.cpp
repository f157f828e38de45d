// instruments_demo OUTDIR: the instruments of the control panel laid out as in
// the player window and driven like the main tick, over a generated ten-minute
// drive: each 100 ms step reads the track state at the position and redraws
// the gauges and cursors. Writes the panel at three moments as PNG files.
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "gps/UnitMovingInfo.h"
#include "player/UnitBitmaps.h"
#include "player/UnitGraphics.h"

using namespace kamvor;

namespace {

// Ten minutes round a bend with a stop in the middle, GPS at 1 Hz and the
// G-sensor at 10 Hz.
std::unique_ptr<TMovingInfo> DriveTrack(TDateTime T0) {
  auto Track = TMovingInfo::Create();
  Extended Lon = 30.3, Lat = 59.9, Course = 20;
  for (int s = 0; s <= 600; ++s) {
    // The squared sine is zero at 0, 300 and 600 s and reaches 70 at 150 and 450 s. The ripple
    // adds up to 10 either way; at 300 s it is about -9, which max turns into a standstill.
    const Extended Speed = std::max<Extended>(0, 70 * std::sin(s * M_PI / 300) * std::sin(s * M_PI / 300) +
                                                     10 * std::sin(s / 17.0));
    // The course grows by 0.1 to 0.7 degree a second, so it never goes negative, and fmod brings
    // it back below 360.
    Course = std::fmod(Course + 0.4L + 0.3L * std::sin(s / 40.0), 360);
    TGpsPoint P;
    P.Time = T0 + s / 86400.0;
    P.Longitude = Lon;
    P.Latitude = Lat;
    P.Altitude = 40 + 25 * std::sin(s / 90.0);
    P.Course = Course;
    P.Speed = Speed;
    Track->Points.push_back(P);
    // km/h becomes metres per second, then degrees at 111000 m per degree of latitude: 70 km/h is
    // 19.4 m, or about 0.000175 degree.
    const Extended Step = Speed / 3.6L / 111000;
    // Near latitude 60 a degree of longitude is about half as long as one of latitude, hence the
    // doubling.
    Lon += Step * std::sin(Course * M_PI / 180) * 2;
    Lat += Step * std::cos(Course * M_PI / 180);
  }
  for (int k = 0; k <= 6000; ++k) {
    TGsensorPoint G;
    // A day has 864000 tenths of a second, so 6001 samples span the same ten minutes as the 601
    // fixes.
    G.Time = T0 + k / 864000.0;
    G.X = 0.15 * std::sin(k / 230.0) + 0.03 * std::sin(k * 1.7);
    G.Y = 0.2 * std::cos(k / 170.0) + 0.04 * std::sin(k * 2.3);
    G.Z = 0.05 * std::sin(k * 0.9);
    G.Magnitude = std::sqrt(G.X * G.X + G.Y * G.Y + G.Z * G.Z);
    Track->Gsensor.push_back(G);
  }
  // Called once both lists are complete, so that it works on the whole track.
  Track->FinishTrack(false);
  return Track;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: instruments_demo OUTDIR\n");
    return 2;
  }
  // Falls back to drawing without a display only if neither variable is set, so a user's own
  // choice of platform is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  const QString Dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(Dir)) return 1;

  const TDateTime T0 = EncodeDateTime(2026, 5, 17, 10, 30, 0);
  auto Track = DriveTrack(T0);

  QWidget Panel;
  Panel.resize(900, 400);
  // The layouts hand the images to Panel as child widgets, so Panel deletes them and the raw
  // pointers stay valid while it lives.
  auto* Column = new QVBoxLayout(&Panel);
  Column->setContentsMargins(0, 0, 0, 0);
  Column->setSpacing(0);
  auto* Gauges = new QHBoxLayout;
  auto* ImageSpeed = new TBS_Image;
  auto* ImageAzimut = new TBS_Image;
  auto* ImageGSensor = new TBS_Image;
  ImageSpeed->setFixedSize(134, 100);
  ImageAzimut->setFixedSize(73, 49);
  ImageGSensor->setFixedSize(65, 65);
  Gauges->addWidget(ImageSpeed);
  Gauges->addWidget(ImageAzimut, 0, Qt::AlignTop);
  Gauges->addWidget(ImageGSensor, 0, Qt::AlignTop);
  Gauges->addStretch();
  Column->addLayout(Gauges);
  auto* ImageSeek = new TBS_Image;
  ImageSeek->setFixedHeight(40);
  Column->addWidget(ImageSeek);
  std::vector<TBS_Image*> GraphImages;
  for (int k = 0; k < 4; ++k) {
    GraphImages.push_back(new TBS_Image);
    GraphImages.back()->setFixedHeight(60);
    Column->addWidget(GraphImages.back());
  }
  Column->addStretch();
  Panel.show();
  // Lets the layout give the images their real sizes before the bitmaps are built on them and the
  // graph widths are read.
  App.processEvents();

  // What the main window does at its creation and at a resize.
  TSpeedBitmap Speed(ImageSpeed);
  TAzimutBitmap Azimut(ImageAzimut);
  TGSensorBitmap GSensor(ImageGSensor);
  TSeekBitmap Seek(ImageSeek);
  const std::vector<int> Gaps, Special, AB{120, 260};
  Seek.DrawTimeline(Gaps, Special, Track->StartTime, Track->EndTime, 0, 1, AB);
  const TGraphicKind Kinds[4] = {TGraphicKind::Speed, TGraphicKind::Altitude, TGraphicKind::GsensorA,
                                 TGraphicKind::GsensorY};
  std::vector<std::unique_ptr<TMyGraphic>> Graphs;
  for (int k = 0; k < 4; ++k) {
    // The graphs take the timeline's margin so that a position falls on the same column in both.
    // The bins below follow suit: one per pixel between the two margins, or none if the image is
    // too narrow.
    Graphs.push_back(TMyGraphic::Create(Kinds[k], GraphImages[k], Seek.Margin));
    TMyGraphic& G = *Graphs.back();
    G.Resize();
    G.FillBackground(Qt::white);
    TGraphicItems Items(std::max(0, GraphImages[k]->width() - 2 * Seek.Margin));
    // The bins have to be filled before DrawGraph uses them, and the frame is drawn last, over the
    // curve.
    G.GetBinFiller(Track.get())(Items, 0, 1);
    G.DrawGraph(Items, 0, 1, Gaps, Special, AB);
    G.DrawFrame();
  }

  // The tick, every 100 ms of the drive; three moments are kept.
  const int Steps = 6000;
  // Tick numbers, ten to the second: 900 is 90 s into the drive, 3000 the stop in the middle, 4650
  // is 465 s. The file name uses seconds, as in panel_090.png.
  const int Keep[3] = {900, 3000, 4650};
  int Written = 0;
  for (int t = 0; t <= Steps; ++t) {
    const Extended Pos = static_cast<Extended>(t) / Steps;
    TGpsPoint P;
    TGsensorPoint G;
    bool Valid = false;
    Track->GetStateAt(Pos, P, G, Valid);
    // Without a valid fix, -1 is passed for speed, distance and course. The G-sensor gauge and the
    // cursors are updated either way.
    if (Valid) {
      Speed.DrawValues(0, P.Speed, P.Distance, P.Altitude);
      Azimut.DrawAzimut(P.Course);
    } else {
      Speed.DrawValues(0, -1, -1, 0);
      Azimut.DrawAzimut(-1);
    }
    GSensor.DrawAcceleration(G.X, G.Y, G.Z, G.Magnitude);
    Seek.DrawCursor(1, Pos);
    for (auto& Gr : Graphs) Gr->DrawCursor(Pos);
    for (int K : Keep)
      if (t == K) {
        // Handles pending repaints first, so the grabbed panel shows this tick's values.
        App.processEvents();
        const QString File = Dir + QStringLiteral("/panel_%1.png").arg(K / 10, 3, 10, QLatin1Char('0'));
        if (Panel.grab().save(File, "PNG")) {
          std::printf("%s\n", File.toLocal8Bit().constData());
          ++Written;
        }
      }
  }
  // Succeeds only if all three pictures were saved.
  return Written == 3 ? 0 : 1;
}
