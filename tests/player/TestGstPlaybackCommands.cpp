// The playback commands on the GStreamer engine, headless: a frame step while
// paused, the step back and the jump landing on key frames, and rate 4 with
// the pitch-keeping audio filter.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestClips.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitGstEngine.h"
#include "player/UnitPlaybackCommands.h"

namespace kamvor {
namespace {

using namespace std::chrono_literals;

// A 20 s clip at 30 frames a second, a key frame every second.
struct GstCommandsTest : ::testing::Test {
  static void SetUpTestSuite() {
    InitLanguages("en");
    ASSERT_TRUE(test::MakeClip(Clip(), 20));
  }
  static std::string Clip() { return test::ClipDir() + "/long20.mov"; }

  TFrameStore Frames;
  TGstEngine Engine{Frames, "fakesink"};
  std::unique_ptr<TGroupPlayer> Player;

  void SetUp() override {
    Player = std::make_unique<TGroupPlayer>(Engine, TGroupPlayer::THooks{});
    TFileItem row;
    row.Files = std::make_shared<TFileItemParts>();
    TFileItemSubitem p;
    p.Video.FileName = p.Video.Name = Clip();
    p.Video.EndPos = p.Meta.EndPos = 1;
    p.Video.DurationKind = TDurationKind::Exact;
    row.Files->push_back(p);
    row.Summary.Video = p.Video;
    row.Summary.Video.Started = 45000;
    row.Summary.Video.Finished = 45000 + 20.0 / 86400;
    Player->Load(row, {});
  }
  // Seconds of the clip at the player's position.
  double At() { return double(Player->GetPosition()) * 20; }
  void PausedAt(double Seconds) {
    Player->PlayDown = false;
    Player->ButtonPlayClick();
    ASSERT_TRUE(Engine.WaitSettled(3000));
    Player->SeekTo(Seconds / 20, false, false);
    ASSERT_TRUE(Engine.WaitSettled(3000));
  }
};

TEST_F(GstCommandsTest, AStepWhilePausedShowsTheNextFrame) {
  PausedAt(2.0);
  ASSERT_NEAR(At(), 2.0, 0.05) << "the key frame at 2 s (the stream starts a little late)";
  const auto step = [&] {
    const auto serial = Frames.Serial();
    Engine.FrameStep();
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (Frames.Serial() == serial && std::chrono::steady_clock::now() < until) {
      Engine.Poll();
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(Frames.Serial(), serial) << "a new frame reached the store";
    Engine.WaitSettled(3000);
    return At();
  };
  // The first step leaves the seek's own reading; from then on each step is
  // one frame.
  double last = step();
  for (int i = 0; i < 3; ++i) {
    const double now = step();
    EXPECT_NEAR(now - last, 1.0 / 30, 0.001) << i;
    last = now;
  }
}

TEST_F(GstCommandsTest, BackFramesAndJumpsLandOnKeyFrames) {
  PausedAt(3.0);
  const auto& s = Player->LoadedItem.Summary.Video;
  const auto back = BackFramesTarget(2.5L / 20, s.Started, s.Finished);
  ASSERT_TRUE(back);
  EXPECT_NEAR(double(*back) * 20, 1.5, 1e-6);
  Player->SeekTo(*back, false, false);
  ASSERT_TRUE(Engine.WaitSettled(3000));
  EXPECT_LE(At(), 1.5);
  EXPECT_GT(At(), 0.5) << "the key frame at or before 1.5 s";

  Player->SeekTo(5.0 / 20, false, false);
  ASSERT_TRUE(Engine.WaitSettled(3000));
  const auto& v = Player->LoadedItem.Part(0).Video;
  const auto jump = JumpTarget(Player->GetPosition(), 1, MediaSeconds(Engine.GetDuration()), v.StartPos, v.EndPos);
  ASSERT_TRUE(jump);
  EXPECT_NEAR(double(*jump) * 20, 13.312, 0.01);
  Player->SeekTo(*jump, false, false);
  ASSERT_TRUE(Engine.WaitSettled(3000));
  EXPECT_LE(At(), 13.312 + 1e-3);
  EXPECT_GT(At(), 12.3) << "13.312 s or the key frame before it";
}

TEST_F(GstCommandsTest, RateFourAdvancesFourSecondsASecondWithAudio) {
  Player->PlayDown = true;
  Player->ButtonPlayClick();
  ASSERT_TRUE(Engine.WaitSettled(3000));
  ChangePlayRate(*Player, Engine, 4, true);
  ASSERT_TRUE(Engine.WaitSettled(3000));
  EXPECT_EQ(Engine.State(), TGraphState::Running);
  EXPECT_EQ(Engine.Rate(), 4);
  const double p0 = At();
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1000ms);
  Engine.Poll();
  const double p1 = At();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The audio sink syncs to the clock: the picture moves only while the
  // stretched audio keeps flowing.
  EXPECT_NEAR((p1 - p0) / wall, 4.0, 0.4);
}

}  // namespace
}  // namespace kamvor
