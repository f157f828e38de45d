// Helpers for the exchange-format and recorder-log tests: a pinned time offset,
// the small track the writer golden texts use, and the independent judges
// (xmllint with the published schemas, gpsbabel's unicsv output).
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestData.h"
#include "foundation/UnitUtils.h"
#include "gps/UnitTrackInfo.h"

namespace kamvor::test {

// Pins LocalTimeOffset for one test.
struct OffsetPin {
  double Saved;
  explicit OffsetPin(double Hours) : Saved(LocalTimeOffset) { LocalTimeOffset = Hours / 24; }
  ~OffsetPin() { LocalTimeOffset = Saved; }
};

inline std::string TestData(const std::string& Rel) { return (TestDataDir() / Rel).string(); }

inline TTrackInfoItem Fix(TDateTime T, Extended Lat, Extended Lon, Extended Alt, Extended Course, Extended Speed) {
  TTrackInfoItem it;
  it.Kind = KindGps;
  it.Time = T;
  it.Latitude = Lat;
  it.Longitude = Lon;
  it.Altitude = Alt;
  it.Course = Course;
  it.Speed = Speed;
  return it;
}

// Three fixes at local 12:00:00, 12:00:01 and 12:00:09 on 6 May 2012, with a
// G-sensor sample in between that no writer may show, assembled as the track
// model does (bounds, centre, size, span, name, description).
inline TTrackInfo SmallTrack() {
  const TDateTime t0 = EncodeDateTime(2012, 5, 6, 12, 0, 0);
  TTrackInfo info;
  info.Name = "Track 06.05.2012 12:00:00";
  info.Description = "Duration: 0:00:09. Length: 30m. AvgSpeed: 12km/h.";
  TTrackInfoItem g;
  g.Kind = KindGsensor;
  g.Longitude = 0.5;
  info.Items = {Fix(t0, 59.939, 30.3155, 12.5, 45, 36), g,
                Fix(t0 + 1 / 86400.0, 59.93905, 30.3156, 0, -1, -1),
                Fix(t0 + 9 / 86400.0, 59.9392, 30.3158, 13, 90, 19.98L)};
  info.MinLongitude = 30.3155;
  info.MaxLatitude = 59.9392;
  info.MaxLongitude = 30.3158;
  info.MinLatitude = 59.939;
  info.CenterLongitude = 30.31565;
  info.CenterLatitude = 59.9391;
  info.Width = 16.8L;
  info.Height = 22.2L;
  info.StartTime = t0;
  info.EndTime = t0 + 9 / 86400.0;
  info.Length = 30;
  info.AvgSpeed = 12;
  return info;
}

inline std::string WriteTemp(const std::string& Path, const std::string& Data) {
  std::ofstream(Path, std::ios::binary) << Data;
  return Path;
}

// Runs a command line built only from our own temporary paths and test-data
// paths; returns its standard output and sets Status to its exit status.
inline std::string RunCommand(const std::string& Command, int& Status) {
  std::string out;
  FILE* p = ::popen(Command.c_str(), "r");
  if (!p) {
    Status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string Quote(const std::string& S) {
  std::string q = "'";
  for (char c : S) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool ToolExists(const std::string& Tool) {
  int status = 0;
  RunCommand("command -v " + Tool + " >/dev/null 2>&1", status);
  return status == 0;
}

// "" when File validates against Schema, else xmllint's messages.
inline std::string SchemaErrors(const std::string& File, const std::string& Schema) {
  int status = 0;
  std::string out = RunCommand("xmllint --noout --schema " + Quote(Schema) + " " + Quote(File) + " 2>&1", status);
  return status == 0 ? std::string() : (out.empty() ? std::string("xmllint failed") : out);
}

// The GPS items of Info in order (what the writers write).
inline std::vector<TTrackInfoItem> GpsFixes(const TTrackInfo& Info) {
  std::vector<TTrackInfoItem> fixes;
  for (const auto& it : Info.Items)
    if (it.Kind == KindGps) fixes.push_back(it);
  return fixes;
}

// One point of gpsbabel's unicsv output. Time is UTC (0 when the point has none).
struct BabelPoint {
  Extended Lat = 0, Lon = 0, Alt = 0;
  bool HasAlt = false;
  TDateTime Time = 0;
};

// The track points gpsbabel reads from File in Format ("gpx", "kml", "ozi", "nmea").
inline std::vector<BabelPoint> GpsbabelRead(const std::string& Format, const std::string& File, bool& Ok) {
  int status = 0;
  const std::string out = RunCommand("gpsbabel -t -i " + Format + " -f " + Quote(File) + " -o unicsv,utc=0 -F - 2>/dev/null",
                                     status);
  Ok = status == 0;
  std::vector<BabelPoint> points;
  std::istringstream in(out);
  std::string line;
  std::vector<std::string> head;
  TArrayString f;
  const TCharSet comma = MakeCharSet(",");
  int cLat = -1, cLon = -1, cAlt = -1, cDate = -1, cTime = -1;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const int n = SplitByChars(line, comma, true, f);
    if (head.empty()) {
      head.assign(f.begin(), f.begin() + n);
      for (int i = 0; i < n; ++i) {
        if (head[i] == "Latitude") cLat = i;
        if (head[i] == "Longitude") cLon = i;
        if (head[i] == "Altitude") cAlt = i;
        if (head[i] == "Date") cDate = i;
        if (head[i] == "Time") cTime = i;
      }
      continue;
    }
    BabelPoint p;
    if (cLat >= 0 && cLat < n) p.Lat = StrToFloatDot(f[cLat], 0);
    if (cLon >= 0 && cLon < n) p.Lon = StrToFloatDot(f[cLon], 0);
    if (cAlt >= 0 && cAlt < n && !f[cAlt].empty()) {
      p.Alt = StrToFloatDot(f[cAlt], 0);
      p.HasAlt = true;
    }
    if (cDate >= 0 && cTime >= 0 && cDate < n && cTime < n && f[cDate].size() == 10 && f[cTime].size() >= 8) {
      const std::string& d = f[cDate];
      const std::string& t = f[cTime];
      TDateTime dt = 0;
      if (TryEncodeDateTime(std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)), std::stoi(d.substr(8, 2)),
                            std::stoi(t.substr(0, 2)), std::stoi(t.substr(3, 2)), std::stoi(t.substr(6, 2)), 0, dt))
        p.Time = dt;
    }
    points.push_back(p);
  }
  return points;
}

// Whole UTC seconds of a time, for comparisons with other programs' output.
inline long long UtcSeconds(TDateTime Utc) { return std::llround(Utc * 86400); }
inline std::string Coord6(Extended X) { return FloatToStrDot(6, true, X); }

}  // namespace kamvor::test
