// Recorder-card queries on Linux: mounts from mountinfo, the disk behind a
// mount from sysfs (removable flag, bus), sizes from statvfs.
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/UnitUtils.h"

namespace kamvor {

namespace {

// Function-local statics are built on first use, so the lock and the roots also work when called
// during the start-up of another module.
std::mutex& RootsLock() {
  static std::mutex m;
  return m;
}

// The caller must hold RootsLock for as long as it uses the returned reference.
TSystemRoots& Roots() {
  static TSystemRoots r;
  return r;
}

// USER wins when it is set and not empty, then the passwd entry of the real user id; an empty
// result leaves SystemRoots without default media folders.
std::string UserName() {
  if (const char* u = std::getenv("USER"); u && *u) return u;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_name;
  return {};
}

// Mount points escape blanks, tabs, newlines and backslashes as \ooo.
std::string DecodeMountField(const std::string& S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    // The first digit stops at 3 so that the value fits a byte: \377 is 3*64 + 7*8 + 7 = 255, and
    // \040 is 4*8 = 32, a blank. A backslash without three such digits after it is copied as it
    // stands.
    if (S[i] == '\\' && i + 3 < S.size() + 0 && S[i + 1] >= '0' && S[i + 1] <= '3' && S[i + 2] >= '0' &&
        S[i + 2] <= '7' && S[i + 3] >= '0' && S[i + 3] <= '7') {
      out += static_cast<char>((S[i + 1] - '0') * 64 + (S[i + 2] - '0') * 8 + (S[i + 3] - '0'));
      i += 3;
    } else {
      out += S[i];
    }
  }
  return out;
}

// A file that cannot be opened gives the same empty text as an empty first line; DiskDir relies on
// this to test for the "partition" file.
std::string ReadLine(const std::string& FileName) {
  std::ifstream f(FileName);
  std::string line;
  std::getline(f, line);
  return line;
}

std::string RealPath(const std::string& Path) {
  // With a null buffer realpath allocates the result, which has to be released with free.
  char* r = ::realpath(Path.c_str(), nullptr);
  if (!r) return {};
  std::string out(r);
  std::free(r);
  return out;
}

// The sysfs folder of the whole disk behind a mount ('' when unknown).
std::string DiskDir(const TMountInfo& M, const TSystemRoots& R) {
  // The major:minor entry is a link into the device tree, so the resolved path shows the bus and
  // the disk name that the callers search for. File systems without a block device have no entry
  // and give ''.
  std::string dev = RealPath(R.SysDir + "/dev/block/" + std::to_string(M.Major) + ":" + std::to_string(M.Minor));
  if (dev.empty()) return {};
  // A partition's folder holds a "partition" file; its disk is the parent.
  if (!ReadLine(dev + "/partition").empty()) dev = std::string(ExtractFileDir(dev));
  return dev;
}

// Matches the mount point exactly, unlike FindMount. Mount must come in with an empty MountPoint,
// because that field alone tells whether anything was found.
bool MountOf(const std::string& Drive, TMountInfo& Mount) {
  std::string d = Drive;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  for (const TMountInfo& m : ReadMounts())
    if (m.MountPoint == d) Mount = m;  // the last mount over a point is the visible one
  return !Mount.MountPoint.empty();
}

// Strictly below: a folder is not under itself, and the '/' test keeps /media/ab from counting as
// under /media/a. The folder "/" matches no ordinary path, so FindMount tests it separately.
bool Under(const std::string& Path, const std::string& Folder) {
  std::string f = Folder;
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  return Path.size() > f.size() && Path.compare(0, f.size(), f) == 0 && Path[f.size()] == '/';
}

}  // namespace

TSystemRoots SystemRoots() {
  TSystemRoots r;
  {
    std::lock_guard<std::mutex> g(RootsLock());
    // Defaults are filled into this copy only, so the stored roots stay empty and later calls read
    // the environment again.
    r = Roots();
  }
  if (r.HomeDir.empty()) {
    if (const char* h = std::getenv("HOME"); h && *h) r.HomeDir = h;
  }
  if (r.MediaDirs.empty()) {
    const std::string user = UserName();
    if (!user.empty()) r.MediaDirs = {"/media/" + user, "/run/media/" + user};
  }
  return r;
}

TSystemRoots SetSystemRoots(TSystemRoots NewRoots) {
  std::lock_guard<std::mutex> g(RootsLock());
  // After the swap the parameter holds the previous roots without filled-in defaults; passing them
  // back restores the earlier state exactly.
  std::swap(Roots(), NewRoots);
  return NewRoots;
}

std::vector<TMountInfo> ReadMounts() {
  const TSystemRoots r = SystemRoots();
  std::ifstream f(r.ProcDir + "/self/mountinfo");
  std::vector<TMountInfo> out;
  std::string line;
  while (std::getline(f, line)) {
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::istringstream in(line);
    std::string id, parent, devno, root, point;
    if (!(in >> id >> parent >> devno >> root >> point)) continue;
    std::string word;
    // The number of optional fields varies, so words are skipped up to the lone "-". Without one
    // the stream runs out and the next read drops the line.
    while (in >> word && word != "-") {
    }
    TMountInfo m;
    if (!(in >> m.FsType)) continue;
    in >> m.Source;
    const std::size_t colon = devno.find(':');
    if (colon == std::string::npos) continue;
    // strtoul stops at the colon: "8:17" gives major 8 here and minor 17 below.
    m.Major = static_cast<unsigned>(std::strtoul(devno.c_str(), nullptr, 10));
    m.Minor = static_cast<unsigned>(std::strtoul(devno.c_str() + colon + 1, nullptr, 10));
    // Decoded only after the line is split, since a decoded blank would break a field in two.
    m.Root = DecodeMountField(root);
    m.MountPoint = DecodeMountField(point);
    m.Source = DecodeMountField(m.Source);
    out.push_back(std::move(m));
  }
  return out;
}

