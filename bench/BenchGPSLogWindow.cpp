// The GPS log converter window against kamvor-cli: 50 one-hour DOD logs made
// here, converted into KML, PLT, GPX and DAT through the window (offscreen, a
// fake map host) and with "kamvor-cli gps convert" per file and format, best of
// three each. Prints the seconds, the ratio, and the longest gap between two
// turns of the GUI event loop while the info columns fill and while a run goes.
//   bench_gpslog_window [KAMVOR_CLI] [LOGS]
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/UnitTranslate.h"
#include "tools/UnitFormGPSLog.h"

// POSIX leaves it to the program to declare this. Run passes it on so that the child gets the same
// environment.
extern char** environ;

namespace {

using namespace kamvor;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Lets the form run without a main window: the lists are empty, the geometry is fixed, and
// DrawRoute reports success without drawing.
class TNullHost : public TGPSLogHost {
 public:
  int Draws = 0;
  bool DrawRoute(std::span<const TMovingInfo* const>, const std::vector<bool>&, bool, bool, bool) override {
    ++Draws;
    return true;
  }
  void RefreshFileList() override {}
  std::vector<std::string> GpsLogNames() override { return {}; }
  std::vector<std::string> RecordingGpsFiles() override { return {}; }
  QRect MainGeometry() override { return QRect(0, 0, 1000, 800); }
  void ShowInExplorer(const std::string&) override {}
};

// A fix a second for an hour, with altitude, speed and course.
void WriteLog(const std::string& Path, int Hour) {
  // Line i is second i of the given hour. With Hour 5 and i = 100 it reads 05:01:40, N59.905000,
  // E30.307000, altitude 10.0, speed 40 + 10 = 50 and course 700 % 360 = 340.
  std::ofstream out(Path, std::ios::binary);
  char line[128];
  for (int i = 0; i < 3600; ++i) {
    const int s = Hour * 3600 + i;
    std::snprintf(line, sizeof line, "2012-05-06 %02d:%02d:%02d\tN%.6f\tE%.6f\t%.1f\t%d\t%d\n", s / 3600 % 24,
                  s / 60 % 60, s % 60, 59.9 + i * 0.00005, 30.3 + i * 0.00007, 10 + (i % 50) * 0.5, 40 + i % 30,
                  (i * 7) % 360);
    out << line;
  }
}

// Starts the program directly, so arguments need no quoting and no shell adds to the measured
// time. Argv[0] must be a path, since posix_spawn does not search PATH. The strings have to
// outlive the call, because args only points into them.
int Run(const std::vector<std::string>& Argv) {
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // Stays -1 if the spawn fails. That value does not count as a normal exit, so the function then
  // returns -1 too.
  int status = -1;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The longest wait between two turns of the event loop, by a 1 ms timer.
struct TGapMeter {
  QTimer Timer;
  QElapsedTimer Clock_;
  // Both are in nanoseconds on Clock_; Last is the moment of the latest tick, or 0 right after
  // Start.
  qint64 Last = 0, Longest = 0;
  TGapMeter() {
    Timer.setTimerType(Qt::PreciseTimer);
    Timer.setInterval(1);
    QObject::connect(&Timer, &QTimer::timeout, [this] {
      const qint64 now = Clock_.nsecsElapsed();
      Longest = std::max(Longest, now - Last);
      Last = now;
    });
  }
  void Start() {
    Clock_.start();
    Last = 0;
    Longest = 0;
    Timer.start();
  }
  // Counts the stretch since the last tick as well. If the loop last turned at 40 ms and the meter
  // stops at 95 ms, the gap is 55 ms, which no tick would have reported.
  double StopMs() {
    Timer.stop();
    Longest = std::max(Longest, Clock_.nsecsElapsed() - Last);
    return Longest / 1e6;
  }
};

// The window's output is looked for beside the logs, so the sources are told apart by their
// extension and kept.
void RemoveOutputs(const fs::path& Dir) {
  for (const auto& e : fs::directory_iterator(Dir))
    if (e.path().extension() != ".log") fs::remove(e.path());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InitLanguages("en");
  const std::string cli = argc > 1 ? argv[1] : std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  if (!fs::exists(cli)) {
    std::fprintf(stderr, "kamvor-cli not found at %s\n", cli.c_str());
    return 2;
  }
  char tmpl[] = "/tmp/bench-gpslog-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path logs = dir / "logs", cliOut = dir / "cli";
  fs::create_directories(logs);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back((logs / ("trip_" + std::to_string(100 + i) + ".log")).string());
    // The hour wraps after 24 files: with 50 logs, trip_124.log covers the same hour as
    // trip_100.log.
    WriteLog(paths.back(), i % 24);
  }
  // One file's size times the count is enough, as the logs differ only in the two-digit hour.
  std::printf("%d DOD logs of 3600 fixes each (%.1f MB), converted into kml, plt, gpx and dat\n\n", count,
              count * fs::file_size(paths[0]) / 1e6);

  TNullHost host;
  TFormGPSLog form;
  form.Host = &host;
  // Nobody is there to answer, so questions get a yes and messages go to stderr instead of a
  // dialog that would wait for a click.
  form.Ask = [](const QString&) { return true; };
  form.ShowMessage = [](const QString& M) { std::fprintf(stderr, "message: %s\n", M.toUtf8().constData()); };
  TGapMeter gaps;

  // The info columns.
  gaps.Start();
  const auto f0 = Clock::now();
  form.ShowFiles(paths);
  form.CheckBoxShowPath->setChecked(false);
  // The columns count as filled once every row has some info text. Until then the loop below keeps
  // handling events, at most about 5 ms at a time, so that results can arrive and the gap meter
  // can tick.
  auto filled = [&] {
    for (int i = 0; i < form.RowCount(); ++i)
      if (form.RowInfo(i).empty()) return false;
    return true;
  };
  while (!filled()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double fillSeconds = std::chrono::duration<double>(Clock::now() - f0).count();
  const double fillGap = gaps.StopMs();

  // The runs through the window.
  for (int i = 0; i < form.CheckListBoxConverters->count(); ++i)
    form.CheckListBoxConverters->item(i)->setCheckState(Qt::Checked);
  double windowBest = 1e9, runGap = 0;
  for (int run = 0; run < 3; ++run) {
    // Done before the clock starts, so each run writes all its files anew and the deleting isn't
    // timed.
    RemoveOutputs(logs);
    form.CheckBoxAll->setChecked(true);
    // setChecked does not emit clicked, so the handler is called by hand. The rows need checking
    // again before every run, because a finished run is expected to leave none checked.
    form.CheckBoxAllClick();
    gaps.Start();
    const auto t0 = Clock::now();
    // The meter ticks only while this call turns the event loop itself. If it never did, StopMs
    // would report the whole call as one gap.
    form.ButtonConvertClick();
    windowBest = std::min(windowBest, std::chrono::duration<double>(Clock::now() - t0).count());
    runGap = std::max(runGap, gaps.StopMs());
    if (!form.CheckedPaths().empty()) std::fprintf(stderr, "run %d left rows checked\n", run);
  }
  std::size_t windowFiles = 0;
  // Earlier outputs were deleted before each run, so this counts the files of the last run alone.
  for (const auto& e : fs::directory_iterator(logs)) windowFiles += e.path().extension() != ".log";

  // The same files and formats through the command line.
  double cliBest = 1e9;
  bool cliOk = true;
  for (int run = 0; run < 3; ++run) {
    fs::remove_all(cliOut);
    fs::create_directories(cliOut);
    const auto t0 = Clock::now();
    for (const std::string& p : paths)
      for (const char* fmt : {"kml", "plt", "gpx", "dat"}) {
        const std::string out = (cliOut / (fs::path(p).stem().string() + "." + fmt)).string();
        // Run stands before && so that it is called even after a failure. The other way round, one
        // failure would skip the remaining conversions and make the time look short. With 50 logs
        // a round starts 200 processes.
        cliOk = Run({cli, "gps", "convert", "--to", fmt, p, out}) == 0 && cliOk;
      }
    cliBest = std::min(cliBest, std::chrono::duration<double>(Clock::now() - t0).count());
  }

  std::printf("%-44s %10s\n", "", "seconds");
  std::printf("%-44s %10.3f\n", "info columns filled (window)", fillSeconds);
  std::printf("%-44s %10.3f\n", "convert through the window (best of 3)", windowBest);
  std::printf("%-44s %10.3f%s\n", "kamvor-cli gps convert (best of 3)", cliBest, cliOk ? "" : "  (failures)");
  // Inverted times again: above 1 the window is faster than the separate processes.
  std::printf("\nwindow speed / cli speed: %.2fx (target >= 0.8x)\n", cliBest / windowBest);
  std::printf("longest event loop gap: info fill %.1f ms, conversion run %.1f ms (target < 100 ms)\n", fillGap, runGap);
  std::printf("files written: window %zu, cli %zu\n", windowFiles,
              static_cast<std::size_t>(std::distance(fs::directory_iterator(cliOut), fs::directory_iterator())));
  fs::remove_all(dir);
  return 0;
}
