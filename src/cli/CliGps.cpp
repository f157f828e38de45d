// kamvor-cli gps: reading and converting GPS files.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "cli/CliCommands.h"
#include "foundation/UnitUtils.h"
#include "gps/UnitGpsConverters.h"
#include "gps/UnitMovingInfo.h"

namespace kamvor::cli {

// Handles a GPS file in two ways: dump prints the items just as a reader delivered them, while
// convert passes the file through the track model and a writer chosen by extension. Both run
// CheckGpsInput before reading and turn a reader's reason into a one-line error through
// NotAGpsFile. Both also build their whole output in memory first, so a failure on the way leaves
// no half-made result. RunGps sorts the arguments and returns 2 when they fit neither form.
const char kGpsUsage[] =
    "  kamvor-cli gps dump FILE\n"
    "      Reads a GPS file and prints the reader's name, then one TAB-separated line\n"
    "      per item: kind (1 GPS, 2 G-sensor), local time, then latitude, longitude,\n"
    "      altitude, course, speed (GPS) or X, Y, Z in g (G-sensor).\n"
    "  kamvor-cli gps convert --to EXT [--force] IN OUT\n"
    "      Loads IN as a track (repaired and completed) and writes its GPS fixes to\n"
    "      OUT in the format with extension EXT. OUT is not replaced unless --force\n"
    "      is given; nothing is written for a file without fixes.\n";

namespace {

// On true, info holds the items and *reader the converter that accepted the text; on false only
// error is to be used.
bool ReadGpsFile(const std::string& path, TTrackInfo& info, TGpsInfoConverter** reader, std::string& error) {
  if (!CheckGpsInput(path, error)) return false;
  const std::string text = ReadFileText(path, GpsFileSizeLimit);
  std::string why;
  if (!ReadGpsInfoFile(text, path, info, reader, &why)) {
    error = NotAGpsFile(path, why);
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
    // An unset time gives an empty field, so the columns keep their places.
    out += std::to_string(it.Kind) + "\t" + TimeText(it.Time, true, "");
    if (it.Kind == KindGps) {
      for (Extended v : {it.Latitude, it.Longitude, it.Altitude, it.Course, it.Speed})
        out += "\t" + FloatToStrDot(6, true, v);
    } else {
      // A G-sensor item keeps its axes in the position fields: X in Longitude, Y in Latitude, Z in
      // Altitude. Hence the order differs from the GPS branch.
      for (Extended v : {it.Longitude, it.Latitude, it.Altitude}) out += "\t" + FloatToStrDot(6, true, v);
    }
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// Hard links and symbolic links included: the same file under another name.
bool SameFile(const std::string& A, const std::string& B) {
  // Inode numbers repeat between file systems, so the device must match too. When either path does
  // not exist the answer is false, which lets a new output name pass.
  struct stat a {}, b {};
  return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int GpsConvert(const std::string& ext, bool force, const std::string& in, const std::string& out) {
  // Looked up first, so an unknown extension fails before any file is read.
  TGpsInfoConverter* writer = FindWriter(ext);
  if (!writer) {
    std::string known;
    for (TGpsInfoConverter* w : GpsWriters()) known += " " + w->GetExtension();
    return Fail("no writer for \"" + ext + "\" (known:" + known + ")");
  }
  if (!force && (FileExists(out) || DirectoryExists(out)))
    return Fail("\"" + out + "\" exists; give --force to replace it");
  if (std::string error; !CheckGpsInput(in, error)) return Fail(error);
  // Needed even with --force, which skips the existence test above and would otherwise let the
  // conversion replace its own source.
  if (SameFile(in, out)) return Fail("\"" + out + "\" is the source file itself; choose another output name");
  // Through the track model, as the GPS log converter does: the fixes come out
  // repaired, with derived course and speed.
  std::string why;
  // The false is the fast flag, as in TrackDump; true would leave out the derived course and
  // speed.
  std::unique_ptr<TMovingInfo> track = TMovingInfo::LoadFromFile(in, false, &why);
  if (!track) return Fail(NotAGpsFile(in, why));
  TTrackInfo info;
  if (!track->InitTrackInfo(info)) return Fail("\"" + in + "\" holds no GPS fixes; nothing written");
  std::string text;
  // The text is complete before OUT is opened, so a writer that fails leaves an existing OUT as it
  // was, even with --force.
  if (!writer->WriteToText(info, text)) return Fail("could not write the track as " + writer->GetName());
  try {
    // Exactly the name that was checked: a name changed on the way could replace a
    // file the user never named.
    WriteFileTextExact(out, text);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}

}  // namespace

int RunGps(const TArgs& Args) {
  if (Args.size() == 2 && Args[0] == "dump" && Args[1] != "--") return GpsDump(Args[1]);
  // The form with "--" is the only way to dump a file that is itself named "--".
  if (Args.size() == 3 && Args[0] == "dump" && Args[1] == "--") return GpsDump(Args[2]);
  if (!Args.empty() && Args[0] == "convert") {
    std::string ext;
    bool force = false;
    TArgs files;
    bool options = true;
    for (std::size_t i = 1; i < Args.size(); ++i) {
      if (!options)
        files.push_back(Args[i]);
      else if (Args[i] == "--")
        options = false;
      else if (Args[i] == "--to" && i + 1 < Args.size())
        ext = Args[++i];
      else if (Args[i] == "--force")
        force = true;
      else
        files.push_back(Args[i]);
    }
    // Options may stand before, between or after the names, and a repeated --to keeps the last
    // extension. Unknown options and a final --to without a value were counted as names, so "IN
    // OUT --to" gives three names and a usage error.
    if (!ext.empty() && files.size() == 2) return GpsConvert(ext, force, files[0], files[1]);
  }
  return 2;
}

}  // namespace kamvor::cli
