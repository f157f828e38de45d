// The registries with every format in place, and the read dispatch over one
// fixture per reader: each is taken by exactly its own reader in the content
// pass, and by the extension pass when its head is damaged.
#include <gtest/gtest.h>

#include <filesystem>

#include "GpsExchangeTestSupport.h"
#include "TestSupport.h"
#include "gps/UnitGpsConverters.h"

using namespace kamvor;
using namespace kamvor::test;

namespace {

// The byte is taken as unsigned before adding and cut back to eight bits, so values past 255 wrap
// round. With a shift of 24 a tab (9) becomes 33 and '$' (36) becomes 60.
std::string Shifted(const std::string& Line, int Shift) {
  std::string out;
  for (char c : Line) out += static_cast<char>((static_cast<unsigned char>(c) + Shift) & 0xFF);
  return out;
}

// Builds a 30-byte header and three records of 251 bytes, 783 bytes in all. The damage touches a
// single byte of the first record, at file offset 30 + 17 = 47, well inside the 512 bytes the
// tests hand to CanRead.
std::string DatakamFile(bool DamageProbe) {
  // Subtracts 48, then XORs with 0x9A, so '2' is stored as 2 ^ 0x9A = 0x98. XORing again and
  // adding 48 gives the character back; a zero byte comes out as 154 + 48 = 202, which is no
  // digit.
  auto code = [](unsigned char c) { return static_cast<char>(static_cast<unsigned char>(c - 48) ^ 0x9A); };
  std::string text(30, 'H');
  for (int s = 0; s < 3; ++s) {
    std::string r(251, '\0');
    // Pairs of a decimal offset and the text stored there. The second time differs per record
    // through s: it ends in 00, 01 and 02. Its 14 characters fill offsets 17 to 30, and the two
    // coordinate texts fill 33 to 40 and 42 to 50.
    const std::string fields[][2] = {{"2", "20130815143000"},
                                     {"17", "201308151430" + IntToStrPad(s, 2)},
                                     {"33", "55305000"},
                                     {"42", "037232475"},
                                     {"57", "45"}};
    for (const auto& f : fields)
      for (std::size_t i = 0; i < f[1].size(); ++i) r[std::stoul(f[0]) + i] = code(static_cast<unsigned char>(f[1][i]));
    // Offsets 31, 32 and 41 are the gaps that the texts above leave free, so the order of these
    // writes and the loop does not matter.
    r[31] = code(99);
    r[32] = code(174);
    r[41] = code(165);
    if (DamageProbe && s == 0) r[17] = 0;  // the time at 17 unreadable: the fallback time is used
    text += r;
  }
  return text;
}

// One sample per reader. The same Name serves both texts: the content pass must succeed without
// its help, while for the damaged text its extension is what leads to the reader.
struct Fixture {
  // Compared with GetName(), so it is the bare name without the extension that the caption adds.
  const char* Reader;
  std::string Name;
  std::string Text;     // accepted by the content pass
  std::string Damaged;  // refused by every probe, read through the extension
};

// The damage is kept small, so that the probe refuses the text but the parser still finds a point:
// a foreign line before or after the data, a lost first word, or for Samoon just a carriage
// return. In the GPX sample the comment pushes <gpx> to offset 550, beyond the 512 bytes probed.
// Two readers share .dat and two share .log, so the extension pass must also pick the right one of
// the pair.
std::vector<Fixture> Fixtures() {
  const std::string rmc = "$GPRMC,123456.000,A,5955.1234,N,03018.5678,E,10.0,45.0,150612,,,A*6B";
  // Just the data line is shifted; the number line and the line feeds are added in clear
  // afterwards. A shifted line feed would be byte 34 and would no longer end the line.
  const std::string samoonLine = Shifted("12\t-34\t1002\t" + rmc, 24);
  const std::string gpx = "<trkpt lat=\"59.9\" lon=\"30.3\"><time>2012-05-06T09:00:00Z</time></trkpt>\n";
  const std::string plt = "59.939000,30.315500,1,41,41035.3750000,\r\n";
  return {
      {"DOD GS600, Carcam Q3", "FILE0001.dat", "[G]\t2012-05-06 07:08:09\tN59.939123\tE30.315500\t54\t180\r\n",
       "[B]\tcut\r\n[G]\t2012-05-06 07:08:09\tN59.939123\tE30.315500\t54\t180\r\n"},
      {"GPS eXchange Format", "t.gpx", "<?xml version=\"1.0\"?>\n<gpx>\n" + gpx,
       "<?xml version=\"1.0\"?>\n<!--" + std::string(520, ' ') + "-->\n<gpx>\n" + gpx},
      {"Ozi Explorer", "t.plt",
       "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,0,T,0,0,2,0\r\n1\r\n" +
           plt,
       "Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,0,T,0,0,2,0\r\n1\r\n" + plt},
      {"GPS Log (DOD GS600, Carcam Q3)", "trip.log", "2012-05-06 07:08:09\tN59.939123\tE30.315500\t12.5\t54\t180\n",
       "trip\n2012-05-06 07:08:09\tN59.939123\tE30.315500\t12.5\t54\t180\n"},
      {"GPS Log (DVR DS103, GPS100)", "MOVI0001.log", "A,150612,123456.000,5955.1234,N,03018.5678,E,10.0\r\n",
       "A,150612,123456.000,5955.1234,N,03018.5678,E,10.0\r\nnote: end\r\n"},
      {"BlackVue DR400G", "a.gps", "[1339763696000]" + rmc + "\n",
       "[1339763696000]$GPGGA,123456.000,5955.1234,N,03018.5678,E,1,08,1.0,-12.4,M,-15.0,M,,*47\n[1339763696000]" +
           rmc + "\n"},
      {"Samoon", "FILE0001.dat", "726111317\n" + samoonLine + "\n", "726111317\r\n" + samoonLine + "\n"},
      {"Datakam", "AMBA0001.map", DatakamFile(false), DatakamFile(true)},
  };
}

}  // namespace

