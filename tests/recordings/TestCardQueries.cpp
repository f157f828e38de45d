// The recorder-card queries on a fake /proc and /sys tree: a USB card, an SD
// card in a built-in reader, a reader without a medium, a fixed disk, a network
// mount, a bind mount and a mount point with a blank.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "foundation/UnitUtils.h"

using namespace kamvor;
using namespace kamvor::test;
namespace fs = std::filesystem;

namespace {

// Builds the tree in a temporary folder and points the queries at it through SetSystemRoots, so
// the results do not depend on the disks of the machine running the tests.
struct FakeSystem : ::testing::Test {
  TempDir D;
  // The roots in force before the test, put back by TearDown so that later tests do not look into
  // a deleted tree.
  TSystemRoots Old;
  std::string Media;

  // DevNo must equal the third field of the disk's mountinfo line, as that number joins a mount to
  // its device. DevicePath ends in disk and partition, such as sdb/sdb1.
  void Disk(const std::string& DevNo, const std::string& DevicePath, const std::string& Removable,
            const std::string& Size) {
    // /sys/dev/block/M:m links to the partition's folder below its disk.
    const fs::path part = D.Path / "sys" / DevicePath;
    fs::create_directories(part);
    D.Touch("sys/" + DevicePath + "/partition", "1\n");
    // The flag and the size belong to the whole disk: for .../sdb/sdb1 they go into .../sdb.
    const fs::path disk = part.parent_path();
    std::ofstream(disk / "removable") << Removable << "\n";
    std::ofstream(disk / "size") << Size << "\n";
    fs::create_directories(D.Path / "sys/dev/block");
    // The link target is relative to sys/dev/block, so two steps up lead back to sys and the link
    // stays inside the fake tree.
    fs::create_symlink(fs::path("../..") / DevicePath, D.Path / "sys/dev/block" / DevNo);
  }

  void SetUp() override {
    Media = D / "media/u";
    const std::string t = D.Path.string();
    fs::create_directories(Media + "/CARD/DCIM/100MEDIA");
    fs::create_directories(Media + "/SD CARD");
    fs::create_directories(Media + "/EMPTY");
    // The `x` folders give these drives some content, so that it is not emptiness that keeps them
    // from counting as cards.
    fs::create_directories(t + "/mnt/emmc/x");
    fs::create_directories(t + "/data/x");
    fs::create_directories(t + "/net/x");
    // The fields are mount ID, parent ID, device number, root within the file system, mount point
    // and options; after the dash come type and source. The kernel writes a blank in a path as
    // \040, which the reader has to decode.
    D.Touch("proc/self/mountinfo",
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "30 22 8:17 / " + Media + "/CARD rw,nosuid shared:7 - vfat /dev/sdb1 rw,uid=1000\n"
            "31 22 179:1 / " + Media + "/SD\\040CARD rw - exfat /dev/mmcblk0p1 rw\n"
            "32 22 179:9 / " + t + "/mnt/emmc rw - ext4 /dev/mmcblk1p1 rw\n"
            "33 22 8:33 / " + Media + "/EMPTY rw - vfat /dev/sdc1 rw\n"
            "34 22 0:50 / " + t + "/net rw - nfs4 server:/export rw\n"
            "35 22 8:2 / " + t + "/data rw - ext4 /dev/sda2 rw\n"
            "36 22 8:17 / " + Media + "/CARD/DCIM rw - vfat /dev/sdb1 rw\n"
            "37 22 8:2 /x " + t + "/bound rw - ext4 /dev/sda2 rw\n");
    Disk("8:17", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1", "1",
         "31116288");
    // The SD card's reader reports removable 0, like a fixed disk, so that flag alone cannot
    // decide what a card is.
    Disk("179:1", "devices/pci0000:00/0000:00:1e.6/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0/mmcblk0p1", "0", "62333952");
    // Same kind of bus and flag as the SD card; it differs in being mounted outside the media
    // folder.
    Disk("179:9", "devices/platform/soc/mmc_host/mmc1/mmc1:0001/block/mmcblk1/mmcblk1p1", "0", "30535680");
    // A size of 0 is how a reader without a medium shows itself, although the mount line is there.
    Disk("8:33", "devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/host7/target7:0:0/7:0:0:0/block/sdc/sdc1", "1", "0");
    Disk("8:2", "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda2", "0", "1000215216");
    TSystemRoots r;
    r.ProcDir = D / "proc";
    r.SysDir = D / "sys";
    r.HomeDir = D / "home";
    r.MediaDirs = {Media};
    Old = SetSystemRoots(r);
  }
  void TearDown() override { SetSystemRoots(Old); }
};

}  // namespace

