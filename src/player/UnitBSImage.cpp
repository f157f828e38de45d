/*
 * Shows a picture unscaled in a widget and passes mouse events to callbacks, each tested first
 * because an unset one is allowed.
 */
#include "player/UnitBSImage.h"

#include <QMouseEvent>
#include <QPainter>

namespace kamvor {

TBS_Image::TBS_Image(QWidget* Parent) : QWidget(Parent) {
  // The picture covers the control; nothing behind it needs painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt reports moves only while a button is held, so plain hovering would never
  // reach OnMouseMove.
  setMouseTracking(true);
}

void TBS_Image::paintEvent(QPaintEvent*) {
  QPainter P(this);
  // Qt does not erase an opaque widget, so the uncovered part is filled here; a null picture has
  // width 0 and gets this too.
  if (Picture.width() < width() || Picture.height() < height())
    P.fillRect(rect(), palette().color(QPalette::Window));
  if (!Picture.isNull()) P.drawImage(0, 0, Picture);
}

void TBS_Image::enterEvent(QEnterEvent*) {
  if (OnMouseEnter) OnMouseEnter(this);
}

void TBS_Image::leaveEvent(QEvent*) {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TBS_Image::mousePressEvent(QMouseEvent* E) {
  if (OnMouseDown) OnMouseDown(this, E, E->position().toPoint().x(), E->position().toPoint().y());
}

void TBS_Image::mouseMoveEvent(QMouseEvent* E) {
  if (OnMouseMove) OnMouseMove(this, E, E->position().toPoint().x(), E->position().toPoint().y());
}

void TBS_Image::mouseReleaseEvent(QMouseEvent* E) {
  if (OnMouseUp) OnMouseUp(this, E, E->position().toPoint().x(), E->position().toPoint().y());
}

}  // namespace kamvor
