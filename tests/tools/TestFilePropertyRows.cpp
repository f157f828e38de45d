// The rows of the file property window as text tables: a recording without
// GPS, one with GPS data and a log, a three-part group, the Duration and Play
// Length rows, and the system's date format (this binary runs under en_US).
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"
#include "tools/UnitFilePropertyRows.h"

using namespace kamvor;

namespace {

// Compares the rows of the property window with whole text tables. Part makes the data of one
// file, Item wraps parts with a summary, and TPropertyRows turns them into caption and value pairs
// that Table joins into one string. The fixture pins language, units, time shift and date text so
// that the expected tables do not depend on the machine. One test takes the system's date format
// instead, to see that a length of time is not printed as a time of day.
constexpr double kSec = 1.0 / 86400;
const TDateTime kT = EncodeDateTime(2024, 5, 6, 10, 0, 0);

// Dates as "D+<seconds after kT>", so the tables do not depend on a locale.
TTrackTextFormat Pinned() {
  TTrackTextFormat f;
  // Rounded, not truncated: seconds stored as fractions of a day are inexact, and 61 s could
  // otherwise come out as 60.
  f.DateTimeText = [](TDateTime T) { return "D+" + std::to_string(std::llround((T - kT) * 86400)); };
  return f;
}

std::string Table(const std::vector<TPropertyRow>& Rows) {
  std::string s;
  for (const TPropertyRow& r : Rows) s += r.Caption + " = " + r.Value + "\n";
  return s;
}

TFileItemSubitem Part(const std::string& Name, double From, double To, std::int64_t Ms) {
  TFileItemSubitem p;
  p.Video.FileName = "/card/" + Name + ".MOV";
  p.Video.Name = Name;
  // 3.5 times 1048576, which is the 3670016 bytes and 3.5 Mb in the tables.
  p.Video.Size = 3 * 1048576 + 524288;
  p.Video.Width = 1920;
  p.Video.Height = 1080;
  // A From or To of 0 stands for an unknown time and is stored as 0, not as kT itself.
  p.Video.Started = From > 0 ? kT + From * kSec : 0;
  p.Video.Finished = To > 0 ? kT + To * kSec : 0;
  p.Video.Duration = Ms;
  p.Video.DurationKind = TDurationKind::Exact;
  return p;
}

// Parts must hold at least one entry, since the summary starts as a copy of the first. A group
// test therefore has to set the summary's end and play length itself.
TFileItem Item(std::vector<TFileItemSubitem> Parts, const std::string& Name) {
  TFileItem i;
  i.Files = std::make_shared<TFileItemParts>(std::move(Parts));
  i.Summary = i.Files->front();
  i.Summary.Video.Name = Name;
  i.DurationText = "1:00";
  return i;
}

struct PropertyRows : ::testing::Test {
  // The tables compare captions word for word, so the English texts are loaded before each test.
  void SetUp() override { InitLanguages("en"); }
  TPropertyRows Rows() {
    TPropertyRows r(Pinned());
    r.British = false;
    r.TimeShift = 0;
    return r;
  }
};

}  // namespace

TEST_F(PropertyRows, RecordingWithoutGps) {
  TPropertyRows r = Rows();
  TFileItemSubitem p = Part("FILE0012", 1, 61, 60000);
  p.Video.Locked = 1;
  r.AddItem(Item({p}, "FILE0012"));
  // The file times are 60 s apart and the play length is 60000 ms, so Video gets no Duration row
  // of its own. The Duration near the top is the item's DurationText, passed through.
  EXPECT_EQ(Table(r.Rows),
            "Name = FILE0012\n"
            "Duration = 1:00\n"
            "Date and Time = D+1\n"
            "Video = \n"
            "    File = /card/FILE0012.MOV\n"
            "    Picture Size = 1920x1080\n"
            "    Size = 3670016 bytes   (3.5 Mb)\n"
            "    Locked = true\n"
            "    Started = D+1\n"
            "    Finished = D+61\n"
            "    Play Length = 0:01:00.000\n");
}

