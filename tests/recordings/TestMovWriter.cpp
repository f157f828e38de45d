// The MOV fragment writer on movies laid out atom by atom; the output is read
// back by the reader and its sample bytes compared with the source's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "MovBuilder.h"
#include "foundation/UnitException.h"
#include "recordings/UnitMOV.h"

using namespace kamvor;
using namespace movtest;

namespace {

// Expects an offset inside the file: substr throws if it lies past the end, and returns fewer
// bytes if the sample runs over the end.
std::string SampleBytes(const std::string& file, const TMOVSample& s) { return file.substr(std::size_t(s.Offset), s.Size); }

// Source sample numbers the output track's samples came from, found by their
// bytes (every sample of the test movies is distinct), and checked to be one
// contiguous run.
std::vector<std::size_t> Origins(const std::string& srcBytes, const TMOVTrack& src, const std::string& outBytes,
                                 const TMOVTrack& out) {
  // The result has one entry per output sample, in output order, so front() and back() tell where
  // the copied range begins and ends.
  std::vector<std::size_t> v;
  for (const TMOVSample& o : out.Samples) {
    std::string b = SampleBytes(outBytes, o);
    // SIZE_MAX stands for bytes that occur nowhere in the source. It stays in the list, where it
    // fails the comparison with the expected number.
    std::size_t found = SIZE_MAX;
    for (std::size_t k = 0; k < src.Samples.size(); ++k)
      if (SampleBytes(srcBytes, src.Samples[k]) == b) {
        // The first match wins, so two source samples with equal bytes would both be reported
        // under the lower number. That is why the test data must be distinct.
        found = k;
        break;
      }
    v.push_back(found);
  }
  return v;
}

// Searches the raw bytes and not the atom tree, so the same four letters inside sample data would
// count as well.
bool HasAtom(const std::string& bytes, const char* type) { return bytes.find(type) != std::string::npos; }

struct TCut {
  std::string Out;
  // Starts at -1, which is not a valid start, so a test can tell a reported start of 0 from one
  // that was never set.
  Extended Start = -1;
};

// Writes a one-part file whose source is also the model for its headers. Reader and writer are
// gone when it returns, so the caller can open the result. Calls with the same outName reuse one
// path, so a result must be read before the next cut.
TCut CutOne(const std::string& srcPath, Extended a, Extended b, bool video = true, bool audio = true,
            const std::string& outName = "out.mov") {
  TCut c;
  c.Out = (TempDir() / outName).string();
  TMOVReader r(srcPath, false);
  TMOVWriter w(c.Out);
  w.AddFragment(r, video, a, b, nullptr, audio, &c.Start);
  w.WriteHeaders(r);
  return c;
}

}  // namespace

