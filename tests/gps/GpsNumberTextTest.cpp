// The writers' number text must be the characters of FloatToStrDot and
// DateTimeToIsoStr exactly, for every value, including the rounding boundaries.
#include "gps/UnitGpsNumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "foundation/UnitException.h"
#include "gps/UnitGeo.h"

using namespace kamvor;

namespace {

// AppendFixed adds to the end of its string, so a fresh one is used to compare exactly the
// characters of one number.
std::string Fixed(int Digits, Extended X) {
  std::string s;
  AppendFixed(s, Digits, X);
  return s;
}
std::string General(int Digits, Extended X) {
  std::string s;
  AppendGeneral(s, Digits, X);
  return s;
}

}  // namespace

TEST(GpsNumberText, EdgeValues) {
  // Many of these sit at or beside a rounding boundary for some digit count: 0.0000005 is half a
  // unit at six decimals, 2.5 is a tie at none, 12.25 is an exact tie at one while 12.35 has no
  // exact binary form. The small negatives test the sign when the digits round to zero. 41035.375
  // is a day number, 09:00 on 6 May 2012, and the two after it lie one second later.
  const Extended values[] = {0,          -0.0L,       0.0000005L, 0.0000004999L, -0.0000004L, -0.0000006L, 59.9391235L,
                             59.939123L, 59.93912349999L, 12.25L,  12.35L,       -12.35L,     0.5L,        1.5L,
                             2.5L,       -2.5L,       999999.9999995L, 1e12L,    1e13L,       1e14L,       123456789.123456789L,
                             41035.375L, 41035.3750115740740L, 41035.37501157407407L, 5.55L, 19.98L / 3.6L, 36 / 3.6L,
                             0.01L,      0.001L,      -0.001L,    1e-20L,        0.3048L * 41, 100 / 0.3048L, 13, 12.5L,
                             -3.25L,     12.59L,      1234.5L,    0.05L,         0.15L,       7.0000001L,  6.9999999L};
  for (Extended v : values) {
    for (int d = 0; d <= 9; ++d) {
      EXPECT_EQ(Fixed(d, v), FloatToStrDot(d, true, v)) << static_cast<double>(v) << " fixed " << d;
      EXPECT_EQ(General(d, v), FloatToStrDot(d, false, v)) << static_cast<double>(v) << " general " << d;
    }
  }
  std::string s;
  AppendCoord(s, 59.939L);
  EXPECT_EQ(s, CoordToStr(59.939L));
}

TEST(GpsNumberText, RandomValuesOfTheWritersRanges) {
  // A fixed seed makes a failure repeatable.
  std::mt19937_64 rng(20120506);
  std::uniform_real_distribution<double> coord(-180, 180), alt(-500, 9000), day(30000, 60000), speed(0, 300);
  for (int i = 0; i < 100000; ++i) {
    const Extended c = coord(rng), a = alt(rng), t = day(rng), v = speed(rng) / 3.6L;
    ASSERT_EQ(Fixed(6, c), FloatToStrDot(6, true, c)) << static_cast<double>(c);
    // Seven decimals of a day are steps of about 0.009 s, so whole seconds stay distinct.
    ASSERT_EQ(Fixed(7, t), FloatToStrDot(7, true, t)) << static_cast<double>(t);
    ASSERT_EQ(General(1, a), FloatToStrDot(1, false, a)) << static_cast<double>(a);
    ASSERT_EQ(General(2, v), FloatToStrDot(2, false, v)) << static_cast<double>(v);
    // Values read from text with few decimals, as altitudes and coordinates are.
    const Extended r = StrToFloatDot(FloatToStrDot(static_cast<int>(i % 8), true, c), 0);
    // r has 0 to 7 decimals, depending on i. With two of them a value such as 12.35 falls next to
    // a tie at one decimal, a case that the raw random values hardly ever hit.
    ASSERT_EQ(General(1, r), FloatToStrDot(1, false, r)) << static_cast<double>(r);
    ASSERT_EQ(Fixed(6, r), FloatToStrDot(6, true, r)) << static_cast<double>(r);
  }
}

