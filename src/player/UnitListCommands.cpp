/*
 * Turns the file list's rows and typed text into plain values: command states, question texts,
 * file names, a time shift and a copy job. ListRowState condenses a row into the few facts
 * PlanListPopup reads, so the enabling rules never touch the row itself. Nothing is deleted,
 * locked or exported here, and only the copy job functions change an argument.
 */
#include "player/UnitListCommands.h"

#include <cmath>
#include <cstdio>

#include "foundation/UnitTranslate.h"

namespace kamvor {

TListRowState ListRowState(const TFileItem& Row) {
  TListRowState s;
  s.Locked = Row.Summary.Video.Locked;
  s.Parts = Row.PartCount();
  s.HasGpsData = !Row.Summary.Meta.FileName.empty();
  for (std::size_t k = 0; k < Row.PartCount() && !s.HasGpsLog; ++k) s.HasGpsLog = !Row.Part(k).GpsLog.FileName.empty();
  return s;
}

// Works in three passes: defaults from whether anything is selected, then refinement by the
// selected rows, then vetoes that can only switch a command off. The vetoes have to stay last,
// since the refinement assigns some states anew.
TListPopupStates PlanListPopup(const TListPopupInput& In) {
  TListPopupStates s;
  const bool current = !In.Selected.empty();
  s.Open = s.Del = s.Copy = s.DelDisk = current;
  s.Group_With = s.Group_Auto = s.Ungroup_All = current;
  s.Track_Set = s.Track_Move = s.ShowExplorer = s.Property = current;
  s.Add = s.DelDiskAll = s.Refresh = s.Clear = true;
  if (current) {
    for (const TListRowState& r : In.Selected) {
      // A partly locked row (2) passes both tests and offers both commands; 0 offers only locking,
      // 1 only unlocking.
      s.SetLock = s.SetLock || r.Locked != 1;
      s.UnsetLock = s.UnsetLock || r.Locked != 0;
      s.Ungroup = s.Ungroup || r.Parts > 1;
      s.Track_GPSLog = s.Track_GPSLog || r.HasGpsLog;
      s.Track_Export = s.Track_Export || r.HasGpsData;
    }
    s.Track_Google = s.Track_Export;
    // One locked part anywhere in the selection blocks deletion from disk. This reads UnsetLock,
    // so it must follow the loop.
    s.DelDisk = !s.UnsetLock;
    s.Open = In.Selected.size() == 1;
    s.Track_Set = s.Track_Move = s.Open;
    // With a selection present, grouping depends on the list's first row, not on which rows are
    // selected.
    s.Group_With = In.RowCount > 0 && In.Row0HasSubItems;
    s.Group_Auto = s.Ungroup_All = s.Group_With;
  }
  // A second run would ask again over rows the first is still deleting.
  if (In.DeletingAll) s.DelDiskAll = false;
  s.Copy = s.Copy && In.CopyWindow;
  s.Track_GPSLog = s.Track_GPSLog && In.GpsLogWindow;
  s.Group_With = s.Group_With && In.GroupWindow;
  s.Property = s.Property && In.PropertyWindow;
  return s;
}

std::string DeleteQuestion(const std::vector<std::string>& Files) {
  std::string names;
  for (const std::string& f : Files) {
    if (!names.empty()) names += '\n';
    names += f;
  }
  return Translate("Mes_SureToDelFile") + "\n" + names + " ?\n\n" + Translate("Mes_NoWayToBack") + " ! ! !";
}

std::string DeleteAllQuestion(const std::vector<TDeleteAllRow>& Rows) {
  std::size_t count = 0;
  std::string names;
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    // Rows past the twentieth still count. With 22 rows the text names 20, then adds "... " twice.
    count += Rows[i].Parts;
    if (i < 20) {
      for (std::size_t k = 0; k < Rows[i].Files.size(); ++k) {
        if (k) names += ", ";
        names += Rows[i].Files[k];
      }
      names += '\n';
    } else {
      names += "... ";
    }
  }
  return Translate("Mes_SureToDelAllFiles") + "?\n\n" + Translate("Mes_SureToDelAllFiles2") + ": " +
         std::to_string(count) + "\n" + names + "\n" + Translate("Mes_NoWayToBack") + " ! ! !";
}

