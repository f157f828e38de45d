// The file list: naming, analysis of recordings on a generated card tree, GPS
// log association, the search filter, summaries, column texts, sorting, locks,
// deletion and the GPS and time operations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "FileManagerFixtures.h"
#include "TestSupport.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "gps/UnitMovingInfo.h"
#include "recordings/UnitFileManager.h"

using namespace kamvor;
using namespace kamvor::test;
namespace fs = std::filesystem;

namespace {

// Times are in days; the tests add seconds as multiples of this.
constexpr double kSec = 1.0 / 86400;
const TDateTime kDay = EncodeDateTime(2024, 5, 6);

// Counts the notifications of a manager. The callback holds a pointer to the counter, so the
// counter has to outlive the manager; the count is atomic so that a call from another thread is
// counted correctly.
struct Counter {
  std::atomic<int> Calls{0};
  TFileManager::TNotifyEvent Event() {
    return [this] { ++Calls; };
  }
};

// A manager without a search, with its unit words set.
struct ListFixture : ::testing::Test {
  // Declared before the manager and so destroyed after it, which keeps the callback's pointer
  // valid to the end.
  Counter Notes;
  std::unique_ptr<TFileManager> FM;
  void SetUp() override {
    InitLanguages("en");
    InitGpsConverters();
    // The language is set before the manager is made and its unit words are read. The count is
    // cleared last, so a test sees just the notifications it causes itself.
    FM = TFileManager::Create(false, Notes.Event());
    FM->WaitFor();
    FM->RefreshTexts();
    Notes.Calls = 0;
  }
  // A one-part row with the given times (days) and duration.
  int AddRow(const std::string& Path, TDateTime Start, TDateTime End, TDurationKind Kind = TDurationKind::Exact) {
    TDirEntry e;
    e.Size = 1000;
    const int i = FM->NewItem(Path, &e);
    // A reference into the list holds until the next row is added, since growing the vector may
    // move its rows.
    TFileItem& r = FM->Items[static_cast<std::size_t>(i)];
    TFileItemVideo& v = r.Part(0).Video;
    v.Started = Start;
    v.Finished = End;
    // Days turned into milliseconds: 60 seconds give 60000. Rounding matters, because a difference
    // of two day numbers is seldom exact.
    v.Duration = std::llround((End - Start) * 86400000.0);
    v.DurationKind = Kind;
    // The summary and column texts come from the parts, so they are built after the times have
    // been put in.
    FM->BuildSummary(r);
    return i;
  }
  // Gives -1 when the path is not listed, so check it before using it as an index. Rows change
  // places when the list is sorted, and looking a row up by its path avoids a stale number.
  int RowOf(const std::string& Path) { return FM->FindByFileName(Path); }
};

}  // namespace

// ---- names and file times -------------------------------------------------------------