// A cut from 0 to 1 must give back the source's samples with the same bytes, times, durations and
// key flags, along with the track and movie durations.
TEST(MovWriter, FullRangeCopiesEverySample) {
  TAvMovie m = MakeAvMovie(60, {1, 31});
  std::string src = WriteTemp("full.mov", m.Bytes);
  TCut c = CutOne(src, 0, 1);
  TMOVReader s(src, false), o(c.Out, false);
  ASSERT_TRUE(o.IsValid());
  std::string sb = ReadAll(src), ob = ReadAll(c.Out);
  // The whole ftyp atom is six fields of four bytes, 24 in all: size, type, major brand, version,
  // one compatible brand and a zero.
  EXPECT_EQ(ob.substr(0, 24), U32(24) + "ftypqt  " + U32(0) + "qt  " + U32(0));
  ASSERT_EQ(o.Tracks.size(), 2u);
  for (std::size_t t = 0; t < 2; ++t) {
    ASSERT_EQ(o.Tracks[t].Samples.size(), s.Tracks[t].Samples.size());
    for (std::size_t k = 0; k < s.Tracks[t].Samples.size(); ++k) {
      const TMOVSample &x = s.Tracks[t].Samples[k], &y = o.Tracks[t].Samples[k];
      EXPECT_EQ(SampleBytes(sb, x), SampleBytes(ob, y));
      EXPECT_EQ(x.Time, y.Time);
      EXPECT_EQ(x.Duration, y.Duration);
      EXPECT_EQ(x.KeyFrame, y.KeyFrame);
    }
    // One run means that the same number of samples per chunk holds from the first chunk to the
    // last, so the table needs a single entry.
    EXPECT_EQ(o.Tracks[t].ChunkRuns.size(), 1u);
    EXPECT_EQ(o.Tracks[t].TimeScale, s.Tracks[t].TimeScale);
    EXPECT_EQ(o.Tracks[t].Duration, s.Tracks[t].Duration);
  }
  EXPECT_EQ(o.DurationMs, s.DurationMs);
  EXPECT_EQ(c.Start, 0);
  // Video and audio both start at time 0: the lower source track goes first.
  EXPECT_LT(o.Tracks[0].Samples[0].Offset, o.Tracks[1].Samples[0].Offset);
  // The 24 bytes of ftyp and the 8-byte header of mdat come first, so the first sample lies at 32
  // with no filling in between.
  EXPECT_EQ(o.Tracks[0].Samples[0].Offset, 24 + 8);
}

TEST(MovWriter, KeyFrameSnap) {
  // 90 frames of 1/30 s, key frames at samples 0, 30 and 60.
  struct Case {
    const char* Name;
    // Sync numbers count from 1 as in the stss atom, while StartSample and ExpectFirst count from
    // 0. Sync entry 31 is therefore sample 30.
    std::vector<std::uint32_t> Sync;
    int StartSample, ExpectFirst;
  } cases[] = {
      {"start on 47 moves to 30", {1, 31, 61}, 47, 30},
      {"start on 75 moves to 60", {1, 31, 61}, 75, 60},
      {"start on a key frame stays", {1, 31, 61}, 30, 30},
      {"no stss: no move", {}, 47, 47},
      {"no earlier key frame: no move", {51}, 47, 47},
  };
  for (const Case& c : cases) {
    TAvMovie m = MakeAvMovie(90, c.Sync);
    std::string src = WriteTemp("snap.mov", m.Bytes);
    TMOVReader s(src, false);
    ASSERT_EQ(s.DurationMs, 3000) << c.Name;
    // Aiming at the middle keeps rounding from landing on a neighbour. For sample 47, 47.5 / 90 of
    // the track's 90000 units is 47500, inside the sample that runs from 47000 to 48000.
    Extended frac = (c.StartSample + 0.5L) / 90;  // the middle of the sample
    TCut cut = CutOne(src, frac, 1);
    TMOVReader o(cut.Out, false);
    std::string sb = ReadAll(src), ob = ReadAll(cut.Out);
    auto v = Origins(sb, s.Tracks[0], ob, o.Tracks[0]);
    ASSERT_FALSE(v.empty()) << c.Name;
    EXPECT_EQ(v.front(), std::size_t(c.ExpectFirst)) << c.Name;
    // The range ends at 1, so the last of the 90 pictures must be there however far the start
    // moved.
    EXPECT_EQ(v.back(), 89u) << c.Name;
    EXPECT_NEAR(double(cut.Start), c.ExpectFirst / 30.0, 1e-9) << c.Name;  // the first picture's time
    // Audio starts with the sample covering the video's first frame.
    auto a = Origins(sb, s.Tracks[1], ob, o.Tracks[1]);
    ASSERT_FALSE(a.empty());
    // Times are in units of each track's own scale, so both are turned into seconds before they
    // are compared: 30000 units a second for video and 48000 for audio.
    Extended videoStart = Extended(s.Tracks[0].Samples[v.front()].Time) / 30000;
    Extended audioStart = Extended(s.Tracks[1].Samples[a.front()].Time) / 48000;
    EXPECT_LE(audioStart, videoStart + 1e-9L) << c.Name;
    // An audio sample lasts 800 units, 1/60 s. With the check above, the picture's time falls
    // within the first audio sample.
    EXPECT_GT(audioStart + 800 / 48000.0L, videoStart) << c.Name;
    // Each picture must come from the source sample right after the previous one, so none is
    // missing or repeated between the first and the last.
    for (std::size_t k = 1; k < v.size(); ++k) ASSERT_EQ(v[k], v[k - 1] + 1) << c.Name;
  }
}

