// The cutting window's decisions, without Qt: the selection read from its
// edits, the part plan of a row, the output and side file names, and the
// side file's text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/UnitUtils.h"
#include "gps/UnitMovingInfo.h"
#include "recordings/UnitFileManager.h"
#include "recordings/UnitMovCut.h"

namespace kamvor {

// A and B as positions 0..1 on the row's timeline: A clamped to 0..1 (text
// that is no number gives 0), B to A..1 (no number gives 1).
struct TCropRange {
  Extended StartPos = 0, FinishPos = 1;
};
TCropRange CropRangeFromEdits(std::string_view StartText, std::string_view FinishText);

// The local times of A and B, without the shown time zone's shift; a time that
// is not positive takes the other's.
struct TCropTimes {
  TDateTime Start = 0, Finish = 0;
};
TCropTimes CropTimesOf(const TFileItem& Item, const TCropRange& Range);

// One part of the row as the cut takes it.
struct TCropPart {
  std::size_t Index = 0;
  std::string FileName;      // the part's video
  std::string Caption;       // "[i / n] " + path when the row has several parts
  bool Skipped = false;      // its video lies wholly outside A..B
  Extended VA = 0, VB = 1;   // range of its video, clamped to 0..1
  Extended TA = 0, TB = 1;   // range of its track, not clamped
  bool TrackInRange = false; // TA < 1 and TB > 0
};
std::vector<TCropPart> PlanCrop(const TFileItem& Item, const TCropRange& Range);

// The parts the writer gets (the skipped ones left out), with their plan index.
std::vector<TCutPart> CutPartsOf(const std::vector<TCropPart>& Plan, std::vector<std::size_t>* PlanIndex = nullptr);

// "Fragment of NAME (T1 - T2).mov" behind Folder; the times shown with Shift,
// ":" in the name part made "-", and only the name part sanitised (a folder
// may hold ':' on Linux).
std::string DefaultCropName(const std::string& Folder, const std::string& RowName, const TCropTimes& Times,
                            double Shift, const std::function<std::string(TDateTime)>& LongTimeText);

// The output and its side file: an output named *.dat gets ".mov" appended so
// that the side file never replaces the cut; the side file is the output with
// its extension (if any) replaced by ".dat".
struct TCropNames {
  std::string Output, Side;
};
TCropNames CropNamesOf(const std::string& Output);

// The folder part of an output name for "copyFolder"; empty when it has none.
std::string CropFolderOf(const std::string& Output);

// The side text: per part with a track in range, its fragment as DOD log text,
// parts separated by "[B]" lines. The first cut part starts at A' (the key
// frame the writer moved to), so its block starts there, not at A. Tracks[i]
// belongs to Item's part i (null: none). Empty when no part has a track.
std::string CropSideText(const TFileItem& Item, const std::vector<TCropPart>& Plan,
                         const std::vector<const TMovingInfo*>& Tracks, const std::vector<TCutPartReport>& Cut,
                         const std::vector<std::size_t>& PlanIndex);

}  // namespace kamvor
