// The converter framework, driven through small fake formats.
#include "gps/UnitGpsConverters.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "GpsExchangeTestSupport.h"
#include "TestSupport.h"

using namespace kamvor;
using kamvor::test::ReportCollector;
using kamvor::test::TempDir;

namespace {

// A fake format: each line is "key=value;key=value" setting fields of the slot
// (kind, time in seconds of 2012-05-06, lat, lon, alt); "skip" sets Skip;
// anything else is not a sample.
class TFakeConverter : public TGpsInfoConverter {
 public:
  // With the default sets a text passes the probe as soon as it holds a '='; the extension matters
  // only to the extension pass and the side-file and filter tests.
  TFakeConverter(std::string name, std::string ext, std::string required = "=", std::string forbidden = "")
      : Name(std::move(name)), Ext(std::move(ext)), Required(std::move(required)), Forbidden(std::move(forbidden)) {}
  std::string GetName() const override { return Name; }
  std::string GetExtension() const override { return Ext; }
  // The fake counts as a recorder log, so a read through it also moves fixes past midnight to the
  // next day; RunAfterEveryRead depends on this answer.
  bool RepairsDayRollOver() const override { return true; }
  void GetCharSets(TCharSet& R, TCharSet& F) const override {
    R = MakeCharSet(Required);
    F = MakeCharSet(Forbidden);
  }
  bool CanRead(std::string_view Head) const override {
    ++Probes;
    if (ThrowInProbe) throw EInOutError("probe failed");
    return TGpsInfoConverter::CanRead(Head);
  }
  // The count goes up before the exception, so a read that raises is counted as well as one that
  // finds nothing.
  bool ReadInfo(std::string_view Text, TTrackInfo& Info) override {
    ++Reads;
    if (ThrowInRead) throw EInOutError("read failed");
    return TGpsInfoConverter::ReadInfo(Text, Info);
  }
  // Fields the line doesn't name are left alone, which lets one sample build up over several
  // lines. The result is true for any line with a '=', even if no key is known: "x=!" is a sample
  // line that sets nothing.
  bool ParseLine(std::string_view Line, int, TTrackInfo&, TTrackInfoItem& Item, bool& Skip) override {
    if (Line == "skip") {
      // Junk returns false too, so this flag is all that tells the two apart: forty skipped lines
      // leave the read going, while nine junk lines end it.
      Skip = true;
      return false;
    }
    if (Line == "boom") throw EInOutError("bad line");
    if (Line.find('=') == std::string_view::npos) return false;
    std::string line(Line), pair;
    while (!line.empty()) {
      // SplitOff moves the text before the separator into its last argument and leaves the rest in
      // the first. From "kind=1;time=10" the first round takes "kind=1" and leaves "time=10"; the
      // split at '=' then puts "kind" in key and leaves "1" in pair as the value.
      SplitOff(line, ";", pair);
      std::string key;
      SplitOff(pair, "=", key);
      Extended v = StrToFloatDot(pair, 0);
      if (key == "kind") Item.Kind = static_cast<std::uint8_t>(v);
      // Time counts days, so seconds are divided by 86400: time=10 becomes 00:00:10 on 6 May 2012.
      // A plain 0 stays 0, the unknown time, and does not become midnight. A large negative value
      // gives a time below 0: -4000000000 s is about -46296 days, more than the 41035 days of the
      // date.
      if (key == "time") Item.Time = v == 0 ? 0 : EncodeDateTime(2012, 5, 6) + static_cast<double>(v) / 86400;
      if (key == "lat") Item.Latitude = v;
      if (key == "lon") Item.Longitude = v;
      if (key == "alt") Item.Altitude = v;
    }
    return true;
  }
  void WriteInfo(const TTrackInfo& Info) override {
    for (const auto& it : Info.Items) {
      // The text is appended before the kind is checked, so the item that raises still leaves its
      // "p;" behind. The writing test counts on this to see that text written before an exception
      // is kept.
      Buffer->Append("p;");
      if (it.Kind == 0) throw EInOutError("cannot write");
    }
  }

