// The case-insensitive side-file lookup and the listings a scan shares.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "gps/UnitGpsConverters.h"

using namespace kamvor;
using namespace kamvor::test;
namespace fs = std::filesystem;

TEST(SideFileLookup, MatchesIgnoringCase) {
  TempDir d;
  d.Touch("card/FILE0001.dat");
  d.Touch("card/gps/FILE0002.DAT");
  d.Touch("card/Two.LOG");
  d.Touch("card/two.log");
  d.Touch("card/TWO.log");
  struct Case {
    std::vector<std::string> Components;
    const char* Found;  // below the folder, '' none
  } cases[] = {
      {{"FILE0001.DAT"}, "card/FILE0001.dat"},
      {{"file0001.dat"}, "card/FILE0001.dat"},
      {{"GPS", "file0002.dat"}, "card/gps/FILE0002.DAT"},
      {{"two.log"}, "card/two.log"},  // the exact name first
      {{"TwO.LoG"}, "card/TWO.log"},  // else the first in byte order
      {{"FILE0003.DAT"}, ""},
      {{"gps"}, ""},  // a folder is no file
  };
  for (const Case& c : cases) {
    TSideFileLookup lookup;
    const std::string want = *c.Found ? d / c.Found : std::string();
    EXPECT_EQ(lookup.Resolve(d / "card", c.Components), want) << c.Components.back();
  }
}

TEST(SideFileLookup, AScanListsEachFolderOnce) {
  TempDir d;
  const std::string card = d / "card";
  d.Touch("card/A.DAT");
  auto find = [&] {
    TSideFileLookup lookup;
    return lookup.Resolve(card, {"a.dat"});
  };
  {
    const TSideFileScan scan;
    EXPECT_EQ(find(), card + "/A.DAT");
    // Renamed after the folder was listed: the scan still knows the old name only.
    fs::rename(card + "/A.DAT", card + "/A.Dat");
    EXPECT_EQ(find(), "");
    std::string other;  // another thread keeps its own listings
    std::thread([&] { other = find(); }).join();
    EXPECT_EQ(other, card + "/A.Dat");
    {
      const TSideFileScan inner;
      EXPECT_EQ(find(), card + "/A.Dat");
    }
    EXPECT_EQ(find(), "");  // the outer scan's listings again
  }
  EXPECT_EQ(find(), card + "/A.Dat");  // without a scan every lookup lists afresh
}
