#include "gps/UnitGpsConverters.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <tuple>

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

// A FIFO or a device under a side file's name is no log: reading it would fail
// (and say so) on every analysis of its recording.
bool IsRegularFile(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
  return IsRegularFile(path) ? path : std::string();
}

// ---- problems and fix checks ---------------------------------------------------------

std::string TGpsReadProblem::Describe() const {
  return Reader + ": " + (Line > 0 ? "line " + std::to_string(Line) + ": " : std::string()) + Text;
}

namespace {

const char kTooManySamples[] = "more G-sensor samples than a track keeps; the rest are left out";

constexpr double kFirstDay = -693593;       // 0001-01-01
constexpr double kLastDayStart = 2958465;   // 9999-12-31, kept free

// Zero is "unknown" to most readers; a subnormal value is no real coordinate and
// would be written as 0, which our own readers then refuse.
bool UsableCoordinate(Extended V) {
  return std::isfinite(V) && std::fpclassify(static_cast<double>(V)) != FP_SUBNORMAL;
}

std::string Number(Extended V) {
  if (!std::isfinite(V)) return V != V ? "NaN" : (V > 0 ? "inf" : "-inf");
  char b[64];
  std::snprintf(b, sizeof b, "%.10Lg", V);
  return b;
}

// Times above 0 (a time of day without a date included) up to the calendar's
// last day, also as UTC.
bool DateInRange(double T) {
  return T > 0 && T < kLastDayStart && T - LocalTimeOffset >= kFirstDay && T - LocalTimeOffset < kLastDayStart;
}

}  // namespace

std::string FixProblem(const TTrackInfoItem& It, bool NeedBoth) {
  if (NeedBoth && (It.Latitude == 0 || It.Longitude == 0)) return "no position (latitude or longitude 0)";
  if (!UsableCoordinate(It.Latitude) || !UsableCoordinate(It.Longitude))
    return "coordinates " + Number(It.Latitude) + ", " + Number(It.Longitude) + " unusable";
  if (std::fabs(It.Latitude) > 90) return "latitude " + Number(It.Latitude) + " out of range";
  if (std::fabs(It.Longitude) > 180) return "longitude " + Number(It.Longitude) + " out of range";
  if (!(It.Time > 0)) return "no time";
  if (!DateInRange(It.Time)) return "date out of range";
  return {};
}

void TGpsInfoConverter::ProblemAt(int Line, std::string Text) {
  if (!ReadProblem.Text.empty()) return;
  ReadProblem.Line = Line;
  ReadProblem.Text = std::move(Text);
}

int TGpsInfoConverter::LineOf(std::string_view Text, std::size_t Pos) {
  return 1 + static_cast<int>(CountByte(Text.substr(0, std::min(Pos, Text.size())), '\n'));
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
  if (s.Kind == KindGsensor) {
    if (GsensorCommitted >= kMaxGsensorSamples) {
      Problem(kTooManySamples);
      Capped = true;  // not a line of another format: the give-up rules pass it over
      return false;
    }
    ++GsensorCommitted;
  } else {
    if (s.Kind != KindGps) return false;
    if (std::string why = FixProblem(s); !why.empty()) {
      Problem(std::move(why));
      return false;
    }
  }
  auto& items = Info.Items;
  items.resize(static_cast<std::size_t>(Count));
  if (items.size() == items.capacity()) {
    Prefault.Stop();  // the table is about to move
    std::size_t grown = 2 * std::max<std::size_t>(16, items.capacity());
    if (!ResizedToText && !ReadText.empty()) {
      // A reader that fills its first array reads this file: size the array to the
      // line count once (one item per line for line formats), so a large log is
      // not copied at every doubling, nor held twice at the peak.
      ResizedToText = true;
      std::size_t lines = CountByte(ReadText, '\n');
      if (lines == 0) lines = CountByte(ReadText, '\r');
      grown = std::max(grown, std::min<std::size_t>(lines + 1, kMaxGsensorSamples + 1));
    }
    items.reserve(grown);
    PrefaultItems(items);
  }
  items.push_back(Scratch);
  ++Count;
  Scratch = TTrackInfoItem{};
  return true;
}

void TGpsInfoConverter::PrefaultItems(std::vector<TTrackInfoItem>& Items) {
  Prefault.Start(Items.data() + Items.size(), (Items.capacity() - Items.size()) * sizeof(TTrackInfoItem));
}

void TGpsInfoConverter::AddLine(std::string_view Line, int LineNo, TTrackInfo& Info, int& Count, bool& Skip) {
  if (ParseLine(Line, LineNo, Info, Scratch, Skip)) {
    Recognised();
    CommitSlot(Info, Count);
  }
}

