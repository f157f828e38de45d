// The group timeline and the playback decisions, with a fake engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FakeMediaEngine.h"
#include "foundation/UnitTranslate.h"
#include "player/UnitPlayback.h"

namespace kamvor {
namespace {

using namespace std::chrono_literals;

// Maps a row of several video files onto one 0..1 timeline and checks how the player opens, seeks,
// moves on and stops along it. The fixture loads a three-part row into a player bound to a fake
// engine; the tests drive it by clicks and seeks, then read the engine's log and the counters
// filled by the hooks. The engine's log and clock are shared state, so a test clears or sets them
// just before the step it examines. The pure decisions are checked from tables without an engine.
// The language tables are loaded before the tests run, because message texts are compared in
// English.
struct EnglishTables : ::testing::Environment {
  void SetUp() override { InitLanguages("en"); }
};
// The initializer runs before main, so the environment is registered by the time the tests start.
// GoogleTest takes ownership of the object and deletes it, so nothing here may delete it.
const auto* const kEnglish = ::testing::AddGlobalTestEnvironment(new EnglishTables);

using test::TFakeMediaEngine;

// Gives the video and the track the same span, so both kinds of position conversion can be checked
// on one part.
TFileItemSubitem MakePart(const std::string& Name, Extended S, Extended E, TDurationKind Kind = TDurationKind::Exact) {
  TFileItemSubitem p;
  p.Video.FileName = Name;
  p.Video.Name = Name;
  p.Video.StartPos = S;
  p.Video.EndPos = E;
  p.Video.DurationKind = Kind;
  p.Meta.StartPos = S;
  p.Meta.EndPos = E;
  return p;
}

// Three parts, a gap between the first two; 100 s from start to finish.
TFileItem Group3() {
  TFileItem g;
  g.Files = std::make_shared<TFileItemParts>();
  g.Files->push_back(MakePart("/c/A.MOV", 0.0L, 0.3L));
  g.Files->push_back(MakePart("/c/B.MOV", 0.4L, 0.7L));
  g.Files->push_back(MakePart("/c/C.MOV", 0.7L, 1.0L));
  g.Summary.Video.FileName = "/c/A.MOV";
  g.Summary.Video.Name = "A";
  g.Summary.Video.Started = 45000.5;
  g.Summary.Video.Finished = 45000.5 + 100.0 / 86400;
  return g;
}

// A part owns its start but not its end: 0.3 already belongs to part 1. Positions before the first
// part or after the last are held to the nearest one, so a caller gets a usable index whenever the
// row has parts.
TEST(GroupTimeline, PartAtTable) {
  const TFileItem g = Group3();
  struct {
    Extended Pos;
    int Part;
  } cases[] = {
      {-0.5L, 0}, {0.0L, 0}, {0.29L, 0}, {0.3L, 1} /* end of a part: the next */,
      {0.35L, 1} /* gap: the later part */, {0.7L, 2}, {1.0L, 2}, {1.5L, 2} /* after the last */,
  };
  for (const auto& c : cases) EXPECT_EQ(PartAt(g, c.Pos), c.Part) << double(c.Pos);

  TFileItem overlap;
  overlap.Files = std::make_shared<TFileItemParts>();
  overlap.Files->push_back(MakePart("a", 0.0L, 0.6L));
  overlap.Files->push_back(MakePart("b", 0.5L, 1.0L));
  EXPECT_EQ(PartAt(overlap, 0.55L), 0) << "an overlap goes to the earlier part";

  // With no parts the answer is still 0, not -1, so a caller must check that the row has parts
  // before it uses the index.
  TFileItem none;
  none.Files = std::make_shared<TFileItemParts>();
  EXPECT_EQ(PartAt(none, 0.5L), 0);
  EXPECT_EQ(PartAt(EmptyFileItem, 0.5L), 0);
}

// B spans 0.4..0.7, so half of it is 0.4 + 0.5 * 0.3 = 0.55 of the group, and the way back is
// (0.55 - 0.4) / 0.3 = 0.5.
TEST(GroupTimeline, Conversions) {
  const TFileItem g = Group3();
  const auto& b = g.Part(1);
  EXPECT_NEAR(double(VideoPosToGroupPos(b, 0.5L)), 0.55, 1e-12);
  EXPECT_NEAR(double(TrackPosToGroupPos(b, 1.0L)), 0.7, 1e-12);
  Extended v = -1;
  EXPECT_TRUE(GroupPosToVideoPos(b, 0.55L, v));
  EXPECT_NEAR(double(v), 0.5, 1e-12);
  // (0.1 - 0.4) / 0.3 = -1: the result is not clamped, so the caller can see how far outside the
  // part the position lies.
  EXPECT_FALSE(GroupPosToVideoPos(b, 0.1L, v)) << "outside 0..1 the value is kept, with False";
  EXPECT_NEAR(double(v), -1.0, 1e-12);
  EXPECT_FALSE(GroupPosToTrackPos(b, 0.85L, v));
  EXPECT_NEAR(double(v), 1.5, 1e-12);

  // A part of zero width would mean a division by zero. The conversion returns False and
  // overwrites the 7 with 0, so no old value survives in the output.
  const TFileItemSubitem empty = MakePart("e", 0.5L, 0.5L);
  v = 7;
  EXPECT_FALSE(GroupPosToVideoPos(empty, 0.5L, v));
  EXPECT_EQ(v, 0);

  // The second argument is the index of the open part; -1 yields 0 whatever the position. With a
  // part open the position is a share of the whole row: 0.5 of 100 s is 50000 ms.
  EXPECT_EQ(GroupPosToMs(g, -1, 0.5L), 0) << "no part open";
  EXPECT_EQ(GroupPosToMs(g, 0, 0.5L), 50000);
  EXPECT_EQ(GroupPosToDateTime(g, -1, 0.5L), 0);
  // The shift is a global counted in days, here one hour. It has to go back to 0 below, or later
  // tests in this process would see shifted times.
  DisplayTimeShift = 1.0 / 24;
  EXPECT_NEAR(GroupPosToDateTime(g, 0, 0.5L), 45000.5 + 50.0 / 86400 + 1.0 / 24, 1e-9);
  DisplayTimeShift = 0;

  // The number in brackets counts from 1 and appears only when the row has more than one part. In
  // the one-part row 0.8 lies past the end of A, and the title still falls back to A.
  EXPECT_EQ(PartTitleAt(g, 0.8L), "[3] /c/C.MOV");
  TFileItem one = g;
  one.Files = std::make_shared<TFileItemParts>(TFileItemParts{g.Part(0)});
  EXPECT_EQ(PartTitleAt(one, 0.8L), "/c/A.MOV");
}

// ---- engine logic ----

struct PlayerFixture : ::testing::Test {
  // Declared before Player, so it is destroyed after it: members go in reverse order, and the
  // player works on this engine until its own end.
  TFakeMediaEngine Engine;
  int Ticks = 0;
  int Resizes = 0;
  std::vector<std::string> Messages;
  std::vector<std::pair<std::string, std::int64_t>> Durations;
  std::unique_ptr<TGroupPlayer> Player;

