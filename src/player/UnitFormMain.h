// The main window: layout and panels, restore of placement, columns, panels and
// volume, the one-shot start-up step, the file list, playback over a group, the
// tick with its gauges, timeline, graphs and map, and the close sequence.
#pragma once

#include <QKeySequence>
#include <QMainWindow>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "player/UnitBSImage.h"
#include "player/UnitBitmaps.h"
#include "player/UnitFileListView.h"
#include "player/UnitFormDetails.h"
#include "player/UnitGraphics.h"
#include "gps/UnitTrackInfo.h"
#include "player/UnitGstEngine.h"
#include "player/UnitPlayback.h"
#include "player/UnitPlaybackCommands.h"
#include "player/UnitMapBridge.h"
#include "player/UnitStartup.h"
#include "player/UnitEVRWindow.h"
#include "player/UnitTimeline.h"
#include "player/UnitVideoGeometry.h"
#include "player/UnitVideoSurface.h"
#include "tools/UnitUpdateCore.h"

class QAction;
class QActionGroup;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QCheckBox;
class QMenu;
class QFrame;
class QScrollBar;
class QSlider;
class QSplitter;
class QTimer;
class QToolButton;
class QUrl;

namespace kamvor {

class TMapViewWidget;
class TFormGPSLog;
class TGPSLogHost;
class TFormAbout;
class TAboutHost;
class TFormAutoUpdate;
class TAutoUpdateChecker;
class TFormGroup;
class TGroupHost;
class TFormSetupDevice;

// Keeps a handle of a splitter made by the main window hidden, or lets it show.
void SetHandleShown(QSplitter* Splitter, int Index, bool Shown);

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
  TMapViewWidget* MapView = nullptr;     // the page itself; none when the map is switched off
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
  // ---- menus (the graphics popup holds the same actions: one mark for both) ----
  QMenu* N_View = nullptr;
  QAction* N_View_Profile_GPS_G = nullptr;
  QAction* N_View_Profile_GPS = nullptr;
  QAction* N_View_Profile_Video = nullptr;
  QAction* N_View_FileList = nullptr;
  QAction* N_View_GoogleMaps = nullptr;
  QAction* N_View_Arrow_Small = nullptr;
  QAction* N_View_Arrow_Normal = nullptr;
  QAction* N_View_Arrow_Big = nullptr;
  QAction* N_View_TimePoints_1m = nullptr;
  QAction* N_View_TimePoints_5m = nullptr;
  QAction* N_View_TimePoints_20m = nullptr;
  QAction* N_View_TimePoints_Never = nullptr;
  QAction* N_View_ControlPanel = nullptr;
  QAction* N_View_Refresh_Slow = nullptr;
  QAction* N_View_Refresh_Norm = nullptr;
  QAction* N_View_Refresh_Fast = nullptr;
  QAction* N_View_Measu_Metric = nullptr;
  QAction* N_View_Measu_British = nullptr;
  QMenu* N_View_TimeZone = nullptr;
  QAction* N_View_TimeZone_Local = nullptr;
  QAction* N_View_Time_ZoomIn = nullptr;
  QAction* N_View_Time_ZoomOut = nullptr;
  QAction* N_View_Time_SetA = nullptr;
  QAction* N_View_Time_SetB = nullptr;
  QAction* N_View_Time_LoopAB = nullptr;
  QAction* N_View_Graphics_S = nullptr;
  QAction* N_View_Graphics_H = nullptr;
  QAction* N_View_Graphics_G = nullptr;
  QAction* N_View_Graphics_X = nullptr;
  QAction* N_View_Graphics_Y = nullptr;
  QAction* N_View_Graphics_Z = nullptr;
  QAction* N_View_Graphics_Hide = nullptr;
  QAction* N_View_Graphics_Show = nullptr;
  QAction* N_View_Details = nullptr;
  QMenu* PopupMenuGraphics = nullptr;
  QAction* N_File_Save_Video = nullptr;  // "Save selected fragment": the cutting window
  // The names of the items checked as built, before any setting is read.
  std::vector<std::string> DefaultMenuStates;
  // The loop switch's notice; a message box unless replaced (tests).
  std::function<void(const QString&)> ShowNotice;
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
  TGpsPoint CurrentPoint;
  TGsensorPoint CurrentSample;
  std::unique_ptr<TMapBridge> Map;
  bool Started = false;
  bool Closed = false;


