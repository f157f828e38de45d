// The list operations the windows call: rows, sorting, locks and deletion,
// GPS files and times, clearing, and grouping (planned by UnitFileGrouping).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <set>
#include <unordered_map>

#include "foundation/UnitException.h"
#include "gps/UnitMovingInfo.h"
#include "recordings/UnitFileGrouping.h"
#include "recordings/UnitFileManager.h"
#include "recordings/UnitFileManagerPrivate.h"

namespace kamvor {

using namespace file_manager_detail;

namespace {

// Against NaN both < and > are false, so plain comparisons would tie NaN with every number while
// those numbers still differ among themselves. Testing for NaN first avoids that: Compare3(NaN, 5)
// is -1 and Compare3(5, NaN) is 1.
int Compare3(double A, double B) {
  const bool na = std::isnan(A), nb = std::isnan(B);
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  return A < B ? -1 : (A > B ? 1 : 0);
}

// Changes only the bytes a to z, whatever the locale, so the bytes of multi-byte UTF-8 letters
// pass through intact.
std::string UpperAscii(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

}  // namespace

// Both calls follow symbolic links, so the target's mode changes. On false, errno holds the cause,
// which SetLocked reports. Locking turns 0664 into 0444; unlocking that gives 0644, not 0664.
bool SetReadOnly(const std::string& FileName, bool ReadOnly) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Unlocking gives the write bit back to the owner only, like clearing a
  // read-only attribute; group and others are not widened.
  mode = ReadOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  return ::chmod(FileName.c_str(), mode) == 0;
}

namespace {

std::string Reason(int Error) { return std::error_code(Error, std::generic_category()).message(); }

// lstat looks at the name itself, so a link whose target is gone still counts as on disk, in line
// with DeleteFileForced, which removes the link and not its target.
bool OnDisk(const std::string& FileName) {
  struct stat st {};
  return ::lstat(FileName.c_str(), &st) == 0;
}

}  // namespace

// Returns an empty string on success, otherwise the reason. A file that is already missing counts
// as success. The file's own write bits do not matter to unlink, which depends on the folder's
// permissions, so a locked recording can be deleted too.
std::string DeleteFileForced(const std::string& FileName) {
  if (FileName.empty()) return "";
  struct stat st {};
  if (::lstat(FileName.c_str(), &st) != 0) return errno == ENOENT ? "" : Reason(errno);
  if (S_ISDIR(st.st_mode)) return Reason(EISDIR);
  // ENOENT here means the file went away between lstat and unlink, which is the wanted result.
  if (::unlink(FileName.c_str()) != 0 && errno != ENOENT) return Reason(errno);
  return "";
}

// ---- rows ----------------------------------------------------------------------------

void TFileManager::GetItem(int Index, TFileItem& Item) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  // An index can go stale between GetCount and this call, since rows are sorted and removed in
  // between, so a bad one yields the empty item instead of an error.
  if (Index < 0 || Index >= static_cast<int>(Items.size())) {
    Item = EmptyFileItem;
    return;
  }
  // The copy shares its part list with the row through a shared pointer. Code that edits parts
  // must therefore call MakePrivate or install a new list first.
  Item = Items[static_cast<std::size_t>(Index)];
}

int TFileManager::GetCount() const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  // An empty list with a status text counts as one row, and GetItem(0) then returns the empty
  // item. Do not use this count to index Items.
  if (Items.empty() && !Status.empty()) return 1;
  return static_cast<int>(Items.size());
}

bool TFileManager::HasLocked() const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  for (const TFileItem& r : Items)
    if (r.Summary.Video.Locked != 0) return true;
  return false;
}

// ---- sorting ---------------------------------------------------------------------------

