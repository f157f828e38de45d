// The search for recordings: the roots of the automatic search, the walk of a
// folder tree and the rows it adds, and the files and folders added by hand.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include "foundation/UnitDirHandle.h"
#include "foundation/UnitException.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "recordings/UnitFileManager.h"
#include "recordings/UnitFileManagerPrivate.h"

namespace kamvor {

using namespace file_manager_detail;

namespace {

// A file's creation and change times are the recording's span only when the
// change comes after the creation and within this time.
constexpr double kMaxRecordingSpan = 1.0 / 6;  // 4 hours
// A GPS log's creation time is kept when its span is within this; else the
// start is estimated from its size: one line of about kLogLineBytes every
// kLogLineSeconds.
constexpr double kMaxLogSpan = 2;  // days
constexpr std::int64_t kLogLineBytes = 58;
constexpr std::int64_t kLogLineSeconds = 2;
// How deep the search enters below a root.
constexpr int kMaxSearchDepth = 3;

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

bool ReadDirEntry(const std::string& FileName, TDirEntry& Entry) {
  struct statx stx {};
  if (::statx(AT_FDCWD, FileName.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return false;
  Entry.Size = static_cast<std::int64_t>(stx.stx_size);
  Entry.ReadOnly = (stx.stx_mode & 0222) == 0;
  Entry.Created = (stx.stx_mask & STATX_BTIME) ? FromStatxTime(stx.stx_btime) : 0;
  Entry.Modified = FromStatxTime(stx.stx_mtime);
  return true;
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

// How one walk goes. The automatic search stays on the file system of the
// folder it starts in, follows no folder links and leaves the Desktop out. A
// folder the user chose is walked wherever it leads: through folder links (under
// the folder's real path) and into other file systems, each folder once at the
// shallowest depth it is reached, so a link loop ends.
struct TFileManager::TScanWalk {
  bool ByHand = false;
  std::optional<std::uint64_t> Device;
  std::map<std::pair<std::uint64_t, std::uint64_t>, int> Entered;  // (device, inode) -> depth
};

void TFileManager::ScanFolder(std::string Folder, int Depth) {
  TScanWalk walk;
  struct stat st {};
  if (::stat(Folder.c_str(), &st) == 0) walk.Device = st.st_dev;
  ScanTree(std::move(Folder), Depth, walk);
}

void TFileManager::ScanChosenFolder(std::string Folder) {
  TScanWalk walk;
  walk.ByHand = true;
  ScanTree(std::move(Folder), 0, walk);
}

void TFileManager::ScanTree(std::string Folder, int Depth, TScanWalk& Walk) {
  if (Folder.empty() || Folder.back() != '/') Folder += '/';
  SetStatus(Translate("Searching") + " - " + Folder);
  if (Terminated_ || StopRequest || Depth > kMaxSearchDepth) return;
  if (!Walk.ByHand && SearchSkips(Folder)) return;
  TDirHandle dir = OpenDir(Folder);
  if (!dir) return;
  if (Walk.ByHand) {
    struct stat st {};
    if (::fstat(::dirfd(dir.get()), &st) != 0) return;
    const auto [at, first] = Walk.Entered.try_emplace({st.st_dev, st.st_ino}, Depth);
    if (!first) {
      if (at->second <= Depth) return;  // walked already, as deep or deeper
      at->second = Depth;
    }
  }
  bool found = false;
  try {
    const std::string lowerFolder = LowerAscii(Folder);
    const bool logFolder = (lowerFolder.find("log") != std::string::npos || lowerFolder.find("gps") != std::string::npos) &&
                           lowerFolder.find("/nandlog/") == std::string::npos;
    std::vector<std::string> subfolders;
    const int fd = ::dirfd(dir.get());
    while (!Terminated_ && !StopRequest) {
      struct dirent* e = ::readdir(dir.get());
      if (!e) break;
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = Folder + name;
      struct statx stx {};
      if (::statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) continue;
      if (S_ISLNK(stx.stx_mode)) {
        // Links to files count. The automatic search follows no folder link (loops,
        // other disks); a chosen folder's links are walked under their real path.
        if (::statx(fd, e->d_name, 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) continue;
        if (S_ISDIR(stx.stx_mode)) {
          if (!Walk.ByHand) continue;
          char real[PATH_MAX];
          if (!::realpath(path.c_str(), real)) continue;
          path = real;
        } else if (!S_ISREG(stx.stx_mode)) {
          continue;
        }
      }
      if (S_ISDIR(stx.stx_mode)) {
        if (name.rfind(".Trash-", 0) == 0 || name == ".Trashes") continue;  // files deleted in a file manager
        if (Walk.Device && ::makedev(stx.stx_dev_major, stx.stx_dev_minor) != *Walk.Device) continue;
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
        AddDataFile(path);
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
    dir.reset();
    // Folders are entered in directory order, after the files of this one.
    for (const std::string& sub : subfolders) {
      if (Terminated_ || StopRequest) break;
      if (found) {
        found = false;
        Notify();
      }
      ScanTree(sub, Depth + 1, Walk);
    }
  } catch (...) {
    ReportCaughtException();
  }
  if (found) Notify();
}

void TFileManager::AddDataFile(const std::string& FileName) {
  std::lock_guard<std::recursive_mutex> g(Lock);
  if (!Collected_.insert(FileName).second) return;  // a folder walked again
  if (DataFileCount >= static_cast<int>(DataFiles.size())) DataFiles.resize(DataFiles.size() * 2 + 1);
  // The first .dat of a name (ignoring case) is the one a recording takes.
  DataFileIndex_.try_emplace(LowerAscii(FileNameWithoutExt(FileName)), DataFileCount);
  DataFiles[static_cast<std::size_t>(DataFileCount++)] = FileName;
}

void TFileManager::AddGpsLog(const std::string& FileName, const TDirEntry& Entry) {
  TGPSLogFileItem log;
  log.FileName = FileName;
  log.Started = Entry.Created;
  log.Finished = Entry.Modified;
  const double span = log.Finished - log.Started;
  if (span < 0 || span > kMaxLogSpan)
    log.Started = log.Finished - static_cast<double>((std::max<std::int64_t>(Entry.Size, 0) / kLogLineBytes) * kLogLineSeconds) * kSecond;
  std::lock_guard<std::recursive_mutex> g(Lock);
  if (!Collected_.insert(FileName).second) return;  // a folder walked again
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
  if (!(v.Started < v.Finished && v.Finished <= v.Started + kMaxRecordingSpan)) v.Started = 0;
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
  ScanChosenFolder(Folder);
  std::vector<std::string> paths;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (std::size_t i = before; i < Items.size(); ++i)
      for (std::size_t k = 0; k < Items[i].PartCount(); ++k) paths.push_back(Items[i].Part(k).Video.FileName);
  }
  {
    const TSideFileScan scan;  // each folder listed once for all the side-file lookups
    for (const std::string& path : paths) {
      if (!AnalysePart(path, true)) continue;
    }
  }
  SetStatus("");
  Notify();
  return !paths.empty();
}

}  // namespace kamvor
