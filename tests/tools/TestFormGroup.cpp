// The grouping window offscreen over a real file list of ffmpeg clips with
// GPS side files and a fake main window that records DrawRoute: what opens
// checked, the preview's delay and highlights, Space, Group by identity while
// the list changes, and a close during a slow load.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <condition_variable>
#include <mutex>

#include "TestSupport.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "player/UnitFileListView.h"
#include "recordings/FileManagerFixtures.h"
#include "recordings/UnitFileManager.h"
#include "tools/UnitFormGroup.h"

namespace kamvor {
namespace {

using test::TempDir;
// TDateTime counts in days, so this is one second as a fraction of a day; 600 * kSec is ten
// minutes.
constexpr double kSec = 1.0 / 86400;
const TDateTime kT0 = EncodeDateTime(2024, 5, 6, 10, 0, 0);

// Runs the event loop in slices of up to 5 ms, so timers and queued results can arrive while the
// test waits. Done is asked before the time is, so a condition that already holds succeeds at
// once; false means Ms ran out.
bool WaitUntil(const std::function<bool()>& Done, int Ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > Ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Runs the event loop for the whole time without a condition, for tests that must show that
// nothing happens.
void Pump(int Ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One recorded DrawRoute call. It keeps the number of points of each track instead of the
// pointers, so it stays readable after the tracks are gone. At is the host clock's reading in
// milliseconds.
struct TDrawCall {
  std::vector<int> Points;
  std::vector<bool> Highlight;
  bool FitBounds, Preview, Joins;
  qint64 At;
};

struct TFakeHost : TGroupHost {
  TFileManager* FM = nullptr;
  TFileListView* View = nullptr;
  std::vector<TDrawCall> Calls;
  QElapsedTimer Clock;
  TFileManager* FileManager() override { return FM; }
  TFileListView* MainListView() override { return View; }
  bool DrawRoute(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight, bool FitBounds,
                 bool Preview, bool Joins) override {
    // The initialisers follow the field order of TDrawCall; Points starts empty and is filled from
    // Tracks below.
    TDrawCall c{{}, Highlight, FitBounds, Preview, Joins, Clock.elapsed()};
    for (const TMovingInfo* t : Tracks) c.Points.push_back(static_cast<int>(t->Points.size()));
    Calls.push_back(c);
    return true;
  }
  // The fixed rectangle behind the placement checks: its corner (100, 80) plus an offset of 10 and
  // 50 gives the expected window position (110, 130).
  QRect MainGeometry() override { return QRect(100, 80, 900, 500); }
};

// Ten clips ten minutes apart, each with its own track of 3 + i fixes; FILE0010
// has no GPS file.
struct GroupWindow : ::testing::Test {
  // Members are destroyed in reverse order, so the folder declared first outlives the manager, the
  // view and the window that work on its files.
  TempDir D;
  std::unique_ptr<TFileManager> FM;
  TFileListView View;
  TFakeHost Host;
  std::unique_ptr<TFormGroup> Form;
  std::string Media;

  // The number of fixes identifies a clip later: FILE0002 has 3 + 2 = 5 points, FILE0005 has 8.
  // With Gps false no .dat file is written. The video's modification time is set three seconds
  // after Start.
  std::string Clip(int N, TDateTime Start, bool Gps = true) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d", N);
    const std::string mov = Media + name + ".MOV";
    test::CopyFile(test::Clip(3), mov);
    if (Gps) test::WriteText(Media + name + ".dat", test::DatText(Start, 3 + N, 50 + N * 0.01));
    test::SetModified(mov, Start + 3 * kSec);
    return mov;
  }
  void SetUp() override {
    // A skip here leaves Form and FM null. TearDown still runs after it and has to cope with that.
    if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/setup.sh installs them)";
    Media = D / "card/DCIM/";
    for (int i = 1; i <= 10; ++i) Clip(i, kT0 + i * 600 * kSec, i != 10);
    FM = TFileManager::Create(false, nullptr);
    FM->WaitFor();
    FM->RefreshTexts();
    // With this order FILE0001 to FILE0010 take rows 0 to 9, as their start times rise with their
    // numbers.
    FM->SortColumn = 2;  // by date, oldest first
    FM->SortDescending = false;
    ASSERT_TRUE(FM->AddFolder(D / "card"));
    FM->Sort();
    View.ListModel()->SetManager(FM.get());
    View.ListModel()->SyncCount();
    Host.FM = FM.get();
    Host.View = &View;
    Host.Clock.start();
    Form = std::make_unique<TFormGroup>();
    Form->Host = &Host;
  }
  void TearDown() override {
    // The window goes first because it holds a pointer to Host; the model is then detached while
    // the manager still exists.
    Form.reset();
    View.ListModel()->SetManager(nullptr);
  }
  std::string Path(int N) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d", N);
    return Media + name + ".MOV";
  }
  // Looks the row up afresh on each call, since sorting, adding and removing move the recordings.
  int RowOf(int N) { return FM->FindByFileName(Path(N)); }
  // Takes clip numbers, not rows. An empty list just clears the selection.
  void SelectMain(std::initializer_list<int> Ns) {
    View.selectionModel()->clearSelection();
    for (int n : Ns)
      View.selectionModel()->select(View.model()->index(RowOf(n), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  void Open(int Index) {
    Form->Prepare(Index);
    Form->show();
  }
  std::vector<int> CheckedRows() {
    std::vector<int> out;
    for (int r = 0; r < Form->RowCount(); ++r)
      if (Form->RowChecked(r)) out.push_back(r);
    return out;
  }
  // sendEvent delivers the key synchronously to the list itself, so the test needs neither
  // keyboard focus nor a turn of the event loop.
  void Space() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(Form->ListView, &press);
  }
  // Takes row numbers of the grouping window, unlike SelectMain.
  void SelectInWindow(std::initializer_list<int> Rows) {
    Form->ListView->selectionModel()->clearSelection();
    for (int r : Rows)
      Form->ListView->selectionModel()->select(Form->Model->index(r, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
};

}  // namespace

TEST_F(GroupWindow, SnapshotOfTheMainList) {
  // moveSection works with visual positions: logical column 3 goes to the far left, which pushes
  // column 0 to the right.
  View.header()->moveSection(View.header()->visualIndex(3), 0);  // the user's column order
  View.header()->resizeSection(0, 150);
  SelectMain({2, 3, 4});
  Open(RowOf(3));
  ASSERT_EQ(Form->RowCount(), 10);
  EXPECT_EQ(CheckedRows(), (std::vector<int>{RowOf(2), RowOf(3), RowOf(4)}));
  for (int r = 0; r < 10; ++r) EXPECT_EQ(Form->RowPath(r), FM->GetItem(r).Part(0).Video.FileName);
  EXPECT_EQ(Form->Model->headerData(0, Qt::Horizontal).toString().toStdString(), Translate(kListColumns[3].Key));
  // The window's model holds its columns in on-screen order, so the main list's column 0 is found
  // under its visual position.
  const int nameCol = View.header()->visualIndex(0);
  // The window's column is 8 pixels wider than the 150 set in the main list.
  EXPECT_EQ(Form->ListView->header()->sectionSize(nameCol), 158);
  // The track column's icon is on every row with GPS data.
  TFileManager::TListItem li;
  li.Index = RowOf(1);
  FM->FillListItem(li);
  // Model column 0 is the main list's column 3, whose image is SubItemImages[2] because the
  // sub-items start after column 0. A negative image index must give a null icon.
  EXPECT_EQ(Form->Model->item(RowOf(1), 0)->icon().isNull(), li.SubItemImages[2] < 0);
  EXPECT_EQ(Form->pos(), QPoint(110, 130));
  EXPECT_LE(Form->height(), 490);
  EXPECT_TRUE(Form->ListView->selectionModel()->isRowSelected(RowOf(3), QModelIndex()));
  // ButtonClose keeps to the right edge, as far from it as from the panel's top.
  for (int w : {713, 500}) {
    Form->resize(w, 400);
    QCoreApplication::processEvents();
    const QRect b = Form->ButtonClose->geometry();
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1: in a panel 500
    // wide, a button ending at pixel 494 leaves 500 - 494 - 1 = 5 pixels.
    EXPECT_EQ(Form->Panel1->width() - b.right() - 1, b.top()) << w;
  }
  EXPECT_TRUE(Form->ButtonGroup->isDefault());
}

TEST_F(GroupWindow, PreviewDelayAndHighlights) {
  // Three checked: after 1000 ms, the selected one highlighted.
  SelectMain({2, 3, 4});
  Open(RowOf(3));
  EXPECT_EQ(Form->TimerDrawRoute->interval(), 1000);
  ASSERT_TRUE(WaitUntil([&] { return !Host.Calls.empty(); }, 5000));
  const TDrawCall c = Host.Calls.back();
  // The clock has run since SetUp, so At can only exceed the real delay. The 50 ms of slack covers
  // Qt's coarse timers, which may fire up to 5% early.
  EXPECT_GE(c.At, 950);
  // 3 + N points for clips 2, 3 and 4, in list order; the highlight below therefore belongs to
  // FILE0003.
  EXPECT_EQ(c.Points, (std::vector<int>{5, 6, 7}));
  EXPECT_EQ(c.Highlight, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(c.FitBounds && c.Preview && !c.Joins);
  EXPECT_FALSE(Form->Loading());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  Form->close();

  // One checked: after 100 ms, never highlighted even though it is selected.
  Host.Calls.clear();
  SelectMain({});
  // Restarted so that At counts from this opening; a value under 900 then rules out the 1000 ms
  // delay.
  Host.Clock.restart();
  Open(RowOf(5));
  EXPECT_EQ(Form->TimerDrawRoute->interval(), 100);
  ASSERT_TRUE(WaitUntil([&] { return !Host.Calls.empty(); }, 3000));
  EXPECT_LT(Host.Calls.back().At, 900);
  EXPECT_EQ(Host.Calls.back().Points, (std::vector<int>{8}));
  EXPECT_EQ(Host.Calls.back().Highlight, (std::vector<bool>{false}));
  Form->close();

  // A row without GPS adds nothing; no track at all draws nothing.
  Host.Calls.clear();
  Open(RowOf(10));
  // Well past the 100 ms delay used for a single checked row, so a draw would have been recorded
  // by now.
  Pump(400);
  EXPECT_TRUE(Host.Calls.empty());
  Form->close();

  // Index -1 or outside the rows: nothing checked.
  Open(-1);
  EXPECT_TRUE(CheckedRows().empty());
  Form->close();
  Open(99);
  EXPECT_TRUE(CheckedRows().empty());
  Form->close();
}

TEST_F(GroupWindow, SpaceTogglesTheSelectedRows) {
  Open(-1);
  // Gives a mixed selection, row 5 unchecked and row 6 checked, where the first selected row
  // decides for both.
  Form->SetRowChecked(6, true);
  SelectInWindow({5, 6});
  Space();  // the first selected (5) is unchecked: both become checked
  EXPECT_TRUE(Form->RowChecked(5));
  EXPECT_TRUE(Form->RowChecked(6));
  Space();
  EXPECT_FALSE(Form->RowChecked(5));
  EXPECT_FALSE(Form->RowChecked(6));
  EXPECT_TRUE(CheckedRows().empty());  // no other row was toggled by the view
  EXPECT_FALSE(Form->FormKeyDown(Qt::Key_Space, Qt::ShiftModifier));
}

TEST_F(GroupWindow, GroupJoinsTheCheckedRecordings) {
  Open(-1);
  Form->SetRowChecked(4, true);
  Form->SetRowChecked(7, true);
  // The paths are read before grouping, because the joined recording is looked up by file name and
  // not by its old row.
  const std::string a = Form->RowPath(4), b = Form->RowPath(7);
  Form->ButtonGroupClick();
  EXPECT_FALSE(Form->isVisible());
  // Two of the ten recordings become one, leaving nine.
  EXPECT_EQ(FM->GetCount(), 9);
  const TFileItem g = FM->GetItem(FM->FindByFileName(a));
  ASSERT_EQ(g.PartCount(), 2u);
  EXPECT_EQ(g.Part(0).Video.FileName, a);
  EXPECT_EQ(g.Part(1).Video.FileName, b);

  // One checked row: the window closes and nothing changes.
  Open(2);
  Form->ButtonGroupClick();
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(FM->GetCount(), 9);
}

TEST_F(GroupWindow, EscapeCancelsEnterGroups) {
  Open(-1);
  Form->SetRowChecked(1, true);
  Form->SetRowChecked(2, true);
  // Both keys go to the list, not to the window, so they must work from there.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(Form->ListView, &esc);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(FM->GetCount(), 10);
  Open(-1);
  Form->SetRowChecked(1, true);
  Form->SetRowChecked(2, true);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(Form->ListView, &enter);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(FM->GetCount(), 9);
}

TEST_F(GroupWindow, GroupFollowsTheRecordingsWhileTheListChanges) {
  Open(-1);
  Form->SetRowChecked(RowOf(4), true);
  Form->SetRowChecked(RowOf(7), true);
  Form->SetRowChecked(RowOf(8), true);
  // A search adds an older recording (listed first) and drops FILE0008.
  TFileItem added;
  // Starts at 09:00, before all the others, so it takes row 0 and moves FILE0004 from row 3 to row
  // 4 while the window is open.
  FM->AddFile(Clip(11, kT0 - 3600 * kSec), added);
  FM->Sort();
  ASSERT_EQ(RowOf(11), 0);
  // The third checked recording is gone before the click, so the group must come out with two
  // parts.
  FM->RemoveFromList(FM->GetItem(RowOf(8)));
  Form->ButtonGroupClick();
  ASSERT_GE(RowOf(4), 0);
  const TFileItem g = FM->GetItem(RowOf(4));
  ASSERT_EQ(g.PartCount(), 2u);
  EXPECT_EQ(g.Part(0).Video.FileName, Path(4));
  EXPECT_EQ(g.Part(1).Video.FileName, Path(7));
  EXPECT_EQ(FM->GetItem(RowOf(5)).PartCount(), 1u);  // the rows the old indexes now point at are untouched
  EXPECT_EQ(FM->GetItem(RowOf(11)).PartCount(), 1u);
}

TEST_F(GroupWindow, CloseDuringASlowLoadDrawsNothing) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // Atomic because the loader raises it on another thread while the test polls it.
  std::atomic<int> started{0};
  Form->LoadTrack = [&](const std::string& File) {
    ++started;
    std::unique_lock<std::mutex> l(m);
    // The predicate guards against spurious wakeups and against a release that comes before the
    // wait begins.
    cv.wait(l, [&] { return release; });
    return TMovingInfo::LoadFromFile(File, false);
  };
  SelectMain({2, 3});
  Open(RowOf(2));
  // Closing only makes sense as a test once the loader has been entered and is held there.
  ASSERT_TRUE(WaitUntil([&] { return started > 0; }, 3000));
  EXPECT_TRUE(Form->Loading());
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  // The window stays usable meanwhile and shows its progress.
  Form->SetRowChecked(5, true);
  Form->ButtonCloseClick();
  EXPECT_FALSE(Form->isVisible());
  // The cursor must be restored by the close itself, as the loader is still blocked here.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  {
    // Set under the loader's mutex, so the change cannot slip between its check and its wait.
    std::lock_guard<std::mutex> g(m);
    release = true;
  }
  cv.notify_all();
  // Leaves time for the late track to arrive, when a closed window must still not draw it.
  Pump(500);
  EXPECT_TRUE(Host.Calls.empty());
  EXPECT_EQ(FM->GetCount(), 10);
}

}  // namespace kamvor

int main(int argc, char** argv) {
  // Both variables must be set before QApplication is constructed, which reads them. Scale 1 keeps
  // the pixel checks exact.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "1");
  QApplication App(argc, argv);
  kamvor::InitLanguages("en");
  kamvor::InitGpsConverters();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
