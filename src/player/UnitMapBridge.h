#pragma once
// The host side of the built-in map page: the script texts sent to the page,
// the parser of its "http://callback/..." addresses and the host's state about
// the map. Qt-free: the main window supplies the page, the settings and the
// player through TMapHost.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/UnitUtils.h"
#include "gps/UnitGeo.h"
#include "gps/UnitMovingInfo.h"

namespace kamvor {

inline constexpr std::string_view CallbackPrefix = "http://callback/";

// Settings of the map and their defaults.
inline constexpr std::string_view GmDefaultX = "30.315";
inline constexpr std::string_view GmDefaultY = "59.939";
inline constexpr std::string_view GmDefaultZ = "14";
inline constexpr int GmMinStoredZoom = 10, GmMaxStoredZoom = 17;
inline constexpr std::string_view MapDefaultTileUrl = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr std::string_view MapDefaultAttribution = "\xC2\xA9 OpenStreetMap contributors";
inline constexpr std::string_view MapDefaultAttributionUrl = "https://www.openstreetmap.org/copyright";
inline constexpr std::string_view MapDefaultMaxZoom = "19";

// The view as the page last reported it, with the scales derived from it.
struct TMapView {
  Extended West = 0, North = 0, East = 0, South = 0;
  Extended CenterX = 0, CenterY = 0;
  std::int32_t WidthPx = 0, HeightPx = 0, Zoom = 0;
  Extended MetresPerPixelX = 0, MetresPerPixelY = 0;
  Extended MetresPerDegreeX = 0, MetresPerDegreeY = 0;
  Extended MarginX = 0, MarginY = 0;  // degrees

  // Inside the inner area, edges included.
  bool Inside(Extended Lon, Extended Lat) const;
  // Strictly inside the inner area.
  bool StrictlyInside(Extended Lon, Extended Lat) const;
};

// Fills the derived values from the edges, centre and pixel size. A view with a
// zero span (or zero distance) has no scale: the derived values are left as they
// were and the result is false.
bool DeriveMapView(TMapView& View);

enum class TArrowSize { Small, Normal, Big };

// Intervals of the time points along the route, in days.
inline constexpr TDateTime TimePoints1m = 1.0 / 1440, TimePoints5m = 5.0 / 1440,
                           TimePoints20m = 20.0 / 1440, TimePointsNever = 100;

// ---- script texts ----

// A JavaScript string literal (double quotes) of any text: quotes, backslashes,
// control characters, line separators and "<" ">" escaped.
std::string JsQuote(std::string_view S);
// Map type ids accepted from the page and from the settings: [A-Za-z0-9_.-]{0,32}.
bool IsValidMapTypeId(std::string_view S);
// Runs a script so that a thrown error reads back as -2.
std::string WrapScript(std::string_view Script);
inline constexpr int ScriptFailedResult = -2;

// The LatLng text of the point Distance metres from (Lon, Lat) along the compass
// bearing Bearing.
void OffsetLatLngToJs(std::string& S, Extended Lon, Extended Lat, Extended Bearing, Extended Distance);
std::string OffsetLatLngToJs(Extended Lon, Extended Lat, Extended Bearing, Extended Distance);

// LatLngToJs appended to S, the same text faster.
void AppendLatLng(std::string& S, Extended Lon, Extended Lat);

struct TRouteScript {
  std::string Text;  // the script, time-point markers last
  TGeoPoint First, Last;
  Extended MinX = 1000, MaxX = -1000, MinY = 1000, MaxY = -1000;
  bool HasBounds() const { return MinX < MaxX && MinY < MaxY; }
  std::int32_t Thinning = 1;  // K: every K-th point written
};
// The route of the tracks as one script. Highlight[i] draws track i in magenta;
// SetMapBounds is added with FitBounds when the points span an area.
TRouteScript BuildRouteScript(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight,
                              bool FitBounds, bool Joins, TDateTime Interval);
// Thinning factor for a total number of points: max(1, round(Total / 20000)).
std::int32_t RouteThinning(std::int64_t Total);

// The marker at P: a circle when not Exact, else a hexagon (no course), a dart
// (small arrows) or an arrow that grows with the speed.
std::string MarkerScript(const TGpsPoint& P, bool Exact, Extended MarkerBase, TArrowSize Size);
// What the page's marker shows, to tell whether it must be drawn again.
struct TMarkerState {
  bool Shown = false;
  bool Exact = false;
  TArrowSize Size = TArrowSize::Normal;
  Extended Longitude = 0, Latitude = 0, Course = -1, Speed = 0, Base = 0;
};
TMarkerState MarkerStateOf(const TGpsPoint& P, bool Exact, Extended MarkerBase, TArrowSize Size);
// True when the marker must be sent again: not shown yet, another shape or
// size, a move by a pixel or more of View, a turn by a degree or more (the
// arrow's own, or its barbs' with the speed), its length changed by a pixel.
// Without a scale in View any change counts.
bool MarkerMoved(const TMarkerState& Last, const TMarkerState& Now, const TMapView& View);
std::string SetMapCenterScript(Extended Lat, Extended Lon);
// The wheel over the map: whole notches of 120, toward zero.
std::string MapWheelScript(int WheelDelta);
// "ClearMarkersAB()" when A is (0, 0), else both markers.
std::string ABMarkersScript(const TGeoPoint& A, const TGeoPoint& B);
// The forced initialize() from the stored values, each re-read and re-written.
std::string InitializeScript(std::string_view X, std::string_view Y, std::string_view Z, std::string_view T);
std::string TileServerScript(std::string_view Url, std::string_view Attribution, std::string_view MaxZoom,
                             std::string_view Link);

// ---- callbacks ----

struct TMapCallback {
  std::string Command;
  std::vector<std::pair<std::string, std::string>> Params;
};
// False when Url does not start with the callback prefix.
bool ParseCallback(std::string_view Url, TMapCallback& Callback);
// Whole text as an integer, else 0.
std::int32_t StrToIntDef0(std::string_view S);

// What the map view does with a navigation: the built-in page and about:blank
// load in the main frame, callbacks go to the parser, a clicked web link opens
// in the user's browser, anything else is refused.
enum class TMapNavigation { Allow, Callback, OpenExternal, Deny };
inline constexpr std::string_view MapPageUrl = "qrc:/map/gm.html";
TMapNavigation MapNavigationPolicy(std::string_view Url, bool LinkClicked, bool MainFrame);

// ---- the main window's side ----

enum class TTickSender { None, Browser };

class TMapHost {
 public:
  virtual ~TMapHost() = default;
  virtual bool MapVisible() const = 0;
  // Hands a script to the page; false when there is no loaded page to run it.
  virtual bool RunScript(const std::string& Script) = 0;
  virtual std::string ReadSetting(std::string_view Name, std::string_view Default) = 0;
  virtual void WriteSetting(std::string_view Name, std::string_view Value) = 0;
  virtual int BrowserWidth() const = 0;
  virtual int BrowserHeight() const = 0;
  virtual bool Playing() const = 0;  // the play button is down
  virtual TArrowSize ArrowSize() const = 0;
  virtual TDateTime TimePointInterval() const = 0;
  virtual Extended Position() const = 0;
  virtual int PartIndex() const = 0;
  virtual const TGpsPoint& CurrentPoint() const = 0;
  virtual Extended VisibleStart() const = 0;
  virtual Extended VisibleEnd() const = 0;
  virtual TGpsPoint GetPointAt(Extended Pos) = 0;
  virtual std::vector<const TMovingInfo*> Tracks() const = 0;
  virtual Extended TrackPosToGroupPos(int Part, Extended TrackPos) = 0;
  virtual void SeekTo(Extended Pos) = 0;  // with a tick, not forced
  virtual void Tick(TTickSender Sender) = 0;
  virtual void FocusAwayFromMap() = 0;
  // Restarts the update check while no newer version is known.
  virtual void RestartUpdateChecker() = 0;
};

class TMapBridge {
 public:
  explicit TMapBridge(TMapHost& Host) : Host(Host) {}

