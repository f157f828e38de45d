// GPX: the GPX 1.0 writer (golden text, schema, gpsbabel read-back) and the
// track point scanner (rules, GPSBabel's sample files against gpsbabel's reading).
#include "gps/UnitGpsConverterGPX.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "GpsExchangeTestSupport.h"
#include "TestSupport.h"
#include "gps/UnitMovingInfo.h"

using namespace kamvor;
using namespace kamvor::test;

namespace {

// Returns whatever text was produced even when the writer reports failure: EXPECT_TRUE records the
// failure and goes on, as a gtest ASSERT cannot stand in a function that returns a value. A caller
// then fails a second time on its own comparison.
std::string Write(const TTrackInfo& Info) {
  TGpsInfoConverterGPX gpx;
  std::string text;
  EXPECT_TRUE(gpx.WriteToText(Info, text));
  return text;
}

// Info is replaced by an empty one before the read, so a caller can pass the same variable again
// without points of an earlier read adding to the count.
bool Read(std::string_view Text, TTrackInfo& Info) {
  TGpsInfoConverterGPX gpx;
  Info = TTrackInfo{};
  return ReadWith(&gpx, Text, Info);
}

// The default coordinates are both non-zero on purpose, because a point with a zero latitude or
// longitude is dropped. Attrs replaces the whole attribute text, so a caller that changes one
// coordinate has to give the other as well.
std::string Point(const std::string& Inner, const std::string& Attrs = "lat=\"59.9\" lon=\"30.3\"") {
  return "<trkpt " + Attrs + ">" + Inner + "</trkpt>\n";
}

// Puts the points in one track with one segment. The "<?xml" at the start matters to the probe,
// which refuses a text that begins directly with "<gpx".
std::string Doc(const std::string& Points) {
  return "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n<trk><trkseg>\n" + Points + "</trkseg></trk>\n</gpx>\n";
}

// Expected bytes for SmallTrack under a clock pinned three hours ahead of UTC. The name holds
// local time, 12:00:00, while the time elements hold UTC, 09:00:00Z. The middle point has no ele,
// course or speed because unknown values are left out, not written as -1. Line ends are CR LF, and
// the comparison is exact, so a change in blanks or line ends fails too.
const std::string kGolden =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
    "<gpx\r\n"
    " version=\"1.0\"\r\n"
    " creator=\"Kamvor Viewer 3.0\"\r\n"
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
    " xmlns=\"http://www.topografix.com/GPX/1/0\"\r\n"
    " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n"
    "<time>2012-05-06T09:00:00Z</time>\r\n"
    "<bounds minlat=\"59.939000\" minlon=\"30.315500\" maxlat=\"59.939200\" maxlon=\"30.315800\"/>\r\n"
    "<trk>\r\n"
    "  <name>Track 06.05.2012 12:00:00</name>\r\n"
    "  <desc>Duration: 0:00:09. Length: 30m. AvgSpeed: 12km/h.</desc>\r\n"
    "  <trkseg>\r\n"
    "\t<trkpt lat=\"59.939000\" lon=\"30.315500\"><ele>12.5</ele><time>2012-05-06T09:00:00Z</time>"
    "<course>45</course><speed>10</speed></trkpt>\r\n"
    "\t<trkpt lat=\"59.939050\" lon=\"30.315600\"><time>2012-05-06T09:00:01Z</time></trkpt>\r\n"
    "\t<trkpt lat=\"59.939200\" lon=\"30.315800\"><ele>13</ele><time>2012-05-06T09:00:09Z</time>"
    "<course>90</course><speed>5.55</speed></trkpt>\r\n"
    "  </trkseg>\r\n"
    "</trk>\r\n"
    "</gpx>\r\n";

}  // namespace

// The pin has to be 3, since kGolden shows 12:00:00 local as 09:00:00Z. Without it the result
// would depend on the time zone of the machine.
TEST(GpxWriter, GoldenText) {
  OffsetPin pin(3);
  EXPECT_EQ(Write(SmallTrack()), kGolden);
}

// Rules for one written point. An altitude of 0 is left out, and so is a course or speed of -1,
// while a course or speed of 0 is written. Speed goes from km/h to m/s and is cut, not rounded, to
// two decimals: 100 / 3.6 = 27.777... gives 27.77, and 1 / 3.6 = 0.2777... gives 0.27. A course of
// 359.6 rounds to 360, which is written as 0.
TEST(GpxWriter, PointValues) {
  OffsetPin pin(0);
  const TDateTime t = EncodeDateTime(2012, 5, 6, 12, 0, 0);
  struct Case {
    Extended Alt, Course, Speed;
    const char* Inner;
  } cases[] = {
      {0, 0, 0, "<time>2012-05-06T12:00:00Z</time><course>0</course><speed>0</speed>"},
      {0, 44.5L, 36, "<time>2012-05-06T12:00:00Z</time><course>44</course><speed>10</speed>"},  // half to even
      {0, 45.5L, 1, "<time>2012-05-06T12:00:00Z</time><course>46</course><speed>0.27</speed>"},
      {0, 359.6L, -1, "<time>2012-05-06T12:00:00Z</time><course>0</course>"},  // 360 is north
      {-12.345L, -1, 100, "<ele>-12.3</ele><time>2012-05-06T12:00:00Z</time><speed>27.77</speed>"},
  };
  for (const Case& c : cases) {
    TTrackInfo info = SmallTrack();
    info.Items = {Fix(t, 1, 2, c.Alt, c.Course, c.Speed)};
    const std::string text = Write(info);
    // The searched text runs from the start tag to the end tag without a gap, so an element that
    // should have been left out fails the row just as a wrong value does.
    EXPECT_NE(text.find(std::string("<trkpt lat=\"1.000000\" lon=\"2.000000\">") + c.Inner + "</trkpt>\r\n"),
              std::string::npos)
        << c.Inner << "\n"
        << text;
  }
}

