// A small QuickTime atom builder for the tests: enough to lay out ftyp, mdat
// and a moov with tracks whose tables say exactly what a case needs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace movtest {

// One byte as a string, so that atoms can be put together with plain `+`. The length is given
// explicitly, so a zero byte is kept.
inline std::string U8(std::uint8_t v) { return std::string(1, char(v)); }
// Big-endian, as QuickTime stores its numbers: U16(0x0100) gives the bytes 01 00. The braces build
// the string from a list of chars, so zero bytes do not end it.
inline std::string U16(std::uint16_t v) { return {char(v >> 8), char(v)}; }
inline std::string U32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline std::string U64(std::uint64_t v) { return U32(std::uint32_t(v >> 32)) + U32(std::uint32_t(v)); }
inline std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// The size field counts itself and the type, hence + 8: a 12-byte body gives 20 and an empty one
// 8. The type must be exactly four characters, or the size no longer matches the bytes.
inline std::string Atom(const std::string& type, const std::string& body) {
  return U32(std::uint32_t(body.size() + 8)) + type + body;
}
// The long form of an atom: a size field of 1 says that the real size follows the type as 64 bits.
// The header is then 16 bytes, and the size counts them too.
inline std::string Atom64(const std::string& type, const std::string& body) {
  return U32(1) + type + U64(body.size() + 16) + body;
}
// An atom whose size field says Size whatever it holds.
inline std::string AtomSized(std::uint32_t size, const std::string& type, const std::string& body) {
  // Nothing is checked or padded here, so a case can claim more or fewer bytes than the body has.
  return U32(size) + type + body;
}
// The start of a versioned atom's body: one version byte and three flag bytes, which are zero
// here.
inline std::string Full(std::uint8_t version, const std::string& rest) { return U8(version) + Zeros(3) + rest; }

// The body is 16 bytes and the whole atom 24. SimpleMovie counts on that length when it shifts the
// sample offsets.
inline std::string Ftyp() { return Atom("ftyp", "qt  " + U32(0) + "qt  " + U32(0)); }

// Version 1 stores the two times and the duration in 64 bits, version 0 in 32. A duration above 32
// bits is therefore cut unless version 1 is asked for.
inline std::string Mvhd(std::uint32_t scale, std::uint64_t duration, std::uint8_t version = 0,
                        std::uint32_t created = 0) {
  // Rate and volume are fixed-point values of 1.0: 16.16 for the rate and 8.8 for the volume.
  std::string tail = U32(0x00010000) + U16(0x0100) + Zeros(10) + Zeros(36) + Zeros(24) + U32(3);
  if (version == 1) return Atom("mvhd", Full(1, U64(created) + U64(0) + U32(scale) + U64(duration) + tail));
  return Atom("mvhd", Full(0, U32(created) + U32(0) + U32(scale) + U32(std::uint32_t(duration)) + tail));
}

inline std::string Tkhd(std::uint32_t id, std::uint64_t duration, std::uint32_t w, std::uint32_t h,
                        std::uint8_t version = 0, std::uint32_t created = 0) {
  // Width and height are 16.16 fixed point, so 320 is written as 0x01400000.
  std::string tail = Zeros(8) + U16(0) + U16(0) + U16(0) + U16(0) + Zeros(36) + U32(w << 16) + U32(h << 16);
  if (version == 1) return Atom("tkhd", Full(1, U64(created) + U64(0) + U32(id) + U32(0) + U64(duration) + tail));
  return Atom("tkhd", Full(0, U32(created) + U32(0) + U32(id) + U32(0) + U32(std::uint32_t(duration)) + tail));
}

inline std::string Mdhd(std::uint32_t scale, std::uint64_t duration, std::uint8_t version = 0) {
  if (version == 1) return Atom("mdhd", Full(1, U64(0) + U64(0) + U32(scale) + U64(duration) + U32(0)));
  if (version == 0) return Atom("mdhd", Full(0, U32(0) + U32(0) + U32(scale) + U32(std::uint32_t(duration)) + U32(0)));
  // Any other version gets 32 zero bytes, as long as the version 1 fields, so a case can show a
  // reader a version it does not know without the atom being too short.
  return Atom("mdhd", Full(version, Zeros(32)));
}

