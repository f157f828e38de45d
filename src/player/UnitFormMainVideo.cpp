// The main window's video picture: the Playback and Zoom menus, the renderer
// policies of the surface, the zoom and placement, panning with the mouse,
// the keys, and saving the frame or the window as a JPEG.
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QImageWriter>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "foundation/UnitException.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitFileListView.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"

namespace kamvor {

namespace {

// Drives the picture on the video surface: which renderer policy draws it, how large it is and
// which part shows. The menu marks hold the mode, and VideoZoom, PanX and PanY hold the rest;
// menus, keys, mouse and resizes change these and end in ButtonVideoZoomOutClick, which computes
// the placement and hands it to the surface. The playback menu has to exist before that method
// gets past its first check, because it reads the renderer marks. Saving a picture pauses
// playback, waits for the paused frame to be painted, then takes the image and writes it as a
// JPEG.
QString Tr(const char* Key) { return QString::fromStdString(Translate(Key)); }

// The surface is the presenter: it offers its display control whenever the
// video path of the engine can be built.
class TSurfacePresenter : public TVideoRendererFilter {
 public:
  // The surface is borrowed, not owned, and may be null; HasVideoService then answers false.
  explicit TSurfacePresenter(TVideoSurface* Surface) : Surface_(Surface) {}
  bool HasVideoService() const override { return Surface_ && TGstEngine::VideoPathAvailable(); }
  TVideoDisplayControl* VideoDisplayControl() override { return Surface_; }

 private:
  TVideoSurface* Surface_;
};

// Goes through width and height because QRect's own right edge is inclusive, one less than left
// plus width.
QRect ToQRect(const TIntRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }

// Key presses anywhere in the program, before the focused control sees them.
class TVideoKeyFilter : public QObject {
 public:
  // Being a child of the form, the filter is deleted with it, so Form_ does not outlive its
  // target.
  explicit TVideoKeyFilter(TFormMain* Form) : QObject(Form), Form_(Form) {}
  bool eventFilter(QObject*, QEvent* E) override {
    // The type is checked before the cast, as the application's filter sees events of every kind.
    // A true result swallows the key.
    return E->type() == QEvent::KeyPress && Form_->VideoKey(static_cast<QKeyEvent*>(E));
  }