// Checks the escaping and then reads the text back. An unescaped "<live>" would look like a tag to
// the scanner, so the three points must still be found after the name.
TEST(GpxWriter, NameIsEscaped) {
  TTrackInfo info = SmallTrack();
  info.Name = "Rock & Roll <live>";
  const std::string text = Write(info);
  EXPECT_NE(text.find("<name>Rock &amp; Roll &lt;live&gt;</name>"), std::string::npos);
  TTrackInfo back;
  ASSERT_TRUE(Read(text, back));
  EXPECT_EQ(back.Items.size(), 3u);
}

TEST(GpxWriter, ValidatesAgainstGpx10) {
  if (!ToolExists("xmllint")) GTEST_SKIP() << "xmllint not installed";
  OffsetPin pin(3);
  TempDir dir;
  TTrackInfo info = SmallTrack();
  info.Name = "A & B";
  // Adds what SmallTrack may not cover: southern and western coordinates, a negative altitude, a
  // course that rounds up to 360 and so has to come out as 0, and a speed of zero.
  info.Items.push_back(Fix(info.EndTime, -33.5L, -151.25L, -5, 359.9L, 0));
  KAMVOR_NEED_TESTDATA("schemas/gpx/gpx10.xsd");
  const std::string xsd = TestData("schemas/gpx/gpx10.xsd");
  EXPECT_EQ(SchemaErrors(WriteTemp(dir / "t.gpx", Write(info)), xsd), "");
  // A track without points must still give a document that the schema accepts.
  info.Items.clear();
  EXPECT_EQ(SchemaErrors(WriteTemp(dir / "e.gpx", Write(info)), xsd), "");
}

TEST(GpxWriter, GpsbabelReadsItBack) {
  if (!ToolExists("gpsbabel")) GTEST_SKIP() << "gpsbabel not installed";
  OffsetPin pin(3);
  TempDir dir;
  const TTrackInfo info = SmallTrack();
  bool ok = false;
  const auto points = GpsbabelRead("gpx", WriteTemp(dir / "t.gpx", Write(info)), ok);
  ASSERT_TRUE(ok);
  const std::vector<TTrackInfoItem> fixes = GpsFixes(info);
  ASSERT_EQ(points.size(), fixes.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Positions are compared as text with six decimals, the precision the writer puts in the file.
    // Digits beyond that are lost in writing and cannot be expected back.
    EXPECT_EQ(Coord6(points[i].Lat), Coord6(fixes[i].Latitude)) << i;
    EXPECT_EQ(Coord6(points[i].Lon), Coord6(fixes[i].Longitude)) << i;
    // Item times are local and gpsbabel's are UTC, so the offset is taken off first: 12:00:00 less
    // three hours is the 09:00:00 in the file.
    EXPECT_EQ(UtcSeconds(points[i].Time), UtcSeconds(fixes[i].Time - LocalTimeOffset)) << i;
  }
}

// Local 12:00:00 is written as 09:00:00Z and read back as 12:00:00.
TEST(GpxWriter, RoundTripKeepsLocalTimes) {
  // Writer and reader must use the same offset, one taking it off and the other adding it. The
  // strings compared below are the stored local times; their Z comes from the format of
  // DateTimeToIsoStr and does not make them UTC.
  OffsetPin pin(3);
  const TTrackInfo info = SmallTrack();
  TTrackInfo back;
  ASSERT_TRUE(Read(Write(info), back));
  ASSERT_EQ(back.Items.size(), 3u);
  EXPECT_EQ(DateTimeToIsoStr(back.Items[0].Time), "2012-05-06T12:00:00Z");
  EXPECT_EQ(DateTimeToIsoStr(back.Items[2].Time), "2012-05-06T12:00:09Z");
  // 36 km/h is written as 10 m/s and multiplied by 3.6 on reading. The small tolerance is for that
  // arithmetic. A speed that was cut in writing, such as 5.55, would not come back exactly.
  EXPECT_NEAR(static_cast<double>(back.Items[0].Speed), 36, 1e-9);
  EXPECT_EQ(back.Items[1].Speed, -1);  // left out, read as unknown
  EXPECT_EQ(back.Items[1].Course, -1);
  EXPECT_EQ(back.Items[0].Course, 45);
  EXPECT_EQ(back.Items[2].Altitude, 13);
}

