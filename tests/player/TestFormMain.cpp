// The main window offscreen: command line, the selection following the row's
// path, column settings, dropped ".dat" names, the close sequence; and the
// list's text fitting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTcpServer>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "TestClips.h"
#include "foundation/UnitException.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitFileListView.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;

TEST(FileListText, FitTable) {
  // 6 px a character at 14 px, 5 at 12, 4 at 10.
  const auto measure = [](const std::string& t, int h) { return static_cast<int>(t.size()) * (h == 14 ? 6 : h == 12 ? 5 : 4); };
  struct {
    std::string Text;
    int Width;
    bool Shrink;
    std::string Out;
    int Height;
  } cases[] = {
      {"abcdef", 40, true, "abcdef", 14},   // 36 < 39
      {"abcdef", 36, true, "abcdef", 12},   // 36 >= 35: 12 px gives 30
      {"abcdef", 30, true, "abcdef", 10},   // 10 px gives 24
      {"abcdef", 24, true, "abc..", 10},    // "abcd.." fills the cell: one more
      {"abcdef", 20, true, "ab..", 10},
      {"abcdef", 4, true, "a..", 10},       // never below 3 characters
      {"abcdef", 36, false, "abc..", 14},   // File Location: cut, never shrunk
  };
  for (const auto& c : cases) {
    const TFittedText r = FitCellText(c.Text, c.Width, c.Shrink, measure);
    EXPECT_EQ(r.Text, c.Out) << c.Width;
    EXPECT_EQ(r.Height, c.Height) << c.Width;
  }
}

struct FormMainTest : ::testing::Test {
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::MakeClip(Clip(), 3));
    CreateToolForms();
  }
  static void TearDownTestSuite() { DestroyToolForms(); }
  static std::string Clip() { return test::ClipDir() + "/FILE0001.MOV"; }

  std::string Dir;
  void SetUp() override {
    Dir = std::string(KAMVOR_BINARY_DIR) + "/test-formmain/" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(Dir);
    fs::create_directories(Dir + "/config");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Dir + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(Dir + "/data"));
    ReopenSettings();
  }
  std::unique_ptr<TFormMain> Start(std::vector<std::string> Args) {
    auto f = std::make_unique<TFormMain>(ParseCommandLine(Args));
    f->TimerOnStartTimer();
    QCoreApplication::processEvents();
    return f;
  }
  std::string Copy(const std::string& Sub, const std::string& Name) {
    fs::create_directories(Dir + "/" + Sub);
    const std::string p = Dir + "/" + Sub + "/" + Name;
    fs::copy_file(Clip(), p, fs::copy_options::overwrite_existing);
    return p;
  }
};

TEST_F(FormMainTest, CommandLineTable) {
  {
    const std::string clip = Copy("a", "FILE0001.MOV");
    auto f = Start({clip, Dir + "/missing.MOV"});
    ASSERT_TRUE(f->FileManager);
    EXPECT_FALSE(f->FileManager->AutoSearch) << "no disk search";
    EXPECT_EQ(f->FileManager->GetCount(), 1);
    EXPECT_TRUE(f->FilterGraph->Active());
    EXPECT_TRUE(f->Player->PlayDown) << "the first file plays";
    EXPECT_EQ(f->Player->LoadedItem.Summary.Video.FileName, clip);
  }
  {
    auto f = Start({Dir + "/missing.MOV"});
    EXPECT_EQ(f->FileManager->GetCount(), 0);
    EXPECT_FALSE(f->FilterGraph->Active()) << "nothing plays";
    EXPECT_FALSE(f->FileManager->AutoSearch);
  }
  {
    FormWhatsNew->hide();
    auto f = Start({"/whatsnew"});
    EXPECT_TRUE(FormWhatsNew->isVisible());
    EXPECT_EQ(f->FileManager->GetCount(), 0) << "the switch is never added as a file";
    EXPECT_FALSE(f->FileManager->AutoSearch);
    FormWhatsNew->hide();
  }
}

TEST_F(FormMainTest, SelectionFollowsThePathNotTheName) {
  const std::string card = Copy("card", "FILE0001.MOV");
  const std::string copy = Copy("copy", "FILE0001.MOV");
  auto f = Start({card, copy});
  ASSERT_EQ(f->FileManager->GetCount(), 2);
  const int copyRow = f->FileManager->FindByFileName(copy);
  f->SelectRow(copyRow);
  QCoreApplication::processEvents();
  ASSERT_EQ(f->Player->LoadedItem.Summary.Video.FileName, copy);
  // Sorting moves the rows under the index-based selection.
  f->ListViewColumnClick(5);
  f->ListViewColumnClick(5);
  f->FileListChanged();
  QCoreApplication::processEvents();
  const int row = f->SelectedRow();
  ASSERT_GE(row, 0);
  EXPECT_EQ(f->FileManager->GetItem(row).Summary.Video.FileName, copy) << "the other FILE0001 must not take over";
  EXPECT_EQ(f->Player->LoadedItem.Summary.Video.FileName, copy);
}

TEST_F(FormMainTest, SelectionRules) {
  const std::string a = Copy("a", "FILE0001.MOV");
  const std::string b = Copy("b", "FILE0002.MOV");
  auto f = Start({a, b});
  ASSERT_EQ(f->FileManager->GetCount(), 2);
  ASSERT_TRUE(f->FilterGraph->Active());
  // Two rows: playback stops, nothing loads, Open is disabled.
  f->ListView->selectAll();
  QCoreApplication::processEvents();
  EXPECT_FALSE(f->FilterGraph->Active());
  EXPECT_FALSE(f->Player->Loaded());
  EXPECT_FALSE(f->N_FileList_Open->isEnabled());
  // One row loads it; selecting it again loads nothing.
  const int row = f->FileManager->FindByFileName(b);
  f->SelectRow(row);
  ASSERT_EQ(f->Player->LoadedItem.Summary.Video.FileName, b);
  EXPECT_TRUE(f->N_FileList_Open->isEnabled());
  f->ListViewClick();
  ASSERT_TRUE(f->FilterGraph->Active()) << "a click opens the row paused";
  EXPECT_FALSE(f->Player->PlayDown);
  f->ListViewSelectItem(true);
  EXPECT_TRUE(f->FilterGraph->Active()) << "the loaded row is not loaded again";
  // After Stop the same selection loads it again.
  f->ButtonStopClick();
  EXPECT_FALSE(f->Player->Loaded());
  f->ListViewSelectItem(true);
  EXPECT_EQ(f->Player->LoadedItem.Summary.Video.FileName, b);
  f->ListViewDblClick();
  EXPECT_TRUE(f->Player->PlayDown) << "a double click plays";
}

TEST_F(FormMainTest, PlacementKeepsTheLastStateThatWasNotMinimised) {
  auto f = Start({Dir + "/none.MOV"});
  f->setGeometry(120, 110, 640, 480);
  f->show();
  QCoreApplication::processEvents();
  f->WritePlacement();
  EXPECT_EQ(ReadIntSetting("pos_State", -1), 0);
  EXPECT_EQ(ReadIntSetting("pos_Width", -1), 640);
  f->showMinimized();
  QCoreApplication::processEvents();
  RecordProperty("minimized_offscreen", f->isMinimized() ? "yes" : "no");
  if (f->isMinimized()) {
    f->WritePlacement();
    EXPECT_EQ(ReadIntSetting("pos_State", -1), 0) << "1 (minimised) is never written";
  }
  f->showMaximized();
  QCoreApplication::processEvents();
  RecordProperty("maximized_offscreen", f->isMaximized() ? "yes" : "no");
  if (f->isMaximized()) {
    f->WritePlacement();
    EXPECT_EQ(ReadIntSetting("pos_State", -1), 2);
    EXPECT_EQ(ReadIntSetting("pos_Width", -1), 640) << "the restored rectangle is stored";
  }
  f->close();
}

TEST_F(FormMainTest, DatNameStandsForItsMovie) {
  Copy("d", "A.MOV");
  std::ofstream(Dir + "/d/A.DAT") << "x";
  auto f = Start({Dir + "/none.MOV"});
  f->OpenFiles({Dir + "/d/a.dat"});
  ASSERT_EQ(f->FileManager->GetCount(), 1);
  EXPECT_EQ(f->FileManager->GetItem(0).Part(0).Video.FileName, Dir + "/d/A.MOV");
  EXPECT_TRUE(f->FilterGraph->Active()) << "added while idle: opened paused";
  EXPECT_FALSE(f->Player->PlayDown);
}

