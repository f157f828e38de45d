// The reader and the writer judged by independent tools: ffprobe and ffmpeg
// (packets, framemd5, decoding) and GStreamer's discoverer, on clips made by
// ffmpeg and on real files from other programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "TestData.h"
#include "MovBuilder.h"
#include "foundation/UnitUtils.h"
#include "MovJudges.h"
#include "recordings/UnitMOV.h"

using namespace kamvor;
using namespace kamvor::test;
namespace fs = std::filesystem;

namespace {

// The string ends in the middle of the sine source's frequency option, so a caller's text must
// begin with the tone in Hz, as in "440:sample_rate=48000", before it adds encoder settings.
const std::string kLavfi = "-f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i sine=frequency=";

// Without B-frames the decode order is also the display order. At 30 pictures a second, -g 30 puts
// key frames at most one second apart, so a cut that starts between two of them has to move back.
std::string AacClip() {
  return Fixture("h264-aac.mov", kLavfi + "440:sample_rate=48000 -t 6 -c:v libx264 -preset ultrafast -g 30 -bf 0 -pix_fmt yuv420p -c:a aac");
}
// Allowing two B-frames makes decode order differ from display order. The tests pass this fact on
// to ExpectPlayable, so a change of the -bf value here must go along with the flags there.
std::string BFramesClip() {
  return Fixture("h264-bframes.mov", kLavfi + "440:sample_rate=48000 -t 6 -c:v libx264 -preset ultrafast -g 30 -bf 2 -pix_fmt yuv420p -c:a aac");
}
// An MJPEG picture needs no other picture to decode, so a cut may start on the requested picture
// itself. The sound is PCM, whose samples have one constant size.
std::string MjpegClip() {
  return Fixture("mjpeg-pcm.mov", kLavfi + "440:sample_rate=32000 -t 6 -c:v mjpeg -c:a pcm_s16le -ac 1");
}
// The number k selects both the fixture name and the base tone, 200 + 100 * k Hz, so clips 1, 2
// and 3 start from 300, 400 and 500 Hz and differ in content.
std::string GroupClip(int k) {
  // A rising tone never repeats a packet, so packets can be found by content.
  return Fixture("tone-group" + std::to_string(k) + ".mov",
                 "-f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i 'aevalsrc=0.05*(t+1)*sin(" +
                     std::to_string(200 + 100 * k) +
                     "*2*PI*t*(1+t/10)):s=32000' -t 5 -c:v libx264 -preset ultrafast -g 15 -bf 0 -pix_fmt yuv420p "
                     "-c:a pcm_s16le -ac 1");
}
std::string RealFile(const std::string& name) { return (kamvor::test::TestDataDir() / "mov" / name).string(); }

// The process id in front of the name keeps test processes that run at the same time from writing
// over each other's output. The folder is created on demand.
std::string OutPath(const std::string& name) {
  fs::path d = FixtureDir() / "out";
  fs::create_directories(d);
  return (d / (std::to_string(::getpid()) + "-" + name)).string();
}

// What a test needs to find each part again in the joined file. Starts and Firsts get one entry
// per part, in the order in which the parts were added.
struct TCutResult {
  std::string Out;
  std::vector<Extended> Starts;                    // per part, seconds of its source
  std::vector<std::vector<std::uint64_t>> Firsts;  // per part, per output track: records before it
};

// Joins the given ranges into one file, each range being a source path with its start and end as
// fractions of the duration. Fragments go in first and the headers last, since the tables can only
// be written once the sample places are known.
TCutResult Cut(const std::vector<std::tuple<std::string, Extended, Extended>>& parts, const std::string& name) {
  TCutResult r;
  r.Out = OutPath(name);
  // The readers stay alive until the function returns because the first one is needed again for
  // the headers. Being declared before the writer, they are also destroyed after it.
  std::vector<std::unique_ptr<TMOVReader>> readers;
  TMOVWriter w(r.Out);
  for (auto& [src, a, b] : parts) {
    readers.push_back(std::make_unique<TMOVReader>(src, false));
    Extended start = 0;
    w.AddFragment(*readers.back(), true, a, b, nullptr, true, &start);
    // FragmentBase is copied after each part because the next AddFragment concerns another part.
    // The copy tells at which output record of each track this part begins.
    r.Firsts.push_back(w.FragmentBase);
    r.Starts.push_back(start);
  }
  // The first source serves as the model for the headers, whatever sources the later parts came
  // from.
  w.WriteHeaders(*readers.front());
  return r;
}

}  // namespace