TEST(GpsRegistry, ReadersAndWritersInTheirPlaces) {
  std::vector<std::string> readers, writers;
  // Captions are collected in registry order, so the comparison below fails on a changed order as
  // well as on a missing entry.
  for (auto* r : GpsReaders()) readers.push_back(GetConverterCaption(r));
  for (auto* w : GpsWriters()) writers.push_back(GetConverterCaption(w));
  EXPECT_EQ(readers, (std::vector<std::string>{"DOD GS600, Carcam Q3 (.dat)", "GPS eXchange Format (.gpx)",
                                                "Ozi Explorer (.plt)", "GPS Log (DOD GS600, Carcam Q3) (.log)",
                                                "GPS Log (DVR DS103, GPS100) (.log)", "BlackVue DR400G (.gps)",
                                                "Samoon (.dat)", "Datakam (.map)"}));
  EXPECT_EQ(writers, (std::vector<std::string>{"Google Earth (.kml)", "Ozi Explorer (.plt)",
                                                "GPS eXchange Format (.gpx)", "DOD GS600, Carcam Q3 (.dat)"}));
  // Eight readers give six extensions: .dat and .log are listed once, at the place where they
  // first occur.
  EXPECT_EQ(GetOpenFilter(),
            "All files|*.*|All supported formats  ( *.dat  *.gpx  *.plt  *.log  *.gps  *.map  )|"
            "*.dat;*.gpx;*.plt;*.log;*.gps;*.map;|*.dat|*.dat|*.gpx|*.gpx|*.plt|*.plt|*.log|*.log|*.gps|*.gps|*.map|"
            "*.map|");
  EXPECT_EQ(GetSaveFilterItem(GpsWriters()[2]), "GPS eXchange Format (.gpx)|*.gpx|");
  // No instance is shared between the registries.
  for (auto* r : GpsReaders())
    for (auto* w : GpsWriters()) EXPECT_NE(r, w);
  // Asked in capitals for a writer whose extension is .kml, so the lookup has to ignore case.
  EXPECT_EQ(FindWriter("KML"), GpsWriters()[0]);
}

