#include "gps/UnitGpsConverters.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/UnitDirHandle.h"
#include "foundation/UnitException.h"
#include "gps/UnitGpsConverterDatDOD.h"
#include "gps/UnitGpsConverterBlackVue.h"
#include "gps/UnitGpsConverterDatSamoon.h"
#include "gps/UnitGpsConverterGPX.h"
#include "gps/UnitGpsConverterKML.h"
#include "gps/UnitGpsConverterLogDOD.h"
#include "gps/UnitGpsConverterLogDVR.h"
#include "gps/UnitGpsConverterMapDatakam.h"
#include "gps/UnitGpsConverterPLT.h"

namespace kamvor {

namespace {

constexpr std::size_t kProbeLength = 512;

std::string JoinPath(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return Name;
  if (Dir.back() == '/') return Dir + Name;
  return Dir + "/" + Name;
}

// memchr is vectorised; a plain counting loop is several times slower on large logs.
std::size_t CountByte(std::string_view Text, char C) {
  std::size_t n = 0;
  const char* p = Text.data();
  const char* end = p + Text.size();
  while (p < end && (p = static_cast<const char*>(std::memchr(p, C, static_cast<std::size_t>(end - p))))) {
    ++n;
    ++p;
  }
  return n;
}

bool PathExists(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0;
}

// The listings of the scan under way on this thread.
thread_local TSideFileLookup::TListings* ScanListings = nullptr;

}  // namespace

// ---- case-insensitive side-file lookup -----------------------------------------------

TSideFileLookup::TSideFileLookup() : Listings(ScanListings) {
  if (!Listings) {
    Own = std::make_unique<TListings>();
    Listings = Own.get();
  }
}

TSideFileLookup::~TSideFileLookup() = default;

TSideFileScan::TSideFileScan() : Outer(ScanListings) { ScanListings = &Listings; }

TSideFileScan::~TSideFileScan() { ScanListings = Outer; }

const TSideFileLookup::TListing& TSideFileLookup::List(const std::string& Dir) {
  auto it = Listings->find(Dir);
  if (it != Listings->end()) return it->second;
  TListing names;
  if (TDirHandle d = OpenDir(Dir.empty() ? "." : Dir)) {
    while (const dirent* e = ::readdir(d.get())) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      // Directory order is arbitrary; the first in byte order makes the match repeatable.
      auto [at, added] = names.try_emplace(LowerAscii(std::string(n)), n);
      if (!added && n < at->second) at->second = std::string(n);
    }
  }
  return Listings->emplace(Dir, std::move(names)).first->second;
}

std::string TSideFileLookup::Resolve(const std::string& Dir, const std::vector<std::string>& Components) {
  std::string path = Dir;
  for (const std::string& comp : Components) {
    std::string exact = JoinPath(path, comp);
    if (PathExists(exact)) {
      path = std::move(exact);
      continue;
    }
    const TListing& names = List(path);
    auto match = names.find(LowerAscii(comp));
    if (match == names.end()) return {};
    path = JoinPath(path, match->second);
  }
  return FileExists(path) ? path : std::string();
}

// ---- base converter ----------------------------------------------------------------

bool TGpsInfoConverter::CanRead(std::string_view Head) const {
  TCharSet required, forbidden;
  GetCharSets(required, forbidden);
  if (required.none() && forbidden.none()) return false;
  TCharSet seen;
  for (char c : Head.substr(0, kProbeLength)) seen.set(static_cast<unsigned char>(c));
  if ((seen & forbidden).any()) return false;
  return (required & ~seen).none();
}

std::string TGpsInfoConverter::FindInFolder(TSideFileLookup& Lookup, const std::string& Dir,
                                            const std::string& Name) const {
  const std::string file = Name + "." + GetExtension();
  std::string found = Lookup.Resolve(Dir, {file});
  if (!found.empty() || Dir.empty()) return found;
  return Lookup.Resolve(Dir, {"GPS", file});
}

std::string TGpsInfoConverter::FindFile(const std::string& BaseName) const {
  TSideFileLookup lookup;
  const bool hasDir = BaseName.find('/') != std::string::npos;
  std::string dir(ExtractFileDir(BaseName));
  if (hasDir && dir.empty()) dir = "/";
  return FindInFolder(lookup, hasDir ? dir : std::string(), std::string(ExtractFileName(BaseName)));
}

void TGpsInfoConverter::WriteInfo(const TTrackInfo&) {}

void TGpsInfoConverter::GetCharSets(TCharSet&, TCharSet&) const {}

bool TGpsInfoConverter::ParseLine(std::string_view, int, TTrackInfo&, TTrackInfoItem&, bool&) { return false; }

int TGpsInfoConverter::SplitFields(std::string_view Line, const TCharSet& Chars, bool KeepEmpty) {
  FieldCount = SplitByChars(Line, Chars, KeepEmpty, Fields);
  return FieldCount;
}