// Checks the reader's sample table against ffprobe's packet list, then the header-only mode
// against the full one and against the stream data of ffprobe.
TEST(MovTools, ReaderMatchesFfprobePerSample) {
  REQUIRE_TOOLS();
  std::vector<std::string> files = {AacClip(), BFramesClip(), MjpegClip(), GroupClip(1)};
  // The real files are optional: those not on disk are left out, while the generated clips are
  // still tested.
  for (const char* real : {"gopro_karma.mp4", "go-mp4_sample.mp4", "mp4parse_minimal.mp4", "mp4parse_white.mp4",
                           "mp4parse_hevc_white_frame.mp4"})
    if (fs::exists(RealFile(real))) files.push_back(RealFile(real));
  for (const std::string& f : files) {
    TMOVReader r(f, false);
    ASSERT_TRUE(r.IsValid()) << f;
    auto packets = Packets(f);
    for (std::size_t i = 0; i < r.Tracks.size(); ++i) {
      const TMOVTrack& t = r.Tracks[i];
      std::vector<TPacket> p = packets[int(i)];
      // Packets are put in order of file position so that packet k can be compared with sample k.
      // This relies on the samples of a track being stored at rising offsets.
      std::sort(p.begin(), p.end(), [](const TPacket& a, const TPacket& b) { return a.Pos < b.Pos; });
      ASSERT_EQ(t.Samples.size(), p.size()) << f << " track " << i;
      for (std::size_t k = 0; k < p.size(); ++k) {
        const TMOVSample& s = t.Samples[k];
        ASSERT_EQ(s.Offset, p[k].Pos) << f << " track " << i << " sample " << k;
        ASSERT_EQ(s.Size, p[k].Size) << f << " track " << i << " sample " << k;
        // The reader counts time from zero, while ffprobe may report a first decode time other
        // than zero, for example a negative one for AAC priming. Subtracting the first packet's
        // time puts both on the same base.
        ASSERT_EQ(s.Time, p[k].Dts - p[0].Dts) << f << " track " << i << " sample " << k;
        // Key flags are compared just for tracks with a sync table, as the flag has no table
        // behind it otherwise.
        if (t.HasSyncTable) {
          ASSERT_EQ(s.KeyFrame, p[k].Key) << f << " track " << i << " sample " << k;
        }
      }
    }
    // Header-only: the same duration and picture size, and those of ffprobe.
    TMOVReader h(f, true);
    EXPECT_EQ(h.DurationMs, r.DurationMs) << f;
    std::int32_t w1, h1, w2, h2;
    h.GetPictureSize(w1, h1);
    r.GetPictureSize(w2, h2);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(h1, h2);
    // Edit lists are ignored so that duration_ts describes the stored media and not the part an
    // edit list selects.
    std::string streams = Shell("ffprobe -v error -ignore_editlist 1 -show_entries stream=codec_type,width,height,duration_ts,time_base "
                              "-of compact=p=0 " + Q(f));
    std::stringstream ss(streams);
    std::string line;
    bool video = false;
    double longest = 0;
    while (std::getline(ss, line)) {
      auto m = KeyValues(line);
      // The reader gives one picture size for the file, so it is compared with the first video
      // stream and further video streams are passed over.
      if (m["codec_type"] == "video" && !video && h.FirstVideoTrack()) {
        video = true;
        EXPECT_EQ(std::to_string(w1), m["width"]) << f;
        EXPECT_EQ(std::to_string(h1), m["height"]) << f;
      }
      // The time base is a fraction in text form. A duration_ts of 92160 with a time base of
      // 1/15360 gives 92160 * 1 / 15360 = 6 seconds.
      std::string tb = m["time_base"];
      auto slash = tb.find('/');
      if (slash != std::string::npos && m["duration_ts"] != "N/A")
        longest = std::max(longest, std::atof(m["duration_ts"].c_str()) * std::atof(tb.substr(0, slash).c_str()) /
                                        std::atof(tb.substr(slash + 1).c_str()));
    }
    // The movie header may say more than the tracks hold (the camera file does).
    if (f.find("/mov-fixtures/") != std::string::npos)
      EXPECT_NEAR(double(h.DurationMs), std::floor(longest * 1000 + 1e-6), 1.0) << f;
    else
      EXPECT_GE(double(h.DurationMs) + 1, std::floor(longest * 1000 + 1e-6)) << f;
  }
}