 private:
  TFormMain* Form_;
};

}  // namespace

// ---- menus ----

void TFormMain::BuildPlaybackMenu() {
  N_Playback = menuBar()->addMenu(Tr("N_Playback"));
  N_Playback->setObjectName("N_Playback");
  BuildPlaybackCommands();
  N_Playback_Save_Frame = AddItem(N_Playback, "N_Playback_Save_Frame", &TFormMain::N_Playback_Save_FrameClick,
                                  QKeySequence(Qt::CTRL | Qt::Key_S));
  // Shares its handler with the frame item; the handler tells them apart by Sender.
  N_Playback_Save_Wind = AddItem(N_Playback, "N_Playback_Save_Wind", &TFormMain::N_Playback_Save_FrameClick);
  N_Playback->addSeparator();
  N_Playback_Renderer = N_Playback->addMenu(Tr("N_Playback_Renderer"));
  N_Playback_Renderer->setObjectName("N_Playback_Renderer");
  // A menu and its action are separate objects, so naming the menu leaves the action without a
  // name.
  N_Playback_Renderer->menuAction()->setObjectName("N_Playback_Renderer");
  // The group is exclusive: ticking one renderer clears the others. The handler can therefore read
  // the marks and need not look at which item was clicked.
  auto* g = new QActionGroup(this);
  const auto item = [&](const char* Name, bool On) {
    return AddItem(N_Playback_Renderer, Name, &TFormMain::N_Playback_Renderer_NULClick, {}, g, true, On);
  };
  N_Playback_Renderer_NUL = item("N_Playback_Renderer_NUL", false);
  N_Playback_Renderer_WMR = item("N_Playback_Renderer_WMR", false);
  N_Playback_Renderer_EVR = item("N_Playback_Renderer_EVR", true);
}

void TFormMain::BuildZoomMenu() {
  N_VideoZoom = menuBar()->addMenu(Tr("N_VideoZoom"));
  N_VideoZoom->setObjectName("N_VideoZoom");
  auto* g = new QActionGroup(this);
  const auto mode = [&](const char* Name, void (TFormMain::*Handler)(QObject*), QKeySequence Key, bool On) {
    return AddItem(N_VideoZoom, Name, Handler, Key, g, true, On);
  };
  N_VideoZoom_Custom = mode("N_VideoZoom_Custom", &TFormMain::N_VideoZoom_LetterboxClick, {}, false);
  N_VideoZoom->addSeparator();
  N_VideoZoom_ZoomIn = AddItem(N_VideoZoom, "N_VideoZoom_ZoomIn", &TFormMain::ButtonVideoZoomOutClick);
  N_VideoZoom_ZoomOut = AddItem(N_VideoZoom, "N_VideoZoom_ZoomOut", &TFormMain::ButtonVideoZoomOutClick);
  N_VideoZoom->addSeparator();
  // These are plain commands, not modes: they carry no mark, and the zoom is later read out of the
  // caption.
  for (const char* name : {"N_VideoZoom_800", "N_VideoZoom_400", "N_VideoZoom_200", "N_VideoZoom_100",
                           "N_VideoZoom_50", "N_VideoZoom_25", "N_VideoZoom_10"}) {
    QAction* a = AddItem(N_VideoZoom, name, &TFormMain::ButtonVideoZoomOutClick);
    N_VideoZoom_Percents.push_back(a);
    // The view compares the text; == on two char pointers would compare addresses.
    if (std::string_view(name) == "N_VideoZoom_100") N_VideoZoom_100 = a;
  }
  N_VideoZoom_Other = AddItem(N_VideoZoom, "N_VideoZoom_Other", &TFormMain::N_VideoZoom_OtherClick);
  // The second column of the modes: a separator, as menus here have no columns.
  N_VideoZoom->addSeparator();
  N_VideoZoom_Letterbox =
      mode("N_VideoZoom_Letterbox", &TFormMain::N_VideoZoom_LetterboxClick, QKeySequence(Qt::ALT | Qt::Key_1), true);
  N_VideoZoom_PanAndScan =
      mode("N_VideoZoom_PanAndScan", &TFormMain::N_VideoZoom_LetterboxClick, QKeySequence(Qt::ALT | Qt::Key_2), false);
  N_VideoZoom_Stretch =
      mode("N_VideoZoom_Stretch", &TFormMain::N_VideoZoom_LetterboxClick, QKeySequence(Qt::ALT | Qt::Key_3), false);
  N_VideoZoom_NotLinear =
      mode("N_VideoZoom_NotLinear", &TFormMain::N_VideoZoom_LetterboxClick, QKeySequence(Qt::ALT | Qt::Key_4), false);
  N_VideoZoom->addSeparator();
  // The flips stand outside the group, so both can be on together with any mode.
  N_VideoZoom_FlipV =
      AddItem(N_VideoZoom, "N_VideoZoom_FlipV", &TFormMain::N_VideoZoom_LetterboxClick, Qt::Key_F9, nullptr, true);
  N_VideoZoom_FlipH =
      AddItem(N_VideoZoom, "N_VideoZoom_FlipH", &TFormMain::N_VideoZoom_LetterboxClick, Qt::Key_F10, nullptr, true);

  // Made before any renderer switch, since the EVR branch of N_Playback_Renderer_NULClick attaches
  // this presenter.
  FilterEVR = std::make_unique<TSurfacePresenter>(VideoWindowEVR);
  PanelVideo->installEventFilter(this);
  VideoWindowEVR->installEventFilter(this);
  qApp->installEventFilter(new TVideoKeyFilter(this));
  // The clicked signal carries only a bool, so the lambda passes the button itself as the sender
  // that selects the zoom direction.
  connect(ButtonVideoZoomIn, &QToolButton::clicked, this, [this] { ButtonVideoZoomOutClick(ButtonVideoZoomIn); });
  connect(ButtonVideoZoomOut, &QToolButton::clicked, this, [this] { ButtonVideoZoomOutClick(ButtonVideoZoomOut); });
  ApplyVideoCaptions();
}

void TFormMain::SetCaptionSuffix(QAction* Item, const QString& Suffix, bool Show) {
  if (!Item) return;
  const QString text = QString::fromStdString(CaptionWithSuffix(Item->text().toStdString(), Suffix.toStdString(), Show));
  if (text != Item->text()) Item->setText(text);
}

void TFormMain::ApplyVideoCaptions() {
  if (!N_VideoZoom_Custom) return;
  // Text after a tab shows where a shortcut would; the signs are the keys.
  N_VideoZoom_ZoomIn->setText(Tr("N_VideoZoom_ZoomIn") + "  \t+");
  N_VideoZoom_ZoomOut->setText(Tr("N_VideoZoom_ZoomOut") + "  \t-");
  N_VideoZoom_Other->setText(Tr("N_VideoZoom_Other") + " . . .");
  // Cuts the 12 characters of "N_VideoZoom_", so N_VideoZoom_800 reads "800%". The percent sign
  // has to stay: ButtonVideoZoomOutClick recognises these items by it.
  for (QAction* a : N_VideoZoom_Percents) a->setText(a->objectName().mid(12) + "%");
  // The star stands for the keypad key that VideoKey maps to this item.
  N_VideoZoom_100->setText("100%" + QString(22, ' ') + "*");
  // Tooltips take only the text before the tab, without the key sign and the padding.
  for (QAction* a : {N_VideoZoom_ZoomIn, N_VideoZoom_ZoomOut}) a->setToolTip(a->text().section('\t', 0, 0).trimmed());
  ButtonVideoZoomIn->setToolTip(N_VideoZoom_ZoomIn->toolTip());
  ButtonVideoZoomOut->setToolTip(N_VideoZoom_ZoomOut->toolTip());
  // The note on the required renderer shows just while the item is disabled, so the enabled states
  // must be set before this method runs.
  SetCaptionSuffix(N_VideoZoom_NotLinear, Tr("EVRonly"), !N_VideoZoom_NotLinear->isEnabled());
  SetCaptionSuffix(N_VideoZoom_FlipV, Tr("VMRonly"), !N_VideoZoom_FlipV->isEnabled());
  SetCaptionSuffix(N_VideoZoom_FlipH, Tr("VMRonly"), !N_VideoZoom_FlipH->isEnabled());
  // A zoom of 1.5 gives "150%", shown only while the Custom mode is ticked.
  SetCaptionSuffix(N_VideoZoom_Custom, QString::number(RoundHalfEven(VideoZoom * 100)) + "%",
                   N_VideoZoom_Custom->isChecked());
}

// The mode has no field of its own; it is read from the marks, with Letterbox as the answer when
// no other mode is ticked.
TVideoMode TFormMain::VideoMode() const {
  if (N_VideoZoom_Custom->isChecked()) return TVideoMode::Custom;
  if (N_VideoZoom_PanAndScan->isChecked()) return TVideoMode::PanAndScan;
  if (N_VideoZoom_Stretch->isChecked()) return TVideoMode::Stretch;
  if (N_VideoZoom_NotLinear->isChecked()) return TVideoMode::NotLinear;
  return TVideoMode::Letterbox;
}

// ---- renderer ----

void TFormMain::ProbeRenderer() {
  if (!N_Playback_Renderer_EVR->isChecked() || TEVR::Supported(FilterEVR.get())) return;
  // Ticking this item clears EVR through the group. It has to come before the handler call,
  // because the handler reads the marks; null is passed as no item was clicked.
  N_Playback_Renderer_WMR->setChecked(true);
  StoreMenuState(N_Playback_Renderer_WMR);
  N_Playback_Renderer_NULClick(nullptr);
}

// Marks are settled first, then the old EVR object goes before the surface changes policy, and a
// new one is attached afterwards. The placement at the end is needed because each policy gets its
// picture size in a different way.
void TFormMain::N_Playback_Renderer_NULClick(QObject* Sender) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ToggleMenuItem(Sender);
  // The policy changes in place: playback goes on where it was.
  EVR.reset();
  const bool evr = N_Playback_Renderer_EVR->isChecked(), vmr = N_Playback_Renderer_WMR->isChecked();
  // With neither EVR nor WMR ticked, the surface falls back to the Simple policy.
  VideoWindowEVR->SetPolicy(evr ? TVideoPolicy::EVR : vmr ? TVideoPolicy::VMR : TVideoPolicy::Simple);
  if (evr) {
    // Double clicks on the surface reach the window's own handlers.
    EVR = std::make_unique<TEVR>(this, VideoWindowEVR, TEVR::TNotifyEvent{});
    EVR->Attach(FilterEVR.get());
  }
  // NotLinear needs EVR and the flips need VMR. The captions follow, since their suffixes depend
  // on these states.
  N_VideoZoom_NotLinear->setEnabled(evr);
  N_VideoZoom_FlipV->setEnabled(vmr);
  N_VideoZoom_FlipH->setEnabled(vmr);
  ApplyVideoCaptions();
  ButtonVideoZoomOutClick(nullptr);
  QApplication::restoreOverrideCursor();
}

