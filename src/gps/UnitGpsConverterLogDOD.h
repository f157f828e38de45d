// DOD GS600 / Carcam Q3 ".log" trip log: one TAB-separated fix per line
// (date and time, latitude, longitude, then optional altitude, speed, course).
#pragma once

#include "gps/UnitGpsConverters.h"

namespace kamvor {

class TGpsInfoConverterLogDOD : public TGpsInfoConverter {
 public:
  std::string GetName() const override { return "GPS Log (DOD GS600, Carcam Q3)"; }
  std::string GetExtension() const override { return "log"; }
  bool RepairsDayRollOver() const override { return true; }
  void GetCharSets(TCharSet& Required, TCharSet& Forbidden) const override;
  bool ParseLine(std::string_view Line, int LineNo, TTrackInfo& Info, TTrackInfoItem& Item, bool& Skip) override;
};

}  // namespace kamvor
