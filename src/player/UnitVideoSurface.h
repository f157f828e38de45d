// The video control: paints the latest frame of the frame store, letterboxed
// on black. The renderer choices, zoom and pan will become presentation
// policies of this one surface (a source rectangle and an aspect mode).
#pragma once

#include <QWidget>

#include <atomic>
#include <cstdint>

#include "player/UnitGstEngine.h"

namespace kamvor {

class TVideoSurface : public QWidget {
 public:
  TVideoSurface(TFrameStore& Frames, QWidget* Parent = nullptr);
  ~TVideoSurface() override;
  // The destination of a Width x Height picture in Area, aspect kept, centred.
  static QRect Letterbox(QSize Picture, QRect Area);
  std::uint64_t FramesPresented() const { return Presented_; }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TFrameStore& Frames_;
  std::atomic<bool> Pending_{false};
  std::uint64_t Presented_ = 0;
  std::uint64_t LastSerial_ = 0;
};

}  // namespace kamvor
