// Reading speed and memory of the DOD readers against the floor of any line reader:
// a pass that only splits the same bytes into lines and TAB fields.
// Prints figures; it is not a test.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "foundation/UnitUtils.h"
#include "gps/UnitGpsConverters.h"
#include "gps/UnitMovingInfo.h"

namespace {

std::atomic<std::size_t> Live{0}, Peak{0};

void Track(std::size_t n) {
  std::size_t now = Live.fetch_add(n) + n;
  std::size_t peak = Peak.load();
  while (now > peak && !Peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Counting allocator: live and peak heap bytes of the whole process.
void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  Track(n);
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  Live.fetch_sub(*reinterpret_cast<std::size_t*>(base));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

using namespace kamvor;

namespace {

std::string MakeLog() {
  std::string t;
  t.reserve(86400 * 64);
  char line[128];
  for (int s = 0; s < 86400; ++s) {
    std::snprintf(line, sizeof line, "2012-05-06 %02d:%02d:%02d\tN59.%06d\tE30.%06d\t%d.%d\t%d\t%d\r\n", s / 3600,
                  s / 60 % 60, s % 60, 900000 + s, 300000 + s, 20 + s % 50, s % 10, s % 120, s % 360);
    t += line;
  }
  return t;
}

std::string MakeDat() {
  std::string t;
  t.reserve(86400 * (56 + 10 * 20));
  char line[128];
  for (int s = 0; s < 86400; ++s) {
    std::snprintf(line, sizeof line, "[G]\t2012-05-06 %02d:%02d:%02d\tN59.%06d\tE30.%06d\t%d\t%d\r\n", s / 3600,
                  s / 60 % 60, s % 60, 900000 + s, 300000 + s, s % 120, s % 360);
    t += line;
    for (int g = 0; g < 10; ++g) {
      std::snprintf(line, sizeof line, "[S]\t%d\t%d\t%d\r\n", g * 7 - 30, 15 - g, 1000 + g * 3);
      t += line;
    }
  }
  return t;
}

// The floor: the same line scan as the reader and a TAB split into a reused array.
std::size_t PlainSplit(const std::string& text) {
  static const TCharSet tab = MakeCharSet("\t");
  TArrayString fields;
  std::size_t total = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    while (p < end && (*p == '\r' || *p == '\n')) ++p;
    if (p == end) break;
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    total += static_cast<std::size_t>(SplitByChars(std::string_view(p, static_cast<std::size_t>(q - p)), tab, true, fields));
    p = q;
  }
  return total;
}

template <class F>
double BestSeconds(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

void Measure(const char* name, const std::string& file, const std::string& text) {
  const int runs = 5;
  std::size_t items = 0;
  std::size_t fields = 0;
  double tSplit = BestSeconds(runs, [&] { fields = PlainSplit(text); });
  double tRead = BestSeconds(runs, [&] {
    TTrackInfo info;
    ReadGpsInfoFile(text, file, info);
    items = info.Items.size();
  });
  // Peak heap while one read runs, above what was live before it (the text).
  std::size_t before = Live.load();
  Peak.store(before);
  {
    TTrackInfo info;
    ReadGpsInfoFile(text, file, info);
  }
  double peakMB = (Peak.load() - before) / 1e6;
  double itemsMB = items * sizeof(TTrackInfoItem) / 1e6;
  double mb = text.size() / 1e6;
  std::printf("%-5s %8.1f %9zu %9.1f %9.1f %11.0f %9.1f %7.2fx %9.1f %9.1f %7.2fx\n", name, mb, items, tRead * 1e3,
              mb / tRead, items / tRead, tSplit * 1e3, tRead / tSplit, peakMB, itemsMB, peakMB / itemsMB);
  (void)fields;
}

// Memory of a whole track load (text, items, points) per MB of a log of minimal
// G-sensor lines, the worst case of bytes per sample.
void MeasureTrackMemory(std::size_t lines) {
  std::string text = "[G]\t2012-05-06 10:00:00\tN59.9\tE30.3\t10\t20\r\n";
  text.reserve(lines * 11);
  for (std::size_t i = 0; i < lines; ++i) text += "[S]\t0\t0\t0\r\n";
  const std::string path = "/tmp/kamvor-bench-minimal.dat";
  WriteFileTextExact(path, text);
  const double mb = text.size() / 1e6;
  std::string().swap(text);
  std::size_t before = Live.load();
  Peak.store(before);
  std::size_t samples = 0, kept = 0;
  {
    auto track = TMovingInfo::LoadFromFile(path, true);
    samples = track ? track->Gsensor.size() : 0;
    kept = Live.load() - before;
  }
  std::remove(path.c_str());
  const double peakMB = (Peak.load() - before) / 1e6;
  std::printf("track load of a %.1f MB log of minimal G-sensor lines: %zu samples kept, peak %.1f MB (%.1f MB per MB "
              "of log), %.1f MB held by the track (%.1f per MB)\n",
              mb, samples, peakMB, peakMB / mb, kept / 1e6, kept / 1e6 / mb);
}

}  // namespace

// Optional arguments: "log" or "dat" to measure one format only (for callgrind).
int main(int argc, char** argv) {
  InitGpsConverters();
  const std::string only = argc > 1 ? argv[1] : "";
  const std::string log = MakeLog();
  const std::string dat = MakeDat();
  std::printf("DOD readers: best of 5 reads from memory through ReadGpsInfoFile (sizeof item %zu bytes)\n",
              sizeof(TTrackInfoItem));
  std::printf("%-5s %8s %9s %9s %9s %11s %9s %8s %9s %9s %8s\n", "file", "MB", "items", "read ms", "MB/s",
              "items/s", "split ms", "ratio", "peak MB", "items MB", "ratio");
  if (only != "dat") Measure(".log", "/bench/trip.log", log);
  if (only != "log") Measure(".dat", "/bench/FILE0001.dat", dat);
  std::printf("ratio: read time / plain line-and-field split; peak: heap above the text during one read\n");
  if (only.empty()) {
    std::printf("\n");
    MeasureTrackMemory(900000);   // below the samples a track keeps
    MeasureTrackMemory(3000000);  // above: the rest is left out
  }
  return 0;
}
