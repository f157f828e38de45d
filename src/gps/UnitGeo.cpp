/*
 * Turns NMEA fields into track points and works out distances and destinations on a sphere.
 * ParseRmc and ParseGga pick fields by position and tolerate short sentences; positions pass
 * through SignedDeg, NmeaStrToDeg and DdmmToDeg, times through NmeaStrToDateTime. The short
 * GeoDistance computes both latitudes' LatTrig and hands over to the long one, which callers can
 * feed with stored values. For shifted logs, FindByteShift finds the number that UnshiftBytes then
 * takes off.
 */
#include "gps/UnitGeo.h"

#include <cmath>

namespace kamvor {

namespace {

// The L suffix matters: without it the literal would be rounded to double first.
constexpr Extended kPi = 3.141592653589793238462643383279502884L;
constexpr Extended kRad = kPi / 180;

Extended Field(TNmeaFields Fields, std::size_t I, Extended Default) {
  return I < Fields.size() ? StrToFloatDot(Fields[I], Default) : Default;
}

// The view points into the caller's strings, so it must not outlive them.
std::string_view FieldText(TNmeaFields Fields, std::size_t I) {
  return I < Fields.size() ? std::string_view(Fields[I]) : std::string_view();
}

// Two characters from Pos (fewer at the end); 0 unless all are digits.
int TwoDigits(std::string_view S, std::size_t Pos) {
  if (Pos >= S.size()) return 0;
  std::string_view part = S.substr(Pos, 2);
  int v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Latitude or longitude with its hemisphere letter: only exactly Positive keeps the sign.
Extended SignedDeg(std::string_view Value, std::string_view Hemisphere, std::string_view Positive) {
  // The zero test keeps a missing position at plain 0 instead of -0. An empty hemisphere field
  // negates a nonzero value.
  Extended v = NmeaStrToDeg(Value, 0);
  if (v != 0 && Hemisphere != Positive) v = -v;
  return v;
}

}  // namespace

TLatTrig LatTrig(Extended Lat) {
  // glibc reduces long double arguments beyond pi/4 with a slow multi-precision
  // routine; a latitude folds into that range exactly (pi/2 - f is exact for f in
  // [pi/4, pi/2]), which halves the cost of a track's distances.
  const Extended f = Lat * kRad;
  constexpr Extended kHalfPi = kPi / 2, kQuarterPi = kPi / 4;
  if (fabsl(f) <= kQuarterPi || fabsl(f) > kHalfPi) return {sinl(f), cosl(f)};
  // At 60 degrees r is 30, and cos 30, sin 30 are the sine and cosine wanted. At -60 r is -30, and
  // the negated pair gives -0.866 and 0.5.
  if (f > 0) {
    const Extended r = kHalfPi - f;
    return {cosl(r), sinl(r)};
  }
  const Extended r = -kHalfPi - f;
  return {-cosl(r), -sinl(r)};
}

Extended GeoDistance(Extended Lon1, Extended Lat1, Extended Lon2, Extended Lat2) {
  if (Lon1 == Lon2 && Lat1 == Lat2) return 0;
  return GeoDistance(Lon1, Lat1, LatTrig(Lat1), Lon2, Lat2, LatTrig(Lat2));
}

Extended GeoDistance(Extended Lon1, Extended Lat1, const TLatTrig& T1, Extended Lon2, Extended Lat2,
                     const TLatTrig& T2) {
  // Equal points leave here because rounding could otherwise give them a small nonzero distance.
  // T1 and T2 must belong to Lat1 and Lat2, which are read only in this test.
  if (Lon1 == Lon2 && Lat1 == Lat2) return 0;
  Extended x = T1.Sin * T2.Sin + T1.Cos * T2.Cos * cosl((Lon1 - Lon2) * kRad);
  // Rounding can push the argument just past +-1: +1 means the same point, -1 the
  // antipode (half the circumference, not 0).
  if (x > 1) x = 1;
  if (x < -1) x = -1;
  const Extended d = acosl(x) * EarthRadius;
  // A NaN coordinate fails this comparison too and yields 0.
  return d > 0 ? d : 0;
}

Extended EllipseRadius(Extended HalfX, Extended HalfY, Extended Bearing) {
  // Written as a negated test so that NaN also becomes 1.
  if (!(HalfX > 0)) HalfX = 1;
  if (!(HalfY > 0)) HalfY = 1;
  const Extended b = Bearing * kRad;
  const Extended sx = sinl(b) / HalfX, cy = cosl(b) / HalfY;
  return 1 / sqrtl(sx * sx + cy * cy);
}

void DestinationPoint(TGeoPoint& P, Extended Lon, Extended Lat, Extended Bearing, Extended Distance) {
  // Brings the bearing into 0..360, 360 excluded: -90 becomes 270.
  if (std::isfinite(Bearing) && (Bearing < 0 || Bearing >= 360)) {
    Bearing = fmodl(Bearing, 360);
    if (Bearing < 0) Bearing += 360;
  }
  const Extended d = Distance / EarthRadius;
  const Extended f1 = Lat * kRad, th = Bearing * kRad;
  const Extended f2 = asinl(sinl(f1) * cosl(d) + cosl(f1) * sinl(d) * cosl(th));
  const Extended dl = atan2l(sinl(th) * sinl(d) * cosl(f1), cosl(d) - sinl(f1) * sinl(f2));
  // dl is positive for a clockwise bearing; subtracting it makes bearings run anticlockwise.
  Extended lon = Lon - dl / kRad;
  // 190 wraps to -170 and -190 to 170, while exactly 180 or -180 stays as it is.
  if (lon < -180 || lon > 180) {
    lon = fmodl(lon + 180, 360);
    if (lon < 0) lon += 360;
    lon -= 180;
  }
  P.Longitude = lon;
  P.Latitude = f2 / kRad;
}

std::string CoordToStr(Extended X) { return FloatToStrDot(6, true, X); }

std::string LatLngToJs(Extended Lon, Extended Lat) {
  return "new google.maps.LatLng(" + CoordToStr(Lat) + ", " + CoordToStr(Lon) + ")";
}

std::string GeoPointToJs(const TGeoPoint& P) { return LatLngToJs(P.Longitude, P.Latitude); }

TDateTime NmeaStrToDateTime(std::string_view Date, std::string_view Time) {
  const int day = TwoDigits(Date, 0), month = TwoDigits(Date, 2);
  int year = 2000 + TwoDigits(Date, 4);
  // Two-digit years cover 1981 to 2080: 80 gives 2080, 81 gives 1981.
  if (year > 2080) year -= 100;
  TDateTime dt = 0;
  if (!TryEncodeDateTime(year, month, day, TwoDigits(Time, 0), TwoDigits(Time, 2), TwoDigits(Time, 4), 0, dt))
    return 0;
  // The offset is added only to a valid time, so the failure value stays exactly 0.
  return dt + LocalTimeOffset;
}

Extended NmeaStrToDeg(std::string_view S, Extended Default) { return DdmmToDeg(StrToFloatDot(S, Default * 100)); }

// 5956.34 splits into 59 degrees and 56.34 minutes, giving 59 + 0.939 = 59.939. Truncation and
// remainder both keep the sign, so -5956.34 gives -59.939.
Extended DdmmToDeg(Extended X) {
  if (!std::isfinite(X)) return 0;
  const Extended whole = truncl(X);
  const Extended f = X - whole;
  // fmodl keeps the sign of X like an integer remainder, and stays exact for any size.
  const Extended minutes = fmodl(whole, 100);
  return (f + minutes) / 60 + (whole - minutes) / 100;
}

void ParseRmc(TNmeaFields Fields, TGpsBlock& Block) {
  Block.Time = NmeaStrToDateTime(FieldText(Fields, 9), FieldText(Fields, 1));
  Block.Latitude = SignedDeg(FieldText(Fields, 3), FieldText(Fields, 4), "N");
  Block.Longitude = SignedDeg(FieldText(Fields, 5), FieldText(Fields, 6), "E");
  Block.Altitude = 0;
  Extended speed = Field(Fields, 7, -1);
  // Only a positive speed is scaled, so the unknown mark stays -1.
  if (speed > 0) speed *= KnotsToKmh;
  Block.Speed = speed;
  Block.Course = Field(Fields, 8, -1);
}

void ParseGga(TNmeaFields Fields, TGpsBlock& Block, const TTrackInfo& Info) {
  const TDateTimeParts d = DecodeDateTime(Info.EndTime);
  // GGA carries no date, so one is built in the ddmmyy form NmeaStrToDateTime reads: 8 July 2017
  // becomes "080717".
  const std::string date = IntToStr2(d.Day) + IntToStr2(d.Month) + IntToStr2(((d.Year % 100) + 100) % 100);
  Block.Time = NmeaStrToDateTime(date, FieldText(Fields, 1));
  Block.Latitude = SignedDeg(FieldText(Fields, 2), FieldText(Fields, 3), "N");
  Block.Longitude = SignedDeg(FieldText(Fields, 4), FieldText(Fields, 5), "E");
  Block.Altitude = Field(Fields, 9, 0);
  Block.Speed = -1;
  Block.Course = -1;
}

int FindByteShift(std::string_view Line, const TCharSet& Allowed, const TCharSet& Required) {
  // Shift 0 is tried first, so plain text returns 0, the same answer as no match: either way there
  // is nothing to take off.
  for (int k = 0; k <= 128; ++k) {
    bool passes = true;
    TCharSet seen;
    for (char c : Line) {
      const int b = static_cast<unsigned char>(c);
      // Larger shifts would meet this byte as well, so the search ends. Past this test b - k is at
      // least 1 and cannot wrap.
      if (b <= k) return 0;
      const int shifted = (b - k) & 0xFF;
      if (!Allowed.test(static_cast<std::size_t>(shifted))) {
        passes = false;
        break;
      }
      seen.set(static_cast<std::size_t>(shifted));
    }
    if (passes && (Required & ~seen).none()) return k;
  }
  return 0;
}

std::string UnshiftBytes(std::string_view S, int Shift) {
  std::string out(S);
  for (char& c : out) c = static_cast<char>((static_cast<unsigned char>(c) - Shift) & 0xFF);
  return out;
}

}  // namespace kamvor
