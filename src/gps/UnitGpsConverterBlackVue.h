// BlackVue DR400G ".gps" log: "[milliseconds]" + an NMEA sentence per line, with
// the G-sensor samples in the ".3gf" file of the same name.
#pragma once

#include "gps/UnitGpsConverters.h"

namespace kamvor {

class TGpsInfoConverterBlackVue : public TGpsInfoConverter {
 public:
  std::string GetName() const override { return "BlackVue DR400G"; }
  std::string GetExtension() const override { return "gps"; }
  bool RepairsDayRollOver() const override { return true; }
  void GetCharSets(TCharSet& Required, TCharSet& Forbidden) const override;
  bool ReadInfo(std::string_view Text, TTrackInfo& Info) override;
  bool ParseLine(std::string_view Line, int LineNo, TTrackInfo& Info, TTrackInfoItem& Item, bool& Skip) override;
  // Appends the samples of the ".3gf" beside Info.Name, timed so that the last one
  // falls on the last fix read (on the file's write time when there is none).
  void ReadGsensorFile(TTrackInfo& Info);

  // Altitude of the last "$GPGGA", waiting for the next "$GPRMC".
  Extended Altitude = 0;
};

}  // namespace kamvor
