// The analysis of listed recordings: the GPS side file, the MOV header, the
// times fitted to the track, and the trip logs tied to recordings.
#include <algorithm>
#include <cmath>

#include "foundation/UnitException.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitGpsConverters.h"
#include "gps/UnitMovingInfo.h"
#include "recordings/UnitFileManager.h"
#include "recordings/UnitFileManagerPrivate.h"
#include "recordings/UnitMOV.h"

namespace kamvor {

using namespace file_manager_detail;

// Finds a collected .dat file with the video's path and name, ignoring case and extension. The
// index gives the candidate, and the entry itself is compared again because DataFiles can change
// behind the index. A copy is returned, so it stays valid once the lock is released; empty means
// no match.
std::string TFileManager::DataFileFor(const std::string& VideoFile) const {
  const std::string name = FileNameWithoutExt(VideoFile);
  std::lock_guard<std::recursive_mutex> g(Lock);
  const auto at = DataFileIndex_.find(LowerAscii(name));
  // DataFiles is sized ahead of its use, so entries from DataFileCount on hold nothing yet.
  if (at != DataFileIndex_.end() && at->second < DataFileCount) {
    const std::string& file = DataFiles[static_cast<std::size_t>(at->second)];
    if (EqualsNoCaseAscii(FileNameWithoutExt(file), name)) return file;
  }
  // DataFiles changed by hand: the slow way.
  for (int i = 0; i < DataFileCount; ++i)
    if (EqualsNoCaseAscii(FileNameWithoutExt(DataFiles[static_cast<std::size_t>(i)]), name))
      return DataFiles[static_cast<std::size_t>(i)];
  return {};
}

// A file name already set is kept, which is how a trip log chosen by AssociateGpsLogs gets loaded
// here. An empty one is searched for, first by the GPS readers and then among the collected data
// files.
void TFileManager::LoadMeta(TFileItem& Row) {
  for (std::size_t k = 0; k < Row.PartCount(); ++k) {
    TFileItemSubitem& part = Row.Part(k);
    TFileItemMeta& m = part.Meta;
    try {
      if (m.FileName.empty()) {
        const std::string& video = part.Video.FileName;
        // Cuts a dot and three letters: "/a/0001.MOV" gives "/a/0001". A path of four characters
        // or fewer gives an empty base.
        const std::string base = video.size() > 4 ? video.substr(0, video.size() - 4) : std::string();
        for (TGpsInfoConverter* reader : GpsReaders()) {
          m.FileName = reader->FindFile(base);
          if (!m.FileName.empty()) break;
        }
        if (m.FileName.empty()) m.FileName = DataFileFor(video);
        m.SideFile = !m.FileName.empty();
      }
      if (!m.FileName.empty() && !FileExists(m.FileName)) m.FileName.clear();
      if (!m.FileName.empty()) {
        std::unique_ptr<TMovingInfo> track = TMovingInfo::LoadFromFile(m.FileName, true);
        if (track) FillMeta(part, track.get());
        // One point spans no time, so a file needs two GPS points or two G-sensor points to stay
        // attached. Clearing the name also resets the times FillMeta has just written, in the step
        // after the catch.
        if (!track || (track->GetPointCount() < 2 && track->GetGsensorCount() < 2)) m.FileName.clear();
      }
    } catch (...) {
      ReportCaughtException();
    }
    if (m.FileName.empty()) {
      m.Started = 0;
      m.Finished = 0;
      m.SideFile = false;
    }
    TFileItemVideo& v = part.Video;
    // The track's length stands in for the duration until a MOV header supplies the exact one; an
    // exact value is not overwritten.
    if (m.HasTrack && m.Started > 0 && v.DurationKind != TDurationKind::Exact) {
      v.Duration = DaysToMs(m.Finished - m.Started);
      v.DurationKind = TDurationKind::Estimated;
    }
  }
}

void TFileManager::ReadMovHeader(TFileItem& Row) {
  for (std::size_t k = 0; k < Row.PartCount(); ++k) {
    if (Terminated_ || StopRequest) break;
    TFileItemSubitem& part = Row.Part(k);
    TFileItemVideo& v = part.Video;
    try {
      TMOVReader reader(v.FileName, true);
      if (reader.IsValid() && reader.DurationMs > 0) {
        v.DurationKind = TDurationKind::Exact;
        v.Duration = reader.DurationMs;
        reader.GetPictureSize(v.Width, v.Height);
      }
    } catch (...) {
      ReportCaughtException();
    }
    // The kind changes but Duration keeps the track's estimate, so the start below can still be
    // worked out from it.
    if (v.DurationKind != TDurationKind::Exact) v.DurationKind = TDurationKind::Unreadable;
    if (v.Duration > 0) {
      // The end is the fixed point and the start is counted back: an end of 12:05 with 300,000 ms
      // gives 12:00.
      v.Started = v.Finished - MsToDays(v.Duration);
      if (part.Meta.Started <= 0 && part.Meta.Finished > 0) part.Meta.Started = part.Meta.Finished - MsToDays(v.Duration);
    }
  }
}

// Corrects the video's times by the track's. Where the spans overlap but their lengths disagree,
// as with a short video inside a long trip log, the times stay as they are.
void TFileManager::FitTimesToGps(TFileItem& Row) {
  for (std::size_t k = 0; k < Row.PartCount(); ++k) {
    TFileItemSubitem& part = Row.Part(k);
    TFileItemVideo& v = part.Video;
    const TFileItemMeta& m = part.Meta;
    if (!(v.Duration > 0 && 0 < m.Started && m.Started < m.Finished)) continue;
    const double V = v.Finished - v.Started, G = m.Finished - m.Started;
    if (SpansAgree(V, G)) {
      v.Started = m.Started;
      v.Finished = m.Finished;
    } else if (v.Finished <= m.Started || m.Finished < v.Started) {
      // With no overlap the two clocks differ, so the video moves to end with the track and keeps
      // its length: 10:00-10:05 against a track of 12:00-12:03 becomes 11:58-12:03.
      v.Finished = m.Finished;
      v.Started = m.Finished - V;
    }
  }
}

void TFileManager::FillMeta(TFileItemSubitem& Part, const TMovingInfo* Track) {
  if (!Track) return;
  TFileItemMeta& m = Part.Meta;
  m.TrackLength = Track->GetLength();
  // A file with G-sensor data but no distance covered does not count as a track.
  m.HasTrack = m.TrackLength > 0;
  m.Started = Track->GetStartTime();
  m.Finished = Track->GetEndTime();
  m.AvgSpeed = Track->GetAvgSpeed();
  m.GpsPoints = Track->GetPointCount();
  m.GsensorPoints = Track->GetGsensorCount();
}

// The order matters: the track's estimate serves ReadMovHeader when the header gives no duration,
// and the fitting needs the start computed there. Without the header step, the video times from an
// earlier pass are used.
void TFileManager::AnalyseRow(TFileItem& Row, bool WithHeader) {
  try {
    LoadMeta(Row);
    if (WithHeader) ReadMovHeader(Row);
    FitTimesToGps(Row);
  } catch (...) {
    ReportCaughtException();
  }
}

// Writes the analysis of a copy back into the listed parts of the same video
// files, wherever they are now (the GUI may have sorted, grouped or removed rows).
void TFileManager::ApplyAnalysis(const TFileItem& Analysed) {
  std::lock_guard<std::recursive_mutex> g(Lock);
  for (std::size_t k = 0; k < Analysed.PartCount(); ++k) {
    const TFileItemSubitem& a = Analysed.Part(k);
    int part = -1;
    const int row = FindByFileName(a.Video.FileName, &part);
    // The row was removed during the analysis, so its result is dropped.
    if (row < 0) continue;
    TFileItem& r = Items[static_cast<std::size_t>(row)];
    // On the worker this replaces the part list, so the reference to the part must be taken
    // afterwards.
    MakePrivate(r);
    TFileItemSubitem& p = r.Part(static_cast<std::size_t>(part));
    p.Meta = a.Meta;
    p.GpsLog = a.GpsLog;
    // Fields are copied one by one so that the name, lock state and size stay as listed now, not
    // as they were when the copy was made.
    p.Video.Duration = a.Video.Duration;
    p.Video.DurationKind = a.Video.DurationKind;
    p.Video.Width = a.Video.Width;
    p.Video.Height = a.Video.Height;
    p.Video.Started = a.Video.Started;
    p.Video.Finished = a.Video.Finished;
    BuildSummary(r);
  }
}

void TFileManager::Preview() {
  SetStatus(Translate("Preview") + " GPS," + Translate("Video"));
  Notify();
  // This affects the calling thread and lasts beyond this method, so the grouping that follows in
  // Execute runs at low priority too.
  LowerPriority();
  // The analysis follows video paths, not indexes: the GUI may reorder rows.
  std::vector<std::string> paths;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (const TFileItem& r : Items)
      for (std::size_t k = 0; k < r.PartCount(); ++k) paths.push_back(r.Part(k).Video.FileName);
  }
  const TSideFileScan scan;  // each folder listed once for all the side-file lookups
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (Terminated_ || StopRequest) break;
    if (!AnalysePart(paths[i], true)) continue;
    // Halves go to the even number: 1 of 8 is 12.5 and shows 12%, 3 of 8 is 37.5 and shows 38%.
    SetStatus(Translate("Preview") + " " +
              std::to_string(RoundHalfEven(static_cast<Extended>(i + 1) / static_cast<Extended>(paths.size()) * 100)) + "%");
    Notify();
  }
}


