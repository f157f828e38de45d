// libFuzzer target for one GPS reader (the reader of KAMVOR_FUZZ_EXTENSION whose
// name holds KAMVOR_FUZZ_NAME_WORD, see CMakeLists.txt): the input is read as a whole file by that reader, through the
// read dispatch under that reader's extension, and loaded as a track from a file,
// whose track is then written in every output format.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/UnitException.h"
#include "gps/UnitGpsConverters.h"
#include "gps/UnitMovingInfo.h"

using namespace kamvor;

namespace {

struct TFuzzFiles {
  std::string Dir;
  TFuzzFiles() {
    char tmpl[] = "/tmp/kamvor-fuzz-XXXXXX";
    if (::mkdtemp(tmpl)) Dir = tmpl;
  }
  ~TFuzzFiles() {
    for (const char* n : {"/in.dat", "/in.gpx", "/in.plt", "/in.log", "/in.gps", "/in.3gf", "/in.map"})
      ::unlink((Dir + n).c_str());
    ::rmdir(Dir.c_str());
  }
};

// The one reader the target was built for; a build that names none or several stops.
TGpsInfoConverter* FuzzedReader() {
  TGpsInfoConverter* found = nullptr;
  int matches = 0;
  for (TGpsInfoConverter* r : GpsReaders())
    if (r->GetExtension() == KAMVOR_FUZZ_EXTENSION && r->GetName().find(KAMVOR_FUZZ_NAME_WORD) != std::string::npos) {
      found = r;
      ++matches;
    }
  if (matches != 1) {
    std::fprintf(stderr, "%d readers of .%s named with \"%s\"\n", matches, KAMVOR_FUZZ_EXTENSION, KAMVOR_FUZZ_NAME_WORD);
    std::abort();
  }
  return found;
}

void Put(const std::string& Path, std::string_view Data) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc).write(Data.data(), static_cast<std::streamsize>(Data.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static TFuzzFiles files;
  static TGpsInfoConverter* const reader = [] {
    LocalTimeOffset = 3.0 / 24;
    return FuzzedReader();
  }();
  std::string_view input(reinterpret_cast<const char*>(Data), Size);
  const std::string ext = reader->GetExtension();

  // BlackVue reads a second file: the first byte says how many 10-byte records of
  // the input's end form the ".3gf".
  std::string_view side;
  if (ext == "gps" && !input.empty()) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::uint8_t>(input[0]) % 64 * 10, input.size() - 1);
    side = input.substr(input.size() - n);
    input = input.substr(1, input.size() - 1 - n);
  }

  TTrackInfo info;
  (void)reader->CanRead(input.substr(0, 512));
  ReadWith(reader, input, info);
  const bool read = ReadGpsInfoFile(input, "/nonexistent/in." + ext, info);

  // Loading reads the same text the same way; only BlackVue's side file differs.
  if (files.Dir.empty() || (!read && ext != "gps")) return 0;
  const std::string path = files.Dir + "/in." + ext;
  Put(path, input);
  if (ext == "gps") Put(files.Dir + "/in.3gf", side);
  if (auto track = TMovingInfo::LoadFromFile(path, false)) {
    TTrackInfo out;
    // Assembling may refuse a track with a clear error (a time past the year 9999 after
    // the day repairs); exceptions are an allowed outcome, crashes are not.
    try {
      if (track->InitTrackInfo(out)) {
        std::string text;
        for (TGpsInfoConverter* w : GpsWriters()) w->WriteToText(out, text);
      }
    } catch (const EConvertError&) {
    }
  }
  return 0;
}
