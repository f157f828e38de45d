#include "gps/UnitGpsConverterGPX.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "gps/UnitGeo.h"
#include "gps/UnitGpsNumberText.h"
#include "gps/UnitGpsXmlText.h"

namespace kamvor {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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

namespace {

std::string_view Trimmed(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

bool StartsWith(std::string_view S, std::size_t Pos, std::string_view What) {
  return S.size() - Pos >= What.size() && S.compare(Pos, What.size(), What) == 0;
}

}  // namespace

namespace {

// The characters that end a tag name: blanks, '>', '/' and '<'.
constexpr auto kNameEnd = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {' ', '\t', '\r', '\n', '>', '/', '<'}) t[c] = true;
  return t;
}();

// The point's children that are read, by local name: ele, time, course, speed.
int PointField(std::string_view Name) {
  const char* n = Name.data();
  switch (Name.size()) {
    case 3: return std::memcmp(n, "ele", 3) == 0 ? 0 : -1;
    case 4: return std::memcmp(n, "time", 4) == 0 ? 1 : -1;
    case 5: return std::memcmp(n, "speed", 5) == 0 ? 3 : -1;
    case 6: return std::memcmp(n, "course", 6) == 0 ? 2 : -1;
    default: return -1;
  }
}

// The usual child of a track point, "<name>text</name>" with no attribute, blank
// or markup in its tags, read in one step: its local name and raw text, Pos past
// its end tag. Anything else is left (false, Pos unchanged) to NextGpxTag, which
// reads these the same way, only tag by tag.
bool SimpleGpxChild(std::string_view Text, std::size_t& Pos, std::string_view& Name, std::string_view& Value) {
  const std::size_t n = Text.size();
  std::size_t p = Pos;
  while (p < n && IsBlank(Text[p])) ++p;
  if (p + 1 >= n || Text[p] != '<') return false;
  const char first = Text[p + 1];
  if (first == '/' || first == '!' || first == '?') return false;
  const std::size_t nameStart = p + 1;
  std::size_t q = nameStart, localStart = nameStart;
  while (q < n && !kNameEnd[static_cast<unsigned char>(Text[q])]) {
    if (Text[q] == ':') localStart = q + 1;
    ++q;
  }
  if (q == nameStart || q >= n || Text[q] != '>') return false;
  const std::string_view full = Text.substr(nameStart, q - nameStart);
  const std::size_t valueStart = q + 1;
  std::size_t lt = valueStart;
  while (lt < n && Text[lt] != '<') ++lt;
  const std::size_t close = lt + 2 + full.size();
  if (close >= n || Text[lt + 1] != '/' || Text[close] != '>') return false;
  for (std::size_t i = 0; i < full.size(); ++i)  // names are short: no call
    if (Text[lt + 2 + i] != full[i]) return false;
  Name = Text.substr(localStart, q - localStart);
  if (Name == "trkpt") return false;  // the next point: this one never closed
  Value = Text.substr(valueStart, lt - valueStart);
  Pos = close + 1;
  return true;
}

// "</trkpt>" after blanks, Pos past it; a prefixed or spaced end tag is left to NextGpxTag.
bool PlainPointEnd(std::string_view Text, std::size_t& Pos) {
  std::size_t p = Pos;
  while (p < Text.size() && IsBlank(Text[p])) ++p;
  static constexpr char kEnd[] = "</trkpt>";
  if (Text.size() - p < 8) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (Text[p + i] != kEnd[i]) return false;
  Pos = p + 8;
  return true;
}

}  // namespace

