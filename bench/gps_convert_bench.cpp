// Conversion speed of kamvor-cli against gpsbabel on the same track, side by side:
// a 24-hour BlackVue-style log (86 400 fixes, RMC + GGA each second) and the same
// track as GPX, each converted to GPX, KML and PLT. Prints the best of three wall
// times per conversion, the ratio and points per second, and checks that both
// outputs hold the same number of points (read back by gpsbabel).
//   gps_convert_bench [KAMVOR_CLI] [RUNS]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Generates one synthetic day of fixes as a stamped log and as plain NMEA, and lets gpsbabel turn
// the latter into the GPX input. For each pair of input and output format both converters then run
// as child processes, timed from spawn to exit, so start-up and file access count for both.
// gpsbabel reads both results back to compare point counts. A failed run or differing counts makes
// the exit code 1, while the speed target is only printed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs Argv with stdout and stderr to /dev/null (or stdout to OutFile); exit status.
int Run(const std::vector<std::string>& Argv, const std::string& OutFile = "") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, OutFile.empty() ? "/dev/null" : OutFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // posix_spawnp wants char* but does not change the strings. The pointers borrow from Argv, which
  // outlives the call, and the list must end with a null.
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // If the spawn fails, status stays -1, which WIFEXITED does not take for a normal exit, so Run
  // returns -1, as it does for a child killed by a signal.
  int status = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double BestSeconds(const std::vector<std::string>& Argv, int Runs, bool& Ok) {
  double best = 1e9;
  Ok = true;
  for (int i = 0; i < Runs; ++i) {
    const auto t0 = Clock::now();
    // Run stands before Ok so that it is still called after an earlier failure; one failed run
    // leaves Ok false for good.
    Ok = Run(Argv) == 0 && Ok;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Points of a file as gpsbabel reads its tracks.
long Points(const std::string& Format, const std::string& File, const std::string& Tmp) {
  const std::string csv = Tmp + "/count.csv";
  // Both converters' outputs go through this same reader, so the counts are comparable. -1 means
  // gpsbabel could not read the file.
  if (Run({"gpsbabel", "-t", "-i", Format, "-f", File, "-o", "unicsv", "-F", csv}) != 0) return -1;
  std::ifstream in(csv);
  long lines = 0;
  std::string l;
  while (std::getline(in, l)) ++lines;
  // unicsv starts with a header line, which is not a point.
  return lines - 1;
}

// NMEA checksum: the XOR of all characters between $ and *, written as two uppercase hex digits.
// Body must therefore come without those two signs.
std::string Checksum(const std::string& Body) {
  unsigned c = 0;
  for (unsigned char ch : Body) c ^= ch;
  char b[4];
  std::snprintf(b, sizeof b, "%02X", c);
  return b;
}

std::string Ddmm(double V, int DegWidth) {
  const int d = static_cast<int>(V);
  char b[32];
  std::snprintf(b, sizeof b, "%0*d%07.4f", DegWidth, d, (V - d) * 60);
  return b;
}

// The log as a BlackVue recorder writes it, and the same sentences without stamps.
void MakeLog(const std::string& Gps, const std::string& Nmea, int Fixes) {
  std::ofstream gps(Gps, std::ios::binary), nmea(Nmea, std::ios::binary);
  for (int i = 0; i < Fixes; ++i) {
    char t[16], tail[128];
    // Second 3661 of the day becomes 010101.000.
    std::snprintf(t, sizeof t, "%02d%02d%02d.000", i / 3600, i / 60 % 60, i % 60);
    const double lat = 59.9 + 0.0001 * std::sin(i / 500.0), lon = 30.3 + i * 0.00001;
    std::snprintf(tail, sizeof tail, ",%.1f,%.1f,150612,,,A", 10 + 5 * std::sin(i / 100.0), std::fmod(i / 10.0, 360));
    const std::string rmc = "GPRMC," + std::string(t) + ",A," + Ddmm(lat, 2) + ",N," + Ddmm(lon, 3) + ",E" + tail;
    char alt[64];
    std::snprintf(alt, sizeof alt, ",1,08,1.0,%.1f,M,15.0,M,,", 100 + 10 * std::sin(i / 1000.0));
    const std::string gga = "GPGGA," + std::string(t) + "," + Ddmm(lat, 2) + ",N," + Ddmm(lon, 3) + ",E" + alt;
    // The stamp advances by 1000 per fix, in step with the one-second times inside the sentences.
    const std::string stamp = "[" + std::to_string(1339718400000LL + i * 1000LL) + "]";
    // Both files get identical sentences and differ only in the stamp, so the two converters work
    // on the same fixes.
    for (const std::string& s : {rmc, gga}) {
      const std::string line = "$" + s + "*" + Checksum(s) + "\n";
      gps << stamp << line;
      nmea << line;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cli = argc > 1 ? argv[1] : std::string(KAMVOR_BINARY_DIR) + "/src/cli/kamvor-cli";
  // atoi gives 0 for text that is not a number; at least one run is made, since otherwise no time
  // would be measured.
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int fixes = 86400;
  char tmpl[] = "/tmp/kamvor-convert-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string tmp = tmpl;
  const std::string gps = tmp + "/day.gps", nmea = tmp + "/day.nmea", gpx = tmp + "/day.gpx";
  MakeLog(gps, nmea, fixes);
  // Also shows early whether gpsbabel can be run at all, before any timing is done.
  if (Run({"gpsbabel", "-t", "-i", "nmea", "-f", nmea, "-o", "gpx", "-F", gpx}) != 0) {
    std::fprintf(stderr, "gpsbabel is needed for this benchmark\n");
    return 1;
  }
  std::printf("Track: %d fixes (24 h at 1 Hz); log %.1f MB, GPX %.1f MB; best of %d runs\n\n", fixes,
              std::filesystem::file_size(gps) / 1e6, std::filesystem::file_size(gpx) / 1e6, runs);
  std::printf("%-22s %10s %10s %7s %14s %9s %9s\n", "conversion", "kamvor s", "gpsbabel s", "ratio", "kamvor pts/s",
              "pts ours", "pts babel");

  struct Input {
    const char* Label;
    std::string OurFile, BabelFile, BabelFormat;
  } inputs[] = {{"BlackVue log", gps, nmea, "nmea"}, {"GPX", gpx, gpx, "gpx"}};
  // The file extension and gpsbabel's format name differ for PLT, which it calls ozi, so both are
  // stored.
  struct Output {
    const char* Ext;
    const char* BabelFormat;
  } outputs[] = {{"gpx", "gpx"}, {"kml", "kml"}, {"plt", "ozi"}};

  bool allOk = true;
  double worst = 1e9;
  for (const Input& in : inputs) {
    for (const Output& out : outputs) {
      const std::string ours = tmp + "/ours." + out.Ext, theirs = tmp + "/babel." + out.Ext;
      bool ok1 = false, ok2 = false;
      const double a = BestSeconds({cli, "gps", "convert", "--force", "--to", out.Ext, in.OurFile, ours}, runs, ok1);
      const double b = BestSeconds(
          {"gpsbabel", "-t", "-i", in.BabelFormat, "-f", in.BabelFile, "-o", out.BabelFormat, "-F", theirs}, runs, ok2);
      const long pa = Points(out.BabelFormat, ours, tmp), pb = Points(out.BabelFormat, theirs, tmp);
      char label[64];
      std::snprintf(label, sizeof label, "%s -> %s", in.Label, out.Ext);
      std::printf("%-22s %10.3f %10.3f %6.1fx %14.0f %9ld %9ld%s\n", label, a, b, b / a, fixes / a, pa, pb,
                  ok1 && ok2 && pa == pb ? "" : "  (MISMATCH)");
      allOk = allOk && ok1 && ok2 && pa == pb;
      // b / a is how many times longer gpsbabel takes: 2 s against 0.25 s is 8x. The smallest
      // ratio is kept, as the target applies to the worst conversion.
      worst = std::min(worst, b / a);
    }
  }
  std::printf("\nSmallest ratio: %.1fx (target: at least 5x)\n", worst);
  std::error_code ec;
  // With an error code passed, a failed clean-up does not throw and leaves the result as it is.
  std::filesystem::remove_all(tmp, ec);
  return allOk ? 0 : 1;
}