void TFormMain::AttachVideoWindow() {
  if (EVR) EVR->SetVideoWindow(VideoWindowEVR);
}

// ---- zoom and placement ----

void TFormMain::ButtonVideoZoomOutClick(QObject* Sender) {
  if (!N_VideoZoom_Custom || !VideoWindowEVR) return;  // before the menus, after the surface
  AttachVideoWindow();
  const bool vmr = N_Playback_Renderer_WMR->isChecked();
  const bool stretch = N_VideoZoom_Stretch->isChecked(), bent = N_VideoZoom_NotLinear->isChecked();
  // Both Stretch and NotLinear give up the aspect ratio; the second argument singles out
  // NotLinear, which only the EVR object takes.
  if (EVR)
    EVR->SetAspectMode(!stretch && !bent, bent);
  else
    VideoWindowEVR->SetKeepAspect(!stretch);
  VideoWindowEVR->SetFlips(N_VideoZoom_FlipV->isChecked(), N_VideoZoom_FlipH->isChecked());
  // The size stays 0 by 0 under the Simple policy, or when the surface has no native size to give;
  // the placement is still computed with it.
  int W = 0, H = 0;
  if (EVR) {
    const QSize s = EVR->GetVideoSize();
    W = s.width();
    H = s.height();
  } else if (vmr) {
    QSize n, a;
    if (VideoWindowEVR->GetNativeVideoSize(n, a)) {
      W = AspectWidth(n.width(), n.height(), a.width(), a.height());
      H = n.height();
    }
  }
  const QRect panel = PanelVideo->contentsRect();
  // A sender makes this a zoom command; null skips the block and keeps mode and zoom as they are.
  // Resizes, pans and mode changes use the null form.
  if (Sender) {
    const TZoomKind kind = (Sender == ButtonVideoZoomIn || Sender == N_VideoZoom_ZoomIn)     ? TZoomKind::ZoomIn
                           : (Sender == ButtonVideoZoomOut || Sender == N_VideoZoom_ZoomOut) ? TZoomKind::ZoomOut
                                                                                              : TZoomKind::Other;
    Extended itemZoom = 0;
    // Only a caption such as "200%" supplies a zoom; every other sender leaves itemZoom at 0.
    if (auto* a = qobject_cast<QAction*>(Sender); a && a->text().contains('%'))
      itemZoom = ZoomOfCaption(a->text().toStdString());
    const TZoomResult z =
        ZoomCommand(kind, itemZoom, VideoMode(), VideoZoom, ZoomStep, W, H, panel.width(), panel.height());
    // A zoom command ends in Letterbox or Custom, so it takes the user out of PanAndScan, Stretch
    // and NotLinear.
    SetMenuChecked(z.Mode == TVideoMode::Letterbox ? N_VideoZoom_Letterbox : N_VideoZoom_Custom, true);
    VideoZoom = z.Zoom;
  }
  // The limit applies on each pass, so a zoom typed in N_VideoZoom_OtherClick is held to it too.
  // The captions come after, to show the zoom really used.
  VideoZoom = ClampVideoZoom(VideoZoom);
  ApplyVideoCaptions();
  TVideoMode mode = VideoMode();
  // NotLinear can stay ticked after a switch away from EVR. It is then placed as Letterbox, and
  // the mark is left alone.
  if (mode == TVideoMode::NotLinear && !EVR) mode = TVideoMode::Letterbox;
  // Right and bottom are exclusive here: a panel at 0 that is 640 wide gives 640, where
  // QRect::right() would give 639.
  const TIntRect r{panel.left(), panel.top(), panel.left() + panel.width(), panel.top() + panel.height()};
  const TPlacement p = PlaceVideo(mode, W, H, r, VideoZoom, PanX, PanY);
  // The pan that comes back replaces the stored one, so the next drag starts from the placement in
  // use.
  PanX = p.PanX;
  PanY = p.PanY;
  VideoDest = ToQRect(p.VideoDest);
  VideoClip = ToQRect(p.VideoClip);
  // Without a placement the surface covers the whole panel and uses the default source.
  const QRect clip = p.Placed ? VideoClip : panel;
  const TSourceRect source = p.Placed ? p.Source : TSourceRect{};
  VideoWindowEVR->setGeometry(clip);
  // Coordinates inside the surface, not the panel: a clip of 640 by 480 at (100, 50) becomes (0,
  // 0, 640, 480).
  const QRect local(0, 0, clip.width(), clip.height());
  if (EVR)
    EVR->SetPosition(local, source);
  else
    VideoWindowEVR->SetVideoPosition(source, local);
  AttachVideoWindow();
}

