/*
 * Turns a Samoon text, line by line, into G-sensor samples and the fixes found on the same lines.
 * AddLine takes the byte shift from the header line or, failing that, works it out from a data
 * line, then undoes it and splits off three G values and a sentence. Shift and GgaDate carry over
 * from line to line, so ReadInfo resets both before the base class reads. A "$GPGGA" line is dated
 * from the "$GPRMC" lines before it, which makes line order matter.
 */
#include "gps/UnitGpsConverterDatSamoon.h"

#include <charconv>
#include <cmath>

#include "gps/UnitGeo.h"

namespace kamvor {

namespace {

const TCharSet kComma = MakeCharSet(",");
const TCharSet kAllowed = MakeCharSet("\t$*,-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const TCharSet kRequired = MakeCharSet("\t,");
constexpr Extended kNoG = -1000000;

// The whole of S must be a number: "123 " or "12a" fails, as does an empty S.
bool ReadInt(std::string_view S, std::int64_t& V) {
  const auto r = std::from_chars(S.data(), S.data() + S.size(), V);
  return r.ec == std::errc() && r.ptr == S.data() + S.size() && !S.empty();
}

}  // namespace

int SamoonHeaderShift(std::int64_t Header) {
  switch (Header) {
    case 545946117: return 40;
    case 559683543: return 57;
    case 723954862: return 55;
    case 726111317: return 24;
    case 783213529: return 34;
    default: return 0;
  }
}

void TGpsInfoConverterDatSamoon::GetCharSets(TCharSet& Required, TCharSet& Forbidden) const {
  Required = MakeCharSet("\n");
  // The length is given because the set starts with a NUL, which would otherwise end the literal
  // at once.
  Forbidden = MakeCharSet(std::string_view("\0\t\r", 3));
}

bool TGpsInfoConverterDatSamoon::CanRead(std::string_view Head) const {
  if (!TGpsInfoConverter::CanRead(Head)) return false;
  std::string_view first = Head.substr(0, 15);
  first = first.substr(0, first.find('\n'));
  std::int64_t v = 0;
  return ReadInt(first, v) && v != 0;
}

bool TGpsInfoConverterDatSamoon::ReadInfo(std::string_view Text, TTrackInfo& Info) {
  Shift = 0;
  GgaDate = TTrackInfo{};
  // Info.EndTime is copied before the base reading starts, as the date for GGA lines that precede
  // any dated RMC.
  GgaDate.EndTime = Info.EndTime;
  return TGpsInfoConverter::ReadInfo(Text, Info);
}

void TGpsInfoConverterDatSamoon::AddLine(std::string_view Line, int LineNo, TTrackInfo& Info, int& Count, bool&) {
  if (LineNo == 0) {
    std::int64_t header = 0;
    Shift = ReadInt(Line, header) ? SamoonHeaderShift(header) : 0;
    return;
  }
  // A header without a known shift leaves 0, so each data line tries again until a shift is found;
  // later lines then reuse it.
  if (Shift == 0) Shift = FindByteShift(Line, kAllowed, kRequired);
  const std::string text = UnshiftBytes(Line, Shift);
  const std::string_view view(text);

  TTrackInfoItem g;
  g.Kind = KindGsensor;
  Extended* axes[3] = {&g.Longitude, &g.Latitude, &g.Altitude};
  std::size_t p = 0;
  for (Extended* axis : axes) {
    const std::size_t tab = view.find('\t', p);
    const std::string_view part = view.substr(p, tab == std::string_view::npos ? std::string_view::npos : tab - p);
    *axis = StrToFloatDot(part, kNoG) / 1000;
    // An unreadable value becomes -1000000 / 1000 = -1000 and drops the whole line, its fix
    // included. Written as a negated test so that NaN is dropped too.
    if (!(*axis > -100)) return;
    if (tab == std::string_view::npos) return;  // nothing after the G values
    p = tab + 1;
  }
  const std::string_view sentence = view.substr(p);
  if (sentence.empty()) return;

  auto& items = Info.Items;
  // Cuts Items to the Count entries in use, so that push_back lands at index Count.
  items.resize(static_cast<std::size_t>(Count));
  const int n = SplitFields(sentence, kComma, true);
  const TNmeaFields fields(Fields.data(), static_cast<std::size_t>(n));
  TTrackInfoItem fix;
  if (n == 0) {
  } else if (fields[0] == "$GPRMC") {
    ParseRmc(fields, fix);
    if (fix.Time > 0) {
      // Noon of the fix's UTC day: the GGA date is taken from its calendar date.
      GgaDate.EndTime = std::floor(fix.Time - LocalTimeOffset) + 0.5;
    }
  } else if (fields[0] == "$GPGGA") {
    ParseGga(fields, fix, GgaDate);
  }
  // The sample shares the fix's time; it stays 0 after any other sentence, and the sample is still
  // stored.
  g.Time = fix.Time;
  items.push_back(g);
  ++Count;
  // A fix needs a time: a time of 0 would set off the day roll-over repair and move
  // every later fix by a day.
  if ((fix.Longitude != 0 || fix.Latitude != 0) && fix.Time > 0) {
    fix.Kind = KindGps;
    items.push_back(fix);
    ++Count;
  }
}

}  // namespace kamvor
