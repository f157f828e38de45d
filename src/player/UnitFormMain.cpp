/*
 * Builds the main window, restores its saved state and drives playback from it. The constructor
 * makes the engine and the group player first, handing the player hooks that reach back into the
 * window, then the widgets, the menus and the saved settings. Showing the window schedules the
 * start step, which fills the file list and begins playing. From then on TimerTimer gathers the
 * state of a tick, lets PlanTick decide, and moves the map, the gauges and the cursors
 * accordingly. CloseSequence takes all this down in a fixed order, whether the window is closed or
 * destroyed.
 */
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

namespace kamvor {

namespace {

QString Tr(const char* Key) { return QString::fromStdString(Translate(Key)); }

QToolButton* Button(QWidget* Parent, const char* Name, const QString& Text) {
  auto* b = new QToolButton(Parent);
  b->setObjectName(Name);
  b->setText(Text);
  b->setAutoRaise(false);
  return b;
}

QWidget* Panel(QWidget* Parent, const char* Name) {
  auto* w = new QWidget(Parent);
  w->setObjectName(Name);
  return w;
}

// A splitter whose handles can be kept hidden: the splitter itself shows a
// handle again whenever it lays its widgets out.
class THandle : public QSplitterHandle {
 public:
  using QSplitterHandle::QSplitterHandle;
  // Kept apart from the visible state because QSplitter calls setVisible(true) by itself during
  // layout; the override below turns that into false while this is set.
  bool Suppressed = false;
  void setVisible(bool Visible) override { QSplitterHandle::setVisible(Visible && !Suppressed); }
};
class TSplitter : public QSplitter {
 public:
  using QSplitter::QSplitter;

 protected:
  // QSplitter asks for a handle through this call for its widgets. Making a THandle here is what
  // lets the cast in SetHandleShown succeed; a plain QSplitter has no such handles.
  QSplitterHandle* createHandle() override { return new THandle(orientation(), this); }
};

}  // namespace

// Handle Index is the one before widget Index. A splitter that is not a TSplitter, or an index
// without a handle, is left as it is. The flag is set before setVisible because the override reads
// it, and a handle asked to show still stays hidden while its widget is hidden, so no loose bar
// remains at the edge.
void SetHandleShown(QSplitter* Splitter, int Index, bool Shown) {
  auto* h = dynamic_cast<THandle*>(Splitter->handle(Index));
  if (!h) return;
  h->Suppressed = !Shown;
  h->setVisible(Shown && Splitter->widget(Index) && !Splitter->widget(Index)->isHidden());
}

namespace {

// Calls Painting as the video surface starts to paint its first picture and
// Done once, after it.
class TFirstPictureWatch : public QObject {
 public:
  // Frames is held by reference and read at paint events, so the store must outlive the watched
  // surface; the form's destructor deletes the surface early for that.
  TFirstPictureWatch(QObject* Parent, const TFrameStore& Frames, std::function<void()> Painting,
                     std::function<void()> Done)
      : QObject(Parent), Frames_(Frames), Painting_(std::move(Painting)), Done_(std::move(Done)) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // A paint with Serial() at 0 has no picture yet and is let through. At the first one that has,
    // Painting_ runs before the surface handles the event, while Done_ is queued with a zero timer
    // and so runs after the paint has returned. The exchange empties Done_, which closes this
    // branch for later paints, for Painting_ too.
    if (Done_ && Event->type() == QEvent::Paint && Frames_.Serial() > 0) {
      Painting_();
      QTimer::singleShot(0, parent(), std::exchange(Done_, nullptr));
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  const TFrameStore& Frames_;
  std::function<void()> Painting_;
  std::function<void()> Done_;
};

// Runs Start once, after the window's first expose (and so its first paint),
// or after Wait when it is not exposed (started minimised).
class TFirstExposeWatch : public QObject {
 public:
  // The native window must exist by now for the filter to be installed, so this is made from
  // showEvent; without one the timer alone starts the work.
  TFirstExposeWatch(QWidget* Window, int Wait, std::function<void()> Start) : QObject(Window), Start_(std::move(Start)) {
    if (QWindow* w = Window->windowHandle()) w->installEventFilter(this);
    QTimer::singleShot(Wait, this, [this] { Run(); });
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Qt also sends Expose when a window stops being exposed, hence the second test. The zero
    // timer lets the painting caused by this event finish before Start runs.
    if (Event->type() == QEvent::Expose && static_cast<QWindow*>(Watched)->isExposed())
      QTimer::singleShot(0, this, [this] { Run(); });
    return QObject::eventFilter(Watched, Event);
  }

 private:
  // Both the expose and the wait timer can lead here, and several exposes can queue several calls;
  // an empty Start_ means the work was begun. It is emptied before the call, so an event loop run
  // inside Start cannot begin it a second time. The object goes through deleteLater because it is
  // still inside its own timer callback.
  void Run() {
    if (!Start_) return;
    std::exchange(Start_, nullptr)();
    deleteLater();
  }
  std::function<void()> Start_;
};

}  // namespace

// The details popup's view of the window.
class TFormMain::TFormDetailsHost : public TDetailsHost {
 public:
  // Holds a plain reference to the form, so the popup must let go of this object before the form
  // dies; CloseSequence clears FormDetails->Host for that.
  explicit TFormDetailsHost(TFormMain& F) : F(F) {}
  void GetPointAt(Extended Pos, TGpsPoint& Point, TGsensorPoint& Sample, bool& Exact) override {
    F.Player->GetPointAt(Pos, Point, Sample, Exact);
  }
  TDateTime GroupPosToDateTime(Extended Pos) override { return F.Player->GroupPosToDateTime(Pos); }
  std::int64_t GroupPosToMs(Extended Pos) override { return F.Player->GroupPosToMs(Pos); }
  std::string PartTitleAt(Extended Pos) override { return F.Player->PartTitleAt(Pos); }
  TSeekMarks GetSeekMarks(int Width, Extended From, Extended To) override { return F.GetSeekMarks(Width, From, To); }
  void FillGraph(TMyGraphic& Graph, int Width, Extended From, Extended To, const TSeekMarks& Marks) override {
    F.FillGraph(Graph, Width, From, To, Marks);
  }
  bool ProfileGpsG() override { return F.N_View_Profile_GPS_G->isChecked(); }
  bool ProfileVideo() override { return F.N_View_Profile_Video->isChecked(); }