void TFormMain::N_VideoZoom_LetterboxClick(QObject* Sender) {
  // A hidden item changes nothing, neither its mark nor the picture.
  if (auto* a = qobject_cast<QAction*>(Sender); a && !a->isVisible()) return;
  ToggleMenuItem(Sender);
  if (Sender) ButtonVideoZoomOutClick(nullptr);
}

void TFormMain::N_VideoZoom_OtherClick(QObject*) {
  QString text = QString::fromStdString(FloatToStrDot(2, false, VideoZoom * 100));
  bool ok = false;
  // When set, the hook stands in for the dialog: it gets the current percentage as text and its
  // result counts as OK or Cancel.
  if (AskCustomZoom) {
    ok = AskCustomZoom(text);
  } else {
    text = QInputDialog::getText(this, Tr("Mes_CustomZoomTitle"), Tr("Mes_CustomZoomText") + ":", QLineEdit::Normal,
                                 text, &ok);
  }
  if (!ok) return;
  VideoZoom = ZoomOfOtherText(text.toStdString());
  // Custom is ticked first because the call below passes null, which takes the mode from the marks
  // and the zoom from VideoZoom.
  SetMenuChecked(N_VideoZoom_Custom, true);
  ButtonVideoZoomOutClick(nullptr);
}

// Only Custom is turned back to Letterbox; the other modes stay and are just placed again.
// Clearing Panning ends a drag still under way.
void TFormMain::ResetVideoZoom() {
  VideoZoom = 1;
  PanX = PanY = 0.5L;
  Panning = false;
  if (N_VideoZoom_Custom && N_VideoZoom_Custom->isChecked()) {
    // As a click would: the mark and its setting follow.
    N_VideoZoom_Letterbox->setChecked(true);
    N_VideoZoom_LetterboxClick(N_VideoZoom_Letterbox);
  } else {
    ButtonVideoZoomOutClick(nullptr);
  }
}

