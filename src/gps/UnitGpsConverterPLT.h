// OziExplorer track file, version 2.1: six header lines, then one point per line
// (latitude, longitude, segment flag, altitude in feet, UTC day number).
#pragma once

#include "gps/UnitGpsConverters.h"

namespace kamvor {

class TGpsInfoConverterPLT : public TGpsInfoConverter {
 public:
  std::string GetName() const override { return "Ozi Explorer"; }
  std::string GetShortName() const override { return "PLT"; }
  std::string GetExtension() const override { return "plt"; }
  void GetCharSets(TCharSet& Required, TCharSet& Forbidden) const override;
  bool CanRead(std::string_view Head) const override;
  void WriteInfo(const TTrackInfo& Info) override;
  bool ParseLine(std::string_view Line, int LineNo, TTrackInfo& Info, TTrackInfoItem& Item, bool& Skip) override;
};

}  // namespace kamvor