 private:
  TFormMain& F;
};

// The order matters throughout. The hooks capture this and use widgets that exist only after
// BuildLayout, and the click handlers at the end need the menus, the gauges and the restored
// settings. Those handlers are called with a null sender, since no menu item was clicked.
TFormMain::TFormMain(TCommandLine CommandLine) : CommandLine_(std::move(CommandLine)) {
  setObjectName("FormMain");
  Trace_ = std::getenv("KAMVOR_TRACE") != nullptr;
  resize(800, 600);
  setMinimumSize(350, 300);
  setAcceptDrops(true);

  // The engine is given the same frame store that the video surface paints from, so pictures pass
  // between them without going through the form.
  FilterGraph = std::make_unique<TGstEngine>(Frames);
  // The file to play first prerolls while the window is built.
  if (!CommandLine_.Search && !CommandLine_.Files.empty()) FilterGraph->Prepare(CommandLine_.Files.front());
  TGroupPlayer::THooks hooks;
  hooks.Tick = [this] { TimerTimer(); };
  hooks.ShowMessage = [this](const std::string& Text) {
    // File names may hold markup: shown as they are.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kamvor Viewer"), QString::fromStdString(Text),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  // The file manager is created in the start step and destroyed on closing, so a duration reported
  // outside that span is dropped.
  hooks.SetDuration = [this](const std::string& File, std::int64_t Ms) {
    if (FileManager) FileManager->SetDuration(File, Ms);
  };
  // The speed buttons exclude one another, so the checked one alone sets the rate. With no buttons
  // built yet the loop does nothing.
  hooks.ApplyRate = [this] {
    for (auto* b : PlaySpeedButtons)
      if (b->isChecked()) FilterGraph->SetRate(RateOfTag(b->property("tag").toInt()));
  };
  // The slider runs from 0 to 100 and the engine is handed a hundred times that: 75 becomes 7500.
  hooks.ApplyVolume = [this] { FilterGraph->SetVolume(TrackBarVolume->value() * 100); };
  hooks.SetTimer = [this](bool On) {
    if (On)
      Timer->start();
    else
      Timer->stop();
  };
  hooks.AllowScreenSaver = [](bool Allow) { AllowScreenSaver(Allow); };
  hooks.SetCaption = [this](const std::string& C) {
    // The application title takes the caption (report boxes show it). Set
    // first: Qt appends the display name to a title that does not end in it.
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(C));
    setWindowTitle(QString::fromStdString(C));
  };
  hooks.Resize = [this] { FormResize(); };
  hooks.ApplyGeometry = [this] { ButtonVideoZoomOutClick(nullptr); };
  // Full screen is left first, so the panels are back in this window before they are reset. The
  // visible window returns to 0..1, the whole track, and both marks to 0. Unchecking the loop box
  // also runs N_View_Time_LoopABClick through its toggled signal if it was checked. FormResize
  // comes last because it lays out the timeline for the window just reset.
  hooks.TrackClosed = [this] {
    if (N_FullScreen && N_FullScreen->isChecked()) N_FullScreenClick(nullptr);
    VideoWindowEVR->update();
    ResetVideoZoom();
    if (Map) Map->CloseTrack();
    FitPending_ = false;
    CurrentPoint = TGpsPoint{};
    CurrentSample = TGsensorPoint{};
    VisibleStart = 0;
    VisibleEnd = 1;
    MarkA = MarkB = 0;
    CheckBoxLoop->setChecked(false);
    DrawIdleGauges();
    FormResize();
  };
  hooks.PlayUpdated = [this] { UpdateButtons(); };
  // Qt keeps override cursors on a stack, so a call with On must be matched by one without it, or
  // the busy cursor stays.
  hooks.BusyCursor = [](bool On) {
    if (On)
      QApplication::setOverrideCursor(Qt::BusyCursor);
    else
      QApplication::restoreOverrideCursor();
  };
  Player = std::make_unique<TGroupPlayer>(*FilterGraph, hooks);
  Player->British = BritishUnits.load();

  // From here the widgets used by the hooks exist. BuildMenus comes later, so code that can run
  // during the layout has to allow for menu items that are still null, as ArrangeControlPanel
  // does.
  BuildLayout();
  CreateMapBridge();
  DetailsHost_ = std::make_unique<TFormDetailsHost>(*this);
  UpdateConfig = ReadUpdateConfig();
  BuildMenus();
  // Recorded before RestoreMenuStates, so the defaults are the states BuildMenus left and not the
  // user's saved ones.
  RecordDefaultMenuStates();
  RestoreMenuStates();
  ClearFullScreenMark();
  BuildPopupMenus();
  BuildListPopup();
  BuildCutItems();
  BuildPlaySpeedButtons();
  RestoreColumns();
  BrowserRatio = ClampRatio(ReadFloatSetting("panel_Browser", 0.5L), 0.5L);
  setWindowTitle(QStringLiteral("Kamvor Viewer"));
  // A stored 250 becomes 100 and a negative value 0. The slider was built at 100 with its signal
  // already connected, so any other value also runs TrackBarVolumeChange.
  TrackBarVolume->setValue(std::clamp(ReadIntSetting("volume", 100), 0, 100));
  RestorePlacement();
  // The gauges on their images, each drawn once idle; the graphs chosen.
  SpeedGauge = std::make_unique<TSpeedBitmap>(ImageSpeed);
  AzimutGauge = std::make_unique<TAzimutBitmap>(ImageAzimut);
  GSensorGauge = std::make_unique<TGSensorBitmap>(ImageGSensor);
  SeekBar = std::make_unique<TSeekBitmap>(ImageSeek);
  // The first call that draws: before the gauges above were made it returns at once.
  DrawIdleGauges();
  NormalizeWindow();
  // The restored marks applied without a click.
  N_View_Profile_GPSClick(nullptr);
  N_View_FileListClick(nullptr);
  N_View_Refresh_SlowClick(nullptr);
  N_View_Measu_MetricClick(nullptr);
  N_View_TimeZone_LocalClick(nullptr);
  N_View_Time_LoopABClick(nullptr);
  N_View_Graphics_SClick(nullptr);
  N_Playback_Renderer_NULClick(nullptr);
  // Last, so the buttons reflect the player as it stands after all the handlers above.
  UpdateButtons();
}

// Also reached from the TrackClosed hook, hence the check. The three gauges are created together
// in the constructor, SpeedGauge first, so testing it is enough once construction is past that
// block. The -1 arguments stand where a tick passes the speed, the distance and the course.
void TFormMain::DrawIdleGauges() {
  if (!SpeedGauge) return;
  SpeedGauge->DrawValues(0, -1, -1, 0);
  AzimutGauge->DrawAzimut(-1);
  GSensorGauge->DrawAcceleration(10, 10, 10, 0);
}

// Covers a form destroyed without being closed; after a normal close the sequence returns at once.
TFormMain::~TFormMain() {
  CloseSequence();
  // The surface reads the frame store, a member that goes before the window's
  // children: the surface goes first, and its wrapper before it.
  EVR.reset();
  FilterEVR.reset();
  // Deleting a child takes it off its parent's list, so PanelVideo does not delete it again later.
  delete VideoWindowEVR;
  VideoWindowEVR = nullptr;
}

// Creates the widgets, then their starting sizes, then the timers and last the signal connections,
// so that values set during the building do not call handlers on half-made panels. Qt parents own
// the widgets; the members are plain pointers to them.
void TFormMain::BuildLayout() {
  SplitterRight = new QSplitter(Qt::Horizontal, this);
  SplitterRight->setObjectName("SplitterRight");
  SplitterRight->setHandleWidth(7);
  SplitterRight->setChildrenCollapsible(false);
  setCentralWidget(SplitterRight);

  // Video side: the video over the timeline.
  PanelLeft = new TSplitter(Qt::Vertical, SplitterRight);
  PanelLeft->setObjectName("PanelLeft");
  PanelLeft->setHandleWidth(7);
  PanelLeft->setChildrenCollapsible(false);
  PanelVideo = new QFrame(PanelLeft);
  PanelVideo->setObjectName("PanelVideo");
  PanelVideo->setFrameShape(QFrame::Box);
  PanelVideo->setMinimumHeight(10);
  PanelVideo->setStyleSheet("QFrame#PanelVideo { background: black; }");
  // Placed by the video geometry (ButtonVideoZoomOutClick), not by a layout.
  VideoWindowEVR = new TVideoSurface(Frames, PanelVideo);
  VideoWindowEVR->setObjectName("VideoWindowEVR");
  // The first callback runs inside the paint, so FirstPicturePainted_ is already true when a
  // synchronous repaint() returns; TimerOnStartTimer relies on this. The second runs from the
  // event loop afterwards.
  VideoWindowEVR->installEventFilter(new TFirstPictureWatch(
      this, Frames, [this] { FirstPicturePainted_ = true; },
      [this] {
        FirstPictureShown();
        StartMapView();
      }));

  PanelBottom = Panel(PanelLeft, "PanelBottom");
  PanelBottom->setMinimumHeight(42);
  auto* bottom = new QVBoxLayout(PanelBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(0);
  PanelZoomScroll = Panel(PanelBottom, "PanelZoomScroll");
  PanelZoomScroll->setFixedHeight(17);
  auto* zoom = new QHBoxLayout(PanelZoomScroll);
  zoom->setContentsMargins(0, 0, 0, 0);
  zoom->setSpacing(0);
  ButtonZoomOut = Button(PanelZoomScroll, "ButtonZoomOut", "-");
  ScrollBarZoom = new QScrollBar(Qt::Horizontal, PanelZoomScroll);
  ScrollBarZoom->setObjectName("ScrollBarZoom");
  ScrollBarZoom->setRange(1, 4);
  ScrollBarZoom->setValue(2);
  ButtonZoomIn = Button(PanelZoomScroll, "ButtonZoomIn", "+");
  for (auto* b : {ButtonZoomOut, ButtonZoomIn}) b->setFixedSize(17, 17);
  zoom->addWidget(ButtonZoomOut);
  zoom->addWidget(ScrollBarZoom, 1);
  zoom->addWidget(ButtonZoomIn);
  bottom->addWidget(PanelZoomScroll);
  // The seek bar and the graphs are placed by FormResize.
  PanelBottomGraphics = Panel(PanelBottom, "PanelBottomGraphics");
  // Both bottom panels send their events to eventFilter: this one for resizing and clicks,
  // PanelBottom for clicks beside it.
  PanelBottomGraphics->installEventFilter(this);
  PanelBottom->installEventFilter(this);
  ImageSeek = new TBS_Image(PanelBottomGraphics);
  ImageSeek->setObjectName("ImageSeek");
  ImageSeek->setGeometry(0, 0, 500, 40);
  HookTimelineImage(ImageSeek);
  bottom->addWidget(PanelBottomGraphics, 1);

  // Right side: list over map, the control panel below.
  PanelRight = Panel(SplitterRight, "PanelRight");
  PanelRight->setMinimumWidth(10);
  auto* right = new QVBoxLayout(PanelRight);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  PanelRight2 = new QSplitter(Qt::Vertical, PanelRight);
  PanelRight2->setObjectName("PanelRight2");
  PanelRight2->setHandleWidth(7);
  PanelRight2->setChildrenCollapsible(false);
  ListView = new TFileListView(PanelRight2);
  ListView->setObjectName("ListView");
  ListView->setMinimumHeight(10);
  WebBrowser = Panel(PanelRight2, "WebBrowser");
  WebBrowser->setMinimumHeight(10);
  (new QVBoxLayout(WebBrowser))->setContentsMargins(0, 0, 0, 0);
  // Starting heights for a window 600 high: 132 go to the control panel, 199 to the map and 7 to
  // the handle, which leaves 262 for the list.
  PanelRight2->setSizes({600 - 132 - 199 - 7, 199});
  right->addWidget(PanelRight2, 1);

  // Fixed places, arranged by ArrangeControlPanel.
  PanelControl = Panel(PanelRight, "PanelControl");
  PanelControl->setFixedHeight(132);
  PanelControl->installEventFilter(this);
  ButtonPlay = Button(PanelControl, "ButtonPlay", QString::fromUtf8("\u25B6"));
  // Checkable, so Qt flips the state before it emits clicked; the handler connected below reads
  // the new state as the wish to play or pause.
  ButtonPlay->setCheckable(true);
  ButtonStop = Button(PanelControl, "ButtonStop", QString::fromUtf8("\u25A0"));
  ButtonFramePrev = Button(PanelControl, "ButtonFramePrev", QString::fromUtf8("\u25C0|"));
  ButtonFrameNext = Button(PanelControl, "ButtonFrameNext", QString::fromUtf8("|\u25B6"));
  ButtonVideoZoomOut = Button(PanelControl, "ButtonVideoZoomOut", "-");
  ButtonVideoZoomIn = Button(PanelControl, "ButtonVideoZoomIn", "+");
  // Sizes here; places by profile (ArrangeProfile).
  ButtonPlay->resize(50, 36);
  ButtonStop->resize(50, 36);
  for (QToolButton* b : {ButtonFramePrev, ButtonFrameNext, ButtonVideoZoomOut, ButtonVideoZoomIn}) b->resize(24, 16);
  TrackBarVolume = new QSlider(Qt::Horizontal, PanelControl);
  TrackBarVolume->setObjectName("TrackBarVolume");
  TrackBarVolume->setRange(0, 100);
  TrackBarVolume->setPageStep(10);
  TrackBarVolume->setValue(100);
  TrackBarVolume->resize(100, 20);
  PanelPlaySpeed = Panel(PanelControl, "PanelPlaySpeed");
  PanelPlaySpeed->resize(105, 20);
  CheckBoxLoop = new QCheckBox(Tr("N_View_Time_LoopAB"), PanelControl);
  CheckBoxLoop->setObjectName("CheckBoxLoop");
  CheckBoxLoop->setToolTip(Tr("N_View_Time_LoopABHint"));
  // At least 80 wide, and wider when the translated caption needs it. ArrangeProfile takes this
  // width as given.
  CheckBoxLoop->resize(std::max(80, CheckBoxLoop->sizeHint().width()), 16);
  // The tops and sizes given to the three gauge images here are lasting: ArrangeControlPanel moves
  // only their left edges.
  ImageSpeed = new TBS_Image(PanelControl);
  ImageSpeed->setObjectName("ImageSpeed");
  ImageSpeed->setGeometry(87, 28, 134, 100);
  ImageAzimut = new TBS_Image(PanelControl);
  ImageAzimut->setObjectName("ImageAzimut");
  ImageAzimut->setGeometry(264, 75, 73, 49);
  ImageGSensor = new TBS_Image(PanelControl);
  ImageGSensor->setObjectName("ImageGSensor");
  ImageGSensor->setGeometry(268, 4, 65, 65);
  right->addWidget(PanelControl);

  // Starting shares for an 800 by 600 window, less the 7 pixel handle: 448 and 345 across, 413 and
  // 180 down.
  SplitterRight->setSizes({800 - 345 - 7, 345});
  PanelLeft->setSizes({600 - 180 - 7, 180});
  // The right side and the timeline keep their size when the window grows.
  SplitterRight->setStretchFactor(0, 1);
  SplitterRight->setStretchFactor(1, 0);
  PanelLeft->setStretchFactor(0, 1);
  PanelLeft->setStretchFactor(1, 0);

  Timer = new QTimer(this);
  // Ten ticks a second while running. The player starts and stops it through the SetTimer hook.
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(TTickSource::Timer); });
  TimerMouseHide = new QTimer(this);
  TimerMouseHide->setInterval(2000);
  // Every move or resize restarts this single shot, so a drag that sends hundreds of events ends
  // in one write, 250 ms after the last of them.
  PlacementTimer_ = new QTimer(this);
  PlacementTimer_->setSingleShot(true);
  PlacementTimer_->setInterval(250);
  connect(PlacementTimer_, &QTimer::timeout, this, [this] { WritePlacement(); });

