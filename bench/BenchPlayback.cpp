// Playback benchmark: a clip played through the GStreamer engine into the video
// surface of a 1280x720 window. Prints frames decoded and presented, the
// process's CPU time per second of video and the cost of one tick (the
// position query with the part-end decision). Run by bench/bench_playback.sh.
#include <QApplication>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "player/UnitGstEngine.h"
#include "player/UnitPlayback.h"
#include "player/UnitPlaybackCommands.h"
#include "player/UnitVideoGeometry.h"
#include "player/UnitVideoSurface.h"

using namespace kamvor;

// BENCH_MODE: how the surface presents the picture, placed by the window's
// geometry for a 1920 x 1080 picture in the surface. Unset: the simple policy.
static void ApplyBenchMode(TVideoSurface& Surface) {
  const char* env = std::getenv("BENCH_MODE");
  const std::string mode = env ? env : "";
  if (mode.empty()) return;
  const TIntRect r{0, 0, Surface.width(), Surface.height()};
  TVideoMode m = TVideoMode::Letterbox;
  Extended zoom = 1;
  if (mode == "custom200" || mode == "custom1600") {
    m = TVideoMode::Custom;
    zoom = mode == "custom200" ? 2 : 16;
  } else if (mode == "panandscan") {
    m = TVideoMode::PanAndScan;
  } else if (mode == "stretch") {
    m = TVideoMode::Stretch;
  }
  // Panned off the centre, so a zoomed source is not the frame's middle only.
  const TPlacement p = PlaceVideo(m, 1920, 1080, r, zoom, 0.3L, 0.6L);
  const bool vmr = mode == "vmrflips";
  Surface.SetPolicy(vmr ? TVideoPolicy::VMR : TVideoPolicy::EVR);
  Surface.SetAspectRatioMode(mode == "stretch"     ? AspectModeNone
                             : mode == "notlinear" ? AspectModeNonLinear
                                                   : AspectModePreserve);
  Surface.SetFlips(vmr, vmr);
  Surface.setGeometry(p.VideoClip.Left, p.VideoClip.Top, p.VideoClip.Width(), p.VideoClip.Height());
  Surface.SetVideoPosition(p.Source, QRect(0, 0, p.VideoClip.Width(), p.VideoClip.Height()));
}

static double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_playback CLIP [SECONDS]\n");
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
  QApplication app(argc, argv);
  TFrameStore frames;
  TGstEngine engine(frames, "fakesink");
  TVideoSurface surface(frames);
  surface.resize(std::getenv("BENCH_W") ? std::atoi(std::getenv("BENCH_W")) : 1280, std::getenv("BENCH_H") ? std::atoi(std::getenv("BENCH_H")) : 720);
  // BENCH_FULLSCREEN=1: the surface over the whole screen, as in full screen.
  const bool full = std::getenv("BENCH_FULLSCREEN") && std::string(std::getenv("BENCH_FULLSCREEN")) == "1";
  if (full)
    surface.showFullScreen();
  else
    surface.show();
  ApplyBenchMode(surface);

  TFileItem row;
  TFileItemSubitem part;
  part.Video.FileName = argv[1];
  part.Video.Name = "clip";
  part.Video.EndPos = 1;
  part.Video.DurationKind = TDurationKind::Exact;
  row.Files = std::make_shared<TFileItemParts>(TFileItemParts{part});
  row.Summary = part;
  TGroupPlayer player(engine, {});
  player.Load(row, {});
  player.PlayDown = true;
  player.ButtonPlayClick();
  if (!engine.HasSeeking()) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  // BENCH_RATE: the play rate chosen while playing, as the rate buttons do.
  const double rate = std::getenv("BENCH_RATE") ? std::atof(std::getenv("BENCH_RATE")) : 1;
  if (rate > 0 && rate != 1) {
    engine.WaitSettled(3000);
    ChangePlayRate(player, engine, rate, true);
    engine.WaitSettled(3000);
  }
  const Extended start = player.GetPosition();
  const auto wall0 = std::chrono::steady_clock::now();
  const std::uint64_t decoded0 = frames.FramesDecoded();
  const std::uint64_t presented0 = surface.FramesPresented();
  const double cpu0 = CpuSeconds();
  std::vector<double> ticks;
  // The window's event loop with the 100 ms tick, as the program runs it.
  QTimer tick;
  tick.setInterval(100);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const auto t0 = std::chrono::steady_clock::now();
    player.GetPosition();
    ticks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  });
  tick.start();
  QTimer::singleShot(static_cast<int>(seconds * 1000), &app, &QCoreApplication::quit);
  app.exec();
  const double cpu = CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double advance = static_cast<double>(player.GetPosition() - start) * MediaSeconds(engine.GetDuration());
  TMediaTime pos{0};
  engine.GetCurrentPosition(pos);
  const double video = std::chrono::duration<double>(pos).count();
  std::sort(ticks.begin(), ticks.end());
  double sum = 0;
  for (double t : ticks) sum += t;
  std::printf("video played        %.2f s\n", video);
  std::printf("frames decoded      %llu\n", static_cast<unsigned long long>(frames.FramesDecoded() - decoded0));
  std::printf("frames presented    %llu\n", static_cast<unsigned long long>(surface.FramesPresented() - presented0));
  std::printf("expected at 30 fps  %.0f\n", video * 30);
  std::printf("CPU per video second %.3f s (%.0f%% of one core)\n", cpu / video, 100 * cpu / video);
  std::printf("surface             %dx%d%s, rate %g\n", surface.width(), surface.height(), full ? " full screen" : "",
              rate);
  std::printf("position per wall second %.2f s\n", advance / wall);
  std::printf("CPU per wall second %.3f s\n", cpu / wall);
  if (!ticks.empty())
    std::printf("tick                mean %.3f ms, median %.3f ms, max %.3f ms (%zu ticks)\n", sum / ticks.size(),
                ticks[ticks.size() / 2], ticks.back(), ticks.size());
  player.ButtonStopClick();
  return 0;
}
