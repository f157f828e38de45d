// The GPS log converter window offscreen over a fake main window: opening,
// adding, the info columns, CheckLogs, the route preview, conversion judged by
// gpsbabel and xmllint, the questions, and the failures of a full disk and a
// read-only folder (real mounts in the test's own mount namespace).
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <set>

#include "GPSLogTestSupport.h"
#include "TestSupport.h"
#include "foundation/UnitTranslate.h"
#include "gps/GpsExchangeTestSupport.h"
#include "gps/UnitGpsConverters.h"
#include "tools/UnitFormGPSLog.h"
#include "tools/UnitGPSLogCore.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Set by main: the process has a mount namespace of its own.
bool PrivateMounts = false;

// The condition is tested before the clock, so one that already holds returns at once without
// handling events. False means the time ran out; the caller has to check it.
bool WaitUntil(const std::function<bool()>& Done, int Ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > Ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Handles events for the whole time, whatever happens. It is used where a test must show that
// nothing more arrives, or to let pending timers run out.
void Pump(int Ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Keeps the number of points and not the tracks, so no pointer from the caller is held after
// DrawRoute has returned.
struct TDrawCall {
  std::vector<int> Points;  // point count of each track
  std::vector<bool> Highlight;
  bool FitBounds, Preview, Joins;
};

class TFakeHost : public TGPSLogHost {
 public:
  std::vector<TDrawCall> Draws;
  std::vector<std::string> Recordings, Logs, Explorer;
  int Refreshes = 0;
  // Expected values come from this: the converter opens at 100 + 30 and 50 + 70, and its height is
  // limited to 400 - 10 = 390.
  QRect Main{100, 50, 800, 400};
  bool DrawRoute(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight, bool FitBounds,
                 bool Preview, bool Joins) override {
    TDrawCall c{{}, Highlight, FitBounds, Preview, Joins};
    for (const TMovingInfo* t : Tracks) c.Points.push_back(t->GetPointCount());
    Draws.push_back(c);
    return true;
  }
  void RefreshFileList() override { ++Refreshes; }
  std::vector<std::string> GpsLogNames() override { return Logs; }
  std::vector<std::string> RecordingGpsFiles() override { return Recordings; }
  QRect MainGeometry() override { return Main; }
  void ShowInExplorer(const std::string& F) override { Explorer.push_back(F); }
};

// One window with a fake host; questions are answered by Answer and recorded.
struct Fixture {
  // Declared before Form, so it is destroyed after the window that holds a pointer to it.
  TFakeHost Host;
  TFormGPSLog Form;
  std::vector<std::string> Questions, Messages;
  bool Answer = true;
  std::vector<std::string> Chosen;
  Fixture() {
    Form.Host = &Host;
    // The hooks take the place of message boxes and the file dialog, which would block a test.
    // They capture this, so a Fixture must stay where it was built.
    Form.Ask = [this](const QString& Q) {
      Questions.push_back(Q.toStdString());
      return Answer;
    };
    Form.ShowMessage = [this](const QString& M) { Messages.push_back(M.toStdString()); };
    Form.ChooseFiles = [this] { return Chosen; };
  }
  // Checks only the given writers (positions in the converter list).
  void Formats(std::set<int> Writers) {
    // Sets each item one way or the other, so nothing remains from an earlier choice. The
    // positions are 0 for KML, 1 for PLT, 2 for GPX and 3 for DAT.
    for (int i = 0; i < Form.CheckListBoxConverters->count(); ++i)
      Form.CheckListBoxConverters->item(i)->setCheckState(Writers.count(i) ? Qt::Checked : Qt::Unchecked);
  }
  void CheckAll() {
    // Setting the box from code does not count as a click, so its handler is called by hand to
    // pass the state on to the rows.
    Form.CheckBoxAll->setChecked(true);
    Form.CheckBoxAllClick();
  }
  // A row that shows "error" counts as filled, since its info is not empty. An empty list is
  // filled at once.
  bool InfoFilled() {
    for (int i = 0; i < Form.RowCount(); ++i)
      if (Form.RowInfo(i).empty()) return false;
    return true;
  }
  // Rows move when the list is sorted or shortened, so tests look them up by path. Of equal paths
  // the first is returned; -1 means the row is gone.
  int Row(const std::string& Path) {
    for (int i = 0; i < Form.RowCount(); ++i)
      if (Form.RowPath(i) == Path) return i;
    return -1;
  }
};

std::set<std::string> Names(const fs::path& Dir) {
  std::set<std::string> n;
  for (const auto& e : fs::directory_iterator(Dir)) n.insert(e.path().filename().string());
  return n;
}

// ---- opening and the list ----

TEST(FormGPSLog, OpensOnceWithTheLogsAndKeepsThemAfterANewScan) {
  Fixture f;
  f.Form.resize(504, 506);
  // The paths need not exist for the checks made here, which concern the rows, the geometry and
  // the timer.
  f.Form.ShowFiles({"/c/GPS/b.log", "/c/GPS/a.log"});
  ASSERT_EQ(f.Form.RowCount(), 2);
  EXPECT_EQ(f.Form.RowPath(0), "/c/GPS/b.log");  // the given order
  EXPECT_FALSE(f.Form.RowChecked(0));
  ASSERT_EQ(f.Form.CheckListBoxConverters->count(), 4);
  EXPECT_EQ(f.Form.CheckListBoxConverters->item(0)->text().toStdString(), "Google Earth (.kml)");
  EXPECT_EQ(f.Form.CheckListBoxConverters->item(3)->text().toStdString(), "DOD GS600, Carcam Q3 (.dat)");
  EXPECT_EQ(f.Form.CheckListBoxConverters->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(f.Form.CheckListBoxConverters->item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(f.Form.pos(), QPoint(130, 120));
  EXPECT_EQ(f.Form.height(), 390);  // the main client height - 10
  EXPECT_TRUE(f.Form.TimerInfo);
  EXPECT_EQ(f.Form.windowTitle().toStdString(), "GPS Log Converter");

  f.Form.close();
  EXPECT_FALSE(f.Form.TimerInfo);
  // The second call brings a different list, yet the rows of the first stay: the list is filled on
  // the first opening only. The timer, stopped by close, runs again.
  f.Form.ShowFiles({"/c/GPS/new.log"});
  ASSERT_EQ(f.Form.RowCount(), 2);
  EXPECT_EQ(f.Form.RowPath(1), "/c/GPS/a.log");
  EXPECT_TRUE(f.Form.TimerInfo);
}

TEST(FormGPSLog, AddSortsByPathAndFocusesTheLastAdded) {
  Fixture f;
  f.Form.ShowFiles({"/c/m.log"});
  // The last chosen path, m.log, equals one already listed. Sorted, the rows are a, m, m, z, and
  // the added m stands at index 2, where the focus is expected.
  f.Chosen = {"/c/z.log", "/c/a.log", "/c/m.log"};
  f.Form.ButtonAddClick();
  ASSERT_EQ(f.Form.RowCount(), 4);  // the same path may come twice
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(f.Form.RowPath(i));
  EXPECT_EQ(paths, (std::vector<std::string>{"/c/a.log", "/c/m.log", "/c/m.log", "/c/z.log"}));
  EXPECT_FALSE(f.Form.RowChecked(1));  // the opened one
  EXPECT_TRUE(f.Form.RowChecked(2));   // the added one, after it (stable sort)
  auto* current = f.Form.ListViewFiles->currentItem();
  ASSERT_TRUE(current);
  EXPECT_EQ(f.Form.ListViewFiles->indexOfTopLevelItem(current), 2);
  EXPECT_EQ(f.Form.ListViewFiles->selectedItems().size(), 1);

  f.Chosen = {};  // Cancel: nothing added, selection cleared
  f.Form.ButtonAddClick();
  EXPECT_EQ(f.Form.RowCount(), 4);
  EXPECT_TRUE(f.Form.ListViewFiles->selectedItems().isEmpty());
}

TEST(FormGPSLog, CheckLogsChecksTheFirstMatchingRowOnly) {
  Fixture f;
  f.Form.ShowFiles({"/c/GPS/a.log", "/c/GPS/a.log", "/c/GPS/b.log", "/c/GPS/b.log.old", "/c/GPS/c.log"});
  // Everything is checked beforehand, so the test also shows that CheckLogs clears the rows it
  // does not name.
  f.CheckAll();
  f.Form.CheckLogs({"/c/GPS/b.log", "/c/GPS/a.log", "/c/GPS/none.log"});
  std::vector<bool> checked, selected;
  for (int i = 0; i < f.Form.RowCount(); ++i) {
    checked.push_back(f.Form.RowChecked(i));
    selected.push_back(f.Form.ListViewFiles->topLevelItem(i)->isSelected());
  }
  // The second a.log stays clear because only the first match counts, b.log.old shows that whole
  // paths are compared, and none.log has no row and is passed over.
  EXPECT_EQ(checked, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(selected, checked);
  EXPECT_FALSE(f.Form.CheckBoxAll->isChecked());
  // Rows without logs: the window opens with nothing checked.
  f.Form.CheckLogs({});
  EXPECT_TRUE(f.Form.CheckedPaths().empty());
  EXPECT_TRUE(f.Form.ListViewFiles->selectedItems().isEmpty());
}

TEST(FormGPSLog, InfoColumnsFillOneRowAtATimeAndKeepTheirUnits) {
  TempDir dir;
  InitLanguages("en");
  BritishUnits = false;
  Fixture f;
  const std::string a = test::WriteDodLog(dir / "a.log", 61), junk = dir.Touch("junk.log", "junk");
  f.Form.ShowFiles({a, junk, dir / "missing.log"});
  ASSERT_TRUE(WaitUntil([&] { return f.InfoFilled(); }));
  // 61 fixes one second apart span 60 intervals, hence 00:01:00.
  EXPECT_EQ(f.Form.RowInfo(0).at(0), "61");
  EXPECT_EQ(f.Form.RowInfo(0).at(1), "00:01:00");
  // Kept as text to compare after the change of units.
  const std::string km = f.Form.RowInfo(0).at(2);
  // A file that cannot be read and one that does not exist give the same single entry.
  EXPECT_EQ(f.Form.RowInfo(1), std::vector<std::string>{"error"});
  EXPECT_EQ(f.Form.RowInfo(2), std::vector<std::string>{"error"});
  EXPECT_EQ(f.Form.ListViewFiles->headerItem()->text(3).toStdString(), "Track, km");

  // A units change does not refresh filled rows; a new row takes the new units.
  BritishUnits = true;
  f.Form.ApplyLanguage();
  EXPECT_EQ(f.Form.ListViewFiles->headerItem()->text(3).toStdString(), "Track, miles");
  f.Chosen = {test::WriteDodLog(dir / "b.log", 61)};
  f.Form.ButtonAddClick();
  ASSERT_TRUE(WaitUntil([&] { return f.InfoFilled(); }));
  EXPECT_EQ(f.Form.RowInfo(f.Row(a)).at(2), km);
  EXPECT_EQ(f.Form.RowInfo(f.Row(dir / "b.log")).at(2),
            GpsLogLengthText(TMovingInfo::LoadFromFile(dir / "b.log", false)->GetLength(), true));
  // The units are a global setting, so they are put back for the tests that follow.
  BritishUnits = false;
  f.Form.ApplyLanguage();
}

TEST(FormGPSLog, KeysAndLanguage) {
  Fixture f;
  f.Form.ShowFiles({"/c/a.log", "/c/b.log", "/c/c.log"});
  f.Form.ListViewFiles->setFocus();
  f.Form.ListViewFiles->setCurrentItem(f.Form.ListViewFiles->topLevelItem(1));
  auto key = [&](int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    // The event goes straight to the list, so the test does not depend on which window has the
    // focus.
    QKeyEvent press(QEvent::KeyPress, Key, Mods);
    QApplication::sendEvent(f.Form.ListViewFiles, &press);
  };
  key(Qt::Key_Space);
  // Space acts on the current row, which was set above without a mouse click.
  EXPECT_EQ(f.Form.CheckedPaths(), std::vector<std::string>{"/c/b.log"});
  key(Qt::Key_Space);
  EXPECT_TRUE(f.Form.CheckedPaths().empty());
  f.Form.ListViewFiles->topLevelItem(1)->setSelected(true);
  key(Qt::Key_Return);
  EXPECT_EQ(f.Host.Explorer, std::vector<std::string>{"/c/b.log"});
  key(Qt::Key_Delete);  // from the list only
  // Delete takes the row off the list without a question, while Shift+Delete concerns the file on
  // disk and must ask first.
  EXPECT_EQ(f.Form.RowCount(), 2);
  EXPECT_EQ(f.Form.RowPath(1), "/c/c.log");
  EXPECT_TRUE(f.Questions.empty());
  f.Form.ListViewFiles->topLevelItem(1)->setSelected(true);
  f.Answer = false;
  key(Qt::Key_Delete, Qt::ShiftModifier);  // from disk: asks
  ASSERT_EQ(f.Questions.size(), 1u);
  EXPECT_EQ(f.Questions[0], "Are you sure to full delete file\n/c/c.log ?");

  std::vector<std::string> items;
  // Object names are compared because they stay the same in every language, unlike the captions.
  for (QAction* a : f.Form.PopupMenuGPSLog->actions())
    items.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"N_FileList_ShowExplorer", "-", "N_FileList_Add", "N_FileList_Del", "-",
                                             "N_FileList_DelDisk", "N_FileList_DelDiskLogs"}));
  EXPECT_EQ(f.Form.PopupMenuGPSLog->defaultAction(), f.Form.N_FileList_ShowExplorer);

  CurrentLanguage = 1;
  f.Form.ApplyLanguage();
  // Compared with the translation table, so the test holds no foreign text. The next check makes
  // sure that the title really changed.
  EXPECT_EQ(f.Form.windowTitle().toStdString(), Translate("GPSLog_Title"));
  EXPECT_NE(f.Form.windowTitle().toStdString(), "GPS Log Converter");
  EXPECT_EQ(f.Form.N_FileList_DelDisk->text().toStdString(), Translate("N_FileList_DelDisk"));
  // The language is global as well and goes back to English for the other tests.
  CurrentLanguage = 0;
  f.Form.ApplyLanguage();
  EXPECT_EQ(f.Form.N_FileList_DelDisk->text().toStdString(), "Delete File from Disk");
  EXPECT_EQ(f.Form.ButtonConvert->text().toStdString(), "Convert");
}

TEST(FormGPSLog, TwoHundredLogsFillEachRowWithItsOwnInfo) {
  TempDir dir;
  Fixture f;
  std::vector<std::string> logs;
  // The point counts run from 2 to 38 and then start again, so neighbouring rows differ and a
  // result put into the wrong row is noticed. Numbers from 1000 to 1199 have equal width, so
  // sorting by path keeps them in order.
  for (int i = 0; i < 200; ++i) logs.push_back(test::WriteDodLog(dir / ("log" + std::to_string(1000 + i) + ".log"), 2 + i % 37));
  f.Form.ShowFiles(logs);
  // Rows move while they fill: the results are applied by path.
  f.Chosen = {test::WriteDodLog(dir / "a-first.log", 5)};
  // Lets some rows fill first, so that the new row, which sorts to the top, moves all the others
  // while the work is under way.
  Pump(600);
  f.Form.ButtonAddClick();
  ASSERT_TRUE(WaitUntil([&] { return f.InfoFilled(); }, 30000));
  EXPECT_EQ(f.Form.RowPath(0), dir / "a-first.log");
  EXPECT_EQ(f.Form.RowInfo(0).at(0), "5");
  for (int i = 0; i < 200; ++i) EXPECT_EQ(f.Form.RowInfo(f.Row(logs[i])).at(0), std::to_string(2 + i % 37)) << i;
}

// ---- preview ----

TEST(FormGPSLog, PreviewDrawsTheMarkedRowsHighlightingTheSelected) {
  TempDir dir;
  Fixture f;
  const std::string a = test::WriteDodLog(dir / "a.log", 10), b = test::WriteDodLog(dir / "b.log", 20),
                    junk = dir.Touch("junk.log", "junk");
  f.Form.ShowFiles({a, b, junk});
  Pump(200);
  // Drops whatever opening the window may have drawn, so that the counts below start at zero.
  f.Host.Draws.clear();

  // One checked and another selected: two tracks, the selected highlighted.
  f.Form.ListViewFiles->topLevelItem(0)->setCheckState(0, Qt::Checked);
  f.Form.ListViewFiles->topLevelItem(1)->setSelected(true);
  // Two changes in a row, a check and a selection, must end in one drawing. The short wait that
  // follows gives a second one the chance to appear.
  ASSERT_TRUE(WaitUntil([&] { return !f.Host.Draws.empty(); }));
  Pump(50);
  ASSERT_EQ(f.Host.Draws.size(), 1u);
  EXPECT_EQ(f.Host.Draws[0].Points, (std::vector<int>{10, 20}));
  EXPECT_EQ(f.Host.Draws[0].Highlight, (std::vector<bool>{false, true}));
  EXPECT_TRUE(f.Host.Draws[0].FitBounds);
  EXPECT_TRUE(f.Host.Draws[0].Preview);
  EXPECT_FALSE(f.Host.Draws[0].Joins);

  // One checked only (the unreadable one marked too): one track, no highlight.
  f.Host.Draws.clear();
  f.Form.ListViewFiles->clearSelection();
  f.Form.ListViewFiles->topLevelItem(2)->setCheckState(0, Qt::Checked);
  ASSERT_TRUE(WaitUntil([&] { return !f.Host.Draws.empty(); }));
  // The last call is examined, since clearing the selection and checking a row may be drawn
  // separately. The unreadable file is marked but adds no track.
  EXPECT_EQ(f.Host.Draws.back().Points, std::vector<int>{10});
  EXPECT_EQ(f.Host.Draws.back().Highlight, std::vector<bool>{false});

  // Five clicks within 100 ms draw once.
  f.Form.ListViewFiles->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
  // Lets the drawing caused by the line above finish, or it would be counted with the clicks.
  Pump(700);
  f.Host.Draws.clear();
  // Five clicks 15 ms apart take about 75 ms. The wait of 400 ms after them is long enough for
  // further drawings to show.
  for (int i = 0; i < 5; ++i) {
    f.Form.ListViewFilesClick();
    Pump(15);
  }
  Pump(400);
  EXPECT_EQ(f.Host.Draws.size(), 1u);

  // "Show track on map" off: no call.
  f.Host.Draws.clear();
  f.Form.CheckBoxShowPath->setChecked(false);
  f.Form.ListViewFilesClick();
  f.Form.ListViewFiles->topLevelItem(1)->setSelected(true);
  // As long as the wait used above to let a drawing finish, so an empty list means that none was
  // started.
  Pump(700);
  EXPECT_TRUE(f.Host.Draws.empty());
}

// ---- converting ----

TEST(FormGPSLog, ConvertsADodLogIntoEveryFormatThatOtherToolsRead) {
  TempDir dir;
  Fixture f;
  const std::string log = test::WriteDodLog(dir / "2012_05_06.log", 40);
  const std::string junk = dir.Touch("junk.log", "no reader takes this\n");
  f.Form.ShowFiles({log, junk});
  f.Formats({0, 1, 2, 3});
  f.CheckAll();
  f.Form.ButtonConvertClick();
  // The text after the check is evaluated only on failure, so at(0) is not reached with an empty
  // list.
  EXPECT_TRUE(f.Messages.empty()) << f.Messages.at(0);
  EXPECT_TRUE(f.Questions.empty());
  EXPECT_TRUE(f.Form.CheckedPaths().empty());  // converted rows and the unreadable one
  EXPECT_EQ(f.Form.RowInfo(f.Row(junk)), std::vector<std::string>{"error"});
  // The unreadable file leaves no output of any kind, not even an empty one.
  EXPECT_EQ(Names(dir.Path), (std::set<std::string>{"2012_05_06.log", "2012_05_06.kml", "2012_05_06.plt",
                                                    "2012_05_06.gpx", "2012_05_06.dat", "junk.log"}));
  EXPECT_TRUE(f.Form.ButtonConvert->isEnabled());
  EXPECT_TRUE(f.Form.ButtonAdd->isEnabled());

  // The log as the reference: its fixes, times in UTC (TZ=UTC).
  TTrackInfo ref;
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(log), log, ref));
  const auto fixes = test::GpsFixes(ref);
  ASSERT_EQ(fixes.size(), 40u);

  // The skip ends the test here: without gpsbabel the schema checks and the reading back of the
  // DAT file below do not run either.
  if (!test::ToolExists("gpsbabel")) GTEST_SKIP() << "gpsbabel not installed";
  // Each entry holds gpsbabel's name for the format, the file extension and whether times are
  // compared. The first differs from the second for PLT, which gpsbabel calls ozi.
  for (const auto& [format, ext, times] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"kml", "kml", false}, {"ozi", "plt", true}, {"gpx", "gpx", true}}) {
    bool ok = false;
    const auto points = test::GpsbabelRead(format, dir / ("2012_05_06." + ext), ok);
    ASSERT_TRUE(ok) << ext;
    ASSERT_EQ(points.size(), fixes.size()) << ext;
    // The first and last positions are compared; together with the equal count they show that the
    // track is neither shortened nor shifted.
    for (std::size_t i : {std::size_t{0}, fixes.size() - 1}) {
      EXPECT_EQ(test::Coord6(points[i].Lat), test::Coord6(fixes[i].Latitude)) << ext << i;
      EXPECT_EQ(test::Coord6(points[i].Lon), test::Coord6(fixes[i].Longitude)) << ext << i;
    }
    // The KML line carries no times. PLT keeps days to 7 decimals (8.64 ms),
    // and gpsbabel cuts the seconds it reads from them instead of rounding.
    if (times)
      for (std::size_t i = 0; i < fixes.size(); ++i) {
        // The fixes carry local time, so the offset is taken off before they are compared with the
        // UTC times from gpsbabel. In PLT a fix at second 5 may be stored as 4.996 and read as 4,
        // hence the allowed difference of one.
        const long long want = test::UtcSeconds(fixes[i].Time - LocalTimeOffset), got = test::UtcSeconds(points[i].Time);
        if (ext == "plt")
          EXPECT_TRUE(got == want || got == want - 1) << ext << i << ": " << got << " " << want;
        else
          EXPECT_EQ(got, want) << ext << i;
      }
  }
  if (test::ToolExists("xmllint")) {
    EXPECT_EQ(test::SchemaErrors(dir / "2012_05_06.gpx", test::TestData("schemas/gpx/gpx10.xsd")), "");
    EXPECT_EQ(test::SchemaErrors(dir / "2012_05_06.kml", test::TestData("schemas/kml/kml22gx.xsd")), "");
  }
  TTrackInfo dat;
  TGpsInfoConverter* reader = nullptr;
  // The DAT file is read back with the program's own reader. Both times then come from the same
  // kind of reader, so no offset is taken off.
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(dir / "2012_05_06.dat"), dir / "2012_05_06.dat", dat, &reader));
  EXPECT_EQ(test::GpsFixes(dat).size(), 40u);
  EXPECT_EQ(test::UtcSeconds(test::GpsFixes(dat).back().Time), test::UtcSeconds(fixes.back().Time));
}