  // ---- video picture: renderer policies, zoom, pan, flips, saved pictures ----
  QMenu* N_Playback = nullptr;
  QAction* N_Playback_Save_Frame = nullptr;
  QAction* N_Playback_Save_Wind = nullptr;
  QMenu* N_Playback_Renderer = nullptr;
  QAction* N_Playback_Renderer_NUL = nullptr;
  QAction* N_Playback_Renderer_WMR = nullptr;
  QAction* N_Playback_Renderer_EVR = nullptr;
  QMenu* N_VideoZoom = nullptr;
  QAction* N_VideoZoom_Custom = nullptr;
  QAction* N_VideoZoom_ZoomIn = nullptr;
  QAction* N_VideoZoom_ZoomOut = nullptr;
  QAction* N_VideoZoom_100 = nullptr;
  std::vector<QAction*> N_VideoZoom_Percents;  // 800 % .. 10 %
  QAction* N_VideoZoom_Other = nullptr;
  QAction* N_VideoZoom_Letterbox = nullptr;
  QAction* N_VideoZoom_PanAndScan = nullptr;
  QAction* N_VideoZoom_Stretch = nullptr;
  QAction* N_VideoZoom_NotLinear = nullptr;
  QAction* N_VideoZoom_FlipV = nullptr;
  QAction* N_VideoZoom_FlipH = nullptr;
  // The presenter of the surface, as the EVR policy attaches to it.
  std::unique_ptr<TVideoRendererFilter> FilterEVR;
  std::unique_ptr<TEVR> EVR;
  Extended VideoZoom = 1;
  Extended PanX = 0.5L, PanY = 0.5L;
  bool Panning = false;
  QPoint PanMouse;
  QRect VideoDest, VideoClip;
  bool EvrNoteShown = false;
  // Dialog seams (tests): the save name ('' cancels), the question before a
  // file is replaced, the Other dialog's text (false cancels).
  std::function<QString(const QString& Proposed)> AskSaveFileName;
  std::function<bool(const QString& FileName)> AskReplaceFile;
  std::function<bool(QString& Text)> AskCustomZoom;
  // Sender none: the renderer marks applied as they stand (start-up).
  void N_Playback_Renderer_NULClick(QObject* Sender);
  // Sender none: the current mode applied again (re-fit).
  void ButtonVideoZoomOutClick(QObject* Sender);
  void N_VideoZoom_LetterboxClick(QObject* Sender);
  void N_VideoZoom_OtherClick(QObject* Sender);
  void VideoWindowWMRMouseDown(QObject* Sender, QMouseEvent* Event);
  void VideoWindowWMRMouseMove(QObject* Sender, QMouseEvent* Event);
  void VideoWindowWMRMouseUp(QObject* Sender, QMouseEvent* Event);
  void N_Playback_Save_FrameClick(QObject* Sender);
  void AttachVideoWindow();
  void SetCaptionSuffix(QAction* Item, const QString& Suffix, bool Show);
  // The zoom items' decorations, the "EVR only" / "VMR only" suffixes and the
  // custom zoom's percentage; the language pass runs it after the texts.
  void ApplyVideoCaptions();
  TVideoMode VideoMode() const;
  // The start-up probe of the EVR policy; a failure falls back to VMR.
  void ProbeRenderer();
  // The close of a row: zoom 1, centred, Custom back to Letterbox.
  void ResetVideoZoom();
  // The keypad and plus/minus keys of the main window; true when handled.
  bool VideoKey(QKeyEvent* Event);
  // The picture written as a JPEG (quality 96) in place of FileName; raises.
  static void WriteJpeg(const QImage& Picture, const std::string& FileName);

