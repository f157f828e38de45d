// The texts of the list: the shown date, the names, the summary of a row and
// its column texts, and the rows of the virtual list.
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>

#include "foundation/UnitTranslate.h"
#include "recordings/UnitFileManager.h"
#include "recordings/UnitFileManagerPrivate.h"

namespace kamvor {

using namespace file_manager_detail;

namespace {

// One mutex guards both replaceable functions below. As a function-local static it is built on
// first use, so a call made while other globals are still being constructed finds it ready.
std::mutex& HookLock() {
  static std::mutex m;
  return m;
}

// Default formatter. The pattern comes from the user's locale; with no locale it falls back to
// month/day/year, so 5 March 2024 reads 03/05/24.
std::string SystemShortDate(TDateTime DT) {
  locale_t loc = UserLocale();
  return FormatTm(loc ? nl_langinfo_l(D_FMT, loc) : "%m/%d/%y", DateTimeToTm(DT), loc);
}

TShortDateFormat& ShortDateHook() {
  static TShortDateFormat f = SystemShortDate;
  return f;
}

// Default clock. The result carries the time of day too, so FormatRowTexts floors it before
// comparing days.
TDateTime SystemToday() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  TFileTime ft;
  ft.Sec = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return FileTimeToLocal(ft);
}

TTodayProvider& TodayHook() {
  static TTodayProvider f = SystemToday;
  return f;
}

// The provider runs while HookLock is held, and that mutex is not recursive: a provider must not
// call ShortDateText or either setter, or it would block itself.
TDateTime Today() {
  std::lock_guard<std::mutex> g(HookLock());
  return TodayHook()();
}

// The first N characters (code points) of a UTF-8 text.
std::string Utf8Prefix(const std::string& S, int N) {
  std::size_t i = 0;
  for (int k = 0; k < N && i < S.size(); ++k) {
    // Step over the first byte of a character, then over its continuation bytes (binary 10xxxxxx),
    // so the cut cannot fall inside a character.
    ++i;
    while (i < S.size() && (static_cast<unsigned char>(S[i]) & 0xC0) == 0x80) ++i;
  }
  return S.substr(0, i);
}

}  // namespace

// Returns the formatter that was in force, so a caller can put it back later. An empty argument
// restores the system format.
TShortDateFormat SetShortDateFormat(TShortDateFormat Format) {
  std::lock_guard<std::mutex> g(HookLock());
  if (!Format) Format = SystemShortDate;
  std::swap(ShortDateHook(), Format);
  return Format;
}

std::string ShortDateText(TDateTime DT) {
  TShortDateFormat f;
  {
    // The hook is copied under the lock and called outside it, so a formatter may itself change
    // the hook without blocking.
    std::lock_guard<std::mutex> g(HookLock());
    f = ShortDateHook();
  }
  return f(DT);
}

TTodayProvider SetTodayProvider(TTodayProvider Provider) {
  std::lock_guard<std::mutex> g(HookLock());
  if (!Provider) Provider = SystemToday;
  std::swap(TodayHook(), Provider);
  return Provider;
}

// ---- names and small routines ---------------------------------------------------

std::string DisplayName(const std::string& FileName) {
  std::string name = FileNameWithoutExt(FileName);
  // FI plus six digits is turned round: FI230045 becomes FILE0045.23. FI000000 keeps its name,
  // because the number must be above zero.
  if (name.size() == 8 && name.compare(0, 2, "FI") == 0) {
    bool digits = true;
    for (std::size_t i = 2; i < 8; ++i) digits = digits && name[i] >= '0' && name[i] <= '9';
    if (digits && std::stol(name.substr(2)) > 0) name = "FILE" + name.substr(4, 4) + "." + name.substr(2, 2);
  }
  // The prefix is matched in any case and the last bracket is dropped: "Fragment of FILE0001(2)"
  // becomes "FILE0001(fr)".
  if (name.size() >= 12 && LowerAscii(name.substr(0, 12)) == "fragment of ") {
    name.erase(0, 12);
    const std::size_t p = name.rfind('(');
    if (p != std::string::npos) name.erase(p);
    name += "(fr)";
  }
  return name;
}

// Walks back over digits and dots, so "FILE0045.23" gives 45.23. A name without such an ending
// gives -1.
Extended TrailingNumber(const std::string& Name) {
  std::size_t i = Name.size();
  while (i > 0 && ((Name[i - 1] >= '0' && Name[i - 1] <= '9') || Name[i - 1] == '.')) --i;
  if (i == Name.size()) return -1;
  return StrToFloatDot(std::string_view(Name).substr(i), -1);
}

