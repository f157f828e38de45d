// The main window's timeline: the visible window of the group, the seek bar
// and graph images with their mouse, and the background redraw on layout changes.
#include "player/UnitFormMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>
#include "foundation/UnitExceptionQt.h"
#include "foundation/UnitReg.h"
#include "foundation/UnitTranslate.h"
#include "gps/UnitMovingInfo.h"
#include "player/UnitDesktop.h"
#include "player/UnitForms.h"
#include "player/UnitMapViewWidget.h"

namespace kamvor {

// Holds the visible span, VisibleStart to VisibleEnd, that the scroll bar, the seek bar and the
// graphs show together. NormalizeWindow brings the span within its limits and sets the scroll bar
// from it; ScrollBarZoomChange goes the other way, from the bar to the span. FormResize then lays
// out the images and redraws them from the span. The seek bar and the graphs share one set of
// mouse handlers, which turn X into a position and drag, seek or show the details popup.
// ScrollUpdating and Resizing_ stop these paths from calling each other in a loop.
Extended TFormMain::MinimalWindow() const {
  const auto& s = Player->LoadedItem.Summary.Video;
  return kamvor::MinimalWindow(s.Finished - s.Started, Player->Loaded());
}

void TFormMain::NormalizeWindow() {
  // The prefix is needed: inside the class the bare name finds the member and hides the free
  // function.
  kamvor::NormalizeWindow(VisibleStart, VisibleEnd, MinimalWindow());
  if (SeekBar) {
    const int band = std::max(ImageSeek->width() - 2 * SeekBar->Margin, 0);
    // Qt's maximum is the last value the start of the page can take, so the scale's own end lies a
    // page further: maximum 900 with page 100 stands for 999. ScrollBarZoomChange uses the same
    // sum.
    const int currentMax = ScrollBarZoom->maximum() + ScrollBarZoom->pageStep() - 1;
    const TZoomScrollBar z = ZoomScrollBar(band, VisibleStart, VisibleEnd, currentMax);
    // Setting the range or value makes the bar signal a change. The flag makes ScrollBarZoomChange
    // ignore it, or the span would be worked out again from the bar's whole numbers.
    ScrollUpdating = true;
    if (z.Enabled) {
      // Qt clamps the value to the range: the range first when it grows.
      if (z.MaxFirst) {
        ScrollBarZoom->setRange(z.QtMinimum(), std::max(z.QtMinimum(), z.QtMaximum()));
        ScrollBarZoom->setPageStep(z.QtPageStep());
        ScrollBarZoom->setValue(z.Position);
      } else {
        // Here the value moves before the range does. The second setValue puts the position in
        // again in case the old range cut the first one.
        ScrollBarZoom->setValue(z.Position);
        ScrollBarZoom->setPageStep(z.QtPageStep());
        ScrollBarZoom->setRange(z.QtMinimum(), std::max(z.QtMinimum(), z.QtMaximum()));
        ScrollBarZoom->setValue(z.Position);
      }
    }
    ScrollBarZoom->setEnabled(z.Enabled);
    ScrollUpdating = false;
  }
  if (Map) Map->ShowABMarkers();
}

void TFormMain::ScrollBarZoomChange() {
  if (ScrollUpdating) return;
  ScrollBarMoved(ScrollBarZoom->isEnabled(), ScrollBarZoom->value(), ScrollBarZoom->minimum(),
                 ScrollBarZoom->maximum() + ScrollBarZoom->pageStep() - 1, VisibleStart, VisibleEnd);
  if (Map) Map->ShowABMarkers();
  FormResize();
}

// The seek bar and every graph get marks from one call with the same width and span, so gaps and
// A/B marks fall on the same columns.
TSeekMarks TFormMain::GetSeekMarks(int Width, Extended FromPos, Extended ToPos) const {
  std::vector<TSeekPart> parts;
  for (std::size_t i = 0; i < Player->LoadedItem.PartCount(); ++i) {
    const auto& v = Player->LoadedItem.Part(i).Video;
    parts.push_back({v.StartPos, v.EndPos, static_cast<int>(v.DurationKind)});
  }
  return kamvor::GetSeekMarks(Width, FromPos, ToPos, parts, MarkA, MarkB);
}

void TFormMain::FillGraph(TMyGraphic& Graph, int Width, Extended FromPos, Extended ToPos, const TSeekMarks& Marks) {
  // One item per pixel column of the band. A negative width is raised to 0 first, as the cast to
  // size_t would turn it into a huge count.
  TGraphicItems items(static_cast<std::size_t>(std::max(Width, 0)));
  if (Width <= 0 || FromPos >= ToPos) return;
  const TFileItem& item = Player->LoadedItem;
  // Tracks can be shorter than the part list and can hold null entries, so the loop stops at the
  // shorter one and skips the nulls.
  const std::size_t n = std::min(item.PartCount(), Player->Tracks.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!Player->Tracks[i]) continue;
    const auto& meta = item.Part(i).Meta;
    const TGraphRange r = GraphPartRange(FromPos, ToPos, meta.StartPos, meta.EndPos);
    if (r.Fill) Graph.GetBinFiller(Player->Tracks[i].get())(items, r.T1, r.T2);
  }
  // Units are changed once, after all parts have filled the columns: a speed of 100 km/h becomes
  // about 62 mph. Other kinds keep the factor 1 and skip the loop.
  if (BritishUnits.load()) {
    const Extended k = Graph.Kind() == TGraphicKind::Speed      ? KmhToMph
                       : Graph.Kind() == TGraphicKind::Altitude ? MetresToFeet
                                                                : 1;
    if (k != 1)
      for (auto& c : items) {
        c.Min *= k;
        c.Max *= k;
      }
  }
  Graph.DrawGraph(items, FromPos, ToPos, Marks.Gaps, Marks.Special, Marks.AB);
}

