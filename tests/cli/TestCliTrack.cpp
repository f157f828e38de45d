// kamvor-cli track dump and gps convert through the track model, on hand-made
// DOD files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/UnitUtils.h"
#include "gps/UnitGeo.h"

namespace kamvor {
namespace {

namespace fs = std::filesystem;

// Runs the program named by KAMVOR_CLI as a separate process and checks its exit status, its two
// output streams and the files it leaves. The tests write their input into the fixture's temporary
// folder and hand the quoted path to Run, which returns a TRun with the status and both captured
// texts. Rows then cuts a dump into fields that the tests address by row and column, while
// converted files are read back with Slurp and compared as text.
struct TRun {
  int Status = -1;
  std::string Out, Err;
};

// A file that cannot be opened gives an empty string, just as an empty file does, so absence has
// to be tested with fs::exists.
std::string Slurp(const fs::path& P) {
  std::ifstream in(P, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CliTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder. Tests
    // within one process get the same path again, so it is emptied first.
    dir_ = fs::temp_directory_path() / ("kamvor_cli_track_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream closes at the end of its statement, so the text is written out before the
  // path reaches the program. An existing file of that name is replaced, which the overwrite check
  // relies on.
  std::string Write(const std::string& Name, const std::string& Text) {
    std::ofstream(dir_ / Name, std::ios::binary) << Text;
    return (dir_ / Name).string();
  }

  // Args reaches the shell as it stands, so callers quote their own paths, and those must hold no
  // single quote. Each run reuses the same two capture files, so both are read into the result
  // before returning.
  TRun Run(const std::string& Args) {
    const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    const std::string cmd = std::string("'") + KAMVOR_CLI + "' " + Args + " >'" + out.string() + "' 2>'" +
                            err.string() + "'";
    TRun r;
    const int rc = std::system(cmd.c_str());
    // -1 lies outside the range of exit statuses, so a shell that did not start or exit normally
    // matches no expected status.
    r.Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.Out = Slurp(out);
    r.Err = Slurp(err);
    return r;
  }

  fs::path dir_;
};

std::vector<std::vector<std::string>> Rows(const std::string& Text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t p = 0;
    for (;;) {
      // Two tabs in a row yield an empty field, which keeps the column numbers fixed; a line
      // without tabs yields one field.
      const std::size_t q = line.find('\t', p);
      f.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos) break;
      p = q + 1;
    }
    rows.push_back(f);
  }
  return rows;
}

// Four fixes a second apart, 0.00009 degrees (about 10 m) north of each other.
const char* kLats[] = {"59.900000", "59.900090", "59.900180", "59.900270"};

TEST_F(CliTrack, DumpOfALogDerivesDistanceAndSpeed) {
  std::string log;
  for (int k = 0; k < 4; ++k) log += "2024-05-06 10:00:0" + std::to_string(k) + "\tN" + kLats[k] + "\tE30.300000\r\n";
  const TRun r = Run("track dump '" + Write("trip.log", log) + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto rows = Rows(r.Out);
  // One points line, four fixes, one samples line and the summary. The check is fatal because the
  // fixed indexes below would run past the end of a shorter dump.
  ASSERT_EQ(rows.size(), 4u + 3u);
  EXPECT_EQ(rows[0][0], "points");
  EXPECT_EQ(rows[0][1], "4");
  const Extended step = GeoDistance(30.3, 59.9, 30.3, 59.90009L);
  EXPECT_NEAR(step, 10.0075, 1e-3);
  for (int k = 0; k < 4; ++k) {
    const auto& p = rows[1 + k];
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], std::to_string(k));
    EXPECT_EQ(p[1], "2024-05-06 10:00:0" + std::to_string(k) + ".000");
    EXPECT_EQ(p[2], kLats[k]);
    EXPECT_EQ(p[3], "30.300000");
    EXPECT_EQ(p[5], "0.000");  // due north
    // With one second between fixes, 10.0075 m a step is 10.0075 * 3.6 = 36.027 km/h. The first
    // fix must carry this speed too, though no fix precedes it.
    EXPECT_NEAR(std::stod(p[6]), step * 3.6, 2e-3);
    // Distance adds up from the first fix: 0, 10.0075, 20.015, 30.0225 m.
    EXPECT_NEAR(std::stod(p[7]), k * step, 2e-3);
  }
  EXPECT_EQ(rows[5][0], "samples");
  EXPECT_EQ(rows[5][1], "0");
  const auto& s = rows[6];
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[0], "summary");
  EXPECT_EQ(s[1], "2024-05-06 10:00:00.000");
  EXPECT_EQ(s[2], "2024-05-06 10:00:03.000");
  EXPECT_NEAR(std::stod(s[3]), 3 * step, 2e-3);
  EXPECT_NEAR(std::stod(s[4]), step * 3.6, 2e-3);
  EXPECT_EQ(s[5], "4");
  EXPECT_EQ(s[6], "0");
}

