#pragma once
// The arithmetic of the video picture: zoom commands with their fit search and
// snap to Letterbox, the placement of the picture in the panel for each mode
// (destination, visible clip, source fractions, pan clamp), the non-linear
// stretch, captions and the proposed names of saved pictures. Qt-free; the main
// window applies the results.

#include <locale.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/UnitUtils.h"

namespace kamvor {

inline constexpr Extended MinVideoZoom = 0.02L, MaxVideoZoom = 16.0L;

enum class TVideoMode { Custom, Letterbox, PanAndScan, Stretch, NotLinear };

// Left, top, right, bottom in pixels; right and bottom exclusive.
struct TIntRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  friend bool operator==(const TIntRect&, const TIntRect&) = default;
};

// Fractions of the picture, single precision like the renderer's own.
struct TSourceRect {
  float Left = 0, Top = 0, Right = 1, Bottom = 1;
  friend bool operator==(const TSourceRect&, const TSourceRect&) = default;
};

enum class TZoomKind { ZoomIn, ZoomOut, Other };

struct TZoomResult {
  TVideoMode Mode = TVideoMode::Custom;  // Custom, or Letterbox after a snap
  Extended Zoom = 1;                     // clamped to MinVideoZoom..MaxVideoZoom
};

// A zoom command on a W x H picture in a Wp x Hp panel. From any mode but
// Custom the zoom starts from the largest power of Step at which the picture
// fits (from 1 when the size is unknown); zoom-out works only in Custom.
// ItemZoom (> 0) is the zoom of a "%" item (ZoomOfCaption) or of the Other text. A step through the size that
// fills the panel snaps to Letterbox, the zoom kept for the next Custom use.
TZoomResult ZoomCommand(TZoomKind Kind, Extended ItemZoom, TVideoMode Mode, Extended VideoZoom, Extended Step,
                        int W, int H, int Wp, int Hp);

inline Extended ClampVideoZoom(Extended Z) {
  // NaN compares false both ways: it becomes the smallest zoom.
  return Z > MaxVideoZoom ? MaxVideoZoom : Z >= MinVideoZoom ? Z : MinVideoZoom;
}

struct TPlacement {
  bool Placed = false;  // false: the control covers the panel (no size, empty panel)
  TIntRect VideoDest;   // the whole picture, panel coordinates, before clipping
  TIntRect VideoClip;   // where the control lies in the panel
  TSourceRect Source;   // the part of the picture the control shows
  Extended PanX = 0.5L, PanY = 0.5L;  // clamped in Custom
};

// Places a W x H picture in the panel's client rectangle R by Mode (NotLinear
// under a renderer without it is passed as Letterbox). Zoom is used in Custom.
TPlacement PlaceVideo(TVideoMode Mode, int W, int H, TIntRect R, Extended Zoom, Extended PanX, Extended PanY);

// A mouse move of D pixels over a destination Extent pixels long.
inline Extended PanBy(Extended Pan, int D, int Extent) { return Extent > 0 ? Pan + static_cast<Extended>(D) / Extent : Pan; }

// The picture width for the zoom from a native size and its aspect ratio:
// H * ArW div ArH; the native width when the ratio is unknown.
int AspectWidth(int NativeW, int NativeH, int ArW, int ArH);

// The non-linear stretch: the source fraction (0..1) shown at the destination
// fraction U (0..1) when a picture whose width at the destination's height is
// 1 / Ratio of it is stretched across the whole width. Monotonic, ends fixed,
// the centre keeping the aspect (slope Ratio there).
Extended NonLinearSource(Extended U, Extended Ratio);

// The caption cut before its first " (", with " (" + Suffix + ")" when Show.
std::string CaptionWithSuffix(std::string_view Caption, std::string_view Suffix, bool Show);
// The zoom of a "%" item's caption: the number before the "%" / 100 (1 when
// unreadable).
Extended ZoomOfCaption(std::string_view Caption);
// The zoom typed into the Other dialog (percent; 1 when unreadable).
Extended ZoomOfOtherText(std::string_view Text);

// Prefix + " " + date and time of DT + " (" + Ms as a time of day + "." + the
// milliseconds + ").jpg", in Loc's short date and long time; ":" and "/" become
// "-", then the file-name sanitising.
std::string SavedPictureName(std::string_view Prefix, TDateTime DT, std::int64_t Ms, locale_t Loc);

}  // namespace kamvor
