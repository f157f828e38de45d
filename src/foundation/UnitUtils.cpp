/*
 * Holds the shared low-level helpers: number and date text, string splitting, file names and
 * times, embedded resources, code pages and byte order. Reals are read through a 64-bit mantissa
 * with a decimal exponent and written from 18 decimal digits. Dates are day counts from 1899-12-30
 * with the time of day as the fraction, and the file-time functions convert between these and Unix
 * seconds using LocalTimeOffset. Unreadable text mostly yields a default, 0 or an empty result,
 * whereas non-finite numbers and impossible dates raise exceptions in the formatting, rounding and
 * encoding functions.
 */
#include "UnitUtils.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "UnitException.h"

namespace kamvor::rc {
struct Entry {
  const char* Name;
  const unsigned char* Data;
  std::size_t Size;
};
// The list ends with an entry whose Name is null; LoadRCData relies on that to stop.
extern const Entry Table[];
}  // namespace kamvor::rc

namespace kamvor {

// ---- globals -------------------------------------------------------------

double ComputeLocalTimeOffset() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  return static_cast<double>(local.tm_gmtoff) / 86400.0;
}

// A fraction of a day: UTC+3 gives 10800 / 86400 = 0.125. It is computed from the offset in force
// at program start and applied alike to each date converted below, whatever the season of that
// date.
double LocalTimeOffset = ComputeLocalTimeOffset();
std::atomic<double> DisplayTimeShift{0.0};
std::atomic<bool> BritishUnits{false};
const TDateTime MovEpoch = 1462.0;

TCharSet MakeCharSet(std::string_view chars) {
  TCharSet set;
  // Without the cast, a byte from 0x80 up could be a negative char and turn into a huge index.
  for (char c : chars) set.set(static_cast<unsigned char>(c));
  return set;
}

const TCharSet DigitChars = MakeCharSet("0123456789");

// ---- byte buffer -----------------------------------------------------------

TStringBuffer::TStringBuffer(std::int32_t Capacity) {
  Data.reserve(static_cast<std::size_t>(std::max<std::int32_t>(Capacity, 64)));
}

// std::string grows to twice its capacity when full.
void TStringBuffer::Append(std::string_view S) { Data.append(S); }

void TStringBuffer::GetText(std::string& S) const { S = Data; }

std::string TStringBuffer::GetText() const { return Data; }

std::string TStringBuffer::TakeText() {
  std::string s = std::move(Data);
  // A moved-from string has unspecified contents; clearing it leaves the buffer empty and ready
  // for reuse.
  Data.clear();
  return s;
}

// ---- number text -------------------------------------------------------------

namespace {

// Exact powers of ten in long double (5^27 < 2^64, so up to 1e27 has no rounding).
constexpr int kExactPow10 = 27;
const Extended* Pow10Table() {
  static const auto table = [] {
    static Extended t[kExactPow10 + 1];
    t[0] = 1;
    for (int i = 1; i <= kExactPow10; ++i) t[i] = t[i - 1] * 10;
    return t;
  }();
  return table;
}

}  // namespace

