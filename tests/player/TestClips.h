// Short clips made with ffmpeg at test time (H.264 + AAC, GOP 30 unless asked).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "TestShell.h"

namespace kamvor::test {

// Makes Path (once) by running Command with a temporary output name appended.
// Parallel test processes each write their own file; the rename is atomic.
inline bool MakeOnce(const std::string& Path, const std::string& Command) {
  if (std::filesystem::exists(Path)) return true;
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  const std::string tmp = Path + "." + std::to_string(::getpid()) + ".part.mov";
  if (std::system((Command + " " + Q(tmp)).c_str()) != 0) return false;
  std::filesystem::rename(tmp, Path);
  return true;
}

// Makes Path (once) as a clip of Seconds with a moving test picture and a tone.
// Gop: frames from one key frame to the next.
inline bool MakeClip(const std::string& Path, int Seconds, const std::string& Size = "320x240", int Gop = 30) {
  const std::string gop = std::to_string(Gop);
  return MakeOnce(Path, "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + Size +
                            ":rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(Seconds) +
                            " -c:v libx264 -preset ultrafast -g " + gop + " -keyint_min " + gop +
                            " -sc_threshold 0 -pix_fmt yuv420p -c:a aac -shortest -f mov");
}

// Makes Path (once) as 2 s of 720 x 576 H.264 at pixel aspect 64:45 (shown as
// 1024 x 576) with four quadrants: red, green over blue, white.
inline bool MakeAnamorphicClip(const std::string& Path) {
  const std::string q = "color=s=360x288:r=25:d=2:c=";
  return MakeOnce(Path, "ffmpeg -nostdin -loglevel error -y -f lavfi -i '" + q + "red[a];" + q + "green[b];" + q +
                            "blue[c];" + q +
                            "white[d];[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack,setsar=64/45[out0]'" +
                            " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -f mov");
}

inline std::string ClipDir() { return std::string(KAMVOR_BINARY_DIR) + "/test-clips"; }

}  // namespace kamvor::test
