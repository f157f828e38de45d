#pragma once
// The arithmetic of the timeline panel: the visible window, its zoom and scroll
// bar, the A-B marks and loop, the pixel marks of the parts, the graph ranges
// and the panel layout. Qt-free; the main window applies the results.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/UnitUtils.h"

namespace kamvor {

inline constexpr Extended DefaultZoomStep = 2.0L, WheelZoomStep = 1.5L;
inline constexpr Extended KmhToMph = 0.621371192237334L, MetresToFeet = 3.2808398950131235L;
inline constexpr Extended KmPerMile = 1.609344L, MetresPerFoot = 0.3048L;
inline constexpr int ScrollBarZoomMinimum = 1;

// The smallest visible window: half a second of the row (Duration in days).
Extended MinimalWindow(TDateTime Duration, bool Loaded);

// Swaps a reversed window, widens it to Minimal and moves it back inside 0..1.
void NormalizeWindow(Extended& VisibleStart, Extended& VisibleEnd, Extended Minimal);

// The zoom scroll bar for a window over a band of BandWidth pixels (seek bar
// width less both margins). Max counts the page, as the window's own scroll
// bars do; the Qt values convert it.
struct TZoomScrollBar {
  int Page = 1, Max = 0, Position = 0;
  bool Enabled = false;
  bool MaxFirst = false;  // set the maximum before the page and the position
  int QtMinimum() const { return ScrollBarZoomMinimum; }
  int QtMaximum() const { return Max - Page + 1; }
  int QtPageStep() const { return Page; }
};
TZoomScrollBar ZoomScrollBar(int BandWidth, Extended VisibleStart, Extended VisibleEnd, int CurrentMax);

// The user moved the scroll bar (Maximum counts the page); not normalised.
void ScrollBarMoved(bool Enabled, int Position, int Minimum, int Maximum, Extended& VisibleStart,
                    Extended& VisibleEnd);

// Zoom about Mid: Direction +1 in, -1 out, 0 keeps the width.
void ZoomWindow(Extended Mid, int Direction, Extended ZoomStep, Extended& VisibleStart, Extended& VisibleEnd);

// Playback past 95 % of the window puts the position at 10 % of it (unless the
// window ends at 1); a position before the window centres it. True when moved.
bool ScrollWithPlayback(Extended Pos, Extended& VisibleStart, Extended& VisibleEnd);

// The loop's jump back to A.
inline bool LoopJump(bool LoopOn, Extended MarkA, Extended MarkB, Extended Pos) {
  return LoopOn && MarkA < MarkB && Pos >= MarkB;
}
inline bool LoopNoticeNeeded(bool LoopOn, Extended MarkA, Extended MarkB) { return LoopOn && !(MarkA < MarkB); }
void SetMarkA(Extended Pos, Extended& MarkA, Extended& MarkB);
void SetMarkB(Extended Pos, Extended& MarkA, Extended& MarkB);

// Decimals of the seek-bar cursor's time: 3, 1 or 0 by the seconds per pixel.
int CursorPrecision(TDateTime RowSpan, Extended VisibleStart, Extended VisibleEnd, int ImageWidth, int Margin);

// ---- the tick ----

enum class TTickSource { Nil, Timer, Other };  // Other: the window, a control, a menu item
// Which of the program's windows is active. The tool windows that take the
// user's attention away from playback are Blocking.
enum class TActiveWindow { None, Main, Blocking, Other };

struct TTickInput {
  bool WindowVisible = true;
  int PartIndex = -1;
  Extended Pos = -1;
  TTickSource Sender = TTickSource::Nil;
  bool Playing = false;  // the filter graph runs
  bool LoopOn = false;
  Extended MarkA = 0, MarkB = 0;
  Extended VisibleStart = 0, VisibleEnd = 1;
  TActiveWindow Active = TActiveWindow::Main;
  bool ProfileVideo = false;           // video only: no map, no gauges
  bool FullScreenWithPanel = false;    // full screen with the video panel in it
};
struct TTickPlan {
  bool Run = false;          // anything at all
  bool SeekToA = false;      // the loop jumps back (the rest still uses Pos)
  bool WindowMoved = false;  // then NormalizeWindow and FormResize
  Extended VisibleStart = 0, VisibleEnd = 1;
  bool MapAndGauges = false;
  bool Cursors = false;
};
TTickPlan PlanTick(const TTickInput& In);

// ---- mouse on the seek bar and the graphs ----

enum class TMouseButton { Left, Right, Middle };
enum class TSeekPress { Nothing, StartDrag, Seek };
TSeekPress SeekMouseDown(TMouseButton Button, bool Dragging, bool OnKnob, bool IsSeekBar);
// Whether the details popup shows for the mouse at X over a control.
bool DetailsWanted(bool DetailsChecked, bool FullScreen, bool OverImage, bool PartOpen, int X, int ImageWidth,
                   int Margin);

// ---- marks and graphs ----

struct TSeekPart {
  Extended StartPos = 0, EndPos = 0;  // video span in the row
  int DurationKind = 0;               // 2: unreadable
};
struct TSeekMarks {
  std::vector<int> Gaps, Special, AB;
};
TSeekMarks GetSeekMarks(int Width, Extended From, Extended To, std::span<const TSeekPart> Parts, Extended MarkA,
                        Extended MarkB);

// A group position as a fraction of a part's GPS span; not clamped, 0 for an empty span.
Extended GroupPosToTrackPos(Extended Pos, Extended MetaStart, Extended MetaEnd);
struct TGraphRange {
  Extended T1 = 0, T2 = 0;
  bool Fill = false;  // the part has samples inside the window
};
TGraphRange GraphPartRange(Extended From, Extended To, Extended MetaStart, Extended MetaEnd);

// The speed gauge's values in the chosen units: km/h, km (3 decimals shown as
// metres / 1000 by the gauge) and metres, or mph, miles and feet.
struct TGaugeValues {
  int DistanceMode = 0;  // 0 metric, 3 British
  Extended Speed = 0, Distance = 0, Altitude = 0;
};
TGaugeValues GaugeValues(Extended SpeedKmh, Extended DistanceM, Extended AltitudeM, bool British);

// ---- layout ----

struct TGraphBox {
  int Top = 0, Height = 0;
};
std::vector<TGraphBox> GraphLayout(int PanelHeight, int Top0, int Count);
int BrowserHeight(int PanelHeight, Extended Ratio);
// The bottom panel's height after a change of the chosen graphs.
int BottomPanelHeight(int Checked, int Current, int SeekHeight, int ZoomRowHeight);
struct TZoomRow {
  int ZoomInLeft = 0, ScrollWidth = 0;
};
TZoomRow ZoomRowLayout(int ClientWidth, int ZoomOutWidth, int ZoomOutRight);
struct TControlPanel {
  int AzimutLeft = 0, GSensorLeft = 0, SpeedLeft = 0, LoopLeft = 0;
  bool MoveGSensor = false;
};
TControlPanel ControlPanelLayout(int PanelWidth, int PanelHeight, int AzimutWidth, int AzimutTop, int AzimutHeight,
                                 int StopRight, int SpeedWidth, int GSensorWidth, bool ProfileGpsG);
// The control panel's buttons by profile: the full layout under the gauges'
// side, or one compact row when only video is recorded.
struct TControlRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const { return Left + Width; }
  int Bottom() const { return Top + Height; }
  bool operator==(const TControlRect&) const = default;
};
struct TControlSizes {
  int PlayWidth = 0, PlayHeight = 0, FrameWidth = 0, FrameHeight = 0;
  int PlaySpeedWidth = 0, PlaySpeedHeight = 0, VolumeWidth = 0, VolumeHeight = 0, LoopWidth = 0, LoopHeight = 0;
};
struct TControlArrangement {
  int PanelHeight = 0;
  TControlRect Play, Stop, FramePrev, FrameNext, ZoomOut, ZoomIn, PlaySpeed, Volume, Loop;
};
TControlArrangement ControlPanelArrangement(bool SpeedShown, const TControlSizes& Sizes);
// The time-zone items: "GMT-12" .. "GMT+12", and the display shift (days) an
// item's text gives: UTC plus its hours, over the stored local times.
std::string TimeZoneItemText(int Hours);
double TimeZoneShift(const std::string& ItemText, double LocalOffset);
// The details popup: the window that 20 pixels show, and whether X is over the band.
Extended DetailsSpan(int ImageWidth, int Margin, Extended VisibleStart, Extended VisibleEnd);
inline bool DetailsOverBand(int X, int ImageWidth, int Margin) {
  return Margin - 5 <= X && X <= ImageWidth - Margin + 5;
}
// "panel_Browser": three decimals and a point whatever the locale.
std::string BrowserRatioText(Extended Ratio);

}  // namespace kamvor
