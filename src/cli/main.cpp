// kamvor-cli: the headless driver of the core, for tests, benchmarks and scripts.
#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/CliCommands.h"
#include "foundation/UnitException.h"
#include "foundation/UnitUtils.h"
#include "gps/UnitGpsConverters.h"

namespace kamvor::cli {

int Fail(const std::string& Message) {
  std::fprintf(stderr, "kamvor-cli: %s\n", Message.c_str());
  return 1;
}

bool CheckGpsInput(const std::string& Path, std::string& Error) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) {
    Error = "cannot read \"" + Path + "\": " + (errno == ENOENT ? "no such file" : std::strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode))
    Error = "cannot read \"" + Path + "\": it is a folder";
  else if (!S_ISREG(st.st_mode))
    Error = "cannot read \"" + Path + "\": not a regular file";
  else if (static_cast<std::uint64_t>(st.st_size) > GpsFileSizeLimit)
    Error = "\"" + Path + "\" is too large for a GPS file (" + std::to_string(st.st_size) + " bytes; at most " +
            std::to_string(GpsFileSizeLimit >> 20) + " MiB are read)";
  else
    return true;
  return false;
}

std::string NotAGpsFile(const std::string& Path, const std::string& Why) {
  if (Why.empty()) return "\"" + Path + "\" is not a GPS file of a supported format";
  return "\"" + Path + "\": " + Why;
}

std::string TimeText(double Time, bool WithMs, const char* Zero) {
  if (Time == 0) return Zero;
  const TDateTimeParts p = DecodeDateTime(Time);
  std::string s = IntToStrPad(p.Year, 4) + "-" + IntToStr2(p.Month) + "-" + IntToStr2(p.Day) + " " +
                  IntToStr2(p.Hour) + ":" + IntToStr2(p.Minute) + ":" + IntToStr2(p.Second);
  if (WithMs) s += "." + IntToStrPad(p.MSec, 3);
  return s;
}

namespace {

struct TGroup {
  const char* Word;
  int (*Run)(const TArgs&);
  const char* Usage;
};

const TGroup kGroups[] = {
    {"gps", RunGps, kGpsUsage},
    {"track", RunTrack, kTrackUsage},
    {"mov", RunMov, kMovUsage},
    {"scan", RunScan, kScanUsage},
    {"update", RunUpdate, kUpdateUsage},
    {"card", RunCard, kCardUsage},
};

void PrintUsage(std::FILE* to) {
  std::fputs("Usage:\n", to);
  for (const TGroup& g : kGroups) std::fputs(g.Usage, to);
}

}  // namespace
}  // namespace kamvor::cli

int main(int argc, char** argv) {
  using namespace kamvor::cli;
  // One command goes through a few large buffers in turn (a log's text, its
  // points, the output text). Kept by the allocator rather than mapped afresh,
  // each reuses the pages the one before it faulted in.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  kamvor::SetMainThread();
  kamvor::InstallFatalHandlers();
  kamvor::InitGpsConverters();
  TArgs args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    PrintUsage(stdout);
    return 0;
  }
  for (const TGroup& g : kGroups) {
    if (!args.empty() && args[0] == g.Word) {
      int rc;
      try {
        rc = g.Run(TArgs(args.begin() + 1, args.end()));
      } catch (const std::exception& e) {
        // A file the core could not handle: say so, never abort.
        return Fail(e.what());
      }
      if (rc == 2) PrintUsage(stderr);
      return rc;
    }
  }
  PrintUsage(stderr);
  return 2;
}