  connect(ButtonZoomIn, &QToolButton::clicked, this, [this] { ButtonZoomInClick(ButtonZoomIn); });
  connect(ButtonZoomOut, &QToolButton::clicked, this, [this] { ButtonZoomInClick(ButtonZoomOut); });
  connect(CheckBoxLoop, &QCheckBox::toggled, this, [this] { N_View_Time_LoopABClick(CheckBoxLoop); });
  connect(ScrollBarZoom, &QScrollBar::valueChanged, this, [this] { ScrollBarZoomChange(); });
  connect(ButtonPlay, &QToolButton::clicked, this, [this] {
    // The player reads PlayDown to tell what is wanted, so it must be set before the click is
    // passed on.
    Player->PlayDown = ButtonPlay->isChecked();
    ButtonPlayClick();
  });
  connect(ButtonStop, &QToolButton::clicked, this, [this] { ButtonStopClick(); });
  connect(ButtonFramePrev, &QToolButton::clicked, this, [this] { ButtonFramePrevClick(ButtonFramePrev); });
  connect(ButtonFrameNext, &QToolButton::clicked, this, [this] { ButtonFrameNextClick(ButtonFrameNext); });
  connect(TrackBarVolume, &QSlider::valueChanged, this, [this] { TrackBarVolumeChange(TrackBarVolume); });
  connect(SplitterRight, &QSplitter::splitterMoved, this, [this] { SplitterRightMoved(SplitterRight); });
  connect(PanelLeft, &QSplitter::splitterMoved, this, [this] { SplitterRightMoved(PanelLeft); });
  connect(PanelRight2, &QSplitter::splitterMoved, this, [this] { SplitterListViewMoved(PanelRight2); });

