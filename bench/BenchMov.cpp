// MOV benchmark: header-only analysis against one ffprobe per file, and cuts
// against `ffmpeg -c copy` and against `cp` of the same bytes (the disk's limit).
// Prints figures; it is not a test.
//
//   bench_mov [WORKDIR] [SECONDS]     (defaults: /tmp/kamvor-bench-mov, 180)
//
// The clip is H.264 1280x720 at 30 fps with 32 kHz mono PCM, made once with
// ffmpeg and kept in WORKDIR.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "recordings/UnitMOV.h"

using namespace kamvor;
namespace fs = std::filesystem;

namespace {

// Seconds on a steady clock with an arbitrary zero, so just the difference between two calls means
// anything.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Sh(const std::string& cmd) { return std::system(cmd.c_str()); }

// Flushes a file that another process wrote; on Linux a read-only descriptor is enough for that.
// It puts the disk's time into the cp and ffmpeg figures, as CutOurs does for its own output. A
// file that cannot be opened is skipped without a message.
void SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fdatasync(fd);
    ::close(fd);
  }
}

// PeakKb is ru_maxrss, which Linux gives in kilobytes.
struct TRun {
  double Seconds = 0;
  long PeakKb = 0;
};

// Runs Fn in a child process: its own time and peak resident memory.
TRun InChild(const std::function<int()>& Fn) {
  // The time includes the fork and the wait for the child.
  double t0 = Now();
  pid_t pid = ::fork();
  // _exit skips the exit handlers and the stdio flush, so text still buffered in the parent is not
  // printed a second time by the child. What Fn returns becomes the exit status, with 0 for
  // success.
  if (pid == 0) _exit(Fn());
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  TRun r;
  r.Seconds = Now() - t0;
  r.PeakKb = ru.ru_maxrss;
  // A failure is reported on stderr, and the measured time is returned all the same.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "bench_mov: a run failed\n");
  return r;
}