// Cuts from 0.4 to 0.7 of each clip and looks up the result in the source by packet checksums, so
// the check doesn't depend on the reader's own view of the file.
TEST(MovTools, PartialCutIsAContiguousRunStartingWhereFfmpegStarts) {
  REQUIRE_TOOLS();
  struct Case {
    std::string Src;
    bool BFrames;
  } cases[] = {{AacClip(), false}, {BFramesClip(), true}, {MjpegClip(), false}};
  for (const Case& c : cases) {
    TCutResult cut = Cut({{c.Src, 0.4L, 0.7L}}, "partial.mov");
    ExpectPlayable(cut.Out, c.BFrames);
    auto src = FrameMd5(c.Src), out = FrameMd5(cut.Out);
    // The map has one entry per stream and may have one more for the codec setup data, so equal
    // sizes mean that no stream was lost or added.
    ASSERT_EQ(out.size(), src.size()) << c.Src;
    EXPECT_EQ(out["extradata"], src["extradata"]) << c.Src;
    for (auto& [stream, list] : out) {
      // This entry holds no packet list, and it was already compared above.
      if (stream == "extradata") continue;
      // RunStart gives the index at which the whole list occurs in the source, or a negative
      // number if it doesn't occur as one run. A dropped, repeated or reordered packet therefore
      // fails here.
      EXPECT_GE(RunStart(src[stream], list), 0) << c.Src << " stream " << stream;
      EXPECT_LT(list.size(), src[stream].size());
    }
    // The first picture is the one ffmpeg -ss picks for the same start.
    std::string ref = OutPath("ref.mov");
    // The fraction becomes seconds, as ffmpeg expects: for a clip of 6000 ms, 0.4 * 6000 / 1000 =
    // 2.4.
    std::string start = FloatToStrDot(3, true, Extended(0.4L) * TMOVReader(c.Src, true).DurationMs / 1000);
    // With -ss before -i and stream copy, ffmpeg seeks back to a key frame at or before the time.
    // One second of output is enough, as just the first picture is compared.
    Shell("ffmpeg -v error -y -ss " + start + " -i " + Q(c.Src) + " -map 0 -c copy -t 1 " + Q(ref));
    auto refMd5 = FrameMd5(ref);
    ASSERT_FALSE(refMd5["0"].empty());
    EXPECT_EQ(out["0"].front(), refMd5["0"].front()) << c.Src;
    // The audio starts within one audio packet of the picture.
    auto sp = Packets(c.Src);
    // v0 and a0 are the source packet numbers at which the cut's picture and sound begin. They
    // must not be negative, because they are used as indexes below.
    long v0 = RunStart(src["0"], out["0"]), a0 = RunStart(src["1"], out["1"]);
    ASSERT_GE(v0, 0);
    ASSERT_GE(a0, 0);
    // Each time is taken from its own stream's first packet, so a different start time of the two
    // streams doesn't count as an offset.
    double tv = sp[0][std::size_t(v0)].DtsTime - sp[0][0].DtsTime, ta = sp[1][std::size_t(a0)].DtsTime - sp[1][0].DtsTime;
    double frame = sp[1][1].DtsTime - sp[1][0].DtsTime;
    // Together the two checks say ta <= tv < ta + frame: the first audio packet is the one
    // covering the first picture. At 48000 Hz an AAC packet of 1024 samples lasts about 21.3 ms.
    EXPECT_LE(ta, tv + 1e-6) << c.Src;
    EXPECT_GT(ta + frame, tv) << c.Src;
    fs::remove(ref);
    fs::remove(cut.Out);
  }
}