  // ---- playback commands, full screen, the mouse and the wheel ----
  QAction* N_Playback_Play = nullptr;
  QAction* N_Playback_Stop = nullptr;
  QAction* N_FullScreen = nullptr;
  QAction* N_Playback_PauseOnClick = nullptr;
  QAction* N_Playback_Left = nullptr;
  QAction* N_Playback_Right = nullptr;
  QAction* N_Playback_Frame_Prev = nullptr;
  QAction* N_Playback_Frame_Next = nullptr;
  QMenu* PopupMenuVideoWindow = nullptr;
  // The moment of the last accepted jump (a monotonic clock).
  TJumpGuard LastStepTime;
  void N_Playback_PlayClick(QObject* Sender);
  void N_Playback_StopClick(QObject* Sender);
  void N_FullScreenClick(QObject* Sender);
  void N_Playback_PauseOnClickClick(QObject* Sender);
  void N_Playback_LeftClick(QObject* Sender);
  void ButtonFramePrevClick(QObject* Sender);
  void ButtonFrameNextClick(QObject* Sender);
  // Sender none: the chosen rate set without holding the position.
  void TrackBarPlaySpeedChange(QObject* Sender);
  void TrackBarVolumeChange(QObject* Sender);
  void TimerMouseHideTimer();
  // The wheel over this window or the full-screen one; true when handled.
  bool FormMouseWheel(QObject* Sender, QWheelEvent* Event);
  // The full-screen rules of a pointer move over the video (Pos in the
  // video panel's coordinates): the timeline slides, the cursor shows.
  void VideoMouseMoved(QPoint Pos);
  // Full screen with the video panel in the full-screen window.
  bool FullScreenWithPanel() const;
  // The frame items and buttons follow the state (a file active and paused).
  void UpdatePlaybackItems();
  // The mark is never restored: a crash in full screen would leave it set.
  void ClearFullScreenMark();
  // Gives the full-screen window this window's keys (it is made after this one).
  void AttachFullScreen(QWidget& Form);
  // The video panel and the timeline back in this window, nothing redrawn
  // (the close: the full-screen window may go first).
  void PanelsHome();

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
  void N_File_Save_VideoClick();
  void BuildCutItems();
  void N_FileList_RefreshClick();
  void N_FileList_ClearClick();
  void N_Settings_ClearClick();
  void ButtonPlayClick();
  void ButtonStopClick();
  // Sender Nil: a redraw-only tick (no loop, no scroll, no follow step).
  void TimerTimer(TTickSource Sender = TTickSource::Other);
  void FormResize();
  void NormalizeWindow();
  // About the last position: the zoom-in button or item halves the window,
  // the zoom-out ones double it; any other sender keeps the width.
  void ButtonZoomInClick(QObject* Sender);
  void N_View_Time_SetAClick(QObject* Sender);
  void N_View_Time_LoopABClick(QObject* Sender);
  void ScrollBarZoomChange();
  Extended MinimalWindow() const;
  TSeekMarks GetSeekMarks(int Width, Extended FromPos, Extended ToPos) const;
  void FillGraph(TMyGraphic& Graph, int Width, Extended FromPos, Extended ToPos, const TSeekMarks& Marks);
  // Sender nil: the build at start (no panel height change, nothing stored).
  void N_View_Graphics_SClick(QObject* Sender);
  void N_View_Graphics_ShowClick(QObject* Sender);
  void N_View_TimePoints_1mClick(QObject* Sender);
  void SplitterListViewMoved(QObject* Sender);
  void SplitterRightMoved(QObject* Sender);
  // View settings.
  void N_View_Profile_GPSClick(QObject* Sender);
  void N_View_FileListClick(QObject* Sender);
  void N_View_Refresh_SlowClick(QObject* Sender);
  void N_View_Arrow_SmallClick(QObject* Sender);
  void N_View_Measu_MetricClick(QObject* Sender);
  void N_View_TimeZone_LocalClick(QObject* Sender);
  // Menu state: marks stored only where they differ from the built state.
  void ToggleMenuItem(QObject* Sender);
  void SetMenuChecked(QAction* Item, bool Value);
  void StoreMenuState(QAction* Item);
  bool IsDefaultChecked(const std::string& Name) const;
  void RecordDefaultMenuStates();
  void RestoreMenuStates();
  TArrowSize ArrowSize() const;
  TDateTime TimePointInterval() const;
  TBS_Image* NewGraphImage();
  void ImageSeekMouseDown(TBS_Image* Sender, QMouseEvent* Event, int X);
  void ImageSeekMouseMove(TBS_Image* Sender, QMouseEvent* Event, int X);
  void ImageSeekMouseUp(TBS_Image* Sender, QMouseEvent* Event, int X);
  void OnImageMouseLeave(TBS_Image* Sender);
  void PopupMenuGraphicsPopup();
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
  // Makes the GPS log window this window's transient child and gives it its host.
  void AttachGPSLog(TFormGPSLog& Form);
  // The About and update windows get their host; the update check exists only
  // in builds configured for it (UpdateConfig, read once at construction).
  void AttachHelpForms(TFormAbout& About, TFormAutoUpdate& Update);
  void N_Help_SiteClick(QObject* Sender);
  void N_Help_DonateClick(QObject* Sender);
  void N_Help_AutoUpdateClick(QObject* Sender);
  void N_Help_CheckUpdatesClick(QObject* Sender);
  // Report: the user asked, so the outcome is shown.
  void StartUpdateChecker(int DelayMs, bool Report);
  void StopUpdateChecker();
  void RestartUpdateChecker();
  TUpdateConfig UpdateConfig;
  std::unique_ptr<TAutoUpdateChecker> UpdateChecker;
  QAction* N_Help_AutoUpdate = nullptr;
  QAction* N_Help_CheckUpdates = nullptr;
  // The Check Now outcome; replaceable for tests.
  std::function<void(const QString&)> ShowUpdateOutcome;
  // The grouping window gets its host; both it and the device setup window
  // become this window's transient children (placed over it, kept above it).
  void AttachGroup(TFormGroup& Form);
  void AttachSetupDevice(TFormSetupDevice& Form);
  void N_SetupDeviceClick();