inline std::string Hdlr(const std::string& sub, const std::string& component = "mhlr") {
  // Component and sub must be four characters each. The last byte is a counted name of length
  // zero.
  return Atom("hdlr", Full(0, component + sub + Zeros(12) + U8(0)));
}

// One sample description entry with the given code; audio gets a version-0
// sound description.
inline std::string Stsd(const std::string& code, bool audio = false, std::uint16_t channels = 1,
                        std::uint16_t bits = 16) {
  // The sound rate is 16.16 fixed point and stays at 48000 whatever time scale the track has. The
  // `u` matters: 48000 << 16 is 3145728000, which fits an unsigned 32-bit value but not a signed
  // one. The picture branch is fixed at 320x240.
  std::string rest = audio ? U16(0) + U16(0) + U32(0) + U16(channels) + U16(bits) + U16(0) + U16(0) + U32(48000u << 16)
                           : U16(0) + U16(0) + U32(0) + U32(0) + U32(0) + U16(320) + U16(240) + U32(72u << 16) +
                                 U32(72u << 16) + U32(0) + U16(1) + Zeros(32) + U16(24) + U16(0xFFFF);
  std::string entry = code + Zeros(6) + U16(1) + rest;
  // The entry's length counts its own four bytes, which are not yet in `entry`: a video entry is
  // 82 + 4 = 86 bytes, an audio entry 32 + 4 = 36.
  return Atom("stsd", Full(0, U32(1) + U32(std::uint32_t(entry.size() + 4)) + entry));
}

// Each pair is a sample count and the duration of each of those samples in media units: {{30, 1}}
// is 30 samples of one unit.
inline std::string Stts(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
  std::string b = U32(std::uint32_t(runs.size()));
  for (auto [c, d] : runs) b += U32(c) + U32(d);
  return Atom("stts", Full(0, b));
}
// Each pair is the first chunk of a run, counted from 1, and the samples in each of its chunks. A
// run lasts until the next one starts, so {{1, 1}} covers any number of chunks. The third field
// points each run at the first sample description.
inline std::string Stsc(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> runs) {
  std::string b = U32(std::uint32_t(runs.size()));
  for (auto [first, n] : runs) b += U32(first) + U32(n) + U32(1);
  return Atom("stsc", Full(0, b));
}
// A size other than zero holds for all samples and no table follows. With size 0 the atom would
// announce a table of `count` entries that is not there.
inline std::string StszConst(std::uint32_t size, std::uint32_t count) {
  return Atom("stsz", Full(0, U32(size) + U32(count)));
}
inline std::string Stsz(const std::vector<std::uint32_t>& sizes) {
  // The leading zero says that the samples have sizes of their own, listed after the count.
  std::string b = U32(0) + U32(std::uint32_t(sizes.size()));
  for (auto s : sizes) b += U32(s);
  return Atom("stsz", Full(0, b));
}
inline std::string Stco(const std::vector<std::uint64_t>& offsets) {
  std::string b = U32(std::uint32_t(offsets.size()));
  // Offsets are cut to 32 bits here; positions from 4 GiB upwards need Co64.
  for (auto o : offsets) b += U32(std::uint32_t(o));
  return Atom("stco", Full(0, b));
}
inline std::string Co64(const std::vector<std::uint64_t>& offsets) {
  std::string b = U32(std::uint32_t(offsets.size()));
  for (auto o : offsets) b += U64(o);
  return Atom("co64", Full(0, b));
}
inline std::string Stss(const std::vector<std::uint32_t>& numbers) {
  std::string b = U32(std::uint32_t(numbers.size()));
  for (auto n : numbers) b += U32(n);
  return Atom("stss", Full(0, b));
}
inline std::string Ctts(std::initializer_list<std::pair<std::uint32_t, std::int32_t>> runs) {
  std::string b = U32(std::uint32_t(runs.size()));
  // Negative offsets are written as two's complement, so -1 becomes FF FF FF FF; the atom's
  // version stays 0.
  for (auto [c, o] : runs) b += U32(c) + U32(std::uint32_t(o));
  return Atom("ctts", Full(0, b));
}

