// The worker thread against the GUI thread: the full search of a card tree,
// Terminate and Clear while it runs, and list operations racing the analysis.
// Every wait is on a notification or the end of the worker.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>

#include "FileManagerFixtures.h"
#include "TestSupport.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "recordings/UnitFileManager.h"

using namespace kamvor;
using namespace kamvor::test;

namespace {

constexpr double kSec = 1.0 / 86400;
const TDateTime kT0 = EncodeDateTime(2024, 5, 6, 10, 0, 0);

// A card with N clips of 3 s, ten minutes apart, each with its own track.
void MakeCard(const TempDir& D, int N) {
  const std::string media = D / "card/DCIM/100MEDIA/";
  for (int i = 0; i < N; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d", i + 1);
    CopyFile(Clip(3), media + name + ".MOV");
    WriteText(media + name + ".dat", DatText(kT0 + i * 600 * kSec, 3, 50 + i * 0.5));  // apart, and valid latitudes for every N used
    SetModified(media + name + ".MOV", kT0 + i * 600 * kSec + 3 * kSec);
  }
}

TFileManagerOptions CardOptions(const TempDir& D) {
  TFileManagerOptions o;
  o.InitialWaitMs = 0;
  o.Context = TSearchContext{};
  o.Context->CurrentDir = D / "card";
  o.Context->ProgramDir = D / "card";
  o.Context->Home = "/nonexistent-home";
  return o;
}

// Notifications seen, and the statuses they showed.
struct Watch {
  std::mutex M;
  std::condition_variable C;
  std::vector<std::string> Statuses;
  std::atomic<int> Calls{0};
  std::atomic<bool> Done{false};
  std::atomic<int> PreviewNice{-100}, PreviewIoClass{-1};
  TFileManager* FM = nullptr;
  // Holds the worker inside its first notification until Release().
  bool Gate = false, Open = false;
  TFileManager::TNotifyEvent Event() {
    return [this] {
      // A real GUI queues the repaint; reading the status here is what it would do.
      TFileManager* fm;
      {
        std::lock_guard<std::mutex> g(M);
        fm = FM;
      }
      const std::string s = fm ? fm->GetStatus() : std::string();
      if (s.rfind("Preview ", 0) == 0) {
        // Runs on the worker: its own priorities.
        const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
        PreviewNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        PreviewIoClass = static_cast<int>(::syscall(SYS_ioprio_get, 1, tid)) >> 13;
      }
      {
        std::lock_guard<std::mutex> g(M);
        Statuses.push_back(s);
        ++Calls;
        if (s.empty()) Done = true;
      }
      C.notify_all();
      std::unique_lock<std::mutex> l(M);
      if (Gate) C.wait(l, [this] { return Open; });
    };
  }
  void Release() {
    {
      std::lock_guard<std::mutex> g(M);
      Open = true;
    }
    C.notify_all();
  }
  template <class Pred>
  void WaitUntil(Pred P) {
    std::unique_lock<std::mutex> l(M);
    C.wait(l, [&] { return P(Statuses); });
  }
};

// One random list operation of the GUI side.
void GuiStep(TFileManager& FM, std::mt19937& rng) {
  TFileManager* fm = &FM;
  const int count = fm->GetCount();
  switch (rng() % 8) {
    case 0: fm->SetSortColumn(static_cast<int>(rng() % 8)); break;
    case 1: fm->GroupItems({0, 1, 2}, true); break;
    case 2: fm->Ungroup(static_cast<int>(rng() % 4)); break;
    case 3: fm->UngroupAll(); break;
    case 4: {
      const TFileItem r = fm->GetItem(static_cast<int>(rng() % std::max(count, 1)));
      if (r.PartCount() > 0) {
        fm->RemoveFromList(r);
        TFileItem back;
        for (std::size_t k = 0; k < r.PartCount(); ++k) fm->AddFile(r.Part(k).Video.FileName, back);
      }
      break;
    }
    case 5: {
      TFileManager::TListItem li;
      li.Index = static_cast<int>(rng() % std::max(count, 1));
      fm->FillListItem(li);
      break;
    }
    case 6: {
      // A copy's parts are read without the lock while the worker applies results.
      const TFileItem r = fm->GetItem(0);
      for (std::size_t k = 0; k < r.PartCount(); ++k) (void)r.Part(k).Video.Started;
      break;
    }
    case 7: fm->AutoGroup(); break;
  }
}

struct WorkerTest : ::testing::Test {
  void SetUp() override {
    InitLanguages("en");
    InitGpsConverters();
  }
};

}  // namespace

