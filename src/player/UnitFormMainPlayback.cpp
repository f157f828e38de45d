// The main window's playback commands: Play/Pause, Stop and Esc, full screen
// with the sliding timeline and the hiding cursor, pause on click, jumps,
// frame steps, play rates, the volume, the mouse wheel and the video popup.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "foundation/UnitReg.h"
#include "player/UnitFormFullScreen.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"

namespace kamvor {

namespace {

// Qt gives the wheel to the widget under the pointer: the window sees it here
// first, whichever of its controls is below.
class TWheelFilter : public QObject {
 public:
  // The form is also the Qt parent, so the filter is deleted with it and Form_ stays valid for as
  // long as the filter lives.
  explicit TWheelFilter(TFormMain* Form) : QObject(Form), Form_(Form) {}
  bool eventFilter(QObject* Watched, QEvent* E) override {
    // The filter sits on the application and sees the events of all its objects, so the cheap test
    // of the type comes first. Returning false lets an event go on as usual.
    if (E->type() != QEvent::Wheel) return false;
    // Qt also sends wheel events to window objects that are not widgets; these are passed by.
    // While a popup is open the wheel is left to it.
    auto* w = qobject_cast<QWidget*>(Watched);
    if (!w || QApplication::activePopupWidget()) return false;
    QWidget* top = w->window();
    // Other windows, such as dialogs, keep their own scrolling.
    if (top != Form_ && top != static_cast<QWidget*>(FormFullScreen)) return false;
    if (!Form_->FormMouseWheel(top, static_cast<QWheelEvent*>(E))) return false;
    E->accept();
    return true;
  }

