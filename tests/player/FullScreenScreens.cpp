// Full screen on a real (virtual) X display. With one monitor: Alt+Enter
// while playing gives the full-screen window over the whole screen (as the X
// server reports it), the moving picture in it, the timeline sliding in at
// the bottom edge and out again, the cursor blank after 2 s, and Esc bringing
// the video home at its old size; screenshots ARTEFACTS/fullscreen*.png.
// With "span" and two monitors: the main window across both and EVR give a
// window over the whole desktop. The video's popup: ARTEFACTS/video-popup.png.
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"

using namespace kamvor;

namespace {

int Failures = 0;

void Wait(int Ms) {
  QEventLoop loop;
  QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void Check(bool Ok, const std::string& What) {
  std::fprintf(stderr, "%s %s\n", Ok ? "ok  " : "FAIL", What.c_str());
  if (!Ok) ++Failures;
}

// The X server's own account of a window: "WxH+X+Y".
std::string XGeometry(const char* Name) {
  QProcess p;
  p.start("xwininfo", {"-name", Name});
  if (!p.waitForFinished(5000)) return "?";
  int x = 0, y = 0, w = 0, h = 0;
  for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n')) {
    const QString t = line.trimmed();
    const auto value = [&](const char* Key, int& Out) {
      if (t.startsWith(Key)) Out = t.mid(static_cast<int>(strlen(Key))).trimmed().toInt();
    };
    value("Absolute upper-left X:", x);
    value("Absolute upper-left Y:", y);
    value("Width:", w);
    value("Height:", h);
  }
  return std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
}

QImage Shot(const QRect& R) {
  QScreen* s = QGuiApplication::primaryScreen();
  return s->grabWindow(0, R.x(), R.y(), R.width(), R.height()).toImage();
}

// The share of pixels that differ between two shots of the same place.
double Changed(const QImage& A, const QImage& B) {
  if (A.size() != B.size() || A.isNull()) return 0;
  int changed = 0, all = 0;
  for (int y = 0; y < A.height(); y += 4)
    for (int x = 0; x < A.width(); x += 4) {
      ++all;
      if (A.pixel(x, y) != B.pixel(x, y)) ++changed;
    }
  return all ? static_cast<double>(changed) / all : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: FullScreenScreens CLIP ARTEFACTS [span]\n");
    return 2;
  }
  QApplication app(argc, argv);
  InitLanguages("en");
  const std::string artefacts = argv[2];
  const bool span = argc > 3 && std::string(argv[3]) == "span";
  std::filesystem::create_directories(artefacts);
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    std::fprintf(stderr, "screen %s %dx%d+%d+%d\n", qPrintable(s->name()), g.width(), g.height(), g.x(), g.y());
  }
  if (span && QGuiApplication::screens().size() < 2) {
    // Qt 6.4 sees Xvfb's Xinerama pair as one screen; the rule itself is
    // covered by the table test.
    std::fprintf(stderr, "skip: the display shows one screen to the program\n");
    return 0;
  }
  {
    // The program's order: the main window, then the other windows.
    TFormMain f(ParseCommandLine({argv[1]}));
    FormMain = &f;
    CreateToolForms();
    if (span)
      f.setGeometry(900, 60, 1000, 600);  // across the two monitors
    else
      f.setGeometry(40, 40, 1000, 640);
    f.show();
    Wait(300);
    f.TimerOnStartTimer();
    Wait(1500);
    Check(f.Player->PlayDown, "the recording plays");
    const QSize homeVideo = f.PanelVideo->size();
    const QList<int> homeSizes = f.PanelLeft->sizes();
    f.activateWindow();
    Wait(200);
    QTest::keyClick(&f, Qt::Key_Return, Qt::AltModifier);
    Wait(1000);
    Check(f.N_FullScreen->isChecked(), "Alt+Enter switches full screen on");
    const QRect fg = f.frameGeometry();
    std::fprintf(stderr, "main window %dx%d+%d+%d, full screen %dx%d+%d+%d\n", fg.width(), fg.height(), fg.x(), fg.y(),
                 FormFullScreen->width(), FormFullScreen->height(), FormFullScreen->x(), FormFullScreen->y());
    const std::string geometry = XGeometry("Full Screen - Kamvor Viewer");
    const std::string want = span ? "2560x800+0+0" : "1280x800+0+0";
    Check(geometry == want, "the X server's full-screen window is " + geometry + " (" + want + " wanted)");
    if (span) {
      f.N_FullScreenClick(nullptr);
      Wait(300);
    } else {
      const QRect screen = FormFullScreen->geometry();
      // The pointer in the middle, then still: the picture moves meanwhile.
      QCursor::setPos(screen.center());
      Wait(300);
      const QImage a = Shot(screen);
      Wait(500);
      const QImage b = Shot(screen);
      b.save(QString::fromStdString(artefacts + "/fullscreen.png"));
      Check(Changed(a, b) > 0.02, "the picture moves in full screen");
      // The bottom 2 px bring the timeline in.
      QCursor::setPos(screen.center().x(), screen.bottom() - 1);
      Wait(500);
      Check(f.PanelBottom->window() == static_cast<QWidget*>(FormFullScreen), "the timeline comes in at the bottom");
      Shot(screen).save(QString::fromStdString(artefacts + "/fullscreen-timeline.png"));
      // 60 px above the video's bottom it goes back.
      QCursor::setPos(screen.center().x(), f.PanelVideo->mapToGlobal(QPoint(0, f.PanelVideo->height() - 60)).y());
      Wait(500);
      Check(f.PanelBottom->window() == static_cast<QWidget*>(&f), "60 px up the timeline goes home");
      Wait(2200);
      Check(f.VideoWindowEVR->cursor().shape() == Qt::BlankCursor, "2.2 s after the last move the cursor is blank");
      QTest::keyClick(FormFullScreen, Qt::Key_Escape);
      Wait(500);
      Check(!f.N_FullScreen->isChecked() && !FormFullScreen->isVisible(), "Esc leaves full screen");
      Check(f.PanelVideo->window() == static_cast<QWidget*>(&f) && f.PanelVideo->size() == homeVideo &&
                f.PanelLeft->sizes() == homeSizes,
            "the video is home at its old size");
      Check(f.Player->PlayDown, "and goes on playing");
      // The video's popup, as a right click opens it.
      const QPoint at = f.VideoWindowEVR->mapToGlobal(QPoint(60, 40));
      QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(60, 40), at);
      QApplication::sendEvent(f.VideoWindowEVR, &menu);
      Wait(500);
      Check(f.PopupMenuVideoWindow->isVisible(), "a right click on the video opens its popup");
      const QRect popup = f.PopupMenuVideoWindow->geometry().united(QRect(at - QPoint(60, 40), QSize(400, 300)));
      Shot(popup.intersected(QGuiApplication::primaryScreen()->geometry()))
          .save(QString::fromStdString(artefacts + "/video-popup.png"));
      f.PopupMenuVideoWindow->hide();
    }
    f.CloseSequence();
    DestroyToolForms();
    FormMain = nullptr;
  }
  std::fprintf(stderr, "%d failure(s)\n", Failures);
  return Failures ? 1 : 0;
}