namespace {
// The shared time in days, negative when the spans lie apart; the caller starts its best at 0, so
// such a log is not chosen.
double Overlap(TDateTime AS, TDateTime AF, TDateTime BS, TDateTime BF) {
  if (AS <= 0 || BS <= 0 || AS >= AF || BS >= BF) return 0;
  return std::min(AF, BF) - std::max(AS, BS);
}
}  // namespace

// Ties are chosen under one lock and applied under a second, found again by video path because
// rows may move in between. Files are read last, with no lock held.
void TFileManager::AssociateGpsLogs() {
  struct TTie {
    std::string Video;
    TGPSLogFileItem Log;
  };
  std::vector<TTie> ties;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (const TFileItem& r : Items)
      for (std::size_t k = 0; k < r.PartCount(); ++k) {
        const TFileItemSubitem& p = r.Part(k);
        if (!p.GpsLog.FileName.empty()) continue;
        int best = -1;
        double bestOverlap = 0;
        for (int l = 0; l < GpsLogCount; ++l) {
          const TGPSLogFileItem& log = GpsLogs[static_cast<std::size_t>(l)];
          if (log.FileName == p.Meta.FileName) continue;
          const double o = Overlap(p.Video.Started, p.Video.Finished, log.Started, log.Finished);
          // With equal overlaps the log earlier in GpsLogs wins.
          if (o > bestOverlap) {
            bestOverlap = o;
            best = l;
          }
        }
        if (best >= 0) ties.push_back({p.Video.FileName, GpsLogs[static_cast<std::size_t>(best)]});
      }
  }
  std::vector<std::string> marked;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    for (const TTie& t : ties) {
      int part = -1;
      const int row = FindByFileName(t.Video, &part);
      if (row < 0) continue;
      TFileItem& r = Items[static_cast<std::size_t>(row)];
      MakePrivate(r);
      TFileItemSubitem& p = r.Part(static_cast<std::size_t>(part));
      if (!p.Meta.FileName.empty()) {
        p.GpsLog = t.Log;
        BuildSummary(r);  // a one-part row's summary is a copy of the part
      } else {
        // A recording without GPS data takes the trip log as its data file. Clearing SideFile
        // keeps the log on disk when the recording is deleted, since other recordings may share
        // it.
        p.Meta.FileName = t.Log.FileName;
        p.Meta.SideFile = false;
        marked.push_back(t.Video);
      }
    }
  }
  for (const std::string& video : marked) {
    if (Terminated_) break;
    // The header was dealt with in Preview, so this pass loads the log and fits the times again.
    if (!AnalysePart(video, false)) continue;
  }
}

bool TFileManager::AnalysePart(const std::string& Video, bool WithHeader) {
  TFileItem copy;
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    int part = -1;
    const int row = FindByFileName(Video, &part);
    if (row < 0) return false;
    // A one-part list of its own lets the slow file reading run unlocked without touching what the
    // GUI sees.
    copy.Files = std::make_shared<TFileItemParts>(1, Items[static_cast<std::size_t>(row)].Part(static_cast<std::size_t>(part)));
  }
  AnalyseRow(copy, WithHeader);
  ApplyAnalysis(copy);
  // True says the path was listed at the start, not that its files could be read.
  return true;
}

}  // namespace kamvor