TEST_F(CliTrack, DumpOfADatKeepsFileSpeedsAndTimesSamples) {
  std::string dat;
  for (int k = 0; k < 4; ++k) {
    dat += "[G]\t2024-05-06 10:00:0" + std::to_string(k) + "\tN" + kLats[k] + "\tE30.300000\t50\t0\r\n";
    // X alternates between 0 and 100, giving eight samples in all, two after each fix.
    for (int j = 0; j < 2; ++j) dat += "[S]\t" + std::to_string(100 * j) + "\t0\t1000\r\n";
  }
  TRun r = Run("track dump '" + Write("FILE0001.dat", dat) + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  auto rows = Rows(r.Out);
  // The samples line is row 5, so the eight samples fill rows 6 to 13 and the summary is row 14.
  ASSERT_EQ(rows.size(), 1u + 4 + 1 + 8 + 1);
  // Derived from the positions it would be about 36.027 instead.
  EXPECT_EQ(rows[2][6], "50.000");  // the file's speed
  const auto& s1 = rows[7];         // the second sample: half a second after the first fix
  EXPECT_EQ(s1[1], "2024-05-06 10:00:00.500");
  // The sorted X values are four 0s and four 100s, so the median here is the upper middle one;
  // averaging the middle pair would give 0.05 and leave 0.05.
  EXPECT_EQ(s1[2], "0.0000");  // X calibrated to the median 0.1 g: 0.1 - 0.1
  EXPECT_EQ(s1[6], "-1");
  EXPECT_EQ(rows[6][6], "0");  // the first sample follows fix 0
  EXPECT_EQ(rows.back()[6], "8");
  // --fast leaves the unknown course of a log unknown.
  std::string log;
  for (int k = 0; k < 4; ++k) log += "2024-05-06 10:00:0" + std::to_string(k) + "\tN" + kLats[k] + "\tE30.300000\r\n";
  r = Run("track dump --fast '" + Write("trip.log", log) + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  // This replaces the rows that s1 refers to, so s1 must not be read from here on.
  rows = Rows(r.Out);
  EXPECT_EQ(rows[1][5], "-1.000");
  EXPECT_EQ(rows[1][6], "-1.000");
}

TEST_F(CliTrack, DumpFailures) {
  struct Row {
    std::string args;
    int status;
    std::string message;
  } rows[] = {
      {"track dump '" + (dir_ / "missing.dat").string() + "'", 1, "no such file"},
      {"track dump '" + dir_.string() + "'", 1, "it is a folder"},
      {"track dump '" + Write("notes.txt", "hello, world\n") + "'", 1, "no track"},
      {"track dump", 2, "Usage"},
      {"track list x", 2, "Usage"},
  };
  // Status 1 goes with input that cannot be used, 2 with a wrong command line. Either way standard
  // output stays empty and the reason goes to standard error.
  for (const Row& r : rows) {
    const TRun run = Run(r.args);
    EXPECT_EQ(run.Status, r.status) << r.args;
    EXPECT_NE(run.Err.find(r.message), std::string::npos) << r.args << ": " << run.Err;
    EXPECT_TRUE(run.Out.empty());
  }
}

TEST_F(CliTrack, ConvertGoesThroughTheTrackModel) {
  std::string log;
  for (int k = 0; k < 4; ++k) log += "2024-05-06 10:00:0" + std::to_string(k) + "\tN" + kLats[k] + "\tE30.300000\r\n";
  const std::string in = Write("trip.log", log);
  const std::string out = (dir_ / "trip.dat").string();
  TRun r = Run("gps convert --to dat '" + in + "' '" + out + "'");
  ASSERT_EQ(r.Status, 0) << r.Err;
  // Derived speed (36 km/h, rounded) and course (due north) are written.
  EXPECT_EQ(Slurp(out), "[G]\t2024-05-06 10:00:00\tN59.900000\tE30.300000\t36\t0\r\n"
                        "[G]\t2024-05-06 10:00:01\tN59.900090\tE30.300000\t36\t0\r\n"
                        "[G]\t2024-05-06 10:00:02\tN59.900180\tE30.300000\t36\t0\r\n"
                        "[G]\t2024-05-06 10:00:03\tN59.900270\tE30.300000\t36\t0\r\n");
  // No overwrite without --force.
  Write("trip.dat", "mine");
  // The marker text tells a refusal from a rewrite: a second conversion of the same input could
  // leave the same bytes as the first.
  r = Run("gps convert --to dat '" + in + "' '" + out + "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(Slurp(out), "mine");
  r = Run("gps convert --to dat --force '" + in + "' '" + out + "'");
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_NE(Slurp(out), "mine");
  // Samples without fixes are no track: nothing is written.
  const std::string onlySamples = Write("s.dat", "[S]\t0\t0\t1000\r\n[S]\t0\t0\t1000\r\n");
  const fs::path none = dir_ / "none.dat";
  r = Run("gps convert --to dat '" + onlySamples + "' '" + none.string() + "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Err.find("no GPS fixes"), std::string::npos) << r.Err;
  // Slurp could not tell a missing file from an empty one. The path staying unused also lets the
  // next run check it again.
  EXPECT_FALSE(fs::exists(none));
  // An unreadable input leaves no file either.
  r = Run("gps convert --to dat '" + Write("n.txt", "hello, world\n") + "' '" + none.string() + "'");
  EXPECT_EQ(r.Status, 1);
  EXPECT_FALSE(fs::exists(none));
}

}  // namespace
}  // namespace kamvor
