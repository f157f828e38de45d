// The cutting window offscreen, through the main window: a group row of two
// consecutive 30 s clips with DOD side files is cut across the seam, and the
// result is judged by ffmpeg, ffprobe and gpsbabel; then the failures.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "MovJudges.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitFormMain.h"
#include "player/UnitForms.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;
using namespace kamvor::test;

// It is the zero point for the fix and file times judged here: DodBlocks and GpsbabelTimes
// subtract it, so a fix at 10:00:17 UTC becomes 17.
constexpr std::int64_t kT0 = 1777888800;  // 2026-05-04 10:00:00 UTC, the trip's start
constexpr int kSeconds = 30;

// Formats in UTC through gmtime, so the time zone of the machine does not shift the times written
// into the GPX or the creation_time of the clips. The text takes 20 characters and the closing
// zero, well within the buffer.
std::string IsoTime(std::int64_t T) {
  std::time_t t = static_cast<std::time_t>(T);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return b;
}

// The trip, made once per build folder and kept for the expected values:
// FILE0001/2.MOV, their .dat side files, and the GPX each was made from.
std::string TripDir() {
  // An empty result means a tool failed. The .done marker is written last, so a folder left by a
  // broken run has none, and the next call removes and rebuilds it.
  const std::string dir = std::string(KAMVOR_BINARY_DIR) + "/cut-window-trip";
  if (fs::exists(dir + "/.done")) return dir;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string cli = std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";
  for (int part = 1; part <= 2; ++part) {
    const std::string name = dir + "/FILE000" + std::to_string(part);
    // Part 1 starts at kT0 and part 2 exactly 30 s later, so the clips are consecutive.
    const std::int64_t t0 = kT0 + (part - 1) * kSeconds;
    std::ofstream gpx(name + ".gpx");
    gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    // 1 Hz from the clip's start to its end: the fix at the seam is in both.
    for (int i = 0; i <= kSeconds; ++i) {
      // k counts seconds over the whole trip: part 1 covers 0 to 30 and part 2 covers 30 to 60.
      // The seam, k = 30, gets the same position and time in both files, at latitude 55.75 +
      // 0.0036 = 55.7536.
      const int k = (part - 1) * kSeconds + i;
      char pt[200];
      std::snprintf(pt, sizeof pt, "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>150.0</ele><time>%s</time></trkpt>\n",
                    55.75 + 0.00012 * k, 37.61 + 0.0002 * k, IsoTime(t0 + i).c_str());
      gpx << pt;
    }
    gpx << "</trkseg></trk></gpx>\n";
    // Closed before the converter runs, since buffered text might otherwise not be on disk yet
    // when the other process reads the file.
    gpx.close();
    int rc = 0;
    Shell(cli + " gps convert --to dat --force " + Q(name + ".gpx") + " " + Q(name + ".dat"), &rc);
    if (rc != 0) return "";
    // A GOP of 30 at 30 pictures a second puts one key frame at each full second, and with no
    // B-frames the coding order is the display order; the frame arithmetic of the seam test rests
    // on both. The tones are 440 Hz for part 1 and 550 Hz for part 2, so the sound of the parts
    // differs.
    Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i sine=frequency=" +
              std::to_string(330 + 110 * part) + ":sample_rate=48000 -t " + std::to_string(kSeconds) +
              " -c:v libx264 -preset ultrafast -g 30 -bf 0 -pix_fmt yuv420p -c:a aac -shortest -metadata creation_time=" +
              IsoTime(t0) + " -f mov " + Q(name + ".MOV"),
          &rc);
    if (rc != 0) return "";
    // Both files get the end of the clip as their modification time, as if they had been closed
    // when recording stopped: 10:00:30 for part 1 and 10:01:00 for part 2.
    Shell("touch -d @" + std::to_string(t0 + kSeconds) + " " + Q(name + ".MOV") + " " + Q(name + ".dat"));
  }
  std::ofstream(dir + "/.done") << "";
  return dir;
}

// Takes plain names of one level, without descending into subfolders. A set makes two listings
// comparable whatever order the file system returns the entries in. A missing folder throws.
std::set<std::string> Listing(const std::string& Dir) {
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(Dir)) r.insert(e.path().filename().string());
  return r;
}

