// A track as the GPS converters read and write it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/UnitUtils.h"

namespace kamvor {

// The sample block shared by track items and track points, copied by assignment.
// For a G-sensor sample Longitude, Latitude and Altitude hold X, Y and Z in g.
struct TGpsBlock {
  TDateTime Time = 0;      // local time; 0 = unknown
  // The kind of a track item (below). It sits in the gap before the 16-byte
  // aligned reals, so an item takes 96 bytes instead of 112 (logs hold millions);
  // points carry it unused.
  std::uint8_t Kind = 0;
  Extended Longitude = 0;  // degrees, east positive
  Extended Latitude = 0;   // degrees, north positive
  Extended Altitude = 0;   // metres; 0 = unknown
  Extended Course = 0;     // degrees clockwise from north; negative = unknown
  Extended Speed = 0;      // km/h; negative = unknown
};

enum : std::uint8_t { KindEmpty = 0, KindGps = 1, KindGsensor = 2 };

struct TTrackInfoItem : TGpsBlock {};
static_assert(sizeof(TTrackInfoItem) <= 96, "a track item is kept compact");

struct TTrackInfo {
  std::string Name;
  std::string Description;
  std::vector<TTrackInfoItem> Items;
  // North-west corner, south-east corner, centre, then size: laid out in pairs.
  Extended MinLongitude = 0;
  Extended MaxLatitude = 0;
  Extended MaxLongitude = 0;
  Extended MinLatitude = 0;
  Extended CenterLongitude = 0;
  Extended CenterLatitude = 0;
  Extended Width = 0;   // metres
  Extended Height = 0;  // metres
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  Extended Length = 0;    // metres
  Extended AvgSpeed = 0;  // km/h
};

}  // namespace kamvor
