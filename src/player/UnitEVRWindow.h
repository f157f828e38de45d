// The presenter wrapper of the EVR renderer policy: it hands the presenter the
// window the video is drawn into, places the picture (a destination rectangle
// in window pixels and a normalised source rectangle), sets the aspect mode,
// repaints, returns the current picture and reports the picture size with its
// aspect. Without a window of its own given it makes a small black child
// ("VideoKamEVR"); the main window always gives it the video surface.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

#include "player/UnitVideoGeometry.h"

namespace kamvor {

// Aspect modes of a display control.
inline constexpr int AspectModeNone = 0;
inline constexpr int AspectModePreserve = 3;  // preserve picture and pixel
inline constexpr int AspectModeNonLinear = 4;

// What a presenter offers: the video surface implements it, tests fake it.
class TVideoDisplayControl {
 public:
  virtual ~TVideoDisplayControl() = default;
  virtual void SetVideoWindow(QWidget* Window) = 0;
  virtual void SetVideoPosition(const TSourceRect& Source, const QRect& Dest) = 0;
  virtual void SetAspectRatioMode(int Mode) = 0;
  virtual void RepaintVideo() = 0;
  // The picture as shown; false when there is none.
  virtual bool GetCurrentImage(QImage& Image) = 0;
  // Native: the decoded size; Aspect: the size with the pixel aspect applied.
  // False when no picture is known.
  virtual bool GetNativeVideoSize(QSize& Native, QSize& Aspect) = 0;
};

// The renderer element the wrapper attaches to: it answers whether it offers
// the video service and hands out its display control (none when it fails).
class TVideoRendererFilter {
 public:
  virtual ~TVideoRendererFilter() = default;
  virtual bool HasVideoService() const = 0;
  virtual TVideoDisplayControl* VideoDisplayControl() = 0;
};

class TEVR {
 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  // VideoWindow none: the wrapper makes its own window inside ParentWindow.
  TEVR(QWidget* ParentWindow, QWidget* VideoWindow, TNotifyEvent OnDblClick);
  // Collapses the picture, detaches the window and frees an own window; a
  // wrapped window is left alone.
  ~TEVR();
  TEVR(const TEVR&) = delete;
  TEVR& operator=(const TEVR&) = delete;

  static bool Supported(TVideoRendererFilter* Filter);
  void Attach(TVideoRendererFilter* Filter);
  void Repaint();
  void SetVideoWindow(QWidget* Window);
  void SetPosition(const QRect& Dest, const TSourceRect& Source);
  void SetAspectMode(bool Keep, bool NonLinear);
  // A null image when not attached or when the presenter has none.
  QImage GetCurrentImage();
  // 0 x 0 unless attached and the presenter knows the size.
  QSize GetVideoSize();

  TNotifyEvent OnDblClick;
  QPointer<QWidget> ParentWindow;
  QPointer<QWidget> VideoWindow;
  bool OwnWindow = false;
  TVideoDisplayControl* DisplayControl = nullptr;
  TSourceRect Source;
  QRect Dest{0, 0, 100, 100};

 private:
  class TOwnWindow;
};

}  // namespace kamvor
