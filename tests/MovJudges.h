// Judges of MOV output by independent tools: ffprobe and ffmpeg (packets,
// framemd5, decoding) and GStreamer. Shared by the writer's tests and the
// cutting window's.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kamvor::test {

inline std::string Shell(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

inline std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

inline bool HaveTools() {
  static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
                           std::system("ffprobe -version >/dev/null 2>&1") == 0;
  return have;
}

#define REQUIRE_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe not installed (scripts/setup.sh installs them)"

struct TPacket {
  int Stream = 0;
  std::int64_t Dts = 0;
  double DtsTime = 0;
  std::int64_t Size = 0, Pos = -1;
  bool Key = false;
};

inline std::map<std::string, std::string> KeyValues(const std::string& line) {
  std::map<std::string, std::string> m;
  std::stringstream ss(line);
  std::string item;
  while (std::getline(ss, item, '|')) {
    auto eq = item.find('=');
    if (eq != std::string::npos) m[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return m;
}

inline std::map<int, std::vector<TPacket>> Packets(const std::string& file) {
  std::map<int, std::vector<TPacket>> r;
  std::string out = Shell("ffprobe -v error -ignore_editlist 1 -show_entries packet=stream_index,dts,dts_time,size,pos,flags "
                        "-of compact=p=0 " + Q(file));
  std::stringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) {
    auto m = KeyValues(line);
    TPacket p;
    p.Stream = std::atoi(m["stream_index"].c_str());
    p.Dts = std::atoll(m["dts"].c_str());
    p.DtsTime = std::atof(m["dts_time"].c_str());
    p.Size = std::atoll(m["size"].c_str());
    p.Pos = m["pos"] == "N/A" ? -1 : std::atoll(m["pos"].c_str());
    p.Key = m["flags"].find('K') != std::string::npos;
    r[p.Stream].push_back(p);
  }
  return r;
}

// Per stream: "size,md5" of each packet in order.
inline std::map<std::string, std::vector<std::string>> FrameMd5(const std::string& file) {
  std::map<std::string, std::vector<std::string>> r;
  std::string out = Shell("ffmpeg -v error -i " + Q(file) + " -map 0 -c copy -f framemd5 - 2>/dev/null");
  std::stringstream ss(out);
  std::string line;
  while (std::getline(ss, line)) {
    if (line.rfind("#extradata", 0) == 0) r["extradata"].push_back(line);  // the codec set-up from stsd
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string x;
    while (std::getline(ls, x, ',')) {
      x.erase(0, x.find_first_not_of(' '));
      f.push_back(x);
    }
    if (f.size() >= 6) r[f[0]].push_back(f[4] + "," + f[5]);
  }
  return r;
}

// Where Out lies in Src as one contiguous run (matched on its first packets,
// so that repeated packets such as silent audio frames do not mislead); -1 when not.
inline long RunStart(const std::vector<std::string>& src, const std::vector<std::string>& out) {
  if (out.empty() || out.size() > src.size()) return -1;
  for (std::size_t i = 0; i + out.size() <= src.size(); ++i)
    if (std::equal(out.begin(), out.end(), src.begin() + long(i))) return long(i);
  return -1;
}

// Whole-file checks every cut must pass.
inline void ExpectPlayable(const std::string& out, bool bframes = false) {
  int rc = 0;
  std::string errors = Shell("ffmpeg -v error -xerror -i " + Q(out) + " -map 0 -f null - 2>&1", &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(errors, "") << out;
  // stts (nb_frames) and stsz/stco (packets read) agree.
  std::string counts = Shell("ffprobe -v error -count_packets -show_entries stream=codec_tag_string,nb_frames,nb_read_packets "
                           "-of compact=p=0 " + Q(out));
  std::stringstream ss(counts);
  std::string line;
  while (std::getline(ss, line)) {
    auto m = KeyValues(line);
    if (m["codec_tag_string"] == "sowt") continue;  // PCM: frames counted per sample, packets per chunk
    EXPECT_EQ(m["nb_frames"], m["nb_read_packets"]) << out << ": " << line;
  }
  if (bframes) {
    std::string pts = Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pts -of compact=p=0 " + Q(out));
    std::stringstream ps(pts);
    long prev = -1;
    int n = 0;
    while (std::getline(ps, line)) {
      auto m = KeyValues(line);
      if (!m.count("pts")) continue;
      long v = std::atol(m["pts"].c_str());
      EXPECT_GT(v, prev) << "presentation times must rise";
      prev = v;
      ++n;
    }
    EXPECT_GT(n, 10);
  }
  // GStreamer, the player's own stack (its exit status says nothing: read what it found).
  if (std::system("gst-discoverer-1.0 --version >/dev/null 2>&1") == 0) {
    std::string found = Shell("gst-discoverer-1.0 " + Q(out) + " 2>&1");
    EXPECT_NE(found.find("container"), std::string::npos) << found;
    EXPECT_NE(found.find("video #"), std::string::npos) << found;
    EXPECT_EQ(found.find("Missing plugins"), std::string::npos) << found;
    std::string played = Shell("timeout 120 gst-launch-1.0 -q playbin uri=file://" + Q(std::filesystem::absolute(out).string()) +
                                   " video-sink='fakesink sync=false' audio-sink='fakesink sync=false' 2>&1",
                               &rc);
    EXPECT_EQ(rc, 0) << played;
    EXPECT_EQ(played, "") << out;
  }
}

// Clips made by ffmpeg once per build folder.
inline std::filesystem::path FixtureDir() {
  std::filesystem::path d = std::filesystem::path(KAMVOR_BINARY_DIR) / "mov-fixtures";
  std::filesystem::create_directories(d);
  return d;
}

// Made once per build folder; written under a temporary name and renamed, so
// tests running side by side never see half a file.
inline std::string Fixture(const std::string& name, const std::string& args) {
  std::filesystem::path p = FixtureDir() / name;
  if (!std::filesystem::exists(p)) {
    std::filesystem::path tmp = FixtureDir() / (name + "." + std::to_string(::getpid()) + ".tmp.mov");
    int rc = 0;
    Shell("ffmpeg -v error -y " + args + " -fflags +bitexact -map_metadata -1 -f mov " + Q(tmp.string()) + " 2>&1", &rc);
    if (rc == 0) std::filesystem::rename(tmp, p);
  }
  return p.string();
}

}  // namespace kamvor::test
