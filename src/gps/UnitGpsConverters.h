// The GPS converter framework: the base class every file format derives from,
// the registries of reader and writer instances, the read dispatch with its time
// repairs, and the file-dialog filter texts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/UnitPrefault.h"
#include "foundation/UnitUtils.h"
#include "gps/UnitTrackInfo.h"

namespace kamvor {

// Case-insensitive path resolution with a directory listing cache for one search.
// Recorder cards (FAT) ignore case, copies on ext4 do not: FILE0001.DAT must still
// be found for FILE0001.dat, and a "gps" folder for "GPS".
class TSideFileLookup {
 public:
  // Uses the listings of the scan under way on this thread (TSideFileScan), if any.
  TSideFileLookup();
  ~TSideFileLookup();
  TSideFileLookup(const TSideFileLookup&) = delete;
  TSideFileLookup& operator=(const TSideFileLookup&) = delete;

  // Dir + "/" + each component, every component matched exactly first, then by the
  // first name (in byte order) of its directory equal ignoring ASCII case. '' when
  // not found.
  std::string Resolve(const std::string& Dir, const std::vector<std::string>& Components);

  // A folder's names by their ASCII lower-case form; of names equal ignoring case
  // the first in byte order.
  using TListing = std::unordered_map<std::string, std::string>;
  using TListings = std::map<std::string, TListing>;

 private:
  const TListing& List(const std::string& Dir);
  std::unique_ptr<TListings> Own;
  TListings* Listings;
};

// While one lives, every TSideFileLookup on this thread shares its listings, so a
// scan lists each folder once however many recordings and readers look in it.
// A name added meanwhile in another case is not seen; exact names always are.
class TSideFileScan {
 public:
  TSideFileScan();
  ~TSideFileScan();
  TSideFileScan(const TSideFileScan&) = delete;
  TSideFileScan& operator=(const TSideFileScan&) = delete;

 private:
  TSideFileLookup::TListings Listings;
  TSideFileLookup::TListings* Outer;
};

// Why a reader refused a text: the first problem it met, with the text's line
// (1-based; 0 when the format has no lines).
struct TGpsReadProblem {
  std::string Reader;  // the reader's short name ("GPX")
  int Line = 0;
  std::string Text;
  // How much of the text looked like the reader's format (lines or points it
  // recognised): the reader that recognised most is the one to blame.
  std::size_t Recognised = 0;
  bool Probed = false;  // its content probe accepted the text
  // "GPX: line 12: latitude 91.5 out of range"
  std::string Describe() const;
};

// G-sensor samples kept from one file: a day and more of a 10 Hz sensor. A log of
// minimal sample lines would otherwise take about 19 times its size while it
// loads (the items, then the track's points), and a GPS file may be 256 MiB.
inline constexpr std::size_t kMaxGsensorSamples = std::size_t{1} << 20;

// Why a GPS fix cannot be kept: '' when its coordinates are finite, not subnormal,
// within ±90 / ±180 and (NeedBoth) both non-zero, and its time is above 0 and
// before 9999-12-31 (local and UTC; the last day is kept free so no repair or
// zone can leave the calendar).
std::string FixProblem(const TTrackInfoItem& Item, bool NeedBoth = true);

class TGpsInfoConverter {
 public:
  TGpsInfoConverter() = default;
  virtual ~TGpsInfoConverter() = default;
  TGpsInfoConverter(const TGpsInfoConverter&) = delete;
  TGpsInfoConverter& operator=(const TGpsInfoConverter&) = delete;

  virtual std::string GetName() const = 0;
  // The name a problem report starts with.
  virtual std::string GetShortName() const { return GetName(); }
  // Lower case, without the dot.
  virtual std::string GetExtension() const = 0;
  // Content probe over the first 512 bytes of a file.
  virtual bool CanRead(std::string_view Head) const;
  // The GPS side file of a recording (its path without extension); '' when none.
  virtual std::string FindFile(const std::string& BaseName) const;
  // Writers append the file text of Info to Buffer.
  virtual void WriteInfo(const TTrackInfo& Info);
  virtual bool ReadInfo(std::string_view Text, TTrackInfo& Info);
  // Fills Item from Line; sets Skip for a line that must not count (a separator).
  virtual bool ParseLine(std::string_view Line, int LineNo, TTrackInfo& Info, TTrackInfoItem& Item,
                         bool& Skip);
  // Parses the line into the scratch slot and commits it when valid.
  virtual void AddLine(std::string_view Line, int LineNo, TTrackInfo& Info, int& Count, bool& Skip);
  virtual void GetCharSets(TCharSet& Required, TCharSet& Forbidden) const;
  // Recorder logs whose clock can pass midnight without advancing the date.
  virtual bool RepairsDayRollOver() const { return false; }

  // The whole file text of Info in this format. False when the writer raised: Text
  // then holds what was written before, which must not be saved as a complete file.
  bool WriteToText(const TTrackInfo& Info, std::string& Text);

  // Held around every read through this instance (readers keep per-read state).
  std::mutex Lock;

  // The problem of the last read (under Lock, like the read).
  const TGpsReadProblem& LastProblem() const { return ReadProblem; }