// ---- mouse and keys ----

bool TFormMain::VideoEventFilter(QObject* Watched, QEvent* Event) {
  if (!VideoWindowEVR) return false;
  // The panel's resize is used but not swallowed, so the panel still handles it itself.
  if (Watched == PanelVideo && Event->type() == QEvent::Resize) {
    ButtonVideoZoomOutClick(nullptr);
    return false;
  }
  if (Watched != PanelVideo && Watched != VideoWindowEVR) return false;
  // Press, move and release stop here. Other events, double clicks among them, go on to the usual
  // handlers.
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
      VideoWindowWMRMouseDown(Watched, static_cast<QMouseEvent*>(Event));
      return true;
    case QEvent::MouseMove:
      VideoWindowWMRMouseMove(Watched, static_cast<QMouseEvent*>(Event));
      return true;
    case QEvent::MouseButtonRelease:
      VideoWindowWMRMouseUp(Watched, static_cast<QMouseEvent*>(Event));
      return true;
    default:
      return false;
  }
}

void TFormMain::VideoWindowWMRMouseDown(QObject*, QMouseEvent* E) {
  // In Custom mode the left button starts a pan before the pause-on-click branch is reached.
  if (E->button() == Qt::LeftButton && N_VideoZoom_Custom->isChecked() && !Panning) {
    // Screen coordinates are used because the pan may move the surface under the mouse, which
    // would make local ones jump.
    PanMouse = E->globalPosition().toPoint();
    Panning = true;
  } else if (E->button() == Qt::MiddleButton) {
    N_FullScreenClick(nullptr);
  } else if (E->button() == Qt::LeftButton && N_Playback_PauseOnClick->isChecked() && FilterGraph->Active()) {
    N_Playback_PlayClick(nullptr);
  }
}