 private:
  TFormMain* Form_;
};

}  // namespace

// ---- menu items ----

void TFormMain::BuildPlaybackCommands() {
  // The order of the items here is also their order in the video popup, which copies the list of
  // N_Playback.
  N_Playback_Play = AddItem(N_Playback, "N_Playback_Play", &TFormMain::N_Playback_PlayClick, Qt::Key_Space);
  N_Playback_Stop = AddItem(N_Playback, "N_Playback_Stop", &TFormMain::N_Playback_StopClick, Qt::Key_Escape);
  // The mark of this item is the full-screen state itself: other methods read it to learn which
  // mode is on.
  N_FullScreen = AddItem(N_Playback, "N_FullScreen", &TFormMain::N_FullScreenClick, {}, nullptr, true);
  // F11 is the desktop's own full-screen key.
  N_FullScreen->setShortcuts(
      {QKeySequence(Qt::ALT | Qt::Key_Return), QKeySequence(Qt::ALT | Qt::Key_Enter), QKeySequence(Qt::Key_F11)});
  N_Playback_PauseOnClick =
      AddItem(N_Playback, "N_Playback_PauseOnClick", &TFormMain::N_Playback_PauseOnClickClick, {}, nullptr, true);
  N_Playback->addSeparator();
  N_Playback_Left = AddItem(N_Playback, "N_Playback_Left", &TFormMain::N_Playback_LeftClick, Qt::Key_Left);
  N_Playback_Right = AddItem(N_Playback, "N_Playback_Right", &TFormMain::N_Playback_LeftClick, Qt::Key_Right);
  N_Playback_Frame_Prev = AddItem(N_Playback, "N_Playback_Frame_Prev", &TFormMain::ButtonFramePrevClick, Qt::Key_B);
  N_Playback_Frame_Next = AddItem(N_Playback, "N_Playback_Frame_Next", &TFormMain::ButtonFrameNextClick, Qt::Key_N);
  N_Playback->addSeparator();

  // Without tracking, Qt reports moves only while a button is held, and the cursor and the
  // timeline could not react to a free pointer.
  PanelVideo->setMouseTracking(true);
  VideoWindowEVR->setMouseTracking(true);
  connect(TimerMouseHide, &QTimer::timeout, this, [this] { TimerMouseHideTimer(); });
  qApp->installEventFilter(new TWheelFilter(this));
}

void TFormMain::BuildVideoPopup() {
  PopupMenuVideoWindow = new QMenu(this);
  PopupMenuVideoWindow->setObjectName("PopupMenuVideoWindow");
  // The main menu's own actions and submenus: one mark, one text for both.
  PopupMenuVideoWindow->addActions(N_Playback->actions());
  PopupMenuVideoWindow->addSeparator();
  QAction* exit = nullptr;
  for (QAction* top : menuBar()->actions()) {
    QMenu* m = top->menu();
    // Playback's items are already in the popup directly, and Help is left out.
    if (!m || m == N_Playback || m->objectName() == "N_Help") continue;
    if (m->objectName() == "N_File") {
      // File without its Exit, which closes the popup's list instead; filled
      // as it opens, so items added to File later are there too.
      auto* file = PopupMenuVideoWindow->addMenu(m->title());
      file->setObjectName("N_File_Popup");
      // Named as File's own item, so the language pass gives it File's text.
      file->menuAction()->setObjectName("N_File");
      const auto fill = [file, m] {
        // Clearing is harmless to File's items, because they are owned elsewhere and this menu
        // only lists them. The title is read again too, in case its text has changed.
        file->clear();
        file->setTitle(m->title());
        for (QAction* a : m->actions())
          if (a->objectName() != "N_File_Exit") file->addAction(a);
        // A trailing separator left by the missing Exit.
        if (!file->actions().isEmpty() && file->actions().back()->isSeparator())
          file->removeAction(file->actions().back());
      };
      // Filled once now, so the submenu has its items before it is first opened.
      fill();
      connect(file, &QMenu::aboutToShow, file, fill);
      for (QAction* a : m->actions())
        if (a->objectName() == "N_File_Exit") exit = a;
    } else {
      PopupMenuVideoWindow->addMenu(m);
    }
  }
  PopupMenuVideoWindow->addSeparator();
  // Exit was set aside in the loop and now comes last in the whole popup.
  if (exit) PopupMenuVideoWindow->addAction(exit);
  if (FormFullScreen) AttachFullScreen(*FormFullScreen);
}

// Runs again on each entry into full screen, which picks up items added since. Adding an action a
// widget already has does not double it. Actions that open submenus are skipped, as they have no
// command of their own.
void TFormMain::AttachFullScreen(QWidget& Form) {
  // The full-screen window answers the same keys as this one.
  for (QAction* a : MenuTree())
    if (!a->menu()) Form.addAction(a);
}

// Drops the mark and its stored entry without moving any panel, since setChecked does not run the
// handler.
void TFormMain::ClearFullScreenMark() {
  if (!N_FullScreen) return;
  N_FullScreen->setChecked(false);
  DeleteSetting("N_FullScreen");
}

// ---- play, stop, Esc ----

void TFormMain::N_Playback_PlayClick(QObject*) {
  // The shortcut works even when the button is disabled, so the button's state is tested here.
  if (!ButtonPlay->isEnabled()) return;
  // The button is flipped by hand because no click did it. PlayDown must agree with it before
  // ButtonPlayClick runs.
  ButtonPlay->setChecked(!ButtonPlay->isChecked());
  Player->PlayDown = ButtonPlay->isChecked();
  ButtonPlayClick();
}

// Esc has one effect at a time: it leaves full screen if that is on, else stops playback if the
// main window is active, else closes whichever other window is active. With no active window
// nothing happens.
void TFormMain::N_Playback_StopClick(QObject*) {
  QWidget* active = QApplication::activeWindow();
  if ((N_FullScreen && N_FullScreen->isChecked()) || (active && active == static_cast<QWidget*>(FormFullScreen))) {
    // The null sender makes N_FullScreenClick flip the mark itself, as the menu item was not the
    // one clicked.
    N_FullScreenClick(nullptr);
  } else if (active == this) {
    ButtonStopClick();
  } else if (active) {
    active->close();
  }
}

// Only the mark is stored; the click handlers read it when they need it.
void TFormMain::N_Playback_PauseOnClickClick(QObject* Sender) { ToggleMenuItem(Sender); }

// ---- full screen ----

bool TFormMain::FullScreenWithPanel() const {
  // The mark alone is not enough, since it is already set while the panel is still on its way. The
  // video must really be inside the full-screen window.
  return N_FullScreen && N_FullScreen->isChecked() && FormFullScreen &&
         PanelVideo->window() == static_cast<QWidget*>(FormFullScreen);
}

void TFormMain::TimelineHome() {
  if (!FormFullScreen || PanelBottom->parentWidget() != FormFullScreen) return;
  const int index = TimelineHome_ ? PanelLeft->indexOf(TimelineHome_) : -1;
  if (index >= 0)
    delete PanelLeft->replaceWidget(index, PanelBottom);
  else
    PanelLeft->addWidget(PanelBottom);
  TimelineHome_ = nullptr;
  // Qt hides a widget when its parent changes, so it has to be shown again.
  PanelBottom->show();
}

void TFormMain::MoveTimeline(bool IntoFullScreen) {
  TFormFullScreen* fs = FormFullScreen;
  if (!fs) return;
  const bool there = PanelBottom->parentWidget() == fs;
  // This is called while the mouse moves, so a timeline already in the right place must cost
  // nothing and cause no new layout.
  if (IntoFullScreen == there) return;
  if (IntoFullScreen) {
    const int index = PanelLeft->indexOf(PanelBottom);
    if (index < 0) return;
    // The height is noted while the splitter still determines it, for Arrange to use in the other
    // window.
    fs->TimelineHeight = PanelBottom->height();
    // A stand-in keeps the splitter's sizes for the way back.
    TimelineHome_ = new QWidget;
    TimelineHome_->setObjectName("TimelineHome");
    PanelLeft->replaceWidget(index, TimelineHome_);
    // replaceWidget has left the panel without a parent. It gets the new one before Arrange, then
    // is shown and raised above the video.
    PanelBottom->setParent(fs);
    fs->Timeline = PanelBottom;
    fs->Arrange();
    PanelBottom->show();
    PanelBottom->raise();
  } else {
    TimelineHome();
    fs->Arrange();
  }
  FormResize();
}

// Brings both panels back and can be called when either is already at home, as each part checks
// the parent first.
void TFormMain::PanelsHome() {
  TFormFullScreen* fs = FormFullScreen;
  if (!fs) return;
  TimelineHome();
  if (PanelVideo->parentWidget() == fs) {
    // Brings back the frame that was removed on the way into full screen.
    PanelVideo->setFrameShape(QFrame::Box);
    const int index = VideoHome_ ? PanelLeft->indexOf(VideoHome_) : -1;
    if (index >= 0)
      delete PanelLeft->replaceWidget(index, PanelVideo);
    else
      PanelLeft->insertWidget(0, PanelVideo);
    VideoHome_ = nullptr;
    PanelVideo->show();
  }
}

// One method for both directions: the mark after the flip tells which way to go.
void TFormMain::N_FullScreenClick(QObject* Sender) {
  TFormFullScreen* fs = FormFullScreen;
  if (!N_FullScreen || !fs) return;
  // With pause on click a double click on the video only pauses and plays.
  if (N_Playback_PauseOnClick->isChecked() && (Sender == VideoWindowEVR || Sender == PanelVideo)) return;
  // Treated as a mouse move, so a hidden cursor comes back and its countdown starts anew before
  // the windows change.
  VideoMouseMoved(QPoint(0, 0));
  HideDetails();
  // Qt has already flipped the mark when the menu item is the sender. For a double click or Esc it
  // is flipped here; doing it in both cases would cancel the change.
  if (Sender != N_FullScreen) N_FullScreen->setChecked(!N_FullScreen->isChecked());
  StoreMenuState(N_FullScreen);
  // The renderer lets go of its window before the panel gets another parent.
  if (EVR) EVR->SetVideoWindow(nullptr);
  if (N_FullScreen->isChecked()) {
    if (PanelVideo->parentWidget() != fs) {
      const int index = PanelLeft->indexOf(PanelVideo);
      VideoHome_ = new QWidget;
      VideoHome_->setObjectName("VideoHome");
      if (index >= 0) PanelLeft->replaceWidget(index, VideoHome_);
      PanelVideo->setFrameShape(QFrame::NoFrame);
      PanelVideo->setParent(fs);
      // The window needs both pointers before Arrange. The timeline itself stays in the main
      // window until the mouse calls for it.
      fs->Video = PanelVideo;
      fs->Timeline = PanelBottom;
    }
    AttachFullScreen(*fs);
    fs->FormShow();
    fs->Arrange();
    PanelVideo->show();
    // Kept at the bottom so that the timeline can slide over it.
    PanelVideo->lower();
  } else {
    // The panels go home before the full-screen window is hidden, so they are not left inside a
    // hidden window.
    MoveTimeline(false);
    PanelsHome();
    fs->hide();
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    if (ListView->isVisible()) ListView->setFocus();
  }
  ButtonVideoZoomOutClick(nullptr);
  TimerTimer(TTickSource::Other);
}

// ---- the mouse on the video ----

void TFormMain::VideoMouseMoved(QPoint Pos) {
  // The timeline slides only in full screen. Keep leaves it where it is, so a pointer between the
  // two zones does not make it jump.
  if (FullScreenWithPanel()) {
    switch (SlideTimeline(Pos.y(), PanelVideo->height())) {
      case TTimelinePlace::FullScreen: MoveTimeline(true); break;
      case TTimelinePlace::Home: MoveTimeline(false); break;
      case TTimelinePlace::Keep: break;
    }
  }
  if (VideoWindowEVR->testAttribute(Qt::WA_SetCursor)) VideoWindowEVR->unsetCursor();
  // Each move starts the countdown again, and only during playback: while paused the cursor stays
  // visible.
  TimerMouseHide->stop();
  if (Player->PlayDown) TimerMouseHide->start();
}

void TFormMain::TimerMouseHideTimer() {
  // Stopped after one run; the next mouse move starts it again.
  TimerMouseHide->stop();
  VideoWindowEVR->setCursor(Qt::BlankCursor);
}

// The window passes itself as the sender, so pause on click does not block this way into full
// screen, as it does for a double click on the video.
void TFormMain::mouseDoubleClickEvent(QMouseEvent* E) {
  // Controls pass on the clicks they do not take: only bare ground counts.
  if (E->button() == Qt::LeftButton && !childAt(E->position().toPoint()))
    N_FullScreenClick(this);
  else
    QMainWindow::mouseDoubleClickEvent(E);
}

bool TFormMain::PlaybackEventFilter(QObject* Watched, QEvent* Event) {
  if (!VideoWindowEVR || (Watched != PanelVideo && Watched != VideoWindowEVR)) return false;
  switch (Event->type()) {
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(Event);
      // The second press of the pair, then the double click itself.
      VideoWindowWMRMouseDown(Watched, e);
      // Watched is passed on so that N_FullScreenClick can tell a click on the video and ignore it
      // when pause on click is set.
      if (e->button() == Qt::LeftButton) N_FullScreenClick(Watched);
      return true;
    }
    case QEvent::ContextMenu:
      if (PopupMenuVideoWindow) PopupMenuVideoWindow->popup(static_cast<QContextMenuEvent*>(Event)->globalPos());
      return true;
    default: return false;
  }
}

