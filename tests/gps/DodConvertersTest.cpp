// DOD GS600 / Carcam Q3 ".dat" and ".log".
#include <gtest/gtest.h>

#include "GpsExchangeTestSupport.h"
#include "TestSupport.h"
#include "gps/UnitGpsConverterDatDOD.h"
#include "gps/UnitGpsConverterLogDOD.h"

using namespace kamvor;
using kamvor::test::TempDir;

namespace {

// A fix without altitude, as the format carries none.
TTrackInfoItem Gps(TDateTime t, Extended lat, Extended lon, Extended speed, Extended course) {
  return test::Fix(t, lat, lon, 0, course, speed);
}

TTrackInfoItem G(Extended x, Extended y, Extended z) {
  TTrackInfoItem it;
  it.Kind = KindGsensor;
  it.Longitude = x;
  it.Latitude = y;
  it.Altitude = z;
  return it;
}

const TDateTime kMoment = EncodeDateTime(2012, 5, 6, 7, 8, 9);

}  // namespace

TEST(DatWriter, GoldenBytes) {
  TTrackInfo info;
  info.Items = {
      Gps(kMoment, 59.9391234567L, 30.3155L, 54.5L, 180.4L),
      G(0.001L, -0.002L, 0.012L),
      Gps(kMoment + 1.0 / 86400, -33.86882L, -151.2093L, 55.5L, -1),
      Gps(kMoment + 2.0 / 86400, -0.0000001L, 0.5L, -0.27L, 359.5L),
      TTrackInfoItem{},  // an empty slot writes nothing
  };
  TGpsInfoConverterDatDOD dat;
  std::string text;
  ASSERT_TRUE(dat.WriteToText(info, text));
  EXPECT_EQ(text,
            "[G]\t2012-05-06 07:08:09\tN59.939123\tE30.315500\t54\t180\r\n"
            "[S]\t1\t-2\t1012\r\n"
            "[G]\t2012-05-06 07:08:10\tS33.868820\tW151.209300\t56\t-1\r\n"
            "[G]\t2012-05-06 07:08:11\tS0.000000\tE0.500000\t-1\t360\r\n");
}