int TFileManager::CompareItems(const TFileItem& A, const TFileItem& B) const {
  if (&A == &B) return 0;
  const TFileItemVideo &a = A.Summary.Video, &b = B.Summary.Video;
  int r = 0;
  switch (SortColumn) {
    case 0: {
      const int c = UpperAscii(a.Name).compare(UpperAscii(b.Name));
      // compare promises only a sign, so it is reduced to -1, 0 or 1, which can be negated at the
      // end without overflow.
      r = c < 0 ? -1 : (c > 0 ? 1 : 0);
      break;
    }
    case 1: r = a.Duration < b.Duration ? -1 : (a.Duration > b.Duration ? 1 : 0); break;
    case 2: r = Compare3(a.Started, b.Started); break;
    case 3: r = Compare3(static_cast<double>(A.Summary.Meta.TrackLength), static_cast<double>(B.Summary.Meta.TrackLength)); break;
    case 4: r = Compare3(static_cast<double>(A.Summary.Meta.AvgSpeed), static_cast<double>(B.Summary.Meta.AvgSpeed)); break;
    case 5: {
      // Paths compare byte by byte, with case, unlike the names in column 0.
      const int c = a.FileName.compare(b.FileName);
      r = c < 0 ? -1 : (c > 0 ? 1 : 0);
      break;
    }
    case 6: r = a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0); break;
    case 7: {
      // Frames are ranked by width plus height, so 1920x1080 and 1080x1920 tie at 3000. The sum is
      // made in 64 bits so that it cannot overflow.
      const std::int64_t sa = std::int64_t(a.Width) + a.Height, sb = std::int64_t(b.Width) + b.Height;
      r = sa < sb ? -1 : (sa > sb ? 1 : 0);
      break;
    }
    // An unknown column makes all rows equal, and the stable sort then leaves them in their
    // present order.
    default: r = 0;
  }
  // Negating the result, instead of reversing the sorted list, keeps tied rows in their existing
  // order in both directions.
  return SortDescending ? -r : r;
}

void TFileManager::SortLocked() {
  // Stable, over a total order (NaN lowest): the standard sorts need one.
  std::stable_sort(Items.begin(), Items.end(),
                   [this](const TFileItem& A, const TFileItem& B) { return CompareItems(A, B) < 0; });
}

// Sorting moves rows, so indexes taken earlier may then name other rows. Work that spans a release
// of the lock finds its rows again by path or by part list.
void TFileManager::Sort() {
  std::lock_guard<std::recursive_mutex> g(Lock);
  SortLocked();
}

void TFileManager::SetSortColumn(int Column) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    // Choosing the current column again flips the direction; a new column starts ascending. From
    // column 0, calling this twice with 2 gives column 2 ascending, then descending.
    if (Column == SortColumn) {
      SortDescending = !SortDescending;
    } else {
      SortColumn = Column;
      SortDescending = false;
    }
    SortLocked();
  }
  Notify();
}

void TFileManager::SetSortAscending(bool Ascending) {
  std::lock_guard<std::recursive_mutex> g(Lock);
  // Sets only the flag; the rows keep their order until the next sort.
  SortDescending = !Ascending;
}

int TFileManager::GetSortColumn() const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  return SortColumn;
}

bool TFileManager::GetSortAscending() const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  return !SortDescending;
}

// ---- locks and deletion ------------------------------------------------------------------

std::vector<TFileFailure> TFileManager::SetLocked(int Index, bool Locked) {
  // Collects one entry for each part whose mode could not be changed; a failure does not stop the
  // remaining parts. A bad index also returns an empty list, just as full success does.
  std::vector<TFileFailure> failed;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    if (Index < 0 || Index >= static_cast<int>(Items.size())) return failed;
    TFileItem& r = Items[static_cast<std::size_t>(Index)];
    MakePrivate(r);
    for (std::size_t k = 0; k < r.PartCount(); ++k) {
      TFileItemVideo& v = r.Part(k).Video;
      // Cleared so that an old error is not reported as this file's; EIO stands in when the
      // failure sets none.
      errno = 0;
      if (!SetReadOnly(v.FileName, Locked)) failed.push_back({v.FileName, Reason(errno ? errno : EIO)});
      // What the file says, not what was asked: a card mounted read-only or a
      // file of another owner keeps its mode.
      struct stat st {};
      // Locked means that nobody has a write bit: 0444 gives 1, 0644 gives 0. The requested state
      // is used only when the file cannot be examined.
      v.Locked = ::stat(v.FileName.c_str(), &st) == 0 ? ((st.st_mode & 0222) == 0 ? 1 : 0) : (Locked ? 1 : 0);
    }
    BuildSummary(r);
  }
  Notify();
  return failed;
}

