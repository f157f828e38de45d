// kamvor-cli: the headless driver of the core, for tests, benchmarks and scripts.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/UnitException.h"
#include "foundation/UnitUtils.h"
#include "gps/UnitGpsConverters.h"

using namespace kamvor;

namespace {

const char kUsage[] =
    "Usage:\n"
    "  kamvor-cli gps dump FILE\n"
    "      Reads a GPS file and prints the reader's name, then one TAB-separated line\n"
    "      per item: kind (1 GPS, 2 G-sensor), local time, then latitude, longitude,\n"
    "      altitude, course, speed (GPS) or X, Y, Z in g (G-sensor).\n"
    "  kamvor-cli gps convert --to EXT [--force] IN OUT\n"
    "      Reads IN and writes OUT in the format with extension EXT. OUT is not\n"
    "      replaced unless --force is given.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kamvor-cli: %s\n", message.c_str());
  return 1;
}

std::string TimeText(TDateTime t) {
  if (t == 0) return {};
  TDateTimeParts p = DecodeDateTime(t);
  return IntToStrPad(p.Year, 4) + "-" + IntToStr2(p.Month) + "-" + IntToStr2(p.Day) + " " + IntToStr2(p.Hour) + ":" +
         IntToStr2(p.Minute) + ":" + IntToStr2(p.Second) + "." + IntToStrPad(p.MSec, 3);
}

bool ReadGpsFile(const std::string& path, TTrackInfo& info, TGpsInfoConverter** reader, std::string& error) {
  if (!FileExists(path)) {
    error = "cannot read \"" + path + "\": " + (DirectoryExists(path) ? "it is a folder" : "no such file");
    return false;
  }
  const std::string text = ReadFileText(path, GpsFileSizeLimit);
  if (!ReadGpsInfoFile(text, path, info, reader)) {
    error = "\"" + path + "\" is not a GPS file of a supported format";
    return false;
  }
  return true;
}

int GpsDump(const std::string& path) {
  TTrackInfo info;
  TGpsInfoConverter* reader = nullptr;
  std::string error;
  if (!ReadGpsFile(path, info, &reader, error)) return Fail(error);
  std::string out = reader->GetName() + "\n";
  for (const TTrackInfoItem& it : info.Items) {
    out += std::to_string(it.Kind) + "\t" + TimeText(it.Time);
    if (it.Kind == KindGps) {
      for (Extended v : {it.Latitude, it.Longitude, it.Altitude, it.Course, it.Speed})
        out += "\t" + FloatToStrDot(6, true, v);
    } else {
      for (Extended v : {it.Longitude, it.Latitude, it.Altitude}) out += "\t" + FloatToStrDot(6, true, v);
    }
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int GpsConvert(const std::string& ext, bool force, const std::string& in, std::string out) {
  TGpsInfoConverter* writer = FindWriter(ext);
  if (!writer) {
    std::string known;
    for (TGpsInfoConverter* w : GpsWriters()) known += " " + w->GetExtension();
    return Fail("no writer for \"" + ext + "\" (known:" + known + ")");
  }
  if (!force && (FileExists(out) || DirectoryExists(out)))
    return Fail("\"" + out + "\" exists; give --force to replace it");
  TTrackInfo info;
  std::string error;
  if (!ReadGpsFile(in, info, nullptr, error)) return Fail(error);
  std::string text;
  if (!writer->WriteToText(info, text)) return Fail("could not write the track as " + writer->GetName());
  try {
    WriteFileText(out, text);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetMainThread();
  InitGpsConverters();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args.size() == 3 && args[0] == "gps" && args[1] == "dump") return GpsDump(args[2]);
  if (args.size() >= 2 && args[0] == "gps" && args[1] == "convert") {
    std::string ext;
    bool force = false;
    std::vector<std::string> files;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--to" && i + 1 < args.size())
        ext = args[++i];
      else if (args[i] == "--force")
        force = true;
      else
        files.push_back(args[i]);
    }
    if (!ext.empty() && files.size() == 2) return GpsConvert(ext, force, files[0], files[1]);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