TEST_F(WorkerTest, SearchAnalysesAndGroupsACard) {
  REQUIRE_FFMPEG();
  TempDir d;
  MakeCard(d, 4);
  d.Touch("card/GPS/trip.log", LogText(kT0, 30));
  // Written "before" it was created: its start comes from its size (28 lines of 2 s).
  SetModified(d / "card/GPS/trip.log", kT0 + 29 * kSec);
  Watch w;
  // FM is set before the worker can notify: it waits on nothing but the roots.
  std::unique_ptr<TFileManager> fm;
  {
    std::lock_guard<std::mutex> g(w.M);
    fm = TFileManager::Create(true, w.Event(), CardOptions(d));
    w.FM = fm.get();
  }
  fm->WaitFor();
  EXPECT_TRUE(w.Done);
  EXPECT_EQ(fm->GetStatus(), "");
  const std::string root = d / "card/";
  std::vector<std::string> expected = {"Searching - " + root, "Preview GPS,Video", "Preview 25%", "Preview 50%",
                                       "Preview 75%", "Preview 100%", "Grouping", "Grouping", ""};
  std::vector<std::string> seen;
  for (const std::string& s : w.Statuses)
    if (s.rfind("Searching - ", 0) != 0 || s == "Searching - " + root) seen.push_back(s);
  // The per-folder notification for 100MEDIA shows the folder being searched.
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(w.PreviewNice, 19);     // lowest CPU priority from the analysis on
  EXPECT_EQ(w.PreviewIoClass, 3);   // idle I/O class
  ASSERT_EQ(fm->GetCount(), 4);  // ten minutes apart: not grouped
  for (int i = 0; i < 4; ++i) {
    const TFileItem r = fm->GetItem(i);
    EXPECT_EQ(r.Summary.Video.DurationKind, TDurationKind::Exact);
    EXPECT_TRUE(r.Summary.Meta.HasTrack);
    EXPECT_EQ(r.Summary.GpsLog.FileName.empty(), r.Summary.Video.Name != "FILE0001");  // the log covers the first
  }
}

TEST_F(WorkerTest, TerminateDuringTheAnalysis) {
  REQUIRE_FFMPEG();
  TempDir d;
  MakeCard(d, 30);
  Watch w;
  std::unique_ptr<TFileManager> fm;
  {
    std::lock_guard<std::mutex> g(w.M);
    fm = TFileManager::Create(true, w.Event(), CardOptions(d));
    w.FM = fm.get();
  }
  w.WaitUntil([](const std::vector<std::string>& s) {
    return std::any_of(s.begin(), s.end(), [](const std::string& t) { return t.rfind("Preview ", 0) == 0; });
  });
  fm->Terminate();
  const int after = w.Calls;
  fm->WaitFor();
  EXPECT_EQ(w.Calls, after);  // nothing once Terminate has returned
  // Operations of a terminated manager notify no more either.
  fm->SetSortColumn(3);
  fm->Clear();
  EXPECT_EQ(w.Calls, after);
}

TEST_F(WorkerTest, ClearDuringTheSearch) {
  REQUIRE_FFMPEG();
  TempDir d;
  MakeCard(d, 10);
  Watch w;
  w.Gate = true;
  std::unique_ptr<TFileManager> fm;
  {
    std::lock_guard<std::mutex> g(w.M);
    fm = TFileManager::Create(true, w.Event(), CardOptions(d));
    w.FM = fm.get();
  }
  w.WaitUntil([](const std::vector<std::string>& s) { return !s.empty(); });
  fm->Clear();  // a search runs: the rows go when it ends
  EXPECT_TRUE(fm->StopRequest);
  w.Release();
  fm->WaitFor();
  EXPECT_EQ(fm->GetCount(), 0);
  EXPECT_EQ(fm->GetStatus(), "");
  EXPECT_FALSE(fm->StopRequest);
  std::lock_guard<std::mutex> g(w.M);
  EXPECT_EQ(w.Statuses.back(), "");
}