// Rows for single points read with a zero offset, so the expected times are plain UTC. A missing
// altitude reads as 0, a missing speed or course as -1, which keeps "standing still" apart from
// "unknown". Numeric zones are taken off: 12:00:00+03:00 and 04:30:00-0430 both give 09:00:00.
TEST(GpxReader, PointTable) {
  OffsetPin pin(0);
  struct Case {
    const char* What;
    std::string Points;
    // Number of points kept. In rows with 0 the values after it are fillers and are not compared.
    std::size_t Count;
    Extended Lat, Lon, Alt, Speed, Course;
    const char* Time;
  } cases[] = {
      {"plain", Point("<time>2012-05-06T09:00:00Z</time>"), 1, 59.9L, 30.3L, 0, -1, -1, "2012-05-06T09:00:00Z"},
      {"no time: dropped", Point("<ele>5</ele>"), 0, 0, 0, 0, 0, 0, ""},
      {"lat 0: dropped", Point("<time>2012-05-06T09:00:00Z</time>", "lat=\"0\" lon=\"30.3\""), 0, 0, 0, 0, 0, 0, ""},
      {"lon 0: dropped", Point("<time>2012-05-06T09:00:00Z</time>", "lat=\"1\" lon=\"0.000000000\""), 0, 0, 0, 0, 0, 0,
       ""},
      {"speed m/s to km/h, ele, course",
       Point("<time>2012-05-06T09:00:00Z</time><course>12.5</course><speed>10</speed><ele>12.5</ele>"), 1, 59.9L,
       30.3L, 12.5L, 36, 12.5L, "2012-05-06T09:00:00Z"},
      {"speed 0 stays 0", Point("<time>2012-05-06T09:00:00Z</time><speed>0</speed>"), 1, 59.9L, 30.3L, 0, 0, -1,
       "2012-05-06T09:00:00Z"},
      {"GPSBabel style: indented, ele first, 9 decimals",
       "<trkpt lat=\"-33.868820000\" lon=\"-151.209300000\">\n  <ele>289.200000</ele>\n  "
       "<time>2011-07-02T17:47:25.2Z</time>\n  <speed>13.818100</speed>\n</trkpt>\n",
       1, -33.86882L, -151.2093L, 289.2L, 13.8181L * 3.6L, -1, "2011-07-02T17:47:25Z"},
      {"single-quoted attributes", Point("<time>2012-05-06T09:00:00Z</time>", "lat='59.9' lon='30.3'"), 1, 59.9L,
       30.3L, 0, -1, -1, "2012-05-06T09:00:00Z"},
      {"numeric zone is taken off", Point("<time>2012-05-06T12:00:00+03:00</time>"), 1, 59.9L, 30.3L, 0, -1, -1,
       "2012-05-06T09:00:00Z"},
      {"negative zone without colon", Point("<time>2012-05-06T04:30:00.500-0430</time>"), 1, 59.9L, 30.3L, 0, -1, -1,
       "2012-05-06T09:00:00Z"},
      {"self-closing point closes itself",
       "<trkpt lat=\"1\" lon=\"2\"/>\n" + Point("<time>2012-05-06T09:00:00Z</time>"), 1, 59.9L, 30.3L, 0, -1, -1,
       "2012-05-06T09:00:00Z"},
      {"waypoints are not read", "<wpt lat=\"1\" lon=\"2\"><time>2012-05-06T09:00:00Z</time></wpt>\n", 0, 0, 0, 0, 0,
       0, ""},
      {"unclosed point", "<trkpt lat=\"1\" lon=\"2\"><time>2012-05-06T09:00:00Z</time>", 0, 0, 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    TTrackInfo info;
    const bool ok = Read(Doc(c.Points), info);
    // The reader's result depends on points, not on well-formed text: a valid document whose
    // points are all dropped counts as a failed read.
    EXPECT_EQ(ok, c.Count > 0) << c.What;
    ASSERT_EQ(info.Items.size(), c.Count) << c.What;
    if (c.Count == 0) continue;
    const TTrackInfoItem& it = info.Items.back();
    EXPECT_EQ(it.Kind, KindGps) << c.What;
    EXPECT_NEAR(static_cast<double>(it.Latitude), static_cast<double>(c.Lat), 1e-12) << c.What;
    EXPECT_NEAR(static_cast<double>(it.Longitude), static_cast<double>(c.Lon), 1e-12) << c.What;
    EXPECT_NEAR(static_cast<double>(it.Altitude), static_cast<double>(c.Alt), 1e-12) << c.What;
    // Wider than the tolerances around it because speed passes through a multiplication by 3.6, as
    // in 13.8181 m/s, while the other values are taken as they stand.
    EXPECT_NEAR(static_cast<double>(it.Speed), static_cast<double>(c.Speed), 1e-9) << c.What;
    EXPECT_NEAR(static_cast<double>(it.Course), static_cast<double>(c.Course), 1e-12) << c.What;
    EXPECT_EQ(DateTimeToIsoStr(it.Time), c.Time) << c.What;
  }
}

// Texts that stop where a scanner is tempted to look further: right after a tag name, inside the
// attributes, inside an open time, or with an end tag before its start tag. Each must end as a
// failed read without a step past the end of the text.
TEST(GpxReader, ShortAndBrokenTexts) {
  for (const std::string& text : {std::string(), std::string("<trkpt "), std::string("0123456789"),
                                 std::string("<trkpt lat=\"1\""), std::string("<trkpt lat=\"1\" lon=\"2\"><time>"),
                                 std::string("<trkpt\t/>"), std::string("</trkpt><trkpt ")}) {
    TTrackInfo info;
    EXPECT_FALSE(Read(text, info)) << text;
  }
}

TEST(GpxReader, Probe) {
  TGpsInfoConverterGPX gpx;
  const std::string good = Doc(Point("<time>2012-05-06T09:00:00Z</time>"));
  // The probe needs both "<?xml" and a "<gpx" within the first 512 bytes; the two refusals below
  // each take away one of them.
  EXPECT_TRUE(gpx.CanRead(good));
  // "<gpx" beyond the first 512 bytes: refused by the content pass...
  const std::string late = "<?xml version=\"1.0\"?>\n<!-- " + std::string(600, 'x') + " -->\n" +
                           good.substr(good.find("<gpx"));
  EXPECT_FALSE(gpx.CanRead(late));
  EXPECT_FALSE(gpx.CanRead("<gpx version=\"1.0\"/>"));  // no "<?xml"
  // ... and read by the extension pass.
  TTrackInfo info;
  TGpsInfoConverter* reader = nullptr;
  // The text is handed over directly, so the path need not exist and serves for its extension.
  // With ".xml" neither pass accepts the late "<gpx"; with ".gpx" the same text is read.
  EXPECT_FALSE(ReadGpsInfoFile(late, "/nonexistent/track.xml", info));
  ASSERT_TRUE(ReadGpsInfoFile(late, "/nonexistent/track.gpx", info, &reader));
  EXPECT_EQ(reader->GetName(), "GPS eXchange Format");
  EXPECT_EQ(info.Items.size(), 1u);
}

// GPSBabel's own sample files: we read the track points with the same positions
// and times as gpsbabel, except the points we drop by rule (a zero coordinate, no time).
TEST(GpxReader, SampleFilesAgreeWithGpsbabel) {
  KAMVOR_NEED_TESTDATA("gps/gpsbabel");
  OffsetPin pin(3);
  struct Case {
    const char* File;
    // Points left after the dropping rules, so it may be lower than the number of track points in
    // the file. It is checked even on a machine without gpsbabel.
    std::size_t Count;
  } cases[] = {{"simpletrack.gpx", 2},  {"gpx_subsecond-sample.gpx", 5}, {"ozitracks.gpx", 8},
               {"segmented_tracks.gpx", 4}, {"tracks.gpx", 64},         {"nmea.gpx", 154},
               {"garmin-edge-800-output.gpx", 1286}};
  const bool babel = ToolExists("gpsbabel");
  for (const Case& c : cases) {
    const std::string path = TestData(std::string("gps/gpsbabel/") + c.File);
    TTrackInfo info;
    TGpsInfoConverter* reader = nullptr;
    ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(path), path, info, &reader)) << c.File;
    EXPECT_EQ(reader->GetExtension(), "gpx") << c.File;
    EXPECT_EQ(info.Items.size(), c.Count) << c.File;
    if (!babel) continue;
    bool ok = false;
    std::vector<BabelPoint> expected;
    // Applies our dropping rules to gpsbabel's list, since it keeps points with a zero coordinate
    // or no time. The call runs once, before the first pass of the loop, and sets ok, which is
    // therefore tested after the loop.
    for (const BabelPoint& p : GpsbabelRead("gpx", path, ok))
      if (p.Lat != 0 && p.Lon != 0 && p.Time > 0) expected.push_back(p);
    ASSERT_TRUE(ok) << c.File;
    // Must stop the test on a difference, as the loop below uses one index for both lists.
    ASSERT_EQ(info.Items.size(), expected.size()) << c.File;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const TTrackInfoItem& it = info.Items[i];
      // gpsbabel prints six decimals from a double: a tie may round the other way.
      EXPECT_NEAR(static_cast<double>(it.Latitude), static_cast<double>(expected[i].Lat), 1.01e-6) << c.File << " " << i;
      EXPECT_NEAR(static_cast<double>(it.Longitude), static_cast<double>(expected[i].Lon), 1.01e-6) << c.File << " " << i;
      EXPECT_EQ(UtcSeconds(it.Time - LocalTimeOffset), UtcSeconds(expected[i].Time)) << c.File << " " << i;
      // Without this test a missing altitude would be compared with the 0 that our reader stores
      // for it.
      if (expected[i].HasAlt) {
        EXPECT_NEAR(static_cast<double>(it.Altitude), static_cast<double>(expected[i].Alt), 0.051) << c.File << " " << i;
      }
    }
  }
}