// Only plans the deletion. Each side file that may go is placed just before the first of the
// item's videos that uses it.
std::vector<std::string> TFileManager::FilesToDelete(const TFileItem& Item) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  std::vector<std::string> out;
  std::set<std::string> deleting;
  // All videos of the item are collected first, so that two of its parts sharing a side file do
  // not keep it alive for each other.
  for (std::size_t k = 0; k < Item.PartCount(); ++k) deleting.insert(Item.Part(k).Video.FileName);
  for (std::size_t k = 0; k < Item.PartCount(); ++k) {
    const TFileItemSubitem& p = Item.Part(k);
    const std::string& meta = p.Meta.FileName;
    // Nothing separate to delete: there is no data file, it is not marked as a side file, or the
    // data sits in the video, which is listed below anyway.
    bool keep = meta.empty() || !p.Meta.SideFile || meta == p.Video.FileName;
    // A trip log or a file another listed recording still uses stays.
    for (int l = 0; !keep && l < GpsLogCount; ++l) keep = GpsLogs[static_cast<std::size_t>(l)].FileName == meta;
    for (std::size_t i = 0; !keep && i < Items.size(); ++i)
      for (std::size_t q = 0; !keep && q < Items[i].PartCount(); ++q) {
        const TFileItemSubitem& o = Items[i].Part(q);
        if (!deleting.count(o.Video.FileName) && (o.Meta.FileName == meta || o.GpsLog.FileName == meta)) keep = true;
      }
    // Parts can share a side file, which must be listed once: A.mp4 and B.mp4 both using T give T,
    // A.mp4, B.mp4.
    if (!keep && std::find(out.begin(), out.end(), meta) == out.end()) out.push_back(meta);
    out.push_back(p.Video.FileName);
  }
  return out;
}

// The files are removed without holding the lock. If no video remains, the whole row goes;
// otherwise it is cut down to the parts still on disk.
std::vector<TFileFailure> TFileManager::DeleteFromDisk(const TFileItem& Item) {
  std::vector<TFileFailure> failed;
  for (const std::string& f : FilesToDelete(Item))
    if (std::string why = DeleteFileForced(f); !why.empty()) failed.push_back({f, why});
  bool anyLeft = false;
  // Only videos decide whether the row stays. A side file that could not be deleted is reported in
  // the result but keeps no row.
  for (std::size_t k = 0; k < Item.PartCount() && !anyLeft; ++k) anyLeft = OnDisk(Item.Part(k).Video.FileName);
  if (!anyLeft) {
    RemoveFromList(Item);
    return failed;
  }
  // A row stays while a video of it is on disk, without the parts that went.
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (TFileItem& r : Items) {
      // Matched by path because the row may have moved while the files were being deleted.
      if (r.Summary.Video.FileName != Item.Summary.Video.FileName) continue;
      MakePrivate(r);
      // The paths are forgotten while the row still has its full part list and remembered from the
      // shortened one. Pruning first would lose track of which paths to forget.
      ForgetPaths(r);
      std::erase_if(*r.Files, [](const TFileItemSubitem& P) { return !OnDisk(P.Video.FileName); });
      RememberPaths(r);
      BuildSummary(r);
      break;
    }
    SortLocked();
  }
  Notify();
  return failed;
}

void TFileManager::RemoveFromList(const TFileItem& Item) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (std::size_t i = 0; i < Items.size(); ++i)
      if (Items[i].Summary.Video.FileName == Item.Summary.Video.FileName) {
        ForgetPaths(Items[i]);
        // The last row fills the gap, so nothing else shifts: removing B from A B C D leaves A D
        // C, and the sort below restores the order. The test avoids moving a row onto itself.
        if (i + 1 != Items.size()) Items[i] = std::move(Items.back());
        Items.pop_back();
        break;
      }
    SortLocked();
  }
  Notify();
}

// ---- GPS data and times ---------------------------------------------------------------------

void TFileManager::GetGpsLogNames(std::vector<std::string>& Names) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  Names.clear();
  // GpsLogs is grown ahead of need, so GpsLogCount, not its size, marks the end of the filled
  // entries.
  for (int i = 0; i < GpsLogCount; ++i) Names.push_back(GpsLogs[static_cast<std::size_t>(i)].FileName);
}