void TFormMain::VideoWindowWMRMouseMove(QObject* Sender, QMouseEvent* E) {
  QPoint at = E->position().toPoint();
  // The event may come from the surface, whose origin can lie anywhere in the panel, so the point
  // is converted to panel coordinates.
  if (auto* w = qobject_cast<QWidget*>(Sender); w && w != PanelVideo) at = w->mapTo(PanelVideo, at);
  VideoMouseMoved(at);
  HideDetails();
  if (!Panning) return;
  const QPoint p = E->globalPosition().toPoint();
  if (p == PanMouse) return;
  int dx = p.x() - PanMouse.x(), dy = p.y() - PanMouse.y();
  // A mirrored picture still follows the mouse.
  if (VideoWindowEVR->Policy() == TVideoPolicy::VMR) {
    if (N_VideoZoom_FlipH->isChecked()) dx = -dx;
    if (N_VideoZoom_FlipV->isChecked()) dy = -dy;
  }
  PanX = PanBy(PanX, dx, VideoDest.width());
  PanY = PanBy(PanY, dy, VideoDest.height());
  // Each move counts from the last one, so the steps add up and none is applied twice.
  PanMouse = p;
  ButtonVideoZoomOutClick(nullptr);
}

void TFormMain::VideoWindowWMRMouseUp(QObject*, QMouseEvent*) {
  Panning = false;
  if (N_VideoZoom_Custom->isChecked()) ButtonVideoZoomOutClick(nullptr);
}