TEST_F(PropertyRows, RecordingWithGpsAndLog) {
  TPropertyRows r = Rows();
  // Both times are unknown, so Date and Time and the video's Started and Finished rows are missing
  // from the table instead of showing an empty date.
  TFileItemSubitem p = Part("FILE0001", 0, 0, 90500);
  p.Video.DurationKind = TDurationKind::Estimated;
  p.Video.StartPos = 0.25;
  p.Video.EndPos = 0.5;
  // A negative size is unknown and shown as a question mark.
  p.Video.Size = -1;
  p.Meta.FileName = "/card/FILE0001.dat";
  p.Meta.HasTrack = true;
  p.Meta.TrackLength = 1234.5;
  p.Meta.AvgSpeed = 49.35;
  p.Meta.GpsPoints = 91;
  p.Meta.GsensorPoints = 900;
  p.Meta.Started = kT + 2 * kSec;
  p.Meta.Finished = kT + 92 * kSec;
  p.GpsLog.FileName = "/card/GPS/trip.log";
  p.GpsLog.Started = kT;
  // 259205 s after kT; the length must read 3d00:00:05, with the days counted apart.
  p.GpsLog.Finished = kT + 3 * 86400 * kSec + 5 * kSec;  // over a day: never wrapped
  r.AddItem(Item({p}, "FILE0001"));
  const std::string expected =
      "Name = FILE0001\n"
      "Duration = 1:00\n"
      "Video = 0.250000 - 0.500000\n"
      "    File = /card/FILE0001.MOV\n"
      "    Picture Size = 1920x1080\n"
      "    Size = ?\n"
      "    Play Length = ~0:01:30.500\n"
      "Meta Info = \n"
      "    File = /card/FILE0001.dat\n"
      "    GPS Points = 91\n"
      "    G-Sensor Points = 900\n"
      "    Track Length = 1234 m\n"
      "    Speed (avg) = 49.4 km/h\n"
      "    Started = D+2\n"
      "    Finished = D+92\n"
      "    Duration = 1:30\n"
      "GPS Log = \n"
      "    File = /card/GPS/trip.log\n"
      "    Started = D+0\n"
      "    Finished = D+259205\n"
      "    Duration = 3d00:00:05\n";
  EXPECT_EQ(Table(r.Rows), expected);
  // British units.
  TPropertyRows b = Rows();
  b.British = true;
  // Adds the part's rows without the item's heading rows. 1234.5 m / 1609.344 gives 0.767 miles,
  // and 49.35 km/h gives 30.7 mph.
  b.AddPartRows(p);
  const std::string t = Table(b.Rows);
  EXPECT_NE(t.find("    Track Length = 0.767 miles\n"), std::string::npos) << t;
  EXPECT_NE(t.find("    Speed (avg) = 30.7 mph\n"), std::string::npos) << t;
}

TEST_F(PropertyRows, ThreePartGroup) {
  TPropertyRows r = Rows();
  TFileItem g = Item({Part("FILE0001", 1, 61, 60000), Part("FILE0002", 62, 122, 60000), Part("FILE0003", 123, 183, 60000)},
                     "FILE0001-3");
  g.Summary.Video.Name = "FILE0001-3";
  // Only the end and the play length describe the whole group; File and Size in the summary rows
  // remain those of the first part, copied by Item. The span of 182 s is within 10 s of the 180 s
  // played, so no Duration row follows.
  g.Summary.Video.Finished = kT + 183 * kSec;
  g.Summary.Video.Duration = 180000;
  r.AddItem(g);
  const std::string t = Table(r.Rows);
  // Everything before the first "[1]" is the summary, including the blank row that separates it
  // from the first part.
  EXPECT_EQ(t.substr(0, t.find("[1]")),
            "Name = FILE0001-3\n"
            "Duration = 1:00\n"
            "Date and Time = D+1\n"
            "Grouped = 3\n"
            "Video = \n"
            "    File = /card/FILE0001.MOV\n"
            "    Picture Size = 1920x1080\n"
            "    Size = 3670016 bytes   (3.5 Mb)\n"
            "    Started = D+1\n"
            "    Finished = D+183\n"
            "    Play Length = 0:03:00.000\n"
            " = \n");
  // Each part's block must follow a blank row, and its number stands before the caption's own
  // indent.
  for (int n = 1; n <= 3; ++n) {
    const std::string head = "[" + std::to_string(n) + "] Video = \n[" + std::to_string(n) + "]     File = /card/FILE000" +
                             std::to_string(n) + ".MOV\n";
    EXPECT_NE(t.find(" = \n" + head), std::string::npos) << head << t;
  }
  // The part prefix must be taken off again, or rows added later would carry the last part's
  // number.
  EXPECT_EQ(r.Indent, "");
}

