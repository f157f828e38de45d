/*
 * Drives the map page: builds JavaScript calls as text and reads the answers, which arrive as
 * callback addresses. The free functions make or parse text, while TMapBridge keeps the state and
 * sends through ExecScript, which refuses unforced scripts until "inited". "loaded" is answered
 * with the tile server and initialize(), "inited" resets what was known of the page and starts a
 * tick, and TickMapStage then sends route and marker. "view", "bounds" and "zoom" refresh MapView,
 * whose scales decide marker size, visible change and panning. RouteDrawn, LastScript and
 * LastMarker record what the page has.
 */
#include "player/UnitMapBridge.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace kamvor {

namespace {

// The point (0, 0) stands for "no point" in the route, pan and A/B code below.
bool IsZero(const TGeoPoint& P) { return P.Longitude == 0 && P.Latitude == 0; }
bool Differs(const TGeoPoint& A, const TGeoPoint& B) {
  return A.Longitude != B.Longitude || A.Latitude != B.Latitude;
}
TGeoPoint GeoOf(const TGpsBlock& P) { return {P.Longitude, P.Latitude}; }

// Adds quotes without escaping, so it suits only fixed text such as the colours; text from
// settings goes through JsQuote.
std::string Q(std::string_view S) { return "\"" + std::string(S) + "\""; }

std::string IntText(std::int64_t N) { return std::to_string(N); }

}  // namespace

