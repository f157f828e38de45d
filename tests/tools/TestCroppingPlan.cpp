// The cutting window's decisions: edits, part plan, names and the side text.
#include <gtest/gtest.h>

#include <cstdio>

#include "tools/UnitCroppingPlan.h"

using namespace kamvor;

namespace {

// Checks the decisions behind cutting a piece out of a recording, without opening a window or a
// video. A range typed as two fractions of the row's timeline is clamped, then laid over the parts
// of the row to decide which are kept and how much of each is cut. The same row and range also
// give the start and finish times, the proposed file name and the text stored beside the video.
// Row supplies the input for the plan, time and side text tests, with made-up paths.
const TDateTime kStart = EncodeDateTime(2026, 3, 7, 14, 0, 0);
// One minute as a fraction of a day, the unit TDateTime counts in.
constexpr double kMin = 1.0 / 1440;

// A row of parts given as (video start, video end) on its timeline; the track
// spans the video. The row lasts Minutes from 14:00:00.
TFileItem Row(const std::vector<std::pair<Extended, Extended>>& Spans, double Minutes = 10,
              const std::string& Name = "FILE0012") {
  TFileItem item;
  item.Files = std::make_shared<TFileItemParts>();
  for (std::size_t i = 0; i < Spans.size(); ++i) {
    TFileItemSubitem p;
    p.Video.FileName = "/m/DCIM/part" + std::to_string(i + 1) + ".mov";
    p.Video.StartPos = Spans[i].first;
    p.Video.EndPos = Spans[i].second;
    // Track and video get the same span, so a difference between the ranges planned for them
    // cannot come from the input.
    p.Meta.StartPos = Spans[i].first;
    p.Meta.EndPos = Spans[i].second;
    item.Files->push_back(p);
  }
  item.Summary.Video.Name = Name;
  item.Summary.Video.Started = kStart;
  item.Summary.Video.Finished = kStart + Minutes * kMin;
  return item;
}

// Also handed to DefaultCropName as its time formatter. It writes colons while the expected names
// show dashes, so the replacement has to happen in DefaultCropName.
std::string HmsText(TDateTime T) {
  TDateTimeParts p = DecodeDateTime(T);
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
  return b;
}

}  // namespace

TEST(CroppingPlan, EditsAreReadClampedAndNeverRewritten) {
  struct Case {
    const char *A, *B;
    Extended StartPos, FinishPos;
  } cases[] = {
      {"0.25", "0.75", 0.25L, 0.75L}, {"1,5", "1", 1, 1},     {"0.6", "0.2", 0.6L, 0.6L}, {"abc", "abc", 0, 1},
      {"-3", "7", 0, 1},              {"", "", 0, 1},         {"0.000000", "1.000000", 0, 1},
      {"nan", "inf", 0, 1},
  };
  for (const Case& c : cases) {
    TCropRange r = CropRangeFromEdits(c.A, c.B);
    EXPECT_NEAR(double(r.StartPos), double(c.StartPos), 1e-12) << c.A << " " << c.B;
    EXPECT_NEAR(double(r.FinishPos), double(c.FinishPos), 1e-12) << c.A << " " << c.B;
  }
}

