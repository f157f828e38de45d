// The file list: a worker thread that finds recordings in folders and on
// recorder cards, analyses them (GPS side file, MOV header, times fitted to the
// track) and owns the rows; the list operations the windows call (sorting,
// locks, deletion, GPS files, times, texts) and the grouping of the recordings
// of one trip into one row.
//
// Plain C++ without Qt. Guarding: one lock (Lock) over every field below; the
// worker reads and analyses files without holding it and applies each result by
// video path, so the GUI thread never waits for file I/O of the worker. Parts
// that the worker changes get a new list (the GUI's copies keep theirs); parts
// changed by operations on the GUI thread are changed in place and are seen
// through every copy. While the worker runs, change parts only through the
// operations, never through a copy.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/UnitUtils.h"

namespace kamvor {

class TMovingInfo;

enum class TDurationKind : std::uint8_t { Unknown = 0, Estimated = 1, Unreadable = 2, Exact = 3 };

struct TFileItemVideo {
  std::string FileName;
  std::string Name;
  std::uint8_t Locked = 0;  // 0 writable, 1 read-only, 2 (Summary) some parts read-only
  std::int64_t Size = 0;
  std::int64_t Duration = 0;  // ms
  TDurationKind DurationKind = TDurationKind::Unknown;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  TDateTime Started = 0;
  TDateTime Finished = 0;
  Extended StartPos = 0;
  Extended EndPos = 0;
};

struct TFileItemMeta {
  std::string FileName;
  bool HasTrack = false;
  Extended TrackLength = 0;  // m
  Extended AvgSpeed = 0;     // km/h, -1 unknown
  std::int32_t GpsPoints = 0;
  std::int32_t GsensorPoints = 0;
  TDateTime Started = 0;
  TDateTime Finished = 0;
  Extended StartPos = 0;
  Extended EndPos = 0;
  // FileName is the recording's own side file (found beside it, not a trip log
  // or a file attached by hand): only such a file is deleted with the recording.
  bool SideFile = false;
};

struct TGPSLogFileItem {
  std::string FileName;
  TDateTime Started = 0;
  TDateTime Finished = 0;
};

struct TFileItemSubitem {
  TFileItemVideo Video;
  TFileItemMeta Meta;
  TGPSLogFileItem GpsLog;
};

using TFileItemParts = std::vector<TFileItemSubitem>;

struct TFileItem {
  std::string DateTimeText;
  std::string SizeText;
  std::string TrackText;
  std::string SpeedText;
  std::string DurationText;
  std::string PictureText;
  // Shared between a row and its copies; never null in a row of the list.
  std::shared_ptr<TFileItemParts> Files;
  TFileItemSubitem Summary;

  std::size_t PartCount() const { return Files ? Files->size() : 0; }
  TFileItemSubitem& Part(std::size_t I) { return (*Files)[I]; }
  const TFileItemSubitem& Part(std::size_t I) const { return (*Files)[I]; }
};

extern const TFileItem EmptyFileItem;

// What the search learns of a file from its directory entry.
struct TDirEntry {
  std::int64_t Size = -1;
  bool ReadOnly = false;
  TDateTime Created = 0;  // local time, 0 unknown
  TDateTime Modified = 0;
};
// statx of a file (following links); false when it cannot be read.
bool ReadDirEntry(const std::string& FileName, TDirEntry& Entry);

// Where the automatic search looks: the current and program folders, the mount
// root of the current folder, the recorder cards. Tests give a fake one.
struct TSearchContext {
  std::string CurrentDir;
  std::string ProgramDir;
  std::string Home;
  std::string Desktop;
  std::string CurrentMountRoot;  // '' when unknown
  bool CurrentOnNetwork = false;
  std::vector<std::string> Cards;  // mount points of recorder cards
};
TSearchContext SystemSearchContext();
// The search roots in order, each ending in "/": see the root policy in the .cpp.
std::vector<std::string> SearchRootsOf(const TSearchContext& Context);
// A folder the automatic search never takes as a root: home, an ancestor of
// home, "/" or a system folder.
bool IsUnsafeSearchRoot(const std::string& Folder, const std::string& Home);

// The shown date of a recording start: the system's short date format by default.
using TShortDateFormat = std::function<std::string(TDateTime)>;
TShortDateFormat SetShortDateFormat(TShortDateFormat Format);
std::string ShortDateText(TDateTime DT);
// Today's day number (local time); injectable for tests.
using TTodayProvider = std::function<TDateTime()>;
TTodayProvider SetTodayProvider(TTodayProvider Provider);

struct TFileManagerOptions {
  std::optional<TSearchContext> Context;  // the system's when empty
  int InitialWaitMs = 200;
};

// The number formed by the trailing digits and dots of Name; -1 when none.
Extended TrailingNumber(const std::string& Name);
// A file an operation could not change, with the system's reason.
struct TFileFailure {
  std::string FileName;
  std::string Reason;
};
// Deletes the file (a link itself, never its target; never a folder). Its mode
// is left alone: unlink does not look at it, and a failed delete must not leave
// a locked file unlocked. '' when deleted or already gone, else the reason.
std::string DeleteFileForced(const std::string& FileName);
// Sets or clears the write bits of a file, keeping its other mode bits.
bool SetReadOnly(const std::string& FileName, bool ReadOnly);

// The name a recording is listed under (the FI... and "fragment of" rules).
std::string DisplayName(const std::string& FileName);

// What a row's column texts depend on besides the row: the units, the shift of
// shown times (days), today's day number and the unit captions.
struct TRowTextUnits {
  bool British = false;
  double TimeShift = 0;
  TDateTime Today = 0;
  std::string KmText;
  std::string MiText;
};
// The column texts of a row from its summary.
void FormatRowTexts(TFileItem& Row, const TRowTextUnits& Units);

class TFileManager {
 public:
  using TNotifyEvent = std::function<void()>;