 protected:
  // Splits Line into Fields at the characters of Chars; returns the field count.
  int SplitFields(std::string_view Line, const TCharSet& Chars, bool KeepEmpty);
  // Field I (0-based) of the last split, '' past the field count: a short line
  // never sees a field left over from a longer one.
  std::string_view Field(int I) const {
    return I >= 0 && I < FieldCount ? std::string_view(Fields[static_cast<std::size_t>(I)]) : std::string_view();
  }
  int GetFieldCount() const { return FieldCount; }

  // The slot the next line is parsed into. It is cleared only after a commit, so
  // an uncommitted parse leaves its fields for the next line, as the format
  // readers expect.
  TTrackInfoItem& Slot() { return Scratch; }
  // Commits the slot when it is a G-sensor item or a GPS item with non-zero
  // latitude and longitude and a time above 0; true when committed.
  bool CommitSlot(TTrackInfo& Info, int& Count);
  // Side-file search in Dir for Name + "." + extension, then in Dir/GPS.
  std::string FindInFolder(TSideFileLookup& Lookup, const std::string& Dir, const std::string& Name) const;

  // Notes a problem at the current line (of the base line loop); the first one of
  // a read is kept.
  void Problem(std::string Text) { ProblemAt(CurrentLine, std::move(Text)); }
  void ProblemAt(int Line, std::string Text);
  // Counts a line or point the reader took for its own format.
  void Recognised(std::size_t N = 1) { ReadProblem.Recognised += N; }
  // The 1-based line of Pos in Text.
  static int LineOf(std::string_view Text, std::size_t Pos);

  // Maps the pages of a large item table ahead of the read filling it (stopped
  // when the read ends).
  void PrefaultItems(std::vector<TTrackInfoItem>& Items);

  TStringBuffer* Buffer = nullptr;
  TArrayString Fields;
  // The 1-based line the base line loop is at.
  int CurrentLine = 0;

 private:
  friend bool ReadWith(TGpsInfoConverter*, std::string_view, TTrackInfo&, TGpsReadProblem*);
  TGpsReadProblem ReadProblem;
  int FieldCount = 0;
  TTrackInfoItem Scratch;
  // The text being read, for sizing the item array once the reader has shown it
  // reads the file (see CommitSlot).
  std::string_view ReadText;
  bool ResizedToText = false;
  std::size_t GsensorCommitted = 0;
  bool Capped = false;  // the last line's sample was over kMaxGsensorSamples
  TPagePrefault Prefault;
};

using TGpsConverterList = std::vector<TGpsInfoConverter*>;

// The readers in probe order, the writers in display order, and the writer of a
// cut fragment's side file. Built on first use; read-only afterwards.
const TGpsConverterList& GpsReaders();
const TGpsConverterList& GpsWriters();
TGpsInfoConverter* DodWriter();
// Builds the registries; call before any thread starts (first use does it too).
void InitGpsConverters();

// Reads the whole content Text of the file FileName with the first reader that
// accepts it. Info is overwritten in every case; Reader (when given) names the
// reader that succeeded; Why (when given) says why none did: the problem of the
// candidate that recognised most of the text, or why there was none.
bool ReadGpsInfoFile(std::string_view Text, const std::string& FileName, TTrackInfo& Info,
                     TGpsInfoConverter** Reader = nullptr, std::string* Why = nullptr);
// The same over another reader list (tests).
bool ReadGpsInfoFileWith(const TGpsConverterList& Readers, std::string_view Text, const std::string& FileName,
                         TTrackInfo& Info, TGpsInfoConverter** Reader = nullptr, std::string* Why = nullptr);
// One read attempt with one converter, under its lock, followed by the time repairs
// and the check of every fix (FixProblem). Problem (when given) gets the read's problem.
bool ReadWith(TGpsInfoConverter* Converter, std::string_view Text, TTrackInfo& Info,
              TGpsReadProblem* Problem = nullptr);
// The time repairs run after every read (exposed for tests): a middle time later
// than its successor, the midnight roll-over of recorder clocks (DayRollOver) and
// lone fixes out of order, which are dropped.
// True when the roll-over moved a fix.
bool RepairTimes(std::vector<TTrackInfoItem>& Items, bool DayRollOver);

std::string GetConverterCaption(const TGpsInfoConverter* Converter);
std::string GetSaveFilterItem(const TGpsInfoConverter* Converter);
std::string GetOpenFilter(const TGpsConverterList& Readers = GpsReaders());

// A file-dialog filter: a caption and its patterns ("*.dat"), for the Qt dialogs.
struct TFileFilter {
  std::string Caption;
  std::vector<std::string> Patterns;
};
// "All files", "All supported formats", then one filter per distinct extension.
std::vector<TFileFilter> GetOpenFilters(const TGpsConverterList& Readers = GpsReaders());
// One filter per writer, in registry order; index i is GpsWriters()[i].
std::vector<TFileFilter> GetSaveFilters(const TGpsConverterList& Writers = GpsWriters());

// The writer of GpsWriters() with this extension (ignoring case); nullptr when none.
TGpsInfoConverter* FindWriter(std::string_view Extension);

}  // namespace kamvor
