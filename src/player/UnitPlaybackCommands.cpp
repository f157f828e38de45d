/*
 * Turns key, wheel and pointer input into decisions: a target position, a jump accepted or
 * refused, a wheel action, a rectangle. Most functions only compute from their arguments and leave
 * acting on the result to the caller; ChangePlayRate instead drives the player and engine it is
 * given. Positions are fractions of the whole row, so steps in seconds are first divided by a
 * length. Between calls only TJumpGuard and TWheelAccumulator remember anything.
 */
#include "player/UnitPlaybackCommands.h"

#include <algorithm>

namespace kamvor {

std::optional<Extended> JumpTarget(Extended Pos, int Direction, double DurationSeconds, Extended StartPos,
                                   Extended EndPos) {
  if (Pos < 0 || Direction == 0) return std::nullopt;
  // With a part of 83.12 s covering 0.2 to 0.7 of the row, 8.312 s is a tenth of the part and
  // moves the position by 0.05.
  const Extended step = Direction > 0 ? JumpSeconds : -JumpSeconds;
  // An unknown length counts as one unit of the engine's (100 ns).
  const Extended p = Pos + step / std::max(1e-7L, Extended(DurationSeconds)) * (EndPos - StartPos);
  // The limit is the whole row, not StartPos..EndPos, so a jump near the end of one part can land
  // in the next.
  return std::clamp(p, Extended(0), Extended(1));
}

std::optional<Extended> BackFramesTarget(Extended Pos, TDateTime Started, TDateTime Finished) {
  if (!(Started < Finished)) return std::nullopt;
  return Pos - (1.0L / 86400.0L) / (static_cast<Extended>(Finished) - static_cast<Extended>(Started));
}

bool TJumpGuard::Accept() {
  const auto now = Clock_();
  // A refused call leaves Last_ alone, so a held key still gets through every 1.2 s instead of
  // pushing the wait ahead of itself.
  if (Last_ && now - *Last_ < std::chrono::milliseconds(1200)) return false;
  Last_ = now;
  return true;
}

void TJumpGuard::Shorten() { Last_ = Clock_() - std::chrono::milliseconds(1100); }

void ChangePlayRate(TGroupPlayer& Player, TMediaEngine& Engine, double Rate, bool Resume) {
  Resume = Resume && Engine.Active() && Engine.HasSeeking();
  // Read before the rate is touched, because the seek below has to return to this point.
  const Extended held = Resume ? Player.GetPosition() : 0;
  if (Engine.Rate() == Rate && Rate != 1) Engine.SetRate(1);
  Engine.SetRate(Rate);
  if (!Resume) return;
  Player.SeekTo(held, true, false);
  if (Engine.State() != TGraphState::Running) Engine.Run();
}

int TWheelAccumulator::Add(int Delta) {
  Rest_ += Delta;
  // A rest of -130 gives -1 notch and leaves -10 for the next delta.
  const int notches = Rest_ / 120;  // toward zero
  Rest_ -= notches * 120;
  return notches;
}

TWheelPlan PlanWheel(TWheelTarget Target, int Notches, bool PlayEnabled, bool Playing) {
  TWheelPlan p;
  // Handled is settled before the notch count is looked at, so a delta too small for a notch is
  // still consumed by its control.
  switch (Target) {
    case TWheelTarget::None:
    case TWheelTarget::Map: return p;
    default: p.Handled = true;
  }
  if (Notches == 0) return p;
  const bool up = Notches > 0;
  switch (Target) {
    case TWheelTarget::Video: p.Action = up ? TWheelAction::VideoZoomIn : TWheelAction::VideoZoomOut; break;
    case TWheelTarget::Graphics: p.Action = up ? TWheelAction::TimelineZoomIn : TWheelAction::TimelineZoomOut; break;
    case TWheelTarget::ZoomScroll: p.Action = TWheelAction::Scroll; break;
    case TWheelTarget::Control:
      if (!PlayEnabled) break;
      if (Playing)
        p.Action = up ? TWheelAction::JumpBack : TWheelAction::JumpForward;
      else
        p.Action = up ? TWheelAction::FramePrev : TWheelAction::FrameNext;
      break;
    default: break;
  }
  return p;
}

int WheelScrollPosition(int Position, int Notches, int Page, int Maximum) {
  // The lower bound is applied last, so a negative Maximum yields 0.
  return std::max(0, std::min(Position - Notches * Page, Maximum));
}

namespace {

bool Inside(const TIntRect& Inner, const TIntRect& Outer) {
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
         Inner.Bottom <= Outer.Bottom;
}

long long Overlap(const TIntRect& A, const TIntRect& B) {
  const long long w = std::min(A.Right, B.Right) - std::max(A.Left, B.Left);
  const long long h = std::min(A.Bottom, B.Bottom) - std::max(A.Top, B.Top);
  // Both sides are tested, since two negative ones would multiply to a positive area.
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

TFullScreenPlace ChooseFullScreenPlace(const std::vector<TIntRect>& Screens, const TIntRect& MainWindow, bool Evr,
                                       bool CanSpan) {
  TFullScreenPlace p;
  if (Screens.empty()) return p;
  // Starting below zero lets the first screen win even with no overlap; on a tie the earlier
  // screen stays.
  long long best = -1;
  for (std::size_t i = 0; i < Screens.size(); ++i) {
    const long long o = Overlap(Screens[i], MainWindow);
    if (o > best) {
      best = o;
      p.Screen = static_cast<int>(i);
    }
  }
  p.Rect = Screens[static_cast<std::size_t>(p.Screen)];
  const TIntRect shrunk{MainWindow.Left + 100, MainWindow.Top + 100, MainWindow.Right - 100, MainWindow.Bottom - 100};
  if (Evr && CanSpan && Screens.size() > 1 && !Inside(shrunk, p.Rect)) {
    TIntRect all = Screens.front();
    for (const TIntRect& s : Screens) {
      all.Left = std::min(all.Left, s.Left);
      all.Top = std::min(all.Top, s.Top);
      all.Right = std::max(all.Right, s.Right);
      all.Bottom = std::max(all.Bottom, s.Bottom);
    }
    p.Rect = all;
    p.Spans = true;
  }
  return p;
}

TTimelinePlace SlideTimeline(int Y, int VideoHeight) {
  // For a height of 1080, Y from 1077 brings the timeline in, Y below 1030 sends it home, and the
  // band between changes nothing, which prevents flicker.
  if (Y >= VideoHeight - 3) return TTimelinePlace::FullScreen;
  if (Y < VideoHeight - 50) return TTimelinePlace::Home;
  return TTimelinePlace::Keep;
}

}  // namespace kamvor
