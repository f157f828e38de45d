/*
 * Decodes a binary track of fixed-size records into GPS fixes and finds the track file that goes
 * with a recording. CanRead probes the first record for digits, since the base class's
 * character-set probe does not suit coded bytes. ReadInfo replaces the base class's line loop, so
 * its items are checked and their times repaired only afterwards, in ReadWith. When fewer than two
 * records qualify, it builds a two-point track from the last known position.
 */
#include "gps/UnitGpsConverterMapDatakam.h"

#include "gps/UnitGeo.h"

namespace kamvor {

namespace {

// Record offsets.
constexpr std::size_t kFallbackTime = 2, kTime = 17, kMark1 = 31, kMark2 = 32, kLat = 33, kMark3 = 41, kLon = 42,
                      kSpeed = 57;
// Compared with decoded bytes, not with the bytes as stored.
constexpr unsigned char kMarks[3] = {99, 174, 165};

// The decoded digits Rec[Pos .. Pos+N) as a number; -1 unless all are digits. Every
// caller's span lies inside the record (Pos + N <= DatakamRecordSize).
std::int64_t DecodedNumber(std::string_view Rec, std::size_t Pos, std::size_t N) {
  if (Pos + N > Rec.size()) return -1;
  std::int64_t v = 0;
  for (std::size_t i = Pos; i < Pos + N; ++i) {
    const unsigned char c = DatakamDecode(static_cast<unsigned char>(Rec[i]));
    // A stored 0x9D decodes to '7' (0x9D ^ 0x9A = 7, plus 48); one non-digit voids the whole
    // number.
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// YYYYMMDDhhmmss (UTC) at Pos; 0 unless it is a real moment of a year 2011..2069.
TDateTime DecodedTime(std::string_view Rec, std::size_t Pos) {
  const std::int64_t y = DecodedNumber(Rec, Pos, 4), mo = DecodedNumber(Rec, Pos + 4, 2),
                     d = DecodedNumber(Rec, Pos + 6, 2), h = DecodedNumber(Rec, Pos + 8, 2),
                     mi = DecodedNumber(Rec, Pos + 10, 2), s = DecodedNumber(Rec, Pos + 12, 2);
  if (y <= 2010 || y >= 2070 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return 0;
  TDateTime t = 0;
  return TryEncodeDateTime(static_cast<int>(y), static_cast<int>(mo), static_cast<int>(d), static_cast<int>(h),
                           static_cast<int>(mi), static_cast<int>(s), 0, t)
             ? t
             : 0;
}

bool DecodedDigits(std::string_view Rec, std::size_t Pos, std::size_t N) { return DecodedNumber(Rec, Pos, N) >= 0; }

}  // namespace

bool TGpsInfoConverterMapDatakam::CanRead(std::string_view Head) const {
  // Guarantees the full 60 bytes after the head; the furthest span tested, the longitude, ends at
  // 51.
  if (Head.size() < 100) return false;
  const std::string_view rec = Head.substr(DatakamHeadSize, 60);
  return DecodedDigits(rec, kFallbackTime, 14) && DecodedDigits(rec, kTime, 14) && DecodedDigits(rec, kLat, 8) &&
         DecodedDigits(rec, kLon, 9);
}

std::string TGpsInfoConverterMapDatakam::FindFile(const std::string& BaseName) const {
  if (BaseName.size() < 4) return {};
  const std::string_view digits = std::string_view(BaseName).substr(BaseName.size() - 4);
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {};
    n = n * 10 + (c - '0');
  }
  // No file number before 0000.
  if (n <= 0) return {};
  // Padding keeps the number four digits wide, so AMBA0100 leads to AMBA0099 and then EMG_0099,
  // and the series name still starts eight characters from the end.
  std::string name = BaseName.substr(0, BaseName.size() - 4) + IntToStrPad(n - 1, 4);
  if (std::string found = TGpsInfoConverter::FindFile(name); !found.empty()) return found;
  if (name.size() < 8) return {};
  const std::string series = name.substr(name.size() - 8, 4);
  if (series == "AMBA")
    name.replace(name.size() - 8, 4, "EMG_");
  else if (series == "EMG_")
    name.replace(name.size() - 8, 4, "AMBA");
  else
    return {};
  return TGpsInfoConverter::FindFile(name);
}

bool TGpsInfoConverterMapDatakam::ReadInfo(std::string_view Text, TTrackInfo& Info) {
  auto& items = Info.Items;
  items.clear();
  TTrackInfoItem last;
  last.Kind = KindGps;
  TDateTime lastTime = 0;
  std::size_t records = 0;
  // An incomplete record at the end is ignored.
  for (std::size_t off = DatakamHeadSize; off + DatakamRecordSize <= Text.size(); off += DatakamRecordSize) {
    const std::string_view rec = Text.substr(off, DatakamRecordSize);
    ++records;
    TTrackInfoItem it;
    it.Kind = KindGps;
    it.Time = DecodedTime(rec, kTime);
    if (it.Time < 1) it.Time = DecodedTime(rec, kFallbackTime);
    if (!(it.Time > 0)) continue;
    it.Time += LocalTimeOffset;
    // Set before the position is tested, so records without a position still extend the time span
    // used below.
    lastTime = it.Time;
    const std::int64_t lon = DecodedNumber(rec, kLon, 9), lat = DecodedNumber(rec, kLat, 8);
    // The digits are degrees and minutes with four decimals: latitude 55301234 becomes 5530.1234,
    // or 55 degrees 30.1234 minutes. Zero stands for unknown.
    it.Longitude = lon > 0 ? DdmmToDeg(lon / 10000.0L) : 0;
    it.Latitude = lat > 0 ? DdmmToDeg(lat / 10000.0L) : 0;
    it.Altitude = 0;
    const std::int64_t speed = DecodedNumber(rec, kSpeed, 2);
    it.Speed = speed >= 0 ? static_cast<Extended>(speed) : -1;
    it.Course = -1;
    if (it.Longitude == 0 || it.Latitude == 0) continue;
    // Remembered before the marks are tested: a record with wrong marks is not stored as a fix,
    // but its position can still serve the fallback.
    last = it;
    if (DatakamDecode(static_cast<unsigned char>(rec[kMark1])) == kMarks[0] &&
        DatakamDecode(static_cast<unsigned char>(rec[kMark2])) == kMarks[1] &&
        DatakamDecode(static_cast<unsigned char>(rec[kMark3])) == kMarks[2])
      items.push_back(it);
  }
  // Without two good fixes the file still spans its records (one per second) at
  // the last known position; with no known position there is nothing to place.
  if (items.size() < 2 && lastTime > 1 && last.Longitude != 0 && last.Latitude != 0) {
    TTrackInfoItem end = last;
    end.Time = lastTime;
    if (items.empty()) {
      TTrackInfoItem start = last;
      // Unreadable records count too: 120 records put the start two minutes before the last time.
      start.Time = lastTime - static_cast<double>(records) / 86400;
      items.push_back(start);
    }
    items.resize(1);
    items.push_back(end);
  }
  return !items.empty();
}

}  // namespace kamvor