// ---- jumps and frames ----

void TFormMain::N_Playback_LeftClick(QObject* Sender) {
  // A held key repeats quickly; a step that is not accepted is dropped before anything is read or
  // sought.
  if (!LastStepTime.Accept()) return;
  const Extended pos = Player->GetPosition();
  if (pos < 0 || !FilterGraph->Active() || !FilterGraph->HasSeeking()) return;
  const int direction = Sender == N_Playback_Right ? 1 : Sender == N_Playback_Left ? -1 : 0;
  const int part = Player->PartIndex;
  // The part index is checked against the loaded item before it is used below, since it can be
  // negative.
  if (direction == 0 || part < 0 || part >= static_cast<int>(Player->LoadedItem.PartCount())) return;
  const auto& v = Player->LoadedItem.Part(static_cast<std::size_t>(part)).Video;
  // The target is empty when there is nowhere to jump, and the position then stays as it is.
  const auto target = JumpTarget(pos, direction, MediaSeconds(FilterGraph->GetDuration()), v.StartPos, v.EndPos);
  if (!target) return;
  SeekTo(*target, true, false);
  if (CurrentPoint.Time == 0 || N_FullScreen->isChecked()) LastStepTime.Shorten();
  update();
  // In full screen the picture is in another window, which needs its own repaint.
  if (FormFullScreen && FormFullScreen->isVisible()) FormFullScreen->update();
}