void TFileManager::FillListItem(TListItem& Item) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  const int i = Item.Index;
  // While a status text is set it takes the place of row 0, even when the list is empty.
  if (i == 0 && !Status.empty()) {
    Item.Caption = Items.empty() ? std::string() : Items[0].Summary.Video.Name;
    Item.SubItems = {". . . " + Status + " . . ."};
    Item.ImageIndex = -1;
    Item.SubItemImages = {-1};
    return;
  }
  // An index outside the rows leaves the item as the caller passed it.
  if (i < 0 || i >= static_cast<int>(Items.size())) return;
  const TFileItem& r = Items[static_cast<std::size_t>(i)];
  const TFileItemSubitem& s = r.Summary;
  Item.Caption = s.Video.Name;
  Item.SubItems = {r.DurationText, r.DateTimeText, r.TrackText, r.SpeedText, s.Video.FileName, r.SizeText, r.PictureText};
  // Locked is 1 when the whole row is locked and 2 when only some of its parts are; see the end of
  // the merge in Summarise.
  Item.ImageIndex = s.Video.Locked == 2 ? 2 : (s.Video.Locked == 1 ? 0 : -1);
  Item.SubItemImages.assign(7, -1);
  if (s.Video.DurationKind == TDurationKind::Unreadable) Item.SubItemImages[0] = 3;
  if (s.Meta.HasTrack) Item.SubItemImages[2] = 4;
}

void TFileManager::RefreshTexts() {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    KmText = Translate("Kmeters");
    MiText = Utf8Prefix(Translate("Miles"), 2);
    for (TFileItem& r : Items) BuildSummary(r);
  }
  // Called after the lock is released, so the notification does not run inside this method's
  // locked block.
  Notify();
}

void TFileManager::BuildSummary(TFileItem& Row) {
  if (Terminated_) return;
  std::lock_guard<std::recursive_mutex> g(Lock);
  // Comes before Summarise because that sorts Row.Files and writes positions into it in place.
  MakePrivate(Row);
  Summarise(Row);
}

// Expects the caller to hold Lock, as BuildSummary does. One part is copied as it is, several are
// merged, then each part gets its place within the row's span.
void TFileManager::Summarise(TFileItem& Row) {
  if (Terminated_) return;
  TFileItemParts& parts = *Row.Files;
  // The name ranges and the earliest start below rely on this order; parts with equal starts keep
  // theirs.
  std::stable_sort(parts.begin(), parts.end(),
                   [](const TFileItemSubitem& A, const TFileItemSubitem& B) { return A.Video.Started < B.Video.Started; });
  TFileItemSubitem& s = Row.Summary;
  if (parts.size() == 1) {
    s = parts[0];
  } else {
    s = EmptyFileItem.Summary;
    // The merge keeps the smallest enumerator, so the order of TDurationKind decides which kind
    // wins.
    s.Video.DurationKind = TDurationKind::Exact;
    std::string name;
    // Last number of the run being collected; -99 means no run is open.
    Extended pending = -99;
    int locked = 0;
    Extended T = 0;
    std::set<std::string> counted;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const TFileItemSubitem& p = parts[k];
      // Neighbouring numbers collapse into a range: FILE0001, FILE0002, FILE0003, FILE0007 become
      // "FILE0001-3, FILE0007". The limit 1.99 accepts a step of one and refuses two.
      if (k > 0 && std::fabs(TrailingNumber(parts[k - 1].Video.Name) - TrailingNumber(p.Video.Name)) < 1.99) {
        pending = TrailingNumber(p.Video.Name);
      } else {
        if (pending >= 0) name += "-" + std::to_string(static_cast<std::int64_t>(std::floor(pending)));
        pending = -99;
        if (!name.empty()) name += ", ";
        name += p.Video.Name;
      }
      if (!s.Video.FileName.empty()) s.Video.FileName += ", ";
      s.Video.FileName += p.Video.FileName;
      s.Video.Size += p.Video.Size;
      s.Video.Duration += p.Video.Duration;
      s.Video.DurationKind = std::min(s.Video.DurationKind, p.Video.DurationKind);
      // Zero means no time. Sorting puts such parts first, so the first real start replaces the
      // zero.
      if (s.Video.Started == 0 || s.Video.Started > p.Video.Started) s.Video.Started = p.Video.Started;
      if (!(s.Video.Finished >= p.Video.Finished)) s.Video.Finished = p.Video.Finished;
      locked += p.Video.Locked;
      s.Video.Width = std::max(s.Video.Width, p.Video.Width);
      s.Video.Height = std::max(s.Video.Height, p.Video.Height);
      if (!p.Meta.FileName.empty()) {
        if (!s.Meta.FileName.empty()) s.Meta.FileName += ", ";
        s.Meta.FileName += p.Meta.FileName;
        // Parts sharing one GPS file (a trip log) hold its whole track each.
        const bool first = counted.insert(p.Meta.FileName).second;
        if (p.Meta.HasTrack && first) {
          s.Meta.TrackLength += p.Meta.TrackLength;
          // T sums travel times, which weights the average by time: 10 km at 50 and 10 km at 100
          // give 66.7, not 75.
          if (p.Meta.AvgSpeed > 0) T += p.Meta.TrackLength / p.Meta.AvgSpeed;
          s.Meta.HasTrack = true;
        }
        if (s.Meta.Started == 0 || s.Meta.Started > p.Meta.Started) s.Meta.Started = p.Meta.Started;
        if (!(s.Meta.Finished >= p.Meta.Finished)) s.Meta.Finished = p.Meta.Finished;
        if (first) {
          s.Meta.GpsPoints += p.Meta.GpsPoints;
          s.Meta.GsensorPoints += p.Meta.GsensorPoints;
        }
      }
    }
    if (pending >= 0) name += "-" + std::to_string(static_cast<std::int64_t>(std::floor(pending)));
    s.Video.Name = name;
    const int n = static_cast<int>(parts.size());
    s.Video.Locked = locked == n ? 1 : (locked > 0 ? 2 : 0);
    s.Meta.AvgSpeed = T > 0 ? s.Meta.TrackLength / T : -1;
  }
  if (!(s.Video.Started > 0) && s.Video.Finished > 0 && s.Video.Duration > 0)
    s.Video.Started = s.Video.Finished - MsToDays(s.Video.Duration);
  double span = s.Video.Finished - s.Video.Started;
  // A row without a usable span is treated as one day long, which avoids dividing by zero.
  if (!(span > 0)) span = 1;
  const double S = s.Video.Started;
  for (TFileItemSubitem& p : parts) {
    // Positions are fractions of the row's span: a part starting 10 minutes into a 40 minute row
    // gets 0.25.
    p.Video.StartPos = (p.Video.Started - S) / span;
    p.Video.EndPos = (p.Video.Finished - S) / span;
    p.Meta.StartPos = (p.Meta.Started - S) / span;
    p.Meta.EndPos = (p.Meta.Finished - S) / span;
  }
  FormatTexts(Row);
}

