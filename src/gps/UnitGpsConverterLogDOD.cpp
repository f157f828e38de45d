/*
 * Turns each tab-separated line of a trip log into one GPS fix; the base class runs the line loop
 * and checks and stores the fixes accepted here.
 */
#include "gps/UnitGpsConverterLogDOD.h"

namespace kamvor {

namespace {
const TCharSet kTab = MakeCharSet("\t");
}

void TGpsInfoConverterLogDOD::GetCharSets(TCharSet& Required, TCharSet& Forbidden) const {
  Required = MakeCharSet("\t.");
  // The length is explicit because the leading NUL would otherwise end the text; the comma keeps
  // out the comma-separated .log format.
  Forbidden = MakeCharSet(std::string_view("\0,<>[]abcdefghijklmnopqrstuvwxyz", 32));
}

bool TGpsInfoConverterLogDOD::ParseLine(std::string_view Line, int, TTrackInfo&, TTrackInfoItem& Item, bool&) {
  // Fields counted from 1: date and time, latitude, longitude, altitude, speed, course.
  const int n = SplitFields(Line, kTab, true);
  if (n < 3) return false;
  Item.Kind = KindGps;
  Item.Time = DeviceStrToDateTime(Field(0));
  Item.Latitude = HemisphereStrToFloat(Field(1), 'N', 0);
  Item.Longitude = HemisphereStrToFloat(Field(2), 'E', 0);
  Item.Altitude = n > 3 ? StrToFloatDot(Field(3), 0) : 0;
  Item.Speed = n > 4 ? StrToFloatDot(Field(4), -1) : -1;
  Item.Course = n > 5 ? StrToFloatDot(Field(5), -1) : -1;
  return true;
}

}  // namespace kamvor
