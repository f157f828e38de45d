/*
 * Works out how large a picture is shown and where. ZoomCommand turns a command into a mode and a
 * factor; PlaceVideo turns mode, zoom and pan into a destination, its clip inside the panel and
 * the fractions of the picture that the clip shows. Nothing is stored here: the caller keeps mode,
 * zoom and pan between calls. The remaining functions are independent helpers for the stretch
 * curve, captions and file names.
 */
#include "player/UnitVideoGeometry.h"

#include <langinfo.h>

#include <algorithm>
#include <cmath>

namespace kamvor {

TZoomResult ZoomCommand(TZoomKind Kind, Extended ItemZoom, TVideoMode Mode, Extended VideoZoom, Extended Step,
                        int W, int H, int Wp, int Hp) {
  if (!(Step > 1)) Step = 2;  // a step of 1 or less would never end the fit search
  // With sizes of at least 0, Wp + 1 and Hp + 1 stay positive, so the shrinking loop below can
  // end.
  Wp = std::max(Wp, 0);
  Hp = std::max(Hp, 0);
  const bool wasCustom = Mode == TVideoMode::Custom;
  // old stays 0 outside Custom, which switches off the snap test below.
  Extended old = 0, zoom = 1;
  if (wasCustom) {
    old = zoom = VideoZoom;
  } else if (W > 0 && H > 0) {
    // Without a size there is no largest fitting power: the zoom starts from 1.
    while (Wp + 1 > W * zoom * Step && Hp + 1 > H * zoom * Step) zoom *= Step;
    while (Wp + 1 < W * zoom || Hp + 1 < H * zoom) zoom /= Step;
  }
  if (Kind == TZoomKind::ZoomOut && wasCustom) zoom /= Step;
  if (Kind == TZoomKind::ZoomIn) zoom *= Step;
  TZoomResult r;
  r.Mode = TVideoMode::Custom;
  if (old > 0 && W > 0 && H > 0 && old != zoom) {
    const Extended fit = std::min(static_cast<Extended>(Wp) / W, static_cast<Extended>(Hp) / H);
    // Only a step strictly across the fit snaps. A 1000 x 500 picture in a 1500 x 750 panel fits
    // at 1.5, so going from 1 to 2 gives Letterbox with zoom 2 kept; landing exactly on 1.5 stays
    // Custom.
    if ((old < fit && fit < zoom) || (old > fit && fit > zoom)) r.Mode = TVideoMode::Letterbox;
  }
  if (ItemZoom > 0) zoom = ItemZoom;
  r.Zoom = ClampVideoZoom(zoom);
  return r;
}

namespace {

int Round(Extended X) { return static_cast<int>(RoundHalfEven(X)); }

// (Offset) / (Extent - 1), clamped; the whole picture for an extent of 0 or 1.
float Fraction(int Offset, int Extent, float Whole) {
  if (Extent <= 1) return Whole;
  return std::clamp(static_cast<float>(static_cast<Extended>(Offset) / (Extent - 1)), 0.0f, 1.0f);
}

}  // namespace

TPlacement PlaceVideo(TVideoMode Mode, int W, int H, TIntRect R, Extended Zoom, Extended PanX, Extended PanY) {
  TPlacement p;
  p.PanX = PanX;
  p.PanY = PanY;
  p.VideoClip = R;
  p.VideoDest = R;
  if (W < 1 || H < 1 || R.Width() < 1 || R.Height() < 1) return p;
  Zoom = ClampVideoZoom(Zoom);
  Extended x0 = R.Left, y0 = R.Top, x1 = R.Right, y1 = R.Bottom;
  if (Mode == TVideoMode::Custom) {
    // Half the panel as a fraction of the zoomed picture, which is the closest the pan may come to
    // either end. A picture 1000 wide at zoom 2 in an 800 panel gives 0.2, so the pan stays within
    // 0.2..0.8. The cap of 0.5 centres a picture smaller than the panel.
    const Extended hx = std::min<Extended>(0.5L, static_cast<Extended>(R.Width()) / 2 / W / Zoom);
    const Extended hy = std::min<Extended>(0.5L, static_cast<Extended>(R.Height()) / 2 / H / Zoom);
    // A NaN pan (never expected) would pass both comparisons: it centres.
    p.PanX = std::isnan(PanX) ? 0.5L : std::max(hx, std::min(1 - hx, PanX));
    p.PanY = std::isnan(PanY) ? 0.5L : std::max(hy, std::min(1 - hy, PanY));
    const Extended cx = (R.Left + R.Right) / 2.0L, cy = (R.Top + R.Bottom) / 2.0L;
    x0 = cx + (p.PanX - 1) * W * Zoom;
    x1 = cx + p.PanX * W * Zoom;
    y0 = cy + (p.PanY - 1) * H * Zoom;
    y1 = cy + p.PanY * H * Zoom;
  } else if (Mode == TVideoMode::PanAndScan) {
    const Extended pa = static_cast<Extended>(R.Width()) / R.Height();
    const Extended va = static_cast<Extended>(W) / H;
    // The picture covers the panel and overflows on one axis: 1600 x 900 in 800 x 600 becomes
    // about 1067 wide, from -133 to 933.
    if (va > pa) {
      const Extended w = (y1 - y0) * va;
      x0 = (R.Left + R.Right - w) / 2;
      x1 = (R.Left + R.Right + w) / 2;
    } else {
      const Extended h = (x1 - x0) / va;
      y0 = (R.Top + R.Bottom - h) / 2;
      y1 = (R.Top + R.Bottom + h) / 2;
    }
  }
  const TIntRect d{Round(x0), Round(y0), Round(x1), Round(y1)};
  p.VideoDest = d;
  TIntRect c = R;
  c.Left = std::max(R.Left, d.Left);
  c.Top = std::max(R.Top, d.Top);
  c.Right = std::min(R.Right, d.Right);
  c.Bottom = std::min(R.Bottom, d.Bottom);
  p.VideoClip = c;
  p.Source.Left = Fraction(c.Left - d.Left, d.Width(), 0);
  p.Source.Top = Fraction(c.Top - d.Top, d.Height(), 0);
  // Fractions count from the first pixel to the last, hence the - 1: a clip 0..800 of a
  // destination 0..2000 ends at 799 / 1999.
  p.Source.Right = Fraction(c.Right - d.Left - 1, d.Width(), 1);
  p.Source.Bottom = Fraction(c.Bottom - d.Top - 1, d.Height(), 1);
  p.Placed = c.Width() > 0 && c.Height() > 0;
  return p;
}

int AspectWidth(int NativeW, int NativeH, int ArW, int ArH) {
  // The product is taken in 64 bits to avoid overflow, and the division truncates: height 576 at
  // 16:9 gives 1024.
  if (ArW == 0 || ArH == 0) return NativeW;
  return static_cast<int>(static_cast<std::int64_t>(NativeH) * ArW / ArH);
}

Extended NonLinearSource(Extended U, Extended Ratio) {
  U = std::clamp<Extended>(U, 0, 1);
  if (!(Ratio > 0) || !std::isfinite(Ratio)) return U;
  // Symmetric about the centre: s(u) = r u / (1 + (r - 1) |u|) on -1..1 has
  // s(0) = 0, s(+-1) = +-1, slope r at 0 and is increasing for every r > 0.
  const Extended u = 2 * U - 1;
  // With Ratio 2, U = 0.75 gives u = 0.5, s = 1 / 1.5 and a result of about 0.833.
  const Extended s = Ratio * u / (1 + (Ratio - 1) * std::fabs(u));
  return std::clamp<Extended>((s + 1) / 2, 0, 1);
}

std::string CaptionWithSuffix(std::string_view Caption, std::string_view Suffix, bool Show) {
  // Without " (" find returns npos and the whole caption stays. Cutting first keeps repeated calls
  // from piling up suffixes.
  std::string s(Caption.substr(0, std::min(Caption.size(), Caption.find(" ("))));
  if (Show) {
    s += " (";
    s += Suffix;
    s += ")";
  }
  return s;
}

Extended ZoomOfCaption(std::string_view Caption) {
  const std::size_t percent = Caption.find('%');
  const std::string_view number = Caption.substr(0, percent == std::string_view::npos ? 0 : percent);
  return StrToFloatDot(number, 100) / 100;
}

Extended ZoomOfOtherText(std::string_view Text) { return StrToFloatDot(Text, 100) / 100; }

std::string SavedPictureName(std::string_view Prefix, TDateTime DT, std::int64_t Ms, locale_t Loc) {
  const char* date = Loc ? nl_langinfo_l(D_FMT, Loc) : "%m/%d/%y";
  const char* time = Loc ? nl_langinfo_l(T_FMT, Loc) : "%H:%M:%S";
  if (Ms < 0) Ms = 0;
  // Whole days are dropped, so a position of 25 hours is named as 01 hours.
  const TDateTime ofDay = static_cast<TDateTime>(Ms % 86400000) / 86400000.0;
  std::string name(Prefix);
  name += " " + FormatTm(date, DateTimeToTm(DT), Loc) + " " + FormatTm(time, DateTimeToTm(DT), Loc);
  name += " (" + FormatTm(time, DateTimeToTm(ofDay), Loc) + "." + IntToStrPad(Ms % 1000, 3) + ").jpg";
  // A short date like "12/31/16" would make folders of the name.
  for (char& c : name)
    if (c == ':' || c == '/') c = '-';
  SanitizeFileName(name);
  return name;
}

}  // namespace kamvor