// Copies video and audio together and each one alone from a movie that also has a timecode track.
TEST(MovWriter, TrackSelection) {
  TAvMovie m = MakeAvMovie(30, {1, 16}, 48000, 1, 2, true);
  std::string src = WriteTemp("sel.mov", m.Bytes);
  struct Case {
    bool Video, Audio;
    std::vector<std::int32_t> Ids;
  } cases[] = {{true, true, {1, 2}}, {true, false, {1}}, {false, true, {2}}};
  for (const Case& c : cases) {
    TCut cut = CutOne(src, 0, 1, c.Video, c.Audio);
    TMOVReader o(cut.Out, false);
    ASSERT_TRUE(o.IsValid());
    std::vector<std::int32_t> ids;
    // Copied tracks keep the ID they had in the source: audio alone gives a file whose single
    // track has ID 2, not 1.
    for (const TMOVTrack& t : o.Tracks) ids.push_back(t.ID);
    EXPECT_EQ(ids, c.Ids);  // the timecode track never comes along
  }
}

// Progress must not depend on the first track being copied, and a cancelled copy must still end in
// a readable file.
TEST(MovWriter, ProgressAndCancelWithoutTrackZero) {
  TAvMovie m = MakeAvMovie(64, {1});
  std::string src = WriteTemp("prog.mov", m.Bytes);
  std::string out = (TempDir() / "prog-out.mov").string();
  TMOVReader r(src, false);
  {
    // Video (track 0) not copied: progress still comes, from the audio.
    TMOVWriter w(out);
    int calls = 0;
    EXPECT_TRUE(w.AddFragment(r, false, 0, 1, [&](Extended, Extended p) { ++calls; EXPECT_LE(p, 1); return true; }, true));
    // The 64 pictures come with 128 audio samples, two to a picture. One call for 16 samples makes
    // 8 calls.
    EXPECT_EQ(calls, 128 / 16);
  }
  {
    // A cancel at the first call leaves a valid output without samples.
    TMOVWriter w(out);
    // A callback that returns false stops the copy, and AddFragment passes this on as its own
    // false return instead of throwing. The headers can still be written afterwards.
    EXPECT_FALSE(w.AddFragment(r, true, 0, 1, [](Extended, Extended) { return false; }, true));
    w.WriteHeaders(r);
  }
  TMOVReader o(out, false);
  ASSERT_TRUE(o.IsValid());
  for (const TMOVTrack& t : o.Tracks) EXPECT_TRUE(t.Samples.empty());
  // With no samples copied, the output has no mdat atom at all, not even an empty one.
  EXPECT_FALSE(HasAtom(ReadAll(out), "mdat"));
}