void TFileManager::SetGpsFile(int Index, const std::string& FileName) {
  TFileItem copy;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    if (Index < 0 || Index >= static_cast<int>(Items.size())) return;
    copy = Items[static_cast<std::size_t>(Index)];
  }
  // Works on a private copy of the parts and writes them back by path.
  copy.Files = std::make_shared<TFileItemParts>(*copy.Files);
  for (std::size_t k = 0; k < copy.PartCount(); ++k) {
    // Starting from blank data drops every value of the previous track before the new file is
    // loaded.
    copy.Part(k).Meta = EmptyFileItem.Summary.Meta;
    copy.Part(k).Meta.FileName = FileName;
  }
  LoadMeta(copy);
  std::unique_ptr<TMovingInfo> track;
  try {
    // If loading throws, the error is reported and track stays null; the times are then left
    // alone, but the new data is still written back.
    track = TMovingInfo::LoadFromFile(FileName, true);
  } catch (...) {
    ReportCaughtException();
  }
  if (track) {
    const double V = copy.Summary.Video.Finished - copy.Summary.Video.Started;
    const double G = track->GetEndTime() - track->GetStartTime();
    // The limit is a twentieth of both lengths together. For a video and a track of 60 minutes
    // each it is 6 minutes, so ends 10 minutes apart count as far apart.
    const bool farApart = std::fabs(copy.Summary.Video.Finished - track->GetEndTime()) > (V + G) / 20;
    // The video is moved in two cases: the lengths agree but the ends are far apart, or the two
    // spans do not overlap at all, whatever their lengths.
    if ((SpansAgree(V, G) && farApart) || track->GetStartTime() > copy.Summary.Video.Finished ||
        track->GetEndTime() < copy.Summary.Video.Started) {
      // The track's clock wins and the ends are aligned. A video from 10:00 to 11:00 with a track
      // from 12:00 to 13:00 gets D of two hours, expressed in days. All parts move by the same
      // amount, which keeps the gaps between them.
      const double D = track->GetEndTime() - copy.Summary.Video.Finished;
      for (std::size_t k = 0; k < copy.PartCount(); ++k) {
        copy.Part(k).Video.Started += D;
        copy.Part(k).Video.Finished += D;
      }
    }
  }
  std::lock_guard<std::recursive_mutex> g(Lock);
  for (std::size_t k = 0; k < copy.PartCount(); ++k) {
    int part = -1;
    // Each part is looked up separately, since rows may have been sorted, regrouped or removed
    // during loading. Parts no longer listed are skipped.
    const int row = FindByFileName(copy.Part(k).Video.FileName, &part);
    if (row < 0) continue;
    TFileItem& r = Items[static_cast<std::size_t>(row)];
    MakePrivate(r);
    TFileItemSubitem& p = r.Part(static_cast<std::size_t>(part));
    p.Meta = copy.Part(k).Meta;
    p.Video.Started = copy.Part(k).Video.Started;
    p.Video.Finished = copy.Part(k).Video.Finished;
    p.Video.Duration = copy.Part(k).Video.Duration;
    p.Video.DurationKind = copy.Part(k).Video.DurationKind;
  }
  const int row = copy.PartCount() ? FindByFileName(copy.Part(0).Video.FileName) : -1;
  if (row >= 0) BuildSummary(Items[static_cast<std::size_t>(row)]);
}

void TFileManager::UpdateTrack(const std::string& FileName, TMovingInfo& Track) {
  std::lock_guard<std::recursive_mutex> g(Lock);
  int part = -1;
  const int row = FindByFileName(FileName, &part);
  if (row < 0) return;
  TFileItem& r = Items[static_cast<std::size_t>(row)];
  MakePrivate(r);
  TFileItemSubitem& p = r.Part(static_cast<std::size_t>(part));
  // The caller's own Track is cropped in place when it reaches beyond the video at either end, so
  // the figures filled in below cover only the recording.
  if (Track.GetStartTime() < p.Video.Started || Track.GetEndTime() > p.Video.Finished)
    Track.Crop(p.Video.Started, p.Video.Finished);
  FillMeta(p, &Track);
  BuildSummary(r);
}

