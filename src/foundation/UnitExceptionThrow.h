// Internal to UnitException: the throw sites recorded per thread.
#pragma once

namespace kamvor::detail {

// Frame 0 is inside __cxa_throw, frame 1 inside the throwing function, then its
// callers: room for 27 callers after the throw site.
inline constexpr int ThrowFrames = 2 + 27;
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

}  // namespace kamvor::detail
