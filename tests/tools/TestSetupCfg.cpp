// The recorder's "setup.cfg": what bytes 6..10 read as and write back, the
// lengths we accept, the lookup ignoring case, the change check before a write
// and the card list over a fake /proc, /sys and /dev tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "foundation/UnitUtils.h"
#include "tools/UnitSetupCfg.h"

using namespace kamvor;
using namespace kamvor::test;
namespace fs = std::filesystem;

namespace {

// The tests below check the file format itself, without a window. Load finds the file and judges
// its length, Interpret turns bytes 6 to 10 into list items and sensor values, Apply puts them
// back into the same bytes, and Save writes the result if the caller wishes, with ChangedOnDisk as
// the check beforehand. Two further tests cover the card list, read from a fake system tree, and
// the text shown for a card. Config builds the sample files from a filler byte, with the edited
// fields set where the length has room for them.
std::string Config(std::size_t Size, unsigned char B6, unsigned char B7, unsigned char B8 = 0) {
  std::string b(Size, '\x5A');
  // Byte 10 is the last field, so 11 is the smallest size that holds them all. Shorter samples
  // stay plain filler.
  if (Size > 10) {
    b[6] = static_cast<char>(B6);
    b[7] = static_cast<char>(B7);
    b[8] = static_cast<char>(B8);
    b[9] = 3;
    b[10] = 4;
  }
  return b;
}

}  // namespace

TEST(SetupCfg, FrameCodes) {
  struct Case {
    unsigned char Byte;
    int Item;
    unsigned char Written;
  } cases[] = {
      {4, 0, 5},       // one below a preset selects it and is written as its code
      {5, 0, 5},   {7, SetupCfg::CustomItem, 7},  {10, 1, 11},
      {0, SetupCfg::CustomItem, 0},     {255, SetupCfg::CustomItem, 255},
      {31, 6, 31}, {30, 6, 31},
  };
  // A byte selects a preset if it equals the preset's code or is one below it, and is then written
  // as the code: 10 selects item 1 and comes back as 11. Any other byte is custom and returns
  // unchanged. 255 has no successor within a byte and must not wrap round to match something.
  for (const Case& c : cases) {
    std::string b = Config(128, c.Byte, 0);
    const SetupCfg::TFields f = SetupCfg::Interpret(b);
    EXPECT_EQ(f.FrameItem, c.Item) << int(c.Byte);
    // The raw byte is kept even when a preset is chosen, so for 4 the code stays 4 although Apply
    // writes 5.
    EXPECT_EQ(f.FrameCode, c.Byte);
    SetupCfg::Apply(b, f);
    EXPECT_EQ(static_cast<unsigned char>(b[6]), c.Written) << int(c.Byte);
  }
}

TEST(SetupCfg, TimeZonesAndSensitivity) {
  struct Case {
    unsigned char Byte;
    const char* Zone;
  } cases[] = {{0xFD, "GMT-3"}, {0xF4, "GMT-12"}, {0x0C, "GMT+12"}, {0x20, "GMT+0"}, {0xF3, "GMT+0"}, {0, "GMT+0"}};
  // The byte is a signed hour offset, and the item is that offset plus 12: 0xFD is -3, hence item
  // 9. Offsets beyond 12 hours either way, such as 0x20 (32) and 0xF3 (-13), read as GMT+0.
  for (const Case& c : cases)
    EXPECT_EQ(SetupCfg::ZoneCaption(SetupCfg::Interpret(Config(20, 5, c.Byte)).ZoneItem), c.Zone) << int(c.Byte);

  std::string b = Config(20, 5, 0, 0x20);
  SetupCfg::TFields f = SetupCfg::Interpret(b);
  // 0x20 is 32 and is limited to 10, and the limited value is what Apply writes below. The other
  // two come from the fixed bytes 3 and 4.
  EXPECT_EQ(f.GSensor[0], 10);
  EXPECT_EQ(f.GSensor[1], 3);
  EXPECT_EQ(f.GSensor[2], 4);
  f.ZoneItem = 12 + 5;
  SetupCfg::Apply(b, f);
  EXPECT_EQ(b[7], 0x05);
  EXPECT_EQ(b[8], 10);
  // The lowest item stands for -12, whose signed byte is 0xF4.
  f.ZoneItem = 0;
  SetupCfg::Apply(b, f);
  EXPECT_EQ(static_cast<unsigned char>(b[7]), 0xF4);
  EXPECT_EQ(SetupCfg::ZoneCaption(0), "GMT-12");
  EXPECT_EQ(SetupCfg::ZoneCaption(24), "GMT+12");
}

