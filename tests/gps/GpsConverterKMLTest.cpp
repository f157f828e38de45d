// KML writer: golden text, range, escaping, schema validation, gpsbabel read-back.
#include "gps/UnitGpsConverterKML.h"

#include <gtest/gtest.h>

#include "GpsExchangeTestSupport.h"
#include "TestSupport.h"

using namespace kamvor;
using namespace kamvor::test;

namespace {

// A failed write is recorded but does not stop the test: the text so far is returned, so a
// caller's comparison fails as well and shows what was produced.
std::string Write(const TTrackInfo& Info) {
  TGpsInfoConverterKML kml;
  std::string text;
  EXPECT_TRUE(kml.WriteToText(Info, text));
  return text;
}

// The expected values follow from the three points. LookAt is the middle of the box around them:
// longitudes 30.3155 to 30.3158 give 30.31565, latitudes 59.939 to 59.9392 give 59.9391. The speed
// is 30 m in 9 s, or 12 km/h. Points are written longitude first, the reverse of the PLT order.
const std::string kGolden =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!-- Kamvor Viewer 3.0 -->\r\n"
    "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\r\n"
    "<Placemark>\r\n"
    "  <name>Track 06.05.2012 12:00:00</name>\r\n"
    "  <description>Duration: 0:00:09. Length: 30m. AvgSpeed: 12km/h.</description>\r\n"
    "  <LookAt>\r\n"
    "    <gx:TimeSpan>\r\n"
    "      <begin>2012-05-06T09:00:00Z</begin>\r\n"
    "      <end>2012-05-06T09:00:09Z</end>\r\n"
    "    </gx:TimeSpan>\r\n"
    "    <longitude>30.315650</longitude>\r\n"
    "    <latitude>59.939100</latitude>\r\n"
    "    <altitude>0</altitude>\r\n"
    "    <heading>0</heading>\r\n"
    "    <tilt>0</tilt>\r\n"
    "    <range>200</range>\r\n"
    "  </LookAt>\r\n"
    "  <Style id=\"yellowLine\">\r\n"
    "    <LineStyle>\r\n"
    "      <color>7f00ffff</color>\r\n"
    "      <width>4</width>\r\n"
    "    </LineStyle>\r\n"
    "  </Style>\r\n"
    "  <LineString>\r\n"
    "  <coordinates>\r\n"
    "\t30.315500,59.939000,12.5\r\n"
    "\t30.315600,59.939050,0\r\n"
    "\t30.315800,59.939200,13\r\n"
    "  </coordinates>\r\n"
    "  </LineString>\r\n"
    "</Placemark>\r\n"
    "</kml>\r\n";

}  // namespace

// The golden text needs an offset of three hours: the name shows local 12:00:00 while begin and
// end show 09:00:00Z.
TEST(KmlWriter, GoldenText) {
  OffsetPin pin(3);
  EXPECT_EQ(Write(SmallTrack()), kGolden);
}

// Even the converter's own output is refused, by the probe and by the read.
TEST(KmlWriter, IsWriterOnly) {
  TGpsInfoConverterKML kml;
  TTrackInfo info;
  EXPECT_FALSE(kml.CanRead(kGolden));
  EXPECT_FALSE(kml.ReadInfo(kGolden, info));
  EXPECT_EQ(GetConverterCaption(&kml), "Google Earth (.kml)");
}

// The range is the larger side times 1.2, but at least 200. So 1000 x 300 and 300 x 1000 both give
// 1200, 170 gives 204, and 100 gives 120, which is raised to 200. 166.25 lies just under the
// limit, at 199.5.
TEST(KmlWriter, Range) {
  struct Case {
    Extended W, H;
    std::int64_t Range;
  } cases[] = {{100, 50, 200}, {1000, 300, 1200}, {300, 1000, 1200}, {0, 0, 200}, {166.25L, 10, 200}, {170, 0, 204}};
  for (const Case& c : cases) EXPECT_EQ(KmlRange(c.W, c.H), c.Range) << c.W << " x " << c.H;
}

