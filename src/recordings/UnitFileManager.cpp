#include "recordings/UnitFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <set>
#include <unordered_set>

#include "foundation/UnitException.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "gps/UnitMovingInfo.h"
#include "recordings/UnitMOV.h"

namespace kamvor {

const TFileItem EmptyFileItem{};

namespace {

constexpr double kMsPerDay = 86'400'000.0;
constexpr double kSecond = 1.0 / 86'400.0;

// The manager whose worker runs on this thread.
thread_local const TFileManager* WorkerOf = nullptr;

std::mutex& HookLock() {
  static std::mutex m;
  return m;
}

std::string SystemShortDate(TDateTime DT) {
  locale_t loc = UserLocale();
  return FormatTm(loc ? nl_langinfo_l(D_FMT, loc) : "%m/%d/%y", DateTimeToTm(DT), loc);
}

TShortDateFormat& ShortDateHook() {
  static TShortDateFormat f = SystemShortDate;
  return f;
}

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

TDateTime Today() {
  std::lock_guard<std::mutex> g(HookLock());
  return TodayHook()();
}

std::int64_t DaysToMs(TDateTime Days) { return RoundHalfEven(static_cast<Extended>(Days) * kMsPerDay); }
TDateTime MsToDays(std::int64_t Ms) { return static_cast<double>(Ms) / kMsPerDay; }

bool SpansAgree(double V, double G) {
  return std::fabs(V - G) < 6 * kSecond || (V + G != 0 && std::fabs(V / (V + G) - 0.5) < 0.01);
}

// The first N characters (code points) of a UTF-8 text.
std::string Utf8Prefix(const std::string& S, int N) {
  std::size_t i = 0;
  for (int k = 0; k < N && i < S.size(); ++k) {
    ++i;
    while (i < S.size() && (static_cast<unsigned char>(S[i]) & 0xC0) == 0x80) ++i;
  }
  return S.substr(0, i);
}

int Compare3(double A, double B) {
  const bool na = std::isnan(A), nb = std::isnan(B);
  if (na || nb) return na == nb ? 0 : (na ? -1 : 1);
  return A < B ? -1 : (A > B ? 1 : 0);
}

std::string UpperAscii(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

bool IsWithin(const std::string& Path, const std::string& Folder) {
  if (Folder.empty()) return false;
  std::string f = Folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f == "/") return true;
  return Path == f || (Path.size() > f.size() && Path.compare(0, f.size(), f) == 0 && Path[f.size()] == '/');
}

std::string WithSlash(std::string S) {
  if (S.empty() || S.back() != '/') S += '/';
  return S;
}

TDateTime FromStatxTime(const struct statx_timestamp& T) {
  TFileTime ft;
  ft.Sec = T.tv_sec;
  ft.NSec = static_cast<std::int32_t>(T.tv_nsec);
  return FileTimeToLocal(ft);
}

}  // namespace

TShortDateFormat SetShortDateFormat(TShortDateFormat Format) {
  std::lock_guard<std::mutex> g(HookLock());
  if (!Format) Format = SystemShortDate;
  std::swap(ShortDateHook(), Format);
  return Format;
}

std::string ShortDateText(TDateTime DT) {
  TShortDateFormat f;
  {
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

bool ReadDirEntry(const std::string& FileName, TDirEntry& Entry) {
  struct statx stx {};
  if (::statx(AT_FDCWD, FileName.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return false;
  Entry.Size = static_cast<std::int64_t>(stx.stx_size);
  Entry.ReadOnly = (stx.stx_mode & 0222) == 0;
  Entry.Created = (stx.stx_mask & STATX_BTIME) ? FromStatxTime(stx.stx_btime) : 0;
  Entry.Modified = FromStatxTime(stx.stx_mtime);
  return true;
}

// ---- names and small routines ---------------------------------------------------

std::string DisplayName(const std::string& FileName) {
  std::string name = FileNameWithoutExt(FileName);
  if (name.size() == 8 && name.compare(0, 2, "FI") == 0) {
    bool digits = true;
    for (std::size_t i = 2; i < 8; ++i) digits = digits && name[i] >= '0' && name[i] <= '9';
    if (digits && std::stol(name.substr(2)) > 0) name = "FILE" + name.substr(4, 4) + "." + name.substr(2, 2);
  }
  if (name.size() >= 12 && LowerAscii(name.substr(0, 12)) == "fragment of ") {
    name.erase(0, 12);
    const std::size_t p = name.rfind('(');
    if (p != std::string::npos) name.erase(p);
    name += "(fr)";
  }
  return name;
}

Extended TrailingNumber(const std::string& Name) {
  std::size_t i = Name.size();
  while (i > 0 && ((Name[i - 1] >= '0' && Name[i - 1] <= '9') || Name[i - 1] == '.')) --i;
  if (i == Name.size()) return -1;
  return StrToFloatDot(std::string_view(Name).substr(i), -1);
}

bool SetReadOnly(const std::string& FileName, bool ReadOnly) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Unlocking gives the write bit back to the owner only, like clearing a
  // read-only attribute; group and others are not widened.
  mode = ReadOnly ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  return ::chmod(FileName.c_str(), mode) == 0;
}

void DeleteFileForced(const std::string& FileName) {
  if (FileName.empty()) return;
  struct stat st {};
  if (::lstat(FileName.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  if (S_ISREG(st.st_mode)) (void)SetReadOnly(FileName, false);
  (void)::unlink(FileName.c_str());
}

// ---- search roots ------------------------------------------------------------------

bool IsUnsafeSearchRoot(const std::string& Folder, const std::string& Home) {
  std::string f = Folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (f.empty() || f == "/") return true;
  if (!Home.empty() && IsWithin(Home, f)) return true;  // home itself or above it
  static const char* const kSystem[] = {"/usr", "/opt", "/bin", "/sbin", "/lib", "/lib64", "/etc",
                                        "/boot", "/proc", "/sys", "/dev"};
  for (const char* s : kSystem)
    if (IsWithin(f, s)) return true;
  return false;
}

std::vector<std::string> SearchRootsOf(const TSearchContext& C) {
  std::vector<std::string> candidates;
  // Started from a menu the current folder is home: a search there would list
  // (and "delete all unlocked" could delete) the user's own videos.
  if (!C.CurrentDir.empty() && !IsUnsafeSearchRoot(C.CurrentDir, C.Home)) candidates.push_back(WithSlash(C.CurrentDir));
  if (!C.ProgramDir.empty() && !IsUnsafeSearchRoot(C.ProgramDir, C.Home)) candidates.push_back(WithSlash(C.ProgramDir));
  if (!C.CurrentMountRoot.empty() && !C.CurrentOnNetwork) candidates.push_back(WithSlash(C.CurrentMountRoot) + "DCIM/");
  for (const std::string& card : C.Cards) candidates.push_back(WithSlash(card));
  std::vector<std::string> roots;
  for (const std::string& c : candidates) {
    if (IsWithin(c.size() > 1 ? c.substr(0, c.size() - 1) : c, C.Desktop)) continue;
    if (std::find(roots.begin(), roots.end(), c) != roots.end()) continue;
    roots.push_back(c);
  }
  return roots;
}

TSearchContext SystemSearchContext() {
  TSearchContext c;
  c.Home = SystemRoots().HomeDir;
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) c.CurrentDir = buf;
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) c.ProgramDir = std::string(ExtractFileDir(std::string_view(buf, static_cast<std::size_t>(n))));
  if (c.ProgramDir.empty() && n > 0) c.ProgramDir = "/";
  c.Desktop = SpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
  TMountInfo m;
  if (!c.CurrentDir.empty() && FindMount(c.CurrentDir, m)) {
    c.CurrentMountRoot = m.MountPoint;
    c.CurrentOnNetwork = IsNetworkFileSystem(m.FsType);
  }
  c.Cards = RecorderCards();
  return c;
}

// ---- the manager ---------------------------------------------------------------------

TFileManager::TFileManager(bool AutoSearch_, TNotifyEvent OnChange_, TFileManagerOptions Options)
    : OnChange(std::move(OnChange_)), AutoSearch(AutoSearch_), Options_(std::move(Options)) {
  DataFiles.resize(1000);
  GpsLogs.resize(1000);
  Desktop_ = Options_.Context ? Options_.Context->Desktop : SpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
  while (Desktop_.size() > 1 && Desktop_.back() == '/') Desktop_.pop_back();
  Thread_ = std::thread([this] {
    WorkerOf = this;
    InstallThreadAltStack();
    Execute();
  });
}

TFileManager::~TFileManager() { WaitFor(); }

void TFileManager::WaitFor() {
  std::lock_guard<std::mutex> g(WaitLock_);
  if (Thread_.joinable()) Thread_.join();
}

void TFileManager::Terminate() {
  {
    // Once this returns no notification is under way or starts.
    std::lock_guard<std::recursive_mutex> n(NotifyLock_);
    Terminated_ = true;
  }
  { std::lock_guard<std::mutex> s(SleepLock_); }
  SleepCond_.notify_all();
}

void TFileManager::Notify() {
  std::lock_guard<std::recursive_mutex> n(NotifyLock_);
  if (Terminated_ || !OnChange) return;
  OnChange();
}

std::string TFileManager::GetStatus() const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  return Status;
}

void TFileManager::SetStatus(const std::string& S) {
  std::lock_guard<std::recursive_mutex> g(Lock);
  Status = S;
}

void TFileManager::LowerPriority() {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
  // The idle I/O class: the search never competes with playback for the card.
  constexpr int kIoprioWhoProcess = 1, kIoprioClassIdle = 3, kIoprioClassShift = 13;
  (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, kIoprioClassIdle << kIoprioClassShift);
}

void TFileManager::Execute() {
  if (!AutoSearch) return;
  try {
    SetStatus(Translate("Initializing"));
    {
      std::unique_lock<std::mutex> l(SleepLock_);
      SleepCond_.wait_for(l, std::chrono::milliseconds(Options_.InitialWaitMs), [this] { return Terminated_.load(); });
    }
    SearchAll();
    Preview();
    SetStatus(Translate("Grouping_Title"));
    Notify();
    AssociateGpsLogs();
    AutoGroup();
  } catch (...) {
    // Whatever went wrong, the status row must go and the owner hear of it.
    ReportCaughtException();
  }
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    Status.clear();
    if (StopRequest) {
      ClearRows();
      StopRequest = false;
    }
  }
  Notify();
}

void TFileManager::ClearRows() {
  std::lock_guard<std::recursive_mutex> g(Lock);
  Items.clear();
  Paths_.clear();
}

bool TFileManager::PathListed(const std::string& FileName) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  return Paths_.count(FileName) > 0;
}

void TFileManager::RememberPaths(const TFileItem& Row) {
  for (std::size_t i = 0; i < Row.PartCount(); ++i) ++Paths_[Row.Part(i).Video.FileName];
}

void TFileManager::ForgetPaths(const TFileItem& Row) {
  for (std::size_t i = 0; i < Row.PartCount(); ++i) {
    auto it = Paths_.find(Row.Part(i).Video.FileName);
    if (it != Paths_.end() && --it->second <= 0) Paths_.erase(it);
  }
}

void TFileManager::MakePrivate(TFileItem& Row) {
  if (!Row.Files)
    Row.Files = std::make_shared<TFileItemParts>();
  else if (WorkerOf == this)
    Row.Files = std::make_shared<TFileItemParts>(*Row.Files);
}

void TFileManager::SearchAll() {
  SetStatus(Translate("Searching"));
  TSearchContext context = Options_.Context ? *Options_.Context : SystemSearchContext();
  context.Desktop = Desktop_;
  const std::vector<std::string> roots = SearchRootsOf(context);
  for (const std::string& root : roots) {
    if (Terminated_ || StopRequest) break;
    SetStatus(Translate("Searching") + " - " + root);
    Notify();
    ScanFolder(root, 0);
    std::lock_guard<std::recursive_mutex> g(Lock);
    SortLocked();
  }
}

bool TFileManager::SearchSkips(const std::string& Folder) const {
  std::string f = Folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return !Desktop_.empty() && IsWithin(f, Desktop_);
}

void TFileManager::ScanFolder(std::string Folder, int Depth) {
  // The search stays on the file system of the folder it starts in.
  struct stat st {};
  const bool known = ::stat(Folder.c_str(), &st) == 0;
  ScanTree(std::move(Folder), Depth, known ? std::optional<std::uint64_t>(st.st_dev) : std::nullopt);
}

void TFileManager::ScanTree(std::string Folder, int Depth, std::optional<std::uint64_t> Device) {
  if (Folder.empty() || Folder.back() != '/') Folder += '/';
  SetStatus(Translate("Searching") + " - " + Folder);
  if (Terminated_ || StopRequest || Depth > 3) return;
  if (SearchSkips(Folder)) return;
  DIR* dir = ::opendir(Folder.c_str());
  if (!dir) return;
  bool found = false;
  try {
    const std::string lowerFolder = LowerAscii(Folder);
    const bool logFolder = (lowerFolder.find("log") != std::string::npos || lowerFolder.find("gps") != std::string::npos) &&
                           lowerFolder.find("/nandlog/") == std::string::npos;
    std::vector<std::string> subfolders;
    while (!Terminated_ && !StopRequest) {
      struct dirent* e = ::readdir(dir);
      if (!e) break;
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = Folder + name;
      struct statx stx {};
      if (::statx(::dirfd(dir), e->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) continue;
      if (S_ISLNK(stx.stx_mode)) {
        // Links to files count; links to folders are not followed (loops, other disks).
        if (::statx(::dirfd(dir), e->d_name, 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0 || !S_ISREG(stx.stx_mode))
          continue;
      }
      if (S_ISDIR(stx.stx_mode)) {
        if (name.rfind(".Trash-", 0) == 0 || name == ".Trashes") continue;  // files deleted in a file manager
        if (Device && ::makedev(stx.stx_dev_major, stx.stx_dev_minor) != *Device) continue;
        subfolders.push_back(path + "/");
        continue;
      }
      if (!S_ISREG(stx.stx_mode) || name.size() < 4) continue;
      const std::string ext = LowerAscii(name.substr(name.size() - 4));
      TDirEntry entry;
      entry.Size = static_cast<std::int64_t>(stx.stx_size);
      entry.ReadOnly = (stx.stx_mode & 0222) == 0;
      entry.Created = (stx.stx_mask & STATX_BTIME) ? FromStatxTime(stx.stx_btime) : 0;
      entry.Modified = FromStatxTime(stx.stx_mtime);
      if (ext == ".dat") {
        std::lock_guard<std::recursive_mutex> g(Lock);
        if (DataFileCount >= static_cast<int>(DataFiles.size())) DataFiles.resize(DataFiles.size() * 2 + 1);
        DataFiles[static_cast<std::size_t>(DataFileCount++)] = path;
      } else if (ext == ".log") {
        if (logFolder) AddGpsLog(path, entry);
      } else if (ext == ".mov" || ext == ".mp4") {
        std::lock_guard<std::recursive_mutex> g(Lock);
        if (!PathListed(path)) {
          NewItem(path, &entry);
          found = true;
        }
      }
    }
    ::closedir(dir);
    dir = nullptr;
    // Folders are entered in directory order, after the files of this one.
    for (const std::string& sub : subfolders) {
      if (Terminated_ || StopRequest) break;
      if (found) {
        found = false;
        Notify();
      }
      ScanTree(sub, Depth + 1, Device);
    }
  } catch (...) {
    ReportCaughtException();
    if (dir) ::closedir(dir);
  }
  if (found) Notify();
}

void TFileManager::AddGpsLog(const std::string& FileName, const TDirEntry& Entry) {
  TGPSLogFileItem log;
  log.FileName = FileName;
  log.Started = Entry.Created;
  log.Finished = Entry.Modified;
  const double span = log.Finished - log.Started;
  if (span < 0 || span > 2) log.Started = log.Finished - static_cast<double>((std::max<std::int64_t>(Entry.Size, 0) / 58) * 2) * kSecond;
  std::lock_guard<std::recursive_mutex> g(Lock);
  if (GpsLogCount >= static_cast<int>(GpsLogs.size())) GpsLogs.resize(GpsLogs.size() * 2 + 1);
  GpsLogs[static_cast<std::size_t>(GpsLogCount++)] = log;
}

int TFileManager::NewItem(const std::string& FileName, const TDirEntry* Entry) {
  TFileItem row = EmptyFileItem;
  row.Files = std::make_shared<TFileItemParts>(1);
  TFileItemVideo& v = row.Part(0).Video;
  v.FileName = FileName;
  v.Name = DisplayName(FileName);
  v.Size = -1;
  v.Duration = -1;
  v.DurationKind = TDurationKind::Unknown;
  TDirEntry e;
  if (Entry)
    e = *Entry;
  else if (!ReadDirEntry(FileName, e))
    e = TDirEntry{};
  v.Locked = e.ReadOnly ? 1 : 0;
  v.Started = e.Created;
  v.Finished = e.Modified;
  v.Size = e.Size;
  if (!(v.Started < v.Finished && v.Finished <= v.Started + 1.0 / 6)) v.Started = 0;
  if (v.Started > 0) {
    v.Duration = DaysToMs(v.Finished - v.Started);
    v.DurationKind = TDurationKind::Estimated;
  }
  BuildSummary(row);
  std::lock_guard<std::recursive_mutex> g(Lock);
  RememberPaths(row);
  Items.push_back(std::move(row));
  return static_cast<int>(Items.size()) - 1;
}

std::string TFileManager::DataFileFor(const std::string& VideoFile) const {
  const std::string name = FileNameWithoutExt(VideoFile);
  std::lock_guard<std::recursive_mutex> g(Lock);
  for (int i = 0; i < DataFileCount; ++i)
    if (EqualsNoCaseAscii(FileNameWithoutExt(DataFiles[static_cast<std::size_t>(i)]), name))
      return DataFiles[static_cast<std::size_t>(i)];
  return {};
}

void TFileManager::LoadMeta(TFileItem& Row) {
  for (std::size_t k = 0; k < Row.PartCount(); ++k) {
    TFileItemSubitem& part = Row.Part(k);
    TFileItemMeta& m = part.Meta;
    try {
      if (m.FileName.empty()) {
        const std::string& video = part.Video.FileName;
        const std::string base = video.size() > 4 ? video.substr(0, video.size() - 4) : std::string();
        for (TGpsInfoConverter* reader : GpsReaders()) {
          m.FileName = reader->FindFile(base);
          if (!m.FileName.empty()) break;
        }
        if (m.FileName.empty()) m.FileName = DataFileFor(video);
        m.SideFile = !m.FileName.empty();
      }
      if (!m.FileName.empty() && !FileExists(m.FileName)) m.FileName.clear();
      if (!m.FileName.empty()) {
        std::unique_ptr<TMovingInfo> track = TMovingInfo::LoadFromFile(m.FileName, true);
        if (track) FillMeta(part, track.get());
        if (!track || (track->GetPointCount() < 2 && track->GetGsensorCount() < 2)) m.FileName.clear();
      }
    } catch (...) {
      ReportCaughtException();
    }
    if (m.FileName.empty()) {
      m.Started = 0;
      m.Finished = 0;
      m.SideFile = false;
    }
    TFileItemVideo& v = part.Video;
    if (m.HasTrack && m.Started > 0 && v.DurationKind != TDurationKind::Exact) {
      v.Duration = DaysToMs(m.Finished - m.Started);
      v.DurationKind = TDurationKind::Estimated;
    }
  }
}

void TFileManager::ReadMovHeader(TFileItem& Row) {
  for (std::size_t k = 0; k < Row.PartCount(); ++k) {
    if (Terminated_ || StopRequest) break;
    TFileItemSubitem& part = Row.Part(k);
    TFileItemVideo& v = part.Video;
    try {
      TMOVReader reader(v.FileName, true);
      if (reader.IsValid() && reader.DurationMs > 0) {
        v.DurationKind = TDurationKind::Exact;
        v.Duration = reader.DurationMs;
        reader.GetPictureSize(v.Width, v.Height);
      }
    } catch (...) {
      ReportCaughtException();
    }
    if (v.DurationKind != TDurationKind::Exact) v.DurationKind = TDurationKind::Unreadable;
    if (v.Duration > 0) {
      v.Started = v.Finished - MsToDays(v.Duration);
      if (part.Meta.Started <= 0 && part.Meta.Finished > 0) part.Meta.Started = part.Meta.Finished - MsToDays(v.Duration);
    }
  }
}

void TFileManager::FitTimesToGps(TFileItem& Row) {
  for (std::size_t k = 0; k < Row.PartCount(); ++k) {
    TFileItemSubitem& part = Row.Part(k);
    TFileItemVideo& v = part.Video;
    const TFileItemMeta& m = part.Meta;
    if (!(v.Duration > 0 && 0 < m.Started && m.Started < m.Finished)) continue;
    const double V = v.Finished - v.Started, G = m.Finished - m.Started;
    if (SpansAgree(V, G)) {
      v.Started = m.Started;
      v.Finished = m.Finished;
    } else if (v.Finished <= m.Started || m.Finished < v.Started) {
      v.Finished = m.Finished;
      v.Started = m.Finished - V;
    }
  }
}

void TFileManager::FillMeta(TFileItemSubitem& Part, const TMovingInfo* Track) {
  if (!Track) return;
  TFileItemMeta& m = Part.Meta;
  m.TrackLength = Track->GetLength();
  m.HasTrack = m.TrackLength > 0;
  m.Started = Track->GetStartTime();
  m.Finished = Track->GetEndTime();
  m.AvgSpeed = Track->GetAvgSpeed();
  m.GpsPoints = Track->GetPointCount();
  m.GsensorPoints = Track->GetGsensorCount();
}

void TFileManager::AnalyseRow(TFileItem& Row, bool WithHeader) {
  try {
    LoadMeta(Row);
    if (WithHeader) ReadMovHeader(Row);
    FitTimesToGps(Row);
  } catch (...) {
    ReportCaughtException();
  }
}

// Writes the analysis of a copy back into the listed parts of the same video
// files, wherever they are now (the GUI may have sorted, grouped or removed rows).
void TFileManager::ApplyAnalysis(const TFileItem& Analysed) {
  std::lock_guard<std::recursive_mutex> g(Lock);
  for (std::size_t k = 0; k < Analysed.PartCount(); ++k) {
    const TFileItemSubitem& a = Analysed.Part(k);
    int part = -1;
    const int row = FindByFileName(a.Video.FileName, &part);
    if (row < 0) continue;
    TFileItem& r = Items[static_cast<std::size_t>(row)];
    MakePrivate(r);
    TFileItemSubitem& p = r.Part(static_cast<std::size_t>(part));
    p.Meta = a.Meta;
    p.GpsLog = a.GpsLog;
    p.Video.Duration = a.Video.Duration;
    p.Video.DurationKind = a.Video.DurationKind;
    p.Video.Width = a.Video.Width;
    p.Video.Height = a.Video.Height;
    p.Video.Started = a.Video.Started;
    p.Video.Finished = a.Video.Finished;
    BuildSummary(r);
  }
}

void TFileManager::Preview() {
  SetStatus(Translate("Preview") + " GPS," + Translate("Video"));
  Notify();
  LowerPriority();
  // The analysis follows video paths, not indexes: the GUI may reorder rows.
  std::vector<std::string> paths;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (const TFileItem& r : Items)
      for (std::size_t k = 0; k < r.PartCount(); ++k) paths.push_back(r.Part(k).Video.FileName);
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (Terminated_ || StopRequest) break;
    if (!AnalysePart(paths[i], true)) continue;
    SetStatus(Translate("Preview") + " " +
              std::to_string(RoundHalfEven(static_cast<Extended>(i + 1) / static_cast<Extended>(paths.size()) * 100)) + "%");
    Notify();
  }
}

namespace {
double Overlap(TDateTime AS, TDateTime AF, TDateTime BS, TDateTime BF) {
  if (AS <= 0 || BS <= 0 || AS >= AF || BS >= BF) return 0;
  return std::min(AF, BF) - std::max(AS, BS);
}
}  // namespace

void TFileManager::AssociateGpsLogs() {
  struct TTie {
    std::string Video;
    TGPSLogFileItem Log;
  };
  std::vector<TTie> ties;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (const TFileItem& r : Items)
      for (std::size_t k = 0; k < r.PartCount(); ++k) {
        const TFileItemSubitem& p = r.Part(k);
        if (!p.GpsLog.FileName.empty()) continue;
        int best = -1;
        double bestOverlap = 0;
        for (int l = 0; l < GpsLogCount; ++l) {
          const TGPSLogFileItem& log = GpsLogs[static_cast<std::size_t>(l)];
          if (log.FileName == p.Meta.FileName) continue;
          const double o = Overlap(p.Video.Started, p.Video.Finished, log.Started, log.Finished);
          if (o > bestOverlap) {
            bestOverlap = o;
            best = l;
          }
        }
        if (best >= 0) ties.push_back({p.Video.FileName, GpsLogs[static_cast<std::size_t>(best)]});
      }
  }
  std::vector<std::string> marked;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (const TTie& t : ties) {
      int part = -1;
      const int row = FindByFileName(t.Video, &part);
      if (row < 0) continue;
      TFileItem& r = Items[static_cast<std::size_t>(row)];
      MakePrivate(r);
      TFileItemSubitem& p = r.Part(static_cast<std::size_t>(part));
      if (!p.Meta.FileName.empty()) {
        p.GpsLog = t.Log;
        BuildSummary(r);  // a one-part row's summary is a copy of the part
      } else {
        p.Meta.FileName = t.Log.FileName;
        p.Meta.SideFile = false;
        marked.push_back(t.Video);
      }
    }
  }
  for (const std::string& video : marked) {
    if (Terminated_) break;
    if (!AnalysePart(video, false)) continue;
  }
}