TEST_F(FakeSystem, MountsDecodeAndResolve) {
  const std::vector<TMountInfo> mounts = ReadMounts();
  ASSERT_EQ(mounts.size(), 9u);
  // Entries keep the order of the file, so index 2 is the line with the blank and index 8 the bind
  // mount.
  EXPECT_EQ(mounts[2].MountPoint, Media + "/SD CARD");
  EXPECT_EQ(mounts[2].FsType, "exfat");
  EXPECT_EQ(mounts[2].Major, 179u);
  EXPECT_EQ(mounts[2].Minor, 1u);
  EXPECT_EQ(mounts[8].Root, "/x");
  TMountInfo m;
  // Three mounts contain this path: /, CARD and CARD/DCIM. The deepest one must win, while MISC
  // below falls back to CARD.
  ASSERT_TRUE(FindMount(Media + "/CARD/DCIM/100MEDIA/FILE0001.MOV", m));
  EXPECT_EQ(m.MountPoint, Media + "/CARD/DCIM");
  ASSERT_TRUE(FindMount(Media + "/CARD/MISC", m));
  EXPECT_EQ(m.MountPoint, Media + "/CARD");
  ASSERT_TRUE(FindMount(Media + "/CARDS", m));  // a prefix of a name is no mount
  EXPECT_EQ(m.MountPoint, "/");
  EXPECT_TRUE(IsNetworkFileSystem("nfs4"));
  EXPECT_TRUE(IsNetworkFileSystem("cifs"));
  EXPECT_FALSE(IsNetworkFileSystem("vfat"));
}

TEST_F(FakeSystem, DecisionTable) {
  const std::string t = D.Path.string();
  // As the rows show, State is 0 for no mount or no medium, 1 for a mounted sub folder, 2 for an
  // empty drive and 3 for one with content. Card needs more than State 3: the fixed disk has it
  // and is no card, while the empty SD card with State 2 is one.
  struct Case {
    const char* What;
    std::string Drive;
    bool Usb;
    int State;
    bool Card;
  } cases[] = {
      {"USB card with files", Media + "/CARD", true, 3, true},
      {"SD card in a built-in reader, empty", Media + "/SD CARD", false, 2, true},
      {"built-in eMMC outside the media folder", t + "/mnt/emmc", false, 3, false},
      {"USB reader without a medium", Media + "/EMPTY", true, 0, false},
      {"fixed SATA disk", t + "/data", false, 3, false},
      {"network mount", t + "/net", false, 3, false},
      {"bind mount of a sub folder", t + "/bound", false, 1, false},
      {"not mounted", t + "/home", false, 0, false},
  };
  // The row's text is added to each message, since a failure would otherwise not tell which drive
  // it was.
  for (const Case& c : cases) {
    EXPECT_EQ(IsUsbBus(c.Drive), c.Usb) << c.What;
    EXPECT_EQ(DriveState(c.Drive), c.State) << c.What;
    EXPECT_EQ(IsRecorderCard(c.Drive), c.Card) << c.What;
  }
  // One entry per card; the second mount of the USB card's device is not listed again.
  EXPECT_EQ(RecorderCards(), (std::vector<std::string>{Media + "/CARD", Media + "/SD CARD"}));
}

TEST_F(FakeSystem, DiskSpace) {
  // -5 is a value no real answer has, so it shows whether the call wrote its results. A failed
  // call must leave both variables alone.
  std::int64_t freeBytes = -5, total = -5;
  // This asks the real file system below the temporary folder, so only the relation of the numbers
  // can be checked, not their values.
  ASSERT_TRUE(DiskSpace(D.Path.string(), freeBytes, total));
  EXPECT_GT(total, 0);
  EXPECT_GE(total, freeBytes);
  std::int64_t f2 = -5, t2 = -5;
  EXPECT_FALSE(DiskSpace(D / "missing", f2, t2));
  EXPECT_EQ(f2, -5);
  EXPECT_EQ(t2, -5);
}

TEST_F(FakeSystem, DesktopFolder) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // The value is copied at once, because the pointer from getenv may not survive a change to the
  // environment. With the variable unset, the settings are looked for in the fake home's .config.
  const std::string saved = old ? old : "";
  ::unsetenv("XDG_CONFIG_HOME");
  // No settings file exists yet, so the answer is the default name below the home folder.
  EXPECT_EQ(SpecialFolderPath(CSIDL_DESKTOPDIRECTORY), D / "home/Desktop");
  D.Touch("home/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n");
  // $HOME in the file stands for the fake home set in SetUp, not the user's own.
  EXPECT_EQ(SpecialFolderPath(CSIDL_DESKTOPDIRECTORY), D / "home/Рабочий стол");
  EXPECT_FALSE(fs::exists(D / "home/Рабочий стол"));  // never created
  EXPECT_EQ(SpecialFolderPath(5), "");
  // A variable that was not set before stays unset.
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}
