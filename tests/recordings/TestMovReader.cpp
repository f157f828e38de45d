// The MOV reader on files laid out atom by atom.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "MovBuilder.h"
#include "TestData.h"
#include "foundation/UnitUtils.h"
#include "recordings/UnitMOV.h"

using namespace kamvor;
using namespace movtest;

namespace {

// A movie with one video track of three 10-byte samples in one chunk.
std::string TinyMoov(const std::string& extraTrak = "") {
  // The chunk offset 32 is the 24-byte ftyp plus the 8-byte mdat header, so it fits files that
  // begin with those two. The track lasts 30/100 s = 300 ms but the movie header says 2000 ms,
  // which lets a test tell the two apart.
  std::string stbl = Stsd("avc1") + Stts({{3, 10}}) + Stsc({{1, 3}}) + StszConst(10, 3) + Stco({32});
  return Atom("moov", Mvhd(1000, 2000) + Trak(Tkhd(1, 30, 640, 480), Mdhd(100, 30), Hdlr("vide"), stbl, extraTrak));
}

}  // namespace

// Each case puts the same few atoms in another order or gives one a false size. The walk can only
// step from atom to atom by their sizes, so a wrong size decides whether moov is reached at all.
TEST(MovReaderLayout, TopLevelCases) {
  const std::string data = Zeros(30);
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Valid;
  } cases[] = {
      {"ftyp first", Ftyp() + Atom("mdat", data) + TinyMoov(), true},
      {"moov first, no ftyp at 4", TinyMoov() + Ftyp(), false},
      {"mdat first", Atom("mdat", data) + Ftyp() + TinyMoov(), false},
      {"64-bit mdat size is followed", Ftyp() + Atom64("mdat", data) + TinyMoov(), true},
      {"size-0 mdat runs to the end, hiding what follows", Ftyp() + AtomSized(0, "mdat", data) + TinyMoov(), false},
      {"size-0 moov as last atom", Ftyp() + Atom("mdat", data) + [] {
         // Replaces the four size bytes with 0, which stands for "up to the end of the file". It
         // works here because this moov is the last atom.
         std::string m = TinyMoov();
         return U32(0) + m.substr(4);
       }(),
       true},
      {"size below 8 stops the walk", Ftyp() + AtomSized(5, "free", "") + TinyMoov(), false},
      {"atom past the end of the file", Ftyp() + AtomSized(1000000, "mdat", data) + TinyMoov(), false},
      {"empty file", "", false},
  };
  for (const Case& c : cases) {
    std::string path = WriteTemp("layout.mov", c.Bytes);
    TMOVReader r(path, true);
    EXPECT_EQ(r.IsValid(), c.Valid) << c.Name;
    if (c.Valid) {
      // 2000 comes from mvhd; the track alone would give 300.
      EXPECT_EQ(r.DurationMs, 2000) << c.Name;
      ASSERT_EQ(r.Tracks.size(), 1u) << c.Name;
      // Also holds for the moov with size 0 in its header, so the reader has to report the length
      // it worked out, not the stored number.
      EXPECT_GT(r.MoovSize, 0) << c.Name;
    }
  }
}

TEST(MovReaderLayout, OverrunningChildEndsOnlyItsLevel) {
  // Inside moov, after the trak, a child claims more than moov holds: the moov
  // walk ends there, the trak read before it stays, and a second top-level
  // atom after moov is still visited (here a free atom, harmless).
  std::string moov = TinyMoov();
  // substr(8) drops the old size and name, because Atom below wraps the longer content in a new
  // moov header with the right size. Only the udta size is false: 5000 claimed, 8 bytes of data
  // present.
  std::string inner = moov.substr(8) + AtomSized(5000, "udta", Zeros(8));
  std::string bytes = Ftyp() + Atom("mdat", Zeros(30)) + Atom("moov", inner) + Atom("free", Zeros(4));
  TMOVReader r(WriteTemp("overrun.mov", bytes), false);
  ASSERT_TRUE(r.IsValid());
  ASSERT_EQ(r.Tracks.size(), 1u);
  EXPECT_EQ(r.Tracks[0].SampleCount, 3u);
  // 24 bytes of ftyp, then an mdat of 8 + 30 = 38.
  EXPECT_EQ(r.MoovOffset, 24 + 38);
}

