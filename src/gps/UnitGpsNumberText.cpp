#include "gps/UnitGpsNumberText.h"

#include "foundation/UnitException.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace kamvor {

namespace {

constexpr Extended kPow10[] = {1e0L, 1e1L, 1e2L, 1e3L, 1e4L, 1e5L, 1e6L, 1e7L, 1e8L, 1e9L};
// Beyond this the 18 significant digits FloatToStrDot keeps lie too close to the
// last written digit for the shortcut to be sure.
constexpr Extended kMaxScaled = 1e13L;
// Scaled values this close to a rounding boundary take the exact path.
constexpr Extended kMargin = 1e-4L;

// N with Digits decimals: "1234", 2 -> "12.34"; 5, 2 -> "0.05".
void AppendScaled(std::string& Out, bool Negative, std::uint64_t N, int Digits, bool StripZeros) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, N);
  std::string_view digits(buf, static_cast<std::size_t>(r.ptr - buf));
  if (Negative) Out += '-';
  const int len = static_cast<int>(digits.size());
  if (len <= Digits) {
    Out += "0";
    if (Digits > 0) {
      std::string frac(static_cast<std::size_t>(Digits - len), '0');
      frac += digits;
      if (StripZeros)
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
      if (!frac.empty()) {
        Out += '.';
        Out += frac;
      }
    }
    return;
  }
  Out.append(digits.substr(0, static_cast<std::size_t>(len - Digits)));
  std::string_view frac = digits.substr(static_cast<std::size_t>(len - Digits));
  if (StripZeros)
    while (!frac.empty() && frac.back() == '0') frac.remove_suffix(1);
  if (!frac.empty()) {
    Out += '.';
    Out.append(frac);
  }
}

}  // namespace

void AppendFixed(std::string& Out, int Digits, Extended X) {
  if (Digits >= 0 && Digits <= 9 && std::isfinite(X)) {
    const Extended scaled = std::fabs(X) * kPow10[Digits];
    if (scaled < kMaxScaled) {
      // Truncation is the floor here (scaled >= 0) and cheaper than floorl.
      const std::uint64_t whole = static_cast<std::uint64_t>(scaled);
      const Extended frac = scaled - static_cast<Extended>(whole);
      if (std::fabs(frac - 0.5L) > kMargin) {
        const std::uint64_t n = whole + (frac > 0.5L ? 1 : 0);
        AppendScaled(Out, std::signbit(X) && n != 0, n, Digits, false);
        return;
      }
    }
  }
  Out += FloatToStrDot(Digits, true, X);
}

void AppendGeneral(std::string& Out, int Digits, Extended X) {
  if (X == 0) {
    Out += '0';
    return;
  }
  // (No decimals keeps a bare "." in FloatToStrDot: that case takes it.)
  if (Digits >= 1 && Digits <= 9 && std::isfinite(X)) {
    const Extended scaled = std::fabs(X) * kPow10[Digits];
    if (scaled < kMaxScaled && scaled >= 1) {
      const std::uint64_t whole = static_cast<std::uint64_t>(scaled);
      const Extended frac = scaled - static_cast<Extended>(whole);
      const std::uint64_t nearest = whole + (frac >= 0.5L ? 1 : 0);
      if (std::fabs(scaled - static_cast<Extended>(nearest)) < 1e-19L * static_cast<Extended>(nearest)) {
        // At most Digits decimals in all 18 significant digits: written whole.
        AppendScaled(Out, std::signbit(X), nearest, Digits, true);
        return;
      }
      if (frac > kMargin && frac < 1 - kMargin) {
        // More decimals than Digits: cut after Digits (zeros kept).
        AppendScaled(Out, std::signbit(X), whole, Digits, false);
        return;
      }
    }
  }
  Out += FloatToStrDot(Digits, false, X);
}

void AppendIsoTime(std::string& Out, TDateTime T) {
  // Years 1..9999 only: beyond them there is no date text (and no day count that
  // fits the date routines).
  if (!(T > -693594 && T < 2958466)) throw EConvertError("Invalid date and time");
  const TDateTimeParts p = DecodeDateTime(T);
  if (p.Year < 1000 || p.Year > 9999) {
    Out += DateTimeToIsoStr(T);
    return;
  }
  char b[20] = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', 'T', '0', '0', ':', '0', '0', ':', '0', '0', 'Z'};
  auto two = [&](int At, int V) {
    b[At] = static_cast<char>('0' + V / 10 % 10);
    b[At + 1] = static_cast<char>('0' + V % 10);
  };
  two(0, p.Year / 100);
  two(2, p.Year % 100);
  two(5, p.Month);
  two(8, p.Day);
  two(11, p.Hour);
  two(14, p.Minute);
  two(17, p.Second);
  Out.append(b, sizeof b);
}

Extended ReadDecimal(std::string_view S, Extended Default) {
  // Up to 19 digits with at most 19 decimals, one '.', an optional '-': the value
  // is the integer of all digits over an exact power of ten, one rounding, as
  // StrToFloatDot computes it; anything else goes to StrToFloatDot.
  static constexpr Extended kExact[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                        1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L};
  std::size_t i = 0;
  const std::size_t n = S.size();
  const bool neg = n > 0 && S[0] == '-';
  if (neg) i = 1;
  std::uint64_t mant = 0;
  int digits = 0, decimals = 0;
  bool dot = false;
  for (; i < n; ++i) {
    const char c = S[i];
    if (c >= '0' && c <= '9') {
      mant = mant * 10 + static_cast<unsigned>(c - '0');
      ++digits;
      decimals += dot;
    } else if (c == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (i != n || digits == 0 || digits > 19) return StrToFloatDot(S, Default);
  if (mant == 0) return neg ? -0.0L : 0.0L;
  const Extended v = static_cast<Extended>(mant) / kExact[decimals];
  return neg ? -v : v;
}

}  // namespace kamvor