bool TGpsInfoConverter::ReadInfo(std::string_view Text, TTrackInfo& Info) {
  int count = 0;
  int lineNo = 0;
  Scratch = TTrackInfoItem{};
  FieldCount = 0;
  const char* p = Text.data();
  const char* const end = p + Text.size();
  CurrentLine = 1;
  while (p < end) {
    // Lines end in LF, CR LF or CR alone.
    for (; p < end && (*p == '\r' || *p == '\n'); ++p)
      if (*p == '\n' || p + 1 == end || p[1] != '\n') ++CurrentLine;
    if (p == end) break;
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    std::string_view line(p, static_cast<std::size_t>(q - p));
    p = q;
    bool skip = false;
    Capped = false;
    try {
      AddLine(line, lineNo, Info, count, skip);
    } catch (const std::exception& e) {
      Problem(e.what());
      ReportCaughtException();
    } catch (...) {
      ReportCaughtException();
    }
    if (!skip && !Capped) ++lineNo;
    // Texts that are mostly not of this format are rejected whole, not read in part.
    if ((count == 0 && lineNo > 8) || (count > 0 && lineNo > 32 && count < lineNo / 2)) {
      Problem(count == 0 ? "no sample in the first " + std::to_string(lineNo) + " lines"
                         : "only " + std::to_string(count) + " of the first " + std::to_string(lineNo) +
                               " lines hold samples");
      count = 0;
      break;
    }
  }
  Info.Items.resize(static_cast<std::size_t>(count));
  if (Info.Items.empty()) Problem("no samples");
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
  Text = buffer.TakeText();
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

namespace {

constexpr double kMinute = 60.0 / 86400.0;

double TimeOfDay(double T) { return T - std::floor(T); }

// Recorders whose clock passes midnight without advancing the date: a step back
// from late evening to early morning of the same date is that, and moves this fix
// and every later one by a day. Exchange formats never get it: their dates are
// written by programs that keep them.
bool RepairDayRollOver(std::vector<TTrackInfoItem>& Items, const std::vector<std::size_t>& fixes) {
  constexpr double kLateEvening = 18.0 / 24, kEarlyMorning = 6.0 / 24;
  double days = 0, prev = 0;
  for (std::size_t k = 0; k < fixes.size(); ++k) {
    TTrackInfoItem& it = Items[fixes[k]];
    const double raw = it.Time;
    double t = raw + days;
    if (prev > 0 && prev - t > kMinute && prev - t < 1 && TimeOfDay(prev) >= kLateEvening &&
        TimeOfDay(t) < kEarlyMorning) {
      // A lone fix after which the clock is back in the evening is an outlier, not midnight.
      const bool followed = k + 1 == fixes.size() || Items[fixes[k + 1]].Time + days < prev - kMinute;
      if (followed) {
        days += 1;
        t += 1;
      }
    }
    it.Time = t;
    prev = t;
  }
  return days > 0;
}

// A fix out of order with both neighbours while they are in order with each other
// is one bad fix: following it would misplace the good ones around it.
void DropLoneOutliers(std::vector<TTrackInfoItem>& Items, const std::vector<std::size_t>& fixes) {
  if (fixes.size() < 3) return;
  auto time = [&](std::size_t k) { return Items[fixes[k]].Time; };
  std::vector<bool> drop(Items.size(), false);
  bool any = false;
  // The last two fixes kept, as the neighbours before.
  std::size_t kept = SIZE_MAX, keptBefore = SIZE_MAX;
  for (std::size_t k = 0; k < fixes.size(); ++k) {
    const double t = time(k);
    bool outlier;
    if (kept == SIZE_MAX)  // no fix before: later than both next ones, which are in order
      outlier = k + 2 < fixes.size() && time(k + 1) <= time(k + 2) && t > time(k + 2) + kMinute;
    else if (k + 1 == fixes.size())  // no fix after: earlier than both kept before it
      outlier = keptBefore != SIZE_MAX && time(keptBefore) <= time(kept) && t < time(keptBefore) - kMinute;
    else
      outlier = time(kept) <= time(k + 1) && (t < time(kept) - kMinute || t > time(k + 1) + kMinute);
    if (outlier) {
      drop[fixes[k]] = true;
      any = true;
    } else {
      keptBefore = kept;
      kept = k;
    }
  }
  if (!any) return;
  std::size_t w = 0;
  for (std::size_t i = 0; i < Items.size(); ++i)
    if (!drop[i]) Items[w++] = Items[i];
  Items.resize(w);
}

}  // namespace

bool RepairTimes(std::vector<TTrackInfoItem>& Items, bool DayRollOver) {
  const std::size_t n = Items.size();
  // A middle time later than its successor is taken as a glitch. The same pass
  // collects the timed fixes for the repairs that look at fixes only.
  std::vector<std::size_t> fixes;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 2 < n) {
      const double a = Items[i].Time, b = Items[i + 1].Time, c = Items[i + 2].Time;
      if (a > 0 && b > 0 && c > 0 && !(a > c) && b > c) Items[i + 1].Time = (a + c) / 2;
    }
    if (Items[i].Kind == KindGps && Items[i].Time > 0) fixes.push_back(i);
  }
  const bool moved = DayRollOver && RepairDayRollOver(Items, fixes);
  DropLoneOutliers(Items, fixes);
  return moved;
}