void TFormMain::ButtonFramePrevClick(QObject*) {
  if (!FilterGraph->Active()) return;
  const auto& s = Player->LoadedItem.Summary.Video;
  // A flushing seek while paused shows the key frame it lands on by itself.
  if (const auto target = BackFramesTarget(Player->GetPosition(), s.Started, s.Finished)) SeekTo(*target, true, false);
}

void TFormMain::ButtonFrameNextClick(QObject*) {
  if (FilterGraph->Active() && FilterGraph->HasSeeking()) {
    // Set before the step is requested, so that it is already in place when the step takes effect.
    Player->FrameStepPending = true;
    FilterGraph->FrameStep();
  }
  TimerTimer(TTickSource::Other);
}

void TFormMain::UpdatePlaybackItems() {
  // Single frames make sense only with a loaded graph that is not playing.
  const bool frames = FilterGraph->Active() && !Player->PlayDown;
  ButtonFramePrev->setEnabled(frames);
  ButtonFrameNext->setEnabled(frames);
  // Both items are created together, so testing one is enough. Before the menu exists only the
  // buttons are set.
  if (N_Playback_Frame_Prev) {
    N_Playback_Frame_Prev->setEnabled(frames);
    N_Playback_Frame_Next->setEnabled(frames);
  }
}