void TFormMain::HookTimelineImage(TBS_Image* Image) {
  Image->OnMouseDown = [this](TBS_Image* S, QMouseEvent* E, int X, int) { ImageSeekMouseDown(S, E, X); };
  Image->OnMouseMove = [this](TBS_Image* S, QMouseEvent* E, int X, int) { ImageSeekMouseMove(S, E, X); };
  Image->OnMouseUp = [this](TBS_Image* S, QMouseEvent* E, int X, int) { ImageSeekMouseUp(S, E, X); };
  Image->OnMouseLeave = [this](TBS_Image* S) { OnImageMouseLeave(S); };
  Image->setContextMenuPolicy(Qt::CustomContextMenu);
  // P is local to the image, while popup wants screen coordinates. The menu pointer is read at
  // each request, so it may still be null when the image is hooked.
  connect(Image, &QWidget::customContextMenuRequested, this, [this, Image](const QPoint& P) {
    if (PopupMenuGraphics) PopupMenuGraphics->popup(Image->mapToGlobal(P));
  });
}

void TFormMain::HideDetails() {
  if (FormDetails) FormDetails->HideDetails();
}

void TFormMain::OnImageMouseLeave(TBS_Image*) { HideDetails(); }

void TFormMain::PopupMenuGraphicsPopup() { HideDetails(); }

TBS_Image* TFormMain::NewGraphImage() {
  auto* image = new TBS_Image(PanelBottomGraphics);
  image->setObjectName("ImageGraph");
  // A provisional place below the seek bar; FormResize later gives the real top and height from
  // GraphLayout. The panel is the parent and owns the image.
  image->setGeometry(0, ImageSeek->geometry().bottom() + 1, std::max(PanelBottomGraphics->width(), 1), 5);
  HookTimelineImage(image);
  image->show();
  return image;
}