// The file is fed through standard input, so the output carries no file name and two results can
// be compared as they are.
std::string Md5(const std::string& F) { return Shell("md5sum < " + Q(F)); }

// The result of save is not checked: a picture that cannot be written does not fail the test.
void Grab(QWidget* W, const std::string& Name) {
  fs::create_directories(std::string(KAMVOR_BINARY_DIR) + "/artefacts");
  W->grab().save(QString::fromStdString(std::string(KAMVOR_BINARY_DIR) + "/artefacts/" + Name));
}

// Fixes of a DOD text as (seconds since the trip's start), one list per "[B]" block.
std::vector<std::vector<double>> DodBlocks(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  // Starts with one open block, so fixes before the first "[B]" line have a place, and a text
  // without "[B]" gives one list. N separators give N + 1 blocks, some of them perhaps empty.
  std::vector<std::vector<double>> blocks(1);
  std::string line;
  while (std::getline(in, line)) {
    // getline cuts at the line feed only. Without dropping the carriage return, a CRLF file would
    // never match "[B]".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "[B]") {
      blocks.emplace_back();
      continue;
    }
    // Comparing at position 0 makes this a prefix test; lines of other kinds are passed over.
    if (line.rfind("[G]\t", 0) != 0) continue;
    std::tm tm{};
    // Skips the four characters of "[G]" and the tab. strptime stops after the seconds, so the
    // fields behind the time do not matter. timegm then reads the result as UTC.
    if (!strptime(line.c_str() + 4, "%Y-%m-%d %H:%M:%S", &tm)) continue;
    blocks.back().push_back(double(timegm(&tm) - kT0));
  }
  return blocks;
}

// The fixes of a GPX as gpsbabel reads them, in seconds since the trip's start.
std::vector<double> GpsbabelTimes(const std::string& Gpx) {
  std::vector<double> r;
  // Reads tracks only and asks for times in UTC, so the result does not depend on the local zone.
  // Error output is dropped; if gpsbabel is not there, the list comes back empty and the size
  // check in the test fails.
  std::string out = Shell("gpsbabel -t -i gpx -f " + Q(Gpx) + " -o unicsv,utc=0 -F - 2>/dev/null");
  std::stringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) {
    // No,Latitude,Longitude,Altitude,Date,Time
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string x;
    while (std::getline(ls, x, ',')) f.push_back(x);
    // Drops the header and short lines. The length must be checked before fields 4 and 5, the date
    // and the time, are read.
    if (f.size() < 6 || f[0] == "No") continue;
    std::tm tm{};
    if (!strptime((f[4] + " " + f[5]).c_str(), "%Y/%m/%d %H:%M:%S", &tm)) continue;
    r.push_back(double(timegm(&tm) - kT0));
  }
  return r;
}

// Runs Step every Ms on the event loop while it returns true.
void Every(int Ms, std::function<bool()> Step) {
  // The step and the timer function live in shared pointers because they outlast this call. The
  // timer function holds a pointer to itself so that it can queue the next turn, which is a cycle
  // that must be broken by hand.
  auto step = std::make_shared<std::function<bool()>>(std::move(Step));
  auto tick = std::make_shared<std::function<void()>>();
  *tick = [step, tick, Ms] {
    // singleShot receives a copy of the function, so emptying *tick on the last turn does not
    // destroy the closure that is still running.
    if ((*step)()) QTimer::singleShot(Ms, *tick);
    else *tick = nullptr;  // breaks the cycle
  };
  // Even the first turn waits for the event loop. A caller can therefore queue a step first and
  // then make a call that blocks in a loop of its own.
  QTimer::singleShot(0, *tick);
}

// The tool forms are created once for the whole suite, so FormCropping and the hooks set on it
// carry over from one test to the next. SetUp gives Ask, ShowMessage and OnWorkerStep new values
// for that reason.
struct CroppingTest : ::testing::Test {
  static void SetUpTestSuite() { CreateToolForms(); }
  static void TearDownTestSuite() { DestroyToolForms(); }