TEST(GpsDispatch, EachFixtureIsTakenByItsOwnReader) {
  for (const Fixture& f : Fixtures()) {
    // All readers are asked, not just up to the first that accepts, so an overlap between two
    // probes shows up as a second name in the list.
    std::vector<std::string> accepting;
    for (auto* r : GpsReaders())
      if (r->CanRead(std::string_view(f.Text).substr(0, 512))) accepting.push_back(r->GetName());
    EXPECT_EQ(accepting, std::vector<std::string>{f.Reader}) << f.Reader;
    TTrackInfo info;
    TGpsInfoConverter* reader = nullptr;
    // The content is passed as text and the path does not exist, so the path can contribute no
    // data. The ASSERT also protects the use of reader below, which would still be null after a
    // failed read.
    ASSERT_TRUE(ReadGpsInfoFile(f.Text, "/nonexistent/" + f.Name, info, &reader)) << f.Reader;
    EXPECT_EQ(reader->GetName(), f.Reader);
    EXPECT_FALSE(info.Items.empty()) << f.Reader;
  }
}

TEST(GpsDispatch, DamagedHeadsAreReadThroughTheExtension) {
  for (const Fixture& f : Fixtures()) {
    // Refusal by the sample's own reader is not enough: if another probe accepted the head, the
    // content pass would take the file and the extension would go untested.
    for (auto* r : GpsReaders())
      EXPECT_FALSE(r->CanRead(std::string_view(f.Damaged).substr(0, 512))) << f.Reader << " by " << r->GetName();
    TTrackInfo info;
    TGpsInfoConverter* reader = nullptr;
    ASSERT_TRUE(ReadGpsInfoFile(f.Damaged, "/nonexistent/" + f.Name, info, &reader)) << f.Reader;
    EXPECT_EQ(reader->GetName(), f.Reader);
    EXPECT_FALSE(info.Items.empty()) << f.Reader;
    // With another extension no reader takes it.
    EXPECT_FALSE(ReadGpsInfoFile(f.Damaged, "/nonexistent/x.txt", info)) << f.Reader;
  }
}

// kamvor-cli gps convert writes every format from a file of every reader, and the
// XML it writes validates.
TEST(GpsDispatch, CliConvertsEveryReadersFile) {
  const std::string cli = std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";
  // The schemas come with the test data.
  const bool xmllint = ToolExists("xmllint") && std::filesystem::exists(TestDataDir() / "schemas");
  TempDir dir;
  for (const Fixture& f : Fixtures()) {
    const std::string in = dir.Touch(f.Name, f.Text);
    for (const char* ext : {"kml", "plt", "gpx", "dat"}) {
      const std::string out = dir / (std::string("out.") + ext);
      // The output names repeat for every fixture. Without this removal a file left by the
      // previous fixture could satisfy the check for a non-empty result.
      std::filesystem::remove(out);
      int status = 0;
      RunCommand(Quote(cli) + " gps convert --to " + ext + " " + Quote(in) + " " + Quote(out) + " 2>&1", status);
      EXPECT_EQ(status, 0) << f.Reader << " to " << ext;
      EXPECT_FALSE(ReadFileText(out).empty()) << f.Reader << " to " << ext;
      // Without the tool or the schemas the conversions are still run and checked for status and
      // content; the validation alone is left out.
      if (!xmllint) continue;
      // GPX and KML have a schema here; plt and dat give an empty path and skip the validation.
      const std::string xsd = std::string(ext) == "gpx"   ? TestData("schemas/gpx/gpx10.xsd")
                              : std::string(ext) == "kml" ? TestData("schemas/kml/kml22gx.xsd")
                                                          : std::string();
      if (!xsd.empty()) {
        EXPECT_EQ(SchemaErrors(out, xsd), "") << f.Reader << " to " << ext;
      }
    }
    // Two fixtures are both called FILE0001.dat, so the input is cleared before the next one is
    // written.
    std::filesystem::remove(in);
  }
}

