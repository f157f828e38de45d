/*
 * Each function builds its text from Translate at the moment of the call or from its arguments
 * alone, and keeps no state. A string returned earlier therefore stays in the old language, and
 * the caller has to ask again after the table changes.
 */
#include "player/UnitLanguageTexts.h"

#include <cmath>

#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"

namespace kamvor {

bool IsPercentZoomItem(std::string_view Name) {
  constexpr std::string_view prefix = "N_VideoZoom_";
  // The bare prefix is refused here, so rest holds at least one character below.
  if (Name.size() <= prefix.size() || Name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = Name.substr(prefix.size());
  bool nonZero = false;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    nonZero = nonZero || c != '0';
  }
  // The digits are never converted, so a long number cannot overflow: "050" passes, "0" and "00"
  // do not.
  return nonZero;
}

std::string MenuItemText(std::string_view Name) {
  std::string text = Translate(Name);
  // A text equal to its key counts as unknown. The test for an empty text also keeps Name.back()
  // off an empty name. One digit is dropped, so a name ending in "12" is retried ending in "1".
  if (text == Name && !text.empty() && Name.back() >= '0' && Name.back() <= '9')
    text = Translate(Name.substr(0, Name.size() - 1));
  if (Name == "N_FileList_Group_With" || Name == "N_VideoZoom_Other") text += " . . .";
  // The tab puts the sign where a shortcut shows.
  if (Name == "N_VideoZoom_ZoomIn") text += "  \t+";
  if (Name == "N_VideoZoom_ZoomOut") text += "  \t-";
  return text;
}

std::string LocalZoneText(double LocalOffsetDays) {
  // Whole minutes first: the offset in days carries binary noise, and +5:30
  // must be exactly half way to round to the even 6.
  const double minutes = std::round(LocalOffsetDays * 24 * 60);
  // An offset of 4.5 hours is 270 minutes and gives 4, while 5.5 hours is 330 minutes and gives 6.
  const std::int64_t hours = RoundHalfEven(static_cast<Extended>(minutes) / 60);
  return Translate("N_View_TimeZone_Local") + " (" + (hours > 0 ? "+" : "") + std::to_string(hours) + ")";
}

std::string ListColumnText(int Identity, bool British) {
  switch (Identity) {
    case 0: return Translate("Name");
    case 1: return Translate("Duration");
    case 2: return Translate("DateTime");
    // The cells carry their unit already.
    case 3: return Translate("FileList_Track_Length");
    case 4: return Translate("AvgSpeed") + ", " + Translate(British ? "MilesPerH" : "KmetersPerH");
    case 5: return Translate("FileFullPath");
    case 6: return Translate("Size") + ", " + Translate("Mb");
    case 7: return Translate("PictureSize");
    // An identity outside the known columns gets an empty title.
    default: return {};
  }
}

std::string SpeedGaugeHint(bool British) {
  return "- " + Translate("N_View_Graphics_H") + ", " + Translate(British ? "Feets" : "Meters") + "\n" + "- " +
         Translate("Property_Track_Length") + ", " + Translate(British ? "Miles" : "Meters") + "\n" + "- " +
         Translate("Speed") + ", " + Translate(British ? "MilesPerH" : "KmetersPerH");
}

std::string GSensorGaugeHint() {
  return "x - " + Translate("N_View_Graphics_X") + "\n" + "y - " + Translate("N_View_Graphics_Y") + "\n" + "z - " +
         Translate("N_View_Graphics_Z");
}

std::string SitePage(std::string_view Site) { return std::string(Site); }

std::string DonatePage(std::string_view Site, std::string_view Donate, std::string_view LangID) {
  // LangID only picks the branch; the langid in the query below comes from the current table.
  if (LangID == "ru") return Site.empty() ? std::string() : std::string(Site) + "/donate.html";
  if (Donate.empty()) return {};
  return std::string(Donate) + "/url_donatekamvorviewer?langid=" + Translate("langid");
}

}  // namespace kamvor