TEST(DatWriter, TimeSurvivesTheUtcRoundTrip) {
  // Whole seconds that went through local/UTC conversion must not lose a second.
  TGpsInfoConverterDatDOD dat;
  TTrackInfo info;
  for (int s = 0; s < 86400; s += 7)
    info.Items.push_back(Gps((EncodeDateTime(2012, 5, 6) + s / 86400.0 + 0.125) - 0.125, 1, 1, 0, 0));
  std::string text;
  ASSERT_TRUE(dat.WriteToText(info, text));
  std::size_t pos = 0;
  for (int s = 0; s < 86400; s += 7) {
    char expect[32];
    std::snprintf(expect, sizeof expect, "2012-05-06 %02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    ASSERT_EQ(text.substr(pos + 4, 19), expect) << s;
    pos = text.find("\r\n", pos) + 2;
  }
}

TEST(DatReader, LineTable) {
  struct Case {
    const char* What;
    std::string Line;
    bool Result;
    bool Skip;
    std::uint8_t Kind;
    Extended A, B, C;  // lat, lon, speed for [G]; X, Y, Z for [S]
    Extended Course;
  };
  const Case cases[] = {
      {"full fix", "[G]\t2012-05-06 07:08:09\tS33.868820\tW151.209300\t54\t180", true, false, 1, -33.86882L,
       -151.2093L, 54, 180},
      {"four fields", "[G]\t2012-05-06 07:08:09\tN1.5\tE2.5", true, false, 1, 1.5L, 2.5L, -1, -1},
      {"unreadable speed reads 0", "[G]\t2012-05-06 07:08:09\tN1.5\tE2.5\tfast\t", true, false, 1, 1.5L, 2.5L, 0, 0},
      {"G sample", "[S]\t1\t-2\t1012", true, false, 2, 0.001L, -0.002L, 1.012L, 0},
      {"G sample with junk", "[S]\tx\t2000\t", true, false, 2, 0, 2, 0, 0},
      {"G sample with 3 fields", "[S]\t1\t-2000", false, false, 0, 0, 0, 0, 0},
      {"long marker is skipped", "[B]\t0001234", true && false, true, 0, 0, 0, 0, 0},
      {"bare marker counts", "[B]", false, false, 0, 0, 0, 0, 0},
      {"short line", "[G]\t1\t2", false, false, 0, 0, 0, 0, 0},
      {"no bracket", "G]\t2012-05-06 07:08:09\tN1\tE1", false, false, 0, 0, 0, 0, 0},
      {"unknown tag", "[X]\t2012-05-06 07:08:09\tN1\tE1", false, false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TGpsInfoConverterDatDOD dat;
    TTrackInfo info;
    TTrackInfoItem item;
    bool skip = false;
    EXPECT_EQ(dat.ParseLine(c.Line, 0, info, item, skip), c.Result) << c.What;
    EXPECT_EQ(skip, c.Skip) << c.What;
    if (!c.Result) continue;
    EXPECT_EQ(item.Kind, c.Kind) << c.What;
    if (c.Kind == KindGps) {
      EXPECT_EQ(item.Time, kMoment) << c.What;
      EXPECT_EQ(item.Latitude, c.A) << c.What;
      EXPECT_EQ(item.Longitude, c.B) << c.What;
      EXPECT_EQ(item.Speed, c.C) << c.What;
      EXPECT_EQ(item.Course, c.Course) << c.What;
      EXPECT_EQ(item.Altitude, 0) << c.What;
    } else {
      EXPECT_EQ(item.Longitude, c.A) << c.What;
      EXPECT_EQ(item.Latitude, c.B) << c.What;
      EXPECT_EQ(item.Altitude, c.C) << c.What;
    }
  }
}

TEST(DatReader, OwnRoundTripAddsOneG) {
  // Read and written again without the track model's calibration, Z gains 1 g.
  TTrackInfo info;
  ASSERT_TRUE(ReadWith(GpsReaders()[0], "[S]\t1\t-2\t1012\r\n", info));
  std::string text;
  ASSERT_TRUE(DodWriter()->WriteToText(info, text));
  EXPECT_EQ(text, "[S]\t1\t-2\t2012\r\n");
}

TEST(DatReader, WholeTexts) {
  // A short date leaves the fix uncommitted; markers between fixes keep the read alive.
  std::string text = "[G]\t2012-05-06 07:08\tN1\tE1\r\n";
  for (int i = 0; i < 200; ++i) {
    text += "[B]\t--------\r\n";
    if (i % 20 == 0) text += "[G]\t2012-05-06 07:08:09\tN59.9\tE30.3\t10\t20\r\n[S]\t1\t2\t1003\r\n";
  }
  TTrackInfo info;
  TGpsInfoConverter* reader = nullptr;
  ASSERT_TRUE(ReadGpsInfoFile(text, "/nowhere/FILE0001.dat", info, &reader));
  EXPECT_EQ(reader->GetName(), "DOD GS600, Carcam Q3");
  ASSERT_EQ(info.Items.size(), 20u);
  // Order of G and S items is kept.
  for (std::size_t i = 0; i < info.Items.size(); ++i) EXPECT_EQ(info.Items[i].Kind, i % 2 ? KindGsensor : KindGps);
}

TEST(DatReader, ContentBeatsTheName) {
  const std::string dat = "[G]\t2012-05-06 07:08:09\tN59.9\tE30.3\t10\t20\r\n";
  TTrackInfo info;
  TGpsInfoConverter* reader = nullptr;
  ASSERT_TRUE(ReadGpsInfoFile(dat, "/x/trip.log", info, &reader));
  EXPECT_EQ(reader->GetExtension(), "dat");
}

TEST(LogReader, Lines) {
  const std::string text =
      "2012-05-06 07:08:09\tN59.939123\tE30.315500\t12.5\t54\t180\n"
      "2012-05-06 07:08:10\tN59.939200\tE30.315600\n"
      "2012-05-06 07:08:11\tS1.5\tW2.5\t\t\t\n";
  TTrackInfo info;
  TGpsInfoConverter* reader = nullptr;
  ASSERT_TRUE(ReadGpsInfoFile(text, "/x/trip.log", info, &reader));
  EXPECT_EQ(reader->GetName(), "GPS Log (DOD GS600, Carcam Q3)");
  ASSERT_EQ(info.Items.size(), 3u);
  EXPECT_EQ(info.Items[0].Altitude, 12.5L);
  EXPECT_EQ(info.Items[0].Speed, 54);
  EXPECT_EQ(info.Items[0].Course, 180);
  // Three fields after six: the defaults, not the old fields.
  EXPECT_EQ(info.Items[1].Altitude, 0);
  EXPECT_EQ(info.Items[1].Speed, -1);
  EXPECT_EQ(info.Items[1].Course, -1);
  // Present but empty fields read as their defaults too.
  EXPECT_EQ(info.Items[2].Latitude, -1.5L);
  EXPECT_EQ(info.Items[2].Longitude, -2.5L);
  EXPECT_EQ(info.Items[2].Speed, -1);
  EXPECT_EQ(info.Items[2].Course, -1);
}

TEST(Probes, DatAndLogHeads) {
  TGpsInfoConverterDatDOD dat;
  TGpsInfoConverterLogDOD log;
  struct Case {
    std::string Head;
    bool Dat, Log;
  };
  const Case cases[] = {
      {"[G]\t2012-05-06 07:08:09\tN59.9\tE30.3\t10\t20\r\n", true, false},
      {"2012-05-06 07:08:09\tN59.9\tE30.3\r\n", false, true},
      {"[G]\t2012-05-06 07:08:09\tN59.9\tE30.3\tkm\r\n", false, false},  // lower case
      {"[G]\t2012-05-06,07:08:09\tN59.9\r\n", false, false},
      {"<gpx>\t.[]", false, false},
      {"[G] no tab", false, false},
      {std::string("2012.1\t\0", 8), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dat.CanRead(c.Head), c.Dat) << c.Head;
    EXPECT_EQ(log.CanRead(c.Head), c.Log) << c.Head;
  }
}

TEST(DatSideFile, FourPlacesInOrder) {
  TempDir dir;
  TGpsInfoConverterDatDOD dat;
  std::filesystem::create_directories(dir / "DCIM/100MEDIA");
  const std::string base = dir / "DCIM/100MEDIA/FILE0001";
  EXPECT_EQ(dat.FindFile(base), "");
  // Later places first, so each step shows the earlier one wins. Cards copied to ext4
  // keep their upper-case names.
  const std::string p4 = dir.Touch("DCIM/info/GPS/FILE0001.DAT");
  EXPECT_EQ(dat.FindFile(base), p4);
  const std::string p3 = dir.Touch("DCIM/INFO/FILE0001.dat");
  EXPECT_EQ(dat.FindFile(base), p3);
  const std::string p2 = dir.Touch("DCIM/100MEDIA/GPS/FILE0001.dat");
  EXPECT_EQ(dat.FindFile(base), p2);
  const std::string p1 = dir.Touch("DCIM/100MEDIA/FILE0001.DAT");
  EXPECT_EQ(dat.FindFile(base), p1);
  // The DOD log reader has no INFO place.
  TGpsInfoConverterLogDOD log;
  dir.Touch("DCIM/INFO/FILE0002.log");
  EXPECT_EQ(log.FindFile(dir / "DCIM/100MEDIA/FILE0002"), "");
  // Names without a folder, or at the root, search only where they can.
  EXPECT_EQ(dat.FindFile("/FILE0009"), "");
  EXPECT_EQ(dat.FindFile("FILE0009"), "");
}

// The recorder's clock may pass midnight without advancing the date: only such a
// step (evening to early morning) moves the fixes after it, by one day.
TEST(DatReader, MidnightRollOver) {
  struct Case {
    const char* What;
    std::vector<const char*> In, Out;  // the fixes' times, as read and as repaired
  } cases[] = {
      {"a real midnight",
       {"2012-05-06 23:59:58", "2012-05-06 23:59:59", "2012-05-06 00:00:00", "2012-05-06 00:00:01"},
       {"2012-05-06T23:59:58Z", "2012-05-06T23:59:59Z", "2012-05-07T00:00:00Z", "2012-05-07T00:00:01Z"}},
      {"a midnight the recorder dated right",
       {"2012-05-06 23:59:59", "2012-05-07 00:00:00", "2012-05-07 00:00:01"},
       {"2012-05-06T23:59:59Z", "2012-05-07T00:00:00Z", "2012-05-07T00:00:01Z"}},
      {"a step back at noon",
       {"2012-05-06 12:00:00", "2012-05-06 12:00:01", "2012-05-06 11:00:00", "2012-05-06 11:00:01"},
       {"2012-05-06T12:00:00Z", "2012-05-06T12:00:01Z", "2012-05-06T11:00:00Z", "2012-05-06T11:00:01Z"}},
      {"one bogus fix at night",
       {"2012-05-06 23:50:00", "2012-05-06 23:50:01", "2012-05-06 00:10:00", "2012-05-06 23:50:02"},
       {"2012-05-06T23:50:00Z", "2012-05-06T23:50:01Z", "2012-05-06T23:50:02Z"}},
  };
  test::OffsetPin pin(0);
  for (const Case& c : cases) {
    std::string text;
    for (const char* t : c.In) text += std::string("[G]\t") + t + "\tN59.9\tE30.3\t10\t20\r\n[S]\t1\t2\t1003\r\n";
    TTrackInfo info;
    ASSERT_TRUE(ReadGpsInfoFile(text, "/nowhere/FILE0001.dat", info)) << c.What;
    const std::vector<TTrackInfoItem> fixes = test::GpsFixes(info);
    ASSERT_EQ(fixes.size(), c.Out.size()) << c.What;
    for (std::size_t i = 0; i < fixes.size(); ++i) EXPECT_EQ(DateTimeToIsoStr(fixes[i].Time), c.Out[i]) << c.What << " " << i;
  }
}

// A log of more samples than a track keeps is still read: the samples beyond the
// limit are left out, the fixes after them are not.
TEST(DatReader, SamplesBeyondTheLimitAreLeftOut) {
  std::string text = "[G]\t2012-05-06 10:00:00\tN59.9\tE30.3\t10\t20\r\n";
  text.reserve((kMaxGsensorSamples + 10) * 11 + 200);
  for (std::size_t i = 0; i < kMaxGsensorSamples + 10; ++i) text += "[S]\t1\t2\t3\r\n";
  text += "[G]\t2012-05-06 10:00:01\tN59.9\tE30.3\t10\t20\r\n";
  TTrackInfo info;
  ASSERT_TRUE(ReadGpsInfoFile(text, "/nowhere/FILE0001.dat", info));
  std::size_t samples = 0;
  for (const TTrackInfoItem& it : info.Items) samples += it.Kind == KindGsensor;
  EXPECT_EQ(samples, kMaxGsensorSamples);
  EXPECT_EQ(test::GpsFixes(info).size(), 2u);
}
