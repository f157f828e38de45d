// BlackVue ".gps" logs with their ".3gf" G-sensor files: line rules, the G-sensor
// records and their timing, and the recorder's real files against gpsbabel.
#include "gps/UnitGpsConverterBlackVue.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "GpsExchangeTestSupport.h"
#include "TestSupport.h"
#include "gps/UnitMovingInfo.h"

using namespace kamvor;
using namespace kamvor::test;

namespace {

// The bracketed stamp is exactly 15 characters, "[" plus 13 digits plus "]", so substr(15) below
// leaves the bare sentence for a different stamp to be put in front.
const std::string kRmc = "[1339763696000]$GPRMC,123456.000,A,5955.1234,N,03018.5678,E,10.0,45.0,150612,,,A*6B";
const std::string kGga = "[1339763696000]$GPGGA,123456.000,5955.1234,N,03018.5678,E,1,08,1.0,123.4,M,15.0,M,,*47";

// The two flags together give three outcomes: Result alone is a line that yields an item, Skip
// alone is a line passed over on purpose, and neither is a refused line.
struct LineResult {
  bool Result = false;
  bool Skip = false;
  TTrackInfoItem Item;
};

// The track and the item are new on each call, but the converter is the caller's. Whatever one
// line leaves in the converter, such as a GGA altitude, is therefore seen by the next call.
LineResult Parse(TGpsInfoConverterBlackVue& bv, const std::string& Line) {
  LineResult r;
  TTrackInfo info;
  r.Result = bv.ParseLine(Line, 0, info, r.Item, r.Skip);
  return r;
}

// One 10-byte big-endian record: time (ms), Z, X, Y in 1/128 g.
std::string Record(std::int32_t Ms, std::int16_t Z, std::int16_t X, std::int16_t Y) {
  std::string r;
  // The shift works on the unsigned value and sends the highest byte first: 1000 is 0x000003E8 and
  // goes out as 00 00 03 E8.
  for (int s = 24; s >= 0; s -= 8) r += static_cast<char>((static_cast<std::uint32_t>(Ms) >> s) & 0xFF);
  // Two's complement, high byte first: 128 (1 g) becomes 00 80 and -64 (-0.5 g) becomes FF C0.
  for (std::int16_t v : {Z, X, Y}) {
    r += static_cast<char>((static_cast<std::uint16_t>(v) >> 8) & 0xFF);
    r += static_cast<char>(static_cast<std::uint16_t>(v) & 0xFF);
  }
  return r;
}

// Only the time and latitude vary. The stamp and the checksum stay the same for every time, so
// tests built on this line need a reader that takes the fix time from the sentence and does not
// insist on a matching checksum.
std::string Rmc(const std::string& Time, const std::string& Lat = "5955.1234") {
  return "[1339763696000]$GPRMC," + Time + ",A," + Lat + ",N,03018.5678,E,10.0,45.0,150612,,,A*6B\n";
}

void SetWriteTime(const std::string& Path, TDateTime Local) {
  SetFileTimes(Path, Local, Local);
}

// The pointers lead into Info.Items and keep its order. They hold only while Info lives and its
// Items are not changed, so call this again after another read.
std::vector<const TTrackInfoItem*> OfKind(const TTrackInfo& Info, std::uint8_t Kind) {
  std::vector<const TTrackInfoItem*> out;
  for (const auto& it : Info.Items)
    if (it.Kind == Kind) out.push_back(&it);
  return out;
}

}  // namespace

TEST(BlackVueLine, RmcGivesAFix) {
  OffsetPin pin(3);
  TGpsInfoConverterBlackVue bv;
  LineResult r = Parse(bv, kRmc);
  ASSERT_TRUE(r.Result);
  EXPECT_FALSE(r.Skip);
  EXPECT_EQ(r.Item.Kind, KindGps);
  EXPECT_EQ(DateTimeToIsoStr(r.Item.Time), "2012-06-15T15:34:56Z");  // 12:34:56 UTC + 3 h
  // Coordinates are degrees followed by minutes: 5955.1234 is 59 + 55.1234 / 60 = 59.918723, and
  // 03018.5678 is 30 + 18.5678 / 60 = 30.309463.
  EXPECT_EQ(Coord6(r.Item.Latitude), "59.918723");
  EXPECT_EQ(Coord6(r.Item.Longitude), "30.309463");
  // The sentence gives knots and the item holds km/h, with 1.85325 as the factor: 10.0 * 1.85325 =
  // 18.5325.
  EXPECT_NEAR(static_cast<double>(r.Item.Speed), 18.5325, 1e-12);
  EXPECT_EQ(r.Item.Course, 45);
  EXPECT_EQ(r.Item.Altitude, 0);
}

