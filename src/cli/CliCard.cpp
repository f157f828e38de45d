// kamvor-cli card: the recorder cards as the device setup window lists them,
// and their "setup.cfg" read and edited through the same codec and write path.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli/CliCommands.h"
#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"
#include "tools/UnitSetupCfg.h"

namespace kamvor::cli {

// Reads a configuration into one byte string, lays the option values over it, saves it and prints
// it from that same string, so the printout shows what went to the card. RunCard picks the
// sub-command; RunCfg parses every argument before it touches a file, so a wrong option changes
// nothing. Interpret turns the bytes into fields and Apply puts edited fields back. The TFile from
// loading is kept until the end, because the check for outside changes and the save both need it.
const char kCardUsage[] =
    "  kamvor-cli card list\n"
    "      One line per recorder card: mount point, size, free space, label.\n"
    "  kamvor-cli card cfg FILE [--frame N] [--zone Z] [--gsensor X,Y,Z] [--create]\n"
    "      Prints the frame code, time zone and G-sensor sensitivity of a card's\n"
    "      \"setup.cfg\" (FILE, or a card's root folder, where the name is found\n"
    "      in any case). The options change those bytes only (frame code 0..255,\n"
    "      zone -12..12, sensitivity 0..10) and write the file back whole;\n"
    "      --create starts from the 128-byte default where no configuration is.\n";

namespace {

// Takes the whole string or nothing: strtol stops at the first character it cannot use, and
// anything left there is refused, so "12x" fails. Out is written only on success, so the caller's
// "not given" value survives a failure. A number too large for long is clamped by strtol and then
// fails the range test.
bool ParseInt(const std::string& S, int Low, int High, int& Out) {
  if (S.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(S.c_str(), &end, 10);
  if (*end != '\0' || v < Low || v > High) return false;
  Out = static_cast<int>(v);
  return true;
}

void Print(const std::string& Bytes) {
  const SetupCfg::TFields f = SetupCfg::Interpret(Bytes);
  std::printf("size\t%zu\n", Bytes.size());
  // The string built for a custom code is a temporary that lives until the whole printf statement
  // ends, so its c_str() is still valid when printed. FrameItem is an index into kPresets only
  // when it is not CustomItem.
  std::printf("frame\t%d\t%s\n", f.FrameCode,
              f.FrameItem == SetupCfg::CustomItem ? ("Special (" + std::to_string(f.FrameCode) + ")").c_str()
                                                  : SetupCfg::kPresets[f.FrameItem].Caption);
  // The zone is held as an index that starts at -12 hours: index 15 prints as 3.
  std::printf("zone\t%d\t%s\n", f.ZoneItem - 12, SetupCfg::ZoneCaption(f.ZoneItem).c_str());
  std::printf("gsensor\t%d,%d,%d\n", f.GSensor[0], f.GSensor[1], f.GSensor[2]);
}

int RunCfg(const TArgs& Args) {
  std::string file;
  // Start values outside the accepted ranges mean "option not given". The zone needs 99 because -1
  // is a valid zone.
  int frame = -1, zone = 99, g[3] = {-1, -1, -1};
  bool create = false, edit = false;
  for (std::size_t i = 0; i < Args.size(); ++i) {
    const std::string& a = Args[i];
    // An option that stands last without its value matches no branch that takes one and ends as a
    // usage error.
    const bool hasValue = i + 1 < Args.size();
    if (a == "--frame" && hasValue) {
      if (!ParseInt(Args[++i], 0, 255, frame)) return Fail("--frame takes a code 0..255");
      edit = true;
    } else if (a == "--zone" && hasValue) {
      if (!ParseInt(Args[++i], -12, 12, zone)) return Fail("--zone takes hours -12..12");
      edit = true;
    } else if (a == "--gsensor" && hasValue) {
      const std::string v = Args[++i];
      // c2 is npos when either comma is missing, so one test covers both. For "1,2,3" the commas
      // are at 1 and 3; in "1,2,3,4" the last piece is "3,4", which ParseInt refuses.
      const std::size_t c1 = v.find(','), c2 = c1 == std::string::npos ? c1 : v.find(',', c1 + 1);
      if (c2 == std::string::npos || !ParseInt(v.substr(0, c1), 0, 10, g[0]) ||
          !ParseInt(v.substr(c1 + 1, c2 - c1 - 1), 0, 10, g[1]) || !ParseInt(v.substr(c2 + 1), 0, 10, g[2]))
        return Fail("--gsensor takes X,Y,Z, each 0..10");
      edit = true;
    } else if (a == "--create") {
      create = true;
    } else if (file.empty() && (a.empty() || a[0] != '-')) {
      file = a;
    } else {
      return 2;
    }
  }
  if (file.empty()) return 2;
  struct stat st {};
  // A path that stat cannot find counts as a file name, so a missing file is reported by LoadFile
  // through its State.
  const bool isRoot = ::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const SetupCfg::TFile read = isRoot ? SetupCfg::Load(file) : SetupCfg::LoadFile(file);
  std::string bytes;
  switch (read.State) {
    case SetupCfg::TState::Loaded: bytes = read.Bytes; break;
    // Fails even with --create, so a file that could not be read is not replaced by the default.
    case SetupCfg::TState::Unreadable: return Fail("\"" + read.Path + "\": " + read.Error);
    case SetupCfg::TState::Missing:
    case SetupCfg::TState::Unsuitable:
      if (!create) {
        return Fail("\"" + read.Path + "\": " +
                    (read.State == SetupCfg::TState::Missing ? "no device configuration (use --create)"
                                                             : "not a device configuration (use --create)"));
      }
      bytes = SetupCfg::DefaultConfig();
      // Makes the default get written even when no value option was given.
      edit = true;
      break;
  }
  if (edit) {
    SetupCfg::TFields f = SetupCfg::Interpret(bytes);
    if (frame >= 0) {
      // Custom unless a preset has the same code; if several had it, the last one would win.
      f.FrameItem = SetupCfg::CustomItem;
      for (int i = 0; i < SetupCfg::PresetCount; ++i)
        if (SetupCfg::kPresets[i].Code == frame) f.FrameItem = i;
      f.FrameCode = frame;
    }
    if (zone != 99) f.ZoneItem = zone + 12;
    for (int k = 0; k < 3; ++k)
      if (g[k] >= 0) f.GSensor[k] = g[k];
    SetupCfg::Apply(bytes, f);
    // Asked right before the save, since the bytes about to be written derive from the earlier
    // read.
    if (SetupCfg::ChangedOnDisk(read)) return Fail("\"" + read.Path + "\" changed while it was read; nothing written");
    try {
      SetupCfg::Save(read, bytes);
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }
  Print(bytes);
  return 0;
}

}  // namespace

int RunCard(const TArgs& Args) {
  if (Args.empty()) return 2;
  if (Args[0] == "list" && Args.size() == 1) {
    InitLanguages();
    for (const SetupCfg::TCard& c : SetupCfg::ListCards())
      std::printf("%s\n", SetupCfg::CardText(c, Translate("Gb"), Translate("disk_free")).c_str());
    return 0;
  }
  // Drops the word "cfg"; the test for empty Args above makes begin() + 1 valid.
  if (Args[0] == "cfg") return RunCfg(TArgs(Args.begin() + 1, Args.end()));
  return 2;
}

}  // namespace kamvor::cli
