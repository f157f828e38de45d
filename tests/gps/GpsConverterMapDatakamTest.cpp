// Datakam ".map": coded records built byte by byte, the fallback track, the probe
// and the side-file search.
#include "gps/UnitGpsConverterMapDatakam.h"

#include <gtest/gtest.h>

#include "GpsExchangeTestSupport.h"
#include "TestSupport.h"
#include "gps/UnitMovingInfo.h"

using namespace kamvor;
using namespace kamvor::test;

namespace {

// The inverse of DatakamDecode. The cast back to unsigned char makes values under 48 wrap round,
// so the coding works for all 256 bytes. For '9' (57) it gives 9 xor 0x9A = 0x93.
char Code(unsigned char C) { return static_cast<char>(static_cast<unsigned char>(C - 48) ^ 0x9A); }

// Overwrites bytes in place and does not grow the record, so Pos plus the text length must stay
// within it.
void Put(std::string& Rec, std::size_t Pos, const std::string& Text) {
  for (std::size_t i = 0; i < Text.size(); ++i) Rec[Pos + i] = Code(static_cast<unsigned char>(Text[i]));
}

// The defaults describe a good record, and a test changes just the field it is about. Times are
// year to second without separators. Positions are degrees and minutes without the point, with two
// degree digits for latitude and three for longitude.
struct RecordFields {
  // The second time in the record, used when Time is not valid.
  std::string Fallback = "20130815143000";
  std::string Time = "20130815143015";
  std::string Lat = "55305000";   // 5530.5000
  std::string Lon = "037232475";  // 03723.2475
  std::string Speed = "45";
  // Switches the three marker bytes. Without them the record gives no point of its own, but its
  // time and position can still serve the fallback track.
  bool Markers = true;
};

// The two times take bytes 2 to 15 and 17 to 30, the latitude 33 to 40 and the longitude 42 to 50.
// The markers stand at 31, 32 and 41, around the latitude. A test that passes a longer text would
// run into the neighbouring field.
std::string Record(const RecordFields& S) {
  std::string r(DatakamRecordSize, '\0');  // unlisted bytes: anything
  Put(r, 2, S.Fallback);
  Put(r, 17, S.Time);
  Put(r, 33, S.Lat);
  Put(r, 42, S.Lon);
  Put(r, 57, S.Speed);
  if (S.Markers) {
    r[31] = Code(99);
    r[32] = Code(174);
    r[41] = Code(165);
  }
  return r;
}

// The content of the head does not matter to the reader, but its length does: the records start
// right behind it.
std::string Head() { return std::string(DatakamHeadSize, 'H'); }

// The track is cleared first, so a test can read several times into the same variable without
// keeping old points.
bool Read(const std::string& Text, TTrackInfo& Info) {
  TGpsInfoConverterMapDatakam map;
  Info = TTrackInfo{};
  return ReadWith(&map, Text, Info);
}

}  // namespace

TEST(Datakam, Coding) {
  EXPECT_EQ(static_cast<unsigned char>(Code('0')), 0x9A);
  EXPECT_EQ(static_cast<unsigned char>(Code('9')), 0x93);
  EXPECT_EQ(static_cast<unsigned char>(Code(99)), 0xA9);
  EXPECT_EQ(static_cast<unsigned char>(Code(174)), 0xE4);
  EXPECT_EQ(static_cast<unsigned char>(Code(165)), 0xEF);
  // Checks the round trip for all byte values, including those under 48 that wrap.
  for (int c = 0; c < 256; ++c) EXPECT_EQ(DatakamDecode(static_cast<unsigned char>(Code(static_cast<unsigned char>(c)))), c);
}

