/*
 * Works out which files belong to a GPS log, converts the log to other formats, deletes it with
 * its derived files, and builds the texts for these actions. Derived files are found by name
 * alone: the log's path with another extension. Before a file is planned for writing or listed for
 * deletion, it is compared with the log itself and with a protected set. Conversion takes a
 * finished plan and asks the caller about each output. The loader at the end reads log details on
 * its own thread and reports through a callback.
 */
#include "tools/UnitGPSLogCore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/UnitException.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"

namespace kamvor {

// Swaps the extension or adds one. With "kml", "/a/trip.log" gives "/a/trip.kml". In "/a.b/trip"
// the dot belongs to the folder, so the result is "/a.b/trip.kml", and "/a/.log" becomes
// "/a/.log.kml".
std::string GpsLogOutputPath(std::string_view Log, std::string_view Extension) {
  const std::size_t slash = Log.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = Log.rfind('.');
  // Only a dot inside the file name, after its first character, starts an extension.
  if (dot == std::string_view::npos || dot <= nameStart) dot = Log.size();
  return std::string(Log.substr(0, dot)) + "." + std::string(Extension);
}

// Names differing only in case count as the same file, as they are on a FAT card; elsewhere this
// errs towards sparing a file. Device and inode numbers catch links and other spellings, but only
// if both files exist.
bool SameGpsFile(const std::string& A, const std::string& B) {
  if (EqualsNoCaseAscii(A, B)) return true;
  struct stat a {}, b {};
  return ::stat(A.c_str(), &a) == 0 && ::stat(B.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name is kept even when the file does not exist; the inode is added only if it exists at this
// moment.
void TGpsFileSet::Add(const std::string& Path) {
  if (Path.empty()) return;
  Names.insert(LowerAscii(Path));
  struct stat st {};
  if (::stat(Path.c_str(), &st) == 0) Inodes.insert({st.st_dev, st.st_ino});
}

bool TGpsFileSet::Contains(const std::string& Path) const {
  if (Names.count(LowerAscii(Path))) return true;
  struct stat st {};
  return !Inodes.empty() && ::stat(Path.c_str(), &st) == 0 && Inodes.count({st.st_dev, st.st_ino});
}

namespace {

bool Exists(const std::string& Path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as existing.
  return ::lstat(Path.c_str(), &st) == 0;
}

}  // namespace

std::vector<TGpsLogOutput> PlanGpsLogOutputs(const std::string& Log, const std::vector<int>& Writers,
                                             const std::vector<std::string>& Extensions, const TGpsFileSet& Protected) {
  std::vector<TGpsLogOutput> out;
  for (int w : Writers) {
    // An index with no extension is dropped, so the plan can be shorter than Writers.
    if (w < 0 || w >= static_cast<int>(Extensions.size())) continue;
    TGpsLogOutput o;
    o.Writer = w;
    o.Path = GpsLogOutputPath(Log, Extensions[static_cast<std::size_t>(w)]);
    // Being the log itself is tested before protection. A log "trip.kml" with the writer for "kml"
    // would overwrite its own source, so it is marked SkipSelf.
    if (SameGpsFile(o.Path, Log))
      o.Kind = TGpsLogOutputKind::SkipSelf;
    else if (Protected.Contains(o.Path))
      o.Kind = TGpsLogOutputKind::SkipProtected;
    o.Exists = Exists(o.Path);
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<std::string> GpsLogDerivedFiles(const std::string& Log, const std::vector<std::string>& Extensions,
                                            const TGpsFileSet& Protected) {
  std::vector<std::string> out;
  for (const std::string& ext : Extensions) {
    const std::string p = GpsLogOutputPath(Log, ext);
    if (!Exists(p) || SameGpsFile(p, Log) || Protected.Contains(p)) continue;
    bool seen = false;
    // Two formats may share an extension; the file is listed once.
    for (const std::string& q : out) seen = seen || q == p;
    if (!seen) out.push_back(p);
  }
  return out;
}

std::vector<TGpsDeleteFailure> DeleteGpsLogFiles(const std::string& Log, const std::vector<std::string>& Extensions,
                                                 const TGpsFileSet& Protected, const TGpsFileSet& Recordings) {
  std::vector<TGpsDeleteFailure> failures;
  auto remove = [&](const std::string& P) {
    // A file already gone counts as deleted. Other errors are collected, and the remaining files
    // are still tried.
    if (::unlink(P.c_str()) != 0 && errno != ENOENT) failures.push_back({P, std::strerror(errno)});
  };
  // Derived files go first: while the log still exists, SameGpsFile can compare inodes and keep a
  // link to it out of this list.
  for (const std::string& p : GpsLogDerivedFiles(Log, Extensions, Protected)) remove(p);
  // The log of a listed recording stays, and is entered as a failure so that GpsLogKept returns
  // true for it.
  if (Recordings.Contains(Log))
    failures.push_back({Log, "the GPS file of a listed recording"});
  else
    remove(Log);
  return failures;
}

bool GpsLogKept(const std::vector<TGpsDeleteFailure>& Failures, const std::string& Log) {
  for (const auto& f : Failures)
    if (f.Path == Log) return true;
  return false;
}

// ---- texts ----

std::string GpsLogLengthText(Extended Metres, bool British) {
  // Metres in, miles or kilometres out: 5000 m is 5 km, and 8046.72 m is 5 miles.
  return FloatToStrDot(1, true, British ? Metres / 1609.344L : Metres * 0.001L);
}

std::vector<std::string> GpsLogInfoTexts(const TMovingInfo* Track, bool British, const TTrackTextFormat& Format) {
  // Without a track the result is one error text; otherwise it is three, in the order points,
  // duration, length.
  if (!Track) return {GpsLogErrorText};
  return {std::to_string(Track->GetPointCount()), Format.DurationText(Track->GetEndTime() - Track->GetStartTime()),
          GpsLogLengthText(Track->GetLength(), British)};
}

std::string GpsLogLengthHeader(bool British) {
  return Translate("FileList_Track_Length") + ", " + Translate(British ? "Miles" : "Kmeters");
}

std::string GpsLogDeleteOneQuestion(const std::string& Log, const std::vector<std::string>& Derived) {
  std::string q = Translate("Mes_SureToDelFile") + "\n" + Log;
  for (const std::string& d : Derived) q += "\n" + d;
  return q + " ?";
}

std::string GpsLogDeleteAllQuestion(const std::vector<std::string>& Logs) {
  std::string q = Translate("Mes_SureToDelAllGPSLogs") + "?\n\n" + Translate("Mes_SureToDelAllFiles2") + ": " +
                  std::to_string(Logs.size()) + "\n";
  // At most 20 names are listed so the question fits on screen; the count above them is the full
  // one.
  for (std::size_t i = 0; i < Logs.size() && i < 20; ++i) q += Logs[i] + "\n";
  if (Logs.size() > 20) q += "...\n";
  return q;
}

std::string GpsLogReplaceQuestion(const std::vector<std::string>& Existing) {
  std::string q = Translate("Mes_FileExists") + ":\n";
  for (std::size_t i = 0; i < Existing.size() && i < 20; ++i) q += Existing[i] + "\n";
  // The number is the total, not the rest: 25 files show 20 names and "... (25)".
  if (Existing.size() > 20) q += "... (" + std::to_string(Existing.size()) + ")\n";
  return q + "\n" + Translate("Mes_SureToReplace") + "?";
}

std::string GpsLogDeleteFailureText(const std::vector<TGpsDeleteFailure>& Failures) {
  std::string t;
  for (const auto& f : Failures) t += (t.empty() ? "" : "\n") + f.Path + ": " + f.Reason;
  return t;
}

// ---- conversion ----

TGpsLogConvertResult ConvertGpsLog(const std::string& Log, const std::vector<TGpsLogOutput>& Outputs,
                                   const std::vector<TGpsInfoConverter*>& Writers,
                                   const std::function<bool(const TGpsLogOutput&)>& Allow) {
  // Missing means there is no log; Loaded staying false without Missing means it could not be read
  // as a track.
  TGpsLogConvertResult r;
  if (!Exists(Log)) {
    r.Missing = true;
    return r;
  }
  TTrackInfo info;
  {
    // The track is released at the end of this block; the writers work from info alone.
    const std::unique_ptr<TMovingInfo> track = TMovingInfo::LoadFromFile(Log, false);
    if (!track || !track->InitTrackInfo(info)) return r;
  }
  r.Loaded = true;
  for (const TGpsLogOutput& o : Outputs) {
    // Allow is asked only about outputs planned for writing, just before each one; an empty Allow
    // permits them.
    if (o.Kind != TGpsLogOutputKind::Write || (Allow && !Allow(o))) continue;
    if (o.Writer < 0 || o.Writer >= static_cast<int>(Writers.size())) continue;
    std::string text;
    // The text is made in full before the file is touched, so a format that fails leaves an
    // existing file as it was. The exception ends the run, but outputs already written stay.
    if (!Writers[static_cast<std::size_t>(o.Writer)]->WriteToText(info, text))
      throw EWriteError("Cannot write file \"" + o.Path + "\". The track could not be written in this format");
    WriteFileTextExact(o.Path, text);
    r.Written.push_back(o.Path);
  }
  return r;
}

// ---- info loader ----

TGpsLogInfoLoader::TGpsLogInfoLoader(TDone Done) : Done_(std::move(Done)), Worker_([this] { Run(); }) {}

// Waits for the job in progress; jobs still queued are dropped without a callback. Stop_ is set
// under the lock so the worker cannot miss it between its check and its wait.
TGpsLogInfoLoader::~TGpsLogInfoLoader() {
  {
    std::lock_guard<std::mutex> g(Lock_);
    Stop_ = true;
  }
  Wake_.notify_all();
  Worker_.join();
}

void TGpsLogInfoLoader::Request(const std::string& Path, bool British) {
  {
    std::lock_guard<std::mutex> g(Lock_);
    Jobs_.push_back({Path, British});
    // Counts queued jobs and the one being read, so it cannot be replaced by the queue's size.
    ++Pending_;
  }
  Wake_.notify_one();
}

int TGpsLogInfoLoader::Pending() const {
  std::lock_guard<std::mutex> g(Lock_);
  return Pending_;
}

void TGpsLogInfoLoader::Run() {
  for (;;) {
    TJob job;
    {
      std::unique_lock<std::mutex> g(Lock_);
      Wake_.wait(g, [this] { return Stop_ || !Jobs_.empty(); });
      // Checked before the queue, so stopping does not wait for the remaining jobs.
      if (Stop_) return;
      job = std::move(Jobs_.front());
      Jobs_.pop_front();
    }
    std::vector<std::string> texts;
    try {
      // A file over the limit is no log (a video picked by mistake): no read, no report.
      struct stat st {};
      const bool tooLarge = ::stat(job.Path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > GpsFileSizeLimit;
      const std::unique_ptr<TMovingInfo> track = tooLarge ? nullptr : TMovingInfo::LoadFromFile(job.Path, false);
      texts = GpsLogInfoTexts(track.get(), job.British);
    } catch (...) {
      // One bad file gives an error text and the thread goes on to the next job.
      ReportCaughtException();
      texts = {GpsLogErrorText};
    }
    {
      std::lock_guard<std::mutex> g(Lock_);
      --Pending_;
    }
    // Runs on the worker thread, so a callback that touches widgets must pass the result to the
    // GUI thread. The lock is free here, so it may call Request or Pending, and this job is no
    // longer counted. It must not throw, as it is outside the try block.
    Done_(job.Path, texts);
  }
}

}  // namespace kamvor