// The stamp must lie strictly between 10^12 and 2 * 10^12, and both ends are refused. Positions of
// "]" count from 0, so "[12]" has it at 3. The sentence after the stamp is valid in the bracket
// cases, which leaves the stamp as the only cause of a refusal.
TEST(BlackVueLine, FormatRules) {
  TGpsInfoConverterBlackVue bv;
  struct Case {
    const char* What;
    std::string Line;
    bool Result, Skip;
  } cases[] = {
      {"stamp 10^12 - 1", "[999999999999]" + kRmc.substr(15), false, false},
      {"stamp 10^12", "[1000000000000]" + kRmc.substr(15), false, false},
      {"stamp 10^12 + 1", "[1000000000001]" + kRmc.substr(15), true, false},
      {"stamp 2 * 10^12", "[2000000000000]" + kRmc.substr(15), false, false},
      {"stamp with a letter", "[13397636960x0]" + kRmc.substr(15), false, false},
      {"']' at position 3", "[12]" + kRmc.substr(15), false, false},
      {"']' at position 20", "[1339763696000000000]" + kRmc.substr(15), false, false},
      {"']' at position 19, big stamp", "[133976369600000000]" + kRmc.substr(15), false, false},
      {"no '['", kRmc.substr(1), false, false},
      {"six fields", "[1339763696000]$GPRMC,1,2,3,4,5", false, false},
      {"GSA is skipped", "[1339763696000]$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39", false, true},
      {"GPTXT is skipped", "[1339763696000]$GPTXT,01,01,02,ANTSTATUS=OK*3B", false, false},  // 5 fields
      {"GLL is skipped", "[1339763696000]$GPGLL,5355.77142,N,02729.48622,E,054653.00,A,A*6D", false, true},
      {"GN talker is not read", "[1339763696000]$GNRMC,123456.000,A,5955.1234,N,03018.5678,E,10.0,45.0,150612,,,A",
       false, false},
      {"GGA is kept for the next RMC", kGga, false, true},
      {"RMC without a fix does not count", "[1339763696000]$GPRMC,,V,,,,,,,,,,N*53", false, true},
  };
  for (const Case& c : cases) {
    LineResult r = Parse(bv, c.Line);
    EXPECT_EQ(r.Result, c.Result) << c.What;
    EXPECT_EQ(r.Skip, c.Skip) << c.What;
  }
}

// The order of calls is the point here. The GGA yields no item and parks 123.4 in the converter,
// the first RMC takes it and resets the field to 0, and the second RMC finds nothing left. Without
// the reset an old altitude would stick to later fixes.
TEST(BlackVueLine, GgaAltitudeGoesToTheNextRmcOnly) {
  TGpsInfoConverterBlackVue bv;
  EXPECT_FALSE(Parse(bv, kGga).Result);
  EXPECT_EQ(bv.Altitude, 123.4L);
  EXPECT_EQ(Parse(bv, kRmc).Item.Altitude, 123.4L);
  EXPECT_EQ(bv.Altitude, 0);
  EXPECT_EQ(Parse(bv, kRmc).Item.Altitude, 0);
}

// A short sentence after a long one must not see the long one's fields.
TEST(BlackVueLine, ShortRmcGetsNoStaleDate) {
  TGpsInfoConverterBlackVue bv;
  ASSERT_TRUE(Parse(bv, kRmc).Result);
  // Seven fields, ending at the longitude's hemisphere: speed, course and date are missing. The
  // full RMC parsed just before had all three, so a field buffer not cleared between lines would
  // supply its 150612 as the date.
  LineResult r = Parse(bv, "[1339763696000]$GPRMC,123457.000,A,5955.1234,N,03018.5678,E");
  EXPECT_EQ(r.Item.Time, 0);  // no date field: no time
  EXPECT_FALSE(r.Result);
}

