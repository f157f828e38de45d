// kamvor-cli scan on a generated card tree: ffmpeg clips, DOD .dat files, a trip
// log and upper-case names; durations judged by ffprobe.
#include <gtest/gtest.h>

#include <filesystem>

#include "FileManagerFixtures.h"
#include "TestSupport.h"

using namespace kamvor;
using namespace kamvor::test;

namespace {

constexpr double kSec = 1.0 / 86400;
const std::string kCli = std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";

}  // namespace

TEST(CliScan, CardTree) {
  REQUIRE_FFMPEG();
  TempDir d;
  const TDateTime t0 = EncodeDateTime(2024, 5, 6, 10, 0, 0);
  const std::string card = d / "card", media = card + "/DCIM/100MEDIA/";
  CopyFile(Clip(3), media + "FILE0001.MOV");
  WriteText(media + "FILE0001.DAT", DatText(t0, 3));
  SetModified(media + "FILE0001.MOV", t0 + 3 * kSec);
  CopyFile(Clip(3), media + "FILE0002.MOV");
  WriteText(media + "GPS/FILE0002.dat", DatText(t0 + 13 * kSec, 3, 55.7502));
  SetModified(media + "FILE0002.MOV", t0 + 16 * kSec);
  CopyFile(Clip(5), media + "FI000123.MOV");
  SetModified(media + "FI000123.MOV", EncodeDateTime(2024, 5, 7, 8, 30, 5));
  // 40 lines of 58 bytes, written "before" they were created: the log starts 80 s before its end.
  const std::string log = card + "/GPS/TRIP.LOG";
  WriteText(log, LogText(t0 - 60 * kSec, 40));
  SetModified(log, t0 + 20 * kSec);
  const long long ms3 = ProbeMs(media + "FILE0001.MOV"), ms5 = ProbeMs(media + "FI000123.MOV");
  ASSERT_EQ(ms3, 3000);
  ASSERT_EQ(ms5, 5000);

  int rc = -1;
  const std::string out = Shell("env LC_ALL=C.UTF-8 TZ=UTC " + Q(kCli) + " scan " + Q(card) + " 2>&1", &rc);
  EXPECT_EQ(rc, 0);
  const std::string expected =
      "05/06/24 10:00\t0\t0.04km\t40.0\t0:06\t160x120\n"
      "\t" + media + "FILE0001.MOV\t" + media + "FILE0001.DAT\t" + log + "\t3000\tExact\t2024-05-06 10:00:00.000\t2024-05-06 10:00:02.000\t22.2\n"
      "\t" + media + "FILE0002.MOV\t" + media + "GPS/FILE0002.dat\t" + log + "\t3000\tExact\t2024-05-06 10:00:13.000\t2024-05-06 10:00:15.000\t22.2\n"
      "05/07/24 08:30\t0\t\t\t0:05\t160x120\n"
      "\t" + media + "FI000123.MOV\t\t\t5000\tExact\t2024-05-07 08:30:00.000\t2024-05-07 08:30:05.000\t\n";
  EXPECT_EQ(out, expected);

  Shell(Q(kCli) + " scan " + Q(d / "missing") + " 2>&1", &rc);
  EXPECT_EQ(rc, 1);
  Shell(Q(kCli) + " scan 2>&1", &rc);
  EXPECT_EQ(rc, 2);
}