TEST_F(WorkerTest, GuiOperationsRaceTheAnalysis) {
  REQUIRE_FFMPEG();
  TempDir d;
  const int n = 60;
  MakeCard(d, n);
  const std::string media = d / "card/DCIM/100MEDIA/";
  Watch w;
  std::unique_ptr<TFileManager> fm;
  {
    std::lock_guard<std::mutex> g(w.M);
    fm = TFileManager::Create(true, w.Event(), CardOptions(d));
    w.FM = fm.get();
  }
  fm->RefreshTexts();
  std::mt19937 rng(7);
  int rounds = 0;
  // Runs at least until the worker has finished.
  while (!w.Done || rounds < 50) {
    ++rounds;
    GuiStep(*fm, rng);
  }
  fm->WaitFor();
  fm->UngroupAll();
  ASSERT_EQ(fm->GetCount(), n);
  // Every recording carries its own analysis: its side file and its track's times.
  for (int i = 0; i < n; ++i) {
    const TFileItemSubitem p = fm->GetItem(i).Part(0);
    const int k = std::stoi(p.Video.Name.substr(4)) - 1;
    EXPECT_EQ(p.Meta.FileName, media + p.Video.Name + ".dat");
    EXPECT_EQ(p.Video.DurationKind, TDurationKind::Exact);
    EXPECT_NEAR(p.Video.Started, kT0 + k * 600 * kSec, 1e-7) << p.Video.Name;
  }
}

TEST_F(WorkerTest, GuiOperationsThenTerminate) {
  REQUIRE_FFMPEG();
  TempDir d;
  MakeCard(d, 40);
  Watch w;
  std::unique_ptr<TFileManager> fm;
  {
    std::lock_guard<std::mutex> g(w.M);
    fm = TFileManager::Create(true, w.Event(), CardOptions(d));
    w.FM = fm.get();
  }
  w.WaitUntil([](const std::vector<std::string>& s) {
    return std::any_of(s.begin(), s.end(), [](const std::string& t) { return t.rfind("Preview ", 0) == 0; });
  });
  std::mt19937 rng(11);
  for (int i = 0; i < 40; ++i) GuiStep(*fm, rng);
  fm->Terminate();
  const int after = w.Calls;
  for (int i = 0; i < 40; ++i) GuiStep(*fm, rng);
  fm->WaitFor();
  EXPECT_EQ(w.Calls, after);
}

TEST_F(WorkerTest, AnExceptionInTheWorkerStillEndsTheSearch) {
  TempDir d;
  d.Touch("card/A.MOV", "x");
  ReportCollector reports;
  std::mutex m;
  std::vector<std::string> statuses;
  TFileManager* self = nullptr;
  bool thrown = false;
  std::unique_ptr<TFileManager> fm;
  {
    std::lock_guard<std::mutex> g(m);
    fm = TFileManager::Create(true, [&] {
      std::lock_guard<std::mutex> g2(m);
      statuses.push_back(self->GetStatus());
      if (!thrown) {
        thrown = true;
        throw EInOutError("owner failed");
      }
    }, CardOptions(d));
    self = fm.get();
  }
  fm->WaitFor();
  EXPECT_EQ(fm->GetStatus(), "");
  std::lock_guard<std::mutex> g(m);
  ASSERT_EQ(statuses.size(), 2u);  // the failing one, then the last one
  EXPECT_EQ(statuses.back(), "");
  ASSERT_EQ(reports.Reports.size(), 1u);
  EXPECT_NE(reports.Reports[0].find("owner failed"), std::string::npos);
}

TEST_F(WorkerTest, DestroyWithoutTerminateWaits) {
  TempDir d;
  d.Touch("card/A.MOV", "x");
  Watch w;
  {
    std::unique_ptr<TFileManager> fm;
    {
      std::lock_guard<std::mutex> g(w.M);
      fm = TFileManager::Create(true, w.Event(), CardOptions(d));
      w.FM = fm.get();
    }
  }
  EXPECT_TRUE(w.Done);
  // Without a search the worker ends at once and never notifies.
  Watch quiet;
  auto fm = TFileManager::Create(false, quiet.Event());
  fm->WaitFor();
  EXPECT_EQ(quiet.Calls, 0);
}
