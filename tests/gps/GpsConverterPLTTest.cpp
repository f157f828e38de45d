// OziExplorer PLT: writer golden text and values, gpsbabel read-back, the line
// reader on GPSBabel's sample files.
#include "gps/UnitGpsConverterPLT.h"

#include <gtest/gtest.h>

#include "GpsExchangeTestSupport.h"
#include "TestSupport.h"
#include "gps/UnitMovingInfo.h"

using namespace kamvor;
using namespace kamvor::test;
using kamvor::test::ReportCollector;

namespace {

// As a failed write does not stop the test, the text returned may be incomplete and the caller's
// comparison then fails too.
std::string Write(const TTrackInfo& Info) {
  TGpsInfoConverterPLT plt;
  std::string text;
  EXPECT_TRUE(plt.WriteToText(Info, text));
  return text;
}

// Clears the track before reading, so points of an earlier read cannot be counted again.
bool Read(std::string_view Text, TTrackInfo& Info) {
  TGpsInfoConverterPLT plt;
  Info = TTrackInfo{};
  return ReadWith(&plt, Text, Info);
}

const std::string kHeader =
    "OziExplorer Track Point File Version 2.1\r\n"
    "WGS 84\r\n"
    "Altitude is in Feet\r\n"
    "Reserved 3\r\n";

// A point is latitude, longitude, segment flag, altitude in whole feet and day number. The day
// number is UTC: local 12:00 less three hours is 09:00, the .375 of a day. 12.5 m becomes 41 feet,
// and an unknown altitude of 0 becomes -777. The third point comes 8 s after the second and so
// starts a new segment.
const std::string kGolden = kHeader +
                            "0,2,8323327,Track 06.05.2012 12:00:00,0,0,2,8421376\r\n"
                            "3\r\n"
                            "59.939000,30.315500,1,41,41035.3750000,\r\n"
                            "59.939050,30.315600,0,-777,41035.3750116,\r\n"
                            "59.939200,30.315800,1,43,41035.3751042,\r\n";

}  // namespace

TEST(PltWriter, GoldenText) {
  OffsetPin pin(3);
  EXPECT_EQ(Write(SmallTrack()), kGolden);
}

// A gap of 5 or 6 s continues the segment and one of 7 s starts a new one. The first point starts
// one too. Altitudes round to the nearest foot with halves to even, so 0.5 gives 0 and 1.5 gives
// 2. Note that 0.1524 m is written as 0, while exactly 0 m is unknown and written as -777.
TEST(PltWriter, SegmentFlagsAndAltitudes) {
  OffsetPin pin(0);
  const TDateTime t = EncodeDateTime(2012, 5, 6, 12, 0, 0);
  TTrackInfo info = SmallTrack();
  info.Items = {Fix(t, 1, 2, 100, -1, -1),                 // 328.08 ft
                Fix(t + 5 / 86400.0, 1, 2, 0.1524L, -1, -1),  // 0.5 ft: half to even
                Fix(t + 11 / 86400.0, 1, 2, 0.4572L, -1, -1), // 1.5 ft
                Fix(t + 17 / 86400.0, 1, 2, -10, -1, -1),     // 6 s: still the same segment
                Fix(t + 24 / 86400.0, 1, 2, 0, -1, -1)};
  const std::string text = Write(info);
  // The search text "\r\n5\r\n" is the line with the point count, and its own length of five is
  // added to land on the first point.
  const std::string points = text.substr(text.find("\r\n5\r\n") + 5);
  EXPECT_EQ(points,
            "1.000000,2.000000,1,328,41035.5000000,\r\n"
            "1.000000,2.000000,0,0,41035.5000579,\r\n"
            "1.000000,2.000000,0,2,41035.5001273,\r\n"
            "1.000000,2.000000,0,-33,41035.5001968,\r\n"
            "1.000000,2.000000,1,-777,41035.5002778,\r\n");
}

// A comma would shift the fields after the name, and a line break would shift the count and the
// points down. Each such character becomes one space, which is why two spaces follow "Trip" and
// "1".
TEST(PltWriter, NameCannotBreakTheHeader) {
  TTrackInfo info = SmallTrack();
  info.Name = "Trip, day 1\r\nmore";
  const std::string text = Write(info);
  EXPECT_NE(text.find("\r\n0,2,8323327,Trip  day 1  more,0,0,2,8421376\r\n"), std::string::npos) << text;
}

// The count line is still written, as 0, and no point line follows it.
TEST(PltWriter, EmptyTrack) {
  TTrackInfo info = SmallTrack();
  info.Items.clear();
  EXPECT_EQ(Write(info), kHeader + "0,2,8323327,Track 06.05.2012 12:00:00,0,0,2,8421376\r\n0\r\n");
}

