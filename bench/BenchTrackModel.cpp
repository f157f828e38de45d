// Track model benchmark: load time by phase at growing sizes, the per-call cost of
// the queries the player runs on every tick and refresh, and the peak heap of a
// load. Prints figures; it checks nothing.
//
//   bench_track_model [--quick]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "foundation/UnitUtils.h"
#include "gps/UnitGpsConverters.h"
#include "gps/UnitMovingInfo.h"

// ---- heap accounting ---------------------------------------------------------------------

namespace {
// Live bytes and their highest value so far, shared by the replaced operators below. They are
// atomic because any thread may allocate, and the peak can be set back to the live count to
// measure one section alone.
std::atomic<long long> gHeapNow{0}, gHeapPeak{0};

// Counts what malloc_usable_size reports rather than n: a plain delete gets only the pointer, so
// both sides must take the size from the same place or the live count would drift. The figures
// therefore include malloc's rounding up.
void* CountedAlloc(std::size_t n) {
  // malloc(0) may return null, which the next line would take for lack of memory, while operator
  // new must return a non-null pointer even for zero bytes.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const long long now = gHeapNow += static_cast<long long>(malloc_usable_size(p));
  long long peak = gHeapPeak.load();
  // A failed exchange reloads peak, so the loop ends either with this thread's value stored or
  // with another thread's higher one found.
  while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void CountedFree(void* p) noexcept {
  if (!p) return;
  // The size has to be read before the block is freed; afterwards the pointer may no longer be
  // passed to malloc_usable_size.
  gHeapNow -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

// Replacing the global operators brings in allocations made by the linked model code and the
// standard containers. The plain, array and sized forms share one pair of functions, so a block
// counted on the way in is subtracted whichever delete releases it. Direct malloc calls are not
// counted.
void* operator new(std::size_t n) { return CountedAlloc(n); }
void* operator new[](std::size_t n) { return CountedAlloc(n); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace kamvor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Best of Repeats runs of F, in milliseconds.
double BestMs(int Repeats, const std::function<void()>& F) {
  // Starts above any real time, so the first run always replaces it.
  double best = 1e300;
  for (int i = 0; i < Repeats; ++i) {
    const auto t0 = Clock::now();
    F();
    best = std::min(best, Ms(Clock::now() - t0));
  }
  return best;
}

// A DOD side file: Fixes fixes at 1 Hz, each followed by SamplesPerFix samples.
std::string DodText(int Fixes, int SamplesPerFix, unsigned Seed) {
  // A caller's fixed seed yields the same text on each run with the same library, which keeps
  // timings comparable.
  std::mt19937 rng(Seed);
  std::normal_distribution<double> step(0, 0.00002), g(0, 30);
  std::string text;
  // Estimates 60 bytes a fix and 22 a sample: a day at 10 samples per fix is 86400 * 280, about 24
  // MB, reserved once instead of regrown.
  text.reserve(static_cast<std::size_t>(Fixes) * (60 + 22 * SamplesPerFix));
  double lat = 59.9, lon = 30.3;
  const TDateTime t0 = EncodeDateTime(2024, 5, 6, 0, 0, 0);
  for (int k = 0; k < Fixes; ++k) {
    // TDateTime counts days, so second k is k / 86400: k = 3600 gives 1/24, printed as 01:00:00.
    const TDateTimeParts p = DecodeDateTime(t0 + k / 86400.0);
    // Latitude climbs about 0.0001 degree per fix with a little noise, so the longest track, 86400
    // fixes, ends near 68.5 and stays a valid latitude.
    lat += 0.0001 + step(rng);
    lon += step(rng);
    text += "[G]\t" + IntToStrPad(p.Year, 4) + "-" + IntToStr2(p.Month) + "-" + IntToStr2(p.Day) + " " +
            IntToStr2(p.Hour) + ":" + IntToStr2(p.Minute) + ":" + IntToStr2(p.Second) + "\tN" +
            FloatToStrDot(6, true, lat) + "\tE" + FloatToStrDot(6, true, lon) + "\t" + std::to_string(40 + k % 7) +
            "\t" + std::to_string(k % 360) + "\r\n";
    for (int s = 0; s < SamplesPerFix; ++s)
      text += "[S]\t" + std::to_string(static_cast<int>(g(rng))) + "\t" + std::to_string(static_cast<int>(g(rng))) +
              "\t" + std::to_string(1000 + static_cast<int>(g(rng))) + "\r\n";
  }
  return text;
}

// CompletionFast is an alternative to Completion, not a further phase, so Total leaves it out.
struct TPhases {
  double Read = 0, Copy = 0, Repair = 0, Timing = 0, Calibration = 0, Completion = 0, CompletionFast = 0;
  double Total() const { return Read + Copy + Repair + Timing + Calibration + Completion; }
};

// Runs the load steps in order on one track, each starting from what the one before left, and
// reads the clock between them. The minimum is kept per phase, so Total may add figures from
// different runs and be lower than any single run.
TPhases LoadPhases(const std::string& File, int Repeats) {
  TPhases best;
  best.Read = best.Copy = best.Repair = best.Timing = best.Calibration = best.Completion = best.CompletionFast = 1e300;
  for (int r = 0; r < Repeats; ++r) {
    auto t0 = Clock::now();
    TTrackInfo info;
    {
      // The inner scope frees the text before t1, so Read covers reading, parsing and releasing
      // the file text.
      const std::string text = ReadFileText(File, GpsFileSizeLimit);
      // Without a parsed track the later timings would mean nothing, so the program stops here.
      if (!ReadGpsInfoFile(text, File, info)) std::abort();
    }
    auto t1 = Clock::now();
    auto track = TMovingInfo::FromTrackInfo(info);
    // Dropping the parsed items is charged to Copy, and the later phases no longer hold them
    // beside the track.
    info = TTrackInfo{};
    auto t2 = Clock::now();
    track->RepairDuplicateTimes();
    auto t3 = Clock::now();
    track->AssignGsensorTimes(File);
    auto t4 = Clock::now();
    track->CalibrateGsensor();
    auto t5 = Clock::now();
    // Both forms of FinishTrack need the same calibrated starting state. The copy is made between
    // t5 and t6, so its cost falls in no phase.
    TMovingInfo copy = *track;
    auto t6 = Clock::now();
    track->FinishTrack(false);
    auto t7 = Clock::now();
    copy.FinishTrack(true);
    auto t8 = Clock::now();
    best.Read = std::min(best.Read, Ms(t1 - t0));
    best.Copy = std::min(best.Copy, Ms(t2 - t1));
    best.Repair = std::min(best.Repair, Ms(t3 - t2));
    best.Timing = std::min(best.Timing, Ms(t4 - t3));
    best.Calibration = std::min(best.Calibration, Ms(t5 - t4));
    best.Completion = std::min(best.Completion, Ms(t7 - t6));
    best.CompletionFast = std::min(best.CompletionFast, Ms(t8 - t7));
  }
  return best;
}

void PrintPhases(const char* Name, int Fixes, int Samples, const TPhases& P) {
  std::printf("%-22s %8d %9d %9.2f %7.2f %7.2f %7.2f %7.2f %8.2f %8.2f %9.2f\n", Name, Fixes, Samples, P.Read, P.Copy,
              P.Repair, P.Timing, P.Calibration, P.Completion, P.CompletionFast, P.Total());
}

// Synthetic items straight into the model (no text), for the repairs alone.
std::unique_ptr<TMovingInfo> Items(int Fixes, int SamplesPerFix, const std::function<double(int)>& FixSec) {
  // FixSec maps a fix number to seconds from the start, which lets each case shape the clock:
  // even, jittered, or standing still for several fixes.
  TTrackInfo info;
  info.Items.reserve(static_cast<std::size_t>(Fixes) * (1 + SamplesPerFix));
  const TDateTime t0 = EncodeDateTime(2024, 5, 6, 0, 0, 0);
  for (int k = 0; k < Fixes; ++k) {
    TTrackInfoItem g;
    g.Kind = KindGps;
    g.Time = t0 + FixSec(k) / 86400;
    // Positions move on by 1e-5 degree per fix even where FixSec repeats a time, so fixes with
    // equal times still differ in place.
    g.Longitude = 30.3 + k * 1e-5;
    g.Latitude = 59.9;
    g.Course = g.Speed = -1;
    info.Items.push_back(g);
    for (int s = 0; s < SamplesPerFix; ++s) {
      TTrackInfoItem it;
      // Samples get no time here. A case that needs sample times has to call AssignGsensorTimes
      // first, as the crop case does.
      it.Kind = KindGsensor;
      it.Altitude = 1 + s * 1e-3;
      info.Items.push_back(it);
    }
  }
  return TMovingInfo::FromTrackInfo(info);
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  using namespace kamvor;
  // Quick mode cuts the repeats and the number of query calls; the track sizes stay the same.
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  const int repeats = quick ? 1 : 3;
  InitGpsConverters();
  // The process id keeps two runs at the same time from writing into one directory.
  const fs::path dir = fs::temp_directory_path() / ("kamvor_bench_track_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream is destroyed at the end of its statement, so the file is flushed and
  // closed before its path is returned. Binary mode keeps the CR LF line ends as generated.
  auto write = [&](const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  };

  std::printf("sizeof TGpsPoint %zu, TGsensorPoint %zu, TTrackInfoItem %zu bytes\n\n", sizeof(TGpsPoint),
              sizeof(TGsensorPoint), sizeof(TTrackInfoItem));

  // ---- load by phase ----
  std::printf("Load by phase, ms (best of %d); DOD .dat at 1 Hz fixes, 10 Hz samples\n", repeats);
  std::printf("%-22s %8s %9s %9s %7s %7s %7s %7s %8s %8s %9s\n", "track", "fixes", "samples", "read", "copy",
              "repair", "timing", "calib", "finish", "fast", "total");
  // The order matters: the growth line divides entries 2 and 3 by entry 1, so those must stay 4
  // and 16 times its size. The 86400 entry also supplies dayFile, which the later sections load.
  struct Size {
    const char* name;
    int fixes;
  } sizes[] = {{"3-minute clip", 180}, {"1.5 h (1x)", 5400}, {"6 h (4x)", 21600}, {"24 h (16x)", 86400}};
  std::vector<double> totals;
  std::string dayFile;
  for (const Size& s : sizes) {
    const std::string file = write(std::to_string(s.fixes) + ".dat", DodText(s.fixes, 10, 1));
    if (s.fixes == 86400) dayFile = file;
    const TPhases p = LoadPhases(file, repeats);
    PrintPhases(s.name, s.fixes, s.fixes * 10, p);
    totals.push_back(p.Total());
  }
  std::printf("growth: 4x size costs %.2fx, 16x size costs %.2fx (linear: 4 and 16)\n", totals[2] / totals[1],
              totals[3] / totals[1]);
  // The track is destroyed inside the timed function, so these figures include releasing it as
  // well as the load itself.
  const double full = BestMs(repeats, [&] { auto t = TMovingInfo::LoadFromFile(dayFile, false); });
  const double fast = BestMs(repeats, [&] { auto t = TMovingInfo::LoadFromFile(dayFile, true); });
  std::printf("LoadFromFile of the 24 h track: full %.1f ms, fast %.1f ms\n\n", full, fast);

  // ---- peak heap of a load ----
  {
    const long long base = gHeapNow.load();
    // Set back to the live count, or the peaks of the earlier sections would hide that of this
    // load. Subtracting base then leaves only what the load added.
    gHeapPeak = base;
    auto t = TMovingInfo::LoadFromFile(dayFile, false);
    const long long peak = gHeapPeak.load() - base;
    // Uses element counts, not capacities, so spare room in the vectors shows up in the ratio of
    // peak to size.
    const double own = static_cast<double>(t->Points.size() * sizeof(TGpsPoint) + t->Gsensor.size() * sizeof(TGsensorPoint));
    const double file = static_cast<double>(fs::file_size(dayFile));
    std::printf("Peak heap of the 24 h load: %.1f MB (file %.1f MB, points and samples %.1f MB): %.2fx their size;\n",
                peak / 1e6, file / 1e6, own / 1e6, peak / own);
    std::printf("  per 10 000 points (with their 100 000 samples): peak %.1f MB, kept %.1f MB\n\n",
                peak / 1e6 / (t->Points.size() / 1e4), own / 1e6 / (t->Points.size() / 1e4));
  }

  // ---- repairs under adversarial input ----
  std::printf("Repairs under adversarial input, ms (best of %d)\n", repeats);
  std::printf("%-40s %10s %10s %10s %8s %8s\n", "case", "n", "4n", "16n", "16n/n", "16n/4n");
  // Runs a case at n, 4n and 16n. Linear cost gives ratios near 16 and 4, while quadratic cost
  // would give about 256 and 16.
  auto scaling = [&](const char* name, int n, const std::function<double(int)>& run) {
    const double a = run(n), b = run(4 * n), c = run(16 * n);
    std::printf("%-40s %10.2f %10.2f %10.2f %8.2f %8.2f\n", name, a, b, c, c / a, c / b);
  };
  // Each step is timed alone on a fresh copy of a prepared track.
  auto step = [&](const TMovingInfo& base, const std::function<void(TMovingInfo&)>& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
      // The step changes its track, so a second run on the same one would find the work already
      // done. Copying and destroying the copy stay outside the timed part.
      TMovingInfo t = base;
      const auto t0 = Clock::now();
      f(t);
      best = std::min(best, Ms(Clock::now() - t0));
    }
    return best;
  };
  scaling("duplicate repair, jittered intervals", 50000, [&](int n) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<double> secs(static_cast<std::size_t>(n));
    // Shifts below 0.3 s keep the order and leave gaps between 0.4 and 1.6 s, so no two times are
    // equal while the interval keeps varying.
    for (int k = 0; k < n; ++k) secs[static_cast<std::size_t>(k)] = k + jitter(rng);
    std::sort(secs.begin(), secs.end());
    auto t = Items(n, 0, [&](int k) { return secs[static_cast<std::size_t>(k)]; });
    return step(*t, [](TMovingInfo& m) { m.RepairDuplicateTimes(); });
  });
  scaling("G timing, 10 Hz", 20000, [&](int n) {
    auto t = Items(n, 10, [](int k) { return static_cast<double>(k); });
    return step(*t, [](TMovingInfo& m) { m.AssignGsensorTimes(""); });
  });
  scaling("G timing, GPS clock stalls every 2nd fix", 20000, [&](int n) {
    // Integer division gives fixes 0 and 1 second 0, fixes 2 and 3 second 1: every other interval
    // has no length, yet ten samples follow each fix.
    auto t = Items(n, 10, [](int k) { return static_cast<double>(k / 2); });
    return step(*t, [](TMovingInfo& m) { m.AssignGsensorTimes(""); });
  });
  scaling("completion, runs of 300 equal times", 20000, [&](int n) {
    // Fixes 0 to 299 share second 0 and the next 300 share second 1, so a step that searches for
    // the next different time has a long way to go.
    auto t = Items(n, 0, [](int k) { return static_cast<double>(k / 300); });
    return step(*t, [](TMovingInfo& m) { m.FinishTrack(false); });
  });
  scaling("calibration (three medians), samples", 200000, [&](int n) {
    // Here n counts samples, so n / 10 fixes of ten samples each are built; the largest case has
    // 3.2 million samples.
    auto t = Items(n / 10, 10, [](int k) { return static_cast<double>(k); });
    std::mt19937 rng(4);
    std::normal_distribution<double> g(0, 0.3);
    // Items repeats the same ten values after every fix; random ones give the medians varied data
    // to work on.
    for (auto& s : t->Gsensor) s.X = g(rng), s.Y = g(rng), s.Z = 1 + g(rng);
    return step(*t, [](TMovingInfo& m) { m.CalibrateGsensor(); });
  });
  scaling("crop of the first half, fixes", 20000, [&](int n) {
    auto t = Items(n, 10, [](int k) { return static_cast<double>(k); });
    // Sample times and the finished track come first, untimed, because the middle is worked out
    // from StartTime and EndTime and the crop goes by time.
    t->AssignGsensorTimes("");
    t->FinishTrack(true);
    const TDateTime mid = (t->StartTime + t->EndTime) / 2;
    return step(*t, [mid](TMovingInfo& m) { m.Crop(mid, m.EndTime); });
  });
  scaling("assembly, 100 tracks of n/100 fixes", 20000, [&](int n) {
    // One track of n / 100 fixes is added 100 times, by one InitTrackInfo and 99 appends, so the
    // result grows with n while the number of tracks stays fixed.
    auto t = Items(n / 100, 0, [](int k) { return static_cast<double>(k); });
    t->FinishTrack(true);
    TTrackInfo info;
    return BestMs(repeats, [&] {
      t->InitTrackInfo(info);
      for (int i = 1; i < 100; ++i) t->AppendToTrackInfo(info);
    });
  });
  std::printf("\n");

  // ---- queries on the 24 h track ----
  auto day = TMovingInfo::LoadFromFile(dayFile, false);
  {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0, 1);
    const int calls = quick ? 200000 : 2000000;
    // The random positions are drawn beforehand, so the timed loop holds only lookups and not the
    // generator.
    std::vector<double> at(static_cast<std::size_t>(calls));
    for (double& p : at) p = pos(rng);
    TGpsPoint p;
    TGsensorPoint g;
    bool valid;
    // Collects a value from each call and is tested in the printf below, which keeps the optimiser
    // from dropping the queries as unused.
    double sink = 0;
    const double ms = BestMs(repeats, [&] {
      for (double x : at) {
        day->GetStateAt(x, p, g, valid);
        sink += static_cast<double>(p.Speed);
      }
    });
    const double span = day->EndTime - day->StartTime;
    const double tickMs = BestMs(repeats, [&] {
      for (int k = 0; k < calls; ++k) {
        // k * 0.1 / 86400 is the tick's time in days, and dividing by the span turns it into a
        // track position. Neighbouring calls thus land close together, unlike the random ones
        // above.
        day->GetStateAt((k * 0.1 / 86400) / span, p, g, valid);  // 100 ms ticks
        sink += static_cast<double>(g.X);
      }
    });
    std::printf("GetStateAt over %zu points, %zu samples: %.0f ns per call at random positions, %.0f ns per 100 ms tick%s\n",
                day->Points.size(), day->Gsensor.size(), ms * 1e6 / calls, tickMs * 1e6 / calls, sink == 1 ? " " : "");
  }
  {
    TTrack route;
    const double ms = BestMs(repeats, [&] { day->BuildRoute(route, -1); });
    std::size_t kept = 0;
    for (const auto& seg : route) kept += seg.Points.size();
    std::printf("BuildRoute of the 24 h track: %.2f ms, %zu of %zu points kept (tolerance 20 m), %zu segments\n", ms,
                kept, day->Points.size(), route.size());
  }
  {
    TGraphicItems cols(1000);
    // The columns are cleared before each fill so that repeats start alike; clearing 1000 items is
    // part of the figure.
    const double speed = BestMs(repeats, [&] {
      std::fill(cols.begin(), cols.end(), TGraphicItem{});
      day->FillSpeedBins(cols, 0, 1);
    });
    const double accel = BestMs(repeats, [&] {
      std::fill(cols.begin(), cols.end(), TGraphicItem{});
      day->FillGsensorABins(cols, 0, 1);
    });
    // The same 1000 columns now cover a hundredth of the day, about 864 s or 8640 samples, which
    // shows whether the cost follows the visible range or the whole track.
    const double zoom = BestMs(repeats, [&] {
      std::fill(cols.begin(), cols.end(), TGraphicItem{});
      day->FillGsensorABins(cols, 0.9, 0.91);
    });
    std::printf("Graph fill, 1000 columns: speed %.2f ms, acceleration %.2f ms (whole day), acceleration zoomed to 1%% at the end %.2f ms\n",
                speed, accel, zoom);
  }
  {
    Extended best = 1e9;
    const double ms = BestMs(repeats, [&] {
      // Set back before each run, so that a repeat does not start from the distance an earlier one
      // left.
      best = 1e9;
      day->FindNearestPosition(best, 30.35, 60.5);
    });
    std::printf("FindNearestPosition over the 24 h track: %.2f ms\n", ms);
  }
  {
    // A group of 100 three-minute parts chained, then assembled for an export.
    std::vector<std::unique_ptr<TMovingInfo>> parts;
    const std::string clip = write("clip.dat", DodText(180, 10, 2));
    for (int i = 0; i < 100; ++i) parts.push_back(TMovingInfo::LoadFromFile(clip, false));
    // Borrowed pointers: parts owns the tracks and has to outlive every use of ptrs.
    std::vector<TMovingInfo*> ptrs;
    for (auto& p : parts) ptrs.push_back(p.get());
    // Timed once, because ChainTracks gets the tracks themselves and a repeat would start from
    // ones already chained.
    const double chain = BestMs(1, [&] { TMovingInfo::ChainTracks(ptrs); });
    TTrackInfo info;
    const double assemble = BestMs(repeats, [&] {
      ptrs[0]->InitTrackInfo(info);
      for (std::size_t i = 1; i < ptrs.size(); ++i) ptrs[i]->AppendToTrackInfo(info);
    });
    std::printf("100 parts of 180 points: ChainTracks %.2f ms, InitTrackInfo + 99 AppendToTrackInfo %.2f ms (%zu items)\n",
                chain, assemble, info.Items.size());
  }
  fs::remove_all(dir);
  return 0;
}
