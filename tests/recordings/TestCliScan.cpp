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

// A folder the user names is listed wherever it is, the Desktop too; the
// automatic search started there leaves the Desktop out.
TEST(CliScan, DesktopFolderNamedByHand) {
  REQUIRE_FFMPEG();
  TempDir d;
  const std::string home = d / "home", desktop = home + "/Desktop";
  const std::string clip = desktop + "/trip/FILE0001.MOV";
  CopyFile(Clip(3), clip);
  const std::string env = "env LC_ALL=C.UTF-8 TZ=UTC HOME=" + Q(home) + " XDG_CONFIG_HOME=" + Q(home + "/.config") + " ";
  for (const std::string& named : {desktop, desktop + "/trip"}) {
    int rc = -1;
    const std::string out = Shell(env + Q(kCli) + " scan " + Q(named) + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << named;
    EXPECT_NE(out.find("\t" + clip + "\t"), std::string::npos) << named << "\n" << out;
  }
  int rc = -1;
  const std::string out = Shell("cd " + Q(desktop + "/trip") + " && " + env + Q(kCli) + " scan --search 2>&1", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out.find(clip), std::string::npos) << out;
}

// A card mounted below a dropped folder (/media/$USER with the card below it) is
// listed; the automatic search keeps to the file system it starts on. The mount
// is a small tmpfs in a private mount namespace.
TEST(CliScan, DroppedMountParent) {
  REQUIRE_FFMPEG();
  TempDir d;
  const std::string media = d / "media", card = media + "/CARD";
  std::filesystem::create_directories(card);
  const std::string clip = card + "/DCIM/100MEDIA/FILE0001.MOV";
  const std::string mount = "mount -t tmpfs -o size=8m kamvor-card " + Q(card) + " && mkdir -p " +
                            Q(card + "/DCIM/100MEDIA") + " && cp " + Q(Clip(3)) + " " + Q(clip) + " && ";
  int rc = -1;
  Shell("unshare -m --propagation private sh -c " + Q("mount -t tmpfs -o size=1m kamvor-probe " + Q(card)) + " 2>&1",
        &rc);
  if (rc != 0) GTEST_SKIP() << "no private mount namespace here (unshare -m and mount need root)";
  const std::string env = "env LC_ALL=C.UTF-8 TZ=UTC ";
  const std::string byHand =
      Shell("unshare -m --propagation private sh -c " + Q(mount + env + Q(kCli) + " scan " + Q(media)) + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << byHand;
  EXPECT_NE(byHand.find("\t" + clip + "\t"), std::string::npos) << byHand;
  const std::string automatic = Shell(
      "unshare -m --propagation private sh -c " + Q(mount + "cd " + Q(media) + " && " + env + Q(kCli) + " scan --search") +
          " 2>&1",
      &rc);
  EXPECT_EQ(rc, 0) << automatic;
  EXPECT_EQ(automatic.find(clip), std::string::npos) << automatic;
}
