// The copy's decisions without files being copied: the job's order, the rate,
// the texts of the window and its clock.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "foundation/UnitTranslate.h"
#include "tools/UnitFormCopyThread.h"

namespace kamvor {
namespace {

// Feeds hand-made jobs, views and time points to the copy's helper functions and compares the
// results with literal values. Part and Job build the input of CopyJobFiles, and Sources reduces
// its result to paths, so one comparison covers both order and duplicates. The tables name their
// cases or print their inputs, so a failure in the loop says which row broke. Tests that compare
// translated text run on this fixture, which sets English before each of them, because the
// expected strings are English.
class CopyText_ : public ::testing::Test {
 protected:
  void SetUp() override { InitLanguages("en"); }
};

// Takes a size for the video but not for the GPS file. The totals below therefore come out right
// only if CopyJobFiles uses the given video size and reads the GPS size from disk.
TFileItemSubitem Part(const std::string& video, std::int64_t size, const std::string& gps) {
  TFileItemSubitem p;
  p.Video.FileName = video;
  p.Video.Size = size;
  p.Meta.FileName = gps;
  return p;
}

TFileItem Job(std::vector<TFileItemSubitem> parts) {
  TFileItem j;
  j.Files = std::make_shared<TFileItemParts>(std::move(parts));
  return j;
}

std::vector<std::string> Sources(const std::vector<TCopyFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.Source);
  return out;
}

TEST(CopyJob, OrderSizesAndSharedLog) {
  test::TempDir dir;
  // The sizes 100, 7 and 33 differ so that the total shows which file was counted. Two full parts
  // give 1000 + 100 + 2000 + 7 = 3107. The shared log gives 1 + 2 + 3 + 33 = 39, where counting it
  // for each part would give 105.
  std::string g1 = dir.Touch("c/FILE0001.dat", std::string(100, 'g'));
  std::string g2 = dir.Touch("c/FILE0002.dat", std::string(7, 'g'));
  std::string log = dir.Touch("c/trip 12:00?.log", std::string(33, 'l'));
  struct {
    const char* Name;
    std::vector<TFileItemSubitem> Parts;
    std::vector<std::string> Order;
    std::int64_t Total;
  } cases[] = {
      {"two parts with GPS files",
       {Part("/c/V1.MOV", 1000, g1), Part("/c/V2.MOV", 2000, g2)},
       {"/c/V1.MOV", g1, "/c/V2.MOV", g2},
       3107},
      {"a part without GPS file adds nothing", {Part("/c/V1.MOV", 1000, ""), Part("/c/V2.MOV", 5, g2)},
       {"/c/V1.MOV", "/c/V2.MOV", g2}, 1012},
      {"a trip log shared by parts is copied once",
       {Part("/c/V1.MOV", 1, log), Part("/c/V2.MOV", 2, log), Part("/c/V3.MOV", 3, log)},
       {"/c/V1.MOV", log, "/c/V2.MOV", "/c/V3.MOV"},
       39},
      {"the same part twice", {Part("/c/V1.MOV", 10, g1), Part("/c/V1.MOV", 10, g1)}, {"/c/V1.MOV", g1}, 110},
      {"a missing GPS file counts as empty", {Part("/c/V1.MOV", 10, dir / "gone.dat")},
       {"/c/V1.MOV", dir / "gone.dat"}, 10},
      {"an empty job", {}, {}, 0},
  };
  for (const auto& c : cases) {
    auto files = CopyJobFiles(Job(c.Parts));
    EXPECT_EQ(Sources(files), c.Order) << c.Name;
    std::int64_t total = 0;
    for (const auto& f : files) total += f.Size;
    EXPECT_EQ(total, c.Total) << c.Name;
  }
}

TEST(CopyJob, NameClashesListEachNameOnce) {
  // The extension belongs to the name, so FILE0001.dat does not clash with FILE0001.MOV. Three
  // folders hold FILE0001.MOV, which must give one clash with three sources in job order, not one
  // clash per pair.
  std::vector<TCopyFile> files = {{"/c/100MEDIA/FILE0001.MOV", 1}, {"/c/100MEDIA/FILE0001.dat", 1},
                                  {"/c/101MEDIA/FILE0001.MOV", 1}, {"/c/102MEDIA/FILE0001.MOV", 1},
                                  {"/c/101MEDIA/FILE0002.MOV", 1}};
  auto clashes = CopyNameClashes(files);
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0].Name, "FILE0001.MOV");
  EXPECT_EQ(clashes[0].Sources, (std::vector<std::string>{"/c/100MEDIA/FILE0001.MOV", "/c/101MEDIA/FILE0001.MOV",
                                                          "/c/102MEDIA/FILE0001.MOV"}));
  // The first source of a clashing name stays and the later ones drop out; the order of the rest
  // is unchanged.
  EXPECT_EQ(Sources(WithoutClashes(files)),
            (std::vector<std::string>{"/c/100MEDIA/FILE0001.MOV", "/c/100MEDIA/FILE0001.dat",
                                      "/c/101MEDIA/FILE0002.MOV"}));
  EXPECT_TRUE(CopyNameClashes({{"/a/X", 1}, {"/a/Y", 1}}).empty());
}

