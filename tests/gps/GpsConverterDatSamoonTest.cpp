// Samoon ".dat": header, byte shift (table and search), two items per line, the
// dating of GGA fixes and the rule that a fix needs a time.
#include "gps/UnitGpsConverterDatSamoon.h"

#include <gtest/gtest.h>

#include "GpsExchangeTestSupport.h"
#include "TestSupport.h"
#include "gps/UnitGpsConverterDatDOD.h"
#include "gps/UnitMovingInfo.h"

using namespace kamvor;
using namespace kamvor::test;

namespace {

const std::string kRmcLine = "12\t-34\t1002\t$GPRMC,123456.000,A,5955.1234,N,03018.5678,E,10.0,45.0,150612,,,A*6B";
const std::string kGgaLine = "-5\t7\t998\t$GPGGA,123457.000,5955.1240,N,03018.5690,E,1,08,1.0,123.4,M,15.0,M,,*47";
const std::string kGsaLine = "1\t2\t1000\t$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39";

// The file as the recorder stores it: a plain header, every data line raised by Shift.
std::string Samoon(const std::string& Header, int Shift, const std::vector<std::string>& Lines) {
  std::string out = Header + "\n";
  for (const std::string& l : Lines) {
    for (char c : l) out += static_cast<char>((static_cast<unsigned char>(c) + Shift) & 0xFF);
    out += '\n';
  }
  return out;
}

bool Read(const std::string& Text, TTrackInfo& Info, TDateTime FileTime = 0) {
  TGpsInfoConverterDatSamoon samoon;
  Info = TTrackInfo{};
  Info.EndTime = FileTime;
  return ReadWith(&samoon, Text, Info);
}

}  // namespace

TEST(Samoon, HeaderTable) {
  EXPECT_EQ(SamoonHeaderShift(545946117), 40);
  EXPECT_EQ(SamoonHeaderShift(559683543), 57);
  EXPECT_EQ(SamoonHeaderShift(723954862), 55);
  EXPECT_EQ(SamoonHeaderShift(726111317), 24);
  EXPECT_EQ(SamoonHeaderShift(783213529), 34);
  EXPECT_EQ(SamoonHeaderShift(1), 0);
}

TEST(Samoon, KnownHeaderShift) {
  OffsetPin pin(3);
  TGpsInfoConverterDatSamoon samoon;
  TTrackInfo info;
  ASSERT_TRUE(ReadWith(&samoon, Samoon("726111317", 24, {kRmcLine}), info));
  EXPECT_EQ(samoon.Shift, 24);
  ASSERT_EQ(info.Items.size(), 2u);
  const TTrackInfoItem& g = info.Items[0];
  const TTrackInfoItem& fix = info.Items[1];
  EXPECT_EQ(g.Kind, KindGsensor);
  EXPECT_NEAR(static_cast<double>(g.Longitude), 0.012, 1e-12);
  EXPECT_NEAR(static_cast<double>(g.Latitude), -0.034, 1e-12);
  EXPECT_NEAR(static_cast<double>(g.Altitude), 1.002, 1e-12);
  EXPECT_EQ(fix.Kind, KindGps);
  EXPECT_EQ(g.Time, fix.Time);  // the sample takes the time of its line's sentence
  EXPECT_EQ(DateTimeToIsoStr(fix.Time), "2012-06-15T15:34:56Z");
  EXPECT_EQ(Coord6(fix.Latitude), "59.918723");
  EXPECT_EQ(Coord6(fix.Longitude), "30.309463");
  EXPECT_NEAR(static_cast<double>(fix.Speed), 18.5325, 1e-12);
}

TEST(Samoon, UnknownHeaderSearchesTheShiftPerLine) {
  OffsetPin pin(0);
  // The first data line cannot be unshifted (a byte below any shift), the second can.
  std::string text = Samoon("1", 30, {kRmcLine, kRmcLine});
  text.insert(text.find('\n') + 1, std::string("\x05\x06\n", 3));
  TGpsInfoConverterDatSamoon samoon;
  TTrackInfo info;
  ASSERT_TRUE(ReadWith(&samoon, text, info));
  EXPECT_EQ(samoon.Shift, 30);
  EXPECT_EQ(info.Items.size(), 4u);
}