bool TFileManager::AnalysePart(const std::string& Video, bool WithHeader) {
  TFileItem copy;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    int part = -1;
    const int row = FindByFileName(Video, &part);
    if (row < 0) return false;
    copy.Files = std::make_shared<TFileItemParts>(1, Items[static_cast<std::size_t>(row)].Part(static_cast<std::size_t>(part)));
  }
  AnalyseRow(copy, WithHeader);
  ApplyAnalysis(copy);
  return true;
}

int TFileManager::FindByFileName(const std::string& FileName, int* PartIndex) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  if (PartIndex) *PartIndex = -1;
  if (!Paths_.count(FileName)) return -1;
  for (std::size_t i = 0; i < Items.size(); ++i)
    for (std::size_t k = 0; k < Items[i].PartCount(); ++k)
      if (Items[i].Part(k).Video.FileName == FileName) {
        if (PartIndex) *PartIndex = static_cast<int>(k);
        return static_cast<int>(i);
      }
  if (PartIndex) *PartIndex = -1;
  return -1;
}

// ---- rows and view -------------------------------------------------------------------

void TFileManager::GetItem(int Index, TFileItem& Item) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  if (Index < 0 || Index >= static_cast<int>(Items.size())) {
    Item = EmptyFileItem;
    return;
  }
  Item = Items[static_cast<std::size_t>(Index)];
}

