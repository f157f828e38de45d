// DOD GS600 / Carcam Q3 ".dat" side file: "[G]" fixes, "[S]" G-sensor samples in
// thousandths of g (Z with the 1 g of gravity), "[B]" markers. Also the program's
// own exchange format and the side file of every cut fragment.
#pragma once

#include "gps/UnitGpsConverters.h"

namespace kamvor {

class TGpsInfoConverterDatDOD : public TGpsInfoConverter {
 public:
  std::string GetName() const override { return "DOD GS600, Carcam Q3"; }
  std::string GetExtension() const override { return "dat"; }
  bool RepairsDayRollOver() const override { return true; }
  void GetCharSets(TCharSet& Required, TCharSet& Forbidden) const override;
  std::string FindFile(const std::string& BaseName) const override;
  void WriteInfo(const TTrackInfo& Info) override;
  bool ParseLine(std::string_view Line, int LineNo, TTrackInfo& Info, TTrackInfoItem& Item, bool& Skip) override;
};

}  // namespace kamvor
