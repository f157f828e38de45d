// The full-screen window: frameless, it takes the video panel (and, while the
// pointer is at the bottom edge, the timeline) from the main window. Closing
// it closes the program.
#pragma once

#include <QPointer>
#include <QWidget>

namespace kamvor {

class TFormFullScreen : public QWidget {
 public:
  TFormFullScreen();

  // Shown over the monitor of the main window (or the whole desktop).
  void FormShow();
  // The video panel fills the window; the timeline, when it is here, lies
  // under it at its own height.
  void Arrange();
  QPointer<QWidget> Video;
  QPointer<QWidget> Timeline;
  int TimelineHeight = 0;
  // Where FormShow put the window and whether it spans monitors.
  QRect Placed;
  bool Spans = false;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
};

}  // namespace kamvor
