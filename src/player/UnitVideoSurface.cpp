/*
 * Connects the frame store to the screen. A frame notification queues a repaint; paintEvent then
 * takes the latest frame, Target picks its rectangle and Draw fills it. GetCurrentImage sends the
 * same two steps into an image, so it matches the screen except for the VMR flips, which
 * paintEvent alone applies. The setters store their value and call update(), so a change shows at
 * the next paint event. The frame store is held by reference and must outlive the widget, whose
 * destructor still calls it.
 */
#include "player/UnitVideoSurface.h"

#include <QPainter>

#include <cmath>

namespace kamvor {

namespace {

// Takes fractional sizes because callers have already applied the pixel aspect. A 768 x 576
// picture in a 1024 x 600 area is scaled to 800 x 600 and starts 112 pixels in. A size that is not
// positive yields the whole area.
QRect LetterboxF(double W, double H, const QRect& Area) {
  if (!(W > 0) || !(H > 0) || Area.isEmpty()) return Area;
  const double k = std::min(Area.width() / W, Area.height() / H);
  const int w = static_cast<int>(std::lround(W * k)), h = static_cast<int>(std::lround(H * k));
  return QRect(Area.left() + (Area.width() - w) / 2, Area.top() + (Area.height() - h) / 2, w, h);
}

// The source part in pixels of the decoded frame.
QRectF SourcePixels(const TSourceRect& S, const QImage& Frame) {
  const double w = Frame.width(), h = Frame.height();
  return QRectF(S.Left * w, S.Top * h, (S.Right - S.Left) * w, (S.Bottom - S.Top) * h);
}

}  // namespace

TVideoSurface::TVideoSurface(TFrameStore& Frames, QWidget* Parent) : QWidget(Parent), Frames_(Frames) {
  // Qt no longer erases the background, so paintEvent has to cover the whole widget itself, which
  // its black fill does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  // Starting attached to itself lets the EVR policy draw before any SetVideoWindow call.
  Window_ = this;
  // One repaint queued at a time: frames that arrive before it runs are
  // replaced in the store, the paint takes the latest. A queued call whose
  // receiver is gone is dropped by Qt.
  Frames_.SetNotify([this] {
    if (Pending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before update(), so a frame arriving from here on can queue the next call.
          Pending_ = false;
          update();
        },
        Qt::QueuedConnection);
  });
}

// The callback captures this, so it is removed before the widget goes away.
TVideoSurface::~TVideoSurface() { Frames_.SetNotify({}); }

QRect TVideoSurface::Letterbox(QSize Picture, QRect Area) {
  if (Picture.isEmpty() || Area.isEmpty()) return Area;
  const QSize s = Picture.scaled(Area.size(), Qt::KeepAspectRatio);
  return QRect(Area.left() + (Area.width() - s.width()) / 2, Area.top() + (Area.height() - s.height()) / 2, s.width(),
               s.height());
}

void TVideoSurface::SetPolicy(TVideoPolicy Policy) {
  Policy_ = Policy;
  update();
}

void TVideoSurface::SetKeepAspect(bool Keep) {
  Keep_ = Keep;
  update();
}

void TVideoSurface::SetFlips(bool Vertical, bool Horizontal) {
  FlipV_ = Vertical;
  FlipH_ = Horizontal;
  update();
}

void TVideoSurface::SetVideoWindow(QWidget* Window) {
  // Held in a QPointer: if that window is destroyed the pointer turns null, which Target treats as
  // detached under EVR.
  Window_ = Window;
  update();
}

void TVideoSurface::SetVideoPosition(const TSourceRect& Source, const QRect& Dest) {
  Source_ = Source;
  Dest_ = Dest;
  // From now on an empty Dest means draw nothing; before the first call Target uses the whole
  // widget instead.
  DestSet_ = true;
  update();
}

void TVideoSurface::SetAspectRatioMode(int Mode) {
  AspectMode_ = Mode;
  update();
}

void TVideoSurface::RepaintVideo() { update(); }

bool TVideoSurface::GetNativeVideoSize(QSize& Native, QSize& Aspect) { return Frames_.VideoSize(Native, Aspect); }

QRect TVideoSurface::Target(const QImage& Frame, TPixelAspect A) const {
  const double par = static_cast<double>(A.Num) / A.Den;
  if (Policy_ == TVideoPolicy::Simple) return LetterboxF(Frame.width() * par, Frame.height(), rect());
  if (Policy_ == TVideoPolicy::EVR && Window_ != this) return {};  // detached
  const QRect dest = DestSet_ ? Dest_ : rect();
  const QRectF sp = SourcePixels(Source_, Frame);
  if (dest.isEmpty() || sp.isEmpty()) return {};
  const bool keep = Policy_ == TVideoPolicy::VMR ? Keep_ : AspectMode_ == AspectModePreserve;
  // The aspect comes from the source part, not the whole frame, so a cropped picture keeps its
  // proportions too.
  return keep ? LetterboxF(sp.width() * par, sp.height(), dest) : dest;
}