TEST(SetupCfg, OnlyBytesSixToTenChange) {
  std::string b(300, '\0');
  // Neighbouring bytes differ, so a shifted or overwritten part of the file cannot go unnoticed.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 37 + 11);
  const std::string before = b;
  SetupCfg::TFields f = SetupCfg::Interpret(b);
  f.FrameItem = 2;
  f.ZoneItem = 9;
  f.GSensor[0] = 1;
  f.GSensor[1] = 2;
  f.GSensor[2] = 3;
  SetupCfg::Apply(b, f);
  ASSERT_EQ(b.size(), 300u);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i < 6 || i > 10) {
      EXPECT_EQ(b[i], before[i]) << i;
    }
  }
  // Item 2 is code 17, or 0x11, and item 9 is 9 - 12 = -3, or 0xFD. The sensor values follow as
  // they are.
  EXPECT_EQ(b.substr(6, 5), std::string("\x11\xFD\x01\x02\x03", 5));
  std::string tiny = "abc";
  SetupCfg::Apply(tiny, f);  // too short: left alone, never written past its end
  EXPECT_EQ(tiny, "abc");
}

TEST(SetupCfg, DefaultAndPresets) {
  const std::string d = SetupCfg::DefaultConfig();
  ASSERT_EQ(d.size(), 128u);
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(d.substr(0, 11), std::string("\x0E\x01\x52\x50\xF1\x01\x05\x04\x00\x00\x00", 11));
  // 11 leading bytes, 113 zeros and 4 closing bytes make up the 128.
  EXPECT_EQ(d.substr(11, 113), std::string(113, '\0'));
  EXPECT_EQ(d.substr(124), "\x50\x0E\x05\x53");
  const SetupCfg::TFields f = SetupCfg::Interpret(d);
  EXPECT_EQ(f.FrameItem, 0);
  EXPECT_EQ(SetupCfg::ZoneCaption(f.ZoneItem), "GMT+4");
  // This caption has the Cyrillic letter U+0445 between the numbers, while the one below has a
  // Latin x. The comparison is by bytes, so they are not interchangeable.
  EXPECT_STREQ(SetupCfg::kPresets[3].Caption, " WVGA    848\u0445480    60fps");
  EXPECT_STREQ(SetupCfg::kPresets[2].Caption, " 720P   1280x720    30fps");
}