TEST(MovTools, FullRangeKeepsEveryPacket) {
  REQUIRE_TOOLS();
  std::vector<std::string> files = {AacClip(), BFramesClip(), MjpegClip()};
  if (fs::exists(RealFile("gopro_karma.mp4"))) files.push_back(RealFile("gopro_karma.mp4"));
  for (const std::string& f : files) {
    TCutResult cut = Cut({{f, 0, 1}}, "full.mov");
    ExpectPlayable(cut.Out, f == BFramesClip());
    auto src = FrameMd5(f), out = FrameMd5(cut.Out);
    TMOVReader r(f, false);
    // The output numbers its streams without gaps, so o advances just for copied tracks. If source
    // track 1 were of Kind 0, source track 2 would be compared with output stream 1.
    for (std::size_t i = 0, o = 0; i < r.Tracks.size(); ++i) {
      if (r.Tracks[i].Kind == 0) continue;  // timecode and data tracks are not copied
      EXPECT_EQ(out[std::to_string(o)], src[std::to_string(i)]) << f << " track " << i;
      ++o;
    }
    fs::remove(cut.Out);
  }
}

// A full-range cut keeps the source's own interleaving of the tracks (so the
// bytes go over in long runs, not a chunk at a time), and a large run lands at
// the source's place within a page; every packet stays the same.
TEST(MovTools, FullRangeKeepsTheSourceLayoutPageAligned) {
  REQUIRE_TOOLS();
  // The larger picture size is there to get the file over the one-megabyte mark checked near the
  // end of the test.
  const std::string f = Fixture("h264-pcm-720p.mov", kLavfi + "440:sample_rate=32000 -t 4 -s 1280x720 -c:v libx264 "
                                                     "-preset ultrafast -g 30 -pix_fmt yuv420p -c:a pcm_s16le -ac 1");
  TCutResult cut = Cut({{f, 0, 1}}, "layout.mov");
  ExpectPlayable(cut.Out, false);
  auto src = FrameMd5(f), out = FrameMd5(cut.Out);
  EXPECT_EQ(out["0"], src["0"]);
  EXPECT_EQ(out["1"], src["1"]);
  TMOVReader r(f, false), o(cut.Out, false);
  ASSERT_EQ(o.Tracks.size(), 2u);
  struct TPlace {
    std::int64_t Out, Src;
    std::uint32_t Size;
  };
  // Samples of both tracks go into one list, because interleaving shows only when the tracks are
  // looked at together.
  std::vector<TPlace> v;
  for (std::size_t t = 0; t < 2; ++t) {
    ASSERT_EQ(o.Tracks[t].Samples.size(), r.Tracks[t].Samples.size());
    for (std::size_t k = 0; k < r.Tracks[t].Samples.size(); ++k)
      v.push_back({o.Tracks[t].Samples[k].Offset, r.Tracks[t].Samples[k].Offset, r.Tracks[t].Samples[k].Size});
  }
  // Walking the samples by output place, the source offsets must keep rising. If one fell, the
  // writer would have changed the order of the tracks' data.
  std::sort(v.begin(), v.end(), [](const TPlace& a, const TPlace& b) { return a.Out < b.Out; });
  std::size_t runs = 1;
  for (std::size_t k = 1; k < v.size(); ++k) {
    ASSERT_GT(v[k].Src, v[k - 1].Src) << "sample " << k << " out of the source's order";
    // A run goes on while a sample begins where the previous one ended in the source. After a
    // sample at 1000 of 200 bytes, one at 1200 continues the run and one at 1300 starts a new one.
    if (v[k].Src != v[k - 1].Src + v[k - 1].Size) ++runs;
  }
  // The same count with the samples in source order. Gaps in the source, such as bytes of tracks
  // that aren't copied, break runs here too, so they don't fail the test.
  std::size_t sourceRuns = 1;
  std::vector<TPlace> s = v;
  std::sort(s.begin(), s.end(), [](const TPlace& a, const TPlace& b) { return a.Src < b.Src; });
  for (std::size_t k = 1; k < s.size(); ++k)
    if (s[k].Src != s[k - 1].Src + s[k - 1].Size) ++sourceRuns;
  EXPECT_EQ(runs, sourceRuns) << "the runs of the source stay runs";
  ASSERT_GT(fs::file_size(f), 1u << 20) << "the clip must hold a run of over a megabyte";
  // Equal remainders mean that page borders fall on the same bytes in both files. A source offset
  // of 8240 and an output offset of 48 fit, as both leave 48.
  EXPECT_EQ(v[0].Out % 4096, v[0].Src % 4096);
  fs::remove(cut.Out);
}