TEST(BlackVueRead, ReadsLogAndGsensorFile) {
  OffsetPin pin(0);
  TempDir dir;
  // The blank line and the GSV sentence between the fixes must neither end the read nor add items.
  // The log and the .3gf share a base name, which is how the samples are found from the log's
  // path.
  const std::string log = dir.Touch("20120615_123456_N.gps", kGga + "\n" + Rmc("115958.000") + "\n" +
                                                                 "[1339763696000]$GPGSV,3,1,12,01,02,03,04,05,06,07*70\n" +
                                                                 Rmc("115959.000") + Rmc("120000.000"));
  // 25 bytes: two records and a tail that is ignored.
  dir.Touch("20120615_123456_N.3gf", Record(1000, 128, 0, -128) + Record(3000, -64, 256, 1) + "12345");
  TTrackInfo info;
  TGpsInfoConverter* reader = nullptr;
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(log), log, info, &reader));
  EXPECT_EQ(reader->GetName(), "BlackVue DR400G");
  const auto fixes = OfKind(info, KindGps);
  const auto samples = OfKind(info, KindGsensor);
  ASSERT_EQ(fixes.size(), 3u);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(fixes[0]->Altitude, 123.4L);
  EXPECT_EQ(fixes[1]->Altitude, 0);
  // The G samples follow the fixes; the last one falls on the last fix.
  EXPECT_EQ(&info.Items.back(), samples.back());
  // Record times count only relative to the last record, which is set on the last fix: 3000 ms is
  // 12:00:00, so 1000 ms lies 2 s earlier, at 11:59:58.
  EXPECT_EQ(DateTimeToIsoStr(samples[0]->Time), "2012-06-15T11:59:58Z");
  EXPECT_EQ(DateTimeToIsoStr(samples[1]->Time), "2012-06-15T12:00:00Z");
  // Z, X, Y in the file; X, Y, Z in the item.
  EXPECT_EQ(samples[0]->Altitude, 1);
  // The record was written as Z 128, X 0, Y -128. Divided by 128 that gives 1, 0 and -1 g, stored
  // as Altitude, Longitude and Latitude in that order.
  EXPECT_EQ(samples[0]->Longitude, 0);
  EXPECT_EQ(samples[0]->Latitude, -1);
  EXPECT_EQ(samples[1]->Altitude, -0.5L);
  EXPECT_EQ(samples[1]->Longitude, 2);
  EXPECT_EQ(samples[1]->Latitude, 1 / 128.0L);
}

TEST(BlackVueRead, GsensorTimesFromTheLastFix) {
  OffsetPin pin(0);
  TempDir dir;
  // The fixes are a minute apart, so the anchor shows. Counting forward from the first fix would
  // put the samples near 11:59:00, while counting back from the last puts them at 11:59:58 to
  // 12:00:00.
  const std::string log = dir.Touch("a.gps", Rmc("115900.000") + Rmc("120000.000"));
  dir.Touch("a.3gf", Record(1000, 0, 0, 0) + Record(2000, 0, 0, 0) + Record(3000, 0, 0, 0));
  TTrackInfo info;
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(log), log, info));
  const auto samples = OfKind(info, KindGsensor);
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(DateTimeToIsoStr(samples[0]->Time), "2012-06-15T11:59:58Z");
  EXPECT_EQ(DateTimeToIsoStr(samples[1]->Time), "2012-06-15T11:59:59Z");
  EXPECT_EQ(DateTimeToIsoStr(samples[2]->Time), "2012-06-15T12:00:00Z");
}

TEST(BlackVueRead, WithoutFixesTheLastSampleFallsOnTheFileTime) {
  OffsetPin pin(0);
  TempDir dir;
  // An RMC without a fix is skipped, not refused, so the log is still accepted and its samples are
  // read although it yields no fix.
  const std::string log = dir.Touch("b.gps", "[1339763696000]$GPRMC,,V,,,,,,,,,,N*53\n");
  const std::string g = dir.Touch("b.3gf", Record(500, 128, 0, 0) + Record(1500, 128, 0, 0));
  // The time is set after the file is written, since writing would change it again, and on the
  // .3gf alone. The last record, 1500 ms, then falls on 08:00:00 and the one at 500 ms a second
  // earlier.
  SetWriteTime(g, EncodeDateTime(2017, 7, 9, 8, 0, 0));
  TTrackInfo info;
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(log), log, info));
  ASSERT_EQ(info.Items.size(), 2u);
  EXPECT_EQ(DateTimeToIsoStr(info.Items[0].Time), "2017-07-09T07:59:59Z");
  EXPECT_EQ(DateTimeToIsoStr(info.Items[1].Time), "2017-07-09T08:00:00Z");
}

