/*
 * Reads a card's configuration file whole, turns five of its bytes into editor fields, puts edited
 * fields back into the same bytes and lists the cards with their labels. Load finds the file's
 * name and passes it to LoadFile, whose TFile carries the bytes and how the read went. Interpret
 * and Apply then work on a byte string alone, without touching the disk. ChangedOnDisk reads again
 * and compares with the earlier TFile, so it belongs before Save, which writes to the path kept
 * there. The card list is separate: ListCards asks VolumeLabel for each card, and CardText only
 * formats.
 */
#include "tools/UnitSetupCfg.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cctype>
#include <cstring>

#include "foundation/UnitException.h"
#include "foundation/UnitUtils.h"

namespace kamvor::SetupCfg {

const TPreset kPresets[PresetCount] = {
    {"1080P   1920x1080   30fps", 5},
    {"1080P   1440x1080   30fps", 11},
    {" 720P   1280x720    30fps", 17},
    {" WVGA    848\xD1\x85" "480    60fps", 25},
    {" WVGA    848\xD1\x85" "480    30fps", 27},
    {"  VGA    640x480    30fps", 29},
    {" QVGA    320x240    30fps", 31},
};

// Bytes 0..10 and 124..127 are set, the rest stay zero. Interpret reads the result as preset 0
// (code 5), zone item 16 (GMT+4) and three zero G-sensor values.
std::string DefaultConfig() {
  std::string b(128, '\0');
  const unsigned char head[11] = {0x0E, 0x01, 0x52, 0x50, 0xF1, 0x01, 0x05, 0x04, 0x00, 0x00, 0x00};
  const unsigned char tail[4] = {0x50, 0x0E, 0x05, 0x53};
  std::copy(std::begin(head), std::end(head), b.begin());
  std::copy(std::begin(tail), std::end(tail), b.begin() + 124);
  return b;
}

std::string ZoneCaption(int Item) {
  const int zone = Item - 12;
  return "GMT" + std::string(zone >= 0 ? "+" : "") + std::to_string(zone);
}

TFields Interpret(std::string_view Bytes) {
  TFields f;
  if (Bytes.size() < MinSize) return f;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(Bytes[i]); };
  f.FrameCode = at(6);
  f.FrameItem = CustomItem;
  // A stored code one below a preset's also selects it: 4 and 5 both give item 0. The preset codes
  // are odd, so at most one can match. FrameCode keeps the byte as stored.
  for (int i = 0; i < PresetCount; ++i)
    if (kPresets[i].Code == f.FrameCode || kPresets[i].Code == f.FrameCode + 1) {
      f.FrameItem = i;
      break;
    }
  // The byte is signed: 0xFB is -5 and gives item 7. A zone outside -12..12 shows as item 12,
  // GMT+0.
  const int zone = static_cast<signed char>(at(7));
  f.ZoneItem = zone >= -12 && zone <= 12 ? zone + 12 : 12;
  for (int k = 0; k < 3; ++k) f.GSensor[k] = std::min<int>(at(8 + static_cast<std::size_t>(k)), GSensorMax);
  return f;
}

std::uint8_t FrameCodeOf(int FrameItem, int Custom) {
  if (FrameItem >= 0 && FrameItem < PresetCount) return kPresets[FrameItem].Code;
  return static_cast<std::uint8_t>(std::clamp(Custom, 0, 255));
}

void Apply(std::string& Bytes, const TFields& Fields) {
  if (Bytes.size() < MinSize) return;
  Bytes[6] = static_cast<char>(FrameCodeOf(Fields.FrameItem, Fields.FrameCode));
  // Clamped as an item before the shift, so the stored byte stays within -12..12; item 0 becomes
  // -12, byte 0xF4.
  const int zone = std::clamp(Fields.ZoneItem, 0, ZoneCount - 1) - 12;
  Bytes[7] = static_cast<char>(static_cast<signed char>(zone));
  for (int k = 0; k < 3; ++k)
    Bytes[8 + static_cast<std::size_t>(k)] = static_cast<char>(std::clamp(Fields.GSensor[k], 0, GSensorMax));
}

namespace {

// The root's entry named "setup.cfg" in any case; '' when none.
std::string FindEntry(const std::string& Root) {
  DIR* d = ::opendir(Root.c_str());
  if (!d) return {};
  std::string found;
  while (const dirent* e = ::readdir(d)) {
    if (EqualsNoCaseAscii(e->d_name, "setup.cfg")) {
      // An exact match wins over a case variant (ext4 may hold both).
      if (found.empty() || std::strcmp(e->d_name, "setup.cfg") == 0) found = e->d_name;
    }
  }
  ::closedir(d);
  return found;
}

std::string Join(const std::string& Root, const std::string& Name) {
  return !Root.empty() && Root.back() == '/' ? Root + Name : Root + "/" + Name;
}

}  // namespace