// CoordToStr without the general decimal conversion: X * 1e6 is rounded half
// away from zero directly unless it lies near a half, where the exact path
// decides (the two agree everywhere else by a wide margin).
void AppendCoord(std::string& S, Extended X) {
  // Works in whole millionths of a degree: 30.315 becomes 30315000 and is written as "30.315000".
  const Extended v = X * 1000000.0L;
  const Extended a = std::fabs(v);
  const Extended frac = a - std::floor(a);
  // The bound of 9e15 also keeps the value well within the 64-bit integer used below; infinities
  // and NaN take the exact path too.
  if (!std::isfinite(v) || a >= 9e15L || std::fabs(frac - 0.5L) < 1e-4L) {
    S += CoordToStr(X);
    return;
  }
  const auto n = static_cast<std::uint64_t>(frac > 0.5L ? std::floor(a) + 1 : std::floor(a));
  char digits[24];
  int len = 0;
  std::uint64_t m = n;
  do {
    digits[len++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m > 0);
  while (len < 7) digits[len++] = '0';  // at least "0.000000"
  // The sign depends on the rounded value: -0.0000001 rounds to n = 0 and is written without a
  // minus.
  if (std::signbit(X) && n != 0) S += '-';
  // The digits were collected lowest first, so both loops run backwards; the lowest six are the
  // fraction.
  for (int i = len - 1; i >= 6; --i) S += digits[i];
  S += '.';
  for (int i = 5; i >= 0; --i) S += digits[i];
}

// Takes longitude first like the rest of the code, but writes latitude first, the order the LatLng
// constructor expects.
void AppendLatLng(std::string& S, Extended Lon, Extended Lat) {
  S += "new google.maps.LatLng(";
  AppendCoord(S, Lat);
  S += ", ";
  AppendCoord(S, Lon);
  S += ')';
}

// ---- the view ----------------------------------------------------------------

bool TMapView::Inside(Extended Lon, Extended Lat) const {
  return West + MarginX <= Lon && Lon <= East - MarginX && South + MarginY <= Lat && Lat <= North - MarginY;
}

// DrawRoute pans on this stricter test, so a point exactly on the inner edge still causes a pan,
// while Inside accepts it for following.
bool TMapView::StrictlyInside(Extended Lon, Extended Lat) const {
  return West + MarginX < Lon && Lon < East - MarginX && South + MarginY < Lat && Lat < North - MarginY;
}

bool DeriveMapView(TMapView& V) {
  // The width is measured along the centre's latitude, because a degree of longitude covers fewer
  // metres away from the equator. The centre must therefore be filled in before this call.
  const Extended widthM = GeoDistance(V.West, V.CenterY, V.East, V.CenterY);
  const Extended heightM = GeoDistance(V.CenterX, V.North, V.CenterX, V.South);
  const Extended spanX = std::fabs(V.West - V.East), spanY = std::fabs(V.North - V.South);
  // The comparisons are written as negations so that NaN fails them as well. This check comes
  // before the first write to V, so a rejected view keeps its earlier scales.
  if (!(spanX > 0) || !(spanY > 0) || !(widthM > 0) || !(heightM > 0) || V.WidthPx <= 0 || V.HeightPx <= 0 ||
      !std::isfinite(spanX) || !std::isfinite(spanY))
    return false;
  const Extended w = V.WidthPx, h = V.HeightPx;
  V.MetresPerPixelX = widthM / w;
  V.MetresPerPixelY = heightM / h;
  V.MetresPerDegreeX = widthM / spanX;
  V.MetresPerDegreeY = heightM / spanY;
  // The margin is 15% of the side but at least 30 pixels, turned into degrees. A width of 1000
  // gives 150 pixels or 0.15 of the span; a width of 100 gives 30 pixels or 0.3 of it.
  V.MarginX = std::max(0.15L * w, 30.0L) / w * spanX;
  V.MarginY = std::max(0.15L * h, 30.0L) / h * spanY;
  return true;
}

// ---- script texts ------------------------------------------------------------

std::string JsQuote(std::string_view S) {
  static const char* kHex = "0123456789ABCDEF";
  std::string r;
  r.reserve(S.size() + 2);
  r += '"';
  for (std::size_t i = 0; i < S.size(); ++i) {
    // Without the unsigned type, bytes from 0x80 up could be negative and would pass the c < 0x20
    // test as control characters.
    const unsigned char c = static_cast<unsigned char>(S[i]);
    switch (c) {
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      case '<': r += "\\u003C"; break;  // no "</script>" or "<!--" in any page context
      case '>': r += "\\u003E"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          r += "\\u00";
          r += kHex[c >> 4];
          r += kHex[c & 15];
        } else if (c == 0xE2 && i + 2 < S.size() && static_cast<unsigned char>(S[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(S[i + 2]) == 0xA8 || static_cast<unsigned char>(S[i + 2]) == 0xA9)) {
          // U+2028 and U+2029 end a line in older script engines.
          r += static_cast<unsigned char>(S[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
          // Skips the other two bytes of the sequence; the loop itself steps over the first.
          i += 2;
        } else {
          // Other bytes are copied as they are, so the remaining UTF-8 text passes through
          // unchanged.
          r += static_cast<char>(c);
        }
    }
  }
  r += '"';
  return r;
}

bool IsValidMapTypeId(std::string_view S) {
  if (S.size() > 32) return false;
  // An empty id passes. Quotes and backslashes do not, which lets InitializeScript put the id
  // between single quotes without escaping.
  return std::all_of(S.begin(), S.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

void OffsetLatLngToJs(std::string& S, Extended Lon, Extended Lat, Extended Bearing, Extended Distance) {
  TGeoPoint P;
  // DestinationPoint gets the bearing with its sign reversed, here and in PanMapTo; the two calls
  // must keep the same convention.
  DestinationPoint(P, Lon, Lat, -Bearing, Distance);
  S = GeoPointToJs(P);
}

std::string OffsetLatLngToJs(Extended Lon, Extended Lat, Extended Bearing, Extended Distance) {
  std::string s;
  OffsetLatLngToJs(s, Lon, Lat, Bearing, Distance);
  return s;
}

std::int32_t RouteThinning(std::int64_t Total) {
  // The lower limit of 1 matters because BuildRouteScript divides by the result: 5000 points give
  // 0.25, which rounds to 0 and is raised to 1, while 100000 points give 5.
  return static_cast<std::int32_t>(std::max<std::int64_t>(1, RoundHalfEven(static_cast<Extended>(Total) / 20000)));
}

TRouteScript BuildRouteScript(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight,
                              bool FitBounds, bool Joins, TDateTime Interval) {
  TRouteScript R;
  std::int64_t total = 0;
  for (const TMovingInfo* t : Tracks)
    if (t) total += t->GetPointCount();
  const std::int32_t K = RouteThinning(total);
  R.Thinning = K;
  // A first guess of 50 bytes for each point kept: 100000 points with K = 5 reserve 1000000 bytes.
  // The cap keeps the value within 32 bits, and the buffer starts with at least 64.
  const std::int64_t capacity = std::min<std::int64_t>(total / K * 50, std::numeric_limits<std::int32_t>::max() / 2);
  TStringBuffer buf(static_cast<std::int32_t>(std::max<std::int64_t>(capacity, 64)));
  buf.Append("ClearPath(); ");
  TDateTime time0 = 0;
  std::int64_t lastMark = 0;
  std::string marks, pointText;
  TTrack route;
  for (std::size_t i = 0; i < Tracks.size(); ++i) {
    // A null track is skipped but keeps its index, so Highlight still matches the tracks after it.
    if (!Tracks[i]) continue;
    Tracks[i]->BuildRoute(route, -1);
    const char* colour = i < Highlight.size() && Highlight[i] ? "#FF00FF" : "#FF0000";
    for (const TTrackItem& seg : route) {
      if (seg.Points.empty()) continue;
      const TRoutePoint& first = seg.Points.front();
      // time0 is the earliest segment start met so far, with 0 meaning not set yet; the time
      // points are counted from it.
      if (time0 == 0 || time0 > first.Time) time0 = first.Time;
      if (IsZero(R.First)) R.First = {first.Longitude, first.Latitude};
      // The join runs from the end of the previous segment, possibly of another track, so it must
      // be written before R.Last is replaced below.
      if (Joins && !IsZero(R.Last)) {
        buf.Append("AddPath([");
        buf.Append(GeoPointToJs(R.Last));
        buf.Append(",");
        buf.Append(LatLngToJs(first.Longitude, first.Latitude));
        buf.Append("], \"#444444\", 0.4); ");
      }
      R.Last = {seg.Points.back().Longitude, seg.Points.back().Latitude};
      buf.Append("AddPath([");
      const std::size_t lastIndex = seg.Points.size() - 1;
      bool any = false;
      for (std::size_t j = 0; j <= lastIndex; ++j) {
        // Keeps each K-th point and also the last one, so the line reaches the segment's true end.
        // Twelve points with K = 5 leave indexes 0, 5, 10 and 11.
        if (!(K < 2 || j % static_cast<std::size_t>(K) == 0 || j == lastIndex)) continue;
        const TRoutePoint& p = seg.Points[j];
        pointText.clear();
        AppendLatLng(pointText, p.Longitude, p.Latitude);
        if (any) buf.Append(",");
        buf.Append(pointText);
        any = true;
        // The bounds cover only the points written, so thinning can leave out an extreme that was
        // dropped.
        R.MinX = std::min(R.MinX, p.Longitude);
        R.MaxX = std::max(R.MaxX, p.Longitude);
        R.MinY = std::min(R.MinY, p.Latitude);
        R.MaxY = std::max(R.MaxY, p.Latitude);
        // Counts whole intervals since time0: 12 minutes at a 5-minute interval give 2. A marker
        // is added only when the count exceeds the last one, so a gap over several intervals gets
        // a single marker. An interval of 0 yields infinity or NaN, which the test below rejects.
        const Extended t = std::trunc((p.Time - time0) / Interval);
        if (std::isfinite(t) && t > static_cast<Extended>(lastMark)) {
          lastMark = static_cast<std::int64_t>(t);
          marks += "AddPathMarker(\"gm_MarkerP.png\", " + pointText + "); ";
        }
      }
      buf.Append("], ");
      buf.Append(Q(colour));
      buf.Append(", 0.4); ");
    }
  }
  if (!IsZero(R.First)) {
    buf.Append("AddPathMarker(\"gm_MarkerS.png\", " + GeoPointToJs(R.First) + "); ");
  }
  if (!IsZero(R.Last)) {
    buf.Append("AddPathMarker(\"gm_MarkerF.png\", " + GeoPointToJs(R.Last) + "); ");
  }
  // A single point, or a line along one meridian or parallel, spans no area and gets no
  // SetMapBounds.
  if (FitBounds && R.HasBounds()) {
    buf.Append("SetMapBounds(" + LatLngToJs(R.MinX, R.MinY) + ", " + LatLngToJs(R.MaxX, R.MaxY) + "); ");
  }
  buf.GetText(R.Text);
  R.Text += marks;
  return R;
}

std::string MarkerScript(const TGpsPoint& P, bool Exact, Extended MarkerBase, TArrowSize Size) {
  const Extended lon = P.Longitude, lat = P.Latitude;
  if (!Exact) {
    // The circle is given by its centre and twice MarkerBase, rounded to a whole number.
    return "PlaceMarkerD(" + LatLngToJs(lon, lat) + "," + IntText(RoundHalfEven(2 * MarkerBase)) + ")";
  }
  Extended S = MarkerBase;
  // OnView sets MarkerBase to the metres of 20 pixels, so the sizes come to 10 pixels for small,
  // 12.5 for normal and 20 for big.
  if (Size == TArrowSize::Small) S /= 2;
  else if (Size == TArrowSize::Normal) S /= 1.6L;
  auto O = [&](Extended b, Extended d) { return OffsetLatLngToJs(lon, lat, b, d); };
  // A negative course means the direction is unknown, so a hexagon with corners 60 degrees apart
  // is drawn at half the size.
  if (P.Course < 0) {
    S /= 2;
    return "PlaceMarker([" + O(30, S) + "," + O(90, S) + "," + O(150, S) + "," + O(210, S) + "," + O(270, S) +
           "," + O(330, S) + "])";
  }
  const Extended c = P.Course;
  if (Size == TArrowSize::Small) {
    return "PlaceMarker([" + O(c, S) + "," + O(c + 120, S / 2) + "," + LatLngToJs(lon, lat) + "," +
           O(c + 240, S / 2) + "])";
  }
  // H is the angle of each barb from the tail: 60 degrees at speed 0, 30 at 90, and 20 from 120
  // upwards. The length grows by 1/300 per unit of speed, so speed 90 gives 1.3 times S.
  // MarkerMoved repeats both formulas, and a change here must be made there too.
  const Extended H = std::max(20.0L, 60 - P.Speed / 3);
  const Extended len = S * (1 + P.Speed / 300);
  return "PlaceMarker([" + O(c, len) + "," + O(c + 180 - H, S) + "," + LatLngToJs(lon, lat) + "," +
         O(c + 180 + H, S) + "])";
}

TMarkerState MarkerStateOf(const TGpsPoint& P, bool Exact, Extended MarkerBase, TArrowSize Size) {
  TMarkerState M;
  M.Shown = true;
  M.Exact = Exact;
  M.Size = Size;
  M.Longitude = P.Longitude;
  M.Latitude = P.Latitude;
  M.Course = P.Course;
  M.Speed = P.Speed;
  M.Base = MarkerBase;
  return M;
}

bool MarkerMoved(const TMarkerState& Last, const TMarkerState& Now, const TMapView& View) {
  // With no earlier marker to compare, the answer is simply whether there is one to show now.
  if (!Last.Shown || !Now.Shown) return Now.Shown;
  if (Last.Exact != Now.Exact || Last.Base != Now.Base) return true;
  const bool arrow = Now.Exact && Now.Course >= 0;
  // A course that appears or disappears swaps arrow and hexagon, which counts as another shape.
  if (Now.Exact && (Last.Size != Now.Size || (Last.Course >= 0) != arrow)) return true;
  const bool scaled = View.MetresPerPixelX > 0 && View.MetresPerPixelY > 0 && View.MetresPerDegreeX > 0 &&
                      View.MetresPerDegreeY > 0;
  if (!scaled)
    return Last.Longitude != Now.Longitude || Last.Latitude != Now.Latitude ||
           (arrow && (Last.Course != Now.Course || Last.Speed != Now.Speed));
  // Degrees become metres and then pixels; each axis has its own scale.
  const Extended dx = std::fabs(Now.Longitude - Last.Longitude) * View.MetresPerDegreeX / View.MetresPerPixelX;
  const Extended dy = std::fabs(Now.Latitude - Last.Latitude) * View.MetresPerDegreeY / View.MetresPerPixelY;
  if (dx >= 1 || dy >= 1) return true;
  if (!arrow) return false;
  // Takes the shorter way round: from 359 to 1 the difference is 358, the turn is 2 degrees, and
  // the marker is sent again.
  Extended turn = std::fmod(std::fabs(Now.Course - Last.Course), 360.0L);
  if (std::min(turn, 360 - turn) >= 1) return true;
  // The small dart does not depend on speed in MarkerScript, so a change of speed alone cannot
  // alter it.
  if (Now.Size == TArrowSize::Small) return false;
  // The big and normal arrows grow with the speed and narrow their barbs.
  const auto barbs = [](Extended Speed) { return std::max(20.0L, 60 - Speed / 3); };
  if (std::fabs(barbs(Now.Speed) - barbs(Last.Speed)) >= 1) return true;
  const Extended side = Now.Size == TArrowSize::Normal ? Now.Base / 1.6L : Now.Base;
  // The change in arrow length in pixels. For a big arrow of 20 pixels, a speed change of 15 gives
  // 15 / 300 * 20 = 1 and is sent.
  return std::fabs(Now.Speed - Last.Speed) / 300 * side / View.MetresPerPixelX >= 1;
}

std::string SetMapCenterScript(Extended Lat, Extended Lon) {
  return "SetMapCenter(" + CoordToStr(Lat) + " ," + CoordToStr(Lon) + ")";
}

std::string MapWheelScript(int WheelDelta) { return "SetMapZoom(" + IntText(WheelDelta / 120) + ")"; }

std::string ABMarkersScript(const TGeoPoint& A, const TGeoPoint& B) {
  if (IsZero(A)) return "ClearMarkersAB()";
  return "SetAB(\"gm_MarkerA.png\", " + GeoPointToJs(A) + ", \"gm_MarkerB.png\", " + GeoPointToJs(B) + ")";
}

namespace {

// A stored coordinate, re-read as a number within Limit; the default otherwise.
std::string CleanCoord(std::string_view S, std::string_view Default, Extended Limit) {
  // NaN as the fallback tells unreadable text apart from a real 0. The number is formatted anew,
  // so the stored text itself never enters the script.
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  Extended v = StrToFloatDot(S, nan);
  if (!std::isfinite(v) || std::fabs(v) > Limit) v = StrToFloatDot(Default, 0);
  return FloatToStrDot(6, false, v);
}

std::string CleanZoom(std::string_view S) {
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  Extended v = StrToFloatDot(S, nan);
  if (!std::isfinite(v)) v = StrToFloatDot(GmDefaultZ, 14);
  // The inner clamp bounds huge values before they are rounded to an integer; the outer one
  // applies the stored range. A stored 25 becomes 17, 3 becomes 10, and unreadable text gives 14.
  const std::int64_t z = std::clamp<std::int64_t>(RoundHalfEven(std::clamp(v, -1e6L, 1e6L)), GmMinStoredZoom,
                                                  GmMaxStoredZoom);
  return IntText(z);
}

}  // namespace

std::string InitializeScript(std::string_view X, std::string_view Y, std::string_view Z, std::string_view T) {
  // A rejected id is replaced by an empty one rather than stopping the map from starting.
  const std::string type = IsValidMapTypeId(T) ? std::string(T) : std::string();
  return "initialize(" + CleanCoord(Y, GmDefaultY, 90) + ", " + CleanCoord(X, GmDefaultX, 180) + ", " + CleanZoom(Z) +
         ", '" + type + "')";
}

std::string TileServerScript(std::string_view Url, std::string_view Attribution, std::string_view MaxZoom,
                             std::string_view Link) {
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  Extended z = StrToFloatDot(MaxZoom, nan);
  if (!std::isfinite(z)) z = 19;
  // Unreadable text has become 19 by now; other values are held to 1 to 22, again clamped before
  // rounding.
  const std::int64_t maxZoom = std::clamp<std::int64_t>(RoundHalfEven(std::clamp(z, -1e6L, 1e6L)), 1, 22);
  return "SetTileServer(" + JsQuote(Url) + ", " + JsQuote(Attribution) + ", " + IntText(maxZoom) + ", " +
         JsQuote(Link) + ")";
}

// ---- callbacks ---------------------------------------------------------------

std::int32_t StrToIntDef0(std::string_view S) {
  std::int32_t v = 0;
  const char* b = S.data();
  const char* e = b + S.size();
  // from_chars does not accept a leading plus, so it is skipped here.
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  // Trailing text as in "12px", a value beyond 32 bits, an empty text and a lone "+" all give 0.
  if (ec != std::errc() || p != e || b == e) return 0;
  return v;
}

bool ParseCallback(std::string_view Url, TMapCallback& C) {
  // Cleared before the prefix test, so a false result leaves no command or parameters from an
  // earlier call.
  C.Command.clear();
  C.Params.clear();
  if (Url.size() < CallbackPrefix.size() || Url.substr(0, CallbackPrefix.size()) != CallbackPrefix) return false;
  std::string rest(Url.substr(CallbackPrefix.size()));
  // After the prefix, "zoom?z=15" gives the command "zoom" and the pair z, 15. Repeated names are
  // all kept, and the handlers that loop over them let the last one win.
  SplitOff(rest, "?", C.Command);
  std::string name, value;
  while (NextQueryPair(rest, name, value)) C.Params.emplace_back(name, value);
  return true;
}

// ---- the main window's side --------------------------------------------------

int TMapBridge::ExecScript(const std::string& Script, bool Force) {
  // Force lifts only the wait for "inited", which OnLoaded needs; a hidden map refuses forced
  // scripts too.
  if (!MapReady && !Force) return -1;
  if (!Host.MapVisible()) return -1;
  if (!Host.RunScript(Script)) return -1;
  // Recorded only once the host has accepted the script. DrawRoute sets LastIsRoute again after
  // its own call.
  LastScript = Script;
  LastIsRoute = false;
  return 0;
}

void TMapBridge::ScriptFinished(const std::string& Script, bool Failed) {
  if (!Failed) return;
  // A marker that failed to draw is sent again.
  if (Script.rfind("PlaceMarker", 0) == 0) LastMarker = {};
  if (Script != LastScript) return;
  // A route the page throws on would throw again: it is not sent again until
  // the route changes (RouteDrawn stays, so the tick does not rebuild it).
  if (LastIsRoute) FailedRoute_ = Script;
  LastScript.clear();
  LastIsRoute = false;
}

bool TMapBridge::DrawRoute(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight,
                           bool FitBounds, bool Preview, bool Joins) {
  if (!Host.MapVisible() || !MapReady || Tracks.empty()) return false;
  const TRouteScript R = BuildRouteScript(Tracks, Highlight, FitBounds, Joins, Host.TimePointInterval());
  if (!IsZero(R.First) && !FitBounds && !MapView.StrictlyInside(R.First.Longitude, R.First.Latitude))
    PanMapTo(R.First.Longitude, R.First.Latitude, -1);
  // Fitting changes the zoom, so the earlier one is kept in PendingZoom until playback restores
  // it. A value already waiting is not overwritten, so several fits in a row still return to the
  // first zoom.
  if (FitBounds) {
    // Only a zoom the page has reported is worth restoring.
    if (R.HasBounds() && PendingZoom <= 0 && MapView.Zoom > 0) PendingZoom = MapView.Zoom;
  } else {
    const TGpsPoint& cp = Host.CurrentPoint();
    const TGeoPoint P = Host.Position() > 0 && cp.Time > 0 ? GeoOf(cp) : R.First;
    if (!IsZero(P) && !MapView.StrictlyInside(P.Longitude, P.Latitude)) PanMapTo(P.Longitude, P.Latitude, -1);
  }
  // A route that was the last script sent, or that the page threw on, is not sent again, yet the
  // result is still true, so the tick stops rebuilding it.
  if (R.Text != LastScript && R.Text != FailedRoute_) {
    // A refused script returns false, which leaves the route due for the next tick.
    if (ExecScript(R.Text) == -1) return false;
    LastIsRoute = true;
    FailedRoute_.clear();
  }
  if (Preview) {
    // After a preview the next tick draws the host's own tracks again. RouteStart and RouteFinish
    // keep describing the last full route.
    RouteDrawn = false;
  } else {
    RouteStart = R.First;
    RouteFinish = R.Last;
  }
  return true;
}

void TMapBridge::UpdateMapMarker(bool Exact, bool FromTimer) {
  if (!Host.MapVisible()) return;
  const TGpsPoint P = Host.CurrentPoint();
  // Each script repaints the page: a marker that did not visibly change is not sent.
  const TMarkerState now = MarkerStateOf(P, Exact, MarkerBase, Host.ArrowSize());
  // The comparison is with the last marker sent, not the last tick, so slow movement adds up until
  // it reaches a pixel. LastMarker stays as it was when sending fails, and the next tick tries
  // again.
  if (MarkerMoved(LastMarker, now, MapView) && ExecScript(MarkerScript(P, Exact, MarkerBase, Host.ArrowSize())) == 0)
    LastMarker = now;
  if (!FromTimer) return;
  // Playback after a fitted route: centre on the point and return to the saved zoom, but only if
  // that is closer in.
  if (Host.Playing() && PendingZoom > 0) {
    PanMapTo(P.Longitude, P.Latitude, -1);
    if (PendingZoom > MapView.Zoom) {
      ExecScript("map.setZoom(" + IntText(PendingZoom) + ")");
      // Set at once, so a later "zoom" callback with the same value shows no difference and OnZoom
      // does not pan.
      MapView.Zoom = PendingZoom;
    }
    // Also lets OnView store the position and zoom again.
    PendingZoom = -1;
    Follow = true;
  }
  // Follow comes back on whenever the point is in the inner area. Outside it the map moves only
  // while Follow is on, so a view the user has moved away is left alone.
  if (MapView.Inside(P.Longitude, P.Latitude)) {
    Follow = true;
  } else if (Follow) {
    PanMapTo(P.Longitude, P.Latitude, P.Course);
  }
}

void TMapBridge::PanMapTo(Extended Lon, Extended Lat, Extended Azimuth) {
  if (!Host.MapVisible()) return;
  // With a course, the centre is placed ahead of the point so that more of the way forward is
  // visible. Callers pass -1 to centre on the point itself.
  if (Azimuth >= 0 && Azimuth <= 360) {
    const TMapView& V = MapView;
    // Half the view in metres less the margin: 1000 pixels at 2 metres each give 1000 - 300 = 700.
    const Extended halfX = V.WidthPx / 2.0L * V.MetresPerPixelX - V.MarginX * V.MetresPerDegreeX;
    const Extended halfY = V.HeightPx / 2.0L * V.MetresPerPixelY - V.MarginY * V.MetresPerDegreeY;
    const Extended R = EllipseRadius(halfX, halfY, Azimuth);
    TGeoPoint P;
    DestinationPoint(P, Lon, Lat, -Azimuth, 0.7L * R);
    Lon = P.Longitude;
    Lat = P.Latitude;
  }
  if (!MapReady) return;
  // The edges move by the distance from the old centre, so they must be shifted before the centre
  // is replaced. Updating MapView here lets later checks use the new view before the page reports
  // it.
  MapView.West += Lon - MapView.CenterX;
  MapView.East += Lon - MapView.CenterX;
  MapView.North += Lat - MapView.CenterY;
  MapView.South += Lat - MapView.CenterY;
  MapView.CenterX = Lon;
  MapView.CenterY = Lat;
  ExecScript(SetMapCenterScript(Lat, Lon));
}

void TMapBridge::ShowABMarkers() {
  auto usable = [&](const TGpsPoint& p) {
    const TGeoPoint g = GeoOf(p);
    // Points equal to the route's start or finish are left out, since those places already carry
    // the S and F markers.
    return !IsZero(g) && Differs(g, RouteStart) && Differs(g, RouteFinish);
  };
  TGeoPoint A;
  if (Host.VisibleStart() > 0) {
    const TGpsPoint p = Host.GetPointAt(Host.VisibleStart());
    if (usable(p)) A = GeoOf(p);
  }
  // B starts from A and A falls back to B, so one usable end puts both markers on the same point.
  // With none, ABMarkersScript clears them.
  TGeoPoint B = A;
  if (Host.VisibleEnd() < 1) {
    const TGpsPoint p = Host.GetPointAt(Host.VisibleEnd());
    if (usable(p)) B = GeoOf(p);
  }
  if (IsZero(A)) A = B;
  ExecScript(ABMarkersScript(A, B));
}

void TMapBridge::TickMapStage(bool Exact, bool FromTimer) {
  if (!RouteDrawn) {
    const std::vector<const TMovingInfo*> tracks = Host.Tracks();
    RouteDrawn = DrawRoute(tracks, {}, false, false, true);
  }
  if (Host.CurrentPoint().Time > 0) {
    UpdateMapMarker(Exact, FromTimer);
  } else if (ExecScript("ClearMarkers()") == 0) {
    // The page has no marker now, so the next current point counts as not shown yet and is sent.
    LastMarker = {};
  }
}

bool TMapBridge::RowSelected() {
  Follow = true;
  // If the draw below fails, RouteDrawn stays false and TickMapStage sends the route later, but
  // without fitting it to the map.
  RouteDrawn = false;
  const std::vector<const TMovingInfo*> tracks = Host.Tracks();
  RouteDrawn = DrawRoute(tracks, {}, true, false, true);
  return RouteDrawn;
}

void TMapBridge::CloseTrack() {
  ExecScript("ClearPath()");
  ExecScript("ClearMarkersAB()");
  ExecScript("ClearMarkers()");
  // Cleared after the calls above, because each accepted script sets LastScript itself.
  LastScript.clear();
  LastIsRoute = false;
  LastMarker = {};
}

bool TMapBridge::HandleCallback(std::string_view Url) {
  TMapCallback C;
  if (!ParseCallback(Url, C)) return false;
  if (C.Command == "loaded") OnLoaded();
  else if (C.Command == "inited") OnInited();
  else if (C.Command == "view") OnView(C, true);
  else if (C.Command == "bounds") OnView(C, false);
  else if (C.Command == "zoom") OnZoom(C);
  else if (C.Command == "routeClick") OnRouteClick(C);
  // An unknown command still counts as a callback, so the navigation is cancelled.
  return true;
}

void TMapBridge::OnLoaded() {
  // Both scripts are forced because MapReady is still false. The tile server goes first, so it is
  // set by the time initialize() runs.
  ExecScript(TileServerScript(Host.ReadSetting("map_TileUrl", MapDefaultTileUrl),
                              Host.ReadSetting("map_TileAttribution", MapDefaultAttribution),
                              Host.ReadSetting("map_TileMaxZoom", MapDefaultMaxZoom),
                              Host.ReadSetting("map_TileAttributionUrl", MapDefaultAttributionUrl)),
             true);
  ExecScript(InitializeScript(Host.ReadSetting("gm_X", GmDefaultX), Host.ReadSetting("gm_Y", GmDefaultY),
                              Host.ReadSetting("gm_Z", GmDefaultZ), Host.ReadSetting("gm_T", "")),
             true);
}

void TMapBridge::OnInited() {
  // Must come before the tick below, whose scripts would otherwise be refused. The resets in
  // between make that tick send route and marker to the new page.
  MapReady = true;
  LastMarker = {};
  LastScript.clear();
  FailedRoute_.clear();  // a new page gets the route once more
  LastIsRoute = false;
  RouteDrawn = false;
  Host.Tick(TTickSender::Browser);
  Host.RestartUpdateChecker();
}

void TMapBridge::OnView(const TMapCallback& C, bool IsView) {
  TMapView& V = MapView;
  // Parameters that are absent keep their previous values, while unreadable numbers become 0.
  for (const auto& [name, value] : C.Params) {
    if (name == "t") V.North = StrToFloatDot(value, 0);
    else if (name == "l") V.West = StrToFloatDot(value, 0);
    else if (name == "b") V.South = StrToFloatDot(value, 0);
    else if (name == "r") V.East = StrToFloatDot(value, 0);
    else if (name == "y") V.CenterY = StrToFloatDot(value, 0);
    else if (name == "x") V.CenterX = StrToFloatDot(value, 0);
    else if (name == "w") V.WidthPx = StrToIntDef0(value);
    else if (name == "h") V.HeightPx = StrToIntDef0(value);
    else if (name == "z") V.Zoom = StrToIntDef0(value);
    else if (name == "mt" && IsValidMapTypeId(value)) Host.WriteSetting("gm_T", value);
  }
  // Falls back to the browser's own size, at least 1, so that DeriveMapView does not reject the
  // view for lack of pixels.
  if (V.WidthPx <= 0) V.WidthPx = std::max(Host.BrowserWidth(), 1);
  if (V.HeightPx <= 0) V.HeightPx = std::max(Host.BrowserHeight(), 1);
  const Extended old = MarkerBase;
  if (DeriveMapView(V)) MarkerBase = 20 * V.MetresPerPixelX;
  const TGpsPoint& cp = Host.CurrentPoint();
  // Moving the map so that the point leaves the inner area stops following; bringing it back
  // resumes it.
  Follow = V.Inside(cp.Longitude, cp.Latitude);
  // Clears the marker when its size in metres changes by more than a tenth: from 100 to 50 the
  // ratio is 0.5. The 1.0 keeps the divisor above zero.
  if (std::min(old, MarkerBase) / std::max({1.0L, old, MarkerBase}) < 0.9L) ExecScript("ClearMarkers()");
  // While a saved zoom is waiting, the view is the fitted one and is not stored as the user's own.
  if (PendingZoom < 0) {
    Host.WriteSetting("gm_X", CoordToStr(V.CenterX));
    Host.WriteSetting("gm_Y", CoordToStr(V.CenterY));
    Host.WriteSetting("gm_Z", IntText(std::clamp(V.Zoom, GmMinStoredZoom, GmMaxStoredZoom)));
  }
  if (IsView) {
    Host.Tick(TTickSender::None);
    Host.FocusAwayFromMap();
  }
}

void TMapBridge::OnZoom(const TMapCallback& C) {
  const std::int32_t old = MapView.Zoom;
  for (const auto& [name, value] : C.Params)
    if (name == "z") MapView.Zoom = StrToIntDef0(value);
  const std::int32_t D = MapView.Zoom - old;
  const TGpsPoint& P = Host.CurrentPoint();
  if (D > 0 && Follow && P.Time > 0) {
    // Each zoom level doubles the scale, so the centre's offset from the point shrinks by 2 to the
    // power D and the point keeps its place on screen. An offset of 0.08 degrees with D = 2
    // becomes 0.02.
    const Extended f = std::ldexp(1.0L, -std::min(D, 64));
    PanMapTo(P.Longitude + (MapView.CenterX - P.Longitude) * f, P.Latitude + (MapView.CenterY - P.Latitude) * f, -1);
  }
}

void TMapBridge::OnRouteClick(const TMapCallback& C) {
  Extended X = 0, Y = 0;
  for (const auto& [name, value] : C.Params) {
    if (name == "x") X = StrToFloatDot(value, 0);
    else if (name == "y") Y = StrToFloatDot(value, 0);
  }
  // A coordinate of 0 means it was absent or unreadable.
  if (X == 0 || Y == 0 || Host.PartIndex() < 0) return;
  Extended best = 999999;
  Extended pos = -1;
  const std::vector<const TMovingInfo*> tracks = Host.Tracks();
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (!tracks[i]) continue;
    const Extended r = tracks[i]->FindNearestPosition(best, X, Y);
    // The index includes null tracks, so it stays the part number TrackPosToGroupPos expects. pos
    // keeps the last result of 0 or more, and if there is none no seek follows.
    if (r >= 0) pos = Host.TrackPosToGroupPos(static_cast<int>(i), r);
  }
  if (pos >= 0) Host.SeekTo(pos);
}

}  // namespace kamvor