// ---- rate and volume ----

void TFormMain::TrackBarPlaySpeedChange(QObject* Sender) {
  // Zero is the tag used when no button is checked.
  int tag = 0;
  for (QToolButton* b : PlaySpeedButtons)
    if (b->isChecked()) {
      tag = b->property("tag").toInt();
      break;
    }
  // The last argument is true only for a user's change during playback; a call with a null sender
  // passes false.
  ChangePlayRate(*Player, *FilterGraph, RateOfTag(tag), Sender && Player->PlayDown);
}

void TFormMain::TrackBarVolumeChange(QObject*) {
  const int v = TrackBarVolume->value();
  // The slider's value is scaled by 100, so 55 becomes 5500.
  FilterGraph->SetVolume(v * 100);
  // Full volume is the default and is kept as no entry at all, in the same way as the menu marks.
  if (v == 100)
    DeleteSetting("volume");
  else
    WriteIntSetting("volume", v);
}

// ---- the wheel ----

bool TFormMain::FormMouseWheel(QObject* Sender, QWheelEvent* E) {
  // The same event passed on to a parent, after it was not taken.
  const bool again =
      E->timestamp() == LastWheelStamp_ && E->globalPosition() == LastWheelPos_ && E->angleDelta() == LastWheelDelta_;
  // Noted before the early return, so a third delivery of the same event is recognised too.
  LastWheelStamp_ = E->timestamp();
  LastWheelPos_ = E->globalPosition();
  LastWheelDelta_ = E->angleDelta();
  if (again) return false;
  QWidget* window = Sender == static_cast<QObject*>(FormFullScreen) ? static_cast<QWidget*>(FormFullScreen)
                                                                    : static_cast<QWidget*>(this);
  const QPoint global = E->globalPosition().toPoint();
  // The panels move between the two windows, so each must be visible, belong to the window that
  // got the event and lie under the pointer. The first match in the list below wins.
  const auto holds = [&](QWidget* W) {
    return W && W->isVisible() && W->window() == window && W->rect().contains(W->mapFromGlobal(global));
  };
  const TWheelTarget target = holds(PanelVideo)            ? TWheelTarget::Video
                              : holds(PanelBottomGraphics) ? TWheelTarget::Graphics
                              : holds(PanelZoomScroll)     ? TWheelTarget::ZoomScroll
                              : holds(PanelControl)        ? TWheelTarget::Control
                              : holds(WebBrowser)          ? TWheelTarget::Map
                                                           : TWheelTarget::None;
  // Over the map or anything not listed, the event goes on to the control, which scrolls by
  // itself. This comes before the counting, so such turns add nothing to the sums.
  if (target == TWheelTarget::None || target == TWheelTarget::Map) return false;
  // Each window has its own sum, so a part of a turn left over in one does not count in the other.
  TWheelAccumulator& pieces = window == this ? WheelMain_ : WheelFullScreen_;
  const int notches = pieces.Add(E->angleDelta().y());
  const TWheelPlan plan = PlanWheel(target, notches, ButtonPlay->isEnabled(), ButtonPlay->isChecked());
  // A handled event is not passed on: a later one with the same stamp is new.
  LastWheelStamp_ = ~std::uint64_t(0);
  switch (plan.Action) {
    case TWheelAction::Nothing: break;
    case TWheelAction::VideoZoomIn:
    case TWheelAction::VideoZoomOut:
      // The wheel zooms by a step of its own. The shared member is changed for this one call and
      // set back at once, or the buttons would zoom by the wheel's step afterwards.
      ZoomStep = VideoWheelZoomStep;
      ButtonVideoZoomOutClick(plan.Action == TWheelAction::VideoZoomIn ? ButtonVideoZoomIn : ButtonVideoZoomOut);
      ZoomStep = DefaultZoomStep;
      break;
    case TWheelAction::TimelineZoomIn:
    case TWheelAction::TimelineZoomOut:
      ZoomStep = WheelZoomStep;
      ButtonZoomInClick(plan.Action == TWheelAction::TimelineZoomIn ? ButtonZoomIn : ButtonZoomOut);
      ZoomStep = DefaultZoomStep;
      break;
    case TWheelAction::Scroll:
      if (ScrollBarZoom->isEnabled())
        ScrollBarZoom->setValue(std::max(
            ScrollBarZoom->minimum(),
            WheelScrollPosition(ScrollBarZoom->value(), notches, ScrollBarZoom->pageStep(), ScrollBarZoom->maximum())));
      break;
    case TWheelAction::JumpBack:
    case TWheelAction::JumpForward:
      // The menu items stand in as the sender, since N_Playback_LeftClick takes the direction from
      // it. The reset afterwards keeps this jump from holding back the next one.
      N_Playback_LeftClick(plan.Action == TWheelAction::JumpBack ? N_Playback_Left : N_Playback_Right);
      LastStepTime.Reset();
      break;
    case TWheelAction::FrameNext: ButtonFrameNextClick(nullptr); break;
    case TWheelAction::FramePrev: ButtonFramePrevClick(nullptr); break;
  }
  // False sends the event on to the control under the pointer, even though its target was known.
  return plan.Handled;
}

}  // namespace kamvor