// A file must hold byte 10, so 11 bytes is the least accepted and 10 is refused. MaxSize itself is
// still accepted.
TEST(SetupCfg, LengthsAndLookup) {
  struct Case {
    std::size_t Size;
    SetupCfg::TState State;
  } cases[] = {
      {0, SetupCfg::TState::Unsuitable},   {8, SetupCfg::TState::Unsuitable},
      {10, SetupCfg::TState::Unsuitable},  {11, SetupCfg::TState::Loaded},
      {300, SetupCfg::TState::Loaded},     {SetupCfg::MaxSize, SetupCfg::TState::Loaded},
      {70000, SetupCfg::TState::Unsuitable},
  };
  for (const Case& c : cases) {
    TempDir d;
    d.Touch("SETUP.CFG", Config(c.Size, 5, 0));
    const SetupCfg::TFile f = SetupCfg::Load(d.Path.string());
    EXPECT_EQ(f.State, c.State) << c.Size;
    EXPECT_EQ(f.Path, d / "SETUP.CFG");
    // Bytes stays empty for an unsuitable file, so a caller has to look at State before using it.
    EXPECT_EQ(f.Bytes.size(), c.State == SetupCfg::TState::Loaded ? c.Size : 0u);
  }
  TempDir d;
  SetupCfg::TFile none = SetupCfg::Load(d.Path.string());
  EXPECT_EQ(none.State, SetupCfg::TState::Missing);
  // With no file found, Path is the name that a later Save will create.
  EXPECT_EQ(none.Path, d / "setup.cfg");
  fs::create_directories(d.Path / "Setup.Cfg");
  // Something with the right name that cannot be read as a file is told apart from a missing one,
  // while a missing folder counts as a missing file.
  EXPECT_EQ(SetupCfg::Load(d.Path.string()).State, SetupCfg::TState::Unreadable);
  EXPECT_EQ(SetupCfg::Load(d / "missing").State, SetupCfg::TState::Missing);
}

TEST(SetupCfg, SaveKeepsTheNameAndNoticesChanges) {
  TempDir d;
  d.Touch("Setup.cfg", Config(64, 5, 0));
  SetupCfg::TFile f = SetupCfg::Load(d.Path.string());
  ASSERT_EQ(f.State, SetupCfg::TState::Loaded);
  EXPECT_FALSE(SetupCfg::ChangedOnDisk(f));
  std::string b = f.Bytes;
  b[6] = 17;
  // Save leaves f as it was read, so it now differs from the disk. A caller that goes on editing
  // has to load again, or its own write will look like somebody else's change.
  SetupCfg::Save(f, b);
  EXPECT_EQ(ReadFileText(d / "Setup.cfg"), b);
  EXPECT_FALSE(fs::exists(d.Path / "setup.cfg"));
  EXPECT_TRUE(SetupCfg::ChangedOnDisk(f));  // what we wrote is not what we read
  int entries = 0;
  // The condition holds for each entry, so this simply counts them.
  for (auto& e : fs::directory_iterator(d.Path)) entries += !e.path().empty();
  EXPECT_EQ(entries, 1);  // no temporary file left

  TempDir e;
  const SetupCfg::TFile missing = SetupCfg::Load(e.Path.string());
  EXPECT_FALSE(SetupCfg::ChangedOnDisk(missing));
  e.Touch("SETUP.CFG", Config(20, 5, 0));  // appeared since
  EXPECT_TRUE(SetupCfg::ChangedOnDisk(missing));
  // A foreign file that changed is noticed too.
  TempDir u;
  u.Touch("setup.cfg", "abc");
  const SetupCfg::TFile foreign = SetupCfg::Load(u.Path.string());
  EXPECT_EQ(foreign.State, SetupCfg::TState::Unsuitable);
  // An unsuitable file has no Bytes, yet it must not look changed when nobody has touched it.
  EXPECT_FALSE(SetupCfg::ChangedOnDisk(foreign));
  // The same length with one other letter, so comparing sizes would not be enough.
  u.Touch("setup.cfg", "abd");
  EXPECT_TRUE(SetupCfg::ChangedOnDisk(foreign));
  // A card that went: the write fails with the system's reason and reports nothing done.
  SetupCfg::TFile gone = missing;
  // The folder in this path does not exist, so the file cannot be created there.
  gone.Path = e / "gone/setup.cfg";
  EXPECT_THROW(SetupCfg::Save(gone, SetupCfg::DefaultConfig()), EStreamError);
}

namespace {

// Two USB cards (one with a label holding a blank), a fixed disk.
struct FakeCards : ::testing::Test {
  TempDir D;
  TSystemRoots Old;
  std::string Media;
  std::string Mounts;