TEST(GpsNumberText, IsoTimes) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> day(-693593, 2958465);
  for (int i = 0; i < 20000; ++i) {
    // Odd rounds take any moment, even ones a whole second. The division by 86400 can leave the
    // latter a hair below the second, where cutting off instead of rounding would show the one
    // before.
    const TDateTime t = i % 2 ? day(rng) : std::round(day(rng) * 86400) / 86400;
    std::string s;
    AppendIsoTime(s, t);
    ASSERT_EQ(s, DateTimeToIsoStr(t)) << t;
  }
  std::string s;
  // 0.4 ms past the last millisecond of the day: the spot where rounding, and a carry into the
  // next date, must match the reference.
  AppendIsoTime(s, EncodeDateTime(2012, 5, 6, 23, 59, 59, 999) + 0.4 / 86400000);
  EXPECT_EQ(s, DateTimeToIsoStr(EncodeDateTime(2012, 5, 6, 23, 59, 59, 999) + 0.4 / 86400000));
}

TEST(GpsNumberText, NonFiniteRaisesLikeFloatToStrDot) {
  std::string s;
  // 2958466 and -693594 lie just outside the range drawn from in IsoTimes. NaN is listed apart
  // because it fails every comparison, so a plain check against two limits can let it through.
  for (TDateTime t : {1e30, -1e30, 2958466.0, -693594.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(AppendIsoTime(s, t), EConvertError) << t;
  EXPECT_THROW(AppendFixed(s, 6, std::numeric_limits<Extended>::infinity()), EInvalidOp);
  EXPECT_THROW(AppendGeneral(s, 1, std::numeric_limits<Extended>::quiet_NaN()), EInvalidOp);
}

namespace {

// The same long double, -0 and 0 told apart.
bool SameBits(Extended A, Extended B) {
  // NaN is not equal to itself, so without this line two matching NaN results would count as
  // different.
  if (std::isnan(A) || std::isnan(B)) return std::isnan(A) && std::isnan(B);
  return A == B && std::signbit(A) == std::signbit(B);
}

void ExpectReadAsStrToFloatDot(std::string_view S) {
  // Two defaults show whether the fallback was really used: with 0 alone, a text read as zero and
  // a text refused would look the same.
  for (Extended dflt : {Extended(0), Extended(-1)}) {
    const Extended a = ReadDecimal(S, dflt), b = StrToFloatDot(S, dflt);
    EXPECT_TRUE(SameBits(a, b)) << "\"" << S << "\": " << static_cast<double>(a) << " vs " << static_cast<double>(b);
  }
}

}  // namespace

TEST(GpsNumberText, ReadDecimalIsStrToFloatDot) {
  const char* table[] = {"",
                         "-",
                         ".",
                         "-.",
                         "0",
                         "-0",
                         "-0.000",
                         "0.5",
                         ".5",
                         "5.",
                         "-.5",
                         "+5",
                         " 5",
                         "5 ",
                         "5,5",
                         "1.2.3",
                         "1e5",
                         "1E-5",
                         "59.900000000",
                         "30.300000000",
                         "-179.999999999",
                         "100.000",
                         "5.144444",
                         "0.000000",
                         "0.0000000000000000001",
                         "0.00000000000000000001",
                         "1234567890123456789",
                         "12345678901234567890",
                         "9999999999999999999",
                         "1.234567890123456789",
                         "123456789.0123456789",
                         "000000000000000000000001.5",
                         "0.1",
                         "0.3",
                         "0.7",
                         "abc",
                         "1a",
                         "--1",
                         "-+1"};
  for (const char* s : table) ExpectReadAsStrToFloatDot(s);
  std::mt19937_64 rng(7);
  // The digits are repeated so that 40 of the 46 characters are digits; otherwise few strings
  // would be valid numbers. The "- 1" below leaves out the terminating null.
  const char alphabet[] = "0123456789012345678901234567890123456789.-+e, ";
  for (int i = 0; i < 200000; ++i) {
    std::string s(rng() % 24, ' ');
    for (char& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    ExpectReadAsStrToFloatDot(s);
    // The checks in the helper do not stop the test, so this ends it at the first bad text instead
    // of printing up to 200000 messages.
    if (::testing::Test::HasFailure()) return;
  }
  // Decimal text of random coordinates, altitudes and speeds as files write them.
  char buf[64];
  for (int i = 0; i < 200000; ++i) {
    // The shift keeps 53 random bits, as many as a double holds, and ldexp scales them to 0 up to
    // but not including 1, so v runs from -200 to just under 200. With at most 19 decimals the
    // text fits easily in buf.
    const double v = std::ldexp(static_cast<double>(rng() >> 11), -53) * 400 - 200;
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(rng() % 20), v);
    ExpectReadAsStrToFloatDot(buf);
    if (::testing::Test::HasFailure()) return;
  }
}