  std::string Name, Ext, Required, Forbidden;
  bool ThrowInProbe = false, ThrowInRead = false;
  mutable int Probes = 0;
  int Reads = 0;
};

// Holds all that the commit rule asks of a kind 1 item: a time above 0 and a latitude and
// longitude other than 0. Each such line therefore adds one item.
const std::string kFix = "kind=1;time=10;lat=59.9;lon=30.3";
const std::string kJunk = "junk";

// Each line gets its own "\n" here, so a run of "\r\n" yields a CR line followed by an empty one.
std::string Lines(const std::vector<std::pair<int, std::string>>& runs) {
  std::string text;
  for (const auto& [n, line] : runs)
    for (int i = 0; i < n; ++i) text += line + "\n";
  return text;
}

// The result of the read is not looked at, only the items left. A rejected read must therefore
// also drop what it had committed: 15 good lines followed by 18 junk lines have to count as 0, not
// 15.
std::size_t ReadCount(const std::string& text) {
  TFakeConverter fake("fake", "fak");
  TTrackInfo info;
  ReadWith(&fake, text, info);
  return info.Items.size();
}

}  // namespace

TEST(LineLoop, GiveUpRules) {
  struct Case {
    const char* What;
    std::vector<std::pair<int, std::string>> Runs;
    std::size_t Items;
  };
  // Two limits are at work. Nine lines with no commit at all end the read. At 33 lines and beyond,
  // the cases fit a rule that commits must reach half the lines, rounded down: 33 lines need 16,
  // so 15 fail and 16 pass; 34 lines need 17, so one more junk line fails and one more fix passes.
  // Once rejected, a read is not saved by good lines that follow.
  const Case cases[] = {
      {"nine lines without a commit end the read", {{9, kJunk}, {1, kFix}}, 0},
      {"eight lines without a commit do not", {{8, kJunk}, {1, kFix}}, 1},
      {"33 lines with 15 commits are rejected", {{15, kFix}, {18, kJunk}}, 0},
      {"33 lines with 16 commits go on", {{16, kFix}, {17, kJunk}}, 16},
      {"the rule is checked after every line", {{16, kFix}, {17, kJunk}, {1, kJunk}, {5, kFix}}, 0},
      {"and passes when commits keep up", {{16, kFix}, {17, kJunk}, {1, kFix}}, 17},
      {"skipped lines do not count", {{40, "skip"}, {1, kFix}}, 1},
      {"a line that raises counts as a line", {{9, "boom"}, {1, kFix}}, 0},
      {"blank lines and CR endings are no lines", {{20, "\r\n"}, {1, kFix + "\r"}}, 1},
  };
  ReportCollector reports;
  for (const Case& c : cases) EXPECT_EQ(ReadCount(Lines(c.Runs)), c.Items) << c.What;
}

