/*
 * Draws each instrument from fixed numbers into an in-memory picture, so that the same scene can
 * be drawn again and compared. A helper per instrument binds a drawing class to a local image,
 * draws and returns the picture, which outlives the image because QImage shares its pixels by
 * reference count. The scene table only stores names and lambdas; nothing is drawn until a scene's
 * Draw is called. PinDrawingEnvironment has to run before that, as it sets the colours and default
 * locale for the whole process.
 */
#include "InstrumentScenes.h"

#include <QLocale>

#include <cmath>
#include <memory>

#include "player/UnitBitmaps.h"
#include "player/UnitGraphics.h"

namespace kamvor::test {

const TSystemColours PinnedColours{QColor(240, 240, 240), QColor(160, 160, 160), QColor(255, 255, 255),
                                   QColor(0, 120, 215), QColor(255, 255, 255)};

void PinDrawingEnvironment() {
  SetSystemColours(PinnedColours);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

namespace {

QImage Speed(int Digits, Extended S, Extended Dist, Extended Alt) {
  TBS_Image Img;
  TSpeedBitmap B(&Img);
  B.DrawValues(Digits, S, Dist, Alt);
  return Img.Picture;
}

QImage Azimut(Extended Course) {
  TBS_Image Img;
  Img.resize(73, 49);
  TAzimutBitmap B(&Img);
  B.DrawAzimut(Course);
  return Img.Picture;
}

QImage GSensor(Extended X, Extended Y, Extended Z) {
  TBS_Image Img;
  Img.resize(65, 65);
  TGSensorBitmap B(&Img);
  B.DrawAcceleration(X, Y, Z, 0);
  return Img.Picture;
}

// A row 10:30:25 .. 10:55:25 (25 minutes) on a 600-pixel bar.
QImage Seek(Extended From, Extended To, Extended Pos, int Precision, bool Marks) {
  TBS_Image Img;
  Img.resize(600, 40);
  TSeekBitmap B(&Img);
  const TDateTime Start = EncodeDateTime(2026, 5, 17, 10, 30, 25);
  // Times are in days, so 25 minutes are 25 / 1440.
  const TDateTime End = Start + 25.0 / 1440;
  std::vector<int> Gaps, Special, AB;
  if (Marks) {
    Gaps = {200, 201};
    Special = {300, 340};
    AB = {100, 180};
  }
  B.DrawTimeline(Gaps, Special, Start, End, From, To, AB);
  B.DrawCursor(Precision, Pos);
  return Img.Picture;
}

// Two added sines make the curve, so values stay within Offset ± 1.3 * Amp, and each item spans a
// further 5% of Amp to both sides. For the speed scene (Amp 30, Offset 50) that is 9.5 to 90.5 at
// the widest. Period divides the index, so one full slow wave takes 2π * Period items, about 251
// for 40. An Amp of 0 gives Min equal to Max, a flat line.
TGraphicItems Wave(int N, Extended Amp, Extended Offset, Extended Period, bool WithGap) {
  TGraphicItems Items(N);
  const TDateTime T0 = EncodeDateTime(2026, 5, 17, 10, 30, 25);
  for (int i = 0; i < N; ++i) {
    // Skipped items keep their default values, which makes the hole in the curve. With N = 550
    // these are the 29 items 276 to 304.
    if (WithGap && i > N / 2 && i < N / 2 + 30) continue;
    const Extended V = Offset + Amp * std::sin(i / Period) + Amp * 0.3L * std::sin(i / 3.0L);
    Items[i].Min = V - Amp * 0.05L;
    Items[i].Max = V + Amp * 0.05L;
    Items[i].Count = 3;
    Items[i].FirstTime = T0 + i * 2.0 / 86400;
  }
  return Items;
}

QImage Graph(TGraphicKind Kind, int H, TGraphicItems Items, bool Marks, Extended Cursor) {
  TBS_Image Img;
  Img.resize(600, H);
  // The image gets its size first, since the graphic is created on it and then told to Resize. The
  // cursor comes last, after the background, curve and frame.
  auto G = TMyGraphic::Create(Kind, &Img, 25);
  G->Resize();
  G->FillBackground(Qt::white);
  std::vector<int> Gaps, Special, AB;
  // Gaps stays empty even with Marks; a hole in a graph comes from Wave's skipped items.
  if (Marks) {
    Special = {300, 340};
    AB = {100, 180};
  }
  G->DrawGraph(Items, 0, 1, Gaps, Special, AB);
  G->DrawFrame();
  G->DrawCursor(Cursor);
  return Img.Picture;
}

}  // namespace

const std::vector<TScene>& InstrumentScenes() {
  // Built once, on the first call, so the returned reference stays valid until the program ends.
  // In seek_fine the range 0.5 to 0.62 is 3 of the row's 25 minutes.
  static const std::vector<TScene> Scenes = {
      {"speed_idle", [] { return Speed(0, -1, -1, 0); }},
      {"speed_0", [] { return Speed(0, 0, 0, 0); }},
      {"speed_57", [] { return Speed(0, 57.4L, 12345, 153); }},
      {"speed_90", [] { return Speed(0, 90, 999, -12); }},
      {"speed_180_miles", [] { return Speed(3, 180, 12.345L, 402); }},
      {"azimut_idle", [] { return Azimut(-1); }},
      {"azimut_0", [] { return Azimut(0); }},
      {"azimut_45", [] { return Azimut(45); }},
      {"azimut_90", [] { return Azimut(90); }},
      {"azimut_200", [] { return Azimut(200); }},
      {"gsensor_idle", [] { return GSensor(10, 10, 10); }},
      {"gsensor_zero", [] { return GSensor(0, 0, 0); }},
      {"gsensor_braking", [] { return GSensor(0.3L, -0.6L, 1.0L); }},
      {"seek_whole", [] { return Seek(0, 1, 0.3L, 0, false); }},
      {"seek_marks", [] { return Seek(0, 1, 0.62L, 1, true); }},
      {"seek_fine", [] { return Seek(0.5L, 0.5L + 3.0L / 25, 0.53L, 3, false); }},
      {"seek_empty", [] { return Seek(0, 0, 0.3L, 0, false); }},
      {"graph_speed", [] { return Graph(TGraphicKind::Speed, 60, Wave(550, 30, 50, 40, true), false, 0.3L); }},
      {"graph_altitude", [] { return Graph(TGraphicKind::Altitude, 60, Wave(550, 15, 120, 70, false), false, 0.5L); }},
      {"graph_accel", [] { return Graph(TGraphicKind::GsensorA, 60, Wave(550, 0.4L, 1.0L, 25, false), true, 0.55L); }},
      {"graph_x_low", [] { return Graph(TGraphicKind::GsensorX, 45, Wave(550, 0.3L, 0, 30, false), true, 0.58L); }},
      {"graph_y_popup", [] { return Graph(TGraphicKind::GsensorY, 90, Wave(550, 0.25L, 0, 18, true), false, 0.2L); }},
      {"graph_z_flat", [] { return Graph(TGraphicKind::GsensorZ, 60, Wave(550, 0, 0, 20, false), false, 0.9L); }},
  };
  return Scenes;
}

}  // namespace kamvor::test