  bool MapReady = false;
  bool RouteDrawn = false;
  std::string LastScript;
  TMapView MapView;
  Extended MarkerBase = 0;
  bool Follow = true;
  std::int32_t PendingZoom = -1;
  TGeoPoint RouteStart, RouteFinish;

  // -1 when the script was not run, 0 when it was handed to the page.
  int ExecScript(const std::string& Script, bool Force = false);
  // The page's answer to a script: a thrown error rolls LastScript back so that
  // the same script is sent again; a route that threw is sent again only once
  // the route changes or the page is loaded anew.
  void ScriptFinished(const std::string& Script, bool Failed);

  bool DrawRoute(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight, bool FitBounds,
                 bool Preview, bool Joins);
  void UpdateMapMarker(bool Exact, bool FromTimer);
  void PanMapTo(Extended Lon, Extended Lat, Extended Azimuth);
  void ShowABMarkers();

  // True when Url is a callback address: the navigation is to be cancelled.
  bool HandleCallback(std::string_view Url);

  // The map stage of the tick: the route while it has not been taken, then the
  // marker at the current point, or no marker without one.
  void TickMapStage(bool Exact, bool FromTimer);
  // A row was selected (the current point already cleared): follow it and send
  // its route fitted to the map.
  bool RowSelected();
  // The loaded row was closed.
  void CloseTrack();
  // The map was switched on or off: nothing but initialize until "inited".
  void MapSwitched() {
    MapReady = false;
    LastMarker = {};
  }
  // The time-point interval changed: the next tick sends the route again.
  void TimePointsChanged() {
    RouteDrawn = false;
    LastScript.clear();
  }
  void Seeked() { Follow = true; }

 private:
  void OnView(const TMapCallback& C, bool IsView);
  void OnZoom(const TMapCallback& C);
  void OnRouteClick(const TMapCallback& C);
  void OnLoaded();
  void OnInited();

  TMapHost& Host;
  bool LastIsRoute = false;
  std::string FailedRoute_;  // the route script the page last threw on
  // The marker as the page has it: each tick sends only a visible change.
  TMarkerState LastMarker;
};

}  // namespace kamvor