  // The list has no manager until the start step creates one.
  ListView->ListModel()->SetManager(nullptr);
  // Belongs to the selection model the view has now. A later setModel() on the view would bring a
  // new selection model and this connection would no longer fire.
  connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    ListViewSelectItem(true);
  });
  connect(ListView, &QTreeView::clicked, this, [this] { ListViewClick(); });
  connect(ListView, &QTreeView::doubleClicked, this, [this] { ListViewDblClick(); });
  connect(ListView->header(), &QHeaderView::sectionClicked, this, [this](int Logical) { ListViewColumnClick(Logical); });
  connect(ListView->header(), &QHeaderView::sectionMoved, this, [this] { ListViewColumnDragged(); });
  // A header receives its mouse events on its viewport, so a filter on the header itself would
  // miss the release that ends a column drag.
  ListView->header()->viewport()->installEventFilter(this);
  ListView->OnDropFiles = [this](const std::vector<std::string>& Names) { OpenFiles(Names); };
}

// Auto-exclusive buttons form a group by their common parent, so PanelPlaySpeed must hold no other
// auto-exclusive buttons. The panel is 105 wide, which gives each of the five 21 pixels. The tag
// carries the speed: the ApplyRate hook turns it into a rate through RateOfTag.
void TFormMain::BuildPlaySpeedButtons() {
  auto* layout = new QHBoxLayout(PanelPlaySpeed);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const int width = PanelPlaySpeed->width() / 5;
  for (int tag : {-3, -1, 0, 1, 3}) {
    auto* b = Button(PanelPlaySpeed, "SpeedButton", QString::fromStdString(SpeedButtonLabel(tag)));
    b->setProperty("tag", tag);
    b->setCheckable(true);
    b->setAutoExclusive(true);
    b->setFixedSize(width, PanelPlaySpeed->height());
    b->setFont(QFont("Arial", 8));
    // The button with tag 0 starts checked. setChecked() emits no clicked, so no speed change is
    // sent.
    if (tag == 0) b->setChecked(true);
    connect(b, &QToolButton::clicked, this, [this, b] { TrackBarPlaySpeedChange(b); });
    layout->addWidget(b);
    PlaySpeedButtons.push_back(b);
  }
}