// The writer takes the offset off and the reader adds it again, so 12:00:00 local comes back as
// 12:00:00.
TEST(PltWriter, RoundTripKeepsLocalTimes) {
  OffsetPin pin(3);
  TTrackInfo back;
  ASSERT_TRUE(Read(Write(SmallTrack()), back));
  ASSERT_EQ(back.Items.size(), 3u);
  EXPECT_EQ(DateTimeToIsoStr(back.Items[0].Time), "2012-05-06T12:00:00Z");
  EXPECT_EQ(DateTimeToIsoStr(back.Items[2].Time), "2012-05-06T12:00:09Z");
  // Altitude survives to the nearest foot and no better: 12.5 m was written as 41 feet and returns
  // as 12.4968 m.
  EXPECT_NEAR(static_cast<double>(back.Items[0].Altitude), 41 * 0.3048, 1e-9);
  EXPECT_EQ(back.Items[1].Altitude, 0);  // -777 is unknown
  // The format has no field for speed or course, so both come back as unknown.
  EXPECT_EQ(back.Items[0].Speed, -1);
  EXPECT_EQ(back.Items[0].Course, -1);
}

TEST(PltWriter, GpsbabelReadsItBack) {
  if (!ToolExists("gpsbabel")) GTEST_SKIP() << "gpsbabel not installed";
  OffsetPin pin(3);
  TempDir dir;
  const TTrackInfo info = SmallTrack();
  bool ok = false;
  const auto points = GpsbabelRead("ozi", WriteTemp(dir / "t.plt", Write(info)), ok);
  ASSERT_TRUE(ok);
  const std::vector<TTrackInfoItem> fixes = GpsFixes(info);
  // The sizes must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(points.size(), fixes.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(Coord6(points[i].Lat), Coord6(fixes[i].Latitude)) << i;
    EXPECT_EQ(Coord6(points[i].Lon), Coord6(fixes[i].Longitude)) << i;
    // gpsbabel reads PLT day numbers a fraction of a second late: whole seconds.
    EXPECT_EQ(UtcSeconds(points[i].Time), UtcSeconds(fixes[i].Time - LocalTimeOffset)) << i;
    // An altitude of 0 was written as -777, so there is no value to compare for that point.
    if (fixes[i].Altitude != 0) {
      // Rounding to a whole foot can move the altitude by half a foot, about 0.15 m, so the limit
      // has to be wider than that.
      EXPECT_NEAR(static_cast<double>(points[i].Alt), static_cast<double>(fixes[i].Altitude), 0.2) << i;
    }
  }
}

TEST(PltReader, Lines) {
  OffsetPin pin(0);
  // The second header line gives a count of 2, yet three points are read: the count does not limit
  // the reader. Spaces around numbers and a fraction in the altitude are accepted.
  const std::string text = kHeader +
                           "0,2,255,My Track,0,0,2,8421376\r\n"
                           "2\r\n"
                           "59.939000,30.315500,1,328,41035.5000000,\r\n"
                           "  47.466222,   3.747318,0, 1258.8,41035.5000116,13-aug-07, 07:52:19\r\n"
                           "59.9,30.3,0,-777.0,41035.5001157,,\r\n"
                           "59.9,30.3,0,0,0,\r\n"        // no time: dropped
                           "0.000000,30.3,0,0,41035.5,\r\n"  // lat 0: dropped
                           "59.9,30.3,0,12\r\n";           // four fields: not a point
  TTrackInfo info;
  ASSERT_TRUE(Read(text, info));
  ASSERT_EQ(info.Items.size(), 3u);
  EXPECT_NEAR(static_cast<double>(info.Items[0].Altitude), 328 * 0.3048, 1e-9);
  EXPECT_NEAR(static_cast<double>(info.Items[1].Latitude), 47.466222, 1e-12);
  EXPECT_NEAR(static_cast<double>(info.Items[1].Longitude), 3.747318, 1e-12);
  EXPECT_NEAR(static_cast<double>(info.Items[1].Altitude), 1258.8 * 0.3048, 1e-9);
  EXPECT_EQ(info.Items[2].Altitude, 0);
  EXPECT_EQ(DateTimeToIsoStr(info.Items[0].Time), "2012-05-06T12:00:00Z");
  // The time comes from the day number, 41035.5000116, one second past noon. The date and time
  // text at the end of that line names another day and has no effect.
  EXPECT_EQ(DateTimeToIsoStr(info.Items[1].Time), "2012-05-06T12:00:01Z");
}

// A day number beyond the last date is no time: the point is dropped, and no
// writer ever sees it. The calendar's last day is kept free (a zone or a repair
// could carry a time past it).
TEST(PltReader, DayNumberBeyondTheCalendar) {
  // The middle line is the last day that is accepted. The one after it lies half a day into
  // 9999-12-31, day 2958465, and is dropped.
  const std::string text = kHeader + "0,2,255,T,0,0,2,0\r\n3\r\n" +
                           "59.9,30.3,1,0,55555555555555555555555555555555555555,\r\n"
                           "59.9,30.3,1,0,2958464.5,\r\n"
                           "59.9,30.3,1,0,2958465.5,\r\n";
  TTrackInfo info;
  ASSERT_TRUE(Read(text, info));
  ASSERT_EQ(info.Items.size(), 1u);
  // The offset is not pinned in this test, so it is taken off again to get the same UTC text in
  // any time zone.
  EXPECT_EQ(DateTimeToIsoStr(info.Items[0].Time - LocalTimeOffset), "9999-12-30T12:00:00Z");
}