  std::string Dir, Trip;
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/setup.sh installs them)";
    const std::string made = TripDir();
    ASSERT_FALSE(made.empty()) << "the trip could not be made";
    // Each test has a folder named after itself, cleared at the start and not at the end, so its
    // results can be looked at after a failure.
    Dir = std::string(KAMVOR_BINARY_DIR) + "/test-cropping/" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(Dir);
    fs::create_directories(Dir + "/config");
    Trip = Dir + "/trip";
    fs::create_directories(Trip);
    // Tests work on copies because some of them move the clips away, while the trip itself is
    // shared by the whole build folder.
    for (const char* f : {"FILE0001.MOV", "FILE0001.dat", "FILE0002.MOV", "FILE0002.dat"})
      fs::copy_file(made + "/" + f, Trip + "/" + f, fs::copy_options::copy_symlinks);
    // A fresh copy has the current time. This puts back the recording's end time on the clip and
    // its side file.
    Shell("touch -r " + Q(made + "/FILE0001.MOV") + " " + Q(Trip + "/FILE0001.MOV") + " " + Q(Trip + "/FILE0001.dat"));
    Shell("touch -r " + Q(made + "/FILE0002.MOV") + " " + Q(Trip + "/FILE0002.MOV") + " " + Q(Trip + "/FILE0002.dat"));
    // The settings must be opened again after the environment points to the test's own folders,
    // and copyFolder written only after that, or the value would not go to this test's settings.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(Dir + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(Dir + "/data"));
    ReopenSettings();
    WriteSetting("copyFolder", Dir + "/out");
    fs::create_directories(Dir + "/out");
    // A box nobody expected would wait offscreen for good: it fails the test instead.
    FormCropping->Ask = [](const QString& T) {
      ADD_FAILURE() << "unexpected question: " << T.toStdString();
      return false;
    };
    FormCropping->ShowMessage = [](const QString& T) { ADD_FAILURE() << "unexpected message: " << T.toStdString(); };
    // A hook left by an earlier test holds references to that test's locals, which are gone by
    // now.
    FormCropping->OnWorkerStep = nullptr;
  }

  std::unique_ptr<TFormMain> Start() {
    auto f = std::make_unique<TFormMain>(ParseCommandLine({Trip + "/FILE0001.MOV", Trip + "/FILE0002.MOV"}));
    // Shown, as a user sees it: the first show runs the start.
    f->resize(1000, 700);
    f->show();
    // Waits up to five times 20 ms for the start to create the file manager, and stops as soon as
    // it is there.
    for (int k = 0; k < 5 && !f->FileManager; ++k) QTest::qWait(20);
    QCoreApplication::processEvents();
    // Set after the start, so Notices holds only what the commands of the test cause. The hook
    // refers to the test object, which outlives the returned window.
    f->ShowNotice = [this](const QString& T) { Notices.push_back(T.toStdString()); };
    return f;
  }

  // Runs the window from the main window's command; InWindow acts once it shows.
  void RunWindow(TFormMain& F, const std::function<void(TFormCropping&)>& InWindow) {
    // Queued before the command because the command returns only after the cutting window has
    // closed. The step polls until the window is visible, calls InWindow once and ends. InWindow
    // is copied into the step, so it stays valid between turns.
    Every(10, [InWindow] {
      if (!FormCropping->isVisible()) return true;
      InWindow(*FormCropping);
      return false;
    });
    F.N_File_Save_VideoClick();
  }

  std::vector<std::string> Notices;
};