namespace {

// Drops the fixes that cannot be kept (readers that build their items without the
// line loop's commit are checked here too); the first one dropped is the problem.
void DropUnusableFixes(std::vector<TTrackInfoItem>& Items, TGpsReadProblem& Problem) {
  std::size_t w = 0, samples = 0;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (Items[i].Kind == KindGsensor && ++samples > kMaxGsensorSamples) {
      if (Problem.Text.empty()) Problem.Text = kTooManySamples;
      continue;
    }
    if (Items[i].Kind == KindGps) {
      // Zero coordinates are each reader's own rule (one recorder keeps a fix with one).
      if (std::string why = FixProblem(Items[i], false); !why.empty()) {
        if (Problem.Text.empty()) Problem.Text = std::move(why);
        continue;
      }
    }
    if (w != i) Items[w] = Items[i];
    ++w;
  }
  Items.resize(w);
}

}  // namespace

bool ReadWith(TGpsInfoConverter* Converter, std::string_view Text, TTrackInfo& Info, TGpsReadProblem* Problem) {
  TGpsReadProblem problem;
  problem.Reader = Converter->GetShortName();
  bool ok = false;
  try {
    Info.Items.clear();
    Info.Items.shrink_to_fit();
    Info.Items.reserve(std::min<std::size_t>(Text.size() / 50, 4000) + 16);
    {
      std::lock_guard<std::mutex> guard(Converter->Lock);
      Converter->ReadText = Text;
      Converter->ResizedToText = false;
      Converter->GsensorCommitted = 0;
      Converter->ReadProblem = TGpsReadProblem{};
      Converter->CurrentLine = 0;
      // However the read ends, nothing maps the table's pages after it.
      struct TStopPrefault {
        TPagePrefault& P;
        ~TStopPrefault() { P.Stop(); }
      } stopPrefault{Converter->Prefault};
      try {
        ok = Converter->ReadInfo(Text, Info);
      } catch (const std::exception& e) {
        Converter->Problem(e.what());
        Converter->ReadText = {};
        problem.Line = Converter->ReadProblem.Line;
        problem.Text = Converter->ReadProblem.Text;
        problem.Recognised = Converter->ReadProblem.Recognised;
        throw;
      }
      Converter->ReadText = {};
      problem.Line = Converter->ReadProblem.Line;
      problem.Text = Converter->ReadProblem.Text;
      problem.Recognised = Converter->ReadProblem.Recognised;
    }
    if (!ok) Info.Items.clear();
    DropUnusableFixes(Info.Items, problem);
    // A day moved by the roll-over may have left the calendar.
    if (!Info.Items.empty() && RepairTimes(Info.Items, Converter->RepairsDayRollOver()))
      DropUnusableFixes(Info.Items, problem);
    ok = !Info.Items.empty();
    if (!ok && problem.Text.empty()) problem.Text = "no samples";
  } catch (...) {
    ReportCaughtException();
    Info.Items.clear();
    ok = false;
    if (problem.Text.empty()) problem.Text = "read failed";
  }
  if (Problem) *Problem = std::move(problem);
  return ok;
}

bool ReadGpsInfoFileWith(const TGpsConverterList& Readers, std::string_view Text, const std::string& FileName,
                         TTrackInfo& Info, TGpsInfoConverter** Reader, std::string* Why) {
  if (Reader) *Reader = nullptr;
  if (Why) Why->clear();
  TTrackInfo start;
  start.Name = FileName;
  GetFileTimes(FileName, start.StartTime, start.EndTime);

  // The candidate to blame: the one whose probe accepted the text, then the one
  // that recognised most of it, then the one that got furthest.
  TGpsReadProblem best;
  bool haveBest = false;
  auto attempt = [&](TGpsInfoConverter* r, bool probed) {
    Info = start;
    TGpsReadProblem problem;
    if (ReadWith(r, Text, Info, &problem)) {
      if (Reader) *Reader = r;
      return true;
    }
    problem.Probed = probed;
    if ((probed || problem.Recognised > 0) &&
        (!haveBest || std::tie(problem.Probed, problem.Recognised, problem.Line) >
                          std::tie(best.Probed, best.Recognised, best.Line))) {
      best = std::move(problem);
      haveBest = true;
    }
    return false;
  };

  const std::string_view head = Text.substr(0, kProbeLength);
  for (TGpsInfoConverter* r : Readers) {
    bool accepts = false;
    try {
      accepts = r->CanRead(head);
    } catch (...) {
      ReportCaughtException();
    }
    if (accepts && attempt(r, true)) return true;
  }
  const std::string ext = LowerAscii(FileName.size() > 3 ? std::string_view(FileName).substr(FileName.size() - 3)
                                                          : std::string_view(FileName));
  for (TGpsInfoConverter* r : Readers)
    if (r->GetExtension() == ext && attempt(r, false)) return true;
  Info = start;
  if (Why && haveBest) *Why = best.Describe();
  return false;
}

bool ReadGpsInfoFile(std::string_view Text, const std::string& FileName, TTrackInfo& Info,
                     TGpsInfoConverter** Reader, std::string* Why) {
  return ReadGpsInfoFileWith(GpsReaders(), Text, FileName, Info, Reader, Why);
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
