// DVR DS103 / GPS100 ".log": line rules and the side-file search.
#include "gps/UnitGpsConverterLogDVR.h"

#include <gtest/gtest.h>

#include "GpsExchangeTestSupport.h"
#include "TestSupport.h"
#include "gps/UnitMovingInfo.h"

using namespace kamvor;
using namespace kamvor::test;

// The date is day, month, year and the time is UTC: 150612 and 123456 with an offset of 3 give
// 15:34:56 on 2012-06-15. Positions are degrees and minutes run together: 5955.1234 is 59 +
// 55.1234 / 60 = 59.918723. A speed of 10.0 is stored as 18.5325. Seven fields are the least a
// line may have, and the speed is the eighth.
TEST(DvrLine, Table) {
  OffsetPin pin(3);
  // Time is the expected local time, although the ISO text ends in "Z". The expected values of a
  // row with Committed false are placeholders that are not compared. A Speed of -1 means unknown.
  struct Case {
    const char* What;
    const char* Line;
    bool Committed;
    const char* Time;
    const char* Lat;
    const char* Lon;
    Extended Speed;
  } cases[] = {
      {"the recorder's line", "A,150612,123456.000,5955.1234,N,03018.5678,E,10.0", true, "2012-06-15T15:34:56Z",
       "59.918723", "30.309463", 18.5325L},
      {"south and west", "A,150612,123456.000,5955.1234,S,03018.5678,W,10.0", true, "2012-06-15T15:34:56Z",
       "-59.918723", "-30.309463", 18.5325L},
      {"empty hemisphere is south", "A,150612,123456,5955.1234,,03018.5678,E,0", true, "2012-06-15T15:34:56Z",
       "-59.918723", "30.309463", 0},
      {"no speed field", "A,150612,123456.000,5955.1234,N,03018.5678,E", true, "2012-06-15T15:34:56Z", "59.918723",
       "30.309463", -1},
      {"unreadable speed", "A,150612,123456.000,5955.1234,N,03018.5678,E,x", true, "2012-06-15T15:34:56Z",
       "59.918723", "30.309463", -1},
      {"semicolons", "A;150612;123456.000;5955.1234;N;03018.5678;E;10.0", false, "", "", "", 0},  // 2nd char not ','
      {"mixed separators", "A,150612,123456.000;5955.1234;N;03018.5678;E;10.0", true, "2012-06-15T15:34:56Z",
       "59.918723", "30.309463", 18.5325L},
      {"2nd character not ','", "AB,150612,123456.000,5955.1234,N,03018.5678,E,10.0", false, "", "", "", 0},
      {"9th character not ','", "A,1506120,123456.000,5955.1234,N,03018.5678,E", false, "", "", "", 0},
      {"six fields", "A,150612,123456.000,5955.1234,N,03018.5678", false, "", "", "", 0},
      {"ten characters", "A,150612,1", false, "", "", "", 0},
      {"no position", "V,150612,123456.000,,,,,", false, "", "", "", 0},
      {"impossible date", "A,320612,123456.000,5955.1234,N,03018.5678,E", false, "", "", "", 0},
  };
  for (const Case& c : cases) {
    // A new reader and track for each row, so nothing carries over from the row before.
    TGpsInfoConverterLogDVR dvr;
    TTrackInfo info;
    const bool ok = ReadWith(&dvr, std::string(c.Line) + "\r\n", info);
    // A wrong verdict ends the whole table, not just this row, because the checks below need the
    // point to exist.
    ASSERT_EQ(ok, c.Committed) << c.What;
    if (!ok) continue;
    ASSERT_EQ(info.Items.size(), 1u);
    const TTrackInfoItem& it = info.Items[0];
    EXPECT_EQ(DateTimeToIsoStr(it.Time), c.Time) << c.What;
    EXPECT_EQ(Coord6(it.Latitude), c.Lat) << c.What;
    EXPECT_EQ(Coord6(it.Longitude), c.Lon) << c.What;
    EXPECT_NEAR(static_cast<double>(it.Speed), static_cast<double>(c.Speed), 1e-12) << c.What;
    // The line has no field for course or altitude, so both keep their "unknown" values, which
    // differ: -1 for course and 0 for altitude.
    EXPECT_EQ(it.Course, -1) << c.What;
    EXPECT_EQ(it.Altitude, 0) << c.What;
  }
}

