#include "player/UnitFormFullScreen.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <vector>

#include "player/UnitFormMain.h"
#include "player/UnitForms.h"
#include "player/UnitPlaybackCommands.h"

namespace kamvor {

namespace {

TIntRect ToRect(const QRect& R) { return {R.left(), R.top(), R.left() + R.width(), R.top() + R.height()}; }

}  // namespace

TFormFullScreen::TFormFullScreen() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName("TFormFullScreen");
  setWindowTitle(QStringLiteral("Full Screen - Kamvor Viewer"));
  setAttribute(Qt::WA_NoSystemBackground, false);
  setStyleSheet("QWidget#TFormFullScreen { background: black; }");
  resize(854, 602);
}

void TFormFullScreen::FormShow() {
  std::vector<TIntRect> screens;
  const QList<QScreen*> list = QGuiApplication::screens();
  for (QScreen* s : list) screens.push_back(ToRect(s->geometry()));
  const QRect main = FormMain ? FormMain->frameGeometry() : QRect();
  const bool evr = FormMain && FormMain->N_Playback_Renderer_EVR->isChecked();
  // A client may place a window over several outputs only on X11.
  const bool canSpan = QGuiApplication::platformName() == "xcb";
  const TFullScreenPlace p = ChooseFullScreenPlace(screens, ToRect(main), evr, canSpan);
  Spans = p.Spans;
  if (p.Screen < 0) {
    showFullScreen();
    Placed = geometry();
    return;
  }
  Placed = QRect(p.Rect.Left, p.Rect.Top, p.Rect.Width(), p.Rect.Height());
  if (!Spans) {
    // The desktop's own full-screen state (panels hidden) on that monitor,
    // and its rectangle for a desktop without a window manager.
    if (!windowHandle()) create();
    if (QWindow* w = windowHandle()) w->setScreen(list[p.Screen]);
    setGeometry(Placed);
    showFullScreen();
    setGeometry(Placed);
  } else {
    setWindowState(Qt::WindowNoState);
    setGeometry(Placed);
    show();
  }
  raise();
  activateWindow();
}

void TFormFullScreen::Arrange() {
  const int w = width(), h = height();
  int videoHeight = h;
  if (Timeline && Timeline->parentWidget() == this) {
    const int t = std::min(TimelineHeight, h - 10);
    Timeline->setGeometry(0, h - t, w, t);
    videoHeight = h - t;
  }
  if (Video && Video->parentWidget() == this) Video->setGeometry(0, 0, w, videoHeight);
}

void TFormFullScreen::resizeEvent(QResizeEvent* E) {
  QWidget::resizeEvent(E);
  Arrange();
}

void TFormFullScreen::closeEvent(QCloseEvent* E) {
  E->accept();
  if (FormMain && !FormMain->Closed) FormMain->close();
}

void TFormFullScreen::wheelEvent(QWheelEvent* E) {
  // Wheels over the video reach the main window's filter first; what falls
  // through to the window itself goes the same way.
  if (FormMain && FormMain->FormMouseWheel(this, E))
    E->accept();
  else
    QWidget::wheelEvent(E);
}

}  // namespace kamvor
