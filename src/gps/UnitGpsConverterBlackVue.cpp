#include "gps/UnitGpsConverterBlackVue.h"

#include "gps/UnitGeo.h"

namespace kamvor {

namespace {

const TCharSet kComma = MakeCharSet(",");
constexpr std::int64_t kMinStamp = 1000000000000, kMaxStamp = 2000000000000;
constexpr std::size_t kRecordSize = 10;

std::int32_t Be32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                                   static_cast<std::uint32_t>(p[2]) << 8 | p[3]);
}
std::int16_t Be16(const unsigned char* p) { return static_cast<std::int16_t>(p[0] << 8 | p[1]); }

}  // namespace

void TGpsInfoConverterBlackVue::GetCharSets(TCharSet& Required, TCharSet& Forbidden) const {
  Required = MakeCharSet("$,.[]");
  Forbidden = MakeCharSet(std::string_view("\0\t-:<>abcdefghijklmnopqrstuvwxyz", 32));
}

bool TGpsInfoConverterBlackVue::ReadInfo(std::string_view Text, TTrackInfo& Info) {
  Altitude = 0;
  TGpsInfoConverter::ReadInfo(Text, Info);
  ReadGsensorFile(Info);
  return !Info.Items.empty();
}

bool TGpsInfoConverterBlackVue::ParseLine(std::string_view Line, int, TTrackInfo&, TTrackInfoItem& Item,
                                          bool& Skip) {
  if (Line.empty() || Line[0] != '[') return false;
  const std::size_t close = Line.find(']');
  if (close == std::string_view::npos || close < 3 || close > 18) return false;
  // The stamp only tells a log line from anything else; times come from the sentences.
  std::int64_t stamp = 0;
  for (std::size_t i = 1; i < close; ++i) {
    if (Line[i] < '0' || Line[i] > '9') return false;
    stamp = stamp * 10 + (Line[i] - '0');
  }
  if (stamp <= kMinStamp || stamp >= kMaxStamp) return false;
  const int n = SplitFields(Line.substr(close + 1), kComma, true);
  if (n < 7) return false;
  const TNmeaFields fields(Fields.data(), static_cast<std::size_t>(n));
  const std::string_view name = fields[0];
  if (name == "$GPRMC") {
    ParseRmc(fields, Item);
    Item.Kind = KindGps;
    Item.Altitude = Altitude;
    Altitude = 0;
    // A sentence without a fix (status V, empty fields) is still a line of this
    // log. It must not count toward giving the text up: a log that starts with a
    // minute of searching for satellites has its fixes after that.
    if (!(Item.Time > 0) || Item.Latitude == 0 || Item.Longitude == 0) {
      Skip = true;
      return false;
    }
    return true;
  }
  if (name == "$GPGGA") {
    Altitude = StrToFloatDot(fields.size() > 9 ? std::string_view(fields[9]) : std::string_view(), 0);
    Skip = true;
    return false;
  }
  if (name.starts_with("$GP")) Skip = true;
  return false;
}

void TGpsInfoConverterBlackVue::ReadGsensorFile(TTrackInfo& Info) {
  if (Info.Name.size() < 4) return;
  const std::string wanted = Info.Name.substr(0, Info.Name.size() - 4) + ".3gf";
  // Copies from FAT cards keep the case of the card: 20170708_221449_N.3GF too.
  TSideFileLookup lookup;
  const std::string dir(ExtractFileDir(wanted));
  const bool hasDir = wanted.find('/') != std::string::npos;
  const std::string path = lookup.Resolve(hasDir ? (dir.empty() ? "/" : dir) : std::string(),
                                          {std::string(ExtractFileName(wanted))});
  if (path.empty()) return;
  const std::string data = ReadFileText(path, GpsFileSizeLimit);
  const std::size_t records = data.size() / kRecordSize;
  if (records == 0) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  auto& items = Info.Items;
  TDateTime base;
  if (!items.empty()) {
    base = items.back().Time;
  } else {
    TDateTime created = 0;
    GetFileTimes(path, created, base);
  }
  base -= Be32(bytes + (records - 1) * kRecordSize) / 864e5;
  items.reserve(items.size() + records);
  for (std::size_t i = 0; i < records; ++i) {
    const unsigned char* r = bytes + i * kRecordSize;
    TTrackInfoItem it;
    it.Kind = KindGsensor;
    it.Time = base + Be32(r) / 864e5;
    it.Altitude = Be16(r + 4) / 128.0L;   // Z
    it.Longitude = Be16(r + 6) / 128.0L;  // X
    it.Latitude = Be16(r + 8) / 128.0L;   // Y
    items.push_back(it);
  }
}

}  // namespace kamvor