TEST_F(CroppingTest, CutAcrossTheSeamIsFrameExactInStepAndCarriesItsTrack) {
  auto f = Start();
  // One row made of two parts is what the rest relies on: the marks run over both clips and the
  // seam lies at 0.5.
  ASSERT_EQ(f->FileManager->GetCount(), 1) << "the two clips make one group row";
  ASSERT_EQ(f->FileManager->GetItem(0).PartCount(), 2u);
  f->ListViewDblClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(f->Player->Loaded());
  // Without a selection the notice comes, not the window.
  f->MarkA = f->MarkB = 0;
  // Equal marks are an empty selection. The command must come back at once here, since no step is
  // queued to close a window.
  f->N_File_Save_VideoClick();
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_FALSE(FormCropping->isVisible());

  // A and B inside a GOP and off frame boundaries: 17.43 s into part 1, 12.63 s into part 2.
  f->MarkA = 0.1L;
  // These marks only give the name and the first edit texts: 0.1 x 60 s is 10-00-06 and 0.9 x 60 s
  // is 10-00-54. The cut itself uses the values typed into the edits below.
  f->MarkB = 0.9L;
  std::string out;
  bool sawProgress = false;
  // Slows each step of the worker by 4 ms, so that the poll every 5 ms can catch the labels part
  // of the way.
  FormCropping->OnWorkerStep = [&](std::size_t, Extended) { std::this_thread::sleep_for(std::chrono::milliseconds(4)); };
  RunWindow(*f, [&](TFormCropping& w) {
    EXPECT_EQ(w.EditStart->text().toStdString(), "0.100000");
    EXPECT_NE(w.EditFileName->text().toStdString().find(Dir + "/out/Fragment of "), std::string::npos);
    w.EditStart->setText("0.2905");
    w.EditFinish->setText("0.7105");
    // The window fills the edits with six decimals, yet typed text must stay as typed and not
    // become 0.290500.
    EXPECT_EQ(w.EditStart->text().toStdString(), "0.2905") << "the edits are not rewritten";
    // The default name: the row's name and the times of A and B.
    out = w.EditFileName->text().toStdString();
    EXPECT_EQ(out, Dir + "/out/Fragment of FILE0001-2 (10-00-06 - 10-00-54).mov") << "named at show, from the marks";
    w.EditFileName->setText(QString::fromStdString(out));
    Grab(&w, "cutting-ready.png");
    QTest::mouseClick(w.ButtonStart, Qt::LeftButton);
    // The click returns while the worker is still running, so the locked state can be checked at
    // once.
    EXPECT_FALSE(w.ButtonStart->isEnabled());
    EXPECT_TRUE(w.EditStart->isReadOnly());
    // Caught while it runs.
    Every(5, [&] {
      // Visibility is tested first, so the poll ends once the window has closed and does not touch
      // the labels or sawProgress after that.
      if (!w.isVisible()) return false;
      if (!sawProgress && w.LabelCurrentFile->text().contains("[1 / 2] ") &&
          !w.LabelCurrentFile->text().startsWith("0%") && w.LabelCurrentAction->text().startsWith("Copying")) {
        sawProgress = true;
        Grab(&w, "cutting-progress.png");
      }
      return true;
    });
  });
  EXPECT_TRUE(sawProgress);
  EXPECT_EQ(FormCropping->WrittenFile(), out);
  ASSERT_TRUE(fs::exists(out));
  // The side file has the name of the movie with the last four characters, ".mov", replaced by
  // ".dat".
  const std::string side = out.substr(0, out.size() - 4) + ".dat";
  ASSERT_TRUE(fs::exists(side));
  for (const auto& e : fs::directory_iterator(Dir + "/out"))
    EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos) << "no temporary file left";

  ExpectPlayable(out);
  // Frame-exact: part 1 from the key frame at or before A to its end, part 2
  // from its start to the picture whose time covers B. A and B are fractions of
  // each part's media, whose length (30.021 s: the AAC track is the longer)
  // ffprobe tells: A = 0.581 x 30.021 = 17.44 s, key frame 17 s; B = 12.64 s.
  const double media = std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                       Q(Trip + "/FILE0002.MOV")).c_str());
  ASSERT_GT(media, 29.9);
  // 0.2905 / 0.5 x 30.021 is 17.44 s, rounded down to the key frame at 17 s, which is picture 510.
  // A cut without re-encoding can only begin at a key frame, so 900 - 510 = 390 pictures of part 1
  // remain.
  const int keyA = int(std::floor(0.2905 / 0.5 * media)) * 30;  // one key frame a second
  // 0.421 x 30.021 x 30 is 379.2, so picture 379 is the one on show at B. It is included, which is
  // why the range taken from part 2 ends at lastB + 1 and holds 380 pictures.
  const int lastB = int(std::floor((0.7105 - 0.5) / 0.5 * media * 30));
  auto m1 = FrameMd5(Trip + "/FILE0001.MOV"), m2 = FrameMd5(Trip + "/FILE0002.MOV"), mo = FrameMd5(out);
  ASSERT_EQ(m1["0"].size(), 900u);
  std::vector<std::string> expect(m1["0"].begin() + keyA, m1["0"].end());
  EXPECT_EQ(expect.size(), 390u);
  expect.insert(expect.end(), m2["0"].begin(), m2["0"].begin() + lastB + 1);
  EXPECT_EQ(mo["0"].size(), expect.size());
  // Equal checksums in equal order show that no picture is lost, doubled or changed at the seam:
  // 390 + 380 = 770 in all.
  EXPECT_EQ(mo["0"], expect);
  // In step: at each part's first picture the audio starts within one audio frame.
  auto op = Packets(out);
  ASSERT_EQ(op.size(), 2u);
  const double audioFrame = 1024.0 / 48000;
  // Picture 0 opens part 1 in the output, and picture 390 is the first of part 2. A sound offset
  // at the seam would show at the second one.
  for (std::size_t first : {std::size_t(0), std::size_t(390)}) {
    ASSERT_LT(first, op[0].size());
    const double tv = op[0][first].DtsTime;
    double nearest = 1e9;
    for (const TPacket& a : op[1]) nearest = std::min(nearest, std::fabs(a.DtsTime - tv));
    EXPECT_LT(nearest, audioFrame + 1e-6) << "picture " << first;
  }
  auto duration = [&](int stream) {
    // Measured from the first to the last packet, so the length of the last packet is not counted.
    // The limit of 0.1 s leaves room for that.
    const TPacket& last = op[stream].back();
    return last.DtsTime - op[stream].front().DtsTime;
  };
  EXPECT_LT(std::fabs(duration(0) - duration(1)), 0.1);

  // The side file: per part exactly its fixes with A' <= t <= B (A' = 17 s), as gpsbabel reads the GPX.
  auto blocks = DodBlocks(side);
  ASSERT_EQ(blocks.size(), 2u);
  // Three steps up from the trip folder lead through the test's folder and test-cropping to the
  // build folder, where the GPX files of the shared trip are.
  auto g1 = GpsbabelTimes(Trip + "/../../../cut-window-trip/FILE0001.gpx");
  auto g2 = GpsbabelTimes(Trip + "/../../../cut-window-trip/FILE0002.gpx");
  ASSERT_EQ(g1.size(), 31u) << "gpsbabel reads the fixture";
  std::vector<double> e1, e2;
  for (double t : g1)
    if (t >= 17 && t <= 42.63) e1.push_back(t);
  for (double t : g2)
    if (t >= 17 && t <= 42.63) e2.push_back(t);
  // Part 1 keeps the fixes 17 to 30, 14 of them, and part 2 the fixes 30 to 42, 13 of them. The
  // fix at the seam stays in both blocks, as it was in both sources.
  EXPECT_EQ(blocks[0], e1);
  EXPECT_EQ(blocks[1], e2);
  // File times: B, 42.63 s into the trip.
  for (const std::string& file : {out, side}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The whole seconds are subtracted as integers before the change to double, so the fraction
    // keeps its precision.
    const double mtime = double(st.st_mtim.tv_sec - kT0) + st.st_mtim.tv_nsec / 1e9;
    // 0.7105 x 60 s is 42.63 s. The limit of 2 ms is tight enough to tell this from 42.639 s,
    // which the media length of 30.021 s would give.
    EXPECT_NEAR(mtime, 42.63, 0.002) << file;
  }
  // The list gained the "(fr)" row, selected, starting at A' within one fix.
  QCoreApplication::processEvents();
  bool found = false;
  for (int i = 0; i < f->FileManager->GetCount(); ++i) {
    const TFileItem& it = f->FileManager->GetItem(i);
    if (it.Summary.Video.FileName != out) continue;
    found = true;
    EXPECT_NE(it.Summary.Video.Name.find("(fr)"), std::string::npos) << it.Summary.Video.Name;
    // Started counts in days, so the difference is multiplied by 86400 to get seconds.
    const double start = (it.Summary.Video.Started - EncodeDateTime(2026, 5, 4, 10, 0, 0)) * 86400;
    EXPECT_NEAR(start, 17, 1.0);
  }
  EXPECT_TRUE(found);
  QCoreApplication::processEvents();
  // The group row and the new fragment row.
  EXPECT_EQ(f->ListView->model()->rowCount(), 2);
  Grab(f.get(), "cutting-done.png");
}

