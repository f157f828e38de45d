#include "gps/UnitGpsConverterDatDOD.h"

#include <cmath>

namespace kamvor {

namespace {

// Speed and course: rounded to the nearest integer, -1 for any unknown (negative)
// value, so a stray negative never becomes a known 0.
std::string RoundedOrUnknown(Extended V) {
  if (V < 0) return "-1";
  return std::to_string(RoundHalfEven(V));
}

// "[S]\tX\tY\tZ" with plain integers, the form recorders write: read without the
// field split (most lines of a log are these). False for anything else, which
// takes the general path with the same result.
bool ParseIntegerSample(std::string_view Line, TTrackInfoItem& Item) {
  if (Line.size() < 9 || Line.compare(0, 4, "[S]\t") != 0) return false;
  std::size_t p = 4;
  std::int64_t v[3];
  for (int k = 0; k < 3; ++k) {
    const bool negative = p < Line.size() && Line[p] == '-';
    if (negative) ++p;
    const std::size_t digits = p;
    std::int64_t n = 0;
    while (p < Line.size() && Line[p] >= '0' && Line[p] <= '9' && p - digits < 15) n = n * 10 + (Line[p++] - '0');
    if (p == digits) return false;
    v[k] = negative ? -n : n;
    if (p == Line.size()) {
      if (k < 2) return false;
    } else if (Line[p] != '\t') {
      return false;
    } else if (k < 2) {
      ++p;
    }
  }
  Item.Kind = KindGsensor;
  Item.Longitude = static_cast<Extended>(v[0]) / 1000;
  Item.Latitude = static_cast<Extended>(v[1]) / 1000;
  Item.Altitude = static_cast<Extended>(v[2]) / 1000;
  return true;
}

}  // namespace

void TGpsInfoConverterDatDOD::GetCharSets(TCharSet& Required, TCharSet& Forbidden) const {
  Required = MakeCharSet("\t[]");
  Forbidden = MakeCharSet(std::string_view("\0,<>abcdefghijklmnopqrstuvwxyz", 30));
}

std::string TGpsInfoConverterDatDOD::FindFile(const std::string& BaseName) const {
  if (std::string found = TGpsInfoConverter::FindFile(BaseName); !found.empty()) return found;
  // Some cards keep the logs in an INFO folder beside the video folder:
  // DCIM/100MEDIA/FILE0001.MOV -> DCIM/INFO/FILE0001.dat (or DCIM/INFO/GPS/).
  const std::size_t slash = BaseName.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string dir = BaseName.substr(0, slash);
  if (dir.empty()) return {};  // the recording sits at the root: nothing above
  const std::size_t up = dir.rfind('/');
  const std::string parent = up == std::string::npos ? "." : (up == 0 ? "/" : dir.substr(0, up));
  const std::string file = std::string(ExtractFileName(BaseName)) + "." + GetExtension();
  TSideFileLookup lookup;
  if (std::string found = lookup.Resolve(parent, {"INFO", file}); !found.empty()) return found;
  return lookup.Resolve(parent, {"INFO", "GPS", file});
}

void TGpsInfoConverterDatDOD::WriteInfo(const TTrackInfo& Info) {
  for (const TTrackInfoItem& it : Info.Items) {
    if (it.Kind == KindGsensor) {
      Buffer->Append("[S]\t" + std::to_string(RoundHalfEven(it.Longitude * 1000)) + "\t" +
                     std::to_string(RoundHalfEven(it.Latitude * 1000)) + "\t" +
                     std::to_string(RoundHalfEven((it.Altitude + 1) * 1000)) + "\r\n");
    } else if (it.Kind == KindGps) {
      const TDateTimeParts t = DecodeDateTime(it.Time);
      Buffer->Append("[G]\t" + IntToStrPad(t.Year, 4) + "-" + IntToStr2(t.Month) + "-" + IntToStr2(t.Day) + " " +
                     IntToStr2(t.Hour) + ":" + IntToStr2(t.Minute) + ":" + IntToStr2(t.Second) + "\t" +
                     (it.Latitude >= 0 ? "N" : "S") + FloatToStrDot(6, true, std::fabs(it.Latitude)) + "\t" +
                     (it.Longitude >= 0 ? "E" : "W") + FloatToStrDot(6, true, std::fabs(it.Longitude)) + "\t" +
                     RoundedOrUnknown(it.Speed) + "\t" + RoundedOrUnknown(it.Course) + "\r\n");
    }
  }
}

bool TGpsInfoConverterDatDOD::ParseLine(std::string_view Line, int, TTrackInfo&, TTrackInfoItem& Item, bool& Skip) {
  if (Line.size() <= 8 || Line[0] != '[' || Line[2] != ']') return false;
  if (ParseIntegerSample(Line, Item)) return true;
  // Fields counted from 0 here: the kind tag is field 0. Split into views of the
  // line: the same fields as the general split, without copies.
  std::string_view f[8];
  int n = 0;
  for (std::size_t p = 0;;) {
    const std::size_t tab = Line.find('\t', p);
    if (n < 8) f[n] = Line.substr(p, tab == std::string_view::npos ? std::string_view::npos : tab - p);
    ++n;
    if (tab == std::string_view::npos) break;
    p = tab + 1;
  }
  auto field = [&](int I) { return I >= 0 && I < n && I < 8 ? f[I] : std::string_view(); };
  const std::string_view kind = field(0);
  if (kind == "[S]" && n >= 4) {
    Item.Kind = KindGsensor;
    Item.Longitude = StrToFloatDot(field(1), 0) / 1000;
    Item.Latitude = StrToFloatDot(field(2), 0) / 1000;
    Item.Altitude = StrToFloatDot(field(3), 0) / 1000;
    return true;
  }
  if (kind != "[G]" || n < 4) {
    if (kind == "[B]") Skip = true;
    return false;
  }
  Item.Kind = KindGps;
  Item.Time = DeviceStrToDateTime(field(1));
  Item.Latitude = HemisphereStrToFloat(field(2), 'N', 0);
  Item.Longitude = HemisphereStrToFloat(field(3), 'E', 0);
  Item.Speed = n > 4 ? StrToFloatDot(field(4), 0) : -1;
  Item.Course = n > 5 ? StrToFloatDot(field(5), 0) : -1;
  return true;
}

}  // namespace kamvor