TEST(CroppingPlan, PartsOfAGroupWithAGap) {
  // Three parts, a gap between the first and the second.
  TFileItem row = Row({{0, 0.3L}, {0.4L, 0.7L}, {0.7L, 1}});
  // For 0.15..0.85 the first part is entered at 0.15 / 0.3 = 0.5 and the last is left at (0.85 -
  // 0.7) / 0.3 = 0.5. For 0.35..0.6 only the middle part overlaps, and it ends at (0.6 - 0.4) /
  // 0.3 = 2/3. A range that merely touches the edges of parts keeps nothing.
  struct Case {
    Extended A, B;
    std::vector<bool> Skipped;
    std::vector<std::pair<Extended, Extended>> V;  // VA, VB of each part kept
  } cases[] = {
      {0.15L, 0.85L, {false, false, false}, {{0.5L, 1}, {0, 1}, {0, 0.5L}}},
      {0.35L, 0.6L, {true, false, true}, {{0, 2 / 3.0L}}},
      {0.32L, 0.38L, {true, true, true}, {}},  // inside the gap
      {0, 1, {false, false, false}, {{0, 1}, {0, 1}, {0, 1}}},
      {0.3L, 0.4L, {true, true, true}, {}},  // the gap exactly
  };
  for (const Case& c : cases) {
    auto plan = PlanCrop(row, {c.A, c.B});
    ASSERT_EQ(plan.size(), 3u);
    // Counted apart from i because V lists kept parts only: in the second case plan[1] is compared
    // with V[0].
    std::size_t kept = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(plan[i].Skipped, c.Skipped[i]) << c.A << ".." << c.B << " part " << i;
      if (plan[i].Skipped) continue;
      ASSERT_LT(kept, c.V.size());
      EXPECT_NEAR(double(plan[i].VA), double(c.V[kept].first), 1e-9) << c.A << ".." << c.B << " part " << i;
      EXPECT_NEAR(double(plan[i].VB), double(c.V[kept].second), 1e-9) << c.A << ".." << c.B << " part " << i;
      ++kept;
    }
    EXPECT_EQ(kept, c.V.size());
    // Filled with the plan position of each kept part, which is the way back from a cut part to
    // its plan entry once the skipped ones are gone.
    std::vector<std::size_t> index;
    auto parts = CutPartsOf(plan, &index);
    EXPECT_EQ(parts.size(), c.V.size());
    for (std::size_t k = 0; k < parts.size(); ++k) EXPECT_EQ(parts[k].FileName, plan[index[k]].FileName);
  }
  auto plan = PlanCrop(row, {0.15L, 0.85L});
  EXPECT_EQ(plan[1].Caption, "[2 / 3] /m/DCIM/part2.mov");
  EXPECT_LT(plan[0].TA, 1);
  EXPECT_GT(plan[2].TB, 0);
  // The track range stays unclamped.
  EXPECT_NEAR(double(plan[1].TA), (0.15 - 0.4) / 0.3, 1e-9);
  // One part: the path alone.
  EXPECT_EQ(PlanCrop(Row({{0, 1}}), {0.2L, 0.4L})[0].Caption, "/m/DCIM/part1.mov");
}

TEST(CroppingPlan, DefaultNameAndTimes) {
  TFileItem row = Row({{0, 1}});
  // The row lasts 600 s, so 187 / 600 and 270 / 600 fall on 14:03:07 and 14:04:30.
  TCropRange r{(3 * 60 + 7) / 600.0L, (4 * 60 + 30) / 600.0L};
  struct Case {
    std::string Folder;
    double Shift;
    std::string Name;
  } cases[] = {
      {"/home/u/Videos/cuts", 0, "/home/u/Videos/cuts/Fragment of FILE0012 (14-03-07 - 14-04-30).mov"},
      {"/home/u/Videos/cuts/", 0, "/home/u/Videos/cuts/Fragment of FILE0012 (14-03-07 - 14-04-30).mov"},
      {"/media/u/DISK:1", 0, "/media/u/DISK:1/Fragment of FILE0012 (14-03-07 - 14-04-30).mov"},
      {"/tmp", 3.0 / 24, "/tmp/Fragment of FILE0012 (17-03-07 - 17-04-30).mov"},
      {"", 0, "Fragment of FILE0012 (14-03-07 - 14-04-30).mov"},
  };
  for (const Case& c : cases) {
    // The global is set as well as the argument to show that CropTimesOf ignores it: with 3 / 24
    // the times stay at 14 h, while the name reads 17 h.
    DisplayTimeShift = c.Shift;
    TCropTimes t = CropTimesOf(row, r);
    // The file times never carry the shown zone.
    EXPECT_EQ(HmsText(t.Start), "14:03:07");
    EXPECT_EQ(HmsText(t.Finish), "14:04:30");
    EXPECT_EQ(DefaultCropName(c.Folder, "FILE0012", t, c.Shift, HmsText), c.Name);
  }
  // The shift is global, so it is put back before the remaining checks and later tests.
  DisplayTimeShift = 0;
  TCropTimes t = CropTimesOf(row, r);
  // In the recording's name ':' and '/' become '-' and '?' becomes '_'. The folder is left as it
  // is, as the DISK:1 case shows.
  EXPECT_EQ(DefaultCropName("/m", "a:b/c?", t, 0, HmsText), "/m/Fragment of a-b-c_ (14-03-07 - 14-04-30).mov");
  // A row without times: both stay 0 (nothing to give the files).
  TFileItem none = Row({{0, 1}});
  none.Summary.Video.Started = none.Summary.Video.Finished = 0;
  TCropTimes z = CropTimesOf(none, r);
  EXPECT_EQ(z.Start, 0);
  EXPECT_EQ(z.Finish, 0);
}