// A refused file says why: the reader that recognised most of it, the line and
// the problem.
TEST(GpsDispatch, RefusedFilesSayWhy) {
  // The latitude field reads as 91 degrees and 30 minutes: 91 + 30 / 60 = 91.5, the number the
  // message must show.
  const std::string rmc91 = "$GPRMC,123456.000,A,9130.0000,N,03018.5678,E,10.0,45.0,150612,,,A*6B";
  std::string plt =
      "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,0,T,0,0,2,0\r\n1\r\n";
  std::string notes;
  for (int i = 0; i < 12; ++i) notes += "just words on line " + std::to_string(i) + "\n";
  struct Case {
    const char* Name;
    std::string Text;
    // Null means the file must be read, an empty text means it is refused without a reason, and
    // other texts must match the reason exactly.
    const char* Why;
  } cases[] = {
      {"FILE0001.dat", "[G]\t2012-05-06 07:08:09\tN91.500000\tE30.315500\t54\t180\r\n",
       "DOD GS600, Carcam Q3: line 1: latitude 91.5 out of range"},
      {"FILE0001.dat", "[B]\tstart\r\n[G]\t2012-05-06 07:08:09\tN59.9\tE180.5\t54\t180\r\n",
       "DOD GS600, Carcam Q3: line 2: longitude 180.5 out of range"},
      {"FILE0001.dat", "[G]\t2012-05-06 7:08\tN59.9\tE30.3\t54\t180\r\n", "DOD GS600, Carcam Q3: line 1: no time"},
      {"FILE0001.dat", "[G]\t9999-12-31 23:59:59\tN59.9\tE30.3\t54\t180\r\n",
       "DOD GS600, Carcam Q3: line 1: date out of range"},
      {"t.gpx",
       "<?xml version=\"1.0\"?>\n<gpx>\n<trk><trkseg>\n<trkpt lat=\"59.9\" lon=\"30.3\"><time>2012-05-06T09:00:00Z</time>"
       "</trkpt>\n\n<trkpt lat=\"91.5\" lon=\"30.3\"><time>2012-05-06T09:00:01Z</time></trkpt>\n",
       nullptr},  // one good point: read
      {"t.gpx",
       "<?xml version=\"1.0\"?>\n<gpx>\n<trk><trkseg>\n\n\n\n\n\n\n\n\n<trkpt lat=\"91.5\" lon=\"30.3\">"
       "<time>2012-05-06T09:00:01Z</time></trkpt>\n",
       "GPX: line 12: latitude 91.5 out of range"},
      {"t.gpx", "<?xml version=\"1.0\"?>\n<gpx>\n<trkpt lat=\"1e308\" lon=\"30.3\"><time>2012-05-06T09:00:01Z</time></trkpt>",
       "GPX: line 3: latitude 1e+308 out of range"},
      {"t.gpx", "<?xml version=\"1.0\"?>\n<gpx>\n<trkpt lat=\"59.9\" lon=\"30.3\"><time>yesterday</time></trkpt>",
       "GPX: line 3: unreadable time \"yesterday\""},
      {"t.gpx", "<?xml version=\"1.0\"?>\n<gpx>\n<trkpt lat=\"59.9\" lon=\"30.3\"><time>2012-05-06T09:00:01Z</time>",
       "GPX: line 3: track point not closed"},
      {"t.gpx", "<?xml version=\"1.0\"?>\n<gpx>\n<wpt lat=\"59.9\" lon=\"30.3\"/></gpx>\n", "GPX: no track points"},
      {"t.plt", plt + "91.5,30.3,1,41,41035.3750000,\r\n", "PLT: line 7: latitude 91.5 out of range"},
      {"trip.log", "2012-05-06 07:08:09\tN59.9\tE30.3\t12.5\t54\t180\n2012-05-06 07:08:10\tN59.9\tE-190\t12.5\t54\t180\n", nullptr},
      {"trip.log", "2012-05-06 07:08:10\tS95\tE30.3\t12.5\t54\t180\n",
       "GPS Log (DOD GS600, Carcam Q3): line 1: latitude -95 out of range"},
      {"a.gps", "[1339763696000]" + rmc91 + "\n", "BlackVue DR400G: line 1: latitude 91.5 out of range"},
      {"notes.txt", notes, ""},
      {"picture.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + std::string(3000, '\x80'), ""},
      {"FILE0001.dat", notes, ""},  // tried by its extension, recognised by none
  };
  for (const Case& c : cases) {
    TTrackInfo info;
    // A starting text that no case expects. If a refusal left why alone, the cases that expect an
    // empty reason would fail instead of passing by accident.
    std::string why = "untouched";
    const bool ok = ReadGpsInfoFile(c.Text, "/nonexistent/" + std::string(c.Name), info, nullptr, &why);
    if (!c.Why) {
      EXPECT_TRUE(ok) << c.Name << ": " << why;
      continue;
    }
    EXPECT_FALSE(ok) << c.Name << " " << c.Why;
    EXPECT_EQ(why, c.Why) << c.Name;
  }
}