TEST_F(FormMainTest, ColumnSettings) {
  auto f = Start({Dir + "/none.MOV"});
  QHeaderView* h = f->ListView->header();
  h->moveSection(h->visualIndex(5), 0);
  EXPECT_EQ(ReadSetting("col0_i", ""), "") << "nothing is written while the window is hidden";
  f->show();
  QCoreApplication::processEvents();
  f->ListViewColumnDragged();
  EXPECT_EQ(ReadSetting("col0_i", ""), "5");
  EXPECT_EQ(ReadSetting("col5_i", ""), "4");
  EXPECT_EQ(ReadSetting("col6_i", "absent"), "absent") << "a column at its own place has no value";
  f->ListViewColumnClick(h->logicalIndex(0));
  EXPECT_EQ(ReadSetting("col_sort", ""), "5");
  h->moveSection(0, 5);
  f->ListViewColumnDragged();
  EXPECT_EQ(ReadSetting("col0_i", "absent"), "absent") << "moved back: deleted";
  f->close();
}

TEST_F(FormMainTest, CloseJoinsTheWorkerAndStops) {
  const std::string clip = Copy("a", "FILE0001.MOV");
  auto f = Start({clip});
  ASSERT_TRUE(f->FilterGraph->Active());
  f->show();
  f->close();
  EXPECT_FALSE(f->FileManager) << "the worker was stopped and joined";
  EXPECT_FALSE(f->FilterGraph->Active());
  EXPECT_TRUE(f->Closed);
}

// Showing the window runs the start step once: after the window's first
// paint, and a moment after the showing when the window is never drawn
// (started minimised); a file opened on the command line then plays.
TEST_F(FormMainTest, ShowingRunsTheStartStepOnceWhetherOrNotTheWindowIsDrawn) {
  const std::string clip = Copy("a", "FILE0001.MOV");
  const auto pumpUntil = [](const std::function<bool()>& Done, int Ms) {
    QElapsedTimer t;
    t.start();
    while (!Done() && t.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };
  for (const bool drawn : {true, false}) {
    SCOPED_TRACE(drawn ? "drawn" : "never drawn");
    auto f = std::make_unique<TFormMain>(ParseCommandLine({clip}));
    f->setAttribute(Qt::WA_DontShowOnScreen, !drawn);
    f->show();
    pumpUntil([&] { return f->Player->Loaded(); }, 5000);
    ASSERT_TRUE(f->Player->Loaded()) << "the start step did not run";
    EXPECT_TRUE(f->Player->PlayDown);
    EXPECT_GT(f->Frames.Serial(), 0u);
    if (drawn) EXPECT_GT(f->VideoWindowEVR->FramesPresented(), 0u) << "the first picture was not painted";
    // Not again: the file list keeps its one row.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(f->FileManager->GetCount(), 1);
    f->ButtonStopClick();
  }
}

TEST_F(FormMainTest, SeekBarAndGraphClicksSeek) {
  const std::string clip = Copy("a", "FILE0001.MOV");
  auto f = Start({clip});
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  QCoreApplication::processEvents();
  ASSERT_TRUE(f->Player->Loaded());
  f->Player->PlayDown = false;
  f->ButtonPlayClick();  // paused: the position moves only by the clicks
  const int M = f->SeekBar->Margin;
  const int w = f->ImageSeek->width();
  ASSERT_GT(w, 2 * M + 100);
  ASSERT_EQ(f->Graphs.size(), 2u);
  const int band = w - 2 * M;
  const Extended pixel = 1.0L / band;
  struct {
    QWidget* Image;
    int X;
    Extended Pos;
  } cases[] = {
      {f->ImageSeek, M + band / 4, 0.25L},
      {f->Graphs[0]->Image, M + band * 3 / 4, 0.75L},  // a graph seeks like the bar
      {f->PanelBottomGraphics, M + band * 3 / 5, 0.6L},  // so does the bare panel
      {f->ImageSeek, M / 2, 0},                        // left of the band: the start
      {f->ImageSeek, M + band / 2, 0.5L},
  };
  for (const auto& c : cases) {
    QTest::mouseClick(c.Image, Qt::LeftButton, {}, QPoint(c.X, 25));
    QCoreApplication::processEvents();
    EXPECT_NEAR(static_cast<double>(f->Player->SeekPosition), static_cast<double>(c.Pos), static_cast<double>(pixel))
        << c.X;
    EXPECT_FALSE(f->Player->Dragging);
  }
  // The tick of the seek drew the cursor where the picture is: the key frame
  // before 1.5 s (one a second), a third of the clip.
  EXPECT_NEAR(f->SeekBar->CursorX, M + band / 3, 2);
  // A right click does nothing.
  QTest::mouseClick(f->ImageSeek, Qt::RightButton, {}, QPoint(M + band / 4, 25));
  EXPECT_NEAR(static_cast<double>(f->Player->SeekPosition), 0.5, static_cast<double>(pixel));
  // The knob drags: the press only starts it, the release seeks.
  const int knob = f->SeekBar->CursorX;
  QTest::mousePress(f->ImageSeek, Qt::LeftButton, {}, QPoint(knob, 25));
  EXPECT_TRUE(f->Player->Dragging);
  QTest::mouseMove(f->ImageSeek, QPoint(M + band / 10, 25));
  QTest::mouseRelease(f->ImageSeek, Qt::LeftButton, {}, QPoint(M + band / 10, 25));
  EXPECT_FALSE(f->Player->Dragging);
  EXPECT_NEAR(static_cast<double>(f->Player->SeekPosition), 0.1, static_cast<double>(pixel));
}

// A paused seek lands on the key frame before the click: the bar's label, the
// tick's position and the picture in the frame store all name that moment.
TEST_F(FormMainTest, PausedSeekShowsThePicturesMoment) {
  const std::string clip = test::ClipDir() + "/gop300/FILE0001.MOV";
  ASSERT_TRUE(test::MakeClip(clip, 40, "320x240", 300));  // key frames at 0, 10, 20, 30 s
  auto f = Start({clip});
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  QCoreApplication::processEvents();
  ASSERT_TRUE(f->Player->Loaded());
  f->Player->PlayDown = false;
  f->ButtonPlayClick();
  const int M = f->SeekBar->Margin;
  const int band = f->ImageSeek->width() - 2 * M;
  const Extended span = (f->Player->LoadedItem.Summary.Video.Finished - f->Player->LoadedItem.Summary.Video.Started) * 86400.0L;
  ASSERT_NEAR(static_cast<double>(span), 40, 0.2);
  QTest::mouseClick(f->ImageSeek, Qt::LeftButton, {}, QPoint(M + static_cast<int>(band * 33 / span), 25));
  QCoreApplication::processEvents();
  EXPECT_NEAR(static_cast<double>(f->Player->SeekPosition * span), 33, 0.2) << "the asked moment is kept";
  const std::int64_t frameMs = std::chrono::duration_cast<std::chrono::milliseconds>(f->Frames.FrameTime()).count();
  EXPECT_NEAR(frameMs, 30000, 34) << "the picture is the key frame's";
  const std::int64_t tickMs = f->Player->GroupPosToMs(f->Player->Position);
  EXPECT_NEAR(tickMs, frameMs, 34) << "the tick's position is the picture's";
  EXPECT_EQ(f->SeekBar->CursorText.substr(0, 4), SeekCursorText(0, frameMs).substr(0, 4)) << f->SeekBar->CursorText;
  EXPECT_NEAR(f->SeekBar->CursorX, M + band * 30 / span, 2);
  // A later tick without a seek keeps it.
  f->TimerTimer(TTickSource::Other);
  EXPECT_NEAR(f->Player->GroupPosToMs(f->Player->Position), frameMs, 34);
}

TEST_F(FormMainTest, TimelineZoomAndScroll) {
  const std::string clip = Copy("a", "FILE0001.MOV");
  auto f = Start({clip});
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  QCoreApplication::processEvents();
  f->Player->PlayDown = false;
  f->ButtonPlayClick();
  EXPECT_FALSE(f->ScrollBarZoom->isEnabled()) << "the whole row shows";
  // The zoom is about the last read position.
  f->Player->Position = 0.75L;
  QTest::mouseClick(f->ButtonZoomIn, Qt::LeftButton);
  EXPECT_NEAR(static_cast<double>(f->VisibleStart), 0.5, 1e-9);
  EXPECT_NEAR(static_cast<double>(f->VisibleEnd), 1.0, 1e-9);
  EXPECT_EQ(f->SeekBar->VisibleStart, f->VisibleStart) << "the seek bar was redrawn for the window";
  EXPECT_EQ(f->Graphs[0]->VisibleStart, f->VisibleStart) << "so were the graphs";
  ASSERT_TRUE(f->ScrollBarZoom->isEnabled());
  // Round(Max x start) may fall one short of the end (halves to even).
  EXPECT_NEAR(f->ScrollBarZoom->value(), f->ScrollBarZoom->maximum(), 1) << "the window ends at the row's end";
  // The scroll bar moves the window and keeps its width.
  f->ScrollBarZoom->setValue(f->ScrollBarZoom->minimum());
  EXPECT_NEAR(static_cast<double>(f->VisibleStart), 0.0, 1e-9);
  EXPECT_NEAR(static_cast<double>(f->VisibleEnd), 0.5, 1e-9);
  EXPECT_EQ(f->SeekBar->VisibleEnd, f->VisibleEnd);
  // Zooming in far stops at the smallest window: half a second of the row.
  for (int i = 0; i < 10; ++i) QTest::mouseClick(f->ButtonZoomIn, Qt::LeftButton);
  EXPECT_NEAR(static_cast<double>(f->VisibleEnd - f->VisibleStart), static_cast<double>(f->MinimalWindow()), 1e-9);
  for (int i = 0; i < 12; ++i) QTest::mouseClick(f->ButtonZoomOut, Qt::LeftButton);
  EXPECT_EQ(f->VisibleStart, 0);
  EXPECT_EQ(f->VisibleEnd, 1);
  EXPECT_FALSE(f->ScrollBarZoom->isEnabled());
}

TEST_F(FormMainTest, RouteClickSeeksAndTheTickDrawsTheGauges) {
  const std::string clip = Copy("a", "FILE0001.MOV");
  auto f = Start({clip});
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  QCoreApplication::processEvents();
  f->Player->PlayDown = false;
  f->ButtonPlayClick();
  ASSERT_EQ(f->Player->LoadedItem.PartCount(), 1u);
  // A track over the whole clip: eastward at 90 km/h.
  auto t = TMovingInfo::Create();
  const TDateTime t0 = f->Player->LoadedItem.Part(0).Video.Started, sec = 1.0L / 86400;
  for (int i = 0; i <= 10; ++i) {
    TGpsPoint p;
    p.Time = t0 + i * 0.3L * sec;
    p.Longitude = 30.0L + 0.001L * i;
    p.Latitude = 59.9L;
    p.Speed = 90;
    p.Course = 90;
    t->Points.push_back(p);
  }
  t->SetTimeRange(t->Points.front().Time, t->Points.back().Time);
  f->Player->Tracks[0] = std::move(t);
  f->Player->LoadedItem.Part(0).Meta.StartPos = 0;
  f->Player->LoadedItem.Part(0).Meta.EndPos = 1;
  // The page reports a click on the route near its seventh point.
  EXPECT_TRUE(f->Map->HandleCallback("http://callback/routeClick?x=30.0071&y=59.9001"));
  EXPECT_NEAR(static_cast<double>(f->Player->SeekPosition), 0.7, 0.02);
  // The seek's tick took the point there and drew it: the needle tip of 90 km/h
  // points straight up, and the compass has its course box.
  EXPECT_GT(f->CurrentPoint.Time, 0);
  EXPECT_NE(f->SpeedGauge->Background.pixelColor(67, 8), QColor(255, 0, 0));
  EXPECT_EQ(f->ImageSpeed->Picture.pixelColor(67, 8), QColor(255, 0, 0));
  EXPECT_NE(f->ImageAzimut->Picture, f->AzimutGauge->Background);
  // A click far from the route does nothing.
  f->Map->HandleCallback("http://callback/routeClick?x=0&y=0");
  EXPECT_NEAR(static_cast<double>(f->Player->SeekPosition), 0.7, 0.02);
}

TEST_F(FormMainTest, PlayWithNothingLoadedEnablesStopAndZoom) {
  auto f = Start({Dir + "/none.MOV"});
  ASSERT_FALSE(f->ButtonStop->isEnabled());
  f->ButtonPlayClick();
  EXPECT_FALSE(f->FilterGraph->Active());
  EXPECT_TRUE(f->ButtonStop->isEnabled());
  EXPECT_TRUE(f->ButtonVideoZoomIn->isEnabled());
  EXPECT_TRUE(f->ButtonVideoZoomOut->isEnabled());
  f->ButtonStopClick();
  EXPECT_FALSE(f->ButtonStop->isEnabled());
}

TEST_F(FormMainTest, ReturnAndKeypadEnterOpenTheRow) {
  const std::string clip = Copy("a", "FILE0001.MOV");
  auto f = Start({clip});
  f->show();
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
  for (const auto& [key, mods] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers{}},
                                  std::pair{Qt::Key_Enter, Qt::KeyboardModifiers{Qt::KeypadModifier}}}) {
    f->ButtonStopClick();
    f->SelectRow(0);
    f->ListViewSelectItem(true);
    ASSERT_TRUE(f->Player->Loaded());
    ASSERT_FALSE(f->Player->PlayDown);
    f->ListView->setFocus();
    QTest::keyClick(f->ListView, key, mods);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f->Player->PlayDown) << "key " << key;
  }
}

