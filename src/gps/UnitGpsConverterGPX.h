// GPS eXchange Format: written as GPX 1.0 with one track and one segment; read
// with a tolerant scanner over the track points of any GPX version.
#pragma once

#include "gps/UnitGpsConverters.h"

namespace kamvor {

class TGpsInfoConverterGPX : public TGpsInfoConverter {
 public:
  std::string GetName() const override { return "GPS eXchange Format"; }
  std::string GetExtension() const override { return "gpx"; }
  void GetCharSets(TCharSet& Required, TCharSet& Forbidden) const override;
  bool CanRead(std::string_view Head) const override;
  void WriteInfo(const TTrackInfo& Info) override;
  bool ReadInfo(std::string_view Text, TTrackInfo& Info) override;
};

// The value of Name inside a track point block: after its first occurrence the
// characters " ' < = > and blanks are passed over; the value runs to the next of
// " ' < = > (or the block's end). '' when Name does not occur.
std::string_view GpxValue(std::string_view Block, std::string_view Name);
// An ISO 8601 time (YYYY-MM-DDThh:mm:ss, fraction ignored) as UTC: a numeric
// zone ("+03:00", "-0530") is taken off, "Z" or none means UTC. 0 when unreadable.
TDateTime GpxTimeToUtc(std::string_view S);

}  // namespace kamvor