TEST(Datakam, Records) {
  OffsetPin pin(3);
  RecordFields a, b, c;
  b.Time = "20130815143016";
  c.Time = "20130815143017";
  // A speed that is not a number costs the speed alone: the third point stays and gets -1.
  c.Speed = "x9";
  // Three records and a tail shorter than a record.
  TTrackInfo info;
  ASSERT_TRUE(Read(Head() + Record(a) + Record(b) + Record(c) + std::string(100, '\x9A'), info));
  ASSERT_EQ(info.Items.size(), 3u);
  const TTrackInfoItem& it = info.Items[0];
  EXPECT_EQ(it.Kind, KindGps);
  // The record holds 14:30:15 in UTC, and the offset of 3 makes it 17:30:15 local.
  EXPECT_EQ(DateTimeToIsoStr(it.Time), "2013-08-15T17:30:15Z");
  EXPECT_EQ(Coord6(it.Latitude), "55.508333");
  // 03723.2475 is 37 + 23.2475 / 60 = 37.387458.
  EXPECT_EQ(Coord6(it.Longitude), "37.387458");
  EXPECT_EQ(it.Speed, 45);
  EXPECT_EQ(it.Course, -1);
  EXPECT_EQ(it.Altitude, 0);
  EXPECT_EQ(info.Items[2].Speed, -1);
}

// Years from 2011 to 2069 are accepted. The rows try both ends, 2011 and 2069, and the years just
// outside, 2010 and 2070. Time is tried first, then Fallback, and without a valid one of the two
// the read fails.
TEST(Datakam, TimeValidity) {
  OffsetPin pin(0);
  struct Case {
    const char* Time;
    const char* Fallback;
    const char* Expect;  // '' = no fix
  } cases[] = {
      {"20130815143015", "20120101000000", "2013-08-15T14:30:15Z"},
      {"20100815143015", "20120101000000", "2012-01-01T00:00:00Z"},  // 2010 is not valid
      {"20700815143015", "20110101000000", "2011-01-01T00:00:00Z"},  // nor 2070
      {"20131315143015", "20690101000000", "2069-01-01T00:00:00Z"},  // month 13
      {"20130815246015", "20100101000000", ""},                      // neither valid
  };
  for (const Case& c : cases) {
    RecordFields s, t;
    s.Time = c.Time;
    s.Fallback = c.Fallback;
    // Both records are the same, so the result does not depend on which of them the time comes
    // from.
    t = s;
    TTrackInfo info;
    const bool ok = Read(Head() + Record(s) + Record(t), info);
    ASSERT_EQ(ok, *c.Expect != 0) << c.Time;
    if (ok) {
      EXPECT_EQ(DateTimeToIsoStr(info.Items[0].Time), c.Expect) << c.Time;
    }
  }
}

// When good records are too few for a track, two points are made from what is known. A record
// without markers can still move the last known position, unless its position is zero.
TEST(Datakam, FallbackTrack) {
  OffsetPin pin(0);
  RecordFields good, noMarks, noMarks2;
  noMarks.Markers = noMarks2.Markers = false;
  noMarks.Time = "20130815143020";
  noMarks.Lat = "55310000";
  noMarks2.Time = "20130815143030";
  noMarks2.Lat = "00000000";  // no position: does not move the last known one
  TTrackInfo info;
  // One good record: it and the last record's time at the last known position.
  ASSERT_TRUE(Read(Head() + Record(good) + Record(noMarks) + Record(noMarks2), info));
  ASSERT_EQ(info.Items.size(), 2u);
  EXPECT_EQ(DateTimeToIsoStr(info.Items[0].Time), "2013-08-15T14:30:15Z");
  EXPECT_EQ(Coord6(info.Items[0].Latitude), "55.508333");
  EXPECT_EQ(DateTimeToIsoStr(info.Items[1].Time), "2013-08-15T14:30:30Z");
  // This is the 55310000 of the middle record, 55 + 31 / 60. The last record gives its time but
  // not its zero latitude.
  EXPECT_EQ(Coord6(info.Items[1].Latitude), "55.516667");
  // No good record: the span of the records (one second each) at the last position.
  ASSERT_TRUE(Read(Head() + Record(noMarks) + Record(noMarks) + Record(noMarks2), info));
  ASSERT_EQ(info.Items.size(), 2u);
  // Three records of one second each end at 14:30:30, so the track starts at 14:30:27. The
  // 14:30:20 in the first two records is not used.
  EXPECT_EQ(DateTimeToIsoStr(info.Items[0].Time), "2013-08-15T14:30:27Z");
  EXPECT_EQ(DateTimeToIsoStr(info.Items[1].Time), "2013-08-15T14:30:30Z");
  EXPECT_EQ(Coord6(info.Items[1].Longitude), "37.387458");
  // Never a position at all: no points at 0/0, no track.
  RecordFields nowhere;
  nowhere.Lat = "00000000";
  // These records do have their markers, so it is the missing position alone that makes the read
  // fail. The "x" makes the longitude unreadable as a number.
  nowhere.Lon = "00000000x";
  EXPECT_FALSE(Read(Head() + Record(nowhere) + Record(nowhere), info));
}

