/*
 * Finds the log that belongs to a recording and turns each of its NMEA-style lines into one fix,
 * which the base class's line loop then checks and stores.
 */
#include "gps/UnitGpsConverterLogDVR.h"

#include "gps/UnitGeo.h"

namespace kamvor {

namespace {
const TCharSet kSeparators = MakeCharSet(",;");
}

void TGpsInfoConverterLogDVR::GetCharSets(TCharSet& Required, TCharSet& Forbidden) const {
  Required = MakeCharSet(",.");
  Forbidden = MakeCharSet(std::string_view("\0\t-:<>[]abcdefghijklmnopqrstuvwxyz", 34));
}

std::string TGpsInfoConverterLogDVR::FindFile(const std::string& BaseName) const {
  if (std::string found = TGpsInfoConverter::FindFile(BaseName); !found.empty()) return found;
  // DCIM/100DSCIM/MOVI0007 -> gps/gps0007.log beside DCIM. A path too shallow to
  // have that folder (it would be the file-system root) is not searched.
  const std::string name(ExtractFileName(BaseName));
  // Dropping the four-character prefix leaves the number: /card/DCIM/100DSCIM/MOVI0007 is cut
  // three times to /card and gives /card/gps/gps0007.
  if (name.size() <= 4) return {};
  std::string root = BaseName;
  for (int i = 0; i < 3; ++i) {
    const std::size_t slash = root.rfind('/');
    if (slash == std::string::npos) return {};
    root.resize(slash);
  }
  if (root.empty()) return {};
  return TGpsInfoConverter::FindFile(root + "/gps/gps" + name.substr(4));
}

bool TGpsInfoConverterLogDVR::ParseLine(std::string_view Line, int, TTrackInfo&, TTrackInfoItem& Item, bool&) {
  // A one-character status and a six-digit date put commas at 1 and 8; the length test comes first
  // because it guards both indexes.
  if (Line.size() <= 10 || Line[1] != ',' || Line[8] != ',') return false;
  // Fields counted from 0 here: the status character is field 0.
  const int n = SplitFields(Line, kSeparators, true);
  if (n < 7) return false;
  Item.Kind = KindGps;
  Item.Time = NmeaStrToDateTime(Field(1), Field(2));
  Item.Latitude = NmeaStrToDeg(Field(3), 0);
  if (Item.Latitude != 0 && Field(4) != "N") Item.Latitude = -Item.Latitude;
  Item.Longitude = NmeaStrToDeg(Field(5), 0);
  if (Item.Longitude != 0 && Field(6) != "E") Item.Longitude = -Item.Longitude;
  Item.Altitude = 0;
  Item.Course = -1;
  Item.Speed = n < 8 ? -1 : StrToFloatDot(Field(7), -1);
  // Only a positive speed is converted, so -1 still means unknown; 10 knots become about 18.5
  // km/h.
  if (Item.Speed > 0) Item.Speed *= KnotsToKmh;
  return true;
}

}  // namespace kamvor
