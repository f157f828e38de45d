// Samoon ".dat": a plain header number, then lines "X TAB Y TAB Z TAB sentence"
// (G in thousandths of g, one NMEA sentence) with every byte raised by a constant
// of the device. Each line gives a G-sensor sample and, for RMC and GGA, a fix.
#pragma once

#include "gps/UnitGpsConverters.h"

namespace kamvor {

class TGpsInfoConverterDatSamoon : public TGpsInfoConverter {
 public:
  std::string GetName() const override { return "Samoon"; }
  std::string GetExtension() const override { return "dat"; }
  bool RepairsDayRollOver() const override { return true; }
  void GetCharSets(TCharSet& Required, TCharSet& Forbidden) const override;
  bool CanRead(std::string_view Head) const override;
  bool ReadInfo(std::string_view Text, TTrackInfo& Info) override;
  void AddLine(std::string_view Line, int LineNo, TTrackInfo& Info, int& Count, bool& Skip) override;

  // Byte shift of the file being read; 0 = not known yet.
  std::int32_t Shift = 0;

 private:
  // Dates "$GPGGA" fixes (which carry no date) by the latest RMC date of this file;
  // before any RMC by the file's write time.
  TTrackInfo GgaDate;
};

// The shift that belongs to a known header number; 0 for any other.
int SamoonHeaderShift(std::int64_t Header);

}  // namespace kamvor
