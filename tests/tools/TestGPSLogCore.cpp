// The GPS log converter's decisions without a window: output names, the checks
// that keep a log and a recording's GPS file from being overwritten or deleted,
// the info and question texts, one conversion and the info loader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <set>
#include <filesystem>
#include <mutex>
#include <thread>

#include "GPSLogTestSupport.h"
#include "TestSupport.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "tools/UnitGPSLogCore.h"

namespace kamvor {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// These tests follow a log from planning to output. PlanGpsLogOutputs turns a log path and the
// chosen writers into a list of paths, each marked to be written or skipped, and ConvertGpsLog
// carries that list out. Deleting derives the same names again, so both sides must agree on how a
// name is built and on which files are protected. The last test covers the loader that fills the
// info columns from its own thread. Most tests work on real files in a temporary folder, since
// hard links, existence and failed writes matter here.
const std::vector<std::string> AllExts = {"kml", "plt", "gpx", "dat"};
// A writer's number is also its place in AllExts: 0 is kml, 1 plt, 2 gpx and 3 dat. The tests
// index plans this way, so the two lists must keep the same order.
const std::vector<int> AllWriters = {0, 1, 2, 3};

// The extension is what follows the last dot of the last path component, unless that dot is the
// name's first character. So "a.tar.log" loses only "log", ".hidden" gains an extension, and "x."
// has its empty one filled in.
TEST(GPSLogOutputPath, ReplacesOnlyTheFileNamesExtension) {
  struct {
    const char* Log;
    const char* Ext;
    const char* Out;
  } cases[] = {
      {"/c/GPS/2013_08_15.log", "kml", "/c/GPS/2013_08_15.kml"},
      {"/c/GPS/2013_08_15.log", "gpx", "/c/GPS/2013_08_15.gpx"},
      {"/c/GPS/track", "kml", "/c/GPS/track.kml"},
      {"/c/a.b/track", "kml", "/c/a.b/track.kml"},  // the dot belongs to the folder
      {".hidden", "kml", ".hidden.kml"},
      {"/c/.hidden", "kml", "/c/.hidden.kml"},
      {"/c/a.tar.log", "plt", "/c/a.tar.plt"},
      {"/c/x.GPX", "gpx", "/c/x.gpx"},
      {"/c/x.", "dat", "/c/x.dat"},
      {"a:b.log", "kml", "a:b.kml"},  // the name is kept as it is
  };
  for (const auto& c : cases) EXPECT_EQ(GpsLogOutputPath(c.Log, c.Ext), c.Out) << c.Log;
}

// On a vfat card "x.GPX" and "x.gpx" are one file, so treating them as different could overwrite
// the log being read. The paths in the table need not exist, and the comparison there rests on the
// names alone.
TEST(GPSLogSameFile, NamesIgnoreAsciiCaseAndLinksShareTheInode) {
  struct {
    const char* A;
    const char* B;
    bool Same;
  } cases[] = {
      {"/c/x.gpx", "/c/x.gpx", true},  {"/c/x.GPX", "/c/x.gpx", true}, {"/c/GPS/X.gpx", "/c/gps/x.GPX", true},
      {"/c/x.gpx", "/c/y.gpx", false}, {"/c/x.gpx", "/d/x.gpx", false},
      {"/c/\xC3\x84.gpx", "/c/\xC3\xA4.gpx", false},  // only ASCII folds
  };
  for (const auto& c : cases) EXPECT_EQ(SameGpsFile(c.A, c.B), c.Same) << c.A << " " << c.B;

  TempDir dir;
  const std::string a = dir.Touch("log.dat"), b = dir / "other-name.dat";
  // A hard link gives one file two unrelated names, which only the inode can reveal.
  ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
  EXPECT_TRUE(SameGpsFile(a, b));
  EXPECT_FALSE(SameGpsFile(a, dir.Touch("third.dat")));
}

TEST(GPSLogFileSet, ByNameIgnoringCaseOrByInode) {
  TempDir dir;
  const std::string side = dir.Touch("GPS/FILE0001.dat"), link = dir / "GPS/linked.dat";
  ASSERT_EQ(::link(side.c_str(), link.c_str()), 0);
  // "later.log" does not exist, so it can match by name only. The empty entry must match nothing,
  // not even an empty path, as the last case checks.
  const TGpsFileSet set{side, dir / "GPS/later.log", ""};
  struct {
    std::string Path;
    bool In;
  } cases[] = {{side, true},  {dir / "gps/file0001.DAT", true}, {link, true}, {dir / "GPS/LATER.LOG", true},
               {dir / "GPS/FILE0002.dat", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(set.Contains(c.Path), c.In) << c.Path;
  EXPECT_FALSE(TGpsFileSet().Contains(side));
}

// The format that would land on the log itself is skipped while the other three are still written.
// For "x.gpx" that is index 2, and for "x.Dat" it is index 3 despite the capital.
TEST(GPSLogPlan, ALogIsNeverItsOwnOutput) {
  struct {
    const char* Log;
    TGpsLogOutputKind Kinds[4];
  } cases[] = {
      {"x.gpx", {TGpsLogOutputKind::Write, TGpsLogOutputKind::Write, TGpsLogOutputKind::SkipSelf, TGpsLogOutputKind::Write}},
      {"x.GPX", {TGpsLogOutputKind::Write, TGpsLogOutputKind::Write, TGpsLogOutputKind::SkipSelf, TGpsLogOutputKind::Write}},
      {"x.Dat", {TGpsLogOutputKind::Write, TGpsLogOutputKind::Write, TGpsLogOutputKind::Write, TGpsLogOutputKind::SkipSelf}},
      {"x.plt", {TGpsLogOutputKind::Write, TGpsLogOutputKind::SkipSelf, TGpsLogOutputKind::Write, TGpsLogOutputKind::Write}},
      {"x.log", {TGpsLogOutputKind::Write, TGpsLogOutputKind::Write, TGpsLogOutputKind::Write, TGpsLogOutputKind::Write}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // None of these logs exists in the folder, so the match with the log has to work from the
    // name.
    const auto plan = PlanGpsLogOutputs(dir / c.Log, AllWriters, AllExts, {});
    ASSERT_EQ(plan.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plan[i].Kind, c.Kinds[i]) << c.Log << " -> " << AllExts[i];
  }
  // Only the checked writers, in list order; Exists tells what is there.
  dir.Touch("y.kml");
  const auto plan = PlanGpsLogOutputs(dir / "y.log", {0, 2}, AllExts, {});
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].Path, dir / "y.kml");
  EXPECT_TRUE(plan[0].Exists);
  // Writer carries the number of the chosen writer and not the position in the plan, which is 1
  // here.
  EXPECT_EQ(plan[1].Writer, 2);
  EXPECT_FALSE(plan[1].Exists);
}

// FILE0001.dat is both the recording's GPS file and the name that converting FILE0001.log to dat
// would produce. Converting must not replace it, and deleting the log must not take it along as a
// converted file.
TEST(GPSLogPlan, ARecordingsGpsFileIsNeverWrittenNorDeleted) {
  TempDir dir;
  const std::string log = dir.Touch("GPS/FILE0001.log", test::DodLogText(5));
  const std::string side = dir.Touch("GPS/FILE0001.dat", "side file");
  // The second spelling exists nowhere on a case-sensitive file system, so it protects the file
  // through the name comparison and not the inode.
  for (const std::string& listed : {side, dir / "gps/file0001.DAT"}) {
    const auto plan = PlanGpsLogOutputs(log, AllWriters, AllExts, {listed});
    EXPECT_EQ(plan[3].Kind, TGpsLogOutputKind::SkipProtected) << listed;
    EXPECT_EQ(plan[0].Kind, TGpsLogOutputKind::Write);
    // The only file next to the log with a derived name is the protected one, so nothing is left
    // to delete.
    EXPECT_EQ(GpsLogDerivedFiles(log, AllExts, {listed}), std::vector<std::string>{}) << listed;
  }
  dir.Touch("GPS/FILE0001.kml");
  const auto failures = DeleteGpsLogFiles(log, AllExts, {side}, {side});
  // A protected file met among the derived names is passed over quietly. It counts as a failure
  // only when it is the listed log itself, as below.
  EXPECT_TRUE(failures.empty());
  EXPECT_FALSE(fs::exists(log));
  EXPECT_FALSE(fs::exists(dir / "GPS/FILE0001.kml"));
  EXPECT_EQ(test::FileBytes(side), "side file");
  // A recording's GPS file listed as a log itself stays, and says why.
  const auto kept = DeleteGpsLogFiles(side, AllExts, {side}, {side});
  // The single entry is the refusal for side itself, which GpsLogKept tells apart from a failed
  // deletion.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(GpsLogKept(kept, side));
  EXPECT_TRUE(fs::exists(side));
}

// Deleting has no record of earlier conversions. It builds the names again from the log's path and
// the extensions, so this would fail if the rule differed from the one for outputs.
TEST(GPSLogDelete, FindsEveryConvertedFileAgain) {
  TempDir dir;
  for (const char* base : {"2013_08_15", "track", "a:b"}) {
    // "track" has no extension and its outputs get one appended; the other two are logs whose
    // extension is replaced. The colon must survive in "a:b".
    const std::string log = std::string(base) == "track" ? dir.Touch(base) : dir.Touch(std::string(base) + ".log");
    for (const std::string& e : AllExts) dir.Touch(std::string(base) + "." + e);
    // The .txt file shares the base name but is not among the extensions, so it must outlive the
    // deletion.
    dir.Touch(std::string(base) + ".txt", "keep");
    EXPECT_EQ(GpsLogDerivedFiles(log, AllExts, {}).size(), 4u) << base;
    EXPECT_TRUE(DeleteGpsLogFiles(log, AllExts, {}, {}).empty());
    for (const std::string& e : AllExts) EXPECT_FALSE(fs::exists(dir / (std::string(base) + "." + e))) << base << e;
    EXPECT_FALSE(fs::exists(log));
    EXPECT_TRUE(fs::exists(dir / (std::string(base) + ".txt")));
  }
  // A log that has gone is no failure; its derived names are no files.
  EXPECT_TRUE(DeleteGpsLogFiles(dir / "gone.log", AllExts, {}, {}).empty());
  // "x.gpx": its own GPX name is the log, deleted once as the log.
  const std::string gpx = dir.Touch("x.gpx");
  dir.Touch("x.kml");
  EXPECT_EQ(GpsLogDerivedFiles(gpx, AllExts, {}), std::vector<std::string>{dir / "x.kml"});
}

TEST(GPSLogTexts, InfoColumns) {
  TTrackTextFormat format;
  // A TDateTime span is counted in days, so 86400 turns it into seconds. Rounding removes the
  // small error of the fraction. The stub keeps the expected text free of the system's time
  // format.
  format.DurationText = [](TDateTime Span) { return "span " + std::to_string(std::llround(Span * 86400)); };
  struct {
    Extended Metres;
    bool British;
    const char* Length;
  } cases[] = {{16093.44L, true, "10.0"}, {16093.44L, false, "16.1"}, {0, false, "0.0"}, {0, true, "0.0"},
               {1609.344L, true, "1.0"},  {50, false, "0.1"},         {49, false, "0.0"}};
  // 16093.44 m is 10 miles of 1609.344 m, or 16.09 km, shown as 16.1. The last two rows sit on
  // either side of the rounding step: 50 m is 0.05 km and shows 0.1, while 49 m shows 0.0.
  for (const auto& c : cases) EXPECT_EQ(GpsLogLengthText(c.Metres, c.British), c.Length) << double(c.Metres);

  TempDir dir;
  const auto track = TMovingInfo::LoadFromFile(test::WriteDodLog(dir / "t.log", 61), false);
  ASSERT_TRUE(track);
  const auto texts = GpsLogInfoTexts(track.get(), false, format);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "61");
  // 61 points one second apart span 60 seconds.
  EXPECT_EQ(texts[1], "span 60");
  EXPECT_EQ(texts[2], GpsLogLengthText(track->GetLength(), false));
  // A track that could not be loaded gives a single text in place of three, so a caller must not
  // index the duration or length without checking the size.
  EXPECT_EQ(GpsLogInfoTexts(nullptr, true, format), std::vector<std::string>{"error"});
  // The long time format of the system (C locale here).
  EXPECT_EQ(GpsLogInfoTexts(track.get(), false)[1], "00:01:00");

  InitLanguages("en");
  EXPECT_EQ(GpsLogLengthHeader(false), "Track, km");
  EXPECT_EQ(GpsLogLengthHeader(true), "Track, miles");
}

TEST(GPSLogTexts, QuestionsNameWhatTheyTouch) {
  InitLanguages("en");
  EXPECT_EQ(GpsLogDeleteOneQuestion("/c/a.log", {"/c/a.kml", "/c/a.gpx"}),
            "Are you sure to full delete file\n/c/a.log\n/c/a.kml\n/c/a.gpx ?");
  EXPECT_EQ(GpsLogDeleteOneQuestion("/c/a.log", {}), "Are you sure to full delete file\n/c/a.log ?");

  std::vector<std::string> logs;
  // With 23 logs, numbers 0 to 19 are listed and a line of dots stands for the other three. The
  // count above the list is still the full 23, so the user knows how much will go.
  for (int i = 0; i < 23; ++i) logs.push_back("/c/" + std::to_string(i) + ".log");
  const std::string all = GpsLogDeleteAllQuestion(logs);
  EXPECT_EQ(all.rfind("Are you sure to delete ALL gps log files?\n\nCount: 23\n/c/0.log\n", 0), 0u) << all;
  EXPECT_NE(all.find("/c/19.log\n...\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("/c/20.log"), std::string::npos);
  EXPECT_EQ(GpsLogDeleteAllQuestion({}), "Are you sure to delete ALL gps log files?\n\nCount: 0\n");

  EXPECT_EQ(GpsLogReplaceQuestion({"/c/trip.gpx"}), "File already exists:\n/c/trip.gpx\n\nDo you want to replace it?");
  EXPECT_EQ(GpsLogDeleteFailureText({{"/c/a.log", "Read-only file system"}, {"/c/a.kml", "Permission denied"}}),
            "/c/a.log: Read-only file system\n/c/a.kml: Permission denied");
}

TEST(GPSLogConvert, WritesEveryFormatAndKeepsTheLog) {
  TempDir dir;
  const std::string log = test::WriteDodLog(dir / "x.log", 30);
  const auto plan = PlanGpsLogOutputs(log, AllWriters, AllExts, {});
  // With no callback nothing is asked, and each output planned as Write is written even where a
  // file already exists.
  const auto r = ConvertGpsLog(log, plan, GpsWriters(), nullptr);
  EXPECT_TRUE(r.Loaded);
  ASSERT_EQ(r.Written.size(), 4u);
  for (const std::string e : {"plt", "gpx", "dat"}) {  // KML is written only
    TTrackInfo back;
    // Reading the files back shows that they are usable tracks with all 30 points, which their
    // mere existence would not.
    EXPECT_TRUE(ReadGpsInfoFile(ReadFileText(dir / ("x." + e)), dir / ("x." + e), back)) << e;
    EXPECT_EQ(back.Items.size(), 30u) << e;
  }
  // "x.gpx" into all four: the GPX is skipped and the input stays as it was.
  const std::string gpx = dir / "x.gpx";
  const std::string before = test::FileBytes(gpx);
  const auto r2 = ConvertGpsLog(gpx, PlanGpsLogOutputs(gpx, AllWriters, AllExts, {}), GpsWriters(), nullptr);
  EXPECT_TRUE(r2.Loaded);
  // The kml, plt and dat files from the first conversion are replaced, and only the gpx is left
  // out.
  EXPECT_EQ(r2.Written.size(), 3u);
  EXPECT_EQ(test::FileBytes(gpx), before);
}

TEST(GPSLogConvert, BadInputWritesNothing) {
  TempDir dir;
  const std::string junk = dir.Touch("junk.log", "not a log at all\n");
  auto r = ConvertGpsLog(junk, PlanGpsLogOutputs(junk, AllWriters, AllExts, {}), GpsWriters(), nullptr);
  // Loaded and Missing are separate answers: junk is there but cannot be read as a track, while
  // the second log is not there at all.
  EXPECT_FALSE(r.Loaded);
  EXPECT_FALSE(r.Missing);
  EXPECT_TRUE(r.Written.empty());
  r = ConvertGpsLog(dir / "gone.log", PlanGpsLogOutputs(dir / "gone.log", AllWriters, AllExts, {}), GpsWriters(), nullptr);
  EXPECT_TRUE(r.Missing);
  // Makes sure that the folder is not empty, since the loop below would pass without checking
  // anything if it were.
  EXPECT_EQ(fs::directory_iterator(dir.Path) == fs::directory_iterator(), false);
  for (const auto& e : fs::directory_iterator(dir.Path)) EXPECT_EQ(e.path().filename(), "junk.log");

  // A refused output (the user said No) is not touched.
  const std::string log = test::WriteDodLog(dir / "trip.log", 5);
  const std::string mine = dir.Touch("trip.gpx", "my own trip");
  // The callback stands for the user's answer and returns true to write. It refuses what already
  // exists, so trip.gpx stays and the other three are made.
  r = ConvertGpsLog(log, PlanGpsLogOutputs(log, AllWriters, AllExts, {}), GpsWriters(),
                    [](const TGpsLogOutput& O) { return !O.Exists; });
  EXPECT_EQ(r.Written.size(), 3u);
  EXPECT_EQ(test::FileBytes(mine), "my own trip");
}

TEST(GPSLogConvert, AWriteFailureNamesTheFileAndLeavesNothingPartial) {
  TempDir dir;
  const std::string log = test::WriteDodLog(dir / "x.log", 5);
  auto plan = PlanGpsLogOutputs(log, AllWriters, AllExts, {});
  plan[2].Path = dir / "no-such-folder/x.gpx";  // the third output cannot be made
  std::string message;
  // The exception is caught here because the test needs its text, which must name both the path
  // and the system's reason.
  try {
    ConvertGpsLog(log, plan, GpsWriters(), nullptr);
  } catch (const std::exception& E) {
    message = E.what();
  }
  EXPECT_NE(message.find(dir / "no-such-folder/x.gpx"), std::string::npos) << message;
  EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path)) names.insert(e.path().filename());
  // The outputs are made in plan order: kml and plt were finished before the gpx failed and are
  // kept, and dat was never started. A leftover temporary file would show up as an extra name.
  EXPECT_EQ(names, (std::set<std::string>{"x.log", "x.kml", "x.plt"}));
}

TEST(GPSLogInfoLoader, LoadsInOrderOffTheCallersThread) {
  TempDir dir;
  // Good and bad logs are mixed so that a failed one cannot stop the queue or shift the results of
  // those after it.
  const std::vector<std::string> paths = {test::WriteDodLog(dir / "a.log", 10), dir / "missing.log",
                                          dir.Touch("junk.log", "junk"), test::WriteDodLog(dir / "b.log", 3)};
  std::mutex lock;
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  std::set<std::thread::id> threads;
  {
    // The callback runs on the loader's thread, so the shared containers are guarded. They are
    // declared before the loader and so outlive it.
    TGpsLogInfoLoader loader([&](const std::string& P, const std::vector<std::string>& T) {
      std::lock_guard<std::mutex> g(lock);
      got.emplace_back(P, T);
      threads.insert(std::this_thread::get_id());
    });
    for (const auto& p : paths) loader.Request(p, true);
    // Waits at most about 2.5 seconds, so a stuck loader fails the next check instead of hanging
    // the test.
    for (int i = 0; i < 500 && loader.Pending() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(loader.Pending(), 0);
  }
  // Read without the mutex, which relies on the loader being destroyed at the end of the block and
  // calling back no more.
  ASSERT_EQ(got.size(), 4u);
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(got[i].first, paths[i]);
  EXPECT_EQ(got[0].second.at(0), "10");
  EXPECT_EQ(got[1].second, std::vector<std::string>{"error"});
  EXPECT_EQ(got[2].second, std::vector<std::string>{"error"});
  EXPECT_EQ(got[3].second.at(0), "3");
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

  // A file over the size limit (sparse here) is not read.
  const std::string huge = dir / "huge.log";
  // Starts as a copy of a log that loaded above, so the error below points to the size and not to
  // the first bytes.
  fs::copy_file(paths[0], huge);
  // One byte over the limit is the smallest length to be refused. Growing the file this way adds a
  // hole and not real data where the file system allows it.
  fs::resize_file(huge, GpsFileSizeLimit + 1);
  std::vector<std::string> hugeTexts;
  {
    TGpsLogInfoLoader loader([&](const std::string&, const std::vector<std::string>& T) { hugeTexts = T; });
    loader.Request(huge, false);
    for (int i = 0; i < 500 && loader.Pending() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(hugeTexts, std::vector<std::string>{"error"});

  // Destroyed with requests queued: it stops without running them all.
  TGpsLogInfoLoader busy([](const std::string&, const std::vector<std::string>&) {});
  // The loader is declared after dir and so is destroyed first, which means its thread is done
  // before the folder is removed.
  for (int i = 0; i < 100; ++i) busy.Request(paths[0], false);
}

}  // namespace
}  // namespace kamvor