bool TGpsInfoConverter::CommitSlot(TTrackInfo& Info, int& Count) {
  const TTrackInfoItem& s = Scratch;
  const bool valid = s.Kind == KindGsensor || (s.Kind == KindGps && s.Longitude != 0 && s.Latitude != 0 && s.Time > 0);
  if (!valid) return false;
  auto& items = Info.Items;
  items.resize(static_cast<std::size_t>(Count));
  if (items.size() == items.capacity()) {
    std::size_t grown = 2 * std::max<std::size_t>(16, items.capacity());
    if (!ResizedToText && !ReadText.empty()) {
      // A reader that fills its first array reads this file: size the array to the
      // line count once (one item per line for line formats), so a large log is
      // not copied at every doubling, nor held twice at the peak.
      ResizedToText = true;
      std::size_t lines = CountByte(ReadText, '\n');
      if (lines == 0) lines = CountByte(ReadText, '\r');
      grown = std::max(grown, lines + 1);
    }
    items.reserve(grown);
  }
  items.push_back(Scratch);
  ++Count;
  Scratch = TTrackInfoItem{};
  return true;
}

void TGpsInfoConverter::AddLine(std::string_view Line, int LineNo, TTrackInfo& Info, int& Count, bool& Skip) {
  if (ParseLine(Line, LineNo, Info, Scratch, Skip)) CommitSlot(Info, Count);
}

bool TGpsInfoConverter::ReadInfo(std::string_view Text, TTrackInfo& Info) {
  int count = 0;
  int lineNo = 0;
  Scratch = TTrackInfoItem{};
  FieldCount = 0;
  const char* p = Text.data();
  const char* const end = p + Text.size();
  while (p < end) {
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    if (p == end) break;
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    std::string_view line(p, static_cast<std::size_t>(q - p));
    p = q;
    bool skip = false;
    try {
      AddLine(line, lineNo, Info, count, skip);
    } catch (...) {
      ReportCaughtException();
    }
    if (!skip) ++lineNo;
    // Texts that are mostly not of this format are rejected whole, not read in part.
    if ((count == 0 && lineNo > 8) || (count > 0 && lineNo > 32 && count < lineNo / 2)) {
      count = 0;
      break;
    }
  }
  Info.Items.resize(static_cast<std::size_t>(count));
  return !Info.Items.empty();
}

bool TGpsInfoConverter::WriteToText(const TTrackInfo& Info, std::string& Text) {
  std::lock_guard<std::mutex> guard(Lock);
  TStringBuffer buffer(1000);
  Buffer = &buffer;
  bool ok = true;
  try {
    WriteInfo(Info);
  } catch (...) {
    ReportCaughtException();
    ok = false;
  }
  Buffer = nullptr;
  buffer.GetText(Text);
  return ok;
}

// ---- registries ----------------------------------------------------------------------

namespace {

struct TRegistry {
  std::vector<std::unique_ptr<TGpsInfoConverter>> Owned;
  TGpsConverterList Readers;
  TGpsConverterList Writers;
  TGpsInfoConverter* Dod = nullptr;

  template <class T>
  T* Make() {
    Owned.push_back(std::make_unique<T>());
    return static_cast<T*>(Owned.back().get());
  }

  TRegistry() {
    // Every list entry is an instance of its own; the order is part of the program's
    // behaviour (probe order, order of the output formats).
    Writers = {Make<TGpsInfoConverterKML>(), Make<TGpsInfoConverterPLT>(), Make<TGpsInfoConverterGPX>(),
               Make<TGpsInfoConverterDatDOD>()};
    Readers = {Make<TGpsInfoConverterDatDOD>(),  Make<TGpsInfoConverterGPX>(),
               Make<TGpsInfoConverterPLT>(),     Make<TGpsInfoConverterLogDOD>(),
               Make<TGpsInfoConverterLogDVR>(),  Make<TGpsInfoConverterBlackVue>(),
               Make<TGpsInfoConverterDatSamoon>(), Make<TGpsInfoConverterMapDatakam>()};
    Dod = Make<TGpsInfoConverterDatDOD>();
  }
};

const TRegistry& Registry() {
  static const TRegistry registry;
  return registry;
}

}  // namespace

const TGpsConverterList& GpsReaders() { return Registry().Readers; }
const TGpsConverterList& GpsWriters() { return Registry().Writers; }
TGpsInfoConverter* DodWriter() { return Registry().Dod; }
void InitGpsConverters() { (void)Registry(); }

TGpsInfoConverter* FindWriter(std::string_view Extension) {
  for (TGpsInfoConverter* w : GpsWriters())
    if (EqualsNoCaseAscii(w->GetExtension(), Extension)) return w;
  return nullptr;
}

// ---- reading ------------------------------------------------------------------------