// A and B set by Ctrl+Home and Ctrl+End after seeks reach the window's edits.
TEST_F(CroppingTest, MarksSetByKeysReachTheWindow) {
  auto f = Start();
  f->ListViewDblClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(f->Player->Loaded());
  f->activateWindow();
  const auto seek = [&](Extended Pos) {
    f->SeekTo(Pos, true, false);
    // The mark is set from the position reached, so the seek must settle and its events be handled
    // before the key is sent. A failed ASSERT in this lambda leaves only the lambda, and the test
    // goes on.
    ASSERT_TRUE(f->FilterGraph->WaitSettled(3000));
    QCoreApplication::processEvents();
  };
  seek(0.2L);
  QTest::keyClick(f.get(), Qt::Key_Home, Qt::ControlModifier);
  seek(0.8L);
  QTest::keyClick(f.get(), Qt::Key_End, Qt::ControlModifier);
  // With equal marks the command shows a notice and no window, so this is checked before
  // RunWindow.
  ASSERT_GT(f->MarkB, f->MarkA);
  const Extended a = f->MarkA, b = f->MarkB;
  RunWindow(*f, [&](TFormCropping& w) {
    EXPECT_EQ(w.EditStart->text().toStdString(), FloatToStrDot(6, true, a));
    EXPECT_EQ(w.EditFinish->text().toStdString(), FloatToStrDot(6, true, b));
    // The edit keeps six decimals, so reading it back may differ from the mark by half a
    // millionth.
    EXPECT_NEAR(double(w.StartPos), double(a), 1e-6);
    EXPECT_TRUE(w.LabelTimePos->text().startsWith("00:00:"));
    QTest::keyClick(&w, Qt::Key_Escape);
  });
  EXPECT_EQ(FormCropping->WrittenFile(), "");
  EXPECT_TRUE(Listing(Dir + "/out").empty());
}