// The digits are cut, not rounded: 12.59 gives 12.5 where rounding would give 12.6. The cut goes
// towards zero, so -3.25 gives -3.2 and not -3.3.
TEST(KmlWriter, AltitudeIsCutAfterOneDecimal) {
  OffsetPin pin(0);
  TTrackInfo info = SmallTrack();
  info.Items = {Fix(info.StartTime, 1, 2, 12.59L, -1, -1), Fix(info.StartTime, 1, 2, -3.25L, -1, -1)};
  const std::string text = Write(info);
  EXPECT_NE(text.find("\t2.000000,1.000000,12.5\r\n"), std::string::npos);
  EXPECT_NE(text.find("\t2.000000,1.000000,-3.2\r\n"), std::string::npos);
}

// A track without points is still a successful write, since Write expects true. The coordinates
// element stays, with nothing between its tags.
TEST(KmlWriter, EmptyTrackGivesHeaderAndTrailer) {
  TTrackInfo info = SmallTrack();
  info.Items.clear();
  const std::string text = Write(info);
  EXPECT_NE(text.find("  <coordinates>\r\n  </coordinates>\r\n  </LineString>\r\n</Placemark>\r\n</kml>\r\n"),
            std::string::npos);
}

// Outside names (a file name with "&") must leave the file well-formed.
TEST(KmlWriter, NameAndDescriptionAreEscaped) {
  TTrackInfo info = SmallTrack();
  info.Name = "Trips & <tours> \"A\"";
  info.Description = "a<b";
  const std::string text = Write(info);
  EXPECT_NE(text.find("<name>Trips &amp; &lt;tours&gt; &quot;A&quot;</name>"), std::string::npos);
  EXPECT_NE(text.find("<description>a&lt;b</description>"), std::string::npos);
  // The skip comes after the text checks, so those still run on a machine without xmllint.
  // Skipping leaves the test at once.
  if (!ToolExists("xmllint")) GTEST_SKIP() << "xmllint not installed";
  TempDir dir;
  int status = 0;
  RunCommand("xmllint --noout " + Quote(WriteTemp(dir / "amp.kml", text)) + " 2>&1", status);
  // xmllint ends with a nonzero status when the text is not well-formed, which a bare "&" in the
  // name would cause.
  EXPECT_EQ(status, 0);
}

TEST(KmlWriter, ValidatesAgainstKml22gx) {
  if (!ToolExists("xmllint")) GTEST_SKIP() << "xmllint not installed";
  OffsetPin pin(3);
  TempDir dir;
  TTrackInfo info = SmallTrack();
  // The name needs escaping, so the schema check covers an escaped name too.
  info.Name = "A & B";
  KAMVOR_NEED_TESTDATA("schemas/kml/kml22gx.xsd");
  EXPECT_EQ(SchemaErrors(WriteTemp(dir / "t.kml", Write(info)), TestData("schemas/kml/kml22gx.xsd")), "");
  // A LineString with empty coordinates has to satisfy the schema as well.
  info.Items.clear();
  EXPECT_EQ(SchemaErrors(WriteTemp(dir / "e.kml", Write(info)), TestData("schemas/kml/kml22gx.xsd")), "");
}

TEST(KmlWriter, GpsbabelReadsTheLine) {
  if (!ToolExists("gpsbabel")) GTEST_SKIP() << "gpsbabel not installed";
  OffsetPin pin(3);
  TempDir dir;
  TTrackInfo info = SmallTrack();
  bool ok = false;
  const auto points = GpsbabelRead("kml", WriteTemp(dir / "t.kml", Write(info)), ok);
  ASSERT_TRUE(ok);
  const std::vector<TTrackInfoItem> fixes = GpsFixes(info);
  // This must stop the test on a mismatch, because the loop indexes fixes by the size of points.
  ASSERT_EQ(points.size(), fixes.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Both sides are compared as six-decimal text, the precision the file carries.
    EXPECT_EQ(Coord6(points[i].Lat), Coord6(fixes[i].Latitude)) << i;
    EXPECT_EQ(Coord6(points[i].Lon), Coord6(fixes[i].Longitude)) << i;
    // The file keeps one decimal of altitude, cut. A fix at 12.59 m would come back as 12.5, 0.09
    // away, and fail this limit, so the track used here must not need a second decimal.
    EXPECT_NEAR(static_cast<double>(points[i].Alt), static_cast<double>(fixes[i].Altitude), 0.05) << i;
  }
}