// A file that is valid GPX but has no track points is refused by the reader, and the loader
// answers with a null pointer, not with an empty track.
TEST(GpxReader, EmptyGpxIsNoTrack) {
  KAMVOR_NEED_TESTDATA("gps/gpsbabel");
  const std::string path = TestData("gps/gpsbabel/empty.gpx");
  TTrackInfo info;
  EXPECT_FALSE(ReadGpsInfoFile(ReadFileText(path), path, info));
  EXPECT_EQ(TMovingInfo::LoadFromFile(path, false), nullptr);
}

TEST(GpxReader, LoadsAsTrack) {
  KAMVOR_NEED_TESTDATA("gps/gpsbabel");
  const auto track = TMovingInfo::LoadFromFile(TestData("gps/gpsbabel/tracks.gpx"), false);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetPointCount(), 64);
  // GPX holds no G sensor samples, so the points must be counted as fixes alone.
  EXPECT_EQ(track->GetGsensorCount(), 0);
  EXPECT_GT(track->GetLength(), 0);
}

// Tracks with fixes out of order, as real GPX files hold them: each keeps the
// dates gpsbabel reads, except a lone bad fix, which is dropped.
TEST(GpxReader, OutOfOrderFixesKeepTheirDates) {
  // With a zero offset the stored times equal the UTC times in the file, so they can be compared
  // with the strings and with gpsbabel directly.
  OffsetPin pin(0);
  TempDir dir;
  struct Case {
    const char* What;
    // A word of four characters is a year for the one point after it, so "2013 10:00:00 10:00:01"
    // puts the first point in 2013 and the second in 2012. In the midnight row 00:00:00 follows
    // 23:59:59 under the same date and must keep that date, not move to the next day.
    std::vector<std::string> Segments;  // each a run of UTC times "hh:mm:ss" on 2012-05-06
    // The index runs on across segments and does not start again at each one, in step with the
    // list of times built below.
    std::vector<std::size_t> Dropped;   // indices over all points
  } cases[] = {
      {"two segments, the second recorded earlier", {"10:00:00 10:00:01 10:00:02", "09:00:00 09:00:01 09:00:02"}, {}},
      {"an outlier in the middle of three points", {"10:00:00 09:00:00 10:00:02"}, {1}},
      {"a bogus first fix a year ahead", {"2013 10:00:00 10:00:01 10:00:02"}, {0}},
      {"an unordered log around midnight", {"23:59:58 23:59:59 00:00:00 00:00:01"}, {}},
  };
  const bool babel = ToolExists("gpsbabel");
  for (const Case& c : cases) {
    std::string body = "<trk>";
    std::vector<std::string> times;
    for (const std::string& seg : c.Segments) {
      body += "<trkseg>\n";
      std::istringstream in(seg);
      std::string w, year = "2012";
      while (in >> w) {
        if (w.size() == 4) {  // a year for the next point
          year = w;
          continue;
        }
        times.push_back(year + "-05-06T" + w + "Z");
        // Back to the default after every point, so that a year word cannot reach beyond its own
        // point.
        year = "2012";
        // The list already holds this point, so the latitudes run 59.1, 59.2 and so on. Different
        // positions keep the points apart for the reader.
        body += Point("<time>" + times.back() + "</time>", "lat=\"59." + std::to_string(times.size()) +
                                                                "\" lon=\"30.3\"");
      }
      body += "</trkseg>\n";
    }
    body += "</trk>";
    const std::string path = WriteTemp(dir / "t.gpx", "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n" + body + "</gpx>\n");
    TTrackInfo info;
    ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(path), path, info)) << c.What;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < times.size(); ++i)
      if (std::find(c.Dropped.begin(), c.Dropped.end(), i) == c.Dropped.end()) expected.push_back(times[i]);
    // Checked before the loop, which reads as many items as there are expected times.
    ASSERT_EQ(info.Items.size(), expected.size()) << c.What;
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(DateTimeToIsoStr(info.Items[i].Time), expected[i]) << c.What << " " << i;
    if (!babel) continue;
    bool ok = false;
    const std::vector<BabelPoint> read = GpsbabelRead("gpx", path, ok);
    ASSERT_TRUE(ok) << c.What;
    ASSERT_EQ(read.size(), times.size()) << c.What;
    // Two indices are needed because gpsbabel keeps the bad fix and our reader does not. With
    // point 1 of three dropped, its points 0 and 2 are compared with our items 0 and 1; k moves
    // only when a pair is compared.
    for (std::size_t i = 0, k = 0; i < read.size(); ++i) {
      if (std::find(c.Dropped.begin(), c.Dropped.end(), i) != c.Dropped.end()) continue;
      EXPECT_EQ(UtcSeconds(info.Items[k++].Time), UtcSeconds(read[i].Time)) << c.What << " " << i;
    }
  }
}

