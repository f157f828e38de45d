#include "gps/UnitGpsConverterPLT.h"

#include <charconv>

#include "gps/UnitGeo.h"
#include "gps/UnitGpsNumberText.h"

namespace kamvor {

namespace {

const TCharSet kComma = MakeCharSet(",");
constexpr Extended kFoot = 0.3048L;
constexpr Extended kUnknownAltitude = -777;
// 6 s, with half a millisecond for the rounding of stored times.
constexpr Extended kDayAfterLastDate = 2958466;  // 10000-01-01
constexpr double kSegmentGap = 6.0005 / 86400;

}  // namespace

void TGpsInfoConverterPLT::GetCharSets(TCharSet& Required, TCharSet& Forbidden) const {
  Required = MakeCharSet(" ,.");
  Forbidden = MakeCharSet(std::string_view("\0\t", 2));
}

bool TGpsInfoConverterPLT::CanRead(std::string_view Head) const {
  if (!TGpsInfoConverter::CanRead(Head)) return false;
  const std::string start = LowerAscii(Head.substr(0, 50));
  return start.find("ozi") != std::string::npos && start.find("explorer") != std::string::npos;
}

void TGpsInfoConverterPLT::WriteInfo(const TTrackInfo& Info) {
  TStringBuffer& b = *Buffer;
  // The header line is comma-separated: a "," (or a line break) in the name would
  // shift its fields for every other reader.
  std::string name = Info.Name;
  for (char& c : name)
    if (c == ',' || c == '\r' || c == '\n') c = ' ';
  std::size_t count = 0;
  for (const TTrackInfoItem& it : Info.Items) count += it.Kind == KindGps;
  b.Reserve(256 + name.size() + count * 48);  // a point's line is about 42 bytes
  b.Append("OziExplorer Track Point File Version 2.1\r\n"
           "WGS 84\r\n"
           "Altitude is in Feet\r\n"
           "Reserved 3\r\n");
  b.Append("0,2,8323327," + name + ",0,0,2,8421376\r\n");
  b.Append(std::to_string(count) + "\r\n");
  std::string line;
  bool first = true;
  TDateTime prev = 0;
  for (const TTrackInfoItem& it : Info.Items) {
    if (it.Kind != KindGps) continue;
    line.clear();
    AppendCoord(line, it.Latitude);
    line += ',';
    AppendCoord(line, it.Longitude);
    line += (first || it.Time - prev > kSegmentGap) ? ",1," : ",0,";
    if (it.Altitude == 0) {
      line += "-777";
    } else {
      // The digits of std::to_string, without a string per point.
      char digits[24];
      const auto r = std::to_chars(digits, digits + sizeof digits, RoundHalfEven(it.Altitude / kFoot));
      line.append(digits, r.ptr);
    }
    line += ',';
    AppendFixed(line, 7, it.Time - LocalTimeOffset);
    line += ",\r\n";
    b.Append(line);
    first = false;
    prev = it.Time;
  }
}

bool TGpsInfoConverterPLT::ParseLine(std::string_view Line, int LineNo, TTrackInfo&, TTrackInfoItem& Item, bool&) {
  if (LineNo <= 5) return false;  // the header
  // Fields counted from 0 here: latitude is field 0.
  if (SplitFields(Line, kComma, true) < 5) return false;
  Item.Kind = KindGps;
  Item.Latitude = StrToFloatDot(Field(0), 0);
  Item.Longitude = StrToFloatDot(Field(1), 0);
  const Extended feet = StrToFloatDot(Field(3), 0);
  Item.Altitude = feet == kUnknownAltitude ? 0 : feet * kFoot;
  // A day number past 9999-12-31 is no date: the point has no time (and is dropped).
  const Extended days = StrToFloatDot(Field(4), 0);
  Item.Time = days > 0 ? (days < kDayAfterLastDate ? static_cast<TDateTime>(days + LocalTimeOffset) : 0)
                       : static_cast<TDateTime>(days);
  Item.Course = -1;
  Item.Speed = -1;
  return true;
}

}  // namespace kamvor
