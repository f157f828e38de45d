// Records the call stack of every C++ throw, so a report shows where an exception
// was raised rather than where it was caught. The definition of __cxa_throw in
// the program takes the place of the run-time's for every throw in the process
// (libstdc++'s own throws included) and forwards to it; linking libstdc++
// statically would bypass it.
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <typeinfo>

#include "foundation/UnitExceptionThrow.h"

namespace kamvor::detail {

TThrowRing& ThrowRing() {
  static thread_local TThrowRing ring;
  return ring;
}

}  // namespace kamvor::detail

extern "C" void __cxa_throw(void* Object, std::type_info* Type, void (*Destructor)(void*));

namespace kamvor::detail {

int ThrowSiteFrame(const TThrowRecord& Record) {
  int last = -1;
  for (int i = 0; i < Record.Count && i < 4; ++i) {
    Dl_info info{};
    if (dladdr(Record.Frames[i], &info) && info.dli_saddr == reinterpret_cast<void*>(&__cxa_throw)) last = i;
  }
  return last >= 0 ? last + 1 : 1;
}

}  // namespace kamvor::detail

namespace {

using TRealThrow = void (*)(void*, std::type_info*, void (*)(void*));

TRealThrow RealThrow() {
  static TRealThrow real = reinterpret_cast<TRealThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
  return real;
}

}  // namespace

extern "C" void __cxa_throw(void* Object, std::type_info* Type, void (*Destructor)(void*)) {
  using namespace kamvor::detail;
  TThrowRing& ring = ThrowRing();
  TThrowRecord& rec = ring.Items[ring.Next % ThrowRingSize];
  ring.Next = (ring.Next + 1) % ThrowRingSize;
  rec.Object = nullptr;  // not matched while half-written
  rec.Count = backtrace(rec.Frames, ThrowFrames);
  rec.Object = Object;
  TRealThrow real = RealThrow();
  if (!real || real == &__cxa_throw) std::abort();
  real(Object, Type, Destructor);
  __builtin_unreachable();
}
