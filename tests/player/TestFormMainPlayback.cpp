// The main window's playback commands offscreen: full screen and its timeline,
// pause on click, the keys wherever the focus is, Esc, the volume setting, the
// wheel, and commands with nothing loaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestClips.h"
#include "foundation/UnitReg.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;

// Returns the word absent for a key that is not stored, so a test can tell a missing setting from
// one stored as false, 0 or empty.
std::string Setting(const char* Name) { return ReadSetting(Name, "absent"); }

// The clip and the tool windows are made once for the whole suite, while each test gets its own
// folder and settings. A test usually calls Shown, sends events to single widgets and calls Settle
// wherever the player needs time before its state is read.
struct PlaybackWindowTest : ::testing::Test {
  static void SetUpTestSuite() {
    // The clip is 20 seconds long; the position sums below divide or multiply by this 20, so both
    // must change together. A failed assertion returns here, before the tool windows are created.
    ASSERT_TRUE(test::MakeClip(Clip(), 20));
    CreateToolForms();
  }
  static void TearDownTestSuite() { DestroyToolForms(); }
  static std::string Clip() { return test::ClipDir() + "/long20.mov"; }

  std::string Dir;
  void SetUp() override {
    // The folder carries the test's name, so tests share no settings, and what an earlier run left
    // there is removed first.
    Dir = std::string(KAMVOR_BINARY_DIR) + "/test-formmain-playback/" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(Dir);
    fs::create_directories(Dir + "/config");
    // The variable must be set before ReopenSettings, so that the settings are opened in this
    // test's folder, where Ini() reads them.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Dir + "/config"));
    ReopenSettings();
  }
  std::string CopyClip() {
    fs::create_directories(Dir + "/a");
    const std::string p = Dir + "/a/FILE0001.MOV";
    // Each test plays its own copy, so the clip shared by the suite stays as it was made.
    fs::copy_file(Clip(), p, fs::copy_options::overwrite_existing);
    return p;
  }
  // Brings the window up as far as a test needs: the start timer's work is called directly instead
  // of waited for, then the window is shown, activated and settled. The caller owns the window;
  // FormMain only points to it.
  std::unique_ptr<TFormMain> Shown(std::vector<std::string> Args) {
    auto f = std::make_unique<TFormMain>(ParseCommandLine(Args));
    FormMain = f.get();
    f->TimerOnStartTimer();
    f->show();
    f->activateWindow();
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
    Settle(*f);
    return f;
  }
  // The window is a local of the test body and is already gone here, so the pointer to it is
  // cleared before the next test.
  void TearDown() override { FormMain = nullptr; }
  static void Settle(TFormMain& F) {
    // The graph is waited for first, then ten rounds of events and 10 ms pauses, about 100 ms in
    // all, let queued calls and short timers run.
    F.FilterGraph->WaitSettled(3000);
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      QTest::qWait(10);
    }
  }
  // Paused at Seconds into the clip.
  static void PausedAt(TFormMain& F, double Seconds) {
    // The play command toggles, so it is sent only while playing; sent when paused it would start
    // playback.
    if (F.Player->PlayDown) F.N_Playback_PlayClick(nullptr);
    // SeekTo takes a fraction of the clip: 5 seconds become 5 / 20 = 0.25.
    F.SeekTo(Seconds / 20, true, false);
    Settle(F);
  }
  // The raw text of the settings file, for comparing everything stored at once. If there is no
  // file the result is an empty string, which compares just as well.
  std::string Ini() {
    std::ifstream in(Dir + "/config/kamvor-viewer/kamvor-viewer.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // P is in W's own coordinates. The event goes straight to W, so the place of the real mouse
  // pointer does not matter.
  static void Move(QWidget* W, QPoint P) {
    QMouseEvent e(QEvent::MouseMove, P, W->mapToGlobal(P), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(W, &e);
  }
  // Sends a press of type T and its release. Qt reports the second press of a double click as
  // MouseButtonDblClick, so a full double click is one call with MouseButtonPress and one with
  // MouseButtonDblClick.
  static void Press(QWidget* W, QEvent::Type T, Qt::MouseButton B) {
    const QPoint p = W->rect().center();
    QMouseEvent e(T, p, W->mapToGlobal(p), B, B, Qt::NoModifier);
    QApplication::sendEvent(W, &e);
    QMouseEvent up(QEvent::MouseButtonRelease, p, W->mapToGlobal(p), B, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(W, &up);
  }
  // A wheel event over the centre of W, as the window system would stamp it.
  static bool Wheel(QWidget* W, int Delta) {
    // The stamp is static and grows by 10 with each call, so time never runs backwards between
    // events, even from one test to the next.
    static ulong stamp = 1000;
    const QPoint p = W->rect().center();
    QWheelEvent e(p, W->mapToGlobal(p), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    e.setTimestamp(stamp += 10);
    // Qt creates events as accepted. Clearing the flag first makes a true result mean that a
    // handler took the event.
    e.ignore();
    QApplication::sendEvent(W, &e);
    return e.isAccepted();
  }
};

// Writes the setting as a leftover from an earlier session. Creating the window must ignore it and
// also remove the key.
TEST_F(PlaybackWindowTest, FullScreenIsNeverRestored) {
  WriteBoolSetting("N_FullScreen", true);
  auto f = std::make_unique<TFormMain>(ParseCommandLine({}));
  EXPECT_FALSE(f->N_FullScreen->isChecked());
  EXPECT_FALSE(FormFullScreen->isVisible());
  EXPECT_EQ(Setting("N_FullScreen"), "absent");
}

TEST_F(PlaybackWindowTest, FullScreenTakesTheVideoAndTheTimelineSlidesIn) {
  auto f = Shown({CopyClip()});
  ASSERT_TRUE(f->Player->PlayDown);
  // The panel sizes and the whole settings text are kept from before full screen and compared
  // after it, so a size changed or stored on the way shows up.
  const QList<int> sizes = f->PanelLeft->sizes();
  const std::string before = Ini();
  QTest::keyClick(f.get(), Qt::Key_Return, Qt::AltModifier);
  Settle(*f);
  ASSERT_TRUE(f->N_FullScreen->isChecked());
  EXPECT_TRUE(FormFullScreen->isVisible());
  EXPECT_EQ(FormFullScreen->windowTitle(), "Full Screen - Kamvor Viewer");
  EXPECT_TRUE(FormFullScreen->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(f->PanelVideo->window(), static_cast<QWidget*>(FormFullScreen));
  EXPECT_EQ(f->PanelVideo->frameShape(), QFrame::NoFrame);
  EXPECT_TRUE(f->FullScreenWithPanel());
  EXPECT_EQ(f->PanelVideo->size(), FormFullScreen->size());

  // The bottom 3 px bring the timeline in; above the bottom 50 px it goes home.
  const int h = f->PanelVideo->height();
  Move(f->PanelVideo, QPoint(10, h / 2));
  EXPECT_NE(f->PanelBottom->window(), static_cast<QWidget*>(FormFullScreen));
  // The event goes to the video widget inside the panel, so the point is converted to its
  // coordinates. h - 2 lies in the bottom 3 px, h - 3 to h - 1.
  Move(f->VideoWindowEVR, f->VideoWindowEVR->mapFrom(f->PanelVideo, QPoint(10, h - 2)));
  EXPECT_EQ(f->PanelBottom->window(), static_cast<QWidget*>(FormFullScreen)) << "in at the bottom edge";
  // QRect::bottom() is the last row inside the rectangle, hence height - 1.
  EXPECT_EQ(f->PanelBottom->geometry().bottom(), FormFullScreen->height() - 1);
  EXPECT_EQ(f->PanelVideo->height() + f->PanelBottom->height(), FormFullScreen->height());
  // The timeline has taken part of the height, so the panel is measured again. h2 - 40 is inside
  // the bottom 50 px but above the bottom 3, h2 - 60 is above both.
  const int h2 = f->PanelVideo->height();
  Move(f->PanelVideo, QPoint(10, h2 - 40));
  EXPECT_EQ(f->PanelBottom->window(), static_cast<QWidget*>(FormFullScreen)) << "between the two lines: kept";
  Move(f->PanelVideo, QPoint(10, h2 - 60));
  EXPECT_EQ(f->PanelBottom->window(), static_cast<QWidget*>(f.get())) << "back above the bottom 50 px";
  ASSERT_EQ(f->PanelVideo->height(), FormFullScreen->height()) << "the video fills the window again";
  Move(f->PanelVideo, QPoint(10, f->PanelVideo->height() - 1));
  ASSERT_EQ(f->PanelBottom->window(), static_cast<QWidget*>(FormFullScreen));
  // A graph switched on in full screen stores no panel size either.
  f->N_View_Graphics_H->trigger();
  // The second trigger switches the graph back, so that the settings text can equal the one kept
  // at the start.
  f->N_View_Graphics_H->trigger();

  // Esc leaves full screen; playback goes on; the panels come back in place.
  QTest::keyClick(FormFullScreen, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitForWindowActive(f.get())) << "the main window takes the keys again";
  EXPECT_FALSE(f->N_FullScreen->isChecked());
  EXPECT_FALSE(FormFullScreen->isVisible());
  EXPECT_TRUE(f->Player->PlayDown) << "Esc in full screen does not stop";
  EXPECT_TRUE(f->FilterGraph->Active());
  EXPECT_EQ(f->PanelLeft->indexOf(f->PanelVideo), 0);
  EXPECT_EQ(f->PanelLeft->indexOf(f->PanelBottom), 1);
  EXPECT_EQ(f->PanelLeft->count(), 2) << "no stand-in left behind";
  EXPECT_EQ(f->PanelVideo->frameShape(), QFrame::Box);
  EXPECT_EQ(f->PanelLeft->sizes(), sizes);
  EXPECT_EQ(Ini(), before) << "nothing stored from full screen";
  // F11 does the same as Alt+Enter; Esc in the main window then stops.
  QTest::keyClick(f.get(), Qt::Key_F11);
  EXPECT_TRUE(f->N_FullScreen->isChecked());
  // Leaves full screen by the command and not by Esc, so that playback is still on when Esc
  // reaches the main window.
  f->N_FullScreenClick(nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
  QTest::keyClick(f.get(), Qt::Key_Escape);
  EXPECT_FALSE(f->FilterGraph->Active()) << "Esc in the main window stops";
}

TEST_F(PlaybackWindowTest, ClosingTheRowLeavesFullScreen) {
  auto f = Shown({CopyClip()});
  f->N_FullScreen->trigger();
  ASSERT_TRUE(FormFullScreen->isVisible());
  // Stop is called while the video is in the other window; it has to end full screen as well as
  // playback.
  f->ButtonStopClick();
  EXPECT_FALSE(f->N_FullScreen->isChecked());
  EXPECT_FALSE(FormFullScreen->isVisible());
  EXPECT_EQ(f->PanelVideo->window(), static_cast<QWidget*>(f.get()));
}

TEST_F(PlaybackWindowTest, ClosingTheFullScreenWindowClosesTheProgram) {
  auto f = Shown({CopyClip()});
  f->N_FullScreen->trigger();
  ASSERT_EQ(f->PanelVideo->window(), static_cast<QWidget*>(FormFullScreen));
  // Closing this window must count as closing the main one. The panels have to be moved back,
  // since a widget left in another window belongs to that window under Qt's parent rules.
  FormFullScreen->close();
  EXPECT_TRUE(f->Closed);
  EXPECT_FALSE(f->FilterGraph->Active());
  EXPECT_EQ(f->PanelVideo->window(), static_cast<QWidget*>(f.get())) << "the panels come home first";
  EXPECT_EQ(f->PanelLeft->count(), 2);
}

TEST_F(PlaybackWindowTest, PauseOnClickAndTheMiddleButton) {
  auto f = Shown({CopyClip()});
  ASSERT_TRUE(f->Player->PlayDown);
  QWidget* video = f->VideoWindowEVR;
  Press(video, QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_TRUE(f->Player->PlayDown) << "off: a click does nothing";
  f->N_Playback_PauseOnClick->trigger();
  EXPECT_EQ(Setting("N_Playback_PauseOnClick"), "true");
  Press(video, QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_FALSE(f->Player->PlayDown) << "a click pauses";
  Press(video, QEvent::MouseButtonPress, Qt::LeftButton);
  EXPECT_TRUE(f->Player->PlayDown) << "and plays";
  // A double click: the second press toggles, full screen stays off.
  Press(video, QEvent::MouseButtonPress, Qt::LeftButton);
  // Playback was on, the first press paused it and this one resumes it, so PlayDown ends as it
  // began.
  Press(video, QEvent::MouseButtonDblClick, Qt::LeftButton);
  EXPECT_FALSE(f->N_FullScreen->isChecked());
  EXPECT_TRUE(f->Player->PlayDown);
  Press(video, QEvent::MouseButtonPress, Qt::MiddleButton);
  EXPECT_TRUE(f->N_FullScreen->isChecked()) << "the middle button switches";
  // The way back is tried on the panel itself, so both the panel and the video widget must handle
  // the middle button.
  Press(f->PanelVideo, QEvent::MouseButtonPress, Qt::MiddleButton);
  EXPECT_FALSE(f->N_FullScreen->isChecked());
  // Without pause on click a double click switches.
  f->N_Playback_PauseOnClick->trigger();
  Press(video, QEvent::MouseButtonDblClick, Qt::LeftButton);
  EXPECT_TRUE(f->N_FullScreen->isChecked());
  // Brings the panels home before the main window is destroyed at the end of the test.
  f->N_FullScreenClick(nullptr);
}

TEST_F(PlaybackWindowTest, KeysReachTheCommandsWithTheFocusInTheList) {
  auto f = Shown({CopyClip()});
  f->ListView->setFocus();
  ASSERT_TRUE(f->ListView->hasFocus());
  QTest::keyClick(f->ListView, Qt::Key_Space);
  EXPECT_FALSE(f->Player->PlayDown) << "Space pauses";
  EXPECT_TRUE(f->ButtonFramePrev->isEnabled());
  EXPECT_TRUE(f->N_Playback_Frame_Prev->isEnabled());
  PausedAt(*f, 2);
  f->ListView->setFocus();
  const Extended at = f->Player->GetPosition();
  QTest::keyClick(f->ListView, Qt::Key_Right);
  // Positions are fractions of the clip, so the difference times 20 is in seconds. The jump may
  // land between about 7.1 and 9.5 seconds ahead, because it goes to a key frame.
  EXPECT_NEAR(double(f->Player->SeekPosition - at) * 20, 8.312, 1.2) << "a jump forward (to a key frame)";
  QTest::keyClick(f->ListView, Qt::Key_N);
  // The flag is read before Settle, while the step is still waiting; the position is read only
  // after the step has settled.
  EXPECT_TRUE(f->Player->FrameStepPending) << "N steps";
  Settle(*f);
  const Extended before = f->Player->GetPosition();
  QTest::keyClick(f->ListView, Qt::Key_B);
  EXPECT_LT(f->Player->SeekPosition, before) << "B goes back";
  f->CheckBoxLoop->setFocus();
  QTest::keyClick(f->CheckBoxLoop, Qt::Key_Space);
  // Space would normally tick a focused check box. The window has to take the key first, so
  // playback starts and the box stays unticked.
  EXPECT_TRUE(f->Player->PlayDown) << "Space on the loop box plays";
  EXPECT_FALSE(f->CheckBoxLoop->isChecked());
  EXPECT_FALSE(f->ButtonFramePrev->isEnabled()) << "frames only while paused";
  EXPECT_FALSE(f->N_Playback_Frame_Next->isEnabled());
}

TEST_F(PlaybackWindowTest, EscClosesAToolWindow) {
  auto f = Shown({});
  FormAbout->show();
  FormAbout->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FormAbout));
  QTest::keyClick(FormAbout, Qt::Key_Escape);
  // The tool window is only hidden, not deleted, so it can still be asked here and shown again.
  EXPECT_FALSE(FormAbout->isVisible());
}

TEST_F(PlaybackWindowTest, VolumeIsStoredOnlyOff100) {
  auto f = Shown({});
  struct {
    // The order matters: a slider reports only real changes, so 37 comes before the first 100.
    // Going back to 100 must remove the key, and 0 must be stored like other values, not taken as
    // unset.
    int Value;
    const char* Stored;
  } cases[] = {{37, "37"}, {100, "absent"}, {0, "0"}, {100, "absent"}};
  for (const auto& c : cases) {
    f->TrackBarVolume->setValue(c.Value);
    EXPECT_EQ(Setting("volume"), c.Stored) << c.Value;
  }
}

TEST_F(PlaybackWindowTest, TheWheelPerControl) {
  auto f = Shown({CopyClip()});
  PausedAt(*f, 5);
  // The video: zoom in steps of 1.2, back to 2 for buttons and keys.
  ASSERT_TRUE(f->N_VideoZoom_Letterbox->isChecked());
  // A full notch is 120. The event may be accepted at 60, so the test fails only if the zoom mode
  // has changed too.
  EXPECT_FALSE(Wheel(f->PanelVideo, 60) && f->N_VideoZoom_Custom->isChecked()) << "half a notch: no zoom";
  // This half goes to the video widget and the first went to its panel; both must add to the same
  // sum, 60 + 60 = 120.
  EXPECT_TRUE(Wheel(f->VideoWindowEVR, 60));
  EXPECT_TRUE(f->N_VideoZoom_Custom->isChecked()) << "two halves make a notch";
  const Extended z = f->VideoZoom;
  Wheel(f->VideoWindowEVR, 120);
  EXPECT_NEAR(double(f->VideoZoom / z), 1.2, 1e-9);
  EXPECT_EQ(f->ZoomStep, 2.0L);
  // The graphs: the timeline zooms by 1.5.
  const Extended w = f->VisibleEnd - f->VisibleStart;
  EXPECT_TRUE(Wheel(f->ImageSeek, 120));
  // Zooming in shortens the visible span, so the old span is divided by the new one: a span of 0.6
  // would become 0.4.
  EXPECT_NEAR(double(w / (f->VisibleEnd - f->VisibleStart)), 1.5, 1e-6);
  // The scroll bar by notches of its page.
  if (f->ScrollBarZoom->isEnabled()) {
    const int pos = f->ScrollBarZoom->value();
    EXPECT_TRUE(Wheel(f->ScrollBarZoom, -120));
    // One notch down moves a whole page, cut off at the end of the bar.
    EXPECT_EQ(f->ScrollBarZoom->value(), std::min(pos + f->ScrollBarZoom->pageStep(), f->ScrollBarZoom->maximum()));
  }
  // The control panel while paused: back a second, or a frame on.
  Settle(*f);
  const Extended at = f->Player->GetPosition();
  EXPECT_TRUE(Wheel(f->PanelControl, 120));
  EXPECT_LT(f->Player->SeekPosition, at);
  Settle(*f);
  // Cleared by hand so that the flag shows only what the next wheel events do.
  f->Player->FrameStepPending = false;
  EXPECT_TRUE(Wheel(f->PanelControl, -30)) << "a piece: handled, nothing done";
  EXPECT_FALSE(f->Player->FrameStepPending);
  // -30 and +30 add up to 0, so no part of a notch is left for the next event.
  EXPECT_TRUE(Wheel(f->PanelControl, 30));
  EXPECT_FALSE(f->Player->FrameStepPending) << "pieces that cancel step nothing";
  EXPECT_TRUE(Wheel(f->PanelControl, -120));
  EXPECT_TRUE(f->Player->FrameStepPending);
  // While playing: jumps at any pace.
  f->N_Playback_PlayClick(nullptr);
  Settle(*f);
  const Extended p0 = f->Player->GetPosition();
  Wheel(f->PanelControl, -120);
  // The target is read without Settle, so the second jump comes right after the first and must go
  // on from its target.
  const Extended p1 = f->Player->SeekPosition;
  Wheel(f->PanelControl, -120);
  EXPECT_GT(double(p1), double(p0));
  EXPECT_GT(double(f->Player->SeekPosition), double(p1)) << "wheel jumps are never held back";
  // The map's place and the list: left to them.
  EXPECT_FALSE(Wheel(f->WebBrowser, 120));
  EXPECT_FALSE(Wheel(f->ListView->viewport(), 120));
}

TEST_F(PlaybackWindowTest, CommandsWithNothingLoadedDoNothing) {
  auto f = Shown({});
  // The handler gets the Right item as its sender, so the call asks for a jump forward.
  f->N_Playback_LeftClick(f->N_Playback_Right);
  f->ButtonFramePrevClick(nullptr);
  f->ButtonFrameNextClick(nullptr);
  f->PlaySpeedButtons[4]->setChecked(true);
  f->TrackBarPlaySpeedChange(f->PlaySpeedButtons[4]);
  f->N_Playback_PlayClick(nullptr);
  Wheel(f->PanelControl, 120);
  Wheel(f->PanelVideo, -120);
  EXPECT_FALSE(f->FilterGraph->Active());
  EXPECT_FALSE(f->Player->PlayDown);
  EXPECT_FALSE(f->ButtonFramePrev->isEnabled());
  // The speed is the exception: button 4 sets rate 4 even with no clip loaded.
  EXPECT_EQ(f->FilterGraph->Rate(), 4.0);
  QTest::keyClick(f.get(), Qt::Key_Escape);
  EXPECT_TRUE(f->isVisible());
}

TEST_F(PlaybackWindowTest, VideoPopupHoldsThePlaybackItemsAndTheMenus) {
  auto f = Shown({});
  QStringList names;
  // Separators are written as a bar and submenus by the menu's name, so one string checks both
  // content and order.
  for (QAction* a : f->PopupMenuVideoWindow->actions())
    names << (a->isSeparator() ? QString("|") : a->menu() ? a->menu()->objectName() : a->objectName());
  EXPECT_EQ(names.join(' ').toStdString(),
            "N_Playback_Play N_Playback_Stop N_FullScreen N_Playback_PauseOnClick | N_Playback_Left N_Playback_Right "
            "N_Playback_Frame_Prev N_Playback_Frame_Next | N_Playback_Save_Frame N_Playback_Save_Wind | "
            "N_Playback_Renderer | N_File_Popup N_View N_VideoZoom | N_File_Exit");
  QMenu* file = f->PopupMenuVideoWindow->findChild<QMenu*>("N_File_Popup");
  ASSERT_TRUE(file);
  // Emitted by hand, so that the menu does its work before opening without being shown.
  emit file->aboutToShow();
  QStringList items;
  for (QAction* a : file->actions())
    if (!a->isSeparator()) items << a->objectName();
  // The popup has its own exit item at the end, so the File submenu must leave it out.
  EXPECT_FALSE(items.contains("N_File_Exit"));
  EXPECT_TRUE(items.contains("N_File_Open"));
  EXPECT_TRUE(items.contains("N_File_Save_Video")) << "added to File after the popup was built";
}

}  // namespace
}  // namespace kamvor