// A point's altitude and time come from its own <ele> and <time> children only:
// words, CDATA and other namespaces' elements inside its other children are text.
TEST(GpxReader, FieldsFromThePointsOwnChildren) {
  OffsetPin pin(0);
  TempDir dir;
  const std::string t = "<time>2012-05-06T09:00:00Z</time>";
  struct Case {
    const char* What;
    std::string Inner;
    Extended Alt;
    const char* Time;
    // False where the two readers differ by design. Our own result is still checked in such a row.
    bool Babel;  // gpsbabel reads the row the same
  } cases[] = {
      {"a comment with time and a date before <time>",
       "<cmt>time 2001-01-01T00:00:00Z ele 5</cmt><ele>12.5</ele>" + t, 12.5L, "2012-05-06T09:00:00Z", true},
      {"CDATA in <desc> holding <ele>", "<desc><![CDATA[<ele>999</ele><time>2001-01-01T00:00:00Z</time>]]></desc>" + t,
       0, "2012-05-06T09:00:00Z", true},
      {"<ele> and <time> of another namespace inside <extensions>",
       "<ele>7</ele>" + t + "<extensions><x:ele>999</x:ele><x:time>2001-01-01T00:00:00Z</x:time></extensions>", 7,
       "2012-05-06T09:00:00Z", true},
      {"extensions first", "<extensions><x:e><ele>999</ele></x:e></extensions><ele>8</ele>" + t, 8,
       "2012-05-06T09:00:00Z", true},
      // gpsbabel passes over prefixed elements even in the GPX namespace.
      {"a prefixed <gpx:ele>", "<gpx:ele>9.5</gpx:ele><gpx:time>2012-05-06T09:00:00Z</gpx:time>", 9.5L,
       "2012-05-06T09:00:00Z", false},
      {"attributes before the text", "<ele x:unit=\"m\" >10</ele><time x:src='gps'>2012-05-06T09:00:00Z</time>", 10,
       "2012-05-06T09:00:00Z", true},
      {"a self-closing <ele/>", "<ele/>" + t, 0, "2012-05-06T09:00:00Z", true},
      {"a comment holding the elements", "<!-- <ele>999</ele> <time>2001-01-01T00:00:00Z</time> -->" + t, 0,
       "2012-05-06T09:00:00Z", true},
      {"<name> and <link> text", "<name>ele 999</name><link href=\"x\"><text>time</text></link><ele>3</ele>" + t, 3,
       "2012-05-06T09:00:00Z", true},
  };
  const bool babel = ToolExists("gpsbabel");
  for (const Case& c : cases) {
    // The default namespace and the gpx prefix name the same namespace, while x names another one.
    // That makes a prefixed gpx:ele a real GPX element and x:ele a foreign one, and keeps the rows
    // with prefixes well-formed.
    const std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
                             "xmlns:gpx=\"http://www.topografix.com/GPX/1/1\" xmlns:x=\"urn:example:other\">\n"
                             "<trk><trkseg>\n<trkpt lat=\"59.9\" lon=\"30.3\">" +
                             c.Inner + "</trkpt>\n</trkseg></trk>\n</gpx>\n";
    TTrackInfo info;
    ASSERT_TRUE(Read(text, info)) << c.What;
    ASSERT_EQ(info.Items.size(), 1u) << c.What;
    EXPECT_NEAR(static_cast<double>(info.Items[0].Altitude), static_cast<double>(c.Alt), 1e-12) << c.What;
    EXPECT_EQ(DateTimeToIsoStr(info.Items[0].Time), c.Time) << c.What;
    if (!babel || !c.Babel) continue;
    bool ok = false;
    const std::vector<BabelPoint> read = GpsbabelRead("gpx", WriteTemp(dir / "p.gpx", text), ok);
    ASSERT_TRUE(ok) << c.What;
    ASSERT_EQ(read.size(), 1u) << c.What;
    EXPECT_EQ(UtcSeconds(read[0].Time), UtcSeconds(info.Items[0].Time)) << c.What;
    // gpsbabel reports a missing altitude through HasAlt, our reader as 0. Turning the first into
    // the second lets rows without an own ele be compared too.
    EXPECT_NEAR(static_cast<double>(read[0].HasAlt ? read[0].Alt : 0), static_cast<double>(c.Alt), 1e-9) << c.What;
  }
}

