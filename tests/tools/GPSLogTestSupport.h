// DOD ".log" trip logs made at test time: one fix a second along a straight
// road heading north-east from St Petersburg.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace kamvor::test {

inline std::string DodLogText(int Points, int StartHour = 7, double Lat0 = 59.939123, double Lon0 = 30.3155) {
  std::string text;
  char line[128];
  for (int i = 0; i < Points; ++i) {
    const int s = StartHour * 3600 + 8 * 60 + i;
    std::snprintf(line, sizeof line, "2012-05-06 %02d:%02d:%02d\tN%.6f\tE%.6f\t%.1f\t54\t45\n", s / 3600 % 24,
                  s / 60 % 60, s % 60, Lat0 + i * 0.0001, Lon0 + i * 0.0001, 12.5 + i % 7);
    text += line;
  }
  return text;
}

inline std::string WriteDodLog(const std::string& Path, int Points, int StartHour = 7) {
  std::ofstream(Path, std::ios::binary) << DodLogText(Points, StartHour);
  return Path;
}

inline std::string FileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kamvor::test