  // The attributes "removable" and "size" belong to the disk and so are written to the partition's
  // parent folder.
  void Disk(const std::string& DevNo, const std::string& DevicePath, const std::string& Removable) {
    const fs::path part = D.Path / "sys" / DevicePath;
    fs::create_directories(part);
    D.Touch("sys/" + DevicePath + "/partition", "1\n");
    std::ofstream(part.parent_path() / "removable") << Removable << "\n";
    std::ofstream(part.parent_path() / "size") << "31116288\n";
    fs::create_directories(D.Path / "sys/dev/block");
    fs::create_symlink(fs::path("../..") / DevicePath, D.Path / "sys/dev/block" / DevNo);
  }
  void SetMounts(const std::string& Lines) {
    // The root file system is in each mount table, so the tests also show that it is not taken for
    // a card.
    D.Touch("proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + Lines);
  }
  std::string Card(const std::string& Name, const std::string& DevNo, const std::string& Dev) {
    return "30 22 " + DevNo + " / " + Media + "/" + Name + " rw - vfat /dev/" + Dev + " rw\n";
  }
  void SetUp() override {
    Media = D / "media/u";
    fs::create_directories(Media + "/REC/DCIM");
    fs::create_directories(Media + "/TWO/DCIM");
    Disk("8:17", "devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdb/sdb1", "1");
    Disk("8:33", "devices/pci0000:00/0000:00:14.0/usb1/1-4/host7/block/sdc/sdc1", "1");
    fs::create_directories(D.Path / "dev/disk/by-label");
    // udev writes a blank in a label as the four characters \x20. The doubled backslash keeps them
    // literal in the link's name, and the list must turn them back into a blank.
    fs::create_symlink("../../sdb1", D.Path / "dev/disk/by-label/MY\\x20REC");
    TSystemRoots r;
    r.ProcDir = D / "proc";
    r.SysDir = D / "sys";
    r.DevDir = D / "dev";
    r.HomeDir = D / "home";
    r.MediaDirs = {Media};
    Old = SetSystemRoots(r);
  }
  // The roots are global, so leaving the fake ones in place would affect later tests in the same
  // process.
  void TearDown() override { SetSystemRoots(Old); }
};

}  // namespace

TEST_F(FakeCards, ListWithLabelsAndTexts) {
  SetMounts("");
  EXPECT_TRUE(SetupCfg::ListCards().empty());
  SetMounts(Card("REC", "8:17", "sdb1") + Card("TWO", "8:33", "sdc1"));
  const std::vector<SetupCfg::TCard> cards = SetupCfg::ListCards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].MountPoint, Media + "/REC");
  EXPECT_EQ(cards[0].Label, "MY REC");
  // No label link points to sdc1, and a card without one gets an empty label, not an error.
  EXPECT_EQ(cards[1].Label, "");
  EXPECT_GT(cards[0].TotalBytes, 0);
}

TEST(SetupCfgText, CardText) {
  // A gigabyte here is 1024 cubed bytes. The total is rounded to a whole number, so 16 GiB less
  // one byte shows 16 and 15 and a third shows 15, while free space keeps one decimal.
  constexpr std::int64_t gib = 1024LL * 1024 * 1024;
  struct Case {
    std::int64_t Total, Free;
    const char* Label;
    const char* Text;
  } cases[] = {
      {15 * gib + gib / 3, 3 * gib + gib / 5, "REC", "/media/ann/REC   15Gb  (3.2Gb free)   REC"},
      {16 * gib - 1, 3 * gib, "", "/media/ann/REC   16Gb  (3.0Gb free)   "},
      {0, 0, "X", "/media/ann/REC   0Gb  (0.0Gb free)   X"},
  };
  for (const Case& c : cases) {
    SetupCfg::TCard card{"/media/ann/REC", c.Label, c.Total, c.Free};
    // An empty label still leaves the three blanks before it, so the text ends in blanks.
    EXPECT_EQ(SetupCfg::CardText(card, "Gb", "free"), c.Text);
  }
}
