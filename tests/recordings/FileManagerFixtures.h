// Fixtures of the file list tests: clips made by ffmpeg, DOD GPS texts, card trees.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestShell.h"
#include "foundation/UnitUtils.h"

namespace kamvor::test {

#define REQUIRE_FFMPEG() \
  if (!::kamvor::test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/setup.sh installs them)"

// A small H.264 clip of Seconds (10 fps, no audio), made once per build folder
// and renamed into place when complete.
inline std::string Clip(int Seconds, const std::string& Codec = "libx264") {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(KAMVOR_BINARY_DIR) / "filelist-fixtures";
  fs::create_directories(dir);
  const std::string stem = "clip" + std::to_string(Seconds) + (Codec == "libx264" ? "" : "-" + Codec);
  const fs::path p = dir / (stem + ".mov");
  if (!fs::exists(p)) {
    const fs::path tmp = dir / (stem + "." + std::to_string(::getpid()) + ".tmp.mov");
    Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=10 -t " + std::to_string(Seconds) + " -c:v " +
          Codec + " -preset ultrafast -pix_fmt yuv420p -f mov " + Q(tmp.string()) + " 2>&1");
    fs::rename(tmp, p);
  }
  return p.string();
}

// ffprobe's duration of a file in ms.
inline long long ProbeMs(const std::string& File) {
  const std::string out = Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Q(File));
  return std::llround(std::stod(out) * 1000);
}

// A DOD ".dat" text: one fix a second from Start, moving north by Step degrees.
inline std::string DatText(TDateTime Start, int Fixes, double Lat = 55.75, double Step = 0.0001, int Speed = 40) {
  std::string t;
  for (int i = 0; i < Fixes; ++i) {
    const TDateTimeParts p = DecodeDateTime(Start + i / 86400.0);
    char line[160];
    std::snprintf(line, sizeof line, "[G]\t%04d-%02d-%02d %02d:%02d:%02d\tN%.6f\tE37.617000\t%d\t0\r\n", p.Year, p.Month,
                  p.Day, p.Hour, p.Minute, p.Second, Lat + i * Step, Speed);
    t += line;
  }
  return t;
}

// A DOD ".log" text: one fix a second.
inline std::string LogText(TDateTime Start, int Fixes, double Lat = 55.75, double Step = 0.0001) {
  std::string t;
  for (int i = 0; i < Fixes; ++i) {
    const TDateTimeParts p = DecodeDateTime(Start + i / 86400.0);
    char line[160];
    std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d\tN%.6f\tE37.617000\t150.0\t40.0\t0.0\r\n", p.Year,
                  p.Month, p.Day, p.Hour, p.Minute, p.Second, Lat + i * Step);
    t += line;
  }
  return t;
}

inline void WriteText(const std::string& Path, const std::string& Text) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

inline void CopyFile(const std::string& From, const std::string& To) {
  std::filesystem::create_directories(std::filesystem::path(To).parent_path());
  std::filesystem::copy_file(From, To, std::filesystem::copy_options::overwrite_existing);
}

// Sets the last-write time (local time) of a file.
inline void SetModified(const std::string& Path, TDateTime T) { SetFileTimes(Path, 0, T); }

}  // namespace kamvor::test