TEST(MovReaderLayout, MoovBehindThreeGigabyteMdat) {
  // A sparse file: the mdat's 32-bit size is above 2^31, so it must be read unsigned.
  const std::uint32_t mdatSize = 3000000000u;
  // Must name the file that WriteTemp creates below, since truncate and fopen work on it directly.
  std::string path = (TempDir() / "sparse.mov").string();
  std::string head = Ftyp() + U32(mdatSize) + "mdat";
  std::string moov = TinyMoov();
  WriteTemp("sparse.mov", head);
  // Extends the 32 bytes written so far to the exact end of the mdat. Read as a signed 32-bit
  // number its size would be -1294967296, and the walk would never get to the moov.
  ASSERT_EQ(::truncate(path.c_str(), 24 + std::int64_t(mdatSize)), 0);
  {
    // Mode "r+b" keeps the extended file; "wb" would empty it and lose the ftyp and the mdat
    // header.
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::fseeko(f, 24 + std::int64_t(mdatSize), SEEK_SET), 0);
    std::fwrite(moov.data(), 1, moov.size(), f);
    std::fclose(f);
  }
  TMOVReader r(path, true);
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.MoovOffset, 24 + std::int64_t(mdatSize));
  std::filesystem::remove(path);
}

// The stray trak is complete and has ID 9, the one in moov has ID 1. Checking the ID as well as
// the count shows which of the two was taken.
TEST(MovReaderLayout, TrakOutsideMoovAddsNoTrack) {
  std::string stray = Atom("udta", Trak(Tkhd(9, 1, 1, 1), Mdhd(1, 1), Hdlr("vide"), Stsd("avc1")));
  std::string bytes = Ftyp() + stray + TinyMoov();
  TMOVReader r(WriteTemp("stray.mov", bytes), true);
  ASSERT_TRUE(r.IsValid());
  ASSERT_EQ(r.Tracks.size(), 1u);
  EXPECT_EQ(r.Tracks[0].ID, 1);
}

// Both moov atoms are equal, so a reader that merged them would show two tracks instead of one.
TEST(MovReaderLayout, SecondMoovIsIgnored) {
  std::string bytes = Ftyp() + Atom("mdat", Zeros(30)) + TinyMoov() + TinyMoov();
  TMOVReader r(WriteTemp("twomoov.mov", bytes), false);
  ASSERT_TRUE(r.IsValid());
  EXPECT_EQ(r.Tracks.size(), 1u);
}

