// Geodesy on a spherical earth, coordinate and map-script texts, NMEA field and
// sentence readers, and the constant byte shift some recorders apply to their logs.
// Pure functions of their arguments (NmeaStrToDateTime reads LocalTimeOffset).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "foundation/UnitUtils.h"
#include "gps/UnitTrackInfo.h"

namespace kamvor {

struct TGeoPoint {
  Extended Longitude = 0;  // degrees, east positive
  Extended Latitude = 0;   // degrees, north positive
};

inline constexpr Extended EarthRadius = 6371000;  // metres

// Great-circle distance in metres (spherical law of cosines). Computed in long
// double: in double the formula loses the sub-metre steps of a slow car.
Extended GeoDistance(Extended Lon1, Extended Lat1, Extended Lon2, Extended Lat2);
// The sine and cosine of a latitude, for walks that meet every point twice.
struct TLatTrig {
  Extended Sin = 0, Cos = 1;
};
TLatTrig LatTrig(Extended Lat);
// GeoDistance with each latitude's LatTrig given; the same result.
Extended GeoDistance(Extended Lon1, Extended Lat1, const TLatTrig& T1, Extended Lon2, Extended Lat2,
                     const TLatTrig& T2);
// Distance from the centre of an axis-aligned ellipse to its edge along a compass
// bearing (0 up, 90 right). A half axis not above 0 counts as 1.
Extended EllipseRadius(Extended HalfX, Extended HalfY, Extended Bearing);
// The point Distance metres from (Lon, Lat) along a great circle. Bearing runs
// anticlockwise from north (90 moves west): pass a compass bearing negated.
// Longitude comes back in -180..180.
void DestinationPoint(TGeoPoint& P, Extended Lon, Extended Lat, Extended Bearing, Extended Distance);

// Six fixed decimals with '.': 59.939 -> "59.939000".
std::string CoordToStr(Extended X);
// "new google.maps.LatLng(<lat>, <lon>)": latitude first in the text.
std::string LatLngToJs(Extended Lon, Extended Lat);
std::string GeoPointToJs(const TGeoPoint& P);

// NMEA ddmmyy + hhmmss[.sss] (UTC) to local time; 0 for an impossible date or time.
TDateTime NmeaStrToDateTime(std::string_view Date, std::string_view Time);
// NMEA (d)ddmm.mmmm text to degrees; unreadable text gives Default.
Extended NmeaStrToDeg(std::string_view S, Extended Default);
Extended DdmmToDeg(Extended X);

// Knots to km/h, as every reader of the program converts them.
inline constexpr Extended KnotsToKmh = 1.85325L;

// The fields of one sentence split at every comma, field 0 the sentence name.
// Fields past the end of the span read as empty: pass only the fields of this
// sentence, never a reused buffer's stale tail.
using TNmeaFields = std::span<const std::string>;

// "$GPRMC": time, position, speed (knots to km/h), course. The status is not read.
void ParseRmc(TNmeaFields Fields, TGpsBlock& Block);
// "$GPGGA": time (dated by Info.EndTime, the file's write time), position, altitude.
void ParseGga(TNmeaFields Fields, TGpsBlock& Block, const TTrackInfo& Info);

// The smallest shift k in 0..128 such that every byte of Line minus k is in Allowed
// and the shifted line holds every character of Required; 0 when none does, or as
// soon as a byte not above the shift tried is met.
int FindByteShift(std::string_view Line, const TCharSet& Allowed, const TCharSet& Required);
// Every byte of S decreased by Shift, modulo 256.
std::string UnshiftBytes(std::string_view S, int Shift);

}  // namespace kamvor
