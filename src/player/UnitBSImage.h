// The image control of the instruments, the timeline and the graphs: a widget
// that shows one picture at its top-left corner and reports the mouse.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

namespace kamvor {

class TBS_Image : public QWidget {
 public:
  using TNotifyEvent = std::function<void(TBS_Image* Sender)>;
  using TMouseEvent = std::function<void(TBS_Image* Sender, QMouseEvent* Event, int X, int Y)>;

  explicit TBS_Image(QWidget* Parent = nullptr);

  // What the drawing code paints on; call update() after changing it.
  QImage Picture;

  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseMove;
  TMouseEvent OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

}  // namespace kamvor