// Joins three parts and checks at each joint that picture and sound keep the distance they had in
// the source. An error that adds up from part to part would show in the later ones.
TEST(MovTools, MultiPartCutsKeepAudioAndVideoInStep) {
  REQUIRE_TOOLS();
  std::vector<std::vector<std::tuple<std::string, Extended, Extended>>> groups = {
      {{GroupClip(1), 0.55L, 1}, {GroupClip(2), 0, 1}, {GroupClip(3), 0, 0.5L}}};
  if (fs::exists(RealFile("gopro_karma.mp4"))) {
    std::string k = RealFile("gopro_karma.mp4");
    // The three ranges touch at 0.4 and 0.7 of one file, so the same recording is split and joined
    // again.
    groups.push_back({{k, 0.1L, 0.4L}, {k, 0.4L, 0.7L}, {k, 0.7L, 1}});
  }
  for (const auto& parts : groups) {
    TCutResult cut = Cut(parts, "group.mov");
    ExpectPlayable(cut.Out);
    auto op = Packets(cut.Out);
    auto om = FrameMd5(cut.Out);
    ASSERT_GE(op.size(), 2u);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::string& src = std::get<0>(parts[k]);
      auto sp = Packets(src);
      auto sm = FrameMd5(src);
      TMOVReader r(src, true);
      // The output is taken to have video as stream 0 and audio as stream 1, while a source may
      // order its tracks otherwise or hold more. The first track of Kind 1 and the first of Kind 2
      // are used.
      int sv = -1, sa = -1;  // source streams of the output's video and audio
      for (std::size_t i = 0; i < r.Tracks.size(); ++i) {
        if (r.Tracks[i].Kind == 1 && sv < 0) sv = int(i);
        if (r.Tracks[i].Kind == 2 && sa < 0) sa = int(i);
      }
      ASSERT_GE(sv, 0);
      ASSERT_GE(sa, 0);
      // The number of records before a part is also the index of its first packet in the output.
      // For part 0 that is 0 in both streams.
      std::size_t ov = cut.Firsts[k][0], oa = cut.Firsts[k][1];
      // The part's first packets, found in its source by content.
      auto firstFew = [](const std::vector<std::string>& l, std::size_t at) {
        return std::vector<std::string>(l.begin() + long(at), l.begin() + long(std::min(l.size(), at + 4)));
      };
      long iv = RunStart(sm[std::to_string(sv)], firstFew(om["0"], ov));
      long ia = RunStart(sm[std::to_string(sa)], firstFew(om["1"], oa));
      ASSERT_GE(iv, 0) << src << " part " << k;
      ASSERT_GE(ia, 0) << src << " part " << k;
      const auto &svp = sp[sv], &sap = sp[sa];
      // How long after the first audio packet the first picture comes in the source, each measured
      // from the start of its stream. The next line takes the same distance in the output.
      double srcOffset = (svp[std::size_t(iv)].DtsTime - svp[0].DtsTime) - (sap[std::size_t(ia)].DtsTime - sap[0].DtsTime);
      double outOffset = op[0][ov].DtsTime - op[1][oa].DtsTime;
      double audioFrame = sap[1].DtsTime - sap[0].DtsTime;
      // One audio packet of difference is allowed, because sound can be cut only between packets.
      EXPECT_NEAR(outOffset, srcOffset, audioFrame + 1e-6) << src << " part " << k;
      // In the source the sound must start at or before the picture, and by no more than one audio
      // packet.
      EXPECT_GE(srcOffset, -1e-6) << src << " part " << k;
      EXPECT_LT(srcOffset, audioFrame + 1e-6) << src << " part " << k;
    }
    fs::remove(cut.Out);
  }
}