// Each row changes one header detail and lists the values expected from it. The movie duration is
// the longer of mvhd and track: 500 ms against 1200/600 s gives 2000, while in the mvhd v1 row
// 7000000000 beats the track's 1000.
TEST(MovReaderHeaders, FieldCases) {
  auto movie = [](const std::string& trak, const std::string& mvhd = Mvhd(1000, 500)) {
    return Ftyp() + Atom("moov", mvhd + trak);
  };
  auto trak = [](const std::string& tkhd, const std::string& mdhd, const std::string& extra = "",
                 const std::string& code = "avc1", const std::string& handler = "vide") {
    return Trak(tkhd, mdhd, Hdlr(handler), Stsd(code), extra);
  };
  // Width and height are 16.16 fixed-point numbers, so the whole pixels go into the upper 16 bits.
  auto enof = [](std::uint32_t w, std::uint32_t h) {
    return Atom("tapt", Atom("enof", Full(0, U32(w << 16) + U32(h << 16))));
  };
  struct Case {
    const char* Name;
    std::string Bytes;
    // Scale is the mdhd time scale in units per second. It is 1 when the mdhd version is not
    // understood.
    std::int32_t W, H, Scale;
    // Duration is in track units, the other two are milliseconds rounded down: 5000000000 / 90000
    // s gives 55555555. With the unread mdhd v2, Duration keeps the 77 from tkhd and DurationMs
    // stays 0, so MovieMs falls back to the 500 of mvhd.
    std::int64_t Duration, DurationMs, MovieMs;
    // 1 is video, 2 is audio, 0 is neither. A known code decides by itself, as "png " does with
    // the handler "xxxx"; for an unknown one such as "apcn" or "opus" the handler decides.
    std::uint8_t Kind;
    // The four-character code in upper case, with a trailing blank kept.
    const char* Codec;
  } cases[] = {
      {"tkhd v0 and mdhd v0", movie(trak(Tkhd(1, 77, 1440, 1080), Mdhd(600, 1200))), 1440, 1080, 600, 1200, 2000,
       2000, 1, "AVC1"},
      {"enof overrides tkhd", movie(trak(Tkhd(1, 77, 1440, 1080), Mdhd(600, 1200), enof(1920, 1080))), 1920, 1080,
       600, 1200, 2000, 2000, 1, "AVC1"},
      {"enof 9000 wide ignored", movie(trak(Tkhd(1, 77, 1440, 1080), Mdhd(600, 1200), enof(9000, 1080))), 1440,
       1080, 600, 1200, 2000, 2000, 1, "AVC1"},
      {"mdhd v2 keeps defaults", movie(trak(Tkhd(1, 77, 320, 240), Mdhd(600, 1200, 2))), 320, 240, 1, 77, 0, 500, 1,
       "AVC1"},
      {"tkhd v1 and mdhd v1", movie(trak(Tkhd(1, 5000000000ull, 320, 240, 1), Mdhd(90000, 5000000000ull, 1))), 320,
       240, 90000, 5000000000ll, 55555555, 55555555, 1, "AVC1"},
      {"mvhd v1", movie(trak(Tkhd(1, 1, 8, 8), Mdhd(10, 10)), Mvhd(1000, 7000000000ull, 1)), 8, 8, 10, 10, 1000,
       7000000000ll, 1, "AVC1"},
      {"mp4a is audio", movie(trak(Tkhd(1, 1, 0, 0), Mdhd(48000, 48000), "", "mp4a", "soun")), 0, 0, 48000, 48000,
       1000, 1000, 2, "MP4A"},
      {"tmcd is neither", movie(trak(Tkhd(1, 1, 0, 0), Mdhd(30, 30), "", "tmcd", "tmcd")), 0, 0, 30, 30, 1000, 1000,
       0, "TMCD"},
      {"hvc1 is video", movie(trak(Tkhd(1, 1, 3840, 2160), Mdhd(30, 30), "", "hvc1", "vide")), 3840, 2160, 30, 30,
       1000, 1000, 1, "HVC1"},
      {"unknown code, video handler", movie(trak(Tkhd(1, 1, 64, 64), Mdhd(30, 30), "", "apcn", "vide")), 64, 64, 30,
       30, 1000, 1000, 1, "APCN"},
      {"unknown code, sound handler", movie(trak(Tkhd(1, 1, 0, 0), Mdhd(30, 30), "", "opus", "soun")), 0, 0, 30, 30,
       1000, 1000, 2, "OPUS"},
      {"PNG with a blank", movie(trak(Tkhd(1, 1, 64, 64), Mdhd(30, 30), "", "png ", "xxxx")), 64, 64, 30, 30, 1000,
       1000, 1, "PNG "},
  };
  for (const Case& c : cases) {
    // The header fields must not depend on whether the sample tables are read too.
    for (bool headerOnly : {true, false}) {
      TMOVReader r(WriteTemp("hdr.mov", c.Bytes), headerOnly);
      ASSERT_TRUE(r.IsValid()) << c.Name;
      ASSERT_EQ(r.Tracks.size(), 1u) << c.Name;
      const TMOVTrack& t = r.Tracks[0];
      EXPECT_EQ(t.Width, c.W) << c.Name;
      EXPECT_EQ(t.Height, c.H) << c.Name;
      EXPECT_EQ(t.TimeScale, c.Scale) << c.Name;
      EXPECT_EQ(t.Duration, c.Duration) << c.Name;
      EXPECT_EQ(t.DurationMs, c.DurationMs) << c.Name;
      EXPECT_EQ(r.DurationMs, c.MovieMs) << c.Name;
      EXPECT_EQ(t.Kind, c.Kind) << c.Name;
      EXPECT_EQ(t.Codec, c.Codec) << c.Name;
      // Starting at -1 shows that GetPictureSize really stores a width, also the 0 it gives when
      // the movie has no video track.
      std::int32_t w = -1, h = -1;
      r.GetPictureSize(w, h);
      EXPECT_EQ(w, c.Kind == 1 ? c.W : 0) << c.Name;
    }
  }
}

