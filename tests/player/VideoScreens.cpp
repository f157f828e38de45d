// The program's window on a real (virtual) X display, playing a wide PAL
// recording: a screenshot of the window in Letterbox, Custom 200 % panned to
// the right edge, PanAndScan and NotLinear, kept as ARTEFACTS/video-*.png.
// Each shot is checked for a lit picture in the video panel.
#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"

using namespace kamvor;

namespace {

void Wait(int Ms) {
  QEventLoop loop;
  QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The share of lit pixels in the panel's part of the shot.
double LitShare(const QImage& Shot, const QRect& Panel) {
  int lit = 0, all = 0;
  for (int y = Panel.top(); y <= Panel.bottom(); y += 4)
    for (int x = Panel.left(); x <= Panel.right(); x += 4) {
      ++all;
      const QRgb c = Shot.pixel(x, y);
      if (std::max({qRed(c), qGreen(c), qBlue(c)}) > 40) ++lit;
    }
  return all ? static_cast<double>(lit) / all : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: VideoScreens CLIP ARTEFACTS\n");
    return 2;
  }
  QApplication app(argc, argv);
  InitLanguages("en");
  CreateToolForms();
  const std::string artefacts = argv[2];
  std::filesystem::create_directories(artefacts);
  int failures = 0;
  {
    TFormMain f(ParseCommandLine({argv[1]}));
    f.resize(1024, 640);
    f.move(0, 0);
    f.show();
    Wait(300);
    f.TimerOnStartTimer();
    Wait(1500);
    if (!f.Player->PlayDown) {
      std::fprintf(stderr, "FAIL: the recording does not play\n");
      return 1;
    }
    const auto shoot = [&](const char* Name, double MinLit) {
      Wait(700);
      const QRect frame = f.frameGeometry();
      QImage shot = f.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
      if (shot.isNull()) shot = f.grab().toImage();
      const std::string file = artefacts + "/video-" + Name + ".png";
      shot.save(QString::fromStdString(file));
      const QRect panel(f.PanelVideo->mapTo(&f, QPoint(0, 0)) + (f.geometry().topLeft() - frame.topLeft()),
                        f.PanelVideo->size());
      const double lit = LitShare(shot, panel.intersected(shot.rect()));
      std::fprintf(stderr, "%s %s: %.0f%% of the video panel lit\n", lit >= MinLit ? "ok  " : "FAIL", file.c_str(),
                   100 * lit);
      if (lit < MinLit) ++failures;
    };
    f.N_VideoZoom_Letterbox->trigger();
    shoot("letterbox", 0.5);
    f.N_VideoZoom_Percents[2]->trigger();  // 200 %
    // Each event made just before it is handled: events of one device share
    // their point.
    const QPoint at(20, 20), far(-5000, 20);
    {
      QMouseEvent down(QEvent::MouseButtonPress, at, f.VideoWindowEVR->mapToGlobal(at), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
      f.VideoWindowWMRMouseDown(f.VideoWindowEVR, &down);
    }
    {
      QMouseEvent move(QEvent::MouseMove, far, f.VideoWindowEVR->mapToGlobal(far), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      f.VideoWindowWMRMouseMove(f.VideoWindowEVR, &move);
    }
    {
      QMouseEvent up(QEvent::MouseButtonRelease, far, f.VideoWindowEVR->mapToGlobal(far), Qt::LeftButton,
                     Qt::NoButton, Qt::NoModifier);
      f.VideoWindowWMRMouseUp(f.VideoWindowEVR, &up);
    }
    if (f.VideoDest.right() != f.PanelVideo->contentsRect().right()) {
      std::fprintf(stderr, "FAIL: the picture's right edge is not at the panel's\n");
      ++failures;
    }
    shoot("custom200-right", 0.9);
    f.N_VideoZoom_PanAndScan->trigger();
    shoot("panandscan", 0.9);
    f.N_VideoZoom_NotLinear->trigger();
    shoot("notlinear", 0.9);
    // Save Window takes the window with its frame from the X screen.
    const std::string saved = artefacts + "/video-saved-window.jpg";
    std::filesystem::remove(saved);
    f.AskSaveFileName = [&](const QString&) { return QString::fromStdString(saved); };
    f.ShowNotice = [](const QString&) {};  // the EVR note
    f.N_Playback_Save_FrameClick(f.N_Playback_Save_Wind);
    const QImage window(QString::fromStdString(saved));
    std::fprintf(stderr, "%s %s: %dx%d, the window's frame %dx%d\n",
                 window.size() == f.frameGeometry().size() ? "ok  " : "FAIL", saved.c_str(), window.width(),
                 window.height(), f.frameGeometry().width(), f.frameGeometry().height());
    if (window.size() != f.frameGeometry().size()) ++failures;
    f.close();
  }
  DestroyToolForms();
  return failures ? 1 : 0;
}