bool NextGpxTag(std::string_view Text, std::size_t& Pos, TGpxTag& Tag) {
  constexpr auto npos = std::string_view::npos;
  while (Pos < Text.size()) {
    const std::size_t lt = Text.find('<', Pos);
    if (lt == npos) break;
    // Comments, CDATA, processing instructions and declarations hold no elements.
    std::string_view close;
    const char second = lt + 1 < Text.size() ? Text[lt + 1] : '\0';
    if (second == '!' || second == '?') {
      if (StartsWith(Text, lt, "<!--"))
        close = "-->";
      else if (StartsWith(Text, lt, "<![CDATA["))
        close = "]]>";
      else if (second == '?')
        close = "?>";
      else
        close = ">";
    }
    if (!close.empty()) {
      const std::size_t e = Text.find(close, lt + 2);
      if (e == npos) break;
      Pos = e + close.size();
      continue;
    }
    std::size_t q = lt + 1;
    const bool end = q < Text.size() && Text[q] == '/';
    if (end) ++q;
    const std::size_t nameStart = q;
    // The last ':' is found on the way: the prefix goes without a second pass.
    std::size_t localStart = q;
    while (q < Text.size() && !kNameEnd[static_cast<unsigned char>(Text[q])]) {
      if (Text[q] == ':') localStart = q + 1;
      ++q;
    }
    const std::size_t nameEnd = q;
    // The tag ends at the first '>' outside a quoted attribute value.
    std::size_t e = q;
    while (e < Text.size()) {
      const char c = Text[e];
      if (c == '>') break;
      if (c == '"' || c == '\'') {
        const std::size_t closeQuote = Text.find(c, e + 1);
        if (closeQuote == npos) {
          e = Text.size();
          break;
        }
        e = closeQuote;
      }
      ++e;
    }
    if (e >= Text.size()) break;
    Pos = e + 1;
    if (nameEnd == nameStart) continue;  // a stray '<'
    Tag.Name = Text.substr(localStart, nameEnd - localStart);
    Tag.End = end;
    Tag.SelfClosing = !end && e > q && Text[e - 1] == '/';
    Tag.Attrs = Text.substr(q, e - q - (Tag.SelfClosing ? 1 : 0));
    Tag.Begin = lt;
    Tag.After = e + 1;
    return true;
  }
  Pos = Text.size();
  return false;
}

