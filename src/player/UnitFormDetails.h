// The details popup: a small borderless window that follows the mouse over the
// timeline and the graphs and shows what lies under it (time, file, GPS and
// G-sensor state) and, over a graph, a magnified piece of that graph.
#pragma once

#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gps/UnitMovingInfo.h"
#include "player/UnitBSImage.h"
#include "player/UnitGraphics.h"
#include "player/UnitTimeline.h"

class QFrame;

namespace kamvor {

// ---- the texts of the popup (no Qt) ----

// "" when exact, else "(?) ": the value lies between samples.
std::string DetailsPrefix(bool Exact);
// "E"/"W" (or "N"/"S") by the sign, then the six-decimal text of the value as it is.
std::string DetailsCoordText(Extended Value, char Positive, char Negative);
// Empty for 0 (unknown); whole feet or metres and the unit word.
std::string DetailsAltitudeText(Extended Altitude, bool British, const std::string& FeetText,
                                const std::string& MetersText);
// One decimal at most, mph or km/h.
std::string DetailsSpeedText(Extended Speed, bool British, const std::string& MphText, const std::string& KmhText);
// Whole degrees and a degree sign.
std::string DetailsCourseText(Extended Course);
// Miles with three decimals, or whole metres with a blank before the last
// three digits ("12 345 m").
std::string DetailsDistanceText(Extended Distance, bool British, const std::string& MilesText,
                                const std::string& MetersText);
// " 0.250" / "-0.250": the sign keeps its column.
std::string DetailsGText(Extended Value);
// Cuts five characters out of the middle for "..." until Width(Text) <= Available
// or the text gets no shorter. Counts UTF-8 characters, never splits one.
std::string ShortenMiddle(std::string Text, int Available, const std::function<int(const std::string&)>& Width);
// The popup's top: 20 px below the mouse, but its bottom never below the work
// area's bottom (exclusive).
int DetailsTop(int MouseY, int WorkAreaBottom, int Height);

// ---- the window ----

// What the popup reads from the main window.
class TDetailsHost {
 public:
  virtual ~TDetailsHost() = default;
  virtual void GetPointAt(Extended Pos, TGpsPoint& Point, TGsensorPoint& Sample, bool& Exact) = 0;
  virtual TDateTime GroupPosToDateTime(Extended Pos) = 0;
  virtual std::int64_t GroupPosToMs(Extended Pos) = 0;
  virtual std::string PartTitleAt(Extended Pos) = 0;
  virtual TSeekMarks GetSeekMarks(int Width, Extended From, Extended To) = 0;
  virtual void FillGraph(TMyGraphic& Graph, int Width, Extended From, Extended To, const TSeekMarks& Marks) = 0;
  virtual bool ProfileGpsG() = 0;   // "N_View_Profile_GPS_G" checked (G-sensor labels shown)
  virtual bool ProfileVideo() = 0;  // "N_View_Profile_Video" checked (GPS labels hidden)
};

class TFormDetails : public QWidget {
 public:
  TFormDetails();
  ~TFormDetails() override;

  TDetailsHost* Host = nullptr;  // set by the main window; no host: ShowDetails does nothing

  // Fills, sizes, places and shows the popup for group position MousePos. With
  // a graph class the magnified graph covers MousePos +- Span / 2 with the
  // playback cursor at Cursor; GraphClass empty: no magnified graph.
  void ShowDetails(std::optional<TGraphicKind> GraphClass, Extended Cursor, Extended Span, Extended MousePos);
  void HideDetails();
  // Every tick: the magnified graph's cursor.
  void UpdateCursor(Extended Position);
  // Shows or hides the GPS and G-sensor labels by the chosen profile.
  void ApplyProfile();
  // The captions and unit words in the current language.
  void ApplyLanguage();
  // The label layout: values after the widest time caption, captions
  // right-aligned to their values; then the profile.
  void LayoutLabels();

  bool Shown = false;
  std::unique_ptr<TMyGraphic> Graph;
  std::optional<TGraphicKind> GraphClass;

  QFrame* ShapeBorder = nullptr;
  QLabel* LabelFileCaption = nullptr;
  QLabel* LabelFile = nullptr;
  QLabel* LabelSystemTimeCaption = nullptr;
  QLabel* LabelSystemTime = nullptr;
  QLabel* LabelVideoTimeCaption = nullptr;
  QLabel* LabelVideoTime = nullptr;
  QLabel* LabelGPS = nullptr;
  QLabel* LabelGPSIndex = nullptr;
  QLabel* LabelGPSXCaption = nullptr;
  QLabel* LabelGPSX = nullptr;
  QLabel* LabelGPSYCaption = nullptr;
  QLabel* LabelGPSY = nullptr;
  QLabel* LabelGPSAltitudeCaption = nullptr;
  QLabel* LabelGPSAltitude = nullptr;
  QLabel* LabelGPSAzimutCaption = nullptr;
  QLabel* LabelGPSAzimut = nullptr;
  QLabel* LabelGPSSpeedCaption = nullptr;
  QLabel* LabelGPSSpeed = nullptr;
  QLabel* LabelGPSTrackCaption = nullptr;
  QLabel* LabelGPSTrack = nullptr;
  QLabel* LabelGSensor = nullptr;
  QLabel* LabelGSensorIndex = nullptr;
  QLabel* LabelGSensorXCaption = nullptr;
  QLabel* LabelGSensorX = nullptr;
  QLabel* LabelGSensorYCaption = nullptr;
  QLabel* LabelGSensorY = nullptr;
  QLabel* LabelGSensorZCaption = nullptr;
  QLabel* LabelGSensorZ = nullptr;
  QLabel* LabelGSensorGCaption = nullptr;
  QLabel* LabelGSensorG = nullptr;
  QLabel* LabelGraphicName = nullptr;
  TBS_Image* Image = nullptr;

  std::string MetersText = "m", MilesText = "miles", FeetText = "feet", KmhText = "km/h", MphText = "mph";

  static constexpr int DesignClientWidth = 280;
  static constexpr int DesignClientHeight = 201;
  static constexpr int GraphHeight = 90;
  static constexpr int GraphMargin = 20;

 protected:
  void mouseMoveEvent(QMouseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  QLabel* NewLabel(const char* Name, int Left, int Top, const char* Text);
  // A popup that comes under the mouse jumps away from it.
  void FormMouseMove(QPoint Global);
  void PlaceAt(QPoint Global);
  void FillTexts(Extended MousePos);
};

extern TFormDetails* FormDetails;

}  // namespace kamvor