void TFileManager::AddFile(const std::string& FileName, TFileItem& Item) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    const int row = FindByFileName(FileName);
    if (row >= 0) {
      Item = Items[static_cast<std::size_t>(row)];
      return;
    }
  }
  TDirEntry e;
  if (!ReadDirEntry(FileName, e)) return;
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  TFileItem copy;
  {
    // By path: the worker may sort or append rows at any time.
    std::lock_guard<std::recursive_mutex> g(Lock);
    const int listed = FindByFileName(FileName);  // the search may have found it meanwhile
    if (listed >= 0) {
      Item = Items[static_cast<std::size_t>(listed)];
      return;
    }
    const int index = NewItem(FileName, nullptr);
    copy.Files = std::make_shared<TFileItemParts>(1, Items[static_cast<std::size_t>(index)].Part(0));
  }
  AnalyseRow(copy, true);
  ApplyAnalysis(copy);
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    const int row = FindByFileName(FileName);
    if (row >= 0) Item = Items[static_cast<std::size_t>(row)];
  }
  Notify();
}

bool TFileManager::AddFolder(const std::string& Folder) {
  std::size_t before;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    before = Items.size();
  }
  ScanFolder(Folder, 0);
  std::vector<std::string> paths;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (std::size_t i = before; i < Items.size(); ++i)
      for (std::size_t k = 0; k < Items[i].PartCount(); ++k) paths.push_back(Items[i].Part(k).Video.FileName);
  }
  for (const std::string& path : paths) {
    if (!AnalysePart(path, true)) continue;
  }
  SetStatus("");
  Notify();
  return !paths.empty();
}

