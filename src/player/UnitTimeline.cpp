/*
 * Holds the arithmetic of the timeline and the panels around it, without any state of its own:
 * functions return a plan or change the positions passed by reference. Positions are fractions of
 * the row, and VS and VE are the ends of the visible window. Zooming, scrolling and following
 * playback may push that window past 0 or 1; NormalizeWindow brings it back, using the least width
 * from MinimalWindow. PlanTick decides for one timer tick what is to be moved or redrawn, and the
 * layout functions turn control sizes into pixel places.
 */
#include "player/UnitTimeline.h"

#include <cstdlib>

#include <algorithm>
#include <cmath>

namespace kamvor {

namespace {
constexpr Extended kSecond = 1.0L / 86400;
}

Extended MinimalWindow(TDateTime Duration, bool Loaded) {
  if (!Loaded) return 0.5L;
  // Half a second as a share of the row: 9 s gives 0.5 / 10 = 0.05. The added second avoids a
  // division by zero and caps the result at 0.5 for an empty row.
  return 0.5L * kSecond / (static_cast<Extended>(Duration) + kSecond);
}

void NormalizeWindow(Extended& VS, Extended& VE, Extended M) {
  if (VE < VS) std::swap(VS, VE);
  if (VE - VS < M) {
    // Widened about its middle, then shifted: with M at 0.1, a window of 0.98 to 1 becomes 0.94 to
    // 1.04 and ends as 0.9 to 1.
    VS = (VS + VE) / 2 - M / 2;
    VE = VS + M;
  }
  const Extended W = VE - VS;
  if (VE > 1) {
    VS = 1 - W;
    VE = 1;
  }
  if (VS < 0) {
    VS = 0;
    VE = W;
  }
  // Reached with VE above 1 only when the window is wider than the row; it then shows the whole
  // row.
  if (VE > 1) VE = 1;
}

// The page stands for the visible share of the range. A band of 800 px showing 0.25 to 0.5 gives
// Page 80, Max 80 / 0.25 - 1 = 319 and Position 80.
TZoomScrollBar ZoomScrollBar(int BandWidth, Extended VS, Extended VE, int CurrentMax) {
  TZoomScrollBar S;
  S.Page = std::max(1, BandWidth / 10);
  const Extended w = VE - VS;
  // An empty window takes the cap instead of dividing by zero, and the cap keeps Max within an
  // int.
  const Extended max = w > 0 ? static_cast<Extended>(S.Page) / w : 1e9L;
  S.Max = static_cast<int>(std::min<std::int64_t>(RoundHalfEven(std::min(max, 1e9L)), 1000000000) - 1);
  S.Position = static_cast<int>(RoundHalfEven(S.Max * VS));
  S.Enabled = S.Max > 1 && S.Max > S.Page;
  S.MaxFirst = S.Max > CurrentMax;
  return S;
}

void ScrollBarMoved(bool Enabled, int Position, int Minimum, int Maximum, Extended& VS, Extended& VE) {
  Extended W = VE - VS;
  if (Enabled && Maximum > Minimum) {
    // The inverse of Position in ZoomScrollBar, exact only to one scroll step; the window keeps
    // its width.
    VS = static_cast<Extended>(Position - Minimum) / (Maximum - Minimum);
  } else {
    VS = 0;
    W = 1;
  }
  VE = VS + W;
}

void ZoomWindow(Extended Mid, int Direction, Extended ZoomStep, Extended& VS, Extended& VE) {
  // The absolute value accepts swapped ends. A Direction of 0 keeps the width and only centres the
  // window on Mid.
  Extended W = std::fabs(VE - VS);
  if (Direction > 0) W /= ZoomStep;
  else if (Direction < 0) W *= ZoomStep;
  VS = Mid - W / 2;
  VE = Mid + W / 2;
}

bool ScrollWithPlayback(Extended Pos, Extended& VS, Extended& VE) {
  const Extended w = VE - VS;
  // Once the cursor enters the last 5 % of the window, the window moves to put it 10 % from the
  // left: 0.2 to 0.4 with Pos 0.395 becomes 0.375 to 0.575. At the end of the row the VE test
  // stops this from repeating on each tick.
  if (Pos > VE - 0.05L * w && VE < 1) {
    VS = Pos - 0.1L * w;
  } else if (Pos < VS) {
    VS = Pos - 0.5L * w;
  } else {
    return false;
  }
  VE = VS + w;
  return true;
}

void SetMarkA(Extended Pos, Extended& A, Extended& B) {
  A = Pos;
  // A mark set past the other one pushes that one to the end of the row, so A never lies after B;
  // SetMarkB mirrors this with 0.
  if (B < A) B = 1;
}

void SetMarkB(Extended Pos, Extended& A, Extended& B) {
  B = Pos;
  if (B < A) A = 0;
}

int CursorPrecision(TDateTime RowSpan, Extended VS, Extended VE, int ImageWidth, int Margin) {
  // Time per pixel, in days: 60 s over 1000 px is 0.06 s a pixel, which calls for one decimal.
  const Extended S = static_cast<Extended>(RowSpan) * (VE - VS) / std::max(1, ImageWidth - 2 * Margin);
  if (S < 0.01L * kSecond) return 3;
  if (S < 0.1L * kSecond) return 1;
  return 0;
}

TTickPlan PlanTick(const TTickInput& In) {
  TTickPlan P;
  // Copied before the early return, so the caller can take the window over even when nothing runs.
  P.VisibleStart = In.VisibleStart;
  P.VisibleEnd = In.VisibleEnd;
  if (!In.WindowVisible || In.PartIndex < 0 || In.Pos < 0) return P;
  P.Run = true;
  if (In.Sender != TTickSource::Nil && In.Playing) {
    // A loop jump comes before scrolling, because the seek is about to make the current position
    // obsolete.
    if (LoopJump(In.LoopOn, In.MarkA, In.MarkB, In.Pos)) {
      P.SeekToA = true;
    } else {
      P.WindowMoved = ScrollWithPlayback(In.Pos, P.VisibleStart, P.VisibleEnd);
    }
  }
  const bool active = In.Active != TActiveWindow::Blocking;
  P.MapAndGauges = active && !In.ProfileVideo;
  P.Cursors = active || In.FullScreenWithPanel;
  return P;
}

TSeekPress SeekMouseDown(TMouseButton Button, bool Dragging, bool OnKnob, bool IsSeekBar) {
  // A second button pressed during a drag must neither seek nor start another drag.
  if (Button == TMouseButton::Right || Dragging) return TSeekPress::Nothing;
  return IsSeekBar && OnKnob ? TSeekPress::StartDrag : TSeekPress::Seek;
}

bool DetailsWanted(bool DetailsChecked, bool FullScreen, bool OverImage, bool PartOpen, int X, int ImageWidth,
                   int Margin) {
  return DetailsChecked && !FullScreen && OverImage && PartOpen && DetailsOverBand(X, ImageWidth, Margin);
}

// Gaps is a flat list of pixel pairs, start then end, and needs Parts in row order. For a width of
// 100 showing 0 to 1, parts at 0.25 to 0.5 and 0.75 to 1 give 0, 25, 50, 75. With no visible part
// the list stays empty.
TSeekMarks GetSeekMarks(int Width, Extended From, Extended To, std::span<const TSeekPart> Parts, Extended MarkA,
                        Extended MarkB) {
  TSeekMarks M;
  if (Width == 0 || From >= To) return M;
  auto F = [&](Extended p) { return (p - From) / (To - From) * Width; };
  auto toInt = [](Extended v) {
    // Deep zoom puts far ends at huge pixel values; converting one beyond the int range would be
    // undefined.
    return static_cast<int>(std::clamp(v, -2e9L, 2e9L));
  };
  for (const TSeekPart& part : Parts) {
    if (!(part.StartPos < part.EndPos && part.StartPos < To && part.EndPos > From)) continue;
    const int x1 = toInt(std::floor(F(part.StartPos))), x2 = toInt(std::ceil(F(part.EndPos)));
    if (M.Gaps.empty()) {
      if (x1 > 0) {
        M.Gaps.push_back(0);
        M.Gaps.push_back(x1);
      }
    } else {
      M.Gaps.push_back(x1);
    }
    M.Gaps.push_back(x2);
    if (part.DurationKind == 2) {
      M.Special.push_back(std::max(0, x1));
      M.Special.push_back(std::min(x2, Width));
    }
  }
  if (!M.Gaps.empty()) {
    // The list ends here with an open gap start: it is closed at the right edge, or dropped when
    // no more than a pixel is left.
    if (M.Gaps.back() < Width - 1) M.Gaps.push_back(Width);
    else M.Gaps.pop_back();
  }
  if (MarkA < MarkB && MarkA < To && MarkB > From) {
    M.AB.push_back(std::max(0, toInt(std::floor(F(MarkA)))));
    M.AB.push_back(std::min(toInt(std::ceil(F(MarkB))), Width));
  }
  return M;
}

Extended GroupPosToTrackPos(Extended Pos, Extended MetaStart, Extended MetaEnd) {
  if (!(MetaEnd > MetaStart)) return 0;
  // Not clamped: values below 0 or above 1 tell GraphPartRange that a part reaches beyond the
  // track.
  return (Pos - MetaStart) / (MetaEnd - MetaStart);
}

TGraphRange GraphPartRange(Extended From, Extended To, Extended MetaStart, Extended MetaEnd) {
  TGraphRange R;
  R.T1 = GroupPosToTrackPos(From, MetaStart, MetaEnd);
  R.T2 = GroupPosToTrackPos(To, MetaStart, MetaEnd);
  // True when the range overlaps the track. An empty track maps both ends to 0 and so gives false.
  R.Fill = R.T1 < 1 && R.T2 > 0;
  return R;
}

TGaugeValues GaugeValues(Extended SpeedKmh, Extended DistanceM, Extended AltitudeM, bool British) {
  if (!British) return {0, SpeedKmh, DistanceM, AltitudeM};
  return {3, SpeedKmh / KmPerMile, DistanceM / 1000 / KmPerMile, AltitudeM / MetresPerFoot};
}

std::vector<TGraphBox> GraphLayout(int PanelHeight, int Top0, int Count) {
  std::vector<TGraphBox> boxes;
  if (Count <= 0) return boxes;
  const int H = std::max((PanelHeight - Top0) / std::max(1, Count), 5);
  for (int i = 0; i < Count; ++i) {
    TGraphBox b;
    b.Top = Top0 + i * H;
    // The last box takes the rounding remainder: 100 px for three boxes gives 33, 33 and 34.
    b.Height = i == Count - 1 ? std::max(PanelHeight - b.Top, 5) : H;
    boxes.push_back(b);
  }
  return boxes;
}

int BrowserHeight(int PanelHeight, Extended Ratio) {
  return static_cast<int>(RoundHalfEven(PanelHeight * Ratio));
}

int BottomPanelHeight(int Checked, int Current, int SeekHeight, int ZoomRowHeight) {
  // With six or more, the panel jumps to 320 only if less than 150 px remain beyond the two bars,
  // or exactly that; a taller panel keeps its height.
  if (Checked >= 6) return SeekHeight + ZoomRowHeight + 150 >= Current ? 320 : Current;
  if (Checked > 0) return Current <= 180 ? 180 : Current;
  return SeekHeight + ZoomRowHeight;
}

TZoomRow ZoomRowLayout(int ClientWidth, int ZoomOutWidth, int ZoomOutRight) {
  TZoomRow r;
  r.ZoomInLeft = ClientWidth - ZoomOutWidth;
  r.ScrollWidth = r.ZoomInLeft - ZoomOutRight;
  return r;
}

TControlPanel ControlPanelLayout(int PanelWidth, int PanelHeight, int AzimutWidth, int AzimutTop, int AzimutHeight,
                                 int StopRight, int SpeedWidth, int GSensorWidth, bool ProfileGpsG) {
  TControlPanel c;
  // The right margin equals the margin below the gauge, but the gauge never moves so far left that
  // the speed gauge and 8 px no longer fit after Stop.
  c.AzimutLeft = std::max(PanelWidth - AzimutWidth - (PanelHeight - AzimutTop - AzimutHeight),
                          StopRight + SpeedWidth + 8);
  c.MoveGSensor = ProfileGpsG;
  if (ProfileGpsG) c.GSensorLeft = c.AzimutLeft + (AzimutWidth - GSensorWidth) / 2;
  // Centred between Stop and the azimuth gauge, 2 px to the right: edges at 100 and 300 with a
  // width of 60 give 172.
  c.SpeedLeft = (StopRight + c.AzimutLeft - SpeedWidth) / 2 + 2;
  c.LoopLeft = c.SpeedLeft;
  return c;
}

TControlArrangement ControlPanelArrangement(bool SpeedShown, const TControlSizes& S) {
  TControlArrangement A;
  const auto rect = [](int L, int T, int W, int H) { return TControlRect{L, T, W, H}; };
  if (SpeedShown) {
    A.PanelHeight = 132;
    A.FramePrev = rect(4, 7, S.FrameWidth, S.FrameHeight);
    // Placed by its right edge, so the row spans 105 px whatever the button width, and the zoom
    // buttons meet at its middle.
    A.FrameNext = rect(A.FramePrev.Left + 105 - S.FrameWidth, 7, S.FrameWidth, S.FrameHeight);
    const int mid = (A.FramePrev.Left + A.FrameNext.Right()) / 2;
    A.ZoomOut = rect(mid - S.FrameWidth, 7, S.FrameWidth, S.FrameHeight);
    A.ZoomIn = rect(mid, 7, S.FrameWidth, S.FrameHeight);
    const int gap = A.ZoomOut.Left - A.FramePrev.Right();
    A.Play = rect(A.FramePrev.Left, A.FramePrev.Bottom() + gap, S.PlayWidth, S.PlayHeight);
    A.Stop = rect(A.FrameNext.Right() - S.PlayWidth, A.Play.Top, S.PlayWidth, S.PlayHeight);
    A.PlaySpeed = rect(A.Play.Left, A.Play.Bottom() + 8, S.PlaySpeedWidth, S.PlaySpeedHeight);
    A.Volume = rect(A.PlaySpeed.Left - 4, A.PlaySpeed.Bottom() + 1, S.VolumeWidth, S.VolumeHeight);
    // Its left follows the speed gauge (ControlPanelLayout).
    A.Loop = rect(0, A.FramePrev.Top, S.LoopWidth, S.LoopHeight);
    return A;
  }
  A.Play = rect(4, 7, S.PlayWidth, S.PlayHeight);
  A.Stop = rect(A.Play.Right() + A.Play.Top, A.Play.Top, S.PlayWidth, S.PlayHeight);
  A.FramePrev = rect(A.Stop.Right() + 7, A.Play.Top, S.FrameWidth, S.FrameHeight);
  A.FrameNext = rect(A.FramePrev.Right(), A.Play.Top, S.FrameWidth, S.FrameHeight);
  // Right-aligned with the speed control placed below, which starts at FramePrev and is
  // PlaySpeedWidth wide.
  A.ZoomIn = rect(A.FramePrev.Left + S.PlaySpeedWidth - S.FrameWidth, A.Play.Top, S.FrameWidth, S.FrameHeight);
  A.ZoomOut = rect(A.ZoomIn.Left - S.FrameWidth, A.Play.Top, S.FrameWidth, S.FrameHeight);
  A.PlaySpeed = rect(A.FramePrev.Left, A.Play.Bottom() - S.PlaySpeedHeight, S.PlaySpeedWidth, S.PlaySpeedHeight);
  A.Loop = rect(A.PlaySpeed.Right() + 7, A.Play.Top, S.LoopWidth, S.LoopHeight);
  A.Volume = rect(A.Loop.Left - 4, A.Play.Bottom() - S.VolumeHeight, S.VolumeWidth, S.VolumeHeight);
  A.PanelHeight = 2 * A.Play.Top + A.Play.Height;
  return A;
}

std::string TimeZoneItemText(int Hours) {
  return std::string("GMT") + (Hours < 0 ? "-" : "+") + std::to_string(Hours < 0 ? -Hours : Hours);
}

double TimeZoneShift(const std::string& ItemText, double LocalOffset) {
  int n = 0;
  if (ItemText.size() > 3) {
    const std::string rest = ItemText.substr(3);
    // The whole rest must be a number: "GMT+3" gives 3, anything else 0.
    char* end = nullptr;
    const long v = std::strtol(rest.c_str(), &end, 10);
    if (end && *end == 0 && end != rest.c_str() && v >= -24 && v <= 24) n = static_cast<int>(v);
  }
  // Both terms are in days: "GMT+3" with a local offset of 2 / 24 gives a shift of 1 / 24.
  return n / 24.0 - LocalOffset;
}

Extended DetailsSpan(int ImageWidth, int Margin, Extended VS, Extended VE) {
  // The share of the row under 20 px of the picture: 1000 usable px showing the whole row give
  // 0.02. The floor of 32 keeps the divisor positive for a very narrow image.
  return 20.0L / std::max(32, ImageWidth - 2 * Margin) * (VE - VS);
}

std::string BrowserRatioText(Extended Ratio) { return FloatToStrDot(3, true, Ratio); }

}  // namespace kamvor
