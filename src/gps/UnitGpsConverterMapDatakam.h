// Datakam ".map": a 30-byte head, then 251-byte binary records whose digits and
// marker bytes are stored XOR-coded.
#pragma once

#include "gps/UnitGpsConverters.h"

namespace kamvor {

class TGpsInfoConverterMapDatakam : public TGpsInfoConverter {
 public:
  std::string GetName() const override { return "Datakam"; }
  std::string GetExtension() const override { return "map"; }
  bool RepairsDayRollOver() const override { return true; }
  bool CanRead(std::string_view Head) const override;
  // The recorder writes a recording's track under the previous file number, in
  // the AMBA or the EMG_ series.
  std::string FindFile(const std::string& BaseName) const override;
  bool ReadInfo(std::string_view Text, TTrackInfo& Info) override;
};

inline constexpr std::size_t DatakamHeadSize = 30;
inline constexpr std::size_t DatakamRecordSize = 251;
// The character a stored byte stands for.
inline unsigned char DatakamDecode(unsigned char B) { return static_cast<unsigned char>((B ^ 0x9A) + 48); }

}  // namespace kamvor
