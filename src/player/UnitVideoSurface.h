// The video control: paints the latest frame of the frame store on black by
// one of three presentation policies. Simple letterboxes the whole frame;
// VMR and EVR draw the source part (fractions of the decoded frame) onto the
// destination given by the window's geometry, keeping the aspect unless told
// not to; VMR mirrors the shown picture for the flips, EVR bends it for the
// non-linear stretch. Frames are scaled from the source part straight onto
// the widget, so the cost never grows with the zoom.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "player/UnitEVRWindow.h"
#include "player/UnitGstEngine.h"

namespace kamvor {

enum class TVideoPolicy { Simple, VMR, EVR };

class TVideoSurface : public QWidget, public TVideoDisplayControl {
 public:
  TVideoSurface(TFrameStore& Frames, QWidget* Parent = nullptr);
  ~TVideoSurface() override;
  // The destination of a Width x Height picture in Area, aspect kept, centred.
  static QRect Letterbox(QSize Picture, QRect Area);
  std::uint64_t FramesPresented() const { return Presented_; }
  // The serial of the last frame painted.
  std::uint64_t PaintedSerial() const { return LastSerial_; }

  void SetPolicy(TVideoPolicy Policy);
  TVideoPolicy Policy() const { return Policy_; }
  // VMR: the aspect kept (all modes but Stretch) and the mirrored output.
  void SetKeepAspect(bool Keep);
  void SetFlips(bool Vertical, bool Horizontal);
  // The VMR snapshot: the decoded frame at its native size, mirrored as shown;
  // null without a frame or under another policy.
  QImage DecodedImage() const;

  // ---- the presenter's display control (EVR) ----
  void SetVideoWindow(QWidget* Window) override;
  void SetVideoPosition(const TSourceRect& Source, const QRect& Dest) override;
  void SetAspectRatioMode(int Mode) override;
  void RepaintVideo() override;
  // The shown part at the shown size (EVR).
  bool GetCurrentImage(QImage& Image) override;
  bool GetNativeVideoSize(QSize& Native, QSize& Aspect) override;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  // Where the picture goes in this widget (empty: nothing drawn).
  QRect Target(const QImage& Frame, TPixelAspect Aspect) const;
  void Draw(QPainter& P, const QImage& Frame, TPixelAspect Aspect, const QRect& Target) const;

  TFrameStore& Frames_;
  std::atomic<bool> Pending_{false};
  std::uint64_t Presented_ = 0;
  std::uint64_t LastSerial_ = 0;
  TVideoPolicy Policy_ = TVideoPolicy::Simple;
  bool Keep_ = true, FlipV_ = false, FlipH_ = false;
  int AspectMode_ = AspectModePreserve;
  QPointer<QWidget> Window_;
  TSourceRect Source_;
  QRect Dest_;
  bool DestSet_ = false;
  // The non-linear stretch's buffers and column map (source column, weight).
  mutable QImage Mid_, Out_;
  mutable std::vector<std::pair<int, int>> Columns_;
  mutable int MapWidth_ = 0, MapSource_ = 0;
};

}  // namespace kamvor