TEST(MovWriter, TwoFragmentsContinueTracksAndRescale) {
  // Part 2's audio runs at 44100 units per second, the output's at 48000.
  TAvMovie p1 = MakeAvMovie(30, {1, 16}, 48000, 1, 2, false, 1);
  TAvMovie p2 = MakeAvMovie(30, {1, 16}, 44100, 1, 2, false, 7);
  std::string s1 = WriteTemp("p1.mov", p1.Bytes), s2 = WriteTemp("p2.mov", p2.Bytes);
  std::string out = (TempDir() / "two.mov").string();
  {
    TMOVReader r1(s1, false), r2(s2, false);
    TMOVWriter w(out);
    w.AddFragment(r1, true, 0, 1, nullptr, true);
    w.AddFragment(r2, true, 0, 1, nullptr, true);
    // The headers come from part 1, so its time scales are the ones of the output, and the later
    // part's times are converted to them.
    w.WriteHeaders(r1);
  }
  TMOVReader o(out, false), r1(s1, false), r2(s2, false);
  ASSERT_TRUE(o.IsValid());
  ASSERT_EQ(o.Tracks.size(), 2u);
  const TMOVTrack &v = o.Tracks[0], &a = o.Tracks[1];
  EXPECT_EQ(v.TimeScale, 30000);
  EXPECT_EQ(a.TimeScale, 48000);
  EXPECT_EQ(v.Samples.size(), 60u);
  EXPECT_EQ(a.Samples.size(), 120u);
  // 735 units of 44100 become 800 of 48000.
  EXPECT_EQ(a.Samples.back().Duration, 800u);
  // The first audio sample of part 2 starts at 60 * 800 = 48000 units, and its first picture at 30
  // * 1000 = 30000 units. In their own scales both are exactly one second.
  EXPECT_EQ(a.Samples[60].Time, 60 * 800);
  EXPECT_EQ(v.Samples[30].Time, 30 * 1000);
  std::string ob = ReadAll(out), b2 = ReadAll(s2);
  // Output picture 30 must hold the bytes of part 2's first picture, which shows that the joint
  // isn't off by a sample.
  EXPECT_EQ(SampleBytes(ob, v.Samples[30]), SampleBytes(b2, r2.Tracks[0].Samples[0]));
  EXPECT_EQ(v.Samples[30].KeyFrame, true);
  EXPECT_EQ(o.DurationMs, 2000);
}

TEST(MovWriter, LinesUpTracksBeforeALaterPart) {
  // Part 1's audio ends 0.1 s before its video: part 2 must still start both
  // tracks at the same output time.
  TAvMovie p1 = MakeAvMovie(30, {1});
  std::string s1 = WriteTemp("lu1.mov", p1.Bytes);
  std::string s2 = WriteTemp("lu2.mov", MakeAvMovie(30, {1}, 48000, 1, 2, false, 3).Bytes);
  std::string out = (TempDir() / "lineup.mov").string();
  {
    TMOVReader r1(s1, false), r2(s2, false);
    // Drop the last six audio samples of part 1.
    r1.Tracks[1].Samples.resize(r1.Tracks[1].Samples.size() - 6);
    TMOVWriter w(out);
    w.AddFragment(r1, true, 0, 1, nullptr, true);
    w.AddFragment(r2, true, 0, 1, nullptr, true);
    w.WriteHeaders(r1);
  }
  TMOVReader o(out, false);
  ASSERT_EQ(o.Tracks.size(), 2u);
  const TMOVTrack &v = o.Tracks[0], &a = o.Tracks[1];
  ASSERT_EQ(v.Samples.size(), 60u);
  // The 54 samples left of part 1 and the 60 of part 2. The gap is closed by a longer duration,
  // not by added samples.
  ASSERT_EQ(a.Samples.size(), 114u);
  // Compares the first picture and the first audio sample of part 2 in seconds. Both must be at
  // 1.0, although part 1's sound ran for only 0.9 s.
  EXPECT_EQ(Extended(v.Samples[30].Time) / 30000, Extended(a.Samples[54].Time) / 48000);
  // The last audio sample of part 1 takes over the missing time: 800 + 4800 = 5600 units. It
  // starts at 53 * 800 = 42400, so it ends at 48000, which is one second.
  EXPECT_EQ(a.Samples[53].Duration, 800u + 6 * 800);
}