TEST(BlackVueRead, GsensorFileFoundIgnoringCase) {
  TempDir dir;
  // Both names are in upper case, so on a case-sensitive file system a plain lookup of "C.3gf"
  // would miss the samples.
  const std::string log = dir.Touch("C.GPS", Rmc("120000.000"));
  dir.Touch("C.3GF", Record(0, 128, 0, 0));
  TTrackInfo info;
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(log), log, info));
  EXPECT_EQ(OfKind(info, KindGsensor).size(), 1u);
}

TEST(BlackVueRead, MissingOrUnreadableGsensorFile) {
  TempDir dir;
  const std::string log = dir.Touch("d.gps", Rmc("120000.000"));
  TTrackInfo info;
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(log), log, info));
  EXPECT_EQ(info.Items.size(), 1u);
  std::filesystem::create_directory(dir / "d.3gf");  // a folder where the file should be
  // The same info is used for all three reads. A count that stays at 1 shows both that the bad
  // G-sensor file adds nothing and that a read replaces the earlier items instead of adding to
  // them.
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(log), log, info));
  EXPECT_EQ(info.Items.size(), 1u);
  // The folder has to go first, as a file of the same name cannot be created beside it.
  std::filesystem::remove(dir / "d.3gf");
  dir.Touch("d.3gf", "123456789");  // shorter than one record
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(log), log, info));
  EXPECT_EQ(info.Items.size(), 1u);
}

TEST(BlackVueRead, Probe) {
  TGpsInfoConverterBlackVue bv;
  // The probe sees only text, no file name. The refused texts below start from the same good
  // sentence, and a single minus sign or tab is enough to turn it down.
  EXPECT_TRUE(bv.CanRead(kGga + "\n" + kRmc + "\n"));
  EXPECT_FALSE(bv.CanRead(kRmc + "\n$GPGGA,1,-5\n"));  // "-"
  EXPECT_FALSE(bv.CanRead(kRmc + "\t\n"));
  EXPECT_FALSE(bv.CanRead("$GPRMC,123456.000,A,5955.1234,N\n"));  // no brackets
}

// ---- the recorder's real files -----------------------------------------------------

namespace {

// Our fixes against gpsbabel's reading of the RMC sentences of the same log
// (stamps stripped). gpsbabel merges GGA into the fix of the previous RMC when a
// receiver writes RMC first, so it is given the RMC sentences alone.
void ExpectAgreesWithGpsbabel(const std::string& Log, const TTrackInfo& Info, int AllowedTimeRepairs) {
  // Without the tool the comparison is left out and the test still passes. The caller's own checks
  // of the counts do not depend on it.
  if (!ToolExists("gpsbabel")) return;
  TempDir dir;
  std::string nmea;
  const std::string text = ReadFileText(Log);
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    // A last line without a newline is still taken; p then moves past the end and the loop stops.
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(p, e - p);
    p = e + 1;
    const std::size_t close = line.find(']');
    if (line.starts_with("[") && close != std::string::npos) line.erase(0, close + 1);
    if (line.starts_with("$GPRMC")) nmea += line + "\n";
  }
  bool ok = false;
  const auto points = GpsbabelRead("nmea", WriteTemp(dir / "rmc.nmea", nmea), ok);
  ASSERT_TRUE(ok);
  const auto fixes = OfKind(Info, KindGps);
  // The sizes must agree before the loop indexes both lists by i. A failed ASSERT leaves only this
  // helper, and the calling test goes on to its next log.
  ASSERT_EQ(fixes.size(), points.size()) << Log;
  // Differing times are counted, not failed one by one, because the read changes stamps that the
  // receiver repeated while gpsbabel keeps its own reading.
  int timeDiffs = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The tolerance is just over one unit in the sixth decimal, so a last digit rounded the other
    // way passes.
    EXPECT_NEAR(static_cast<double>(fixes[i]->Latitude), static_cast<double>(points[i].Lat), 1.01e-6) << Log << i;
    EXPECT_NEAR(static_cast<double>(fixes[i]->Longitude), static_cast<double>(points[i].Lon), 1.01e-6) << Log << i;
    // Our times are local and gpsbabel's are UTC, hence the offset is taken off first. The
    // comparison adds 1 for each differing fix.
    timeDiffs += UtcSeconds(fixes[i]->Time - LocalTimeOffset) != UtcSeconds(points[i].Time);
  }
  EXPECT_LE(timeDiffs, AllowedTimeRepairs) << Log;
}

}  // namespace