int TFileManager::GetCount() const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  if (Items.empty() && !Status.empty()) return 1;
  return static_cast<int>(Items.size());
}

void TFileManager::FillListItem(TListItem& Item) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  const int i = Item.Index;
  if (i == 0 && !Status.empty()) {
    Item.Caption = Items.empty() ? std::string() : Items[0].Summary.Video.Name;
    Item.SubItems = {". . . " + Status + " . . ."};
    Item.ImageIndex = -1;
    Item.SubItemImages = {-1};
    return;
  }
  if (i < 0 || i >= static_cast<int>(Items.size())) return;
  const TFileItem& r = Items[static_cast<std::size_t>(i)];
  const TFileItemSubitem& s = r.Summary;
  Item.Caption = s.Video.Name;
  Item.SubItems = {r.DurationText, r.DateTimeText, r.TrackText, r.SpeedText, s.Video.FileName, r.SizeText, r.PictureText};
  Item.ImageIndex = s.Video.Locked == 2 ? 2 : (s.Video.Locked == 1 ? 0 : -1);
  Item.SubItemImages.assign(7, -1);
  if (s.Video.DurationKind == TDurationKind::Unreadable) Item.SubItemImages[0] = 3;
  if (s.Meta.HasTrack) Item.SubItemImages[2] = 4;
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
      r = c < 0 ? -1 : (c > 0 ? 1 : 0);
      break;
    }
    case 1: r = a.Duration < b.Duration ? -1 : (a.Duration > b.Duration ? 1 : 0); break;
    case 2: r = Compare3(a.Started, b.Started); break;
    case 3: r = Compare3(static_cast<double>(A.Summary.Meta.TrackLength), static_cast<double>(B.Summary.Meta.TrackLength)); break;
    case 4: r = Compare3(static_cast<double>(A.Summary.Meta.AvgSpeed), static_cast<double>(B.Summary.Meta.AvgSpeed)); break;
    case 5: {
      const int c = a.FileName.compare(b.FileName);
      r = c < 0 ? -1 : (c > 0 ? 1 : 0);
      break;
    }
    case 6: r = a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0); break;
    case 7: {
      const std::int64_t sa = std::int64_t(a.Width) + a.Height, sb = std::int64_t(b.Width) + b.Height;
      r = sa < sb ? -1 : (sa > sb ? 1 : 0);
      break;
    }
    default: r = 0;
  }
  return SortDescending ? -r : r;
}