// The present widths serve as the starting point for the plan, which gets functions to read and
// delete settings instead of reaching for them itself. Columns are addressed by logical index,
// which does not change when the user drags them.
void TFormMain::RestoreColumns() {
  QHeaderView* h = ListView->header();
  std::vector<int> widths;
  for (int i = 0; i < 8; ++i) widths.push_back(h->sectionSize(i));
  const TColumnPlan plan = RestoreColumnsPlan(
      widths, [](const std::string& N, int D) { return ReadIntSetting(N, D); },
      [](const std::string& N) { DeleteSetting(N); });
  // A hand-edited width stays within the screen.
  const int widest = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry().width()
                                                      : 4096;
  for (int i = 0; i < 8; ++i) h->resizeSection(i, ClampPanelSize(plan.Widths[i], 0, widest));
  // Fills the places from left to right. With the order 2, 0, 1 at the front, column 2 is moved to
  // place 0, which pushes 0 and 1 to places 1 and 2, where they belong. Places already filled are
  // not disturbed, since the columns still to come lie to their right.
  for (int pos = 0; pos < 8; ++pos) h->moveSection(h->visualIndex(plan.Order[pos]), pos);
}

// Each stored value replaces its default separately, so a partly missing set still gives a usable
// rectangle.
void TFormMain::RestorePlacement() {
  TRect bounds{x(), y(), width(), height()};
  if (!QGuiApplication::screens().isEmpty()) {
    const QRect m = QGuiApplication::screens().first()->geometry();
    bounds = FirstBounds(m.width(), m.height());
  }
  bounds.Left = ReadIntSetting("pos_Left", bounds.Left);
  bounds.Top = ReadIntSetting("pos_Top", bounds.Top);
  bounds.Width = ReadIntSetting("pos_Width", bounds.Width);
  bounds.Height = ReadIntSetting("pos_Height", bounds.Height);
  // The screen is chosen by the window's centre: left 2000 and width 800 ask for the screen at x
  // 2400. When that monitor is gone no screen is found and the primary one is used, and the clamp
  // then brings the rectangle into it.
  QScreen* s = QGuiApplication::screenAt(QPoint(bounds.Left + bounds.Width / 2, bounds.Top + bounds.Height / 2));
  if (!s) s = QGuiApplication::primaryScreen();
  if (s) {
    const QRect w = s->availableGeometry();
    bounds = ClampPlacement(bounds, TRect{w.x(), w.y(), w.width(), w.height()});
  }
  // The stored place is the client area (geometry()), so it is restored as the
  // client area: move() would put the frame there and each start would drift
  // by the frame. Clients cannot place their windows on Wayland.
  if (QGuiApplication::platformName() != "wayland")
    setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
  else
    resize(bounds.Width, bounds.Height);
  // Anything stored other than 2 counts as a normal window. The maximised state is added after the
  // geometry, so leaving it returns the window to the restored rectangle.
  PosState_ = ReadIntSetting("pos_State", 0) == 2 ? 2 : 0;
  if (PosState_ == 2) setWindowState(windowState() | Qt::WindowMaximized);

  // Hand-edited panel sizes fit the window (a huge one would overflow the sums below).
  const int right = ClampPanelSize(ReadIntSetting("panel_Right", 345), 5, bounds.Width);
  const int bottom = ClampPanelSize(ReadIntSetting("panel_Bottom", 180), 0, bounds.Height);
  if (PanelRight->isVisibleTo(this) || !isVisible()) {
    // For a width of 1000 and a stored 345 the video side gets 648, the 7 being the handle. The
    // lower limits of 5 and 10 keep both sides positive in a very narrow window.
    const int r = std::max(5, right);
    SplitterRight->setSizes({std::max(10, bounds.Width - r - 7), r});
  }
  PanelLeft->setSizes({std::max(10, bounds.Height - bottom - 7), bottom});
}

// Needs a visible window that is not closing; CloseSequence works around the second condition for
// its own last write.
void TFormMain::WritePlacement() {
  if (!isVisible() || Closed) return;
  if (isMinimized()) return;  // keeps the last state that was not minimised
  PosState_ = isMaximized() ? 2 : 0;
  // For a maximised or full-screen window the rectangle it would return to is stored, not the one
  // covering the screen, so that the next start can restore it. That rectangle may be unknown and
  // empty, and then the old settings stay.
  const QRect r = (isMaximized() || isFullScreen()) ? normalGeometry() : geometry();
  if (r.isEmpty()) return;
  WriteIntSetting("pos_State", PosState_);
  WriteIntSetting("pos_Left", r.x());
  WriteIntSetting("pos_Top", r.y());
  WriteIntSetting("pos_Width", r.width());
  WriteIntSetting("pos_Height", r.height());
}

void TFormMain::moveEvent(QMoveEvent* E) {
  QMainWindow::moveEvent(E);
  // Moves made before the window is shown, such as those of RestorePlacement, are not stored. The
  // test also keeps this from touching the timer before BuildLayout has made it.
  if (isVisible()) PlacementTimer_->start();
}

void TFormMain::resizeEvent(QResizeEvent* E) {
  QMainWindow::resizeEvent(E);
  if (isVisible()) PlacementTimer_->start();
}

