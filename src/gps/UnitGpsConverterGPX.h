// GPS eXchange Format: written as GPX 1.0 with one track and one segment; read
// with a tolerant scanner over the track points of any GPX version.
#pragma once

#include "gps/UnitGpsConverters.h"

namespace kamvor {

class TGpsInfoConverterGPX : public TGpsInfoConverter {
 public:
  std::string GetName() const override { return "GPS eXchange Format"; }
  std::string GetShortName() const override { return "GPX"; }
  std::string GetExtension() const override { return "gpx"; }
  void GetCharSets(TCharSet& Required, TCharSet& Forbidden) const override;
  bool CanRead(std::string_view Head) const override;
  void WriteInfo(const TTrackInfo& Info) override;
  bool ReadInfo(std::string_view Text, TTrackInfo& Info) override;

  // How many stretches a read takes side by side; 0 chooses by the text's size
  // and the cores. The points and problems are the same for any number.
  std::size_t Parts = 0;
};

// One tag of a GPX text: its local name (a namespace prefix taken off), its
// attribute text, and where it lies.
struct TGpxTag {
  std::string_view Name;
  std::string_view Attrs;
  bool End = false;          // </name>
  bool SelfClosing = false;  // <name ... />
  std::size_t Begin = 0;     // its '<'
  std::size_t After = 0;     // just past its '>'
};
// The next tag at or after Pos, passing over comments, CDATA sections, processing
// instructions and declarations (and the text between tags); Pos moves past it.
// False at the end of the text or at an unfinished tag.
bool NextGpxTag(std::string_view Text, std::size_t& Pos, TGpxTag& Tag);
// The value of attribute Name in a tag's attribute text (quoted with " or ', or
// bare; blanks around '=' allowed); '' when absent.
std::string_view GpxAttribute(std::string_view Attrs, std::string_view Name);
// An ISO 8601 time (YYYY-MM-DDThh:mm:ss, fraction ignored) as UTC: a numeric
// zone ("+03:00", "-0530") is taken off, "Z" or none means UTC. 0 when unreadable.
TDateTime GpxTimeToUtc(std::string_view S);

}  // namespace kamvor