TEST_F(CroppingTest, FailuresLeaveTheFoldersAsTheyWere) {
  auto f = Start();
  ASSERT_EQ(f->FileManager->GetCount(), 1);
  f->ListViewDblClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(f->Player->Loaded());
  const std::string md1 = Md5(Trip + "/FILE0001.MOV"), md2 = Md5(Trip + "/FILE0002.MOV");
  std::vector<std::string> asked, said;
  bool answer = false;
  FormCropping->Ask = [&](const QString& T) {
    // These hooks replace the failing ones from SetUp, because questions and messages are expected
    // here. The answer stays No throughout.
    asked.push_back(T.toStdString());
    return answer;
  };
  FormCropping->ShowMessage = [&](const QString& T) { said.push_back(T.toStdString()); };
  // One attempt that must change nothing. A case whose Asks or Says is empty is not checked for a
  // question or a message.
  struct Case {
    const char* Name;
    std::function<std::string()> Set;  // makes the case, returns the output name
    const char* Asks;
    const char* Says;
  } cases[] = {
      {"output exists, No", [&] { std::ofstream(Dir + "/out/old.mov") << "old"; std::ofstream(Dir + "/out/old.dat") << "old";
                                  return Dir + "/out/old.mov"; },
       "old.dat", ""},
      {"output is a source", [&] { return Trip + "/FILE0002.MOV"; }, "", "is a file of the recording"},
      {"side file is a recording's GPS file", [&] { return Trip + "/FILE0001"; }, "", "FILE0001.dat\" is a file of the recording"},
      {"folder missing", [&] { return Dir + "/out/no/such/cut.mov"; }, "", "No such file or directory"},
      {"part 2 deleted after loading, No", [&] { fs::rename(Trip + "/FILE0002.MOV", Dir + "/FILE0002.MOV"); return Dir + "/out/cut.mov"; },
       "FILE0002.MOV", ""},
  };
  f->MarkA = 0.2905L;
  f->MarkB = 0.7105L;
  for (const Case& c : cases) {
    asked.clear();
    said.clear();
    std::string out = c.Set();
    // Taken after Set has run, so files that the case itself creates or moves count as the state
    // to be kept.
    auto outBefore = Listing(Dir + "/out"), tripBefore = Listing(Trip);
    const int rows = f->FileManager->GetCount();
    RunWindow(*f, [&](TFormCropping& w) {
      w.EditFileName->setText(QString::fromStdString(out));
      QTest::mouseClick(w.ButtonStart, Qt::LeftButton);
      // A cut that fails on its thread shows its message (the hook closes the window).
      Every(10, [&w, name = c.Name] {
        // Goes on polling while the worker runs and stops if the window has closed. When the
        // window is idle and still open, the cut was refused or has failed, and the step closes it
        // so that RunWindow can return.
        if (w.Running() || !w.isVisible()) return w.Running();
        EXPECT_TRUE(w.ButtonStart->isEnabled()) << name << ": editing enabled again";
        w.reject();
        return false;
      });
    });
    EXPECT_EQ(FormCropping->WrittenFile(), "") << c.Name;
    if (*c.Asks) {
      ASSERT_EQ(asked.size(), 1u) << c.Name;
      EXPECT_NE(asked[0].find(c.Asks), std::string::npos) << c.Name << ": " << asked[0];
    }
    if (*c.Says) {
      ASSERT_EQ(said.size(), 1u) << c.Name;
      EXPECT_NE(said[0].find(c.Says), std::string::npos) << c.Name << ": " << said[0];
    }
    EXPECT_EQ(Listing(Dir + "/out"), outBefore) << c.Name;
    EXPECT_EQ(Listing(Trip), tripBefore) << c.Name;
    EXPECT_EQ(f->FileManager->GetCount(), rows) << c.Name;
  }
  // The last case moved the clip out of the trip. It has to be back before the checksums are
  // compared.
  fs::rename(Dir + "/FILE0002.MOV", Trip + "/FILE0002.MOV");
  EXPECT_EQ(Md5(Trip + "/FILE0001.MOV"), md1);
  EXPECT_EQ(Md5(Trip + "/FILE0002.MOV"), md2);
  std::ifstream old(Dir + "/out/old.mov");
  // The answer was No, so the file that was there still has its three characters.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
}