std::string_view GpxAttribute(std::string_view Attrs, std::string_view Name) {
  std::size_t p = 0;
  const std::size_t n = Attrs.size();
  while (p < n) {
    while (p < n && IsBlank(Attrs[p])) ++p;
    const std::size_t ns = p;
    while (p < n && !IsBlank(Attrs[p]) && Attrs[p] != '=') ++p;
    const std::string_view name = Attrs.substr(ns, p - ns);
    while (p < n && IsBlank(Attrs[p])) ++p;
    if (p >= n || Attrs[p] != '=') continue;  // an attribute without a value
    ++p;
    while (p < n && IsBlank(Attrs[p])) ++p;
    std::string_view value;
    if (p < n && (Attrs[p] == '"' || Attrs[p] == '\'')) {
      const char q = Attrs[p++];
      std::size_t e = Attrs.find(q, p);
      if (e == std::string_view::npos) e = n;
      value = Attrs.substr(p, e - p);
      p = e + 1;
    } else {
      std::size_t e = p;
      while (e < n && !IsBlank(Attrs[e])) ++e;
      value = Attrs.substr(p, e - p);
      p = e;
    }
    if (name == Name) return Trimmed(value);
  }
  return {};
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

namespace {

// The points of one stretch of a GPX text: those whose tag begins in [From, Until).
struct TGpxPart {
  std::size_t From = 0, Until = 0;
  std::vector<TTrackInfoItem> Items;
  std::size_t Recognised = 0;
  int ProblemLine = 0;  // of the first problem, counted from the stretch's start
  std::string Problem;
  std::exception_ptr Error;
  // The scan came to a tag at Until itself: the next stretch starts where a
  // reading of the whole text would be, so the two readings agree.
  bool Landed = false;
};

// Stretches start at a "<trkpt" this far apart at least; shorter texts are read whole.
constexpr std::size_t kMinPartBytes = std::size_t{2} << 20;
constexpr std::size_t kMaxParts = 8;

// "<trkpt" occurrences in [From, Until), found by their 'k': numbers and most
// names have none, so there are two stops a point rather than one at every '<'.
std::size_t CountPointTags(std::string_view Text, std::size_t From, std::size_t Until) {
  std::size_t points = 0;
  const char* p = Text.data() + std::max<std::size_t>(From, 3);
  const char* const end = Text.data() + std::min(Until, Text.size() >= 2 ? Text.size() - 2 : 0);
  while (p < end) {
    const char* k = static_cast<const char*>(std::memchr(p, 'k', static_cast<std::size_t>(end - p)));
    if (!k) break;
    points += k[-3] == '<' && k[-2] == 't' && k[-1] == 'r' && k[1] == 'p' && k[2] == 't';
    p = k + 1;
  }
  return points;
}

void ReadPart(std::string_view Text, TGpxPart& Part) try {
  auto& items = Part.Items;
  // Lines are counted as far as the scan has come, for the problem report.
  std::size_t counted = Part.From;
  int line = 1;
  auto lineAt = [&](std::size_t Pos) {
    line += static_cast<int>(std::count(Text.begin() + static_cast<std::ptrdiff_t>(counted),
                                        Text.begin() + static_cast<std::ptrdiff_t>(Pos), '\n'));
    counted = Pos;
    return line;
  };
  auto problem = [&](std::size_t Pos, std::string Why) {
    if (!Part.Problem.empty()) return;
    Part.ProblemLine = lineAt(Pos);
    Part.Problem = std::move(Why);
  };
  std::size_t pos = Part.From;
  TGpxTag tag, child;
  while (NextGpxTag(Text, pos, tag)) {
    if (tag.Begin >= Part.Until) {
      Part.Landed = tag.Begin == Part.Until;
      return;
    }
    if (tag.End || tag.Name != "trkpt") continue;
    ++Part.Recognised;
    const std::size_t begin = tag.Begin;
    // Only the point's own child elements count: the text of <cmt>, <desc>,
    // <extensions> and the like is passed over, whatever it holds.
    std::string_view fields[4];  // ele, time, course, speed
    bool seen[4] = {false, false, false, false};
    bool closed = tag.SelfClosing, broken = false;
    int depth = 0;
    while (!closed && !broken) {
      if (depth == 0) {
        std::string_view name, value;
        if (SimpleGpxChild(Text, pos, name, value)) {
          const int k = PointField(name);
          if (k >= 0 && !seen[k]) {
            seen[k] = true;
            fields[k] = Trimmed(value);
          }
          continue;
        }
        if (PlainPointEnd(Text, pos)) {
          closed = true;
          break;
        }
      }
      const std::size_t before = pos;
      if (!NextGpxTag(Text, pos, child)) {
        broken = true;
        break;
      }
      if (child.End) {
        if (depth > 0)
          --depth;
        else if (child.Name == "trkpt")
          closed = true;
        else
          broken = true;
        continue;
      }
      if (depth == 0 && child.Name == "trkpt") {  // the next point began: this one never closed
        pos = before;
        broken = true;
        break;
      }
      if (depth == 0) {
        const int k = PointField(child.Name);
        if (k >= 0 && !seen[k]) {
          seen[k] = true;
          if (!child.SelfClosing) {
            const std::size_t lt = Text.find('<', child.After);
            fields[k] = Trimmed(Text.substr(child.After, (lt == std::string_view::npos ? Text.size() : lt) - child.After));
          }
        }
      }
      if (!child.SelfClosing) ++depth;
    }
    if (broken) {
      problem(begin, "track point not closed");
      continue;
    }

    TTrackInfoItem it;
    it.Kind = KindGps;
    it.Latitude = ReadDecimal(GpxAttribute(tag.Attrs, "lat"), 0);
    it.Longitude = ReadDecimal(GpxAttribute(tag.Attrs, "lon"), 0);
    it.Altitude = ReadDecimal(fields[0], 0);
    const TDateTime t = GpxTimeToUtc(fields[1]);
    it.Time = t > 0 ? t + LocalTimeOffset : 0;
    std::string why = FixProblem(it);
    if (why == "no time" && !fields[1].empty()) why = "unreadable time \"" + std::string(fields[1].substr(0, 40)) + "\"";
    if (!why.empty()) {
      problem(begin, std::move(why));
      continue;
    }
    it.Course = ReadDecimal(fields[2], -1);
    it.Speed = ReadDecimal(fields[3], -1);
    if (it.Speed > 0) it.Speed *= 3.6L;
    items.push_back(it);
  }
  Part.Landed = Part.Until >= Text.size();
} catch (...) {
  Part.Error = std::current_exception();
}

}  // namespace

bool TGpsInfoConverterGPX::ReadInfo(std::string_view Text, TTrackInfo& Info) {
  // A large text is read in stretches side by side, each starting at a "<trkpt".
  // Such a start may lie in a comment, a CDATA section or a value: the reading
  // before it then does not come to it, and the text is read again in one go.
  std::size_t parts = Parts;
  if (parts == 0) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    parts = std::clamp<std::size_t>(Text.size() / kMinPartBytes, 1, std::min(cores, kMaxParts));
  }
  std::vector<TGpxPart> split(1);
  for (std::size_t i = 1; i < parts; ++i) {
    const std::size_t at = Text.size() / parts * i;
    const void* hit = at < Text.size() ? ::memmem(Text.data() + at, Text.size() - at, "<trkpt", 6) : nullptr;
    if (!hit) break;
    const std::size_t start = static_cast<std::size_t>(static_cast<const char*>(hit) - Text.data());
    if (start <= split.back().From) continue;
    split.back().Until = start;
    split.emplace_back().From = start;
  }
  split.back().Until = Text.size();

  auto& items = Info.Items;
  items.clear();
  split[0].Items = std::move(items);
  auto readPart = [Text](TGpxPart& P) {
    // One scan for the number of points costs less than growing the table.
    P.Items.reserve(CountPointTags(Text, P.From, P.Until));
    ReadPart(Text, P);
  };
  {
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < split.size(); ++i) {
      try {
        workers.emplace_back(readPart, std::ref(split[i]));
      } catch (const std::system_error&) {
        readPart(split[i]);  // no thread to be had: here, then
      }
    }
    readPart(split[0]);
    for (std::thread& w : workers) w.join();
  }
  bool agree = true;
  for (std::size_t i = 0; i + 1 < split.size(); ++i) agree = agree && split[i].Landed && !split[i].Error;
  if (!agree) {
    std::vector<TTrackInfoItem> table = std::move(split[0].Items);
    table.clear();
    split.assign(1, TGpxPart{});
    split[0].Until = Text.size();
    split[0].Items = std::move(table);
    readPart(split[0]);
  }

  // In text order: the points, the first problem (its line counted from the
  // start of the text) and the first error.
  items = std::move(split[0].Items);
  std::size_t total = items.size();
  for (std::size_t i = 1; i < split.size(); ++i) total += split[i].Items.size();
  items.reserve(total);
  int linesBefore = 0;
  for (std::size_t i = 0; i < split.size(); ++i) {
    TGpxPart& p = split[i];
    if (i > 0) items.insert(items.end(), p.Items.begin(), p.Items.end());
    Recognised(p.Recognised);
    if (!p.Problem.empty()) ProblemAt(linesBefore + p.ProblemLine, std::move(p.Problem));
    if (p.Error) std::rethrow_exception(p.Error);
    if (i + 1 < split.size())
      linesBefore += static_cast<int>(std::count(Text.begin() + static_cast<std::ptrdiff_t>(p.From),
                                                 Text.begin() + static_cast<std::ptrdiff_t>(p.Until), '\n'));
  }
  if (items.empty()) ProblemAt(0, "no track points");
  return !items.empty();
}

}  // namespace kamvor