TEST_F(PropertyRows, DurationAndPlayLength) {
  struct Case {
    const char* What;
    double From, To;  // seconds after kT, 0 unknown
    std::int64_t Ms;
    TDurationKind Kind;
    const char* Play;
    const char* Span;  // the Duration row, '' none
  } cases[] = {
      {"exact", 1, 61, 60000, TDurationKind::Exact, "0:01:00.000", ""},
      {"estimated", 1, 61, 60000, TDurationKind::Estimated, "~0:01:00.000", ""},
      {"none, with file times", 1, 301, 0, TDurationKind::Unknown, "?", "5:00"},
      {"within 10 s: no row", 1, 71, 60000, TDurationKind::Exact, "0:01:00.000", ""},
      {"11 s apart: a row", 1, 72, 60000, TDurationKind::Exact, "0:01:00.000", "1:11"},
      {"negative span: no row", 100, 40, 0, TDurationKind::Unknown, "?", ""},
      {"over a day", 1, 90001, 0, TDurationKind::Unknown, "?", "1d01:00:00"},
      {"one time only", 1, 0, -1, TDurationKind::Unknown, "?", ""},
  };
  // A Duration row appears when the file times disagree with the play length by more than 10 s: 70
  // s against 60 s gives none, 71 s gives 1:11. With no play length a positive span is shown by
  // itself, and a negative or half-known one is left out.
  for (const Case& c : cases) {
    TPropertyRows r = Rows();
    TFileItemSubitem p = Part("F", c.From, c.To, c.Ms);
    p.Video.DurationKind = c.Kind;
    r.AddPartRows(p);
    std::string play, span;
    for (const TPropertyRow& row : r.Rows) {
      // The four spaces are part of the match, as part rows are indented.
      if (row.Caption == "    Play Length") play = row.Value;
      if (row.Caption == "    Duration") span = row.Value;
    }
    EXPECT_EQ(play, c.Play) << c.What;
    EXPECT_EQ(span, c.Span) << c.What;
  }
}

TEST_F(PropertyRows, SystemFormatNeverShowsASpanAsATimeOfDay) {
  // This binary runs under en_US.UTF-8, where a time of day reads "12:05:00 AM".
  const TTrackTextFormat& sys = SystemTrackTextFormat();
  ASSERT_TRUE(sys.DateTimeText);
  // kT is 10 in the morning, so the expected locale prints AM. Without that marker the checks
  // below could not tell a span from a time of day, so the test is skipped.
  if (sys.DateTimeText(kT).find('M') == std::string::npos)
    GTEST_SKIP() << "en_US.UTF-8 is not available (LOCPATH): " << sys.DateTimeText(kT);
  TPropertyRows r(sys);
  TFileItemSubitem p = Part("F", 1, 301, 0);
  p.Meta.FileName = "/card/F.dat";
  p.Meta.Started = kT;
  p.Meta.Finished = kT + 300 * kSec;
  r.AddPartRows(p);
  int spans = 0;
  for (const TPropertyRow& row : r.Rows) {
    // One such row comes from the video's times and one from the track's, both 300 s long.
    if (row.Caption.find("Duration") == std::string::npos) continue;
    ++spans;
    EXPECT_EQ(row.Value, "5:00");
    EXPECT_EQ(row.Value.find("AM"), std::string::npos);
    EXPECT_EQ(row.Value.find("PM"), std::string::npos);
  }
  EXPECT_EQ(spans, 2);
  EXPECT_NE(Table(r.Rows).find("AM"), std::string::npos);  // the dates do use the locale
}

TEST(PropertyText, TabsAndCrLfAfterEveryRow) {
  // Tabs inside a value are not escaped, an empty row still gives its tab and line end, and no
  // rows give an empty text.
  EXPECT_EQ(PropertyText({{"Name", "A"}, {"", ""}, {"[1] File", "x\ty"}}), "Name\tA\r\n\t\r\n[1] File\tx\ty\r\n");
  EXPECT_EQ(PropertyText({}), "");
}
