#include "player/UnitVideoSurface.h"

#include <QPainter>

namespace kamvor {

TVideoSurface::TVideoSurface(TFrameStore& Frames, QWidget* Parent) : QWidget(Parent), Frames_(Frames) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  // One repaint queued at a time: frames that arrive before it runs are
  // replaced in the store, the paint takes the latest. A queued call whose
  // receiver is gone is dropped by Qt.
  Frames_.SetNotify([this] {
    if (Pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          Pending_ = false;
          update();
        },
        Qt::QueuedConnection);
  });
}

TVideoSurface::~TVideoSurface() { Frames_.SetNotify({}); }

QRect TVideoSurface::Letterbox(QSize Picture, QRect Area) {
  if (Picture.isEmpty() || Area.isEmpty()) return Area;
  const QSize s = Picture.scaled(Area.size(), Qt::KeepAspectRatio);
  return QRect(Area.left() + (Area.width() - s.width()) / 2, Area.top() + (Area.height() - s.height()) / 2, s.width(),
               s.height());
}

void TVideoSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  const QImage frame = Frames_.Latest();
  if (frame.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(Letterbox(frame.size(), rect()), frame);
  const std::uint64_t serial = Frames_.Serial();
  if (serial != LastSerial_) {
    LastSerial_ = serial;
    ++Presented_;
  }
}

}  // namespace kamvor