void TFormMain::FormResize() {
  // Resizing_ turns away nested calls, since moving the children below can raise resize events
  // that lead back here.
  if (!isVisible() || Closed || !SeekBar || Resizing_) return;
  Resizing_ = true;
  ArrangeControlPanel();
  // A null sender only places the picture again; it does not change the zoom.
  ButtonVideoZoomOutClick(nullptr);
  ImageSeek->setGeometry(0, 0, PanelBottomGraphics->width(), 40);
  const int W = std::max(ImageSeek->width() - 2 * SeekBar->Margin, 0);
  const TSeekMarks marks = GetSeekMarks(W, VisibleStart, VisibleEnd);
  const auto& s = Player->LoadedItem.Summary.Video;
  const bool loaded = Player->Loaded();
  // The display shift goes into the recording's start and finish only; the visible span is passed
  // unshifted.
  const TDateTime shift = DisplayTimeShift.load();
  SeekBar->DrawTimeline(marks.Gaps, marks.Special, loaded ? s.Started + shift : 0, loaded ? s.Finished + shift : 0,
                        VisibleStart, VisibleEnd, marks.AB);
  const std::vector<TGraphBox> boxes =
      GraphLayout(PanelBottomGraphics->height(), ImageSeek->geometry().bottom() + 1, static_cast<int>(Graphs.size()));
  for (std::size_t i = 0; i < Graphs.size(); ++i) {
    TMyGraphic& g = *Graphs[i];
    g.Image->setGeometry(0, boxes[i].Top, PanelBottomGraphics->width(), boxes[i].Height);
    g.Resize();
    g.FillBackground(Qt::white);
    FillGraph(g, W, VisibleStart, VisibleEnd, marks);
    g.DrawFrame();
    // The tick draws no cursor while nothing is loaded: without this the
    // closed row's curves would stay on screen.
    if (!loaded) g.DrawCursor(0);
  }
  if (WebBrowser->isVisible() && PanelRight2->height() > 20) {
    const int total = PanelRight2->height() - PanelRight2->handleWidth();
    // Leaves at least 10 pixels to each side: a total of 300 allows 10 to 290. The inner max keeps
    // the upper bound from falling under the lower one, which std::clamp does not allow.
    const int h = std::clamp(BrowserHeight(PanelRight2->height(), BrowserRatio), 10, std::max(10, total - 10));
    if (WebBrowser->height() != h) PanelRight2->setSizes({std::max(10, total - h), h});
  }
  Resizing_ = false;
  // A tick at once puts the cursor back on the freshly drawn graphs.
  TimerTimer(TTickSource::Nil);
}

void TFormMain::ImageSeekMouseDown(TBS_Image* Sender, QMouseEvent* Event, int X) {
  const TMouseButton button = Event->button() == Qt::RightButton  ? TMouseButton::Right
                              : Event->button() == Qt::MiddleButton ? TMouseButton::Middle
                                                                  : TMouseButton::Left;
  bool onKnob = false;
  const Extended pos = SeekBar->PositionFromX(X, onKnob);
  // A drag only records its position here, and the seek waits for ImageSeekMouseUp; a plain press
  // seeks immediately.
  switch (SeekMouseDown(button, Player->Dragging, onKnob, Sender == ImageSeek)) {
    case TSeekPress::Nothing:
      break;
    case TSeekPress::StartDrag:
      Player->Dragging = true;
      Player->DragPosition = pos;
      break;
    case TSeekPress::Seek:
      SeekTo(pos, true, false);
      break;
  }
}

void TFormMain::ImageSeekMouseMove(TBS_Image* Sender, QMouseEvent*, int X) {
  bool onKnob = false;
  const Extended pos = SeekBar->PositionFromX(X, onKnob);
  if (Player->Dragging) {
    Player->DragPosition = pos;
    // The tick lets the display follow the drag without seeking in the recording.
    TimerTimer(TTickSource::Other);
  } else if (Sender == ImageSeek) {
    ImageSeek->setCursor(onKnob ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  // The popup over the band of the bar or a graph (every caller is one of those images).
  const int width = ImageSeek->width(), margin = SeekBar->Margin;
  if (FormDetails &&
      DetailsWanted(N_View_Details->isChecked(), N_FullScreen->isChecked(), Sender != nullptr,
                    Player->PartIndex >= 0, X, width, margin)) {
    const Extended span = DetailsSpan(width, margin, VisibleStart, VisibleEnd);
    std::optional<TGraphicKind> graph;
    // The kind stays empty over the seek bar, or when the span is below the minimal window; the
    // popup is then shown without a graph.
    if (span >= MinimalWindow())
      for (const auto& g : Graphs)
        if (g->Image == Sender) graph = g->Kind();
    FormDetails->Host = DetailsHost_.get();
    FormDetails->ShowDetails(graph, Player->Position, span, pos);
  } else {
    HideDetails();
  }
}

void TFormMain::ImageSeekMouseUp(TBS_Image*, QMouseEvent*, int X) {
  // A press that has already sought leaves no drag, so its release must not seek again.
  if (!Player->Dragging) return;
  bool onKnob = false;
  SeekTo(SeekBar->PositionFromX(X, onKnob), true, false);
}

}  // namespace kamvor