void TFileManager::SortLocked() {
  // Stable, over a total order (NaN lowest): the standard sorts need one.
  std::stable_sort(Items.begin(), Items.end(),
                   [this](const TFileItem& A, const TFileItem& B) { return CompareItems(A, B) < 0; });
}

void TFileManager::Sort() {
  std::lock_guard<std::recursive_mutex> g(Lock);
  SortLocked();
}

void TFileManager::SetSortColumn(int Column) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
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

void TFileManager::SetLocked(int Index, bool Locked) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    if (Index < 0 || Index >= static_cast<int>(Items.size())) return;
    TFileItem& r = Items[static_cast<std::size_t>(Index)];
    MakePrivate(r);
    for (std::size_t k = 0; k < r.PartCount(); ++k) {
      r.Part(k).Video.Locked = Locked ? 1 : 0;
      (void)SetReadOnly(r.Part(k).Video.FileName, Locked);
    }
    BuildSummary(r);
  }
  Notify();
}

std::vector<std::string> TFileManager::FilesToDelete(const TFileItem& Item) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  std::vector<std::string> out;
  std::set<std::string> deleting;
  for (std::size_t k = 0; k < Item.PartCount(); ++k) deleting.insert(Item.Part(k).Video.FileName);
  for (std::size_t k = 0; k < Item.PartCount(); ++k) {
    const TFileItemSubitem& p = Item.Part(k);
    const std::string& meta = p.Meta.FileName;
    bool keep = meta.empty() || !p.Meta.SideFile || meta == p.Video.FileName;
    // A trip log or a file another listed recording still uses stays.
    for (int l = 0; !keep && l < GpsLogCount; ++l) keep = GpsLogs[static_cast<std::size_t>(l)].FileName == meta;
    for (std::size_t i = 0; !keep && i < Items.size(); ++i)
      for (std::size_t q = 0; !keep && q < Items[i].PartCount(); ++q) {
        const TFileItemSubitem& o = Items[i].Part(q);
        if (!deleting.count(o.Video.FileName) && (o.Meta.FileName == meta || o.GpsLog.FileName == meta)) keep = true;
      }
    if (!keep && std::find(out.begin(), out.end(), meta) == out.end()) out.push_back(meta);
    out.push_back(p.Video.FileName);
  }
  return out;
}