TEST(Samoon, LineTable) {
  OffsetPin pin(0);
  struct Case {
    const char* What;
    std::vector<std::string> Lines;
    std::vector<std::uint8_t> Kinds;
  } cases[] = {
      {"RMC and GGA both give fixes", {kRmcLine, kGgaLine}, {2, 1, 2, 1}},
      {"GSA gives a sample without time", {kGsaLine, kRmcLine}, {2, 2, 1}},
      {"missing third G value: nothing", {"12\t-34\t$GPRMC,123456.000,A,5955.1234,N,03018.5678,E,1,1,150612"}, {}},
      {"G values only: nothing", {"12\t-34\t1002"}, {}},
      {"G values and an empty sentence: nothing", {"12\t-34\t1002\t"}, {}},
      {"G at -100 g: nothing", {"12\t-100000\t1002\t$GPGSA,A,3"}, {}},
      {"G just above -100 g", {"12\t-99999\t1002\t$GPGSA,A,3"}, {2}},
      {"a fix without a date gives the sample only",
       {"1\t2\t3\t$GPRMC,123456.000,A,5955.1234,N,03018.5678,E,10.0,45.0,,,,A"}, {2}},
      {"one coordinate is enough for this recorder",
       {"1\t2\t3\t$GPRMC,123456.000,A,5955.1234,N,,E,10.0,45.0,150612,,,A"}, {2, 1}},
      {"a short sentence after a long one reads no stale field",
       {kRmcLine, "1\t2\t3\t$GPRMC,123457.000,A,5955.1234,N,03018.5678,E"}, {2, 1, 2}},
  };
  for (const Case& c : cases) {
    TTrackInfo info;
    Read(Samoon("726111317", 24, c.Lines), info, EncodeDateTime(2012, 6, 15, 18, 0, 0));
    std::vector<std::uint8_t> kinds;
    for (const auto& it : info.Items) kinds.push_back(it.Kind);
    EXPECT_EQ(kinds, c.Kinds) << c.What;
  }
}

// GGA carries no date: it takes the date of the latest RMC of the file, and the
// file's write time only before any RMC. A copy made on another day must not put
// RMC and GGA fixes on different days.
TEST(Samoon, GgaIsDatedByTheLatestRmc) {
  OffsetPin pin(3);
  const TDateTime copied = EncodeDateTime(2014, 3, 2, 10, 0, 0);
  TTrackInfo info;
  // Before any RMC: the file's date.
  ASSERT_TRUE(Read(Samoon("726111317", 24, {kGgaLine}), info, copied));
  ASSERT_EQ(info.Items.size(), 2u);
  EXPECT_EQ(DateTimeToIsoStr(info.Items[1].Time), "2014-03-02T15:34:57Z");
  // After an RMC: its date, whatever the file's date.
  ASSERT_TRUE(Read(Samoon("726111317", 24, {kRmcLine, kGgaLine}), info, copied));
  ASSERT_EQ(info.Items.size(), 4u);
  EXPECT_EQ(DateTimeToIsoStr(info.Items[1].Time), "2012-06-15T15:34:56Z");
  EXPECT_EQ(DateTimeToIsoStr(info.Items[3].Time), "2012-06-15T15:34:57Z");
  EXPECT_EQ(info.Items[3].Altitude, 123.4L);
  EXPECT_EQ(info.Items[2].Time, info.Items[3].Time);
}

// A sample without time (GSA) must not move the following fixes by a day.
TEST(Samoon, UntimedLinesDoNotShiftLaterFixes) {
  OffsetPin pin(0);
  TTrackInfo info;
  ASSERT_TRUE(Read(Samoon("726111317", 24,
                          {kRmcLine, "1\t2\t3\t$GPRMC,123457.000,A,5955.1234,N,03018.5678,E,1,1,,,,A", kGsaLine,
                           kRmcLine}),
                   info));
  for (const auto& it : info.Items)
    if (it.Kind == KindGps) {
      EXPECT_EQ(DateTimeToIsoStr(it.Time), "2012-06-15T12:34:56Z");
    }
}

TEST(Samoon, Probe) {
  TGpsInfoConverterDatSamoon samoon;
  EXPECT_TRUE(samoon.CanRead(Samoon("726111317", 24, {kRmcLine})));
  EXPECT_TRUE(samoon.CanRead(Samoon("-5", 24, {kRmcLine})));
  EXPECT_FALSE(samoon.CanRead(Samoon("0", 24, {kRmcLine})));
  EXPECT_FALSE(samoon.CanRead(Samoon("726111317x", 24, {kRmcLine})));
  EXPECT_FALSE(samoon.CanRead(Samoon("12345678901234x", 24, {kRmcLine})));
  EXPECT_TRUE(samoon.CanRead(Samoon("123456789012345x", 24, {kRmcLine})));  // only 15 characters are read
  EXPECT_FALSE(samoon.CanRead("726111317\r\n"));
  EXPECT_FALSE(samoon.CanRead(Samoon("726111317", 0, {kRmcLine})));  // plain TAB
  EXPECT_FALSE(samoon.CanRead("726111317"));                         // no LF
}

TEST(Samoon, ReadAsAFileAndLoaded) {
  OffsetPin pin(0);
  TempDir dir;
  std::vector<std::string> lines;
  for (int s = 0; s < 30; ++s) {
    char l[128];
    std::snprintf(l, sizeof l, "%d\t-34\t1002\t$GPRMC,1234%02d.000,A,5955.%04d,N,03018.5678,E,10.0,45.0,150612,,,A*6B",
                  s, s + 10, 1234 + s);
    lines.push_back(l);
  }
  const std::string path = dir.Touch("FILE0001.dat", Samoon("545946117", 40, lines));
  TTrackInfo info;
  TGpsInfoConverter* reader = nullptr;
  ASSERT_TRUE(ReadGpsInfoFile(ReadFileText(path), path, info, &reader));
  EXPECT_EQ(reader->GetName(), "Samoon");
  EXPECT_EQ(info.Items.size(), 60u);
  const auto track = TMovingInfo::LoadFromFile(path, false);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetPointCount(), 30);
  EXPECT_EQ(track->GetGsensorCount(), 30);
}
