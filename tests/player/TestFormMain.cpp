// The main window offscreen: command line, the selection following the row's
// path, column settings, dropped ".dat" names, the close sequence; and the
// list's text fitting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "TestClips.h"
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
    TBS_Image* Image;
    int X;
    Extended Pos;
  } cases[] = {
      {f->ImageSeek, M + band / 4, 0.25L},
      {f->Graphs[0]->Image, M + band * 3 / 4, 0.75L},  // a graph seeks like the bar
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
  const std::int64_t frameMs = f->Frames.FrameTime() / 10000;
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

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