TEST(FormGPSLog, NothingCheckedOnlySaysSo) {
  InitLanguages("en");
  Fixture f;
  f.Form.ShowFiles({"/c/a.log"});
  f.Form.ButtonConvertClick();
  EXPECT_EQ(f.Messages, std::vector<std::string>{"Select files to convert them"});
}

TEST(FormGPSLog, ALogIsNotConvertedOntoItself) {
  TempDir dir;
  Fixture f;
  const std::string log = test::WriteDodLog(dir / "x.log", 12);
  // Makes a GPX from the log with writer 2 alone. The log is then deleted, so the GPX is the only
  // source in the folder.
  ASSERT_TRUE(ConvertGpsLog(log, PlanGpsLogOutputs(log, {2}, {"kml", "plt", "gpx", "dat"}, {}), GpsWriters(), nullptr)
                  .Loaded);
  fs::remove(log);
  const std::string gpx = dir / "x.gpx", before = test::FileBytes(gpx);
  f.Form.ShowFiles({gpx});
  f.Formats({0, 1, 2, 3});
  f.CheckAll();
  f.Form.ButtonConvertClick();
  EXPECT_TRUE(f.Questions.empty());
  EXPECT_EQ(test::FileBytes(gpx), before);
  // The three other formats are written; only the one that would replace the source is left out
  // and named in the note.
  EXPECT_EQ(Names(dir.Path), (std::set<std::string>{"x.gpx", "x.kml", "x.plt", "x.dat"}));
  EXPECT_EQ(f.Form.RowNote(0), "skipped: .gpx");
  EXPECT_FALSE(f.Form.RowChecked(0));
  // The path must still stand at the start of the cell, with nothing put in front of it.
  EXPECT_EQ(f.Form.ListViewFiles->topLevelItem(0)->text(0).toStdString().rfind(gpx, 0), 0u);
}

