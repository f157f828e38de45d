// The file list's search and analysis of a generated card tree (DCIM/100MEDIA
// with 300 short clips and their DOD .dat files, a GPS folder with a trip log),
// warm and with the tree's pages dropped from the cache, beside one ffprobe per
// file and one exiftool -fast over the tree. Also the longest time a GUI-side
// call waited for the list lock while the worker ran. Then one folder of 1 000
// and of 10 000 tiny clips, each with its upper-case ".DAT" as a FAT card holds
// them, added as `kamvor-cli scan DIR` adds it: the growth shows whether the
// side-file lookup stays linear. Prints figures.
//
//   bench_file_manager [CLIPS] [--one-folder-only]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"
#include "gps/UnitGpsConverters.h"
#include "recordings/UnitFileManager.h"

using namespace kamvor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

int Run(const std::string& cmd) {
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string DatText(TDateTime Start, int Fixes, double Lat) {
  std::string t;
  for (int i = 0; i < Fixes; ++i) {
    const TDateTimeParts p = DecodeDateTime(Start + i / 86400.0);
    char line[160];
    std::snprintf(line, sizeof line, "[G]\t%04d-%02d-%02d %02d:%02d:%02d\tN%.6f\tE37.617000\t40\t0\r\n", p.Year,
                  p.Month, p.Day, p.Hour, p.Minute, p.Second, Lat + i * 0.0001);
    t += line;
    t += "[S]\t12\t-8\t1003\r\n[S]\t10\t-9\t1001\r\n";
  }
  return t;
}

// Drops the cached pages of every file of the tree.
void DropCache(const fs::path& Root) {
  ::sync();
  for (const auto& e : fs::recursive_directory_iterator(Root)) {
    if (!e.is_regular_file()) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

struct TRun {
  double TotalMs = 0;
  double MaxGuiWaitMs = 0, P99GuiWaitMs = 0;
  int GuiCalls = 0;
  int Rows = 0, Parts = 0, Exact = 0, Tracks = 0;
};

TRun ScanOnce(const fs::path& Root) {
  TFileManagerOptions o;
  o.InitialWaitMs = 0;
  o.Context = TSearchContext{};
  o.Context->CurrentDir = Root.string();
  o.Context->Home = "/nonexistent-home";
  std::mutex m;
  std::condition_variable c;
  Clock::time_point last{};
  std::atomic<bool> done{false};
  TFileManager* self = nullptr;
  const Clock::time_point start = Clock::now();
  std::unique_ptr<TFileManager> fm;
  {
    std::lock_guard<std::mutex> g(m);
    fm = TFileManager::Create(true, [&] {
      TFileManager* f;
      {
        std::lock_guard<std::mutex> g2(m);
        f = self;
      }
      const bool end = f && f->GetStatus().empty();
      std::lock_guard<std::mutex> g2(m);
      last = Clock::now();
      if (end) done = true;
      c.notify_all();
    }, o);
    self = fm.get();
  }
  // The GUI side: reads rows the way the list view does while the worker runs.
  TRun r;
  std::vector<double> waits;
  while (!done) {
    // The wait for the list lock, apart from the work done under it.
    Clock::time_point a = Clock::now();
    {
      std::lock_guard<std::recursive_mutex> g(fm->Lock);
      waits.push_back(Ms(Clock::now() - a));
      const int n = fm->GetCount();
      TFileManager::TListItem li;
      li.Index = n > 0 ? n - 1 : 0;
      fm->FillListItem(li);
      const TFileItem item = fm->GetItem(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::sort(waits.begin(), waits.end());
  if (!waits.empty()) {
    r.MaxGuiWaitMs = waits.back();
    r.P99GuiWaitMs = waits[waits.size() * 99 / 100];
    r.GuiCalls = static_cast<int>(waits.size());
  }
  fm->WaitFor();
  r.TotalMs = Ms(last - start);
  r.Rows = fm->GetCount();
  for (int i = 0; i < r.Rows; ++i) {
    const TFileItem it = fm->GetItem(i);
    for (std::size_t k = 0; k < it.PartCount(); ++k) {
      ++r.Parts;
      r.Exact += it.Part(k).Video.DurationKind == TDurationKind::Exact;
      r.Tracks += it.Part(k).Meta.HasTrack;
    }
  }
  return r;
}

// One folder of Files clips (copies of Clip) with their ".DAT" files, ten
// minutes apart; the time of adding it, analysing it and grouping its rows.
double OneFolderMs(const fs::path& Clip, const fs::path& Dir, int Files, int& Rows, int& Tracks) {
  fs::create_directories(Dir);
  const TDateTime t0 = EncodeDateTime(2024, 5, 6, 9, 0, 0);
  for (int i = 0; i < Files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%05d", i + 1);
    const fs::path v = Dir / (std::string(name) + ".MOV");
    fs::copy_file(Clip, v);
    const TDateTime s = t0 + i * 600 / 86400.0;
    std::ofstream(Dir / (std::string(name) + ".DAT"), std::ios::binary) << DatText(s, 2, 55 + i * 0.001);
    SetFileTimes(v.string(), 0, s + 1 / 86400.0);
  }
  const Clock::time_point a = Clock::now();
  auto fm = TFileManager::Create(false, nullptr);
  fm->RefreshTexts();
  fm->AddFolder(Dir.string());
  fm->AssociateGpsLogs();
  fm->AutoGroup();
  const double ms = Ms(Clock::now() - a);
  Rows = fm->GetCount();
  Tracks = 0;
  for (int i = 0; i < Rows; ++i) Tracks += fm->GetItem(i).Summary.Meta.HasTrack;
  return ms;
}

void OneFolder(const fs::path& Root) {
  const fs::path clip = Root / "tiny.mov";
  if (Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=10 -t 1 -c:v libx264 -preset ultrafast "
          "-pix_fmt yuv420p -f mov " + Q(clip.string())) != 0) {
    std::fprintf(stderr, "bench_file_manager: ffmpeg failed\n");
    return;
  }
  std::printf("\nOne folder of clips (1 s, 64x48 H.264), each with its \".DAT\" in upper case, added by hand\n");
  std::printf("(add, analysis, GPS log association and grouping, warm):\n");
  std::printf("%-34s %12s %14s %8s\n", "files", "total ms", "per file ms", "tracks");
  double first = 0;
  int firstFiles = 0;
  for (int files : {1000, 10000}) {
    const fs::path dir = Root / ("folder" + std::to_string(files));
    int rows = 0, tracks = 0;
    OneFolderMs(clip, dir, files, rows, tracks);  // makes the files and warms the cache
    // The second run on the same files, in a fresh list.
    auto again = [&] {
      const Clock::time_point a = Clock::now();
      auto fm = TFileManager::Create(false, nullptr);
      fm->RefreshTexts();
      fm->AddFolder(dir.string());
      fm->AssociateGpsLogs();
      fm->AutoGroup();
      rows = fm->GetCount();
      tracks = 0;
      for (int i = 0; i < rows; ++i) tracks += fm->GetItem(i).Summary.Meta.HasTrack;
      return Ms(Clock::now() - a);
    };
    const double ms = again();
    std::printf("%-34d %12.1f %14.3f %8d\n", files, ms, ms / files, tracks);
    if (!first) {
      first = ms;
      firstFiles = files;
    } else {
      std::printf("growth: %dx the files take %.1fx the time\n", files / firstFiles, ms / first);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int clips = argc > 1 && argv[1][0] != '-' ? std::atoi(argv[1]) : 300;
  const bool oneFolderOnly = argc > 1 && std::string(argv[argc - 1]) == "--one-folder-only";
  InitLanguages("en");
  InitGpsConverters();
  if (Run("ffmpeg -version >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "bench_file_manager: ffmpeg is needed to make the clips\n");
    return 1;
  }
  if (oneFolderOnly) {
    char tmpl[] = "/tmp/kamvor-bench-folder-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    OneFolder(root);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
  }
  char tmpl[] = "/tmp/kamvor-bench-files-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path media = root / "DCIM/100MEDIA", gps = root / "GPS";
  fs::create_directories(media);
  fs::create_directories(gps);
  const fs::path clip = root / "clip.mov";
  if (Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=30 -f lavfi -i sine=frequency=440 -t 2 "
          "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mov " + Q(clip.string())) != 0) {
    std::fprintf(stderr, "bench_file_manager: ffmpeg failed\n");
    return 1;
  }
  const TDateTime t0 = EncodeDateTime(2024, 5, 6, 9, 0, 0);
  std::string trip;
  for (int i = 0; i < clips; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d", i + 1);
    const fs::path v = media / (std::string(name) + ".MOV");
    fs::copy_file(clip, v);
    // One clip a minute; the track of each spans its two seconds.
    const TDateTime s = t0 + i * 60 / 86400.0;
    std::ofstream(media / (std::string(name) + ".dat"), std::ios::binary) << DatText(s, 3, 55 + i * 0.001);
    SetFileTimes(v.string(), 0, s + 2 / 86400.0);
  }
  for (int i = 0; i < clips * 60; i += 2) {
    const TDateTimeParts p = DecodeDateTime(t0 + i / 86400.0);
    char line[160];
    std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d\tN%.6f\tE37.617000\t150.0\t40.0\t0.0\r\n", p.Year,
                  p.Month, p.Day, p.Hour, p.Minute, p.Second, 55 + i * 0.00001);
    trip += line;
  }
  std::ofstream(gps / "TRIP0001.LOG", std::ios::binary) << trip;
  fs::remove(clip);

  std::printf("Card tree: %d clips of 2 s (640x360 H.264 + AAC) with DOD .dat files, one trip log\n", clips);
  std::printf("(times from start of the search to its last notification; the program's 200 ms start pause is left out)\n\n");
  ScanOnce(root);  // warms the cache and the code
  TRun warm = ScanOnce(root);
  for (int i = 0; i < 4; ++i) {
    TRun w = ScanOnce(root);
    if (w.TotalMs < warm.TotalMs) warm = w;
  }
  DropCache(root);
  const TRun cold = ScanOnce(root);

  // One ffprobe per file, warm.
  const Clock::time_point p0 = Clock::now();
  for (int i = 0; i < clips; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%04d.MOV", i + 1);
    Run("ffprobe -v error -show_entries format=duration:stream=width,height -of csv=p=0 " + Q((media / name).string()) +
        " >/dev/null");
  }
  const double ffprobeMs = Ms(Clock::now() - p0);
  double exifMs = -1;
  if (Run("exiftool -ver >/dev/null 2>&1") == 0) {
    const Clock::time_point e0 = Clock::now();
    Run("exiftool -fast -q -q -n -T -FileName -Duration -ImageWidth -ImageHeight -r " + Q(root.string()) + " >/dev/null");
    exifMs = Ms(Clock::now() - e0);
  }

  std::printf("%-34s %12s %14s\n", "run", "total ms", "per file ms");
  std::printf("%-34s %12.1f %14.3f\n", "file list, warm (best of 5)", warm.TotalMs, warm.TotalMs / clips);
  std::printf("%-34s %12.1f %14.3f\n", "file list, pages dropped", cold.TotalMs, cold.TotalMs / clips);
  std::printf("%-34s %12.1f %14.3f\n", "ffprobe, one per file (warm)", ffprobeMs, ffprobeMs / clips);
  if (exifMs >= 0)
    std::printf("%-34s %12.1f %14.3f\n", "exiftool -fast over the tree", exifMs, exifMs / clips);
  else
    std::printf("%-34s %12s\n", "exiftool -fast over the tree", "not installed");
  std::printf("\nwarm speed-up over ffprobe: %.0fx\n", ffprobeMs / warm.TotalMs);
  std::printf("GUI-side wait for the list lock during the search (%d / %d reads): longest %.3f / %.3f ms, "
              "99th percentile %.3f / %.3f ms (warm / pages dropped)\n",
              warm.GuiCalls, cold.GuiCalls, warm.MaxGuiWaitMs, cold.MaxGuiWaitMs, warm.P99GuiWaitMs, cold.P99GuiWaitMs);
  std::printf("result: %d rows, %d parts, %d exact durations, %d tracks\n", warm.Rows, warm.Parts, warm.Exact,
              warm.Tracks);
  OneFolder(root);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