TEST_F(FormMainTest, StopLeavesTheGraphsEmpty) {
  auto f = Start({Dir + "/none.MOV"});
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  QCoreApplication::processEvents();
  ASSERT_FALSE(f->Graphs.empty());
  std::vector<QImage> empty;
  for (const auto& g : f->Graphs) empty.push_back(g->Image->Picture);
  f->OpenFiles({Copy("a", "FILE0001.MOV")});
  ASSERT_TRUE(f->Player->Loaded());
  // A track with a speed peak over the whole clip, drawn by a resize and a tick.
  auto t = TMovingInfo::Create();
  const TDateTime t0 = f->Player->LoadedItem.Part(0).Video.Started, sec = 1.0L / 86400;
  for (int i = 0; i <= 10; ++i) {
    TGpsPoint p;
    p.Time = t0 + i * 0.3L * sec;
    p.Longitude = 30.0L + 0.001L * i;
    p.Latitude = 59.9L;
    p.Speed = i == 5 ? 120 : 40;
    p.Altitude = 100 + i;
    t->Points.push_back(p);
  }
  t->SetTimeRange(t->Points.front().Time, t->Points.back().Time);
  f->Player->Tracks[0] = std::move(t);
  f->Player->LoadedItem.Part(0).Meta.StartPos = 0;
  f->Player->LoadedItem.Part(0).Meta.EndPos = 1;
  f->SeekTo(0.5L, false, false);
  f->FormResize();
  ASSERT_NE(f->Graphs[0]->Image->Picture, empty[0]) << "the curve is drawn while the row is loaded";
  f->ButtonStopClick();
  for (std::size_t i = 0; i < f->Graphs.size(); ++i)
    EXPECT_EQ(f->Graphs[i]->Image->Picture, empty[i]) << "graph " << i << " still shows the closed row";
}

TEST_F(FormMainTest, AMapMoveTakesTheFocusOnlyFromTheWindowInFront) {
  auto f = Start({Dir + "/none.MOV"});
  f->show();
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
  const std::string view =
      "http://callback/view?t=59.95513&l=30.24635&b=59.92287&r=30.38365&w=800&h=600&x=30.315&y=59.939&z=14&mt=";
  f->TrackBarVolume->setFocus();
  ASSERT_EQ(f->focusWidget(), f->TrackBarVolume);
  f->Map->HandleCallback(view);
  EXPECT_EQ(f->focusWidget(), f->ListView) << "the main window in front: the list takes the focus";
  // Another window in front: the main window's focus stays where it was.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  f->TrackBarVolume->setFocus();
  f->Map->HandleCallback(view);
  EXPECT_EQ(f->focusWidget(), f->TrackBarVolume);
}

