// The decisions behind the playback commands of the main window, without Qt:
// the jump and its repeat guard, the step back, the play-rate change over the
// media engine, the mouse wheel (notches and which control acts), where the
// full-screen window goes and when the timeline slides into it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/UnitUtils.h"
#include "player/UnitPlayback.h"
#include "player/UnitVideoGeometry.h"

namespace kamvor {

inline constexpr Extended JumpSeconds = 8.312L;
inline constexpr Extended VideoWheelZoomStep = 1.2L;

// A media time of the engine in seconds, whether it comes as a count of
// 100 ns units or as a duration.
inline double MediaSeconds(std::int64_t Units) { return static_cast<double>(Units) / 1e7; }
template <class Rep, class Period>
double MediaSeconds(std::chrono::duration<Rep, Period> D) {
  return std::chrono::duration<double>(D).count();
}

// The group position a jump of Direction (+1 forward, -1 back) lands on; the
// step is measured on the open part (Duration its length, StartPos..EndPos its
// share of the row) and the result is clamped to 0..1. None when the position
// is unknown (negative) or the direction is 0.
std::optional<Extended> JumpTarget(Extended Pos, int Direction, double DurationSeconds, Extended StartPos,
                                   Extended EndPos);

// About one second back on the row (Started..Finished in days); none when the
// row has no span.
std::optional<Extended> BackFramesTarget(Extended Pos, TDateTime Started, TDateTime Finished);

// Key repeat would pile jumps up: one is accepted 1.2 s after the last, or
// 0.1 s after one that was shortened. A monotonic clock, so a wall clock set
// back does not hold jumps off.
class TJumpGuard {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  explicit TJumpGuard(TClock Clock = [] { return std::chrono::steady_clock::now(); }) : Clock_(std::move(Clock)) {}
  // True and remembered when accepted.
  bool Accept();
  // The next jump is accepted 0.1 s after the last one.
  void Shorten();
  // The next jump is accepted at once (wheel jumps).
  void Reset() { Last_.reset(); }

 private:
  TClock Clock_;
  std::optional<std::chrono::steady_clock::time_point> Last_;
};

// A new play rate. While playing (Resume) the position is held, the rate set
// and the position sought again, and playing goes on; otherwise the rate is
// only set. Choosing the rate in force again (other than 1) sets 1 first.
void ChangePlayRate(TGroupPlayer& Player, TMediaEngine& Engine, double Rate, bool Resume);

// Wheel deltas (120 a notch) add up per window until they make whole
// notches; the sign is kept, so pieces that cancel do nothing.
class TWheelAccumulator {
 public:
  // Whole notches completed by this delta (positive away from the user).
  int Add(int Delta);
  void Clear() { Rest_ = 0; }

 private:
  int Rest_ = 0;
};

enum class TWheelTarget { None, Video, Graphics, ZoomScroll, Control, Map };
enum class TWheelAction {
  Nothing,
  VideoZoomIn,
  VideoZoomOut,
  TimelineZoomIn,
  TimelineZoomOut,
  Scroll,
  JumpBack,
  JumpForward,
  FrameNext,
  FramePrev
};
struct TWheelPlan {
  TWheelAction Action = TWheelAction::Nothing;
  bool Handled = false;
};
// What Notches whole notches do over Target. A control that matched handles
// the event even when it does nothing; the map leaves it to its page.
TWheelPlan PlanWheel(TWheelTarget Target, int Notches, bool PlayEnabled, bool Playing);
// The zoom scroll bar's position after Notches (Maximum leaves the page out).
int WheelScrollPosition(int Position, int Notches, int Page, int Maximum);

// The full-screen window's place: the monitor holding the main window (the
// one it overlaps most; the first when none); when the main window shrunk by
// 100 px on every side is not inside it and the EVR policy is chosen, the
// whole desktop, where the window system lets a window span monitors.
struct TFullScreenPlace {
  TIntRect Rect;
  int Screen = -1;     // the monitor taken, -1 when none is known
  bool Spans = false;  // the whole desktop
};
TFullScreenPlace ChooseFullScreenPlace(const std::vector<TIntRect>& Screens, const TIntRect& MainWindow, bool Evr,
                                       bool CanSpan);

// In full screen the timeline follows the pointer: it comes in at the bottom
// 3 px of the video and goes home above the bottom 50 px.
enum class TTimelinePlace { Keep, FullScreen, Home };
TTimelinePlace SlideTimeline(int Y, int VideoHeight);

}  // namespace kamvor
