/*
 * Passes window, placement, aspect and repaint requests on to the display control that Attach
 * takes from a renderer filter. Before that the window and rectangles are merely stored, and
 * pictures and sizes come back empty. When the caller gives no window, a child window is made
 * here, and its paint and double click events come back through the owner pointer.
 */
#include "player/UnitEVRWindow.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPalette>

#include <cmath>

namespace kamvor {

// The wrapper's own window: black, a double click raises OnDblClick, a paint
// repaints the video, closing it ends the program.
class TEVR::TOwnWindow : public QWidget {
 public:
  TOwnWindow(TEVR* Owner, QWidget* Parent) : QWidget(Parent), Owner_(Owner) {
    setObjectName("VideoKamEVR");
    setWindowTitle("EVR");
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    setCursor(Qt::ArrowCursor);
    setGeometry(0, 0, 100, 100);
    show();
  }
  // Cuts the link to the wrapper, so an event arriving while the window is being destroyed no
  // longer reaches it.
  void Release() { Owner_ = nullptr; }

 protected:
  void paintEvent(QPaintEvent* E) override {
    QWidget::paintEvent(E);
    if (Owner_) Owner_->Repaint();
  }
  void mouseDoubleClickEvent(QMouseEvent* E) override {
    if (Owner_ && Owner_->OnDblClick) Owner_->OnDblClick(nullptr);
    QWidget::mouseDoubleClickEvent(E);
  }
  void closeEvent(QCloseEvent* E) override {
    if (Owner_) QCoreApplication::quit();
    QWidget::closeEvent(E);
  }

 private:
  TEVR* Owner_;
};

TEVR::TEVR(QWidget* Parent, QWidget* Video, TNotifyEvent DblClick)
    : OnDblClick(std::move(DblClick)), ParentWindow(Parent), VideoWindow(Video) {
  if (!Video) {
    OwnWindow = true;
    VideoWindow = new TOwnWindow(this, Parent);
  }
}

TEVR::~TEVR() {
  SetPosition(QRect(0, 0, 0, 0), Source);
  // The pointer is taken before SetVideoWindow(nullptr) clears VideoWindow. It is null if the
  // parent has already deleted the window, because VideoWindow is a QPointer, and then nothing is
  // deleted twice.
  QWidget* own = OwnWindow ? VideoWindow.data() : nullptr;
  SetVideoWindow(nullptr);
  if (own) {
    static_cast<TOwnWindow*>(own)->Release();
    delete own;
  }
}

bool TEVR::Supported(TVideoRendererFilter* Filter) { return Filter && Filter->HasVideoService(); }

void TEVR::Attach(TVideoRendererFilter* Filter) {
  if (!Filter || !Filter->HasVideoService()) return;
  DisplayControl = Filter->VideoDisplayControl();
  // Just the window is handed over; rectangles and aspect mode reach a new control with the next
  // SetPosition and SetAspectMode.
  if (DisplayControl) DisplayControl->SetVideoWindow(VideoWindow);
}

void TEVR::Repaint() {
  if (DisplayControl) DisplayControl->RepaintVideo();
}

void TEVR::SetVideoWindow(QWidget* Window) {
  VideoWindow = Window;
  if (DisplayControl) DisplayControl->SetVideoWindow(Window);
}

void TEVR::SetPosition(const QRect& D, const TSourceRect& S) {
  Dest = D;
  Source = S;
  if (OwnWindow && VideoWindow) {
    // Old contents are not worth copying; the presenter redraws when attached.
    VideoWindow->setUpdatesEnabled(!DisplayControl);
    VideoWindow->setGeometry(D);
    VideoWindow->setUpdatesEnabled(true);
  }
  if (DisplayControl) DisplayControl->SetVideoPosition(S, D);
}

void TEVR::SetAspectMode(bool Keep, bool NonLinear) {
  if (!DisplayControl) return;
  DisplayControl->SetAspectRatioMode(Keep ? AspectModePreserve : NonLinear ? AspectModeNonLinear : AspectModeNone);
}

QImage TEVR::GetCurrentImage() {
  QImage image;
  if (!DisplayControl || !DisplayControl->GetCurrentImage(image)) return {};
  return image;
}

QSize TEVR::GetVideoSize() {
  QSize n, a;
  if (!DisplayControl || !DisplayControl->GetNativeVideoSize(n, a)) return {0, 0};
  if (a.width() <= 0) return n;
  if (n.width() <= 0) return a;
  if (a.height() == 0) return n;  // no ratio to apply
  // The height stays native and the width follows the aspect: 720 x 480 with aspect 16 x 9 gives
  // 480 * 16 / 9 = 853.33, so 853 x 480.
  return {static_cast<int>(std::nearbyint(static_cast<double>(n.height()) * a.width() / a.height())), n.height()};
}

}  // namespace kamvor