TEST_F(FormMainTest, RefreshWhileTheWorkerNotifies) {
  auto f = Start({});
  // Refresh replaces a searching worker; no wait on the GUI thread can block it.
  for (int i = 0; i < 5; ++i) {
    f->N_FileList_RefreshClick();
    for (int k = 0; k < 20; ++k) f->FileManager->Notify();
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(f->FileManager->AutoSearch);
}

// ---- menus, timeline items and view settings ----

std::string Stored(const char* Name) { return ReadSetting(Name, "absent"); }

TEST_F(FormMainTest, MenuMarksAreStoredOnlyWhereTheyDifferFromTheBuiltOnes) {
  {
    auto f = Start({});
    // A check item clicked twice: written, then back at its default and deleted.
    f->N_View_Graphics_H->trigger();
    EXPECT_EQ(Stored("N_View_Graphics_H"), "true");
    f->N_View_Graphics_H->trigger();
    EXPECT_EQ(Stored("N_View_Graphics_H"), "absent");
    // A radio item: it and the group's built member are stored; the built one
    // chosen again deletes both.
    f->N_View_TimePoints_5m->trigger();
    EXPECT_EQ(Stored("N_View_TimePoints_5m"), "true");
    EXPECT_EQ(Stored("N_View_TimePoints_1m"), "false");
    EXPECT_FALSE(f->N_View_TimePoints_1m->isChecked());
    EXPECT_EQ(f->TimePointInterval(), TimePoints5m) << "the route's time points follow the items";
    f->N_View_TimePoints_1m->trigger();
    EXPECT_EQ(Stored("N_View_TimePoints_5m"), "absent");
    EXPECT_EQ(Stored("N_View_TimePoints_1m"), "absent");
    // The timeline's popup holds the main menu's own actions: one mark for both.
    const QList<QAction*> popup = f->PopupMenuGraphics->actions();
    EXPECT_TRUE(popup.contains(f->N_View_Graphics_S));
    EXPECT_TRUE(popup.contains(f->N_View_Time_SetA));
    EXPECT_FALSE(popup.contains(f->N_View_Time_LoopAB));
    EXPECT_EQ(f->ArrowSize(), TArrowSize::Big);
  }
  // The stored marks come back at the next start, and the graphs with them.
  WriteBoolSetting("N_View_Graphics_S", false);
  WriteBoolSetting("N_View_TimePoints_20m", true);
  WriteBoolSetting("N_View_TimePoints_1m", false);
  WriteBoolSetting("N_View_Arrow_Small", true);
  WriteBoolSetting("N_View_Arrow_Big", false);
  {
    auto f = Start({});
    EXPECT_FALSE(f->N_View_Graphics_S->isChecked());
    ASSERT_EQ(f->Graphs.size(), 1u);
    EXPECT_EQ(f->Graphs[0]->Kind(), TGraphicKind::GsensorA);
    EXPECT_TRUE(f->N_View_TimePoints_20m->isChecked());
    EXPECT_FALSE(f->N_View_TimePoints_1m->isChecked());
    EXPECT_EQ(f->ArrowSize(), TArrowSize::Small);
  }
  // A hand-edited group left without any mark gets its built one back.
  WriteBoolSetting("N_View_TimePoints_20m", false);
  {
    auto f = Start({});
    EXPECT_TRUE(f->N_View_TimePoints_1m->isChecked());
  }
}

TEST_F(FormMainTest, TimelineKeysMarksAndLoop) {
  const std::string clip = Copy("a", "FILE0001.MOV");
  auto f = Start({clip});
  f->show();
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
  f->Player->PlayDown = false;
  f->ButtonPlayClick();
  int notices = 0;
  f->ShowNotice = [&](const QString& Text) {
    ++notices;
    EXPECT_EQ(Text.toStdString(), "Please, at first, select fragment by set A-B points in current positions");
  };
  // Ctrl+= halves the window about the position, Ctrl+- doubles it back.
  f->Player->Position = 0.5L;
  QTest::keyClick(f.get(), Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_NEAR(static_cast<double>(f->VisibleStart), 0.25, 1e-9);
  EXPECT_NEAR(static_cast<double>(f->VisibleEnd), 0.75, 1e-9);
  QTest::keyClick(f.get(), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(f->VisibleStart, 0);
  EXPECT_EQ(f->VisibleEnd, 1);

  // The loop switched on without a selection: the notice once, the switch stays on.
  f->CheckBoxLoop->setChecked(true);
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(f->N_View_Time_LoopAB->isChecked()) << "the item follows the box";
  EXPECT_EQ(Stored("N_View_Time_LoopAB"), "true");
  f->N_View_Time_LoopAB->trigger();
  EXPECT_FALSE(f->CheckBoxLoop->isChecked()) << "the box follows the item";
  EXPECT_EQ(Stored("N_View_Time_LoopAB"), "absent");
  EXPECT_EQ(notices, 1) << "switching off says nothing";

  // Ctrl+Home and Ctrl+End set A and B at the position. Seeks snap to the key
  // frame before (one a second in the 3 s clip): these land on the ones at 1 s
  // and 2 s once the engine settles, and the mark is what the engine reports.
  const auto seek = [&](Extended Pos) {
    f->SeekTo(Pos, true, false);
    ASSERT_TRUE(f->FilterGraph->WaitSettled(3000));
    QCoreApplication::processEvents();
  };
  seek(0.35L);
  QTest::keyClick(f.get(), Qt::Key_Home, Qt::ControlModifier);
  seek(0.7L);
  QTest::keyClick(f.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_NEAR(static_cast<double>(f->MarkA), 1.0 / 3, 0.01);
  EXPECT_NEAR(static_cast<double>(f->MarkB), 2.0 / 3, 0.01);
  const int W = f->ImageSeek->width() - 2 * f->SeekBar->Margin;
  const TSeekMarks marks = f->GetSeekMarks(W, f->VisibleStart, f->VisibleEnd);
  ASSERT_EQ(marks.AB.size(), 2u) << "the selection is marked on the bar";
  EXPECT_NEAR(marks.AB[0], W / 3.0, 0.01 * W + 1);
  // With a selection the loop says nothing.
  f->N_View_Time_LoopAB->trigger();
  EXPECT_TRUE(f->CheckBoxLoop->isChecked());
  EXPECT_EQ(notices, 1);
  // B set before A moves A to the start; A behind B moves B to the end.
  seek(0.1L);
  QTest::keyClick(f.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(f->MarkA, 0);
  seek(0.6L);
  QTest::keyClick(f.get(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(f->MarkB, 1);
  // Closing the row switches the loop off and clears the marks.
  f->ButtonStopClick();
  EXPECT_FALSE(f->CheckBoxLoop->isChecked());
  EXPECT_FALSE(f->N_View_Time_LoopAB->isChecked());
  EXPECT_EQ(f->MarkA, 0);
  EXPECT_EQ(f->MarkB, 0);
}

TEST_F(FormMainTest, GraphChoiceSizesTheTimeline) {
  const std::string clip = Copy("a", "FILE0001.MOV");
  auto f = Start({clip});
  f->resize(800, 700);
  f->show();
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
  QCoreApplication::processEvents();
  ASSERT_EQ(f->PanelBottom->height(), 180);
  // F7: all six graphs; a 180 px panel grows to 320.
  QTest::keyClick(f.get(), Qt::Key_F7);
  QCoreApplication::processEvents();
  ASSERT_EQ(f->Graphs.size(), 6u);
  EXPECT_EQ(f->Graphs[1]->Kind(), TGraphicKind::Altitude) << "in the order of the items";
  EXPECT_EQ(f->PanelBottom->height(), 320);
  EXPECT_EQ(ReadIntSetting("panel_Bottom", 0), 320);
  for (const auto& g : f->Graphs) EXPECT_GE(g->Image->height(), 5);
  // F6: none; the zoom row and the seek bar only, and no divider to drag.
  QTest::keyClick(f.get(), Qt::Key_F6);
  QCoreApplication::processEvents();
  EXPECT_TRUE(f->Graphs.empty());
  EXPECT_EQ(f->PanelBottom->height(), 40 + 17);
  EXPECT_FALSE(f->PanelLeft->handle(1)->isVisible());
  // One graph by its key: back to 180.
  QTest::keyClick(f.get(), Qt::Key_Z);
  QCoreApplication::processEvents();
  ASSERT_EQ(f->Graphs.size(), 1u);
  EXPECT_EQ(f->Graphs[0]->Kind(), TGraphicKind::GsensorZ);
  EXPECT_EQ(f->PanelBottom->height(), 180);
  EXPECT_TRUE(f->PanelLeft->handle(1)->isVisible());
  EXPECT_EQ(Stored("N_View_Graphics_S"), "false");
  EXPECT_EQ(Stored("N_View_Graphics_Z"), "true");
}

TEST_F(FormMainTest, PanelSizesAreStoredWithAPointWhateverTheLocale) {
  auto f = Start({});
  f->show();
  QCoreApplication::processEvents();
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
  // An even height, so that half of it is exact.
  for (int h = 600; h < 604 && f->PanelRight2->height() % 2; ++h) {
    f->resize(800, h);
    QCoreApplication::processEvents();
  }
  const int H = f->PanelRight2->height();
  ASSERT_EQ(H % 2, 0);
  f->PanelRight2->setSizes({H - f->PanelRight2->handleWidth() - H / 2, H / 2});
  f->SplitterListViewMoved(f->PanelRight2);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(Stored("panel_Browser"), "0.500");
  EXPECT_EQ(ReadIntSetting("panel_Right", 0), f->PanelRight->width());
  EXPECT_EQ(ReadIntSetting("panel_Bottom", 0), f->PanelBottom->height());
  if (!comma) GTEST_SKIP() << "no comma-decimal locale installed";
}

// Values a hand edit can leave in the settings file: the window still starts, on
// the screen, with its panels within it.
TEST_F(FormMainTest, HandEditedSizesAndRatiosAreClampedBeforeUse) {
  fs::create_directories(Dir + "/config/kamvor-viewer");
  std::ofstream(Dir + "/config/kamvor-viewer/kamvor-viewer.ini")
      << "[General]\npanel_Right=2147483647\npanel_Bottom=2147483647\npanel_Browser=1e308\n"
         "pos_Left=-2147483648\npos_Top=2147483647\npos_Width=2147483647\npos_Height=32767\n"
         "col2_w=2147483647\n";
  ReopenSettings();
  auto f = Start({Dir + "/none.MOV"});
  f->show();
  QCoreApplication::processEvents();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(f->width(), screen.width());
  EXPECT_LE(f->height(), screen.height());
  EXPECT_TRUE(screen.intersects(f->geometry()));
  EXPECT_LE(f->PanelRight->width(), f->width());
  EXPECT_LE(f->PanelBottom->height(), f->height());
  EXPECT_LE(f->WebBrowser->height(), f->PanelRight2->height());
  EXPECT_LE(f->ListView->header()->sectionSize(2), screen.width());
  f->close();
}

// A FIFO as a recording's GPS side file: opening the recording (its track is
// loaded on the window's thread) returns at once instead of waiting for a writer.
TEST_F(FormMainTest, FifoSideFileDoesNotBlockTheWindow) {
  const std::string movie = Copy("f", "A.MOV");
  const std::string fifo = Dir + "/f/A.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> done{false}, rescued{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (done) return;
    rescued = true;  // unblock a reader stuck in open()
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  auto f = Start({movie});
  f->FileManager->WaitFor();
  QCoreApplication::processEvents();
  done = true;
  watchdog.join();
  EXPECT_FALSE(rescued) << "a read waited on the FIFO";
  EXPECT_EQ(f->FileManager->GetCount(), 1);
  f->close();
}

// A file name with markup is shown as it is in the message box, not as rich text.
TEST_F(FormMainTest, MessageBoxShowsTheFileNameAsPlainText) {
  auto f = Start({Dir + "/none.MOV"});
  const std::string junk = Dir + "/<i>tilted <b>bold.MOV";
  std::ofstream(junk) << "not a movie";
  int format = -1;
  QString text;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      format = box->textFormat();
      text = box->text();
      box->close();
    }
  });
  f->Player->OpenVideo(junk);
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_TRUE(text.contains(QStringLiteral("<i>tilted <b>bold.MOV"))) << text.toStdString();
  f->close();
}

TEST_F(FormMainTest, ProfilesAndPanels) {
  auto f = Start({});
  f->show();
  QCoreApplication::processEvents();
  QHeaderView* h = f->ListView->header();
  // Video only: no gauges, one compact row, no map and no graphs, the GPS columns shrunk.
  f->N_View_Profile_Video->trigger();
  QCoreApplication::processEvents();
  EXPECT_FALSE(f->ImageSpeed->isVisible());
  EXPECT_FALSE(f->ImageGSensor->isVisible());
  EXPECT_EQ(f->PanelControl->height(), 2 * 7 + f->ButtonPlay->height());
  EXPECT_EQ(f->ButtonStop->y(), f->ButtonPlay->y());
  EXPECT_FALSE(f->N_View_GoogleMaps->isChecked());
  EXPECT_FALSE(f->WebBrowser->isVisible());
  EXPECT_TRUE(f->Graphs.empty());
  EXPECT_EQ(h->sectionSize(3), 1);
  EXPECT_EQ(h->sectionSize(4), 1);
  // GPS without G-sensor: speed graph, no acceleration graphs, the columns back.
  f->N_View_Graphics_X->trigger();
  f->N_View_Profile_GPS->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f->ImageSpeed->isVisible());
  EXPECT_FALSE(f->ImageGSensor->isVisible());
  EXPECT_EQ(f->PanelControl->height(), 132);
  EXPECT_TRUE(f->WebBrowser->isVisible());
  ASSERT_EQ(f->Graphs.size(), 1u);
  EXPECT_EQ(f->Graphs[0]->Kind(), TGraphicKind::Speed);
  EXPECT_FALSE(f->N_View_Graphics_X->isChecked());
  EXPECT_EQ(h->sectionSize(3), 54);
  EXPECT_EQ(h->sectionSize(4), 30);
  EXPECT_GT(f->ButtonPlay->y(), f->ButtonFramePrev->y()) << "play and stop under the frame buttons";
  // Without list, map and control panel the right side goes; one back brings 345 px.
  for (QAction* a : {f->N_View_FileList, f->N_View_GoogleMaps, f->N_View_ControlPanel}) a->trigger();
  QCoreApplication::processEvents();
  EXPECT_FALSE(f->PanelRight->isVisible());
  f->N_View_ControlPanel->trigger();
  QCoreApplication::processEvents();
  EXPECT_TRUE(f->PanelRight->isVisible());
  EXPECT_EQ(f->PanelRight->width(), 345);
  EXPECT_FALSE(f->ListView->isVisible());
  // Refresh, units and time zone.
  f->N_View_Refresh_Slow->trigger();
  EXPECT_EQ(f->Timer->interval(), 1000);
  f->N_View_Refresh_Norm->trigger();
  EXPECT_EQ(f->Timer->interval(), 300);
  f->N_View_Measu_British->trigger();
  EXPECT_TRUE(BritishUnits.load());
  f->N_View_Measu_Metric->trigger();
  EXPECT_FALSE(BritishUnits.load());
  QAction* gmt3 = f->findChild<QAction*>("N_View_TimeZone_GMT27");
  ASSERT_TRUE(gmt3);
  EXPECT_EQ(gmt3->text().toStdString(), "GMT+3");
  gmt3->trigger();
  EXPECT_DOUBLE_EQ(DisplayTimeShift.load(), 3.0 / 24 - LocalTimeOffset);
  f->N_View_TimeZone_Local->trigger();
  EXPECT_EQ(DisplayTimeShift.load(), 0);
}

TEST_F(FormMainTest, DetailsFollowTheMouseOverTheBarAndTheGraphs) {
  const std::string clip = Copy("a", "FILE0001.MOV");
  auto f = Start({clip});
  f->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
  f->Player->PlayDown = false;
  f->ButtonPlayClick();
  // A narrow bar, so that 20 pixels of it show more than the smallest window
  // of this 3 s clip and a graph is magnified.
  f->SplitterRight->setSizes({170, f->SplitterRight->width() - 170 - f->SplitterRight->handleWidth()});
  QCoreApplication::processEvents();
  const int M = f->SeekBar->Margin, w = f->ImageSeek->width();
  ASSERT_GE(DetailsSpan(w, M, 0, 1), f->MinimalWindow());
  ASSERT_TRUE(FormDetails);
  QTest::mouseMove(f->ImageSeek, QPoint(w / 2, 20));
  EXPECT_TRUE(FormDetails->Shown) << "over the bar's band";
  EXPECT_FALSE(FormDetails->Graph) << "the bar itself has no graph";
  TBS_Image* speed = f->Graphs[0]->Image;
  QTest::mouseMove(speed, QPoint(w / 2, 10));
  EXPECT_TRUE(FormDetails->Shown);
  ASSERT_TRUE(FormDetails->GraphClass.has_value());
  EXPECT_EQ(*FormDetails->GraphClass, TGraphicKind::Speed);
  // For a human look.
  fs::create_directories(std::string(KAMVOR_BINARY_DIR) + "/artefacts");
  FormDetails->grab().save(QString::fromStdString(std::string(KAMVOR_BINARY_DIR) + "/artefacts/details-popup.png"));
  // Outside the band by more than 5 px, or leaving the image: gone.
  QTest::mouseMove(f->ImageSeek, QPoint(M - 6, 20));
  EXPECT_FALSE(FormDetails->Shown);
  QTest::mouseMove(f->ImageSeek, QPoint(M - 5, 20));
  EXPECT_TRUE(FormDetails->Shown) << "5 px before the band still shows";
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(f->ImageSeek, &leave);
  EXPECT_FALSE(FormDetails->Shown);
  // "Details" unchecked (F8): never.
  f->N_View_Details->trigger();
  QTest::mouseMove(f->ImageSeek, QPoint(w / 2, 20));
  EXPECT_FALSE(FormDetails->Shown);
  f->N_View_Details->trigger();
  f->close();
  EXPECT_FALSE(FormDetails->Host) << "the closed window is not read any more";
}

// ---- video picture: renderers, zoom, keys, pan, saved pictures ----

namespace {
std::string TestUpdateUrl;
TUpdateConfig TestUpdateConfig() {
  TUpdateConfig c;
  c.Url = TestUpdateUrl;
  c.Keys = {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="};
  return c;
}
void Pump(int Ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
QAction* HelpItem(TFormMain& F, const char* Name) {
  for (QAction* a : F.menuBar()->actions())
    if (a->menu() && a->menu()->objectName() == "N_Help")
      for (QAction* i : a->menu()->actions())
        if (i->objectName() == Name) return i;
  return nullptr;
}
}  // namespace

TEST_F(FormMainTest, DefaultBuildHasNoUpdateCheck) {
  ASSERT_FALSE(BuiltUpdateConfig().Enabled()) << "the default build sets no update address or key";
  auto f = Start({});
  f->AttachHelpForms(*FormAbout, *FormAutoUpdate);
  Pump(6000);
  f->Map->HandleCallback("http://callback/inited");  // the map page says "inited"
  Pump(200);
  EXPECT_EQ(f->UpdateChecker, nullptr);
  EXPECT_EQ(FormAutoUpdate->ClientSocket, nullptr);
  EXPECT_EQ(f->N_Help_AutoUpdate, nullptr);
  EXPECT_EQ(HelpItem(*f, "N_Help_AutoUpdate"), nullptr);
  EXPECT_EQ(HelpItem(*f, "N_Help_CheckUpdates"), nullptr);
  EXPECT_NE(HelpItem(*f, "N_Help_About"), nullptr);
}

TEST_F(FormMainTest, ConfiguredBuildChecksOnlyWhenAsked) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      ++connections;
      s->close();
    }
  });
  TestUpdateUrl = "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/file/kamvorviewer.ini";
  ReadUpdateConfig = TestUpdateConfig;
  {
    auto f = Start({});
    f->AttachHelpForms(*FormAbout, *FormAutoUpdate);
    ASSERT_NE(HelpItem(*f, "N_Help_AutoUpdate"), nullptr);
    ASSERT_NE(HelpItem(*f, "N_Help_CheckUpdates"), nullptr);
    EXPECT_TRUE(f->N_Help_AutoUpdate->isCheckable());
    EXPECT_FALSE(f->N_Help_AutoUpdate->isChecked());
    // Unchecked: neither the start step nor "inited" sends anything.
    f->Map->HandleCallback("http://callback/inited");
    Pump(5600);
    EXPECT_EQ(connections, 0);
    f->N_Help_AutoUpdate->trigger();
    EXPECT_EQ(Stored("N_Help_AutoUpdate"), "true");
    // Check Now runs once and reports: the server closed without an answer.
    QString said;
    f->ShowUpdateOutcome = [&](const QString& S) { said = S; };
    f->N_Help_CheckUpdates->trigger();
    Pump(1000);
    EXPECT_EQ(connections, 1);
    EXPECT_EQ(said.toStdString(), Translate("Update_NoAnswer"));
    f->close();
  }
  {
    // The mark survives a restart, and the start step starts the check.
    auto f = Start({});
    f->AttachHelpForms(*FormAbout, *FormAutoUpdate);
    EXPECT_TRUE(f->N_Help_AutoUpdate->isChecked());
    EXPECT_NE(f->UpdateChecker, nullptr);
    // "inited" while no offer is known: the check starts again, the old one stopped first.
    TAutoUpdateChecker* first = f->UpdateChecker.get();
    f->Map->HandleCallback("http://callback/inited");
    EXPECT_NE(f->UpdateChecker.get(), first);
    EXPECT_FALSE(f->UpdateChecker->Stopped());
    f->close();
    EXPECT_TRUE(f->UpdateChecker->Stopped()) << "the close stops the check";
  }
  ReadUpdateConfig = BuiltUpdateConfig;
}

struct VideoPictureTest : FormMainTest {
  static std::string Anamorphic() { return test::ClipDir() + "/anamorphic.mov"; }
  static void SetUpTestSuite() {
    FormMainTest::SetUpTestSuite();
    ASSERT_TRUE(test::MakeAnamorphicClip(Anamorphic()));
  }
  std::unique_ptr<TFormMain> Shown(std::vector<std::string> Args) {
    auto f = Start(std::move(Args));
    f->show();
    f->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
    QCoreApplication::processEvents();
    return f;
  }
  std::string CopyAnamorphic() {
    fs::create_directories(Dir + "/a");
    const std::string p = Dir + "/a/FILE0001.MOV";
    fs::copy_file(Anamorphic(), p, fs::copy_options::overwrite_existing);
    return p;
  }
  // Lets the paused frame arrive and be painted.
  static void Settle(TFormMain& F) {
    F.FilterGraph->WaitSettled(3000);
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents();
      QTest::qWait(10);
    }
  }
};