std::string SuggestedTrackName(const std::string& TrackName) {
  std::string s = TrackName;
  for (char& c : s)
    if (c == ':' || c == '/') c = '-';
  SanitizeFileName(s);
  return s;
}

std::string WithExtension(const std::string& Name, const std::string& Extension) {
  // The extension comes without its dot and is appended in lower case: "Trip" with "KML" gives
  // "Trip.kml", while "Trip.KML" is returned unchanged.
  const std::string tail = "." + LowerAscii(Extension);
  if (Name.size() >= tail.size() && LowerAscii(Name.substr(Name.size() - tail.size())) == tail) return Name;
  return Name + tail;
}

std::string ViewerKmlName(TDateTime Start) {
  TDateTimeParts p;
  try {
    p = DecodeDateTime(Start);
  } catch (const std::exception&) {
    // A start that cannot be decoded falls back to day 0, so the caller still gets a well-formed
    // name.
    p = DecodeDateTime(0);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "Track %04d-%02d-%02d %02d-%02d-%02d.kml", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  return buf;
}

namespace {

// "H:mm", "H:mm:ss" with optional fractions of a second; a time of day.
std::optional<double> ReadClock(const std::string& S) {
  int fields[3] = {0, 0, 0};
  double seconds = 0;
  int n = 0;
  std::size_t i = 0;
  while (n < 3) {
    // Six digits at most are taken for a field, which keeps the value within int; a seventh is
    // then refused because it is not a colon.
    const std::size_t from = i;
    long v = 0;
    while (i < S.size() && S[i] >= '0' && S[i] <= '9' && i - from < 6) v = v * 10 + (S[i++] - '0');
    if (i == from) return std::nullopt;
    fields[n++] = static_cast<int>(v);
    // Only the third field may carry a fraction, after a point or a comma, so "1:30.5" is refused.
    if (n == 3 && i < S.size() && (S[i] == '.' || S[i] == ',')) {
      double scale = 0.1;
      for (++i; i < S.size() && S[i] >= '0' && S[i] <= '9'; ++i, scale /= 10) seconds += (S[i] - '0') * scale;
    }
    if (i == S.size()) break;
    if (S[i] != ':') return std::nullopt;
    ++i;
  }
  // A lone "5" stops with one field, and "1:2:3:4" leaves text unread; both are refused.
  if (i != S.size() || n < 2) return std::nullopt;
  if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
  seconds += fields[0] * 3600.0 + fields[1] * 60.0 + fields[2];
  // "1:30" is 5400 seconds, which gives 0.0625 of a day.
  return seconds / 86400.0;
}

std::string Trimmed(const std::string& S) {
  std::size_t a = 0, b = S.size();
  while (a < b && (S[a] == ' ' || S[a] == '\t')) ++a;
  while (b > a && (S[b - 1] == ' ' || S[b - 1] == '\t')) --b;
  return S.substr(a, b - a);
}

}  // namespace

double ParseShiftText(const std::string& Text, const TLocaleTimeReader& Locale) {
  std::string s = Trimmed(Text);
  if (s.empty()) return 0;
  double sign = 1;
  // The sign is taken off first because ReadClock accepts digits only; blanks may follow it, as in
  // "- 0:30".
  if (s[0] == '-') {
    sign = -1;
    s = Trimmed(s.substr(1));
  }
  std::optional<double> days = ReadClock(s);
  if (!days && Locale) days = Locale(s);
  // The reader's result is held to the same range, so a shift stays under one day either way. Zero
  // also stands for failure, and the caller cannot tell the two apart.
  if (!days || !std::isfinite(*days) || *days < 0 || *days >= 1) return 0;
  return sign * *days;
}

void AddJobPart(TFileItem& Job, const TFileItemSubitem& Part) {
  // The part list is created on first use; an existing one is extended in place, so other holders
  // of the same pointer see the new part.
  if (!Job.Files) Job.Files = std::make_shared<TFileItemParts>();
  Job.Files->push_back(Part);
}

void AddJobParts(TFileItem& Job, const TFileItem& Row) {
  for (std::size_t k = 0; k < Row.PartCount(); ++k) AddJobPart(Job, Row.Part(k));
}

}  // namespace kamvor
