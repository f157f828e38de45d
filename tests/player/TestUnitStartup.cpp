// Start and end of the program: bounds, placement, columns, command line,
// speed labels, the freedesktop registration and the guarded close sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

#include "foundation/UnitException.h"
#include "foundation/UnitUtils.h"
#include "player/UnitStartup.h"

namespace kamvor {
namespace {

// Checks the steps that run when the program starts and closes, first the pure ones and then those
// that touch files. Saved bounds, sizes, columns and arguments go through functions that must turn
// even absurd values into usable ones. The registration tests write a desktop entry and an
// association list into folders of their own and read them back, and each folder is emptied before
// use. Failure paths are forced with blocked folders and throwing steps, to show that start and
// close carry on.
TEST(Startup, FirstBoundsAndPlacementClamp) {
  EXPECT_EQ(FirstBounds(1920, 1080), (TRect{256, 135, 1536, 810}));
  // Rectangles hold left, top, width and height, not right and bottom.
  const TRect work{0, 0, 1920, 1050};
  // At least 100 px must stay reachable. A left of -710 with a width of 800 leaves 90 px and goes
  // to 0, while -700 leaves exactly 100 and stays. At the extreme values a sum of left and width
  // would overflow a 32-bit int, so the clamp may not form it in that type.
  struct {
    const char* Name;
    TRect In, Out;
  } cases[] = {
      {"normal placement kept", {100, 100, 800, 600}, {100, 100, 800, 600}},
      {"off to the right", {1850, 100, 800, 600}, {0, 100, 800, 600}},
      {"second monitor gone (left)", {-2500, 100, 800, 600}, {0, 100, 800, 600}},
      {"less than 100 px overlap on the left", {-710, 100, 800, 600}, {0, 100, 800, 600}},
      {"exactly 100 px overlap kept", {-700, 100, 800, 600}, {-700, 100, 800, 600}},
      {"above the work area", {100, -20, 800, 600}, {100, 0, 800, 600}},
      {"within 100 px of the bottom", {100, 1000, 800, 600}, {100, 0, 800, 600}},
      {"larger than the work area", {0, 0, 32767, 99999}, {0, 0, 1920, 1050}},
      {"the largest values a hand edit can store",
       {2147483647, 2147483647, 2147483647, 2147483647},
       {0, 0, 1920, 1050}},
      {"the smallest", {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, 0}, {0, 0, 100, 100}},
  };
  for (const auto& c : cases) EXPECT_EQ(ClampPlacement(c.In, work), c.Out) << c.Name;
  EXPECT_EQ(ClampPanelSize(2147483647, 5, 800), 800);
  EXPECT_EQ(ClampPanelSize(-7, 5, 800), 5);
  // When the upper limit is below the lower one, the lower limit wins, so a tiny window still
  // gives the panel its minimum.
  EXPECT_EQ(ClampPanelSize(300, 5, 2), 5);
  // Finite values outside the range go to the nearer end. NaN and infinity say nothing useful, so
  // the cases below expect the fallback 0.5 for them, not 0 or 1.
  for (Extended r : {1e308L, -1e308L, 2.0L, -0.5L})
    EXPECT_EQ(ClampRatio(r, 0.5L), r > 0 ? 1 : 0) << static_cast<double>(r);
  EXPECT_EQ(ClampRatio(std::numeric_limits<Extended>::quiet_NaN(), 0.5L), 0.5L);
  EXPECT_EQ(ClampRatio(std::numeric_limits<Extended>::infinity(), 0.5L), 0.5L);
  EXPECT_EQ(ClampRatio(0.25L, 0.5L), 0.25L);
}

TEST(Startup, RestoreColumns) {
  const std::vector<int> design{103, 45, 95, 54, 30, 190, 43, 65};
  std::map<std::string, int> settings{
      {"col0_w", -1}, {"col1_w", 45} /* equal: deleted */, {"col5_w", 300},
      // File Location moved to the first place, as the header drag writes it
      // (positions holding their own identity have no value); one identity
      // out of range is ignored.
      {"col0_i", 5}, {"col1_i", 99}, {"col2_i", 0}, {"col3_i", 2}, {"col4_i", 3}, {"col5_i", 4},
  };
  std::vector<std::string> deleted;
  // Returns the given default for a name that is not stored, which is how places 6 and 7 keep
  // their own columns.
  auto read = [&](const std::string& n, int d) {
    auto it = settings.find(n);
    return it == settings.end() ? d : it->second;
  };
  // A stored width equal to the design is deleted, so that column follows the design again. The -1
  // is ignored without being deleted, and column 0 keeps its 103.
  const TColumnPlan plan = RestoreColumnsPlan(design, read, [&](const std::string& n) { deleted.push_back(n); });
  EXPECT_EQ(plan.Widths, (std::vector<int>{103, 45, 95, 54, 30, 300, 43, 65}));
  EXPECT_EQ(deleted, std::vector<std::string>{"col1_w"});
  // The index is the place and the value is the design column shown there. The 99 at place 1 is
  // dropped, so column 1 stays there and every column still appears exactly once.
  EXPECT_EQ(plan.Order, (std::vector<int>{5, 1, 0, 2, 3, 4, 6, 7}));

  // One column's failure skips that column only.
  auto throwing = [&](const std::string& n, int d) {
    // Column 3 fails before column 4 is read, so the 77 below proves that the loop went on.
    if (n == "col3_w") throw std::runtime_error("broken");
    return n == "col4_w" ? 77 : d;
  };
  EXPECT_EQ(RestoreColumnsPlan(design, throwing, [](const std::string&) {}).Widths[4], 77);
}

TEST(Startup, CommandLineTable) {
  // The search starts only when there are no arguments. A switch beside file names is left out of
  // the list and has no effect of its own, and a file that does not exist is still passed on,
  // since parsing does not look at the disk.
  struct {
    std::vector<std::string> Args;
    std::vector<std::string> Files;
    bool WhatsNew, Search;
  } cases[] = {
      {{}, {}, false, true},
      {{"/whatsnew"}, {}, true, false},
      {{"--whatsnew"}, {}, true, false},
      {{"/WhatsNew"}, {"/WhatsNew"}, false, false},  // matched exactly
      {{"a.mov", "/whatsnew", "b.mov"}, {"a.mov", "b.mov"}, false, false},
      {{"/x/missing.mov"}, {"/x/missing.mov"}, false, false},
  };
  for (const auto& c : cases) {
    const TCommandLine r = ParseCommandLine(c.Args);
    EXPECT_EQ(r.Files, c.Files);
    EXPECT_EQ(r.WhatsNew, c.WhatsNew);
    EXPECT_EQ(r.Search, c.Search);
  }
}

TEST(Startup, SpeedButtons) {
  // The tags are not evenly spaced, as -2 and 2 are absent, so a tag cannot be used as an index.
  // The rates are powers of two, which a double holds exactly, so comparing with equality is
  // sound.
  const int tags[] = {-3, -1, 0, 1, 3};
  const char* labels[] = {"1/4", "1/2", "1x", "2x", "4x"};
  const double rates[] = {0.25, 0.5, 1, 2, 4};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(SpeedButtonLabel(tags[i]), labels[i]);
    EXPECT_EQ(RateOfTag(tags[i]), rates[i]);
  }
}

std::string TempDir(const std::string& Name) {
  const std::string d = std::string(KAMVOR_BINARY_DIR) + "/test-startup/" + Name;
  // Removes what an earlier run left behind. Each test therefore needs a name of its own, or it
  // would wipe another's folder.
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

TEST(Registration, ExecLineParsesBackAndEntryValidates) {
  // Packs the characters that need quoting or escaping in an Exec line into one path: spaces,
  // quotes, a dollar sign, a percent sign, backticks and a backslash. Parsing the line back must
  // give the same path.
  const std::string program = "/opt/my apps/\"q\" $HOME 100% `x` back\\slash/kamvor-viewer";
  const std::string exec = DesktopExecLine(program);
  // The Desktop Entry Specification leaves a field code inside quotes undefined, so the program is
  // quoted and the code follows it.
  EXPECT_EQ(exec.substr(exec.size() - 3), " %F") << "the field code stands outside the quotes";
  EXPECT_EQ(ParseDesktopExec(exec), (std::vector<std::string>{program, "%F"}));
  // An entry holds one key per line, so the break would end the value early. The empty result
  // tells the caller to write nothing.
  EXPECT_EQ(DesktopExecLine("/a\nb"), "") << "a path with a line break cannot be written";

  const std::string dir = TempDir("validate");
  const std::string file = dir + "/kamvor-viewer.desktop";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // validator reads it.
  std::ofstream(file) << DesktopEntryText(program);
  const std::string cmd = "desktop-file-validate '" + file + "' > '" + dir + "/out.txt' 2>&1";
  // The tool must be installed: without it the shell returns a non-zero code and the test fails
  // too.
  const int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << ReadFileText(dir + "/out.txt");
  EXPECT_EQ(ReadFileText(dir + "/out.txt"), "") << "no warnings either";
}

TEST(Registration, MimeAppsGainsTheAssociationOnce) {
  const std::string other =
      "[Default Applications]\nvideo/quicktime=other.desktop\n\n[Added Associations]\nvideo/mp4=other.desktop;\n"
      "\n[Removed Associations]\n";
  const std::string once = MimeAppsWithAssociation(other);
  EXPECT_NE(once.find("video/mp4=other.desktop;\n"), std::string::npos) << "MP4 is not claimed: " << once;
  EXPECT_NE(once.find("video/quicktime=kamvor-viewer.desktop;\n"), std::string::npos) << once;
  EXPECT_NE(once.find("[Default Applications]\nvideo/quicktime=other.desktop\n"), std::string::npos)
      << "never made the default";
  // The new line has to land inside the existing group, before the next header, or it would count
  // as an entry of another group.
  EXPECT_LT(once.find("kamvor-viewer"), once.find("[Removed Associations]"));
  EXPECT_EQ(MimeAppsWithAssociation(once), once) << "a second run changes nothing";
  EXPECT_EQ(MimeAppsWithAssociation(""), "[Added Associations]\nvideo/quicktime=kamvor-viewer.desktop;\n");
  // An earlier version's claim on MP4 is taken back, other programs' stay.
  struct {
    // Only this program's own name is removed: from the list of three the other two remain in
    // order, and a line left with no names goes away altogether. The defaults are left untouched
    // even where they name this program.
    const char* Old;
    const char* New;
  } taken[] = {
      {"[Added Associations]\nvideo/quicktime=kamvor-viewer.desktop;\nvideo/mp4=kamvor-viewer.desktop;\n",
       "[Added Associations]\nvideo/quicktime=kamvor-viewer.desktop;\n"},
      {"[Added Associations]\nvideo/mp4=a.desktop;kamvor-viewer.desktop;b.desktop;\n[Removed Associations]\n",
       "[Added Associations]\nvideo/mp4=a.desktop;b.desktop;\nvideo/quicktime=kamvor-viewer.desktop;\n"
       "[Removed Associations]\n"},
      {"[Default Applications]\nvideo/mp4=kamvor-viewer.desktop\n",
       "[Default Applications]\nvideo/mp4=kamvor-viewer.desktop\n\n[Added Associations]\n"
       "video/quicktime=kamvor-viewer.desktop;\n"},
  };
  for (const auto& t : taken) EXPECT_EQ(MimeAppsWithAssociation(t.Old), t.New) << t.Old;

  const std::string data = TempDir("data"), config = TempDir("config");
  // The result tells whether something was written, so the second call with the same path must
  // return false.
  EXPECT_TRUE(RegisterMovFiles("/usr/bin/kamvor-viewer", data, config));
  const auto stamp = std::filesystem::last_write_time(data + "/applications/kamvor-viewer.desktop");
  EXPECT_FALSE(RegisterMovFiles("/usr/bin/kamvor-viewer", data, config)) << "written only when it differs";
  // The unchanged time shows that the file was not rewritten with equal content, which the text
  // alone could not reveal.
  EXPECT_EQ(std::filesystem::last_write_time(data + "/applications/kamvor-viewer.desktop"), stamp);
  const std::string list = ReadFileText(config + "/mimeapps.list");
  EXPECT_EQ(list, "[Added Associations]\nvideo/quicktime=kamvor-viewer.desktop;\n");
  EXPECT_NE(ReadFileText(data + "/applications/kamvor-viewer.desktop").find("MimeType=video/quicktime;\n"),
            std::string::npos);
  EXPECT_TRUE(RegisterMovFiles("/other/place/kamvor-viewer", data, config)) << "a moved program rewrites the entry";
}

TEST(Registration, AFailureGoesToStandardErrorOnly) {
  // A home where nothing can be written: the desktop entry's folder is a file.
  const std::string data = TempDir("blocked-data"), config = TempDir("blocked-config");
  // A plain file where the folder should be makes creating the entry fail, and the directory made
  // below stands in the way of the list. Neither depends on permissions, so it works for root as
  // well.
  std::ofstream(data + "/applications") << "not a folder";
  std::filesystem::create_directories(config + "/mimeapps.list");
  std::vector<std::string> reports;
  const TReportSink old = SetReportSink([&](const std::string& Text) { reports.push_back(Text); });
  testing::internal::CaptureStderr();
  const bool wrote = RegisterMovFiles("/usr/bin/kamvor-viewer", data, config);
  const std::string err = testing::internal::GetCapturedStderr();
  // Put back before the checks, because the sink refers to a local vector that is gone once the
  // test returns.
  SetReportSink(old);
  EXPECT_FALSE(wrote);
  // The message after the check is built only when it fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(reports.empty()) << "no report box at start: " << reports.front();
  EXPECT_NE(err.find("cannot register for \"Open with\""), std::string::npos) << err;

  // A list that cannot be read is left alone, never taken for empty and replaced.
  const std::string fifoConfig = TempDir("fifo-config");
  // A plain open of a fifo for reading blocks until a writer appears. The file type has to be
  // tested first, or the start of the program, and this test, would hang.
  ASSERT_EQ(::mkfifo((fifoConfig + "/mimeapps.list").c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  RegisterMovFiles("/usr/bin/kamvor-viewer", TempDir("fifo-data"), fifoConfig);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not a regular file"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_fifo(fifoConfig + "/mimeapps.list"));
}

TEST(OpenDialog, VideoFilterHoldsEveryExtensionInBothCases) {
  const std::string listed =
      "3GP;ASF;AVI;AVS;CME;COF;CSA;DIVX;FLV;M1V;M2V;MLS;MOV;MP4;MPE;MPEG;MPG;OGM;MKV;XFL;RM;RMVB;VIV;VOB;WMV;XQT;"
      "VP3;VP4;VP5;VP6;VP7";
  const std::string filter = OpenDialogFilter();
  const std::size_t open = filter.find(";;Video Files (");
  // The position is used for the cuts below, so the test has to stop here if the group is missing.
  ASSERT_NE(open, std::string::npos) << filter;
  const std::size_t from = open + std::string(";;Video Files (").size();
  std::istringstream in(filter.substr(from, filter.find(')', from) - from));
  std::vector<std::string> patterns;
  for (std::string p; in >> p;) patterns.push_back(p);
  std::istringstream ext(listed);
  int count = 0;
  for (std::string e; std::getline(ext, e, ';'); ++count) {
    std::string lower = e;
    // tolower is undefined for negative values other than EOF, and plain char may be signed, so
    // the character goes through unsigned char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Counting exactly one also catches a pattern that is listed twice.
    for (const std::string& want : {"*." + e, "*." + lower})
      EXPECT_EQ(std::count(patterns.begin(), patterns.end(), want), 1) << want;
  }
  // Guards the list above against an entry lost by accident. Two spellings of each of the 31 make
  // 62 patterns, so the next check leaves no room for one that is not listed.
  EXPECT_EQ(count, 31);
  EXPECT_EQ(patterns.size(), 62u) << "nothing else";
  EXPECT_EQ(filter.substr(0, open), "MOV Files (*.mov *.MOV)");
  EXPECT_EQ(filter.substr(filter.rfind(";;")), ";;Any Files (*)");
}

TEST(CloseSequence, LaterStepsRunWhenAnEarlierOneThrows) {
  std::vector<std::string> ran;
  // One step throws a standard exception and one throws an int, so catching only std::exception
  // would let the second escape and skip the join. Steps run in the given order, and the names of
  // those that failed come back in the same order.
  const auto failed = RunGuardedSteps({
      {"hide details", [&] { throw std::runtime_error("popup gone"); }},
      {"terminate worker", [&] { ran.push_back("terminate"); }},
      {"stop playback", [&] { throw 42; }},
      {"join worker", [&] { ran.push_back("join"); }},
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"terminate", "join"}));
  EXPECT_EQ(failed, (std::vector<std::string>{"hide details", "stop playback"}));
}

}  // namespace
}  // namespace kamvor