// `extra` takes whole atoms and puts them between tkhd and mdia. The data reference has the flag
// 1, which says that the samples are in this same file. The vmhd atom is written for sound tracks
// as well.
inline std::string Trak(const std::string& tkhd, const std::string& mdhd, const std::string& hdlr,
                        const std::string& stbl, const std::string& extra = "") {
  return Atom("trak", tkhd + extra +
                          Atom("mdia", mdhd + hdlr +
                                           Atom("minf", Atom("vmhd", Full(0, Zeros(8))) +
                                                            Atom("dinf", Atom("dref", Full(0, U32(1) + Atom("url ", U32(1))))) +
                                                            Atom("stbl", stbl))));
}

// A simple track: Count samples of the given sizes laid out one per chunk at
// Offsets, each of duration Delta.
struct TSimpleTrack {
  std::uint32_t ID = 1;
  std::string Code = "avc1";
  std::string Handler = "vide";
  std::uint32_t Scale = 30;
  std::uint32_t Delta = 1;
  // Sizes and Offsets run in parallel: sample i has Sizes[i] bytes and starts at Offsets[i].
  std::vector<std::uint32_t> Sizes;
  // SimpleMovie takes these relative to its data; SimpleTrak writes them as they are, so a direct
  // caller must give file positions.
  std::vector<std::uint64_t> Offsets;
  std::vector<std::uint32_t> Sync;  // 1-based; empty = no stss
  bool Audio = false;
  // Whole atoms added at the end of the sample table, such as a Ctts.
  std::string ExtraStbl;
};

inline std::string SimpleTrak(const TSimpleTrack& t) {
  std::uint64_t dur = std::uint64_t(t.Sizes.size()) * t.Delta;
  // One stts run gives all samples the same duration, and one stsc run puts one sample in each
  // chunk, which is why there must be as many offsets as sizes. Without stss, QuickTime takes
  // every sample as a sync sample.
  std::string stbl = Stsd(t.Code, t.Audio) + Stts({{std::uint32_t(t.Sizes.size()), t.Delta}}) +
                     (t.Sync.empty() ? "" : Stss(t.Sync)) + Stsc({{1, 1}}) + Stsz(t.Sizes) + Stco(t.Offsets) +
                     t.ExtraStbl;
  return Trak(Tkhd(t.ID, dur, t.Audio ? 0 : 320, t.Audio ? 0 : 240), Mdhd(t.Scale, dur), Hdlr(t.Handler), stbl);
}

// ftyp + mdat(Data) + moov(Tracks); track offsets are given relative to Data
// and shifted here. Returns the file bytes.
inline std::string SimpleMovie(std::vector<TSimpleTrack> tracks, const std::string& data,
                               std::uint32_t movieScale = 1000) {
  // The data starts after the 24 bytes of Ftyp and the 8-byte mdat header. A change to either must
  // be made here too, or the offsets point at the wrong bytes.
  const std::uint64_t base = 24 + 8;
  std::uint64_t longest = 0;
  std::string traks;
  for (auto& t : tracks) {
    // `tracks` is a copy, so the caller's offsets stay relative.
    for (auto& o : t.Offsets) o += base;
    // Media units turned into movie units, rounded down: 45 samples of delta 1 at scale 30 give 45
    // * 1000 / 30 = 1500. Scale must not be zero. The longest track sets the movie's duration.
    longest = std::max<std::uint64_t>(longest, std::uint64_t(t.Sizes.size()) * t.Delta * movieScale / t.Scale);
    traks += SimpleTrak(t);
  }
  return Ftyp() + Atom("mdat", data) + Atom("moov", Mvhd(movieScale, longest) + traks);
}