  // ---- language and window texts, the rest of the File and Help menus ----
  QMenu* N_View_Language = nullptr;
  QAction* N_SetupDevice = nullptr;
  QAction* N_Help_Site = nullptr;
  QAction* N_Help_Donate = nullptr;
  // The maker's pages (build settings; empty hides the item) and their opener.
  std::string SiteAddress, DonateAddress;
  std::function<void(const QUrl&)> OpenUrl;
  // The cutting window's run over the selection; returns the complete file it
  // wrote, '' when none. Tests answer it; Beep likewise.
  std::function<std::string(Extended StartPos, Extended FinishPos, const TFileItem& Item,
                            const std::vector<const TMovingInfo*>& Tracks)>
      RunCropping;
  std::function<void()> Beep;
  void BuildLanguageMenu();
  // Sender a language item: that language; none: the texts again (units, start).
  void ApplyLanguage(QObject* Sender);
  void TranslateMenu(QMenu* Menu);
  void TranslateMenuItem(QAction* Item);

  // ---- file list commands (UnitFormMainListCommands.cpp) ----
  QMenu* PopupMenuListView = nullptr;
  QAction* N_FileList_Add = nullptr;
  QAction* N_FileList_Del = nullptr;
  QAction* N_FileList_Refresh = nullptr;
  QAction* N_FileList_Clear = nullptr;
  QAction* N_FileList_Copy = nullptr;
  QAction* N_FileList_DelDisk = nullptr;
  QAction* N_FileList_DelDiskAll = nullptr;
  QAction* N_FileList_SetLock = nullptr;
  QAction* N_FileList_UnsetLock = nullptr;
  QAction* N_FileList_Group_With = nullptr;
  QAction* N_FileList_Ungroup = nullptr;
  QAction* N_FileList_Group_Auto = nullptr;
  QAction* N_FileList_Ungroup_All = nullptr;
  QAction* N_FileList_Track_Google = nullptr;
  QAction* N_FileList_Track_Export = nullptr;
  QAction* N_FileList_Track_Set = nullptr;
  QAction* N_FileList_Track_GPSLog = nullptr;
  QAction* N_FileList_Track_Move = nullptr;
  QAction* N_FileList_ShowExplorer = nullptr;
  QAction* N_FileList_Property = nullptr;
  QAction* N_File_Convert_GPS = nullptr;
  // The dialogs and desktop calls of the list commands; tests replace them.
  struct TListCommandHooks {
    // A destructive question: Yes or No, No the default.
    std::function<bool(const QString& Text, bool Warning)> Confirm;
    // The export's file name ('' cancels); FilterIndex in and out.
    std::function<QString(const QString& Suggested, const QStringList& Filters, int& FilterIndex)>
        SaveDialogGpsConverter;
    std::function<QString(const QStringList& Filters, int FilterIndex)> OpenDialogTrack;
    // The shift text; false when cancelled.
    std::function<bool(const QString& Title, const QString& Start, QString& Text)> ShiftText;
    std::function<bool(const QString& FileName)> OpenFile;
    std::function<void(const std::string& FileName)> ShowInExplorer;
  };
  TListCommandHooks ListHooks;
  // The selected rows in list order; the first is the current row.
  std::vector<int> SelectedRows() const;
  // Enables the commands for the selection now; runs on every change.
  void PopupMenuListViewPopup();
  void N_FileList_DelClick();
  void N_FileList_CopyClick();
  void N_FileList_DelDiskClick();
  void N_FileList_DelDiskAllClick();
  void N_FileList_SetLockClick(QObject* Sender);
  void N_FileList_Group_WithClick();
  void N_FileList_UngroupClick();
  void N_FileList_Group_AutoClick();
  void N_FileList_Ungroup_AllClick();
  void N_FileList_Track_GoogleClick();
  void N_FileList_Track_ExportClick();
  void N_FileList_Track_SetClick();
  void N_FileList_Track_GPSLogClick();
  void N_FileList_Track_MoveClick();
  void N_FileList_ShowExplorerClick();
  void N_FileList_PropertyClick();
  void N_File_Convert_GPSClick();
  bool CollectTrackInfo(TTrackInfo& Info);
  // The copy job of the selection and the GPS logs of its parts.
  TFileItem CopyJob() const;
  std::vector<std::string> SelectedGpsLogs() const;
  void AddJobParts(TFileItem& Job, const TFileItem& Row) const;
  void AddJobPart(TFileItem& Job, const TFileItemSubitem& Part) const;
  // The private folder of the KML files handed to the desktop's viewer.
  static std::string ViewerKmlFolder();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void moveEvent(QMoveEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // A double click on the window's own ground (not on a control) switches full screen.
  void mouseDoubleClickEvent(QMouseEvent* Event) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void BuildViewMenu();
  void BuildTimeZoneMenu();
  void BuildPopupMenus();
  void BuildFileItems(QMenu* File);
  void BuildHelpLinks(QMenu* Help);
  void ApplyControlTexts();
  void ApplyWindowTexts();
  void BuildListPopup();
  void ShowListMessage(const QString& Text);
  void ReloadRow(const std::string& PartPath);
  void BuildPlaybackMenu();
  void BuildZoomMenu();
  void BuildPlaybackCommands();
  void BuildVideoPopup();
  bool PlaybackEventFilter(QObject* Watched, QEvent* Event);
  void MoveTimeline(bool IntoFullScreen);
  void TimelineHome();
  QWidget* VideoHome_ = nullptr;     // holds the video panel's place while it is away
  QWidget* TimelineHome_ = nullptr;  // the same for the timeline
  TWheelAccumulator WheelMain_, WheelFullScreen_;
  // A wheel event passed up from a child is seen again: it counts once.
  std::uint64_t LastWheelStamp_ = 0;
  QPointF LastWheelPos_;
  QPoint LastWheelDelta_;
  bool VideoEventFilter(QObject* Watched, QEvent* Event);
  void WaitForPaintedFrame(int TimeoutMs);
  QImage WindowPicture();
  QString SaveFolder_;
  QAction* AddItem(QMenu* Menu, const char* Name, void (TFormMain::*Handler)(QObject*), QKeySequence Key = {},
                   QActionGroup* Group = nullptr, bool Checkable = false, bool Checked = false);
  std::vector<QAction*> MenuTree() const;
  void BuildPlaySpeedButtons();
  // The map host and bridge (UnitFormMainMap.cpp, with the web view).
  void CreateMapBridge();
  void BuildMapView();
  // The web view is built off the start path: after the first picture, or
  // when the start plays nothing.
  void StartMapView();
  bool MapViewStarted_ = false;
  // The surface painted a frame (set as the paint starts).
  bool FirstPicturePainted_ = false;
  void FirstPictureShown();
  bool FirstPictureTraced_ = false;
  void ArrangeControlPanel();
  void ArrangeProfile();
  // The seek bar and every graph: the same mouse handlers, leave and popup menu.
  void HookTimelineImage(TBS_Image* Image);
  void HideDetails();
  void DrawIdleGauges();
  class TFormMapHost;
  std::unique_ptr<TMapHost> MapHost_;  // a TFormMapHost
  class TFormDetailsHost;
  std::unique_ptr<TDetailsHost> DetailsHost_;
  class TFormGPSLogHost;
  std::unique_ptr<TGPSLogHost> GPSLogHost_;
  class TFormHelpHost;
  std::unique_ptr<TAboutHost> HelpHost_;  // a TFormHelpHost, also the update window's host
  class TFormGroupHost;
  std::unique_ptr<TGroupHost> GroupHost_;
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
  bool DeletingAll_ = false;
  std::shared_ptr<std::atomic<bool>> ChangePending_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kamvor
