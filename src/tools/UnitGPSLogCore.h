// The decisions of the GPS log converter window, without Qt: the names of a
// log's converted files, which of them may be written or deleted, the info
// column texts, the question texts, the conversion of one log and the loader
// that fills the info columns off the GUI thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/UnitUtils.h"
#include "gps/UnitMovingInfo.h"

namespace kamvor {

class TGpsInfoConverter;

// The info column of a log that gives no track.
inline constexpr const char* GpsLogErrorText = "error";

// Log with the extension of its file name replaced by Extension, or "." +
// Extension appended when the file name has none. A dot in a folder name or
// the leading dot of a hidden name is no extension.
std::string GpsLogOutputPath(std::string_view Log, std::string_view Extension);

// The same file: device and inode when both exist, else (or also) the names
// equal ignoring ASCII case, since a FAT card folds case.
bool SameGpsFile(const std::string& A, const std::string& B);

// Files that must not be written or deleted here: the GPS files of listed
// recordings and the other listed logs. Found by name ignoring ASCII case or by
// device and inode, with one stat of the asked path however large the set is.
class TGpsFileSet {
 public:
  TGpsFileSet() = default;
  TGpsFileSet(const std::vector<std::string>& Paths) {  // NOLINT: a list reads as a set
    for (const std::string& p : Paths) Add(p);
  }
  TGpsFileSet(std::initializer_list<std::string> Paths) {
    for (const std::string& p : Paths) Add(p);
  }
  void Add(const std::string& Path);
  bool Contains(const std::string& Path) const;

 private:
  std::set<std::string> Names;  // lower case
  std::set<std::pair<unsigned long long, unsigned long long>> Inodes;
};

enum class TGpsLogOutputKind {
  Write,
  SkipSelf,       // the output would be the log itself
  SkipProtected,  // the output is a recording's GPS file or another listed log
};

struct TGpsLogOutput {
  std::string Path;
  int Writer = 0;  // position in the writer list
  TGpsLogOutputKind Kind = TGpsLogOutputKind::Write;
  bool Exists = false;
};

// The outputs of Log for the checked writers (positions into Extensions, in
// list order), each checked against the log itself and the protected files.
std::vector<TGpsLogOutput> PlanGpsLogOutputs(const std::string& Log, const std::vector<int>& Writers,
                                             const std::vector<std::string>& Extensions, const TGpsFileSet& Protected);

// The existing converted files of Log that a deletion removes: never the log
// itself under another spelling, never a protected file.
std::vector<std::string> GpsLogDerivedFiles(const std::string& Log, const std::vector<std::string>& Extensions,
                                            const TGpsFileSet& Protected);

struct TGpsDeleteFailure {
  std::string Path;
  std::string Reason;
};
// Deletes the converted files of Log and then the log; what could not be
// deleted is returned with the reason. A log that is a recording's GPS file is
// kept (a failure).
std::vector<TGpsDeleteFailure> DeleteGpsLogFiles(const std::string& Log, const std::vector<std::string>& Extensions,
                                                 const TGpsFileSet& Protected, const TGpsFileSet& Recordings);
bool GpsLogKept(const std::vector<TGpsDeleteFailure>& Failures, const std::string& Log);

// ---- texts ----

// Kilometres (x 0.001) or miles (/ 1609.344), one decimal, ".".
std::string GpsLogLengthText(Extended Metres, bool British);
// Points, duration (long time format) and length; {"error"} without a track.
std::vector<std::string> GpsLogInfoTexts(const TMovingInfo* Track, bool British,
                                         const TTrackTextFormat& Format = SystemTrackTextFormat());
// The fourth column's header: "Track, km" or "Track, miles".
std::string GpsLogLengthHeader(bool British);

std::string GpsLogDeleteOneQuestion(const std::string& Log, const std::vector<std::string>& Derived);
// The count and the first 20 names.
std::string GpsLogDeleteAllQuestion(const std::vector<std::string>& Logs);
std::string GpsLogReplaceQuestion(const std::vector<std::string>& Existing);
std::string GpsLogDeleteFailureText(const std::vector<TGpsDeleteFailure>& Failures);

// ---- conversion ----

struct TGpsLogConvertResult {
  bool Loaded = false;  // false: no track, nothing written
  bool Missing = false;  // the log no longer exists
  std::vector<std::string> Written;
};
// Loads Log in full and writes every output whose Kind is Write and that is
// allowed (Allow(Output) true) with the writer at its position in Writers. A
// write failure raises (the file named in the message); outputs written before
// it are complete.
TGpsLogConvertResult ConvertGpsLog(const std::string& Log, const std::vector<TGpsLogOutput>& Outputs,
                                   const std::vector<TGpsInfoConverter*>& Writers,
                                   const std::function<bool(const TGpsLogOutput&)>& Allow);

// ---- info loader ----

// Loads logs on a worker thread, one at a time in request order, and hands each
// result to Done on that thread (the window marshals it to its own). The
// destructor stops and joins the worker; no Done runs after it has returned.
class TGpsLogInfoLoader {
 public:
  using TDone = std::function<void(const std::string& Path, const std::vector<std::string>& Texts)>;
  explicit TGpsLogInfoLoader(TDone Done);
  ~TGpsLogInfoLoader();
  TGpsLogInfoLoader(const TGpsLogInfoLoader&) = delete;
  TGpsLogInfoLoader& operator=(const TGpsLogInfoLoader&) = delete;

  void Request(const std::string& Path, bool British);
  // Requests queued or loading (a finished one counts no more once its Done starts).
  int Pending() const;

 private:
  void Run();
  struct TJob {
    std::string Path;
    bool British = false;
  };
  TDone Done_;
  mutable std::mutex Lock_;
  std::condition_variable Wake_;
  std::deque<TJob> Jobs_;
  int Pending_ = 0;
  bool Stop_ = false;
  std::thread Worker_;
};

}  // namespace kamvor