  // Called after every change of the list or of the status, on the thread that
  // made it (the worker or the caller), never with the lock held. The GUI must
  // not block in it: it queues the repaint to its own thread.
  TNotifyEvent OnChange;
  std::int32_t SortColumn = 0;
  bool SortDescending = false;
  std::vector<std::string> DataFiles;
  std::int32_t DataFileCount = 0;
  std::vector<TGPSLogFileItem> GpsLogs;
  std::int32_t GpsLogCount = 0;
  std::vector<TFileItem> Items;
  std::string Status;
  std::string KmText;
  std::string MiText;
  std::atomic<bool> StopRequest{false};
  bool AutoSearch = false;

  // Guards the fields above (hold it to read them from outside while the
  // worker may run). Recursive: list operations call one another. Never call
  // an operation that notifies while holding it: OnChange on the worker may be
  // waiting for it.
  mutable std::recursive_mutex Lock;

  // Starts the worker at once; it may notify before Create has returned.
  TFileManager(bool AutoSearch, TNotifyEvent OnChange, TFileManagerOptions Options = {});
  static std::unique_ptr<TFileManager> Create(bool AutoSearch, TNotifyEvent OnChange,
                                              TFileManagerOptions Options = {}) {
    return std::make_unique<TFileManager>(AutoSearch, std::move(OnChange), std::move(Options));
  }
  // Waits for the worker to end.
  ~TFileManager();
  TFileManager(const TFileManager&) = delete;
  TFileManager& operator=(const TFileManager&) = delete;

  // Returns at once; once it has returned, OnChange is never called again.
  void Terminate();
  bool Terminated() const { return Terminated_.load(); }
  // Blocks until Execute has ended (the worker is joined).
  void WaitFor();

  void Execute();
  void Notify();

  // ---- search and analysis ----
  void SearchAll();
  // A walk under the automatic search's limits (see TScanWalk in the .cpp).
  void ScanFolder(std::string Folder, int Depth);
  int NewItem(const std::string& FileName, const TDirEntry* Entry);
  void AddGpsLog(const std::string& FileName, const TDirEntry& Entry);
  void Preview();
  void LoadMeta(TFileItem& Row);
  void ReadMovHeader(TFileItem& Row);
  void FitTimesToGps(TFileItem& Row);
  void AssociateGpsLogs();
  static void FillMeta(TFileItemSubitem& Part, const TMovingInfo* Track);
  int FindByFileName(const std::string& FileName, int* PartIndex = nullptr) const;

