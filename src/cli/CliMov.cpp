// kamvor-cli mov: reading MOV/MP4 headers and cutting without re-encoding.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "foundation/UnitException.h"
#include "foundation/UnitUtils.h"
#include "recordings/UnitMOV.h"

namespace kamvor::cli {

const char kMovUsage[] =
    "  kamvor-cli mov info [--samples] [--header-only] FILE...\n"
    "      Prints validity, duration in ms, picture size, creation time and the moov\n"
    "      atom, then one line per track (ID, kind, codec, time scale, duration,\n"
    "      sample count); with --samples one line per sample: track index, offset,\n"
    "      decode time, size, duration, key frame (1/0), samples in the record.\n"
    "      --header-only reads no sample tables (what the file list does).\n"
    "  kamvor-cli mov cut [--no-video] [--no-audio] [--force] OUT SRC:START:END...\n"
    "      Copies the range START..END (fractions 0..1 of each source's duration)\n"
    "      of each source, in order, into the new file OUT without re-encoding.\n"
    "      Prints the start actually used per part (moved back to a key frame).\n"
    "      OUT is not replaced unless --force is given.\n";

namespace {

const char* KindText(int kind) { return kind == 1 ? "video" : kind == 2 ? "audio" : "other"; }

std::string Printable(const std::string& code) {
  std::string s;
  for (char c : code) s += (c >= 32 && c < 127) ? c : '?';
  return s;
}

int MovInfo(const TArgs& args) {
  bool samples = false, headerOnly = false;
  std::vector<std::string> files;
  bool options = true;
  for (const std::string& a : args) {
    if (!options)
      files.push_back(a);
    else if (a == "--")
      options = false;
    else if (a == "--samples")
      samples = true;
    else if (a == "--header-only")
      headerOnly = true;
    else if (a.rfind("--", 0) == 0)
      return 2;
    else
      files.push_back(a);
  }
  if (files.empty() || (samples && headerOnly)) return 2;
  int rc = 0;
  std::string out;
  for (const std::string& f : files) {
    TMOVReader r(f, headerOnly);
    out += "file\t" + f + "\n";
    out += std::string("valid\t") + (r.IsValid() ? "yes" : "no");
    if (!r.IsValid()) {
      out += "\t" + r.Problem + "\n";
      rc = 1;
      continue;
    }
    out += "\n";
    if (r.Fragmented) out += "fragmented\tyes\n";
    std::int32_t w, h;
    r.GetPictureSize(w, h);
    out += "duration_ms\t" + std::to_string(r.DurationMs) + "\n";
    out += "picture\t" + std::to_string(w) + "x" + std::to_string(h) + "\n";
    out += "created\t" + TimeText(r.Created, false, "-") + "\n";
    out += "moov\t" + std::to_string(r.MoovOffset) + "\t" + std::to_string(r.MoovSize) + "\n";
    for (std::size_t i = 0; i < r.Tracks.size(); ++i) {
      const TMOVTrack& t = r.Tracks[i];
      out += "track\t" + std::to_string(i) + "\tid=" + std::to_string(t.ID) + "\tkind=" + KindText(t.Kind) +
             "\tcodec=" + Printable(t.Codec) + "\ttimescale=" + std::to_string(static_cast<std::uint32_t>(t.TimeScale)) +
             "\tduration=" + std::to_string(t.Duration) + "\tduration_ms=" + std::to_string(t.DurationMs) +
             "\tsamples=" + std::to_string(t.SampleCount) + "\trecords=" + std::to_string(t.Samples.size()) +
             "\tsync=" + (t.HasSyncTable ? "yes" : "no") + "\n";
      if (!samples) continue;
      for (const TMOVSample& s : t.Samples) {
        out += "sample\t" + std::to_string(i) + "\t" + std::to_string(s.Offset) + "\t" + std::to_string(s.Time) +
               "\t" + std::to_string(s.Size) + "\t" + std::to_string(s.Duration) + "\t" + (s.KeyFrame ? "1" : "0") +
               "\t" + std::to_string(s.Count) + "\n";
        if (out.size() > (1 << 20)) {
          std::fwrite(out.data(), 1, out.size(), stdout);
          out.clear();
        }
      }
    }
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return rc;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

struct TPart {
  std::string Source;
  Extended Start = 0, End = 1;
};

int MovCut(const TArgs& args) {
  bool video = true, audio = true, force = false;
  std::vector<std::string> rest;
  bool options = true;
  for (const std::string& a : args) {
    if (!options)
      rest.push_back(a);
    else if (a == "--")
      options = false;
    else if (a == "--no-video")
      video = false;
    else if (a == "--no-audio")
      audio = false;
    else if (a == "--force")
      force = true;
    else if (a.rfind("--", 0) == 0)
      return 2;
    else
      rest.push_back(a);
  }
  if (rest.size() < 2) return 2;
  const std::string outName = rest[0];
  std::vector<TPart> parts;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    // Split at the last two colons: paths may hold colons.
    const std::string& a = rest[i];
    std::size_t c2 = a.rfind(':');
    std::size_t c1 = c2 == std::string::npos || c2 == 0 ? std::string::npos : a.rfind(':', c2 - 1);
    if (c1 == std::string::npos || c1 == 0) return Fail("\"" + a + "\" is not SRC:START:END");
    TPart p;
    p.Source = a.substr(0, c1);
    p.Start = StrToFloatDot(a.substr(c1 + 1, c2 - c1 - 1), -1);
    p.End = StrToFloatDot(a.substr(c2 + 1), -1);
    if (p.Start < 0 || p.Start > 1 || p.End < 0 || p.End > 1 || p.End < p.Start)
      return Fail("\"" + a + "\": START and END must be fractions with 0 <= START <= END <= 1");
    parts.push_back(p);
  }
  if (DirectoryExists(outName)) return Fail("\"" + outName + "\" is a folder");
  for (const TPart& p : parts)
    if (SameFile(outName, p.Source))
      return Fail("the output \"" + outName + "\" is the source \"" + p.Source + "\" itself");
  if (!force && FileExists(outName)) return Fail("\"" + outName + "\" exists; give --force to replace it");

  // The cut goes to a temporary file beside OUT, renamed into place when complete.
  std::string dir(ExtractFileDir(outName));
  std::string tmpl = (dir.empty() ? std::string(".") : dir) + "/." + std::string(ExtractFileName(outName)) + ".XXXXXX";
  std::vector<char> tmpName(tmpl.begin(), tmpl.end());
  tmpName.push_back('\0');
  int fd = ::mkstemp(tmpName.data());
  if (fd < 0) return Fail("cannot create a file in \"" + (dir.empty() ? std::string(".") : dir) + "\"");
  // mkstemp makes the file private; the cut gets the usual permissions.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  const std::string tmp(tmpName.data());

  std::unique_ptr<TMOVReader> templ;
  std::string error;
  bool any = false;
  try {
    TMOVWriter writer(tmp);
    for (std::size_t i = 0; i < parts.size() && error.empty(); ++i) {
      auto reader = std::make_unique<TMOVReader>(parts[i].Source, false);
      if (!reader->IsValid()) {
        std::fprintf(stderr, "kamvor-cli: skipping \"%s\": not a readable MOV file (%s)\n", parts[i].Source.c_str(),
                     reader->Problem.c_str());
        continue;
      }
      Extended actual = 0;
      std::int64_t before = writer.SamplesWritten();
      try {
        writer.AddFragment(*reader, video, parts[i].Start, parts[i].End, nullptr, audio, &actual);
      } catch (const std::exception& e) {
        error = "part " + std::to_string(i + 1) + " (\"" + parts[i].Source + "\"): " + e.what();
      }
      std::int64_t copied = writer.SamplesWritten() - before;
      any = any || copied > 0;
      Extended movie = static_cast<Extended>(reader->DurationMs) / 1000;
      std::printf("part %zu\t%s\tstart=%s\tfraction=%s\tsamples=%lld\n", i + 1, parts[i].Source.c_str(),
                  FloatToStrDot(6, true, actual).c_str(),
                  FloatToStrDot(9, true, movie > 0 ? actual / movie : 0).c_str(), static_cast<long long>(copied));
      if (!templ) templ = std::move(reader);
    }
    if (any && templ) {
      writer.WriteHeaders(*templ);
      if (::fsync(writer.Stream.Handle()) != 0) throw EWriteError("cannot flush \"" + outName + "\" to the disk");
      std::printf("moov\t%lld\tmdat\t%lld\n", static_cast<long long>(writer.MoovBytes),
                  static_cast<long long>(writer.MdatCount));
    }
  } catch (const std::exception& e) {
    ::unlink(tmp.c_str());
    return Fail(e.what());
  }
  if (!any) {
    ::unlink(tmp.c_str());
    return Fail(error.empty() ? "nothing could be cut: no readable source with samples in the range" : error);
  }
  if (::rename(tmp.c_str(), outName.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return Fail("cannot rename the cut to \"" + outName + "\"");
  }
  if (!error.empty()) return Fail(error + "; \"" + outName + "\" holds the parts before it");
  return 0;
}

}  // namespace

int RunMov(const TArgs& Args) {
  if (Args.empty()) return 2;
  TArgs rest(Args.begin() + 1, Args.end());
  if (Args[0] == "info") return MovInfo(rest);
  if (Args[0] == "cut") return MovCut(rest);
  return 2;
}

}  // namespace kamvor::cli