TEST(MovReaderHeaders, ShortAtomsTakeNothingFromTheNext) {
  // A tkhd cut short: the ID it holds is read, the picture size is not taken
  // from the atom that follows.
  std::string tkhd = Tkhd(4, 10, 640, 480);
  // Skips the 8-byte header and keeps 24 bytes of content: version and flags, two times, the ID, a
  // reserved field and the duration. Atom writes a size that matches the shorter content, so the
  // atom itself is well formed.
  std::string shortTkhd = Atom("tkhd", tkhd.substr(8, 24));
  std::string bytes = Ftyp() + Atom("moov", Mvhd(1000, 10) + Atom("trak", shortTkhd + Atom("free", Zeros(80))));
  TMOVReader r(WriteTemp("short.mov", bytes), true);
  ASSERT_EQ(r.Tracks.size(), 1u);
  EXPECT_EQ(r.Tracks[0].ID, 4);
  EXPECT_EQ(r.Tracks[0].Width, 0);
}

TEST(MovReaderHeaders, CreationTimes) {
  // 0, 1 and the highest 32-bit value count as "no date" and give 0, not a day in 1904 or 2040.
  EXPECT_EQ(QtTimeToDateTime(0), 0);
  EXPECT_EQ(QtTimeToDateTime(1), 0);
  EXPECT_EQ(QtTimeToDateTime(4294967295u), 0);
  // The format counts seconds from 1 January 1904, so 86400 is one day later.
  EXPECT_DOUBLE_EQ(QtTimeToDateTime(86400), EncodeDateTime(1904, 1, 2));
  // The earliest positive time of movie and tracks wins.
  std::string bytes = Ftyp() + Atom("moov", Mvhd(1000, 10, 0, 200000) +
                                                Trak(Tkhd(1, 1, 1, 1, 0, 100000), Mdhd(1, 1), Hdlr("vide"), Stsd("avc1")) +
                                                Trak(Tkhd(2, 1, 1, 1, 0, 0), Mdhd(1, 1), Hdlr("vide"), Stsd("avc1")));
  TMOVReader r(WriteTemp("created.mov", bytes), true);
  // The movie has 200000 and the tracks 100000 and 0. A plain minimum would pick the 0, which
  // means that no time was set.
  EXPECT_DOUBLE_EQ(r.Created, QtTimeToDateTime(100000));
}

namespace {
// The mdat comes before the moov, so its data begins at 24 + 8 = 32 whatever the tables hold. That
// is why the chunk offsets in these tests start at 32. dataBytes should cover the samples, as the
// reader drops those beyond the end of the file.
std::string TableMovie(const std::string& stbl, std::size_t dataBytes, const std::string& code = "avc1",
                       const std::string& handler = "vide") {
  return Ftyp() + Atom("mdat", Zeros(dataBytes)) +
         Atom("moov", Mvhd(1000, 1000) + Trak(Tkhd(1, 100, 8, 8), Mdhd(1000, 100), Hdlr(handler), stbl));
}
}  // namespace

TEST(MovReaderTables, ChunkRunsPlaceSamples) {
  // Runs (1: 10) and (5: 3): samples 0-39 in chunks 0-3, then 3 per chunk.
  std::vector<std::uint64_t> chunks;
  // Chunks lie 1000 bytes apart although a full one holds only 10 * 5 = 50 bytes, so a sample put
  // in the wrong chunk is off by thousands.
  for (int c = 0; c < 7; ++c) chunks.push_back(32 + 1000 * c);
  std::vector<std::uint32_t> sizes(49, 5);
  std::string stbl = Stsd("avc1") + Stts({{20, 2}, {29, 3}}) + Stsc({{1, 10}, {5, 3}}) + Stsz(sizes) + Stco(chunks);
  TMOVReader r(WriteTemp("runs.mov", TableMovie(stbl, 7000)), false);
  ASSERT_EQ(r.Tracks.size(), 1u);
  const auto& s = r.Tracks[0].Samples;
  ASSERT_EQ(s.size(), 49u);
  EXPECT_EQ(s[0].Offset, 32);
  EXPECT_EQ(s[9].Offset, 32 + 45);
  EXPECT_EQ(s[10].Offset, 1032);
  // Sample 39 is the tenth in chunk 3: 32 + 3 * 1000 + 9 * 5. The next one opens chunk 4, where
  // the run of 3 samples per chunk begins.
  EXPECT_EQ(s[39].Offset, 3032 + 45);
  EXPECT_EQ(s[40].Offset, 4032);
  EXPECT_EQ(s[42].Offset, 4032 + 10);
  EXPECT_EQ(s[43].Offset, 5032);
  EXPECT_EQ(s[48].Offset, 6032 + 10);
  // Two time runs accumulate.
  EXPECT_EQ(s[19].Time, 38);
  // Twenty samples of 2 units end at 40, and from here each step is 3, so sample 21 is at 43.
  EXPECT_EQ(s[20].Time, 40);
  EXPECT_EQ(s[21].Time, 43);
  EXPECT_EQ(s[20].Duration, 3u);
  for (const auto& x : s) EXPECT_FALSE(x.KeyFrame);  // no stss: nothing marked
}