bool EndsWith(const QString& S, const char* Tail) { return S.endsWith(QString::fromUtf8(Tail)); }

TEST_F(VideoPictureTest, RenderersEnableTheirItemsAndModesAreStored) {
  {
    auto f = Shown({});
    EXPECT_TRUE(f->N_Playback_Renderer_EVR->isChecked()) << "EVR is built checked and the probe passes";
    struct {
      QAction* Renderer;
      bool NotLinear, Flips;
    } renderers[] = {{f->N_Playback_Renderer_NUL, false, false},
                     {f->N_Playback_Renderer_WMR, false, true},
                     {f->N_Playback_Renderer_EVR, true, false}};
    for (const auto& r : renderers) {
      r.Renderer->trigger();
      EXPECT_EQ(f->N_VideoZoom_NotLinear->isEnabled(), r.NotLinear) << r.Renderer->objectName().toStdString();
      EXPECT_EQ(f->N_VideoZoom_FlipV->isEnabled(), r.Flips);
      EXPECT_EQ(f->N_VideoZoom_FlipH->isEnabled(), r.Flips);
      for (int pass = 0; pass < 2; ++pass) {
        f->ApplyVideoCaptions();  // a second pass adds no second suffix
        EXPECT_EQ(f->N_VideoZoom_NotLinear->text(),
                  QString("Not linear stretching, keeping the aspect ratio in the center") +
                      (r.NotLinear ? "" : " (EVR only)"));
        EXPECT_EQ(f->N_VideoZoom_FlipV->text(), QString("Flip Vertical") + (r.Flips ? "" : " (VMR only)"));
        EXPECT_EQ(f->N_VideoZoom_FlipH->text(), QString("Flip Horizontal") + (r.Flips ? "" : " (VMR only)"));
      }
    }
    EXPECT_EQ(Stored("N_Playback_Renderer_EVR"), "absent") << "back at the built choice";
    // The renderer captions say what each policy offers here, no Windows notes.
    EXPECT_EQ(f->N_Playback_Renderer_WMR->text(), "VMR (full-size frames, flips)");
    EXPECT_EQ(f->N_Playback_Renderer_EVR->text(), "EVR (non-linear stretch)");
    for (const char* table : {"translate_en.txt", "translate_ru.txt"}) {
      std::istringstream lines(LoadRCData(table));
      int renderers = 0;
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("N_Playback_Renderer", 0) != 0) continue;
        ++renderers;
        EXPECT_EQ(line.find("Windows"), std::string::npos) << table << ": " << line;
        EXPECT_EQ(line.find("DXVA"), std::string::npos) << table << ": " << line;
      }
      EXPECT_EQ(renderers, 4) << table;
    }
    EXPECT_EQ(f->N_VideoZoom_100->text(), "100%                      *");
    EXPECT_EQ(f->N_VideoZoom_ZoomIn->text(), "Zoom In   \t+");
    EXPECT_EQ(f->N_VideoZoom_Other->text(), "Other . . .");
    // The modes by their keys.
    const std::pair<Qt::Key, QAction*> keys[] = {{Qt::Key_3, f->N_VideoZoom_Stretch},
                                                 {Qt::Key_4, f->N_VideoZoom_NotLinear},
                                                 {Qt::Key_1, f->N_VideoZoom_Letterbox},
                                                 {Qt::Key_2, f->N_VideoZoom_PanAndScan}};
    for (const auto& [key, item] : keys) {
      QTest::keyClick(f.get(), key, Qt::AltModifier);
      EXPECT_TRUE(item->isChecked()) << item->objectName().toStdString();
    }
    EXPECT_EQ(Stored("N_VideoZoom_PanAndScan"), "true");
    EXPECT_EQ(Stored("N_VideoZoom_Letterbox"), "false");
    // A "%" item checks Custom with its percentage; nothing open, so nothing placed.
    f->N_VideoZoom_Percents[2]->trigger();
    EXPECT_TRUE(f->N_VideoZoom_Custom->isChecked());
    EXPECT_EQ(f->N_VideoZoom_Custom->text(), "Custom (200%)");
    EXPECT_EQ(f->VideoWindowEVR->geometry(), f->PanelVideo->contentsRect()) << "no size: the panel is covered";
    f->N_VideoZoom_PanAndScan->trigger();
    EXPECT_EQ(f->N_VideoZoom_Custom->text(), "Custom");
  }
  {
    auto f = Start({});
    EXPECT_TRUE(f->N_VideoZoom_PanAndScan->isChecked()) << "restored at the next start";
    EXPECT_FALSE(f->N_VideoZoom_Letterbox->isChecked());
  }
}