TEST(FileManagerNames, DisplayNameRules) {
  // Six digits after an upper-case FI turn into the last four, a dot and the first two: 012345
  // gives 2345.01. All zeros, letters, lower case or a seventh digit leave the name as it is. A
  // fragment loses its prefix and its time range; the mark "(fr)" follows a FILE name after a
  // space and another name without one.
  struct Case {
    const char* File;
    const char* Name;
  } cases[] = {
      {"/c/FI000123.MOV", "FILE0123.00"},
      {"/c/FI012345.MOV", "FILE2345.01"},
      {"/c/FIabcdef.MOV", "FIabcdef"},
      {"/c/FI000000.MOV", "FI000000"},
      {"/c/fi012345.MOV", "fi012345"},
      {"/c/FI0123456.MOV", "FI0123456"},
      {"/c/Fragment of FILE0012 (10-31-05 - 10-32-40).mov", "FILE0012 (fr)"},
      {"/c/fragment of trip.mov", "trip(fr)"},
      {"/c/FILE0001.MOV", "FILE0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayName(c.File), c.Name) << c.File;
}

TEST(FileManagerNames, TrailingNumber) {
  // The number is read back from the end of the name, with one dot allowed as a decimal point.
  // Without digits, or with two dots as in "x1.2.3", the answer is -1.
  EXPECT_EQ(TrailingNumber("FILE0012"), 12);
  EXPECT_EQ(TrailingNumber("A03"), 3);
  EXPECT_EQ(TrailingNumber("trip"), -1);
  EXPECT_NEAR(static_cast<double>(TrailingNumber("FILE2345.01")), 2345.01, 1e-9);
  EXPECT_EQ(TrailingNumber("x1.2.3"), -1);
}

TEST_F(ListFixture, NewItemTimeRules) {
  const TDateTime t = kDay + 10.0 / 24;
  // The creation time counts as the start if it lies before the last write and by no more than 4
  // hours, which is 1/6 of a day. The difference is then an estimated duration: 125 seconds give
  // 125000 ms. Otherwise the start stays 0 and the duration -1.
  struct Case {
    TDateTime Created, Modified;
    TDateTime Started;
    long long Duration;
    TDurationKind Kind;
  } cases[] = {
      {t, t + 125 * kSec, t, 125000, TDurationKind::Estimated},
      {t, t, 0, -1, TDurationKind::Unknown},                         // not before the write
      {t + kSec, t, 0, -1, TDurationKind::Unknown},                  // after it
      {t, t + 1.0 / 6 + kSec, 0, -1, TDurationKind::Unknown},        // more than 4 h before
      {0, t, 0, -1, TDurationKind::Unknown},                         // no creation time
  };
  for (const Case& c : cases) {
    TDirEntry e;
    e.Size = 5;
    e.Created = c.Created;
    e.Modified = c.Modified;
    const int i = FM->NewItem("/c/F" + std::to_string(FM->Items.size()) + ".MOV", &e);
    // The summary is read without a call of BuildSummary: NewItem has to fill it from the file's
    // entry by itself.
    const TFileItemVideo& v = FM->Items[static_cast<std::size_t>(i)].Summary.Video;
    EXPECT_NEAR(v.Started, c.Started, 1e-9);
    EXPECT_EQ(v.Duration, c.Duration);
    EXPECT_EQ(v.DurationKind, c.Kind);
    EXPECT_EQ(v.Size, 5);
  }
}

TEST_F(ListFixture, GpsLogStartFromSize) {
  const TDateTime t = kDay + 0.5;
  // Only the first entry has a creation time that can serve as the start. The second was created
  // after its last write and the third three days before it, so both starts are counted back from
  // the write time by the size.
  TDirEntry ordered{5800, false, t - 0.1, t};
  TDirEntry unordered{5800, false, t + 0.1, t};
  TDirEntry tooLong{5800, false, t - 3, t};
  FM->AddGpsLog("/c/GPS/a.log", ordered);
  FM->AddGpsLog("/c/GPS/b.log", unordered);
  FM->AddGpsLog("/c/GPS/c.log", tooLong);
  ASSERT_EQ(FM->GpsLogCount, 3);
  EXPECT_NEAR(FM->GpsLogs[0].Started, t - 0.1, 1e-9);
  EXPECT_NEAR(FM->GpsLogs[1].Started, t - 200 * kSec, 1e-9);  // 5800 div 58 = 100 lines of 2 s
  EXPECT_NEAR(FM->GpsLogs[2].Started, t - 200 * kSec, 1e-9);
}

// ---- analysis on a card tree -------------------------------------------------------------

TEST_F(ListFixture, AnalysisOfACardTree) {
  REQUIRE_FFMPEG();
  TempDir d;
  const std::string media = d / "card/DCIM/100MEDIA/";
  const TDateTime t0 = kDay + 10.0 / 24;
  // FILE0001: its .dat beside it; a 3 s header against a 2 s track: the video takes the track's times.
  CopyFile(Clip(3), media + "FILE0001.MOV");
  // Fixes are one second apart, so three of them make a track of 2 seconds.
  WriteText(media + "FILE0001.dat", DatText(t0, 3));
  SetModified(media + "FILE0001.MOV", t0 + 3 * kSec);
  // FILE0002: upper-case .DAT in the GPS folder; the track lies wholly after the video.
  CopyFile(Clip(3), media + "FILE0002.MOV");
  WriteText(media + "GPS/FILE0002.DAT", DatText(t0 + 600 * kSec, 20));
  // The write time puts the video's end at 303 seconds, while the track runs from 600 to 619. With
  // no overlap the video is moved as a whole.
  SetModified(media + "FILE0002.MOV", t0 + 303 * kSec);
  // FILE0003: a single fix is no track.
  CopyFile(Clip(3), media + "FILE0003.MOV");
  WriteText(media + "FILE0003.dat", DatText(t0, 1));
  // A file that is no MOV. Its write time lies before its birth time, so the file
  // times give no duration estimate either (a write that took a millisecond would).
  WriteText(media + "BROKEN.MOV", std::string(3000, 'z'));
  SetModified(media + "BROKEN.MOV", t0);

  // The results are read straight after this call, so it has to finish the analysis before it
  // returns.
  EXPECT_TRUE(FM->AddFolder(d / "card"));
  EXPECT_EQ(FM->Items.size(), 4u);
  EXPECT_EQ(FM->DataFileCount, 3);  // the search collects .dat paths from every folder
  EXPECT_EQ(FM->GetStatus(), "");

  const TFileItem one = FM->GetItem(RowOf(media + "FILE0001.MOV"));
  const TFileItemSubitem& a = one.Part(0);
  EXPECT_EQ(a.Video.DurationKind, TDurationKind::Exact);
  // The duration still comes from the movie header and is compared with a separate probe of the
  // file. The track changes the start and finish below, not this value.
  EXPECT_EQ(a.Video.Duration, ProbeMs(media + "FILE0001.MOV"));
  EXPECT_EQ(a.Video.Width, 160);
  EXPECT_EQ(a.Video.Height, 120);
  EXPECT_EQ(a.Meta.FileName, media + "FILE0001.dat");
  EXPECT_TRUE(a.Meta.HasTrack);
  EXPECT_EQ(a.Meta.GpsPoints, 3);
  EXPECT_NEAR(a.Video.Started, t0, 1e-7);
  EXPECT_NEAR(a.Video.Finished, t0 + 2 * kSec, 1e-7);
  EXPECT_EQ(one.DurationText, "0:03");
  EXPECT_EQ(one.PictureText, "160x120");

  const TFileItemSubitem b = FM->GetItem(RowOf(media + "FILE0002.MOV")).Part(0);
  EXPECT_EQ(b.Meta.FileName, media + "GPS/FILE0002.DAT");
  EXPECT_NEAR(b.Video.Finished, t0 + 619 * kSec, 1e-7);  // moved to end with the track
  // The move keeps the length of 3 seconds; only the position on the time line comes from the
  // track.
  EXPECT_NEAR(b.Video.Finished - b.Video.Started, 3 * kSec, 1e-7);

  const TFileItemSubitem c = FM->GetItem(RowOf(media + "FILE0003.MOV")).Part(0);
  EXPECT_EQ(c.Meta.FileName, "");
  // A rejected side file takes its times with it. A start left behind would look like GPS data in
  // later steps.
  EXPECT_EQ(c.Meta.Started, 0);
  EXPECT_EQ(c.Video.DurationKind, TDurationKind::Exact);

  const TFileItem broken = FM->GetItem(RowOf(media + "BROKEN.MOV"));
  EXPECT_EQ(broken.Summary.Video.DurationKind, TDurationKind::Unreadable);
  EXPECT_EQ(broken.DurationText, "?");
  TFileManager::TListItem li;
  // The index goes in before the call: FillListItem reads it to choose the row and writes the
  // texts and images into the same object.
  li.Index = RowOf(media + "BROKEN.MOV");
  FM->FillListItem(li);
  // The first sub-item is the duration, and image 3 marks one whose header could not be read.
  EXPECT_EQ(li.SubItemImages[0], 3);
}

TEST_F(ListFixture, HevcRecordingHasItsExactDuration) {
  REQUIRE_FFMPEG();
  TempDir d;
  const std::string f = d / "FILE0009.MOV";
  CopyFile(Clip(2, "libx265"), f);
  TFileItem item;
  // AddFile puts the row in the list and hands a copy of it back through the second argument, so
  // the checks below need no lookup.
  FM->AddFile(f, item);
  ASSERT_EQ(item.PartCount(), 1u);
  EXPECT_EQ(item.Summary.Video.DurationKind, TDurationKind::Exact);
  EXPECT_EQ(item.Summary.Video.Duration, ProbeMs(f));
  EXPECT_EQ(item.PictureText, "160x120");
  // One file added makes one notification. The repeated call further down leaves the count at 1,
  // so a file listed already causes no redraw.
  EXPECT_EQ(Notes.Calls, 1);
  FM->AddFile(f, item);  // listed already: nothing happens
  EXPECT_EQ(Notes.Calls, 1);
  EXPECT_EQ(FM->Items.size(), 1u);
  FM->AddFile(d / "missing.MOV", item);
  EXPECT_EQ(FM->Items.size(), 1u);
}

TEST_F(ListFixture, UnreadableHeaderKeepsAnEstimate) {
  TempDir d;
  const std::string f = d.Touch("X.MOV", "not a movie");
  TFileItem row;
  // The row is built by hand and never enters the list; ReadMovHeader works on the row it is
  // given.
  row.Files = std::make_shared<TFileItemParts>(1);
  TFileItemVideo& v = row.Part(0).Video;
  v.FileName = f;
  v.Finished = kDay + 0.5;
  v.Duration = 60000;
  v.DurationKind = TDurationKind::Estimated;
  FM->ReadMovHeader(row);
  EXPECT_EQ(v.DurationKind, TDurationKind::Unreadable);
  EXPECT_EQ(v.Duration, 60000);
  // The start was not set before the call. It is counted back from the finish by the estimate that
  // was kept: noon less 60 seconds is 11:59.
  EXPECT_NEAR(v.Started, kDay + 0.5 - 60 * kSec, 1e-9);  // ms turned into days
}

TEST_F(ListFixture, FitTimesToGpsTable) {
  const TDateTime t = kDay + 10.0 / 24;
  // A track of nearly the same length gives both its ends to the video: 604 seconds against 600.
  // One wholly outside moves the video to end with it, so 60 seconds ending at 3700 start at 3640.
  // An overlapping track of another length, 100 seconds against 600, changes nothing.
  struct Case {
    const char* What;
    TDateTime VS, VF, MS, MF;
    TDateTime ExpS, ExpF;
  } cases[] = {
      {"10 min header, 10:04 track", t, t + 600 * kSec, t + 30 * kSec, t + 634 * kSec, t + 30 * kSec, t + 634 * kSec},
      {"track wholly after", t, t + 60 * kSec, t + 3600 * kSec, t + 3700 * kSec, t + 3640 * kSec, t + 3700 * kSec},
      {"track wholly before", t, t + 60 * kSec, t - 500 * kSec, t - 300 * kSec, t - 360 * kSec, t - 300 * kSec},
      {"overlap, other length", t, t + 600 * kSec, t + 300 * kSec, t + 400 * kSec, t, t + 600 * kSec},
  };
  for (const Case& c : cases) {
    TFileItem row;
    row.Files = std::make_shared<TFileItemParts>(1);
    TFileItemSubitem& p = row.Part(0);
    p.Video.Started = c.VS;
    p.Video.Finished = c.VF;
    // One millisecond matches none of the spans above, so the expected results show that the
    // lengths are taken from Started and Finished.
    p.Video.Duration = 1;
    p.Meta.Started = c.MS;
    p.Meta.Finished = c.MF;
    FM->FitTimesToGps(row);
    EXPECT_NEAR(p.Video.Started, c.ExpS, 1e-9) << c.What;
    EXPECT_NEAR(p.Video.Finished, c.ExpF, 1e-9) << c.What;
  }
}

TEST_F(ListFixture, AssociateGpsLogs) {
  TempDir d;
  const TDateTime t = kDay + 10.0 / 24;
  // A log covering the first recording most, another the second; the third has its own file.
  const std::string logA = d / "GPS/a.log", logB = d / "GPS/b.log", logC = d / "GPS/c.log";
  WriteText(logA, LogText(t - 10 * kSec, 80));
  WriteText(logB, LogText(t + 100 * kSec, 80));
  WriteText(logC, LogText(t + 100 * kSec, 80));  // the same span as b: b wins the tie
  const std::string own = d / "own.dat";
  WriteText(own, DatText(t + 200 * kSec, 30));
  // The entries carry the spans by which logs and videos are matched: the first log covers -10 to
  // 70 seconds, the next two 100 to 180.
  FM->AddGpsLog(logA, TDirEntry{100, false, t - 10 * kSec, t + 70 * kSec});
  FM->AddGpsLog(logB, TDirEntry{100, false, t + 100 * kSec, t + 180 * kSec});
  FM->AddGpsLog(logC, TDirEntry{100, false, t + 100 * kSec, t + 180 * kSec});
  FM->AddGpsLog(d / "GPS/late.log", TDirEntry{100, false, t + 5000 * kSec, t + 6000 * kSec});
  const int r1 = AddRow(d / "V1.MOV", t, t + 60 * kSec);
  const int r2 = AddRow(d / "V2.MOV", t + 120 * kSec, t + 170 * kSec);
  // This row runs from 150 to 229 seconds and shares 30 seconds with the second log, but it gets
  // its own file below before the logs are handed out.
  const int r3 = AddRow(d / "V3.MOV", t + 150 * kSec, t + 229 * kSec);
  FM->Items[static_cast<std::size_t>(r3)].Part(0).Meta.FileName = own;
  FM->Items[static_cast<std::size_t>(r3)].Part(0).Meta.SideFile = true;
  // At 9000 seconds it lies beyond the last log, which ends at 6000, so it stays without GPS data.
  const int r4 = AddRow(d / "V4.MOV", t + 9000 * kSec, t + 9060 * kSec);
  FM->AssociateGpsLogs();
  const TFileItemSubitem p1 = FM->GetItem(r1).Part(0), p2 = FM->GetItem(r2).Part(0), p3 = FM->GetItem(r3).Part(0),
                         p4 = FM->GetItem(r4).Part(0);
  EXPECT_EQ(p1.Meta.FileName, logA);
  // A log tied by time is not a side file. The difference matters on deletion, where a side file
  // goes with its video and a shared log stays.
  EXPECT_FALSE(p1.Meta.SideFile);
  EXPECT_EQ(p1.GpsLog.FileName, "");
  EXPECT_TRUE(p1.Meta.HasTrack);  // analysed again with the log
  EXPECT_EQ(p2.Meta.FileName, logB);
  EXPECT_EQ(p3.Meta.FileName, own);  // keeps its own file
  // A part with its own GPS file does not lose it to a log. The log that overlaps it is noted in a
  // field of its own.
  EXPECT_EQ(p3.GpsLog.FileName, logB);
  EXPECT_EQ(p4.Meta.FileName, "");
  EXPECT_EQ(p4.GpsLog.FileName, "");
}

// ---- the search --------------------------------------------------------------------------------

TEST_F(ListFixture, ScanFolderFilter) {
  TempDir d;
  const std::string c = d / "card";
  d.Touch("card/DCIM/100MEDIA/A.MOV");
  d.Touch("card/DCIM/100MEDIA/b.mp4");
  d.Touch("card/DCIM/100MEDIA/c.txt");
  d.Touch("card/GPS/trip.log");
  d.Touch("card/gpslogs/Trip2.LOG");
  d.Touch("card/Video/video.log");
  d.Touch("card/NANDLOG/sys.log");
  d.Touch("card/x/y/z/D3.MOV");      // depth 3: searched
  d.Touch("card/x/y/z/w/D4.MOV");    // depth 4: not
  d.Touch("card/x/y/z/w/D4.dat");
  d.Touch("card/.hidden/H.MOV");     // hidden folders are searched
  d.Touch("card/.Trash-0/files/T.MOV");
  d.Touch("card/Desk/top/K.MOV");    // the desktop, below a root
  d.Touch("card/other/E.dat");
  d.Touch("outside/O.MOV");          // reached only through a folder link
  // These links lead back into the card itself. A walk that followed them without remembering real
  // folders would list the same videos again or not end.
  fs::create_directory_symlink(c, c + "/loop");
  fs::create_directory_symlink(c + "/x", c + "/DCIM/link");
  fs::create_directory_symlink(d / "outside", c + "/out");
  fs::create_symlink(c + "/DCIM/100MEDIA/A.MOV", c + "/L.MOV");  // a link to a file counts

  // The automatic search leaves out the desktop, folder links and other file
  // systems; a folder added by hand is walked through links (each folder once,
  // under its real path), desktop included.
  struct Case {
    const char* What;
    bool ByHand;
    std::vector<std::string> Videos;
  } cases[] = {
      {"automatic search", false,
       {"/.hidden/H.MOV", "/DCIM/100MEDIA/A.MOV", "/DCIM/100MEDIA/b.mp4", "/L.MOV", "/x/y/z/D3.MOV"}},
      {"added by hand", true,
       {"/.hidden/H.MOV", "/DCIM/100MEDIA/A.MOV", "/DCIM/100MEDIA/b.mp4", "/Desk/top/K.MOV", "/L.MOV",
        "/x/y/z/D3.MOV", "<outside>/O.MOV"}},
  };
  for (const Case& k : cases) {
    // The desktop comes from the context given at creation.
    TFileManagerOptions o;
    o.Context = TSearchContext{};
    o.Context->Desktop = c + "/Desk/top";
    auto fm = TFileManager::Create(false, nullptr, o);
    if (k.ByHand)
      EXPECT_TRUE(fm->AddFolder(c));
    else
      fm->ScanFolder(c, 0);
    std::vector<std::string> names;
    for (const TFileItem& r : fm->Items) {
      const std::string f = r.Summary.Video.FileName;
      // Videos on the card are compared without the temporary path. A file found through the
      // outward link is listed under its real path, which does not start with the card's, and gets
      // a mark instead.
      names.push_back(f.rfind(c + "/", 0) == 0 ? f.substr(c.size()) : "<outside>" + f.substr((d / "outside").size()));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, k.Videos) << k.What;
    std::vector<std::string> logs;
    fm->GetGpsLogNames(logs);
    std::sort(logs.begin(), logs.end());
    // Logs count in the two folders whose names begin with GPS in either case. The .log files in
    // Video and NANDLOG are left out.
    EXPECT_EQ(logs, (std::vector<std::string>{c + "/GPS/trip.log", c + "/gpslogs/Trip2.LOG"})) << k.What;
    // One .dat is expected, since the other lies in a folder of depth 4, which is not searched.
    EXPECT_EQ(fm->DataFileCount, 1) << k.What;
    EXPECT_EQ(fm->DataFiles[0], c + "/other/E.dat") << k.What;
    // A second scan adds nothing, neither rows nor the side files it collects.
    if (k.ByHand)
      EXPECT_FALSE(fm->AddFolder(c));
    else
      fm->ScanFolder(c, 0);
    // The second pass finds the same files and must recognise them by path. AddFolder returns
    // false here because it has nothing new to add.
    EXPECT_EQ(fm->Items.size(), k.Videos.size()) << k.What;
    fm->GetGpsLogNames(logs);
    EXPECT_EQ(logs.size(), 2u) << k.What;
    EXPECT_EQ(fm->DataFileCount, 1) << k.What;
  }
}

TEST(FileManagerRoots, RootPolicy) {
  TSearchContext c;
  c.Home = "/home/u";
  c.Desktop = "/home/u/Desktop";
  c.CurrentMountRoot = "/";
  // The order is working folder, program folder, DCIM on the current mount, then cards. Home, its
  // ancestors, the desktop and system folders are dropped. Paths are compared with a closing
  // slash, so one card written in two ways counts once, and Desktop2 is not taken for something
  // below Desktop.
  struct Case {
    const char* What;
    std::string Cwd, Prog, Mount;
    bool Network;
    std::vector<std::string> Cards;
    std::vector<std::string> Roots;
  } cases[] = {
      {"menu start: home", "/home/u", "/usr/bin", "/", false, {}, {"/DCIM/"}},
      {"cwd equals program folder", "/srv/rec", "/srv/rec/", "/", false, {}, {"/srv/rec/", "/DCIM/"}},
      {"cards, a card twice", "/srv/rec", "/opt/kamvor", "/srv", false, {"/media/u/CARD", "/media/u/CARD/"},
       {"/srv/rec/", "/srv/DCIM/", "/media/u/CARD/"}},
      {"network: no DCIM", "/net/share", "/home/u/bin", "/net", true, {}, {"/net/share/", "/home/u/bin/"}},
      {"desktop and below", "/home/u/Desktop/x", "/home/u/Desktop", "/", false, {}, {"/DCIM/"}},
      {"root and ancestors of home", "/", "/home", "/", false, {}, {"/DCIM/"}},
      {"a Desktop2 is not the desktop", "/home/u/Desktop2", "/usr/lib/x", "/", false, {}, {"/home/u/Desktop2/", "/DCIM/"}},
  };
  for (const Case& k : cases) {
    // One context serves all cases, so each field that varies is set again in each round; a list
    // of cards left from an earlier case would add roots to the next.
    c.CurrentDir = k.Cwd;
    c.ProgramDir = k.Prog;
    c.CurrentMountRoot = k.Mount;
    c.CurrentOnNetwork = k.Network;
    c.Cards = k.Cards;
    EXPECT_EQ(SearchRootsOf(c), k.Roots) << k.What;
  }
}

// ---- texts --------------------------------------------------------------------------------------

TEST_F(ListFixture, ColumnTexts) {
  // Sizes are in units of 1048576 bytes, rounded, with a backquote between thousands:
  // 1,500,000,000 gives 1`431. Track lengths and speeds show fewer decimals as they grow. The
  // decimals are chosen before rounding, so 99.96 becomes "100.0" while 120.4 becomes "120". An
  // unknown kind, or a duration of zero or less, shows as a question mark.
  struct Case {
    long long Size;
    double Track, Speed;
    long long Duration;
    TDurationKind Kind;
    bool British;
    const char *SizeText, *TrackText, *SpeedText, *DurationText;
  } cases[] = {
      {1'500'000'000, 1500, 47.24, 125000, TDurationKind::Estimated, false, "1`431", "1.50km", "47.2", "~2:05"},
      {900'000, 35200, 120.4, 125000, TDurationKind::Exact, false, "1", "35.2km", "120", "2:05"},
      {-1, 150400, -1, 125000, TDurationKind::Unreadable, false, "", "150km", "", "2:05"},
      {15'000'000'000'000, 0, 0, -1, TDurationKind::Exact, false, "14305`115", "", "", "?"},
      {0, 35200, 160.9344, 3'725'000, TDurationKind::Unknown, true, "0", "21.9mi", "100", "?"},
      {2'000'000, 2000, 99.96, 0, TDurationKind::Exact, false, "2", "2.00km", "100.0", "?"},
  };
  for (const Case& c : cases) {
    // The units are a setting of the whole process which BuildSummary reads while it makes the
    // texts, so it has to be set before that call.
    BritishUnits = c.British;
    TFileItem row;
    row.Files = std::make_shared<TFileItemParts>(1);
    TFileItemSubitem& p = row.Part(0);
    p.Video.Size = c.Size;
    p.Video.Duration = c.Duration;
    p.Video.DurationKind = c.Kind;
    p.Meta.TrackLength = c.Track;
    p.Meta.AvgSpeed = c.Speed;
    FM->BuildSummary(row);
    EXPECT_EQ(row.SizeText, c.SizeText);
    EXPECT_EQ(row.TrackText, c.TrackText);
    EXPECT_EQ(row.SpeedText, c.SpeedText);
    EXPECT_EQ(row.DurationText, c.DurationText);
    EXPECT_EQ(row.PictureText, "");
  }
  // Put back because later tests in the same process expect metric units.
  BritishUnits = false;
}

TEST_F(ListFixture, DateTimeText) {
  const TDateTime today = EncodeDateTime(2024, 5, 6, 12, 0, 0);
  // The setter returns the provider it replaces. A fixed day makes "today" and "yesterday"
  // independent of the clock, and the old provider goes back at the end.
  auto oldToday = SetTodayProvider([today] { return today; });
  auto oldDate = SetShortDateFormat([](TDateTime D) {
    const TDateTimeParts p = DecodeDateTime(D);
    return IntToStr2(p.Day) + "." + IntToStr2(p.Month) + "." + std::to_string(p.Year);
  });
  // The time is shifted and rounded to the minute first, and the day is compared afterwards. 4 May
  // 23:59:40 becomes 5 May 00:00 and so reads as yesterday, while 20 seconds earlier it keeps its
  // date. With a shift of two hours, 23:58 on 5 May is 01:58 today.
  struct Case {
    TDateTime Started;
    double Shift;
    const char* Text;
  } cases[] = {
      {EncodeDateTime(2024, 5, 6, 14, 5, 0), 0, "today 14:05"},
      {EncodeDateTime(2024, 5, 5, 23, 58, 0), 0, "yesterday 23:58"},
      {EncodeDateTime(2024, 5, 5, 23, 58, 0), 2.0 / 24, "today 01:58"},
      {EncodeDateTime(2024, 5, 4, 23, 59, 40), 0, "yesterday 00:00"},  // rounded as a whole
      {EncodeDateTime(2024, 5, 4, 23, 59, 20), 0, "04.05.2024 23:59"},
      {EncodeDateTime(2023, 12, 31, 8, 0, 0), 0, "31.12.2023 08:00"},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    DisplayTimeShift = c.Shift;
    TFileItem row;
    row.Files = std::make_shared<TFileItemParts>(1);
    row.Part(0).Video.Started = c.Started;
    row.Part(0).Video.Finished = c.Started + 0.001;
    FM->BuildSummary(row);
    EXPECT_EQ(row.DateTimeText, c.Text);
  }
  DisplayTimeShift = 0;
  // Both providers are global, so leaving them in place would freeze the day and the date format
  // for later tests.
  SetTodayProvider(oldToday);
  SetShortDateFormat(oldDate);
}

TEST_F(ListFixture, RussianUnitWords) {
  CurrentLanguage = 1;
  // The manager keeps its own copies of the unit words. A change of language reaches them through
  // this call, which is also why it is repeated after switching back.
  FM->RefreshTexts();
  EXPECT_EQ(FM->KmText, "км");
  EXPECT_EQ(FM->MiText, "ми");  // two letters, not two bytes
  CurrentLanguage = 0;
  FM->RefreshTexts();
  EXPECT_EQ(FM->MiText, "mi");
}

TEST_F(ListFixture, StatusRow) {
  FM->Status = "Searching - /media/u/CARD/";
  // An empty list with a status counts as one row, so that the text has a place to appear. With
  // rows in the list the count is theirs, and the status takes the place of the first row's other
  // columns while its name stays.
  EXPECT_EQ(FM->GetCount(), 1);
  TFileManager::TListItem li;
  FM->FillListItem(li);
  EXPECT_EQ(li.Caption, "");
  ASSERT_EQ(li.SubItems.size(), 1u);
  EXPECT_EQ(li.SubItems[0], ". . . Searching - /media/u/CARD/ . . .");
  AddRow("/c/FILE0001.MOV", kDay, kDay + 0.01);
  AddRow("/c/FILE0009.MOV", kDay + 0.5, kDay + 0.51);
  EXPECT_EQ(FM->GetCount(), 2);
  TFileManager::TListItem first;
  FM->FillListItem(first);
  EXPECT_EQ(first.Caption, "FILE0001");
  EXPECT_EQ(first.SubItems[0], ". . . Searching - /media/u/CARD/ . . .");
  FM->Status.clear();
  TFileManager::TListItem row;
  FM->FillListItem(row);
  ASSERT_EQ(row.SubItems.size(), 7u);
  // The row lasts 0.01 day, which is 864 seconds or 14:24.
  EXPECT_EQ(row.SubItems[0], "14:24");
  EXPECT_EQ(row.SubItems[4], "/c/FILE0001.MOV");
  TFileManager::TListItem outside;
  outside.Index = 5;
  // An index past the end leaves the item as it was: no texts and no failure, for a view that may
  // ask while the list shrinks.
  FM->FillListItem(outside);
  EXPECT_TRUE(outside.SubItems.empty());
}

// ---- summaries of groups -------------------------------------------------------------------------

TEST_F(ListFixture, NameCompaction) {
  // Names whose numbers follow each other are drawn together, and the end of a run is shown as a
  // plain whole number: A03 gives 3, and FILE2345.02 gives 2345. A jump starts a new entry, so 2
  // and 5 stay apart. Of two neighbours that both lack a number the first stands for both.
  struct Case {
    std::vector<std::string> Names;
    const char* Summary;
  } cases[] = {
      {{"A01", "A02", "A03", "B"}, "A01-3, B"},
      {{"FILE0001", "FILE0002", "FILE0005"}, "FILE0001-2, FILE0005"},
      {{"trip", "home"}, "trip"},
      {{"FILE2345.01", "FILE2345.02"}, "FILE2345.01-2345"},
      {{"FILE0001", "FILE0003", "FILE0004"}, "FILE0001, FILE0003-4"},
  };
  for (const Case& c : cases) {
    TFileItem row;
    row.Files = std::make_shared<TFileItemParts>();
    for (std::size_t i = 0; i < c.Names.size(); ++i) {
      TFileItemSubitem p;
      p.Video.Name = c.Names[i];
      // Starts rise with the index because BuildSummary sorts the parts by time; otherwise the
      // names would be compacted in another order.
      p.Video.Started = kDay + 0.01 * static_cast<double>(i + 1);
      p.Video.Finished = p.Video.Started + 0.005;
      row.Files->push_back(p);
    }
    FM->BuildSummary(row);
    EXPECT_EQ(row.Summary.Video.Name, c.Summary);
  }
}

TEST_F(ListFixture, GroupSummary) {
  TFileItem row;
  row.Files = std::make_shared<TFileItemParts>(3);
  const TDateTime t = kDay + 0.5;
  // Given out of order: the summary sorts the parts by start.
  const TDateTime starts[] = {t + 200 * kSec, t, t + 100 * kSec};
  for (int i = 0; i < 3; ++i) {
    TFileItemSubitem& p = row.Part(static_cast<std::size_t>(i));
    p.Video.FileName = "/c/F" + std::to_string(i) + ".MOV";
    p.Video.Name = "F" + std::to_string(i);
    p.Video.Started = starts[i];
    p.Video.Finished = starts[i] + 90 * kSec;
    p.Video.Duration = 90000;
    p.Video.Size = 100;
    // Gives 1920 for F1 and 640 for the other two. F1 is the widest and also the earliest, so the
    // expected summary width fits both.
    p.Video.Width = 640 + 1280 * (i == 1);
    p.Video.Height = 480;
    p.Video.DurationKind = i == 2 ? TDurationKind::Estimated : TDurationKind::Exact;
    p.Video.Locked = i == 0;
  }
  // Two parts with their own tracks, one without.
  row.Part(0).Meta = {"/c/F0.dat", true, 2000, 40, 90, 0, starts[0], starts[0] + 90 * kSec};
  row.Part(1).Meta = {"/c/F1.dat", true, 1000, 60, 90, 0, starts[1], starts[1] + 90 * kSec};
  row.Part(1).Video.Size = -1;
  FM->BuildSummary(row);
  const TFileItemSubitem& s = row.Summary;
  EXPECT_EQ(row.Part(0).Video.Name, "F1");
  EXPECT_EQ(s.Video.FileName, "/c/F1.MOV, /c/F2.MOV, /c/F0.MOV");
  EXPECT_EQ(s.Video.Size, 199);  // an unknown size is added as -1
  // The sum of three times 90 seconds, not the 290 seconds from the first start to the last
  // finish: the gaps are not footage.
  EXPECT_EQ(s.Video.Duration, 270000);
  // One estimated part is enough to make the whole group's duration an estimate.
  EXPECT_EQ(s.Video.DurationKind, TDurationKind::Estimated);
  // 2 stands for a group locked in part; with the three parts locked it is 1, as the end of the
  // test shows.
  EXPECT_EQ(s.Video.Locked, 2);
  EXPECT_EQ(s.Video.Width, 1920);
  EXPECT_NEAR(s.Video.Started, t, 1e-9);
  EXPECT_NEAR(s.Video.Finished, t + 290 * kSec, 1e-9);
  EXPECT_EQ(s.Meta.FileName, "/c/F1.dat, /c/F0.dat");
  EXPECT_NEAR(static_cast<double>(s.Meta.TrackLength), 3000, 1e-9);
  // The average is the whole length over the whole time, 3000 / (50 + 16.67) = 45. A plain mean of
  // 40 and 60 would give 50 and overrate the short, fast part.
  EXPECT_NEAR(static_cast<double>(s.Meta.AvgSpeed), 3000.0 / (2000.0 / 40 + 1000.0 / 60), 1e-9);
  EXPECT_EQ(s.Meta.GpsPoints, 180);
  // Positions are shares of the group's span of 290 seconds: the second part begins at 100, about
  // 0.34, and the last one ends at 1.
  EXPECT_NEAR(static_cast<double>(row.Part(1).Video.StartPos), 100.0 / 290, 1e-9);
  EXPECT_NEAR(static_cast<double>(row.Part(2).Video.EndPos), 1, 1e-9);
  EXPECT_LT(row.Part(1).Meta.StartPos, -1000);  // no GPS data: far outside the row
  EXPECT_EQ(row.TrackText, "3.0km");
  for (auto& p : *row.Files) p.Video.Locked = 1;
  FM->BuildSummary(row);
  EXPECT_EQ(row.Summary.Video.Locked, 1);
}

TEST_F(ListFixture, SharedGpsFileCountsOnce) {
  TFileItem row;
  row.Files = std::make_shared<TFileItemParts>(2);
  for (int i = 0; i < 2; ++i) {
    TFileItemSubitem& p = row.Part(static_cast<std::size_t>(i));
    p.Video.Started = kDay + 0.5 + i * 0.01;
    p.Video.Finished = p.Video.Started + 0.005;
    // Both parts name the same file and carry the figures of the whole log. Adding them up would
    // give 24 km for a track of 12.
    p.Meta = {"/c/GPS/trip.log", true, 12000, 60, 500, 0, kDay + 0.4, kDay + 0.6};
  }
  FM->BuildSummary(row);
  EXPECT_NEAR(static_cast<double>(row.Summary.Meta.TrackLength), 12000, 1e-9);
  EXPECT_NEAR(static_cast<double>(row.Summary.Meta.AvgSpeed), 60, 1e-9);
  EXPECT_EQ(row.TrackText, "12.0km");
}

// ---- sorting --------------------------------------------------------------------------------------

TEST_F(ListFixture, SortingKeysAndToggles) {
  AddRow("/c/b/FILE0002.MOV", kDay + 0.2, kDay + 0.3);
  AddRow("/c/a/file0003.MOV", kDay + 0.1, kDay + 0.15);
  AddRow("/c/C/FILE0001.MOV", kDay + 0.3, kDay + 0.31);
  FM->Items[2].Part(0).Meta.TrackLength = NAN;  // no crash, a total order
  // The order is made from the summaries, so the NaN has to be carried there from the part before
  // sorting.
  FM->BuildSummary(FM->Items[2]);
  // Reads the names in list order, so one string shows the whole order after each change.
  auto names = [&] {
    std::string s;
    for (const TFileItem& r : FM->Items) s += r.Summary.Video.Name + " ";
    return s;
  };
  // Column 0 is the name, compared without regard to case: file0003 sorts after FILE0002, not
  // after every upper-case name.
  FM->SetSortColumn(0);  // the current column: toggles to descending
  EXPECT_FALSE(FM->GetSortAscending());
  EXPECT_EQ(names(), "file0003 FILE0002 FILE0001 ");
  FM->SetSortColumn(0);
  EXPECT_EQ(names(), "FILE0001 FILE0002 file0003 ");
  FM->SetSortColumn(1);  // a new column starts ascending
  EXPECT_TRUE(FM->GetSortAscending());
  // Column 1 is the duration, and the rows last 0.01, 0.05 and 0.1 day in this order.
  EXPECT_EQ(names(), "FILE0001 file0003 FILE0002 ");
  FM->SetSortColumn(5);  // case matters: "/c/C" before "/c/a"
  EXPECT_EQ(names(), "FILE0001 file0003 FILE0002 ");
  FM->SetSortColumn(3);
  // A comparison with NaN is false both ways, which would break the strict order a sort relies on.
  // Giving it the lowest place keeps the order total.
  EXPECT_EQ(FM->Items[0].Summary.Video.Name, "FILE0001");  // NaN lowest
  // Five calls of SetSortColumn, one notification for each.
  EXPECT_EQ(Notes.Calls, 5);
  FM->SetSortAscending(false);
  EXPECT_EQ(FM->GetSortColumn(), 3);
  EXPECT_FALSE(FM->GetSortAscending());
  // Setting the fields directly and calling Sort does not toggle the direction, unlike
  // SetSortColumn with the current column.
  FM->SortColumn = 2;
  FM->SortDescending = false;
  FM->Sort();
  EXPECT_EQ(names(), "file0003 FILE0002 FILE0001 ");
}

// ---- locks and deletion ----------------------------------------------------------------------------

TEST_F(ListFixture, LocksAreWriteBits) {
  TempDir d;
  const std::string a = d.Touch("A.MOV"), b = d.Touch("B.MOV");
  ::chmod(a.c_str(), 0644);
  TFileItem item;
  FM->AddFile(a, item);
  FM->AddFile(b, item);
  // The two files become one row, so the lock below has to reach both parts and still notify once.
  FM->GroupItems({0, 1}, true);
  ASSERT_EQ(FM->Items.size(), 1u);
  Notes.Calls = 0;
  FM->SetLocked(0, true);
  EXPECT_EQ(Notes.Calls, 1);
  struct stat st {};
  ::stat(a.c_str(), &st);
  // Locking clears the write bits and leaves the read bits alone: 0644 becomes 0444.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(FM->Items[0].Summary.Video.Locked, 1);
  EXPECT_TRUE(FM->HasLocked());
  TFileManager::TListItem li;
  FM->FillListItem(li);
  EXPECT_EQ(li.ImageIndex, 0);
  FM->SetLocked(0, false);
  ::stat(a.c_str(), &st);
  // Unlocking gives write access back to the owner, not to group and others.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Read-only on disk is picked up by the search.
  SetReadOnly(b, true);
  TempDir e;
  CopyFile(a, e / "X.MOV");
  SetReadOnly(e / "X.MOV", true);
  // A fresh manager has no memory of the lock, so a locked summary can come only from the file's
  // mode on disk.
  auto fm = TFileManager::Create(false, nullptr);
  fm->AddFolder(e.Path.string());
  EXPECT_EQ(fm->Items[0].Summary.Video.Locked, 1);
  FM->SetLocked(5, true);  // outside the rows: nothing
}

TEST_F(ListFixture, DeletingKeepsSharedAndAttachedGpsFiles) {
  TempDir d;
  const TDateTime t = kDay + 0.5;
  const std::string v1 = d.Touch("card/V1.MOV"), v2 = d.Touch("card/V2.MOV"), v3 = d.Touch("card/V3.MOV");
  const std::string own = d / "card/V1.dat", log = d / "card/GPS/trip.log", mine = d / "home/track.gpx";
  WriteText(own, DatText(t, 5));
  WriteText(log, LogText(t, 500));
  WriteText(mine, "x");
  const int r1 = AddRow(v1, t, t + 60 * kSec), r2 = AddRow(v2, t + 100 * kSec, t + 160 * kSec);
  const int r3 = AddRow(v3, t + 200 * kSec, t + 260 * kSec);
  // LoadMeta finds the .dat beside the video and sets SideFile. That mark is what lets the file be
  // deleted along with the video.
  FM->LoadMeta(FM->Items[static_cast<std::size_t>(r1)]);  // finds its own side file
  // Assigning the name directly leaves SideFile false, so this file and the one below stay on disk
  // when their videos go.
  FM->Items[static_cast<std::size_t>(r2)].Part(0).Meta.FileName = log;  // tied by the association
  FM->Items[static_cast<std::size_t>(r3)].Part(0).Meta.FileName = mine;  // attached by hand
  FM->AddGpsLog(log, TDirEntry{100, false, t, t + 500 * kSec});
  ASSERT_TRUE(FM->Items[static_cast<std::size_t>(r1)].Part(0).Meta.SideFile);
  // A second recording sharing the log.
  const std::string v4 = d.Touch("card/V4.MOV");
  const int r4 = AddRow(v4, t + 300 * kSec, t + 360 * kSec);
  FM->Items[static_cast<std::size_t>(r4)].Part(0).Meta.FileName = log;

  // The rows are copied out before the first deletion, because the numbers r1 to r3 stop being
  // right once a row has left the list.
  const TFileItem i1 = FM->GetItem(r1), i2 = FM->GetItem(r2), i3 = FM->GetItem(r3);
  // The side file comes first and the video last. The second row yields its video alone, as
  // another recording still uses the log.
  EXPECT_EQ(FM->FilesToDelete(i1), (std::vector<std::string>{own, v1}));
  EXPECT_EQ(FM->FilesToDelete(i2), (std::vector<std::string>{v2}));
  Notes.Calls = 0;
  FM->DeleteFromDisk(i1);
  FM->DeleteFromDisk(i2);
  FM->DeleteFromDisk(i3);
  EXPECT_EQ(Notes.Calls, 3);
  EXPECT_FALSE(fs::exists(v1));
  EXPECT_FALSE(fs::exists(own));
  EXPECT_FALSE(fs::exists(v2));
  EXPECT_FALSE(fs::exists(v3));
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(fs::exists(mine));
  // The fourth recording is left, and the log it shares has survived the deletion of the second.
  EXPECT_EQ(FM->Items.size(), 1u);
  // A read-only recording is deleted too (the lock guards only against this program's other commands).
  SetReadOnly(v4, true);
  FM->DeleteFromDisk(FM->GetItem(0));
  EXPECT_FALSE(fs::exists(v4));
  EXPECT_TRUE(fs::exists(log));
}

TEST_F(ListFixture, RemoveFromListAndClear) {
  AddRow("/c/A.MOV", kDay + 0.1, kDay + 0.2);
  AddRow("/c/B.MOV", kDay + 0.3, kDay + 0.4);
  AddRow("/c/C.MOV", kDay + 0.5, kDay + 0.6);
  FM->RemoveFromList(FM->GetItem(0));
  EXPECT_EQ(FM->Items.size(), 2u);
  EXPECT_EQ(FM->FindByFileName("/c/A.MOV"), -1);
  EXPECT_EQ(Notes.Calls, 1);
  TFileItem gone;
  gone.Summary.Video.FileName = "/c/none.MOV";
  FM->RemoveFromList(gone);  // nothing matched: still sorts and notifies
  EXPECT_EQ(Notes.Calls, 2);
  EXPECT_EQ(FM->Items.size(), 2u);
  FM->Clear();
  EXPECT_EQ(FM->Items.size(), 0u);
  EXPECT_EQ(Notes.Calls, 3);
  // A stop request left standing after Clear would also end the next search.
  EXPECT_FALSE(FM->StopRequest);
  // A row number outside the list gives an item without parts, so a caller has to check PartCount
  // before it asks for part 0.
  const TFileItem empty = FM->GetItem(0);
  EXPECT_EQ(empty.PartCount(), 0u);
  EXPECT_EQ(empty.Summary.Video.FileName, "");
}

// ---- GPS data and times --------------------------------------------------------------------------------

TEST_F(ListFixture, SetGpsFileMoveRule) {
  TempDir d;
  const TDateTime t = kDay + 0.5;
  // The row lasts 60 seconds. A track of the same length moves it if the ends lie 30 seconds
  // apart, but not if they differ by 1. A track with no overlap moves it in either direction, and
  // one of 19 seconds inside the row leaves it where it was.
  struct Case {
    const char* What;
    TDateTime TrackStart;
    int Fixes;
    bool Moved;
  } cases[] = {
      {"spans agree, ends far apart", t + 30 * kSec, 61, true},
      {"track after the row", t + 3600 * kSec, 30, true},
      {"track before the row", t - 3600 * kSec, 30, true},
      {"overlapping, other length", t + 10 * kSec, 20, false},
      {"spans agree, ends close", t + 1 * kSec, 61, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string gps = d / ("g" + std::to_string(n) + ".dat");
    WriteText(gps, DatText(c.TrackStart, c.Fixes));
    const std::string video = "/c/V" + std::to_string(n++) + ".MOV";
    const int i = AddRow(video, t, t + 60 * kSec);
    FM->SetGpsFile(i, gps);
    // The row is looked up by path again, since a changed start can give it another place in the
    // list.
    const TFileItemSubitem p = FM->GetItem(FM->FindByFileName(video)).Part(0);
    EXPECT_EQ(p.Meta.FileName, gps) << c.What;
    EXPECT_FALSE(p.Meta.SideFile);
    // Fixes are a second apart, so their number less one is the length: 61 fixes last 60 seconds.
    const TDateTime end = c.TrackStart + (c.Fixes - 1) * kSec;
    if (c.Moved) {
      EXPECT_NEAR(p.Video.Finished, end, 1e-9) << c.What;
      // The row is moved to end with the track and keeps its own length, even where the track is
      // only 29 seconds long.
      EXPECT_NEAR(p.Video.Finished - p.Video.Started, 60 * kSec, 1e-9) << c.What;
    } else {
      EXPECT_NEAR(p.Video.Started, t, 1e-9) << c.What;
    }
  }
  // A file no reader takes leaves the part without GPS data.
  const std::string junk = d.Touch("junk.dat", "<html>");
  FM->SetGpsFile(0, junk);
  EXPECT_EQ(FM->GetItem(0).Part(0).Meta.FileName, "");
  // SetGpsFile leaves notifying to its caller: six calls and still no count.
  EXPECT_EQ(Notes.Calls, 0);
}

TEST_F(ListFixture, SetDurationAndShiftAndSharedCopies) {
  const TDateTime t = kDay + 0.5;
  AddRow("/c/A.MOV", t, t + 60 * kSec, TDurationKind::Unreadable);
  // The copy shares the parts through the pointer but has a summary of its own, so a later change
  // shows in one and not in the other.
  const TFileItem before = FM->GetItem(0);  // shares the parts with the row
  FM->SetDuration("/c/none.MOV", 1000);
  // An unknown path changes nothing and so causes no notification.
  EXPECT_EQ(Notes.Calls, 0);
  FM->SetDuration("/c/A.MOV", 30000);
  EXPECT_EQ(Notes.Calls, 1);
  const TFileItem after = FM->GetItem(0);
  EXPECT_EQ(after.Summary.Video.DurationKind, TDurationKind::Exact);
  // The finish stays at 60 seconds and the start moves: with a duration of 30 seconds the video
  // begins at 30.
  EXPECT_NEAR(after.Summary.Video.Started, t + 30 * kSec, 1e-9);  // 30 000 ms = 30 s, not 30 000 days
  EXPECT_EQ(before.Part(0).Video.Duration, 30000);                // seen through the earlier copy
  EXPECT_EQ(before.Summary.Video.Duration, 60000);                // its summary is its own
  // A quarter of a day is six hours, added to the start that SetDuration has just set.
  FM->ShiftVideoTimes(0, 0.25);
  EXPECT_NEAR(FM->GetItem(0).Summary.Video.Started, t + 30 * kSec + 0.25, 1e-9);
  EXPECT_EQ(Notes.Calls, 2);
  FM->ShiftVideoTimes(3, 1);
  EXPECT_EQ(Notes.Calls, 2);
}

TEST_F(ListFixture, UpdateTrackCropsToThePart) {
  TempDir d;
  const TDateTime t = kDay + 0.5;
  const std::string gps = d / "long.dat";
  // The track runs from 30 seconds before the part to 29 after its end, so both ends have to be
  // cut.
  WriteText(gps, DatText(t - 30 * kSec, 120));
  AddRow("/c/A.MOV", t, t + 60 * kSec);
  auto track = TMovingInfo::LoadFromFile(gps, false);
  ASSERT_TRUE(track);
  // The track passed in is cropped itself, not a copy of it: the caller's object has the new start
  // and point count afterwards.
  FM->UpdateTrack("/c/A.MOV", *track);
  EXPECT_GE(track->GetStartTime(), t - 1e-9);
  const TFileItemSubitem p = FM->GetItem(0).Part(0);
  EXPECT_EQ(p.Meta.GpsPoints, track->GetPointCount());
  // 60 seconds hold at most 61 fixes when both ends are counted.
  EXPECT_LE(p.Meta.GpsPoints, 61);
  EXPECT_TRUE(p.Meta.HasTrack);
}

TEST_F(ListFixture, LoadMetaSideFilesAndEstimates) {
  TempDir d;
  const TDateTime t = kDay + 0.5;
  // No side file beside the video: the .dat collected elsewhere with the same name (other case) is taken.
  WriteText(d / "elsewhere/clip7.DAT", DatText(t, 31));
  // Zero times give NewItem nothing to estimate from, so the duration is unknown until the track
  // supplies one.
  TDirEntry e{100, false, 0, 0};
  // The .dat has to be collected before LoadMeta runs, since the lookup by name goes through the
  // list this scan fills.
  FM->ScanFolder(d / "elsewhere", 0);
  ASSERT_EQ(FM->DataFileCount, 1);
  const int i = FM->NewItem(d / "card/CLIP7.MOV", &e);
  TFileItem& row = FM->Items[static_cast<std::size_t>(i)];
  FM->LoadMeta(row);
  const TFileItemSubitem& p = row.Part(0);
  EXPECT_EQ(p.Meta.FileName, d / "elsewhere/clip7.DAT");
  EXPECT_TRUE(p.Meta.SideFile);
  // 31 fixes make 30 seconds. A duration from a track counts as an estimate, because the track may
  // begin or end apart from the video.
  EXPECT_EQ(p.Video.DurationKind, TDurationKind::Estimated);  // from the track: 30 s
  EXPECT_EQ(p.Video.Duration, 30000);
  // An Exact duration is not replaced by the track's.
  row.Part(0).Meta = TFileItemMeta{};
  row.Part(0).Video.DurationKind = TDurationKind::Exact;
  row.Part(0).Video.Duration = 31500;
  FM->LoadMeta(row);
  EXPECT_EQ(row.Part(0).Video.Duration, 31500);
  // A side file that has gone is dropped, and so are the track's times.
  row.Part(0).Meta.FileName = d / "gone.dat";
  FM->LoadMeta(row);
  // A name already set is not looked up anew: the .dat found earlier would still match, yet the
  // part ends up without GPS data.
  EXPECT_EQ(row.Part(0).Meta.FileName, "");
  EXPECT_EQ(row.Part(0).Meta.Started, 0);
}

TEST_F(ListFixture, DeleteFileForcedSaysWhyAndNeverUnlocks) {
  TempDir d;
  const std::string file = d.Touch("A.MOV"), target = d.Touch("target.MOV"), link = d / "link.MOV";
  fs::create_symlink(target, link);
  fs::create_directories(d / "folder");
  ::chmod(file.c_str(), 0444);
  struct {
    std::string Path;
    bool Ok;
  } cases[] = {{file, true}, {link, true}, {d / "missing.MOV", true}, {d / "folder", false}, {"", true}};
  // An empty answer means success, otherwise it is the reason. A missing file and an empty path
  // count as success, as nothing is left to delete.
  for (const auto& c : cases) EXPECT_EQ(DeleteFileForced(c.Path).empty(), c.Ok) << c.Path;
  EXPECT_FALSE(fs::exists(file)) << "a read-only file is deleted: unlink does not look at its mode";
  // Asked with is_symlink, because exists follows a link and would report on the target instead.
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target)) << "a link goes, never what it points to";
  EXPECT_TRUE(fs::is_directory(d / "folder"));
}

TEST_F(ListFixture, DeleteKeepsTheRowOfAVideoStillOnDisk) {
  TempDir d;
  const std::string a = d.Touch("A.MOV"), b = d.Touch("B.MOV");
  const int r = AddRow(a, kDay + 0.1, kDay + 0.2);
  AddRow(b, kDay + 0.3, kDay + 0.4);
  // B's part is swapped for a folder: it cannot be unlinked.
  fs::remove(b);
  // A folder under the video's path makes the deletion fail whatever rights the test runs with; a
  // file mode would not stop a privileged user.
  fs::create_directories(b);
  FM->GroupItems({r, RowOf(b)}, true);
  ASSERT_EQ(FM->Items.size(), 1u);
  const auto failed = FM->DeleteFromDisk(FM->GetItem(0));
  ASSERT_EQ(failed.size(), 1u);
  // The failure names the part that stayed, so a caller can tell the user which file it was and
  // why.
  EXPECT_EQ(failed[0].FileName, b);
  EXPECT_FALSE(failed[0].Reason.empty());
  ASSERT_EQ(FM->Items.size(), 1u) << "the row stays while a video of it is on disk";
  EXPECT_EQ(FM->Items[0].PartCount(), 1u) << "without the part that went";
  EXPECT_EQ(FM->FindByFileName(a), -1);
  // The name of the row has to follow its remaining part, so the path of the deleted video no
  // longer finds it.
  EXPECT_EQ(FM->FindByFileName(b), 0);
  // SetLocked returns its failures as a list as well. Whether a folder's mode can be changed is
  // left open; with one part there can be no more than one entry.
  EXPECT_TRUE(FM->SetLocked(0, true).size() <= 1u);
}

// The row texts from what is passed in alone: the process's units, time shift
// and today stay untouched and do not count.
TEST(RowTexts, FromTheUnitsPassedIn) {
  InitLanguages("en");
  const TDateTime today = EncodeDateTime(2024, 5, 6, 12, 0, 0);
  // The process settings are given values that would spoil the results if they were read: miles,
  // and a shift of five days.
  BritishUnits = true;
  DisplayTimeShift = 5;
  struct Case {
    bool British;
    double Shift;
    const char *Date, *Track, *Speed;
  } cases[] = {
      {false, 0, "today 10:00", "16.1km", "80.5"},
      {true, 0, "today 10:00", "10.0mi", "50.0"},
      {false, -11.0 / 24, "yesterday 23:00", "16.1km", "80.5"},
  };
  for (const Case& c : cases) {
    TFileItem row;
    row.Files = std::make_shared<TFileItemParts>(1);
    // Only the summary is filled and the part stays empty, so the texts have to come from the
    // summary.
    row.Summary.Video.Started = EncodeDateTime(2024, 5, 6, 10, 0, 0);
    row.Summary.Meta.TrackLength = 16093.44;
    row.Summary.Meta.AvgSpeed = 80.4672;
    // 16093.44 m are 10 miles and 80.4672 km/h are 50 mph. With a shift of minus 11 hours, 10:00
    // becomes 23:00 of the day before.
    FormatRowTexts(row, {c.British, c.Shift, today, "km", "mi"});
    EXPECT_EQ(row.DateTimeText, c.Date) << c.Date;
    EXPECT_EQ(row.TrackText, c.Track) << c.Date;
    EXPECT_EQ(row.SpeedText, c.Speed) << c.Date;
  }
  BritishUnits = false;
  DisplayTimeShift = 0;
}