TEST(MovReaderTables, SyncSamplesAndCompositionOffsets) {
  std::vector<std::uint32_t> sizes(6, 4);
  // Sync sample numbers count from 1, so 1 and 4 mark s[0] and s[3]. The ctts pairs are run
  // lengths with offsets: one sample with 20, two with 0, three with 10.
  std::string stbl = Stsd("avc1") + Stts({{6, 10}}) + Stss({0, 1, 4, 7}) + Ctts({{1, 20}, {2, 0}, {3, 10}}) +
                     Stsc({{1, 6}}) + Stsz(sizes) + Stco({32});
  TMOVReader r(WriteTemp("sync.mov", TableMovie(stbl, 100)), false);
  const auto& s = r.Tracks[0].Samples;
  ASSERT_EQ(s.size(), 6u);
  std::vector<bool> keys;
  for (const auto& x : s) keys.push_back(x.KeyFrame);
  EXPECT_EQ(keys, (std::vector<bool>{true, false, false, true, false, false}));  // 0 and 7 mark nothing
  EXPECT_EQ(s[0].CompOffset, 20);
  EXPECT_EQ(s[1].CompOffset, 0);
  EXPECT_EQ(s[5].CompOffset, 10);
  // Tells a track that lists its key frames from one without an stss atom, where no sample is
  // marked either.
  EXPECT_TRUE(r.Tracks[0].HasSyncTable);
}

TEST(MovReaderTables, LastChunkOffsetTableWins) {
  std::vector<std::uint32_t> sizes(2, 4);
  // The two tables hold different offsets, so the result shows which was used. Appending the
  // second to the first would place the samples at 32 and 36.
  std::string stbl = Stsd("avc1") + Stts({{2, 1}}) + Stsc({{1, 1}}) + Stsz(sizes) + Stco({32, 36}) + Co64({40, 44});
  TMOVReader r(WriteTemp("co64.mov", TableMovie(stbl, 100)), false);
  ASSERT_EQ(r.Tracks[0].Samples.size(), 2u);
  EXPECT_EQ(r.Tracks[0].Samples[0].Offset, 40);
  EXPECT_EQ(r.Tracks[0].Samples[1].Offset, 44);
}

TEST(MovReaderTables, ConstantSizeAudioStaysAtChunkLevel) {
  // 4 s of 32 kHz mono PCM in chunks of 4000 frames: records of at most 1024
  // frames, not 128000 records.
  std::vector<std::uint64_t> chunks;
  for (int c = 0; c < 32; ++c) chunks.push_back(32 + 8000ull * c);
  std::string stbl = Stsd("sowt", true) + Stts({{128000, 1}}) + Stsc({{1, 4000}}) + StszConst(2, 128000) + Stco(chunks);
  TMOVReader r(WriteTemp("pcm.mov", TableMovie(stbl, 256000, "sowt", "soun")), false);
  const TMOVTrack& t = r.Tracks[0];
  EXPECT_EQ(t.Kind, 2);
  // SampleCount still counts frames, although Samples holds only 128 records; the Count fields add
  // up to it.
  EXPECT_EQ(t.SampleCount, 128000u);
  ASSERT_EQ(t.Samples.size(), 32u * 4);  // 1024 + 1024 + 1024 + 928 per chunk
  EXPECT_EQ(t.Samples[0].Count, 1024u);
  EXPECT_EQ(t.Samples[0].Size, 2048u);
  EXPECT_EQ(t.Samples[3].Count, 928u);
  EXPECT_EQ(t.Samples[3].Offset, 32 + 3 * 2048);
  // Records do not run across a chunk border: the fourth one stops at 928 frames, and the next
  // starts at 32 + 8000 with time 4000.
  EXPECT_EQ(t.Samples[4].Offset, 8032);
  EXPECT_EQ(t.Samples[4].Time, 4000);

  // An older file saying size 1 for 16-bit stereo: a frame takes 4 bytes.
  std::string stbl1 = Stsd("twos", true, 2, 16) + Stts({{2000, 1}}) + Stsc({{1, 2000}}) + StszConst(1, 2000) + Stco({32});
  TMOVReader r1(WriteTemp("pcm1.mov", TableMovie(stbl1, 8000, "twos", "soun")), false);
  ASSERT_EQ(r1.Tracks[0].Samples.size(), 2u);
  EXPECT_EQ(r1.Tracks[0].Samples[0].Size, 4096u);
  EXPECT_EQ(r1.Tracks[0].Samples[1].Offset, 32 + 4096);
}