void TFileManager::ShiftVideoTimes(int Index, double Days) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    if (Index < 0 || Index >= static_cast<int>(Items.size())) return;
    TFileItem& r = Items[static_cast<std::size_t>(Index)];
    MakePrivate(r);
    for (std::size_t k = 0; k < r.PartCount(); ++k) {
      // Both ends move together, so the length stays the same. Days may be a fraction or negative:
      // 1.0 / 24 is one hour later.
      r.Part(k).Video.Started += Days;
      r.Part(k).Video.Finished += Days;
    }
    BuildSummary(r);
  }
  Notify();
}

void TFileManager::SetDuration(const std::string& FileName, std::int64_t DurationMs) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    int part = -1;
    const int row = FindByFileName(FileName, &part);
    if (row < 0) return;
    TFileItem& r = Items[static_cast<std::size_t>(row)];
    MakePrivate(r);
    TFileItemVideo& v = r.Part(static_cast<std::size_t>(part)).Video;
    v.Duration = DurationMs;
    // The end is kept and the start is derived from it: with an end at 11:00, 600000 ms puts the
    // start at 10:50.
    v.Started = v.Finished - MsToDays(DurationMs);
    v.DurationKind = TDurationKind::Exact;
    FitTimesToGps(r);
    BuildSummary(r);
  }
  Notify();
}

// ---- clearing and texts ------------------------------------------------------------------------

void TFileManager::Clear() {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    // The search loops poll this flag. When a search is running, the early return leaves it set so
    // that they see it; when idle, it is reset at the end so that it does not stop the next
    // search.
    StopRequest = true;
    if (!Status.empty()) return;  // the search drops the rows when it ends
    ClearRows();
  }
  Notify();
  StopRequest = false;
}

// ---- grouping ------------------------------------------------------------------------------------

namespace {

TGroupSpan SpanOf(const TFileItem& R) {
  return {R.Summary.Video.Started, R.Summary.Video.Finished, R.Summary.Video.Duration};
}

}  // namespace

double TFileManager::GroupDistance(int A, int B) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  const int n = static_cast<int>(Items.size());
  if (A == B || A < 0 || B < 0 || A >= n || B >= n) return 1;
  return GroupSpanDistance(SpanOf(Items[static_cast<std::size_t>(A)]), SpanOf(Items[static_cast<std::size_t>(B)]));
}

void TFileManager::AutoGroup() {
  // The joins are planned on the rows' spans outside the lock and applied
  // under the lock in one short step with one summary per group.
  std::vector<TGroupSpan> spans;
  // Part-list addresses identify the rows while the lock is released, as indexes may shift. They
  // serve only as lookup keys and are not dereferenced.
  std::vector<const TFileItemParts*> ids;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (const TFileItem& r : Items) {
      spans.push_back(SpanOf(r));
      ids.push_back(r.Files.get());
    }
  }
  // Entry t of the plan lists the rows to append to row t, numbered as in the snapshot; at and ids
  // translate these numbers into present positions.
  const std::vector<std::vector<int>> joined = PlanAutoGroup(std::move(spans), [this] { return Terminated_.load(); });
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    std::unordered_map<const TFileItemParts*, std::size_t> at;
    for (std::size_t k = 0; k < Items.size(); ++k) at[Items[k].Files.get()] = k;
    std::vector<bool> gone(Items.size(), false);
    for (std::size_t t = 0; t < joined.size(); ++t) {
      if (joined[t].empty()) continue;
      auto target = at.find(ids[t]);
      if (target == at.end()) continue;  // removed meanwhile
      TFileItem& row = Items[target->second];
      auto parts = std::make_shared<TFileItemParts>(*row.Files);  // earlier copies keep the old parts
      for (int m : joined[t]) {
        auto merged = at.find(ids[static_cast<std::size_t>(m)]);
        // Skips rows that have left the list, were already merged or are the target itself;
        // otherwise parts would appear twice.
        if (merged == at.end() || gone[merged->second] || merged->second == target->second) continue;
        const TFileItemParts& mp = *Items[merged->second].Files;
        parts->insert(parts->end(), mp.begin(), mp.end());
        // Merged rows are only marked here, because erasing them now would invalidate the
        // positions held in at.
        gone[merged->second] = true;
      }
      row.Files = parts;
      Summarise(row);
    }
    // Closes the gaps in one pass, with w as the next free slot: of five rows with 1 and 3 gone,
    // rows 0, 2 and 4 move to 0, 1 and 2.
    std::size_t w = 0;
    for (std::size_t k = 0; k < Items.size(); ++k)
      if (!gone[k]) {
        if (w != k) Items[w] = std::move(Items[k]);
        ++w;
      }
    Items.resize(w);
    SortLocked();
  }
  Notify();
}

