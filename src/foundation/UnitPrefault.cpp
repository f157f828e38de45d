#include "foundation/UnitPrefault.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace kamvor {

void TPagePrefault::Start(void* Data, std::size_t Size) {
  Stop();
#ifdef MADV_POPULATE_WRITE
  if (!Data || Size < MinSize) return;
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(Data) + page - 1) / page * page;
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(Data) + Size) / page * page;
  if (to <= from) return;
  Stopping_ = false;
  try {
    Thread_ = std::thread([this, from, to] {
      // In steps, so that Stop does not wait for the whole range.
      constexpr std::uintptr_t kStep = std::uintptr_t{2} << 20;
      for (std::uintptr_t p = from; p < to && !Stopping_.load(std::memory_order_relaxed); p += kStep) {
        const std::size_t n = static_cast<std::size_t>(std::min(kStep, to - p));
        // An older kernel (EINVAL) or no memory to spare: the writes fault as usual.
        if (::madvise(reinterpret_cast<void*>(p), n, MADV_POPULATE_WRITE) != 0) break;
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the writes fault as usual.
  }
#else
  (void)Data;
  (void)Size;
#endif
}

void TPagePrefault::Stop() {
  Stopping_ = true;
  if (Thread_.joinable()) Thread_.join();
}

}  // namespace kamvor
