// The grouping window's route preview against a plain loop loading the same
// DOD tracks: 2, 50 and 300 checked rows of three-minute ".dat" files made
// here, the window offscreen over a real file list and a host that counts the
// draw. Prints the seconds (best of five), the ratio and the longest gap
// between two turns of the GUI event loop while the preview loads.
//   bench_group_preview [ROWS...]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "player/UnitFileListView.h"
#include "recordings/UnitFileManager.h"
#include "tools/UnitFormGroup.h"

namespace {

using namespace kamvor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Gives the form a real file list and view, and turns the draw into a signal: DrawRoute notes the
// number of tracks and ends the event loop that main waits in.
struct THost : TGroupHost {
  TFileManager* FM = nullptr;
  TFileListView* View = nullptr;
  int Draws = 0;
  std::size_t Tracks = 0;
  TFileManager* FileManager() override { return FM; }
  TFileListView* MainListView() override { return View; }
  // Set only while main waits; a draw at another time finds null here and just counts.
  QEventLoop* Waiting = nullptr;
  bool DrawRoute(std::span<const TMovingInfo* const> T, const std::vector<bool>&, bool, bool, bool) override {
    ++Draws;
    Tracks = T.size();
    if (Waiting) Waiting->quit();
    return true;
  }
  QRect MainGeometry() override { return QRect(0, 0, 1000, 800); }
};

// A fix a second for three minutes, moving north-east.
void WriteDat(const std::string& Path, int N) {
  std::ofstream f(Path, std::ios::binary);
  // Tracks start 200 s apart and last 180 fixes, so they don't overlap: file 1 runs from 08:03:20
  // to 08:06:19, and file 2 starts at 08:06:40.
  const TDateTime start = EncodeDateTime(2024, 5, 6, 8, 0, 0) + N * 200.0 / 86400;
  for (int i = 0; i < 180; ++i) {
    const TDateTimeParts p = DecodeDateTime(start + i / 86400.0);
    char line[160];
    std::snprintf(line, sizeof line, "[G]\t%04d-%02d-%02d %02d:%02d:%02d\tN%.6f\tE%.6f\t%d\t0\r\n", p.Year, p.Month,
                  p.Day, p.Hour, p.Minute, p.Second, 55.5 + N * 0.002 + i * 0.00001, 37.5 + i * 0.00001, 40 + i % 20);
    f << line;
    // Ten sensor lines follow each fix, so a file has 180 x 11 = 1980 lines and a loader has much
    // more to read than the fixes alone.
    for (int g = 0; g < 10; ++g) f << "[S]\t0.01\t-0.02\t0.98\r\n";
  }
}

double Seconds(Clock::time_point A, Clock::time_point B) { return std::chrono::duration<double>(B - A).count(); }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InitLanguages("en");
  InitGpsConverters();
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {2, 50, 300};
  // The tracks are written once for the largest size; smaller sizes use the first files of the
  // same set.
  const int most = *std::max_element(sizes.begin(), sizes.end());

  const fs::path dir = fs::temp_directory_path() / ("kamvor-bench-group-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::string> dats;
  for (int n = 0; n < most; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "FILE%04d", n + 1);
    dats.push_back((dir / (std::string(name) + ".dat")).string());
    WriteDat(dats.back(), n);
  }

  std::printf("%6s %10s %10s %7s %12s\n", "rows", "window s", "loop s", "ratio", "max stall ms");
  for (int rows : sizes) {
    auto fm = TFileManager::Create(false, nullptr);
    fm->WaitFor();
    for (int n = 0; n < rows; ++n) {
      // The list's lock is held while the row is added and then changed through a reference into
      // Items.
      std::lock_guard<std::recursive_mutex> g(fm->Lock);
      TDirEntry e;
      e.Size = 1000;
      // No such clip is written to disk; the row is made from the name and the directory entry
      // filled in above.
      const int i = fm->NewItem((dir / ("FILE" + std::to_string(n + 1) + ".MOV")).string(), &e);
      TFileItem& r = fm->Items[static_cast<std::size_t>(i)];
      // Ties the row to its track by hand, since the names differ: FILE1.MOV goes with
      // FILE0001.dat. The summary is built after this, from the changed row.
      r.Part(0).Meta.FileName = dats[static_cast<std::size_t>(n)];
      fm->BuildSummary(r);
    }
    TFileListView view;
    view.ListModel()->SetManager(fm.get());
    THost host;
    host.FM = fm.get();
    host.View = &view;

    double bestWindow = 1e9, bestLoop = 1e9;
    qint64 worstStall = 0;
    for (int round = 0; round < 5; ++round) {
      TFormGroup form;
      form.Host = &host;
      form.Prepare(-1);
      for (int r = 0; r < form.RowCount(); ++r) form.SetRowChecked(r, true);
      form.show();
      // The form's own timer is stopped so that the load starts exactly at t0, by the direct call
      // below, without the timer's delay. Draws is then cleared, so only a draw from that call on
      // ends the wait.
      form.TimerDrawRoute->stop();
      host.Draws = 0;
      // A heartbeat: the longest time between two turns of the loop.
      QElapsedTimer beat;
      qint64 stall = 0;
      QTimer heart;
      heart.setInterval(2);
      QObject::connect(&heart, &QTimer::timeout, [&] {
        // restart() returns the whole milliseconds since the previous tick and begins the next
        // interval. With a 2 ms timer an idle loop shows about 2.
        stall = std::max(stall, beat.restart());
      });
      const auto t0 = Clock::now();
      form.TimerDrawRouteTimer();
      // The clock has to run before the first heartbeat, because restart() needs a valid start
      // time.
      beat.start();
      heart.start();
      // Wait in an event loop as the dialog's own loop would, not spinning.
      QEventLoop wait;
      host.Waiting = &wait;
      // If the draw already came during the call above, nobody would quit this loop any more and
      // exec() would wait for good.
      if (host.Draws == 0) wait.exec();
      // The loop object ends with this round, so the host must not keep its address for a later
      // draw.
      host.Waiting = nullptr;
      const auto t1 = Clock::now();
      heart.stop();
      bestWindow = std::min(bestWindow, Seconds(t0, t1));
      worstStall = std::max(worstStall, stall);
      // The time is only comparable if the preview drew one track for every checked row.
      if (host.Tracks != static_cast<std::size_t>(rows)) std::fprintf(stderr, "drew %zu of %d\n", host.Tracks, rows);
      form.close();

      const auto l0 = Clock::now();
      std::size_t points = 0;
      // The plain side loads the same files one after another on this thread, right after the
      // window has read them, so they are likely still in the page cache. A file that doesn't load
      // adds no points.
      for (int n = 0; n < rows; ++n)
        if (auto t = TMovingInfo::LoadFromFile(dats[static_cast<std::size_t>(n)], false)) points += t->Points.size();
      bestLoop = std::min(bestLoop, Seconds(l0, Clock::now()));
      if (points == 0) std::fprintf(stderr, "no points loaded\n");
    }
    // The ratio here is window time over loop time, so smaller is better: 0.05 s against 0.10 s
    // prints 0.50.
    std::printf("%6d %10.4f %10.4f %7.2f %12lld\n", rows, bestWindow, bestLoop, bestWindow / bestLoop,
                static_cast<long long>(worstStall));
    // Detaches the view's model from the list before both are destroyed at the end of this pass.
    view.ListModel()->SetManager(nullptr);
  }
  fs::remove_all(dir);
  return 0;
}
