// The safe cut: what is left on disk after a cut that succeeds, fails, is
// cancelled or is killed; and which clips may follow each other.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "MovJudges.h"
#include "TestSupport.h"
#include "foundation/UnitUtils.h"
#include "recordings/UnitMovCut.h"
#include "recordings/UnitMovFormat.h"

using namespace kamvor;
using namespace kamvor::test;
namespace fs = std::filesystem;

namespace {

// 30 pictures a second in every clip, so a time in seconds times 30 is a picture index, which the
// tests count with. The pattern has no end of its own, so each user of this string must add -t.
const std::string kVideo = "-f lavfi -i testsrc2=size=320x240:rate=30 ";
// A key frame every 30 pictures is one a second, and a cut can start only there. Without B-frames
// the pictures are stored in the order they are shown, so the expected lists can be sliced by
// index.
const std::string kH264 = " -c:v libx264 -preset ultrafast -g 30 -bf 0 -pix_fmt yuv420p ";

// Two AAC clips encoded separately: their esds bitrate statistics differ.
std::string AacPart(int k) {
  // The number picks name and content together: 1 is a 500 Hz tone at 96k, 2 is 700 Hz at 192k.
  // Both are 4 s long, so each has 120 pictures and a fraction of 0.5 is 2 s.
  return Fixture("cut-aac" + std::to_string(k) + ".mov",
                 kVideo + "-f lavfi -i sine=frequency=" + std::to_string(300 + 200 * k) + ":sample_rate=48000 -t 4" +
                     kH264 + "-c:a aac -b:a " + (k == 1 ? "96k" : "192k"));
}
// There is no audio input, so the clip has a video track only; the refusal for missing audio
// samples depends on that. 2 s give 60 pictures.
std::string ProfileClip(const std::string& profile) {
  // ultrafast would make every profile Constrained Baseline.
  return Fixture("cut-" + profile + ".mov",
                 kVideo + "-t 2 -c:v libx264 -preset veryfast -g 30 -bf 0 -pix_fmt yuv420p -profile:v " + profile);
}
std::string PcmClip(int rate) {
  // Only the sample rate varies with the argument. The video settings stay the same, so a refusal
  // between two of these clips must come from the audio.
  return Fixture("cut-pcm" + std::to_string(rate) + ".mov",
                 kVideo + "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) + " -t 2" + kH264 +
                     "-c:a pcm_s16le -ac 1");
}

// A set makes the order of the directory walk irrelevant. Names that start with a dot are
// included, so a leftover temporary shows up in a comparison.
std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(dir)) r.insert(e.path().filename().string());
  return r;
}

