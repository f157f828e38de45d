// General helpers used by every module: byte buffer, number text with "." as the
// decimal separator, splitting, files, file times, date and duration texts,
// built-in resources, byte order and the process-wide globals.
//
// Plain C++ without Qt: the desktop adapters (clipboard, file manager, screen
// saver) live in the GUI layer.
#pragma once

#include <locale.h>

#include <atomic>
#include <bitset>
#include <ctime>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kamvor {

// Reals the program keeps in "extended" precision (80-bit x87 on x86-64).
using Extended = long double;

// Days since 1899-12-30 00:00, local time; the fraction is the time of day.
using TDateTime = double;

using TArrayString = std::vector<std::string>;
using TArrayInteger = std::vector<std::int32_t>;

// A byte set indexed by unsigned char (char is signed on x86-64).
using TCharSet = std::bitset<256>;
TCharSet MakeCharSet(std::string_view chars);
inline bool InSet(const TCharSet& set, char c) { return set[static_cast<unsigned char>(c)]; }

// ---- globals -------------------------------------------------------------

// Local time minus UTC in days, fixed once at start; tests may pin it.
extern double LocalTimeOffset;
// Shift added only when times are shown for another time zone (main window).
extern std::atomic<double> DisplayTimeShift;
// Feet, miles and mph at display time (main window).
extern std::atomic<bool> BritishUnits;
// 1904-01-01 00:00, the base of QuickTime times.
extern const TDateTime MovEpoch;
extern const TCharSet DigitChars;

// The current zone's offset (tm_gmtoff) in days.
double ComputeLocalTimeOffset();

// ---- byte buffer -----------------------------------------------------------

// Growable byte buffer for large texts: capacity at least 64, doubled when full.
class TStringBuffer {
 public:
  explicit TStringBuffer(std::int32_t Capacity = 64);
  void Append(std::string_view S);
  // Room for N bytes in all: a writer that knows its size grows the text once.
  void Reserve(std::size_t N) { Data.reserve(N); }
  void GetText(std::string& S) const;
  std::string GetText() const;
  // The text, moved out rather than copied; the buffer is empty after it.
  std::string TakeText();
  std::int32_t GetLength() const { return static_cast<std::int32_t>(Data.size()); }

 private:
  std::string Data;
};

// ---- number text -------------------------------------------------------------

// Reads "1.5", "1,5", " -1.5e2 "; anything else (including "nan", "inf", hex,
// overflow) gives Default. Never depends on the locale.
Extended StrToFloatDot(std::string_view S, Extended Default);
// Fixed: exactly Digits decimals, halves away from zero. General: up to 18
// significant digits without trailing zeros, then truncated after Digits decimals.
// A non-finite X raises EInvalidOp.
std::string FloatToStrDot(int Digits, bool Fixed, Extended X);
// "N59.9" with PositiveLetter 'N' gives 59.9, "S59.9" gives -59.9; length <= 2 gives Default.
Extended HemisphereStrToFloat(std::string_view S, char PositiveLetter, Extended Default);
// Zero-padded to Width, at most 14 zeros added; a negative N keeps its sign in front.
std::string IntToStrPad(std::int64_t N, int Width);
std::string IntToStr2(std::int64_t N);
// Round to nearest, halves to even; raises EInvalidOp for a non-finite value.
std::int64_t RoundHalfEven(Extended X);

// ---- strings and names ---------------------------------------------------------

void SplitOff(std::string& S, std::string_view Sep, std::string& Head);
bool NextQueryPair(std::string& Query, std::string& Name, std::string& Value);
// Cuts S at every character of Chars into Items. Items grows to 2 * max(size, 4)
// and is never shortened: entries past the returned count keep old texts.
int SplitByChars(std::string_view S, const TCharSet& Chars, bool KeepEmpty, TArrayString& Items);
void SplitToArray(std::string_view S, const TCharSet& Chars, bool KeepEmpty, TArrayString& Items,
                  int Capacity);
// Replaces " * < > ? | and every ':' except the second character by '_'.
void SanitizeFileName(std::string& S);
// The file-name part of Path without its last extension.
std::string FileNameWithoutExt(std::string_view Path);

// The last path component of Path ('' when Path ends in '/').
std::string_view ExtractFileName(std::string_view Path);
// Path up to (not including) its last '/'; '' when it has none.
std::string_view ExtractFileDir(std::string_view Path);
std::string LowerAscii(std::string_view S);
bool EqualsNoCaseAscii(std::string_view A, std::string_view B);

// ---- files -----------------------------------------------------------------------

// No limit for ReadFileText.
inline constexpr std::uint64_t NoSizeLimit = ~std::uint64_t{0};
// GPS logs are read whole; a larger file is not a GPS log (a video picked by mistake).
inline constexpr std::uint64_t GpsFileSizeLimit = 256ull << 20;

// The whole file as bytes; '' when missing (no report) or on any error (reported),
// including a file larger than MaxBytes.
std::string ReadFileText(const std::string& FileName, std::uint64_t MaxBytes = NoSizeLimit);
// Sanitises the file-name component (the caller sees the result), then writes the
// file through a temporary file in the same folder renamed into place, so the file
// holds exactly Data or, on failure, its old content. Errors raise.
void WriteFileText(std::string& FileName, std::string_view Data);
// The same write under exactly the name given, for names the user chose or
// confirmed: nothing is replaced in it. The folder is synced after the rename,
// so a card pulled right after the write keeps the new file.
void WriteFileTextExact(const std::string& FileName, std::string_view Data);
// The first half of that write: Data in a fresh hidden file beside FileName,
// fsynced, with Mode (the old file's mode when -1); its name comes back, and the
// caller renames or removes it. Errors raise and leave no file.
std::string WriteTempBeside(const std::string& FileName, std::string_view Data, int Mode = -1);
bool ForceDirs(std::string Path);
std::int64_t FileSize64(std::string FileName);
bool FileExists(const std::string& FileName);
bool DirectoryExists(const std::string& Path);

