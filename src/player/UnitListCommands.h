// The decisions behind the file list's popup commands, without Qt: which
// commands the selection allows, the texts of the delete questions, the names
// of an exported track, the reading of a time shift, the copy job. The window
// fills the inputs and applies the results.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "recordings/UnitFileManager.h"

namespace kamvor {

// What the enabling rules need of one selected row.
struct TListRowState {
  std::uint8_t Locked = 0;  // the summary's: 0, 1 every part, 2 some parts
  std::size_t Parts = 0;
  bool HasGpsLog = false;   // some part has a GPS log file
  bool HasGpsData = false;  // the summary has a GPS data file
};
TListRowState ListRowState(const TFileItem& Row);

struct TListPopupInput {
  std::vector<TListRowState> Selected;
  int RowCount = 0;             // rows the list shows (the status row included)
  bool Row0HasSubItems = false;  // row 0 is a recording or the status line
  bool DeletingAll = false;      // "Delete all unlocked" is running
  // The tool windows that are still placeholders keep their commands off.
  bool CopyWindow = true;
  bool GpsLogWindow = true;
  bool GroupWindow = true;
  bool PropertyWindow = true;
};

struct TListPopupStates {
  bool Open = false, Add = false, Del = false, Refresh = false, Clear = false;
  bool Copy = false, DelDisk = false, DelDiskAll = false;
  bool SetLock = false, UnsetLock = false;
  bool Group_With = false, Ungroup = false, Group_Auto = false, Ungroup_All = false;
  bool Track_Google = false, Track_Export = false, Track_Set = false, Track_GPSLog = false, Track_Move = false;
  bool ShowExplorer = false, Property = false;
  bool operator==(const TListPopupStates&) const = default;
};
TListPopupStates PlanListPopup(const TListPopupInput& In);

// "Mes_SureToDelFile" + the files, one a line, + " ?" + the warning. Line
// breaks are "\n".
std::string DeleteQuestion(const std::vector<std::string>& Files);
// One entry a row: its files (joined by ", ") and its part count. The first 20
// rows are named, each further one adds "... ".
struct TDeleteAllRow {
  std::vector<std::string> Files;
  std::size_t Parts = 0;
};
std::string DeleteAllQuestion(const std::vector<TDeleteAllRow>& Rows);

// The name offered for an export: ':' and '/' become '-', then the rest of
// what a file name cannot hold is made safe.
std::string SuggestedTrackName(const std::string& TrackName);
// Name with "." + Extension appended unless it already ends so (ignoring case).
std::string WithExtension(const std::string& Name, const std::string& Extension);
// "Track yyyy-MM-dd HH-mm-ss.kml": no locale, no '/' or ':'.
std::string ViewerKmlName(TDateTime Start);

// A shift typed as "[-]H:mm[:ss]" (or read by Locale, the locale's time
// format, giving a fraction of a day); the shift in days, 0 when the text is
// empty, unreadable or a time of 0.
using TLocaleTimeReader = std::function<std::optional<double>(const std::string&)>;
double ParseShiftText(const std::string& Text, const TLocaleTimeReader& Locale = {});

// The copy job: every part of the rows, in order.
void AddJobPart(TFileItem& Job, const TFileItemSubitem& Part);
void AddJobParts(TFileItem& Job, const TFileItem& Row);

}  // namespace kamvor
