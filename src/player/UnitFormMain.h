// The main window: layout and panels, restore of placement, columns, panels and
// volume, the one-shot start-up step, the file list, playback over a group, the
// tick with its gauges, timeline, graphs and map, and the close sequence.
#pragma once

#include <QMainWindow>

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "player/UnitBSImage.h"
#include "player/UnitBitmaps.h"
#include "player/UnitFileListView.h"
#include "player/UnitGraphics.h"
#include "player/UnitGstEngine.h"
#include "player/UnitPlayback.h"
#include "player/UnitMapBridge.h"
#include "player/UnitStartup.h"
#include "player/UnitTimeline.h"
#include "player/UnitVideoSurface.h"

class QAction;
class QCheckBox;
class QFrame;
class QScrollBar;
class QSlider;
class QSplitter;
class QTimer;
class QToolButton;

namespace kamvor {

class TMapWebView;

class TFormMain : public QMainWindow {
 public:
  explicit TFormMain(TCommandLine CommandLine);
  ~TFormMain() override;

  // ---- layout ----
  QSplitter* SplitterRight = nullptr;  // video side | right side
  QWidget* PanelRight = nullptr;
  QWidget* PanelControl = nullptr;
  QSplitter* PanelRight2 = nullptr;    // list over map; its handle is SplitterListView
  TFileListView* ListView = nullptr;
  QWidget* WebBrowser = nullptr;       // the map page's place
  TMapWebView* MapView = nullptr;      // the page itself; none when the map is switched off
  QSplitter* PanelLeft = nullptr;      // video over timeline; its handle is SplitterBottom
  QFrame* PanelVideo = nullptr;
  TVideoSurface* VideoWindowEVR = nullptr;
  QWidget* PanelBottom = nullptr;
  QWidget* PanelZoomScroll = nullptr;
  QToolButton* ButtonZoomOut = nullptr;
  QScrollBar* ScrollBarZoom = nullptr;
  QToolButton* ButtonZoomIn = nullptr;
  QWidget* PanelBottomGraphics = nullptr;
  TBS_Image* ImageSeek = nullptr;
  TBS_Image* ImageSpeed = nullptr;
  TBS_Image* ImageAzimut = nullptr;
  TBS_Image* ImageGSensor = nullptr;
  QToolButton* ButtonPlay = nullptr;
  QToolButton* ButtonStop = nullptr;
  QToolButton* ButtonFramePrev = nullptr;
  QToolButton* ButtonFrameNext = nullptr;
  QToolButton* ButtonVideoZoomOut = nullptr;
  QToolButton* ButtonVideoZoomIn = nullptr;
  QSlider* TrackBarVolume = nullptr;
  QWidget* PanelPlaySpeed = nullptr;
  std::vector<QToolButton*> PlaySpeedButtons;
  QCheckBox* CheckBoxLoop = nullptr;
  QAction* N_FileList_Open = nullptr;
  QTimer* Timer = nullptr;
  QTimer* TimerMouseHide = nullptr;

  // ---- state ----
  TFrameStore Frames;
  std::unique_ptr<TGstEngine> FilterGraph;
  std::unique_ptr<TGroupPlayer> Player;
  std::unique_ptr<TFileManager> FileManager;
  Extended BrowserRatio = 0.5;
  std::string SelectedCaption;
  std::string SelectedFileName;  // the selected row's summary path: what the selection follows
  // The timeline window and the A-B marks (group positions).
  Extended VisibleStart = 0, VisibleEnd = 1, MarkA = 0, MarkB = 0;
  Extended ZoomStep = DefaultZoomStep;
  bool ScrollUpdating = false;
  std::unique_ptr<TSpeedBitmap> SpeedGauge;
  std::unique_ptr<TAzimutBitmap> AzimutGauge;
  std::unique_ptr<TGSensorBitmap> GSensorGauge;
  std::unique_ptr<TSeekBitmap> SeekBar;
  // Top to bottom in the order S, H, G, X, Y, Z; each on its own image.
  std::vector<std::unique_ptr<TMyGraphic>> Graphs;
  std::vector<TGraphicKind> GraphKinds = {TGraphicKind::Speed, TGraphicKind::GsensorA};
  TGpsPoint CurrentPoint;
  TGsensorPoint CurrentSample;
  std::unique_ptr<TMapBridge> Map;
  bool Started = false;
  bool Closed = false;

  // ---- operations ----
  void TimerOnStartTimer();
  void FileListChanged();
  void ListViewSelectItem(bool Selected);
  void ListViewClick();
  void ListViewDblClick();
  void ListViewColumnClick(int Identity);
  void ListViewColumnDragged();
  void OpenFiles(const std::vector<std::string>& Names);
  void N_File_OpenClick();
  void N_FileList_RefreshClick();
  void N_FileList_ClearClick();
  void N_Settings_ClearClick();
  void ButtonPlayClick();
  void ButtonStopClick();
  // Sender Nil: a redraw-only tick (no loop, no scroll, no follow step).
  void TimerTimer(TTickSource Sender = TTickSource::Other);
  void FormResize();
  void NormalizeWindow();
  // Direction +1 zooms in, -1 out, 0 keeps the width; about the last position.
  void ButtonZoomInClick(int Direction);
  void ScrollBarZoomChange();
  Extended MinimalWindow() const;
  TSeekMarks GetSeekMarks(int Width, Extended FromPos, Extended ToPos) const;
  void FillGraph(TMyGraphic& Graph, int Width, Extended FromPos, Extended ToPos, const TSeekMarks& Marks);
  void N_View_Graphics_SClick();
  TBS_Image* NewGraphImage();
  void ImageSeekMouseDown(TBS_Image* Sender, QMouseEvent* Event, int X);
  void ImageSeekMouseMove(TBS_Image* Sender, QMouseEvent* Event, int X);
  void ImageSeekMouseUp(TBS_Image* Sender, QMouseEvent* Event, int X);
  // Seeks the player; the map follows the new position.
  void SeekTo(Extended Pos, bool Tick, bool Force);
  bool DrawRoute(std::span<const TMovingInfo* const> Tracks, const std::vector<bool>& Highlight, bool FitBounds,
                 bool Preview, bool Joins);
  void UpdateMapMarker(bool Exact, bool FromTimer);
  void WritePlacement();
  void CloseSequence();
  // The row of the loaded item's first part path; -1 when none.
  int SelectedRow() const;
  void SelectRow(int Row);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void BuildPlaySpeedButtons();
  void BuildMapView();
  void ArrangeControlPanel();
  void DrawIdleGauges();
  class TFormMapHost;
  std::unique_ptr<TFormMapHost> MapHost_;
  void RestoreColumns();
  void RestorePlacement();
  void UpdateButtons();
  void LoadRow(int Index);
  void SetFileManager(std::unique_ptr<TFileManager> Manager);
  TFileManager::TNotifyEvent ChangeNotifier();

  TCommandLine CommandLine_;
  QTimer* PlacementTimer_ = nullptr;
  int PosState_ = 0;
  bool Trace_ = false;
  bool Resizing_ = false;
  // The row's fitted route waits for the map page when the page was not ready.
  bool FitPending_ = false;
  int TracedPart_ = -1;
  std::shared_ptr<std::atomic<bool>> ChangePending_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kamvor