// A damaged table must shorten the sample list and not reject the movie. What remains is what the
// tables agree on: with 3 samples per chunk and two chunk offsets, 6 of 10 samples can be placed.
TEST(MovReaderTables, MalformedTablesKeepAConsistentPrefix) {
  std::vector<std::uint32_t> sizes10(10, 4);
  struct Case {
    const char* Name;
    std::string Stbl;
    // The number of samples kept. In the row with huge entry counts it is 2, because the stsz atom
    // has room for only two sizes, whatever its count field says.
    std::size_t Samples;
  } cases[] = {
      {"stts describes more samples than stsz lists", Stsd("avc1") + Stts({{50, 1}}) + Stsc({{1, 10}}) + Stsz(sizes10) + Stco({32}), 10},
      {"more chunks needed than stco holds", Stsd("avc1") + Stts({{10, 1}}) + Stsc({{1, 3}}) + Stsz(sizes10) + Stco({32, 50}), 6},
      {"zero samples per chunk ignored", Stsd("avc1") + Stts({{10, 1}}) + Stsc({{1, 0}, {1, 10}}) + Stsz(sizes10) + Stco({32}), 10},
      {"first chunk not increasing ignored", Stsd("avc1") + Stts({{10, 1}}) + Stsc({{1, 5}, {1, 1}, {2, 5}}) + Stsz(sizes10) + Stco({32, 52}), 10},
      {"only zero-sample runs", Stsd("avc1") + Stts({{10, 1}}) + Stsc({{1, 0}}) + Stsz(sizes10) + Stco({32}), 0},
      {"first chunk far out of range", Stsd("avc1") + Stts({{10, 1}}) + Stsc({{16777217, 10}}) + Stsz(sizes10) + Stco({32}), 10},
      {"samples past the end of the file dropped", Stsd("avc1") + Stts({{10, 1}}) + Stsc({{1, 10}}) + Stsz(sizes10) + Stco({0xFFFFFF00u}), 0},
      {"huge entry counts bounded by the atom",
       Stsd("avc1") + Atom("stts", Full(0, U32(0xFFFFFFFF) + U32(10) + U32(1))) +
           Atom("stsc", Full(0, U32(0x40000000) + U32(1) + U32(10) + U32(1))) +
           Atom("stsz", Full(0, U32(0) + U32(0xFFFFFFFF) + U32(4) + U32(4))) + Atom("stco", Full(0, U32(0x7FFFFFFF) + U32(32))),
       2},
      {"counts summing past 32 bits, constant size",
       Stsd("avc1") + Stts({{0xFFFFFFFF, 1}, {0xFFFFFFFF, 1}}) + Stsc({{1, 0xFFFFFFFF}}) + StszConst(1, 0) + Stco({32}), 0},
      {"truncated table atoms", Stsd("avc1") + Atom("stts", Full(0, U32(3))) + Atom("stsz", Full(0, U32(0))) + Stsc({{1, 1}}) + Stco({32}), 0},
      {"no tables at all", Stsd("avc1"), 0},
  };
  for (const Case& c : cases) {
    // Kept in a variable because the size of the whole file is the limit checked below. The moov
    // follows the 64 data bytes, so this limit lies beyond the end of the mdat.
    const std::string bytes = TableMovie(c.Stbl, 64);
    TMOVReader r(WriteTemp("bad.mov", bytes), false);
    ASSERT_TRUE(r.IsValid()) << c.Name;
    ASSERT_EQ(r.Tracks.size(), 1u) << c.Name;
    // Adds up Count and not the number of records, since one record may stand for several samples.
    std::uint64_t n = 0;
    for (const auto& s : r.Tracks[0].Samples) {
      EXPECT_LE(s.Offset + s.Size, std::int64_t(bytes.size())) << c.Name;
      n += s.Count;
    }
    // SampleCount has to match the samples really kept, not the number a damaged header claims.
    EXPECT_EQ(r.Tracks[0].SampleCount, n) << c.Name;
    EXPECT_EQ(n, c.Samples) << c.Name;
  }
}