// The start-up probe: a presenter without the video service falls back to VMR,
// and both marks are stored.
TEST_F(VideoPictureTest, RendererProbeFallsBackToVmr) {
  struct NoService : TVideoRendererFilter {
    bool HasVideoService() const override { return false; }
    TVideoDisplayControl* VideoDisplayControl() override { return nullptr; }
  };
  auto f = std::make_unique<TFormMain>(ParseCommandLine({}));
  ASSERT_TRUE(f->N_Playback_Renderer_EVR->isChecked());
  f->FilterEVR = std::make_unique<NoService>();
  f->TimerOnStartTimer();
  EXPECT_TRUE(f->N_Playback_Renderer_WMR->isChecked());
  EXPECT_EQ(Stored("N_Playback_Renderer_WMR"), "true");
  EXPECT_EQ(Stored("N_Playback_Renderer_EVR"), "false");
  EXPECT_EQ(f->VideoWindowEVR->Policy(), TVideoPolicy::VMR);
  EXPECT_TRUE(f->N_VideoZoom_FlipV->isEnabled());
  EXPECT_FALSE(f->EVR);
}

TEST_F(VideoPictureTest, KeysZoomTheVideoOrTheTimeline) {
  const std::string clip = Copy("a", "FILE0001.MOV");
  auto f = Shown({clip});
  ASSERT_TRUE(f->FilterGraph->Active());
  Settle(*f);
  ASSERT_TRUE(f->N_VideoZoom_Letterbox->isChecked());
  // 320 x 240 in the panel: the fit search gives the largest fitting power of 2.
  const QRect panel = f->PanelVideo->contentsRect();
  Extended fit = 1;
  while (panel.width() + 1 > 320 * fit * 2 && panel.height() + 1 > 240 * fit * 2) fit *= 2;
  while (panel.width() + 1 < 320 * fit || panel.height() + 1 < 240 * fit) fit /= 2;
  QTest::keyClick(f.get(), Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_TRUE(f->N_VideoZoom_Custom->isChecked());
  EXPECT_EQ(f->VideoZoom, fit * 2);
  EXPECT_EQ(f->VisibleStart, 0);
  EXPECT_EQ(f->VisibleEnd, 1) << "the timeline is not zoomed without Ctrl";
  f->Player->Position = 0.5L;
  QTest::keyClick(f.get(), Qt::Key_Plus, Qt::KeypadModifier | Qt::ControlModifier);
  EXPECT_NEAR(static_cast<double>(f->VisibleEnd - f->VisibleStart), 0.5, 1e-9) << "Ctrl: the timeline";
  EXPECT_EQ(f->VideoZoom, fit * 2);
  QTest::keyClick(f.get(), Qt::Key_Minus, Qt::KeypadModifier | Qt::ControlModifier);
  EXPECT_NEAR(static_cast<double>(f->VisibleEnd - f->VisibleStart), 1, 1e-9);
  QTest::keyClick(f.get(), Qt::Key_Minus);
  EXPECT_EQ(f->VideoZoom, fit);
  QTest::keyClick(f.get(), Qt::Key_Equal);
  EXPECT_EQ(f->VideoZoom, fit * 2) << "the main '=' is the plus key";
  QTest::keyClick(f.get(), Qt::Key_Asterisk, Qt::KeypadModifier);
  EXPECT_EQ(f->VideoZoom, 1);
  EXPECT_TRUE(f->N_VideoZoom_Custom->isChecked());
  EXPECT_EQ(f->N_VideoZoom_Custom->text(), "Custom (100%)");
  QTest::keyClick(f.get(), Qt::Key_Slash, Qt::KeypadModifier);
  EXPECT_TRUE(f->N_VideoZoom_Letterbox->isChecked()) << "from Custom: Letterbox";
  QTest::keyClick(f.get(), Qt::Key_Slash, Qt::KeypadModifier);
  EXPECT_TRUE(f->N_VideoZoom_PanAndScan->isChecked());
  QTest::keyClick(f.get(), Qt::Key_Slash, Qt::KeypadModifier);
  EXPECT_TRUE(f->N_VideoZoom_Letterbox->isChecked());

  // With another window in front nothing special happens.
  QWidget other;
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  QTest::keyClick(&other, Qt::Key_Plus, Qt::KeypadModifier);
  QTest::keyClick(&other, Qt::Key_Slash, Qt::KeypadModifier);
  EXPECT_TRUE(f->N_VideoZoom_Letterbox->isChecked());
  EXPECT_EQ(f->VideoZoom, 1);

  // The Other dialog: a typed percentage, clamped; unreadable gives 100 %.
  const std::pair<const char*, Extended> typed[] = {{"2000", 16}, {"abc", 1}, {"37.5", 0.375L}};
  for (const auto& [text, zoom] : typed) {
    f->AskCustomZoom = [&](QString& T) {
      EXPECT_EQ(T, "100") << "the current zoom as the text";
      T = text;
      return true;
    };
    f->VideoZoom = 1;
    f->N_VideoZoom_OtherClick(f->N_VideoZoom_Other);
    EXPECT_EQ(f->VideoZoom, zoom) << text;
    EXPECT_TRUE(f->N_VideoZoom_Custom->isChecked());
  }
  // Closing the row: zoom 1, centred, Custom back to Letterbox as a click would.
  f->PanX = 0.9L;
  f->ButtonStopClick();
  EXPECT_EQ(f->VideoZoom, 1);
  EXPECT_EQ(f->PanX, 0.5L);
  EXPECT_TRUE(f->N_VideoZoom_Letterbox->isChecked());
  EXPECT_EQ(Stored("N_VideoZoom_Custom"), "absent");
  EXPECT_FALSE(f->ButtonVideoZoomIn->isEnabled()) << "off at Stop";
}

TEST_F(VideoPictureTest, PanToTheRightEdgeAndLiveRendererSwitch) {
  auto f = Shown({CopyAnamorphic()});
  ASSERT_TRUE(f->Player->PlayDown);
  EXPECT_TRUE(f->ButtonVideoZoomIn->isEnabled()) << "on while a file plays";
  ASSERT_TRUE(f->EVR);
  EXPECT_EQ(f->EVR->GetVideoSize(), QSize(1024, 576)) << "720 x 576 at 64:45";
  f->N_Playback_Renderer_WMR->trigger();
  EXPECT_EQ(f->FilterGraph->State(), TGraphState::Running) << "the switch goes on playing";
  EXPECT_TRUE(f->Player->PlayDown);
  const Extended before = f->Player->GetPosition();
  QTest::qWait(200);
  EXPECT_GE(f->Player->GetPosition(), before) << "the position is not reset";
  f->Player->PlayDown = false;
  f->ButtonPlayClick();
  Settle(*f);
  // 200 % of 1024 x 576, dragged far to the left: the right edge shows.
  f->N_VideoZoom_Percents[2]->trigger();
  ASSERT_TRUE(f->N_VideoZoom_Custom->isChecked());
  const QPoint at(50, 50);
  QMouseEvent down(QEvent::MouseButtonPress, at, f->VideoWindowEVR->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
  f->VideoWindowWMRMouseDown(f->VideoWindowEVR, &down);
  EXPECT_TRUE(f->Panning);
  const QPoint far(-5000, 50);
  QMouseEvent move(QEvent::MouseMove, far, f->VideoWindowEVR->mapToGlobal(far), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  f->VideoWindowWMRMouseMove(f->VideoWindowEVR, &move);
  QMouseEvent up(QEvent::MouseButtonRelease, far, f->VideoWindowEVR->mapToGlobal(far), Qt::LeftButton, Qt::NoButton,
                 Qt::NoModifier);
  f->VideoWindowWMRMouseUp(f->VideoWindowEVR, &up);
  EXPECT_FALSE(f->Panning);
  const QRect panel = f->PanelVideo->contentsRect();
  EXPECT_EQ(f->VideoDest.right(), panel.right()) << "the picture's edge meets the window's";
  EXPECT_EQ(f->VideoDest.width(), 2048);
  const QImage shot = f->VideoWindowEVR->grab().toImage();
  const QColor topRight = shot.pixelColor(shot.width() - 1, 5), bottomRight = shot.pixelColor(shot.width() - 1,
                                                                                               shot.height() - 5);
  EXPECT_GT(topRight.green(), 100) << "the frame's rightmost column: green above";
  EXPECT_LT(topRight.red(), 80);
  EXPECT_GT(bottomRight.red(), 200) << "and white below";
  EXPECT_GT(bottomRight.blue(), 200);

  // A NotLinear mark under VMR places as Letterbox: bars above and below.
  f->N_Playback_Renderer_EVR->trigger();
  f->N_VideoZoom_NotLinear->trigger();
  f->N_Playback_Renderer_WMR->trigger();
  ASSERT_TRUE(f->N_VideoZoom_NotLinear->isChecked());
  EXPECT_EQ(f->VideoClip, panel);
  f->PanelVideo->resize(f->PanelVideo->width(), f->PanelVideo->width());  // square: 16:9 gets bars
  QCoreApplication::processEvents();
  const QImage vmr = f->VideoWindowEVR->grab().toImage();
  EXPECT_EQ(vmr.pixelColor(vmr.width() / 2, 3), QColor(Qt::black)) << "letterboxed";
  f->N_Playback_Renderer_EVR->trigger();
  const QImage evr = f->VideoWindowEVR->grab().toImage();
  EXPECT_NE(evr.pixelColor(evr.width() / 2, 3), QColor(Qt::black)) << "bent to fill under EVR";
}

// The colour of a JPEG's pixel as ffmpeg decodes it.
QColor JpegPixel(const std::string& File, int X, int Y, int W, int H) {
  const std::string raw = File + ".rgb";
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y -i '" + File + "' -f rawvideo -pix_fmt rgb24 '" + raw + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), {});
  const std::size_t at = (static_cast<std::size_t>(Y) * W + X) * 3;
  if (data.size() != static_cast<std::size_t>(W) * H * 3) return {};
  return QColor(static_cast<unsigned char>(data[at]), static_cast<unsigned char>(data[at + 1]),
                static_cast<unsigned char>(data[at + 2]));
}

std::string Identify(const std::string& File) {
  std::string out;
  if (FILE* p = ::popen(("identify -format '%w %h %Q' '" + File + "' 2>&1").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// ffmpeg's "green" is Qt's dark green.
bool Near(const QColor& C, Qt::GlobalColor Want) {
  const QColor w(Want);
  return std::abs(C.red() - w.red()) < 60 && std::abs(C.green() - w.green()) < 60 && std::abs(C.blue() - w.blue()) < 60;
}

TEST_F(VideoPictureTest, SavedFramesByRenderer) {
  auto f = Shown({CopyAnamorphic()});
  const std::string out = Dir + "/out";
  fs::create_directories(out);
  int dialogs = 0, notes = 0, questions = 0;
  QString proposed, answer;
  bool replace = false;
  f->AskSaveFileName = [&](const QString& P) {
    ++dialogs;
    proposed = P;
    return answer;
  };
  f->AskReplaceFile = [&](const QString&) {
    ++questions;
    return replace;
  };
  f->ShowNotice = [&](const QString& T) {
    ++notes;
    EXPECT_TRUE(T.startsWith("You are currently using EVR.\n"));
  };

  // VMR: the decoded frame at its native size, quality 96, colours in place.
  f->N_Playback_Renderer_WMR->trigger();
  answer = QString::fromStdString(out + "/frame");  // no extension: ".jpg" is added
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Frame);
  EXPECT_FALSE(f->Player->PlayDown) << "saving pauses";
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(notes, 0);
  const QString name = QFileInfo(proposed).fileName();
  EXPECT_TRUE(name.startsWith("Frame ") && name.endsWith(").jpg")) << name.toStdString();
  const std::string frame = out + "/frame.jpg";
  ASSERT_TRUE(fs::exists(frame));
  EXPECT_EQ(Identify(frame), "720 576 96") << "ImageMagick's identify (scripts/setup.sh)";
  EXPECT_TRUE(Near(JpegPixel(frame, 40, 40, 720, 576), Qt::red));
  EXPECT_TRUE(Near(JpegPixel(frame, 680, 40, 720, 576), Qt::darkGreen));
  EXPECT_TRUE(Near(JpegPixel(frame, 40, 536, 720, 576), Qt::blue));
  EXPECT_TRUE(Near(JpegPixel(frame, 680, 536, 720, 576), Qt::white));
  // The flips are in the saved frame as on the screen.
  f->N_VideoZoom_FlipH->trigger();
  answer = QString::fromStdString(out + "/flipped.jpg");
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Frame);
  EXPECT_TRUE(Near(JpegPixel(out + "/flipped.jpg", 40, 40, 720, 576), Qt::darkGreen));
  f->N_VideoZoom_FlipH->trigger();
  f->N_VideoZoom_FlipV->trigger();
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Frame);
  EXPECT_TRUE(Near(JpegPixel(out + "/flipped.jpg", 40, 40, 720, 576), Qt::blue));
  f->N_VideoZoom_FlipV->trigger();
  EXPECT_EQ(questions, 0) << "a name typed with its extension was asked about by the dialog";

  // The added extension names another file: asked about, kept on No.
  std::ofstream(frame, std::ios::trunc) << "old";
  answer = QString::fromStdString(out + "/frame");
  replace = false;
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Frame);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(fs::file_size(frame), 3u) << "not replaced without a Yes";
  replace = true;
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Frame);
  EXPECT_EQ(questions, 2);
  EXPECT_GT(fs::file_size(frame), 3u);
  // Cancelled: nothing.
  answer.clear();
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Frame);
  EXPECT_EQ(dialogs, 6);

  // EVR: the note once a run, the picture at its shown size.
  f->N_Playback_Renderer_EVR->trigger();
  Settle(*f);
  answer = QString::fromStdString(out + "/evr.jpg");
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Frame);
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Frame);
  EXPECT_EQ(notes, 1);
  QImage shown;
  ASSERT_TRUE(f->VideoWindowEVR->GetCurrentImage(shown));
  const std::string evr = out + "/evr.jpg";
  ASSERT_TRUE(fs::exists(evr));
  EXPECT_EQ(Identify(evr), std::to_string(shown.width()) + " " + std::to_string(shown.height()) + " 96");

  // Simple: no picture, no dialog.
  f->N_Playback_Renderer_NUL->trigger();
  const int before = dialogs;
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Frame);
  EXPECT_EQ(dialogs, before);
  // The window itself; prefix "Window".
  answer = QString::fromStdString(out + "/window.jpg");
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Wind);
  EXPECT_TRUE(QFileInfo(proposed).fileName().startsWith("Window "));
  EXPECT_EQ(QImage(QString::fromStdString(out + "/window.jpg")).size(), f->grab().size());

  // A folder that vanished: the report names the path, nothing is written.
  std::string report;
  TReportSink old = SetReportSink([&](const std::string& T) { report = T; });
  answer = QString::fromStdString(out + "/gone/window.jpg");
  f->N_Playback_Save_FrameClick(f->N_Playback_Save_Wind);
  SetReportSink(old);
  EXPECT_NE(report.find(out + "/gone/window.jpg"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(out + "/gone"));
}