namespace {

// The tag scanner as it was written first, character by character: the faster
// one must find the same tags.
bool ReferenceNextGpxTag(std::string_view Text, std::size_t& Pos, TGpxTag& Tag) {
  constexpr auto npos = std::string_view::npos;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // P must not lie beyond the end of the text: the subtraction is unsigned and would wrap to a
  // huge length. The calls below pass a position that find has just returned.
  auto startsWith = [&](std::size_t P, std::string_view W) {
    return Text.size() - P >= W.size() && Text.compare(P, W.size(), W) == 0;
  };
  while (Pos < Text.size()) {
    const std::size_t lt = Text.find('<', Pos);
    if (lt == npos) break;
    // Stays empty for an ordinary tag. Otherwise it holds the text that ends a comment, CDATA
    // section, declaration or processing instruction, which is passed over whole, together with
    // anything in it that looks like a tag.
    std::string_view close;
    const char second = lt + 1 < Text.size() ? Text[lt + 1] : '\0';
    if (second == '!' || second == '?') {
      // The longer openings are tested first. A comment taken for a plain "<!" would end at the
      // first '>', so "<!-- <a> -->" would end inside the comment.
      if (startsWith(lt, "<!--"))
        close = "-->";
      else if (startsWith(lt, "<![CDATA["))
        close = "]]>";
      else if (second == '?')
        close = "?>";
      else
        close = ">";
    }
    if (!close.empty()) {
      // The search starts right after the two opening characters, so "<!-->" already counts as a
      // complete comment. The faster scanner has to agree on this.
      const std::size_t e = Text.find(close, lt + 2);
      // An unclosed section takes the rest of the text with it: no tag is reported after it.
      if (e == npos) break;
      Pos = e + close.size();
      continue;
    }
    std::size_t q = lt + 1;
    const bool end = q < Text.size() && Text[q] == '/';
    if (end) ++q;
    const std::size_t nameStart = q;
    while (q < Text.size() && !blank(Text[q]) && Text[q] != '>' && Text[q] != '/' && Text[q] != '<') ++q;
    const std::string_view name = Text.substr(nameStart, q - nameStart);
    char quote = 0;
    std::size_t e = q;
    // A '>' inside quotes does not end the tag, so in <a b="x>y"> the second '>' does. The other
    // kind of quote is plain text within a value. A quote left open runs to the end of the text,
    // and then there is no tag.
    for (; e < Text.size(); ++e) {
      const char c = Text[e];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (e >= Text.size()) break;
    // Moves on before the name is tested, so a nameless tag cannot be met again. In "<<a>>" the
    // first '<' has no name and its tag ends at the first '>', which swallows the "<a>" as well:
    // no tag is found.
    Pos = e + 1;
    if (name.empty()) continue;
    // The last colon counts: "a:b:c" gives "c". A name ending in a colon gives an empty name, yet
    // the tag is still reported, because the test for an empty name looked at the whole of it.
    const std::size_t colon = name.rfind(':');
    Tag.Name = colon == npos ? name : name.substr(colon + 1);
    Tag.End = end;
    // The slash must stand right before the '>'. For "<a/>" the name ends at 2 and the '>' is at
    // 3, so the tag is self-closing and its attribute text is empty. "<a/b>" is not self-closing
    // and keeps "/b" as attributes; so does "</a:b/>" with its "/", being an end tag.
    Tag.SelfClosing = !end && e > q && Text[e - 1] == '/';
    Tag.Attrs = Text.substr(q, e - q - (Tag.SelfClosing ? 1 : 0));
    Tag.Begin = lt;
    Tag.After = e + 1;
    return true;
  }
  // Leaves the position at the end, so that a further call returns false at once. ExpectSameTags
  // compares the position after the last tag too.
  Pos = Text.size();
  return false;
}

void ExpectSameTags(std::string_view Text, const std::string& What) {
  std::size_t pa = 0, pb = 0;
  // The limit ends the test even if a scanner stops moving forward; texts here hold far fewer
  // tags. Each scanner keeps its own position, so the first difference shows up at the tag where
  // it arises.
  for (int n = 0; n < 100000; ++n) {
    TGpxTag a, b;
    const bool ra = NextGpxTag(Text, pa, a), rb = ReferenceNextGpxTag(Text, pb, b);
    ASSERT_EQ(ra, rb) << What << " tag " << n;
    ASSERT_EQ(pa, pb) << What << " tag " << n;
    if (!ra) return;
    ASSERT_EQ(a.Name, b.Name) << What << " tag " << n;
    ASSERT_EQ(a.Attrs, b.Attrs) << What << " tag " << n;
    ASSERT_EQ(a.End, b.End) << What << " tag " << n;
    ASSERT_EQ(a.SelfClosing, b.SelfClosing) << What << " tag " << n;
    ASSERT_EQ(a.Begin, b.Begin) << What << " tag " << n;
    ASSERT_EQ(a.After, b.After) << What << " tag " << n;
  }
}

}  // namespace

TEST(GpxReader, TagScannerAgreesWithTheSimpleOne) {
  const char* table[] = {
      "",
      "<",
      "<>",
      "< >",
      "</>",
      "<a>",
      "<a/>",
      "<a />",
      "</a>",
      "<x:a b='1'>t</x:a>",
      "<a:b:c d=\"x>y\" e='p\"q'>",
      "<a b=\"unclosed>",
      "<a b='unclosed>\"'>",
      "<:a>",
      "<a:>",
      "<a\tb>",
      "<a\r\nb='>'/>",
      "<<a>>",
      "<a<b>",
      "<!-- <a> -->",
      "<!-- unclosed <a>",
      "<![CDATA[<a>]]><b>",
      "<?xml version='1.0'?><gpx>",
      "<!DOCTYPE gpx><gpx/>",
      "<trkpt lat=\"59.9\" lon=\"30.3\"><ele>1</ele><time>2012-05-06T09:00:00Z</time></trkpt>",
      "<a b=''/><c d=\"\"/>",
      "<a/b>",
      "</a:b/>",
  };
  for (const char* t : table) ExpectSameTags(t, std::string("\"") + t + "\"");
  // Random texts over the characters that matter to the scanner.
  const char alphabet[] = "<>/:!?-[]CDAT\"'= \t\r\nabe";
  std::uint32_t seed = 12345;
  auto next = [&] {
    // A fixed seed gives the same texts on every run, so a failing round can be repeated. The low
    // eight bits are dropped because in a generator modulo a power of two they repeat after short
    // periods.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text(next() % 40, ' ');
    // The last element of the array is the terminating zero, which the minus one keeps out of the
    // texts.
    for (char& c : text) c = alphabet[next() % (sizeof alphabet - 1)];
    ExpectSameTags(text, "random text " + std::to_string(round) + " \"" + text + "\"");
    // A failed ASSERT inside ExpectSameTags leaves only that function. Without this test the
    // remaining rounds would run on and bury the first failing text.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

namespace {

// The text with a blank before the '>' of every bare tag ("<ele>" -> "<ele >"),
// which reads the same: such tags are then read tag by tag, never in one step.
std::string Spaced(std::string_view Text) {
  std::string out;
  std::size_t i = 0;
  while (i < Text.size()) {
    out += Text[i];
    // The index steps past the character in either case. After a '<' that opens no bare tag,
    // nothing more is copied here, and the loop goes on with the next character.
    if (Text[i++] != '<') continue;
    std::size_t j = i;
    if (j < Text.size() && Text[j] == '/') ++j;
    const std::size_t name = j;
    while (j < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[j])) || Text[j] == ':')) ++j;
    // Only a name directly followed by '>' is changed. For "<ele>" the name runs from 1 to 4,
    // "ele" and " >" are added and reading goes on at 5; "</ele>" becomes "</ele >". Tags with
    // attributes and "<b/>" stay as they are. No line break is added, so the line numbers of
    // problems stay comparable.
    if (j > name && j < Text.size() && Text[j] == '>') {
      out.append(Text.substr(i, j - i));
      out += " >";
      i = j + 1;
    }
  }
  return out;
}

// Random documents of track points made of pieces that readers must take or leave alone.
class TRandomPoints {
 public:
  explicit TRandomPoints(std::uint32_t Seed) : Seed_(Seed) {}
  std::uint32_t Next() {
    Seed_ = Seed_ * 1664525u + 1013904223u;
    return Seed_ >> 8;
  }
  // 1..MaxPoints points of 0..MaxPieces-1 pieces each; one in OpenOdds is left
  // unclosed; with TimeOdds > 0 all but one in TimeOdds end with a time of their own.
  template <std::size_t N>
  std::string Points(const char* const (&Pieces)[N], int MaxPoints, int MaxPieces, int OpenOdds, int TimeOdds = 0) {
    std::string points;
    // The order of the calls to Next decides the text. An added or removed call changes the
    // documents that follow it for the same seed.
    for (int p = 0, n = 1 + static_cast<int>(Next() % MaxPoints); p < n; ++p) {
      points += "<trkpt lat=\"5" + std::to_string(p % 30) + ".5\" lon=\"30.3\">";
      for (int k = 0, m = static_cast<int>(Next() % MaxPieces); k < m; ++k) points += Pieces[Next() % N];
      // With TimeOdds at 0 the test stops before Next, which avoids a division by zero and takes
      // no number from the sequence. With 8, a draw that divides evenly leaves the point without
      // this closing time.
      if (TimeOdds > 0 && Next() % TimeOdds) points += "<time>2012-05-06T09:00:0" + std::to_string(p % 10) + "Z</time>";
      if (Next() % OpenOdds) points += "</trkpt>";
      points += "\n";
    }
    return points;
  }