void TFormMain::changeEvent(QEvent* E) {
  QMainWindow::changeEvent(E);
  if (E->type() == QEvent::WindowStateChange && isVisible()) PlacementTimer_->start();
}

// The playback and video filters come first, and an event they take goes no further. A resize is
// acted on but still passed along, while clicks on the bare panels end here. The column widths are
// stored through a zero timer because the header handles the release only after this filter
// returns.
bool TFormMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (PlaybackEventFilter(Watched, Event) || VideoEventFilter(Watched, Event)) return true;
  if ((Watched == PanelBottomGraphics || Watched == PanelControl) && Event->type() == QEvent::Resize)
    FormResize();
  // The bare timeline panels (outside the bar and the graphs) take clicks as
  // the images do.
  if ((Watched == PanelBottomGraphics || Watched == PanelBottom) &&
      (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseMove ||
       Event->type() == QEvent::MouseButtonRelease)) {
    // The handlers expect x as PanelBottomGraphics counts it, so an event from PanelBottom is
    // mapped first. The null image tells them that no image was hit.
    auto* m = static_cast<QMouseEvent*>(Event);
    const int x = Watched == PanelBottom ? PanelBottomGraphics->mapFrom(PanelBottom, m->position().toPoint()).x()
                                         : m->position().toPoint().x();
    if (Event->type() == QEvent::MouseButtonPress)
      ImageSeekMouseDown(nullptr, m, x);
    else if (Event->type() == QEvent::MouseMove)
      ImageSeekMouseMove(nullptr, m, x);
    else
      ImageSeekMouseUp(nullptr, m, x);
    return true;
  }
  // The end of a column-edge drag stores the widths.
  if (ListView && Watched == ListView->header()->viewport() && Event->type() == QEvent::MouseButtonRelease)
    QTimer::singleShot(0, this, [this] { ListViewColumnDragged(); });
  return QMainWindow::eventFilter(Watched, Event);
}

// The window can be shown again later, for example after being hidden, and Started keeps the start
// step from being scheduled a second time.
void TFormMain::showEvent(QShowEvent* E) {
  QMainWindow::showEvent(E);
  if (Started) return;
  Started = true;
  // After the first paint: the window is drawn while the first file
  // prerolls, and the file's picture can then be painted at once.
  new TFirstExposeWatch(this, 200, [this] { TimerOnStartTimer(); });
}

// Reached from the paint watch and straight from the start step; the flag makes whichever comes
// second do nothing.
void TFormMain::FirstPictureShown() {
  if (FirstPictureTraced_) return;
  FirstPictureTraced_ = true;
  if (Trace_) std::fprintf(stderr, "kamvor-viewer: first picture\n");
}

// Fills the list and selects and starts the first video, then turns to the update check and the
// map. The map can be asked for by the timer at the end as well as by the watch on the first
// picture, whichever comes first.
void TFormMain::TimerOnStartTimer() {
  // Once: a start step run before the window is shown is not run again by
  // its showing.
  Started = true;
  // The renderer probe: the one video path must be buildable.
  if (!TGstEngine::VideoPathAvailable())
    std::fprintf(stderr, "kamvor-viewer: the GStreamer video elements are missing\n");
  ProbeRenderer();
  // A failed registration is only written to stderr, and the start goes on.
  try {
    RegisterMovFiles(QCoreApplication::applicationFilePath().toStdString(), XdgDataHome(), XdgConfigHome());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kamvor-viewer: cannot register for \"Open with\": %s\n", e.what());
  }
  if (CommandLine_.Search) {
    N_FileList_RefreshClick();
  } else {
    SetFileManager(TFileManager::Create(false, ChangeNotifier()));
    FileManager->RefreshTexts();
    std::string first;
    for (const std::string& name : CommandLine_.Files) {
      TFileItem item;
      FileManager->AddFile(name, item);
      // The first file with a video name is the one to play. Given a GPS log followed by a film,
      // the log is added to the list but passed over here.
      if (first.empty() && !item.Summary.Video.Name.empty()) first = name;
    }
    // The files of one trip become one group row, as when they are opened.
    FileManager->AssociateGpsLogs();
    FileManager->AutoGroup();
    FileListChanged();
    if (!first.empty()) {
      // Looked up by name only now, because grouping may have changed the rows since the file was
      // added.
      SelectRow(FileManager->FindByFileName(first));
      // Paints at once instead of waiting for the event loop, so the filled list is on screen
      // before the play call below, which may take time.
      repaint();
      if (Player->Loaded()) {
        // Does what the play button's own handler does: the wish first, then the click.
        Player->PlayDown = true;
        ButtonPlayClick();
        // The picture first, the rest of the window after it.
        if (Frames.Serial() > 0 && VideoWindowEVR->isVisible()) {
          // The synchronous paint passes through TFirstPictureWatch, which sets
          // FirstPicturePainted_ when it saw a picture; the trace is then written here without
          // waiting for the queued callback.
          VideoWindowEVR->repaint();
          if (FirstPicturePainted_) FirstPictureShown();
        }
      }
    }
  }
  if (CommandLine_.WhatsNew && FormWhatsNew) FormWhatsNew->show();
  StartUpdateChecker(5000, false);
  // Nothing plays: the map need not wait for a picture; a file without one
  // (sound only) gets its map a moment later.
  if (!Player->Loaded() || !FilterGraph->HasSeeking())
    StartMapView();
  else
    QTimer::singleShot(1500, this, [this] { StartMapView(); });
}