// Interleaved test movie: one video and one audio track, every sample its own
// chunk, sample bytes distinct so that copies can be compared.
struct TAvMovie {
  std::string Bytes;
  std::uint32_t Frames = 0;
};
inline TAvMovie MakeAvMovie(std::uint32_t frames, std::vector<std::uint32_t> sync, std::uint32_t audioScale = 48000,
                            std::uint32_t videoId = 1, std::uint32_t audioId = 2, bool withTimecode = false,
                            std::uint32_t seed = 1) {
  TSimpleTrack v, a, tc;
  // 1000 units of 1/30000 s make 30 frames a second.
  v.ID = videoId, v.Scale = 30000, v.Delta = 1000, v.Sync = std::move(sync);
  // At 48000 the delta is 800, so two audio samples last 1600 / 48000 = 1/30 s, exactly one frame.
  // A scale that 60 does not divide is rounded down and leaves the sound slightly shorter.
  a.ID = audioId, a.Code = "mp4a", a.Handler = "soun", a.Scale = audioScale, a.Delta = audioScale / 60, a.Audio = true;
  std::string data;
  std::uint32_t audioPerFrame = 2;  // two audio samples of 1/60 s per frame
  for (std::uint32_t f = 0; f < frames; ++f) {
    // Sizes run from 100 to 299 and change from frame to frame: with seed 1, frame 0 has 101 bytes
    // and frame 1 has 138.
    std::uint32_t size = 100 + (f * 37 + seed) % 200;
    // The offset is taken before the bytes are added, so it marks the sample's start.
    v.Offsets.push_back(data.size());
    v.Sizes.push_back(size);
    for (std::uint32_t i = 0; i < size; ++i) data += char((f * 7 + i + seed) & 0xFF);
    for (std::uint32_t k = 0; k < audioPerFrame; ++k) {
      a.Offsets.push_back(data.size());
      a.Sizes.push_back(20 + k);
      // The top bit is set in each audio byte. Another seed changes the contents, so two movies
      // can be told apart.
      for (std::uint32_t i = 0; i < 20 + k; ++i) data += char((f * 13 + k * 5 + i + seed) | 0x80);
    }
  }
  std::vector<TSimpleTrack> tracks{v, a};
  if (withTimecode) {
    // The single timecode sample lasts as long as all the video frames together. Its ID is fixed
    // at 3, so with timecode the other two IDs must differ from 3.
    tc.ID = 3, tc.Code = "tmcd", tc.Handler = "tmcd", tc.Scale = 30000, tc.Delta = 1000 * frames;
    tc.Offsets.push_back(data.size());
    tc.Sizes.push_back(4);
    data += U32(0);
    tracks.push_back(tc);
  }
  return {SimpleMovie(tracks, data), frames};
}

inline std::filesystem::path TempDir() {
  // Made on the first call and kept for the whole process, so all tests share one folder.
  static std::filesystem::path dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "kamvor-mov-XXXXXX").string();
    // mkdtemp replaces the X characters in place and creates the folder; if it fails, /tmp itself
    // is used.
    char* p = ::mkdtemp(t.data());
    return std::filesystem::path(p ? p : "/tmp");
  }();
  return dir;
}

// Removes the test's folder when the test program ends.
class TTempDirCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    std::error_code ec;
    // After a fallback to /tmp nothing may be removed, since that folder belongs to the whole
    // system. The error code keeps a failed removal from throwing.
    if (TempDir() != "/tmp") std::filesystem::remove_all(TempDir(), ec);
  }
};
// Being inline, the variable is initialised once even if several test sources include this header.
// GoogleTest takes ownership of the object and deletes it.
inline ::testing::Environment* const kTempDirCleanup = ::testing::AddGlobalTestEnvironment(new TTempDirCleanup);

// A file of the same name is overwritten, so tests that need their files side by side must use
// different names. The path is returned even when the file cannot be opened.
inline std::string WriteTemp(const std::string& name, const std::string& bytes) {
  std::string path = (TempDir() / name).string();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    [[maybe_unused]] auto n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
  }
  return path;
}

inline std::string ReadAll(const std::string& path) {
  std::string s;
  int fd = ::open(path.c_str(), O_RDONLY);
  // A file that cannot be opened gives an empty string, just as an empty file does.
  if (fd < 0) return s;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, std::size_t(n));
  ::close(fd);
  return s;
}

}  // namespace movtest