 private:
  std::uint32_t Seed_;
};

struct TGpxRead {
  bool Ok = false;
  TTrackInfo Info;
  TGpsReadProblem Problem;
};

// With Parts at 1 the result serves as the reading in one piece that other splits are compared
// with.
TGpxRead ReadGpx(const std::string& Text, std::size_t Parts = 0) {
  TGpsInfoConverterGPX gpx;
  gpx.Parts = Parts;
  TGpxRead r;
  r.Ok = ReadWith(&gpx, Text, r.Info, &r.Problem);
  return r;
}

// The same points, bit for bit, and the same first problem and count of points seen.
void ExpectSameRead(const TGpxRead& A, const TGpxRead& B, const std::string& What) {
  ASSERT_EQ(A.Ok, B.Ok) << What;
  EXPECT_EQ(A.Problem.Line, B.Problem.Line) << What;
  EXPECT_EQ(A.Problem.Text, B.Problem.Text) << What;
  EXPECT_EQ(A.Problem.Recognised, B.Problem.Recognised) << What;
  // Stops here on a difference, since the loop indexes both lists by the length of the first.
  ASSERT_EQ(A.Info.Items.size(), B.Info.Items.size()) << What;
  for (std::size_t i = 0; i < A.Info.Items.size(); ++i) {
    const TTrackInfoItem &x = A.Info.Items[i], &y = B.Info.Items[i];
    // Exact comparison instead of EXPECT_NEAR: the same characters are turned into numbers on both
    // sides, so even the last bit has to match.
    ASSERT_TRUE(x.Time == y.Time && x.Latitude == y.Latitude && x.Longitude == y.Longitude &&
                x.Altitude == y.Altitude && x.Course == y.Course && x.Speed == y.Speed)
        << What << " point " << i;
  }
}

void ExpectSameReading(const std::string& Text, const std::string& What) {
  const std::string spaced = Spaced(Text);
  // If no bare tag was found, both reads would take the same way through the reader and the
  // comparison would prove nothing.
  ASSERT_NE(spaced, Text) << What;
  ExpectSameRead(ReadGpx(Text), ReadGpx(spaced), What);
}

}  // namespace

