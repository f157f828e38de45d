#pragma once
// The texts the language pass puts on menus and controls, as plain functions
// of the current table, so the rules test without a window. Qt-free.

#include <string>
#include <string_view>

namespace kamvor {

// "N_VideoZoom_" followed by a positive integer: a percentage item, whose text
// ("800%" .. "10%", the 100% marker) no language changes.
bool IsPercentZoomItem(std::string_view Name);

// The text of a menu item named Name: its key in the tables; a name no table
// knows and ending in a digit is looked up without that digit (the File menu's
// "N_FileList_Refresh2" shares the list popup's text). Then the fixed
// decorations: " . . ." on the items that open a dialog, the sign of the zoom
// keys after a tab.
std::string MenuItemText(std::string_view Name);

// The Local System time-zone item: its text and the local offset in whole hours
// (halves to even), "+" only when positive: "Local System (+3)", "(0)", "(-5)".
std::string LocalZoneText(double LocalOffsetDays);

// The file list's column texts by identity 0..7; the speed column names its unit.
std::string ListColumnText(int Identity, bool British);

// The hints of the speed and G-sensor gauges, one line per shown value.
std::string SpeedGaugeHint(bool British);
std::string GSensorGaugeHint();

// The Help menu's pages: the site as configured, and the donation page, which
// is the site's own for Russian and the donation service's otherwise. Empty
// when the address it needs is not configured.
std::string SitePage(std::string_view Site);
std::string DonatePage(std::string_view Site, std::string_view Donate, std::string_view LangID);

}  // namespace kamvor
