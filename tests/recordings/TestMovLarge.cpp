// Opt-in (ctest -L large): a cut of more than 4 GiB from a sparse source of
// more than 4 GiB, read back by our reader and by ffprobe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "MovBuilder.h"
#include "recordings/UnitMOV.h"

using namespace kamvor;
using namespace movtest;

// Builds a MOV whose later offsets do not fit in 32 bits, copies it through TMOVReader and
// TMOVWriter, then checks the last sample's position with our own reader and with ffprobe. Reader
// and writer live in an inner block, so both are destroyed before the source is removed and the
// output is opened.
TEST(MovLarge, CutOverFourGigabytes) {
  if (std::system("ffprobe -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
  const std::uint32_t frames = 4400, size = 1 << 20;  // 4.6 GB of MJPEG-sized zeros
  const std::string src = (TempDir() / "large-src.mov").string(), out = (TempDir() / "large-out.mov").string();
  const std::uint64_t data = std::uint64_t(frames) * size;
  // Size 1 means that the real size follows the name as 64 bits, and the 16 counts this longer
  // header. The samples start right behind head, at 24 + 16 = 40.
  std::string head = Ftyp() + U32(1) + "mdat" + U64(data + 16);
  std::vector<std::uint64_t> offsets;
  for (std::uint32_t f = 0; f < frames; ++f) offsets.push_back(head.size() + std::uint64_t(f) * size);
  std::string stbl = Stsd("jpeg") + Stts({{frames, 1000}}) + Stsc({{1, 1}}) + StszConst(size, frames) + Co64(offsets);
  std::string moov = Atom("moov", Mvhd(1000, frames * 1000ull / 30) +
                                      Trak(Tkhd(1, frames * 1000ull / 30, 320, 240), Mdhd(30000, frames * 1000ull),
                                           Hdlr("vide"), stbl));
  {
    int fd = ::open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    // Writing past the end leaves a hole that reads as zeros, so the 4.6 GB take almost no space
    // where the file system supports sparse files.
    ASSERT_EQ(::pwrite(fd, moov.data(), moov.size(), off_t(head.size() + data)), ssize_t(moov.size()));
    ::close(fd);
  }
  {
    TMOVReader r(src, false);
    ASSERT_TRUE(r.IsValid());
    ASSERT_EQ(r.Tracks[0].Samples.size(), frames);
    TMOVWriter w(out);
    w.AddFragment(r, true, 0, 1, nullptr, true);
    w.WriteHeaders(r);
    EXPECT_GE(w.MdatCount, 3);
  }
  std::filesystem::remove(src);
  TMOVReader o(out, false);
  ASSERT_TRUE(o.IsValid());
  ASSERT_EQ(o.Tracks[0].Samples.size(), frames);
  EXPECT_GT(o.Tracks[0].Samples.back().Offset, 4294967296ll);
  FILE* p = ::popen(("ffprobe -v quiet -select_streams v:0 -show_entries packet=pos -of csv=p=0 '" + out + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  // The largest position is kept, not the last one printed, so the check does not depend on packet
  // order.
  long long pos = 0, maxPos = 0, n = 0;
  while (std::fscanf(p, "%lld", &pos) == 1) maxPos = std::max(maxPos, pos), ++n;
  ::pclose(p);
  EXPECT_EQ(n, frames);
  EXPECT_EQ(maxPos, o.Tracks[0].Samples.back().Offset);
  EXPECT_GT(maxPos, 4294967296ll);
  std::filesystem::remove(out);
}