// The first index is the target, and the others' parts are appended in the order given. Without
// Resort there is neither a sort nor a notification, which are then up to the caller.
void TFileManager::GroupItems(const std::vector<int>& Indexes, bool Resort) {
  if (Indexes.size() < 2) return;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    const int n = static_cast<int>(Items.size());
    const int target = Indexes[0];
    if (target < 0 || target >= n) return;
    // Merged rows are removed by identity, so any order of indexes works.
    std::vector<int> merged;
    for (std::size_t k = 1; k < Indexes.size(); ++k) {
      const int i = Indexes[k];
      if (i == target || i < 0 || i >= n || std::find(merged.begin(), merged.end(), i) != merged.end()) continue;
      merged.push_back(i);
    }
    if (merged.empty()) {
      if (Resort) SortLocked();
    } else {
      TFileItem& t = Items[static_cast<std::size_t>(target)];
      auto parts = std::make_shared<TFileItemParts>(*t.Files);  // earlier copies keep the old parts
      for (int i : merged) {
        const TFileItem& r = Items[static_cast<std::size_t>(i)];
        parts->insert(parts->end(), r.Files->begin(), r.Files->end());
      }
      t.Files = parts;
      // Highest first, so the row taken from the back to fill a gap is never one still waiting to
      // be removed.
      std::sort(merged.begin(), merged.end(), std::greater<int>());
      TFileItem targetRow = std::move(Items[static_cast<std::size_t>(target)]);
      // The null list marks the target's slot while rows move. With five rows, target 4 and merged
      // 3 and 1, the marker goes from slot 4 to 3 and then to 1, where the target is put back.
      Items[static_cast<std::size_t>(target)].Files.reset();
      for (int i : merged) {
        if (static_cast<std::size_t>(i) + 1 != Items.size()) Items[static_cast<std::size_t>(i)] = std::move(Items.back());
        Items.pop_back();
      }
      // The target may have moved into a freed slot: find it by its empty marker.
      std::size_t at = Items.size();
      for (std::size_t k = 0; k < Items.size(); ++k)
        if (!Items[k].Files) {
          at = k;
          break;
        }
      if (at == Items.size()) Items.push_back(std::move(targetRow));
      else Items[at] = std::move(targetRow);
      Summarise(Items[at]);  // its part list is new
      if (Resort) SortLocked();
    }
  }
  if (Resort) Notify();
}

void TFileManager::SplitRowLocked(std::size_t Index) {
  // A copy, because the row's own list is replaced below. The caller holds the lock, passes a row
  // with at least one part and sorts afterwards.
  const TFileItemParts parts = *Items[Index].Files;
  for (std::size_t k = 1; k < parts.size(); ++k) {
    TFileItem row = EmptyFileItem;
    row.Files = std::make_shared<TFileItemParts>(1, parts[k]);
    BuildSummary(row);
    Items.push_back(std::move(row));
  }
  // Taken only after the loop, since push_back can reallocate Items and leave an earlier reference
  // dangling.
  TFileItem& r = Items[Index];
  r.Files = std::make_shared<TFileItemParts>(1, parts[0]);
  BuildSummary(r);
}

void TFileManager::Ungroup(int Index) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    if (Index < 0 || Index >= static_cast<int>(Items.size())) return;
    if (Items[static_cast<std::size_t>(Index)].PartCount() < 2) return;
    SplitRowLocked(static_cast<std::size_t>(Index));
    SortLocked();
  }
  Notify();
}

void TFileManager::UngroupAll() {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    // Splitting only appends rows at the end, so counting down keeps the remaining indexes valid
    // and never visits the new single-part rows.
    for (int i = static_cast<int>(Items.size()) - 1; i >= 0; --i)
      if (Items[static_cast<std::size_t>(i)].PartCount() >= 2) SplitRowLocked(static_cast<std::size_t>(i));
    SortLocked();
  }
  Notify();
}

}  // namespace kamvor