  // ---- rows and view ----
  void GetItem(int Index, TFileItem& Item) const;
  TFileItem GetItem(int Index) const {
    TFileItem i;
    GetItem(Index, i);
    return i;
  }
  void AddFile(const std::string& FileName, TFileItem& Item);
  bool AddFolder(const std::string& Folder);
  int GetCount() const;
  // The texts and icons of one row of the virtual list.
  struct TListItem {
    int Index = 0;
    std::string Caption;
    std::vector<std::string> SubItems;  // Duration, Date, Track, Speed, Location, Size, Picture
    int ImageIndex = -1;                 // row icon
    std::vector<int> SubItemImages;      // per sub item, -1 none
  };
  void FillListItem(TListItem& Item) const;
  bool HasLocked() const;

  // ---- sorting ----
  void Sort();
  int CompareItems(const TFileItem& A, const TFileItem& B) const;
  void SetSortColumn(int Column);
  void SetSortAscending(bool Ascending);
  int GetSortColumn() const;
  bool GetSortAscending() const;

  // ---- locks and deletion ----
  // Each part's lock is read back from its file's mode; the files whose mode
  // could not be changed are returned.
  std::vector<TFileFailure> SetLocked(int Index, bool Locked);
  // The files DeleteFromDisk(Item) removes: the videos and the parts' own side
  // files that no other listed recording uses.
  std::vector<std::string> FilesToDelete(const TFileItem& Item) const;
  // Returns the files that could not be deleted. The row goes when none of its
  // videos is left on disk; otherwise it keeps the parts still there.
  std::vector<TFileFailure> DeleteFromDisk(const TFileItem& Item);
  void RemoveFromList(const TFileItem& Item);

  // ---- GPS data and times ----
  void GetGpsLogNames(std::vector<std::string>& Names) const;
  void SetGpsFile(int Index, const std::string& FileName);
  void UpdateTrack(const std::string& FileName, TMovingInfo& Track);
  void ShiftVideoTimes(int Index, double Days);
  void SetDuration(const std::string& FileName, std::int64_t DurationMs);

  // ---- clearing and texts ----
  void Clear();
  void RefreshTexts();
  void BuildSummary(TFileItem& Row);
  void FormatTexts(TFileItem& Row);

  // ---- grouping ----
  void AutoGroup();
  void GroupItems(const std::vector<int>& Indexes, bool Resort);
  void Ungroup(int Index);
  void UngroupAll();
  double GroupDistance(int A, int B) const;

  std::string GetStatus() const;

 private:
  void SetStatus(const std::string& S);
  void ClearRows();
  void AnalyseRow(TFileItem& Row, bool WithHeader);
  // The worker's analysis of the row with this first video path, outside the lock.
  void PreviewRow(int Index);
  void ApplyAnalysis(const TFileItem& Analysed);
  // Copies the part with this video path under the lock, analyses it outside the
  // lock and applies the result; false when the path is no longer listed.
  bool AnalysePart(const std::string& Video, bool WithHeader);
  bool SearchSkips(const std::string& Folder) const;
  struct TScanWalk;
  // A folder the user chose (AddFolder): walked without the automatic search's limits.
  void ScanChosenFolder(std::string Folder);
  void ScanTree(std::string Folder, int Depth, TScanWalk& Walk);
  void AddDataFile(const std::string& FileName);
  void LowerPriority();
  void MakePrivate(TFileItem& Row);
  // BuildSummary of a row whose part list nobody else holds (the lock held).
  void Summarise(TFileItem& Row);
  bool PathListed(const std::string& FileName) const;
  void ForgetPaths(const TFileItem& Row);
  void RememberPaths(const TFileItem& Row);
  void SortLocked();
  // Splits row Index into one row per part (the first part keeps the row); lock held.
  void SplitRowLocked(std::size_t Index);
  std::string DataFileFor(const std::string& VideoFile) const;

  TFileManagerOptions Options_;
  std::atomic<bool> Terminated_{false};
  std::recursive_mutex NotifyLock_;
  std::mutex WaitLock_;
  std::mutex SleepLock_;
  std::condition_variable SleepCond_;
  std::thread Thread_;
  std::string Desktop_;
  // Video paths of every listed part, for the search's duplicate test.
  std::unordered_map<std::string, int> Paths_;
  // FindByFileName's index of rows and parts by video path; checked on use.
  mutable std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> Where_;
  // The .dat files and GPS logs collected, so a folder walked again adds none twice.
  std::unordered_set<std::string> Collected_;
  // DataFiles' index by lower-case path without extension: the first of each name.
  std::unordered_map<std::string, int> DataFileIndex_;
};

}  // namespace kamvor
