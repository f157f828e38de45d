// The safe write around TMOVWriter: a cut of one or more sources goes to a
// temporary file beside the output and replaces nothing until it is complete.
//
// Before the first byte every part is opened and checked (readable, of the
// format of the earlier parts) and the free space compared with the estimate.
// The cut and its side file are fsynced and renamed into place together; on an
// error, a cancel or SIGINT/SIGTERM/SIGHUP the temporary files are removed, so
// a failed cut leaves the folder as it was.
//
// Temporary files are named "." + output name (shortened to fit) + ".kvcut-" +
// six characters; IsCutTempName recognises them, and a cut removes those of its
// target folder that are older than a day (left by a killed program).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/UnitUtils.h"
#include "recordings/UnitMOV.h"

namespace kamvor {

struct TCutPart {
  std::string FileName;
  Extended Start = 0, End = 1;  // fractions of the source's duration, Start < End
};

// What a part that cannot be read (missing, no index) means.
enum class TUnreadablePart {
  Refuse,  // nothing is cut
  Skip,    // the cut goes on without it (OnPart tells)
};

struct TCutPartReport {
  std::size_t Index = 0;  // into the parts given
  std::string FileName;
  bool Skipped = false;        // unreadable and left out
  std::string Problem;         // why it was left out
  Extended ActualStart = 0;    // start in seconds of the source, moved back to a key frame
  Extended SourceSeconds = 0;  // the source's duration
  std::int64_t Samples = 0;    // records copied
};

struct TCutOptions {
  bool Video = true, Audio = true;
  bool Replace = false;  // an existing output or side file may be replaced
  TUnreadablePart Unreadable = TUnreadablePart::Refuse;
  // Files the output and side file may never be, besides the parts (their GPS logs).
  std::vector<std::string> Protected;
  // Part index, output seconds and progress 0..1 of that part, at most every
  // 16 samples, on the cutting thread; false cancels.
  std::function<bool(std::size_t Part, Extended Time, Extended Progress)> OnProgress;
  // After each part is copied, or found unreadable and skipped.
  std::function<void(const TCutPartReport&)> OnPart;
  // The side file, written and renamed with the cut. SideText gets the parts as
  // cut (their actual starts) once the samples are copied; an empty text writes
  // no side file.
  std::string SideName;
  std::function<std::string(const std::vector<TCutPartReport>&)> SideText;
  TDateTime FileTime = 0;  // access and write time of both files (local); 0 keeps the clock's
  std::int64_t MdatLimit = TMOVWriter::DefaultMdatLimit;
  std::int64_t SpaceReserve = 1 << 20;  // bytes beyond the estimate that must be free
};

enum class TCutStatus { Done, Cancelled, Failed };

struct TCutResult {
  TCutStatus Status = TCutStatus::Failed;
  std::string Error;  // a sentence naming the path and the reason
  std::vector<TCutPartReport> Parts;
  std::int64_t MoovBytes = 0, MdatCount = 0;
  bool SideWritten = false;
  bool Ok() const { return Status == TCutStatus::Done; }
};

// Never raises. On anything but Done, OutName and SideName are as they were.
TCutResult CutToFile(const std::string& OutName, const std::vector<TCutPart>& Parts, const TCutOptions& Options);

// The bytes the parts' ranges take in the output (sample data of the tracks
// wanted, from the key frame at or before each start).
std::int64_t EstimateCutBytes(const std::vector<TMOVReader*>& Readers, const std::vector<TCutPart>& Parts, bool Video,
                              bool Audio);

// "Dir/." + the name shortened to keep the whole within 255 bytes + ".kvcut-XXXXXX".
std::string CutTempTemplate(const std::string& Target);
bool IsCutTempName(std::string_view FileName);
// Removes the regular files of Folder named as cut temporaries whose last write
// is more than MaxAgeSeconds ago; returns how many. Never raises.
int CleanStaleCutTemps(const std::string& Folder, std::int64_t MaxAgeSeconds = 86400);

// A temporary file that goes when the guard does, and on SIGINT, SIGTERM and
// SIGHUP (the handler unlinks it, then the signal has its former effect).
class TTempFileGuard {
 public:
  explicit TTempFileGuard(std::string FileName);
  ~TTempFileGuard();
  TTempFileGuard(const TTempFileGuard&) = delete;
  TTempFileGuard& operator=(const TTempFileGuard&) = delete;
  // The file now belongs elsewhere (renamed): it is no longer removed.
  void Release();
  const std::string& FileName() const { return Name; }

 private:
  std::string Name;
  int Slot = -1;
};

}  // namespace kamvor