TEST(FormGPSLog, AnOutputThatIsThereIsReplacedOnlyOnYes) {
  TempDir dir;
  InitLanguages("en");
  Fixture f;
  const std::string log = test::WriteDodLog(dir / "trip.log", 12);
  const std::string mine = dir.Touch("trip.gpx", "my own trip");
  f.Form.ShowFiles({log});
  f.Formats({0, 2});
  f.CheckAll();
  f.Answer = false;
  f.Form.ButtonConvertClick();
  ASSERT_EQ(f.Questions.size(), 1u);
  EXPECT_NE(f.Questions[0].find(mine), std::string::npos);
  // The KML does not exist yet, so the question names the GPX alone. The answer No holds back that
  // one file, and the KML is still written.
  EXPECT_EQ(f.Questions[0].find("trip.kml"), std::string::npos);
  EXPECT_EQ(test::FileBytes(mine), "my own trip");
  EXPECT_TRUE(fs::exists(dir / "trip.kml"));

  // Our own output from before is replaced without a question; Yes replaces theirs.
  f.Questions.clear();
  f.Formats({0});
  // Converted rows lose their check, so they are checked again before each run.
  f.CheckAll();
  f.Form.ButtonConvertClick();
  EXPECT_TRUE(f.Questions.empty());
  f.Formats({0, 2});
  f.CheckAll();
  f.Answer = true;
  f.Form.ButtonConvertClick();
  // Both outputs exist by now, but the KML came from an earlier run of this window, so there is
  // still only one question, about the GPX.
  ASSERT_EQ(f.Questions.size(), 1u);
  EXPECT_NE(test::FileBytes(mine), "my own trip");
}