TEST(DvrLog, ReadAsAFileAndLoaded) {
  TempDir dir;
  std::string text;
  // Seconds run from 10 to 29, so they have two digits without padding, and the minute fraction
  // grows from 1234 to 1291, which keeps it at four digits. The latitude changes with each line,
  // so no two points are equal.
  for (int s = 0; s < 20; ++s) {
    char line[80];
    std::snprintf(line, sizeof line, "A,150612,1234%02d.000,5955.%04d,N,03018.5678,E,10.0\r\n", s + 10, 1234 + s * 3);
    text += line;
  }
  const std::string path = dir.Touch("MOVI0007.log", text);
  TTrackInfo info;
  TGpsInfoConverter* reader = nullptr;
  // No converter is named here: the reader is chosen from the text and path, and the name check
  // below shows which one took the file.
  ASSERT_TRUE(ReadGpsInfoFile(text, path, info, &reader));
  EXPECT_EQ(reader->GetName(), "GPS Log (DVR DS103, GPS100)");
  EXPECT_EQ(info.Items.size(), 20u);
  const auto track = TMovingInfo::LoadFromFile(path, false);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetPointCount(), 20);
  // Times are in days, so the difference times 86400 is in seconds. Twenty points one second apart
  // span 19 seconds.
  EXPECT_NEAR(static_cast<double>(track->GetEndTime() - track->GetStartTime()) * 86400, 19, 1e-6);
}

// The probe is strict about characters: a minus sign, a colon, a lower-case "a" or a TAB is enough
// to refuse the text, and so is the lack of a ".".
TEST(DvrLog, Probe) {
  TGpsInfoConverterLogDVR dvr;
  EXPECT_TRUE(dvr.CanRead("A,150612,123456.000,5955.1234,N,03018.5678,E,10.0\r\n"));
  for (const char* bad : {"A,150612,123456.000,5955.1234,N,03018.5678,E,-10.0\r\n",  // "-"
                          "A,150612,12:34:56,5955.1234,N\r\n", "a,150612,123456.000\r\n", "A\t150612.5,\r\n",
                          "A,150612,123456\r\n" /* no "." */}) {
    EXPECT_FALSE(dvr.CanRead(bad)) << bad;
  }
}

// The files are created from the least to the most preferred place, and the earlier ones stay.
// Each step therefore shows that the new file wins over those already there. The order is beside
// the recording, its GPS folder, then "gps" two folders up, then "gps/GPS".
TEST(DvrLog, FindFile) {
  TempDir dir;
  TGpsInfoConverterLogDVR dvr;
  const std::string base = dir / "DCIM/100DSCIM/MOVI0007";
  std::filesystem::create_directories(dir / "DCIM/100DSCIM");
  // The folders exist but hold no log yet, and the result is an empty path.
  EXPECT_EQ(dvr.FindFile(base), "");
  // Two folders above the recording's folder, in "gps", named after the number.
  const std::string far2 = dir.Touch("gps/GPS/gps0007.log");
  EXPECT_EQ(dvr.FindFile(base), far2);
  const std::string far1 = dir.Touch("gps/gps0007.log");
  EXPECT_EQ(dvr.FindFile(base), far1);
  const std::string inGps = dir.Touch("DCIM/100DSCIM/GPS/MOVI0007.log");
  EXPECT_EQ(dvr.FindFile(base), inGps);
  // The upper-case extension is found too, and the returned path keeps the case of the file on
  // disk.
  const std::string beside = dir.Touch("DCIM/100DSCIM/MOVI0007.LOG");
  EXPECT_EQ(dvr.FindFile(base), beside);
  // Too shallow for the far place: nothing is looked for above the root.
  EXPECT_EQ(dvr.FindFile("/MOVI0007"), "");
  EXPECT_EQ(dvr.FindFile("DSCIM/MOVI0007"), "");
  // Three characters are too few to hold a four-digit number such as the 0007 of MOVI0007.
  EXPECT_EQ(dvr.FindFile("MOV"), "");
}