TEST(MovWriter, DifferentSampleDescriptionStopsBeforeThePart) {
  TAvMovie p1 = MakeAvMovie(20, {1});
  TAvMovie p2 = MakeAvMovie(20, {1});
  std::string b2 = p2.Bytes;
  // The new format code is as long as the old one, so the atom sizes and chunk offsets in the file
  // stay right.
  b2.replace(b2.find("avc1"), 4, "hvc1");  // another video format
  std::string s1 = WriteTemp("d1.mov", p1.Bytes), s2 = WriteTemp("d2.mov", b2);
  std::string out = (TempDir() / "desc.mov").string();
  {
    TMOVReader r1(s1, false), r2(s2, false);
    TMOVWriter w(out);
    w.AddFragment(r1, true, 0, 1, nullptr, true);
    // The difference must be found before the first sample of part 2 is copied, as the counts of
    // 20 and 40 below belong to part 1 alone. After the throw the same writer must still accept
    // WriteHeaders.
    EXPECT_THROW(w.AddFragment(r2, true, 0, 1, nullptr, true), EConvertError);
    w.WriteHeaders(r1);
  }
  TMOVReader o(out, false);
  ASSERT_TRUE(o.IsValid());
  EXPECT_EQ(o.Tracks[0].Samples.size(), 20u);
  EXPECT_EQ(o.Tracks[1].Samples.size(), 40u);
}

TEST(MovWriter, ReadErrorInPartTwoKeepsPartOne) {
  TAvMovie p1 = MakeAvMovie(20, {1});
  TAvMovie p2 = MakeAvMovie(20, {1}, 48000, 1, 2, false, 5);
  std::string s1 = WriteTemp("e1.mov", p1.Bytes), s2 = WriteTemp("e2.mov", p2.Bytes);
  std::string out = (TempDir() / "err.mov").string();
  {
    // Both files are opened before the second is shortened, so its full tables are already in
    // memory. The error therefore comes while samples are copied and not while the file is opened.
    TMOVReader r1(s1, false), r2(s2, false);
    // The card goes away under part 2: its file now ends in the middle of the samples.
    ASSERT_EQ(::truncate(s2.c_str(), 2000), 0);
    TMOVWriter w(out);
    w.AddFragment(r1, true, 0, 1, nullptr, true);
    EXPECT_THROW(w.AddFragment(r2, true, 0, 1, nullptr, true), EReadError);
    w.WriteHeaders(r1);
  }
  TMOVReader o(out, false);
  ASSERT_TRUE(o.IsValid());
  // Part 1 whole, part 2 as far as it was copied; every table agrees.
  ASSERT_GE(o.Tracks[0].Samples.size(), 20u);
  // Fewer than 40 pictures shows that the copy really broke off within part 2.
  EXPECT_LT(o.Tracks[0].Samples.size(), 40u);
  for (const TMOVTrack& t : o.Tracks) {
    // Adds up the samples covered by the time table. The size, chunk and record counts must equal
    // it, or a player would pair samples with the wrong times or places after the failed copy.
    std::uint64_t timed = 0;
    for (const TMOVTimeRun& r : t.TimeRuns) timed += r.Count;
    EXPECT_EQ(timed, t.SampleSizes.size());
    EXPECT_EQ(timed, t.ChunkOffsets.size());
    EXPECT_EQ(timed, t.Samples.size());
  }
  std::string ob = ReadAll(out), b1 = ReadAll(s1);
  TMOVReader r1(s1, false);
  // Picture 19 is the last one of part 1, the one closest to the break.
  EXPECT_EQ(SampleBytes(ob, o.Tracks[0].Samples[19]), SampleBytes(b1, r1.Tracks[0].Samples[19]));
}

