#include "gps/UnitGpsConverterGPX.h"

#include <cmath>

#include "gps/UnitGeo.h"
#include "gps/UnitGpsNumberText.h"
#include "gps/UnitGpsXmlText.h"

namespace kamvor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsValueStop(char c) { return c == '"' || c == '\'' || c == '<' || c == '=' || c == '>'; }

std::string UtcIso(TDateTime Local) {
  std::string s;
  AppendIsoTime(s, Local - LocalTimeOffset);
  return s;
}

int Digits(std::string_view S, std::size_t Pos, std::size_t N) {
  if (Pos + N > S.size()) return -1;
  int v = 0;
  for (std::size_t i = Pos; i < Pos + N; ++i) {
    if (S[i] < '0' || S[i] > '9') return -1;
    v = v * 10 + (S[i] - '0');
  }
  return v;
}

}  // namespace

void TGpsInfoConverterGPX::GetCharSets(TCharSet& Required, TCharSet&) const { Required = MakeCharSet("\"/<=>"); }

bool TGpsInfoConverterGPX::CanRead(std::string_view Head) const {
  if (!TGpsInfoConverter::CanRead(Head)) return false;
  Head = Head.substr(0, 512);
  return Head.find("<?xml") != std::string_view::npos && Head.find("<gpx") != std::string_view::npos;
}

void TGpsInfoConverterGPX::WriteInfo(const TTrackInfo& Info) {
  TStringBuffer& b = *Buffer;
  b.Append("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
           "<gpx\r\n"
           " version=\"1.0\"\r\n"
           " creator=\"Kamvor Viewer 3.0\"\r\n"
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
           " xmlns=\"http://www.topografix.com/GPX/1/0\"\r\n"
           " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n");
  b.Append("<time>" + UtcIso(Info.StartTime) + "</time>\r\n");
  b.Append("<bounds minlat=\"" + CoordToStr(Info.MinLatitude) + "\" minlon=\"" + CoordToStr(Info.MinLongitude) +
           "\" maxlat=\"" + CoordToStr(Info.MaxLatitude) + "\" maxlon=\"" + CoordToStr(Info.MaxLongitude) +
           "\"/>\r\n");
  // GPX 1.0 has no <time> in <trk>; the point's children follow the schema order
  // ele, time, course, speed; unknown course and speed are left out (the schema
  // allows no negative course).
  b.Append("<trk>\r\n");
  b.Append("  <name>" + XmlEscape(Info.Name) + "</name>\r\n");
  b.Append("  <desc>" + XmlEscape(Info.Description) + "</desc>\r\n");
  b.Append("  <trkseg>\r\n");
  std::string line;
  for (const TTrackInfoItem& it : Info.Items) {
    if (it.Kind != KindGps) continue;
    line = "\t<trkpt lat=\"";
    AppendCoord(line, it.Latitude);
    line += "\" lon=\"";
    AppendCoord(line, it.Longitude);
    line += "\">";
    if (it.Altitude != 0) {
      line += "<ele>";
      AppendGeneral(line, 1, it.Altitude);
      line += "</ele>";
    }
    line += "<time>";
    AppendIsoTime(line, it.Time - LocalTimeOffset);
    line += "</time>";
    if (it.Course >= 0) {
      // 359.5 rounds to 360, which the schema's degrees type excludes: that is north.
      line += "<course>";
      line += std::to_string(RoundHalfEven(it.Course) % 360);
      line += "</course>";
    }
    if (it.Speed >= 0) {
      line += "<speed>";
      AppendGeneral(line, 2, it.Speed / 3.6L);
      line += "</speed>";
    }
    line += "</trkpt>\r\n";
    b.Append(line);
  }
  b.Append("  </trkseg>\r\n"
           "</trk>\r\n"
           "</gpx>\r\n");
}

std::string_view GpxValue(std::string_view Block, std::string_view Name) {
  std::size_t p = Block.find(Name);
  if (p == std::string_view::npos) return {};
  p += Name.size();
  while (p < Block.size() && (IsValueStop(Block[p]) || IsBlank(Block[p]))) ++p;
  std::size_t q = p;
  while (q < Block.size() && !IsValueStop(Block[q])) ++q;
  while (q > p && IsBlank(Block[q - 1])) --q;
  return Block.substr(p, q - p);
}

TDateTime GpxTimeToUtc(std::string_view S) {
  const TDateTime t = IsoStrToDateTime(S);
  if (!(t > 0)) return 0;
  // After the seconds: an optional fraction, then the zone.
  std::size_t p = 19;
  if (p < S.size() && (S[p] == '.' || S[p] == ',')) {
    ++p;
    while (p < S.size() && S[p] >= '0' && S[p] <= '9') ++p;
  }
  if (p >= S.size() || (S[p] != '+' && S[p] != '-')) return t;
  const int sign = S[p] == '-' ? -1 : 1;
  const int hh = Digits(S, p + 1, 2);
  if (hh < 0) return t;
  std::size_t m = p + 3;
  if (m < S.size() && S[m] == ':') ++m;
  int mm = Digits(S, m, 2);
  if (mm < 0) mm = 0;
  if (hh > 23 || mm > 59) return t;
  return t - sign * (hh * 60 + mm) / 1440.0;
}

bool TGpsInfoConverterGPX::ReadInfo(std::string_view Text, TTrackInfo& Info) {
  auto& items = Info.Items;
  items.clear();
  constexpr std::string_view kOpen = "<trkpt", kClose = "</trkpt>";
  std::size_t p = 0;
  while (p < Text.size()) {
    const std::size_t open = Text.find(kOpen, p);
    if (open == std::string_view::npos) break;
    const std::size_t after = open + kOpen.size();
    if (after >= Text.size()) break;
    if (!IsBlank(Text[after])) {  // <trkptx ...>, not a point
      p = after;
      continue;
    }
    // A start tag ending in "/>" is a whole point by itself.
    const std::size_t tagEnd = Text.find('>', after);
    if (tagEnd == std::string_view::npos) break;
    std::size_t blockEnd, next;
    if (Text[tagEnd - 1] == '/') {
      blockEnd = tagEnd;
      next = tagEnd + 1;
    } else {
      blockEnd = Text.find(kClose, tagEnd);
      if (blockEnd == std::string_view::npos) break;
      next = blockEnd + kClose.size();
    }
    const std::string_view block = Text.substr(open, blockEnd - open);
    p = next;

    TTrackInfoItem it;
    it.Kind = KindGps;
    it.Latitude = StrToFloatDot(GpxValue(block, "lat"), 0);
    it.Longitude = StrToFloatDot(GpxValue(block, "lon"), 0);
    it.Altitude = StrToFloatDot(GpxValue(block, "ele"), 0);
    const TDateTime t = GpxTimeToUtc(GpxValue(block, "time"));
    if (it.Longitude == 0 || it.Latitude == 0 || !(t > 0)) continue;
    it.Time = t + LocalTimeOffset;
    it.Course = StrToFloatDot(GpxValue(block, "course"), -1);
    it.Speed = StrToFloatDot(GpxValue(block, "speed"), -1);
    if (it.Speed > 0) it.Speed *= 3.6L;
    items.push_back(it);
  }
  return !items.empty();
}

}  // namespace kamvor