// Plain children ("<ele>5</ele>") are read in one step; whatever surrounds them,
// the points read are the ones reading tag by tag finds, with the same problems.
TEST(GpxReader, PlainChildrenReadAsTagByTag) {
  OffsetPin pin(0);
  const std::string t = "<time>2012-05-06T09:00:00Z</time>";
  const char* bodies[] = {
      "<ele>12.5</ele><time>2012-05-06T09:00:00Z</time><course>45</course><speed>3</speed>",
      "\n  <ele> 7 </ele>\n  <time>2012-05-06T09:00:01Z</time>\n",
      "<time>2012-05-06T09:00:00Z</time><ele>1</ele><ele>2</ele>",       // the first one counts
      "<gpx:ele>9</gpx:ele><time>2012-05-06T09:00:00Z</time>",           // a prefix
      "<time>2012-05-06T09:00:00Z</time><ele>5</speed>",                 // a mismatched end
      "<time>2012-05-06T09:00:00Z</time><ele>1<b/>2</ele>",              // markup in the text
      "<time>2012-05-06T09:00:00Z</time><desc>a<![CDATA[<ele>1</ele>]]>b</desc>",
      "<time>2012-05-06T09:00:00Z</time><trkpt>x</trkpt>",               // the next point begins
      "<time>2012-05-06T09:00:00Z</time>text<ele>4</ele>",
      "<time>2012-05-06T09:00:00Z",                                      // cut short
      "<time>bad</time>",
  };
  // A sound point follows each body. After a mismatched end, a nested point or a value cut short,
  // both ways of reading must also pick up again at the same place.
  for (const char* body : bodies)
    ExpectSameReading(Doc("<trkpt lat=\"59.9\" lon=\"30.3\">" + std::string(body) + "</trkpt>\n" + Point(t)), body);

  // Random points over pieces that the one-step reading must take or leave alone.
  const char* pieces[] = {
      "<ele>12.5</ele>", "<ele> 7 </ele>", "<time>2012-05-06T09:00:00Z</time>", "<time>2012-05-06T09:00:07.5Z</time>",
      "<course>45</course>", "<speed>3</speed>", "<speed></speed>", "<gpx:speed>4</gpx:speed>", "<ele/>",
      "<ele x=\"1\">4</ele>", "<extensions><ele>999</ele></extensions>", "<!-- <ele>1</ele> -->",
      "<![CDATA[<time>2001-01-01T00:00:00Z</time>]]>", "text", "\n  ", "<trkpt lat=\"1\" lon=\"2\">", "</trkpt>",
      "</ele>", "<ele>5</speed>", "<time>", "<trkpt>x</trkpt>", "<a>", "</a>", "<ele>1<b/>2</ele>", "</trkpt >",
  };
  TRandomPoints random(777);
  for (int round = 0; round < 3000; ++round) {
    // One to four points of zero to six pieces, about one in ten left unclosed. TimeOdds stays 0,
    // so a point has a time only if a piece brings one, and points without a time occur often.
    const std::string points = random.Points(pieces, 4, 7, 10);
    ExpectSameReading(Doc(points), "random points " + std::to_string(round) + ":\n" + points);
    // Looks for any failure, not just fatal ones, because ExpectSameRead checks the problems with
    // EXPECT. One failing document is printed instead of thousands.
    if (::testing::Test::HasFailure()) return;
  }
}

// A large text is read in stretches side by side: any split gives the points,
// the first problem (with its line) and the count of points seen of one reading,
// also where a stretch would start inside a comment, a CDATA section, a value
// or a nested point.
TEST(GpxReader, StretchesReadAsOne) {
  OffsetPin pin(0);
  // Several pieces hold "<trkpt" where no point begins: in a comment, in CDATA, in an attribute
  // value and as the start of the longer name trkptx. A split that trusts those characters alone
  // would add points or lose them.
  const char* pieces[] = {
      "<ele>12.5</ele>", "<time>2012-05-06T09:00:00Z</time>", "<time>2012-05-06T09:00:07.5Z</time>",
      "<speed>3</speed>", "<course>45</course>", "<extensions><trkpt lat=\"1\" lon=\"2\"></extensions>",
      "<!-- <trkpt lat=\"3\" lon=\"4\"><time>2012-05-06T09:00:00Z</time></trkpt> -->",
      "<desc><![CDATA[<trkpt lat=\"5\" lon=\"6\">]]></desc>", "<link href=\"<trkpt lat='7' lon='8'>\"/>",
      "<trkptx>1</trkptx>", "\n", "text", "<time>bad</time>", "</trkpt>", "<trkpt lat=\"9\" lon=\"10\">",
  };
  TRandomPoints random(4242);
  for (int round = 0; round < 400; ++round) {
    // Up to 40 points of zero to four pieces, about one in twelve unclosed and seven in eight
    // given a time. Most points can then be kept, so a lost or doubled one at a border changes the
    // result.
    const std::string points = random.Points(pieces, 40, 5, 12, 8);
    const std::string text = Doc(points);
    const TGpxRead whole = ReadGpx(text, 1);
    // Rounds with few points are wanted as well: a document of one point read in eight parts must
    // still give the same result as one reading.
    for (std::size_t parts : {2, 3, 5, 8}) {
      ExpectSameRead(whole, ReadGpx(text, parts), "round " + std::to_string(round) + ", " + std::to_string(parts) + " parts");
      if (::testing::Test::HasFailure()) return;
    }
  }
}