TEST(Datakam, Probe) {
  TGpsInfoConverterMapDatakam map;
  const std::string file = Head() + Record(RecordFields{});
  // One hundred bytes are the least the probe accepts. One byte fewer is refused although the
  // content is the same.
  EXPECT_TRUE(map.CanRead(file.substr(0, 100)));
  EXPECT_FALSE(map.CanRead(file.substr(0, 99)));
  EXPECT_FALSE(map.CanRead(""));
  // The first and last bytes of the two times, the latitude and the longitude. A zero byte decodes
  // to 202, which is not a digit, so this shows that each field is checked right to its edges.
  for (std::size_t off : {2u, 15u, 17u, 30u, 33u, 40u, 42u, 50u}) {
    std::string bad = file;
    bad[DatakamHeadSize + off] = '\0';
    EXPECT_FALSE(map.CanRead(bad)) << off;
  }
  std::string speedless = file;
  speedless[DatakamHeadSize + 57] = '\0';  // not part of the probe
  EXPECT_TRUE(map.CanRead(speedless));
}

TEST(Datakam, ReadAsAFileAndLoaded) {
  TempDir dir;
  std::string text = Head();
  // One digit of seconds padded to two keeps Time at 14 characters and Lat at 8, the widths the
  // record layout needs.
  for (int s = 0; s < 10; ++s) {
    RecordFields r;
    r.Time = "201308151430" + IntToStrPad(s, 2);
    r.Lat = "553050" + IntToStrPad(s, 2);
    text += Record(r);
  }
  const std::string path = dir.Touch("AMBA0123.map", text);
  TTrackInfo info;
  TGpsInfoConverter* reader = nullptr;
  ASSERT_TRUE(ReadGpsInfoFile(text, path, info, &reader));
  EXPECT_EQ(reader->GetName(), "Datakam");
  EXPECT_EQ(info.Items.size(), 10u);
  const auto track = TMovingInfo::LoadFromFile(path, false);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetPointCount(), 10);
}

// The map file has a number one lower than the recording: 0124 looks for 0123. The files are again
// added from the least to the most preferred. The recording's own prefix goes before the other
// one, and for each prefix the recording's folder goes before its GPS folder.
TEST(Datakam, FindFile) {
  TempDir dir;
  TGpsInfoConverterMapDatakam map;
  const std::string base = dir / "DCIM/AMBA0124";
  std::filesystem::create_directories(dir / "DCIM");
  EXPECT_EQ(map.FindFile(base), "");
  const std::string emgGps = dir.Touch("DCIM/GPS/EMG_0123.map");
  EXPECT_EQ(map.FindFile(base), emgGps);
  const std::string emg = dir.Touch("DCIM/EMG_0123.map");
  EXPECT_EQ(map.FindFile(base), emg);
  const std::string ambaGps = dir.Touch("DCIM/GPS/AMBA0123.map");
  EXPECT_EQ(map.FindFile(base), ambaGps);
  const std::string amba = dir.Touch("DCIM/AMBA0123.MAP");
  EXPECT_EQ(map.FindFile(base), amba);
  // The other way round, and names without a usable number.
  const std::string back = dir.Touch("DCIM/AMBA0006.map");
  EXPECT_EQ(map.FindFile(dir / "DCIM/EMG_0007"), back);
  // One less than 0000 is -1, which padded to four characters would read "-001". The file is there
  // so that a search under such a name would find it and fail the test.
  dir.Touch("DCIM/AMBA-001.map");
  EXPECT_EQ(map.FindFile(dir / "DCIM/AMBA0000"), "");
  EXPECT_EQ(map.FindFile(dir / "DCIM/AMBAxyz1"), "");
  EXPECT_EQ(map.FindFile("12"), "");
}