TEST(LineLoop, CommitRuleAndScratchSlot) {
  struct Case {
    const char* What;
    std::string Text;
    std::size_t Items;
  };
  // A kind 1 item needs a time above 0 and both coordinates other than 0, whatever their sign. A
  // kind 2 item needs none of these, and a slot whose kind is still 0 is not committed whatever
  // else it holds.
  const Case cases[] = {
      {"latitude 0", "kind=1;time=10;lat=0;lon=30", 0},
      {"longitude 0", "kind=1;time=10;lat=59;lon=0", 0},
      {"time 0", "kind=1;time=0;lat=59;lon=30", 0},
      {"negative time", "kind=1;time=-4000000000;lat=59;lon=30", 0},
      {"negative coordinates count", "kind=1;time=10;lat=-33;lon=-151", 1},
      {"a G item is always kept", "kind=2", 1},
      {"an empty slot is not", "alt=5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadCount(c.Text + "\n"), c.Items) << c.What;

  // An uncommitted slot keeps its fields for the next line; after a commit it is fresh.
  TFakeConverter fake("fake", "fak");
  TTrackInfo info;
  // The first line lacks longitude and time, so it is not committed. The second adds just those
  // two and completes the slot, which is why item 0 has latitude 5 and altitude 7 from one line
  // and longitude 6 from the other.
  ASSERT_TRUE(ReadWith(&fake, "kind=1;lat=5;alt=7\nlon=6;time=100\nkind=1;lon=7;time=101\nkind=2\n", info));
  ASSERT_EQ(info.Items.size(), 2u);
  EXPECT_EQ(info.Items[0].Latitude, 5);
  EXPECT_EQ(info.Items[0].Altitude, 7);
  EXPECT_EQ(info.Items[0].Longitude, 6);
  // The third line started fresh (latitude 0, not committed); the fourth took its slot.
  EXPECT_EQ(info.Items[1].Kind, KindGsensor);
  // Longitude 7 can only come from the third line, so the slot was carried over; altitude 0 shows
  // that the 7 of the committed first item did not leak into it.
  EXPECT_EQ(info.Items[1].Longitude, 7);
  EXPECT_EQ(info.Items[1].Altitude, 0);
}

TEST(TimeRepairs, Table) {
  auto at = [](int h, int m, int s, int day = 6, int year = 2012) { return EncodeDateTime(year, 5, day, h, m, s); };
  struct Item {
    std::uint8_t Kind;
    TDateTime Time;
  };
  struct Case {
    const char* What;
    bool Recorder;  // a recorder log (day roll-over repaired), else an exchange format
    std::vector<Item> In;
    std::vector<TDateTime> Out;  // the times left, dropped items left out
  };
  // A roll-over adds a whole day to the fix and to those after it, and the days add up: in "two
  // midnights" the last fix moves from the 6th to the 8th. A middle time that is too late is
  // replaced by the mean of its neighbours, so 10:05:00 between 10:00:00 and 10:00:02 becomes
  // 10:00:01. A lone fix that is too early is dropped instead, but several in a row going back
  // together are kept as a segment of their own.
  const Case cases[] = {
      {"midnight roll-over", true, {{1, at(23, 59, 50)}, {1, at(0, 0, 5)}}, {at(23, 59, 50), at(0, 0, 5, 7)}},
      {"midnight moves every later fix",
       true,
       {{1, at(23, 59, 58)}, {1, at(23, 59, 59)}, {1, at(0, 0, 0)}, {1, at(0, 0, 1)}},
       {at(23, 59, 58), at(23, 59, 59), at(0, 0, 0, 7), at(0, 0, 1, 7)}},
      {"two midnights",
       true,
       {{1, at(23, 59, 59)}, {1, at(0, 0, 1)}, {1, at(12, 0, 0)}, {1, at(23, 59, 58)}, {1, at(0, 0, 2)}},
       {at(23, 59, 59), at(0, 0, 1, 7), at(12, 0, 0, 7), at(23, 59, 58, 7), at(0, 0, 2, 8)}},
      {"an exchange format keeps its dates at midnight",
       false,
       {{1, at(23, 59, 58)}, {1, at(23, 59, 59)}, {1, at(0, 0, 0)}, {1, at(0, 0, 1)}},
       {at(23, 59, 58), at(23, 59, 59), at(0, 0, 0), at(0, 0, 1)}},
      {"a step back at noon is no midnight",
       true,
       {{1, at(12, 0, 0)}, {1, at(12, 0, 1)}, {1, at(11, 0, 0)}, {1, at(11, 0, 1)}},
       {at(12, 0, 0), at(12, 0, 1), at(11, 0, 0), at(11, 0, 1)}},
      {"30 s back is left", true, {{1, at(10, 0, 30)}, {1, at(10, 0, 0)}}, {at(10, 0, 30), at(10, 0, 0)}},
      {"middle too late", true, {{1, at(10, 0, 0)}, {1, at(10, 5, 0)}, {1, at(10, 0, 2)}},
       {at(10, 0, 0), at(10, 0, 1), at(10, 0, 2)}},
      {"a lone fix too early is dropped, not followed",
       true,
       {{1, at(10, 0, 0)}, {1, at(9, 0, 0)}, {1, at(10, 0, 2)}},
       {at(10, 0, 0), at(10, 0, 2)}},
      {"a lone fix too early is dropped in an exchange format too",
       false,
       {{1, at(10, 0, 0)}, {1, at(9, 0, 0)}, {1, at(10, 0, 2)}},
       {at(10, 0, 0), at(10, 0, 2)}},
      {"a lone early-morning fix late in the evening is no midnight",
       true,
       {{1, at(23, 50, 0)}, {1, at(23, 50, 1)}, {1, at(0, 10, 0)}, {1, at(23, 50, 2)}, {1, at(23, 50, 3)}},
       {at(23, 50, 0), at(23, 50, 1), at(23, 50, 2), at(23, 50, 3)}},
      {"a bogus first fix a year ahead is dropped",
       true,
       {{1, at(10, 0, 0, 6, 2013)}, {1, at(10, 0, 0)}, {1, at(10, 0, 1)}, {1, at(10, 0, 2)}},
       {at(10, 0, 0), at(10, 0, 1), at(10, 0, 2)}},
      {"a bogus last fix is dropped",
       false,
       {{1, at(10, 0, 0)}, {1, at(10, 0, 1)}, {1, at(10, 0, 2)}, {1, at(9, 0, 0)}},
       {at(10, 0, 0), at(10, 0, 1), at(10, 0, 2)}},
      {"a second segment recorded earlier stays as it is",
       false,
       {{1, at(10, 0, 0)}, {1, at(10, 0, 1)}, {1, at(10, 0, 2)}, {1, at(9, 0, 0)}, {1, at(9, 0, 1)}, {1, at(9, 0, 2)}},
       {at(10, 0, 0), at(10, 0, 1), at(10, 0, 2), at(9, 0, 0), at(9, 0, 1), at(9, 0, 2)}},
      {"G items are not moved by the roll-over",
       true,
       {{2, at(23, 59, 50)}, {2, at(0, 0, 5)}, {2, at(0, 0, 6)}},
       {at(23, 59, 50), at(0, 0, 5), at(0, 0, 6)}},
      {"G items are never dropped",
       true,
       {{2, at(10, 0, 0)}, {2, at(9, 0, 0)}, {2, at(10, 0, 2)}},
       {at(10, 0, 0), at(9, 0, 0), at(10, 0, 2)}},
      {"the middle repair takes any kinds",
       true,
       {{2, at(10, 0, 0)}, {1, at(10, 5, 0)}, {2, at(10, 0, 2)}},
       {at(10, 0, 0), at(10, 0, 1), at(10, 0, 2)}},
      {"unknown times are passed over", true, {{1, at(10, 0, 0)}, {1, 0}, {1, at(10, 0, 1)}},
       {at(10, 0, 0), 0, at(10, 0, 1)}},
  };
  for (const Case& c : cases) {
    std::vector<TTrackInfoItem> items;
    for (const Item& i : c.In) {
      TTrackInfoItem it;
      it.Kind = i.Kind;
      it.Time = i.Time;
      items.push_back(it);
    }
    // Works in place and may shorten the list, so the expected times are matched by position among
    // the items that are left.
    RepairTimes(items, c.Recorder);
    // Must stop the test on a mismatch: the loop below indexes c.Out up to items.size() and would
    // run past its end if an item that should be dropped were still there.
    ASSERT_EQ(items.size(), c.Out.size()) << c.What;
    // Times are compared with a tolerance because adding days and taking means rounds in floating
    // point. 1e-9 day is under 0.1 ms, far below the whole seconds the cases differ by.
    for (std::size_t k = 0; k < items.size(); ++k)
      EXPECT_NEAR(items[k].Time, c.Out[k], 1e-9) << c.What << " item " << k << " " << DateTimeToIsoStr(items[k].Time);
  }
}

TEST(TimeRepairs, RunAfterEveryRead) {
  TFakeConverter fake("fake", "fak");
  TTrackInfo info;
  // 86390 s is 23:59:50 and 5 s is 00:00:05 of the same date, so only the repair can give the 7th.
  // Latitude and longitude are 1 because 0 would keep the fixes from being committed.
  ASSERT_TRUE(ReadWith(&fake, "kind=1;time=86390;lat=1;lon=1\nkind=1;time=5;lat=1;lon=1\n", info));
  ASSERT_EQ(info.Items.size(), 2u);
  EXPECT_EQ(DateTimeToIsoStr(info.Items[1].Time), "2012-05-07T00:00:05Z");
}

TEST(Dispatch, ContentPassThenExtensionPass) {
  TFakeConverter a("A", "aaa", "#");  // needs a '#' it will not find
  TFakeConverter b("B", "log", "=", "!");
  TFakeConverter c("C", "log", "=", "!");
  // The list only borrows the readers, which live on the stack here. Its order is the order in
  // which they are tried.
  TGpsConverterList readers{&a, &b, &c};
  ReportCollector reports;
  TTrackInfo info;
  TGpsInfoConverter* reader = nullptr;

  // Content pass in registry order: B accepts first.
  ASSERT_TRUE(ReadGpsInfoFileWith(readers, kFix + "\n", "/x/track.txt", info, &reader));
  EXPECT_EQ(reader, &b);
  EXPECT_EQ(info.Name, "/x/track.txt");
  // C would accept this text as well; the zero shows that the first successful read ends the
  // search.
  EXPECT_EQ(c.Reads, 0);

  // An exception in a probe or a read goes to the next reader, with a report.
  b.ThrowInProbe = true;
  ASSERT_TRUE(ReadGpsInfoFileWith(readers, kFix + "\n", "/x/track.txt", info, &reader));
  EXPECT_EQ(reader, &c);
  // The collector keeps its reports from one read to the next, hence 1 here, 2 after the failed
  // read below, and index 1 for the newest.
  EXPECT_EQ(reports.Reports.size(), 1u);
  b.ThrowInProbe = false;
  b.ThrowInRead = true;
  ASSERT_TRUE(ReadGpsInfoFileWith(readers, kFix + "\n", "/x/track.txt", info, &reader));
  EXPECT_EQ(reader, &c);
  EXPECT_EQ(reports.Reports.size(), 2u);
  EXPECT_NE(reports.Reports[1].find("EInOutError, read failed"), std::string::npos);
  b.ThrowInRead = false;

  // No probe passes (a '!' is forbidden for C, D needs '@'): the extension pass tries
  // every reader whose extension matches the last three characters, lower-cased.
  TFakeConverter d("D", "log", "@");
  // The text has no '#' for A and no '@' for D, and its '!' rules out C. D and C both match "log",
  // so D wins by coming first. The kind=2 item is committed without time or coordinates, which
  // makes the read a success.
  TGpsConverterList byExt{&a, &d, &c};
  ASSERT_TRUE(ReadGpsInfoFileWith(byExt, "kind=2;x=!\n", "/x/TRACK.LOG", info, &reader));
  EXPECT_EQ(reader, &d);
  EXPECT_EQ(info.Items.size(), 1u);

  // Readers that failed in the content pass are tried again by extension.
  b.Reads = c.Reads = 0;
  // "x=" passes the probes of B and C, but the unknown key leaves the slot empty, so their reads
  // give no items and fail. Each is read once by content and once by extension, which makes 2. A
  // passes neither test and is not read. After the failure the reader is null and the items are
  // empty, but the name is still set.
  ASSERT_FALSE(ReadGpsInfoFileWith(readers, "x=\n", "/x/a.log", info, &reader));
  EXPECT_EQ(b.Reads, 2);
  EXPECT_EQ(c.Reads, 2);
  EXPECT_EQ(a.Reads, 0);
  EXPECT_EQ(reader, nullptr);
  EXPECT_TRUE(info.Items.empty());
  EXPECT_EQ(info.Name, "/x/a.log");

  // An empty text is read by no one.
  EXPECT_FALSE(ReadGpsInfoFileWith(readers, "", "/x/a.log", info, &reader));
}

TEST(Dispatch, TakesFileTimes) {
  TempDir dir;
  std::string f = dir.Touch("t.fak", kFix + "\n");
  ASSERT_EQ(std::system(("touch -m -d '2013-08-15 14:30:15 UTC' " + f).c_str()), 0);
  TFakeConverter fake("fake", "fak");
  TTrackInfo info;
  // Three hours ahead turns 14:30:15 UTC into the local 17:30:15 expected below, whose "Z" is just
  // the fixed ending of the text. The fix itself is dated 2012, so the end time must come from the
  // file. The pin puts the old offset back when the test ends.
  test::OffsetPin pin(3);
  ASSERT_TRUE(ReadGpsInfoFileWith({&fake}, kFix + "\n", f, info));
  EXPECT_EQ(DateTimeToIsoStr(info.EndTime), "2013-08-15T17:30:15Z");
}

TEST(Probe, CharacterSets) {
  struct Case {
    std::string Required, Forbidden, Head;
    bool Accepts;
  };
  // A head passes if it holds every required character, in any order, and no forbidden one. With a
  // forbidden set alone an empty head passes, since nothing in it is forbidden; with both sets
  // empty nothing passes. The 0xff case covers bytes above 127, which are negative where char is
  // signed.
  const Case cases[] = {
      {"", "", "anything", false},
      {"ab", "", "xxbxxa", true},
      {"ab", "", "xxbxx", false},
      {"", "<", "plain", true},
      {"", "<", "", true},
      {"", "<", "a<b", false},
      {"a", "z", "az", false},
      {"\xff", "", "x\xff", true},
  };
  for (const Case& c : cases) {
    TFakeConverter f("f", "f", c.Required, c.Forbidden);
    EXPECT_EQ(f.CanRead(c.Head), c.Accepts) << c.Head;
  }
  // Only the first 512 bytes count.
  TFakeConverter f("f", "f", "#");
  // After 512 spaces the '#' is byte 513 and goes unseen; after 511 it is byte 512, the last one
  // looked at.
  EXPECT_FALSE(f.CanRead(std::string(512, ' ') + "#"));
  EXPECT_TRUE(f.CanRead(std::string(511, ' ') + "#"));
}

TEST(SideFiles, SameFolderThenGpsFolderIgnoringCase) {
  TempDir dir;
  TFakeConverter f("f", "dat");
  const std::string base = dir / "DCIM/FILE0001";
  std::filesystem::create_directories(dir / "DCIM");
  // The files are then added from the least to the most preferred: in the GPS folder, beside the
  // base name in another case, beside it with the exact name. Each new one must win over those
  // already there.
  EXPECT_EQ(f.FindFile(base), "");
  const std::string inGps = dir.Touch("DCIM/gps/FILE0001.DAT");
  EXPECT_EQ(f.FindFile(base), inGps);
  const std::string beside = dir.Touch("DCIM/FILE0001.Dat");
  EXPECT_EQ(f.FindFile(base), beside);
  const std::string exact = dir.Touch("DCIM/FILE0001.dat");
  EXPECT_EQ(f.FindFile(base), exact);
  // A folder with the file's name is no side file.
  std::filesystem::create_directories(dir / "x/FILE0002.dat");
  EXPECT_EQ(f.FindFile(dir / "x/FILE0002"), "");
  // Nor a FIFO or a device: the one in the GPS folder is taken instead.
  ASSERT_EQ(::mkfifo((dir / "x/FILE0003.dat").c_str(), 0600), 0);
  EXPECT_EQ(f.FindFile(dir / "x/FILE0003"), "");
  // The name is a symbolic link, so the kind of file has to be judged by the link's target, a
  // character device.
  std::filesystem::create_symlink("/dev/null", dir / "x/FILE0004.dat");
  EXPECT_EQ(f.FindFile(dir / "x/FILE0004"), "");
  // The folder is "GPS" here and "gps" above; both spellings have to be found.
  const std::string real = dir.Touch("x/GPS/FILE0004.dat");
  EXPECT_EQ(f.FindFile(dir / "x/FILE0004"), real);
}

TEST(Filters, CaptionsAndOpenFilter) {
  // Owns the fakes, while readers holds plain pointers into it, so it has to live as long as that
  // list is used.
  std::vector<std::unique_ptr<TFakeConverter>> own;
  TGpsConverterList readers;
  for (const char* ext : {"dat", "gpx", "plt", "log", "log", "gps", "dat", "map"}) {
    own.push_back(std::make_unique<TFakeConverter>("n", ext));
    readers.push_back(own.back().get());
  }
  EXPECT_EQ(GetOpenFilter(readers),
            "All files|*.*|All supported formats  ( *.dat  *.gpx  *.plt  *.log  *.gps  *.map  )|"
            "*.dat;*.gpx;*.plt;*.log;*.gps;*.map;|*.dat|*.dat|*.gpx|*.gpx|*.plt|*.plt|*.log|*.log|"
            "*.gps|*.gps|*.map|*.map|");
  auto filters = GetOpenFilters(readers);
  // Two general filters plus six distinct extensions. That it equals the number of readers is
  // chance: the second "log" and the second "dat" add no filter, and the first place of each is
  // kept.
  ASSERT_EQ(filters.size(), 8u);
  EXPECT_EQ(filters[0].Caption, "All files");
  EXPECT_EQ(filters[1].Caption, "All supported formats");
  EXPECT_EQ(filters[1].Patterns,
            (std::vector<std::string>{"*.dat", "*.gpx", "*.plt", "*.log", "*.gps", "*.map"}));
  EXPECT_EQ(filters[7].Patterns, std::vector<std::string>{"*.map"});

  TFakeConverter plt("Ozi Explorer", "plt"), gpx("GPS eXchange Format", "gpx");
  EXPECT_EQ(GetConverterCaption(&plt), "Ozi Explorer (.plt)");
  EXPECT_EQ(GetSaveFilterItem(&gpx), "GPS eXchange Format (.gpx)|*.gpx|");
  auto save = GetSaveFilters({&plt, &gpx});
  // Index 1 is the second writer, so the save filters follow the list directly, with no general
  // entries in front as the open filters have.
  EXPECT_EQ(save[1].Caption, "GPS eXchange Format (.gpx)");
  EXPECT_EQ(save[1].Patterns, std::vector<std::string>{"*.gpx"});
}

TEST(Writing, ExceptionEndsTextAndIsNotSuccess) {
  TFakeConverter f("f", "f");
  TTrackInfo info;
  info.Items.resize(3);
  info.Items[0].Kind = info.Items[1].Kind = KindGps;  // the third (kind 0) raises
  ReportCollector reports;
  std::string text;
  // WriteToText turns the exception into a false result instead of letting it out, and the text
  // still holds what was written up to then.
  EXPECT_FALSE(f.WriteToText(info, text));
  EXPECT_EQ(text, "p;p;p;");
  info.Items.pop_back();
  // The same string is passed again, still holding "p;p;p;". The result "p;p;" shows that a write
  // replaces the old text and does not append to it.
  EXPECT_TRUE(f.WriteToText(info, text));
  EXPECT_EQ(text, "p;p;");
}

TEST(Registries, Layout) {
  // Guards the [0] accesses below, which would be undefined on an empty list.
  ASSERT_GE(GpsReaders().size(), 2u);
  EXPECT_EQ(GpsReaders()[0]->GetName(), "DOD GS600, Carcam Q3");
  EXPECT_EQ(GpsReaders()[0]->GetExtension(), "dat");
  EXPECT_EQ(GetConverterCaption(DodWriter()), "DOD GS600, Carcam Q3 (.dat)");
  EXPECT_EQ(GpsWriters().back()->GetExtension(), "dat");
  // No instance is shared between the lists.
  for (auto* r : GpsReaders()) {
    EXPECT_NE(r, DodWriter());
    for (auto* w : GpsWriters()) EXPECT_NE(r, w);
  }
  // The lookup ignores case, and the pointers are compared, so it must return the registered
  // writer itself; an unknown extension gives null.
  EXPECT_EQ(FindWriter("DAT"), GpsWriters().back());
  EXPECT_EQ(FindWriter("xyz"), nullptr);
}