TEST(FormGPSLog, ARecordingsSideFileIsNeitherWrittenNorDeleted) {
  TempDir dir;
  Fixture f;
  const std::string log = dir.Touch("GPS/FILE0001.log", test::DodLogText(12));
  const std::string side = dir.Touch("GPS/FILE0001.dat", "side file of FILE0001.MOV");
  dir.Touch("FILE0001.MOV", "video");
  // The host tells which side files belong to recordings. The file must survive even though the
  // answer is Yes all the way.
  f.Host.Recordings = {side};
  f.Form.ShowFiles({log});
  f.Formats({0, 3});
  f.CheckAll();
  f.Answer = true;
  f.Form.ButtonConvertClick();
  EXPECT_TRUE(f.Questions.empty());  // nothing to ask: the side file is never an output
  EXPECT_EQ(test::FileBytes(side), "side file of FILE0001.MOV");
  EXPECT_EQ(f.Form.RowNote(0), "skipped: .dat");
  EXPECT_TRUE(fs::exists(dir / "GPS/FILE0001.kml"));

  f.Form.ListViewFiles->topLevelItem(0)->setSelected(true);
  f.Form.N_FileList_DelDiskClick();
  ASSERT_EQ(f.Questions.size(), 1u);
  EXPECT_NE(f.Questions[0].find(dir / "GPS/FILE0001.kml"), std::string::npos);
  EXPECT_EQ(f.Questions[0].find("FILE0001.dat"), std::string::npos);
  // Deleting the log takes its converted KML along, and the question names it. The side file has
  // the same base name but is neither named nor removed.
  EXPECT_EQ(Names(dir / "GPS"), std::set<std::string>{"FILE0001.dat"});
  EXPECT_EQ(f.Form.RowCount(), 0);
}