// The output is a second name for the source file. A comparison of path names would not notice, so
// this needs the identity of the file itself.
TEST(MovWriter, OutputThatIsASourceIsRefused) {
  TAvMovie m = MakeAvMovie(10, {1});
  std::string src = WriteTemp("self.mov", m.Bytes);
  std::string link = (TempDir() / "self-link.mov").string();
  // A link left from an earlier run would make create_hard_link fail, so it is removed first.
  std::filesystem::remove(link);
  std::filesystem::create_hard_link(src, link);
  {
    TMOVReader r(src, false);
    TMOVWriter w(link);
    // The writer doesn't know its sources until AddFragment, so the refusal comes there. Creating
    // the writer must not empty an existing file, or the source would already be lost by then.
    EXPECT_THROW(w.AddFragment(r, true, 0, 1, nullptr, true), EFCreateError);
  }
  EXPECT_EQ(ReadAll(src), m.Bytes);  // unharmed
}

TEST(MovWriter, MdatSplitAndCo64WithLowLimit) {
  TAvMovie m = MakeAvMovie(60, {1, 31});
  std::string src = WriteTemp("big.mov", m.Bytes);
  std::string out = (TempDir() / "split.mov").string();
  std::int64_t mdats = 0;
  {
    TMOVReader r(src, false);
    // The second argument lowers the size limit to 4096 bytes, so a small movie brings about both
    // the split into several mdat atoms and the 64-bit chunk offsets.
    TMOVWriter w(out, 4096);
    w.AddFragment(r, true, 0, 1, nullptr, true);
    w.WriteHeaders(r);
    // Taken while the writer still exists, to be compared with the number of mdat atoms found in
    // the finished file.
    mdats = w.MdatCount;
  }
  std::string ob = ReadAll(out), sb = ReadAll(src);
  EXPECT_GT(mdats, 3);
  EXPECT_TRUE(HasAtom(ob, "co64"));
  EXPECT_FALSE(HasAtom(ob, "stco"));
  // The top level is ftyp, mdat..., moov, each size exact.
  std::size_t p = 0;
  std::vector<std::string> types;
  while (p + 8 <= ob.size()) {
    // Atom sizes are stored with the highest byte first. The casts to unsigned keep bytes above
    // 127 from turning negative before they are shifted.
    std::uint32_t size = (std::uint8_t(ob[p]) << 24) | (std::uint8_t(ob[p + 1]) << 16) | (std::uint8_t(ob[p + 2]) << 8) |
                         std::uint8_t(ob[p + 3]);
    // A size counts its own 8-byte header. Without this check a size of 0 would keep the loop in
    // place forever.
    ASSERT_GE(size, 8u);
    types.push_back(ob.substr(p + 4, 4));
    p += size;
  }
  // Ending exactly at the file size means that the sizes leave no gap and that no atom reaches
  // past the end.
  EXPECT_EQ(p, ob.size());
  EXPECT_EQ(types.front(), "ftyp");
  EXPECT_EQ(types.back(), "moov");
  EXPECT_EQ(std::count(types.begin(), types.end(), "mdat"), mdats);
  TMOVReader o(out, false), s(src, false);
  for (std::size_t t = 0; t < 2; ++t) {
    ASSERT_EQ(o.Tracks[t].Samples.size(), s.Tracks[t].Samples.size());
    for (std::size_t k = 0; k < s.Tracks[t].Samples.size(); ++k)
      ASSERT_EQ(SampleBytes(ob, o.Tracks[t].Samples[k]), SampleBytes(sb, s.Tracks[t].Samples[k]));
  }
}

TEST(MovWriter, LongDurationsUseVersionOneAtoms) {
  // 3 samples of 2^31 units: the track lasts more than 2^32 units.
  TSimpleTrack v;
  // Three times 2^31 is 6442450944, above the 4294967295 that a 32-bit duration field can hold.
  v.Scale = 90000, v.Delta = 0x80000000u, v.Sizes = {10, 10, 10}, v.Offsets = {0, 10, 20}, v.Sync = {1};
  std::string src = WriteTemp("long.mov", SimpleMovie({v}, Zeros(30), 90000));
  TCut c = CutOne(src, 0, 1);
  TMOVReader o(c.Out, false);
  ASSERT_TRUE(o.IsValid());
  EXPECT_EQ(o.Tracks[0].Duration, 3ll * 0x80000000ll);
  // In whole milliseconds this is 6442450944 * 1000 / 90000 = 71582788, with the fraction cut off.
  // The factors are 64-bit, so the product doesn't overflow.
  EXPECT_EQ(o.Tracks[0].DurationMs, 3ll * 0x80000000ll * 1000 / 90000);
  EXPECT_EQ(o.DurationMs, 3ll * 0x80000000ll * 1000 / 90000);
}

