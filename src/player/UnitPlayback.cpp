/*
 * Places a row of parts on one 0..1 scale and drives the media engine along it. Free functions do
 * the arithmetic and make the decisions; TGroupPlayer collects the engine's state, asks them and
 * carries out the answer. GetPosition is the polling path: when a part has ended it calls SeekTo,
 * which opens the next one through OpenPart and OpenVideo. SeekPosition links the two, as the
 * position reported when the engine has none and the base for rate correction. Load only takes the
 * row; ButtonPlayClick activates the engine and opens the file.
 */
#include "player/UnitPlayback.h"

#include <algorithm>
#include <cmath>

#include "foundation/UnitException.h"
#include "foundation/UnitTranslate.h"

namespace kamvor {

namespace {

// Pos is written even when the result is false: for a span of 0.2 to 0.6, 0.5 gives 0.75 and true,
// while 0.7 gives 1.25 and false. An empty or reversed span gives 0 and false, which avoids a
// division by zero.
bool SpanPos(Extended Start, Extended End, Extended GroupPos, Extended& Pos) {
  if (End <= Start) {
    Pos = 0;
    return false;
  }
  Pos = (GroupPos - Start) / (End - Start);
  return Pos >= 0 && Pos <= 1;
}

bool PausedOrRunning(TGraphState S) { return S == TGraphState::Paused || S == TGraphState::Running; }

// A seek's preroll on a large clip takes tens of milliseconds; past this the
// tick reads whatever the engine has.
constexpr int SeekSettleMs = 2000;

}  // namespace

Extended VideoPosToGroupPos(const TFileItemSubitem& Part, Extended VideoPos) {
  return Part.Video.StartPos + VideoPos * (Part.Video.EndPos - Part.Video.StartPos);
}

Extended TrackPosToGroupPos(const TFileItemSubitem& Part, Extended TrackPos) {
  return Part.Meta.StartPos + TrackPos * (Part.Meta.EndPos - Part.Meta.StartPos);
}

bool GroupPosToVideoPos(const TFileItemSubitem& Part, Extended GroupPos, Extended& VideoPos) {
  return SpanPos(Part.Video.StartPos, Part.Video.EndPos, GroupPos, VideoPos);
}

bool GroupPosToTrackPos(const TFileItemSubitem& Part, Extended GroupPos, Extended& TrackPos) {
  return SpanPos(Part.Meta.StartPos, Part.Meta.EndPos, GroupPos, TrackPos);
}

// Parts are half-open and a gap belongs to the part after it: with parts 0..0.4 and 0.5..1, both
// 0.4 and 0.45 give part 1. Positions outside the row go to the first or last part. A row without
// parts also gives 0, so callers check PartCount before using the index.
int PartAt(const TFileItem& Item, Extended GroupPos) {
  const int n = static_cast<int>(Item.PartCount());
  for (int i = 0; i < n; ++i) {
    const auto& v = Item.Part(i).Video;
    const bool a = GroupPos < v.EndPos || i == n - 1;
    const bool b = GroupPos >= v.StartPos || i == 0 || GroupPos >= Item.Part(i - 1).Video.EndPos;
    if (a && b) return i;
  }
  return 0;
}

// The scale covers the whole row, gaps included; PartIndex only tells whether a row is loaded.
// Dates count in days, so 0.5 of a 0.01 day span is 432000 ms.
std::int64_t GroupPosToMs(const TFileItem& Item, int PartIndex, Extended GroupPos) {
  if (PartIndex < 0) return 0;
  const Extended span = Item.Summary.Video.Finished - Item.Summary.Video.Started;
  return static_cast<std::int64_t>(std::nearbyint(span * GroupPos * 86400000.0L));
}

TDateTime GroupPosToDateTime(const TFileItem& Item, int PartIndex, Extended GroupPos) {
  if (PartIndex < 0) return 0;
  const double s = Item.Summary.Video.Started;
  const double f = Item.Summary.Video.Finished;
  return s + static_cast<double>(GroupPos) * (f - s) + DisplayTimeShift.load();
}

std::string PartTitleAt(const TFileItem& Item, Extended GroupPos) {
  if (Item.PartCount() == 0) return "";
  const int p = PartAt(Item, GroupPos);
  const std::string& path = Item.Part(p).Video.FileName;
  if (Item.PartCount() > 1) return "[" + std::to_string(p + 1) + "] " + path;
  return path;
}

// The order of the tests matters: a drag overrides everything, then an engine without a usable
// position falls back to the last seek, then the end of a part is checked, and only then is a
// position computed.
TPositionDecision DecidePosition(const TPositionInput& In, const TFileItem& Item) {
  TPositionDecision d;
  if (In.Dragging) {
    d.Position = In.DragPosition;
    return d;
  }
  const int n = In.PartCount;
  if (!In.PausedOrRunning || !In.HasSeeking || !In.QueryOk || In.PartIndex < 0 || In.PartIndex >= n) {
    d.Position = In.SeekPosition;
    return d;
  }
  const auto& part = Item.Part(In.PartIndex);
  // GStreamer's position after the end of an A+V file stays short of the
  // duration by about a millisecond: end-of-stream or one frame counts as end.
  const bool atEnd = In.EosSeen || (In.Duration > TMediaTime::zero() &&
                                    In.Current >= In.Duration - std::max(TMediaTime{1}, In.EndTolerance));
  if (In.PartIndex + 1 < n && atEnd) {
    d.Advance = true;
    // The later of the two positions is taken so that PartAt leaves the finished part. If it ends
    // at 0.5 and the next starts at 0.45, seeking to 0.45 would select the finished part again;
    // 0.5 selects the next. With a gap, the next part's start wins.
    d.AdvanceTo = std::max(part.Video.EndPos, Item.Part(In.PartIndex + 1).Video.StartPos);
    return d;
  }
  const Extended frac =
      In.Duration > TMediaTime::zero() ? static_cast<Extended>(In.Current.count()) / In.Duration.count() : 0;
  Extended p = VideoPosToGroupPos(part, frac);
  // Only the progress since the last seek is scaled: from 0.2, a reading of 0.6 at rate 2 becomes
  // 0.4. A reading before the seek position is left alone.
  if (In.RateCompensation && p > In.SeekPosition && In.Rate != 1)
    p = In.SeekPosition + (p - In.SeekPosition) / In.Rate;
  d.Position = p;
  return d;
}

TSeekPlan PlanSeek(const TFileItem& Item, int PartIndex, Extended GroupPos) {
  TSeekPlan plan;
  // NaN needs its own test because both range comparisons are false for it. A negative PartIndex
  // means that no row is loaded.
  if (PartIndex < 0 || std::isnan(GroupPos) || GroupPos < 0 || GroupPos > 1) return plan;
  // A row without parts has nothing to open.
  if (Item.PartCount() == 0) return plan;
  plan.Ignore = false;
  plan.Part = PartAt(Item, GroupPos);
  const Extended start = Item.Part(plan.Part).Video.StartPos;
  // A position in the gap before the chosen part moves up to its start: 0.45 becomes 0.5 when the
  // part starts there.
  plan.GroupPos = GroupPos < start ? start : GroupPos;
  return plan;
}

TMediaTime SeekTarget(TMediaTime Stop, Extended VideoPos) {
  return TMediaTime{static_cast<std::int64_t>(std::nearbyint(static_cast<Extended>(Stop.count()) * VideoPos))};
}

std::string PlayCaption(const TFileItem& Item, bool British) {
  std::string c = "Kamvor Viewer - " + Item.Summary.Video.Name + "    " + Item.DateTimeText;
  if (!Item.TrackText.empty()) c += "    " + Item.TrackText;
  if (!Item.SpeedText.empty())
    c += "    " + Item.SpeedText + Translate(British ? "MilesPerH" : "KmetersPerH");
  return c;
}

std::string CannotOpenText(const std::string& FileName, bool Codec) {
  return Translate("Mes_CannotOpen_Video") + "\r\n" + FileName + "\r\n" +
         Translate(Codec ? "Mes_CannotOpen_Codec" : "Mes_CannotOpen_Splitter") + "\r\n\r\n" +
         Translate("Mes_CannotOpen_SysCodec") + "?";
}

// ---- TGroupPlayer ----

TGroupPlayer::TGroupPlayer(TMediaEngine& Engine, THooks Hooks) : Engine_(Engine), Hooks_(std::move(Hooks)) {}

void TGroupPlayer::Load(const TFileItem& Item, std::vector<std::unique_ptr<TMovingInfo>> RowTracks) {
  LoadedItem = Item;
  // The assignment above copies the pointer to the parts, not the parts, and OpenPart later writes
  // durations into them. A null list becomes an empty one.
  LoadedItem.Files = std::make_shared<TFileItemParts>(Item.Files ? *Item.Files : TFileItemParts{});
  Tracks = std::move(RowTracks);
  PartIndex = 0;
  Position = 0;
  SeekPosition = 0;
}

void TGroupPlayer::GetPointAt(Extended GroupPos, TGpsPoint& Point, TGsensorPoint& Sample, bool& Exact) const {
  // Cleared first, so each early return below leaves empty results: no parts, no track for this
  // part, or a position outside the track's span.
  Point = TGpsPoint{};
  Sample = TGsensorPoint{};
  Exact = false;
  if (LoadedItem.PartCount() == 0) return;
  const int p = PartAt(GroupPos);
  Extended tp = 0;
  if (p < 0 || p >= static_cast<int>(Tracks.size()) || !Tracks[p]) return;
  if (!GroupPosToTrackPos(LoadedItem.Part(p), GroupPos, tp)) return;
  Tracks[p]->GetStateAt(tp, Point, Sample, Exact);
}

bool TGroupPlayer::IsLoadedRow(const TFileManager& Manager, int Index) const {
  if (Index < 0 || Index >= Manager.GetCount()) return false;
  // Compared by file name, not by index, so the match still holds after the list's rows have
  // moved.
  return Manager.GetItem(Index).Summary.Video.FileName == LoadedItem.Summary.Video.FileName;
}

// More than a getter: at the end of a part it opens the next one. Engine values are queried only
// when they will be used; otherwise DecidePosition returns before it reads the defaults.
Extended TGroupPlayer::GetPosition() {
  TPositionInput in;
  in.Dragging = Dragging;
  in.DragPosition = DragPosition;
  in.PausedOrRunning = Engine_.Active() && PausedOrRunning(Engine_.State());
  in.HasSeeking = Engine_.HasSeeking();
  in.PartIndex = PartIndex;
  in.PartCount = static_cast<int>(LoadedItem.PartCount());
  in.SeekPosition = SeekPosition;
  if (!Dragging && in.PausedOrRunning && in.HasSeeking) {
    in.QueryOk = Engine_.GetCurrentPosition(in.Current);
    if (in.QueryOk) {
      in.Duration = Engine_.GetDuration();
      in.Rate = Engine_.Rate();
      in.RateCompensation = Engine_.RateCompensation();
      in.EosSeen = Engine_.EosSeen();
      in.EndTolerance = Engine_.EndTolerance();
    }
  }
  const TPositionDecision d = DecidePosition(in, LoadedItem);
  if (d.Advance) {
    // Tick is false so that reading the position does not call the tick hook. SeekTo may adjust
    // the position, hence the read of SeekPosition afterwards.
    SeekTo(d.AdvanceTo, false, false);
    Position = SeekPosition;
  } else {
    Position = d.Position;
  }
  return Position;
}

void TGroupPlayer::SeekTo(Extended GroupPos, bool Tick, bool Force) {
  // Stored before the plan is made, so a refused seek, or one on a stopped engine, still moves the
  // position that GetPosition reports.
  SeekPosition = GroupPos;
  Dragging = false;
  Follow = true;
  const TSeekPlan plan = PlanSeek(LoadedItem, PartIndex, GroupPos);
  if (plan.Ignore) return;
  GroupPos = plan.GroupPos;
  const bool opened = plan.Part != PartIndex;
  if (opened) {
    OpenPart(plan.Part, Force);
    // Set only after OpenPart returns, so an exception from it leaves the old index.
    PartIndex = plan.Part;
  }
  const auto& part = LoadedItem.Part(PartIndex);
  if ((Force || (Engine_.Active() && PausedOrRunning(Engine_.State()))) && Engine_.HasSeeking()) {
    Extended videoPos = 0;
    GroupPosToVideoPos(part, GroupPos, videoPos);
    TMediaTime current{-1};
    // A part just opened stands at its start, whatever a query during its
    // state change says; otherwise an unknown position seeks anyway.
    if (opened)
      current = TMediaTime::zero();
    else if (!Engine_.GetCurrentPosition(current))
      current = TMediaTime{-1};
    const TMediaTime stop = Engine_.GetDuration();
    const TMediaTime target = SeekTarget(stop, videoPos);
    // A part just opened with its start as target needs no seek or wait. An unknown position is
    // -1, which no target within the part equals. For a 60 s file, 0.75 gives target 450000000.
    if (target != current) {
      Engine_.SetPositions(target);
      // The seek lands on the key frame before the target: the position shown
      // (bar, cursors, map, details) is read back once the picture is there,
      // so that it names the moment the picture shows.
      Engine_.WaitSettled(SeekSettleMs);
    }
    // Recomputed from the rounded target, so that it agrees with what the engine was asked for;
    // with an unknown duration it is the part's start.
    SeekPosition =
        VideoPosToGroupPos(part, stop > TMediaTime::zero() ? static_cast<Extended>(target.count()) / stop.count() : 0);
  }
  // A paused engine leaves the frame-step mode by running and pausing again.
  if (FrameStepPending && Engine_.Active() && Engine_.State() == TGraphState::Paused) {
    Engine_.Run();
    Engine_.Pause();
  }
  FrameStepPending = false;
  if (Tick) Call(Hooks_.Tick);
}

void TGroupPlayer::OpenPart(int Index, bool Force) {
  if (Index < 0 || Index >= static_cast<int>(LoadedItem.PartCount())) return;
  // A counter, not a flag, because OpenVideo raises it again inside this call; the guard lowers it
  // on an exception too.
  ++Opening_;
  struct TGuard {
    int& N;
    ~TGuard() { --N; }
  } guard{Opening_};
  // Read before Stop, since it decides the state the new file is left in. Without Force, a stopped
  // engine opens nothing here.
  TGraphState s = Engine_.State();
  Engine_.Stop();
  // A forced open from a stopped engine takes its state from the Play button.
  if (Force && !PausedOrRunning(s)) s = PlayDown ? TGraphState::Running : TGraphState::Paused;
  if (PausedOrRunning(s)) {
    auto& part = LoadedItem.Part(Index);
    // Straight into the state asked for: a stop between would throw away the
    // opened file's first picture and preroll it again.
    OpenVideo(part.Video.FileName, s);
    if (part.Video.DurationKind == TDurationKind::Unreadable) {
      // The opened file supplies a duration that could not be read before. The conversion cuts off
      // fractions: 12345678 ticks are 1234 ms. Zero means still unknown and changes nothing.
      const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(Engine_.GetDuration()).count();
      if (ms > 0) {
        part.Video.DurationKind = TDurationKind::Exact;
        part.Video.Duration = ms;
        if (Hooks_.SetDuration) Hooks_.SetDuration(part.Video.FileName, ms);
        Call(Hooks_.Resize);
      }
    }
    if (s == TGraphState::Running && Engine_.State() != TGraphState::Running)
      Engine_.Run();
    else if (s == TGraphState::Paused && Engine_.State() != TGraphState::Paused)
      Engine_.Pause();
  }
  PlayDown = s == TGraphState::Running;
  Call(Hooks_.ApplyGeometry);
}

void TGroupPlayer::OpenVideo(const std::string& FileName, TGraphState Then) {
  if (FileName.empty()) return;
  // Must be read before the Stop below, which would otherwise become the state to restore.
  const TGraphState s = Then == TGraphState::None ? Engine_.State() : Then;
  ++Opening_;
  if (Hooks_.BusyCursor) Hooks_.BusyCursor(true);
  struct TGuard {
    int& N;
    const std::function<void(bool)>& Cursor;
    ~TGuard() {
      --N;
      if (Cursor) Cursor(false);
    }
  } guard{Opening_, Hooks_.BusyCursor};
  auto show = [this](const std::string& Text) {
    if (Hooks_.ShowMessage) Hooks_.ShowMessage(Text);
  };
  // Opening and restoring the state are guarded separately, so after a failed open the rate and
  // state are still applied. Failures are shown, not passed on, and OpenPart carries on.
  try {
    Engine_.Stop();
    const TOpenReport r = Engine_.Open(FileName);
    if (!r.SourceFound) {
      show(CannotOpenText(FileName, false));
    } else {
      for (int i = 0; i < r.CodecFailures; ++i) show(CannotOpenText(FileName, true));
    }
  } catch (const std::exception& e) {
    ReportCaughtException();
    show(e.what());
  }
  try {
    Call(Hooks_.ApplyRate);
    switch (s) {
      case TGraphState::Running: Engine_.Run(); break;
      case TGraphState::Paused: Engine_.Pause(); break;
      default: Engine_.Stop(); break;
    }
  } catch (const std::exception& e) {
    ReportCaughtException();
    show(e.what());
  }
}

// PlayDown is read here, not toggled: the caller sets it first. An active engine is only run or
// paused; an inactive one is activated and the row opened at Position.
void TGroupPlayer::ButtonPlayClick() {
  bool ok = true;
  if (!Engine_.Active()) {
    if (LoadedItem.Summary.Video.FileName.empty()) {
      ok = false;
    } else {
      if (Hooks_.SetCaption) Hooks_.SetCaption(PlayCaption(LoadedItem, British));
      try {
        Engine_.Activate();
        // An index no ordinary row reaches, so SeekTo sees a change of part and opens even part 0.
        // A negative value would not do, because PlanSeek ignores the seek then.
        PartIndex = 9999;
        SeekTo(Position, false, true);
        Call(Hooks_.ApplyVolume);
      } catch (const std::exception& e) {
        ReportCaughtException();
        if (Hooks_.ShowMessage) Hooks_.ShowMessage(e.what());
      }
    }
  }
  if (ok) {
    if (PlayDown) {
      if (Engine_.State() != TGraphState::Running) Engine_.Run();
      if (Hooks_.SetTimer) Hooks_.SetTimer(true);
      if (Hooks_.AllowScreenSaver) Hooks_.AllowScreenSaver(false);
    } else {
      if (Engine_.State() == TGraphState::Running) Engine_.Pause();
      if (Hooks_.SetTimer) Hooks_.SetTimer(false);
      if (Hooks_.AllowScreenSaver) Hooks_.AllowScreenSaver(true);
    }
  }
  Call(Hooks_.PlayUpdated);
  // Also when nothing was loaded or a step failed: the window enables Stop
  // and the zoom buttons there and the seek bar and graphs are redrawn.
  Call(Hooks_.Resize);
}

void TGroupPlayer::ButtonStopClick() {
  if (Hooks_.SetTimer) Hooks_.SetTimer(false);
  PlayDown = false;
  if (Engine_.Active()) {
    try {
      Engine_.Stop();
    } catch (const std::exception&) {
      ReportCaughtException();
    }
    // Kept apart from the Stop above so that a failure there does not prevent the deactivation.
    try {
      Engine_.Deactivate();
    } catch (const std::exception&) {
      ReportCaughtException();
    }
  }
  if (Hooks_.SetCaption) Hooks_.SetCaption("Kamvor Viewer");
  CloseTrack();
  Call(Hooks_.PlayUpdated);
}

// Clears the row but leaves the engine alone; ButtonStopClick shuts that down first.
void TGroupPlayer::CloseTrack() {
  LoadedItem = EmptyFileItem;
  // Makes PlanSeek ignore seeks and the time conversions return 0 until the next Load.
  PartIndex = -1;
  Tracks.clear();
  if (Hooks_.AllowScreenSaver) Hooks_.AllowScreenSaver(true);
  Position = 0;
  SeekPosition = 0;
  FrameStepPending = false;
  // Called after the fields are reset, so that the views redraw from the empty row.
  Call(Hooks_.TrackClosed);
  Call(Hooks_.Resize);
}

}  // namespace kamvor