TEST(FormGPSLog, AnotherListedLogIsNoOutput) {
  TempDir dir;
  Fixture f;
  const std::string log = test::WriteDodLog(dir / "x.log", 12);
  // Holds the text of the log under the name that the GPX output of x.log would take. Since it is
  // a row of the list, it is a source and must not be replaced.
  const std::string other = dir.Touch("x.gpx", test::FileBytes(log));  // listed by hand
  f.Form.ShowFiles({log, other});
  f.Formats({2});
  f.Form.ListViewFiles->topLevelItem(0)->setCheckState(0, Qt::Checked);
  f.Form.ButtonConvertClick();
  EXPECT_TRUE(f.Questions.empty());
  EXPECT_EQ(f.Form.RowNote(0), "skipped: .gpx");
  EXPECT_EQ(test::FileBytes(other), test::FileBytes(log));
}

TEST(FormGPSLog, DeleteAllNamesTheLogsThenRefreshesAndCloses) {
  TempDir dir;
  InitLanguages("en");
  Fixture f;
  const std::string a = test::WriteDodLog(dir / "a.log", 5), b = test::WriteDodLog(dir / "b.log", 5);
  dir.Touch("a.kml");
  dir.Touch("a.txt");
  f.Form.ShowFiles({a, b});
  f.Answer = false;
  f.Form.N_FileList_DelDiskLogsClick();
  ASSERT_EQ(f.Questions.size(), 1u);
  EXPECT_EQ(f.Questions[0], "Are you sure to delete ALL gps log files?\n\nCount: 2\n" + a + "\n" + b + "\n");
  // With No all four files stay: the two logs, a.kml and a.txt.
  EXPECT_EQ(Names(dir.Path).size(), 4u);
  f.Answer = true;
  f.Form.N_FileList_DelDiskLogsClick();
  // a.kml goes with its log because it has the name of an output, while a.txt is no converter
  // format and stays.
  EXPECT_EQ(Names(dir.Path), std::set<std::string>{"a.txt"});
  EXPECT_EQ(f.Form.RowCount(), 0);
  EXPECT_EQ(f.Host.Refreshes, 1);
  EXPECT_FALSE(f.Form.isVisible());
}