// KML and GPX have no text for such a time: the write fails instead of writing
// nonsense (PLT writes the day number as it is).
TEST(PltWriter, TimeBeyondTheCalendarFailsTheXmlWrites) {
  ReportCollector reports;
  TTrackInfo info = SmallTrack();
  // The bad time is put into a point, because GPX writes a time for its points.
  info.Items[0].Time = 1e30;
  std::string text;
  EXPECT_FALSE(FindWriter("gpx")->WriteToText(info, text));
  EXPECT_TRUE(FindWriter("plt")->WriteToText(info, text));
  // The track is restored first, so that the end time is the one bad value. KML shows no times for
  // its points, just the begin and end of the track, and a far negative value has no text either.
  info = SmallTrack();
  info.EndTime = -1e30;
  EXPECT_FALSE(FindWriter("kml")->WriteToText(info, text));
}

TEST(PltReader, HeaderLinesAreNotPoints) {
  // A header line that looks like a point (six lines, all with five fields).
  std::string text;
  for (int i = 0; i < 6; ++i) text += "1.5,2.5,0,0,41035.5,OziExplorer\r\n";
  TTrackInfo info;
  // The first six lines are passed over whatever they hold, and without a point the read fails.
  EXPECT_FALSE(Read(text, info));
  // The seventh line is the first that can be a point, and its 3.5 tells it apart from the 1.5 in
  // the header lines.
  text += "3.5,4.5,0,0,41035.5,\r\n";
  ASSERT_TRUE(Read(text, info));
  ASSERT_EQ(info.Items.size(), 1u);
  EXPECT_EQ(info.Items[0].Latitude, 3.5);
}

// The name is matched without regard to case and has to start within the first 50 characters. A
// TAB or the lack of a "." refuses the text.
TEST(PltReader, Probe) {
  TGpsInfoConverterPLT plt;
  EXPECT_TRUE(plt.CanRead(kGolden));
  EXPECT_TRUE(plt.CanRead("OZIEXPLORER Track Point File Version 2.1\r\n0,0.5\r\n"));
  EXPECT_FALSE(plt.CanRead(std::string(50, ' ') + "OziExplorer\r\n1.5,2\r\n"));  // beyond 50 characters
  EXPECT_FALSE(plt.CanRead("OziExplorer Track\t\r\n1.5,2\r\n"));                 // TAB
  EXPECT_FALSE(plt.CanRead("OziExplorer Track\r\n15,2\r\n"));                    // no "."
}

TEST(PltReader, SampleFilesAgreeWithGpsbabel) {
  KAMVOR_NEED_TESTDATA("gps/gpsbabel");
  OffsetPin pin(3);
  struct Case {
    const char* File;
    // The number of points the reader keeps, after dropping those without a position or time.
    std::size_t Count;
  } cases[] = {{"20070813_short.plt", 44}, {"ozitracks~gpx.plt", 1}};
  for (const Case& c : cases) {
    const std::string path = TestData(std::string("gps/gpsbabel/") + c.File);
    TTrackInfo info;
    TGpsInfoConverter* reader = nullptr;
    ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(path), path, info, &reader)) << c.File;
    EXPECT_EQ(reader->GetExtension(), "plt");
    ASSERT_EQ(info.Items.size(), c.Count) << c.File;
    // Moves on to the next file instead of skipping the test, so the counts are still checked
    // without gpsbabel, and so is the load at the end.
    if (!ToolExists("gpsbabel")) continue;
    bool ok = false;
    std::vector<BabelPoint> expected;
    // gpsbabel also returns points that our reader drops, with a zero coordinate or no time. They
    // are removed here so that the two lists match index by index.
    for (const BabelPoint& p : GpsbabelRead("ozi", path, ok))
      if (p.Lat != 0 && p.Lon != 0 && p.Time > 0) expected.push_back(p);
    ASSERT_TRUE(ok);
    ASSERT_EQ(expected.size(), c.Count) << c.File;
    for (std::size_t i = 0; i < c.Count; ++i) {
      // One unit of the sixth decimal is allowed, with a little room for rounding in the
      // comparison.
      EXPECT_NEAR(static_cast<double>(info.Items[i].Latitude), static_cast<double>(expected[i].Lat), 1.01e-6) << i;
      EXPECT_NEAR(static_cast<double>(info.Items[i].Longitude), static_cast<double>(expected[i].Lon), 1.01e-6) << i;
      // Our times are local and those of gpsbabel are UTC, so the offset is taken off first. The
      // limit is just over one second, given in days.
      EXPECT_NEAR(static_cast<double>(info.Items[i].Time - LocalTimeOffset), static_cast<double>(expected[i].Time),
                  1.01 / 86400)
          << c.File << " " << i;
    }
  }
  // Loading the same file as a track must keep all 44 points, the count found above.
  const auto track = TMovingInfo::LoadFromFile(TestData("gps/gpsbabel/20070813_short.plt"), false);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetPointCount(), 44);
}
