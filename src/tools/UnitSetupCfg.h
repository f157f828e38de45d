// "setup.cfg" at the root of a recorder card (DOD GS600 and alike), without Qt.
// The file is read whole and written back whole with its length kept; only
// bytes 6..10 mean something to us (frame code, clock zone, G-sensor X/Y/Z),
// every other byte goes back as it came, since we do not know what it holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kamvor::SetupCfg {

// Shorter files cannot hold bytes 6..10; larger ones are something else.
inline constexpr std::size_t MinSize = 11;
inline constexpr std::size_t MaxSize = 64 * 1024;
inline constexpr int ZoneCount = 25;  // GMT-12 .. GMT+12
inline constexpr int PresetCount = 7;
inline constexpr int CustomItem = 7;  // the frame-size item after the presets
inline constexpr int GSensorMax = 10;

struct TPreset {
  const char* Caption;  // UTF-8, leading blanks kept; the WVGA ones hold a Cyrillic "х"
  std::uint8_t Code;
};
extern const TPreset kPresets[PresetCount];

// The 128 bytes offered for a card without a file.
std::string DefaultConfig();

// "GMT-12" .. "GMT+0" .. "GMT+12" for items 0..24.
std::string ZoneCaption(int Item);

// What bytes 6..10 say, as the editors show it.
struct TFields {
  int FrameItem = 0;  // 0..6 a preset, CustomItem the custom code
  int FrameCode = 0;  // byte 6 as stored (0..255)
  int ZoneItem = 12;  // 0..24
  int GSensor[3] = {0, 0, 0};
};
// Bytes must hold at least MinSize bytes.
TFields Interpret(std::string_view Bytes);
// The byte a frame item writes: the preset's code, or Custom for the custom item.
std::uint8_t FrameCodeOf(int FrameItem, int Custom);
// Bytes 6..10 from the fields (a preset writes its code); the rest is kept.
// Bytes shorter than MinSize are left alone.
void Apply(std::string& Bytes, const TFields& Fields);

// How the card's file was found.
enum class TState {
  Missing,     // no "setup.cfg" at the root
  Unsuitable,  // a file too short or too large to be a device configuration
  Unreadable,  // could not be read (Error says why)
  Loaded,
};
struct TFile {
  TState State = TState::Missing;
  std::string Root;   // the card's root when looked up there; '' for a file named directly
  std::string Path;   // the file's path with its own case; Root + "/setup.cfg" when missing
  std::string Bytes;  // Loaded only
  std::string Seen;   // the bytes read whatever the state (at most MaxSize + 1), for ChangedOnDisk
  std::string Error;
};
// Looks "setup.cfg" up at Root ignoring ASCII case and reads it.
TFile Load(const std::string& Root);
// Reads the file under exactly this name.
TFile LoadFile(const std::string& Path);

// Whether what is on the card now differs from what Read found (a file that
// appeared, went, or changed).
bool ChangedOnDisk(const TFile& Read);

// Writes Bytes to Read.Path through a temporary file; errors raise with the
// system's reason. The old file is untouched on failure.
void Save(const TFile& Read, std::string_view Bytes);

// ---- the card list ----

struct TCard {
  std::string MountPoint;
  std::string Label;  // '' when the card has none
  std::int64_t TotalBytes = 0;
  std::int64_t FreeBytes = 0;
};
// The recorder cards with their sizes (cards whose size cannot be read are left out).
std::vector<TCard> ListCards();
// "MOUNT   15Gb  (3.2Gb free)   LABEL" with the given unit and "free" words.
std::string CardText(const TCard& Card, const std::string& GbText, const std::string& FreeText);
// The label of the file system mounted at MountPoint, from DevDir/disk/by-label.
std::string VolumeLabel(const std::string& MountPoint);

}  // namespace kamvor::SetupCfg
