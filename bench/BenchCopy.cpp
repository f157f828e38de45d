// The copy engine against cp: four 256 MiB files made here, copied within one
// file system by TFormCopyThread (which fsyncs every file) and by
// `cp --preserve=mode,timestamps` followed by `sync`; best of 3, page cache warm.
//
//   bench_copy [FOLDER]    (default: a folder in the build tree)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/UnitTranslate.h"
#include "tools/UnitFormCopyThread.h"

namespace fs = std::filesystem;
using namespace kamvor;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;
constexpr std::int64_t FileSize = 256 * MiB;
constexpr int FileCount = 4;
constexpr int Rounds = 3;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seeding from the path gives each file its own contents. The block holds MiB / 8 = 131072 words
// of eight bytes, refilled for every write, and FileSize is a whole number of MiB, so 256 writes
// end exactly at the wanted size.
void MakeFile(const std::string& path) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 rng(std::hash<std::string>{}(path));
  std::vector<std::uint64_t> block(MiB / 8);
  for (std::int64_t left = FileSize; left > 0; left -= MiB) {
    for (auto& w : block) w = rng();
    f.write(reinterpret_cast<const char*>(block.data()), MiB);
  }
}

// Reads the file to its end and drops the data; only the page cache keeps it. The loop stops at
// the first read that can't fill the buffer.
void Warm(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> buf(MiB);
  while (f.read(buf.data(), buf.size())) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  InitLanguages("en");
  const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path(KAMVOR_BINARY_DIR) / "bench-copy";
  const fs::path src = root / "src", ours = root / "ours", cp = root / "cp";
  fs::create_directories(src);
  std::vector<TCopyFile> job;
  std::string cpArgs;
  for (int i = 0; i < FileCount; ++i) {
    std::string p = (src / ("FILE000" + std::to_string(i + 1) + ".MOV")).string();
    // A source left by a run that ended early is used again if its size is right; a full run
    // removes the folder at its end.
    if (!fs::exists(p) || static_cast<std::int64_t>(fs::file_size(p)) != FileSize) MakeFile(p);
    Warm(p);
    job.push_back({p, FileSize});
    cpArgs += " '" + p + "'";
  }
  // Flushes the new sources so that their write-back does not fall into the first timed copy.
  std::system("sync");
  // Decimal megabytes over all files: 4 x 268435456 / 1e6 = 1073.7.
  const double mb = static_cast<double>(FileSize) * FileCount / 1e6;
  double bestOurs = 1e9, bestCp = 1e9;
  for (int r = 0; r < Rounds; ++r) {
    fs::remove_all(ours);
    fs::remove_all(cp);
    // cp needs an existing folder as the target when it is given several sources.
    fs::create_directories(cp);
    std::system("sync");
    auto t0 = std::chrono::steady_clock::now();
    {
      // The inner scope puts the thread object's destruction inside the timed span. Polling once a
      // millisecond adds at most about that much to the result.
      TFormCopyThread t(job, ours.string(), {});
      while (!t.Finished()) usleep(1000);
    }
    bestOurs = std::min(bestOurs, Seconds(std::chrono::steady_clock::now() - t0));
    std::system("sync");
    t0 = std::chrono::steady_clock::now();
    // The sync is timed with cp, so that both sides pay for getting the data to disk. If cp fails,
    // && passes its status on and the benchmark stops.
    std::string cmd = "cp --preserve=mode,timestamps" + cpArgs + " '" + cp.string() + "' && sync";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "cp failed\n");
      return 1;
    }
    bestCp = std::min(bestCp, Seconds(std::chrono::steady_clock::now() - t0));
  }
  std::printf("copy of %d x %lld MiB within %s, best of %d\n", FileCount, static_cast<long long>(FileSize / MiB),
              root.c_str(), Rounds);
  std::printf("%-34s %8.2f s %9.1f MB/s\n", "TFormCopyThread (fsync per file)", bestOurs, mb / bestOurs);
  std::printf("%-34s %8.2f s %9.1f MB/s\n", "cp --preserve=mode,timestamps+sync", bestCp, mb / bestCp);
  // Dividing cp's time by ours gives a ratio of speeds: 2.0 s for cp and 1.6 s for the thread
  // print 1.25, and above 1 the thread is faster.
  std::printf("ratio (ours / cp)                  %8.2f\n", bestCp / bestOurs);
  fs::remove_all(ours);
  fs::remove_all(cp);
  fs::remove_all(src);
  return 0;
}