// A built-in resource by name (ignoring case); '' when absent.
std::string LoadRCData(std::string_view Name);

// ---- file times ------------------------------------------------------------------

// A file-system time in UTC; all zero means "none".
struct TFileTime {
  std::int64_t Sec = 0;   // seconds since 1970-01-01 UTC
  std::int32_t NSec = 0;  // 0..999999999
  bool IsZero() const { return Sec == 0 && NSec == 0; }
  friend bool operator==(const TFileTime&, const TFileTime&) = default;
};

TDateTime FileTimeToLocal(const TFileTime& FT);
TFileTime LocalToFileTime(TDateTime DT);
// Creation (birth time where the file system keeps one, else 0) and last write,
// as local times; 0 and 0 when the file cannot be read. Never reports.
void GetFileTimes(const std::string& FileName, TDateTime& Created, TDateTime& Modified);
// Sets access and write times to Modified. Linux cannot set a creation time, so
// Created is accepted and not applied. Failures are ignored.
void SetFileTimes(const std::string& FileName, TDateTime Created, TDateTime Modified);
// Copies the access and write times of Source to Dest. Failures are ignored.
void CopyFileTimes(const std::string& Source, const std::string& Dest);

// ---- dates, times, durations -----------------------------------------------------------

struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};
// Rounds to the millisecond first. A value outside the years 1..9999 (or not
// finite) raises EConvertError.
TDateTimeParts DecodeDateTime(TDateTime DT);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec,
                       TDateTime& DT);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour = 0, int Minute = 0,
                         int Second = 0, int MSec = 0);

std::string DateTimeToIsoStr(TDateTime DT);

// The user's locale (LANG, LC_*), for the texts the system formats (dates and times
// shown in lists and track names); the "C" locale when it cannot be loaded.
locale_t UserLocale();
// DT's date and time as a broken-down time with week and year day, for strftime.
std::tm DateTimeToTm(TDateTime DT);
// strftime in the given locale (the C library's current one when Loc is 0).
std::string FormatTm(const char* Format, const std::tm& T, locale_t Loc);
TDateTime IsoStrToDateTime(std::string_view S);
TDateTime DeviceStrToDateTime(std::string_view S);
// H:MM:SS.mmm, hours not wrapped; '' for a negative (unknown) duration.
std::string MsToTimeStr(std::int64_t Ms);
// Nd HH:MM / H:MM / M, plus :SS when asked; '' for a negative (unknown) duration.
std::string MsToDurationStr(bool WithSeconds, std::int64_t Ms);

// ---- code pages -----------------------------------------------------------------

// S read in FromCodePage and written in ToCodePage (Windows code page numbers:
// 65001 is UTF-8, 1251 Cyrillic, ...); characters the target cannot hold become
// '?', and so do bytes that are not valid in the source.
std::string ConvertCodePage(std::string_view S, int FromCodePage, int ToCodePage);

// ---- byte order ----------------------------------------------------------------

void Reverse4(void* X);
void Reverse2(void* X);
std::int32_t SwapEndian32(std::int32_t X);
std::int64_t SwapEndian64(std::int64_t X);


// ---- recorder cards ---------------------------------------------------------------

// Where the card queries read the system: /proc, /sys and the folders desktop
// auto-mounts go to; tests point them at a fake tree.
struct TSystemRoots {
  std::string ProcDir = "/proc";
  std::string SysDir = "/sys";
  std::string DevDir = "/dev";         // disk/by-label for volume labels
  std::string HomeDir;                 // $HOME when empty
  std::vector<std::string> MediaDirs;  // /media/$USER and /run/media/$USER when empty
};
// The roots in use (HomeDir and MediaDirs filled in).
TSystemRoots SystemRoots();
// Replaces the roots; returns the previous ones.
TSystemRoots SetSystemRoots(TSystemRoots Roots);

struct TMountInfo {
  std::string MountPoint;  // decoded (\040 is a blank)
  std::string Root;        // the part of the file system mounted there ("/" for a whole one)
  std::string FsType;
  std::string Source;
  unsigned Major = 0, Minor = 0;
};
// The mounts of ProcDir/self/mountinfo, in file order.
std::vector<TMountInfo> ReadMounts();
// The mount holding Path (longest mount-point prefix); false when none.
bool FindMount(const std::string& Path, TMountInfo& Mount);
bool IsNetworkFileSystem(const std::string& FsType);

// Drive is a mount point. True when the mounted disk sits on the USB bus.
bool IsUsbBus(const std::string& Drive);
// statvfs of Root; false (outputs untouched) when it fails.
bool DiskSpace(const std::string& Root, std::int64_t& FreeBytes, std::int64_t& TotalBytes);
// 0 no medium (not mounted, size 0), 2 empty, 3 has entries, 1 anything else.
int DriveState(const std::string& Drive);
// A removable USB disk, or an SD card of a built-in reader (mmcblk) mounted
// under the user's media folder; with a medium and a size.
bool IsRecorderCard(const std::string& Drive);
// The mount points passing IsRecorderCard, one per device, in mount order.
std::vector<std::string> RecorderCards();

inline constexpr int CSIDL_DESKTOPDIRECTORY = 16;
// The desktop folder (XDG user dirs) for CSIDL_DESKTOPDIRECTORY; '' for others.
// Never creates the folder.
std::string SpecialFolderPath(int CSIDL);

}  // namespace kamvor
