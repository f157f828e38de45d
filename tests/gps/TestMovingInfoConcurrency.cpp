// Two threads load tracks through the same converter instances at once, as the
// main window and the file manager thread do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gps/UnitGpsConverters.h"
#include "gps/UnitMovingInfo.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;

TEST(MovingInfoConcurrency, TwoThreadsLoadAtOnce) {
  // Called before either thread starts, so the setup itself does not run concurrently.
  InitGpsConverters();
  const fs::path dir = fs::temp_directory_path() / ("kamvor_track_conc_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string dat, log;
  for (int k = 0; k < 300; ++k) {
    const std::string time = "2024-05-06 10:" + std::string(k / 60 < 10 ? "0" : "") + std::to_string(k / 60) + ":" +
                             (k % 60 < 10 ? "0" : "") + std::to_string(k % 60);
    // Adding 10000 keeps the number at five digits without padding: k = 0 gives N59.910000 and k =
    // 299 gives N59.910299.
    const std::string lat = "N59.9" + std::to_string(10000 + k);
    // One fix and two [S] rows per step, so 300 steps load as 300 points plus 600 sensor entries,
    // the 900 checked below.
    dat += "[G]\t" + time + "\t" + lat + "\tE30.300000\t36\t0\r\n[S]\t1\t2\t1000\r\n[S]\t3\t4\t1000\r\n";
    log += time + "\t" + lat + "\tE30.300000\r\n";
  }
  const std::string datFile = (dir / "a.dat").string(), logFile = (dir / "a.log").string();
  // The temporary stream closes at the end of the statement, so the data is on disk before a
  // thread opens the file.
  std::ofstream(datFile, std::ios::binary) << dat;
  std::ofstream(logFile, std::ios::binary) << log;

  // Adds three counts per round, 120 in 40 rounds. A failed load pushes 0 and drops the third
  // count, so it shows in the size as well.
  auto work = [&](bool fast, std::vector<std::size_t>& counts) {
    for (int i = 0; i < 40; ++i) {
      auto a = TMovingInfo::LoadFromFile(datFile, fast);
      auto b = TMovingInfo::LoadFromFile(logFile, fast);
      counts.push_back(a ? a->Points.size() + a->Gsensor.size() : 0);
      counts.push_back(b ? b->Points.size() : 0);
      if (a && b) {
        TTrackInfo info;
        a->InitTrackInfo(info);
        b->AppendToTrackInfo(info);
        counts.push_back(info.Items.size());
      }
    }
  };
  std::vector<std::size_t> c1, c2;
  // One vector per thread, so the test adds no sharing of its own; both are read after the joins.
  std::thread t1(work, false, std::ref(c1)), t2(work, true, std::ref(c2));
  t1.join();
  t2.join();
  ASSERT_EQ(c1.size(), 120u);
  EXPECT_EQ(c1, c2);
  for (std::size_t i = 0; i < c1.size(); i += 3) {
    EXPECT_EQ(c1[i], 900u);
    EXPECT_EQ(c1[i + 1], 300u);
    EXPECT_EQ(c1[i + 2], 600u);
  }
  fs::remove_all(dir);
}

// A long log: its table is mapped ahead of the read and its steps are measured
// on several threads, in two loads at once; both give the same track.
TEST(MovingInfoConcurrency, LongTracksLoadAtOnce) {
  InitGpsConverters();
  const fs::path dir = fs::temp_directory_path() / ("kamvor_track_long_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string log;
  // At one fix per second the last one, 49999, falls at 13:53:19, so the times stay within one
  // day.
  const int fixes = 50000;
  for (int k = 0; k < fixes; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "2024-05-06 %02d:%02d:%02d\tN59.%06d\tE30.%06d\r\n", k / 3600, k / 60 % 60, k % 60,
                  900000 + k % 977, 300000 + k);
    log += line;
  }
  const std::string file = (dir / "long.log").string();
  std::ofstream(file, std::ios::binary) << log;
  std::unique_ptr<TMovingInfo> a, b;
  std::thread t1([&] { a = TMovingInfo::LoadFromFile(file, false); }),
      t2([&] { b = TMovingInfo::LoadFromFile(file, true); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->Points.size(), static_cast<std::size_t>(fixes));
  ASSERT_EQ(b->Points.size(), a->Points.size());
  // Compared exactly, not within a tolerance: splitting the work over threads must not change even
  // the last bit.
  for (std::size_t k = 0; k < a->Points.size(); ++k) ASSERT_EQ(a->Points[k].Distance, b->Points[k].Distance) << k;
  // Rules out two tracks that agree just because nothing was measured.
  EXPECT_GT(a->Points.back().Distance, 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kamvor
