// The group timeline and the playback engine of the main window, without Qt or
// GStreamer: one 0..1 position scale over the loaded row (one recording or a
// group of parts with gaps), the conversions to and from a part's video and
// track positions, and the open/seek/position/play/stop logic over a media
// engine interface. The window forwards its commands here and renders the
// results; tests drive it with a fake engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/UnitUtils.h"
#include "gps/UnitMovingInfo.h"
#include "recordings/UnitFileManager.h"

namespace kamvor {

enum class TGraphState { None, Stopped, Paused, Running };

// What opening a file found: a demuxer for it or none, and the streams that
// could not be decoded.
struct TOpenReport {
  bool SourceFound = false;
  int CodecFailures = 0;
  std::string Error;  // diagnostic detail, not shown
};

// A position or duration in a media file: ticks of 100 ns, the unit of the
// media framework's positions.
using TMediaTime = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;

// The media framework as the player uses it. The engine is polled on the main
// thread: it handles its own events inside these calls.
class TMediaEngine {
 public:
  virtual ~TMediaEngine() = default;
  virtual bool Active() const = 0;
  virtual void Activate() = 0;
  virtual void Deactivate() = 0;
  // Replaces the open file; the engine is left stopped or paused.
  virtual TOpenReport Open(const std::string& FileName) = 0;
  // A file is open and its positions can be queried and set.
  virtual bool HasSeeking() const = 0;
  // The state asked for last (a change in progress counts as done).
  virtual TGraphState State() const = 0;
  virtual void Run() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual bool GetCurrentPosition(TMediaTime& Current) = 0;
  virtual TMediaTime GetDuration() = 0;  // 0 when unknown
  // Absolute position, landing on the key frame before it.
  virtual void SetPositions(TMediaTime Target) = 0;
  // Waits until a seek or state change under way is done, so that the
  // position read next is the picture's; false when it did not settle.
  virtual bool WaitSettled(int TimeoutMs) = 0;
  virtual double Rate() const = 0;
  virtual void SetRate(double Rate) = 0;
  virtual void SetVolume(int Volume) = 0;  // 0..10000
  virtual void FrameStep() = 0;
  // The open file reached its end (reset by every open and seek).
  virtual bool EosSeen() const = 0;
  // True when positions are not media time and must be corrected by the rate.
  virtual bool RateCompensation() const = 0;
  // The end is taken as reached within this much of the duration (one frame).
  virtual TMediaTime EndTolerance() const = 0;
};

// ---- pure timeline conversions over a row ----
Extended VideoPosToGroupPos(const TFileItemSubitem& Part, Extended VideoPos);
Extended TrackPosToGroupPos(const TFileItemSubitem& Part, Extended TrackPos);
bool GroupPosToVideoPos(const TFileItemSubitem& Part, Extended GroupPos, Extended& VideoPos);
bool GroupPosToTrackPos(const TFileItemSubitem& Part, Extended GroupPos, Extended& TrackPos);
int PartAt(const TFileItem& Item, Extended GroupPos);
std::int64_t GroupPosToMs(const TFileItem& Item, int PartIndex, Extended GroupPos);
TDateTime GroupPosToDateTime(const TFileItem& Item, int PartIndex, Extended GroupPos);
std::string PartTitleAt(const TFileItem& Item, Extended GroupPos);

// ---- pure playback decisions ----
struct TPositionInput {
  bool Dragging = false;
  Extended DragPosition = 0;
  bool PausedOrRunning = false;
  bool HasSeeking = false;
  bool QueryOk = false;
  TMediaTime Current{0};
  TMediaTime Duration{0};
  int PartIndex = -1;
  int PartCount = 0;
  Extended SeekPosition = 0;
  double Rate = 1;
  bool RateCompensation = false;
  bool EosSeen = false;
  TMediaTime EndTolerance{1};
};
struct TPositionDecision {
  bool Advance = false;  // open the next part at AdvanceTo
  Extended Position = 0;   // the result when not advancing
  Extended AdvanceTo = 0;
};
// Part gives the open part and, when there is one, the next.
TPositionDecision DecidePosition(const TPositionInput& In, const TFileItem& Item);

struct TSeekPlan {
  bool Ignore = true;   // nothing beyond storing SeekPosition
  int Part = 0;
  Extended GroupPos = 0;  // clamped out of a gap
};
TSeekPlan PlanSeek(const TFileItem& Item, int PartIndex, Extended GroupPos);
// Round(Stop * VideoPos), half to even.
TMediaTime SeekTarget(TMediaTime Stop, Extended VideoPos);

// The caption while a row plays.
std::string PlayCaption(const TFileItem& Item, bool British);
// The message of a file without a demuxer (Codec false) or of a stream that
// cannot be decoded.
std::string CannotOpenText(const std::string& FileName, bool Codec);

// ---- the engine logic ----
class TGroupPlayer {
 public:
  struct THooks {
    std::function<void()> Tick;                  // the tick handler, sender the main window
    std::function<void(const std::string&)> ShowMessage;
    std::function<void(const std::string&, std::int64_t)> SetDuration;  // to the file list
    std::function<void()> Resize;                // redraw seek bar and graphs
    std::function<void()> ApplyGeometry;         // video zoom and placement
    std::function<void()> ApplyRate;             // the chosen play rate again
    std::function<void()> ApplyVolume;
    std::function<void(bool)> SetTimer;
    std::function<void(bool)> AllowScreenSaver;
    std::function<void(const std::string&)> SetCaption;
    std::function<void()> TrackClosed;           // views of the row reset
    std::function<void()> PlayUpdated;           // buttons follow the state
    std::function<void(bool)> BusyCursor;        // the app-start cursor on (true) and off
  };