void TFileManager::DeleteFromDisk(const TFileItem& Item) {
  for (const std::string& f : FilesToDelete(Item)) DeleteFileForced(f);
  RemoveFromList(Item);
}

void TFileManager::RemoveFromList(const TFileItem& Item) {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (std::size_t i = 0; i < Items.size(); ++i)
      if (Items[i].Summary.Video.FileName == Item.Summary.Video.FileName) {
        ForgetPaths(Items[i]);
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
    copy.Part(k).Meta = EmptyFileItem.Summary.Meta;
    copy.Part(k).Meta.FileName = FileName;
  }
  LoadMeta(copy);
  std::unique_ptr<TMovingInfo> track;
  try {
    track = TMovingInfo::LoadFromFile(FileName, true);
  } catch (...) {
    ReportCaughtException();
  }
  if (track) {
    const double V = copy.Summary.Video.Finished - copy.Summary.Video.Started;
    const double G = track->GetEndTime() - track->GetStartTime();
    const bool farApart = std::fabs(copy.Summary.Video.Finished - track->GetEndTime()) > (V + G) / 20;
    if ((SpansAgree(V, G) && farApart) || track->GetStartTime() > copy.Summary.Video.Finished ||
        track->GetEndTime() < copy.Summary.Video.Started) {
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
    StopRequest = true;
    if (!Status.empty()) return;  // the search drops the rows when it ends
    ClearRows();
  }
  Notify();
  StopRequest = false;
}

void TFileManager::RefreshTexts() {
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    KmText = Translate("Kmeters");
    MiText = Utf8Prefix(Translate("Miles"), 2);
    for (TFileItem& r : Items) BuildSummary(r);
  }
  Notify();
}