// The window closes before the settings are cleared, because closing can still write its
// placement; in the other order that write would survive. An exception while closing is reported
// and the clearing goes on. The new process is started last, so it reads the cleared settings.
void TFormMain::N_Settings_ClearClick() {
  const auto answer = QMessageBox::question(this, QStringLiteral("Kamvor Viewer"),
                                            Tr("Mes_ClearSettings") + "?\n", QMessageBox::Yes | QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  try {
    close();
  } catch (const std::exception&) {
    ReportCaughtException();
  }
  ClearSettings();
  // The same program, no arguments, no shell.
  QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
  QCoreApplication::quit();
}

void TFormMain::ButtonPlayClick() {
  // Taken before the call, since starting changes Active(). The same value decides on setting and
  // on restoring the cursor, which keeps the cursor stack even.
  const bool starting = !FilterGraph->Active() && Player->Loaded();
  if (starting) QApplication::setOverrideCursor(Qt::BusyCursor);
  Player->ButtonPlayClick();
  if (starting) QApplication::restoreOverrideCursor();
  // Enabled also when nothing was loaded or the start failed.
  ButtonStop->setEnabled(true);
  ButtonVideoZoomIn->setEnabled(true);
  ButtonVideoZoomOut->setEnabled(true);
  if (Player->PlayDown || FilterGraph->Active()) {
    if (isVisible() && VideoWindowEVR->isEnabled()) VideoWindowEVR->setFocus();
    if (isVisible()) ListView->setFocus();
  }
}

// Active() is read first because stopping changes it. The frame store is emptied after the player
// has stopped, so the stopped playback's last picture is not left in it, and the update then
// repaints the surface.
void TFormMain::ButtonStopClick() {
  const bool active = FilterGraph->Active();
  if (active) QApplication::setOverrideCursor(Qt::WaitCursor);
  Player->ButtonStopClick();
  if (active) QApplication::restoreOverrideCursor();
  Frames.Clear();
  VideoWindowEVR->update();
}

// PlayDown decides the look of the play button. setChecked() emits no clicked, so this can be
// called from the player's hook without starting another click.
void TFormMain::UpdateButtons() {
  const bool active = FilterGraph->Active();
  ButtonPlay->setChecked(Player->PlayDown);
  ButtonPlay->setEnabled(Player->Loaded() || active);
  ButtonStop->setEnabled(active);
  PanelPlaySpeed->setEnabled(Player->Loaded() || active);
  ButtonVideoZoomIn->setEnabled(active);
  ButtonVideoZoomOut->setEnabled(active);
  // The zoom scroll bar is switched by NormalizeWindow.
  UpdatePlaybackItems();
}

// Sets the left edges only. In the video profile it stays out, as ArrangeProfile places everything
// there. Menu items not built yet are allowed for: without them the panel is treated as having the
// G-sensor gauge.
void TFormMain::ArrangeControlPanel() {
  if (!PanelControl->isVisible() || (N_View_Profile_Video && N_View_Profile_Video->isChecked())) return;
  const bool gpsG = !N_View_Profile_GPS_G || N_View_Profile_GPS_G->isChecked();
  // QRect::right() is the last pixel inside, so 1 is added to get the first free one: a button at
  // 60 that is 50 wide has right() 109 and ends at 110.
  const TControlPanel c = ControlPanelLayout(PanelControl->width(), PanelControl->height(), ImageAzimut->width(),
                                             ImageAzimut->y(), ImageAzimut->height(), ButtonStop->geometry().right() + 1,
                                             ImageSpeed->width(), ImageGSensor->width(), gpsG);
  ImageAzimut->move(c.AzimutLeft, ImageAzimut->y());
  if (c.MoveGSensor) ImageGSensor->move(c.GSensorLeft, ImageGSensor->y());
  ImageSpeed->move(c.SpeedLeft, ImageSpeed->y());
  CheckBoxLoop->move(c.LoopLeft, CheckBoxLoop->y());
}

// The sizes are read from the widgets and returned with places for the current profile. Stop takes
// part through the size of Play, and the next-frame and zoom buttons through that of the
// previous-frame button, so those must stay equal.
void TFormMain::ArrangeProfile() {
  const bool speedShown = !N_View_Profile_Video->isChecked();
  TControlSizes z;
  z.PlayWidth = ButtonPlay->width();
  z.PlayHeight = ButtonPlay->height();
  z.FrameWidth = ButtonFramePrev->width();
  z.FrameHeight = ButtonFramePrev->height();
  z.PlaySpeedWidth = PanelPlaySpeed->width();
  z.PlaySpeedHeight = PanelPlaySpeed->height();
  z.VolumeWidth = TrackBarVolume->width();
  z.VolumeHeight = TrackBarVolume->height();
  z.LoopWidth = CheckBoxLoop->width();
  z.LoopHeight = CheckBoxLoop->height();
  const TControlArrangement a = ControlPanelArrangement(speedShown, z);
  const auto place = [](QWidget* W, const TControlRect& R) { W->setGeometry(R.Left, R.Top, R.Width, R.Height); };
  place(ButtonPlay, a.Play);
  place(ButtonStop, a.Stop);
  place(ButtonFramePrev, a.FramePrev);
  place(ButtonFrameNext, a.FrameNext);
  place(ButtonVideoZoomOut, a.ZoomOut);
  place(ButtonVideoZoomIn, a.ZoomIn);
  place(PanelPlaySpeed, a.PlaySpeed);
  place(TrackBarVolume, a.Volume);
  // With the gauges shown only the top is set here, since the left edge of the loop box belongs to
  // ArrangeControlPanel.
  if (speedShown)
    CheckBoxLoop->move(CheckBoxLoop->x(), a.Loop.Top);
  else
    place(CheckBoxLoop, a.Loop);
  // The changed height reaches eventFilter as a resize of the panel, which calls FormResize.
  PanelControl->setFixedHeight(a.PanelHeight);
  // The track and speed columns: hidden without GPS, back at their widths.
  QHeaderView* h = ListView->header();
  // Pairs of logical column and default width, valid wherever the user has dragged the column.
  const std::pair<int, int> columns[] = {{3, 54}, {4, 30}};
  for (const auto& [identity, width] : columns) {
    // Hiding means a width of 1. On the way back a column wider than that keeps its width, so a
    // track column the user set to 80 stays at 80, while one found at 1 gets its 54.
    if (!speedShown)
      h->resizeSection(identity, 1);
    else if (h->sectionSize(identity) <= 1)
      h->resizeSection(identity, width);
  }
}

// The map is told before the player moves, so it already knows of the jump when a tick caused by
// the seek reaches it.
void TFormMain::SeekTo(Extended Pos, bool Tick, bool Force) {
  if (Map) Map->Seeked();
  Player->SeekTo(Pos, Tick, Force);
}

// Called by the timer and by the player's Tick hook. The work is in three optional parts, chosen
// by the plan: moving the visible window, the map with the gauges, and the cursors.
void TFormMain::TimerTimer(TTickSource Sender) {
  // A part being opened may show a box whose loop lets this timer fire.
  if (Player->Opening()) return;
  if (!isVisible()) return;
  // Read once, so the plan, the map and all the cursors of this tick agree on one position.
  const Extended pos = Player->GetPosition();
  if (Trace_ && Player->PartIndex != TracedPart_) {
    TracedPart_ = Player->PartIndex;
    std::fprintf(stderr, "kamvor-viewer: part %d of %zu\n", Player->PartIndex, Player->LoadedItem.PartCount());
  }
  // PlanTick decides from this snapshot alone, which keeps the rules of a tick apart from the
  // widgets.
  TTickInput in;
  in.WindowVisible = true;
  in.PartIndex = Player->PartIndex;
  in.Pos = pos;
  in.Sender = Sender;
  in.Playing = FilterGraph->Active() && FilterGraph->State() == TGraphState::Running;
  in.LoopOn = CheckBoxLoop->isChecked();
  in.MarkA = MarkA;
  in.MarkB = MarkB;
  in.VisibleStart = VisibleStart;
  in.VisibleEnd = VisibleEnd;
  in.ProfileVideo = N_View_Profile_Video->isChecked();
  in.FullScreenWithPanel = FullScreenWithPanel();
  // Null when no window of the program is active, and sorted out first; after that a form that was
  // not created, being null itself, cannot match. A message box, for instance, matches none of the
  // named forms and counts as Other.
  QWidget* active = QApplication::activeWindow();
  in.Active = !active ? TActiveWindow::None
              : active == this ? TActiveWindow::Main
              : (active == static_cast<QWidget*>(FormFullScreen) || active == static_cast<QWidget*>(FormAbout) ||
                 active == static_cast<QWidget*>(FormAutoUpdate) || active == static_cast<QWidget*>(FormDetails) ||
                 active == static_cast<QWidget*>(FormGPSLog) || active == static_cast<QWidget*>(FormGroup))
                  ? TActiveWindow::Blocking
                  : TActiveWindow::Other;
  const TTickPlan plan = PlanTick(in);
  if (!plan.Run) return;
  // pos keeps the value read before this jump for the rest of the tick.
  if (plan.SeekToA) SeekTo(MarkA, false, false);
  // The new window is normalised and laid out before the cursors are drawn below, since their
  // places depend on it.
  if (plan.WindowMoved) {
    VisibleStart = plan.VisibleStart;
    VisibleEnd = plan.VisibleEnd;
    NormalizeWindow();
    FormResize();
  }
  if (plan.MapAndGauges) {
    bool exact = false;
    Player->GetPointAt(pos, CurrentPoint, CurrentSample, exact);
    // The fit waits over as many ticks as the map needs to become ready, and stays pending until
    // RowSelected() reports success.
    if (FitPending_ && Map->MapReady) FitPending_ = !Map->RowSelected();
    Map->TickMapStage(exact, Sender != TTickSource::Nil);
    // Without a time there is no point to show, and the gauges keep their last drawing. The same
    // holds for the G-sensor sample below.
    if (CurrentPoint.Time > 0 && PanelControl->isVisible()) {
      const TGaugeValues g =
          GaugeValues(CurrentPoint.Speed, CurrentPoint.Distance, CurrentPoint.Altitude, BritishUnits.load());
      SpeedGauge->DrawValues(g.DistanceMode, g.Speed, g.Distance, g.Altitude);
      AzimutGauge->DrawAzimut(CurrentPoint.Course);
    }
    if (CurrentSample.Time > 0 && PanelControl->isVisible())
      GSensorGauge->DrawAcceleration(CurrentSample.X, CurrentSample.Y, CurrentSample.Z, CurrentSample.Magnitude);
  }
  if (plan.Cursors) {
    // The precision depends on the length of the film, the visible share of it and the width of
    // the bar, so it is worked out anew with each drawing.
    const auto& s = Player->LoadedItem.Summary.Video;
    const int precision =
        CursorPrecision(s.Finished - s.Started, VisibleStart, VisibleEnd, ImageSeek->width(), SeekBar->Margin);
    SeekBar->DrawCursor(precision, pos);
    for (auto& g : Graphs) g->DrawCursor(pos);
    if (FormDetails) FormDetails->UpdateCursor(pos);
  }
}

// Closed is set before any step runs, so a close() caused by one of the steps, or the destructor
// later, returns at once.
void TFormMain::CloseSequence() {
  if (Closed) return;
  Closed = true;
  // Each step in a guard of its own: the worker is always stopped and joined.
  RunGuardedSteps({
      {"placement", [this] {
         // A write still waiting on the timer would be lost, so it is made now. WritePlacement
         // refuses once Closed is set, hence the moment with it cleared, and it needs a visible
         // window, so this step must stay ahead of hiding.
         if (PlacementTimer_->isActive()) {
           PlacementTimer_->stop();
           Closed = false;
           WritePlacement();
           Closed = true;
         }
       }},
      {"full screen", [this] { PanelsHome(); }},
      {"hide", [this] {
         HideDetails();
         // The host refers to this form, while the popup may outlive it; without a host
         // ShowDetails does nothing.
         if (FormDetails) FormDetails->Host = nullptr;
         hide();
       }},
      {"terminating", [] {
         if (auto* app = dynamic_cast<TKamvorApplication*>(QCoreApplication::instance())) app->SetTerminating(true);
       }},
      {"terminate file manager", [this] {
         // Only asks the manager to end. It can wind down while playback stops, which shortens the
         // wait when it is destroyed two steps later.
         if (FileManager) FileManager->Terminate();
       }},
      {"stop playback", [this] {
         // The timer goes first, so no tick reads the player while it is being stopped.
         Timer->stop();
         Player->ButtonStopClick();
       }},
      {"join file manager", [this] {
         // The list model lets go of the manager before it is destroyed, or a repaint of the list
         // could read freed memory.
         ListView->ListModel()->SetManager(nullptr);
         FileManager.reset();
       }},
      {"drops", [this] { setAcceptDrops(false); }},
      {"stop update check", [this] {
         StopUpdateChecker();
         if (FormAutoUpdate) FormAutoUpdate->FormClose();
       }},
  });
}

// The sequence runs before the other windows are closed: closing the full-screen window calls
// close() on this one unless Closed is set, and the two would otherwise call each other. The final
// quit() ends the event loop even if some window stays open.
void TFormMain::closeEvent(QCloseEvent* E) {
  E->accept();
  CloseSequence();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this) w->close();
  QCoreApplication::quit();
}

}  // namespace kamvor
