// Faulting a large, freshly allocated table in ahead of the code that fills it.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace kamvor {

// Each 4 KiB page of new memory costs a page fault on its first write, a large
// part of reading a big log into its table. A TPagePrefault has the kernel map the
// pages of [Data, Data + Size) on a thread of its own while the caller writes from
// the front; the contents are never touched, so the two need no coordination.
// Stop (or the destructor) ends it early and waits for it: call it before the
// memory is freed. Ranges under MinSize are left to the usual faults.
class TPagePrefault {
 public:
  static constexpr std::size_t MinSize = std::size_t{4} << 20;

  TPagePrefault() = default;
  TPagePrefault(const TPagePrefault&) = delete;
  TPagePrefault& operator=(const TPagePrefault&) = delete;
  ~TPagePrefault() { Stop(); }

  // Stops any range under way, then starts on this one.
  void Start(void* Data, std::size_t Size);
  void Stop();

 private:
  std::thread Thread_;
  std::atomic<bool> Stopping_{false};
};

}  // namespace kamvor