// No file and no temporary file after a failed write; an old file untouched.
void ExpectOnly(const std::string& Dir, std::vector<std::string> Names) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(Dir)) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(found, Names);
}

TEST_F(VideoPictureTest, PicturesThatCannotBeWrittenAreReported) {
  QImage noise(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 256, (x ^ y) % 256, (x * y) % 256));
  TFormMain::WriteJpeg(noise, Dir + "/warm.jpg");  // the codec loaded before any fork
  fs::remove(Dir + "/warm.jpg");
  const std::string target = Dir + "/pic.jpg";
  std::ofstream(target) << "old";

  // A full disk, as a file-size limit in a child process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TFormMain::WriteJpeg(noise, target);
    } catch (const std::exception& E) {
      ::_exit(std::string(E.what()).find(target) != std::string::npos ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "raised, naming the path: " << status;
  ExpectOnly(Dir, {"config", "pic.jpg"});
  EXPECT_EQ(fs::file_size(target), 3u) << "the old file is untouched";

  // A read-only folder, made real for root in a private mount namespace.
  const pid_t ro = ::fork();
  ASSERT_GE(ro, 0);
  if (ro == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(Dir.c_str(), Dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, Dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      ::_exit(77);
    try {
      TFormMain::WriteJpeg(noise, target);
    } catch (const std::exception& E) {
      ::_exit(std::string(E.what()).find(target) != std::string::npos ? 0 : 2);
    }
    ::_exit(1);
  }
  ::waitpid(ro, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ExpectOnly(Dir, {"config", "pic.jpg"});
  EXPECT_EQ(fs::file_size(target), 3u);
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
