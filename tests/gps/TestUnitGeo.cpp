// Geodesy, coordinate texts, NMEA readers and the byte shift, checked against
// worked values and against GeographicLib's GeodSolve and gpsbabel where installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestData.h"
#include "foundation/UnitUtils.h"
#include "gps/UnitGeo.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;

// The L suffix matters: without it the literal would be rounded to double before it reaches the
// wider type.
constexpr Extended kPi = 3.141592653589793238462643383279502884L;

// Pins the local-time offset for one test.
class OffsetGuard {
 public:
  // The offset is a fraction of a day, so three hours are 3.0 / 24 = 0.125. It is a global that
  // other tests see too; the destructor puts the old value back even when a failed ASSERT leaves
  // the test early.
  explicit OffsetGuard(double Days) : saved_(LocalTimeOffset) { LocalTimeOffset = Days; }
  ~OffsetGuard() { LocalTimeOffset = saved_; }

 private:
  double saved_;
};

// Asks the shell, so the tool is searched for on the same PATH that the later commands use.
bool HaveTool(const char* Name) {
  std::string cmd = std::string("command -v ") + Name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Returns standard output alone and drops the exit status. A command that cannot start or fails
// gives an empty or short text, so callers have to check how much they got.
std::string RunCapture(const std::string& Command) {
  std::string out;
  if (FILE* p = ::popen(Command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The process id keeps parallel runs apart. Ids are reused, so whatever an earlier run left under
// the same name is removed first. Callers delete the folder at their end; a failed ASSERT leaves
// it behind.
fs::path TempDir(const std::string& Name) {
  fs::path d = fs::temp_directory_path() / ("kamvor_geo_" + Name + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Writes 15 significant digits, fewer than the type can hold, so a value printed here is not the
// value it came from. Tests that compare with a tool read the text back before using the number.
std::string Num(Extended V) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15Lg", V);
  return buf;
}

// ---- sphere routines ---------------------------------------------------------------

TEST(GeoDistance, WorkedValues) {
  // One degree along the equator: 6371000 * pi / 180 = 111194.93 m. The arguments are longitude,
  // latitude, longitude, latitude.
  EXPECT_NEAR(GeoDistance(0, 0, 1, 0), 6371000 * kPi / 180, 1e-6);
  EXPECT_NEAR(GeoDistance(0, 0, 1, 0), 111195, 1);
  EXPECT_EQ(GeoDistance(30.3, 59.9, 30.3, 59.9), 0);
  // The antipode is half the circumference, not a failed arc cosine.
  EXPECT_NEAR(GeoDistance(0, 0, 180, 0), kPi * 6371000, 1e-3);
  EXPECT_NEAR(GeoDistance(10, 45, -170, -45), kPi * 6371000, 1);
}

// In double the cosine formula is about 0.5 % off at 1 m; a slow car's
// track length would drift.
TEST(GeoDistance, SubMetreStepsKeepPrecision) {
  const Extended lat = 59.9, lon = 30.3;
  // Metres along a meridian turned into degrees: 0.1 / 6371000 * 180 / pi is about 0.0000009
  // degrees. Going due north leaves the cosine of the latitude out of it.
  const Extended dLat = 0.1L / 6371000 * 180 / kPi;  // 10 cm north
  EXPECT_NEAR(GeoDistance(lon, lat, lon, lat + dLat), 0.1, 0.1 * 1e-3);  // double: tens of percent off
  const Extended dLat1 = 1.0L / 6371000 * 180 / kPi;
  EXPECT_NEAR(GeoDistance(lon, lat, lon, lat + dLat1), 1.0, 2e-5);
}

TEST(DestinationPoint, WorkedValues) {
  TGeoPoint p;
  // 1000 m is 1000 / 111194.93 = 0.0089932 degrees, which due north goes entirely to the latitude.
  DestinationPoint(p, 30, 60, 0, 1000);
  EXPECT_NEAR(p.Latitude, 60.0089932, 1e-7);
  EXPECT_NEAR(p.Longitude, 30, 1e-12);
  DestinationPoint(p, 30, 60, -90, 1000);  // anticlockwise bearing: -90 is east
  EXPECT_GT(p.Longitude, 30);
  // This western result stays in p as the reference for the next two checks: 90 + 720 and 90 - 360
  // are the same direction as 90.
  DestinationPoint(p, 30, 60, 90, 1000);
  EXPECT_LT(p.Longitude, 30);
  // Bearings outside 0..360 are brought into it.
  TGeoPoint q;
  DestinationPoint(q, 30, 60, 90 + 720, 1000);
  EXPECT_NEAR(q.Longitude, p.Longitude, 1e-12);
  DestinationPoint(q, 30, 60, 90 - 360, 1000);
  EXPECT_NEAR(q.Longitude, p.Longitude, 1e-12);
  // Longitude stays within -180..180 across the date line.
  DestinationPoint(q, 179.999, 0, -90, 1000);
  // Going east from 179.999 by 0.00899 degrees reaches 180.00799, which has to come back as
  // -179.99201.
  EXPECT_LT(q.Longitude, -179.99);
  EXPECT_GE(q.Longitude, -180);
}

TEST(EllipseRadius, Rows) {
  struct Row {
    // At bearing 90 the radius is hx and at 0 it is hy; equal axes give the same radius at 30
    // degrees. The rows with a zero or negative axis expect 1.
    Extended hx, hy, bearing, expected;
  } rows[] = {{2, 1, 90, 2}, {2, 1, 0, 1}, {0, 0, 45, 1}, {-3, 1, 90, 1}, {3, 3, 30, 3}};
  for (const Row& r : rows)
    EXPECT_NEAR(EllipseRadius(r.hx, r.hy, r.bearing), r.expected, 1e-12) << r.hx << " " << r.hy << " " << r.bearing;
}

TEST(CoordText, FixedSixDecimalsAndScript) {
  EXPECT_EQ(CoordToStr(59.939), "59.939000");
  EXPECT_EQ(CoordToStr(-0.5), "-0.500000");
  // Longitude comes first in the arguments and in TGeoPoint, but the script text puts latitude
  // first.
  EXPECT_EQ(LatLngToJs(30.315, 59.939), "new google.maps.LatLng(59.939000, 30.315000)");
  EXPECT_EQ(GeoPointToJs(TGeoPoint{30.315, 59.939}), "new google.maps.LatLng(59.939000, 30.315000)");
}

// Random pairs against GeodSolve on a sphere of the same radius (its geodesics
// are then exact great circles).
TEST(GeoDistance, AgreesWithGeodSolve) {
  if (!HaveTool("GeodSolve")) GTEST_SKIP() << "GeodSolve (geographiclib-tools) not installed";
  // A fixed seed, so a failing pair comes up again on the next run.
  std::mt19937_64 rng(20261221);
  // Latitudes stop at 89 because the short steps below divide by the cosine of the latitude, which
  // is zero at a pole.
  std::uniform_real_distribution<double> lat(-89, 89), lon(-180, 180), unit(0, 1);
  struct Pair {
    Extended lat1, lon1, lat2, lon2;
  };
  std::vector<Pair> pairs;
  // Three kinds in turn: two unrelated points, a step of 1 to 2 m, and a step of 2 m to 2 km
  // spread evenly over the powers of ten.
  for (int i = 0; i < 300; ++i) {
    Pair p{lat(rng), lon(rng), 0, 0};
    if (i % 3 == 0) {
      p.lat2 = lat(rng);
      p.lon2 = lon(rng);
    } else {
      // Short steps from 1 m to 2 km, the steps of a track.
      const Extended metres = i % 3 == 1 ? 1 + unit(rng) : std::pow(10.0, 3 * unit(rng)) * 2;
      const Extended ang = unit(rng) * 2 * kPi;
      // The step is split by its angle into north and east parts. The east part is divided by the
      // cosine of the latitude because meridians draw together: at 60 degrees the same metres take
      // twice as many degrees.
      const Extended deg = metres / 6371000 * 180 / kPi;
      p.lat2 = p.lat1 + deg * std::cos(static_cast<double>(ang));
      p.lon2 = p.lon1 + deg * std::sin(static_cast<double>(ang)) / std::cos(static_cast<double>(p.lat1 * kPi / 180));
    }
    // Round-trip through text so both sides see exactly the same numbers.
    p = Pair{std::strtold(Num(p.lat1).c_str(), nullptr), std::strtold(Num(p.lon1).c_str(), nullptr),
             std::strtold(Num(p.lat2).c_str(), nullptr), std::strtold(Num(p.lon2).c_str(), nullptr)};
    pairs.push_back(p);
  }
  const fs::path dir = TempDir("geod");
  {
    // The inner block closes the file before the command reads it; otherwise its last lines could
    // still be in the buffer.
    std::ofstream in(dir / "in.txt");
    for (const Pair& p : pairs) in << Num(p.lat1) << " " << Num(p.lon1) << " " << Num(p.lat2) << " " << Num(p.lon2) << "\n";
  }
  // A flattening of 0 makes the ellipsoid a sphere. The input lines hold latitude before
  // longitude, the reverse of the GeoDistance arguments.
  std::istringstream out(RunCapture("GeodSolve -i -e 6371000 0 -p 12 < " + (dir / "in.txt").string()));
  int checked = 0;
  for (const Pair& p : pairs) {
    long double azi1, azi2, s12;
    // Output that ends early fails here, so a broken tool run cannot pass as agreement.
    ASSERT_TRUE(out >> azi1 >> azi2 >> s12);
    const Extended ours = GeoDistance(p.lon1, p.lat1, p.lon2, p.lat2);
    // The tolerance is relative. From 1 km up it is one part in 10^9; below that 2e-5 allows 0.02
    // mm at 1 m and about 2 cm just under 1 km.
    const Extended tol = s12 >= 1000 ? 1e-9L : 2e-5L;
    EXPECT_NEAR(ours / s12, 1, tol) << Num(p.lat1) << " " << Num(p.lon1) << " " << Num(p.lat2) << " " << Num(p.lon2);
    ++checked;
  }
  EXPECT_EQ(checked, 300);
  fs::remove_all(dir);
}

TEST(DestinationPoint, AgreesWithGeodSolve) {
  if (!HaveTool("GeodSolve")) GTEST_SKIP() << "GeodSolve (geographiclib-tools) not installed";
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> lat(-80, 80), lon(-180, 180), azi(0, 360), dist(0, 1);
  struct Row {
    Extended lat, lon, azi, s;
  };
  std::vector<Row> rows;
  for (int i = 0; i < 200; ++i) {
    Row r{lat(rng), lon(rng), azi(rng), std::pow(10.0, 6 * dist(rng))};  // 1 m .. 1000 km
    r = Row{std::strtold(Num(r.lat).c_str(), nullptr), std::strtold(Num(r.lon).c_str(), nullptr),
            std::strtold(Num(r.azi).c_str(), nullptr), std::strtold(Num(r.s).c_str(), nullptr)};
    rows.push_back(r);
  }
  const fs::path dir = TempDir("geodd");
  {
    std::ofstream in(dir / "in.txt");
    for (const Row& r : rows) in << Num(r.lat) << " " << Num(r.lon) << " " << Num(r.azi) << " " << Num(r.s) << "\n";
  }
  std::istringstream out(RunCapture("GeodSolve -e 6371000 0 -p 12 < " + (dir / "in.txt").string()));
  for (const Row& r : rows) {
    long double lat2, lon2, azi2;
    ASSERT_TRUE(out >> lat2 >> lon2 >> azi2);
    TGeoPoint p;
    // The negated bearings run from 0 down to -360, so this also exercises bearings that first
    // have to be brought into range.
    DestinationPoint(p, r.lon, r.lat, -r.azi, r.s);  // compass bearing negated
    EXPECT_NEAR(p.Latitude, lat2, 1e-9);
    // Brings the difference into -180..180, so results on either side of the date line compare as
    // neighbours: a difference of 360 gives 900 mod 360 - 180 = 0.
    Extended dl = fmodl(p.Longitude - lon2 + 540, 360) - 180;
    EXPECT_NEAR(dl, 0, 1e-9) << Num(r.lat) << " " << Num(r.lon) << " " << Num(r.azi) << " " << Num(r.s);
  }
  fs::remove_all(dir);
}

// ---- NMEA ------------------------------------------------------------------------------

TEST(NmeaStrToDateTime, Table) {
  OffsetGuard tz(3.0 / 24);  // a zone three hours east of UTC
  struct Row {
    const char* date;
    const char* time;
    // The expected values are local time, three hours after the time in the sentence. The two
    // January rows fix the century split: year 80 is 2080 and year 81 is 1981.
    int y, mo, d, h, mi, s;  // y 0: result 0
  } rows[] = {
      {"150813", "143015.000", 2013, 8, 15, 17, 30, 15},
      {"150813", "143015.999", 2013, 8, 15, 17, 30, 15},  // fractions ignored
      {"150813", "143015", 2013, 8, 15, 17, 30, 15},
      {"010180", "000000", 2080, 1, 1, 3, 0, 0},
      {"010181", "000000", 1981, 1, 1, 3, 0, 0},
      {"311299", "230000", 2000, 1, 1, 2, 0, 0},  // the offset moves it past midnight
      {"000813", "120000", 0, 0, 0, 0, 0, 0},                   // day 0
      {"151313", "120000", 0, 0, 0, 0, 0, 0},                   // month 13
      {"", "120000", 0, 0, 0, 0, 0, 0},
      {"3x0813", "120000", 0, 0, 0, 0, 0, 0},  // non-digits read as 0: day 0
      {"150813", "250000", 0, 0, 0, 0, 0, 0},  // hour 25
  };
  for (const Row& r : rows) {
    const TDateTime dt = NmeaStrToDateTime(r.date, r.time);
    if (r.y == 0) {
      EXPECT_EQ(dt, 0) << r.date << " " << r.time;
    } else {
      // The unit is a day, so 1e-9 is less than 0.1 ms.
      EXPECT_NEAR(dt, EncodeDateTime(r.y, r.mo, r.d, r.h, r.mi, r.s), 1e-9) << r.date << " " << r.time;
    }
  }
}

TEST(NmeaDegrees, Conversions) {
  // The digits above the last two before the point are whole degrees, the rest minutes: 5530.5 is
  // 55 + 30.5 / 60 = 55.50833.
  EXPECT_NEAR(DdmmToDeg(5530.5), 55.5083333333333333L, 1e-15);
  EXPECT_NEAR(DdmmToDeg(3723.2475), 37.387458333333333L, 1e-15);
  EXPECT_NEAR(DdmmToDeg(0), 0, 0);
  EXPECT_NEAR(NmeaStrToDeg("02740.86226", 0), 27 + 40.86226L / 60, 1e-14);
  EXPECT_EQ(NmeaStrToDeg("", 0), 0);
  EXPECT_EQ(NmeaStrToDeg("abc", 7), 7);  // unreadable: the default
}

// Keeps empty fields, the last one included, because the parsers go by position: "a,,b" gives
// three fields and an empty text gives one.
std::vector<std::string> Split(const std::string& S) {
  std::vector<std::string> f;
  std::string cur;
  for (char c : S) {
    if (c == ',') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  f.push_back(cur);
  return f;
}

TEST(ParseRmc, Table) {
  OffsetGuard tz(0);
  struct Row {
    const char* sentence;
    // Speed is the field times 1.85325, so 10.0 becomes 18.5325; an empty speed or course becomes
    // -1. The row with status V still expects a position, the empty hemisphere field there counts
    // as south, and the letters n and e work in lower case.
    Extended lat, lon, speed, course;
  } rows[] = {
      {"$GPRMC,143015.000,A,5530.5000,N,03723.2475,E,10.0,45.5,150813", 55.508333333333333L, 37.387458333333333L,
       18.5325L, 45.5},
      {"$GPRMC,143015.000,A,5530.5000,S,03723.2475,W,0,0,150813", -55.508333333333333L, -37.387458333333333L, 0, 0},
      {"$GPRMC,143015.000,V,5530.5000,,03723.2475,e,,,150813", -55.508333333333333L, -37.387458333333333L, -1, -1},
      {"$GPRMC,143015.000,A,5530.5000,n,03723.2475,E,1,,150813", -55.508333333333333L, 37.387458333333333L,
       1.85325L, -1},
  };
  for (const Row& r : rows) {
    const auto fields = Split(r.sentence);
    TGpsBlock b;
    // A value the sentence cannot supply, so the later check for 0 shows that ParseRmc itself
    // resets the altitude.
    b.Altitude = 99;
    ParseRmc(fields, b);
    EXPECT_NEAR(b.Latitude, r.lat, 1e-12) << r.sentence;
    EXPECT_NEAR(b.Longitude, r.lon, 1e-12) << r.sentence;
    EXPECT_NEAR(b.Speed, r.speed, 1e-12) << r.sentence;
    EXPECT_EQ(b.Course, r.course) << r.sentence;
    EXPECT_EQ(b.Altitude, 0);  // unknown
    EXPECT_NEAR(b.Time, EncodeDateTime(2013, 8, 15, 14, 30, 15), 1e-9) << r.sentence;
  }
}

// A short sentence never reads a field left over from a longer one.
TEST(ParseRmc, ShortSentenceSeesEmptyFields) {
  std::vector<std::string> buffer = Split("$GPRMC,143015.000,A,5530.5000,N,03723.2475,E,10.0,45.5,150813");
  const std::vector<std::string> shortOne = Split("$GPRMC,143015.000,A,5530.5000,N,03723.2475,E");
  // Overwrites the first seven of ten fields and leaves the old speed, course and date behind
  // them, as a reused buffer would.
  std::copy(shortOne.begin(), shortOne.end(), buffer.begin());
  TGpsBlock b;
  // The view is seven fields long; the leftovers lie just past its end in the same memory, so
  // reading by position without regard to the length would find them.
  ParseRmc(TNmeaFields(buffer.data(), shortOne.size()), b);
  EXPECT_EQ(b.Speed, -1);
  EXPECT_EQ(b.Course, -1);
  EXPECT_EQ(b.Time, 0);  // no date field
}

TEST(ParseGga, DatedByTheFileWriteTime) {
  OffsetGuard tz(0);
  TTrackInfo info;
  // The sentence has a time but no date. The date is taken from here, while 23:59 must not show up
  // in the result, which is 19:14:50 on that day.
  info.EndTime = EncodeDateTime(2014, 3, 2, 23, 59, 0);
  TGpsBlock b;
  ParseGga(Split("$GPGGA,191450.00,5357.14375,N,02740.86226,W,1,11,0.81,222.3,M,24.8,M,,*5B"), b, info);
  EXPECT_NEAR(b.Time, EncodeDateTime(2014, 3, 2, 19, 14, 50), 1e-9);
  EXPECT_NEAR(b.Latitude, 53 + 57.14375L / 60, 1e-12);
  EXPECT_NEAR(b.Longitude, -(27 + 40.86226L / 60), 1e-12);
  EXPECT_NEAR(b.Altitude, 222.3L, 1e-12);
  EXPECT_EQ(b.Speed, -1);
  EXPECT_EQ(b.Course, -1);
  // No altitude field: unknown.
  ParseGga(Split("$GPGGA,191450.00,5357.14375,N,02740.86226,E"), b, info);
  // The same block is parsed into twice, so 0 here also means that the 222.3 of the first sentence
  // was cleared.
  EXPECT_EQ(b.Altitude, 0);
}

// XORs the characters between '$' and '*', so Body must be passed without either of them.
std::string WithChecksum(const std::string& Body) {
  unsigned char sum = 0;
  for (char c : Body) sum ^= static_cast<unsigned char>(c);
  char buf[8];
  std::snprintf(buf, sizeof buf, "*%02X", sum);
  return "$" + Body + buf;
}

struct TBabelPoint {
  double lat, lon;
  std::string time;  // yyyy-mm-ddThh:mm:ss
};

std::vector<TBabelPoint> GpsbabelPoints(const fs::path& Nmea) {
  const std::string gpx = RunCapture("gpsbabel -i nmea -f " + Nmea.string() + " -o gpx -F - 2>/dev/null");
  std::vector<TBabelPoint> pts;
  // The lazy gap may span lines and stops at the first time after a point; 19 characters leave out
  // fractions and the zone. A point without a time would borrow that of the next point and swallow
  // it, which the count check in CompareWithGpsbabel notices.
  const std::regex re(R"re(<trkpt lat="([-0-9.]+)" lon="([-0-9.]+)">[\s\S]*?<time>([0-9T:-]{19}))re");
  for (auto it = std::sregex_iterator(gpx.begin(), gpx.end(), re); it != std::sregex_iterator(); ++it)
    pts.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
  return pts;
}

// Gives the same 19 characters that the pattern above captures, so the times can be compared as
// text.
std::string IsoSeconds(TDateTime T) {
  const TDateTimeParts p = DecodeDateTime(T);
  return IntToStrPad(p.Year, 4) + "-" + IntToStr2(p.Month) + "-" + IntToStr2(p.Day) + "T" + IntToStr2(p.Hour) + ":" +
         IntToStr2(p.Minute) + ":" + IntToStr2(p.Second);
}

void CompareWithGpsbabel(const std::vector<std::string>& Sentences, const fs::path& Dir) {
  const fs::path file = Dir / "x.nmea";
  {
    std::ofstream out(file, std::ios::binary);
    for (const std::string& s : Sentences) out << s << "\r\n";
  }
  const std::vector<TBabelPoint> babel = GpsbabelPoints(file);
  // Guards the indexing below. In this helper a failed ASSERT leaves just the helper; the calling
  // test goes on.
  ASSERT_EQ(babel.size(), Sentences.size());
  for (std::size_t i = 0; i < Sentences.size(); ++i) {
    // The checksum is cut off because Split would leave it attached to the last field; a sentence
    // without one is used whole.
    std::string body = Sentences[i].substr(0, Sentences[i].find('*'));
    TGpsBlock b;
    ParseRmc(Split(body), b);
    EXPECT_NEAR(b.Latitude, babel[i].lat, 1e-6) << Sentences[i];
    EXPECT_NEAR(b.Longitude, babel[i].lon, 1e-6) << Sentences[i];
    EXPECT_EQ(IsoSeconds(b.Time), babel[i].time) << Sentences[i];
  }
}

// Positions and UTC times of "$GPRMC" sentences as gpsbabel reads them (its speeds
// use 1.852 and are not compared).
TEST(ParseRmc, AgreesWithGpsbabel) {
  if (!HaveTool("gpsbabel")) GTEST_SKIP() << "gpsbabel not installed";
  OffsetGuard tz(0);
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> lat(0, 89.99), lon(0, 179.99);
  std::vector<std::string> sentences;
  for (int i = 0; i < 60; ++i) {
    const double la = lat(rng), lo = lon(rng);
    char body[160];
    const int h = 10 + i / 3600, m = i / 60 % 60, s = i % 60;
    // Degrees and minutes are printed one after the other, so 59.5 becomes 59 and 30.00000, that
    // is 5930.00000. The tests on i % 2 and i % 4 run through all four pairs of hemispheres every
    // four sentences, and the seconds run from 10:00:00 to 10:00:59.
    std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,A,%02d%08.5f,%c,%03d%08.5f,%c,%.3f,%.2f,150813,,,A", h, m,
                  s, static_cast<int>(la), (la - static_cast<int>(la)) * 60, i % 2 ? 'N' : 'S', static_cast<int>(lo),
                  (lo - static_cast<int>(lo)) * 60, i % 4 < 2 ? 'E' : 'W', 10.0 + i, 1.5 * i);
    sentences.push_back(WithChecksum(body));
  }
  const fs::path dir = TempDir("babel");
  CompareWithGpsbabel(sentences, dir);

  // A real recorder log: its "$GPRMC" sentences with a fix.
  KAMVOR_NEED_TESTDATA("gps/blackvue/20170708_221449_N.gps");
  const fs::path real = kamvor::test::TestDataDir() / "gps/blackvue/20170708_221449_N.gps";
  {
    std::ifstream in(real, std::ios::binary);
    std::string line;
    std::vector<std::string> rmc;
    while (std::getline(in, line)) {
      // The file is read in binary mode, so the carriage return of a CRLF ending is still on the
      // line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t p = line.find("$GPRMC,");
      if (p == std::string::npos || line.find(",A,", p) == std::string::npos) continue;
      // Drops whatever stands before the sentence on its line, so that Split finds the sentence
      // name in field 0.
      rmc.push_back(line.substr(p));
    }
    ASSERT_FALSE(rmc.empty());
    CompareWithGpsbabel(rmc, dir);
  }
  fs::remove_all(dir);
}

// ---- byte shift -------------------------------------------------------------------------

const TCharSet kSamoonAllowed = MakeCharSet("\t$*,-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const TCharSet kSamoonRequired = MakeCharSet("\t,");

TEST(ByteShift, RoundTripForEveryShift) {
  const std::string alphabet = "\t$*,-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::mt19937 rng(5);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int k = 1; k <= 128; ++k) {
    // The fixed start ensures that both required characters are present, whatever the random part
    // brings.
    std::string line = "$GPRMC,\t";
    for (int i = 0; i < 40; ++i) line += alphabet[pick(rng)];
    std::string shifted;
    for (char c : line) shifted += static_cast<char>((static_cast<unsigned char>(c) + k) & 0xFF);
    // The exact shift must come back, so no other candidate may qualify before it. The largest
    // byte is 'Z' (90), and 90 + 128 = 218 still fits, so nothing wraps in this test.
    ASSERT_EQ(FindByteShift(shifted, kSamoonAllowed, kSamoonRequired), k);
    EXPECT_EQ(UnshiftBytes(shifted, k), line);
  }
  // An unshifted line is used as it is.
  EXPECT_EQ(FindByteShift("$GPRMC,\t1,2", kSamoonAllowed, kSamoonRequired), 0);
}

TEST(ByteShift, StopsAndRejections) {
  const TCharSet printable = [] {
    TCharSet s;
    for (int c = 32; c < 127; ++c) s.set(static_cast<std::size_t>(c));
    return s;
  }();
  const std::string line = "Hello, world: 1.5";
  std::string shifted;
  // Some of the results pass 127, such as 'w' with 119 + 40 = 159, so this line also covers bytes
  // that are negative in a signed char.
  for (char c : line) shifted += static_cast<char>(c + 40);
  EXPECT_EQ(FindByteShift(shifted, printable, MakeCharSet(",")), 40);
  // Required characters missing after every shift: none qualifies.
  EXPECT_EQ(FindByteShift(shifted, printable, MakeCharSet("\t")), 0);
  // A byte 20 reached by the scan of shift 40 ends the search.
  EXPECT_EQ(FindByteShift(shifted + '\x14', printable, MakeCharSet(",")), 0);
  // At the front it ends the search at shift 20, before 40 is tried.
  EXPECT_EQ(FindByteShift('\x14' + shifted, printable, MakeCharSet(",")), 0);
  // Bytes above 127 compare unsigned.
  EXPECT_EQ(UnshiftBytes("\xC8", 100), "d");
  // Subtraction wraps below zero: 5 - 10 = -5, which as a byte is 251 or 0xFB.
  EXPECT_EQ(UnshiftBytes("\x05", 10), "\xFB");
}

}  // namespace
}  // namespace kamvor
