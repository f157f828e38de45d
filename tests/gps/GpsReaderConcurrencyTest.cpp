// Readers that keep state during a read (BlackVue's pending altitude, Samoon's
// byte shift and GGA date) read different files from two threads at once through
// the shared registry: every read gives what it gives alone.
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "gps/UnitGpsConverters.h"

using namespace kamvor;
using kamvor::test::TempDir;

namespace {

std::string BlackVue(int Fixes, const char* Alt) {
  std::string t;
  for (int i = 0; i < Fixes; ++i) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "[1339763696000]$GPGGA,12%02d%02d.000,5955.1234,N,03018.5678,E,1,08,1.0,%s,M,15.0,M,,*47\n"
                  "[1339763696000]$GPRMC,12%02d%02d.000,A,5955.1234,N,03018.%04d,E,10.0,45.0,150612,,,A*6B\n",
                  i / 60, i % 60, Alt, i / 60, i % 60, i);
    t += line;
  }
  return t;
}

std::string Samoon(const char* Header, int Shift, int Lines) {
  std::string t = std::string(Header) + "\n";
  for (int i = 0; i < Lines; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "%d\t-34\t1002\t$GPRMC,12%02d%02d.000,A,5955.1234,N,03018.%04d,E,10.0,45.0,150612,,,A",
                  i, i / 60, i % 60, i);
    for (char* p = line; *p; ++p) t += static_cast<char>((static_cast<unsigned char>(*p) + Shift) & 0xFF);
    t += '\n';
  }
  return t;
}

// The items of a read, as text, to compare reads with each other.
std::string Read(const std::string& Text, const std::string& Name) {
  TTrackInfo info;
  if (!ReadGpsInfoFile(Text, Name, info)) return "failed";
  std::string out;
  for (const auto& it : info.Items)
    out += std::to_string(it.Kind) + FloatToStrDot(9, true, it.Time) + FloatToStrDot(6, true, it.Latitude) +
           FloatToStrDot(6, true, it.Longitude) + FloatToStrDot(6, true, it.Altitude) + "\n";
  return out;
}

}  // namespace

TEST(ReaderConcurrency, StatefulReadersOnTwoThreads) {
  InitGpsConverters();
  TempDir dir;
  const std::string files[4][2] = {
      {BlackVue(200, "123.4"), dir.Touch("a.gps")},
      {BlackVue(150, "-5.5"), dir.Touch("b.gps")},
      {Samoon("726111317", 24, 200), dir.Touch("a.dat")},
      {Samoon("1", 30, 150), dir.Touch("b.dat")},
  };
  std::string expected[4];
  for (int i = 0; i < 4; ++i) {
    expected[i] = Read(files[i][0], files[i][1]);
    ASSERT_NE(expected[i], "failed") << i;
  }
  bool ok[2] = {true, true};
  auto run = [&](int first, bool& good) {
    for (int round = 0; round < 30; ++round)
      for (int k = 0; k < 4; ++k) {
        const int i = (first + k) % 4;
        good &= Read(files[i][0], files[i][1]) == expected[i];
      }
  };
  std::thread t1(run, 0, std::ref(ok[0]));
  std::thread t2(run, 1, std::ref(ok[1]));
  t1.join();
  t2.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
}