TEST(FormGPSLog, ARowRemovedDuringARunIsSkippedAndTheOthersConverted) {
  TempDir dir;
  Fixture f;
  std::vector<std::string> logs;
  for (const char* n : {"a.log", "b.log", "c.log"}) logs.push_back(test::WriteDodLog(dir / n, 30));
  f.Form.ShowFiles(logs);
  f.CheckAll();
  // Runs at the first turn of the loop inside the run; the list commands are off then.
  std::vector<bool> enabled;
  // The queued call waits until the conversion handles events, so it runs in the middle of the
  // run, when the commands are locked.
  QMetaObject::invokeMethod(
      &f.Form,
      [&] {
        enabled = {f.Form.ButtonAdd->isEnabled(), f.Form.ButtonConvert->isEnabled(), f.Form.CheckBoxAll->isEnabled(),
                   f.Form.N_FileList_Del->isEnabled(), f.Form.N_FileList_DelDisk->isEnabled(),
                   f.Form.N_FileList_DelDiskLogs->isEnabled()};
        f.Form.N_FileList_DelDiskLogsClick();  // refused during the run
        // Deleting the item takes the row out of the tree. The run must notice this and not use
        // the item of b.log again.
        delete f.Form.ListViewFiles->topLevelItem(f.Row(logs[1]));
      },
      Qt::QueuedConnection);
  f.Form.ButtonConvertClick();
  EXPECT_EQ(enabled, std::vector<bool>(6, false));
  EXPECT_TRUE(f.Questions.empty());
  EXPECT_TRUE(f.Form.N_FileList_DelDisk->isEnabled());
  EXPECT_EQ(f.Form.RowCount(), 2);
  EXPECT_TRUE(f.Form.CheckedPaths().empty());
  // Only KML is expected, because it is the format checked by default.
  EXPECT_TRUE(fs::exists(dir / "a.kml"));
  EXPECT_TRUE(fs::exists(dir / "c.kml"));
  EXPECT_FALSE(fs::exists(dir / "b.kml"));
}