bool FindMount(const std::string& Path, TMountInfo& Mount) {
  bool found = false;
  std::size_t best = 0;
  for (const TMountInfo& m : ReadMounts()) {
    const bool holds = m.MountPoint == "/" || Path == m.MountPoint || Under(Path, m.MountPoint);
    // The longest mount point wins, and on equal length the later one, which covers the earlier.
    // Paths are compared as text, so links are not resolved.
    if (holds && (!found || m.MountPoint.size() >= best)) {
      Mount = m;
      best = m.MountPoint.size();
      found = true;
    }
  }
  return found;
}

bool IsNetworkFileSystem(const std::string& T) {
  return T.rfind("nfs", 0) == 0 || T == "cifs" || T == "smb3" || T == "smbfs" || T == "fuse.sshfs" || T == "9p" ||
         T == "davfs" || T == "fuse.davfs2" || T == "afs" || T == "ceph" || T == "glusterfs" || T == "fuse.glusterfs";
}

bool IsUsbBus(const std::string& Drive) {
  TMountInfo m;
  if (!MountOf(Drive, m)) return false;
  const std::string disk = DiskDir(m, SystemRoots());
  return disk.find("/usb") != std::string::npos;
}

bool DiskSpace(const std::string& Root, std::int64_t& FreeBytes, std::int64_t& TotalBytes) {
  struct statvfs s {};
  if (::statvfs(Root.c_str(), &s) != 0) return false;
  // f_bavail leaves out blocks reserved for root. Both counts are in f_frsize units and are
  // widened before multiplying, so 1000 blocks of 4096 give 4096000 bytes.
  FreeBytes = static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize);
  TotalBytes = static_cast<std::int64_t>(s.f_blocks) * static_cast<std::int64_t>(s.f_frsize);
  return true;
}

int DriveState(const std::string& Drive) {
  try {
    TMountInfo m;
    if (!MountOf(Drive, m)) return 0;
    const std::string disk = DiskDir(m, SystemRoots());
    // A reader can stay mounted after its medium is gone; the disk then reports size 0, which is
    // checked before the folder is opened.
    if (!disk.empty() && ReadLine(disk + "/size") == "0") return 0;
    DIR* d = ::opendir(Drive.c_str());
    if (!d) return 1;
    int state = 2;
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") {
        state = 3;
        break;
      }
    }
    ::closedir(d);
    return state;
  } catch (...) {
    return 1;
  }
}

bool IsRecorderCard(const std::string& Drive) {
  TMountInfo m;
  // A root other than "/" is a bind mount or subvolume, which shows only part of a file system.
  if (!MountOf(Drive, m) || m.Root != "/") return false;
  const TSystemRoots r = SystemRoots();
  const std::string disk = DiskDir(m, r);
  if (disk.empty()) return false;
  const bool removable = ReadLine(disk + "/removable") == "1";
  bool card = removable && disk.find("/usb") != std::string::npos;
  if (!card && std::string(ExtractFileName(disk)).rfind("mmcblk", 0) == 0) {
    // SD cards in built-in readers are not "removable" disks; take them when
    // the desktop mounted them for the user.
    for (const std::string& media : r.MediaDirs) card = card || Under(m.MountPoint, media);
  }
  if (!card) return false;
  const int state = DriveState(Drive);
  // State 1, an unreadable folder, is refused along with 0; an empty card passes.
  if (state != 2 && state != 3) return false;
  std::int64_t freeBytes = 0, total = 0;
  return DiskSpace(Drive, freeBytes, total) && total > 0;
}

std::vector<std::string> RecorderCards() {
  std::vector<std::string> out;
  std::vector<std::pair<unsigned, unsigned>> seen;
  for (const TMountInfo& m : ReadMounts()) {
    if (m.Root != "/") continue;
    const std::pair<unsigned, unsigned> dev{m.Major, m.Minor};
    bool dup = false;
    for (const auto& s : seen) dup = dup || s == dev;
    if (dup) continue;
    if (IsRecorderCard(m.MountPoint)) {
      // Recorded only once accepted, so a device whose first mount point is refused can still be
      // listed through a later one. Partitions of one disk have different minors and are listed
      // separately.
      seen.push_back(dev);
      out.push_back(m.MountPoint);
    }
  }
  return out;
}

std::string SpecialFolderPath(int CSIDL) {
  if (CSIDL != CSIDL_DESKTOPDIRECTORY) return {};
  const std::string home = SystemRoots().HomeDir;
  if (home.empty()) return {};
  std::string config = home + "/.config";
  // A relative XDG_CONFIG_HOME is ignored.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') config = x;
  // Read only a regular file: a hand-made FIFO here would block the search.
  const std::string dirs = config + "/user-dirs.dirs";
  struct stat st {};
  // A missing file, or one over 1 MiB, reads as empty text and leads to the fallback at the end.
  std::istringstream f(::stat(dirs.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? ReadFileText(dirs, 1 << 20) : "");
  std::string line;
  while (std::getline(f, line)) {
    const std::string key = "XDG_DESKTOP_DIR=";
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With home /home/user, "$HOME/Desk" drops its first five characters and becomes
    // /home/user/Desk.
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    // An entry that is not an absolute path is passed over and the search goes on; the first
    // usable one is returned.
    if (!v.empty() && v.front() == '/') {
      while (v.size() > 1 && v.back() == '/') v.pop_back();
      return v;
    }
  }
  return home + "/Desktop";
}

}  // namespace kamvor