void TFileManager::FormatTexts(TFileItem& Row) {
  if (Terminated_) return;
  std::lock_guard<std::recursive_mutex> g(Lock);
  // Today takes HookLock while Lock is held, so the order is Lock first, then HookLock.
  FormatRowTexts(Row, {BritishUnits.load(), DisplayTimeShift.load(), Today(), KmText, MiText});
}

void FormatRowTexts(TFileItem& Row, const TRowTextUnits& Units) {
  const TFileItemSubitem& s = Row.Summary;
  Row.DateTimeText.clear();
  if (s.Video.Started > 0) {
    // Rounded to the minute as a whole, so 23:59:40 reads as 00:00 of the next day.
    const double T = std::nearbyint((s.Video.Started + Units.TimeShift) * 1440.0) / 1440.0;
    const double day = std::floor(T);
    const std::int64_t M = std::llround((T - day) * 1440.0);
    const std::string time = " " + IntToStr2(M / 60) + ":" + IntToStr2(M % 60);
    const double today = std::floor(Units.Today);
    std::string date;
    if (day == today)
      date = Translate("today");
    else if (day == today - 1)
      date = Translate("yesterday");
    else
      date = ShortDateText(day);
    Row.DateTimeText = date + time;
  }
  if (s.Video.Duration > 0 && s.Video.DurationKind != TDurationKind::Unknown)
    Row.DurationText = (s.Video.DurationKind == TDurationKind::Estimated ? "~" : "") + MsToDurationStr(true, s.Video.Duration);
  else
    Row.DurationText = "?";
  if (s.Video.Size < 0) {
    Row.SizeText.clear();
  } else {
    std::string t = std::to_string(RoundHalfEven(static_cast<Extended>(s.Video.Size) / 1048576));
    // A backquote parts the thousands: 12345 is shown as 12`345.
    if (t.size() > 3) t.insert(t.size() - 3, "`");
    Row.SizeText = t;
  }
  Row.PictureText = (s.Video.Width != 0 || s.Video.Height != 0)
                        ? std::to_string(s.Video.Width) + "x" + std::to_string(s.Video.Height)
                        : std::string();
  const bool british = Units.British;
  Extended L = s.Meta.TrackLength / 1000;
  // Converted before the bands are tested: 150 km lies above 100, but as 93.2 miles it falls into
  // the middle band.
  if (british) L /= 1.609344L;
  std::string track;
  if (L > 100)
    track = std::to_string(RoundHalfEven(L));
  else if (L > 2)
    track = FloatToStrDot(1, true, L);
  else if (s.Meta.TrackLength > 0)
    track = FloatToStrDot(2, true, L);
  Row.TrackText = track.empty() ? track : track + (british ? Units.MiText : Units.KmText);
  Extended S = s.Meta.AvgSpeed;
  if (british) S /= 1.609344L;
  if (S >= 100)
    Row.SpeedText = std::to_string(RoundHalfEven(S));
  else if (S > 0)
    Row.SpeedText = FloatToStrDot(1, true, S);
  else
    Row.SpeedText.clear();
}

}  // namespace kamvor