  void SetUp() override {
    // Durations are in units of 100 ns: 30000000 is 3 s and B runs 3.019 s. They need not match
    // the row, where A takes 30 of the 100 s; positions inside a part are scaled by its share.
    Engine.Files = {{"/c/A.MOV", 30000000}, {"/c/B.MOV", 30190000}, {"/c/C.MOV", 30000000}};
    TGroupPlayer::THooks h;
    h.Tick = [this] { ++Ticks; };
    h.ShowMessage = [this](const std::string& m) { Messages.push_back(m); };
    h.SetDuration = [this](const std::string& f, std::int64_t ms) { Durations.emplace_back(f, ms); };
    h.Resize = [this] { ++Resizes; };
    // Into the engine's log, to see what the cursor covers.
    h.BusyCursor = [this](bool On) { Engine.Log.push_back(On ? "cursor busy" : "cursor default"); };
    Player = std::make_unique<TGroupPlayer>(Engine, h);
    Player->Load(Group3(), {});
  }
  // Opened paused at the start, as a single click does.
  void OpenPaused() {
    // With PlayDown false the click opens the part and leaves the graph paused. Clearing the log
    // afterwards lets a test compare exact entries without those of the opening.
    Player->PlayDown = false;
    Player->ButtonPlayClick();
    Engine.Log.clear();
  }
};

TEST_F(PlayerFixture, PlayOpensThePartAtThePosition) {
  Player->PlayDown = true;
  Player->ButtonPlayClick();
  EXPECT_EQ(Player->PartIndex, 0);
  EXPECT_EQ(Engine.State_, TGraphState::Running);
  ASSERT_GE(Engine.Log.size(), 3u);
  EXPECT_EQ(Engine.Log[0], "activate");
  // Entry 1 is the busy cursor, which the hook writes into the same log.
  EXPECT_EQ(Engine.Log[2], "open /c/A.MOV");
}

TEST_F(PlayerFixture, PlayWithNothingLoadedDoesNothing) {
  Player->CloseTrack();
  // Drops what closing the track may have counted, so the 1 below comes from the click alone.
  Resizes = 0;
  Player->ButtonPlayClick();
  EXPECT_TRUE(Engine.Log.empty());
  EXPECT_FALSE(Engine.Active_);
  EXPECT_EQ(Resizes, 1) << "the resize handler runs all the same";
}

TEST_F(PlayerFixture, OpeningAFileShowsTheBusyCursor) {
  Player->PlayDown = false;
  Player->ButtonPlayClick();
  // The order is the point: the cursor turns busy before the file is opened and returns to default
  // only after the graph has reached its paused state, so it covers the whole wait.
  const std::vector<std::string> want{"activate", "cursor busy", "open /c/A.MOV", "pause", "cursor default"};
  // Stops the test if the log is too short, since the range built below would otherwise run past
  // its end.
  ASSERT_GE(Engine.Log.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(Engine.Log.begin(), Engine.Log.begin() + want.size()), want);
  EXPECT_GE(Resizes, 1);
}

TEST_F(PlayerFixture, SeekLeavesAPendingFrameStep) {
  struct {
    const char* Name;
    bool Running;
    bool Pending;
    std::vector<std::string> Log;
  } cases[] = {
      {"paused, step pending: run and pause again", false, true, {"seek 15000000", "run", "pause"}},
      {"paused, no step", false, false, {"seek 15000000"}},
      {"running, step pending: nothing to leave", true, true, {"seek 15000000"}},
  };
  for (const auto& c : cases) {
    OpenPaused();
    if (c.Running) Engine.Run();
    // Moves to 0 first, because a seek to the place where the engine already stands sends nothing.
    // The 0.15 below is half of A's 0.3, thus 15000000 of its 30000000 units.
    Player->SeekTo(0, false, false);
    Engine.Log.clear();
    // A pending step matters only while paused: the short run and pause takes the graph out of the
    // stepping state. A running graph has left it already, so there just the flag is cleared.
    Player->FrameStepPending = c.Pending;
    Player->SeekTo(0.15L, false, false);
    EXPECT_EQ(Engine.Log, c.Log) << c.Name;
    EXPECT_FALSE(Player->FrameStepPending) << c.Name;
    EXPECT_EQ(Engine.State_, c.Running ? TGraphState::Running : TGraphState::Paused) << c.Name;
    // Stopping forgets the row, so it has to be loaded again before the next case can open it.
    Player->ButtonStopClick();
    Player->Load(Group3(), {});
  }
}

TEST_F(PlayerFixture, SeekOutOfRangeOnlyStores) {
  OpenPaused();
  // NaN is neither below 0 nor above 1, so a range check built from those two comparisons alone
  // would let it through. All three values must end the drag and switch Follow on, yet reach
  // neither the engine nor the tick.
  for (Extended pos : {-0.1L, 1.1L, std::numeric_limits<Extended>::quiet_NaN()}) {
    Player->Dragging = true;
    Player->Follow = false;
    Player->SeekTo(pos, true, true);
    EXPECT_FALSE(Player->Dragging);
    EXPECT_TRUE(Player->Follow);
    // NaN is not equal even to itself, so it needs its own check.
    if (std::isnan(pos))
      EXPECT_TRUE(std::isnan(Player->SeekPosition));
    else
      EXPECT_EQ(Player->SeekPosition, pos);
  }
  EXPECT_TRUE(Engine.Log.empty()) << "no open, no seek";
  EXPECT_EQ(Ticks, 0);
}

TEST_F(PlayerFixture, SeekIntoGapOpensTheLaterPartAtItsStart) {
  OpenPaused();
  Player->SeekTo(0.35L, true, false);
  EXPECT_EQ(Player->PartIndex, 1);
  EXPECT_EQ(Engine.Open_, "/c/B.MOV");
  EXPECT_EQ(Engine.State_, TGraphState::Paused) << "the new part opens in the state the graph had";
  // The stored position moves from the asked 0.35 to B's start at 0.4, as the gap holds no picture
  // to show.
  EXPECT_NEAR(double(Player->SeekPosition), 0.4, 1e-12);
  EXPECT_EQ(Ticks, 1);
}

TEST_F(PlayerFixture, SeekToTheSameTargetSendsNoSeek) {
  OpenPaused();
  // The first seek leaves the engine at the target, so the second finds nothing to move. This
  // spares the engine repeated seeks to one place.
  Player->SeekTo(0.15L, false, false);  // half of A: 15000000
  ASSERT_EQ(Engine.Log, std::vector<std::string>{"seek 15000000"});
  Engine.Log.clear();
  Player->SeekTo(0.15L, false, false);
  EXPECT_TRUE(Engine.Log.empty());
}

// Seeks land on the key frame before: the tick after the seek runs once the
// engine settled and shows the picture's moment, not the asked one.
TEST_F(PlayerFixture, TheTickAfterASeekShowsTheKeyFrame) {
  OpenPaused();
  Engine.KeyInterval = 1s;
  Extended shown = -1;
  TGroupPlayer::THooks h;
  // Asks the fixture's Player, as the local one is not declared yet. Both work on the same engine
  // and row with part 0 open, so they give the same position.
  h.Tick = [&] { shown = Player->GetPosition(); };
  TGroupPlayer player(Engine, h);
  player.Load(Group3(), {});
  player.PlayDown = false;
  player.ButtonPlayClick();
  const int settles = Engine.Settles;
  // 0.25 / 0.3 of 3 s is 2.5 s. With key frames 1 s apart the picture lands at 2 s, which is 2 / 3
  // * 0.3 = 0.2 of the group.
  player.SeekTo(0.25L, true, false);  // 2.5 s into A (0..0.3 of the group)
  EXPECT_EQ(Engine.Settles, settles + 1);
  EXPECT_NEAR(double(shown), 0.2, 1e-12) << "A's key frame at 2 s";
  EXPECT_NEAR(double(player.SeekPosition), 0.25, 1e-12) << "the asked moment is kept";
}

TEST_F(PlayerFixture, SeekWhileStoppedWithoutForceOpensNothing) {
  // Loaded, graph never activated: the part stays unopened.
  Player->SeekTo(0.5L, false, false);
  EXPECT_TRUE(Engine.Log.empty());
  // The index already follows the position although no file is open, so a PartIndex of 0 or more
  // does not prove that the engine holds that part.
  EXPECT_EQ(Player->PartIndex, 1);
}

TEST_F(PlayerFixture, RowWithoutPartsOpensNothing) {
  TFileItem row;
  row.Files = std::make_shared<TFileItemParts>();
  row.Summary.Video.FileName = "/c/X.MOV";
  row.Summary.Video.Name = "X";
  Player->Load(row, {});
  Player->PlayDown = true;
  Player->ButtonPlayClick();
  // rfind with start 0 matches only at the front of the entry, so this rejects log lines that
  // begin with "open" and lets others, such as the activation, pass.
  for (const auto& l : Engine.Log) EXPECT_EQ(l.rfind("open", 0), std::string::npos) << l;
}

// The base case is A at 1.5 of 3 s, so 0.5 * 0.3 = 0.15. When the engine cannot tell its position,
// the last seek position, 0.05, is the answer.
TEST(PlaybackDecision, GetPositionTable) {
  const TFileItem g = Group3();
  TPositionInput base;
  base.PausedOrRunning = true;
  base.HasSeeking = true;
  base.QueryOk = true;
  base.PartIndex = 0;
  base.PartCount = 3;
  base.Duration = 3s;
  base.Current = 1500ms;
  base.SeekPosition = 0.05L;
  // In units of 100 ns this is about 33 ms. A position of 2980 ms is 20 ms short of the end and so
  // counts as the end.
  base.EndTolerance = TMediaTime{333333};
  struct Case {
    const char* Name;
    TPositionInput In;
    bool Advance;
    Extended Expect;
  };
  std::vector<Case> cases;
  // Works on a copy of the base input, so a change made for one case cannot leak into the next.
  auto with = [&](auto F) {
    TPositionInput i = base;
    F(i);
    return i;
  };
  cases.push_back({"playing", base, false, 0.15L});
  cases.push_back({"dragging", with([](auto& i) { i.Dragging = true; i.DragPosition = 0.9L; }), false, 0.9L});
  cases.push_back({"stopped", with([](auto& i) { i.PausedOrRunning = false; }), false, 0.05L});
  cases.push_back({"failed query", with([](auto& i) { i.QueryOk = false; }), false, 0.05L});
  cases.push_back({"no seeking", with([](auto& i) { i.HasSeeking = false; }), false, 0.05L});
  // Moving on goes to the next part's start at 0.4, not to A's end at 0.3, so playback skips the
  // gap.
  cases.push_back({"end of a non-last part", with([](auto& i) { i.Current = 3s; }), true, 0.4L});
  cases.push_back({"within a frame of the end", with([](auto& i) { i.Current = 2980ms; }), true, 0.4L});
  // The last position stays 1 ms short of the duration and the tolerance is a single unit, so only
  // the end-of-stream flag can tell that the part is over.
  cases.push_back({"EOS at 3.018 of 3.019 s",
                   with([](auto& i) { i.Duration = 3019ms; i.Current = 3018ms; i.EndTolerance = TMediaTime{1}; i.EosSeen = true; }),
                   true, 0.4L});
  cases.push_back({"end of the last part stays",
                   with([](auto& i) { i.PartIndex = 2; i.Current = 3s; i.EosSeen = true; }), false, 1.0L});
  // Position and duration are both 0 here, which a plain comparison would take for the end and so
  // skip the part.
  cases.push_back({"unknown duration is no end", with([](auto& i) { i.Duration = 0s; i.Current = 0s; }), false, 0.0L});
  for (const auto& c : cases) {
    const TPositionDecision d = DecidePosition(c.In, g);
    EXPECT_EQ(d.Advance, c.Advance) << c.Name;
    EXPECT_NEAR(double(d.Advance ? d.AdvanceTo : d.Position), double(c.Expect), 1e-9) << c.Name;
  }
}

TEST(PlaybackDecision, RateCorrectionSwitch) {
  const TFileItem g = Group3();
  TPositionInput in;
  in.PausedOrRunning = in.HasSeeking = in.QueryOk = true;
  in.PartIndex = 0;
  in.PartCount = 3;
  in.Duration = 3s;
  in.Current = 1s;  // group 0.1
  in.SeekPosition = 0.05L;
  struct {
    double Rate;
    bool Compensate;
    Extended Seek;
    Extended Expect;
  } cases[] = {
      {0.25, true, 0.05L, 0.25L},   // advance 0.05 reported as 0.2
      {1.0, true, 0.05L, 0.1L},     // no correction at rate 1
      {2.0, true, 0.2L, 0.1L},      // at or below the seek position: unchanged
      {2.0, true, 0.05L, 0.075L},
      {2.0, false, 0.05L, 0.1L},    // media time reported as it is
  };
  for (const auto& c : cases) {
    in.Rate = c.Rate;
    in.RateCompensation = c.Compensate;
    in.SeekPosition = c.Seek;
    EXPECT_NEAR(double(DecidePosition(in, g).Position), double(c.Expect), 1e-12) << c.Rate << " " << c.Compensate;
  }
}

TEST_F(PlayerFixture, EndOfPartMovesOnAndLastPartStays) {
  OpenPaused();
  Engine.Run();
  Engine.Current = 2999ms;
  Engine.Eos = true;
  // GetPosition is more than a read: at the end of a part it opens the next one itself. A caller
  // must expect the part index and the engine's file to change under it.
  EXPECT_NEAR(double(Player->GetPosition()), 0.4, 1e-9);
  EXPECT_EQ(Player->PartIndex, 1);
  EXPECT_EQ(Engine.State_, TGraphState::Running) << "the next part plays on";
  Player->SeekTo(0.85L, false, false);
  ASSERT_EQ(Player->PartIndex, 2);
  Engine.Current = 3s;
  Engine.Eos = true;
  EXPECT_NEAR(double(Player->GetPosition()), 1.0, 1e-9);
  EXPECT_EQ(Player->PartIndex, 2);
}

TEST_F(PlayerFixture, MissingDemuxerAndCodecMessages) {
  // A file the fake engine does not know stands for one without a demuxer.
  Engine.Files.erase("/c/B.MOV");
  Engine.Files["/c/C.MOV"] = 30000000;
  Engine.CodecFailures["/c/C.MOV"] = 2;
  OpenPaused();
  Player->SeekTo(0.5L, false, false);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("Splitter not found"), std::string::npos);
  EXPECT_EQ(Messages[0].rfind("Cannot open video file\r\n/c/B.MOV\r\n", 0), 0u);
  Player->SeekTo(0.8L, false, false);
  // One message came from B; the two streams of C that fail add one each.
  ASSERT_EQ(Messages.size(), 3u) << "once per stream that cannot be decoded";
  EXPECT_NE(Messages[2].find("Codec not found"), std::string::npos);
}

TEST_F(PlayerFixture, UnreadablePartTakesTheMeasuredDurationOnce) {
  TFileItem g = Group3();
  g.Part(0).Video.DurationKind = TDurationKind::Unreadable;
  // A second handle on the same list of parts. It shows whether the player writes into the
  // caller's list or into a copy of its own.
  auto shared = g.Files;
  Player->Load(g, {});
  OpenPaused();
  ASSERT_EQ(Durations.size(), 1u);
  EXPECT_EQ(Durations[0], std::make_pair(std::string("/c/A.MOV"), std::int64_t(3000)));
  EXPECT_EQ(Player->LoadedItem.Part(0).Video.DurationKind, TDurationKind::Exact);
  EXPECT_EQ((*shared)[0].Video.DurationKind, TDurationKind::Unreadable)
      << "the file list's parts are not written from here";
  // Leaves A for B and comes back, so A is opened a second time. Its duration is known by then,
  // and the hook must not run again.
  Player->SeekTo(0.5L, false, false);
  Player->SeekTo(0.1L, false, false);
  EXPECT_EQ(Durations.size(), 1u);
}

TEST_F(PlayerFixture, StopForgetsTheRow) {
  OpenPaused();
  Player->ButtonStopClick();
  EXPECT_FALSE(Engine.Active_);
  EXPECT_EQ(Player->PartIndex, -1);
  EXPECT_FALSE(Player->Loaded());
  // Row, part index and position are reset together, so a later click on play has nothing to open
  // until a row is loaded.
  EXPECT_EQ(Player->Position, 0);
}

TEST(PlaybackTexts, Caption) {
  TFileItem g = Group3();
  g.DateTimeText = "01.02.2023 10:00";
  EXPECT_EQ(PlayCaption(g, false), "Kamvor Viewer - A    01.02.2023 10:00");
  g.TrackText = "1.5 km";
  g.SpeedText = "42";
  EXPECT_EQ(PlayCaption(g, false), "Kamvor Viewer - A    01.02.2023 10:00    1.5 km    42km/h");
  // The flag changes only the unit's name. The speed text is used as it stands, so it must already
  // be in the chosen unit.
  EXPECT_EQ(PlayCaption(g, true), "Kamvor Viewer - A    01.02.2023 10:00    1.5 km    42mph");
}

}  // namespace
}  // namespace kamvor