TEST(FormGPSLog, AVanishedLogIsReportedAndTheRunGoesOn) {
  TempDir dir;
  Fixture f;
  const std::string a = test::WriteDodLog(dir / "a.log", 5), b = test::WriteDodLog(dir / "b.log", 5);
  f.Form.ShowFiles({a, b});
  f.CheckAll();
  // Removed after it was listed, so the failure appears when the run opens it.
  fs::remove(a);
  f.Form.ButtonConvertClick();
  ASSERT_EQ(f.Messages.size(), 1u);
  EXPECT_NE(f.Messages[0].find(a + ": No such file or directory"), std::string::npos);
  EXPECT_EQ(f.Form.RowInfo(f.Row(a)), std::vector<std::string>{"error"});
  EXPECT_EQ(Names(dir.Path), (std::set<std::string>{"b.log", "b.kml"}));
  // The lost log loses its check too, and the run goes on to b.log. A target that cannot be
  // written, tested further down, stops the run and leaves the checks.
  EXPECT_TRUE(f.Form.CheckedPaths().empty());
}

TEST(FormGPSLog, ClosingStopsTheRunAfterTheFileInHand) {
  TempDir dir;
  Fixture f;
  std::vector<std::string> logs;
  for (const char* n : {"a.log", "b.log", "c.log"}) logs.push_back(test::WriteDodLog(dir / n, 30));
  f.Form.ShowFiles(logs);
  f.CheckAll();
  // Closes the window from inside the run, at the first turn of the event loop.
  QMetaObject::invokeMethod(&f.Form, [&] { f.Form.close(); }, Qt::QueuedConnection);
  f.Form.ButtonConvertClick();
  EXPECT_FALSE(f.Form.isVisible());
  EXPECT_FALSE(f.Form.Running());
  EXPECT_FALSE(f.Form.RowChecked(0));
  // a.log was in hand and is finished and cleared. The other two keep their checks and have no
  // output.
  EXPECT_EQ(f.Form.CheckedPaths(), (std::vector<std::string>{logs[1], logs[2]}));
  EXPECT_EQ(Names(dir.Path), (std::set<std::string>{"a.log", "b.log", "c.log", "a.kml"}));
}

// ---- failures on real mounts ----

struct TMount {
  std::string Dir;
  // Set once a mount exists, so the destructor does not unmount a folder that was never mounted.
  // Detaching works even if something still has a file open there.
  bool Ok = false;
  ~TMount() {
    if (Ok) ::umount2(Dir.c_str(), MNT_DETACH);
  }
};