bool TFormMain::VideoKey(QKeyEvent* E) {
  QWidget* active = QApplication::activeWindow();
  // Keys act only while the main or the full-screen window is active, so dialogs keep their own
  // typing. A null FormFullScreen cannot match, since active is not null here.
  if (!active || (active != this && active != static_cast<QWidget*>(FormFullScreen))) return false;
  if (QApplication::activePopupWidget()) return false;  // an open menu takes its keys
  const Qt::KeyboardModifiers m = E->modifiers();
  // Combinations with Alt, such as Alt+1 for Letterbox, are left to the menu shortcuts. Shift is
  // let through, as many layouts need it for the plus sign.
  if (m & (Qt::AltModifier | Qt::MetaModifier)) return false;
  const bool ctrl = m & Qt::ControlModifier, keypad = m & Qt::KeypadModifier;
  switch (E->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      if (E->key() == Qt::Key_Equal && keypad) return false;
      // With Ctrl both keys are the timeline's zoom (when no shortcut took them).
      if (ctrl)
        ButtonZoomInClick(N_View_Time_ZoomIn);
      else
        ButtonVideoZoomOutClick(ButtonVideoZoomIn);
      return true;
    case Qt::Key_Minus:
      if (ctrl)
        ButtonZoomInClick(N_View_Time_ZoomOut);
      else
        ButtonVideoZoomOutClick(ButtonVideoZoomOut);
      return true;
    case Qt::Key_Asterisk:
      // Only the keypad star resets to 100%; the one on the main keys goes on to the focused
      // control.
      if (!keypad || ctrl) return false;
      ButtonVideoZoomOutClick(N_VideoZoom_100);
      return true;
    case Qt::Key_Slash:
      // Letterbox turns to PanAndScan, and any other mode turns to Letterbox.
      if (!keypad || ctrl) return false;
      (N_VideoZoom_Letterbox->isChecked() ? N_VideoZoom_PanAndScan : N_VideoZoom_Letterbox)->trigger();
      return true;
    case Qt::Key_A:
      if (!ctrl) return false;
      ListView->selectAll();
      return true;
    default:
      return false;
  }
}

// ---- saved pictures ----

void TFormMain::WaitForPaintedFrame(int TimeoutMs) {
  // A nested loop: the paused frame arrives and is painted meanwhile.
  QElapsedTimer clock;
  clock.start();
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(10);
  // Checks every 10 ms. The wait ends when the newest frame is the one painted and the graph no
  // longer runs, or at the timeout; serial 0 means no frame has come yet. The loop is the
  // connection's context, so the lambda goes with it.
  connect(&poll, &QTimer::timeout, &loop, [&] {
    FilterGraph->Poll();
    const bool painted = Frames.Serial() > 0 && VideoWindowEVR->PaintedSerial() == Frames.Serial() &&
                         FilterGraph->State() != TGraphState::Running;
    if (painted || clock.elapsed() >= TimeoutMs) loop.quit();
  });
  poll.start();
  loop.exec();
}

QImage TFormMain::WindowPicture() {
  // The window with its frame from the screen where the platform allows it;
  // elsewhere (Wayland, offscreen) the window's own drawing.
  if (QGuiApplication::platformName() == "xcb") {
    if (QScreen* s = screen()) {
      const QRect f = frameGeometry();
      // The offsets are relative to the screen: a window at x 2000 on a screen that starts at 1920
      // is grabbed from 80. A null result falls through to the window's own drawing.
      const QPixmap p = s->grabWindow(0, f.x() - s->geometry().x(), f.y() - s->geometry().y(), f.width(), f.height());
      if (!p.isNull()) return p.toImage();
    }
  }
  return grab().toImage();
}

