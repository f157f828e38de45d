// The presenter wrapper over a fake display control; the video surface's
// policies over a fixture frame (offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include "player/UnitEVRWindow.h"
#include "player/UnitVideoSurface.h"

namespace kamvor {
namespace {

// Keeps the last values the wrapper passed on and counts the calls. The starting values (pointer
// 1, Mode -1, a Dest of -1s) are ones the tests never expect, so a field that was set to null or 0
// can be told from one never touched. The pointer is only compared and must not be dereferenced.
struct FakeControl : TVideoDisplayControl {
  QWidget* Window = reinterpret_cast<QWidget*>(1);  // never set
  int Windows = 0, Positions = 0, Repaints = 0, Mode = -1;
  TSourceRect Source;
  QRect Dest{-1, -1, -1, -1};
  bool HasImage = true;
  QSize Native{720, 576}, Aspect{16, 9};
  void SetVideoWindow(QWidget* W) override {
    Window = W;
    ++Windows;
  }
  void SetVideoPosition(const TSourceRect& S, const QRect& D) override {
    Source = S;
    Dest = D;
    ++Positions;
  }
  void SetAspectRatioMode(int M) override { Mode = M; }
  void RepaintVideo() override { ++Repaints; }
  bool GetCurrentImage(QImage& I) override {
    if (!HasImage) return false;
    I = QImage(30, 20, QImage::Format_RGB32);
    return true;
  }
  bool GetNativeVideoSize(QSize& N, QSize& A) override {
    N = Native;
    A = Aspect;
    return true;
  }
};

// Service and Control vary separately, so a test can offer the service and still hand out no
// control.
struct FakeFilter : TVideoRendererFilter {
  bool Service = true;
  TVideoDisplayControl* Control = nullptr;
  bool HasVideoService() const override { return Service; }
  TVideoDisplayControl* VideoDisplayControl() override { return Control; }
};

// With no filter attached there is no control to call, so the setters must get by without one and
// the getters return a null image and a zero size. The 640 x 480 at the end is Qt's default size
// for a top-level widget that was never resized, which shows that SetPosition left the panel
// alone.
TEST(EVRWindow, BeforeAttachOnlyStores) {
  QWidget panel;
  TEVR evr(nullptr, &panel, {});
  EXPECT_FALSE(evr.OwnWindow);
  EXPECT_EQ(evr.Dest, QRect(0, 0, 100, 100));
  EXPECT_EQ(evr.Source, TSourceRect{});
  evr.SetAspectMode(true, false);
  evr.Repaint();
  evr.SetPosition(QRect(1, 2, 3, 4), {0.1f, 0.2f, 0.3f, 0.4f});
  evr.SetVideoWindow(nullptr);
  EXPECT_EQ(evr.Dest, QRect(1, 2, 3, 4));
  EXPECT_EQ(evr.Source, (TSourceRect{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(evr.VideoWindow, nullptr);
  EXPECT_TRUE(evr.GetCurrentImage().isNull());
  EXPECT_EQ(evr.GetVideoSize(), QSize(0, 0));
  EXPECT_EQ(panel.geometry().size(), QSize(640, 480)) << "a wrapped window is never moved";
}

// The control and filter are declared before the wrapper so that they outlive it: its destructor
// still calls the control.
TEST(EVRWindow, AttachAndTheSizeRule) {
  FakeControl control;
  FakeFilter filter;
  filter.Control = &control;
  EXPECT_FALSE(TEVR::Supported(nullptr));
  EXPECT_TRUE(TEVR::Supported(&filter));
  QWidget panel;
  TEVR evr(nullptr, &panel, {});
  evr.Attach(&filter);
  ASSERT_EQ(evr.DisplayControl, &control);
  EXPECT_EQ(control.Window, &panel) << "the window goes to the presenter at attach";

  // The native height is kept and the width follows from the ratio: 576 * 16 / 9 = 1024, and 576 *
  // 46080 / 25920 is 1024 too, so the ratio may come unreduced. A zero in either size selects one
  // of the fallbacks.
  struct {
    QSize Native, Aspect, Size;
  } sizes[] = {
      {{720, 576}, {16, 9}, {1024, 576}},
      {{720, 576}, {0, 9}, {720, 576}},     // aspect width 0: the native size
      {{0, 576}, {1024, 576}, {1024, 576}},  // native width 0: the aspect size
      {{720, 576}, {46080, 25920}, {1024, 576}},
      {{720, 576}, {16, 0}, {720, 576}},     // no ratio: never a division by zero
  };
  for (const auto& s : sizes) {
    control.Native = s.Native;
    control.Aspect = s.Aspect;
    EXPECT_EQ(evr.GetVideoSize(), s.Size) << s.Native.width() << "x" << s.Aspect.width();
  }

  // Keep wins over NonLinear, so both rows with Keep expect 3; NonLinear decides between 4 and 0
  // only without it.
  struct {
    bool Keep, NonLinear;
    int Mode;
  } modes[] = {{true, true, 3}, {true, false, 3}, {false, true, 4}, {false, false, 0}};
  for (const auto& m : modes) {
    evr.SetAspectMode(m.Keep, m.NonLinear);
    EXPECT_EQ(control.Mode, m.Mode) << m.Keep << m.NonLinear;
  }
  evr.SetPosition(QRect(0, 0, 50, 40), {0, 0, 0.5f, 1});
  EXPECT_EQ(control.Dest, QRect(0, 0, 50, 40));
  EXPECT_EQ(control.Source.Right, 0.5f);
  evr.Repaint();
  EXPECT_EQ(control.Repaints, 1);
  EXPECT_EQ(evr.GetCurrentImage().size(), QSize(30, 20));
  control.HasImage = false;
  EXPECT_TRUE(evr.GetCurrentImage().isNull());

  // A filter without the service, or one whose service gives no control.
  TEVR other(nullptr, &panel, {});
  // Both ways of getting no control have to end in a null DisplayControl, the same state as before
  // Attach.
  filter.Service = false;
  other.Attach(&filter);
  EXPECT_EQ(other.DisplayControl, nullptr);
  filter.Service = true;
  filter.Control = nullptr;
  other.Attach(&filter);
  EXPECT_EQ(other.DisplayControl, nullptr);
}

// The inner block ends the wrapper's life while the control and panel live on, so what its
// destructor did can be read afterwards. It must send an empty destination and then a null window,
// leaving the control no pointer to the panel.
TEST(EVRWindow, DestroyCollapsesDetachesAndKeepsTheWrappedPanel) {
  FakeControl control;
  FakeFilter filter;
  filter.Control = &control;
  // QPointer turns null when its widget is deleted, so the later check really tells whether the
  // panel survived. It has no parent, hence the delete at the end.
  QPointer<QWidget> panel = new QWidget;
  {
    TEVR evr(nullptr, panel, {});
    evr.Attach(&filter);
    evr.SetPosition(QRect(0, 0, 50, 40), {0.25f, 0, 1, 1});
  }
  EXPECT_EQ(control.Dest, QRect(0, 0, 0, 0));
  EXPECT_EQ(control.Source.Left, 0.25f) << "the stored source";
  EXPECT_EQ(control.Window, nullptr);
  ASSERT_TRUE(panel) << "the wrapped panel lives on";
  delete panel;
}

// Without a panel to wrap, TEVR makes a child window of the parent and owns it, so here, unlike
// with a wrapped panel, it moves the window and deletes it.
TEST(EVRWindow, OwnWindow) {
  QWidget parent;
  parent.resize(400, 300);
  parent.show();
  int clicks = 0;
  // Starts as a non-null value, never dereferenced, so that the null passed by the callback can be
  // seen to have arrived.
  QObject* sender = reinterpret_cast<QObject*>(1);
  QPointer<QWidget> own;
  {
    TEVR evr(&parent, nullptr, [&](QObject* S) {
      ++clicks;
      sender = S;
    });
    ASSERT_TRUE(evr.OwnWindow);
    own = evr.VideoWindow;
    ASSERT_TRUE(own);
    EXPECT_EQ(own->objectName(), "VideoKamEVR");
    EXPECT_EQ(own->windowTitle(), "EVR");
    EXPECT_EQ(own->geometry(), QRect(0, 0, 100, 100));
    EXPECT_EQ(own->parentWidget(), &parent);
    EXPECT_EQ(own->palette().color(QPalette::Window), QColor(Qt::black));
    QTest::mouseDClick(own.data(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, nullptr) << "raised with no sender";
    evr.SetPosition(QRect(10, 20, 200, 100), {});
    EXPECT_EQ(own->geometry(), QRect(10, 20, 200, 100)) << "the own window follows the destination";
  }
  EXPECT_FALSE(own) << "an own window goes with its wrapper";
}

// ---- the surface's policies over a four-colour frame ----

QImage Quadrants(int W, int H) {
  // The right and lower parts take W - W / 2 and H - H / 2, so an odd size leaves no unpainted
  // column or row.
  QImage i(W, H, QImage::Format_RGB32);
  QPainter p(&i);
  p.fillRect(0, 0, W / 2, H / 2, Qt::red);
  p.fillRect(W / 2, 0, W - W / 2, H / 2, Qt::green);
  p.fillRect(0, H / 2, W / 2, H - H / 2, Qt::blue);
  p.fillRect(W / 2, H / 2, W - W / 2, H - H / 2, Qt::white);
  return i;
}

// X and Y are fractions from 0 to 1 of the last pixel's index, so 1 is still inside the image. For
// a width of 1024, 0.99 gives column 1012.
QRgb At(const QImage& I, double X, double Y) {
  return I.pixel(static_cast<int>(X * (I.width() - 1)), static_cast<int>(Y * (I.height() - 1)));
}

// One surface goes through the policies in turn, and each step builds on the size, position and
// flips left by the one before. Moving or removing a step can therefore change what later checks
// see.
TEST(VideoSurface, PoliciesOnAnAnamorphicFrame) {
  TFrameStore frames;
  // Pixel aspect 64:45 widens 720 columns to 720 * 64 / 45 = 1024, while the height stays 576.
  frames.Put(Quadrants(720, 576), true, {64, 45});
  QSize n, a;
  ASSERT_TRUE(frames.VideoSize(n, a));
  EXPECT_EQ(n, QSize(720, 576));
  EXPECT_EQ(a, QSize(1024, 576)) << "the display size";
  TVideoSurface surface(frames);
  surface.resize(1024, 576);

  // Simple: the whole frame in its display shape fills a 1024 x 576 widget.
  QImage shot = surface.grab().toImage();
  EXPECT_EQ(At(shot, 0.01, 0.01), QColor(Qt::red).rgb());
  EXPECT_EQ(At(shot, 0.99, 0.99), QColor(Qt::white).rgb());
  EXPECT_TRUE(surface.DecodedImage().isNull()) << "no snapshot under Simple";

  // VMR: the source part in fractions of the decoded frame; the right half.
  surface.SetPolicy(TVideoPolicy::VMR);
  // Left 0.5 picks decoded columns 360 to 719, green over white. Shown they are 360 * 64 / 45 =
  // 512 wide, so they fill the 512 x 576 widget without bars.
  surface.SetVideoPosition({0.5f, 0, 1, 1}, QRect(0, 0, 512, 576));
  surface.resize(512, 576);
  shot = surface.grab().toImage();
  EXPECT_EQ(At(shot, 0.02, 0.02), QColor(Qt::green).rgb());
  EXPECT_EQ(At(shot, 0.98, 0.98), QColor(Qt::white).rgb()) << "the frame's last column shows at the right edge";
  // The flips mirror the shown picture and the saved frame alike.
  surface.SetVideoPosition({0, 0, 1, 1}, QRect(0, 0, 512, 576));
  struct {
    bool V, H;
    Qt::GlobalColor TopLeft;
  } flips[] = {{false, false, Qt::red}, {false, true, Qt::green}, {true, false, Qt::blue}, {true, true, Qt::white}};
  for (const auto& f : flips) {
    surface.SetFlips(f.V, f.H);
    // The bars are (576 - 288) / 2 = 144 rows high, so the pixel read at row 150 lies just inside
    // the picture's top left corner.
    shot = surface.grab().toImage();
    const QImage saved = surface.DecodedImage();
    ASSERT_EQ(saved.size(), QSize(720, 576));
    // Letterboxed in 512 x 576: 512 x 288 in the middle.
    EXPECT_EQ(shot.pixel(5, 150), QColor(f.TopLeft).rgb()) << f.V << f.H;
    // The saved frame keeps the decoded 720 x 576, with no bars and no widening, so its corner is
    // read by fraction.
    EXPECT_EQ(At(saved, 0.01, 0.01), QColor(f.TopLeft).rgb()) << f.V << f.H;
  }
  // The flips must be cleared here, or the colours expected further down would be mirrored.
  surface.SetFlips(false, false);
  surface.SetKeepAspect(false);
  shot = surface.grab().toImage();
  // With the aspect kept, row 5 would lie in the top bar; red there shows that the picture now
  // fills the height.
  EXPECT_EQ(shot.pixel(5, 5), QColor(Qt::red).rgb()) << "stretched: no bars";

  // EVR: the shown part at the shown size; the non-linear stretch fills.
  surface.SetPolicy(TVideoPolicy::EVR);
  surface.SetAspectRatioMode(AspectModePreserve);
  QImage current;
  ASSERT_TRUE(surface.GetCurrentImage(current));
  // The destination is still 512 x 576 from the flip step; the whole 1024 x 576 picture fits into
  // it at half size.
  EXPECT_EQ(current.size(), QSize(512, 288));
  surface.SetAspectRatioMode(AspectModeNonLinear);
  surface.resize(1600, 576);
  // Resizing the widget does not replace the stored destination, so it is set as well. Kept in
  // shape, the picture would be 1024 wide with (1600 - 1024) / 2 = 288 columns of bar on each
  // side, so red at column 2 and white at column 1597 prove that it fills.
  surface.SetVideoPosition({0, 0, 1, 1}, QRect(0, 0, 1600, 576));
  shot = surface.grab().toImage();
  EXPECT_EQ(shot.pixel(2, 2), QColor(Qt::red).rgb());
  EXPECT_EQ(shot.pixel(1597, 573), QColor(Qt::white).rgb());
  // Columns 790 and 810 lie on either side of the middle, 800, so the stretch has to be symmetric
  // for both colours to match.
  EXPECT_EQ(shot.pixel(790, 100), QColor(Qt::red).rgb()) << "the halves meet in the middle";
  EXPECT_EQ(shot.pixel(810, 100), QColor(Qt::green).rgb());
  // Comes last because a detached surface gives no current image any more.
  surface.SetVideoWindow(nullptr);
  EXPECT_FALSE(surface.GetCurrentImage(current)) << "detached: nothing shown";
}

}  // namespace
}  // namespace kamvor

int main(int argc, char** argv) {
  // Qt reads the platform name when the application is built, so it is set before that; offscreen
  // needs no display. The application in turn must exist before a test makes its first widget.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