// Cuts the same range a to b, as fractions, out of each source, appends the pieces to out and
// returns the file's size. The readers stay open until the end because WriteHeaders still uses the
// first one, so sources must not be empty. The data is synced before returning, which puts the
// disk's time into the caller's measurement. moov may be null.
std::int64_t CutOurs(const std::vector<std::string>& sources, Extended a, Extended b, const std::string& out,
                     std::int64_t* moov) {
  std::vector<std::unique_ptr<TMOVReader>> readers;
  TMOVWriter w(out);
  for (const std::string& s : sources) {
    readers.push_back(std::make_unique<TMOVReader>(s, false));
    w.AddFragment(*readers.back(), true, a, b, nullptr, true);
  }
  w.WriteHeaders(*readers.front());
  ::fdatasync(w.Stream.Handle());
  if (moov) *moov = w.MoovBytes;
  return w.Stream.Size();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? argv[1] : "/tmp/kamvor-bench-mov";
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 180;
  fs::create_directories(dir);
  // The length is part of the name, so another SECONDS makes a new clip instead of reusing one of
  // the wrong length.
  const std::string clip = (dir / ("clip" + std::to_string(seconds) + ".mov")).string();
  if (!fs::exists(clip)) {
    std::printf("making %s (%d s, 1280x720 H.264 + 32 kHz PCM) ...\n", clip.c_str(), seconds);
    // ffmpeg writes to a .tmp name that is renamed on success, so an interrupted run does not
    // leave a partial file that the exists check would accept. At 30 fps, -g 30 gives a key frame
    // at least once a second, and -bf 0 turns B-frames off.
    std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i "
                      "sine=frequency=440:sample_rate=32000 -t " + std::to_string(seconds) +
                      " -c:v libx264 -preset ultrafast -b:v 8M -g 30 -bf 0 -pix_fmt yuv420p -c:a pcm_s16le -ac 1 "
                      "-f mov '" + clip + ".tmp' && mv '" + clip + ".tmp' '" + clip + "'";
    if (Sh(cmd) != 0) {
      std::fprintf(stderr, "bench_mov: ffmpeg failed\n");
      return 1;
    }
  }
  const std::int64_t clipBytes = static_cast<std::int64_t>(fs::file_size(clip));
  std::vector<std::string> group;
  for (int k = 1; k <= 3; ++k) {
    std::string g = (dir / ("group" + std::to_string(k) + ".mov")).string();
    if (!fs::exists(g)) fs::copy_file(clip, g);
    group.push_back(g);
  }

  // (a) header-only analysis of 300 files (hard links of the clip).
  const fs::path many = dir / "many";
  fs::create_directories(many);
  std::vector<std::string> files;
  // Links cost no extra disk space, but the 300 names share one file's data, so the run measures
  // opening and parsing more than reading from the disk.
  for (int i = 0; i < 300; ++i) {
    fs::path p = many / ("REC" + std::to_string(i) + ".MOV");
    if (!fs::exists(p)) fs::create_hard_link(clip, p);
    files.push_back(p.string());
  }
  std::int64_t checksum = 0;
  // The child has its own copy of memory, so a result stored there would not reach the parent. The
  // sum therefore just decides the exit status, and the duration is read again below.
  TRun ours = InChild([&] {
    std::int64_t sum = 0;
    for (const std::string& f : files) {
      TMOVReader r(f, true);
      std::int32_t w, h;
      r.GetPictureSize(w, h);
      sum += r.DurationMs + w + h;
    }
    return sum > 0 ? 0 : 1;
  });
  {
    TMOVReader r(files[0], true);
    // Holds the duration of the clip in milliseconds; it is printed as such and gives dur for the
    // cuts.
    checksum = r.DurationMs;
  }
  // This time includes starting a shell and a process for each file.
  double t0 = Now();
  for (const std::string& f : files)
    Sh("ffprobe -v error -show_entries format=duration:stream=width,height -of csv=p=0 '" + f + "' >/dev/null");
  double probe = Now() - t0;
  TRun full = InChild([&] {
    TMOVReader r(clip, false);
    return r.IsValid() ? 0 : 1;
  });

  std::printf("\nclip: %lld bytes, %lld ms\n\n", static_cast<long long>(clipBytes), static_cast<long long>(checksum));
  std::printf("%-44s %12s %12s %10s\n", "header-only analysis, 300 files", "seconds", "files/s", "peak MB");
  std::printf("%-44s %12.3f %12.0f %10.1f\n", "ours (one process)", ours.Seconds, 300 / ours.Seconds, ours.PeakKb / 1024.0);
  std::printf("%-44s %12.3f %12.0f %10s\n", "ffprobe, one process per file", probe, 300 / probe, "-");
  std::printf("%-44s %12.1fx\n", "ratio ffprobe / ours", probe / ours.Seconds);
  std::printf("%-44s %12.3f %12s %10.1f\n", "ours, full tables of one clip", full.Seconds, "-", full.PeakKb / 1024.0);

  // (b) cuts.
  struct TCase {
    std::string Name;
    std::vector<std::string> Sources;
    // The range as fractions of each source, 0 to 1, for CutOurs. FfStart and FfLength give the
    // same range in seconds; the group leaves them at 0 because its ffmpeg command does not use
    // them.
    Extended A, B;
    double FfStart, FfLength;  // for ffmpeg, seconds
  };
  const double dur = checksum / 1000.0;
  // For a 180 s clip the middle minute is 1/3 to 2/3 for CutOurs and -ss 60 -t 60 for ffmpeg. That
  // case presumes a clip of at least a minute.
  std::vector<TCase> cases = {
      {"full range of one clip", {clip}, 0, 1, 0, dur},
      {"one minute from the middle", {clip}, Extended(dur / 2 - 30) / dur, Extended(dur / 2 + 30) / dur, dur / 2 - 30, 60},
      {"group of three, full range", group, 0, 1, 0, 0},
  };
  std::printf("\n%-30s %8s %10s %9s %9s %9s %8s %8s %9s %9s\n", "cut", "MB out", "ours s", "ours MB/s", "cp MB/s",
              "ff MB/s", "vs cp", "vs ff", "peak MB", "moov KB");
  for (const TCase& c : cases) {
    const std::string out = (dir / "out-ours.mov").string(), cpOut = (dir / "out-cp.mov").string(),
                      ffOut = (dir / "out-ff.mov").string();
    fs::remove(out);
    std::int64_t bytes = 0, moov = 0;
    // Sizes and moov come from a run in this process; time and memory from a child.
    fs::remove(out);
    CutOurs(c.Sources, c.A, c.B, out, &moov);
    // Needed before the copy command is built, since head -c takes this number.
    bytes = static_cast<std::int64_t>(fs::file_size(out));
    // cp of the same number of bytes: the first source's bytes, repeated for a group.
    std::string cpCmd;
    if (c.Sources.size() == 1 && c.A == 0)
      cpCmd = "cp '" + clip + "' '" + cpOut + "'";
    else if (c.Sources.size() == 1)
      cpCmd = "head -c " + std::to_string(bytes) + " '" + clip + "' > '" + cpOut + "'";
    else
      cpCmd = "cat '" + group[0] + "' '" + group[1] + "' '" + group[2] + "' > '" + cpOut + "'";
    // Best of five for us and cp, taken in turns: the machine and its disk are
    // shared, and a burst of other writes then hits both alike.
    TRun r;
    double tcp = 0;
    for (int i = 0; i < 5; ++i) {
      fs::remove(out);
      TRun x = InChild([&] { return CutOurs(c.Sources, c.A, c.B, out, nullptr) > 0 ? 0 : 1; });
      // r.Seconds starts at 0, so the first run has to be taken as it is or the minimum would stay
      // 0. The memory figure is the highest of the five runs, not that of the fastest.
      if (i == 0 || x.Seconds < r.Seconds) r.Seconds = x.Seconds;
      r.PeakKb = std::max(r.PeakKb, x.PeakKb);
      // The old output is removed before the clock starts, so each run writes a new file and the
      // deletion is not timed.
      fs::remove(cpOut);
      double s = Now();
      Sh(cpCmd);
      SyncFile(cpOut);
      tcp = i == 0 ? Now() - s : std::min(tcp, Now() - s);
    }
    double tff = 0;
    {
      fs::remove(ffOut);
      std::string cmd;
      if (c.Sources.size() == 1)
        cmd = "ffmpeg -v error -y -ss " + std::to_string(c.FfStart) + " -i '" + clip + "' -t " +
              std::to_string(c.FfLength) + " -map 0 -c copy '" + ffOut + "'";
      else {
        // The concat demuxer reads its inputs from a list of file '...' lines; -safe 0 lets it
        // accept absolute paths.
        std::string list = (dir / "list.txt").string();
        std::FILE* f = std::fopen(list.c_str(), "w");
        for (const std::string& g : group) std::fprintf(f, "file '%s'\n", g.c_str());
        std::fclose(f);
        cmd = "ffmpeg -v error -y -f concat -safe 0 -i '" + list + "' -map 0 -c copy '" + ffOut + "'";
      }
      for (int i = 0; i < 3; ++i) {
        fs::remove(ffOut);
        double s = Now();
        Sh(cmd);
        SyncFile(ffOut);
        tff = i == 0 ? Now() - s : std::min(tff, Now() - s);
      }
    }
    const double mb = bytes / 1e6;
    // Each throughput uses the size of its own output, so outputs of different length still
    // compare fairly. Sizes are in units of 1e6 bytes, while the memory and moov columns divide by
    // 1024.
    const double cpBytes = static_cast<double>(fs::file_size(cpOut)) / 1e6;
    const double ffBytes = static_cast<double>(fs::file_size(ffOut)) / 1e6;
    // The ratios are ours over theirs, so above 1 means ours is faster: 360 MB/s against 400 for
    // cp prints 0.90x.
    std::printf("%-30s %8.1f %10.3f %9.0f %9.0f %9.0f %7.2fx %7.2fx %9.1f %9.1f\n", c.Name.c_str(), mb, r.Seconds,
                mb / r.Seconds, cpBytes / tcp, ffBytes / tff, (mb / r.Seconds) / (cpBytes / tcp),
                (mb / r.Seconds) / (ffBytes / tff), r.PeakKb / 1024.0, moov / 1024.0);
    // Just the outputs go; the clip, the group files and the links stay for the next run.
    fs::remove(out);
    fs::remove(cpOut);
    fs::remove(ffOut);
  }
  std::printf("\n(best of five runs for ours and cp, taken in turns, of three for ffmpeg; output synced to disk;\n"
              " vs cp / vs ff: our throughput divided by"
              " theirs; cp copies the same number of bytes; peak MB: resident memory of our cut)\n");
  return 0;
}
