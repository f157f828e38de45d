// The track of one recording: GPS points and G-sensor samples loaded from a GPS
// file, repaired, timed, calibrated and completed; and the queries the player,
// the file list and the tool windows run on a finished track.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "foundation/UnitUtils.h"
#include "gps/UnitGeo.h"
#include "gps/UnitTrackInfo.h"

namespace kamvor {

// One fix. The block (time, position, altitude, course, speed) is the one the
// track items carry, copied by assignment both ways.
struct TGpsPoint : TGpsBlock {
  Extended Distance = 0;  // metres from the first point (continued over a group)
  std::int32_t Index = 0;  // ordinal (continued over a group)
};

// One acceleration sample.
struct TGsensorPoint {
  TDateTime Time = 0;
  // The two numbers sit in the gap before the 16-byte aligned reals: a sample
  // takes 80 bytes instead of 96 (logs hold millions of them).
  // For a sample read without a time: the point read just before it, else -1.
  std::int32_t GpsIndex = -1;
  std::int32_t Index = 0;
  Extended X = 0, Y = 0, Z = 0;  // g; after calibration the deviation from the axis median
  Extended Magnitude = 0;        // sqrt(X^2 + Y^2 + Z^2)
};
static_assert(sizeof(TGsensorPoint) <= 80, "a G-sensor sample is kept compact");

// The simplified map route: one item per continuous segment.
struct TRoutePoint {
  Extended Longitude = 0;
  Extended Latitude = 0;
  Extended Distance = 0;
  TDateTime Time = 0;
};
struct TTrackItem {
  std::vector<TRoutePoint> Points;
};
using TTrack = std::vector<TTrackItem>;

// One pixel column of a graph; Count 0 means no data.
struct TGraphicItem {
  Extended Min = 0;
  Extended Max = 0;
  std::int32_t Count = 0;
  TDateTime FirstTime = 0;
};
using TGraphicItems = std::vector<TGraphicItem>;

class TMovingInfo;
// Fills the columns with one quantity between two positions of the track's span.
using TGraphicItemsFiller = void (TMovingInfo::*)(TGraphicItems& Items, Extended FromPos, Extended ToPos) const;

// The date, time and decimal formats that the assembled track's texts take from
// the system, injectable so that tests fix them.
struct TTrackTextFormat {
  // A moment in the short date and long time format.
  std::function<std::string(TDateTime)> DateTimeText;
  // A span (days) in the long time format, as a time of day.
  std::function<std::string(TDateTime)> DurationText;
  std::string DecimalSeparator = ".";
};
// The formats of the user's locale (LC_TIME, LC_NUMERIC of the environment).
const TTrackTextFormat& SystemTrackTextFormat();

// Creation and last-write time of a file as local times (0 when unknown).
using TFileTimesProvider = std::function<void(const std::string& FileName, TDateTime& Created, TDateTime& Modified)>;
// The provider the G-sensor timing uses for files without GPS fixes; GetFileTimes
// by default. Returns the previous one (tests).
TFileTimesProvider SetMovingInfoFileTimes(TFileTimesProvider Provider);

// The position of the value of rank (High + 1) div 2 among Values[0..High] (the
// upper middle for an even count); -1 with fewer than two values. Reorders Values.
int MedianIndex(std::vector<Extended>& Values, int High);

class TMovingInfo {
 public:
  std::vector<TGsensorPoint> Gsensor;
  std::vector<TGpsPoint> Points;
  TDateTime StartTime = 0;  // earliest sample time, 0 when none is known
  TDateTime EndTime = 0;

  TMovingInfo() = default;  // an empty track
  static std::unique_ptr<TMovingInfo> Create() { return std::make_unique<TMovingInfo>(); }

  // The track of a GPS file; nullptr when it cannot be read or no reader takes it.
  // Fast skips the derived course and speed (the file list's statistics).
  // Why (when given) says why no reader took the file ('' when none recognised it).
  static std::unique_ptr<TMovingInfo> LoadFromFile(const std::string& FileName, bool Fast, std::string* Why = nullptr);
  // The items of a read (the copy step of LoadFromFile, without the repairs).
  static std::unique_ptr<TMovingInfo> FromTrackInfo(const TTrackInfo& Info);

  // The steps of loading, in this order (public for tests and benchmarks).
  void RepairDuplicateTimes();
  void AssignGsensorTimes(const std::string& FileName);
  void CalibrateGsensor();
  void FinishTrack(bool Fast);

  // ---- queries ----
  TDateTime GetStartTime() const { return StartTime; }
  TDateTime GetEndTime() const { return EndTime; }
  void SetTimeRange(TDateTime Start, TDateTime End) {
    StartTime = Start;
    EndTime = End;
  }
  // The interpolated point and sample at a position (fraction of the span). Valid
  // when the point rests on a fix close in time.
  void GetStateAt(Extended Pos, TGpsPoint& Point, TGsensorPoint& Sample, bool& Valid) const;
  Extended GetLength() const;
  Extended GetAvgSpeed() const;  // km/h, -1 = none
  int GetPointCount() const;
  int GetGsensorCount() const;
  // Radial-distance thinning per segment (segments split at gaps over 6 s).
  // A negative tolerance picks one from the number of points.
  void BuildRoute(TTrack& Route, Extended Tolerance) const;
  // The position of the nearest point when nearer than BestSq (squared degrees),
  // which it then lowers; -1 when no point is nearer.
  Extended FindNearestPosition(Extended& BestSq, Extended Lon, Extended Lat) const;

  void FillSpeedBins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const;
  void FillAltitudeBins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const;
  void FillGsensorABins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const;
  void FillGsensorXBins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const;
  void FillGsensorYBins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const;
  void FillGsensorZBins(TGraphicItems& Items, Extended FromPos, Extended ToPos) const;

  // Keeps the points and samples within FromTime..ToTime.
  void Crop(TDateTime FromTime, TDateTime ToTime);
  // Continues point and sample numbers and distances over the parts of a group.
  static void ChainTracks(std::span<TMovingInfo* const> Tracks);
  // Altitudes from another track of the same trip (a GPS log).
  void CopyAltitude(const TMovingInfo* Source);
  // Replaces Info's items by the points and samples of a cut window.
  void ExtractFragment(TTrackInfo& Info, Extended FromPos, Extended ToPos) const;
  // Starts an assembly with this track; AppendToTrackInfo adds it to one. Only
  // points are written. False when the track has no points and nothing changed:
  // an assembly without items is no track and must not be written.
  bool InitTrackInfo(TTrackInfo& Info, const TTrackTextFormat& Format = SystemTrackTextFormat()) const;
  bool AppendToTrackInfo(TTrackInfo& Info, const TTrackTextFormat& Format = SystemTrackTextFormat()) const;

 private:
  template <class Array, class Value>
  void FillBins(TGraphicItems& Items, Extended FromPos, Extended ToPos, const Array& Samples, Value Get) const;
  TDateTime PosToTime(Extended Pos) const;
};

}  // namespace kamvor