void RepairTimes(std::vector<TTrackInfoItem>& Items) {
  const std::size_t n = Items.size();
  // A middle time later than its successor is taken as a glitch.
  for (std::size_t i = 0; i + 2 < n; ++i) {
    const double a = Items[i].Time, b = Items[i + 1].Time, c = Items[i + 2].Time;
    if (a > 0 && b > 0 && c > 0 && !(a > c) && b > c) Items[i + 1].Time = (a + c) / 2;
  }
  // Receivers that keep the date of the start while the clock passes midnight: a
  // fix more than 60 s before its predecessor moves forward by whole days. Unknown
  // times are passed over so they do not shift what follows.
  constexpr double kMinute = 60.0 / 86400.0;
  double prev = 0;
  for (TTrackInfoItem& it : Items) {
    if (it.Kind != KindGps || it.Time <= 0) continue;
    if (prev - it.Time > kMinute) it.Time = it.Time + 1 + std::trunc(prev - it.Time);
    prev = it.Time;
  }
}

bool ReadWith(TGpsInfoConverter* Converter, std::string_view Text, TTrackInfo& Info) {
  try {
    Info.Items.clear();
    Info.Items.shrink_to_fit();
    Info.Items.reserve(std::min<std::size_t>(Text.size() / 50, 4000) + 16);
    bool ok;
    {
      std::lock_guard<std::mutex> guard(Converter->Lock);
      Converter->ReadText = Text;
      Converter->ResizedToText = false;
      try {
        ok = Converter->ReadInfo(Text, Info);
      } catch (...) {
        Converter->ReadText = {};
        throw;
      }
      Converter->ReadText = {};
    }
    if (!Info.Items.empty()) RepairTimes(Info.Items);
    if (!ok) Info.Items.clear();
    return ok;
  } catch (...) {
    ReportCaughtException();
    Info.Items.clear();
    return false;
  }
}

bool ReadGpsInfoFileWith(const TGpsConverterList& Readers, std::string_view Text, const std::string& FileName,
                         TTrackInfo& Info, TGpsInfoConverter** Reader) {
  if (Reader) *Reader = nullptr;
  TTrackInfo start;
  start.Name = FileName;
  GetFileTimes(FileName, start.StartTime, start.EndTime);

  auto attempt = [&](TGpsInfoConverter* r) {
    Info = start;
    if (!ReadWith(r, Text, Info)) return false;
    if (Reader) *Reader = r;
    return true;
  };

  const std::string_view head = Text.substr(0, kProbeLength);
  for (TGpsInfoConverter* r : Readers) {
    bool accepts = false;
    try {
      accepts = r->CanRead(head);
    } catch (...) {
      ReportCaughtException();
    }
    if (accepts && attempt(r)) return true;
  }
  const std::string ext = LowerAscii(FileName.size() > 3 ? std::string_view(FileName).substr(FileName.size() - 3)
                                                          : std::string_view(FileName));
  for (TGpsInfoConverter* r : Readers)
    if (r->GetExtension() == ext && attempt(r)) return true;
  Info = start;
  return false;
}

bool ReadGpsInfoFile(std::string_view Text, const std::string& FileName, TTrackInfo& Info,
                     TGpsInfoConverter** Reader) {
  return ReadGpsInfoFileWith(GpsReaders(), Text, FileName, Info, Reader);
}

// ---- filter texts ---------------------------------------------------------------------

std::string GetConverterCaption(const TGpsInfoConverter* Converter) {
  return Converter->GetName() + " (." + Converter->GetExtension() + ")";
}

std::string GetSaveFilterItem(const TGpsInfoConverter* Converter) {
  return GetConverterCaption(Converter) + "|*." + Converter->GetExtension() + "|";
}

namespace {
std::vector<std::string> DistinctMasks(const TGpsConverterList& Readers) {
  std::vector<std::string> masks;
  for (const TGpsInfoConverter* r : Readers) {
    std::string mask = "*." + r->GetExtension();
    if (std::find(masks.begin(), masks.end(), mask) == masks.end()) masks.push_back(mask);
  }
  return masks;
}
}  // namespace

std::string GetOpenFilter(const TGpsConverterList& Readers) {
  std::string list, pairs;
  for (const std::string& mask : DistinctMasks(Readers)) {
    list += mask + ";";
    pairs += mask + "|" + mask + "|";
  }
  std::string spaced;
  for (char c : list) spaced += c == ';' ? std::string("  ") : std::string(1, c);
  return "All files|*.*|All supported formats  ( " + spaced + ")|" + list + "|" + pairs;
}

std::vector<TFileFilter> GetOpenFilters(const TGpsConverterList& Readers) {
  std::vector<std::string> masks = DistinctMasks(Readers);
  std::vector<TFileFilter> filters{{"All files", {"*"}}, {"All supported formats", masks}};
  for (const std::string& mask : masks) filters.push_back({mask, {mask}});
  return filters;
}

std::vector<TFileFilter> GetSaveFilters(const TGpsConverterList& Writers) {
  std::vector<TFileFilter> filters;
  for (const TGpsInfoConverter* w : Writers) filters.push_back({GetConverterCaption(w), {"*." + w->GetExtension()}});
  return filters;
}

}  // namespace kamvor
