// The file manager thread and the main thread read GPS files through the same
// reader instances at once.
#include <gtest/gtest.h>

#include <thread>

#include "gps/UnitGpsConverters.h"

using namespace kamvor;

namespace {

// Each pass writes one [G] and one [S] line, so a text reads as twice as many items as fixes: 300
// give 600. One latitude for the whole text makes a fix taken from the other thread's text stand
// out.
std::string DatText(int fixes, const char* lat) {
  std::string t;
  for (int i = 0; i < fixes; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "[G]\t2012-05-06 07:%02d:%02d\t%s\tE30.%06d\t%d\t%d\r\n[S]\t1\t2\t%d\r\n",
                  i / 60 % 60, i % 60, lat, i, i % 100, i % 360, 1000 + i);
    t += line;
  }
  return t;
}

}  // namespace

TEST(Concurrency, TwoThreadsThroughOneRegistry) {
  InitGpsConverters();
  const std::string a = DatText(300, "N59.9"), b = DatText(500, "S33.8");
  bool okA = true, okB = true;
  // Each thread gathers its results in a flag of its own, which the main thread checks after the
  // joins. A fresh info per round keeps the rounds apart.
  auto run = [](const std::string& text, std::size_t items, Extended lat, bool& ok) {
    for (int round = 0; round < 20; ++round) {
      TTrackInfo info;
      ok &= ReadGpsInfoFile(text, "/x/FILE.dat", info);
      ok &= info.Items.size() == items;
      for (const auto& it : info.Items)
        if (it.Kind == KindGps) ok &= it.Latitude == lat;
    }
  };
  std::thread t1(run, std::cref(a), 600, 59.9L, std::ref(okA));
  std::thread t2(run, std::cref(b), 1000, -33.8L, std::ref(okB));
  t1.join();
  t2.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
}