TEST(MovReaderRobustness, RealFilesFromOtherPrograms) {
  KAMVOR_NEED_TESTDATA("mov");
  const std::filesystem::path dir = kamvor::test::TestDataDir() / "mov";
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    for (bool headerOnly : {true, false}) {
      // Validity is not asserted here, so a file may be refused. What counts is that reading it
      // ends normally and yields no sample beyond the end of the file.
      TMOVReader r(e.path().string(), headerOnly);
      for (const TMOVTrack& t : r.Tracks)
        for (const TMOVSample& s : t.Samples) ASSERT_LE(s.Offset + s.Size, std::int64_t(e.file_size())) << e.path();
    }
    ++files;
  }
  // Without this an empty folder would pass with nothing checked.
  EXPECT_GE(files, 10);
  TMOVReader frag((dir / "go-mp4_sample_fragmented.mp4").string(), false);
  EXPECT_TRUE(frag.Fragmented);
}

TEST(MovReaderRobustness, SeededMutations) {
  // A few thousand byte-flipped copies of a small movie; under the sanitizers
  // any overrun or overflow aborts the test.
  TAvMovie m = MakeAvMovie(12, {1, 5, 9});
  // The fixed seed gives the same mutants in each run, so a failure can be repeated. The numbers
  // are used directly with %, because the standard fixes the output of mt19937 but not that of its
  // distributions.
  std::mt19937 rng(20240601);
  const std::string path = (TempDir() / "mutant.mov").string();
  // The name comes after the 4-byte size, so this steps back to the start of the atom.
  const std::size_t moovStart = m.Bytes.rfind("moov") - 4;
  int valid = 0;
  for (int i = 0; i < 3000; ++i) {
    // A fresh copy each round, so damage does not add up from one mutant to the next.
    std::string b = m.Bytes;
    int flips = 1 + int(rng() % 6);
    for (int k = 0; k < flips; ++k) {
      // Mostly in the moov, where the tables are.
      std::size_t at = (rng() % 4) ? moovStart + rng() % (b.size() - moovStart) : rng() % b.size();
      // Random byte, 0xFF, 0 or a single flipped bit. 0xFF in a high byte makes sizes and counts
      // huge, and 0 clears them.
      switch (rng() % 4) {
        case 0: b[at] = char(rng()); break;
        case 1: b[at] = char(0xFF); break;
        case 2: b[at] = 0; break;
        default: b[at] ^= char(1u << (rng() % 8)); break;
      }
    }
    // About one mutant in ten is also cut to a random length, possibly to nothing. The check below
    // uses this new length, so samples in the lost part must be gone.
    if (rng() % 10 == 0) b.resize(rng() % b.size());
    WriteTemp("mutant.mov", b);
    TMOVReader r(path, rng() % 5 == 0);
    valid += r.IsValid();
    for (const TMOVTrack& t : r.Tracks)
      for (const TMOVSample& s : t.Samples) ASSERT_LE(s.Offset + s.Size, std::int64_t(b.size()));
  }
  // Makes sure that enough mutants get past the top-level checks; if nearly all were refused, the
  // loop would hardly test the table code.
  EXPECT_GT(valid, 100);
}

// A folder is a case of its own, as on Linux it can be opened for reading and fails only at the
// read. Both paths must end in an invalid reader with a text in Problem, not in an exception.
TEST(MovReaderRobustness, FolderOrMissingFileIsInvalid) {
  for (const std::string& path : {TempDir().string(), (TempDir() / "missing.mov").string()}) {
    TMOVReader r(path, false);
    EXPECT_FALSE(r.IsValid()) << path;
    EXPECT_FALSE(r.Problem.empty()) << path;
  }
}
