// Internal to UnitException: the throw sites recorded per thread.
#pragma once

namespace kamvor::detail {

// The frames of the hook (one more under a sanitizer), the throwing function,
// then room for 27 of its callers.
inline constexpr int ThrowFrames = 3 + 27;
inline constexpr unsigned ThrowRingSize = 4;

struct TThrowRecord {
  const void* Object = nullptr;  // the thrown object, as std::current_exception() holds it
  int Count = 0;
  void* Frames[ThrowFrames] = {};
};

// The last few throws of the calling thread (a handler may throw and catch
// others before it reports).
struct TThrowRing {
  TThrowRecord Items[ThrowRingSize];
  unsigned Next = 0;
};

TThrowRing& ThrowRing();

// Index of the frame inside the throwing function: the first after those in the
// recording hook (a sanitizer may add a frame of its own in front).
int ThrowSiteFrame(const TThrowRecord& Record);

}  // namespace kamvor::detail
