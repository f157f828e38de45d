// libFuzzer target: any bytes, read as a MOV file in both modes and, when
// they make a valid movie, cut whole into a new file. Built with clang by
// fuzz_mov.sh.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "recordings/UnitMOV.h"
#include "recordings/UnitMovFormat.h"

namespace {
std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/kamvor-fuzz-" + std::to_string(::getpid()) + "-" + name;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static const std::string in = TempPath("in.mov"), out = TempPath("out.mov");
  int fd = ::open(in.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  if (Size > 0 && ::write(fd, Data, Size) != static_cast<ssize_t>(Size)) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  kamvor::TMOVReader header(in, true);
  kamvor::TMOVReader full(in, false);
  // Descriptions of different tracks are compared field by field.
  for (const auto& a : header.Tracks)
    for (const auto& b : header.Tracks) {
      std::string why;
      kamvor::SameDecoding(a.SampleDescription, b.SampleDescription, &why);
    }
  if (full.IsValid()) {
    try {
      kamvor::TMOVWriter w(out, 4096);
      kamvor::Extended start = 0;
      w.AddFragment(full, true, 0, 1, nullptr, true, &start);
      w.AddFragment(full, true, 0.25L, 0.75L, nullptr, true, &start);
      w.WriteHeaders(full);
      kamvor::TMOVReader back(out, false);
    } catch (const std::exception&) {
      // Refusals (an unreadable sample, another format) are fine; crashes are not.
    }
  }
  return 0;
}