TEST(CroppingPlan, OutputAndSideNames) {
  struct Case {
    const char *In, *Output, *Side, *Folder;
  } cases[] = {
      {"/v/x.mov", "/v/x.mov", "/v/x.dat", "/v"},         {"/v/x.MOV", "/v/x.MOV", "/v/x.dat", "/v"},
      {"/v/x", "/v/x", "/v/x.dat", "/v"},                 {"/v/x.dat", "/v/x.dat.mov", "/v/x.dat.dat", "/v"},
      {"/v/x.DaT", "/v/x.DaT.mov", "/v/x.DaT.dat", "/v"}, {"/v.d/x", "/v.d/x", "/v.d/x.dat", "/v.d"},
      {"/v/.hidden", "/v/.hidden", "/v/.hidden.dat", "/v"}, {"x.mov", "x.mov", "x.dat", ""},
  };
  // The side file swaps .mov, in either case, for .dat. An output ending in .dat would clash with
  // its own side file, so it gains .mov and the side becomes x.dat.dat. A dot in a folder or at
  // the start of a name does not begin an extension.
  for (const Case& c : cases) {
    TCropNames n = CropNamesOf(c.In);
    EXPECT_EQ(n.Output, c.Output) << c.In;
    EXPECT_EQ(n.Side, c.Side) << c.In;
    EXPECT_EQ(CropFolderOf(n.Output), c.Folder) << c.In;
  }
}

TEST(CroppingPlan, SideTextHasOneBlockPerPartWithATrack) {
  TFileItem row = Row({{0, 1 / 3.0L}, {1 / 3.0L, 2 / 3.0L}, {2 / 3.0L, 1}}, 3);
  auto track = [](int Minute) {
    auto t = std::make_unique<TMovingInfo>();
    // One point a second with both ends included, so 61 points, the last one on the start of the
    // next minute.
    for (int s = 0; s <= 60; ++s) {
      TGpsPoint g;
      g.Time = kStart + Minute * kMin + s / 86400.0;
      g.Longitude = 30 + Minute + s * 1e-4;
      g.Latitude = 60;
      g.Speed = 36;
      g.Course = 0;
      t->Points.push_back(g);
    }
    t->FinishTrack(true);
    return t;
  };
  // These own the tracks; the cases hold raw pointers to them, so they must outlive the last
  // CropSideText call.
  auto t0 = track(0), t2 = track(2);
  TCropRange r{0.5L / 3, 2.5L / 3};  // 30 s into part 1 .. 30 s into part 3
  auto plan = PlanCrop(row, r);
  std::vector<std::size_t> index;
  auto parts = CutPartsOf(plan, &index);
  ASSERT_EQ(parts.size(), 3u);
  std::vector<TCutPartReport> cut;
  // All three parts are kept here, so positions in cut, index and plan coincide.
  for (std::size_t k = 0; k < 3; ++k) {
    TCutPartReport rep;
    rep.Index = k;
    rep.Samples = 10;
    rep.SourceSeconds = 60;
    rep.ActualStart = k == 0 ? 20 : 0;  // the key frame at 20 s, before A at 30 s
    cut.push_back(rep);
  }
  auto count = [](const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  struct Case {
    std::vector<const TMovingInfo*> Tracks;
    std::size_t Separators;
  } cases[] = {
      {{t0.get(), t0.get(), t2.get()}, 2},
      {{t0.get(), nullptr, t2.get()}, 1},  // a part without a track adds nothing
      {{nullptr, nullptr, t2.get()}, 0},
  };
  for (const Case& c : cases) {
    std::string text = CropSideText(row, plan, c.Tracks, cut, index);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(count(text, "[B]\r\n"), c.Separators);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_NE(text.rfind("[B]", 0), 0u) << "no separator before the first block";
  }
  EXPECT_EQ(CropSideText(row, plan, {nullptr, nullptr, nullptr}, cut, index), "");
  // The first block starts at A' (20 s), not at A (30 s).
  std::string first = CropSideText(row, plan, {t0.get(), nullptr, nullptr}, cut, index);
  // Only the first part's report differs between the two calls, so the difference in length comes
  // from where that block starts. Comparing sizes keeps the check free of the exact text format.
  std::string fromA = CropSideText(row, plan, {t0.get(), nullptr, nullptr},
                                   {TCutPartReport{0, "", false, "", 0, 0, 10}, cut[1], cut[2]}, index);
  EXPECT_GT(first.size(), fromA.size());
}