TEST(CopyJob, TargetFolderGetsOneSlash) {
  EXPECT_EQ(CopyTargetFolder("/home/u/Videos"), "/home/u/Videos/");
  EXPECT_EQ(CopyTargetFolder("/home/u/Videos/"), "/home/u/Videos/");
  // The root is already a slash and must not become "//".
  EXPECT_EQ(CopyTargetFolder("/"), "/");
}

TEST(CopyRate, Smoothing) {
  const std::int64_t M = 1024 * 1024;
  // The old rate and the new sample are weighed by direction. A fall from 10 to 5 gives 0.2 * 10 +
  // 0.8 * 5 = 6, a rise from 10 to 15 gives 0.5 * 10 + 0.5 * 15 = 12.5. In the last row 0.2 * 1
  // rounds to 0, so the rate can reach zero again.
  struct {
    std::int64_t Rate, Sample, Out;
  } cases[] = {
      {0, 7 * M, 7 * M},            // the first sample is taken as it is
      {10 * M, 5 * M, 6 * M},       // a fall weighs 0.8
      {10 * M, 15 * M, 12 * M + M / 2},  // a rise weighs 0.5
      {10 * M, 10 * M, 10 * M},
      {3, 4, 4},                    // 3.5 rounds half to even
      {5, 4, 4},                    // 0.2 * 5 + 0.8 * 4 = 4.2
      {1, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SmoothRate(c.Rate, c.Sample), c.Out) << c.Rate << " " << c.Sample;
}

TEST_F(CopyText_, LabelsWhileCopying) {
  const std::int64_t M = 1024 * 1024;
  // The file label shows the index plus 1, and an index equal to the count means finished. In the
  // first row 120 of 321 MiB is 37.4%, shown as 37, and the 201 MiB left at 9.5 MiB/s take 21.2 s,
  // shown as 0:00:21. Its total is one byte short of 321 MiB and shows 320, so sizes are cut and
  // not rounded. A rate of 0 leaves speed and time blank, which also avoids a division by zero.
  struct {
    const char* Name;
    TCopyView V;
    TCopyLabels L;
  } cases[] = {
      {"running", {1, 4, 120 * M, 321 * M - 1, 9 * M + M / 2, "/src/FILE0002.MOV", "/t/FILE0002.MOV"},
       {false, "2 / 4  -  /src/FILE0002.MOV", "37%  -  120 Mb / 320 Mb", "9.5 Mbyte/sec", "0:00:21", 37}},
      {"a half rounds to even", {1, 4, 120 * M, 320 * M, 0, "/s", ""},
       {false, "2 / 4  -  /s", "38%  -  120 Mb / 320 Mb", "", "", 38}},
      {"37 percent", {0, 1, 37 * M, 100 * M, 0, "/src/A", ""},
       {false, "1 / 1  -  /src/A", "37%  -  37 Mb / 100 Mb", "", "", 37}},
      {"300 MiB left at 10 MiB/s", {0, 2, 0, 300 * M, 10 * M, "/s", ""},
       {false, "1 / 2  -  /s", "0%  -  0 Mb / 300 Mb", "10.0 Mbyte/sec", "0:00:30", 0}},
      {"a size that was wrong holds P at 100", {0, 1, 50 * M, 10 * M, 10 * M, "/s", ""},
       {false, "1 / 1  -  /s", "100%  -  50 Mb / 10 Mb", "10.0 Mbyte/sec", "0:00:00", 100}},
      {"an empty total", {0, 1, 0, 0, 0, "/s", ""}, {false, "1 / 1  -  /s", "0%  -  0 Mb / 0 Mb", "", "", 0}},
      {"more than a day left", {0, 1, 0, 90000, 1, "/s", ""},
       {false, "1 / 1  -  /s", "0%  -  0 Mb / 0 Mb", "0.0 Mbyte/sec", "25:00:00", 0}},
      {"finished", {4, 4, 320 * M + 5, 320 * M, 10 * M, "/src/G2", "/t/G2"}, {true, "/t/G2", "320 Mb", "", "", 100}},
  };
  for (const auto& c : cases) {
    TCopyLabels l = CopyLabels(c.V);
    EXPECT_EQ(l.Finished, c.L.Finished) << c.Name;
    EXPECT_EQ(l.File, c.L.File) << c.Name;
    EXPECT_EQ(l.Size, c.L.Size) << c.Name;
    EXPECT_EQ(l.Speed, c.L.Speed) << c.Name;
    EXPECT_EQ(l.Remain, c.L.Remain) << c.Name;
    EXPECT_EQ(l.Percent, c.L.Percent) << c.Name;
  }
}

TEST(CopyClock, PauseIsNotCounted) {
  using namespace std::chrono_literals;
  TCopyClock clock;
  // Time points are passed in, so the test covers minutes of pausing without sleeping.
  auto t0 = TCopyClock::TClock::time_point{} + 1000s;
  clock.Start(t0);
  EXPECT_EQ(clock.ElapsedSeconds(t0 + 10s), 10);
  clock.Pause(t0 + 10s);
  EXPECT_EQ(clock.ElapsedSeconds(t0 + 40s), 10);  // frozen
  EXPECT_EQ(clock.ElapsedSeconds(t0 + 70s), 10);
  clock.Resume(t0 + 70s);
  // 75 s have passed since the start and 60 of them were paused, which leaves 15.
  EXPECT_EQ(clock.ElapsedSeconds(t0 + 75s), 15);
  clock.Pause(t0 + 80s);
  clock.Pause(t0 + 90s);  // a second press while paused keeps the first start
  clock.Resume(t0 + 100s);
  // 10 s before the first pause and 10 s between 70 and 80 make 20. If the second press had moved
  // the pause's start to 90, this would be 30.
  EXPECT_EQ(clock.ElapsedSeconds(t0 + 100s), 20);
  EXPECT_EQ(CopyTimeText(clock.ElapsedSeconds(t0 + 100s)), "0:00:20");
  EXPECT_EQ(CopyTimeText(3 * 3600 + 61), "3:01:01");
}

TEST_F(CopyText_, SpaceCheck) {
  test::TempDir dir;
  EXPECT_EQ(CopySpaceProblem(dir.Path.string(), 1), "");
  // 2^62 bytes are 2^42 = 4398046511104 Mb, more than a real disk has free. The message is matched
  // in pieces because the free space differs between machines.
  std::string m = CopySpaceProblem(dir.Path.string(), std::int64_t{1} << 62);
  EXPECT_NE(m.find("Not enough free space in the folder \"" + dir.Path.string() + "\""), std::string::npos) << m;
  EXPECT_NE(m.find("Needed: 4398046511104 Mb, free: "), std::string::npos) << m;
  // A folder whose space cannot be read does not stop the copy here; the copy says why.
  EXPECT_EQ(CopySpaceProblem(dir / "missing", std::int64_t{1} << 62), "");
}

}  // namespace
}  // namespace kamvor
