// DVR DS103 / GPS100 ".log": NMEA-like lines separated by "," or ";"
// (status, ddmmyy, hhmmss, latitude, N/S, longitude, E/W, knots).
#pragma once

#include "gps/UnitGpsConverters.h"

namespace kamvor {

class TGpsInfoConverterLogDVR : public TGpsInfoConverter {
 public:
  std::string GetName() const override { return "GPS Log (DVR DS103, GPS100)"; }
  std::string GetExtension() const override { return "log"; }
  bool RepairsDayRollOver() const override { return true; }
  void GetCharSets(TCharSet& Required, TCharSet& Forbidden) const override;
  // Beside the recording, then gps/gpsNNNN.log two folders above its folder.
  std::string FindFile(const std::string& BaseName) const override;
  bool ParseLine(std::string_view Line, int LineNo, TTrackInfo& Info, TTrackInfoItem& Item, bool& Skip) override;
};

}  // namespace kamvor