// Runs the command line program as a user would and judges it by its exit code, its printed text
// and the files it leaves.
TEST(MovTools, CliInfoAndCut) {
  REQUIRE_TOOLS();
  const std::string cli = std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";
  int rc = 0;
  std::string info = Shell(cli + " mov info " + Q(AacClip()), &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(info.find("valid\tyes"), std::string::npos);
  EXPECT_NE(info.find("picture\t320x240"), std::string::npos);
  EXPECT_NE(info.find("kind=video\tcodec=AVC1"), std::string::npos);
  std::string samples = Shell(cli + " mov info --samples " + Q(MjpegClip()), &rc);
  EXPECT_EQ(rc, 0);
  // Six seconds at 30 pictures a second are 180 pictures, so with one line a sample the count
  // passes 200 only if the sound is listed too.
  EXPECT_GT(std::count(samples.begin(), samples.end(), '\n'), 200);

  // A path with colons; the arguments split at their last two colons.
  fs::path dir = fs::path(OutPath("cli"));
  fs::create_directories(dir);
  std::string src = (dir / "a:b.mov").string();
  fs::copy_file(AacClip(), src, fs::copy_options::overwrite_existing);
  std::string out = (dir / "cut.mov").string();
  fs::remove(out);
  // Two parts of the same source, the later half first, also show that parts are taken in the
  // order given and not by time.
  std::string said = Shell(cli + " mov cut " + Q(out) + " " + Q(src + ":0.5:1") + " " + Q(src + ":0:0.25") + " 2>&1", &rc);
  EXPECT_EQ(rc, 0) << said;
  // Half of six seconds is 3 s, and with key frames a second apart a picture at 3 s can begin the
  // cut without moving back.
  EXPECT_NE(said.find("part 1\t" + src + "\tstart=3.000000"), std::string::npos) << said;
  ExpectPlayable(out);
  // No overwrite without --force; the output may not be a source.
  Shell(cli + " mov cut " + Q(out) + " " + Q(src + ":0:1") + " 2>&1", &rc);
  EXPECT_EQ(rc, 1);
  std::string before = std::to_string(fs::file_size(src));
  // Even with --force a source can't be the output. The size taken before the call shows that the
  // file wasn't emptied before the refusal.
  said = Shell(cli + " mov cut --force " + Q(src) + " " + Q(src + ":0:1") + " 2>&1", &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(said.find("itself"), std::string::npos) << said;
  EXPECT_EQ(std::to_string(fs::file_size(src)), before);
  // Nothing to cut: exit 1, no file left behind.
  std::string none = (dir / "none.mov").string();
  fs::remove(none);
  // One source is a fragmented file and the other doesn't exist, so neither part can deliver
  // samples.
  said = Shell(cli + " mov cut " + Q(none) + " " + Q(RealFile("go-mp4_sample_fragmented.mp4") + ":0:1") + " " +
                 Q((dir / "missing.mov").string() + ":0:1") + " 2>&1",
             &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(said.find("nothing could be cut"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(none));
  // Searching backwards from position 0 can match only at the start of the name, so this asks that
  // no file beginning with a dot is left, while dots before extensions are fine.
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename().string().rfind(".", 0), std::string::npos);
  fs::remove_all(dir);
}

// A small file whose tables claim about 2^32 samples on each of many tracks, all
// over the same bytes: the tables of the file as a whole describe at most the
// file, so reading costs memory in proportion to it and a cut writes no more.
TEST(MovTools, TablesClaimingFarMoreThanTheFileHolds) {
  using namespace movtest;
  const std::string data(64 << 10, '\x5A');
  // The sample data begins after the 24 bytes of ftyp and the 8-byte mdat header, at offset 32.
  // The chunk offset of each track points there.
  const std::uint64_t base = 24 + 8;
  std::string traks;
  // More than the 256 tracks that the reader may keep according to the check below.
  const int kTracks = 400;
  for (int i = 0; i < kTracks; ++i) {
    const bool audio = i % 2 == 1;
    // One time run and one chunk claim 0xFFFFFFFF samples in a few bytes. At 256 bytes a sample, a
    // single video track claims about 1.1 terabytes of a 64 KB block.
    std::string stbl = Stsd(audio ? "sowt" : "avc1", audio) + Stts({{0xFFFFFFFFu, 1}}) +
                       Stsc({{1, 0xFFFFFFFFu}}) + StszConst(audio ? 1 : 256, 0xFFFFFFFFu) + Stco({base});
    traks += Trak(Tkhd(std::uint32_t(i + 1), 1000, audio ? 0 : 320, audio ? 0 : 240), Mdhd(1000, 1000),
                  Hdlr(audio ? "soun" : "vide"), stbl);
  }
  const std::string path = movtest::WriteTemp("claims.mov", Ftyp() + Atom("mdat", data) + Atom("moov", Mvhd(1000, 1000) + traks));
  const std::int64_t fileSize = static_cast<std::int64_t>(fs::file_size(path));

  TMOVReader r(path, false);
  ASSERT_TRUE(r.IsValid()) << r.Problem;
  EXPECT_LE(r.Tracks.size(), 256u);
  std::int64_t bytes = 0;
  std::uint64_t samples = 0, records = 0;
  for (const TMOVTrack& t : r.Tracks) {
    for (const TMOVSample& x : t.Samples) bytes += x.Size;
    samples += t.SampleCount;
    records += t.Samples.size();
  }
  // The sum runs over all tracks, so tracks that share the same bytes can't each claim the whole
  // file.
  EXPECT_LE(bytes, fileSize);
  EXPECT_LE(samples, std::uint64_t(fileSize) * 64);
  // Bounds the memory for the records to 64 bytes for each byte of the file. The check above
  // bounds the claimed sample count in the same proportion.
  EXPECT_LE(records * sizeof(TMOVSample), std::uint64_t(fileSize) * 64);
  std::printf("claims.mov: %lld bytes, %zu tracks read, %llu records, %llu samples, %lld sample bytes\n",
              static_cast<long long>(fileSize), r.Tracks.size(), static_cast<unsigned long long>(records),
              static_cast<unsigned long long>(samples), static_cast<long long>(bytes));

  const std::string cli = std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";
  const std::string out = (movtest::TempDir() / "claims-cut.mov").string();
  int rc = 0;
  const std::string said = Shell(cli + " mov cut " + Q(out) + " " + Q(path + ":0:1") + " 2>&1", &rc);
  // The program may refuse such a file, and that passes too. If it does write a cut, the size is
  // limited to four times the source.
  if (rc == 0) EXPECT_LE(static_cast<std::int64_t>(fs::file_size(out)), 4 * fileSize) << said;
  fs::remove(out);
}

// A time scale is an unsigned 32-bit number; "--" ends the options.
TEST(MovTools, CliPrintsTheTimeScaleUnsigned) {
  using namespace movtest;
  TSimpleTrack v;
  // This is 2147483649, just above the signed 32-bit range. Read as a signed number it would print
  // as -2147483647.
  v.Scale = 0x80000001u;
  v.Sizes = {10, 10};
  v.Offsets = {0, 10};
  const std::string path = movtest::WriteTemp("--scale.mov", SimpleMovie({v}, std::string(20, 'x')));
  const std::string cli = std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";
  int rc = 0;
  const std::string info = Shell(cli + " mov info -- " + Q(path), &rc);
  EXPECT_EQ(rc, 0) << info;
  EXPECT_NE(info.find("timescale=2147483649"), std::string::npos) << info;
}