TEST(MovWriter, CompositionOffsetsAndEditListCarried) {
  TSimpleTrack v;
  v.Scale = 30, v.Delta = 1, v.Sizes = {11, 12, 13, 14, 15, 16}, v.Offsets = {0, 11, 23, 36, 50, 65}, v.Sync = {1, 4};
  // Each pair is a sample count and an offset, so the six samples carry the offsets 2, 5, 0, 2, 5,
  // 0.
  v.ExtraStbl = Ctts({{1, 2}, {1, 5}, {1, 0}, {1, 2}, {1, 5}, {1, 0}});
  std::string data;
  // The six sizes add up to 81 bytes, and each byte holds its own position.
  for (int i = 0; i < 81; ++i) data += char(i);
  std::string src = WriteTemp("ctts.mov", SimpleMovie({v}, data));
  // The time 0.6 * 6 = 3.6 lies in sample 3, or in sample 4 once rounded. Either way the start
  // ends up on sample 3, as sync entry 4 counts from 1.
  TCut c = CutOne(src, 0.6L, 1);  // from sample 3, a key frame
  TMOVReader o(c.Out, false);
  ASSERT_EQ(o.Tracks[0].Samples.size(), 3u);
  EXPECT_EQ(o.Tracks[0].Samples[0].CompOffset, 2);
  EXPECT_EQ(o.Tracks[0].Samples[1].CompOffset, 5);
  EXPECT_EQ(o.Tracks[0].Samples[2].CompOffset, 0);
  std::string ob = ReadAll(c.Out);
  EXPECT_TRUE(HasAtom(ob, "ctts"));
  // The position found is that of the type letters. The entry count follows 8 bytes later, after
  // version and flags, and the media time 16 bytes later, after the segment duration.
  std::size_t e = ob.find("elst");
  ASSERT_NE(e, std::string::npos);
  EXPECT_EQ(ob.substr(e + 8, 4), U32(1));
  EXPECT_EQ(ob.substr(e + 16, 4), U32(2));  // media time: the first picture's offset
}

TEST(MovWriter, PcmIsCopiedAsChunks) {
  // 3 minutes of 32 kHz mono PCM: the moov stays small.
  const std::uint32_t frames = 32000 * 180, perChunk = 16000;
  TSimpleTrack dummy;
  std::vector<std::uint64_t> chunks;
  std::string data(std::size_t(frames) * 2, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31 >> 3);
  // A chunk is 16000 samples of 2 bytes, so chunk c begins at 32 + c * 32000. The 32 bytes in
  // front are ftyp and the header of mdat.
  for (std::uint32_t c = 0; c < frames / perChunk; ++c) chunks.push_back(32 + std::uint64_t(c) * perChunk * 2);
  std::string stbl = Stsd("sowt", true) + Stts({{frames, 1}}) + Stsc({{1, perChunk}}) + StszConst(2, frames) + Stco(chunks);
  std::string bytes = Ftyp() + Atom("mdat", data) +
                      Atom("moov", Mvhd(1000, 180000) +
                                       Trak(Tkhd(1, 180 * 32000, 0, 0), Mdhd(32000, frames), Hdlr("soun"), stbl));
  std::string src = WriteTemp("pcm3min.mov", bytes);
  std::int64_t moov = 0;
  std::string out = (TempDir() / "pcm-out.mov").string();
  {
    TMOVReader r(src, false);
    TMOVWriter w(out);
    w.AddFragment(r, true, 0, 1, nullptr, true);
    w.WriteHeaders(r);
    // Must be read before the writer goes out of scope.
    moov = w.MoovBytes;
  }
  EXPECT_LT(moov, 200000);
  TMOVReader o(out, false);
  ASSERT_EQ(o.Tracks.size(), 1u);
  // SampleCount counts single PCM samples, while Samples holds the reader's records. The loop
  // below compares the bytes of the first record, of number 100 and of the last.
  EXPECT_EQ(o.Tracks[0].SampleCount, frames);
  EXPECT_EQ(o.Tracks[0].Duration, frames);
  EXPECT_EQ(o.Tracks[0].ConstantSize, 2u);
  std::string ob = ReadAll(out);
  TMOVReader s(src, false);
  ASSERT_EQ(o.Tracks[0].Samples.size(), s.Tracks[0].Samples.size());
  for (std::size_t k : {std::size_t(0), std::size_t(100), o.Tracks[0].Samples.size() - 1})
    EXPECT_EQ(SampleBytes(ob, o.Tracks[0].Samples[k]), SampleBytes(bytes, s.Tracks[0].Samples[k]));
  // The two files hold over 11 MB of sound each, so they are deleted at once.
  std::filesystem::remove(src);
  std::filesystem::remove(out);
}