// A MOV the save dialog has just confirmed is not asked about again when no side file exists.
TEST_F(CroppingTest, ReplacingWhatTheSaveDialogConfirmed) {
  auto f = Start();
  f->ListViewDblClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(f->Player->Loaded());
  // From 27 s in part 1 to 3 s in part 2, a short cut that still crosses the seam.
  f->MarkA = 0.45L;
  f->MarkB = 0.55L;
  const std::string out = Dir + "/out/old.mov";
  std::ofstream(out) << "old";
  std::vector<std::string> asked;
  // A question would be recorded and also answered No, so it would show both in asked and as a cut
  // that was not written.
  FormCropping->Ask = [&](const QString& T) {
    asked.push_back(T.toStdString());
    return false;
  };
  FormCropping->ChooseFile = [&](const QString&) { return QString::fromStdString(out); };
  RunWindow(*f, [&](TFormCropping& w) {
    QTest::mouseClick(w.SpeedButtonSelectFile, Qt::LeftButton);
    EXPECT_EQ(w.EditFileName->text().toStdString(), out);
    QTest::mouseClick(w.ButtonStart, Qt::LeftButton);
  });
  // SetUp does not reset this hook, and it refers to a local of this test, so it is removed here.
  FormCropping->ChooseFile = nullptr;
  // The text after the check is evaluated only on failure, so front() is not called on an empty
  // list.
  EXPECT_TRUE(asked.empty()) << asked.front();
  EXPECT_EQ(FormCropping->WrittenFile(), out);
  EXPECT_GT(fs::file_size(out), 1000u);
  EXPECT_TRUE(fs::exists(Dir + "/out/old.dat"));
}

