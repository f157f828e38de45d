// Small routines the file manager's source files share; not part of its interface.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/UnitUtils.h"

namespace kamvor::file_manager_detail {

constexpr double kMsPerDay = 86'400'000.0;
constexpr double kSecond = 1.0 / 86'400.0;

// A video span and a GPS span are the same recording when they differ by less
// than this, or when neither is more than this share longer than the other.
constexpr double kSpanAgreeTolerance = 6 * kSecond;
constexpr double kSpanAgreeShare = 0.01;

inline std::int64_t DaysToMs(TDateTime Days) { return RoundHalfEven(static_cast<Extended>(Days) * kMsPerDay); }
inline TDateTime MsToDays(std::int64_t Ms) { return static_cast<double>(Ms) / kMsPerDay; }

inline bool SpansAgree(double V, double G) {
  return std::fabs(V - G) < kSpanAgreeTolerance || (V + G != 0 && std::fabs(V / (V + G) - 0.5) < kSpanAgreeShare);
}

}  // namespace kamvor::file_manager_detail