TFile Load(const std::string& Root) {
  const std::string name = FindEntry(Root);
  TFile f;
  if (!name.empty()) f = LoadFile(Join(Root, name));
  else f.Path = Join(Root, "setup.cfg");
  // LoadFile leaves Root empty; set here, it makes ChangedOnDisk repeat the name lookup instead of
  // reopening one fixed path.
  f.Root = Root;
  return f;
}

TFile LoadFile(const std::string& Path) {
  TFile f;
  f.Path = Path;
  // Without O_NONBLOCK, opening a named pipe would wait for a writer before the file type could be
  // checked below.
  const int fd = ::open(f.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    f.State = errno == ENOENT ? TState::Missing : TState::Unreadable;
    f.Error = std::strerror(errno);
    return f;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    f.State = TState::Unreadable;
    f.Error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    ::close(fd);
    return f;
  }
  // One byte past the limit tells a too-large file from one that just fits.
  std::string data(MaxSize + 1, '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t r = ::read(fd, data.data() + done, data.size() - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      f.State = TState::Unreadable;
      f.Error = std::strerror(errno);
      ::close(fd);
      return f;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  ::close(fd);
  data.resize(done);
  // Kept before the size check, so ChangedOnDisk can compare files that are Unsuitable too.
  f.Seen = data;
  if (done < MinSize || done > MaxSize) {
    f.State = TState::Unsuitable;
    return f;
  }
  f.State = TState::Loaded;
  f.Bytes = std::move(data);
  return f;
}

bool ChangedOnDisk(const TFile& Read) {
  // Looking up from the root also notices a file that appeared or changed the case of its name.
  const TFile now = Read.Root.empty() ? LoadFile(Read.Path) : Load(Read.Root);
  if (now.State != Read.State) return true;
  if (now.Path != Read.Path) return true;
  return now.Seen != Read.Seen;
}

void Save(const TFile& Read, std::string_view Bytes) { WriteFileTextExact(Read.Path, Bytes); }

// ---- the card list ----

namespace {

// udev writes blanks and other bytes of a label as \xHH.
std::string DecodeLabel(const std::string& S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    // Needs a backslash, x and two hex digits: \x20 becomes one blank. Anything else is copied
    // unchanged, a cut escape at the end included.
    if (S[i] == '\\' && i + 3 < S.size() && S[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(S[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(S[i + 3]))) {
      out += static_cast<char>(std::strtol(S.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += S[i];
    }
  }
  return out;
}

std::string LinkTargetName(const std::string& Link) {
  char buf[4096];
  // readlink writes no terminating zero, so its length bounds the text; a target ../../sdb1 gives
  // sdb1.
  const ssize_t n = ::readlink(Link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(ExtractFileName(std::string_view(buf, static_cast<std::size_t>(n))));
}

}  // namespace

std::string VolumeLabel(const std::string& MountPoint) {
  TMountInfo m;
  std::string point = MountPoint;
  while (point.size() > 1 && point.back() == '/') point.pop_back();
  bool found = false;
  // No break on a match: of several mounts on one point, the last listed is taken.
  for (const TMountInfo& x : ReadMounts())
    if (x.MountPoint == point) {
      m = x;
      found = true;
    }
  if (!found) return {};
  const TSystemRoots r = SystemRoots();
  // The device's name (sdb1) from sysfs, or from the mount's source.
  std::string dev = LinkTargetName(r.SysDir + "/dev/block/" + std::to_string(m.Major) + ":" + std::to_string(m.Minor));
  if (dev.empty()) dev = std::string(ExtractFileName(m.Source));
  if (dev.empty()) return {};
  const std::string dir = r.DevDir + "/disk/by-label";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string label;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (LinkTargetName(dir + "/" + n) == dev) {
      label = DecodeLabel(n);
      break;
    }
  }
  ::closedir(d);
  return label;
}

std::vector<TCard> ListCards() {
  std::vector<TCard> out;
  for (const std::string& point : RecorderCards()) {
    TCard c;
    c.MountPoint = point;
    if (!DiskSpace(point, c.FreeBytes, c.TotalBytes)) continue;
    c.Label = VolumeLabel(point);
    out.push_back(std::move(c));
  }
  return out;
}

std::string CardText(const TCard& Card, const std::string& GbText, const std::string& FreeText) {
  constexpr long double gib = 1024.0L * 1024.0L * 1024.0L;
  // nearbyint does the rounding and llround only converts: 16000000000 bytes are 14.9 units of
  // 1024^3 and show as 15.
  const long long total = std::llround(std::nearbyint(static_cast<long double>(Card.TotalBytes) / gib));
  return Card.MountPoint + "   " + std::to_string(total) + GbText + "  (" +
         FloatToStrDot(1, true, static_cast<Extended>(Card.FreeBytes) / gib) + GbText + " " + FreeText + ")   " +
         Card.Label;
}

}  // namespace kamvor::SetupCfg
