// Pages mapped ahead of a writer: what the writer put there, and what it put
// there meanwhile, stays as written; the rest reads as zero.
#include "foundation/UnitPrefault.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

using namespace kamvor;

TEST(PagePrefault, LeavesTheContentsAsWritten) {
  const std::size_t size = 24u << 20;
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(map);
  auto mark = [](std::size_t i) { return static_cast<unsigned char>(1 + i % 251); };
  // Written before (the first 3 MiB), then while it runs, from the front, as a
  // reader fills its table.
  TPagePrefault prefault;
  for (std::size_t i = 0; i < (20u << 20); i += 997) {
    if (i < (3u << 20) && i + 997 >= (3u << 20)) prefault.Start(bytes + 1, size - 1);  // ends rounded inwards
    bytes[i] = mark(i);
  }
  prefault.Stop();
  prefault.Stop();  // twice is harmless
  for (std::size_t i = 0; i < size; ++i) {
    const bool written = i < (20u << 20) && i % 997 == 0;
    ASSERT_EQ(bytes[i], written ? mark(i) : 0) << "byte " << i;
  }
  // A small range is left alone; a second start replaces the first.
  prefault.Start(bytes, TPagePrefault::MinSize - 1);
  prefault.Start(bytes, size);
  prefault.Start(nullptr, size);
  prefault.Stop();
  EXPECT_EQ(bytes[997], mark(997));
  ::munmap(map, size);
}
