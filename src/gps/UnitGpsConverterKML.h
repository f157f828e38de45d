// Google Earth KML 2.2 (with the gx extension): one placemark with the track line.
// A writer only.
#pragma once

#include "gps/UnitGpsConverters.h"

namespace kamvor {

class TGpsInfoConverterKML : public TGpsInfoConverter {
 public:
  std::string GetName() const override { return "Google Earth"; }
  std::string GetExtension() const override { return "kml"; }
  void WriteInfo(const TTrackInfo& Info) override;
  bool ReadInfo(std::string_view Text, TTrackInfo& Info) override { return false; }
};

// The LookAt range in metres: 1.2 times the larger extent, at least 200.
std::int64_t KmlRange(Extended Width, Extended Height);

}  // namespace kamvor
