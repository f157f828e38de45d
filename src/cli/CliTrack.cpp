// kamvor-cli track: the track model of a GPS file (repaired, timed, calibrated).
#include <cstdio>
#include <string>

#include "cli/CliCommands.h"
#include "foundation/UnitUtils.h"
#include "gps/UnitMovingInfo.h"

namespace kamvor::cli {

// Loads one GPS file as a TMovingInfo and prints its points, its G-sensor samples and a summary,
// in that order. RunTrack accepts the single sub-command with exactly one file; TrackDump checks
// that file, loads it and formats every number through Fixed, so each column has a set number of
// digits. The output is written in one go after the last line is built.
const char kTrackUsage[] =
    "  kamvor-cli track dump [--fast] FILE\n"
    "      Loads FILE as a track and prints, TAB-separated: \"points\" and their count,\n"
    "      then per point index, time, latitude, longitude, altitude, course, speed,\n"
    "      distance; \"samples\" and their count, then per sample index, time, X, Y, Z,\n"
    "      magnitude, GPS index; last \"summary\", start, end, length (m), average speed\n"
    "      (km/h), point count, sample count. --fast skips the derived course and speed.\n";

namespace {

std::string Fixed(int Digits, Extended V) { return FloatToStrDot(Digits, true, V); }

int TrackDump(const std::string& path, bool fast) {
  if (std::string error; !CheckGpsInput(path, error)) return Fail(error);
  std::string why;
  std::unique_ptr<TMovingInfo> t = TMovingInfo::LoadFromFile(path, fast, &why);
  // The reader's reason is preferred; the general text serves only when none was given.
  if (!t) return Fail(why.empty() ? "no track in \"" + path + "\": not a GPS file of a supported format"
                                  : "no track in \"" + path + "\": " + why);
  // The count comes before the rows and is printed even when it is 0, so a script knows how many
  // lines to read before "samples".
  std::string out = "points\t" + std::to_string(t->Points.size()) + "\n";
  for (const TGpsPoint& p : t->Points) {
    // An unset time prints as "0", not as an empty field. Six decimals of a degree are about 0.1 m
    // of latitude; metres and speeds get three.
    out += std::to_string(p.Index) + "\t" + TimeText(p.Time, true, "0") + "\t" + Fixed(6, p.Latitude) + "\t" +
           Fixed(6, p.Longitude) + "\t" + Fixed(3, p.Altitude) + "\t" + Fixed(3, p.Course) + "\t" + Fixed(3, p.Speed) +
           "\t" + Fixed(3, p.Distance) + "\n";
  }
  out += "samples\t" + std::to_string(t->Gsensor.size()) + "\n";
  for (const TGsensorPoint& g : t->Gsensor) {
    out += std::to_string(g.Index) + "\t" + TimeText(g.Time, true, "0") + "\t" + Fixed(4, g.X) + "\t" + Fixed(4, g.Y) + "\t" +
           Fixed(4, g.Z) + "\t" + Fixed(4, g.Magnitude) + "\t" + std::to_string(g.GpsIndex) + "\n";
  }
  // Length, average speed and both counts are asked from the track, not added up from the rows
  // above.
  out += "summary\t" + TimeText(t->GetStartTime(), true, "0") + "\t" + TimeText(t->GetEndTime(), true, "0") + "\t" + Fixed(3, t->GetLength()) +
         "\t" + Fixed(3, t->GetAvgSpeed()) + "\t" + std::to_string(t->GetPointCount()) + "\t" +
         std::to_string(t->GetGsensorCount()) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int RunTrack(const TArgs& Args) {
  if (Args.empty() || Args[0] != "dump") return 2;
  bool fast = false;
  TArgs files;
  bool options = true;
  for (std::size_t i = 1; i < Args.size(); ++i) {
    // Only the first "--" ends the options; after it, "--fast" or another "--" is a file name.
    if (options && Args[i] == "--")
      options = false;
    else if (options && Args[i] == "--fast")
      fast = true;
    else
      files.push_back(Args[i]);
  }
  // Any other option was taken as a name above, so "--x FILE" counts as two files and is a usage
  // error.
  if (files.size() != 1) return 2;
  return TrackDump(files[0], fast);
}

}  // namespace kamvor::cli