TEST(BlackVueRealFiles, ReadAsTheRecorderWroteThem) {
  KAMVOR_NEED_TESTDATA("gps/blackvue");
  OffsetPin pin(3);
  struct Case {
    const char* Name;
    std::size_t Fixes, Samples;
    int TimeRepairs;  // stamps the receiver repeated, which the read repairs
  } cases[] = {
      {"20170708_221449_N", 46, 406, 0},   // normal, a blank line between sentences
      {"20170709_080018_N", 0, 1760, 0},   // no fix at all
      {"20170709_081815_N", 105, 1690, 2},  // a fix found after a minute of searching
      {"20170709_080522_P", 0, 1685, 0},   // empty log beside a full .3gf
      {"20170709_084737_E", 129, 1690, 0},  // a corrupted sentence, fix lost midway
      {"20170709_084652_P", 6, 465, 0},    // tiny
  };
  for (const Case& c : cases) {
    const std::string log = TestData(std::string("gps/blackvue/") + c.Name + ".gps");
    TTrackInfo info;
    TGpsInfoConverter* reader = nullptr;
    ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(log), log, info, &reader)) << c.Name;
    EXPECT_EQ(reader->GetName(), "BlackVue DR400G") << c.Name;
    EXPECT_EQ(OfKind(info, KindGps).size(), c.Fixes) << c.Name;
    EXPECT_EQ(OfKind(info, KindGsensor).size(), c.Samples) << c.Name;
    // Logs without fixes stop at the counts: back() on an empty list would be undefined, and there
    // is no fix to compare with.
    if (c.Fixes > 0) {
      // The last sample lies on the last fix.
      EXPECT_EQ(info.Items.back().Time, OfKind(info, KindGps).back()->Time) << c.Name;
      ExpectAgreesWithGpsbabel(log, info, c.TimeRepairs);
    }
  }
}

TEST(BlackVueRealFiles, FirstFixOfTheNormalLog) {
  KAMVOR_NEED_TESTDATA("gps/blackvue");
  OffsetPin pin(3);
  const std::string log = TestData("gps/blackvue/20170708_221449_N.gps");
  TTrackInfo info;
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(log), log, info));
  // Fixes come before the G samples in Items, so the first two items are the first two fixes.
  const TTrackInfoItem& first = info.Items[0];
  EXPECT_EQ(DateTimeToIsoStr(first.Time - LocalTimeOffset), "2017-07-08T19:14:50Z");
  EXPECT_EQ(Coord6(first.Latitude), "53.952396");
  EXPECT_EQ(Coord6(first.Longitude), "27.681038");
  EXPECT_NEAR(static_cast<double>(first.Speed), 7.525 * 1.85325, 1e-9);
  EXPECT_EQ(first.Altitude, 0);                 // GGA comes after its RMC here
  EXPECT_EQ(info.Items[1].Altitude, 222.3L);    // and reaches the next fix
}

TEST(BlackVueRealFiles, LoadAsTracks) {
  KAMVOR_NEED_TESTDATA("gps/blackvue");
  const auto normal = TMovingInfo::LoadFromFile(TestData("gps/blackvue/20170708_221449_N.gps"), false);
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(normal->GetPointCount(), 46);
  EXPECT_EQ(normal->GetGsensorCount(), 406);
  EXPECT_GT(normal->GetLength(), 100);
  // This log is empty, so the whole track comes from its .3gf, and a track without points must
  // still load.
  const auto parked = TMovingInfo::LoadFromFile(TestData("gps/blackvue/20170709_080522_P.gps"), false);
  ASSERT_NE(parked, nullptr);
  EXPECT_EQ(parked->GetPointCount(), 0);
  EXPECT_EQ(parked->GetGsensorCount(), 1685);
  // With no fix the sample times hang on the .3gf's file time, which differs between copies of the
  // test data. Only the order of the two ends is checked, not a date.
  EXPECT_GT(parked->GetEndTime(), parked->GetStartTime());
}