// Reading from standard input keeps the file name out of md5sum's output, so the result depends on
// the bytes alone.
std::string Md5(const std::string& f) { return Shell("md5sum < " + Q(f)); }

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file is still there.
std::string ReadAll(const std::string& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Ranges are fractions of a clip, not seconds. The test compares the decoded pictures on both
// sides of the seam with those of the sources, which catches a lost, doubled or damaged picture.
TEST(MovCut, SeparatelyEncodedAacClipsCutAcrossTheSeam) {
  REQUIRE_TOOLS();
  std::string a = AacPart(1), b = AacPart(2);
  TMOVReader ra(a, false), rb(b, false);
  ASSERT_TRUE(ra.IsValid() && rb.IsValid());
  ASSERT_EQ(ra.Tracks.size(), 2u);
  // The fixture is what it claims: the audio descriptions differ in bytes only.
  EXPECT_NE(ra.Tracks[1].SampleDescription, rb.Tracks[1].SampleDescription);
  // Receives the reason for a refusal, and is printed only if an expectation fails.
  std::string why;
  EXPECT_TRUE(CanFollow(ra.Tracks[1], rb.Tracks[1], &why)) << why;
  EXPECT_TRUE(CanFollow(ra.Tracks[0], rb.Tracks[0], &why)) << why;

  TempDir dir;
  std::string out = dir / "cut.mov";
  TCutResult r = CutToFile(out, {{a, 0.5L, 1}, {b, 0, 0.5L}}, {});
  ASSERT_TRUE(r.Ok()) << r.Error;
  ExpectPlayable(out);
  // Frame-exact: the pictures of a from its key frame at the middle to its end, then b's first half.
  auto ma = FrameMd5(a), mb = FrameMd5(b), mo = FrameMd5(out);
  ASSERT_EQ(r.Parts.size(), 2u);
  // The reported start in seconds becomes a picture index; adding 0.5 rounds instead of
  // truncating. Here 2.0 * 30 + 0.5 = 60.5 gives 60, so the last 60 pictures of the first clip are
  // expected.
  std::size_t first = std::size_t(r.Parts[0].ActualStart * 30 + 0.5);
  std::vector<std::string> expect(ma["0"].begin() + long(first), ma["0"].end());
  // Half of 4 s is 2 s, and the picture that starts exactly there is kept too: indexes 0 to 60,
  // which is 61 pictures. With the 60 before the seam the output has 121.
  expect.insert(expect.end(), mb["0"].begin(), mb["0"].begin() + long(r.Parts[1].Samples > 0 ? 61 : 0));
  EXPECT_EQ(mo["0"].size(), expect.size());
  EXPECT_EQ(mo["0"], expect);
  // The output keeps the first part's descriptions.
  TMOVReader ro(out, false);
  ASSERT_EQ(ro.Tracks.size(), 2u);
  EXPECT_EQ(ro.Tracks[1].SampleDescription, ra.Tracks[1].SampleDescription);
}

// Both refusals depend on comparing the parts with each other. The old output, the folder listing
// and both sources must come out unchanged.
TEST(MovCut, ClipsThatDecodeDifferentlyAreRefusedBeforeAnyByte) {
  REQUIRE_TOOLS();
  struct Case {
    std::string A, B, Says;
  } cases[] = {
      {PcmClip(32000), PcmClip(48000), "sample rate 48000 Hz, not 32000 Hz"},
      {PcmClip(32000), ProfileClip("high"), "no audio samples"},  // with audio only
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string out = dir.Touch("cut.mov", "the old file");
    auto before = Listing(dir.Path);
    std::string sa = Md5(c.A), sb = Md5(c.B);
    TCutOptions o;
    // Replacing is allowed, so the existing output cannot be the reason for the failure.
    o.Replace = true;
    // Video is switched off only for the pair whose second clip has no audio. The cut then asks
    // for audio alone and must fail on the missing track, not on the differing video profiles.
    o.Video = c.B != ProfileClip("high");
    TCutResult r = CutToFile(out, {{c.A, 0, 1}, {c.B, 0, 1}}, o);
    EXPECT_EQ(r.Status, TCutStatus::Failed) << c.B;
    EXPECT_NE(r.Error.find(c.Says), std::string::npos) << r.Error;
    EXPECT_EQ(ReadAll(out), "the old file");
    EXPECT_EQ(Listing(dir.Path), before);
    EXPECT_EQ(Md5(c.A), sa);
    EXPECT_EQ(Md5(c.B), sb);
  }
}

// Clips whose H.264 parameter sets differ (another profile) but not their
// picture size: the second part's samples go under a second sample
// description, and both ffmpeg and GStreamer decode through the seam.
TEST(MovCut, AnotherDecoderConfigurationGetsASecondDescription) {
  REQUIRE_TOOLS();
  std::string a = ProfileClip("baseline"), b = ProfileClip("high");
  TMOVReader ra(a, false), rb(b, false);
  ASSERT_TRUE(ra.IsValid() && rb.IsValid());
  std::string why;
  // The precondition of the test: if the second clip could simply follow the first, one
  // description would do and nothing below would be tried.
  ASSERT_FALSE(CanFollow(ra.Tracks[0], rb.Tracks[0], &why)) << "the fixture's SPS differ";
  EXPECT_NE(why.find("avcC"), std::string::npos) << why;
  EXPECT_TRUE(CanAddDescription(ra.Tracks[0], rb.Tracks[0]));
  TempDir dir;
  std::string out = dir / "cut.mov";
  // a, b, then a again: the third part goes back to the first entry.
  TCutResult r = CutToFile(out, {{a, 0.5L, 1}, {b, 0, 1}, {a, 0, 0.5L}}, {});
  ASSERT_TRUE(r.Ok()) << r.Error;
  ExpectPlayable(out);
  // Keeps only the text after the last comma of each framemd5 line, the hash of the decoded
  // picture. The timestamps before it differ between a source and the cut, so whole lines could
  // not be compared. Lines with # are headers.
  auto decoded = [](const std::string& f) {
    std::vector<std::string> md5;
    std::stringstream ss(Shell("ffmpeg -v error -i " + Q(f) + " -map 0:v -f framemd5 - 2>/dev/null"));
    std::string line;
    while (std::getline(ss, line))
      if (!line.empty() && line[0] != '#') md5.push_back(line.substr(line.rfind(',') + 1));
    return md5;
  };
  auto da = decoded(a), db = decoded(b), dout = decoded(out);
  ASSERT_EQ(da.size(), 60u);
  // 0.5 of 2 s is 1 s, picture 30, so the first part gives 30 pictures.
  std::vector<std::string> expect(da.begin() + 30, da.end());
  expect.insert(expect.end(), db.begin(), db.end());
  // The third part ends at 1 s and includes the picture that starts there: indexes 0 to 30. In all
  // 30 + 60 + 31 = 121 pictures are expected.
  expect.insert(expect.end(), da.begin(), da.begin() + 31);
  EXPECT_EQ(dout.size(), expect.size());
  EXPECT_EQ(dout, expect) << "the pictures decode as in their sources";
  // Two entries, not three.
  std::string entries = Shell("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + Q(out));
  TMOVReader ro(out, false);
  ASSERT_EQ(ro.Tracks.size(), 1u);
  const std::string& stsd = ro.Tracks[0].SampleDescription;
  ASSERT_GE(stsd.size(), 8u);
  // The entry count is a big-endian 32-bit number after four bytes of version and flags, so byte 7
  // is its lowest byte. A third entry for the repeated clip would make it 3.
  EXPECT_EQ(static_cast<unsigned char>(stsd[7]), 2u) << entries;
}

// Each case starts from the same valid two-part cut and spoils one thing, so the status and the
// message can be tied to that change.
TEST(MovCut, FailuresLeaveTheFolderAsItWas) {
  REQUIRE_TOOLS();
  std::string a = AacPart(1), b = AacPart(2);
  struct Case {
    const char* Name;
    // Runs before the folder is listed, so files that a case creates count as part of the state to
    // be kept.
    std::function<void(const TempDir&, std::string& Out, std::vector<TCutPart>&, TCutOptions&)> Set;
    TCutStatus Status;
    const char* Says;
  } cases[] = {
      {"cancel half-way",
       [](const TempDir&, std::string&, std::vector<TCutPart>&, TCutOptions& o) {
         // Returning false from the progress callback cancels the cut; here that happens once the
         // last argument reaches one half.
         o.OnProgress = [](std::size_t, Extended, Extended p) { return p < 0.5L; };
       },
       TCutStatus::Cancelled, ""},
      {"cancel in the second part",
       [](const TempDir&, std::string&, std::vector<TCutPart>&, TCutOptions& o) {
         // Part indexes count from 0, so the cut is cancelled at the first report of the second
         // part, after the first has been handled.
         o.OnProgress = [](std::size_t part, Extended, Extended) { return part == 0; };
       },
       TCutStatus::Cancelled, ""},
      {"a part missing",
       [](const TempDir& d, std::string&, std::vector<TCutPart>& p, TCutOptions&) {
         // Inserted between the two good parts, so the first entry is still a readable file for
         // the checksum taken later.
         p.insert(p.begin() + 1, TCutPart{d / "gone.mov", 0, 1});
       },
       TCutStatus::Failed, "gone.mov\") cannot be read"},
      {"the output is a source through a hard link",
       [&](const TempDir& d, std::string& out, std::vector<TCutPart>& p, TCutOptions& o) {
         // A private copy keeps the shared fixture out of the case. The output and the copy have
         // different names but are one file on disk, so comparing paths would not find the clash.
         // Replace is set so that the refusal is not merely that the output exists.
         std::string copy = d / "part.mov";
         fs::copy_file(a, copy);
         fs::create_hard_link(copy, out);
         p[0].FileName = copy;
         o.Replace = true;
       },
       TCutStatus::Failed, "itself"},
      {"the side file is a protected GPS log",
       [](const TempDir& d, std::string&, std::vector<TCutPart>&, TCutOptions& o) {
         // Protected and the side name are the same file. With Replace set, only the protection
         // stands between the log and being overwritten.
         o.Protected = {d.Touch("log.dat", "gps")};
         o.SideName = d / "log.dat";
         o.SideText = [](const std::vector<TCutPartReport>&) { return std::string("x"); };
         o.Replace = true;
       },
       TCutStatus::Failed, "is the source"},
      {"the side file cannot be created",
       [](const TempDir& d, std::string&, std::vector<TCutPart>&, TCutOptions& o) {
         // The video itself could be written here; the side file fails, and the listing shows that
         // no finished cut is left without it.
         o.SideName = d / "no/such/folder/cut.dat";
         o.SideText = [](const std::vector<TCutPartReport>&) { return std::string("x"); };
       },
       TCutStatus::Failed, "No such file or directory"},
      {"the output exists",
       [](const TempDir& d, std::string& out, std::vector<TCutPart>&, TCutOptions&) { d.Touch("cut.mov", "old"); },
       TCutStatus::Failed, "exists"},
      {"an empty range",
       [](const TempDir&, std::string&, std::vector<TCutPart>& p, TCutOptions&) { p[1].Start = p[1].End = 1; },
       TCutStatus::Failed, "is empty"},
      {"not enough space",
       [](const TempDir&, std::string&, std::vector<TCutPart>&, TCutOptions& o) { o.SpaceReserve = 1ll << 60; },
       TCutStatus::Failed, "Not enough free space"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string out = dir / "cut.mov";
    std::vector<TCutPart> parts = {{a, 0.25L, 1}, {b, 0, 0.75L}};
    TCutOptions o;
    c.Set(dir, out, parts, o);
    // Must come after Set and before the cut, or files made by the case would look like leftovers.
    auto before = Listing(dir.Path);
    std::string oldOut = fs::exists(out) ? Md5(out) : "";
    // Taken from the part list, not from the fixture, because the hard link case replaces the
    // first source.
    std::string sa = Md5(parts[0].FileName);
    TCutResult r = CutToFile(out, parts, o);
    EXPECT_EQ(r.Status, c.Status) << c.Name << ": " << r.Error;
    // Cancelled cases have an empty text, which find() reports at position 0, so for them the
    // status alone decides.
    EXPECT_NE(r.Error.find(c.Says), std::string::npos) << c.Name << ": " << r.Error;
    EXPECT_EQ(Listing(dir.Path), before) << c.Name;
    if (!oldOut.empty()) {
      EXPECT_EQ(Md5(out), oldOut) << c.Name;
    }
    EXPECT_EQ(Md5(parts[0].FileName), sa) << c.Name;
  }
}

TEST(MovCut, SideFileAndTimesComeWithTheCut) {
  REQUIRE_TOOLS();
  TempDir dir;
  std::string out = dir / "cut.mov", side = dir / "cut.dat";
  TCutOptions o;
  o.SideName = side;
  std::vector<Extended> starts;
  o.SideText = [&](const std::vector<TCutPartReport>& parts) {
    // Records the starts the side text is built from. Exactly two are expected below, so a second
    // call of the callback during one cut would be noticed.
    for (const TCutPartReport& p : parts) starts.push_back(p.ActualStart);
    return std::string("track\r\n");
  };
  o.FileTime = EncodeDateTime(2026, 5, 4, 14, 4, 30);
  TCutResult r = CutToFile(out, {{AacPart(1), 0.6L, 1}, {AacPart(2), 0, 0.3L}}, o);
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_TRUE(r.SideWritten);
  EXPECT_EQ(ReadAll(side), "track\r\n");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NEAR(double(starts[0]), 2.0, 1e-9);  // 0.6 of 4 s, back to the key frame at 2 s
  EXPECT_NEAR(double(starts[1]), 0.0, 1e-9);
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1777903470);  // TZ=UTC
  ASSERT_EQ(::stat(side.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1777903470);
  EXPECT_EQ(Listing(dir.Path), (std::set<std::string>{"cut.mov", "cut.dat"}));

  // An empty side text writes no side file.
  o.SideText = [](const std::vector<TCutPartReport>&) { return std::string(); };
  // The output of the first cut is still in the folder, so the second one needs permission to
  // replace it.
  o.Replace = true;
  // With the earlier side file gone, its absence after the cut shows that none was written.
  fs::remove(side);
  r = CutToFile(out, {{AacPart(1), 0, 0.5L}}, o);
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_FALSE(r.SideWritten);
  EXPECT_EQ(Listing(dir.Path), (std::set<std::string>{"cut.mov"}));
}

// The temporary name adds a dot in front and 13 bytes behind, 14 in all. A name may have 255
// bytes, so at most 241 of the target's own remain.
TEST(MovCut, TemporaryNamesFitTheLimitAndAreRecognised) {
  std::string longName(250, 'x');
  // Ends at 260 bytes. The limit of 241 falls inside a two-byte character, so 240 bytes must be
  // kept to avoid half a character.
  std::string utf8;  // 2-byte characters across the cut-off point
  while (utf8.size() < 260) utf8 += "\xc3\xa9";
  struct Case {
    std::string Target;
    std::string Visible;  // what of the name the temporary keeps
  } cases[] = {
      {"/m/DISK:1/clip.mov", "clip.mov"},
      {"clip.mov", "clip.mov"},
      {"/m/" + longName + ".mov", std::string(241, 'x')},
      {"/m/" + utf8, utf8.substr(0, 240)},
  };
  for (const Case& c : cases) {
    std::string t = CutTempTemplate(c.Target);
    std::string name(ExtractFileName(t));
    EXPECT_LE(name.size(), 255u) << c.Target;
    EXPECT_EQ(name, "." + c.Visible + ".kvcut-XXXXXX") << c.Target;
    // A target without a folder gets its temporary in the current folder, written out as a dot.
    EXPECT_EQ(std::string(ExtractFileDir(t)), c.Target.find('/') == std::string::npos
                                                  ? std::string(".")
                                                  : std::string(ExtractFileDir(c.Target)));
  }
  // Recognised names need the leading dot, some name before the marker, and exactly six letters or
  // digits after it. The rejected entries each break one of these rules.
  struct Name {
    const char* N;
    bool Is;
  } names[] = {{".clip.mov.kvcut-a1B2c3", true},  {".kvcut-a1B2c3", false},         {"clip.mov.kvcut-a1B2c3", false},
               {".clip.mov.kvcut-a1B2c", false},  {".clip.mov.kvcut-a1B2c3d", false}, {".clip.mov.kvcut-a1B2-3", false},
               {".x.kvcut-000000", true},         {".clip.mov.XXXXXX", false}};
  for (const Name& n : names) EXPECT_EQ(IsCutTempName(n.N), n.Is) << n.N;

  // A real cut to a name of 255 bytes.
  REQUIRE_TOOLS();
  TempDir dir;
  // 251 + 4 = 255 bytes, the longest name allowed; the temporary for it can be created only if the
  // name is shortened.
  std::string out = dir / (std::string(251, 'n') + ".mov");
  TCutResult r = CutToFile(out, {{AacPart(1), 0, 0.5L}}, {});
  EXPECT_TRUE(r.Ok()) << r.Error;
  EXPECT_TRUE(fs::exists(out));
}

// The cut itself triggers the cleaning of the folder it writes to; no separate call is made.
TEST(MovCut, StaleTemporariesOlderThanADayAreCleaned) {
  REQUIRE_TOOLS();
  TempDir dir;
  // Sets access and modification time to the given number of hours ago, so no test has to wait.
  auto age = [](const std::string& f, int hours) {
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = std::time(nullptr) - hours * 3600;
    t[0].tv_nsec = t[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, f.c_str(), t, 0);
  };
  // 25 and 23 hours lie on either side of the one-day limit, so only the first of these two may
  // go.
  age(dir.Touch(".old.mov.kvcut-abc123"), 25);
  age(dir.Touch(".young.mov.kvcut-abc123"), 23);
  // Old enough, but not a temporary's name: this one lacks the marker, the next one lacks the
  // leading dot. Both must stay.
  age(dir.Touch(".hidden-of-the-user"), 48);
  age(dir.Touch("old.mov.kvcut-abc123"), 48);
  // A folder stays even when its name and age both match.
  fs::create_directory(dir / ".dir.kvcut-abc123");
  age(dir / ".dir.kvcut-abc123", 48);
  TCutResult r = CutToFile(dir / "cut.mov", {{AacPart(1), 0, 0.5L}}, {});
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_EQ(Listing(dir.Path), (std::set<std::string>{"cut.mov", ".young.mov.kvcut-abc123", ".hidden-of-the-user",
                                                       "old.mov.kvcut-abc123", ".dir.kvcut-abc123"}));
}

// A cut killed by SIGINT, SIGTERM or SIGHUP leaves no temporary file, and the
// signal still ends the program.
TEST(MovCut, TerminatingSignalsRemoveTheTemporaryFile) {
  REQUIRE_TOOLS();
  // Made before the fork, so the child has nothing to do but the cut.
  std::string a = AacPart(1);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    TempDir dir;
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through the signal or _exit, never by returning: the destructor of its
    // copy of the folder object would run and could hide leftovers from the parent.
    if (child == 0) {
      TCutOptions o;
      o.OnProgress = [sig, &dir](std::size_t, Extended, Extended p) {
        if (p > 0.3L) {
          // The temporary file is there until the signal comes.
          bool seen = false;
          for (const auto& e : fs::directory_iterator(dir.Path)) seen |= IsCutTempName(e.path().filename().string());
          // Exit code 3 means that no temporary was seen, and 4 below that the cut ended without a
          // signal. The parent prints the code, which tells the two apart.
          if (!seen) ::_exit(3);
          ::kill(::getpid(), sig);
        }
        return true;
      };
      CutToFile(dir / "cut.mov", {{a, 0, 1}}, o);
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die of the signal itself. A handler that cleaned up and then called exit
    // would fail here, since the caller could not see the interruption.
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << ", exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    // Neither the temporary nor a partly written output may remain.
    EXPECT_TRUE(Listing(dir.Path).empty()) << "signal " << sig;
  }
}

// Full and read-only targets made real in a private mount namespace: the test
// runs itself again under unshare.
TEST(MovCut, FullAndReadOnlyTargetsLeaveNothing) {
  REQUIRE_TOOLS();
  std::string a = AacPart(1), b = AacPart(2);
  // The variable marks the inner run. Without it this process only starts the inner one and judges
  // its exit code, so its own mounts are never touched.
  if (!std::getenv("KAMVOR_MOUNT_NS")) {
    int rc = 0;
    // A harmless trial first: where namespaces are not permitted, the test is skipped instead of
    // failed.
    std::string said = Shell("unshare -m true 2>&1", &rc);
    if (rc != 0) GTEST_SKIP() << "no private mount namespace here: " << said;
    // The process number is written out because /proc/self would mean the program that does the
    // lookup, not this test. This process waits for the command, so the link stays valid.
    said = Shell("unshare -m env KAMVOR_MOUNT_NS=1 /proc/" + std::to_string(::getpid()) +
                     "/exe --gtest_filter=MovCut.FullAndReadOnlyTargetsLeaveNothing 2>&1",
                 &rc);
    EXPECT_EQ(rc, 0) << said;
    return;
  }
  TempDir dir;
  std::string full = dir / "full", ro = dir / "ro";
  // Taken down before the folder goes: mounted, it could not be removed.
  struct TUnmount {
    std::vector<std::string> Points;
    ~TUnmount() {
      // Last mounted, first taken down. The lazy detach works even while something still has a
      // file open there.
      for (auto p = Points.rbegin(); p != Points.rend(); ++p) ::umount2(p->c_str(), MNT_DETACH);
    }
  } unmount;
  fs::create_directories(full);
  fs::create_directories(ro);
  ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=400k"), 0) << std::strerror(errno);
  // Registered directly after each successful mount, because a failing ASSERT returns from the
  // test and only registered points are taken down.
  unmount.Points.push_back(full);
  // Written while the folder can still be changed; after the remount below it could not be.
  dir.Touch("ro/old.mov", "old");
  // Two steps are needed: Linux ignores the read-only flag when a bind mount is first made, and
  // applies it only on a remount.
  ASSERT_EQ(::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr), 0);
  unmount.Points.push_back(ro);
  ASSERT_EQ(::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);

  // Found before the start: the estimate exceeds the free space.
  TCutResult r = CutToFile(full + "/cut.mov", {{a, 0, 1}, {b, 0, 1}}, {});
  EXPECT_EQ(r.Status, TCutStatus::Failed);
  EXPECT_NE(r.Error.find("Not enough free space"), std::string::npos) << r.Error;
  EXPECT_TRUE(Listing(full).empty());
  // Found during the cut: the disk fills up behind the check.
  TCutOptions o;
  bool filled = false;
  // The first progress report comes after the space check, so dd can then take all that is left.
  // It stops by itself when the disk is full, and the flag keeps it from running again.
  o.OnProgress = [&](std::size_t, Extended, Extended) {
    if (!filled) {
      filled = true;
      Shell("dd if=/dev/zero of=" + Q(full + "/filler") + " bs=4k 2>/dev/null");
    }
    return true;
  };
  // Without a reserve the two short ranges pass the check on this small disk, so the cut really
  // starts and meets the lack of space while writing.
  o.SpaceReserve = 0;
  // The first part's space is reserved when it starts: the second part meets the full disk.
  r = CutToFile(full + "/cut.mov", {{a, 0, 0.3L}, {b, 0, 0.3L}}, o);
  // Shows that the cut got past the check; otherwise the failure below could be the early one
  // again.
  EXPECT_TRUE(filled) << r.Error;
  EXPECT_EQ(r.Status, TCutStatus::Failed);
  EXPECT_NE(r.Error.find("space"), std::string::npos) << r.Error;
  // Only the filler remains: no temporary and no partial output on the full disk.
  EXPECT_EQ(Listing(full), (std::set<std::string>{"filler"}));
  // Read-only: the reason is named, the old file kept.
  TCutOptions replace;
  replace.Replace = true;
  r = CutToFile(ro + "/old.mov", {{a, 0, 1}}, replace);
  EXPECT_EQ(r.Status, TCutStatus::Failed);
  EXPECT_NE(r.Error.find("cannot create a file in \"" + ro + "\": Read-only file system"), std::string::npos) << r.Error;
  EXPECT_EQ(ReadAll(ro + "/old.mov"), "old");
  EXPECT_EQ(Listing(ro), (std::set<std::string>{"old.mov"}));
}

// kamvor-cli mov cut: a failed cut exits non-zero and leaves OUT as it was.
TEST(MovCut, CliFailureLeavesOutAsItWas) {
  REQUIRE_TOOLS();
  const std::string cli = std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";
  TempDir dir;
  std::string out = dir.Touch("out.mov", "old");
  // Every case passes --force, so none is refused merely because the output exists. They cover
  // clips that do not match, two empty ranges and a missing folder.
  struct Case {
    std::vector<std::string> Args;
    const char* Says;
  } cases[] = {
      {{"--force", out, PcmClip(32000) + ":0:1", PcmClip(48000) + ":0:1"}, "cannot follow"},
      {{"--force", out, PcmClip(32000) + ":1:1"}, "START < END"},
      {{"--force", out, PcmClip(32000) + ":0.5:0.5"}, "START < END"},
      {{"--force", dir / "missing/x.mov", PcmClip(32000) + ":0:1"}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string cmd = cli + " mov cut";
    for (const std::string& a : c.Args) cmd += " " + Q(a);
    int rc = 0;
    std::string said = Shell(cmd + " 2>&1", &rc);
    // Exactly 1 is expected, which also tells a reported failure from a crash or a program that
    // could not be started.
    EXPECT_EQ(rc, 1) << said;
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    // Checked even for the case that writes elsewhere: its failure must not touch the neighbouring
    // file either.
    EXPECT_EQ(ReadAll(out), "old");
    EXPECT_EQ(Listing(dir.Path), (std::set<std::string>{"out.mov"}));
  }
}