void TFileManager::BuildSummary(TFileItem& Row) {
  if (Terminated_) return;
  std::lock_guard<std::recursive_mutex> g(Lock);
  MakePrivate(Row);
  Summarise(Row);
}

void TFileManager::Summarise(TFileItem& Row) {
  if (Terminated_) return;
  TFileItemParts& parts = *Row.Files;
  std::stable_sort(parts.begin(), parts.end(),
                   [](const TFileItemSubitem& A, const TFileItemSubitem& B) { return A.Video.Started < B.Video.Started; });
  TFileItemSubitem& s = Row.Summary;
  if (parts.size() == 1) {
    s = parts[0];
  } else {
    s = EmptyFileItem.Summary;
    s.Video.DurationKind = TDurationKind::Exact;
    std::string name;
    Extended pending = -99;
    int locked = 0;
    Extended T = 0;
    std::set<std::string> counted;
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const TFileItemSubitem& p = parts[k];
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
  if (!(span > 0)) span = 1;
  const double S = s.Video.Started;
  for (TFileItemSubitem& p : parts) {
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
  const TFileItemSubitem& s = Row.Summary;
  Row.DateTimeText.clear();
  if (s.Video.Started > 0) {
    // Rounded to the minute as a whole, so 23:59:40 reads as 00:00 of the next day.
    const double T = std::nearbyint((s.Video.Started + DisplayTimeShift.load()) * 1440.0) / 1440.0;
    const double day = std::floor(T);
    const std::int64_t M = std::llround((T - day) * 1440.0);
    const std::string time = " " + IntToStr2(M / 60) + ":" + IntToStr2(M % 60);
    const double today = std::floor(Today());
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
    if (t.size() > 3) t.insert(t.size() - 3, "`");
    Row.SizeText = t;
  }
  Row.PictureText = (s.Video.Width != 0 || s.Video.Height != 0)
                        ? std::to_string(s.Video.Width) + "x" + std::to_string(s.Video.Height)
                        : std::string();
  const bool british = BritishUnits.load();
  Extended L = s.Meta.TrackLength / 1000;
  if (british) L /= 1.609344L;
  std::string track;
  if (L > 100)
    track = std::to_string(RoundHalfEven(L));
  else if (L > 2)
    track = FloatToStrDot(1, true, L);
  else if (s.Meta.TrackLength > 0)
    track = FloatToStrDot(2, true, L);
  Row.TrackText = track.empty() ? track : track + (british ? MiText : KmText);
  Extended S = s.Meta.AvgSpeed;
  if (british) S /= 1.609344L;
  if (S >= 100)
    Row.SpeedText = std::to_string(RoundHalfEven(S));
  else if (S > 0)
    Row.SpeedText = FloatToStrDot(1, true, S);
  else
    Row.SpeedText.clear();
}

// ---- grouping ------------------------------------------------------------------------------------

namespace {

struct TSpan {
  double S = 0, F = 0;
  std::int64_t Duration = 0;
};

double SpanDistance(const TSpan& A, const TSpan& B) {
  const double aS = A.S, aF = A.F, bS = B.S, bF = B.F;
  if (aS >= aF || bS >= bF || aS <= 0 || bS <= 0) return 1;
  const double tol = 5 * kSecond;
  if (bS >= aS - tol && bF <= aF + tol) return 1;  // B within A
  if (aS >= bS - tol && aF <= bF + tol) return 1;  // A within B
  if (0 < bS && bS <= aF && aF <= bF) return (aF - bS) / (bF - bS) * 2 / 240;
  if (0 < aS && aS <= bF && bF <= aF) return (bF - aS) / (bF - bS) * 2 / 240;
  double D = 1;
  if (aF > 0) D = std::min(D, std::fabs(aF - bS));
  if (bF > 0) D = std::min(D, std::fabs(bF - aS));
  return D;
}

TSpan SpanOf(const TFileItem& R) { return {R.Summary.Video.Started, R.Summary.Video.Finished, R.Summary.Video.Duration}; }

}  // namespace

double TFileManager::GroupDistance(int A, int B) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  const int n = static_cast<int>(Items.size());
  if (A == B || A < 0 || B < 0 || A >= n || B >= n) return 1;
  return SpanDistance(SpanOf(Items[static_cast<std::size_t>(A)]), SpanOf(Items[static_cast<std::size_t>(B)]));
}

void TFileManager::AutoGroup() {
  // The joins are planned on the rows' spans outside the lock, replaying the
  // greedy pass exactly (a joined row's span is the union of its parts', its
  // duration their sum; a merged row's slot takes the last row), and applied
  // under the lock in one short step with one summary per group.
  std::vector<TSpan> spans;
  std::vector<const TFileItemParts*> ids;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (const TFileItem& r : Items) {
      spans.push_back(SpanOf(r));
      ids.push_back(r.Files.get());
    }
  }
  std::vector<int> order(spans.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int>(k);
  std::vector<std::vector<int>> joined(spans.size());
  int i = 0;
  while (i < static_cast<int>(order.size()) - 1 && !Terminated_) {
    const TSpan& a = spans[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    int best = -1;
    double bestDistance = 1;
    for (int j = i + 1; j < static_cast<int>(order.size()); ++j) {
      const double d = SpanDistance(a, spans[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])]);
      if (d < bestDistance) {
        bestDistance = d;
        best = j;
      }
    }
    if (best >= 0 && (bestDistance < 1.0 / 240 || bestDistance < MsToDays(a.Duration) * 0.25)) {
      const int t = order[static_cast<std::size_t>(i)], m = order[static_cast<std::size_t>(best)];
      TSpan& ts = spans[static_cast<std::size_t>(t)];
      const TSpan& ms = spans[static_cast<std::size_t>(m)];
      ts.S = std::min(ts.S, ms.S);
      ts.F = std::max(ts.F, ms.F);
      ts.Duration += ms.Duration;
      joined[static_cast<std::size_t>(t)].push_back(m);
      order[static_cast<std::size_t>(best)] = order.back();
      order.pop_back();
    } else {
      ++i;
    }
  }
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
        if (merged == at.end() || gone[merged->second] || merged->second == target->second) continue;
        const TFileItemParts& mp = *Items[merged->second].Files;
        parts->insert(parts->end(), mp.begin(), mp.end());
        gone[merged->second] = true;
      }
      row.Files = parts;
      Summarise(row);
    }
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
      std::sort(merged.begin(), merged.end(), std::greater<int>());
      TFileItem targetRow = std::move(Items[static_cast<std::size_t>(target)]);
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
  const TFileItemParts parts = *Items[Index].Files;
  for (std::size_t k = 1; k < parts.size(); ++k) {
    TFileItem row = EmptyFileItem;
    row.Files = std::make_shared<TFileItemParts>(1, parts[k]);
    BuildSummary(row);
    Items.push_back(std::move(row));
  }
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
    for (int i = static_cast<int>(Items.size()) - 1; i >= 0; --i)
      if (Items[static_cast<std::size_t>(i)].PartCount() >= 2) SplitRowLocked(static_cast<std::size_t>(i));
    SortLocked();
  }
  Notify();
}

}  // namespace kamvor