  TGroupPlayer(TMediaEngine& Engine, THooks Hooks);

  // Fields of the window's playback state.
  TFileItem LoadedItem = EmptyFileItem;
  std::vector<std::unique_ptr<TMovingInfo>> Tracks;
  int PartIndex = -1;
  Extended Position = 0;
  Extended SeekPosition = 0;
  bool Dragging = false;
  Extended DragPosition = 0;
  bool FrameStepPending = false;
  bool Follow = true;
  bool PlayDown = false;  // the Play button is down
  bool British = false;

  // Takes a row to play: its parts become the player's own copy, so nothing
  // written here is seen by the file list's worker.
  void Load(const TFileItem& Item, std::vector<std::unique_ptr<TMovingInfo>> RowTracks);
  bool Loaded() const { return !LoadedItem.Summary.Video.Name.empty(); }
  // True while a part is being opened (a message box may run a nested loop).
  bool Opening() const { return Opening_ > 0; }

  Extended VideoPosToGroupPos(const TFileItemSubitem& Part, Extended VideoPos) const {
    return kamvor::VideoPosToGroupPos(Part, VideoPos);
  }
  Extended TrackPosToGroupPos(const TFileItemSubitem& Part, Extended TrackPos) const {
    return kamvor::TrackPosToGroupPos(Part, TrackPos);
  }
  bool GroupPosToVideoPos(const TFileItemSubitem& Part, Extended GroupPos, Extended& VideoPos) const {
    return kamvor::GroupPosToVideoPos(Part, GroupPos, VideoPos);
  }
  bool GroupPosToTrackPos(const TFileItemSubitem& Part, Extended GroupPos, Extended& TrackPos) const {
    return kamvor::GroupPosToTrackPos(Part, GroupPos, TrackPos);
  }
  int PartAt(Extended GroupPos) const { return kamvor::PartAt(LoadedItem, GroupPos); }
  std::int64_t GroupPosToMs(Extended GroupPos) const {
    return kamvor::GroupPosToMs(LoadedItem, PartIndex, GroupPos);
  }
  TDateTime GroupPosToDateTime(Extended GroupPos) const {
    return kamvor::GroupPosToDateTime(LoadedItem, PartIndex, GroupPos);
  }
  std::string PartTitleAt(Extended GroupPos) const { return kamvor::PartTitleAt(LoadedItem, GroupPos); }
  void GetPointAt(Extended GroupPos, TGpsPoint& Point, TGsensorPoint& Sample, bool& Exact) const;
  bool IsLoadedRow(const TFileManager& Manager, int Index) const;

  Extended GetPosition();
  void SeekTo(Extended GroupPos, bool Tick, bool Force);
  void OpenPart(int Index, bool Force);
  // Opens FileName and leaves the engine in Then (None: the state it had).
  void OpenVideo(const std::string& FileName, TGraphState Then = TGraphState::None);
  void ButtonPlayClick();
  void ButtonStopClick();
  void CloseTrack();

 private:
  static void Call(const std::function<void()>& F) {
    if (F) F();
  }
  TMediaEngine& Engine_;
  THooks Hooks_;
  int Opening_ = 0;
};

}  // namespace kamvor
