// The cutting window against kamvor-cli mov cut: two 60 s 1080p clips made
// here, one range across the seam, best of three with a warm page cache.
// Prints MB/s of each, their ratio, and the longest gap between two turns of
// the GUI event loop while the window cuts.
//   bench_cut_window [WORK_DIR]
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/UnitTranslate.h"
#include "recordings/UnitFileManager.h"
#include "tools/UnitCroppingPlan.h"
#include "tools/UnitFormCropping.h"

using namespace kamvor;
namespace fs = std::filesystem;

namespace {

// Quotes a string as one shell word. A quote inside closes the word, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// A clip that exists is taken as complete and kept for later runs. That holds because ffmpeg
// writes to a temporary name, and the rename comes only after it has succeeded.
bool MakeClip(const std::string& Path, int Part) {
  if (fs::exists(Path)) return true;
  // The parts start 60 s apart, and the touch below sets each file's time to its end. Part 1 ends
  // at 1777888860, which is just where part 2 starts.
  const long t0 = 1777888800 + (Part - 1) * 60;
  const std::string tmp = Path + ".part.mov";
  // At 30 frames a second, -g 30 puts at most one second between keyframes, and -bf 0 leaves out
  // B-frames. The tone is 400 Hz in part 1 and 500 Hz in part 2.
  std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=" +
        std::to_string(300 + 100 * Part) +
        ":sample_rate=48000 -t 60 -c:v libx264 -preset ultrafast -g 30 -bf 0 -pix_fmt yuv420p -c:a aac -shortest -f mov " +
        Q(tmp);
  if (std::system(cmd.c_str()) != 0) return false;
  fs::rename(tmp, Path);
  std::system(("touch -d @" + std::to_string(t0 + 60) + " " + Q(Path)).c_str());
  return true;
}

double Seconds(std::chrono::steady_clock::duration D) { return std::chrono::duration<double>(D).count(); }

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this has to be set before
  // that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  InitLanguages("en");
  const std::string work = argc > 1 ? argv[1] : (fs::temp_directory_path() / "kamvor-bench-cut").string();
  fs::create_directories(work);
  const std::string a = work + "/FILE0001.MOV", b = work + "/FILE0002.MOV";
  if (!MakeClip(a, 1) || !MakeClip(b, 2)) {
    std::fprintf(stderr, "ffmpeg could not make the clips\n");
    return 1;
  }
  auto fm = TFileManager::Create(false, nullptr);
  TFileItem item;
  fm->AddFile(a, item);
  fm->AddFile(b, item);
  fm->AutoGroup();
  // Without one row of two parts there would be no seam to cut across, and the figures would
  // measure something else.
  if (fm->GetCount() != 1 || fm->GetItem(0).PartCount() != 2) {
    std::fprintf(stderr, "the clips did not make one group row\n");
    return 1;
  }
  const TFileItem row = fm->GetItem(0);
  // The same range goes into the command line's plan and into the window's StartPos and FinishPos,
  // so both make the same cut.
  const TCropRange range{0.1L, 0.9L};
  std::vector<TCutPart> parts = CutPartsOf(PlanCrop(row, range));
  const std::string out = work + "/out.mov";
  const std::string cli = std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";
  std::string cmd = cli + " mov cut --force " + Q(out);
  // Every part becomes one argument of the form name:start:end, quoted as a whole so that spaces
  // in the path don't split it.
  for (const TCutPart& p : parts)
    cmd += " " + Q(p.FileName + ":" + FloatToStrDot(9, true, p.Start) + ":" + FloatToStrDot(9, true, p.End));
  cmd += " >/dev/null";
  std::system(("cat " + Q(a) + " " + Q(b) + " >/dev/null").c_str());  // warm the page cache

  double bestCli = 1e9, bestWindow = 1e9, worstGap = 0;
  std::int64_t bytes = 0;
  for (int turn = 0; turn < 3; ++turn) {
    fs::remove(out);
    auto t = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "kamvor-cli mov cut failed\n");
      return 1;
    }
    bestCli = std::min(bestCli, Seconds(std::chrono::steady_clock::now() - t));
    // The size of the command line's output serves for the MB/s of both rows, so those differ only
    // by their times.
    bytes = static_cast<std::int64_t>(fs::file_size(out));
    fs::remove(out);

    TFormCropping w;
    w.Item = row;
    w.StartPos = range.StartPos;
    w.FinishPos = range.FinishPos;
    w.CheckBoxMeta->setChecked(false);
    double gap = 0;
    QElapsedTimer loop;
    QTimer tick;
    // A zero interval fires each time the event loop has dealt with its pending events, so the
    // time between two ticks is the length of one turn.
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      // The first tick after invalidate() only starts the clock, so the time before it isn't taken
      // for a gap. Later ticks compare the elapsed nanoseconds as milliseconds.
      if (loop.isValid()) gap = std::max(gap, loop.nsecsElapsed() / 1e6);
      loop.restart();
    });
    std::chrono::steady_clock::time_point started;
    // RunModal blocks, so the click is queued beforehand and runs once an event loop is turning.
    // The clock starts inside it, which keeps the building of the window out of the time.
    QTimer::singleShot(0, [&] {
      w.EditFileName->setText(QString::fromStdString(out));
      started = std::chrono::steady_clock::now();
      loop.invalidate();
      tick.start();
      w.ButtonStart->click();
    });
    w.RunModal(nullptr);
    tick.stop();
    bestWindow = std::min(bestWindow, Seconds(std::chrono::steady_clock::now() - started));
    worstGap = std::max(worstGap, gap);
    // The window reports no exit code here, so the name of the file it wrote serves as the sign of
    // success.
    if (w.WrittenFile() != out) {
      std::fprintf(stderr, "the window wrote nothing\n");
      return 1;
    }
  }
  const double mb = bytes / 1e6;
  std::printf("cut of %.1f MB across the seam of two 60 s 1080p clips (best of 3, warm cache)\n", mb);
  std::printf("%-28s %8.3f s %8.1f MB/s\n", "kamvor-cli mov cut", bestCli, mb / bestCli);
  std::printf("%-28s %8.3f s %8.1f MB/s\n", "cutting window (in process)", bestWindow, mb / bestWindow);
  // A ratio of speeds from inverted times: 1.0 s for the command line and 1.1 s for the window
  // give 0.91, which meets the target.
  std::printf("window / cli                 %8.2f (target >= 0.9)\n", bestCli / bestWindow);
  std::printf("longest event-loop gap       %8.1f ms (target < 100)\n", worstGap);
  fs::remove(out);
  return 0;
}
