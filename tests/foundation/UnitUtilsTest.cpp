/*
 * Pins down the shared helpers for number and date texts, string splitting, code pages, byte
 * order, file access and file times. Most tests walk a table of inputs and expected results, while
 * others take the C library or command-line tools as an independent reference. File tests work in
 * a TempDir, and a ReportCollector lets them tell a silent failure from a reported one. The
 * locale, the TZ variable and LocalTimeOffset belong to the whole process, so the tests that
 * change the locale or the offset put them back at their end.
 */
#include "foundation/UnitUtils.h"

#include <gtest/gtest.h>

#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "foundation/UnitException.h"

using namespace kamvor;
namespace fs = std::filesystem;
using kamvor::test::ReportCollector;
using kamvor::test::TempDir;

namespace {

// Goes around the helpers under test, so that a fault in WriteFileText cannot hide one in
// ReadFileText. Binary mode keeps the bytes as given.
void WriteRaw(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

// Gives an empty text for a file that cannot be opened, so a comparison with non-empty content
// also proves that the file exists.
std::string ReadRaw(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Digits is the number of decimals in both forms: the fixed form rounds and pads to it, the
// general form only cuts off what goes beyond.
struct FloatCase {
  int Digits;
  bool Fixed;
  Extended X;
  const char* Expected;
};

// 2.675 has no exact binary form, but its 18-digit decimal form is 2.675 and so rounds up to 2.68.
// In the general form 123.96 is cut to 123.9 instead of rounded, and cutting 12.04 leaves "12.0"
// while a whole 100 gets no decimals. The sign differs too: a negative value that rounds to zero
// loses its minus in the fixed form, but -0.001 stays "-0.00" in the general one.
const FloatCase kFloatCases[] = {
    // Fixed: halves away from zero, on the 18-digit decimal form.
    {6, true, 59.9391234567L, "59.939123"},
    {6, true, 30.3155L, "30.315500"},
    {3, true, 0.5L, "0.500"},
    {1, true, 0.25L, "0.3"},
    {0, true, 2.5L, "3"},
    {0, true, -2.5L, "-3"},
    {2, true, 2.675L, "2.68"},
    {6, true, 59.9391235L, "59.939124"},
    {2, true, 9.995L, "10.00"},
    {0, true, 0.4L, "0"},
    {6, true, -0.0000001L, "0.000000"},
    {6, true, 1e-30L, "0.000000"},
    {2, true, 123456789012345678901.0L, "123456789012345679000.00"},
    // General: up to 18 significant digits, then truncation after Digits decimals.
    {1, false, 123.456L, "123.4"},
    {1, false, 123.96L, "123.9"},
    {2, false, 2.5L, "2.5"},
    {1, false, 100.0L, "100"},
    {2, false, -1 / 3.6L, "-0.27"},
    {1, false, 12.2L, "12.2"},
    {1, false, 12.04L, "12.0"},
    {5, false, 0.00005L, "0.00005"},
    {2, false, -0.001L, "-0.00"},
    {6, false, 0.0L, "0"},
    {6, false, 1.5e-6L, "0.000001"},
    {0, false, 2.5L, "2."},
    {3, false, 1e18L, "1000000000000000000"},
};

}  // namespace

TEST(FloatText, FixedAndGeneralForms) {
  for (const FloatCase& c : kFloatCases)
    EXPECT_EQ(FloatToStrDot(c.Digits, c.Fixed, c.X), c.Expected)
        << "Digits " << c.Digits << (c.Fixed ? " fixed " : " general ") << static_cast<double>(c.X);
}

// Neither form has a text for NaN or an infinity, so both raise instead of writing something the
// reader would refuse.
TEST(FloatText, NonFiniteRaises) {
  EXPECT_THROW(FloatToStrDot(6, true, NAN), EInvalidOp);
  EXPECT_THROW(FloatToStrDot(1, false, INFINITY), EInvalidOp);
  EXPECT_THROW(FloatToStrDot(1, false, -INFINITY), EInvalidOp);
}

TEST(FloatText, ParseTable) {
  struct Case {
    const char* S;
    Extended Default;
    Extended Expected;
  };
  // A comma and a point both serve as the decimal mark, but only one mark is allowed, so "1,234.5"
  // gives the default. Blanks around the number are accepted and a tab is not. Hexadecimal, nan
  // and inf forms are refused although strtold would take them. "0.000" with default 3 shows that
  // a real zero is not mistaken for a failure.
  const Case cases[] = {
      {"1,5", 0, 1.5L},      {"1.5", 0, 1.5L},        {"", 7, 7},          {"abc", -1, -1},
      {"1,234.5", 9, 9},     {" -1.5e2 ", 0, -150},   {"nan", 3, 3},       {"inf", 3, 3},
      {"infinity", 3, 3},    {"-inf", 3, 3},          {"0x10", 3, 3},      {"1e5000", 3, 3},
      {".5", 0, 0.5L},       {"5.", 0, 5},            {".", 3, 3},         {"-", 3, 3},
      {"+2", 0, 2},          {"1e", 3, 3},            {"1e+", 3, 3},       {"1E+02", 0, 100},
      {"1..5", 3, 3},        {"1,5,", 3, 3},          {"\t1.5", 3, 3},     {"0.000", 3, 0},
      {"59.939123", 0, 59.939123L},
      {"12345678901234567890123", 0, 12345678901234567890123.0L},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToFloatDot(c.S, c.Default), c.Expected) << '"' << c.S << '"';
}

TEST(FloatText, ParseIsCorrectlyRounded) {
  // The fast path must give the same value as the C library's correctly rounded reading.
  const char* texts[] = {"59.939123", "30.3155", "0.001", "1012", "-151.2093", "2.675", "0.1",
                         "123456789.987654321", "9999999999999999999", "1.7976931348623157e308", "1e-20"};
  // strtold expects the decimal mark of the current locale, so this comparison relies on the "C"
  // locale being active.
  for (const char* t : texts) EXPECT_EQ(StrToFloatDot(t, 0), std::strtold(t, nullptr)) << t;
}

TEST(FloatText, RoundTripsThroughTextOf18Digits) {
  // Reading back a general-form text of any value gives the same text.
  std::srand(7);
  for (int i = 0; i < 2000; ++i) {
    // Subtracting half of RAND_MAX gives both signs, and the divisor from 1 to 1000 gives many
    // values with long decimal tails.
    Extended x = (std::rand() - RAND_MAX / 2) / 1000.0L / (1 + std::rand() % 1000);
    std::string s = FloatToStrDot(18, false, x);
    // The texts are compared and not the numbers, since the text holds only 18 digits and may not
    // pin down the original value. The default of 99 would show up at once if a text could not be
    // read back.
    EXPECT_EQ(FloatToStrDot(18, false, StrToFloatDot(s, 99)), s);
  }
}

TEST(FloatText, SameUnderCommaLocales) {
  const char* locales[] = {"de_DE.UTF-8", "ru_RU.UTF-8"};
  for (const char* name : locales) {
    // An unavailable locale counts as a failure rather than a skip, but the loop goes on so that
    // the other one is still tried.
    if (!std::setlocale(LC_ALL, name)) {
      ADD_FAILURE() << "locale " << name << " is not available (LOCPATH " << (getenv("LOCPATH") ?: "") << ")";
      continue;
    }
    char probe[16];
    // Proves that the locale is really in force. Without a decimal comma from the C library, the
    // checks below would say nothing about independence from it.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << name << " does not use a decimal comma";
    for (const FloatCase& c : kFloatCases) EXPECT_EQ(FloatToStrDot(c.Digits, c.Fixed, c.X), c.Expected) << name;
    EXPECT_EQ(StrToFloatDot("1.5", 0), 1.5L) << name;
    EXPECT_EQ(StrToFloatDot("1,5", 0), 1.5L) << name;
    EXPECT_EQ(StrToFloatDot("1e400", 0), 1e400L) << name;  // the slow path
    // Back to the "C" locale, on which later tests and the next round depend.
    std::setlocale(LC_ALL, "C");
  }
}

TEST(NumberText, HemisphereAndPadding) {
  // The letter passed in names the positive half: N against 'N' keeps the sign, while S against
  // 'N' and W against 'E' make the value negative. A text that cannot be read returns the default
  // as it is, so "Nxyz" gives 5.
  EXPECT_EQ(HemisphereStrToFloat("N59.939123", 'N', 0), 59.939123L);
  EXPECT_EQ(HemisphereStrToFloat("S33.5", 'N', 0), -33.5L);
  EXPECT_EQ(HemisphereStrToFloat("E1", 'E', 0), 0);
  EXPECT_EQ(HemisphereStrToFloat("W151.2093", 'E', 0), -151.2093L);
  EXPECT_EQ(HemisphereStrToFloat("Nxyz", 'N', 5), 5);

  // The minus sign counts towards the width, so -5 in 3 places is "-05". Longer numbers are never
  // shortened, and a width of 20 yields just 15 characters.
  EXPECT_EQ(IntToStrPad(7, 3), "007");
  EXPECT_EQ(IntToStrPad(12345, 3), "12345");
  EXPECT_EQ(IntToStrPad(1, 20), std::string(14, '0') + "1");
  EXPECT_EQ(IntToStrPad(-5, 3), "-05");
  EXPECT_EQ(IntToStr2(9), "09");

  // A half goes to the even neighbour: 54.5 falls to 54 while 55.5 rises to 56.
  EXPECT_EQ(RoundHalfEven(54.5L), 54);
  EXPECT_EQ(RoundHalfEven(55.5L), 56);
  EXPECT_EQ(RoundHalfEven(-0.5L), 0);
  EXPECT_THROW(RoundHalfEven(NAN), EInvalidOp);
}

// The rounding takes no detour through the floating-point environment: it must
// still give what nearbyint gives, halves, signs, neighbours of halves and the
// largest magnitudes included.
TEST(Strings, RoundHalfEvenIsNearbyint) {
  std::vector<Extended> xs = {0,     -0.0L, 0.5L,  1.5L,   2.5L,  -1.5L, -2.5L, 0.49999999999999999L,
                              1e-30L, 3e18L + 0.5L, -9.1e18L, 9.1e18L, 4503599627370497.5L, 0.5000000000000000001L};
  // Adds the values one step above and below a half, where a method that adds 0.5 and cuts off
  // could land on the wrong side.
  for (Extended b : {0.5L, 1.5L, 1234567.5L, -7.5L}) {
    xs.push_back(std::nextafter(b, 1e30L));
    xs.push_back(std::nextafter(b, -1e30L));
  }
  // Steps of an eighth from -250 to 250, each shifted by a tiny amount that grows with i. At i = 4
  // this gives 0.5000004, just past the half.
  for (int i = -2000; i <= 2000; ++i) xs.push_back(i / 8.0L + i * 1e-7L);
  // nearbyint follows the current rounding mode, which by default is to nearest with halves to
  // even. The largest magnitudes in the list, 9.1e18, still fit into 64 bits.
  for (Extended x : xs) EXPECT_EQ(RoundHalfEven(x), static_cast<std::int64_t>(std::nearbyint(x))) << double(x);
}

TEST(Strings, SplitOffAndQueryPairs) {
  std::string s = "a=b=c", head;
  // Splits at the first separator only and leaves the rest, including further separators, in s.
  SplitOff(s, "=", head);
  EXPECT_EQ(head, "a");
  EXPECT_EQ(s, "b=c");
  s = "abc";
  // Without a separator the whole text moves to head and s becomes empty, which is what lets a
  // caller loop until nothing is left.
  SplitOff(s, "=", head);
  EXPECT_EQ(head, "abc");
  EXPECT_EQ(s, "");

  // Each call takes one pair off the front of q, so the caller's text is used up. The last pair
  // still returns true with q empty, and only the call after that returns false.
  std::string q = "x=1&y=2", name, value;
  ASSERT_TRUE(NextQueryPair(q, name, value));
  EXPECT_EQ(name + "|" + value + "|" + q, "x|1|y=2");
  ASSERT_TRUE(NextQueryPair(q, name, value));
  EXPECT_EQ(name + "|" + value + "|" + q, "y|2|");
  EXPECT_FALSE(NextQueryPair(q, name, value));
  // A name without "=" is a pair with an empty value; the value from the previous call must not
  // remain.
  q = "flag";
  ASSERT_TRUE(NextQueryPair(q, name, value));
  EXPECT_EQ(name + "|" + value, "flag|");
}

TEST(Strings, SplitByCharsTable) {
  const TCharSet tab = MakeCharSet("\t");
  struct Case {
    std::string S;
    bool KeepEmpty;
    std::vector<std::string> Fields;
  };
  // With KeepEmpty there is one field more than there are separators, so even an empty text has
  // one field. Without it, an empty text has none. The row with ten fields goes beyond the first
  // array size of 8.
  const Case cases[] = {
      {"a\t\tb", true, {"a", "", "b"}},
      {"a\t\tb", false, {"a", "b"}},
      {"", true, {""}},
      {"", false, {}},
      {"a\t", true, {"a", ""}},
      {"\t", true, {"", ""}},
      {"a\tb\tc\td\te\tf\tg\th\ti\tj", false, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
  };
  for (const Case& c : cases) {
    TArrayString items;
    int n = SplitByChars(c.S, tab, c.KeepEmpty, items);
    ASSERT_EQ(n, static_cast<int>(c.Fields.size())) << c.S;
    // Only the first n entries belong to this text, because the array may be longer than the
    // result.
    EXPECT_EQ(TArrayString(items.begin(), items.begin() + n), c.Fields) << c.S;
  }
}

TEST(Strings, SplitByCharsKeepsCapacityAndStaleEntries) {
  const TCharSet sep = MakeCharSet(",;");
  TArrayString items;
  // The array is storage that callers use again from line to line, and the return value alone says
  // how many entries are valid. Five fields take it to 8 entries, and the single field that
  // follows leaves 8 in place.
  EXPECT_EQ(SplitByChars("1,2;3,4,5", sep, true, items), 5);
  EXPECT_EQ(items.size(), 8u);  // grown from 0 to 8, then enough
  EXPECT_EQ(SplitByChars("x", sep, true, items), 1);
  EXPECT_EQ(items.size(), 8u);  // never shortened
  EXPECT_EQ(items[0], "x");
  EXPECT_EQ(items[1], "2");  // left from the longer line
  // 17 separators make 18 fields, too many for 8 or 16 entries, so the array ends at 32.
  EXPECT_EQ(SplitByChars(std::string(17, ','), sep, true, items), 18);
  EXPECT_EQ(items.size(), 32u);

  // Unlike SplitByChars, this one cuts the array to the fields found, so the 32 old entries shrink
  // to 2 and no stale text is left.
  SplitToArray("a,b", sep, true, items, 100);
  EXPECT_EQ(items, (TArrayString{"a", "b"}));
}

TEST(Strings, SplitByCharsHandlesHighBytes) {
  // Bytes >= 128 are separators only when in the set (char is signed here).
  TArrayString items;
  // The literals are split because a hex escape takes in all hex digits that follow: "\xc8b" would
  // be read as one escape.
  EXPECT_EQ(SplitByChars("a\xc8" "b\xff" "c", MakeCharSet("\xff"), true, items), 2);
  EXPECT_EQ(items[0], "a\xc8" "b");
}

TEST(Strings, SanitizeAndNames) {
  struct Case {
    std::string In, Out;
  };
  // A colon in second place is kept as that of a drive letter, so "C:\a:b?.txt" loses only its
  // later colon. At the very start it is replaced.
  const Case cases[] = {
      {"C:\\a:b?.txt", "C:\\a_b_.txt"}, {"a:b", "a:b"},  {":ab", "_ab"},
      {"x\"*<>|y", "x_____y"},          {"plain", "plain"},
  };
  // Takes each row by value, because SanitizeFileName changes its argument in place and the table
  // is const.
  for (Case c : cases) {
    SanitizeFileName(c.In);
    EXPECT_EQ(c.In, c.Out);
  }
  // Only the last dot of the last path part starts an extension: "a.b.c" gives "a.b", and the dot
  // in "/dir.x/name" is left alone.
  EXPECT_EQ(FileNameWithoutExt("/media/card/DCIM/FILE0001.MOV"), "FILE0001");
  EXPECT_EQ(FileNameWithoutExt("a.b.c"), "a.b");
  EXPECT_EQ(FileNameWithoutExt("/dir.x/name"), "name");
}

TEST(Buffer, AppendsAndGrows) {
  // Starting from a capacity of 0 makes the very first append grow the buffer. The 1000 pieces
  // come to 3890 characters, so it has to grow along the way.
  TStringBuffer b(0);
  EXPECT_EQ(b.GetText(), "");
  std::string expect;
  for (int i = 0; i < 1000; ++i) {
    std::string piece = std::to_string(i) + ";";
    b.Append(piece);
    expect += piece;
  }
  b.Append("");
  EXPECT_EQ(b.GetLength(), static_cast<int>(expect.size()));
  EXPECT_EQ(b.GetText(), expect);
}

TEST(Dates, IsoTextForEverySecondOfADay) {
  // Oracle: the C library's broken-down UTC time of the same instant.
  const TDateTime day = EncodeDateTime(2012, 5, 6);
  const std::time_t base = 1336262400;  // 2012-05-06 00:00:00 UTC
  // Most seconds are no exact binary fraction of a day, and plain truncation would turn some of
  // them into the second before. That is why the whole day is tried.
  for (int s = 0; s < 86400; ++s) {
    std::time_t t = base + s;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char expect[32];
    std::strftime(expect, sizeof expect, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // Through the local/UTC round trip as writers do it, so binary noise shows.
    TDateTime dt = (day + s / 86400.0 + 0.125) - 0.125;
    // Fatal, so that one systematic fault does not print up to 86400 messages.
    ASSERT_EQ(DateTimeToIsoStr(dt), expect) << s;
  }
  // Milliseconds are dropped and not rounded, so 9.6 seconds read as 09. The year in the next
  // check is written without padding to four digits.
  EXPECT_EQ(DateTimeToIsoStr(EncodeDateTime(2012, 5, 6, 7, 8, 9, 600)), "2012-05-06T07:08:09Z");
  EXPECT_EQ(DateTimeToIsoStr(EncodeDateTime(999, 1, 2, 3, 4, 5)), "999-01-02T03:04:05Z");
}

TEST(Dates, ReadingTable) {
  const TDateTime moment = EncodeDateTime(2012, 5, 6, 7, 8, 9);
  struct Case {
    const char* S;
    bool Device;
    TDateTime Expected;
  };
  // The ISO rows need the full form and a date that exists; all else gives 0, including hour 24
  // and 30 February. The device form is looser: one or two extra characters may come first and
  // other separators may stand between the parts, but the year 1899 is refused.
  const Case cases[] = {
      {"2012-05-06T07:08:09Z", false, moment},
      {"2012-05-06T07:08", false, 0},
      {"2012-13-06T07:08:09Z", false, 0},
      {"2012-02-30T07:08:09Z", false, 0},
      {"2012-05-06T24:00:00Z", false, 0},
      {"0000-05-06T07:08:09Z", false, 0},
      {"2012-05-06 07:08:09", true, moment},
      {"xx2012-05-06 07:08:09", true, moment},
      {"x2012-05-06 07:08:09", true, moment},
      {"1899-05-06 07:08:09", true, 0},
      {"1901-05-06 07:08:09", true, EncodeDateTime(1901, 5, 6, 7, 8, 9)},
      {"2012-00-06 07:08:09", true, 0},
      {"2012-05-06 07:08", true, 0},
      {"xx2012-05-06 07:08:0", true, EncodeDateTime(2012, 5, 6, 7, 8, 0)},  // a short last part reads as it stands
      {"ab2012-05-06 07:08:09", true, moment},
      {"2012/05/06 07:08:09", true, moment},
  };
  for (const Case& c : cases) {
    TDateTime got = c.Device ? DeviceStrToDateTime(c.S) : IsoStrToDateTime(c.S);
    // The tolerance of 1e-9 day is about 0.09 milliseconds, enough for binary noise but far less
    // than a second.
    EXPECT_NEAR(got, c.Expected, 1e-9) << c.S;
  }
}

TEST(Dates, EncodeDecodeRoundTrip) {
  // Day 0 is 1899-12-30. That makes 1904-01-01 day 1462: 2 days up to 1900 and four years of 365,
  // as 1900 was no leap year.
  EXPECT_EQ(EncodeDateTime(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDateTime(1904, 1, 1), MovEpoch);
  TDateTimeParts p = DecodeDateTime(EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(std::tie(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec),
            std::make_tuple(2024, 2, 29, 23, 59, 59, 999));
  // 23:59:59.9996 rounds into the next day, not to hour 24.
  p = DecodeDateTime(EncodeDateTime(2024, 2, 29) + 86399.9996 / 86400);
  EXPECT_EQ(std::tie(p.Year, p.Month, p.Day, p.Hour), std::make_tuple(2024, 3, 1, 0));
  TDateTime dt;
  // The Try form reports a date that does not exist through its result instead of raising.
  EXPECT_FALSE(TryEncodeDateTime(2023, 2, 29, 0, 0, 0, 0, dt));
  // A day number read from a damaged file is no date, not undefined behaviour.
  for (double bad : {5.5e37, -1e300, 3e6, static_cast<double>(NAN), static_cast<double>(INFINITY)})
    EXPECT_THROW(DecodeDateTime(bad), EConvertError) << bad;
  // The last millisecond of year 9999 must not round over into the year 10000, and the first day
  // of year 1 has to work although its day number is negative.
  p = DecodeDateTime(EncodeDateTime(9999, 12, 31, 23, 59, 59, 999));
  EXPECT_EQ(p.Year, 9999);
  p = DecodeDateTime(EncodeDateTime(1, 1, 1));
  EXPECT_EQ(std::tie(p.Year, p.Month, p.Day), std::make_tuple(1, 1, 1));
}

TEST(Durations, Texts) {
  const std::int64_t h = 3600000, m = 60000, s = 1000;
  // Hours are neither padded nor turned into days, so 25 hours read "25:00:00.000". A negative
  // length gives an empty text.
  EXPECT_EQ(MsToTimeStr(h + 2 * m + 3 * s + 4), "1:02:03.004");
  EXPECT_EQ(MsToTimeStr(25 * h), "25:00:00.000");
  EXPECT_EQ(MsToTimeStr(0), "0:00:00.000");
  EXPECT_EQ(MsToTimeStr(-1), "");
  struct Case {
    std::int64_t Ms;
    const char* With;
    const char* Without;
  };
  // From 24 hours on a day part appears and the hours are padded: 90,061,000 ms is "1d01:01:01".
  // Parts that are not shown are cut and not rounded, so 59,999 ms reads "0:59", or "0" without
  // seconds.
  const Case cases[] = {
      {h + 2 * m + 3 * s, "1:02:03", "1:02"},
      {2 * m + 5 * s, "2:05", "2"},
      {24 * h + h + m + s, "1d01:01:01", "1d01:01"},
      {59 * s + 999, "0:59", "0"},
      {-1, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MsToDurationStr(true, c.Ms), c.With) << c.Ms;
    EXPECT_EQ(MsToDurationStr(false, c.Ms), c.Without) << c.Ms;
  }
}

TEST(CodePages, ConvertsAndReplaces) {
  const std::string ru = "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9";  // "Russian" in Russian
  const std::string cp1251 = ConvertCodePage(ru, 65001, 1251);
  // The 14 bytes of UTF-8 become 7, one for each letter, and the way back restores the same text.
  EXPECT_EQ(cp1251, "\xD0\xF3\xF1\xF1\xEA\xE8\xE9");
  EXPECT_EQ(ConvertCodePage(cp1251, 1251, 65001), ru);
  // A character 1251 cannot hold, and a byte that is no UTF-8, become '?'.
  EXPECT_EQ(ConvertCodePage("a\xE4\xB8\xAD" "b", 65001, 1251), "a?b");
  // FF never occurs in UTF-8. It costs one '?' and reading goes on with the next byte, so the b is
  // kept.
  EXPECT_EQ(ConvertCodePage("a\xFF" "b", 65001, 1251), "a?b");
  EXPECT_EQ(ConvertCodePage("plain", 65001, 65001), "plain");
  EXPECT_EQ(ConvertCodePage("", 1251, 65001), "");
}

TEST(ByteOrder, Swaps) {
  EXPECT_EQ(SwapEndian32(0x01020304), 0x04030201);
  EXPECT_EQ(SwapEndian64(0x0102030405060708LL), 0x0807060504030201LL);
  unsigned char b[4] = {1, 2, 3, 4};
  // Works in place and leaves 4, 3, 2, 1. Reverse2 then swaps just the first two bytes, giving 3,
  // 4.
  Reverse4(b);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(b[3], 1);
  Reverse2(b);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[1], 4);
}

// A FIFO or a device is refused at once (open() of a FIFO would wait for a writer).
TEST(Files, SpecialFilesAreRefusedWithoutBlocking) {
  TempDir dir;
  ReportCollector reports;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A link to a device, so the check has to look at the target and not at the link. Reading
  // /dev/zero would never come to an end by itself.
  fs::create_symlink("/dev/zero", dir / "zero");
  for (const char* name : {"pipe", "zero"}) {
    EXPECT_EQ(ReadFileText(dir / name, 1 << 20), "") << name;
    ASSERT_FALSE(reports.Reports.empty()) << name;
    EXPECT_NE(reports.Reports.back().find("Not a regular file"), std::string::npos) << reports.Reports.back();
  }
}

TEST(Files, ReadCases) {
  TempDir dir;
  ReportCollector reports;
  // The length is given because the text holds a zero byte, at which the constructor would
  // otherwise stop.
  WriteRaw(dir / "a.txt", std::string("x\0y\r\n", 5));
  EXPECT_EQ(ReadFileText(dir / "a.txt"), std::string("x\0y\r\n", 5));
  // A missing file is an ordinary case and stays silent; the other failures further down each add
  // a report.
  EXPECT_EQ(ReadFileText(dir / "missing.txt"), "");
  EXPECT_EQ(ReadFileText(dir / "a.txt/below"), "");  // a path under a file
  EXPECT_TRUE(reports.Reports.empty());

  // A folder where a file is expected: '' and one report naming the error.
  fs::create_directory(dir / "sub");
  EXPECT_EQ(ReadFileText(dir / "sub"), "");
  ASSERT_EQ(reports.Reports.size(), 1u);
  // rfind with position 0 tests whether the report starts with this text; the rest of the message
  // is left open.
  EXPECT_EQ(reports.Reports[0].rfind("EFOpenError, Cannot open file", 0), 0u) << reports.Reports[0];
  EXPECT_NE(reports.Reports[0].find("Thread: main:"), std::string::npos);

  // Over the size limit: refused with a report.
  WriteRaw(dir / "big.bin", std::string(5000, 'a'));
  // The limit is inclusive: 5000 bytes are refused at 4096 but accepted at 5000, and that last
  // read adds no report.
  EXPECT_EQ(ReadFileText(dir / "big.bin", 4096), "");
  EXPECT_EQ(reports.Reports.size(), 2u);
  EXPECT_EQ(ReadFileText(dir / "big.bin", 5000).size(), 5000u);
}

TEST(Files, WriteReplacesWholeAndSanitisesName) {
  TempDir dir;
  std::string name = dir / "out.txt";
  WriteRaw(name, "a much longer old content");
  ::chmod(name.c_str(), 0640);
  // The new content is shorter than the old, so a tail left from the old file would show.
  WriteFileText(name, "new");
  EXPECT_EQ(ReadRaw(name), "new");
  struct stat st {};
  ::stat(name.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's mode is kept

  // WriteFileText writes the cleaned name back into its argument, so the caller knows which file
  // was made. That is why these names are variables and not temporaries.
  std::string odd = dir / "a?b.txt";
  WriteFileText(odd, "q");
  EXPECT_EQ(odd, dir / "a_b.txt");
  EXPECT_EQ(ReadRaw(odd), "q");
  // A name the user confirmed is written as it stands.
  WriteFileTextExact(dir / "a?b.txt", "exact");
  EXPECT_EQ(ReadRaw(dir / "a?b.txt"), "exact");
  EXPECT_EQ(ReadRaw(dir / "a_b.txt"), "q");

  // ':' is legal in Linux folder names (network mounts): only the file name is sanitised.
  fs::create_directory(dir / "smb-share:server=x");
  std::string inColon = dir / "smb-share:server=x/fi:1.txt";
  WriteFileText(inColon, "c");
  EXPECT_EQ(inColon, dir / "smb-share:server=x/fi_1.txt");
  EXPECT_EQ(ReadRaw(inColon), "c");

  // Failures raise and leave nothing behind.
  std::string noFolder = dir / "none/x.txt";
  // The folder is not created on the way; a missing one is an error. In the second case the target
  // is itself a folder and must not be replaced.
  EXPECT_THROW(WriteFileText(noFolder, "x"), EStreamError);
  fs::create_directory(dir / "isdir");
  std::string isDir = dir / "isdir";
  EXPECT_THROW(WriteFileText(isDir, "x"), EStreamError);
  std::size_t entries = 0;
  // Counts names with a leading dot, the mark by which a leftover temporary file would be
  // recognised here; true adds 1.
  for (auto& e : fs::directory_iterator(dir.Path)) entries += e.path().filename().string()[0] == '.';
  EXPECT_EQ(entries, 0u) << "a temporary file was left";
}

// A name of 255 bytes (the most a file system takes) is written, and replaced,
// though the temporary file beside it carries a suffix.
TEST(Files, WriteUnderTheLongestName) {
  TempDir dir;
  // 251 letters and the 4 of ".gpx" make exactly 255 bytes.
  const std::string name = dir / (std::string(251, 'n') + ".gpx");
  WriteFileTextExact(name, "one");
  WriteFileTextExact(name, "two");
  EXPECT_EQ(ReadFileText(name), "two");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path)) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file left";
}

TEST(Files, FoldersAndSizes) {
  TempDir dir;
  ReportCollector reports;
  // All missing levels are made in one call, and the slash at the end does no harm.
  EXPECT_TRUE(ForceDirs(dir / "a/b/c/"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(ForceDirs(""));
  EXPECT_TRUE(reports.Reports.empty());
  WriteRaw(dir / "f", "12345");
  // "f" is a regular file, so nothing can be created below it. The call returns false and also
  // reports, so a caller need not report again.
  EXPECT_FALSE(ForceDirs(dir / "f/sub"));
  ASSERT_EQ(reports.Reports.size(), 1u) << "a folder that cannot be made is reported";
  EXPECT_EQ(reports.Reports[0].rfind("EFCreateError, Cannot create folder \"" + (dir / "f/sub") + "\". ", 0), 0u)
      << reports.Reports[0];
  EXPECT_EQ(FileSize64(dir / "f"), 5);
  // A missing file and a folder both give 0, so this result cannot be told from the size of an
  // empty file.
  EXPECT_EQ(FileSize64(dir / "missing"), 0);
  EXPECT_EQ(FileSize64(dir / "a"), 0);
}

TEST(Files, BuiltInResources) {
  const std::string en = LoadRCData("translate_en.txt");
  // The byte order mark is part of the resource; the parser treats it as blanks at the start.
  EXPECT_EQ(en.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(LoadRCData("TRANSLATE_EN.TXT"), en);
  // Compares every byte with the file in the source tree, so an outdated built-in copy is noticed.
  EXPECT_EQ(en, ReadRaw(std::string(KAMVOR_SOURCE_DIR) + "/resources/translate_en.txt"));
  EXPECT_EQ(LoadRCData("nothing.txt"), "");
}

TEST(FileTimes, AgainstCoreutils) {
  TempDir dir;
  const std::string f = dir / "clip.mov";
  WriteRaw(f, "x");
  ASSERT_EQ(std::system(("touch -m -d '2013-08-15 14:30:15 UTC' '" + f + "'").c_str()), 0);
  const double saved = LocalTimeOffset;
  LocalTimeOffset = 0.125;  // three hours east of Greenwich
  TDateTime created, modified;
  GetFileTimes(f, created, modified);
  // 14:30:15 UTC plus the three hours set above gives 17:30:15. The Z belongs to the fixed format:
  // DateTimeToIsoStr does not convert zones.
  EXPECT_EQ(DateTimeToIsoStr(modified), "2013-08-15T17:30:15Z");

  // Birth time as stat(1) reports it; 0 where the file system keeps none.
  FILE* p = ::popen(("stat -c %W '" + f + "'").c_str(), "r");
  long long birth = 0;
  ASSERT_EQ(std::fscanf(p, "%lld", &birth), 1);
  ::pclose(p);
  if (birth == 0)
    EXPECT_EQ(created, 0);
  else
    EXPECT_NEAR(created, FileTimeToLocal(TFileTime{birth, 0}), 1.0 / 86400);

  // The time passed in is local, so 06:04:05 must reach the disk as 03:04:05 UTC, which date
  // prints without using LocalTimeOffset.
  SetFileTimes(f, 0, EncodeDateTime(2020, 1, 2, 6, 4, 5));
  p = ::popen(("date -u -r '" + f + "' +%FT%TZ").c_str(), "r");
  char text[64] = {};
  ASSERT_NE(std::fgets(text, sizeof text, p), nullptr);
  ::pclose(p);
  EXPECT_STREQ(text, "2020-01-02T03:04:05Z\n");

  const std::string g = dir / "copy.mov";
  WriteRaw(g, "y");
  CopyFileTimes(f, g);
  TDateTime c2, m2;
  GetFileTimes(g, c2, m2);
  EXPECT_EQ(m2, modified == 0 ? 0 : m2);
  // g was written just now, so this date can only have come from f.
  EXPECT_EQ(DateTimeToIsoStr(m2), "2020-01-02T06:04:05Z");

  ReportCollector reports;
  // Both results are set to 0 for a missing file, over the values left from the calls above, and
  // nothing is reported.
  GetFileTimes(dir / "missing", created, modified);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(modified, 0);
  EXPECT_TRUE(reports.Reports.empty());
  LocalTimeOffset = saved;
}

TEST(FileTimes, OffsetFromZone) {
  // TZ is fixed per test process; "XXX-3" is three hours east.
  ::setenv("TZ", "XXX-3", 1);
  ::tzset();
  // TZ counts hours west of Greenwich as positive, hence the minus for a zone to the east. 3 of 24
  // hours are 0.125 day.
  EXPECT_DOUBLE_EQ(ComputeLocalTimeOffset(), 0.125);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_DOUBLE_EQ(ComputeLocalTimeOffset(), 0.0);
  // 2013-08-15 14:30:15 UTC and half a second.
  const TFileTime ft{1376577015, 500000000};
  const double saved = LocalTimeOffset;
  LocalTimeOffset = 0.125;
  // The way there and back must be exact, half second included. This moment has no exact binary
  // form as a fraction of a day, so the conversion has to round.
  EXPECT_EQ(LocalToFileTime(FileTimeToLocal(ft)), ft);
  LocalTimeOffset = saved;
}