// A full disk and a read-only folder made real in a private mount namespace:
// the test runs itself again under unshare.
TEST_F(CroppingTest, FullAndReadOnlyTargetsKeepTheWindowUsable) {
  // The first process takes this branch: it tries whether a mount namespace can be had, starts
  // this one test again inside it and reports the exit code. The second process finds the variable
  // set and goes on to the mounts, which vanish with its namespace.
  if (!std::getenv("KAMVOR_MOUNT_NS")) {
    int rc = 0;
    std::string said = Shell("unshare -m true 2>&1", &rc);
    if (rc != 0) GTEST_SKIP() << "no private mount namespace here: " << said;
    // The process id is put in here, so /proc/<id>/exe names this very binary even though a shell
    // and unshare stand between.
    said = Shell("unshare -m env KAMVOR_MOUNT_NS=1 /proc/" + std::to_string(::getpid()) +
                     "/exe --gtest_filter=CroppingTest.FullAndReadOnlyTargetsKeepTheWindowUsable 2>&1",
                 &rc);
    EXPECT_EQ(rc, 0) << said;
    return;
  }
  const std::string full = Dir + "/full", ro = Dir + "/ro";
  fs::create_directories(full);
  fs::create_directories(ro);
  ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
  // A folder is bound onto itself first because Linux ignores the read-only flag in the call that
  // makes a bind mount. The second call remounts it read-only, and the rest of the file system
  // stays writable.
  ASSERT_EQ(::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr), 0);
  ASSERT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
  auto f = Start();
  f->ListViewDblClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(f->Player->Loaded());
  f->MarkA = 0.2905L;
  f->MarkB = 0.7105L;
  std::vector<std::string> said;
  FormCropping->ShowMessage = [&](const QString& T) { said.push_back(T.toStdString()); };
  struct Case {
    std::string Folder;
    const char* Says;
  } cases[] = {{full, "Not enough free space in \"" }, {ro, "Read-only file system"}};
  for (const Case& c : cases) {
    said.clear();
    RunWindow(*f, [&](TFormCropping& w) {
      w.EditFileName->setText(QString::fromStdString(c.Folder + "/cut.mov"));
      QTest::mouseClick(w.ButtonStart, Qt::LeftButton);
      Every(10, [&w, &c] {
        // The same three-way decision as in the failure cases: wait while running, stop if closed,
        // otherwise check the controls and close.
        if (w.Running() || !w.isVisible()) return w.Running();
        EXPECT_TRUE(w.ButtonStart->isEnabled()) << c.Folder << ": another folder can be chosen";
        EXPECT_FALSE(w.EditFileName->isReadOnly());
        w.reject();
        return false;
      });
    });
    ASSERT_EQ(said.size(), 1u) << c.Folder;
    EXPECT_NE(said[0].find(c.Says), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(c.Folder), std::string::npos) << "the message names the path: " << said[0];
    // Neither a finished movie nor a temporary file may remain in the target.
    EXPECT_TRUE(Listing(c.Folder).empty()) << c.Folder;
  }
}

TEST_F(CroppingTest, CancelHalfWayReturnsQuicklyAndLeavesNothing) {
  auto f = Start();
  f->ListViewDblClick();
  QCoreApplication::processEvents();
  ASSERT_TRUE(f->Player->Loaded());
  f->MarkA = 0.05L;
  f->MarkB = 0.95L;
  // Written by the worker thread and read by the step on the main thread, hence atomic.
  std::atomic<double> progress{0};
  FormCropping->OnWorkerStep = [&](std::size_t part, Extended p) {
    // Part number plus position within the part gives one growing value; part 0 at 0.5 gives 0.5,
    // where the step below cancels.
    progress = double(part) + double(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  std::chrono::steady_clock::time_point cancelled;
  for (const char* how : {"button", "Esc", "close"}) {
    RunWindow(*f, [&](TFormCropping& w) {
      w.EditFileName->setText(QString::fromStdString(Dir + "/out/cut.mov"));
      QTest::mouseClick(w.ButtonStart, Qt::LeftButton);
      Every(5, [&, how] {
        if (progress < 0.5) return true;
        cancelled = std::chrono::steady_clock::now();
        if (std::string(how) == "Esc")
          QTest::keyClick(&w, Qt::Key_Escape);
        else if (std::string(how) == "close")
          w.close();
        else
          QTest::mouseClick(w.ButtonCancel, Qt::LeftButton);
        return false;
      });
    });
    // Runs from just before the cancelling input until RunWindow has returned, so it includes the
    // end of the worker thread.
    const auto took = std::chrono::steady_clock::now() - cancelled;
    EXPECT_LT(took, std::chrono::seconds(1)) << how;
    EXPECT_FALSE(FormCropping->Running()) << how << ": the thread is joined when the window closes";
    EXPECT_EQ(FormCropping->WrittenFile(), "") << how;
    EXPECT_TRUE(Listing(Dir + "/out").empty()) << how;
    EXPECT_EQ(f->FileManager->GetCount(), 1) << how;
    // Without this the next round would see the old value of 0.5 or more and cancel on its first
    // turn.
    progress = 0;
  }
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The tests compare English texts, so the language is fixed here and not taken from the system.
  kamvor::InitLanguages("en");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