namespace {

// The slow path: the C library's reading of the validated text, with '.' as separator.
bool ParseWithLibrary(std::string_view S, Extended& Value) {
  std::string clean;
  clean.reserve(S.size());
  for (char c : S) {
    // from_chars accepts no leading plus. An exponent's plus can go as well: "+1e+30" becomes
    // "1e30".
    if (c == '+') continue;
    clean += c == ',' ? '.' : c;
  }
  Extended v = 0;
  auto r = std::from_chars(clean.data(), clean.data() + clean.size(), v, std::chars_format::general);
  // A value outside the range of the type fails here, so the caller gets its default and not an
  // infinity.
  if (r.ec != std::errc() || r.ptr != clean.data() + clean.size() || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

// Gathers the digits into an integer and counts the decimal shift: "12,50" gives 1250 with
// exponent -2, so 1250 / 100 = 12.5. Blanks around the number are allowed, anything else left over
// makes it fail, and Value is set only on success.
bool TryStrToFloatDot(std::string_view S, Extended& Value) {
  std::size_t i = 0, n = S.size();
  while (i < n && S[i] == ' ') ++i;
  while (n > i && S[n - 1] == ' ') --n;
  if (i == n) return false;
  const std::size_t first = i;

  bool neg = false;
  if (S[i] == '+' || S[i] == '-') {
    neg = S[i] == '-';
    ++i;
  }
  std::uint64_t mant = 0;
  int mantDigits = 0;
  long exp10 = 0;
  bool anyDigit = false, sawSep = false, manyDigits = false;
  for (; i < n; ++i) {
    const char c = S[i];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      // Leading zeros use up none of the 19 digits but still move the exponent after the
      // separator: "0.05" gives 5 with exponent -2.
      if (mant == 0 && c == '0') {
        if (sawSep) --exp10;
      } else if (mantDigits < 19) {
        // Nineteen digits fit in 64 bits, since 9999999999999999999 is below 2^64; a twentieth
        // might not.
        mant = mant * 10 + static_cast<unsigned>(c - '0');
        ++mantDigits;
        if (sawSep) --exp10;
      } else {
        // Some digits are now missing from the mantissa, so the library has to read the full text
        // for a correct rounding.
        manyDigits = true;
        if (!sawSep) ++exp10;
      }
    } else if ((c == '.' || c == ',') && !sawSep) {
      // The first "," counts as the decimal separator, like the first ".".
      sawSep = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  long expPart = 0;
  if (i < n && (S[i] == 'e' || S[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (S[i] == '+' || S[i] == '-')) {
      eneg = S[i] == '-';
      ++i;
    }
    bool expDigit = false;
    for (; i < n && S[i] >= '0' && S[i] <= '9'; ++i) {
      expDigit = true;
      // Digits past this bound are read but not added, which keeps a long exponent from
      // overflowing.
      if (expPart < 1000000) expPart = expPart * 10 + (S[i] - '0');
    }
    if (!expDigit) return false;
    if (eneg) expPart = -expPart;
  }
  // A second separator also ends up here: "1.2.3" stops at the second point and fails.
  if (i != n) return false;

  const long e = exp10 + expPart;
  if (mant == 0) {
    // Decided before the exponent is looked at, so "0e999999" is a plain zero. The sign is kept.
    Value = neg ? -0.0L : 0.0L;
    return true;
  }
  if (!manyDigits && e >= -kExactPow10 && e <= kExactPow10) {
    // One rounding of exact operands: the correctly rounded value.
    const Extended m = static_cast<Extended>(mant);
    const Extended v = e >= 0 ? m * Pow10Table()[e] : m / Pow10Table()[-e];
    Value = neg ? -v : v;
    return true;
  }
  return ParseWithLibrary(S.substr(first, n - first), Value);
}

}  // namespace

Extended StrToFloatDot(std::string_view S, Extended Default) {
  Extended v;
  return TryStrToFloatDot(S, v) ? v : Default;
}


namespace {

// The 18 significant decimal digits of |X| (correctly rounded) and the decimal
// exponent of the first one: |X| = d0.d1...d17 * 10^Exp.
struct TDecimal18 {
  // ASCII digits without a terminating zero.
  char Digits[18];
  int Exp = 0;
  bool Zero = false;
};

TDecimal18 ToDecimal18(Extended X) {
  TDecimal18 d;
  if (X == 0) {
    std::memset(d.Digits, '0', sizeof d.Digits);
    d.Zero = true;
    return d;
  }
  char buf[64];
  // One digit before the point and 17 after it make the 18: 1234.5 gives
  // "1.23450000000000000e+03", so Digits starts 12345 and Exp is 3.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(X), std::chars_format::scientific, 17);
  // "d.ddddddddddddddddde+XX"
  const char* p = buf;
  int k = 0;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && k < 18) d.Digits[k++] = *p;
  while (k < 18) d.Digits[k++] = '0';
  int ex = 0;
  // from_chars reads a minus but no plus, so a plus is stepped over.
  if (p < r.ptr) std::from_chars(p + 1 + (p[1] == '+'), r.ptr, ex);
  d.Exp = ex;
  return d;
}

}  // namespace

// Fixed writes exactly Digits decimals, rounded half away from zero; otherwise trailing zeros are
// left out and surplus decimals are cut off. Both work on the 18 decimal digits and not on the
// binary value. A negative Digits counts as 0.
std::string FloatToStrDot(int Digits, bool Fixed, Extended X) {
  if (!std::isfinite(X)) throw EInvalidOp("Invalid floating point operation");
  if (Digits < 0) Digits = 0;
  const bool neg = std::signbit(X);
  const TDecimal18 d = ToDecimal18(X);

  if (Fixed) {
    // Digits for the weights 10^top .. 10^-Digits, then round the digit string
    // half away from zero at the next weight.
    const int top = std::max(d.Exp, 0);
    std::string out;
    out.reserve(static_cast<std::size_t>(top + Digits + 2));
    for (int w = top; w >= -Digits; --w) {
      // Weights outside the 18 digits read as '0'. For 0.05 with two decimals Exp is -2, so the
      // indexes are -2, -1 and 0 and the string becomes "005".
      int idx = d.Exp - w;
      out.push_back(idx >= 0 && idx < 18 ? d.Digits[idx] : '0');
    }
    // Index of the first digit left out. A negative index means the value starts even lower, too
    // small to round up.
    const int roundIdx = d.Exp + Digits + 1;
    if (roundIdx >= 0 && roundIdx < 18 && d.Digits[roundIdx] >= '5') {
      // The carry runs left through the nines. 9.96 with one decimal gives "99", the 6 rounds it
      // to "00", and the 1 put in front makes "100", which is split into "10.0".
      int j = static_cast<int>(out.size()) - 1;
      for (; j >= 0; --j) {
        if (out[j] == '9') {
          out[j] = '0';
        } else {
          ++out[j];
          break;
        }
      }
      if (j < 0) out.insert(out.begin(), '1');
    }
    const std::size_t intLen = out.size() - static_cast<std::size_t>(Digits);
    std::string intPart = out.substr(0, intLen);
    std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    // A negative value that rounds to nothing loses its sign: -0.001 with two decimals gives
    // "0.00".
    const bool allZero = out.find_first_not_of('0') == std::string::npos;
    std::string s = (neg && !allZero) ? "-" : "";
    s += intPart;
    if (Digits > 0) {
      s += '.';
      s.append(out, intLen, std::string::npos);
    }
    return s;
  }

  if (d.Zero) return "0";
  int n = 18;
  while (n > 1 && d.Digits[n - 1] == '0') --n;
  std::string s = neg ? "-" : "";
  if (d.Exp >= 0) {
    // Stripped zeros of the whole part are put back: 1200 has n = 2 and Exp = 3, so two zeros
    // follow "12".
    for (int i = 0; i <= d.Exp; ++i) s.push_back(i < n ? d.Digits[i] : '0');
    if (n > d.Exp + 1) {
      s.push_back('.');
      s.append(d.Digits + d.Exp + 1, static_cast<std::size_t>(n - d.Exp - 1));
    }
  } else {
    s += "0.";
    // 0.0012 has Exp -3, so two zeros stand between the point and "12".
    s.append(static_cast<std::size_t>(-d.Exp - 1), '0');
    s.append(d.Digits, static_cast<std::size_t>(n));
  }
  // Truncate (not round) past Digits decimals.
  std::size_t p = s.find('.');
  // 1.999 with two decimals gives "1.99".
  if (p != std::string::npos && s.size() - p - 1 > static_cast<std::size_t>(Digits))
    s.resize(p + 1 + static_cast<std::size_t>(Digits));
  return s;
}

Extended HemisphereStrToFloat(std::string_view S, char PositiveLetter, Extended Default) {
  // At least two characters must follow the letter, so "N5" gives Default.
  if (S.size() <= 2) return Default;
  // The letter stands for the sign, so the number itself may carry none.
  const std::string_view number = S.substr(1);
  if (number[0] == '+' || number[0] == '-' || number[0] == ' ') return Default;
  Extended v;
  if (!TryStrToFloatDot(number, v)) return Default;
  // With 'N' as PositiveLetter, "N55.75" gives 55.75. Any other first character makes the number
  // negative, so the caller must have checked the letter.
  return S[0] == PositiveLetter ? v : -v;
}

std::string IntToStrPad(std::int64_t N, int Width) {
  // Negating as unsigned also works for the smallest 64-bit value, which has no positive
  // counterpart.
  std::string digits = std::to_string(N < 0 ? -static_cast<unsigned long long>(N) : static_cast<unsigned long long>(N));
  std::string sign = N < 0 ? "-" : "";
  // The sign counts towards Width: -5 with width 3 gives "-05". Longer numbers are never cut, and
  // at most 14 zeros are added.
  int pad = Width - static_cast<int>(sign.size() + digits.size());
  pad = std::clamp(pad, 0, 14);
  return sign + std::string(static_cast<std::size_t>(pad), '0') + digits;
}

std::string IntToStr2(std::int64_t N) { return IntToStrPad(N, 2); }

std::int64_t RoundHalfEven(Extended X) {
  // The limit lies a little below 2^63, about 9.223e18, so neither the cast nor the step by one
  // can overflow.
  if (!std::isfinite(X) || std::fabs(X) >= 9.2e18L) throw EInvalidOp("Invalid floating point operation");
  // What nearbyint gives in the default rounding mode, without its round trip
  // through the floating-point environment (a tenth of a track export). The
  // fraction is exact: the whole part's bits are X's own.
  const std::int64_t t = static_cast<std::int64_t>(X);
  const Extended f = X - static_cast<Extended>(t);
  // 2.5 stays at the even 2, while 3.5 moves from the odd 3 to 4. The line below mirrors this for
  // negative values, so -2.5 gives -2.
  if (f > 0.5L || (f == 0.5L && (t & 1) != 0)) return t + 1;
  if (f < -0.5L || (f == -0.5L && (t & 1) != 0)) return t - 1;
  return t;
}

// ---- strings and names ---------------------------------------------------------

void SplitOff(std::string& S, std::string_view Sep, std::string& Head) {
  // An empty separator counts as not found: Head takes the whole text and S ends up empty, which
  // is what ends a loop over the parts. "a&b&c" split at "&" leaves "a" in Head and "b&c" in S.
  std::size_t p = Sep.empty() ? std::string::npos : S.find(Sep);
  if (p == std::string::npos) {
    Head = std::move(S);
    S.clear();
    return;
  }
  Head = S.substr(0, p);
  S.erase(0, p + Sep.size());
}

// Takes one pair off the front of Query. "a=1&b" yields a with 1, then b with an empty value, then
// false. Only the first "=" splits, so "u=a=b" gives the value "a=b". Names and values are not
// percent-decoded.
bool NextQueryPair(std::string& Query, std::string& Name, std::string& Value) {
  if (Query.empty()) return false;
  std::string pair;
  SplitOff(Query, "&", pair);
  SplitOff(pair, "=", Name);
  Value = std::move(pair);
  return true;
}

// Returns the number of items written. Items can be longer than that and hold old strings past the
// count, so the caller must go by the result or use SplitToArray.
int SplitByChars(std::string_view S, const TCharSet& Chars, bool KeepEmpty, TArrayString& Items) {
  int count = 0;
  try {
    std::size_t start = 0;
    const std::size_t len = S.size();
    for (std::size_t p = 0; p <= len; ++p) {
      // The end of the text acts as a last separator. With KeepEmpty an empty text therefore gives
      // one empty item.
      if (p == len || InSet(Chars, S[p])) {
        if (p > start || KeepEmpty) {
          // Doubles the array, from an empty one to 8 items, so the number of resizes stays small.
          if (static_cast<std::size_t>(count) >= Items.size())
            Items.resize(2 * std::max<std::size_t>(Items.size(), 4));
          Items[static_cast<std::size_t>(count)].assign(S.data() + start, p - start);
          ++count;
        }
        start = p + 1;
      }
    }
  } catch (...) {
    // The items finished before the failure stay valid and are counted in the result.
    ReportCaughtException();
  }
  return count;
}

void SplitToArray(std::string_view S, const TCharSet& Chars, bool KeepEmpty, TArrayString& Items,
                  int Capacity) {
  // Capacity only sizes the array in advance; the last resize trims it to the items found.
  Items.resize(static_cast<std::size_t>(std::max(Capacity, 0)));
  int n = SplitByChars(S, Chars, KeepEmpty, Items);
  Items.resize(static_cast<std::size_t>(n));
}

void SanitizeFileName(std::string& S) {
  for (std::size_t i = 0; i < S.size(); ++i) {
    char c = S[i];
    // A colon at index 1 is kept so that a drive prefix such as "C:" survives. Slashes are not
    // replaced, so a whole path can be passed.
    if (c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|' || (c == ':' && i != 1))
      S[i] = '_';
  }
}

// The result points into Path and is valid only as long as that text is.
std::string_view ExtractFileName(std::string_view Path) {
  std::size_t p = Path.rfind('/');
  return p == std::string_view::npos ? Path : Path.substr(p + 1);
}

std::string_view ExtractFileDir(std::string_view Path) {
  // A name without a slash and a file directly under "/" both give an empty folder.
  std::size_t p = Path.rfind('/');
  return p == std::string_view::npos ? std::string_view{} : Path.substr(0, p);
}

std::string FileNameWithoutExt(std::string_view Path) {
  // The folder goes first, so a dot in its name cannot be taken for the extension. Only the last
  // dot counts: "a.tar.gz" gives "a.tar", and ".profile" gives ''.
  std::string_view name = ExtractFileName(Path);
  std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// Bytes outside A-Z stay as they are, so UTF-8 text is not damaged and the locale has no
// influence.
std::string LowerAscii(std::string_view S) {
  std::string out(S);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EqualsNoCaseAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string LoadRCData(std::string_view Name) {
  // Data is copied by Size, so zero bytes inside a resource are kept. An unknown name gives an
  // empty string.
  for (const rc::Entry* e = rc::Table; e->Name; ++e)
    if (EqualsNoCaseAscii(e->Name, Name)) return std::string(reinterpret_cast<const char*>(e->Data), e->Size);
  return {};
}

// ---- file times ------------------------------------------------------------------

namespace {
constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a TDateTime
constexpr double kMsPerDay = 86400000.0;

TFileTime FromStatx(const struct statx_timestamp& t) {
  return TFileTime{t.tv_sec, static_cast<std::int32_t>(t.tv_nsec)};
}

struct timespec ToTimespec(const TFileTime& t) {
  struct timespec ts {};
  ts.tv_sec = t.Sec;
  ts.tv_nsec = t.NSec;
  return ts;
}
}  // namespace

TDateTime FileTimeToLocal(const TFileTime& FT) {
  // Finer parts than a millisecond are dropped. NSec counts forward even before 1970: Sec -1 with
  // 500000000 ns is -500 ms.
  std::int64_t ms = FT.Sec * 1000 + FT.NSec / 1000000;
  return kUnixEpochDays + static_cast<double>(ms) / kMsPerDay + LocalTimeOffset;
}

TFileTime LocalToFileTime(TDateTime DT) {
  double utc = DT - LocalTimeOffset;
  std::int64_t ms = std::llround((utc - kUnixEpochDays) * kMsPerDay);
  // Rounds down, not towards zero, because a timespec needs nanoseconds from 0 to 999999999. For
  // -1 ms sec is -1 and rest is 999.
  std::int64_t sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  std::int64_t rest = ms - sec * 1000;
  return TFileTime{sec, static_cast<std::int32_t>(rest * 1000000)};
}

void GetFileTimes(const std::string& FileName, TDateTime& Created, TDateTime& Modified) {
  Created = 0;
  Modified = 0;
  struct statx stx {};
  if (FileName.empty() || ::statx(AT_FDCWD, FileName.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) return;
  // Not every file system records a creation time; the mask tells, and without it Created stays 0.
  if (stx.stx_mask & STATX_BTIME) Created = FileTimeToLocal(FromStatx(stx.stx_btime));
  if (stx.stx_mask & STATX_MTIME) Modified = FileTimeToLocal(FromStatx(stx.stx_mtime));
}

void SetFileTimes(const std::string& FileName, TDateTime /*Created*/, TDateTime Modified) {
  struct timespec times[2];
  // utimensat sets the access and modification times only, so Created goes unused and both get
  // Modified.
  times[0] = times[1] = ToTimespec(LocalToFileTime(Modified));
  (void)::utimensat(AT_FDCWD, FileName.c_str(), times, 0);
}

void CopyFileTimes(const std::string& Source, const std::string& Dest) {
  struct statx stx {};
  // If Source cannot be read, Dest keeps its own times.
  if (::statx(AT_FDCWD, Source.c_str(), 0, STATX_ATIME | STATX_MTIME, &stx) != 0) return;
  struct timespec times[2];
  times[0] = ToTimespec(FromStatx(stx.stx_atime));
  times[1] = ToTimespec(FromStatx(stx.stx_mtime));
  (void)::utimensat(AT_FDCWD, Dest.c_str(), times, 0);
}

// ---- dates, times, durations -----------------------------------------------------------

namespace {

// Days since 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. For 1970-01-01 y becomes 1969, era
  // 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // The inverse of DaysFromCivil, again with March as month 0; January and February are moved into
  // the next year at the end.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  // m must be 1 to 12, as it indexes the table unchecked.
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Digits only; anything else reads as 0 (an unreadable part).
int FixedInt(std::string_view S, std::size_t pos1, std::size_t len) {
  // Positions count from 1. A part starting past the end reads as 0, and one cut short is read
  // from the digits present.
  std::size_t p = pos1 - 1;
  if (p >= S.size()) return 0;
  std::string_view part = S.substr(p, len);
  if (part.empty()) return 0;
  int v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

struct TFixedParts {
  int Y, M, D, H, N, S;
};

TFixedParts ReadIsoPositions(std::string_view S) {
  // Positions of "2012-05-06T07:08:09". The characters between the parts are not looked at, so
  // "2012/05/06 07:08:09" reads the same.
  return TFixedParts{FixedInt(S, 1, 4),  FixedInt(S, 6, 2),  FixedInt(S, 9, 2),
                     FixedInt(S, 12, 2), FixedInt(S, 15, 2), FixedInt(S, 18, 2)};
}

}  // namespace

TDateTimeParts DecodeDateTime(TDateTime DT) {
  // 0001-01-01 .. 9999-12-31; anything else is no date (and would overflow the
  // day arithmetic below).
  if (!(DT > -693594.0 && DT < 2958466.0)) throw EConvertError("Invalid date");
  TDateTimeParts p;
  // The fraction is a time of day on either side of the origin: -1.25 is day -1 at 06:00, that is
  // 1899-12-29 06:00.
  double day = std::trunc(DT);
  double ms = std::nearbyint(std::fabs(DT - day) * kMsPerDay);
  // Rounding can reach a full day, which would decode as hour 24: 45000.9999999999 becomes
  // midnight of day 45001.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    day += DT >= 0 ? 1 : -1;
  }
  CivilFromDays(static_cast<std::int64_t>(day) - 25569, p.Year, p.Month, p.Day);
  std::int64_t t = static_cast<std::int64_t>(ms);
  p.MSec = static_cast<int>(t % 1000);
  t /= 1000;
  p.Second = static_cast<int>(t % 60);
  t /= 60;
  p.Minute = static_cast<int>(t % 60);
  p.Hour = static_cast<int>(t / 60);
  return p;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec,
                       TDateTime& DT) {
  // Month is tested before DaysInMonth uses it as an index; keep this order.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
    return false;
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSec < 0 ||
      MSec > 999)
    return false;
  double date = static_cast<double>(DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) + 25569);
  double time = (((Hour * 60.0 + Minute) * 60.0 + Second) * 1000.0 + MSec) / kMsPerDay;
  // Before 1899-12-30 the time of day counts away from the date origin.
  DT = date < 0 ? date - time : date + time;
  return true;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec) {
  TDateTime dt = 0;
  if (!TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, MSec, dt))
    throw EConvertError("Invalid date or time");
  return dt;
}

std::string DateTimeToIsoStr(TDateTime DT) {
  TDateTimeParts p = DecodeDateTime(DT);
  // No zone shift is made here, so DT must already be in UTC for the "Z" to be true. Milliseconds
  // are dropped.
  return std::to_string(p.Year) + "-" + IntToStr2(p.Month) + "-" + IntToStr2(p.Day) + "T" + IntToStr2(p.Hour) +
         ":" + IntToStr2(p.Minute) + ":" + IntToStr2(p.Second) + "Z";
}

locale_t UserLocale() {
  // Created once on first use and kept for the whole run. The "C" locale stands in when the
  // environment names one that is not installed.
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

std::tm DateTimeToTm(TDateTime DT) {
  const TDateTimeParts p = DecodeDateTime(DT);
  std::tm t{};
  t.tm_year = p.Year - 1900;
  t.tm_mon = p.Month - 1;
  t.tm_mday = p.Day;
  t.tm_hour = p.Hour;
  t.tm_min = p.Minute;
  t.tm_sec = p.Second;
  // timegm rewrites the structure it is given, so it works on a copy and only the two day fields
  // are taken over.
  std::tm n = t;
  if (timegm(&n) != static_cast<time_t>(-1)) {  // fills the week day for %a
    t.tm_wday = n.tm_wday;
    t.tm_yday = n.tm_yday;
  }
  return t;
}

std::string FormatTm(const char* Format, const std::tm& T, locale_t Loc) {
  char buf[256];
  // The length is 0 when the text does not fit into the buffer, and the result is then empty.
  const std::size_t n = Loc ? strftime_l(buf, sizeof buf, Format, &T, Loc) : std::strftime(buf, sizeof buf, Format, &T);
  return std::string(buf, n);
}

TDateTime IsoStrToDateTime(std::string_view S) {
  // Date and time to the second take 19 characters; whatever follows, such as a fraction or a
  // zone, is ignored. 0 stands for no date.
  if (S.size() <= 18) return 0;
  TFixedParts f = ReadIsoPositions(S);
  TDateTime dt = 0;
  return TryEncodeDateTime(f.Y, f.M, f.D, f.H, f.N, f.S, 0, dt) ? dt : 0;
}

TDateTime DeviceStrToDateTime(std::string_view S) {
  if (S.size() <= 18) return 0;
  // A digit run from character 3 that reaches character 5 holds the year at its
  // end: drop what stands before the last four digits ("xx2012-..." -> "2012-...").
  std::size_t end = 2;  // 0-based index past the run
  while (end < S.size() && S[end] >= '0' && S[end] <= '9') ++end;
  // In "xx2012-05-06 07:08:09" the run ends at index 6, so two characters go. A plain "2012-" ends
  // its run at 4 and is left alone.
  if (end >= 5) S.remove_prefix(end - 4);
  TFixedParts f = ReadIsoPositions(S);
  // Years up to 1900 count as no date here, unlike in IsoStrToDateTime.
  if (f.Y <= 1900 || f.M == 0 || f.D == 0) return 0;
  TDateTime dt = 0;
  return TryEncodeDateTime(f.Y, f.M, f.D, f.H, f.N, f.S, 0, dt) ? dt : 0;
}

std::string MsToTimeStr(std::int64_t Ms) {
  if (Ms < 0) return {};
  std::int64_t ms = Ms % 1000, s = Ms / 1000;
  // Hours are not wrapped into days: 3723004 gives "1:02:03.004" and 90000000 gives
  // "25:00:00.000".
  return std::to_string(s / 3600) + ":" + IntToStr2(s / 60 % 60) + ":" + IntToStr2(s % 60) + "." +
         IntToStrPad(ms, 3);
}

std::string MsToDurationStr(bool WithSeconds, std::int64_t Ms) {
  if (Ms < 0) return {};
  std::int64_t s = Ms / 1000;
  // 93784000 ms is 1 day, 2 hours, 3 minutes and 4 seconds: "1d02:03:04", or "1d02:03" without
  // seconds. The largest unit shown is not padded.
  std::int64_t sec = s % 60, min = s / 60 % 60, hours = s / 3600 % 24, days = s / 86400;
  std::string out;
  if (days > 0)
    out = std::to_string(days) + "d" + IntToStr2(hours) + ":" + IntToStr2(min);
  else if (hours > 0)
    out = std::to_string(hours) + ":" + IntToStr2(min);
  else
    out = std::to_string(min);
  if (WithSeconds) out += ":" + IntToStr2(sec);
  return out;
}

// ---- code pages -----------------------------------------------------------------

namespace {

std::string CodePageName(int CodePage) {
  if (CodePage == 65001) return "UTF-8";
  if (CodePage == 1200) return "UTF-16LE";
  if (CodePage == 20127) return "ASCII";
  if (CodePage == 28591) return "ISO-8859-1";
  // Other pages use iconv's "CP" names, so 1251 becomes "CP1251".
  return "CP" + std::to_string(CodePage);
}

// Owns one iconv descriptor and closes it at the end of the scope. It must not be copied, or the
// descriptor would be closed twice.
struct TIconv {
  iconv_t Cd;
  TIconv(const std::string& to, const std::string& from) : Cd(iconv_open(to.c_str(), from.c_str())) {}
  ~TIconv() {
    if (Cd != reinterpret_cast<iconv_t>(-1)) iconv_close(Cd);
  }
  bool Ok() const { return Cd != reinterpret_cast<iconv_t>(-1); }
};

}  // namespace

// Converts by way of UTF-32, one character at a time. A character that cannot be read or written
// becomes '?', so "aж" from 65001 to 20127 gives "a?". If iconv does not know one of the pages,
// the text comes back unchanged.
std::string ConvertCodePage(std::string_view S, int FromCodePage, int ToCodePage) {
  if (S.empty() || FromCodePage == ToCodePage) return std::string(S);
  TIconv decode("UTF-32LE", CodePageName(FromCodePage));
  TIconv encode(CodePageName(ToCodePage), "UTF-32LE");
  if (!decode.Ok() || !encode.Ok()) return std::string(S);
  std::string out;
  char* in = const_cast<char*>(S.data());
  std::size_t inLeft = S.size();
  while (inLeft > 0) {
    // One character at a time, so a failure replaces exactly that character.
    char32_t cp = 0;
    char* cpOut = reinterpret_cast<char*>(&cp);
    std::size_t cpLeft = sizeof cp;
    std::size_t r = iconv(decode.Cd, &in, &inLeft, &cpOut, &cpLeft);
    // cp has room for one character, so iconv normally fails with E2BIG after writing it. That
    // counts as success; only a failure with nothing written is an error.
    if (r == static_cast<std::size_t>(-1) && cpLeft == sizeof cp) {
      if (errno != E2BIG) {  // invalid or incomplete input: skip one byte
        ++in;
        --inLeft;
        // Puts the decoder back into its initial state, so the bad byte does not affect what
        // follows.
        iconv(decode.Cd, nullptr, nullptr, nullptr, nullptr);
        out += '?';
      }
      continue;
    }
    char buf[16];
    char* src = reinterpret_cast<char*>(&cp);
    std::size_t srcLeft = sizeof cp;
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    if (iconv(encode.Cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
      iconv(encode.Cd, nullptr, nullptr, nullptr, nullptr);
      out += '?';
    } else {
      // dstLeft is what remains of buf, so the difference is the number of bytes written, which
      // varies with the target page.
      out.append(buf, sizeof buf - dstLeft);
    }
  }
  return out;
}

// ---- byte order ----------------------------------------------------------------

void Reverse4(void* X) {
  std::uint32_t v;
  // Copying through a local allows X to be unaligned, as a field inside a file buffer may be.
  std::memcpy(&v, X, 4);
  v = __builtin_bswap32(v);
  std::memcpy(X, &v, 4);
}

void Reverse2(void* X) {
  std::uint16_t v;
  std::memcpy(&v, X, 2);
  v = __builtin_bswap16(v);
  std::memcpy(X, &v, 2);
}

std::int32_t SwapEndian32(std::int32_t X) {
  return static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(X)));
}

std::int64_t SwapEndian64(std::int64_t X) {
  return static_cast<std::int64_t>(__builtin_bswap64(static_cast<std::uint64_t>(X)));
}

}  // namespace kamvor