TEST(MovWriter, SampleAtBoundaries) {
  TMOVTrack t;
  t.Duration = 4;
  // Four samples of one unit each, so sample k covers the time from k up to k + 1.
  for (int k = 0; k < 4; ++k) {
    TMOVSample s;
    s.Time = k;
    s.Duration = 1;
    t.Samples.push_back(s);
  }
  // Round(F x 4), halves to even, then the sample covering that time.
  struct Case {
    Extended F;
    int Expect;
  } cases[] = {{0, 0}, {-1, 0}, {0.125L, 0}, {0.25L, 1}, {0.375L, 2}, {0.625L, 2}, {0.75L, 3}, {1, 3}, {2, 3}};
  // For example, 0.375 * 4 = 1.5 rounds up to 2, while 0.625 * 4 = 2.5 rounds down to 2. Fractions
  // below 0 give the first sample. A fraction of 1 gives time 4, past the last sample, and is held
  // at sample 3.
  for (const Case& c : cases) EXPECT_EQ(SampleAt(t, c.F), c.Expect) << double(c.F);
}

TEST(MovWriter, TrackAtomsOutsideATrakAreDropped) {
  // A template whose moov also holds a stray mdia/minf/stbl outside any trak
  // (found by fuzzing): the rewrite keeps only the real tracks.
  TAvMovie m = MakeAvMovie(10, {1});
  std::string stray = Atom("mdia", Atom("hdlr", Zeros(24)) + Atom("minf", Atom("stbl", ""))) + Atom("dinf", "");
  std::string b = m.Bytes;
  // The four bytes before the type letters are the size field, where the atom begins. The last
  // match is taken because moov stands at the end of the file.
  std::size_t moov = b.rfind("moov") - 4;
  // Takes the old content without its 8-byte header. Atom() then writes a new header whose size
  // includes the stray atoms, so the reader sees them inside moov.
  std::string body = b.substr(moov + 8) + stray;
  b = b.substr(0, moov) + Atom("moov", body);
  std::string src = WriteTemp("stray-tpl.mov", b);
  TCut c = CutOne(src, 0, 1);
  TMOVReader o(c.Out, false);
  ASSERT_TRUE(o.IsValid());
  ASSERT_EQ(o.Tracks.size(), 2u);
  EXPECT_EQ(o.Tracks[0].Samples.size(), 10u);
}

TEST(MovWriter, OutputThatIsAFolderRaises) {
  // The constructor itself must throw here, unlike for an output that is a source, which is
  // refused at AddFragment.
  EXPECT_THROW(TMOVWriter w(TempDir().string()), EFCreateError);
}