TEST(FormGPSLog, AReadOnlyFolderStopsTheRunCleanly) {
  if (!PrivateMounts) GTEST_SKIP() << "no private mount namespace (unshare refused): read-only folder not tested";
  TempDir dir;
  Fixture f;
  const std::string a = test::WriteDodLog(dir / "a.log", 20);
  fs::create_directories(dir / "ro");
  // Written before the folder turns read-only.
  const std::string b = test::WriteDodLog(dir / "ro/b.log", 20);
  const std::string c = test::WriteDodLog(dir / "c.log", 20);
  // Declared after dir, so it unmounts before dir is destroyed.
  TMount m{dir / "ro"};
  ASSERT_EQ(::mount(m.Dir.c_str(), m.Dir.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  // Set between the two calls, so the bind mount is removed even when the read-only remount fails.
  m.Ok = true;
  ASSERT_EQ(::mount(nullptr, m.Dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  f.Form.ShowFiles({a, b, c});
  f.Formats({0, 2});
  f.CheckAll();
  f.Form.ButtonConvertClick();
  ASSERT_EQ(f.Messages.size(), 1u);
  EXPECT_NE(f.Messages[0].find(dir / "ro/b.kml"), std::string::npos) << f.Messages[0];
  EXPECT_NE(f.Messages[0].find("Read-only file system"), std::string::npos) << f.Messages[0];
  // The row that failed and the one not yet reached stay checked, so the user can try again with
  // the same choice. a.log is done and cleared.
  EXPECT_EQ(f.Form.CheckedPaths(), (std::vector<std::string>{b, c}));
  EXPECT_TRUE(f.Form.ButtonConvert->isEnabled());
  EXPECT_TRUE(f.Form.CheckBoxAll->isEnabled());
  EXPECT_EQ(Names(dir / "ro"), std::set<std::string>{"b.log"});
  EXPECT_EQ(Names(dir.Path), (std::set<std::string>{"a.log", "a.kml", "a.gpx", "ro", "c.log"}));

  // Deleting there fails: the file and the reason, and the row stays.
  f.Messages.clear();
  f.Form.ListViewFiles->clearSelection();
  f.Form.ListViewFiles->topLevelItem(f.Row(b))->setSelected(true);
  f.Form.N_FileList_DelDiskClick();
  ASSERT_EQ(f.Messages.size(), 1u);
  // The message names the file and the reason, and the row stays because its file is still on
  // disk.
  EXPECT_EQ(f.Messages[0], b + ": Read-only file system");
  EXPECT_GE(f.Row(b), 0);
  EXPECT_TRUE(fs::exists(b));
}

TEST(FormGPSLog, AFullDiskStopsTheRunWithFinishedOutputsComplete) {
  if (!PrivateMounts) GTEST_SKIP() << "no private mount namespace (unshare refused): full disk not tested";
  TempDir dir;
  Fixture f;
  // How large one KML is, to size the disk for exactly one of them.
  const std::string probe = test::WriteDodLog(dir / "probe.log", 400);
  ASSERT_TRUE(ConvertGpsLog(probe, PlanGpsLogOutputs(probe, {0}, {"kml", "plt", "gpx", "dat"}, {}), GpsWriters(), nullptr)
                  .Loaded);
  // Rounded up to whole pages of 4096 bytes, the unit in which tmpfs hands out space: 4096 bytes
  // take one page and 4097 take two.
  const auto kmlPages = (fs::file_size(dir / "probe.kml") + 4095) / 4096;
  const auto logPages = (fs::file_size(probe) + 4095) / 4096;
  fs::create_directories(dir / "card");
  TMount m{dir / "card"};
  // Room for both logs and one and a half KML files. If a KML takes 10 pages, a.kml gets its 10
  // and b.kml finds only 5, so the second output fails while it is being written.
  const std::string opts = "size=" + std::to_string((2 * logPages + kmlPages + kmlPages / 2) * 4096);
  ASSERT_EQ(::mount("tmpfs", m.Dir.c_str(), "tmpfs", 0, opts.c_str()), 0) << std::strerror(errno);
  m.Ok = true;
  const std::string a = test::WriteDodLog(dir / "card/a.log", 400), b = test::WriteDodLog(dir / "card/b.log", 400);
  f.Form.ShowFiles({a, b});
  f.Formats({0});
  f.CheckAll();
  f.Form.ButtonConvertClick();
  ASSERT_EQ(f.Messages.size(), 1u);
  EXPECT_NE(f.Messages[0].find(dir / "card/b.kml"), std::string::npos) << f.Messages[0];
  EXPECT_NE(f.Messages[0].find("No space left on device"), std::string::npos) << f.Messages[0];
  EXPECT_EQ(f.Form.CheckedPaths(), std::vector<std::string>{b});
  // The part of b.kml already written must be gone, and the finished a.kml must remain.
  EXPECT_EQ(Names(dir / "card"), (std::set<std::string>{"a.log", "a.kml", "b.log"}));
  // The probe has the same 400 points, so equal bytes prove that a.kml is complete.
  EXPECT_EQ(test::FileBytes(dir / "card/a.kml"), test::FileBytes(dir / "probe.kml"));
}

// ---- screenshot ----

TEST(FormGPSLog, Screenshot) {
  TempDir dir;
  InitLanguages("en");
  Fixture f;
  std::vector<std::string> logs;
  for (int i = 0; i < 5; ++i)
    logs.push_back(test::WriteDodLog(dir / ("2012_05_06_0" + std::to_string(7 + i) + ".log"), 600 + 900 * i, 7 + i));
  logs.push_back(dir.Touch("broken.log", "junk"));
  f.Form.ShowFiles(logs);
  // Turned off before rows are marked, so no preview is drawn for the picture.
  f.Form.CheckBoxShowPath->setChecked(false);
  ASSERT_TRUE(WaitUntil([&] { return f.InfoFilled(); }));
  f.Form.ListViewFiles->topLevelItem(1)->setCheckState(0, Qt::Checked);
  f.Form.ListViewFiles->topLevelItem(3)->setCheckState(0, Qt::Checked);
  f.Form.ListViewFiles->topLevelItem(3)->setSelected(true);
  f.Form.CheckListBoxConverters->item(2)->setCheckState(Qt::Checked);
  // Lets the window handle its pending events before it is grabbed.
  Pump(100);
  const std::string out = std::string(KAMVOR_BINARY_DIR) + "/artefacts";
  fs::create_directories(out);
  EXPECT_TRUE(f.Form.grab().save(QString::fromStdString(out + "/gpslog-window.png")));
}

}  // namespace
}  // namespace kamvor

// Making the mounts private from the root down keeps the test's mounts from spreading back to the
// system. PrivateMounts becomes true only when both calls succeed.
int main(int argc, char** argv) {
  // A mount namespace of our own before any thread starts, for the full and
  // read-only folders; refused (no privilege) means those tests skip.
  if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
    kamvor::PrivateMounts = true;
  // Set before QApplication is created, which reads them. The fixed scale keeps the checked
  // positions and heights in plain pixels.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "1");
  QApplication App(argc, argv);
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