void TVideoSurface::Draw(QPainter& P, const QImage& Frame, TPixelAspect A, const QRect& T) const {
  P.setRenderHint(QPainter::SmoothPixmapTransform);
  if (Policy_ == TVideoPolicy::Simple) {
    P.drawImage(T, Frame);
    return;
  }
  const QRectF sp = SourcePixels(Source_, Frame);
  if (Policy_ == TVideoPolicy::EVR && AspectMode_ == AspectModeNonLinear) {
    // Two passes: the source part scaled evenly to the target's height (the
    // painter's fast scaling), then each row bent across the width through a
    // column map with linear blending. Strips drawn with drawImage cost three
    // times the plain picture; this costs about the same as it.
    const int tw = T.width(), th = T.height();
    // The width the source part has at the target's height with square pixels: 720 x 576 with
    // 16:15 pixels and a height of 600 gives 800. The clamp bounds the buffer when the part is
    // very flat or very narrow.
    const int mw = static_cast<int>(std::clamp(std::lround(sp.width() * A.Num / A.Den * th / sp.height()), 1L, 16384L));
    if (Mid_.size() != QSize(mw, th)) Mid_ = QImage(mw, th, QImage::Format_RGB32);
    {
      QPainter m(&Mid_);
      m.setRenderHint(QPainter::SmoothPixmapTransform);
      m.drawImage(QRectF(0, 0, mw, th), Frame, sp);
    }
    // The map depends on these two widths alone, so it is rebuilt on a resize or a new source
    // width, not for each frame.
    if (MapWidth_ != tw || MapSource_ != mw) {
      MapWidth_ = tw;
      MapSource_ = mw;
      Columns_.resize(static_cast<std::size_t>(tw));
      const Extended ratio = static_cast<Extended>(tw) / mw;
      for (int x = 0; x < tw; ++x) {
        // The halves sample at pixel centres. For tw 1600 and mw 800, x = 1200 gives about 666.39:
        // column 666 with weight 99 of 256 for its right neighbour.
        const double u = static_cast<double>(NonLinearSource((x + 0.5L) / tw, ratio)) * mw - 0.5;
        const double c = std::clamp(u, 0.0, static_cast<double>(mw - 1));
        const int i = static_cast<int>(c);
        // The last column has no right neighbour; weight 0 makes the loop below copy it and not
        // read past the row.
        const int w = i + 1 < mw ? static_cast<int>((c - i) * 256) : 0;
        Columns_[static_cast<std::size_t>(x)] = {i, w};
      }
    }
    if (Out_.size() != T.size()) Out_ = QImage(T.size(), QImage::Format_RGB32);
    for (int y = 0; y < th; ++y) {
      const auto* src = reinterpret_cast<const QRgb*>(Mid_.constScanLine(y));
      auto* dst = reinterpret_cast<QRgb*>(Out_.scanLine(y));
      for (int x = 0; x < tw; ++x) {
        const auto [i, w] = Columns_[static_cast<std::size_t>(x)];
        const QRgb a = src[i];
        if (w == 0) {
          dst[x] = a;
          continue;
        }
        const QRgb b = src[i + 1];
        // Red and blue are blended in one multiplication. The weights add up to 256, so blue stays
        // below red's bits and red fits in 32 bits; green goes separately because it lies between
        // them.
        const quint32 rb = (((a & 0xff00ff) * (256 - w) + (b & 0xff00ff) * w) >> 8) & 0xff00ff;
        const quint32 g = (((a & 0x00ff00) * (256 - w) + (b & 0x00ff00) * w) >> 8) & 0x00ff00;
        dst[x] = 0xff000000 | rb | g;
      }
    }
    P.drawImage(T.topLeft(), Out_);
    return;
  }
  P.drawImage(QRectF(T), Frame, sp);
}

void TVideoSurface::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  TPixelAspect aspect;
  const QImage frame = Frames_.Latest(aspect);
  if (frame.isNull()) return;
  const QRect target = Target(frame, aspect);
  if (target.isEmpty()) return;
  if (Policy_ == TVideoPolicy::VMR && (FlipV_ || FlipH_)) {
    // The mixer's output rectangle flipped: the whole shown picture mirrors.
    p.translate(FlipH_ ? width() : 0, FlipV_ ? height() : 0);
    // Together with the translation this sends x to width - x, for example 100 to 700 in a widget
    // 800 wide. The scale alone would throw the picture off the widget.
    p.scale(FlipH_ ? -1 : 1, FlipV_ ? -1 : 1);
  }
  Draw(p, frame, aspect, target);
  const std::uint64_t serial = Frames_.Serial();
  // Repainting the same frame, as after a resize, does not count as another presented frame.
  if (serial != LastSerial_) {
    LastSerial_ = serial;
    ++Presented_;
  }
}

bool TVideoSurface::GetCurrentImage(QImage& Image) {
  TPixelAspect aspect;
  const QImage frame = Frames_.Latest(aspect);
  if (frame.isNull()) return false;
  const QRect target = Target(frame, aspect);
  if (target.isEmpty()) return false;
  Image = QImage(target.size(), QImage::Format_RGB32);
  Image.fill(Qt::black);
  QPainter p(&Image);
  // Moves the target's corner to the image's origin, since Draw works in widget coordinates.
  p.translate(-target.topLeft());
  Draw(p, frame, aspect, target);
  return true;
}

// Returns the whole frame in its stored pixels: the source part, the destination and the pixel
// aspect play no role.
QImage TVideoSurface::DecodedImage() const {
  if (Policy_ != TVideoPolicy::VMR) return {};
  const QImage frame = Frames_.Latest();
  if (frame.isNull()) return {};
  // What the user sees the right way up is what a flipped camera meant.
  return frame.mirrored(FlipH_, FlipV_);
}

}  // namespace kamvor
