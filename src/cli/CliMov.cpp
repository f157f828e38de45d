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
#include "recordings/UnitMovCut.h"

namespace kamvor::cli {

// Prints what TMOVReader finds in MOV files, or turns SRC:START:END arguments into a part list for
// CutToFile. In both argument loops "--" ends the options, and an unknown word that begins with
// "--" before it is a usage error. MovInfo carries on after an invalid file and reports it in the
// exit status at the end. MovCut checks all its parts before it calls CutToFile, so a malformed
// one leaves OUT untouched; during the cut, the OnPart callback prints a line per part.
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

// The codec comes from the file and may hold any bytes. Those outside 32..126 become '?', so a TAB
// or newline cannot break the row: 'a', 'v', 'c', 1 prints as "avc?".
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
  // --samples prints the very tables that --header-only leaves unread, so the pair is refused.
  if (files.empty() || (samples && headerOnly)) return 2;
  int rc = 0;
  std::string out;
  for (const std::string& f : files) {
    // Made anew for each file, so the tables of only one file are held at a time.
    TMOVReader r(f, headerOnly);
    out += "file\t" + f + "\n";
    out += std::string("valid\t") + (r.IsValid() ? "yes" : "no");
    if (!r.IsValid()) {
      out += "\t" + r.Problem + "\n";
      // Stays 1 to the end, even when later files are valid.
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
      // The cast prints a time scale with its top bit set as a positive number. "samples" and
      // "records" can differ, because one record may stand for several samples, as its Count
      // tells.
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
        // Writes out at 1 MiB inside the sample loop, so a long table does not pile up in memory.
        // Clearing after each write keeps the output in order.
        if (out.size() > (1 << 20)) {
          std::fwrite(out.data(), 1, out.size(), stdout);
          out.clear();
        }
      }
    }
    // Between files the limit is 64 KiB. An invalid file skips this test through its continue, and
    // its lines go out with a later write.
    if (out.size() > (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return rc;
}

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
  // The output name and at least one source.
  if (rest.size() < 2) return 2;
  if (!video && !audio) return Fail("--no-video and --no-audio leave nothing to cut");
  const std::string outName = rest[0];
  std::vector<TCutPart> parts;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    // Split at the last two colons: paths may hold colons.
    const std::string& a = rest[i];
    // For "/v/a:b.mov:0.25:0.5" the last colon is at 15 and the one before it at 10, which gives
    // the name "/v/a:b.mov", start 0.25 and end 0.5.
    std::size_t c2 = a.rfind(':');
    // With c2 at 0, c2 - 1 would wrap to npos and rfind would search the whole string, so that
    // case is taken out first.
    std::size_t c1 = c2 == std::string::npos || c2 == 0 ? std::string::npos : a.rfind(':', c2 - 1);
    if (c1 == std::string::npos || c1 == 0) return Fail("\"" + a + "\" is not SRC:START:END");
    TCutPart p;
    p.FileName = a.substr(0, c1);
    // Text that is no number becomes -1, which the range test below refuses for either value.
    p.Start = StrToFloatDot(a.substr(c1 + 1, c2 - c1 - 1), -1);
    p.End = StrToFloatDot(a.substr(c2 + 1), -1);
    // Written as a negated "all hold" so that a NaN is refused too: every comparison with it is
    // false.
    if (!(p.Start >= 0 && p.End <= 1 && p.Start < p.End))
      return Fail("\"" + a + "\": START and END must be fractions with 0 <= START < END <= 1");
    parts.push_back(p);
  }

  TCutOptions o;
  o.Video = video;
  o.Audio = audio;
  // OUT is not tested for existence here; CutToFile gets the choice.
  o.Replace = force;
  // An unreadable source does not end the cut: it is passed over and reported through OnPart.
  o.Unreadable = TUnreadablePart::Skip;
  // Skipped parts go to stderr, so stdout holds only the lines of parts that were copied.
  o.OnPart = [](const TCutPartReport& r) {
    if (r.Skipped) {
      std::fprintf(stderr, "kamvor-cli: skipping \"%s\": not a readable MOV file (%s)\n", r.FileName.c_str(),
                   r.Problem.c_str());
      return;
    }
    // Index counts from 0, the printed part from 1. The fraction is the actual start over the
    // source's length, 12.5 s of 50 s being 0.25, and a source of length 0 prints 0 instead of
    // dividing.
    std::printf("part %zu\t%s\tstart=%s\tfraction=%s\tsamples=%lld\n", r.Index + 1, r.FileName.c_str(),
                FloatToStrDot(6, true, r.ActualStart).c_str(),
                FloatToStrDot(9, true, r.SourceSeconds > 0 ? r.ActualStart / r.SourceSeconds : 0).c_str(),
                static_cast<long long>(r.Samples));
  };
  TCutResult res = CutToFile(outName, parts, o);
  if (!res.Ok()) return Fail(res.Error);
  std::printf("moov\t%lld\tmdat\t%lld\n", static_cast<long long>(res.MoovBytes), static_cast<long long>(res.MdatCount));
  return 0;
}

}  // namespace

int RunMov(const TArgs& Args) {
  if (Args.empty()) return 2;
  // Drops the sub-command word; the test above guarantees that there is one.
  TArgs rest(Args.begin() + 1, Args.end());
  if (Args[0] == "info") return MovInfo(rest);
  if (Args[0] == "cut") return MovCut(rest);
  return 2;
}

}  // namespace kamvor::cli
