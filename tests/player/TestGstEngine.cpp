// The GStreamer engine on real clips, headless (frames to the store, audio to
// fakesink): a group played across its boundary, key-frame seeks, the rate, a
// junk file and a file name with URI characters.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "TestClips.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitGstEngine.h"

namespace kamvor {
namespace {

using namespace std::chrono_literals;

double Seconds(TMediaTime T) { return std::chrono::duration<double>(T).count(); }

struct GstEngineTest : ::testing::Test {
  static void SetUpTestSuite() {
    InitLanguages("en");
    ASSERT_TRUE(test::MakeClip(A(), 3));
    ASSERT_TRUE(test::MakeClip(B(), 3));
  }
  static std::string A() { return test::ClipDir() + "/FILE0001.MOV"; }
  static std::string B() { return test::ClipDir() + "/FILE0002.MOV"; }

  TFrameStore Frames;
  TGstEngine Engine{Frames, "fakesink"};
};

TFileItemSubitem Part(const std::string& Name, Extended S, Extended E) {
  TFileItemSubitem p;
  p.Video.FileName = Name;
  p.Video.Name = Name;
  p.Video.StartPos = S;
  p.Video.EndPos = E;
  p.Video.DurationKind = TDurationKind::Exact;
  return p;
}

TEST_F(GstEngineTest, GroupPlaysAcrossTheBoundary) {
  TFileItem g;
  g.Files = std::make_shared<TFileItemParts>(TFileItemParts{Part(A(), 0.0L, 0.5L), Part(B(), 0.5L, 1.0L)});
  g.Summary.Video.FileName = A();
  g.Summary.Video.Name = "FILE0001";
  g.Summary.Video.Started = 45000;
  g.Summary.Video.Finished = 45000 + 6.0 / 86400;
  std::vector<std::string> messages;
  TGroupPlayer::THooks hooks;
  hooks.ShowMessage = [&](const std::string& m) { messages.push_back(m); };
  TGroupPlayer player(Engine, hooks);
  player.Load(g, {});
  player.PlayDown = true;
  player.ButtonPlayClick();
  ASSERT_TRUE(messages.empty()) << messages[0];
  ASSERT_EQ(Engine.State(), TGraphState::Running);

  const Extended frame = (1.0L / 30) / 6;  // one frame on the group scale
  Extended lastOfFirst = -1, firstOfSecond = -1, previous = 0;
  bool monotone = true;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    const Extended p = player.GetPosition();
    if (player.PartIndex == 0) lastOfFirst = p;
    if (player.PartIndex == 1 && firstOfSecond < 0) firstOfSecond = p;
    if (p + 1e-9L < previous) monotone = false;
    previous = p;
    if (player.PartIndex == 1 && p > 0.6L) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(player.PartIndex, 1) << "never left the first part";
  EXPECT_TRUE(monotone);
  EXPECT_GT(previous, 0.6L) << "the second part plays";
  EXPECT_EQ(Engine.State(), TGraphState::Running);
  // The last reading of part 0 lies within one frame plus a poll of its end,
  // and part 1 starts at its start.
  EXPECT_GT(double(lastOfFirst), double(0.5L - frame - 0.02L / 6 * 3));
  EXPECT_NEAR(double(firstOfSecond), 0.5, double(frame));
  EXPECT_GT(Frames.FramesDecoded(), 30u);
  EXPECT_FALSE(Frames.Latest().isNull());
  player.ButtonStopClick();
  EXPECT_FALSE(Engine.Active());
}

TEST_F(GstEngineTest, KeyFrameSeekLandsOnTheKeyFrameBefore) {
  const TOpenReport r = Engine.Open(A());
  ASSERT_TRUE(r.SourceFound) << r.Error;
  EXPECT_EQ(r.CodecFailures, 0);
  EXPECT_NEAR(Seconds(Engine.GetDuration()), 3.0, 0.05);
  EXPECT_FALSE(Frames.Latest().isNull()) << "the preroll frame is shown";
  EXPECT_EQ(Frames.Latest().width(), 320);
  Engine.SetPositions(1500ms);
  ASSERT_TRUE(Engine.WaitSettled(3000));
  TMediaTime p{0};
  ASSERT_TRUE(Engine.GetCurrentPosition(p));
  EXPECT_NEAR(Seconds(p), 1.0, 0.01);
}

// Seeks sent while the pipeline is still settling: a start from READY (the
// player stops after opening, then runs or pauses), a run-pause switch. The
// seek must not be lost to the preroll (the position stayed at 0), and no
// reading meanwhile may be the old position; settled, the key frame before.
TEST_F(GstEngineTest, SeeksWhileSettlingLandOnTheKeyFrameBefore) {
  ASSERT_TRUE(Engine.Open(A()).SourceFound);
  for (const TMediaTime target : {TMediaTime{1050ms}, TMediaTime{1500ms}, TMediaTime{2500ms}}) {
    const TMediaTime key = std::chrono::floor<std::chrono::seconds>(target);
    Engine.Stop();
    Engine.Run();
    Engine.SetPositions(0s);
    Engine.Pause();
    Engine.SetPositions(target);
    TMediaTime p{-1};
    // A query mid-flush may fail (the player then keeps its target).
    if (Engine.GetCurrentPosition(p)) {
      EXPECT_TRUE(p == target || p == key) << p.count() << " for " << target.count();
    }
    ASSERT_TRUE(Engine.WaitSettled(3000));
    ASSERT_TRUE(Engine.GetCurrentPosition(p));
    EXPECT_NEAR(Seconds(p), Seconds(key), 0.01) << "for " << target.count();
  }
}

TEST_F(GstEngineTest, RateTwoMovesTwoSecondsPerSecond) {
  ASSERT_TRUE(Engine.Open(A()).SourceFound);
  Engine.SetRate(2.0);
  ASSERT_TRUE(Engine.WaitSettled(3000));
  TMediaTime p0{0}, p1{0};
  Engine.Run();
  ASSERT_TRUE(Engine.WaitSettled(3000));
  ASSERT_TRUE(Engine.GetCurrentPosition(p0));
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(Engine.GetCurrentPosition(p1));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_NEAR(Seconds(p1 - p0) / wall, 2.0, 0.3);
  EXPECT_FALSE(Engine.RateCompensation()) << "positions are media time already";
}

TEST_F(GstEngineTest, JunkFileHasNoSplitter) {
  const std::string junk = test::ClipDir() + "/junk.mov";
  std::ofstream(junk, std::ios::binary) << std::string(4096, '\x5a');
  TFileItem row;
  row.Files = std::make_shared<TFileItemParts>(TFileItemParts{Part(junk, 0, 1)});
  row.Summary.Video.FileName = junk;
  row.Summary.Video.Name = "junk";
  std::vector<std::string> messages;
  TGroupPlayer::THooks hooks;
  hooks.ShowMessage = [&](const std::string& m) { messages.push_back(m); };
  TGroupPlayer player(Engine, hooks);
  player.Load(row, {});
  player.ButtonPlayClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Splitter not found"), std::string::npos) << messages[0];
  EXPECT_FALSE(Engine.HasSeeking());
  EXPECT_EQ(player.GetPosition(), 0) << "the position stays where the seek put it";

  const TOpenReport missing = Engine.Open(test::ClipDir() + "/no such file.mov");
  EXPECT_FALSE(missing.SourceFound);
}

TEST_F(GstEngineTest, FileNameWithUriCharactersOpens) {
  const std::string odd = test::ClipDir() + "/odd #1? 100% .mov";
  std::filesystem::copy_file(A(), odd, std::filesystem::copy_options::overwrite_existing);
  const TOpenReport r = Engine.Open(odd);
  EXPECT_TRUE(r.SourceFound) << r.Error;
  EXPECT_NEAR(Seconds(Engine.GetDuration()), 3.0, 0.05);
}

// ---- pixel aspect ----

// The frame store keeps the caps' pixel aspect with each frame: a wide PAL
// picture is shown and zoomed at its display size.
TEST_F(GstEngineTest, AnamorphicFrameKeepsItsPixelAspect) {
  const std::string clip = test::ClipDir() + "/anamorphic.mov";
  ASSERT_TRUE(test::MakeAnamorphicClip(clip));
  // The independent judge agrees on the fixture.
  std::string report;
  if (FILE* f = ::popen(("gst-discoverer-1.0 '" + clip + "' 2>&1").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) report += buf;
    ::pclose(f);
  }
  EXPECT_NE(report.find("Pixel aspect ratio: 64/45"), std::string::npos) << report;
  const TOpenReport r = Engine.Open(clip);
  ASSERT_TRUE(r.SourceFound) << r.Error;
  ASSERT_TRUE(Engine.WaitSettled(3000));
  QSize native, shown;
  ASSERT_TRUE(Frames.VideoSize(native, shown));
  EXPECT_EQ(native, QSize(720, 576));
  EXPECT_EQ(shown, QSize(1024, 576));
  TPixelAspect aspect;
  const QImage frame = Frames.Latest(aspect);
  EXPECT_EQ(aspect.Num, 64);
  EXPECT_EQ(aspect.Den, 45);
  const QColor topLeft = frame.pixelColor(40, 40), topRight = frame.pixelColor(680, 40);
  EXPECT_GT(topLeft.red(), 200);
  EXPECT_LT(topLeft.green(), 60);
  EXPECT_GT(topRight.green(), 100);
  EXPECT_LT(topRight.red(), 60);
}

}  // namespace
}  // namespace kamvor