void TFormMain::WriteJpeg(const QImage& Picture, const std::string& FileName) {
  // The picture is encoded in memory first, so a failed encoding throws before the file is
  // touched.
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(96);
  if (!writer.write(Picture))
    throw EWriteError("Cannot write file \"" + FileName + "\". " + writer.errorString().toStdString());
  // The length is passed along because JPEG data contains zero bytes, which would cut a plain C
  // string short.
  WriteFileTextExact(FileName, std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
}

void TFormMain::N_Playback_Save_FrameClick(QObject* Sender) {
  // Read before the pause, so the file name carries the moment of the command.
  const Extended pos = Player->GetPosition();
  // Playback is stopped first because WaitForPaintedFrame does not accept a frame while the graph
  // is running.
  if (Player->PlayDown) {
    Player->PlayDown = false;
    ButtonPlayClick();
  }
  const bool evr = N_Playback_Renderer_EVR->isChecked();
  if (evr && !EvrNoteShown) {
    EvrNoteShown = true;
    if (ShowNotice)
      ShowNotice(Tr("Mes_EVR_Screenshot"));
    else
      QMessageBox::information(this, QStringLiteral("Kamvor Viewer"), Tr("Mes_EVR_Screenshot"));
  }
  // Only a playing or paused recording has a frame on its way.
  if (FilterGraph->Active())
    WaitForPaintedFrame(500);
  else
    QCoreApplication::processEvents();
  const bool window = Sender == N_Playback_Save_Wind;
  QImage picture;
  // The window is wanted in its normal form, so full screen is left first and the pending events
  // are handled before the grab.
  if (window && N_FullScreen->isChecked()) {
    N_FullScreenClick(nullptr);
    QCoreApplication::processEvents();
  }
  if (window)
    picture = WindowPicture();
  else if (evr)
    picture = EVR ? EVR->GetCurrentImage() : QImage();
  else
    picture = VideoWindowEVR->DecodedImage();
  // With no picture the command ends quietly, before any file dialog opens.
  if (picture.isNull()) return;

  const std::string name =
      SavedPictureName(window ? "Window" : "Frame", Player->GroupPosToDateTime(pos), Player->GroupPosToMs(pos),
                       UserLocale());
  // The last folder used comes first, then the pictures folder, then the home folder.
  if (SaveFolder_.isEmpty()) SaveFolder_ = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (SaveFolder_.isEmpty()) SaveFolder_ = QDir::homePath();
  const QString proposed = SaveFolder_ + "/" + QString::fromStdString(name);
  const QString typed = AskSaveFileName ? AskSaveFileName(proposed)
                                        : QFileDialog::getSaveFileName(this, QString(), proposed,
                                                                       "Jpeg Files (*.jpg *.jpeg)");
  if (typed.isEmpty()) return;
  QString chosen = typed;
  const QString suffix = QFileInfo(chosen).suffix().toLower();
  // "shot" becomes "shot.jpg" and "shot.png" becomes "shot.png.jpg"; only jpg and jpeg are kept,
  // in either case.
  if (suffix != "jpg" && suffix != "jpeg") chosen += ".jpg";
  // The dialog asked about the name as typed; the added extension makes another.
  if (chosen != typed && QFileInfo::exists(chosen)) {
    bool replace = false;
    if (AskReplaceFile) {
      replace = AskReplaceFile(chosen);
    } else {
      QMessageBox box(QMessageBox::Question, QStringLiteral("Kamvor Viewer"),
                      Tr("Mes_FileExists") + ":\n" + chosen + "\n" + Tr("Mes_SureToReplace") + "?",
                      QMessageBox::Yes | QMessageBox::No, this);
      box.setTextFormat(Qt::PlainText);
      replace = box.exec() == QMessageBox::Yes;
    }
    if (!replace) return;
  }
  // The folder is remembered before the write, so it is kept even if the write fails.
  SaveFolder_ = QFileInfo(chosen).absolutePath();
  // Failures are reported here, as an exception must not travel out through Qt's event loop.
  try {
    WriteJpeg(picture, chosen.toStdString());
  } catch (const std::exception&) {
    ReportCaughtException();
  }
}

}  // namespace kamvor
